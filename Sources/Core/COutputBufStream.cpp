/*
 * Gathers small writes in one block and hands it to the target when it is full or flushed.
 * `m_pending` counts the bytes at the start of the block that the target has not yet been given;
 * every write path appends behind them. It is reset before the target is called, so a failed write
 * is not repeated. A stream must be opened before it is written to.
 */
#include "Core/COutputBufStream.h"

#include <cstring>

#include "Core/CError.h"
#include "Core/CString.h"

namespace qel {

COutputBufStream::~COutputBufStream()
{
    // With bytes pending this writes to the target, which must therefore outlive this object.
    if (CError* e = flush()) {
        CError::print(e);
        CError::release(e);
    }
}

CError* COutputBufStream::noTarget() const
{
    return QEL_ERROR(nullptr, CString::empty(), "@qelstr_COutputBufStream_write_NoStream Output stream not specified.");
}

CError* COutputBufStream::open(COutputStream* target)
{
    if (m_pending > 0)
        return QEL_ERROR(nullptr, CString::empty(),
                         "@qelstr_COutputBufStream_open_NoPriorFlushCall A previously opened stream was not flushed.");
    if (!target) return noTarget();
    m_buffer.resize(kBufferSize);
    // Checked before the target is set, so after a failed first open writes still report a missing
    // stream.
    if (m_buffer.length() != kBufferSize || m_buffer.isInline())
        return QEL_ERROR(nullptr, CString::empty(),
                         "@qelstr_COutputBufStream_open_NoMemory Out of memory for the stream buffer.");
    m_target = target;
    return nullptr;
}

CError* COutputBufStream::write(const void* src, int32_t n)
{
    if (n <= 0) return nullptr;
    if (!m_target) return noTarget();
    const uint8_t* p = static_cast<const uint8_t*>(src);
    uint8_t* buf = m_buffer.data();
    const int32_t room = kBufferSize - m_pending;
    // Data that fits exactly leaves a full block waiting; it goes out with the next write or
    // flush.
    if (n <= room) {
        std::memcpy(buf + m_pending, p, size_t(n));
        m_pending += n;
        return nullptr;
    }
    // With 32760 bytes pending and 20 to write, 8 complete the block, it is written, and the other
    // 12 start the next one.
    if (room) std::memcpy(buf + m_pending, p, size_t(room));
    m_pending = 0;
    if (CError* e = m_target->write(buf, kBufferSize)) return QEL_PASS(e, CString::empty());
    const int32_t rest = n - room;
    if (rest < kBufferSize) {
        std::memcpy(buf, p + room, size_t(rest));
        m_pending = rest;
        return nullptr;
    }
    // A remainder of a block or more skips the buffer, which has just been emptied, so the order
    // holds. From an empty buffer, 70000 bytes go out as 32768 and then 37232.
    if (CError* e = m_target->write(p + room, rest)) return QEL_PASS(e, CString::empty());
    return nullptr;
}

CError* COutputBufStream::writeTextUTF8(const char* text, bool addZero)
{
    if (!m_target) return noTarget();
    uint8_t* buf = m_buffer.data();
    for (const uint8_t* p = reinterpret_cast<const uint8_t*>(text);; ++p) {
        const uint8_t b = *p;
        if (!b && !addZero) break;
        // Room for two bytes is kept for any character, so a block may go out with 32767 bytes.
        if (kBufferSize - m_pending < 2) {
            const int32_t n = m_pending;
            m_pending = 0;
            if (CError* e = m_target->write(buf, n)) return QEL_PASS(e, CString::empty());
        }
        if (b < 0x80) {
            buf[m_pending++] = b;
        } else {
            // For example, 0xE9 becomes 0xC3 0xA9.
            buf[m_pending++] = uint8_t(0xC0 + (b >> 6));
            buf[m_pending++] = uint8_t(0x80 + (b & 0x3F));
        }
        if (!b) break;
    }
    return nullptr;
}

CError* COutputBufStream::writeTextUTF8(const uint32_t* text, bool addZero)
{
    if (!m_target) return noTarget();
    uint8_t* buf = m_buffer.data();
    for (const uint32_t* p = text;; ++p) {
        const uint32_t c = *p;
        if (!c && !addZero) break;
        // Four bytes is the longest form, so the block is written once 32765 or more are pending.
        if (kBufferSize - m_pending < 4) {
            const int32_t n = m_pending;
            m_pending = 0;
            if (CError* e = m_target->write(buf, n)) return QEL_PASS(e, CString::empty());
        }
        // A skipped code point adds 0, and the next one takes its place.
        m_pending += encodeUTF8(c, buf + m_pending);
        if (!c) break;
    }
    return nullptr;
}

CError* COutputBufStream::flush()
{
    // Returning here also keeps a stream that was never opened from touching its null target.
    if (m_pending == 0) return nullptr;
    const int32_t n = m_pending;
    m_pending = 0;
    if (CError* e = m_target->write(m_buffer.data(), n)) return QEL_PASS(e, CString::empty());
    return nullptr;
}

}  // namespace qel
