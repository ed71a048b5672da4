/*
 * Drives a parameter entry through declaration, changes, resets, undo, saving, loading and
 * watching, and compares its stores as text. In that text a comma separates elements and a
 * semicolon groups. An entry has control values, read through values(), and audio values, read
 * through audioValues(). While the audio side is inactive a change reaches both at once; after
 * setActive(true) it is delivered by processBlock(), whose result lists what arrived. Tests that
 * compare that list therefore call drain() and setActive(true) first.
 */
#include <gtest/gtest.h>

#include "Audio/CAudioParamChange.h"
#include "Audio/CAudioParamDef.h"
#include "Audio/CAudioParamUndoData.h"
#include "Audio/CAudioParamWatcher.h"
#include "Core/CByteBuffer.h"
#include "ParamEntryFixture.h"

using namespace qeltest;
using qel::CAudioParamChange;
using qel::CAudioParamChangeContext;
using qel::CAudioParamLayout;

namespace {

class ParamEntryTest : public ParamEntryFixture {};

TEST_F(ParamEntryTest, SetInfoFillsCurrentResetAndAudioValues)
{
    // The default text fills three stores: the current values, the values a reset returns to, and
    // the audio side's copy.
    qel::CAudioParamEntry* e = param("plugin.p", "1,2;3");
    EXPECT_EQ(dump(e->values()), "1,2;3");
    EXPECT_EQ(dump(e->resetValues()), "1,2;3");
    EXPECT_EQ(dump(e->audioValues()), "1,2;3");  // applied directly
    EXPECT_EQ(processBlock().size(), 0u);

    // A second description of the same declaration and layout keeps the values.
    std::vector<double> v = {9};
    // The final true ends the group where the change ends, so "1,2" becomes "9". Without it the
    // old second element would stay.
    e->setValue(changeOf(0, 0, v, layoutOf(1), true), nullptr, {});
    // The new description carries the default 5. Had it been taken as a fresh start, the values
    // would now read "5" and not "9;3".
    e->setInfo(describeParam("plugin.p", "5"), nullptr, {});
    EXPECT_EQ(dump(e->values()), "9;3");
}

// A change that starts beyond the end of its group must not leave a hole. A missing element k
// takes template element k, or element 0 where the template is shorter, so 2 becomes 12 while 3
// and 4 become 10. In the delivered text "1/2+4" stands for group 1, first element 2, four
// elements: the three filled ones and the change itself.
TEST_F(ParamEntryTest, ChangePastTheEndIsWidenedWithTemplateElements)
{
    qel::CAudioParamEntry* e = param("plugin.w", "10,11,12;0,1");
    // Draining comes before activation so that the exact list compared below holds only the change
    // made in this test.
    drain();
    setActive(true);
    std::vector<double> v = {7};
    // Group 1 holds 2 elements: elements 2, 3, 4 come from the template (10, 11, 12), 5 from the change.
    e->setValue(changeOf(1, 5, v, layoutOf(1)), nullptr, {});
    EXPECT_EQ(dump(e->values()), "10,11,12;0,1,12,10,10,7") << "template element 2, then element 0 where it is shorter";
    // The audio side receives the widened change, not the original.
    EXPECT_EQ(processBlock(), std::vector<std::string>{"plugin.w:1/2+4"});
    EXPECT_EQ(dump(e->audioValues()), dump(e->values()));

    // A whole-parameter change is never widened.
    std::vector<double> w = {4, 5};
    // The start element 3 and the two values come out as they went in, "3+2", with 9999 in place
    // of a group number.
    CAudioParamChange whole = changeOf(CAudioParamChange::kWholeParameter, 3, w, layoutOf(1), true);
    e->setValue(whole, nullptr, {});
    EXPECT_EQ(processBlock(), std::vector<std::string>{"plugin.w:9999/3+2"});
}

TEST_F(ParamEntryTest, StringWideningCopiesTemplateItems)
{
    qel::CAudioParamEntry* e = param("plugin.s", "a,b", 1, CAudioParamLayout::kString);
    qel::CAudioParamData table;
    // The change carries numbers even for strings. They refer to items in the table, so the table
    // has to be passed along with them.
    std::vector<double> v = stringValues(table, {"z"});
    e->setValue(changeOf(0, 4, v, layoutOf(1, CAudioParamLayout::kString), false, &table), nullptr, {});
    // The template "a,b" has no elements 2 and 3, so both take its first string.
    EXPECT_EQ(dump(e->values()), "'a','b','a','a','z'");
}

TEST_F(ParamEntryTest, TypedSettersRespectDataTypeAndElements)
{
    qel::CAudioParamEntry* num = param("plugin.n", "1,2,3");
    num->setDouble(0, nullptr, nullptr, 8);
    EXPECT_EQ(dump(num->values()), "8") << "setDouble leaves one element";
    // A setter of the wrong type is ignored without an error, in both directions: here a string on
    // a number, below a number on a string parameter.
    num->setString(0, 0, "x", nullptr, nullptr, {});
    EXPECT_EQ(dump(num->values()), "8") << "a string on a numeric parameter changes nothing";

    qel::CAudioParamEntry* str = param("plugin.t", "a,b,c,d", 1, CAudioParamLayout::kString);
    str->setString(0, 3, "D", nullptr, nullptr, {});
    EXPECT_EQ(dump(str->values()), "'a','b','c','D'");
    str->setDouble(0, nullptr, nullptr, 1);
    EXPECT_EQ(dump(str->values()), "'a','b','c','D'");
    {
        // getString() is called with the lock held. The inner block releases it before the test
        // goes on to another entry.
        qel::CAudioParamLock lock(str, nullptr);
        EXPECT_EQ(utf8Of(str->getString(0, 3)), "D");
        EXPECT_EQ(utf8Of(str->getString(0, 9)), "a") << "beyond the group: the template's first";
        EXPECT_EQ(utf8Of(num->getString(0, 0)), "") << "not a string parameter";
    }

    // Asking for an undeclared name still yields an entry. It has no layout, so setDouble() has
    // nothing to store into and must not invent one.
    qel::CAudioParamEntry* undeclared = collector->getParam("plugin.none");
    undeclared->setDouble(0, nullptr, nullptr, 3);
    EXPECT_FALSE(undeclared->values().hasLayout);
}

TEST_F(ParamEntryTest, ResetValueCases)
{
    qel::CAudioParamEntry* e = param("plugin.r", "1,2;3");
    std::vector<double> four = {9, 9};
    // Two groups are declared. The loop replaces those and then adds groups 2 and 3 one after the
    // other, so the reset meets more groups than it has values for.
    for (int g = 0; g < 4; ++g) e->setValue(changeOf(g, 0, four, layoutOf(1), true), nullptr, {});
    EXPECT_EQ(dump(e->values()), "9,9;9,9;9,9;9,9");
    // The reset store has 2 groups: those return, the other 2 become empty.
    e->resetValue(-1, -1, nullptr, {}, false);
    EXPECT_EQ(dump(e->values()), "1,2;3;;");

    std::vector<double> one = {5};
    e->setValue(changeOf(1, 0, one, layoutOf(1), true), nullptr, {});
    // Group 1 is "5" and its reset group holds only one element. Filling up to element 3 uses the
    // template "1,2": element 1 gets 2, and elements 2 and 3 fall back to the first value, 1.
    e->resetValue(1, 3, nullptr, {}, false);
    EXPECT_EQ(dump(e->values()), "1,2;5,2,1,1;;") << "gap from the template, element 3 from the template too";
    // With the last argument true, element 1 goes from 2 to 1, the reset value at (0, 0), and its
    // neighbours stay as they are.
    e->resetValue(1, 1, nullptr, {}, true);
    EXPECT_EQ(dump(e->values()), "1,2;5,1,1,1;;") << "useFirst: the reset value at (0, 0)";
    e->resetValue(7, -1, nullptr, {}, false);
    EXPECT_EQ(dump(e->values()), "1,2;5,1,1,1;;") << "a group beyond the count does nothing";
}

// A template may grow only at its end, one element at a time. With two elements, index 2 is
// accepted, while index 3 would leave a gap and is refused with a console line that names the
// expected index.
TEST_F(ParamEntryTest, LoadDefaultValueGrowsTemplateOnlyByOne)
{
    qel::CAudioParamEntry* e = param("plugin.d", "4,5");
    CCaptureConsole console;
    e->loadDefaultValue(CAudioParamChange::kWholeParameter, 3, true, nullptr, {});
    ASSERT_EQ(console.lines.size(), 1u);
    EXPECT_EQ(console.lines[0], "Unexpected Element 3 (expected 2), param 'plugin.d'. // plugin.d");
    EXPECT_EQ(dumpTemplate(e->values()), "4 5");

    e->loadDefaultValue(CAudioParamChange::kWholeParameter, 2, true, nullptr, {});
    EXPECT_EQ(dumpTemplate(e->values()), "4 5 4") << "declared group 0 has no element 2: its element 0";
    // The values now have three elements: they follow the grown template and not the two declared
    // ones.
    e->loadDefaultValue(-1, -1, false, nullptr, {});
    EXPECT_EQ(dump(e->values()), "4,5,4");
}

TEST_F(ParamEntryTest, UndoRecordsOnlyStorableOrPersistentParameters)
{
    qel::CAudioParamEntry* plain = param("plugin.plain", "1");
    qel::CAudioParamEntry* kept = param("plugin.kept", "1", 1, CAudioParamLayout::kDouble, "storable");
    qel::CAudioParamUndoData undo("Edit", false, -1);
    std::vector<double> v = {2};
    // Both changes use this same context, so the "storable" flag in the declaration is the only
    // thing that decides which of them is recorded.
    const CAudioParamChangeContext context{&undo, nullptr, false};
    plain->setValue(changeOf(0, 0, v, layoutOf(1), true), nullptr, context);
    kept->setValue(changeOf(0, 0, v, layoutOf(1), true), nullptr, context);
    EXPECT_EQ(undo.findParam("plugin.plain"), nullptr);
    ASSERT_NE(undo.findParam("plugin.kept"), nullptr);
    // Only the recorded entry goes back to 1. The plain one keeps its 2, because the undo data
    // knows nothing of it.
    undo.undo(collector);
    EXPECT_EQ(dump(kept->values()), "1");
    EXPECT_EQ(dump(plain->values()), "2");
}

TEST_F(ParamEntryTest, ValueBlockRoundTripAndFailedRead)
{
    qel::CAudioParamEntry* e = param("plugin.b", "1,2;3");
    std::vector<double> v = {7, 8, 9};
    e->setValue(changeOf(1, 0, v, layoutOf(1), true), nullptr, {});
    qel::CByteBuffer block;
    // Group -1 writes all groups. A group number, as further down, writes only that one.
    e->saveValueBlock(block, nullptr, -1);
    ASSERT_GT(block.length(), 0);

    qel::CAudioParamEntry* other = param("plugin.b2", "0");
    drain();
    setActive(true);
    // The receiving entry was declared with a single element and takes its shape from the block.
    // The audio side gets one change for each group, both starting at element 0.
    ASSERT_EQ(other->loadValueBlock(block, nullptr, false, {}, -1), nullptr);
    EXPECT_EQ(dump(other->values()), "1,2;7,8,9");
    EXPECT_EQ(processBlock(), (std::vector<std::string>{"plugin.b2:0/0+2", "plugin.b2:1/0+3"}));

    // A cut block fails and leaves values and the audio side alone.
    qel::CByteBuffer cut;
    // The last three bytes are missing, so the block begins well and fails only while it is being
    // read. Nothing may be applied before the whole block has been read, or the values would be
    // left half replaced.
    cut.assignBytes(block.data(), block.length() - 3);
    qel::CError* err = other->loadValueBlock(cut, nullptr, false, {}, -1);
    EXPECT_NE(err, nullptr);
    // The caller owns the returned error and has to release it.
    qel::CError::release(err);
    EXPECT_EQ(dump(other->values()), "1,2;7,8,9");
    EXPECT_TRUE(processBlock().empty());

    // One element of a single-group block lands at the given element.
    qel::CByteBuffer single;
    e->saveValueBlock(single, nullptr, 1);
    // The block holds group 1, "7,8,9", and only its first element is taken, to group 0, element
    // 4. Elements 2 and 3 are filled with 0, the receiving entry's own default.
    ASSERT_EQ(other->loadValueBlock(single, nullptr, false, {}, 0, 4, false), nullptr);
    EXPECT_EQ(dump(other->values()), "1,2,0,0,7;7,8,9");
}

TEST_F(ParamEntryTest, WatcherMasksOnAttach)
{
    // The mask has one bit for each group. With three groups, -1 selects all of them, 1 + 2 + 4 =
    // 7, group 1 gives 2, and group 5 does not exist and gives 0.
    qel::CAudioParamEntry* e = param("plugin.m", "0;0;0");
    uint8_t dirty = 0;
    // The starting value matches no row, so a mask that is never written shows up in the first
    // round.
    int32_t mask = -1;
    const qel::CAudioParamStorage* store = nullptr;
    struct Row {
        int32_t group;
        int32_t mask;
    } rows[] = {{-1, 7}, {1, 2}, {5, 0}};
    for (const Row& r : rows) {
        qel::CAudioParamWatcher* w = e->addWatcher(&store, &dirty, &mask, r.group, -1);
        ASSERT_NE(w, nullptr);
        EXPECT_EQ(mask, r.mask) << r.group;
        EXPECT_EQ(store, &e->audioValues());
        // The watcher was given the addresses of these local variables, which the next round uses
        // again, so it is removed before another one is attached.
        e->removeWatcher(w);
    }
    EXPECT_EQ(dirty, 0) << "attaching never marks";
}

TEST_F(ParamEntryTest, RemapFindsDeclarationInSharedTree)
{
    // The entry's name starts with "plugin" while its declaration is found under "audio" in the
    // shared tree. Remapping swaps that first part, so "plugin.modMain.meter-rmstime" is looked up
    // as "audio.modMain.meter-rmstime".
    qel::CObject* audio = shared->findChild("audio");
    qel::CObject* modMain = build<qel::CObject>(audio, "core:object", "modMain", {});
    build<qel::CAudioParamDef>(modMain, "audio:param", "meter-rmstime",
                               {{"element-size", "1"}, {"def-values", "300"}, {"converter", "shared::audio.paramcvt.real"},
                                {"min-values", "0"}, {"max-values", "1000"}});
    qel::CAudioParamEntry* e = collector->getParam("plugin.modMain.meter-rmstime");
    // The name does not begin with "other", so the call reports false and the entry is still free
    // for the next try.
    EXPECT_FALSE(e->setInfoByRemap("other", "audio", nullptr, {}));
    EXPECT_TRUE(e->setInfoByRemap("plugin", "audio", nullptr, {}));
    ASSERT_NE(e->info(), nullptr);
    EXPECT_EQ(dump(e->values()), "300");
    // Here the first part matches, but no such declaration exists under modMain, which is reported
    // as false as well.
    EXPECT_FALSE(collector->getParam("plugin.modMain.nothing")->setInfoByRemap("plugin", "audio", nullptr, {}));
}

}  // namespace
