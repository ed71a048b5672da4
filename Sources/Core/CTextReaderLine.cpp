/*
 * Turns a byte stream into lines through one shared buffer. Each readLine call pulls characters
 * one at a time from the getChar of its encoding, which refills the buffer when it holds too
 * little for a whole character. Unread bytes move to the front on a refill, so a character split
 * between two reads is put together again. End of data and a zero character both arrive as 0, and
 * m_atEnd tells them apart. A file has to be opened before lines can come out, since open picks
 * the line reader, sizes the buffer and connects the two.
 */
#include "Core/CTextReaderLine.h"

#include <cstring>

#include "Core/CError.h"
#include "Core/CInputStream.h"

namespace qel {

namespace {

// Too small a buffer could never hold one 32-bit unit.
constexpr int32_t kMinBufferSize = 16;

}  // namespace

// Keeps the unread bytes, moves them to the start of the buffer and asks the stream for as many as
// fit behind them. With a full buffer it returns without reading and leaves m_ended alone, so
// callers compare m_remaining before and after to notice that nothing was gained.
CError* CTextReaderLine::CCharReader::fillBuffer()
{
    uint8_t* start = m_buffer->data();
    // The two ranges can overlap when more than half of the buffer is still unread, hence memmove
    // and not memcpy.
    if (m_remaining > 0 && m_cursor != start) std::memmove(start, m_cursor, size_t(m_remaining));
    m_cursor = start;
    int32_t count = m_buffer->length() - m_remaining;
    if (count <= 0) return nullptr;
    if (CError* e = m_stream->readSome(start + m_remaining, &count)) return QEL_PASS(e, CString::empty());
    if (count <= 0) m_ended = true;
    else m_remaining += count;
    return nullptr;
}

CError* CTextReaderLine::CCharReader::ensure(int32_t n, bool& enough)
{
    // A stream may deliver fewer bytes than asked without being at its end (pipes), so
    // only an empty read ends the data.
    while (m_remaining < n && !m_ended) {
        const int32_t before = m_remaining;
        if (CError* e = fillBuffer()) return QEL_PASS(e, CString::empty());
        if (m_remaining == before && !m_ended) break;  // buffer full: cannot hold n bytes
    }
    enough = m_remaining >= n;
    return nullptr;
}

CError* CTextReaderLine::CCharReaderASCII::getChar(int32_t& c)
{
    bool enough = m_remaining >= 1;
    if (!enough)
        if (CError* e = ensure(1, enough)) return QEL_PASS(e, CString::empty());
    m_atEnd = !enough;
    if (!enough) {
        c = 0;
        return nullptr;
    }
    c = *m_cursor++;
    --m_remaining;
    return nullptr;
}

// A single byte left over at the end of the data is too short for a unit: it is not delivered, and
// the call reports the end with c = 0 and m_atEnd set.
CError* CTextReaderLine::CCharReader16::getChar(int32_t& c)
{
    bool enough = m_remaining >= 2;
    if (!enough)
        if (CError* e = ensure(2, enough)) return QEL_PASS(e, CString::empty());
    m_atEnd = !enough;
    if (!enough) {
        c = 0;
        return nullptr;
    }
    uint16_t u;
    std::memcpy(&u, m_cursor, 2);
    m_cursor += 2;
    m_remaining -= 2;
    c = u;
    return nullptr;
}

CError* CTextReaderLine::CCharReader32::getChar(int32_t& c)
{
    bool enough = m_remaining >= 4;
    if (!enough)
        if (CError* e = ensure(4, enough)) return QEL_PASS(e, CString::empty());
    m_atEnd = !enough;
    if (!enough) {
        c = 0;
        return nullptr;
    }
    // A unit with its top bit set becomes a negative c, so readLine compares and stores it as
    // uint32_t.
    std::memcpy(&c, m_cursor, 4);
    m_cursor += 4;
    m_remaining -= 4;
    return nullptr;
}

// The lead byte alone decides the length, and the cursor moves only once all bytes of the sequence
// are buffered. A -1 for a cut sequence therefore leaves it in place for another try. Real codes
// reach at most 0x1FFFFF, so they can't be mistaken for -1.
int32_t CTextReaderLine::CCharReaderUTF8::decode()
{
    for (;;) {
        if (m_remaining < 1) return -1;
        const uint8_t* p = m_cursor;
        const uint32_t lead = p[0];
        int32_t need;
        uint32_t c;
        if (lead < 0x80) {
            need = 1;
            c = lead;
        } else if (lead >= 0xC0 && lead <= 0xDF) {
            need = 2;
            if (m_remaining < need) return -1;
            // For example, C3 A9 gives 0x03 << 6 | 0x29 = 0xE9.
            c = (lead & 0x1F) << 6 | (p[1] & 0x3Fu);
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            need = 3;
            if (m_remaining < need) return -1;
            c = (lead & 0x0F) << 12 | (p[1] & 0x3Fu) << 6 | (p[2] & 0x3Fu);
        } else if (lead >= 0xF0 && lead <= 0xF7) {
            need = 4;
            if (m_remaining < need) return -1;
            c = (lead & 0x07) << 18 | (p[1] & 0x3Fu) << 12 | (p[2] & 0x3Fu) << 6 | (p[3] & 0x3Fu);
        } else {
            // Bytes 0x80 to 0xBF and 0xF8 to 0xFF can't start a sequence, so one byte is dropped
            // and decoding resumes at the next.
            ++m_cursor;
            --m_remaining;
            continue;
        }
        m_cursor += need;
        m_remaining -= need;
        return int32_t(c);
    }
}

CError* CTextReaderLine::CCharReaderUTF8::getChar(int32_t& c)
{
    // A sequence cut by the end of the buffer is decoded again after the refill.
    for (;;) {
        const int32_t v = decode();
        // Once the stream has ended, -1 can't be cured by a refill, so an incomplete last sequence
        // counts as the end of the data.
        if (v >= 0 || m_ended) {
            c = v < 0 ? 0 : v;
            m_atEnd = v < 0;
            return nullptr;
        }
        const int32_t before = m_remaining;
        if (CError* e = fillBuffer()) return QEL_PASS(e, CString::empty());
        if (m_remaining == before && !m_ended) {
            c = 0;
            m_atEnd = true;
            return nullptr;
        }
    }
}

// Reads nothing itself: with m_remaining at 0, the first getChar triggers the fill. The length
// bound is kept.
template <typename TCharReader>
CError* CTextReaderLine::CLineReader<TCharReader>::setSource(CInputStream* stream, CByteBuffer* buffer)
{
    this->m_stream = stream;
    this->m_buffer = buffer;
    this->m_cursor = buffer->data();
    this->m_remaining = 0;
    this->m_ended = false;
    this->m_atEnd = false;
    return nullptr;
}

// Collects characters in 8-bit storage and switches to 32-bit at the first code of 256 or more.
// The string is sized ahead to capacity, so each normal or error exit trims it to count.
template <typename TCharReader>
CError* CTextReaderLine::CLineReader<TCharReader>::readLine(CString& line, int32_t& terminator)
{
    line.clear();
    m_tooLong = false;
    m_stoppedAtZero = false;
    int32_t capacity = 80;
    int32_t count = 0;
    int32_t taken = 0;  // characters of the line, carriage returns too
    // Out of memory the line holds what was stored before, and the error says so.
    auto noMemory = [&line, &count] {
        line.resize(count, true);
        return QEL_ERROR(nullptr, CString::empty(), "@qelstr_CTextReaderLine_readLine_NoMemory Out of memory for a line of %1 characters.",
                         CString::fromInt(count));
    };
    if (!line.resize(capacity, false)) return noMemory();
    for (;;) {
        int32_t c = 0;
        if (CError* e = this->getChar(c)) {
            line.resize(count, true);
            return QEL_PASS(e, CString::empty());
        }
        if (c == 0 || c == 10) {
            terminator = c;
            m_stoppedAtZero = c == 0 && !this->m_atEnd;
            break;
        }
        // Tested after the terminator, so a line of exactly m_maxLength characters still passes.
        // Dropped carriage returns count too, which also bounds a run of nothing else.
        if (taken == m_maxLength) {
            m_tooLong = true;
            line.resize(count, true);
            return QEL_ERROR(nullptr, CString::empty(),
                             "@qelstr_CTextReaderLine_readLine_TooLong A line is longer than %1 characters.",
                             CString::fromInt(m_maxLength));
        }
        ++taken;
        if (c == 13) continue;
        if (count == capacity) {
            // Grows by half: 80, 120, 180 and so on. The first test keeps capacity + capacity / 2
            // within int32_t.
            if (capacity > INT32_MAX / 3 * 2 || !line.resize(capacity + capacity / 2, true)) return noMemory();
            capacity += capacity / 2;
        }
        // Widening is told only about the count characters stored so far, so the full capacity is
        // requested again before writing goes on.
        if (!line.isWide() && uint32_t(c) >= 256 && (!line.widen(count) || !line.resize(capacity, true)))
            return noMemory();
        if (line.isWide())
            line.data32()[count++] = uint32_t(c);
        else
            line.data8()[count++] = uint8_t(c);
    }
    line.resize(count, true);
    return nullptr;
}

// The header declares these four as extern templates, so their member code is generated here,
// where the definitions are visible. A further encoding needs a line in both places.
template class CTextReaderLine::CLineReader<CTextReaderLine::CCharReaderUTF8>;
template class CTextReaderLine::CLineReader<CTextReaderLine::CCharReaderASCII>;
template class CTextReaderLine::CLineReader<CTextReaderLine::CCharReader16>;
template class CTextReaderLine::CLineReader<CTextReaderLine::CCharReader32>;

CTextReaderLine::~CTextReaderLine()
{
    delete m_lineReader;
    // The file member closes itself, logging a failure of the close.
}

CError* CTextReaderLine::open(const CString& path, int32_t encoding, int32_t bufferSize, int32_t maxLineLength)
{
    // Every value maps to one of the four readers; -1 included, which would otherwise
    // match the state before the first open and leave no reader at all.
    if (encoding != kEncodingUTF8 && encoding != kEncoding8 && encoding != kEncoding16) encoding = kEncoding32;
    if (encoding != m_encoding || !m_lineReader) {
        CLineReaderBase* reader;
        switch (encoding) {
        case kEncodingUTF8:
            reader = new CLineReaderUTF8();
            break;
        case kEncoding8:
            reader = new CLineReaderASCII();
            break;
        case kEncoding16:
            reader = new CLineReader16();
            break;
        default:
            reader = new CLineReader32();
            break;
        }
        if (!reader)
            return QEL_ERROR(nullptr, CString::empty(), "@qelstr_CTextReaderLine_open_NoReaderMemory Out of memory for a line reader.");
        delete m_lineReader;
        m_lineReader = reader;
        m_encoding = encoding;
    }
    if (bufferSize < kMinBufferSize) bufferSize = kMinBufferSize;
    m_buffer.resize(bufferSize);
    // The resize result is judged by its effect: the length must match, and a size beyond the
    // inline bytes must have left inline storage.
    if (m_buffer.length() != bufferSize || (bufferSize > CByteBuffer::kInlineBytes && m_buffer.isInline())) {
        m_buffer.resize(0);
        return QEL_ERROR(nullptr, CString::empty(),
                         "@qelstr_CTextReaderLine_open_NoMemory Out of memory for a read buffer of %1 bytes.",
                         CString::fromInt(bufferSize));
    }
    if (CError* e = m_file.open(path, false)) return QEL_PASS(e, CString::empty());
    m_lineReader->setMaxLength(maxLineLength);
    // Has to follow the resize, because setSource takes the buffer's data pointer as its cursor.
    return m_lineReader->setSource(&m_file, &m_buffer);
}

CError* CTextReaderLine::readLine(CString& line, int32_t& terminator)
{
    // Before any open there is no reader; an empty line with terminator 0 ends a caller's loop at
    // once.
    if (!m_lineReader) {
        line.clear();
        terminator = 0;
        return nullptr;
    }
    if (CError* e = m_lineReader->readLine(line, terminator)) return QEL_PASS(e, CString::empty());
    return nullptr;
}

}  // namespace qel
