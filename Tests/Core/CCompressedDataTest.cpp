/*
 * Exercises the stream formats for compressed blocks, strings and byte blocks, mostly by writing
 * to a byte vector and reading back through a memory reader. A compressed block is a twelve-byte
 * header (identifier, uncompressed size, Adler-32 of the size field) followed by a zlib stream.
 * The helpers also build headers and inflate data with zlib directly, so the writer and the reader
 * are not checked only against each other. Damaged input pins down both the error message and what
 * remains in the output.
 */
#include <gtest/gtest.h>
#include <zlib.h>

#include <random>

#include "Core/CMemPool.h"
#include "Core/CMemoryReader.h"
#include "Core/CWriteSeqBuffer.h"
#include "StreamTestSupport.h"

using namespace qel;
using qeltest::bufferOf;
using qeltest::Bytes;
using qeltest::bytesOf;
using qeltest::cat;
using qeltest::le32;
using qeltest::takeMessage;
using qeltest::VectorOutput;

namespace {

Bytes writeBlock(const Bytes& data, uint32_t id)
{
    VectorOutput out;
    EXPECT_EQ(out.writeCompressedData(bufferOf(data), id), nullptr);
    return out.bytes;
}

// Reads one block from the bytes; the message is empty on success.
std::string readBlock(const Bytes& bytes, uint32_t id, CByteBuffer& out)
{
    CMemoryReader r(bytes.data(), int32_t(bytes.size()));
    return takeMessage(r.readCompressedData(out, id));
}

// The 16 spare bytes let a stream that inflates to slightly more than expected succeed, so the
// surplus shows in the caller's comparison. They also keep the output buffer from being empty when
// the expected size is 0.
Bytes inflateAll(const Bytes& zlibData, size_t expected)
{
    Bytes out(expected + 16);
    uLongf len = uLongf(out.size());
    EXPECT_EQ(uncompress(out.data(), &len, zlibData.data(), uLong(zlibData.size())), Z_OK);
    out.resize(len);
    return out;
}

// The checksum covers the four size bytes alone, not the data. For size 10 the bytes are 0A 00 00
// 00: the low sum is 1 + 10 = 11 and the high sum is 4 * 11 = 44, giving 44 * 65536 + 11 =
// 2883595.
Bytes header(uint32_t id, uint32_t size)
{
    const Bytes sizeBytes = le32(size);
    return cat({le32(id), sizeBytes, le32(uint32_t(adler32(1, sizeBytes.data(), 4)))});
}

const uint32_t kAprs = qelFourCC("aprs");
const uint32_t kDstrBlock = qelFourCC("dstr");

}  // namespace

TEST(CompressedData, HeaderCarriesTheSizeAndItsChecksum)
{
    // The checksums are written out by hand as little-endian bytes. Size 100 gives a low sum of
    // 101 (0x65) and a high sum of 404 (0x194), hence 65 00 94 01.
    struct Case {
        uint32_t size;
        Bytes checksum;
    } cases[] = {{0, {0x01, 0x00, 0x04, 0x00}}, {8, {0x09, 0x00, 0x24, 0x00}}, {100, {0x65, 0x00, 0x94, 0x01}}};
    for (const Case& c : cases) {
        const Bytes data(c.size, 'z');
        const Bytes block = writeBlock(data, kAprs);
        ASSERT_GE(block.size(), 12u);
        EXPECT_EQ(Bytes(block.begin(), block.begin() + 4), (Bytes{'a', 'p', 'r', 's'}));
        EXPECT_EQ(Bytes(block.begin() + 4, block.begin() + 8), le32(c.size));
        EXPECT_EQ(Bytes(block.begin() + 8, block.begin() + 12), c.checksum) << "size " << c.size;
        EXPECT_EQ(inflateAll(Bytes(block.begin() + 12, block.end()), c.size), data);
        CByteBuffer back;
        EXPECT_EQ(readBlock(block, kAprs, back), "");
        EXPECT_EQ(bytesOf(back), data);
    }
}

