#include "Audio/VST/COutputStreamVST.h"

#include "Core/CError.h"
#include "Core/CString.h"
#include "pluginterfaces/base/ibstream.h"

namespace qel {

CError* COutputStreamVST::write(const void* src, int32_t n)
{
    if (n <= 0) return nullptr;
    const uint8_t* bytes = static_cast<const uint8_t*>(src);
    int32_t taken = 0;
    Steinberg::tresult result = Steinberg::kResultOk;
    // A host may take fewer bytes than offered, as a pipe or a file does: the rest is offered
    // again until all are taken, or the stream takes nothing (or fails), which saves nothing.
    while (taken < n) {
        Steinberg::int32 written = 0;
        // The SDK's write takes a non-const buffer though it only reads it.
        result = m_stream->write(const_cast<uint8_t*>(bytes + taken), n - taken, &written);
        // A count outside what was offered is the host's fault: nothing of it counts.
        if (result != Steinberg::kResultOk || written <= 0 || written > n - taken) break;
        taken += int32_t(written);
    }
    if (taken != n)
        return QEL_ERROR(nullptr, CString::empty(),
                         "@qelstr_COutputStreamVST_write_Short Host stream took %1 of %2 bytes (result %3).", CString::fromInt(taken), CString::fromInt(n),
                         CString::fromInt(int32_t(result)));
    return nullptr;
}

}  // namespace qel
