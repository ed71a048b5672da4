// The undo history control against a real instance: its list and buttons follow the audio
// side's history, the buttons and the list's entries move the position there, and a missing
// child fails its set-up.
#include <gtest/gtest.h>

#include "EditorControlsSupport.h"
#include "UI/CValueList.h"
#include "UI/Controls/CHistory.h"

using namespace qel;
using namespace qeltest;

namespace {

// Each test loads a history control beside a bridged frequency parameter, edits that parameter,
// and reads the outcome from the control's buttons and list. Edits and button events reach the
// audio side and come back through roundTrip(), so a check made before it could still see the old
// state.
class CUndoHistory : public CEditorControlsFixture {
protected:
    CHistory* make(bool logEnabled)
    {
        std::vector<DefNode> children = {DefNode::object("ui:button-base", "button-undo"),
                                         DefNode::object("ui:button-base", "button-redo"),
                                         DefNode::object("ui:value-list-manual", "history-list")};
        // The select button is added only together with the log flag; the tests without the log
        // show that the control sets up without this child.
        if (logEnabled) children.push_back(DefNode::object("ui:button-base", "button-select"));
        EXPECT_EQ(load(rootView({DefNode::object("ui:history", "history",
                                                 {{"interface-client", "ui.interface-client"},
                                                  {"is-log-enabled", logEnabled ? "true" : "false"}},
                                                 children)})),
                  "");
        return at<CHistory>("ui.main.history");
    }
    // "undo redo" as enabled (+) or disabled (-).
    std::string buttons(CHistory* h)
    {
        // The looked-up button is used without a null check, so this helper is only for a history
        // that make() has built with both buttons.
        auto state = [&](const char* name) { return h->findObject(name)->getAttrBool("is-disabled") ? "-" : "+"; };
        return std::string(state(".button-undo")) + state(".button-redo");
    }
    // One edit of the frequency as one undo step.
    void edit(CUIParam* p, double hz)
    {
        // The begin and end calls bracket the value change so that it counts as one history entry.
        // The ASSERT inside leaves only this helper, not the calling test, and would skip
        // endChange().
        p->beginChange();
        CUIParamValue v;
        v[0] = hz;
        ASSERT_EQ(errorText(p->setValue(0, -1, v)), "");
        p->endChange();
        roundTrip();
    }
};

}  // namespace

TEST_F(CUndoHistory, ButtonsFollowThePositionAndMoveIt)
{
    bridgeTo("freq");
    CUIParam* freq = handler("h", {uiParam("f", {{"bridge", "ui.freq-bridge"}})})->param("f");
    CHistory* h = make(false);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(h->historyList()->count(), 1) << str(h->historyList()->labels()[0]);
    EXPECT_EQ(buttons(h), "--") << "only the start of the history";

    edit(freq, 500);
    edit(freq, 700);
    // Three entries are the start of the history plus one for each edit, so index 1 is the first
    // edit.
    EXPECT_EQ(h->historyList()->count(), 3);
    EXPECT_EQ(str(h->historyList()->labels()[1]), "Frequency change (1)");
    EXPECT_EQ(buttons(h), "+-");
    // The position now walks 2, 1, 0, 1. At 1 both directions are open and the frequency is 500,
    // at 0 only redo is left, and the redo brings 500 back.
    ASSERT_EQ(run(h, "undo-clicked"), "");
    roundTrip();
    EXPECT_EQ(buttons(h), "++");
    EXPECT_EQ(num("freq"), 500.0);
    ASSERT_EQ(run(h, "undo-clicked"), "");
    roundTrip();
    EXPECT_EQ(buttons(h), "-+");
    ASSERT_EQ(run(h, "redo-clicked"), "");
    roundTrip();
    EXPECT_EQ(buttons(h), "++");
    EXPECT_EQ(num("freq"), 500.0);
}

TEST_F(CUndoHistory, TheSelectButtonShowsAndChoosesThePosition)
{
    bridgeTo("freq");
    CUIParam* freq = handler("h", {uiParam("f", {{"bridge", "ui.freq-bridge"}})})->param("f");
    CHistory* h = make(true);
    edit(freq, 500);
    edit(freq, 700);
    CObject* select = h->findObject(".button-select");
    // Positions count from 0 and the start of the history is entry 0, so after two edits the
    // current one is 2.
    EXPECT_EQ(select->getAttrInt("selected-item"), 2);
    CAttrMap chosen;
    // Choosing entry 0 goes back over both edits in one event, where the undo button would need
    // two clicks.
    chosen.setInt("index", 0);
    ASSERT_EQ(run(h, "popup-result", chosen), "");
    roundTrip();
    EXPECT_EQ(select->getAttrInt("selected-item"), 0);
    EXPECT_EQ(num("freq"), 1000.0) << "everything undone";
    EXPECT_EQ(buttons(h), "-+");
}

TEST_F(CUndoHistory, AMissingChildFailsTheSetUp)
{
    // Loads directly instead of through make(), which expects an empty error. The message quotes
    // both the relative path that was looked up and the full path it stood for.
    const std::string error = load(rootView({DefNode::object("ui:history", "history",
                                                             {{"interface-client", "ui.interface-client"}},
                                                             {DefNode::object("ui:button-base", "button-undo"),
                                                              DefNode::object("ui:value-list-manual", "history-list")})}));
    EXPECT_EQ(error, "Unable to find object '.button-redo' ('ui.main.history.button-redo')");
}
