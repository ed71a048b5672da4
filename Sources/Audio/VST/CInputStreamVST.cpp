#include "Audio/VST/CInputStreamVST.h"

#include "Core/CError.h"
#include "Core/CString.h"
#include "pluginterfaces/base/ibstream.h"

namespace qel {

bool CInputStreamVST::atEnd()
{
    if (m_hasAhead) return false;
    Steinberg::int32 got = 0;
    const Steinberg::tresult result = m_stream->read(&m_ahead, 1, &got);
    if (got == 1) {
        m_hasAhead = true;
        return false;
    }
    // Streams over files answer a read at their end with kResultFalse, streams in memory with
    // kResultOk; both with nothing read.
    return got == 0 && (result == Steinberg::kResultOk || result == Steinberg::kResultFalse);
}

int32_t CInputStreamVST::takeAhead(void* dest, int32_t n)
{
    if (!m_hasAhead || n <= 0) return 0;
    *static_cast<uint8_t*>(dest) = m_ahead;
    m_hasAhead = false;
    return 1;
}

CError* CInputStreamVST::read(void* dest, int32_t n)
{
    if (n <= 0) return nullptr;
    const int32_t ahead = takeAhead(dest, n);
    if (ahead == n) return nullptr;
    Steinberg::int32 got = 0;
    const Steinberg::tresult result = m_stream->read(static_cast<uint8_t*>(dest) + ahead, n - ahead, &got);
    if (result != Steinberg::kResultOk || got != n - ahead)
        return QEL_ERROR(nullptr, CString::empty(),
                         "@qelstr_CInputStreamVST_read_Short Host stream delivered %1 of %2 bytes (result %3).", CString::fromInt(int32_t(got) + ahead), CString::fromInt(n),
                         CString::fromInt(int32_t(result)));
    return nullptr;
}

CError* CInputStreamVST::readSome(void* dest, int32_t* count)
{
    const int32_t n = *count;
    *count = 0;
    if (n <= 0) return nullptr;
    const int32_t ahead = takeAhead(dest, n);
    *count = ahead;
    if (ahead == n) return nullptr;
    Steinberg::int32 got = 0;
    const Steinberg::tresult result = m_stream->read(static_cast<uint8_t*>(dest) + ahead, n - ahead, &got);
    // Streams that read files answer a read cut short by their end with kResultFalse and the
    // count they did read: that is the short read this call reports, not a failure.
    if (result != Steinberg::kResultOk && result != Steinberg::kResultFalse)
        return QEL_ERROR(nullptr, CString::empty(),
                         "@qelstr_CInputStreamVST_readSome_Failed Host stream read failed (result %1).", CString::fromInt(int32_t(result)));
    *count = ahead + (got < 0 ? 0 : (got > n - ahead ? n - ahead : got));
    return nullptr;
}

}  // namespace qel
