/*
 * Compresses bytes with zlib's deflate and passes the result to another stream through one fixed
 * buffer. After `open`, each `write` feeds zlib, and a full buffer goes out from inside `write` or
 * `close`; the remainder leaves only at `close`. `m_target` doubles as the open flag: it is set
 * once the deflate state exists and cleared as `close` begins to finish it.
 */
#include "Core/COutputZipStream.h"

#include "Core/CError.h"
#include "Core/CMemPool.h"
#include "Core/CString.h"

namespace qel {

COutputZipStream::COutputZipStream() : m_buffer(static_cast<uint8_t*>(CMemPool::alloc(kBufferSize))) {}

COutputZipStream::~COutputZipStream()
{
    // Must come before the buffer is freed, since finishing the stream still writes through it.
    if (CError* e = close()) {
        CError::print(e);
        CError::release(e);
    }
    if (m_buffer) CMemPool::free(m_buffer);
}

CError* COutputZipStream::open(COutputStream* target, int level)
{
    if (CError* e = close()) return QEL_PASS(e, CString::empty());
    if (!target)
        return QEL_ERROR(nullptr, CString::empty(), "@qelstr_COutputZipStream_open_NoStream Output stream not specified.");
    if (!m_buffer)
        return QEL_ERROR(nullptr, CString::empty(),
                         "@qelstr_COutputZipStream_open_NoMemory Out of memory for the stream buffer.");
    resetState();
    const int rc = deflateInit(&m_zs, level);
    if (rc != Z_OK)
        return QEL_ERROR(nullptr, CString::empty(), "@qelstr_COutputZipStream_open_deflateInit zlib deflateInit error %1 (%2).",
                         CString::fromInt(int32_t(rc)), zlibMessage());
    // Set only once zlib is ready: after a failed `deflateInit` it stays null, so `close` does not
    // touch a state that was never set up.
    m_target = target;
    m_zs.next_out = m_buffer;
    m_zs.avail_out = kBufferSize;
    return nullptr;
}

CError* COutputZipStream::flushBuffer(COutputStream* target, int32_t n)
{
    // Rewound before the write, so zlib has an empty buffer again even if the target fails. The
    // bytes themselves are still in place for the write below.
    m_zs.next_out = m_buffer;
    m_zs.avail_out = kBufferSize;
    if (n > 0)
        if (CError* e = target->write(m_buffer, n)) return QEL_PASS(e, CString::empty());
    return nullptr;
}

CError* COutputZipStream::write(const void* src, int32_t n)
{
    if (!m_target)
        return QEL_ERROR(nullptr, CString::empty(), "@qelstr_COutputZipStream_write_NoStream Output stream not specified.");
    if (n <= 0) return nullptr;
    m_zs.next_in = static_cast<Bytef*>(const_cast<void*>(src));
    m_zs.avail_in = uInt(n);
    // Runs until zlib has taken all input, so `src` is not needed by zlib after a successful
    // return, though its compressed bytes may still wait in zlib or in the buffer.
    while (m_zs.avail_in > 0) {
        const int rc = deflate(&m_zs, Z_NO_FLUSH);
        if (rc != Z_OK)
            return QEL_ERROR(nullptr, CString::empty(), "@qelstr_COutputZipStream_write_deflate zlib deflate error %1 (%2).",
                             CString::fromInt(int32_t(rc)), zlibMessage());
        if (m_zs.avail_out == 0)
            if (CError* e = flushBuffer(m_target, kBufferSize)) return QEL_PASS(e, CString::empty());
    }
    return nullptr;
}

CError* COutputZipStream::close()
{
    if (!m_target) return nullptr;
    COutputStream* target = m_target;
    m_target = nullptr;
    m_zs.next_in = nullptr;
    m_zs.avail_in = 0;
    CError* err = nullptr;
    for (;;) {
        // Z_OK means output is still pending and the call must be repeated with room in the
        // buffer; Z_STREAM_END means the stream is complete.
        const int rc = deflate(&m_zs, Z_FINISH);
        if (rc == Z_OK) {
            if (m_zs.avail_out == 0 && (err = flushBuffer(target, kBufferSize))) break;
            continue;
        }
        if (rc == Z_STREAM_END) {
            // Only the used part goes out: with 32,000 of 32,768 bytes still free, 768 are
            // written.
            err = flushBuffer(target, kBufferSize - int32_t(m_zs.avail_out));
            break;
        }
        err = QEL_ERROR(nullptr, CString::empty(), "@qelstr_COutputZipStream_close_deflate zlib deflate error %1 (%2).",
                        CString::fromInt(int32_t(rc)), zlibMessage());
        break;
    }
    // zlib's state is released also after a failure: the stream is detached either way
    // and would otherwise leak it.
    const int rc = deflateEnd(&m_zs);
    // The first error wins; the result of `deflateEnd` is reported only when everything before it
    // succeeded.
    if (err) return QEL_PASS(err, CString::empty());
    if (rc != Z_OK)
        return QEL_ERROR(nullptr, CString::empty(), "@qelstr_COutputZipStream_close_deflateEnd zlib deflateEnd error %1 (%2).",
                         CString::fromInt(int32_t(rc)), zlibMessage());
    return nullptr;
}

}  // namespace qel
