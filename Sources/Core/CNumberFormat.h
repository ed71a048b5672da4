// printf-style formatting that reads the same whatever locale the host process set: '.' is
// always the decimal point, so files, messages and readouts agree with each other and with
// the framework's own number texts. Any thread may call it; glibc allocates nothing for it.
#pragma once

#include <cstdarg>
#include <cstddef>

namespace qel {

class CNumberFormat {
public:
    // std::snprintf and std::vsnprintf under the C locale, for the calling thread only and for
    // the length of the call (the host's locale, global or per thread, is left as it was).
    static int print(char* buffer, size_t size, const char* format, ...) __attribute__((format(printf, 3, 4)));
    static int printArgs(char* buffer, size_t size, const char* format, va_list args)
        __attribute__((format(printf, 3, 0)));
};

}  // namespace qel