TEST(CompressedData, ApplicationDataItemHoldingGray)
{
    // Two formats are nested here: the block inflates to 8 bytes, which are themselves a stream
    // string with a 4-byte length and the text.
    const Bytes item = {0x64, 0x73, 0x74, 0x72, 0x08, 0x00, 0x00, 0x00, 0x09, 0x00, 0x24, 0x00, 0x78, 0x5E,
                        0x63, 0x61, 0x60, 0x60, 0x70, 0x2F, 0x4A, 0xAC, 0x04, 0x00, 0x03, 0xD5, 0x01, 0x98};
    const Bytes payload = {0x04, 0x00, 0x00, 0x00, 'G', 'r', 'a', 'y'};

    CByteBuffer data;
    ASSERT_EQ(readBlock(item, kDstrBlock, data), "");
    EXPECT_EQ(bytesOf(data), payload);
    CMemoryReader strings(data.data(), data.length());
    CString text;
    ASSERT_EQ(strings.readString(text), nullptr);
    EXPECT_TRUE(text.equalsCStr("Gray"));

    CWriteSeqBuffer encoded;
    ASSERT_EQ(encoded.writeString(text), nullptr);
    CByteBuffer again;
    ASSERT_EQ(encoded.moveTo(again), nullptr);
    VectorOutput out;
    ASSERT_EQ(out.writeCompressedData(again, kDstrBlock), nullptr);
    EXPECT_EQ(Bytes(out.bytes.begin(), out.bytes.begin() + 12), Bytes(item.begin(), item.begin() + 12));
    EXPECT_EQ(inflateAll(Bytes(out.bytes.begin() + 12, out.bytes.end()), 8), payload);
    // Equality of the whole item also fixes the compressor's exact output. Another compression
    // level or zlib implementation may fail here although the header and the inflated payload
    // above still match.
    EXPECT_EQ(out.bytes, item);
}

TEST(CompressedData, RoundTripsRandomAndRepetitiveData)
{
    // The fixed seed gives the same data on every run. Sizes sit on both sides of 65536, and the
    // two alphabets give data that hardly compresses and data that compresses well.
    std::mt19937 rng(7);
    for (size_t size : {size_t(1), size_t(65535), size_t(65536), size_t(65537), size_t(300000), size_t(1) << 20}) {
        for (int alphabet : {256, 5}) {
            Bytes data(size);
            for (auto& b : data) b = uint8_t(rng() % uint32_t(alphabet));
            Bytes block = writeBlock(data, kAprs);
            // Bytes after the block belong to nobody; reading must not need them.
            block.insert(block.end(), 100, 0xEE);
            CByteBuffer back;
            ASSERT_EQ(readBlock(block, kAprs, back), "") << size;
            EXPECT_EQ(bytesOf(back), data) << size;
        }
    }
}

// A stream that holds one block and nothing else (a host's state): bytes after the zlib stream
// fail the read and are counted, whether they came with the stream's last chunk or lie beyond it.
TEST(CompressedData, AWholeStreamBlockRefusesBytesAfterIt)
{
    std::mt19937 rng(11);
    Bytes data(200000);  // several of the zip stream's chunks, even compressed
    for (auto& b : data) b = uint8_t(rng());
    const Bytes block = writeBlock(data, kAprs);
    for (size_t junk : {size_t(0), size_t(1), size_t(100), size_t(70000)}) {
        Bytes bytes = block;
        bytes.insert(bytes.end(), junk, 0xEE);
        // Unlike readCompressedData, which leaves following bytes alone, readWholeCompressedData
        // requires the stream to end with the block. The reported count must cover all the junk,
        // including the part not yet fetched when the zlib stream ended.
        CMemoryReader r(bytes.data(), int32_t(bytes.size()));
        CByteBuffer back;
        const std::string message = takeMessage(r.readWholeCompressedData(back, kAprs));
        if (junk == 0) {
            EXPECT_EQ(message, "");
            EXPECT_EQ(bytesOf(back), data);
        } else {
            EXPECT_EQ(message, "Trailing data after the compressed block (" + std::to_string(junk) + " bytes).");
            EXPECT_EQ(back.length(), 0) << "nothing of a refused block is handed out";
        }
    }
}

