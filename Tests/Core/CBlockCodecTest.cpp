#include "Core/CBlockCodec.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>
#include <zlib.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "Core/CMemoryReader.h"
#include "Core/CMemoryReaderStatic.h"
#include "StreamTestSupport.h"

using namespace qel;
using namespace qeltest;

namespace {

Bytes encode(const Bytes& in)
{
    Bytes out(size_t(CBlockCodec::outputBound(int32_t(in.size()))));
    const int32_t len = CBlockCodec::compressORBX(in.data(), int32_t(in.size()), out.data());
    EXPECT_GE(len, 0);
    EXPECT_LE(int64_t(len), CBlockCodec::outputBound(int32_t(in.size())));
    out.resize(size_t(len));
    return out;
}

// Decodes into a buffer fenced by guard bytes on both sides, so that any write outside
// the n bytes of output shows, with or without a sanitizer.
int32_t decodeFenced(const Bytes& stream, int32_t n, Bytes* result = nullptr)
{
    constexpr size_t kGuard = 80;
    Bytes area(kGuard * 2 + size_t(n > 0 ? n : 0), 0xA5);
    // A copy of exactly the stream's size lets a sanitizer see any read beyond it.
    Bytes src(stream);
    const int32_t r = CBlockCodec::decompressORBX(src.empty() ? nullptr : src.data(), area.data() + kGuard,
                                                  int32_t(src.size()), n);
    for (size_t i = 0; i < kGuard; ++i) {
        EXPECT_EQ(area[i], 0xA5) << "write before the output at -" << (kGuard - i);
        EXPECT_EQ(area[area.size() - 1 - i], 0xA5) << "write beyond the output at +" << (kGuard - i - 1);
    }
    if (result) result->assign(area.begin() + kGuard, area.end() - kGuard);
    return r;
}

Bytes randomBytes(size_t n, uint32_t seed)
{
    std::mt19937 rng(seed);
    Bytes v(n);
    for (auto& b : v) b = uint8_t(rng());
    return v;
}

// 32-bit RGBA pixels: a diagonal gradient with a little noise, a flat panel and a
// repeated stripe pattern, as texture pages hold.
Bytes imageLike(int width, int height, uint32_t seed)
{
    std::mt19937 rng(seed);
    Bytes v(size_t(width) * size_t(height) * 4);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            uint8_t* px = &v[(size_t(y) * size_t(width) + size_t(x)) * 4];
            if (x > width / 2 && y > height / 2) {
                px[0] = 40, px[1] = 44, px[2] = 52, px[3] = 255;
            } else if (y % 32 < 4) {
                px[0] = px[1] = px[2] = uint8_t((x / 8) % 2 ? 200 : 30), px[3] = 255;
            } else {
                const int noise = int(rng() % 5) - 2;
                px[0] = uint8_t((x + y) / 4 + noise);
                px[1] = uint8_t(x / 3);
                px[2] = uint8_t(255 - y / 3);
                px[3] = 255;
            }
        }
    }
    return v;
}

Bytes hex(const char* text)
{
    Bytes v;
    for (const char* p = text; *p;) {
        if (*p == ' ') {
            ++p;
            continue;
        }
        v.push_back(uint8_t(std::stoul(std::string(p, 2), nullptr, 16)));
        p += 2;
    }
    return v;
}

// One block of a compressed stream as the format defines it, offsets resolved.
struct Block {
    bool literal;
    int type;          // 0 literal, 1..3 match
    int headerBytes;   // header, extension, offset and length bytes
    size_t start;      // offset of the header in the stream
    uint32_t length;
    uint32_t distance; // matches only
};

// Splits a stream into its blocks (a structural reading, independent of the decoder's
// copy paths); false when the stream does not parse.
bool walk(const Bytes& s, std::vector<Block>& blocks)
{
    if (s.size() < 7 || s[0] != 0x15) return false;
    const uint32_t m = s[0] & 15;
    size_t ip = 1;
    uint32_t carry = 0, shift = 0;
    while (ip + 5 < s.size()) {
        Block b{};
        b.start = ip;
        const uint32_t h = s[ip++];
        const uint32_t n = h & 15, bits = h >> 6;
        b.type = int((h >> 4) & 3);
        b.literal = b.type == 0;
        if (b.literal) {
            b.length = n;
            if (n == 0) {
                const uint32_t e = s[ip++];
                b.length = e < 255 ? 16 + e : 271 + s[ip++];
            }
            b.headerBytes = int(ip - b.start);
            ip += b.length;
            carry = bits, shift = 2;
        } else {
            uint32_t field = 0;
            for (int i = 0; i < b.type; ++i) field |= uint32_t(s[ip++]) << (8 * i);
            if (b.type == 3) {
                b.distance = (field << shift) | carry;
                carry = bits, shift = 2;
            } else {
                b.distance = ((field * 4 + bits) << shift) | carry;
                carry = 0, shift = 0;
            }
            b.length = n ? m + n - 1 : m + 15 + s[ip++];
            b.headerBytes = int(ip - b.start);
        }
        blocks.push_back(b);
    }
    return ip == s.size();
}

