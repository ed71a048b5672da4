/*
 * Exercises a table that keeps strings and raw blocks under numbers: how items are numbered, typed
 * reads, copying, saving and loading. Saved bytes are compared with streams put together by hand,
 * made of a count and then, for each item, its index, its type (1 for a string, 2 for a block), a
 * length and the content. A load either replaces the whole content or fails and leaves the table
 * as it was. The highest index in use at load time also decides the number of the next item added.
 */
#include <gtest/gtest.h>

#include <limits>

#include "AudioStreamBytes.h"
#include "Audio/CAudioParamData.h"

using namespace qel;
using namespace qeltest;

namespace {

CByteBuffer bytesBuffer(const Bytes& b) { return bufferOf(b); }

TEST(CAudioParamData, NumbersItemsFromOneAndNeverReusesAnIndex)
{
    CAudioParamData table;
    EXPECT_EQ(table.addString("x"), 1);
    EXPECT_EQ(table.addString("x"), 2);  // no sharing by content
    EXPECT_EQ(table.count(), 2);
    table.remove(1);
    table.remove(77);  // missing: nothing happens
    // Index 1 is vacant again, yet the new item gets 3, so a value that still holds 1 cannot end
    // up pointing at a different item.
    EXPECT_EQ(table.addString("y"), 3);
    EXPECT_EQ(table.count(), 2);
    EXPECT_EQ(text(table.getString(3)), "y");
}

TEST(CAudioParamData, GettersOfMissingOrOtherTypeGiveEmpty)
{
    CAudioParamData table;
    table.addString("text");
    // The block needs a variable of its own because addRaw empties the buffer it is given.
    CByteBuffer block = bytesBuffer({9, 8, 7});
    EXPECT_EQ(table.addRaw(block), 2);
    EXPECT_EQ(block.length(), 0);  // taken over
    // Index 2 is a block read as a string, index 1 a string read as a block, and 5 does not exist;
    // each read gives an empty result instead of an error.
    EXPECT_EQ(text(table.getString(2)), "");
    EXPECT_EQ(table.getRaw(1).length(), 0);
    EXPECT_EQ(table.getRaw(5).length(), 0);
    EXPECT_EQ(bytesOf(table.getRaw(2)), (Bytes{9, 8, 7}));
    // Halves round away from zero, so 2.5 gives 3 and -2.5 gives -3.
    EXPECT_EQ(CAudioParamData::roundIndex(2.5), 3);
    EXPECT_EQ(CAudioParamData::roundIndex(-2.5), -3);
    EXPECT_EQ(CAudioParamData::roundIndex(1.49), 1);
    // 0 can never name an item, since numbering starts at 1. A plain cast of NaN or 1e300 to an
    // integer would be undefined in C++, so both need handling of their own.
    EXPECT_EQ(CAudioParamData::roundIndex(std::numeric_limits<double>::quiet_NaN()), 0);
    EXPECT_EQ(CAudioParamData::roundIndex(1e300), INT32_MAX);
}

TEST(CAudioParamData, StreamMatchesHandBuiltBytesAndRoundTrips)
{
    CAudioParamData table;
    table.addString("ab");
    CByteBuffer block = bytesBuffer({1, 2, 3});
    table.addRaw(block);
    table.addRaw();  // empty block: length 0 and no bytes
    const Bytes expected = cat({i32(3),                                   //
                                i32(1), i32(1), strField("ab"),                //
                                i32(2), i32(2), i32(3), raw({1, 2, 3}),   //
                                i32(3), i32(2), i32(0)});
    EXPECT_EQ(saved(table), expected);

    CAudioParamData back;
    // loadFrom returns the error text, and an empty one means success.
    ASSERT_EQ(loadFrom(back, expected), "");
    EXPECT_EQ(back.lastIndex(), 3);
    EXPECT_EQ(text(back.getString(1)), "ab");
    EXPECT_EQ(bytesOf(back.getRaw(2)), (Bytes{1, 2, 3}));
    EXPECT_EQ(back.find(3)->getType(), CAudioParamDataItem::kTypeRaw);
    // Saving the loaded table must reproduce the input byte for byte, which also covers the empty
    // block at index 3.
    EXPECT_EQ(saved(back), expected);
}

TEST(CAudioParamData, LoadTakesTheHighestIndexAsLastIndex)
{
    CAudioParamData table;
    // Index 9 comes first in the stream and 4 last, so a load that remembered the last index read
    // would hand out 5 next instead of 10.
    ASSERT_EQ(loadFrom(table, cat({i32(2), i32(9), i32(1), strField("n"), i32(4), i32(1), strField("f")})), "");
    EXPECT_EQ(table.lastIndex(), 9);
    EXPECT_EQ(table.addString("z"), 10);
    // Saving walks the indices in ascending order, whatever order the stream had.
    EXPECT_EQ(saved(table), cat({i32(3), i32(4), i32(1), strField("f"), i32(9), i32(1), strField("n"), i32(10), i32(1),
                                 strField("z")}));
}

TEST(CAudioParamData, OneBlankReadsBackEmpty)
{
    struct Case {
        // Just the string of exactly one blank changes, and it does so on loading; two blanks or a
        // blank before text come back as written.
        std::string written, read;
    } cases[] = {{" ", ""}, {"  ", "  "}, {"", ""}, {" a", " a"}};
    for (const Case& c : cases) {
        CAudioParamData table;
        table.addString(CString(c.written.c_str()));
        const Bytes bytes = saved(table);
        EXPECT_EQ(bytes, cat({i32(1), i32(1), i32(1), strField(c.written)}));  // saved unchanged
        CAudioParamData back;
        ASSERT_EQ(loadFrom(back, bytes), "");
        EXPECT_EQ(text(back.getString(1)), c.read) << "'" << c.written << "'";
    }
}

TEST(CAudioParamData, CountsBelowOneLoadAnEmptyTable)
{
    for (int32_t count : {0, -1, INT32_MIN}) {
        CAudioParamData table;
        // The old item proves that such a count is a successful load of nothing: the content is
        // cleared and the last index goes back to 0.
        table.addString("old");
        ASSERT_EQ(loadFrom(table, i32(count)), "");
        EXPECT_EQ(table.count(), 0);
        EXPECT_EQ(table.lastIndex(), 0);
    }
}

// Every damaged stream fails and leaves the table exactly as it was before the load.
TEST(CAudioParamData, DamagedStreamsFailAndKeepThePreviousContent)
{
    struct Case {
        const char* what;
        Bytes bytes;
        // Empty where the wording is left open; the load must then still fail with some message.
        std::string message;
    } cases[] = {
        {"unknown type", cat({i32(2), i32(1), i32(1), strField("a"), i32(2), i32(3), strField("b")}),
         "Unknown data type 3 encountered"},
        {"count beyond the data", cat({i32(0x7fffffff), i32(1), i32(1), strField("a")}),
         "Item count 2147483647 exceeds the data that remains."},
        {"index 0", cat({i32(1), i32(0), i32(1), strField("a")}), "Invalid item index 0."},
        {"negative index", cat({i32(1), i32(-4), i32(1), strField("a")}), "Invalid item index -4."},
        {"negative block length", cat({i32(1), i32(1), i32(2), i32(-1)}), "Invalid block length -1."},
        {"block longer than the data", cat({i32(1), i32(1), i32(2), i32(1000), raw({1, 2})}), ""},
        {"cut in a string", cat({i32(1), i32(1), i32(1), i32(5), raw({'a'})}), ""},
        {"cut before the type", cat({i32(1), i32(1)}), ""},
    };
    for (const Case& c : cases) {
        CAudioParamData table;
        // The two strings sit at indices 1 and 2. The unknown type case carries a valid item 1
        // before the bad one, so a load that stored items as it read them would overwrite this
        // string.
        table.addString("keep");
        table.addString("me");
        const Bytes before = saved(table);
        const std::string message = loadFrom(table, c.bytes);
        EXPECT_NE(message, "") << c.what;
        if (!c.message.empty()) {
            EXPECT_EQ(message, c.message) << c.what;
        }
        EXPECT_EQ(saved(table), before) << c.what;
        EXPECT_EQ(table.lastIndex(), 2) << c.what;
    }
}

TEST(CAudioParamData, LyingCountThroughAPlainStreamFailsAtTheEndOfData)
{
    CAudioParamData table;
    table.addString("keep");
    // The damaged-stream case above refuses this count up front by comparing it with the data that
    // remains. Here the first item is read, and the failure is the stream's own error when the
    // second one is missing.
    EXPECT_EQ(loadFromPlain(table, cat({i32(0x7fffffff), i32(1), i32(1), strField("a")})), "Test input exhausted.");
    EXPECT_EQ(text(table.getString(1)), "keep");
}

TEST(CAudioParamData, BlocksOfZeroAndSixtyFiveBytes)
{
    CAudioParamData table;
    table.addRaw();
    Bytes big(65);
    // The product wraps at 256, for example 37 * 7 = 259 is stored as 3. The 65 values are still
    // all different, so a shifted or swapped byte would show.
    for (size_t i = 0; i < big.size(); ++i) big[i] = uint8_t(i * 7);
    CByteBuffer block = bufferOf(big);
    table.addRaw(block);
    const Bytes bytes = saved(table);
    EXPECT_EQ(bytes, cat({i32(2), i32(1), i32(2), i32(0), i32(2), i32(2), i32(65), big}));
    CAudioParamData back;
    ASSERT_EQ(loadFrom(back, bytes), "");
    EXPECT_TRUE(back.getRaw(1).isEmpty());
    EXPECT_EQ(bytesOf(back.getRaw(2)), big);
    // 65 bytes are more than the buffer keeps inside itself, so this item covers the separately
    // stored form.
    EXPECT_FALSE(back.getRaw(2).isInline());
}

TEST(CAudioParamData, CopiesAreIndependentOfTheirSource)
{
    CAudioParamData source;
    Bytes hundred(100, 0x5a);
    CByteBuffer block = bufferOf(hundred);
    const int32_t at = source.addRaw(block);
    CAudioParamData copy;
    copy.addString("first");
    const int32_t index = copy.copyItem(at, source);
    // The copy gets the next number of its new table, 2 after "first", and not the 1 it had in the
    // source.
    EXPECT_EQ(index, 2);
    EXPECT_EQ(copy.copyItem(42, source), 0);  // a missing index is refused, not copied
    // Writes straight into the source's block. If the copy shared that memory, its first byte
    // would no longer be 0x5a in the comparison below.
    const_cast<CByteBuffer&>(source.getRaw(at)).data()[0] = 1;
    source.remove(at);
    EXPECT_EQ(bytesOf(copy.getRaw(index)), hundred);

    CAudioParamData whole;
    whole.addString("gone");
    whole.assign(copy);
    // assign takes over the numbering along with the items, and the string that was there before
    // is gone.
    EXPECT_EQ(whole.lastIndex(), 2);
    EXPECT_EQ(text(whole.getString(1)), "first");
    EXPECT_EQ(bytesOf(whole.getRaw(2)), hundred);
    EXPECT_EQ(saved(whole), saved(copy));
}

}  // namespace
