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
    int32_t have = takeAhead(dest, n);
    Steinberg::tresult result = Steinberg::kResultOk;
    // A host may deliver fewer bytes than asked, from a file or a pipe: the rest is asked for
    // until it comes or the stream has no more (nothing delivered, or an error).
    while (have < n) {
        const int32_t got = readOnce(static_cast<uint8_t*>(dest) + have, n - have, &result);
        have += got;
        if (got == 0 || result != Steinberg::kResultOk) break;
    }
    // A file's end answers kResultFalse with what it had; any other answer is an error.
    if (have != n || (result != Steinberg::kResultOk && result != Steinberg::kResultFalse))
        return QEL_ERROR(nullptr, CString::empty(),
                         "@qelstr_CInputStreamVST_read_Short Host stream delivered %1 of %2 bytes (result %3).", CString::fromInt(have), CString::fromInt(n),
                         CString::fromInt(int32_t(result)));
    return nullptr;
}

int32_t CInputStreamVST::readOnce(uint8_t* dest, int32_t n, Steinberg::tresult* result)
{
    Steinberg::int32 got = 0;
    *result = m_stream->read(dest, n, &got);
    // A count outside what was asked is the host's fault: nothing of it is taken.
    return got < 0 || got > n ? 0 : int32_t(got);
}

CError* CInputStreamVST::readSome(void* dest, int32_t* count)
{
    const int32_t n = *count;
    *count = 0;
    if (n <= 0) return nullptr;
    const int32_t ahead = takeAhead(dest, n);
    *count = ahead;
    if (ahead == n) return nullptr;
    // The byte read ahead is one already: nothing more then from a stream that cannot seek.
    const int32_t most = canSeek() ? n - ahead : ahead > 0 ? 0 : 1;
    if (most == 0) return nullptr;
    Steinberg::tresult result = Steinberg::kResultOk;
    const int32_t got = readOnce(static_cast<uint8_t*>(dest) + ahead, most, &result);
    // Streams that read files answer a read cut short by their end with kResultFalse and the
    // count they did read: that is the short read this call reports, not a failure.
    if (result != Steinberg::kResultOk && result != Steinberg::kResultFalse)
        return QEL_ERROR(nullptr, CString::empty(),
                         "@qelstr_CInputStreamVST_readSome_Failed Host stream read failed (result %1).", CString::fromInt(int32_t(result)));
    *count = ahead + got;
    return nullptr;
}

void CInputStreamVST::giveBack(int32_t n)
{
    if (n <= 0) return;
    // A byte read ahead lies past them in the host's stream: it goes back too.
    if (m_hasAhead) {
        m_hasAhead = false;
        ++n;
    }
    if (m_stream->seek(-Steinberg::int64(n), Steinberg::IBStream::kIBSeekCur, nullptr) == Steinberg::kResultOk) return;
    CError* e = QEL_ERROR(nullptr, CString::empty(),
                          "@qelstr_CInputStreamVST_giveBack_NoSeek Host stream could not step back %1 bytes read past the state: what followed it there is lost.",
                          CString::fromInt(n));
    CError::print(e);
    CError::release(e);
}

bool CInputStreamVST::canSeek()
{
    if (m_seekable < 0) {
        Steinberg::int64 at = 0;
        m_seekable = m_stream->seek(0, Steinberg::IBStream::kIBSeekCur, &at) == Steinberg::kResultOk ? 1 : 0;
    }
    return m_seekable == 1;
}

}  // namespace qel