// What every encoder output must satisfy, because decoders' fast paths rely on it.
void expectEncoderInvariants(const Bytes& in, const Bytes& s)
{
    const size_t n = in.size();
    if (n == 0) {
        EXPECT_TRUE(s.empty());
        return;
    }
    if (n <= 5) {
        ASSERT_EQ(s.size(), 7u);
        EXPECT_EQ(s[0], 0x15);
        EXPECT_EQ(s[1], n);
        for (size_t i = 2 + n; i < 7; ++i) EXPECT_EQ(s[i], 0);
        return;
    }
    std::vector<Block> blocks;
    ASSERT_TRUE(walk(s, blocks)) << "stream does not parse";
    ASSERT_FALSE(blocks.empty());
    const Block& last = blocks.back();
    EXPECT_TRUE(last.literal);
    EXPECT_EQ(last.headerBytes, 1);
    EXPECT_GE(last.length, 5u);
    EXPECT_LE(last.length, 15u);
    for (size_t i = 0; i < blocks.size(); ++i) {
        const Block& b = blocks[i];
        if (b.literal) {
            const size_t dataStart = b.start + size_t(b.headerBytes);
            if (b.length <= 15 && s.size() - dataStart > 21) {
                ASSERT_LT(i + 1, blocks.size());
                EXPECT_FALSE(blocks[i + 1].literal) << "short run at " << b.start << " not followed by a match";
            }
        } else {
            EXPECT_GE(b.distance, 8u);
            EXPECT_LE(b.length, b.distance) << "match overlaps its own output";
            EXPECT_GE(b.length, 5u);
            EXPECT_LE(b.length, 275u);
        }
    }
}

}  // namespace

// --- Stream format ----------------------------------------------------------------------

