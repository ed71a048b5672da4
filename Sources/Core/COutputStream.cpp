/*
 * Builds text encoding and the serial forms on the one virtual `write`. Text is encoded through a
 * small stack buffer, while strings, blocks and compressed data get a header of 32-bit values
 * first. Pieces are written in order and the first error ends the call, so a failure may leave a
 * partial item in the stream.
 */
#include "Core/COutputStream.h"

#include <zlib.h>

#include "Core/CByteBuffer.h"
#include "Core/CError.h"
#include "Core/COutputZipStream.h"
#include "Core/CString.h"
#include "Core/CWriteSeqBuffer.h"
#include "Core/QelBytes.h"

namespace qel {

namespace {

// Must be at least 4, the longest UTF-8 form, because the limits below are derived from it.
constexpr int kTextChunk = 512;

}  // namespace

CError* COutputStream::writeTextUTF8(const char* text, bool addZero)
{
    uint8_t buf[kTextChunk];
    int pending = 0;
    for (const uint8_t* p = reinterpret_cast<const uint8_t*>(text); *p; ++p) {
        const uint8_t b = *p;
        // Writes out only when the next character does not fit: with 511 bytes pending an ASCII
        // character still goes in, but a two-byte one empties the buffer first.
        if (pending > (b < 0x80 ? kTextChunk - 1 : kTextChunk - 2)) {
            if (CError* e = write(buf, pending)) return QEL_PASS(e, CString::empty());
            pending = 0;
        }
        if (b < 0x80) {
            buf[pending++] = b;
        } else {
            buf[pending++] = uint8_t(0xC0 + (b >> 6));
            buf[pending++] = uint8_t(0x80 + (b & 0x3F));
        }
    }
    if (addZero) {
        // The loop makes room only before a character, so the buffer can be exactly full here.
        if (pending == kTextChunk) {
            if (CError* e = write(buf, pending)) return QEL_PASS(e, CString::empty());
            pending = 0;
        }
        buf[pending++] = 0;
    }
    if (pending)
        if (CError* e = write(buf, pending)) return QEL_PASS(e, CString::empty());
    return nullptr;
}

CError* COutputStream::writeTextUTF8(const uint32_t* text, bool addZero)
{
    uint8_t buf[kTextChunk];
    int pending = 0;
    for (const uint32_t* p = text; *p; ++p) {
        // Any code point from 0x80 up reserves four bytes, even if it needs two; with 509 pending
        // it empties the buffer first.
        if (pending > (*p < 0x80 ? kTextChunk - 1 : kTextChunk - 4)) {
            if (CError* e = write(buf, pending)) return QEL_PASS(e, CString::empty());
            pending = 0;
        }
        pending += encodeUTF8(*p, buf + pending);
    }
    if (addZero) {
        if (pending == kTextChunk) {
            if (CError* e = write(buf, pending)) return QEL_PASS(e, CString::empty());
            pending = 0;
        }
        buf[pending++] = 0;
    }
    if (pending)
        if (CError* e = write(buf, pending)) return QEL_PASS(e, CString::empty());
    return nullptr;
}

// The length comes before the text but is known only after encoding, so the text is first encoded
// in memory. It counts bytes, not characters: a single 0xE9 gives length 2.
CError* COutputStream::writeString(const CString& text)
{
    CWriteSeqBuffer utf8;
    CError* e = text.isWide() ? utf8.writeTextUTF8(text.data32(), false)
                              : utf8.writeTextUTF8(reinterpret_cast<const char*>(text.data8()), false);
    if (e) return QEL_PASS(e, CString::empty());
    uint8_t head[4];
    putU32(head, uint32_t(utf8.getSize()));
    if ((e = write(head, 4))) return QEL_PASS(e, CString::empty());
    if ((e = utf8.writeTo(*this))) return QEL_PASS(e, CString::empty());
    return nullptr;
}

CError* COutputStream::writeBlock(const CByteBuffer& data)
{
    uint8_t head[4];
    putU32(head, uint32_t(data.length()));
    if (CError* e = write(head, 4)) return QEL_PASS(e, CString::empty());
    // An empty block consists of its length alone.
    if (data.length() > 0)
        if (CError* e = write(data.data(), data.length())) return QEL_PASS(e, CString::empty());
    return nullptr;
}

// The header holds the uncompressed size but not the compressed one, so the end of the data has to
// come from the zlib stream itself.
CError* COutputStream::writeCompressedData(const CByteBuffer& data, uint32_t id)
{
    uint8_t head[12];
    putU32(head, id);
    putU32(head + 4, uint32_t(data.length()));
    // Covers the size bytes as stored, so it must follow the line that writes them; neither the
    // identifier nor the data is included. For size 0 it is 0x00040001.
    putU32(head + 8, uint32_t(adler32(1, head + 4, 4)));
    if (CError* e = write(head, 12)) return QEL_PASS(e, CString::empty());

    COutputZipStream zip;
    if (CError* e = zip.open(this, 5)) return QEL_PASS(e, CString::empty());
    if (CError* e = zip.write(data.data(), data.length())) return QEL_PASS(e, CString::empty());
    // Closed explicitly so that an error on closing reaches the caller.
    if (CError* e = zip.close()) return QEL_PASS(e, CString::empty());
    return nullptr;
}

}  // namespace qel
