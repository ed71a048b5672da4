// Undo history: the record limit, adding, folding gestures, undo and redo by position, the
// redo branch, snapshots of strings and of groups that did not exist, and parking.
#include <gtest/gtest.h>

#include "ParamRegistryFixture.h"

using namespace qel;
using namespace qeltest;

namespace {

class CAudioParamUndoTest : public ParamRegistryFixture {
protected:
    void SetUp() override
    {
        ParamRegistryFixture::SetUp();
        buildInstance();
    }

    // One finished record that sets gain (or another parameter) to each value in turn.
    void edit(const char* title, std::vector<double> values, bool mergeable = false, int32_t mergeId = -1,
              const char* rel = "gain")
    {
        auto* record = new CAudioParamUndoData(title, mergeable, mergeId);
        for (double v : values) setNum(rel, v, record);
        undo->addUndoData(record);
    }
};

TEST_F(CAudioParamUndoTest, LimitComesFromUndoCountMax)
{
    const std::pair<const char*, int32_t> rows[] = {{"2", 4}, {"4", 4}, {nullptr, 4}, {"5", 5}, {"32", 32}};
    for (const auto& [attr, limit] : rows) {
        AttrList attrs = {{"param-collector", "^param-collector"}};
        if (attr) attrs.push_back({"undo-count-max", attr});
        auto* u = build<CTestUndo>(plugin, "regtest:undo", "other-undo", attrs);
        ASSERT_NE(u, nullptr);
        EXPECT_EQ(u->getUndoCountMax(), limit) << (attr ? attr : "missing");
        u->release();
    }

    int32_t position = -1;
    EXPECT_EQ(history(&position), std::vector<std::string>{"Undo history start"});
    EXPECT_EQ(position, 0);

    for (int i = 0; i < 33; ++i) edit(("r" + std::to_string(i)).c_str(), {double(i + 1)});
    const std::vector<std::string> titles = history(&position);
    ASSERT_EQ(titles.size(), 33u);
    EXPECT_EQ(titles[1], "r1");  // r0 went
    EXPECT_EQ(titles[32], "r32");
    EXPECT_EQ(position, 32);
    // All the way back ends at the state before r1, not before r0.
    undo->setHistoryPos(0, true);
    EXPECT_EQ(num("gain"), 1.0);
}

TEST_F(CAudioParamUndoTest, UndoRedoFoldAndRedoBranch)
{
    // A drag of one gesture: two records of merge id 7 fold into one entry.
    edit("Gain", {1, 2}, true, 7);
    edit("Gain", {3}, true, 7);
    int32_t position = -1;
    EXPECT_EQ(history(&position), (std::vector<std::string>{"Undo history start", "Gain"}));
    EXPECT_EQ(position, 1);
    const int announced = undo->announced;
    undo->setHistoryPos(0, true);
    EXPECT_EQ(num("gain"), 0.0);
    undo->setHistoryPos(1, true);
    EXPECT_EQ(num("gain"), 3.0);
    EXPECT_EQ(undo->announced, announced + 2);

    // Another gesture id, or a record that is not mergeable, does not fold.
    edit("Other id", {4}, true, 8);
    edit("Plain", {5});
    EXPECT_EQ(history(&position).size(), 4u);
    EXPECT_EQ(position, 3);

    // Out of range or current: nothing happens and nothing is announced.
    const int before = undo->announced;
    for (int32_t request : {9, -1, 3}) undo->setHistoryPos(request, true);
    EXPECT_EQ(undo->announced, before);
    EXPECT_EQ(num("gain"), 5.0);

    // Back to 1; a record of merge id 7 folds into record 1 and the redo branch stays.
    undo->setHistoryPos(1, true);
    EXPECT_EQ(num("gain"), 3.0);
    edit("Gain again", {6}, true, 7);
    EXPECT_EQ(history(&position).size(), 4u);
    EXPECT_EQ(position, 1);
    undo->setHistoryPos(0, false);
    EXPECT_EQ(num("gain"), 0.0);
    undo->setHistoryPos(1, false);
    EXPECT_EQ(num("gain"), 6.0);

    // A record that does not fold drops the redo branch.
    edit("Branch", {7});
    EXPECT_EQ(history(&position), (std::vector<std::string>{"Undo history start", "Gain", "Branch"}));
    EXPECT_EQ(position, 2);

    // A record that changed nothing is discarded without an announcement.
    const int quiet = undo->announced;
    undo->addUndoData(new CAudioParamUndoData("Nothing", false, -1));
    EXPECT_EQ(history().size(), 3u);
    EXPECT_EQ(undo->announced, quiet);
}

TEST_F(CAudioParamUndoTest, DifferentShapesDoNotFold)
{
    // Same gesture id, but the group ends with one element more.
    edit("Pairs", {1}, true, 3, "io-params.ms-pairs");
    auto* record = new CAudioParamUndoData("Pairs", true, 3);
    std::vector<double> two{1, 1};
    CAudioParamChange c = changeOf(0, 0, two, layoutOf(1), true);
    param("io-params.ms-pairs")->setValue(c, nullptr, {record, nullptr, false});
    undo->addUndoData(record);
    EXPECT_EQ(history().size(), 3u);
    EXPECT_EQ(dumpValues("io-params.ms-pairs"), "1,1");
    undo->setHistoryPos(1, true);
    EXPECT_EQ(dumpValues("io-params.ms-pairs"), "1");
    undo->setHistoryPos(0, true);
    EXPECT_EQ(dumpValues("io-params.ms-pairs"), "0,0,0,0");
}

TEST_F(CAudioParamUndoTest, SnapshotsOfStringsAndNewGroups)
{
    // A group that did not exist before the record comes back empty, not removed.
    auto* record = new CAudioParamUndoData("Group 2", false, -1);
    std::vector<double> v{4, 5};
    CAudioParamChange c = changeOf(2, 0, v, layoutOf(1), true);
    param("io-params.ms-pairs")->setValue(c, nullptr, {record, nullptr, false});
    // Strings are copied into the record: the store's items may go.
    param("instance-name")->setString(0, 0, "Second", this, nullptr, {record, nullptr, false});
    param("instance-name")->setString(0, 0, "Third", this, nullptr, {record, nullptr, false});
    undo->addUndoData(record);
    EXPECT_EQ(dumpValues("io-params.ms-pairs"), "0,0,0,0;;4,5");
    EXPECT_EQ(text("instance-name"), "Third");

    undo->setHistoryPos(0, true);
    EXPECT_EQ(dumpValues("io-params.ms-pairs"), "0,0,0,0;;");
    EXPECT_EQ(text("instance-name"), "VIRN");
    // Undo and redo reach the audio side in one hand-over.
    runSubBlock();
    EXPECT_EQ(dump(param("io-params.ms-pairs")->audioValues()), "0,0,0,0;;");
    undo->setHistoryPos(1, true);
    EXPECT_EQ(text("instance-name"), "Third");
    EXPECT_EQ(dumpValues("io-params.ms-pairs"), "0,0,0,0;;4,5");
    runSubBlock();
    EXPECT_EQ(dump(param("io-params.ms-pairs")->audioValues()), "0,0,0,0;;4,5");

    // A parameter that is neither storable nor persistent is never recorded.
    auto* plainRecord = new CAudioParamUndoData("Plain", false, -1);
    setNum("plain", 9, plainRecord);
    EXPECT_EQ(plainRecord->snapshotCount(), 0);
    delete plainRecord;
}

TEST_F(CAudioParamUndoTest, ParkedHistoriesSwapCopyAndClear)
{
    edit("One", {1});
    edit("Two", {2});
    CAudioParamUndoHistory* parked = nullptr;
    undo->copyHistory(&parked);
    ASSERT_NE(parked, nullptr);
    EXPECT_EQ(parked->count(), 2);
    EXPECT_EQ(parked->position, 2);

    // The copy is deep: undoing it later restores its own snapshots.
    undo->clearHistory();
    EXPECT_EQ(history().size(), 1u);
    edit("Three", {3});
    undo->swapHistory(&parked, &parked);
    int32_t position = -1;
    EXPECT_EQ(history(&position), (std::vector<std::string>{"Undo history start", "One", "Two"}));
    EXPECT_EQ(position, 2);
    ASSERT_NE(parked, nullptr);
    EXPECT_EQ(parked->count(), 1);
    undo->setHistoryPos(0, true);
    EXPECT_EQ(num("gain"), 0.0);
    delete parked;
}

}  // namespace