TEST(CompressedData, DamagedBlocksFailWithTheirMessages)
{
    const Bytes data = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    const Bytes good = writeBlock(data, kAprs);
    // The intact zlib stream without its header, to be placed behind headers that lie about its
    // size. It inflates to ten bytes, so a declared 11 runs out of input and a declared 9 is
    // exceeded.
    const Bytes body(good.begin() + 12, good.end());
    auto withByte = [&](size_t at, uint8_t value) {
        Bytes b = good;
        b[at] = value;
        return b;
    };
    // In the checksum messages, "expected" is the stored value and "read" is the one computed from
    // the size bytes. Changing size byte 0 from 10 to 11 gives sums of 12 and 48, so 48 * 65536 +
    // 12 = 3145740 is read against the stored 2883595. Changing the stored checksum instead moves
    // the "expected" number.
    struct Case {
        const char* name;
        Bytes bytes;
        std::string message;
    } cases[] = {
        {"other identifier", writeBlock(data, qelFourCC("abnk")),
         "Invalid ID encountered when reading compressed data (expected 1936879713, read 1802396257)."},
        {"size byte 0 changed", withByte(4, 11),
         "Invalid CRC encountered when reading compressed data (expected 2883595, read 3145740)."},
        {"size byte 3 changed", withByte(7, 1),
         "Invalid CRC encountered when reading compressed data (expected 2883595, read 2949132)."},
        {"checksum changed", withByte(9, 0x42),
         "Invalid CRC encountered when reading compressed data (expected 2900491, read 2883595)."},
        {"size above the data", cat({header(kAprs, 11), body}), "Premature end of file."},
        {"data cut short", Bytes(good.begin(), good.end() - 5), "Premature end of file."},
        {"no data at all", header(kAprs, 10), "Premature end of file."},
        {"corrupt data", cat({header(kAprs, 10), Bytes(body.size(), 0x11)}), ""},
        {"damaged trailer", withByte(good.size() - 1, uint8_t(good.back() ^ 0x40)), ""},
        {"more data than declared", cat({header(kAprs, 9), body}),
         "Compressed data holds more bytes than expected."},
        {"declared size beyond the cap", cat({header(kAprs, (256u << 20) + 1), body}),
         "Compressed data too large (268435457 bytes, at most 268435456 allowed)."},
        {"header cut short", Bytes(good.begin(), good.begin() + 9), "Premature end of memory resource while reading (pos 4, count 8, size 9)."},
    };
    for (const Case& c : cases) {
        CByteBuffer out;
        // Known content tells an output that was never touched from one that was emptied.
        out.assignBytes("keep", 4);
        const std::string msg = readBlock(c.bytes, kAprs, out);
        // An empty expected message stands for zlib's data error (-3, Z_DATA_ERROR), of which only
        // the prefix is compared.
        if (c.message.empty()) {
            EXPECT_EQ(msg.rfind("zlib inflate error -3 (", 0), 0u) << c.name << ": " << msg;
        } else {
            EXPECT_EQ(msg, c.message) << c.name;
        }
        // Header failures leave the output alone; failures while inflating leave it empty.
        const bool inHeader = msg.rfind("Invalid", 0) == 0 || msg.rfind("Compressed data too large", 0) == 0 ||
                              msg.rfind("Premature end of memory", 0) == 0;
        if (inHeader) {
            EXPECT_EQ(bytesOf(out), (Bytes{'k', 'e', 'e', 'p'})) << c.name;
        } else {
            EXPECT_EQ(out.length(), 0) << c.name;
        }
    }
}

TEST(CompressedData, ForgedSizeIsNotAllocatedUpFront)
{
    // A valid header declaring 200 MB over ten bytes of data: the output grows only with
    // the bytes that really inflate, so reading fails without taking 200 MB first.
    const Bytes good = writeBlock(Bytes(10, 3), kAprs);
    const Bytes forged = cat({header(kAprs, 200u << 20), Bytes(good.begin() + 12, good.end())});
    CByteBuffer out;
    EXPECT_EQ(readBlock(forged, kAprs, out), "Premature end of file.");
    EXPECT_EQ(out.length(), 0);
    // The failed read empties the buffer but leaves it on its pool block, whose capacity shows how
    // much was really taken: at most 131072 bytes against the 209715200 declared.
    ASSERT_FALSE(out.isInline());
    EXPECT_LE(CMemPool::capacityOf(out.data()), uint64_t(1) << 17);
}

