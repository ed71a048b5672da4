// Buttons against a real instance: the active state following and writing its UI parameter,
// the shadow and disabled rules, press, hover and cancel with their pushed look, a failing
// command shown in the error window, and the item list's toggling, stepping and popup; a
// picture button aligned in its rectangle.
#include <gtest/gtest.h>

#include "ControlsTestSupport.h"
#include "Core/CAppData.h"
#include "EditorControlsSupport.h"
#include "UI/Controls/CButton.h"

using namespace qel;
using namespace qeltest;

namespace {

// A button that notes when it starts and stops looking pushed.
class CPushNotingButton : public CButton {
public:
    // Notes the change before the base class acts on it. The list holds calls rather than states,
    // so a repeated notification would show up as an extra entry in the compared sequences.
    CError* onPushedChange(bool pushed) override
    {
        pushes.push_back(pushed);
        return CButton::onPushedChange(pushed);
    }
    std::vector<bool> pushes;
};

// Registration lasts for the process while SetUp() runs per test, hence the flag. A failed
// registration is reported in the first test that gets here, not in the later ones.
void registerButtonTestTypes()
{
    static std::once_flag once;
    std::call_once(once, [] {
        static const CCreatorTableEntry table[] = {
            {"btntest:button", QEL_CREATOR(CPushNotingButton), CButton::registerHandlers},
            {"", nullptr, nullptr},
        };
        EXPECT_EQ(errorText(CClassInfo::registerCreators(table)), "");
    });
}

// Gives the definition of a button with the attributes these tests share, combined with the
// caller's. Pass "btntest:button" as the tag to get the class that notes its pushes. The error
// window's tag set here is the one the failing-command test expects to see requested.
DefNode button(const std::string& name, Attrs attrs = {}, std::vector<DefNode> children = {},
               const std::string& tag = "ui:button-base")
{
    return DefNode::object(tag, name,
                           withAttrs({{"has-view-states", "true"},
                                      {"is-x-button-allowed", "true"},
                                      {"win-error-message-tag", "ui:win-error-message"}},
                                     attrs),
                           std::move(children));
}

class CButtons : public CEditorControlsFixture {
protected:
    void SetUp() override
    {
        CEditorControlsFixture::SetUp();
        registerButtonTestTypes();
    }
    // Loads a root view "ui.main" with the button as its only child. A failed load does not stop
    // the test, so callers check the pointer before using it. Tests that make a second button
    // release "ui.main" first, which also ends the first button.
    template <class T = CButton>
    T* make(const DefNode& def)
    {
        EXPECT_EQ(load(rootView({def})), "");
        return at<T>("ui.main." + def.name);
    }
    void TearDown() override
    {
        // A test may have released the root view already, so it is looked up again instead of
        // being remembered. It goes before the base class takes down its part of the fixture.
        if (CObject* main = at<CObject>("ui.main")) main->release();
        CEditorControlsFixture::TearDown();
    }
    // A new map for every call, with the pointer at (2, 2). Tests keep it in a local variable
    // because they hand the same map to several events or add parameters to it.
    static CAttrMap press()
    {
        CAttrMap p;
        p.setDouble("x", 2);
        p.setDouble("y", 2);
        return p;
    }
};

}  // namespace