TEST(CBlockCodecTest, GoldenVectorsEncodeAndDecode)
{
    const Bytes zeros5(5, 0), zeros11(11, 0), zeros15(15, 0);
    const struct {
        const char* name;
        Bytes input;
        Bytes stream;
    } cases[] = {
        {"abc", {'a', 'b', 'c'}, hex("15 03 61 62 63 00 00")},
        {"abcde", {'a', 'b', 'c', 'd', 'e'}, hex("15 05 61 62 63 64 65")},
        {"abcdef", {'a', 'b', 'c', 'd', 'e', 'f'}, hex("15 06 61 62 63 64 65 66")},
        {"16 zeros", Bytes(16, 0), cat({hex("15 0B"), zeros11, hex("05"), zeros5})},
        {"40 zeros", Bytes(40, 0), cat({hex("15 4F"), zeros15, hex("95 00 97 04 05"), zeros5})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(encode(c.input), c.stream);
        Bytes out;
        EXPECT_EQ(decodeFenced(c.stream, int32_t(c.input.size()), &out), int32_t(c.input.size()));
        EXPECT_EQ(out, c.input);
    }
}

TEST(CBlockCodecTest, DecoderRejectsBadArgumentsAndDamagedStreams)
{
    const Bytes forty = encode(Bytes(40, 0));
    const Bytes pad5(5, 0);
    const struct {
        const char* name;
        Bytes stream;
        int32_t n;
        int32_t expected;
    } cases[] = {
        {"empty stream, empty output", {}, 0, 0},
        {"empty stream, output expected", {}, 4, CBlockCodec::kBadArguments},
        {"stream but no output", hex("15 03 61 62 63 00 00"), 0, CBlockCodec::kBadArguments},
        {"format 2", hex("25 03 61 62 63 00 00"), 3, CBlockCodec::kBadFormat},
        {"six bytes", hex("15 03 61 62 63 00"), 3, CBlockCodec::kBadLength},
        {"output larger than the stream's", hex("15 03 61 62 63 00 00"), 4, CBlockCodec::kBadLength},
        {"run beyond the source", hex("15 0F 01 02 03 04 05"), 15, CBlockCodec::kSourceOverrun},
        {"extended run beyond the source", cat({hex("15 00 FF"), Bytes(10, 7)}), 300, CBlockCodec::kSourceOverrun},
        {"run beyond the output", hex("15 05 61 62 63 64 65"), 4, CBlockCodec::kOutputOverrun},
        {"match beyond the output", forty, 30, CBlockCodec::kOutputOverrun},
        // One literal, then a match 80 bytes back.
        {"match before the output start", cat({hex("15 01 78 11 05"), pad5}), 6, CBlockCodec::kBadOffset},
        // A type-3 match 2^26 bytes back: the largest offset the format can state.
        {"far match before the output start", cat({hex("15 01 78 30 FF FF FF 00"), pad5}), 300,
         CBlockCodec::kBadOffset},
        // A match with offset 0 as the first block would copy bytes never written.
        {"offset zero", cat({hex("15 11 00"), pad5}), 5, CBlockCodec::kBadOffset},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(decodeFenced(c.stream, c.n), c.expected);
    }

    uint8_t buf[16] = {0x15, 0x03, 'a', 'b', 'c', 0, 0};
    uint8_t out[16];
    EXPECT_EQ(CBlockCodec::decompressORBX(buf, out, -1, 3), CBlockCodec::kBadArguments);
    EXPECT_EQ(CBlockCodec::decompressORBX(nullptr, out, 7, 3), CBlockCodec::kBadArguments);
    EXPECT_EQ(CBlockCodec::decompressORBX(buf, nullptr, 7, 3), CBlockCodec::kBadArguments);
    EXPECT_EQ(CBlockCodec::decompressORBX(buf, buf, 7, 3), CBlockCodec::kBadArguments);
    EXPECT_EQ(CBlockCodec::decompressORBX(buf, buf + 4, 7, 3), CBlockCodec::kBadArguments) << "overlapping";
    EXPECT_EQ(CBlockCodec::decompressORBX(buf, out, 7, -3), CBlockCodec::kBadArguments);
    EXPECT_EQ(CBlockCodec::decompressORBX(buf, out, 7, 3), 3);
}

TEST(CBlockCodecTest, RoundTripsKeepEncoderInvariants)
{
    std::vector<std::pair<std::string, Bytes>> inputs;
    for (size_t n : {size_t(0), size_t(1), size_t(5), size_t(6), size_t(15), size_t(16), size_t(17), size_t(21),
                     size_t(300), size_t(526), size_t(527), size_t(531), size_t(5000), size_t(70001)}) {
        inputs.emplace_back("random " + std::to_string(n), randomBytes(n, uint32_t(n)));
        inputs.emplace_back("zeros " + std::to_string(n), Bytes(n, 0));
    }
    inputs.emplace_back("image 64x64", imageLike(64, 64, 1));
    inputs.emplace_back("image 333x129", imageLike(333, 129, 2));
    {
        // Few distinct bytes: many short matches at small distances.
        std::mt19937 rng(9);
        Bytes v(100000);
        for (auto& b : v) b = uint8_t("abcd"[rng() % 4]);
        inputs.emplace_back("four letters", v);
    }
    {
        // Literal stretches longer than 526 bytes between matches.
        Bytes v = randomBytes(4000, 3);
        const Bytes copy(v.begin(), v.begin() + 200);
        v.insert(v.end(), copy.begin(), copy.end());
        const Bytes more = randomBytes(1300, 4);
        v.insert(v.end(), more.begin(), more.end());
        v.insert(v.end(), copy.begin(), copy.end());
        inputs.emplace_back("long literals", v);
    }
    for (const auto& [name, in] : inputs) {
        SCOPED_TRACE(name);
        const Bytes s = encode(in);
        expectEncoderInvariants(in, s);
        Bytes out;
        ASSERT_EQ(decodeFenced(s, int32_t(in.size()), &out), int32_t(in.size()));
        EXPECT_TRUE(out == in);
    }
    EXPECT_LT(encode(imageLike(333, 129, 2)).size(), 333u * 129 * 4 * 2 / 3) << "image-like data should compress";
}

TEST(CBlockCodecTest, FarMatchesCarryOffsetBitsAcrossBlocks)
{
    // Repeats more than 2^18 bytes back need 24-bit offsets, whose two low bits travel
    // in the next block; each distance residue mod 4 is covered.
    for (uint32_t distance : {262147u, 270001u, 299998u, 300000u}) {
        SCOPED_TRACE(distance);
        Bytes in = randomBytes(300000, distance);
        in.resize(700000);
        for (size_t i = 300000; i < in.size(); ++i) in[i] = in[i - distance];
        for (size_t i = 300000; i < in.size(); i += 4093) in[i] ^= 0x40;  // breaks between matches
        const Bytes s = encode(in);
        std::vector<Block> blocks;
        ASSERT_TRUE(walk(s, blocks));
        // A 24-bit match followed directly by another hands its offset bits over; the
        // next one then needs only 16 bits.
        size_t far = 0, handedOver = 0;
        for (size_t i = 0; i < blocks.size(); ++i) {
            far += blocks[i].distance == distance;
            handedOver += blocks[i].type == 3 && i + 1 < blocks.size() && !blocks[i + 1].literal;
        }
        EXPECT_GT(far, 800u);
        EXPECT_GT(handedOver, 500u);
        EXPECT_LT(s.size(), 400000u);
        expectEncoderInvariants(in, s);
        Bytes out;
        ASSERT_EQ(decodeFenced(s, int32_t(in.size()), &out), int32_t(in.size()));
        EXPECT_TRUE(out == in);
    }
}

TEST(CBlockCodecTest, DamagedStreamsNeverWriteOutsideTheOutput)
{
    // Valid streams with bytes changed, cut or extended: the decoder must answer with N
    // or an error code and never touch memory outside its buffers.
    std::mt19937 rng(77);
    const Bytes sources[] = {imageLike(40, 30, 5), randomBytes(3000, 6), Bytes(2000, 0)};
    for (const Bytes& in : sources) {
        const Bytes s = encode(in);
        for (int trial = 0; trial < 1500; ++trial) {
            Bytes d = s;
            switch (trial % 3) {
            case 0:
                for (int k = 0; k < 1 + trial % 4; ++k) d[1 + rng() % (d.size() - 1)] = uint8_t(rng());
                break;
            case 1:
                d.resize(1 + rng() % d.size());
                break;
            default:
                d.insert(d.begin() + 1 + rng() % (d.size() - 1), uint8_t(rng()));
                break;
            }
            const int32_t n = int32_t(in.size()) + int32_t(rng() % 3) - 1;
            const int32_t r = decodeFenced(d, n);
            EXPECT_TRUE(r == n || (r <= -2 && r >= -6)) << "result " << r;
            if (::testing::Test::HasFailure()) return;
        }
    }
}

namespace {

// Bytes placed flush against an inaccessible page: reading one byte past them faults,
// with or without a sanitizer.
class Guarded {
public:
    explicit Guarded(const Bytes& bytes)
    {
        const size_t page = size_t(sysconf(_SC_PAGESIZE));
        m_span = (bytes.size() + page - 1) / page * page + page;
        m_base = static_cast<uint8_t*>(mmap(nullptr, m_span, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
        mprotect(m_base + m_span - page, page, PROT_NONE);
        m_data = m_base + m_span - page - bytes.size();
        if (!bytes.empty()) std::memcpy(m_data, bytes.data(), bytes.size());
    }
    ~Guarded() { munmap(m_base, m_span); }
    Guarded(const Guarded&) = delete;
    Guarded& operator=(const Guarded&) = delete;
    const uint8_t* data() const { return m_data; }

private:
    uint8_t* m_base;
    uint8_t* m_data;
    size_t m_span;
};

}  // namespace

TEST(CBlockCodecTest, EncoderAndDecoderReadOnlyTheirInput)
{
    // Short inputs of few distinct bytes with copies of earlier stretches, ending in a
    // run of one value: many competing matches, lazy steps that resume behind positions
    // already entered in the table, and matches up to the last position one may reach.
    std::mt19937 rng(2024);
    for (int trial = 0; trial < 3000; ++trial) {
        const size_t n = 16 + rng() % 400;
        const size_t head = rng() % (n - 15);
        Bytes in;
        while (in.size() < head) {
            if (rng() % 3 == 0 && in.size() > 8) {
                const size_t d = 1 + rng() % in.size();
                for (size_t k = 5 + rng() % 20; k > 0; --k) in.push_back(in[in.size() - d]);
            } else {
                in.push_back(uint8_t(rng() % 4));
            }
        }
        in.resize(head);
        in.insert(in.end(), n - head, uint8_t(rng() % 2 ? 0 : 0xFF));
        Guarded src(in);
        Bytes s(size_t(CBlockCodec::outputBound(int32_t(n))));
        s.resize(size_t(CBlockCodec::compressORBX(src.data(), int32_t(n), s.data())));
        Guarded stream(s);
        Bytes out(n);
        ASSERT_EQ(CBlockCodec::decompressORBX(stream.data(), out.data(), int32_t(s.size()), int32_t(n)), int32_t(n));
        ASSERT_TRUE(out == in) << "trial " << trial;
    }
}

// --- Blocks on streams --------------------------------------------------------------------

TEST(CBlockCodecTest, BlockLayoutOnAStream)
{
    const struct {
        const char* name;
        Bytes data;
        Bytes expected;
    } cases[] = {
        // Identifier, N, L, Adler-32 of the eight size bytes, the stream.
        {"empty", {}, hex("07 00 00 00  00 00 00 00  00 00 00 00  01 00 08 00")},
        {"abc", {'a', 'b', 'c'},
         hex("07 00 00 00  03 00 00 00  07 00 00 00  0B 00 3C 00  15 03 61 62 63 00 00")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        VectorOutput out;
        ASSERT_EQ(takeMessage(out.writeCompressedDataORBX(bufferOf(c.data), 7)), "");
        EXPECT_EQ(out.bytes, c.expected);
        // The checksum is Adler-32 over exactly the size bytes.
        EXPECT_EQ(uint32_t(adler32(1, c.expected.data() + 4, 8)),
                  uint32_t(c.expected[12]) | uint32_t(c.expected[13]) << 8 | uint32_t(c.expected[14]) << 16 |
                      uint32_t(c.expected[15]) << 24);

        CMemoryReader in(c.expected.data(), int32_t(c.expected.size()));
        CByteBuffer back;
        back.assignBytes("old", 3);
        ASSERT_EQ(takeMessage(in.readCompressedDataORBX(back, 7)), "");
        EXPECT_EQ(bytesOf(back), c.data);
        EXPECT_EQ(in.position(), int32_t(c.expected.size()));
    }
}

TEST(CBlockCodecTest, BlockRoundTripCopiedAndInPlace)
{
    const Bytes data = imageLike(120, 90, 8);
    VectorOutput out;
    ASSERT_EQ(takeMessage(out.writeCompressedDataORBX(bufferOf(data), 0)), "");
    const size_t blockSize = out.bytes.size();
    Bytes stream = out.bytes;
    stream.push_back(0xEE);  // whatever follows the block stays unread

    CByteBuffer viaCopy, inPlace;
    CMemoryReader copied(stream.data(), int32_t(stream.size()));
    ASSERT_EQ(takeMessage(copied.readCompressedDataORBX(viaCopy, 0)), "");
    EXPECT_EQ(bytesOf(viaCopy), data);
    EXPECT_EQ(copied.position(), int32_t(blockSize));

    CMemoryReaderStatic direct(stream.data(), int32_t(stream.size()));
    ASSERT_EQ(takeMessage(direct.readCompressedDataORBX(inPlace, 0)), "");
    EXPECT_EQ(bytesOf(inPlace), data);
    EXPECT_EQ(direct.position(), int32_t(blockSize));

    // A stream that delivers nothing in place and in small pieces reads the same.
    VectorInput piecewise(stream);
    CByteBuffer viaPieces;
    ASSERT_EQ(takeMessage(piecewise.readCompressedDataORBX(viaPieces, 0)), "");
    EXPECT_EQ(bytesOf(viaPieces), data);
    EXPECT_EQ(piecewise.pos, blockSize);
}

namespace {

// A block header with a correct checksum over whatever sizes it declares.
Bytes header(uint32_t id, uint32_t n, uint32_t len)
{
    Bytes h(16);
    for (int i = 0; i < 4; ++i) {
        h[size_t(i)] = uint8_t(id >> (8 * i));
        h[size_t(4 + i)] = uint8_t(n >> (8 * i));
        h[size_t(8 + i)] = uint8_t(len >> (8 * i));
    }
    const uint32_t a = uint32_t(adler32(1, h.data() + 4, 8));
    for (int i = 0; i < 4; ++i) h[size_t(12 + i)] = uint8_t(a >> (8 * i));
    return h;
}

}  // namespace

TEST(CBlockCodecTest, BlockReaderFailures)
{
    const Bytes abc = hex("15 03 61 62 63 00 00");
    Bytes badSum = cat({header(0, 3, 7), abc});
    badSum[12] ^= 1;
    const uint32_t good = uint32_t(adler32(1, badSum.data() + 4, 8));
    const uint32_t stored = good ^ 1;

    const struct {
        const char* name;
        Bytes block;
        std::string message;
        int32_t positionAfter;  // -1: not checked
    } cases[] = {
        {"wrong identifier", cat({header(5, 3, 7), abc}),
         "Invalid ID encountered when reading compressed data (expected 0, read 5).", 4},
        {"checksum", badSum,
         "Invalid CRC encountered when reading compressed data (expected " + std::to_string(stored) + ", read " +
             std::to_string(good) + ").",
         16},
        {"damaged stream", cat({header(0, 3, 7), hex("25 03 61 62 63 00 00")}),
         "Invalid uncompressed data (expected 3 bytes, read -6).", -1},
        {"match before the start", cat({header(0, 6, 10), hex("15 01 78 11 05 00 00 00 00 00")}),
         "Invalid uncompressed data (expected 6 bytes, read -4).", -1},
        // Sizes are judged before anything is allocated: 2 GB of output from 7 bytes, a
        // declared stream of 1 GB, and more output than any stream of L bytes can give.
        {"huge output", cat({header(0, 0x7FFFFFFF, 7), abc}),
         "Invalid compressed data sizes (uncompressed 2147483647 bytes, compressed 7 bytes).", 16},
        {"huge stream", cat({header(0, 3, 1u << 30), abc}),
         "Invalid compressed data sizes (uncompressed 3 bytes, compressed 1073741824 bytes).", 16},
        {"impossible ratio", cat({header(0, 7 * 96 + 1, 7), abc}),
         "Invalid compressed data sizes (uncompressed 673 bytes, compressed 7 bytes).", 16},
        {"output without stream", header(0, 5, 0),
         "Invalid compressed data sizes (uncompressed 5 bytes, compressed 0 bytes).", 16},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CMemoryReader in(c.block.data(), int32_t(c.block.size()));
        CByteBuffer out;
        EXPECT_EQ(takeMessage(in.readCompressedDataORBX(out, 0)), c.message);
        if (c.positionAfter >= 0) {
            EXPECT_EQ(in.position(), c.positionAfter);
        }
        EXPECT_EQ(out.length(), 0);
    }
}

TEST(CBlockCodecTest, DeclaredStreamLongerThanTheData)
{
    // 100 MB declared, 7 bytes present: the copying reader fails at the end of its input
    // after buffering only what arrived, the in-place reader with the stream's skip error.
    const Bytes block = cat({header(0, 3, 100u << 20), hex("15 03 61 62 63 00 00")});
    VectorInput piecewise(block);
    CByteBuffer out;
    EXPECT_EQ(takeMessage(piecewise.readCompressedDataORBX(out, 0)), "Test input exhausted.");
    ASSERT_GE(piecewise.reads.size(), 3u);
    EXPECT_LE(piecewise.reads[2], 65536) << "first piece of the stream is bounded";

    CMemoryReaderStatic direct(block.data(), int32_t(block.size()));
    EXPECT_EQ(takeMessage(direct.readCompressedDataORBX(out, 0)),
              "Premature end of memory resource while skipping (pos 16, count 104857600, size 23).");
    EXPECT_EQ(out.length(), 0);
}

TEST(CBlockCodecTest, WriteFailuresArePassedOn)
{
    for (int failAt : {0, 1}) {
        SCOPED_TRACE(failAt);
        VectorOutput out;
        out.failFromCall = failAt;
        const Bytes data = {'s', 'o', 'm', 'e', ' ', 'b', 'y', 't', 'e', 's', ' ', 't', 'o', ' ', 'p', 'a', 'c', 'k'};
        CError* e = out.writeCompressedDataORBX(bufferOf(data), 1);
        ASSERT_NE(e, nullptr);
        EXPECT_GE(e->lines().count(), 3) << "message, the stream's location and the writer's";
        const size_t refused = failAt == 0 ? 16 : encode(data).size();
        EXPECT_EQ(takeMessage(e), "Target refused " + std::to_string(refused) + " bytes.");
    }
}