TEST(StreamString, WrittenAndReadAsUtf8WithLength)
{
    CString wide;
    wide.appendCodePoint(0x20AC);
    // The length prefix counts UTF-8 bytes, not characters: U+20AC is one character but is written
    // with length 3. A zero character ends the text, so one in first place leaves only a zero
    // length.
    struct Case {
        const char* name;
        CString text;
        Bytes bytes;
    } cases[] = {
        {"empty", CString(), {0, 0, 0, 0}},
        {"first character zero", CString("\0abc", 4), {0, 0, 0, 0}},
        {"latin-1", CString("\xE9"), {2, 0, 0, 0, 0xC3, 0xA9}},
        {"ascii", CString("Gray"), {4, 0, 0, 0, 'G', 'r', 'a', 'y'}},
        {"wide", wide, {3, 0, 0, 0, 0xE2, 0x82, 0xAC}},
    };
    for (const Case& c : cases) {
        VectorOutput out;
        ASSERT_EQ(out.writeString(c.text), nullptr);
        EXPECT_EQ(out.bytes, c.bytes) << c.name;
        CMemoryReader r(out.bytes.data(), int32_t(out.bytes.size()));
        CString back("junk");
        ASSERT_EQ(r.readString(back), nullptr);
        // The original is cut at its first zero character before comparing, since nothing from
        // there on is written.
        EXPECT_EQ(qeltest::utf8(back), qeltest::utf8(CString::substring(c.text, 0, c.text.findChar(0)))) << c.name;
        // Text that needed two UTF-8 bytes per character does not become wide for that reason, and
        // an empty result is narrow whatever the source was.
        EXPECT_EQ(back.isWide(), c.text.isWide() && back.length() > 0) << c.name;
    }
}

TEST(StreamString, ReadingIsLenientButBounded)
{
    // Malformed text is tolerated by dropping the bad bytes, whereas a bad length or missing data
    // is an error. The "too long" prefix 01 F0 00 00 is 0xF001 = 61441, one above the limit.
    struct Case {
        const char* name;
        Bytes bytes;
        std::vector<uint32_t> chars;
        std::string message;
    } cases[] = {
        {"stray continuation byte skipped", {3, 0, 0, 0, 0x41, 0x80, 0x42}, {'A', 'B'}, ""},
        {"zero ends the text", {3, 0, 0, 0, 0x41, 0x00, 0x42}, {'A'}, ""},
        {"cut sequence dropped", {2, 0, 0, 0, 0x41, 0xC3}, {'A'}, ""},
        {"length -1 reads as empty", {0xFF, 0xFF, 0xFF, 0xFF}, {}, ""},
        {"too long", {0x01, 0xF0, 0, 0}, {}, "String length 61441 too long in readString()."},
        {"text cut short", {5, 0, 0, 0, 'a'}, {}, "Premature end of memory resource while reading (pos 4, count 5, size 5)."},
        {"length cut short", {5, 0}, {}, "Premature end of memory resource while reading (pos 0, count 4, size 2)."},
    };
    for (const Case& c : cases) {
        CMemoryReader r(c.bytes.data(), int32_t(c.bytes.size()));
        // The old text must be gone in every case, because the failing reads also expect zero
        // characters.
        CString s("junk");
        EXPECT_EQ(takeMessage(r.readString(s)), c.message) << c.name;
        ASSERT_EQ(s.length(), int(c.chars.size())) << c.name;
        for (size_t i = 0; i < c.chars.size(); ++i) EXPECT_EQ(s.charAt(int(i)), c.chars[i]) << c.name;
    }

    // Exactly at the limit, 61440 bytes are still accepted.
    Bytes longest = le32(61440);
    longest.insert(longest.end(), 61440, 'q');
    CMemoryReader r(longest.data(), int32_t(longest.size()));
    CString s;
    ASSERT_EQ(r.readString(s), nullptr);
    EXPECT_EQ(s.length(), 61440);
}