// Two directions are checked: a value set from the audio side must move the button without being
// written back, and a choice made on the button must reach the parameter as a single undo step.
TEST_F(CButtons, TheActiveStateFollowsItsParameterAndOnlyTheUsersChoiceIsWritten)
{
    bridgeTo("single");
    CButton* b = make(button("b", {}, {uiParam("ui-param-activity", {{"bridge", "ui.single-bridge"}})}));
    ASSERT_NE(b, nullptr);
    auto* log = build<CEventLog>(ui, "uiptest:event-log", "log", {});
    log->follow(b, "state-changed");
    // The steps present before the test are the baseline, so only new ones count.
    const size_t undoSteps = undoTitles().size();

    // Rounded halves away from zero: any value whose nearest integer is not 0 is active.
    const struct {
        double value;
        bool active;
        bool changes;
    } kSteps[] = {{0.49, false, false}, {0.5, true, true}, {-0.5, true, false}, {2.0, true, false}, {0.0, false, true}};
    // 0.49 rounds to 0 and 0.5 to 1, so the second step switches the button on. -0.5 rounds to -1,
    // which is active as well, so neither it nor 2.0 reports a change; 0.0 switches off.
    for (const auto& s : kSteps) {
        SCOPED_TRACE(s.value);
        setAudio("single", s.value);
        EXPECT_EQ(b->isActive(), s.active);
        EXPECT_EQ(b->isStateActive("active"), s.active);
        EXPECT_EQ(log->take().size(), s.changes ? 1u : 0u) << "\"state-changed\" only on a change";
        // If the button wrote its own state back, the parameter would read 1 here instead of 0.5
        // or 2.0.
        EXPECT_DOUBLE_EQ(num("single"), s.value) << "a followed value is not written back";
    }
    EXPECT_EQ(undoTitles().size(), undoSteps);

    // The user's choice goes to the parameter as one change; the same choice again does nothing.
    ASSERT_EQ(errorText(b->setAttrInt("is-active", 1)), "");
    roundTrip();
    EXPECT_DOUBLE_EQ(num("single"), 1.0);
    EXPECT_EQ(log->take().size(), 1u);
    const std::vector<std::string> after = undoTitles();
    EXPECT_EQ(after.size(), undoSteps + 1);
    ASSERT_EQ(errorText(b->setAttrInt("is-active", 1)), "");
    roundTrip();
    // The whole list of titles is compared, not just its length, so an entry replaced by another
    // would be noticed too.
    EXPECT_EQ(undoTitles(), after);
    EXPECT_TRUE(log->take().empty());
}

TEST_F(CButtons, InverseShadowAndDisabledRules)
{
    // "active" shows when the active flag differs from "is-inverse".
    CButton* inverse = make(button("inv", {{"is-inverse", "true"}}));
    EXPECT_TRUE(inverse->isStateActive("active")) << "inactive and inverse";
    ASSERT_EQ(errorText(inverse->setAttrInt("is-active", 1)), "");
    EXPECT_FALSE(inverse->isStateActive("active"));
    // Releasing the root view makes room for the next make(); `inverse` must not be used after
    // this.
    at<CObject>("ui.main")->release();

    // The rows fit one rule: the shadow is hidden if the style hides it, or if the button is
    // active and not a check box. The last row has the check box set and the button inactive, so
    // only the style can be the cause.
    const struct {
        const char* what;
        bool checkbox, styleHidden, active;
        int hidden;
    } kCases[] = {
        {"a plain button keeps its shadow", false, false, false, 0},
        {"an active push button loses it", false, false, true, 1},
        {"an active check box keeps it", true, false, true, 0},
        {"the style hides every shadow", true, true, false, 1},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.what);
        CButton* b = make(button("b", {{"is-checkbox", c.checkbox ? "true" : "false"},
                                       {"ui-style-shadow-hidden", c.styleHidden ? "1" : "0"},
                                       {"is-active", c.active ? "1" : "0"}}));
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(b->getAttrInt("is-shadow-hidden"), c.hidden);
        at<CObject>("ui.main")->release();
    }

    // An empty item list disables the button until "is-disabled" and the list allow it again.
    ASSERT_EQ(load(itemList("empty", {})), "");
    // A list that exists but has no entries counts as empty: the button is disabled and its value
    // is undefined.
    CButton* listed = make(button("l", {{"item-list", "ui.empty"}, {"dynlist-value-list-tag", "ui:dynlist-value-list"}}));
    EXPECT_TRUE(listed->isDisabled());
    EXPECT_EQ(listed->getAttrInt("is-item-list-empty"), 1);
    EXPECT_EQ(listed->getAttrInt("is-value-undefined"), 1);
}

