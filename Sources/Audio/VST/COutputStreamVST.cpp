#include "Audio/VST/COutputStreamVST.h"

#include "Core/CError.h"
#include "Core/CString.h"
#include "pluginterfaces/base/ibstream.h"

namespace qel {

CError* COutputStreamVST::write(const void* src, int32_t n)
{
    if (n <= 0) return nullptr;
    Steinberg::int32 written = 0;
    // The SDK's write takes a non-const buffer though it only reads it.
    const Steinberg::tresult result = m_stream->write(const_cast<void*>(src), n, &written);
    if (result != Steinberg::kResultOk || written != n)
        return QEL_ERROR(nullptr, CString::empty(),
                         "@qelstr_COutputStreamVST_write_Short Host stream took %1 of %2 bytes (result %3).", CString::fromInt(int32_t(written)), CString::fromInt(n),
                         CString::fromInt(int32_t(result)));
    return nullptr;
}

}  // namespace qel