TEST(StreamString, FixedFieldsAndByteBlocks)
{
    const Bytes field = {'a', 'b', 0, 'c', 'd', 'e'};
    CMemoryReader r(field.data(), int32_t(field.size()));
    CString s;
    // All five bytes of the field are consumed although the text stops at the zero. Only 'e' is
    // left, so the following read of two bytes fails and empties the string.
    ASSERT_EQ(r.readStringFixed(5, s), nullptr);
    EXPECT_TRUE(s.equalsCStr("ab"));
    EXPECT_FALSE(s.isWide());
    EXPECT_NE(takeMessage(r.readStringFixed(2, s)), "");
    EXPECT_EQ(s.length(), 0);

    // Sizes 64 and 65 lie on either side of the buffer's inline capacity, and 0 writes nothing but
    // the length.
    for (size_t size : {size_t(0), size_t(64), size_t(65), size_t(200000)}) {
        Bytes data(size);
        for (size_t i = 0; i < size; ++i) data[i] = uint8_t(i * 13);
        VectorOutput out;
        ASSERT_EQ(out.writeBlock(bufferOf(data)), nullptr);
        EXPECT_EQ(out.bytes, cat({le32(uint32_t(size)), data}));
        CMemoryReader in(out.bytes.data(), int32_t(out.bytes.size()));
        CByteBuffer back;
        ASSERT_EQ(in.readBlock(back), nullptr);
        EXPECT_EQ(bytesOf(back), data);
    }

    // A length that lies fails at the end of the data without allocating it.
    const Bytes lying = cat({le32(0x7FFFFFFF), Bytes(10, 1)});
    CMemoryReader in(lying.data(), int32_t(lying.size()));
    CByteBuffer back;
    EXPECT_NE(takeMessage(in.readBlock(back)), "");
    EXPECT_EQ(back.length(), 0);
    // The capacity stays within 131072 bytes although the prefix declares 2147483647.
    EXPECT_LE(CMemPool::capacityOf(back.data()), uint64_t(1) << 17);

    // Read as a signed 32-bit number, 0xFFFFFFF0 is -16.
    const Bytes negative = le32(0xFFFFFFF0);
    CMemoryReader neg(negative.data(), 4);
    EXPECT_EQ(takeMessage(neg.readBlock(back)), "Invalid block length -16.");
    // The read above consumed the prefix, so the reader is pointed at the same bytes again for
    // skipBlock to meet the same length.
    neg.setData(negative.data(), 4);
    EXPECT_EQ(takeMessage(neg.skipBlock()), "Invalid block length -16.");
}

TEST(StreamString, SkippedBlocksLeaveTheStreamAfterThem)
{
    const Bytes data = cat({le32(3), {1, 2, 3}, le32(0), le32(2), {7, 8}, {42}});
    CMemoryReader r(data.data(), int32_t(data.size()));
    int32_t length = -1;
    ASSERT_EQ(r.skipBlock(&length), nullptr);
    EXPECT_EQ(length, 3);
    ASSERT_EQ(r.skipBlock(&length), nullptr);
    EXPECT_EQ(length, 0);
    CByteBuffer back;
    ASSERT_EQ(r.readBlock(back), nullptr);
    EXPECT_EQ(bytesOf(back), Bytes({7, 8}));
    // The three blocks take 7 + 4 + 6 = 17 of the 18 bytes, so the reader stands right before the
    // final 42.
    EXPECT_EQ(r.position(), int32_t(data.size()) - 1);

    // A block longer than what is left fails with the stream's own error.
    const Bytes cut = cat({le32(5), {1, 2}});
    CMemoryReader c(cut.data(), int32_t(cut.size()));
    // Position 4 shows that the length prefix was already consumed when the skip of five bytes
    // failed, with only two left.
    EXPECT_EQ(takeMessage(c.skipBlock()), "Premature end of memory resource while skipping (pos 4, count 5, size 6).");
}