// Follows one press through leaving and coming back. Being pressed and looking pushed are
// separate: leaving ends only the look, and the return restores it without a second press.
TEST_F(CButtons, PressLeaveReturnAndReleaseRunTheCommandsAndKeepThePushedLook)
{
    auto* b = make<CPushNotingButton>(
        button("b", {},
               {command("on-press", {{"on-event", "mouse-press"}, {"toggle-attr", "presses"}}),
                command("on-release", {{"on-event", "mouse-release"}, {"set-attr", "released"}, {"set-attr-value", "1"}}),
                command("on-enter", {{"on-event", "mouse-enter"}, {"toggle-attr", "entered"}}),
                command("on-right", {{"on-event", "mouse-press-r"}, {"set-attr", "right"}, {"set-attr-value", "1"}})},
               "btntest:button"));
    ASSERT_NE(b, nullptr);
    CAttrMap p = press();
    ASSERT_EQ(run(b, "mouse-press", p), "");
    EXPECT_TRUE(b->isPressed());
    EXPECT_TRUE(b->isStateActive("pushed"));
    EXPECT_EQ(b->getAttrInt("presses"), 1);
    EXPECT_EQ(b->getAttrInt("is-shadow-hidden"), 1);
    ASSERT_EQ(run(b, "mouse-exit-top"), "");
    EXPECT_FALSE(b->isStateActive("pushed"));
    // No new "mouse-press" is sent, so the pushed look can only come back if the button still
    // remembers the first one.
    ASSERT_EQ(run(b, "mouse-enter-top"), "");
    EXPECT_TRUE(b->isStateActive("pushed"));
    EXPECT_TRUE(b->isStateActive("hover"));
    ASSERT_EQ(run(b, "mouse-release", p), "");
    EXPECT_FALSE(b->isPressed());
    EXPECT_FALSE(b->isStateActive("pushed"));
    EXPECT_EQ(b->getAttrInt("released"), 1);
    EXPECT_EQ(b->getAttrInt("is-shadow-hidden"), 0);
    // The four calls are press, leave, return and release, in this order; none may come twice.
    EXPECT_EQ(b->pushes, (std::vector<bool>{true, false, true, false}));

    // The right button is not allowed: nothing at all happens.
    ASSERT_EQ(run(b, "mouse-press-r", p), "");
    EXPECT_FALSE(b->isPressed());
    EXPECT_EQ(b->getAttrInt("right"), 0);

    // Under a disabled parent the pointer's arrival changes nothing.
    ASSERT_EQ(run(b, "mouse-exit-top"), "");
    const int entered = b->getAttrInt("entered");
    ASSERT_EQ(errorText(at<CView>("ui.main")->setAttrInt("is-disabled", 1)), "");
    ASSERT_EQ(run(b, "mouse-enter-top"), "");
    EXPECT_FALSE(b->isStateActive("hover"));
    EXPECT_EQ(b->getAttrInt("entered"), entered);
}

// A single "key-press" has to run both the press and the release commands, as no key release is
// sent. For the noting button that means one push and one return within the same event.
TEST_F(CButtons, EnterAndSpaceClickTheButtonOtherKeysDoNothing)
{
    auto* b = make<CPushNotingButton>(button(
        "b", {},
        {command("on-press", {{"on-event", "mouse-press"}, {"set-attr", "pressed-seen"}, {"set-attr-value", "1"}}),
         command("on-release", {{"on-event", "mouse-release"}, {"set-attr", "released-seen"}, {"set-attr-value", "1"}})},
        "btntest:button"));
    ASSERT_NE(b, nullptr);
    const struct {
        int32_t keycode;
        bool clicks;
    } kKeys[] = {{0xE006, true}, {' ', true}, {0xE001, false}, {'a', false}, {0xE018, false}};
    for (const auto& k : kKeys) {
        SCOPED_TRACE(k.keycode);
        // All keys go to the same button, and its commands only ever set these marks to 1, so they
        // are put back before each key.
        ASSERT_EQ(errorText(b->setAttrInt("pressed-seen", 0)), "");
        ASSERT_EQ(errorText(b->setAttrInt("released-seen", 0)), "");
        b->pushes.clear();
        CAttrMap p;
        p.setInt("keycode", k.keycode);
        // The run must succeed for ignored keys as well: a key the button has no use for is not an
        // error.
        ASSERT_EQ(run(b, "key-press", p), "");
        EXPECT_EQ(b->getAttrBool("pressed-seen"), k.clicks);
        EXPECT_EQ(b->getAttrBool("released-seen"), k.clicks);
        EXPECT_FALSE(b->isPressed()) << "it comes back up";
        const std::vector<bool> pushes = k.clicks ? std::vector<bool>{true, false} : std::vector<bool>{};
        EXPECT_EQ(b->pushes, pushes);
    }
}

