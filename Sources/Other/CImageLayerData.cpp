/*
 * Reads, checks, writes and skips the stored form of one layer record: 36 fixed bytes, then either
 * a 4-byte texture position or a length-prefixed run-length block. The sign of the texture page,
 * the last fixed field, decides which of the two follows, so read, write and skip must agree on it
 * and on the field offsets. read builds a separate record and passes its block through
 * checkRunBlock before taking it over, because readRun walks a block without testing bounds.
 */
#include "Other/CImageLayerData.h"

#include <cmath>
#include <cstring>
#include <utility>

#include "Core/CError.h"
#include "Core/CInputStream.h"
#include "Core/COutputStream.h"
#include "Core/CString.h"
#include "Core/QelBytes.h"

namespace qel {

namespace {

// The bytes are widened to unsigned before shifting, so a top byte of 128 or more does not run
// into the sign bit of an int.
uint32_t le32(const uint8_t* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
// Copying the bytes avoids a misaligned load, since p may point anywhere in a byte buffer.
double f64(const uint8_t* p)
{
    double v;
    std::memcpy(&v, p, 8);
    return v;
}
// Keeps the low 16 bits only, so the range is the caller's concern. A page of -1 becomes FF FF,
// which reads back as -1.
void put16(uint8_t* p, int32_t v)
{
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}
void putF64(uint8_t* p, double v) { std::memcpy(p, &v, 8); }


// The field of a stored record that is out of range, with its value.
CError* invalidRecord(const char* field, const CString& value)
{
    return QEL_ERROR(nullptr, CString::empty(),
                     "@qelstr_CImageLayerData_read_InvalidField Invalid image layer record: %1 %2.", CString(field),
                     value);
}

}  // namespace

// Walks the runs as the drawing code would, but with bounds tests. bytesPerPixel must already be
// known to be 1, 2 or 4, since the payload sizes are computed from it.
CError* CImageLayerData::checkRunBlock(const uint8_t* block, int64_t length, int32_t width, int32_t height,
                                       int32_t bytesPerPixel)
{
    const int64_t tableEnd = 2 + 4 * int64_t(height);
    // Comes before any access to the block: afterwards the row count and the whole table can be
    // read. A height of 0 still needs the 2 count bytes.
    if (height < 0 || width < 0 || !block || length < tableEnd)
        return QEL_ERROR(
            nullptr, CString::empty(),
            "@qelstr_CImageLayerData_checkRunBlock_Short Run-length block of %1 bytes too short for %2 rows.",
            CString::fromInt(int64_t(length)), CString::fromInt(int64_t(height)));
    const int32_t rows = int32_t(block[0] | block[1] << 8);
    if (rows != height)
        return QEL_ERROR(
            nullptr, CString::empty(),
            "@qelstr_CImageLayerData_checkRunBlock_RowCount Run-length block of %1 rows for a height of %2.", CString::fromInt(int64_t(rows)),
            CString::fromInt(int64_t(height)));
    const int64_t opaque = opaqueSize(bytesPerPixel);
    for (int32_t y = 0; y < height; ++y) {
        // Each row is followed from its own table entry, so rows need not be stored in order. An
        // entry of 0 is an empty row and has no runs to check.
        const int64_t start = le32(block + 2 + 4 * int64_t(y));
        if (start == 0) continue;
        if (start < tableEnd || start >= length)
            return QEL_ERROR(nullptr, CString::empty(),
                             "@qelstr_CImageLayerData_checkRunBlock_RowStart Run-length row %1 starts at byte %2, "
                             "outside its block.",
                             CString::fromInt(int64_t(y)), CString::fromInt(int64_t(start)));
        int64_t pos = start, covered = 0;
        while (covered < width) {
            // The second byte is read only when the first one exists and the two fit. Running out
            // of bytes leaves the loop with `covered` below the width, which is reported after it.
            const bool longCode = pos < length && (block[pos] & 4);
            if (pos + (longCode ? 2 : 1) > length) break;
            const uint32_t code = longCode ? uint32_t(block[pos] | block[pos + 1] << 8) : block[pos];
            pos += longCode ? 2 : 1;
            const int64_t n = code >> 3;
            // With 6 of 10 pixels covered, a run of 4 completes the row and a run of 5 is refused,
            // as drawing it would pass the row's end.
            if (n == 0 || covered + n > width)
                return QEL_ERROR(nullptr, CString::empty(),
                                 "@qelstr_CImageLayerData_checkRunBlock_RowWidth Run-length row %1 does not cover "
                                 "exactly %2 pixels.",
                                 CString::fromInt(int64_t(y)), CString::fromInt(int64_t(width)));
            const uint32_t type = code & 3;
            // Five pixels in a 4-byte layer take 20 bytes as type 1 or 2, 4 as type 3 and none as
            // type 0. In a 2-byte layer they take 10, 5, 1 and 0.
            const int64_t payload = type == 1 ? n * bytesPerPixel : type == 2 ? n * opaque : type == 3 ? opaque : 0;
            if (payload > length - pos) break;
            pos += payload;
            covered += n;
        }
        if (covered < width)
            return QEL_ERROR(nullptr, CString::empty(),
                             "@qelstr_CImageLayerData_checkRunBlock_RowEnd Run-length row %1 ends at the end of its "
                             "block after %2 of %3 pixels.",
                             CString::fromInt(int64_t(y)), CString::fromInt(int64_t(covered)), CString::fromInt(int64_t(width)));
    }
    return nullptr;
}

CError* CImageLayerData::read(CInputStream& stream)
{
    uint8_t head[kFixedBytes];
    if (CError* e = stream.read(head, kFixedBytes)) return QEL_PASS(e, CString::empty());
    // Filled in place of the record itself, so that an early return changes nothing. The stream is
    // not rewound on failure.
    CImageLayerData r;
    r.scale = f64(head);
    r.width = readS16(head + 8);
    r.height = readS16(head + 10);
    r.offsetX = readS16(head + 12);
    r.offsetY = readS16(head + 14);
    r.extraWidth = readS16(head + 16);
    r.extraHeight = readS16(head + 18);
    r.alignFlags = readS16(head + 20);
    r.shade = readS16(head + 22);
    r.advance = f64(head + 24);
    r.bytesPerPixel = readS16(head + 32);
    r.texturePage = readS16(head + 34);
    // Scales and advances feed the layout and the resampler's sizes; nothing sensible
    // draws from a zero, negative or non-finite one.
    if (!(r.scale > 0.0) || !std::isfinite(r.scale) || !std::isfinite(r.advance))
        return QEL_ERROR(nullptr, CString::empty(),
                         "@qelstr_CImageLayerData_read_InvalidScale Invalid image layer record: its scale must be "
                         "positive and finite, its advance finite.");
    if (r.width < 0) return invalidRecord("width", CString::fromInt(int64_t(r.width)));
    if (r.height < 0) return invalidRecord("height", CString::fromInt(int64_t(r.height)));
    if (r.bytesPerPixel != 1 && r.bytesPerPixel != 2 && r.bytesPerPixel != 4)
        return invalidRecord("bytes per pixel", CString::fromInt(int64_t(r.bytesPerPixel)));
    // Not stored but derived, and only after the scale is known to be positive: a scale of 0.5
    // gives 2.
    r.inverseScale = 1.0 / r.scale;

    if (r.texturePage >= 0) {
        uint8_t pos[4];
        if (CError* e = stream.read(pos, 4)) return QEL_PASS(e, CString::empty());
        r.pageX = readS16(pos);
        r.pageY = readS16(pos + 2);
        // Only the sign is tested at this point; whether the layer fits its page depends on the
        // page's size, which the record does not hold.
        if (r.pageX < 0) return invalidRecord("page column", CString::fromInt(int64_t(r.pageX)));
        if (r.pageY < 0) return invalidRecord("page row", CString::fromInt(int64_t(r.pageY)));
    } else {
        // Other negative page numbers are brought to the one value that means no page.
        r.texturePage = -1;
        int32_t length = 0;
        // The address is taken before skipBlock moves the stream on. It points at the block's
        // 4-byte length, hence the offset of 4 below.
        if (const uint8_t* direct = stream.getDirectData()) {
            // Used in place: the resource outlives the layer. A successful skip proves that
            // the whole block lies in the stream's memory.
            if (CError* e = stream.skipBlock(&length)) return QEL_PASS(e, CString::empty());
            r.pixelPointer = direct + 4;
        } else {
            if (CError* e = stream.readBlock(r.pixelBuffer)) return QEL_PASS(e, CString::empty());
            length = r.pixelBuffer.length();
        }
        // This address serves the check only. The buffer can hold short contents inline, so it
        // must not be kept beyond the move of `r`.
        const uint8_t* block = r.pixelPointer ? r.pixelPointer : r.pixelBuffer.data();
        if (CError* e = checkRunBlock(block, length, r.width, r.height, r.bytesPerPixel))
            return QEL_PASS(e, CString::empty());
    }
    *this = std::move(r);
    return nullptr;
}

// Unpacked records with an in-place block are refused as well as staged ones: the record keeps a
// bare pointer, without the length that writing would need.
CError* CImageLayerData::write(COutputStream& stream) const
{
    // Staged pixels are not a run-length block; written as one they would be read back as
    // garbage, so a record that was never packed cannot be stored.
    if (texturePage < 0 && (staged || pixelPointer))
        return QEL_ERROR(
            nullptr, CString::empty(),
            "@qelstr_CImageLayerData_write_NotPacked The layer's pixels of %1 x %2 were never packed into the texture.",
            CString::fromInt(width), CString::fromInt(height));
    // Has room for the page position, which is sent only for packed records.
    uint8_t head[kFixedBytes + 4];
    putF64(head, scale);
    const int32_t fields[] = {width, height, offsetX, offsetY, extraWidth, extraHeight, alignFlags, shade};
    // Cut to 16 bits, a size or place would be read back as another one.
    for (int32_t v : fields)
        if (v < -32768 || v > 32767 || width < 0 || height < 0)
            return QEL_ERROR(nullptr, CString::empty(),
                             "@qelstr_CImageLayerData_write_OutOfRange A layer of %1 x %2 pixels at (%3, %4) does not "
                             "fit the stored format.",
                             CString::fromInt(int64_t(width)), CString::fromInt(int64_t(height)), CString::fromInt(int64_t(offsetX)), CString::fromInt(int64_t(offsetY)));
    // The order of `fields` is the stored order: width lands at byte 8 and shade at byte 22, where
    // read expects them.
    for (int i = 0; i < 8; ++i) put16(head + 8 + 2 * i, fields[i]);
    putF64(head + 24, advance);
    put16(head + 32, bytesPerPixel);
    put16(head + 34, texturePage);
    // A packed record ends with its position. Its pixels live in the page, so pixelBuffer is left
    // out.
    if (texturePage >= 0) {
        put16(head + 36, pageX);
        put16(head + 38, pageY);
        if (CError* e = stream.write(head, kFixedBytes + 4)) return QEL_PASS(e, CString::empty());
        return nullptr;
    }
    if (CError* e = stream.write(head, kFixedBytes)) return QEL_PASS(e, CString::empty());
    // writeBlock must store the length in front of the bytes, because read and skip find the end
    // of the block by it.
    if (CError* e = stream.writeBlock(pixelBuffer)) return QEL_PASS(e, CString::empty());
    return nullptr;
}

// Moves past one record without checking its contents. The first 34 bytes are passed over unread
// and the page field alone tells what follows.
CError* CImageLayerData::skip(CInputStream& stream)
{
    if (CError* e = stream.skip(kFixedBytes - 2)) return QEL_PASS(e, CString::empty());
    uint8_t page[2];
    if (CError* e = stream.read(page, 2)) return QEL_PASS(e, CString::empty());
    if (readS16(page) >= 0) {
        if (CError* e = stream.skip(4)) return QEL_PASS(e, CString::empty());
    } else if (CError* e = stream.skipBlock()) {
        return QEL_PASS(e, CString::empty());
    }
    return nullptr;
}

}  // namespace qel
