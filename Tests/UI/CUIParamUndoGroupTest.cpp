// The undo group against a real instance: one step for the edits of several UI parameters,
// titled after what changed and in which groups, removed when nothing changed, and removed
// when the group goes.
#include <gtest/gtest.h>

#include "UI/CUIParamUndoGroup.h"
#include "UIParamTestSupport.h"

using namespace qel;
using namespace qeltest;

namespace {

// Runs edit gestures on UI parameters through an undo group and compares the undo titles of a live
// instance before and after. The fixture sets up two group names, three bridges and a handler
// whose five parameters differ in bridge and group selector. A gesture attaches parameters to the
// group, begins their changes, writes, submits and only then ends the changes. Submitting closes
// the group's open step and opens the next, so a group keeps a pending step until it is destroyed.
class UIParamUndoGroup : public UIParamFixture {
protected:
    void SetUp() override
    {
        UIParamFixture::SetUp();
        int32_t i = 0;
        // Group 0 is named "A" and group 1 "B"; these are the names in brackets at the end of the
        // expected titles.
        for (const char* n : {"A", "B"}) param("io-params.group-names")->setString(0, i++, CString(n), this, nullptr, {});
        bridgeTo("freq");
        bridgeTo("bands");
        bridgeTo("single");
        // A parameter without a group-selector works on group A and one with "1" on group B, so
        // freqA and freqB share a bridge but write different groups.
        probe = handler("h", {uiParam("freqA", {{"bridge", "ui.freq-bridge"}}),
                              uiParam("bandsA", {{"bridge", "ui.bands-bridge"}}),
                              uiParam("freqB", {{"bridge", "ui.freq-bridge"}, {"group-selector", "1"}}),
                              uiParam("single", {{"bridge", "ui.single-bridge"}, {"group-selector", "1"}}),
                              uiParam("bandsBwritesA", {{"bridge", "ui.bands-bridge"}, {"group-selector", "1"}})});
    }
    // A gesture as a control makes it: attach, begin without undo of their own, write, submit.
    void gesture(CUIParamUndoGroup& group, const std::vector<std::string>& attached, const std::vector<std::string>& written,
                 const char* title)
    {
        for (const std::string& name : attached) {
            CUIParam* p = probe->param(name.c_str());
            group.addUIParam(p);
            p->beginChange(false, -1, nullptr, true);
        }
        for (const std::string& name : written) {
            CUIParam* p = probe->param(name.c_str());
            CUIParamValue v = p->getValue(0);
            // Moves on from the current value, so the write is a real change whatever earlier
            // cases left behind.
            v[0] += 1;
            // This one addresses group 0 although its own group is 1.
            EXPECT_EQ(errorText(p->setValue(0, name == "bandsBwritesA" ? 0 : -1, v)), "");
        }
        group.submit(CString(title));
        // Walks the same list as the begins, so a name attached twice is begun twice and ended
        // twice.
        for (const std::string& name : attached) probe->param(name.c_str())->endChange();
        editor.poll();
    }
    CHandlerProbe* probe = nullptr;
};

TEST_F(UIParamUndoGroup, TitlesTheStepAfterWhatChangedAndWhere)
{
    // When freqA and bandsA are both written, the given title stands with the group after it: "T
    // (A)". With an empty title the name comes from freqA, which was attached first although
    // bandsA was written first.
    const struct {
        const char* name;
        std::vector<std::string> attached, written;
        const char* title;
        const char* expected;  // the newest title; "" when no step was kept
    } kCases[] = {
        {"nothing written", {"freqA", "bandsA"}, {}, "T", ""},
        {"one changed, a given title", {"freqA", "bandsA"}, {"freqA"}, "T", "Frequency change (A)"},
        {"two changed", {"freqA", "bandsA"}, {"freqA", "bandsA"}, "T", "T (A)"},
        {"two changed, no title", {"freqA", "bandsA"}, {"bandsA", "freqA"}, "", "Frequency change (A)"},
        {"two groups in name order", {"freqB", "bandsA"}, {"freqB", "bandsA"}, "T", "Bands change (A) (B)"},
        {"attached twice, listed once", {"freqA", "freqA"}, {"freqA"}, "T", "Frequency change (A)"},
        {"only single-group parameters", {"single"}, {"single"}, "T", "Single change"},
        {"the parameter's own group names it", {"bandsBwritesA"}, {"bandsBwritesA"}, "T", "Bands change (B)"},
    };
    // The cases share one instance and their steps stay, so the titles are counted anew for each
    // case.
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        CUIParamUndoGroup group;
        group.init(client);
        const size_t before = undoTitles().size();
        // Read before the gesture, because submitting gives the group a new id; afterwards this
        // step must be closed and the new one pending.
        const int32_t step = group.undoId();
        gesture(group, c.attached, c.written, c.title);
        const std::vector<std::string> titles = undoTitles();
        if (*c.expected) {
            ASSERT_EQ(titles.size(), before + 1);
            EXPECT_EQ(titles.back(), c.expected);
        } else {
            EXPECT_EQ(titles.size(), before);
        }
        EXPECT_FALSE(base->isUndoPending(step));
        EXPECT_TRUE(base->isUndoPending(group.undoId())) << "the next step is open";
        EXPECT_EQ(group.paramCount(), 0);
    }
}

TEST_F(UIParamUndoGroup, MergeableRestartsMergeAndTheLastStepGoesWithTheGroup)
{
    // Lives outside the block so the id can still be checked once the group's destructor has run.
    int32_t last = -1;
    {
        CUIParamUndoGroup group;
        group.init(client);
        const size_t before = undoTitles().size();
        // Writes 200, 201 and 202, attaching again in each pass because submitting empties the
        // group's list. The second pass adds a second title and the third joins it, so three edits
        // leave two new titles.
        for (int i = 0; i < 3; ++i) {
            group.addUIParam(probe->param("freqA"));
            CUIParam* p = probe->param("freqA");
            p->beginChange(false, -1, nullptr, true);
            ASSERT_EQ(errorText(p->setValue(0, -1, CUIParamValue{{200.0 + i, 0, 0, 0}})), "");
            group.submitAndRestart();
            p->endChange();
        }
        EXPECT_EQ(undoTitles().size(), before + 2) << "the first step was not mergeable; the later two merged";
        EXPECT_DOUBLE_EQ(num("freq"), 202.0);

        // Attached but not written: cancelling adds no title and still leaves a step open.
        group.addUIParam(probe->param("freqA"));
        group.cancel();
        EXPECT_EQ(undoTitles().size(), before + 2);
        last = group.undoId();
        EXPECT_TRUE(base->isUndoPending(last));
    }
    EXPECT_FALSE(base->isUndoPending(last)) << "a group that goes leaves no empty step behind";
}

}  // namespace
