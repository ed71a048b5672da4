#include "Audio/VST/CInputStreamVST.h"

#include "Core/CError.h"
#include "Core/CString.h"
#include "pluginterfaces/base/ibstream.h"

namespace qel {

CError* CInputStreamVST::read(void* dest, int32_t n)
{
    if (n <= 0) return nullptr;
    Steinberg::int32 got = 0;
    const Steinberg::tresult result = m_stream->read(dest, n, &got);
    if (result != Steinberg::kResultOk || got != n)
        return QEL_ERROR(nullptr, CString::empty(),
                         "@qelstr_CInputStreamVST_read_Short Host stream delivered %1 of %2 bytes (result %3).", CString::fromInt(int32_t(got)), CString::fromInt(n),
                         CString::fromInt(int32_t(result)));
    return nullptr;
}

CError* CInputStreamVST::readSome(void* dest, int32_t* count)
{
    const int32_t n = *count;
    *count = 0;
    if (n <= 0) return nullptr;
    Steinberg::int32 got = 0;
    const Steinberg::tresult result = m_stream->read(dest, n, &got);
    // Streams that read files answer a read cut short by their end with kResultFalse and the
    // count they did read: that is the short read this call reports, not a failure.
    if (result != Steinberg::kResultOk && result != Steinberg::kResultFalse)
        return QEL_ERROR(nullptr, CString::empty(),
                         "@qelstr_CInputStreamVST_readSome_Failed Host stream read failed (result %1).", CString::fromInt(int32_t(result)));
    *count = got < 0 ? 0 : (got > n ? n : got);
    return nullptr;
}

}  // namespace qel
