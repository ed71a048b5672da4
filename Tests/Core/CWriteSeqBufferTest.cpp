#include <gtest/gtest.h>

#include <random>

#include "Core/COutputBufStream.h"
#include "Core/CWriteSeqBuffer.h"
#include "StreamTestSupport.h"

using namespace qel;
using qeltest::takeMessage;
using qeltest::VectorOutput;

namespace {

std::vector<int32_t> capacities(const CWriteSeqBuffer& b)
{
    std::vector<int32_t> caps;
    for (int i = 0; i < b.blockCount(); ++i)
        caps.push_back(i + 1 < b.blockCount() ? b.blockFill(i) : b.block(i).length);
    return caps;
}

std::vector<uint8_t> contents(const CWriteSeqBuffer& b)
{
    std::vector<uint8_t> v(size_t(b.getSize()));
    b.copyTo(v.data());
    return v;
}

}  // namespace

TEST(CWriteSeqBuffer, GrowsInBlocksOf1K2KAnd32K)
{
    struct Case {
        const char* name;
        std::vector<int32_t> writes;
        std::vector<int32_t> blocks;  // bytes held by every block but the last, then its capacity
    } cases[] = {
        {"fresh", {}, {1024}},
        {"first block exactly full", {1024}, {1024}},
        {"one byte more", {1024, 1}, {1024, 2048}},
        {"six blocks", std::vector<int32_t>(44, 256), {1024, 2048, 2048, 2048, 2048, 2048}},
        {"seventh block is large", [] {
             std::vector<int32_t> w(44, 256);
             w.push_back(1);
             return w;
         }(),
         {1024, 2048, 2048, 2048, 2048, 2048, 32768}},
        {"one large write", {100000}, {1024, 98976}},
        {"write larger than a small block", {1000, 5000}, {1024, 4976}},
    };
    for (const Case& c : cases) {
        CWriteSeqBuffer buf;
        std::vector<uint8_t> expected;
        uint8_t next = 0;
        for (int32_t n : c.writes) {
            std::vector<uint8_t> chunk(static_cast<size_t>(n));
            for (auto& b : chunk) b = next++;
            ASSERT_EQ(buf.write(chunk.data(), n), nullptr);
            expected.insert(expected.end(), chunk.begin(), chunk.end());
        }
        EXPECT_EQ(capacities(buf), c.blocks) << c.name;
        EXPECT_EQ(buf.getSize(), int32_t(expected.size())) << c.name;
        EXPECT_EQ(contents(buf), expected) << c.name;
    }
}

TEST(CWriteSeqBuffer, WrittenBytesNeverMoveAndAllWaysOutAgree)
{
    std::mt19937 rng(42);
    CWriteSeqBuffer buf;
    std::vector<uint8_t> expected;
    std::vector<std::pair<const uint8_t*, std::vector<uint8_t>>> snapshots;
    for (int i = 0; i < 400; ++i) {
        std::vector<uint8_t> chunk(rng() % 3000);
        for (auto& b : chunk) b = uint8_t(rng());
        ASSERT_EQ(buf.write(chunk.data(), int32_t(chunk.size())), nullptr);
        expected.insert(expected.end(), chunk.begin(), chunk.end());
        // Every closed block still sits where it was with the bytes it had.
        for (int k = int(snapshots.size()); k + 1 < buf.blockCount(); ++k) {
            const uint8_t* p = buf.block(k).data;
            snapshots.emplace_back(p, std::vector<uint8_t>(p, p + buf.blockFill(k)));
        }
    }
    for (size_t k = 0; k < snapshots.size(); ++k) {
        EXPECT_EQ(buf.block(int(k)).data, snapshots[k].first);
        EXPECT_EQ(std::vector<uint8_t>(snapshots[k].first, snapshots[k].first + snapshots[k].second.size()),
                  snapshots[k].second);
    }
    EXPECT_EQ(contents(buf), expected);

    VectorOutput out;
    ASSERT_EQ(buf.writeTo(out), nullptr);
    EXPECT_EQ(out.bytes, expected);
    EXPECT_EQ(int(out.writes.size()), buf.blockCount());

    out.failFromCall = 2;
    out.writes.clear();
    EXPECT_EQ(takeMessage(buf.writeTo(out)), "Target refused " + std::to_string(buf.blockFill(2)) + " bytes.");
    EXPECT_EQ(out.writes.size(), 2u);

    CByteBuffer moved;
    ASSERT_EQ(buf.moveTo(moved), nullptr);
    EXPECT_EQ(qeltest::bytesOf(moved), expected);
    EXPECT_EQ(buf.getSize(), 0);
    EXPECT_EQ(buf.blockCount(), 1);
    // Reusable after the move, and an empty move gives an empty buffer.
    ASSERT_EQ(buf.write("xy", 2), nullptr);
    EXPECT_EQ(contents(buf), (std::vector<uint8_t>{'x', 'y'}));
    buf.clear();
    ASSERT_EQ(buf.moveTo(moved), nullptr);
    EXPECT_EQ(moved.length(), 0);
}