TEST_F(CButtons, AFailingCommandOpensTheErrorWindowAndTheButtonComesBackUp)
{
    // The command sends an event nobody handles, so it fails on release. The button has to catch
    // that error, turn it into a request for the error window and still leave the pushed state.
    CButton* b = make(button(
        "b", {}, {command("bad", {{"on-event", "mouse-release"}, {"run-event", "no-such-event"}, {"run-event-target", "."}})}));
    CAttrMap p = press();
    ASSERT_EQ(run(b, "mouse-press", p), "");
    // The capture starts just before the release, so its first line can only come from the failing
    // command.
    CCaptureConsole log;
    ASSERT_EQ(run(b, "mouse-release", p), "") << "shown, not passed on";
    EXPECT_FALSE(b->isStateActive("pushed"));
    ASSERT_EQ(popups->getPopupRequestCount(), 1);
    const CRecordingWindowOpener::CPopupRequest& r = popups->getPopupRequest(0);
    // The tag comes from the attribute that button() sets, the title from the error text, and the
    // owner is the root view of the button.
    EXPECT_EQ(str(r.tag), "ui:win-error-message");
    EXPECT_EQ(str(r.params.getString("title-message")), "Unknown event 'no-such-event'.");
    EXPECT_EQ(r.params.getInt("is-copy-to-clipboard-hidden"), 0);
    EXPECT_EQ(str(r.params.getString("owner-window")), "ui.main");
    ASSERT_FALSE(log.lines.empty());
    EXPECT_EQ(log.lines[0], "Unknown event 'no-such-event'.") << "and in the log";
}

// Both commands are attached to every button, and the list decides which one acts. Two entries
// toggle on release and open nothing. Three entries, or no list at all, ask for a popup on press,
// and the release then reports no result.
TEST_F(CButtons, ShortListsToggleOnReleaseLongerOnesPopUpOnPress)
{
    auto* results = build<CResultLog>(ui, "ctltest:result-log", "results", {});
    ASSERT_EQ(load(itemList("two", {"Off", "On"})), "");
    ASSERT_EQ(load(itemList("three", {"A", "B", "C"})), "");
    const Attrs listAttrs = {{"dynlist-value-list-tag", "ui:dynlist-value-list"}, {"popup-result-target", "ui.results"}};
    // The press command forwards "popup-tag" from the event's own parameters, so the tag put into
    // `p` below is what must arrive in the popup request.
    const std::vector<DefNode> commands = {
        command("check-press", {{"on-event", "mouse-press"}, {"run-event", "popup-toggle-check-press"},
                                {"run-event-target", "."}, {"run-event-forward-params", "popup-tag"}}),
        command("check-release",
                {{"on-event", "mouse-release"}, {"run-event", "popup-toggle-check-release"}, {"run-event-target", "."}})};
    CAttrMap p = press();
    p.setText("popup-tag", "ctltest:list-popup");

    // With two entries the result is the other index: 1 gives 0 and 0 gives 1.
    const struct {
        const char* list;
        int selected;
        int popups;
        std::vector<std::string> results;
    } kCases[] = {
        {"ui.two", 1, 0, {"index=0"}},
        {"ui.two", 0, 0, {"index=1"}},
        {"ui.three", 0, 1, {}},
        {"", 0, 1, {}},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(std::string(c.list) + " " + std::to_string(c.selected));
        CButton* b = make(button("b", withAttrs(listAttrs, {{"item-list", c.list}, {"selected-item", std::to_string(c.selected)}}),
                                 commands));
        ASSERT_NE(b, nullptr);
        ASSERT_EQ(run(b, "mouse-press", p), "");
        ASSERT_EQ(run(b, "mouse-release", p), "");
        EXPECT_EQ(popups->getPopupRequestCount(), c.popups);
        // The request can only be read if there is one, so the two toggling cases skip this.
        if (c.popups) {
            EXPECT_EQ(str(popups->getPopupRequest(0).tag), "ctltest:list-popup");
        }
        EXPECT_EQ(results->take(), c.results);
        // The recorder lives longer than the button, so it is emptied for the count of the next
        // case to start at 0.
        popups->clearPopupRequests();
        at<CObject>("ui.main")->release();
    }

    // "?" as the title leaves the list usable but the value undefined.
    CButton* b = make(button("b", withAttrs(listAttrs, {{"item-list", "ui.three"}, {"title", "?"}})));
    EXPECT_EQ(b->getAttrInt("is-value-undefined"), 1);
    EXPECT_EQ(b->getAttrInt("is-item-list-empty"), 0);
    EXPECT_FALSE(b->isDisabled());
}

