#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "AudioParamTestSupport.h"
#include "Audio/CAudioParamDataItem.h"
#include "Core/CMemPool.h"

using namespace qel;
using namespace qeltest;

namespace {

const CAudioParamLayout kDouble2 = layoutOf(2);

void parse(CAudioParamStorage& s, const char* text, const CAudioParamLayout& layout)
{
    NumberParser parser;
    ASSERT_EQ(takeMessage(s.parseDefValues(text, layout, &parser)), "") << text;
}

TEST(CAudioParamStorage, DoubleStorageSetMatchesHandBuiltBytes)
{
    CAudioParamStorage s;
    parse(s, "1 2,3 4;5 6", kDouble2);
    const Bytes expected = cat({i32(1), i32(2), i32(0), i32(2),                 // version, esize, dtype, groups
                                i32(2), f64(1), f64(2), f64(3), f64(4),        // group 0
                                i32(1), f64(5), f64(6)});                      // group 1
    EXPECT_EQ(saved(s), expected);

    CAudioParamStorage back;
    back.resetLayout(kDouble2);
    ASSERT_EQ(loadFrom(back, expected), "");
    EXPECT_EQ(dump(back), "1 2,3 4;5 6");
    EXPECT_EQ(saved(back), expected);
}

TEST(CAudioParamStorage, StringStorageSetPutsTheTableBeforeRenumberedIndices)
{
    CAudioParamStorage s;
    s.resetLayout(kString1);
    for (int i = 0; i < 6; ++i) s.data.remove(s.data.addString("gone"));
    CAudioParamData source;
    const std::vector<double> v = stringValues(source, {"a", "b"});
    s.applyChange(changeOf(0, 0, v, kString1, false, &source));
    EXPECT_EQ(s.value(0, 0), 7);
    EXPECT_EQ(s.value(0, 1), 8);

    const Bytes expected = cat({i32(1), i32(1), i32(1), i32(1),                              // head, 1 group
                                i32(2), i32(1), i32(1), strField("a"), i32(2), i32(1), strField("b"),  // table
                                i32(2), i32(1), i32(2)});                                    // group 0
    EXPECT_EQ(saved(s), expected);

    // Loading copies the items in under fresh indices of the receiving table.
    CAudioParamStorage back;
    back.resetLayout(kString1);
    for (int i = 0; i < 4; ++i) back.data.remove(back.data.addString("x"));
    ASSERT_EQ(loadFrom(back, expected), "");
    EXPECT_EQ(back.value(0, 0), 5);
    EXPECT_EQ(back.value(0, 1), 6);
    EXPECT_EQ(dump(back), "'a','b'");
    EXPECT_EQ(back.data.count(), 2);
}

TEST(CAudioParamStorage, OneSavedGroupLoadsAsGroupZero)
{
    CAudioParamStorage s;
    parse(s, "1;2;3;4,5", kDouble1);
    const Bytes one = saved(s);  // all groups
    VectorOutput out;
    ASSERT_EQ(takeMessage(s.save(out, 3)), "");
    EXPECT_EQ(out.bytes, cat({i32(1), i32(1), i32(0), i32(1), i32(2), f64(4), f64(5)}));
    EXPECT_EQ(takeMessage(s.save(out, 4)), "Group 4 does not exist.");

    CAudioParamStorage back;
    back.resetLayout(kDouble1);
    ASSERT_EQ(loadFrom(back, one), "");
    ASSERT_EQ(loadFrom(back, out.bytes), "");
    EXPECT_EQ(dump(back), "4,5");
}

// A failed load changes nothing: not the values, not the items of a string store.
TEST(CAudioParamStorage, FailedLoadsKeepThePreviousValues)
{
    const Bytes table1 = cat({i32(1), i32(1), i32(1), strField("new")});
    struct Case {
        const char* what;
        CAudioParamLayout layout;
        Bytes bytes;
        std::string message;
    } cases[] = {
        {"version 2", kDouble1, cat({i32(2), i32(1), i32(0), i32(0)}), "Unsupported data set version 2."},
        {"version 2, strings", kString1, cat({i32(2), i32(1), i32(1), i32(0)}), "Unsupported data set version 2."},
        {"other element size", kDouble1, cat({i32(1), i32(2), i32(0), i32(0)}),
         "Unsupported storage format (esize=2, dtype=0; should be: esize=1, dtype=0)."},
        {"other data type", kString1, cat({i32(1), i32(1), i32(2), i32(0)}),
         "Unsupported storage format (esize=1, dtype=2; should be: esize=1, dtype=1)."},
        {"negative group count", kDouble1, cat({i32(1), i32(1), i32(0), i32(-1)}), "Invalid group count -1."},
        {"group count beyond the data", kDouble1, cat({i32(1), i32(1), i32(0), i32(1000), i32(0)}),
         "Invalid group count 1000."},
        {"negative element count", kDouble1, cat({i32(1), i32(1), i32(0), i32(1), i32(-2)}),
         "Invalid element count -2 in group 0."},
        {"element count beyond the data", kDouble1, cat({i32(1), i32(1), i32(0), i32(1), i32(3), f64(1), f64(2)}),
         "Invalid element count 3 in group 0."},
        {"huge element count", kString1, cat({i32(1), i32(1), i32(1), i32(1), table1, i32(0x40000000)}),
         "Invalid element count 1073741824 in group 0."},
        {"index missing from the table", kString1, cat({i32(1), i32(1), i32(1), i32(1), table1, i32(1), i32(2)}),
         "Item 2 is missing from the data table."},
        {"cut in the second group", kDouble1, cat({i32(1), i32(1), i32(0), i32(2), i32(1), f64(9), i32(1)}), ""},
        {"cut in the second group, strings", kString1,
         cat({i32(1), i32(1), i32(1), i32(2), table1, i32(1), i32(1), i32(1)}), ""},
        {"bad table", kString1, cat({i32(1), i32(1), i32(1), i32(1), i32(1), i32(1), i32(7), i32(0)}),
         "Unknown data type 7 encountered"},
    };
    for (const Case& c : cases) {
        CAudioParamStorage s;
        if (c.layout.dataType == CAudioParamLayout::kString)
            parse(s, "a,b;c", c.layout);
        else
            parse(s, "1,2;3", c.layout);
        const std::string before = dump(s);
        const int items = s.data.count();
        const std::string message = loadFrom(s, c.bytes);
        EXPECT_NE(message, "") << c.what;
        if (!c.message.empty()) {
            EXPECT_EQ(message, c.message) << c.what;
        }
        EXPECT_EQ(dump(s), before) << c.what;
        EXPECT_EQ(s.data.count(), items) << c.what;
    }
}

TEST(CAudioParamStorage, LyingElementCountThroughAPlainStreamFailsWithoutChange)
{
    CAudioParamStorage s;
    parse(s, "1,2", kDouble1);
    // 4M doubles announced, one delivered: the read fails at the end of the data.
    EXPECT_EQ(loadFromPlain(s, cat({i32(1), i32(1), i32(0), i32(1), i32(1 << 22), f64(1)})),
              "Test input exhausted.");
    EXPECT_EQ(dump(s), "1,2");
}

TEST(CAudioParamStorage, ChangesCreateGroupsAndFillGapsFromTheTemplate)
{
    CAudioParamStorage s;
    const std::vector<double> defaults = {10, 20};
    s.applyChange(changeOf(CAudioParamChange::kWholeParameter, 0, defaults, kDouble1));
    EXPECT_EQ(dumpTemplate(s), "10 20");
    const std::vector<double> one = {1}, seven = {7}, nine = {9};
    s.applyChange(changeOf(1, 0, one, kDouble1));
    s.applyChange(changeOf(5, 2, seven, kDouble1));
    EXPECT_EQ(dump(s), "10,20;1;;;;10,20,7");
    // Offset 4 behind one element: element 1 from template element 1, the rest from 0.
    s.applyChange(changeOf(1, 4, nine, kDouble1));
    EXPECT_EQ(dump(s), "10,20;1,20,10,10,9;;;;10,20,7");
}

TEST(CAudioParamStorage, ReplacingCutsTheGroupBehindTheRun)
{
    for (bool replacing : {false, true}) {
        CAudioParamStorage s;
        parse(s, "1,2,3,4,5", kDouble1);
        const std::vector<double> v = {8, 9};
        s.applyChange(changeOf(0, 0, v, kDouble1, replacing));
        EXPECT_EQ(dump(s), replacing ? "8,9" : "8,9,3,4,5");
    }
}

TEST(CAudioParamStorage, WholeParameterChangeLeavesOneGroupAndSetsTheTemplate)
{
    CAudioParamStorage s;
    parse(s, "1;2;3;4", kDouble1);
    const std::vector<double> v = {5, 6, 7, 8};
    s.applyChange(changeOf(CAudioParamChange::kWholeParameter, 0, v, kDouble2));
    EXPECT_EQ(s.elementSize, 2);
    EXPECT_EQ(dump(s), "5 6,7 8");
    EXPECT_EQ(dumpTemplate(s), "5 6 7 8");
}

TEST(CAudioParamStorage, ChangesOfAnotherLayoutOrOutOfBoundsAreIgnored)
{
    CAudioParamStorage noLayout;
    const std::vector<double> v = {1};
    noLayout.applyChange(changeOf(0, 0, v, kDouble1));
    EXPECT_EQ(noLayout.groupCount, 0);

    CAudioParamStorage s;
    parse(s, "1,2", kDouble1);
    CAudioParamLayout single = kDouble1;
    single.isSingleGroup = true;
    const CAudioParamChange changes[] = {
        changeOf(0, 0, v, kString1),       changeOf(0, 0, v, single),
        changeOf(-1, 0, v, kDouble1),      changeOf(CAudioParamStorage::kMaxGroupCount, 0, v, kDouble1),
        changeOf(0, -1, v, kDouble1),      changeOf(0, int32_t(CAudioParamStorage::kMaxGroupComponents), v, kDouble1),
    };
    for (const CAudioParamChange& c : changes) s.applyChange(c);
    EXPECT_EQ(dump(s), "1,2");

    // Every string element owns an item: a far-off offset would create one per gap element.
    CAudioParamStorage strings;
    parse(strings, "a", kString1);
    CAudioParamData source;
    const std::vector<double> t = stringValues(source, {"far"});
    strings.applyChange(changeOf(0, int32_t(CAudioParamStorage::kMaxGroupItems), t, kString1, false, &source));
    EXPECT_EQ(dump(strings), "'a'");
    EXPECT_EQ(strings.data.count(), 1);
}

TEST(CAudioParamStorage, GapsWithoutTemplateGetZerosOrEmptyItems)
{
    CAudioParamStorage d;
    d.resetLayout(kDouble1);
    const std::vector<double> v = {4};
    d.applyChange(changeOf(0, 2, v, kDouble1));
    EXPECT_EQ(dump(d), "0,0,4");

    CAudioParamStorage s;
    s.resetLayout(kString1);
    CAudioParamData source;
    const std::vector<double> t = stringValues(source, {"z"});
    s.applyChange(changeOf(0, 2, t, kString1, false, &source));
    EXPECT_EQ(dump(s), "'','','z'");
    EXPECT_EQ(s.data.count(), 3);  // every element has its own item
}

TEST(CAudioParamStorage, StringChangesCopyItemsAndDropTheOverwrittenOnes)
{
    CAudioParamStorage s;
    parse(s, "a,b,c,d", kString1);
    EXPECT_EQ(s.data.count(), 4);  // the template shares group 0's items
    CAudioParamData source;
    const std::vector<double> v = stringValues(source, {"x"});
    s.applyChange(changeOf(0, 1, v, kString1, false, &source));
    source.clear();  // the store holds its own copies
    EXPECT_EQ(dump(s), "'a','x','c','d'");
    EXPECT_EQ(s.data.count(), 4);
    CAudioParamData other;
    const std::vector<double> w = stringValues(other, {"y"});
    s.applyChange(changeOf(0, 0, w, kString1, true, &other));
    EXPECT_EQ(dump(s), "'y'");
    EXPECT_EQ(s.data.count(), 1);
}

// A record that points into the store it is applied to (its own block and table).
TEST(CAudioParamStorage, ChangesMayPointIntoTheStoreItself)
{
    for (const CAudioParamLayout& layout : {kDouble1, kString1}) {
        CAudioParamStorage s;
        parse(s, layout.dataType ? "p,q,r" : "1,2,3", layout);
        CAudioParamChange c;
        s.describeGroup(0, c);
        c.group = 0;
        c.elementOffset = 2;  // grows the block the values live in
        c.isReplacing = false;
        s.applyChange(c);
        s.describeGroup(0, c);
        c.group = CAudioParamChange::kWholeParameter;
        s.applyChange(c);
        EXPECT_EQ(dump(s), layout.dataType ? "'p','q','p','q','r'" : "1,2,1,2,3");
    }
}

// The audio side's form: a change it owns gives up its items and its room instead of having
// them copied or grown here.
TEST(CAudioParamStorage, OwnedChangesMoveTheirItemsAndTakeTheirRoom)
{
    CAudioParamStorage s;
    parse(s, "a,b", kString1);
    CAudioParamData own;
    const std::vector<double> v = stringValues(own, {"x", "y", "z"});
    const CAudioParamDataItem* x = own.find(int32_t(v[0]));
    const double* before = s.groupData(0);
    // Room for the five elements the change leaves behind, made where the change was made.
    void* room = CMemPool::alloc(5 * sizeof(double));
    void* const made = room;
    s.applyOwnedChange(changeOf(0, 2, v, kString1, false, &own), &own, &room);
    EXPECT_EQ(dump(s), "'a','b','x','y','z'");
    EXPECT_EQ(own.count(), 0) << "the items moved";
    EXPECT_EQ(s.data.find(int32_t(s.value(0, 2))), x) << "the very item, not a copy";
    EXPECT_EQ(s.groupData(0), made) << "the group took the room";
    EXPECT_EQ(room, before) << "and gave up its old block there";
    CMemPool::free(room);

    // A room too small, or a group that needs none, is left as it is.
    CAudioParamStorage d;
    parse(d, "1,2", kDouble1);
    room = CMemPool::alloc(2 * sizeof(double));
    void* const small = room;
    const std::vector<double> w = {3, 4, 5, 6, 7, 8, 9};
    d.applyOwnedChange(changeOf(0, 2, w, kDouble1), nullptr, &room);
    EXPECT_EQ(dump(d), "1,2,3,4,5,6,7,8,9");
    EXPECT_EQ(room, small);
    const std::vector<double> one = {0};
    d.applyOwnedChange(changeOf(0, 0, one, kDouble1), nullptr, &room);
    EXPECT_EQ(room, small);
    CMemPool::free(room);
}

TEST(CAudioParamStorage, ParsesDefaultValueTexts)
{
    struct Case {
        const char* text;
        CAudioParamLayout layout;
        std::string result;  // dump, or the error message
    } cases[] = {
        {"1 2,3 4;5 6", kDouble2, "1 2,3 4;5 6"},
        {"1;2,3", kDouble1, "1;2,3"},
        {"1", kDouble2, "Not enough default elements at pos 1."},
        {"1 2,3", kDouble2, "Not enough default elements at pos 5."},
        {"1 2 3", kDouble2, "Default values parsing error."},
        {"x", kDouble1, "Default values parsing error."},
        {"1 2;", kDouble2, "Default values parsing error."},
        {"a b,c", kString1, "'a b','c'"},
        {"", kString1, "''"},
        {" a;b ", kString1, "' a';'b '"},
        {"ignored,too", layoutOf(1, CAudioParamLayout::kRaw), "<0>,<0>"},
    };
    for (const Case& c : cases) {
        CAudioParamStorage s;
        NumberParser parser;
        const std::string message = takeMessage(s.parseDefValues(c.text, c.layout, &parser));
        EXPECT_EQ(message.empty() ? dump(s) : message, c.result) << c.text;
        EXPECT_TRUE(s.hasLayout);
        EXPECT_EQ(s.layout(), c.layout);
    }
    CAudioParamStorage s;
    NumberParser parser;
    ASSERT_EQ(takeMessage(s.parseDefValues("1 2,3 4;5 6", kDouble2, &parser)), "");
    EXPECT_EQ(parser.components, (std::vector<int32_t>{0, 1, 0, 1, 0, 1}));
    EXPECT_EQ(dumpTemplate(s), "1 2 3 4");
}

TEST(CAudioParamStorage, ClampsNumbersInEitherOrientationButNeverItemIndices)
{
    CAudioParamStorage s;
    parse(s, "12 12,-3 -3,5 5", kDouble2);
    const std::vector<double> nan = {std::numeric_limits<double>::quiet_NaN(), 7};
    s.applyChange(changeOf(0, 3, nan, kDouble2));
    const double minima[] = {10, 10}, maxima[] = {0, 0};
    // A NaN has no nearest point of a range: it stays, and the store says so, for the caller
    // to drop the values rather than keep it.
    EXPECT_FALSE(s.clampToRanges(minima, maxima, 1));  // only component 0 has a range
    EXPECT_EQ(dump(s), "10 12,0 -3,5 5,nan 7");
    int32_t group = -1;
    int64_t position = -1;
    ASSERT_TRUE(s.findNonFinite(&group, &position));
    EXPECT_EQ(group, 0);
    EXPECT_EQ(position, 6);
    s.applyChange(changeOf(0, 3, {-std::numeric_limits<double>::infinity(), 7}, kDouble2));
    EXPECT_FALSE(s.clampToRanges(minima, maxima, 1));
    s.applyChange(changeOf(0, 3, {4, 7}, kDouble2));
    EXPECT_TRUE(s.clampToRanges(minima, maxima, 1));
    EXPECT_FALSE(s.findNonFinite(&group, &position));

    CAudioParamStorage strings;
    parse(strings, "a,b,c", kString1);
    for (int i = 0; i < 4; ++i) strings.data.remove(strings.data.addString("pad"));
    CAudioParamData source;
    const std::vector<double> v = stringValues(source, {"late"});
    strings.applyChange(changeOf(0, 0, v, kString1, false, &source));
    const double indexMin[] = {0}, indexMax[] = {2};
    EXPECT_TRUE(strings.clampToRanges(indexMin, indexMax, 1));
    EXPECT_EQ(strings.value(0, 0), 8);
    EXPECT_EQ(dump(strings), "'late','b','c'");
}

TEST(CAudioParamStorage, AssignMakesAnIndependentDeepCopy)
{
    CAudioParamStorage s;
    parse(s, "a,b;c", kString1);
    CAudioParamStorage copy;
    copy.assign(s);
    EXPECT_EQ(dump(copy), "'a','b';'c'");
    EXPECT_EQ(dumpTemplate(copy), "'a' 'b'");
    s.clear();
    EXPECT_EQ(s.groupCount, 0);
    EXPECT_TRUE(s.hasLayout);  // clear keeps the layout
    EXPECT_EQ(dump(copy), "'a','b';'c'");
    EXPECT_EQ(saved(copy), cat({i32(1), i32(1), i32(1), i32(2),
                                i32(3), i32(1), i32(1), strField("a"), i32(2), i32(1), strField("b"), i32(3), i32(1), strField("c"),
                                i32(2), i32(1), i32(2), i32(1), i32(3)}));
}

}  // namespace
