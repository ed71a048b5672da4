/*
 * Covers the life of a parameter change from bytes to change list. Records are saved and loaded
 * through a buffer that holds their values and strings, and damaged ones must leave both record
 * and buffer untouched. Items then own copies of a change and fold later changes into it, where
 * the folded result must act like the changes applied one by one. Lists carry such items in order
 * for several entries, and merge or append whole lists while emptying the source.
 */
#include <gtest/gtest.h>

#include <random>

#include "AudioParamTestSupport.h"
#include "Audio/CAudioParamChangeBuffer.h"
#include "Audio/CAudioParamChangeItem.h"
#include "Audio/CAudioParamChangeList.h"
#include "Core/CMemPool.h"

using namespace qel;
using namespace qeltest;

namespace {

std::vector<double> doubles(const CAudioParamChange& c)
{
    // The multiplication is skipped for a null value pointer, so a record without elements gives
    // an empty vector.
    return std::vector<double>(c.values, c.values + (c.values ? c.elementCount * c.elementSize : 0));
}

TEST(CAudioParamChange, DoubleRecordIsThirtyTwoBytesOfHeaderThenTheValues)
{
    CAudioParamLayout layout = layoutOf(3);
    layout.isSingleElement = true;
    const std::vector<double> v = {1, 2, 3, 4, 5, 6};
    // Six values at three components each make two elements, so the third field of the record is 2
    // and not 6.
    const CAudioParamChange c = changeOf(1, 2, v, layout, true);
    const Bytes expected = cat({i32(1), i32(2), i32(2), i32(1), i32(3), i32(0), i32(0), i32(1),  //
                                f64(1), f64(2), f64(3), f64(4), f64(5), f64(6)});
    // Eight header fields of 4 bytes make 32, and six doubles make 48.
    ASSERT_EQ(expected.size(), 32u + 48u);
    EXPECT_EQ(saved(c), expected);

    CAudioParamChange back;
    CAudioParamChangeBuffer buffer;
    // Only its address matters: load has to store the given source pointer as it is.
    int source = 0;
    CMemoryReader reader(expected.data(), int32_t(expected.size()));
    ASSERT_EQ(takeMessage(back.load(buffer, reader, &source)), "");
    EXPECT_EQ(back.source, &source);
    EXPECT_EQ(back.group, 1);
    EXPECT_EQ(back.elementOffset, 2);
    EXPECT_TRUE(back.isReplacing);
    EXPECT_EQ(back.layout(), layout);
    // A loaded record owns nothing. Its values and strings live in the buffer, which must outlive
    // it.
    EXPECT_EQ(back.data, &buffer.data);
    EXPECT_EQ(doubles(back), v);
    EXPECT_EQ(saved(back), expected);
}

TEST(CAudioParamChange, StringRecordOfNoElementsIsHeaderAndAnEmptyTable)
{
    CAudioParamData table;
    const CAudioParamChange c = changeOf(0, 0, {}, kString1, false, &table);
    // A string record always ends with its table, so even without elements the 4-byte count 0
    // follows the 32-byte header.
    const Bytes expected = cat({i32(0), i32(0), i32(0), i32(0), i32(1), i32(1), i32(0), i32(0), i32(0)});
    ASSERT_EQ(expected.size(), 32u + 4u);
    EXPECT_EQ(saved(c), expected);
    CAudioParamChange back;
    CAudioParamChangeBuffer buffer;
    CMemoryReader reader(expected.data(), int32_t(expected.size()));
    ASSERT_EQ(takeMessage(back.load(buffer, reader, nullptr)), "");
    // With nothing to read the pointer is null, so users of a record have to look at the count
    // before the values.
    EXPECT_EQ(back.values, nullptr);
    EXPECT_EQ(back.elementCount, 0);
}

TEST(CAudioParamChange, StringRecordRenumbersItsItemsBeforeTheTable)
{
    CAudioParamData table;
    for (int i = 1; i <= 40; ++i) table.addString(CString(("t" + std::to_string(i)).c_str()));
    // Element values of a string parameter are table indices. Two elements share t12 here, and
    // most of the table is not used at all.
    const std::vector<double> v = {12, 12, 40};
    const CAudioParamChange c = changeOf(2, 1, v, kString1, false, &table);
    // Indices are written as 4-byte integers, not doubles, and count up from 1 for each element.
    // The shared t12 is therefore written twice, as items 1 and 2, and unused strings are left
    // out.
    const Bytes expected = cat({i32(2), i32(1), i32(3), i32(0), i32(1), i32(1), i32(0), i32(0),  //
                                i32(1), i32(2), i32(3),                                          // indices
                                i32(3), i32(1), i32(1), strField("t12"), i32(2), i32(1), strField("t12"),  // table
                                i32(3), i32(1), strField("t40")});
    EXPECT_EQ(saved(c), expected);

    CAudioParamChange back;
    CAudioParamChangeBuffer buffer;
    CMemoryReader reader(expected.data(), int32_t(expected.size()));
    ASSERT_EQ(takeMessage(back.load(buffer, reader, nullptr)), "");
    // The numbers differ from the 12, 12 and 40 that were saved. Only the texts behind them
    // survive a round trip, so indices of two tables must not be compared.
    EXPECT_EQ(doubles(back), (std::vector<double>{1, 2, 3}));
    EXPECT_EQ(text(back.data->getString(2)), "t12");
    EXPECT_EQ(text(back.data->getString(3)), "t40");
    EXPECT_EQ(back.data->count(), 3);
}

TEST(CAudioParamChange, BooleansReadAsSetWhenNotZero)
{
    // The three flags arrive as 7, -1 and 2. Saving writes them back as 1, so a loaded record does
    // not always give the same bytes again.
    const Bytes bytes = cat({i32(0), i32(0), i32(1), i32(7), i32(1), i32(0), i32(-1), i32(2), f64(0.5)});
    CAudioParamChange c;
    CAudioParamChangeBuffer buffer;
    CMemoryReader reader(bytes.data(), int32_t(bytes.size()));
    ASSERT_EQ(takeMessage(c.load(buffer, reader, nullptr)), "");
    EXPECT_TRUE(c.isReplacing);
    EXPECT_TRUE(c.isSingleGroup);
    EXPECT_TRUE(c.isSingleElement);
    EXPECT_EQ(saved(c), cat({i32(0), i32(0), i32(1), i32(1), i32(1), i32(0), i32(1), i32(1), f64(0.5)}));
}

// Damaged records are refused before anything is allocated or applied, and the record
// and its buffer keep what they held.
TEST(CAudioParamChange, DamagedRecordsAreRefusedAndChangeNothing)
{
    // Builds the 32-byte header with all three flags off: group, offset, element count, element
    // size and data type.
    auto head = [](int32_t g, int32_t o, int32_t n, int32_t es, int32_t dt) {
        return cat({i32(g), i32(o), i32(n), i32(0), i32(es), i32(dt), i32(0), i32(0)});
    };
    const Bytes table1 = cat({i32(1), i32(1), i32(1), strField("s")});
    // Each row breaks one rule and is otherwise well formed where possible. The count of 1000
    // elements, for instance, comes with one double, so the size has to be checked against the
    // bytes left before room is made.
    struct Case {
        const char* what;
        Bytes bytes;
    } cases[] = {
        {"negative group", cat({head(-1, 0, 1, 1, 0), f64(1)})},
        {"group beyond the limit", cat({head(CAudioParamStorage::kMaxGroupCount, 0, 1, 1, 0), f64(1)})},
        {"negative offset", cat({head(0, -3, 1, 1, 0), f64(1)})},
        {"offset beyond the limit", cat({head(0, 0x7ffffff0, 1, 1, 0), f64(1)})},
        {"negative count", head(0, 0, -1, 1, 0)},
        {"negative element size", cat({head(0, 0, 1, -2, 0), f64(1)})},
        {"unknown data type", cat({head(0, 0, 1, 1, 3), f64(1)})},
        {"string run beyond the item limit",
         cat({head(0, int32_t(CAudioParamStorage::kMaxGroupItems), 1, 1, 1), i32(1), table1})},
        {"string of element size 2", cat({head(0, 0, 1, 2, 1), i32(1), i32(1), table1})},
        {"count beyond the data", cat({head(0, 0, 1000, 1, 0), f64(1)})},
        {"index missing from the table", cat({head(0, 0, 1, 1, 1), i32(4), table1})},
        {"cut in the table", cat({head(0, 0, 1, 1, 1), i32(1), i32(1), i32(1), i32(1), i32(9)})},
        {"cut in the values", cat({head(0, 0, 2, 1, 0), f64(1), raw({0, 0})})},
    };
    for (const Case& c : cases) {
        CAudioParamChange record;
        CAudioParamChangeBuffer buffer;
        // A good record is loaded first, so that there is a state to lose: group 3 with the single
        // value 42.
        const Bytes good = cat({head(3, 1, 1, 1, 0), f64(42)});
        CMemoryReader first(good.data(), int32_t(good.size()));
        ASSERT_EQ(takeMessage(record.load(buffer, first, nullptr)), "");
        CMemoryReader reader(c.bytes.data(), int32_t(c.bytes.size()));
        // The buffer's address serves as a source that differs from null, so a source stored too
        // early would show up in the checks below.
        EXPECT_NE(takeMessage(record.load(buffer, reader, &buffer)), "") << c.what;
        EXPECT_EQ(record.group, 3) << c.what;
        EXPECT_EQ(record.source, nullptr) << c.what;
        EXPECT_EQ(doubles(record), std::vector<double>{42}) << c.what;
        // The buffer is checked on its own, since the record could look right while failed values
        // were left behind in it.
        EXPECT_EQ(buffer.values.count(), 1) << c.what;
    }
}

// ---- Folding ------------------------------------------------------------------------

struct Fold {
    // The first three fields describe the item, the next three the later change. The rest is the
    // expected result, which has no meaning when folds is false.
    int32_t itemOffset, itemCount;
    bool itemReplacing;
    int32_t offset, count;
    bool replacing;
    bool folds;
    int32_t newOffset, newCount;
    bool newReplacing;
    std::vector<double> values;  // the folded item's values
};

// An item at 2 with 3 elements covers 2 to 4. A change at 5 touches it and folds, while one at 6
// would leave element 5 unset and is refused. A replacing change cuts off everything behind its
// own run, so at element 0 it folds into an item at 4 despite the gap and leaves just its own
// value.
TEST(CAudioParamChangeItem, FoldsTouchingAndOverlappingRunsOnly)
{
    // Item values are 100 + element number, change values 200 + element number.
    const Fold cases[] = {
        {2, 3, false, 5, 2, false, true, 2, 5, false, {102, 103, 104, 205, 206}},
        {2, 3, false, 6, 2, false, false, 0, 0, false, {}},
        {2, 3, false, 3, 1, false, true, 2, 3, false, {102, 203, 104}},
        {2, 3, false, 3, 1, true, true, 2, 2, true, {102, 203}},
        {4, 2, false, 1, 2, false, false, 0, 0, false, {}},
        {4, 2, false, 2, 3, false, true, 2, 4, false, {202, 203, 204, 105}},
        {4, 2, true, 2, 2, false, true, 2, 4, true, {202, 203, 104, 105}},
        {4, 2, false, 1, 6, false, true, 1, 6, false, {201, 202, 203, 204, 205, 206}},
        {4, 2, false, 0, 1, true, true, 0, 1, true, {200}},
        {4, 9, false, 4, 0, true, true, 4, 0, true, {}},
    };
    for (const Fold& f : cases) {
        std::vector<double> own, later;
        for (int i = 0; i < f.itemCount; ++i) own.push_back(100 + f.itemOffset + i);
        for (int i = 0; i < f.count; ++i) later.push_back(200 + f.offset + i);
        CAudioParamChangeItem item(nullptr, changeOf(0, f.itemOffset, own, kDouble1, f.itemReplacing));
        const bool folded = item.merge(changeOf(0, f.offset, later, kDouble1, f.replacing));
        const std::string what = std::to_string(f.itemOffset) + "+" + std::to_string(f.itemCount) + " / " +
                                 std::to_string(f.offset) + "+" + std::to_string(f.count);
        ASSERT_EQ(folded, f.folds) << what;
        // After a refusal there is nothing more to compare, as the expected fields of such a row
        // are only fillers.
        if (!folded) continue;
        EXPECT_EQ(item.change.elementOffset, f.newOffset) << what;
        EXPECT_EQ(item.change.elementCount, f.newCount) << what;
        EXPECT_EQ(item.change.isReplacing, f.newReplacing) << what;
        EXPECT_EQ(doubles(item.change), f.values) << what;
    }
}

TEST(CAudioParamChangeItem, NeverFoldsAnotherLayoutGroupOrAWholeParameterChange)
{
    const std::vector<double> v = {1, 2};
    CAudioParamChangeItem item(nullptr, changeOf(0, 0, v, kDouble1));
    CAudioParamLayout single = kDouble1;
    // One flag is the whole difference, so this shows that the complete layout has to match and
    // not just type and element size.
    single.isSingleElement = true;
    CAudioParamData table;
    EXPECT_FALSE(item.merge(changeOf(0, 0, v, single)));
    EXPECT_FALSE(item.merge(changeOf(0, 0, v, kString1, false, &table)));
    EXPECT_FALSE(item.merge(changeOf(1, 0, v, kDouble1)));
    EXPECT_FALSE(item.merge(changeOf(CAudioParamChange::kWholeParameter, 0, v, kDouble1)));
    // Four refusals in a row must leave the item as it was made.
    EXPECT_EQ(doubles(item.change), v);
}

TEST(CAudioParamChangeItem, CopiesOwnItemsAndDropsTheOverwrittenOnes)
{
    CAudioParamData source;
    const std::vector<double> v = stringValues(source, {"a", "b", "c"});
    CAudioParamChangeItem item(nullptr, changeOf(0, 0, v, kString1, false, &source));
    source.clear();  // the item owns copies
    EXPECT_EQ(doubles(item.change), (std::vector<double>{1, 2, 3}));
    EXPECT_EQ(item.change.data, &item.ownData);
    CAudioParamData later;
    const std::vector<double> w = stringValues(later, {"x"});
    // Replaces from element 1 on: "x" takes the place of "b", and "c" falls behind the new end.
    ASSERT_TRUE(item.merge(changeOf(0, 1, w, kString1, true, &later)));
    EXPECT_EQ(item.ownData.count(), 2);  // "a" and "x": "b" overwritten, "c" cut off
    CAudioParamStorage s;
    s.resetLayout(kString1);
    s.applyChange(item.change);
    // Applying the item to an empty store shows that its indices still lead to the right strings
    // after two were dropped from its table.
    EXPECT_EQ(dump(s), "'a','x'");
}

// Random records of one group: applying the folded item must equal applying the item's
// old record and then every change folded into it, values and item count alike.
TEST(CAudioParamChangeItem, FoldedRecordEqualsTheChangesAppliedInSequence)
{
    // A fixed seed repeats the same rounds on each run with the same standard library, so a
    // reported round and step can be found again.
    std::mt19937 rng(20240611);
    // Both bounds are included, so pick(0, 3) == 0 holds in about one case out of four.
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    int folds = 0, chains = 0;
    for (int round = 0; round < 3000; ++round) {
        const bool strings = pick(0, 1) == 1;
        // String parameters keep one component per element, as a larger size is refused on
        // loading. Number parameters get one or two.
        const CAudioParamLayout layout = strings ? kString1 : layoutOf(pick(1, 2));
        const int32_t es = layout.elementSize;
        const int32_t group = pick(0, 2);
        // Changes refer to their table and values by pointer, so both are kept until the round
        // ends. Tables sit behind unique_ptr, which keeps their addresses when the vector grows.
        std::vector<std::unique_ptr<CAudioParamData>> tables;
        std::vector<std::vector<double>> valueSets;
        // A round makes at most six changes: template, group, first and three later ones. Eight
        // places mean that the outer vector does not have to move its contents.
        valueSets.reserve(8);
        auto makeChange = [&](int32_t g, int32_t offset, int32_t count, bool replacing) {
            tables.push_back(std::make_unique<CAudioParamData>());
            std::vector<double> values;
            // The count is in elements, and each has es components.
            for (int32_t i = 0; i < count * es; ++i)
                values.push_back(strings ? double(tables.back()->addString(CString::fromInt(pick(0, 999))))
                                         : double(pick(-50, 50)));
            valueSets.push_back(values);
            return changeOf(g, offset, valueSets.back(), layout, replacing, tables.back().get());
        };

        // A start with a template of 0 to 3 elements and a group of random length.
        CAudioParamStorage start;
        start.resetLayout(layout);
        const int32_t templateElements = pick(0, 3);
        // A change of the whole parameter sets the template. It supplies elements that a later
        // change skips over, which is where a wrong fold would show.
        if (templateElements) start.applyChange(makeChange(CAudioParamChange::kWholeParameter, 0, templateElements, false));
        // Half of the rounds leave the group without values of its own, so the first change meets
        // a missing group as well.
        if (pick(0, 1)) start.applyChange(makeChange(group, 0, pick(0, 6), true));

        const CAudioParamChange first = makeChange(group, pick(0, 8), pick(0, 5), pick(0, 3) == 0);
        CAudioParamChangeItem item(nullptr, first);
        CAudioParamStorage sequence;
        // Both sides start from the same copy. The sequence keeps growing over the steps, while
        // the folded store is built anew from start each time.
        sequence.assign(start);
        sequence.applyChange(first);
        for (int step = 0; step < 3; ++step) {
            const CAudioParamChange later = makeChange(group, pick(0, 8), pick(0, 5), pick(0, 3) == 0);
            // A refused change ends the round: folding the next one would move it ahead of the
            // change that was left out.
            if (!item.merge(later)) break;
            ++folds;
            // From the second step on, the item is itself the result of a fold.
            if (step) ++chains;
            sequence.applyChange(later);
            CAudioParamStorage folded;
            folded.assign(start);
            folded.applyChange(item.change);
            ASSERT_EQ(dump(folded), dump(sequence)) << "round " << round << " step " << step;
            // Equal text is not enough, as strings no longer in use would not show in the dump but
            // would still be counted here.
            ASSERT_EQ(folded.data.count(), sequence.data.count()) << "round " << round << " step " << step;
        }
    }
    // The rounds must actually exercise folding, and folding into folded items.
    EXPECT_GT(folds, 1000);
    EXPECT_GT(chains, 300);
}

// ---- Change lists -------------------------------------------------------------------

CAudioParamEntry* entryOf(int& tag) { return reinterpret_cast<CAudioParamEntry*>(&tag); }

int itemCount(const CAudioParamChangeList& list)
{
    int n = 0;
    // Counts by walking the links, so it also shows that the chain is whole after items were moved
    // or folded.
    for (CAudioParamChangeItem* i = list.first(); i; i = i->next) ++n;
    return n;
}

// Room for the audio side's group: made for what the change leaves behind, kept when large
// enough, and the larger one stays with a fold.
TEST(CAudioParamChangeItem, RoomCoversWhatTheChangeLeavesAndFollowsFolds)
{
    // Only the address is used: entryOf turns it into an entry pointer, which serves to tell
    // entries apart and must not be read through.
    int a = 0;
    const std::vector<double> one = {1}, many(600, 2.0), two = {1, 2};
    CAudioParamChangeItem single(entryOf(a), changeOf(0, 0, one, kDouble1));
    single.prepareRoom();
    EXPECT_EQ(single.room, nullptr) << "a group always has room for one component";
    CAudioParamChangeItem big(entryOf(a), changeOf(0, 10, many, kDouble1));
    big.prepareRoom();
    ASSERT_NE(big.room, nullptr);
    // The group has to reach from element 0 to the end of the change, so 10 skipped elements and
    // 600 new ones need room for 610 doubles.
    EXPECT_GE(CMemPool::capacityOf(big.room), 610 * sizeof(double));
    void* const made = big.room;
    big.prepareRoom();
    EXPECT_EQ(big.room, made) << "already large enough";

    CAudioParamChangeList list, source;
    list.appendChange(entryOf(a), changeOf(0, 0, two, kDouble1));
    list.prepareRooms();
    // Starts at element 2, right behind the two elements in the list, so the merge folds it into
    // one item of 602 elements.
    source.appendChange(entryOf(a), changeOf(0, 2, many, kDouble1));
    source.prepareRooms();
    void* const larger = source.first()->room;
    list.mergeList(source);
    ASSERT_EQ(itemCount(list), 1);
    // The room comes from the source item, because the one made for two elements could not hold
    // the result.
    EXPECT_EQ(list.first()->room, larger);
    EXPECT_EQ(list.first()->change.elementCount, 602);

    CAudioParamChangeItem later(entryOf(a), changeOf(0, 0, many, kDouble1));
    later.prepareRoom();
    void* const laterRoom = later.room;
    // The last argument offers the room of later for the fold. It was made for 600 elements, while
    // the list's item already has room for 602, so nothing changes hands.
    EXPECT_TRUE(list.mergeChange(entryOf(a), later.change, 0, &later));
    EXPECT_EQ(list.first()->room, larger) << "the item's own room was the larger";
    // The offered item keeps its room when it is not taken, so no room ends up with two owners.
    EXPECT_EQ(later.room, laterRoom);
}

TEST(CAudioParamChangeList, WholeParameterItemsStopFoldingIntoEarlierItems)
{
    int a = 0, b = 0;
    const std::vector<double> v = {1}, w = {2};
    CAudioParamChangeList list;
    list.appendChange(entryOf(a), changeOf(1, 0, v, kDouble1));
    list.appendChange(entryOf(b), changeOf(1, 0, v, kDouble1));
    // The item for this entry is not the last in the list. Items of other entries in between do
    // not prevent a fold, since they touch different parameters.
    EXPECT_TRUE(list.mergeChange(entryOf(a), changeOf(1, 1, w, kDouble1)));
    EXPECT_EQ(list.first()->change.elementCount, 2);
    // A refusal adds nothing to the list. Appending the change is left to the caller, as the next
    // step shows.
    EXPECT_FALSE(list.mergeChange(entryOf(a), changeOf(CAudioParamChange::kWholeParameter, 0, w, kDouble1)));

    list.appendChange(entryOf(a), changeOf(CAudioParamChange::kWholeParameter, 0, w, kDouble1));
    // Folding this into the first item would place it before the whole-parameter change, although
    // it came later.
    EXPECT_FALSE(list.mergeChange(entryOf(a), changeOf(1, 0, w, kDouble1)));
    EXPECT_TRUE(list.mergeChange(entryOf(b), changeOf(1, 1, w, kDouble1)));  // other entries unaffected
    // The items are one for each entry and the whole-parameter change. Both successful merges went
    // into existing items.
    EXPECT_EQ(itemCount(list), 3);
}

TEST(CAudioParamChangeList, MergeListFoldsWhereItCanAndEmptiesTheSource)
{
    int a = 0, b = 0;
    const std::vector<double> v = {1, 2}, w = {3};
    CAudioParamChangeList destination, source;
    destination.appendChange(entryOf(a), changeOf(0, 0, v, kDouble1));
    destination.appendChange(entryOf(b), changeOf(0, 0, v, kDouble1));
    source.appendChange(entryOf(a), changeOf(0, 2, w, kDouble1));                               // folds into a/0
    source.appendChange(entryOf(b), changeOf(0, 5, w, kDouble1));                               // gap: appended
    source.appendChange(entryOf(a), changeOf(CAudioParamChange::kWholeParameter, 0, w, kDouble1));  // appended
    source.appendChange(entryOf(a), changeOf(0, 0, w, kDouble1));  // behind the whole change: appended
    source.appendChange(entryOf(a), changeOf(0, 1, w, kDouble1));  // folds into the item just appended
    // Source items are taken in order, and each is tried against the list as it stands by then,
    // including items appended a moment ago.
    destination.mergeList(source);
    EXPECT_TRUE(source.isEmpty());
    // Two items at the start and five in the source, of which two fold, leave 2 + 3.
    EXPECT_EQ(itemCount(destination), 5);
    EXPECT_EQ(doubles(destination.first()->change), (std::vector<double>{1, 2, 3}));
    // The last two source items touch at element 1 and have become one, behind the whole-parameter
    // change.
    EXPECT_EQ(destination.last()->change.elementCount, 2);
    EXPECT_EQ(destination.last()->change.group, 0);

    CAudioParamChangeList empty, more;
    more.appendChange(entryOf(a), changeOf(0, 0, w, kDouble1));
    // With no item to fold into, the source's item is taken over as it is.
    empty.mergeList(more);
    EXPECT_EQ(itemCount(empty), 1);
    // Unlike mergeList this never folds: the first item of each list concerns the same entry and
    // group, yet 1 + 5 gives 6.
    empty.appendList(destination);
    EXPECT_EQ(itemCount(empty), 6);
    EXPECT_TRUE(destination.isEmpty());
    // The order is kept, so the last item of the appended list is also the last one here.
    EXPECT_EQ(empty.last()->change.elementCount, 2);
}

}  // namespace
