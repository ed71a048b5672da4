/*
 * Checks the reading contract of the memory readers and the default behaviour of their stream base
 * classes. Calls report success as a null error pointer, and takeMessage turns a result into text,
 * with an empty string for success. Most cases place a reader, make one call, then check both the
 * outcome and the position, since a failed call must leave the position where it was. Small stub
 * streams stand in for real sources where base class code is under test.
 */
#include <gtest/gtest.h>

#include <climits>

#include "Core/CMemoryReader.h"
#include "Core/CMemoryReaderStatic.h"
#include "StreamTestSupport.h"

using namespace qel;
using qeltest::takeMessage;

namespace {

// Each byte equals its index, so a value read back also tells which position it came from.
const uint8_t kTen[10] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};

// Starts from -1 so that a failed query cannot pass for a real position.
int64_t positionOf(CMemoryReader& r)
{
    int64_t p = -1;
    EXPECT_EQ(r.getPosition(p), nullptr);
    return p;
}

}  // namespace

TEST(CMemoryReader, ReadsUpToTheEndAndNotBeyond)
{
    CMemoryReader r(kTen, 10);
    // 0xAA does not occur in kTen, so an untouched buffer can be told from a written one.
    uint8_t out[4] = {0xAA, 0xAA, 0xAA, 0xAA};
    ASSERT_EQ(r.setPosition(8), nullptr);
    EXPECT_EQ(takeMessage(r.read(out, 2)), "");
    EXPECT_EQ(out[0], 8);
    EXPECT_EQ(out[1], 9);
    EXPECT_EQ(positionOf(r), 10);

    out[0] = 0xAA;
    EXPECT_EQ(takeMessage(r.read(out, 1)),
              "Premature end of memory resource while reading (pos 10, count 1, size 10).");
    EXPECT_EQ(out[0], 0xAA);
    EXPECT_EQ(positionOf(r), 10);
}

TEST(CMemoryReader, ReadSomeDeliversWhatIsLeft)
{
    // The count goes in as the request and comes back as the amount delivered. A shortage is no
    // error: from 8, asking for 5 yields 10 - 8 = 2. Zero and negative requests deliver 0.
    struct Case {
        int32_t start, asked, delivered;
    } cases[] = {{8, 5, 2}, {10, 5, 0}, {0, 10, 10}, {3, 0, 0}, {3, -4, 0}};
    for (const Case& c : cases) {
        CMemoryReader r(kTen, 10);
        ASSERT_EQ(r.setPosition(c.start), nullptr);
        uint8_t out[16] = {};
        int32_t count = c.asked;
        EXPECT_EQ(r.readSome(out, &count), nullptr);
        EXPECT_EQ(count, c.delivered) << "start " << c.start << " asked " << c.asked;
        EXPECT_EQ(positionOf(r), c.start + c.delivered);
        // With nothing delivered, the index would be -1.
        if (c.delivered) {
            EXPECT_EQ(out[c.delivered - 1], kTen[c.start + c.delivered - 1]);
        }
    }
}

TEST(CMemoryReader, SkipAndSetPositionStayInsideTheBlock)
{
    CMemoryReader r(kTen, 10);
    EXPECT_EQ(r.skip(10), nullptr);
    EXPECT_EQ(positionOf(r), 10);
    ASSERT_EQ(r.setPosition(9), nullptr);
    EXPECT_EQ(takeMessage(r.skip(2)), "Premature end of memory resource while skipping (pos 9, count 2, size 10).");
    EXPECT_EQ(positionOf(r), 9);

    // The position just past the last byte is valid; only 11 and up are refused.
    EXPECT_EQ(r.setPosition(10), nullptr);
    EXPECT_EQ(takeMessage(r.setPosition(11)), "Positioning beyond memory resource end (newpos 11, size 10).");
    EXPECT_EQ(positionOf(r), 10);

    // Counts that would wrap 32-bit arithmetic, or step before the start, fail too.
    ASSERT_EQ(r.setPosition(5), nullptr);
    uint8_t out[16];
    volatile int32_t huge = INT32_MAX;  // kept from the optimiser, which would flag the copy
    // In 32 bits, 5 + INT32_MAX wraps to -2147483644, which would compare as below the size.
    EXPECT_NE(takeMessage(r.read(out, huge)), "");
    EXPECT_NE(takeMessage(r.read(out, -1)), "");
    EXPECT_NE(takeMessage(r.skip(huge)), "");
    EXPECT_NE(takeMessage(r.skip(-6)), "");
    // Cut to 32 bits this would be 5, a valid position and also the current one, so only the
    // message exposes a truncation.
    EXPECT_EQ(takeMessage(r.setPosition((int64_t(1) << 32) + 5)),
              "Positioning beyond memory resource end (newpos 4294967301, size 10).");
    EXPECT_NE(takeMessage(r.setPosition(-1)), "");
    EXPECT_EQ(positionOf(r), 5);
    // Negative skips may step back as far as the start: 5 - 5 = 0 passes, while 5 - 6 failed
    // above.
    EXPECT_EQ(r.skip(-5), nullptr);
    EXPECT_EQ(positionOf(r), 0);
}

