/*
 * Inflates a zlib stream by feeding zlib from one fixed buffer that `fill` loads from the source.
 * `open` loads the first chunk and starts zlib, `read` delivers exact amounts, and `finish` runs
 * on to the trailer; `close` ends zlib's state. A set `m_source` means that zlib holds a state to
 * be ended, and the other methods test it for that. Bytes not yet inflated stay in the buffer
 * between calls.
 */
#include "Core/CInputZipStream.h"

#include "Core/CError.h"
#include "Core/CMemPool.h"
#include "Core/CString.h"

namespace qel {

// A failed allocation is not reported here, as a constructor has no error to return; `open` tests
// the buffer and fails instead.
CInputZipStream::CInputZipStream() : m_buffer(static_cast<uint8_t*>(CMemPool::alloc(kBufferSize))) {}

CInputZipStream::~CInputZipStream()
{
    if (CError* e = close()) {
        CError::print(e);
        CError::release(e);
    }
    if (m_buffer) CMemPool::free(m_buffer);
}

// Overwrites the buffer from its start, so it may run only when zlib has used up its input. A
// count of 0 is passed on as success, and `read` and `finish` turn it into a premature end.
CError* CInputZipStream::fill()
{
    int32_t got = kBufferSize;
    if (CError* e = m_source->readSome(m_buffer, &got)) return QEL_PASS(e, CString::empty());
    // A source that reports more than it was asked for must not move zlib past the buffer.
    if (got < 0 || got > kBufferSize)
        return QEL_ERROR(nullptr, CString::empty(),
                         "@qelstr_CInputZipStream_read_BadCount Input stream delivered an invalid count %1.",
                         CString::fromInt(got));
    m_zs.next_in = m_buffer;
    m_zs.avail_in = uInt(got);
    return nullptr;
}

CError* CInputZipStream::open(CInputStream* source)
{
    if (CError* e = close()) return QEL_PASS(e, CString::empty());
    if (!source)
        return QEL_ERROR(nullptr, CString::empty(), "@qelstr_CInputZipStream_open_NoStream Input stream not specified.");
    if (!m_buffer)
        return QEL_ERROR(nullptr, CString::empty(),
                         "@qelstr_CInputZipStream_open_NoMemory Out of memory for the stream buffer.");
    resetState();
    // The source is remembered only once zlib holds a state of its own: `close` of a
    // stream whose opening failed must not end a state that was never begun.
    m_source = source;
    // The first chunk is loaded before inflateInit because zlib expects next_in and avail_in to be
    // set by then. An empty source still opens; the first `read` or `finish` then fails.
    CError* e = fill();
    m_source = nullptr;
    if (e) return QEL_PASS(e, CString::empty());
    const int rc = inflateInit(&m_zs);
    if (rc != Z_OK)
        return QEL_ERROR(nullptr, CString::empty(), "@qelstr_CInputZipStream_open_inflateInit zlib inflateInit error %1 (%2).",
                         CString::fromInt(int32_t(rc)), zlibMessage());
    m_source = source;
    m_ended = false;
    return nullptr;
}

CError* CInputZipStream::read(void* dest, int32_t n)
{
    if (!m_source)
        return QEL_ERROR(nullptr, CString::empty(), "@qelstr_CInputZipStream_read_NoStream Input stream not specified.");
    if (n <= 0) return nullptr;
    m_zs.next_out = static_cast<Bytef*>(dest);
    m_zs.avail_out = uInt(n);
    while (m_zs.avail_out > 0) {
        // Refilling only when empty keeps input that an earlier call left over, and inflate is not
        // called without input.
        if (m_zs.avail_in == 0) {
            if (CError* e = fill()) return QEL_PASS(e, CString::empty());
            if (m_zs.avail_in == 0)
                return QEL_ERROR(nullptr, CString::empty(), "@qelstr_CInputZipStream_read_EOF Premature end of file.");
        }
        const int rc = inflate(&m_zs, Z_SYNC_FLUSH);
        if (rc != Z_OK && rc != Z_STREAM_END)
            return QEL_ERROR(nullptr, CString::empty(), "@qelstr_CInputZipStream_read_inflate zlib inflate error %1 (%2).",
                             CString::fromInt(int32_t(rc)), zlibMessage());
        if (rc == Z_STREAM_END) {
            m_ended = true;
            // A stream ending exactly when the request is filled is a success. If 100 bytes are
            // asked for and it ends after 60, avail_out is 40 and the call fails, with those 60
            // already in dest.
            if (m_zs.avail_out > 0)
                return QEL_ERROR(nullptr, CString::empty(), "@qelstr_CInputZipStream_read_EOF Premature end of file.");
        }
    }
    return nullptr;
}

// Needed even after every expected byte was read: inflate may return as soon as the output is
// full, before it has looked at the trailer. If `read` already reached the end, the loop is
// skipped.
CError* CInputZipStream::finish()
{
    if (!m_source)
        return QEL_ERROR(nullptr, CString::empty(), "@qelstr_CInputZipStream_read_NoStream Input stream not specified.");
    // Room for surplus output, which gives away a stream longer than expected: 5 extra bytes leave
    // avail_out at 11 instead of 16.
    uint8_t extra[16];
    while (!m_ended) {
        if (m_zs.avail_in == 0) {
            if (CError* e = fill()) return QEL_PASS(e, CString::empty());
            if (m_zs.avail_in == 0)
                return QEL_ERROR(nullptr, CString::empty(), "@qelstr_CInputZipStream_read_EOF Premature end of file.");
        }
        m_zs.next_out = extra;
        m_zs.avail_out = sizeof extra;
        const int rc = inflate(&m_zs, Z_SYNC_FLUSH);
        if (rc != Z_OK && rc != Z_STREAM_END)
            return QEL_ERROR(nullptr, CString::empty(), "@qelstr_CInputZipStream_read_inflate zlib inflate error %1 (%2).",
                             CString::fromInt(int32_t(rc)), zlibMessage());
        if (m_zs.avail_out != sizeof extra)
            return QEL_ERROR(nullptr, CString::empty(),
                             "@qelstr_CInputZipStream_finish_TooLong Compressed data holds more bytes than expected.");
        // zlib reports the end only after the Adler-32 matched; a mismatch comes back as an error
        // code and was caught above.
        m_ended = rc == Z_STREAM_END;
    }
    return nullptr;
}

CError* CInputZipStream::close()
{
    if (!m_source) return nullptr;
    // Cleared before inflateEnd, so that even a failed close leaves the object closed and the
    // destructor does not end the same state twice.
    m_source = nullptr;
    const int rc = inflateEnd(&m_zs);
    if (rc != Z_OK)
        return QEL_ERROR(nullptr, CString::empty(), "@qelstr_CInputZipStream_close_inflateEnd zlib inflateEnd error %1 (%2).",
                         CString::fromInt(int32_t(rc)), zlibMessage());
    return nullptr;
}

}  // namespace qel