// The entries are A 0, B 1, a separator 2, an unavailable one 3 and D 4, so only 0, 1 and 4 can be
// chosen.
TEST_F(CButtons, StepsSkipSeparatorsAndUnavailableEntriesAndWrap)
{
    auto* results = build<CResultLog>(ui, "ctltest:result-log", "results", {});
    ASSERT_EQ(load(itemList("items", {"A", "B", "[IMG=is.button#HR:Action]", "[N/A]C", "D"})), "");
    const Attrs listAttrs = {{"item-list", "ui.items"},
                             {"dynlist-value-list-tag", "ui:dynlist-value-list"},
                             {"popup-result-target", "ui.results"}};
    // From 1 a step forward passes 2 and 3 and lands on 4; from 4 it wraps to 0, and from 0
    // backwards to 4. With nothing selected, -1, or an index beyond the list, 9, a step forward
    // starts at 0.
    const struct {
        int selected, step;
        std::string heard;
    } kSteps[] = {
        {1, 1, "index=4 text=D combine-changes=0"}, {4, 1, "index=0 text=A combine-changes=0"},
        {0, -1, "index=4 text=D combine-changes=0"}, {-1, 1, "index=0 text=A combine-changes=0"},
        {9, 1, "index=0 text=A combine-changes=0"},
    };
    CButton* b = make(button("b", listAttrs));
    for (const auto& s : kSteps) {
        SCOPED_TRACE(std::to_string(s.selected) + " " + std::to_string(s.step));
        // Each row sets its own start, so no row depends on where the previous step ended.
        ASSERT_EQ(errorText(b->setAttrInt("selected-item", s.selected)), "");
        ASSERT_EQ(errorText(b->stepSelectedItem(s.step, false)), "");
        EXPECT_EQ(results->take(), std::vector<std::string>{s.heard});
    }

    // The wheel steps as the extra buttons do, only where the settings allow it.
    ASSERT_EQ(errorText(b->setAttrInt("selected-item", 1)), "");
    // Sends one wheel event and returns its error text. Steps made by the wheel arrive with
    // "combine-changes=1", those asked for directly above with 0.
    auto wheel = [&](double delta) {
        CAttrMap w;
        w.setDouble("delta", delta);
        return run(b, "mouse-wheel", w);
    };
    ASSERT_EQ(wheel(-0.5), "");
    EXPECT_TRUE(results->take().empty()) << "\"is-mouse-wheel-on-lists\" is off";
    ASSERT_EQ(errorText(settings->setAttrInt("is-mouse-wheel-on-lists", 1)), "");
    ASSERT_EQ(wheel(-0.5), "");
    EXPECT_EQ(results->take(), std::vector<std::string>{"index=4 text=D combine-changes=1"}) << "towards the user: next";
    ASSERT_EQ(wheel(0.0), "");
    EXPECT_EQ(results->take(), std::vector<std::string>{"index=0 text=A combine-changes=1"});
    // A button number that means no step is accepted without an error and reports nothing.
    CAttrMap other;
    other.setInt("xbutton", 3);
    ASSERT_EQ(run(b, "mouse-xbutton-release", other), "");
    EXPECT_TRUE(results->take().empty());
    at<CObject>("ui.main")->release();

    // The setting switched on above is still on, so silence here can only come from the button's
    // own "is-mouse-wheel-disabled".
    CButton* still = make(button("b", withAttrs(listAttrs, {{"is-mouse-wheel-disabled", "true"}, {"selected-item", "1"}})));
    CAttrMap w;
    w.setDouble("delta", -1);
    ASSERT_EQ(run(still, "mouse-wheel", w), "");
    EXPECT_TRUE(results->take().empty());
}