TEST(CWriteSeqBuffer, TextNeverStraddlesBlocks)
{
    CWriteSeqBuffer buf;
    std::vector<uint8_t> filler(1023, 'a');
    ASSERT_EQ(buf.write(filler.data(), 1023), nullptr);
    // One byte free: too little for a two-byte character, so a new block opens first and
    // the last byte of the first block stays empty.
    ASSERT_EQ(buf.writeTextUTF8("b", false), nullptr);
    EXPECT_EQ(buf.blockCount(), 2);
    EXPECT_EQ(buf.blockFill(0), 1023);
    EXPECT_EQ(buf.getSize(), 1024);

    const uint32_t wide[] = {0x20AC, 0x1F600, 0};
    std::vector<uint8_t> more(2048 - 1 - 2, 'c');  // leaves 2 bytes free in block 2
    ASSERT_EQ(buf.write(more.data(), int32_t(more.size())), nullptr);
    ASSERT_EQ(buf.writeTextUTF8(wide, true), nullptr);
    EXPECT_EQ(buf.blockCount(), 3);
    EXPECT_EQ(buf.blockFill(1), 2046);
    std::vector<uint8_t> all = contents(buf);
    const std::vector<uint8_t> tail = {0xE2, 0x82, 0xAC, 0xF0, 0x9F, 0x98, 0x80, 0};
    EXPECT_EQ(std::vector<uint8_t>(all.end() - 8, all.end()), tail);
    EXPECT_EQ(buf.getSize(), 1023 + 1 + 2045 + 8);
}

namespace {

// One text through every UTF-8 writer: the default of COutputStream, the write buffer's
// and the buffered output's own encoders.
std::vector<std::vector<uint8_t>> encodeEverywhere(const void* text, bool wide, bool zero)
{
    std::vector<std::vector<uint8_t>> results;
    auto put = [&](COutputStream& s) {
        return wide ? s.writeTextUTF8(static_cast<const uint32_t*>(text), zero)
                    : s.writeTextUTF8(static_cast<const char*>(text), zero);
    };
    VectorOutput plain;
    EXPECT_EQ(put(plain), nullptr);
    results.push_back(plain.bytes);

    CWriteSeqBuffer seq;
    EXPECT_EQ(put(seq), nullptr);
    results.push_back(contents(seq));

    VectorOutput target;
    {
        COutputBufStream buffered;
        EXPECT_EQ(buffered.open(&target), nullptr);
        EXPECT_EQ(put(buffered), nullptr);
        EXPECT_EQ(buffered.flush(), nullptr);
    }
    results.push_back(target.bytes);
    return results;
}

}  // namespace

TEST(COutputStream, TextIsWrittenAsUtf8ByEveryWriter)
{
    struct Case {
        const char* name;
        std::vector<uint32_t> text;  // code points; narrow cases hold values below 256
        bool wide, zero;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"latin-1", {'A', 0xE9, 0xFF}, false, false, {'A', 0xC3, 0xA9, 0xC3, 0xBF}},
        {"latin-1 with zero", {'A'}, false, true, {'A', 0}},
        {"empty with zero", {}, false, true, {0}},
        {"empty", {}, true, false, {}},
        {"two and three bytes", {0x7F, 0x80, 0x7FF, 0x800, 0xFFFF}, true, false,
         {0x7F, 0xC2, 0x80, 0xDF, 0xBF, 0xE0, 0xA0, 0x80, 0xEF, 0xBF, 0xBF}},
        {"surrogates and beyond are skipped", {0xD800, 'x', 0xDFFF, 0x110000}, true, false, {'x'}},
        {"largest code point", {0x10FFFF}, true, true, {0xF4, 0x8F, 0xBF, 0xBF, 0}},
    };
    for (const Case& c : cases) {
        std::vector<uint32_t> wide = c.text;
        wide.push_back(0);
        std::string narrow;
        for (uint32_t cp : c.text) narrow.push_back(char(cp));
        const void* text = c.wide ? static_cast<const void*>(wide.data()) : static_cast<const void*>(narrow.c_str());
        for (const auto& got : encodeEverywhere(text, c.wide, c.zero)) EXPECT_EQ(got, c.bytes) << c.name;
    }
}