TEST(CMemoryReader, CopyContinuesWhereTheOriginalStands)
{
    CMemoryReader r(kTen, 10);
    ASSERT_EQ(r.skip(4), nullptr);
    CMemoryReader copy(r);
    uint8_t b = 0;
    ASSERT_EQ(copy.read(&b, 1), nullptr);
    EXPECT_EQ(b, 4);
    EXPECT_EQ(positionOf(r), 4);

    // New data replaces the size and rewinds the position, which stood at 5 after the read.
    copy.setData(kTen + 5, 5);
    EXPECT_EQ(positionOf(copy), 0);
    int64_t size = 0;
    ASSERT_EQ(copy.getSize(size), nullptr);
    EXPECT_EQ(size, 5);
}

TEST(CMemoryReader, DirectDataOnlyFromStaticReaders)
{
    CMemoryReader plain(kTen, 10);
    EXPECT_EQ(plain.getDirectData(), nullptr);

    CMemoryReaderStatic fixed(kTen, 10);
    EXPECT_EQ(fixed.getDirectData(), kTen);
    ASSERT_EQ(fixed.skip(7), nullptr);
    EXPECT_EQ(fixed.getDirectData(), kTen + 7);
    // 7 + 3 = 10 is a valid position with no bytes left, so there is no pointer to give.
    ASSERT_EQ(fixed.skip(3), nullptr);
    EXPECT_EQ(fixed.getDirectData(), nullptr);

    // Reached through the interface, as the resource readers use it.
    CInputStream& in = fixed;
    ASSERT_EQ(fixed.setPosition(2), nullptr);
    EXPECT_EQ(in.getDirectData(), kTen + 2);
}

TEST(CInputStream, DefaultSkipReadsInChunksOf32K)
{
    // The reads list holds the expected size of each read call: 100000 = 3 * 32768 + 1696. Counts
    // of zero or less succeed without reading.
    struct Case {
        int32_t n;
        std::vector<int32_t> reads;
    } cases[] = {
        {0, {}},
        {-5, {}},
        {100, {100}},
        {32768, {32768}},
        {100000, {32768, 32768, 32768, 1696}},
    };
    for (const Case& c : cases) {
        qeltest::VectorInput in(std::vector<uint8_t>(200000, 7));
        EXPECT_EQ(in.skip(c.n), nullptr);
        EXPECT_EQ(in.reads, c.reads) << "skip " << c.n;
        EXPECT_EQ(in.pos, size_t(c.n > 0 ? c.n : 0));
    }
    // The first chunk of 32768 fits; the second asks for 17232 with 7232 left, and the read's
    // error comes back through skip.
    qeltest::VectorInput shortInput(std::vector<uint8_t>(40000, 7));
    EXPECT_EQ(takeMessage(shortInput.skip(50000)), "Test input exhausted.");
}

namespace {

// Reports one value as both size and position, so each table row exercises both int accessors.
class FixedPos : public CPosStream {
public:
    int64_t value = 0;
    bool fail = false;
    CError* getPosition(int64_t& pos) override { return get(pos); }
    CError* setPosition(int64_t) override { return nullptr; }
    CError* getSize(int64_t& size) override { return get(size); }

private:
    CError* get(int64_t& out)
    {
        if (fail) return QEL_ERROR(nullptr, CString::empty(), "@qelstr_Test_get_Fail Inner failure.");
        out = value;
        return nullptr;
    }
};

}  // namespace

TEST(CPosStream, IntAccessorsRejectTwoGigabytesAndNegatives)
{
    // 2^31 - 1 is the largest value that fits. 2^40 has 32 zero low bits, so a range check made
    // after narrowing would see 0 and accept it.
    struct Case {
        int64_t value;
        bool ok;
    } cases[] = {{0, true}, {(int64_t(1) << 31) - 1, true}, {int64_t(1) << 31, false}, {-1, false},
                 {int64_t(1) << 40, false}};
    for (const Case& c : cases) {
        FixedPos s;
        s.value = c.value;
        // -7 is in no row, so finding it afterwards proves a rejected call did not write its
        // output.
        int32_t size = -7, pos = -7;
        const std::string sizeMsg = takeMessage(s.getSizeInt(size));
        const std::string posMsg = takeMessage(s.getPositionInt(pos));
        if (c.ok) {
            EXPECT_EQ(sizeMsg, "");
            EXPECT_EQ(size, int32_t(c.value));
            EXPECT_EQ(pos, int32_t(c.value));
        } else {
            EXPECT_EQ(sizeMsg, "The size of the stream is above allowed 2 GB.") << c.value;
            EXPECT_EQ(posMsg, "The size of the stream is above allowed 2 GB.") << c.value;
            EXPECT_EQ(size, -7);
            EXPECT_EQ(pos, -7);
        }
    }
    FixedPos failing;
    failing.fail = true;
    int32_t out = -7;
    CError* e = failing.getSizeInt(out);
    ASSERT_NE(e, nullptr);
    // The lines are counted before takeMessage receives the error, and e is not used after that.
    EXPECT_EQ(e->lines().count(), 3);  // message, inner location, this level's location
    EXPECT_EQ(takeMessage(e), "Inner failure.");
    EXPECT_EQ(out, -7);
}