// Three clicks in a row show that each stores the opposite of the value before: true, false, true.
// One click alone could not tell a toggle from a command that always stores "true".
TEST_F(CButtons, SharedAttributeToggleStoresTheOppositeValue)
{
    ASSERT_EQ(load(DefNode::object("core:shared-attribute", "flag",
                                   {{"storage-type", "local"}, {"data-name", "btntest-flag"}, {"attribute", "value"}})),
              "");
    CButton* b = make(button("b", {{"shared-attribute", "ui.flag"}},
                             {command("toggle", {{"on-event", "mouse-release"}, {"run-event", "shared-attr-toggle"}, {"run-event-target", "."}})}));
    const CString item("btntest-flag");
    for (const char* expected : {"true", "false", "true"}) {
        CAttrMap p = press();
        ASSERT_EQ(run(b, "mouse-release", p), "");
        // The storage is read only after pending work has been drained.
        drain();
        // The default "-" keeps a missing item apart from a stored "false".
        EXPECT_EQ(str(CAppData::getString(CAppData::local(), item, CString("-"))), expected);
    }
}

namespace {

// Uses the window fixture without a plug-in instance, since this test looks at layout and drawn
// pixels only.
class CPictureButtons : public CControlsFixture {};

}  // namespace

// The button is 22 by 14 at (10, 20) and the picture 16 by 10. Centring gives x = 10 + 3 = 13, and
// alignment to the bottom gives y = 20 + (14 - 10) = 24. Both differ from the button's own corner,
// so a picture that ignored its alignment would fail.
TEST_F(CPictureButtons, APictureIsAlignedInTheButtonAndSetsItsCompactSize)
{
    constexpr uint32_t kGlyph = 0x4080C0;
    addImageSet("glyphs", {{16, 10, kGlyph}});
    ASSERT_EQ(buildWindow({box("ui:button-base", "b", 10, 20, 22, 14,
                               {{"image-set", "ui.glyphs"}, {"is-picture", "true"}, {"pic-alignment-h", "center"},
                                {"pic-alignment-v", "bottom"}})}),
              "");
    CView* main = show();
    auto* b = at<CButton>("main.b");
    ASSERT_NE(b, nullptr);
    // The compact size is that of the picture, not the 22 by 14 the button was given.
    EXPECT_EQ(b->getAttrInt("compact-width"), 16);
    EXPECT_EQ(b->getAttrInt("compact-height"), 10);
    EXPECT_EQ(b->getPictureX(), 10 + 3) << "(22 - 16) / 2 from the left edge";
    EXPECT_EQ(b->getPictureY(), 20 + 4);
    // (13, 24) is the picture's top left pixel and (12, 24) its left neighbour, still inside the
    // button. Together they fix the left edge to the pixel.
    EXPECT_EQ(pixelAt(main, 13, 24), word(kGlyph)) << "the picture is drawn";
    EXPECT_EQ(pixelAt(main, 12, 24), word(0)) << "and nothing of the frame beside it";
    main->release();
}