TEST(COutputStream, DefaultTextWriterFlushesEvery512Bytes)
{
    struct Case {
        const char* name;
        uint32_t codePoint;
        int count;
        bool wide;
        std::vector<int32_t> writes;
    } cases[] = {
        {"ascii", 'a', 1000, false, {512, 488}},
        {"two-byte latin-1", 0xE9, 600, false, {512, 512, 176}},
        {"three-byte", 0x20AC, 1000, true, {510, 510, 510, 510, 510, 450}},
        {"four-byte", 0x1F600, 200, true, {512, 288}},
    };
    for (const Case& c : cases) {
        VectorOutput out;
        if (c.wide) {
            std::vector<uint32_t> text(size_t(c.count), c.codePoint);
            text.push_back(0);
            ASSERT_EQ(out.COutputStream::writeTextUTF8(text.data(), false), nullptr);
        } else {
            std::string text(size_t(c.count), char(c.codePoint));
            ASSERT_EQ(out.COutputStream::writeTextUTF8(text.c_str(), false), nullptr);
        }
        EXPECT_EQ(out.writes, c.writes) << c.name;
    }
    VectorOutput failing;
    failing.failFromCall = 0;
    EXPECT_EQ(takeMessage(failing.writeTextUTF8("abc", false)), "Target refused 3 bytes.");
}

TEST(COutputBufStream, BuffersUpTo32KAndWritesLargeDataThrough)
{
    std::vector<uint8_t> data(200000);
    for (size_t i = 0; i < data.size(); ++i) data[i] = uint8_t(i * 7);
    struct Case {
        const char* name;
        std::vector<int32_t> writes;
        std::vector<int32_t> targetWrites;
        int32_t pending;
    } cases[] = {
        {"exactly full stays buffered", {32768}, {}, 32768},
        {"one byte more writes the buffer", {32768, 1}, {32768}, 1},
        {"large write passes through", {70000}, {32768, 37232}, 0},
        {"partly full then large", {100, 40000}, {32768}, 7332},
        {"partly full then very large", {100, 70000}, {32768, 37332}, 0},
        {"small writes", {100, 200, 300}, {}, 600},
    };
    for (const Case& c : cases) {
        VectorOutput target;
        COutputBufStream out;
        ASSERT_EQ(out.open(&target), nullptr);
        size_t at = 0;
        for (int32_t n : c.writes) {
            ASSERT_EQ(out.write(data.data() + at, n), nullptr);
            at += size_t(n);
        }
        EXPECT_EQ(target.writes, c.targetWrites) << c.name;
        EXPECT_EQ(out.pending(), c.pending) << c.name;
        ASSERT_EQ(out.flush(), nullptr);
        EXPECT_EQ(target.bytes, std::vector<uint8_t>(data.begin(), data.begin() + long(at))) << c.name;
    }
}

TEST(COutputBufStream, OpenFlushAndFailures)
{
    VectorOutput first, second;
    {
        COutputBufStream out;
        EXPECT_EQ(takeMessage(out.write("a", 1)), "Output stream not specified.");
        ASSERT_EQ(out.open(&first), nullptr);
        ASSERT_EQ(out.write("abc", 3), nullptr);
        EXPECT_EQ(takeMessage(out.open(&second)), "A previously opened stream was not flushed.");
        ASSERT_EQ(out.write("d", 1), nullptr);  // still on the first target
        ASSERT_EQ(out.flush(), nullptr);
        ASSERT_EQ(out.open(&second), nullptr);
        ASSERT_EQ(out.write("xyz", 3), nullptr);
    }  // the destructor flushes
    EXPECT_EQ(first.bytes, (std::vector<uint8_t>{'a', 'b', 'c', 'd'}));
    EXPECT_EQ(second.bytes, (std::vector<uint8_t>{'x', 'y', 'z'}));

    VectorOutput failing;
    failing.failFromCall = 0;
    COutputBufStream out;
    ASSERT_EQ(out.open(&failing), nullptr);
    ASSERT_EQ(out.write("abc", 3), nullptr);
    EXPECT_EQ(takeMessage(out.flush()), "Target refused 3 bytes.");
    // The bytes are dropped, so the stream can move on.
    EXPECT_EQ(out.pending(), 0);
    EXPECT_EQ(out.flush(), nullptr);
}

TEST(COutputBufStream, TextFlushesWhenTheNextCharacterMightNotFit)
{
    VectorOutput target;
    COutputBufStream out;
    ASSERT_EQ(out.open(&target), nullptr);
    std::vector<uint8_t> filler(32765, 'f');
    ASSERT_EQ(out.write(filler.data(), int32_t(filler.size())), nullptr);
    const uint32_t text[] = {'a', 0x20AC, 0};
    // 3 bytes free: below the 4 a 32-bit character may need, so everything goes out first.
    ASSERT_EQ(out.writeTextUTF8(text, false), nullptr);
    EXPECT_EQ(target.writes, std::vector<int32_t>{32765});
    EXPECT_EQ(out.pending(), 4);
    ASSERT_EQ(out.flush(), nullptr);
    EXPECT_EQ(std::vector<uint8_t>(target.bytes.end() - 4, target.bytes.end()),
              (std::vector<uint8_t>{'a', 0xE2, 0x82, 0xAC}));
}
