// Runs one call of the host's into the plug-in so that no C++ exception leaves it: the libraries
// a call uses (the SDK's containers, the C++ library) throw, std::bad_alloc included, and an
// exception that reaches a host ends its process. Any thread the host calls on.
#pragma once

#include <cxxabi.h>

#include <exception>
#include <type_traits>

namespace qel {

class CHostCall {
public:
    // The body's answer, or `failed` when it threw (the failure goes to the log).
    template <typename F, typename R = std::invoke_result_t<F&>>
    static R run(const char* call, std::type_identity_t<R> failed, F&& body)
    {
        try {
            return body();
        } catch (abi::__forced_unwind&) {
            // A cancelled thread unwinds through here and must go on doing so.
            throw;
        } catch (const std::exception& e) {
            report(call, e.what());
        } catch (...) {
            report(call, nullptr);
        }
        return failed;
    }

    // Whether the host passed null where the interface declares a reference (hosts written in
    // C can): given the reference's address, which the compiler may not assume is not null
    // here. The reference itself is never bound again before this.
    template <typename T>
    static bool isNull(const T* address) noexcept
    {
        const void* p = address;
        __asm__("" : "+r"(p));
        return p == nullptr;
    }

private:
    static void report(const char* call, const char* what) noexcept;
};

}  // namespace qel
