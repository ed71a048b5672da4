// Text view input: the temporary edit box from request to result, the click-edit timer, Tab moves out of edit
// boxes, the virtual keyboard, rows of dynamic lists that open popup sub-lists or report a result, automatic clicks,
// the wheel and right-click selection. Key focus moves through the window shared data as the window moves it.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "Core/CResourceReader.h"
#include "TextViewTestSupport.h"
#include "UI/CDynListObject.h"
#include "UI/CGlobalSettings.h"
#include "UI/CTextWrapper.h"
#include "UI/CViewArea.h"
#include "UI/CViewNumbers.h"
#include "UI/CWindowRenderer.h"
#include "UI/CWindowSharedData.h"

using namespace qel;
using namespace qeltest;

namespace textinputtest {

// A window that moves the key focus through the shared data, as the window system does, and honours the focus-lost
// guard the text views set; it opens no native window.
class CFocusWindow : public CTestWindow {
public:
    // Mimics the window system taking the focus away. The guard check is inclusive: with a guard
    // of 10.2 and a current time of 10.0 or 10.2 the key focus stays where it is, and from any
    // later time on it is dropped. Without shared data there is no focus to drop, so the call
    // succeeds and does nothing more than count.
    CError* onFocusLost() override
    {
        ++focusLost;
        CWindowSharedData* data = sharedData();
        if (!data || data->getCurrentTime() <= getFocusLostGuard()) return nullptr;
        return data->setKeyFocus(nullptr, false);
    }
    // Counts and returns without running the base behaviour, so a test can tell from the number
    // alone how often a view restarted the wait.
    CError* onResetAutoClick() override
    {
        ++autoClickResets;
        return nullptr;
    }
    CError* onCloseWindow() override
    {
        ++closes;
        return nullptr;
    }
    // Turns the parameters of "change-key-focus" into a call on the shared data. An empty name, a
    // name that finds nothing and an object that is no CView all end as a null view, which clears
    // the focus. The shared data must already exist when this runs.
    CError* moveFocus(CAttrMap& p)
    {
        const CString& name = p.getString("key-focus-view");
        auto* view = name.isEmpty() ? nullptr : dynamic_cast<CView*>(findObject(name));
        return sharedData()->setKeyFocus(view, p.getInt("is-tab") != 0);
    }
    // Looked up by path at each call and not kept, so the window holds no pointer that could
    // outlive the object. The result is null when the path finds nothing or an object of another
    // type.
    CWindowSharedData* sharedData() const
    {
        return dynamic_cast<CWindowSharedData*>(findObject(CString("ui.window-shared-data")));
    }
    static void registerHandlers(CClassInfo* info)
    {
        // The window's own handlers; key focus moves for real here, not only noted.
        CWindowRenderer::registerHandlers(info);
        // Registered after the base handlers, because this one has to take the place of theirs for
        // the same event name. The static_cast holds as long as this function is registered for
        // types that are CFocusWindow.
        info->addEventHandlerParams("change-key-focus", [](CObject* o, CAttrMap& p) -> CError* {
            return static_cast<CFocusWindow*>(o)->moveFocus(p);
        });
    }
    int autoClickResets = 0;
    int closes = 0;
};

// Hears what the text views send ("heard") and what is run on it.
class CListener : public CObject {
public:
    // Subscribes by the sender's full name, so the sender has to be in the object tree already.
    // Whatever the event is, it arrives here as "heard"; its real name travels in the "event-name"
    // parameter, which the handler below reads.
    void hear(const CObject* sender, const char* event) { listenObject(sender->getFullName(), event, "heard"); }
    // Turns an event into one line of text that a test can compare whole. Parameters follow in the
    // fixed order of the list, and one that is absent leaves no trace, as in
    // "paragraph-text-changed paragraph-index=2". Adding or reordering a key here changes the
    // strings the tests expect.
    CError* note(const std::string& name, CAttrMap& p)
    {
        std::string line = name;
        for (const char* key : {"paragraph-index", "text", "is-cancelled", "list-id", "index", "value", "source-popup"})
            if (p.findValue(key)) line += std::string(" ") + key + "=" + str(p.getString(key));
        events.push_back(line);
        return nullptr;
    }
    // Hands out the lines and leaves the list empty, so each check sees just what happened since
    // the previous take. Tests also call it to throw away events from their set-up.
    std::vector<std::string> take()
    {
        std::vector<std::string> out;
        out.swap(events);
        return out;
    }
    static void registerHandlers(CClassInfo* info)
    {
        CObject::registerHandlers(info);
        info->addEventHandlerParams("heard", [](CObject* o, CAttrMap& p) -> CError* {
            return static_cast<CListener*>(o)->note(str(p.getString("event-name")), p);
        });
        info->addEventHandlerParams("popup-result", [](CObject* o, CAttrMap& p) -> CError* {
            return static_cast<CListener*>(o)->note("popup-result", p);
        });
        // Notes the question first and then lets the hook answer. With no hook set it returns
        // success without doing anything, which for the asking view means that no edit was
        // allowed.
        info->addEventHandler("can-rename", [](CObject* o) -> CError* {
            auto* l = static_cast<CListener*>(o);
            l->events.push_back("can-rename");
            return l->onCanRename ? l->onCanRename() : nullptr;
        });
    }
    std::vector<std::string> events;
    // Set by a test that wants to allow the rename. It may capture raw view pointers, so it must
    // not be run once the window with those views is released.
    std::function<CError*()> onCanRename;
};

// A popup window as far as its opener sees it: it closes on "close-window" and goes after the event.
class CPopup : public CObject {
public:
    static void registerHandlers(CClassInfo* info)
    {
        CObject::registerHandlers(info);
        // The name is noted while the object is certainly alive. The release goes through the
        // event bridge and not directly, since this handler still runs on the object; it takes
        // effect when the test pumps the loop.
        info->addEventHandler("close-window", [](CObject* o) -> CError* {
            note("closed " + str(o->getShortName()));
            o->releaseBridged();
            return nullptr;
        });
    }
};

// A text view whose keyboard popups the window opener makes at once; counts committed edits.
class CInputView : public CTextView {
public:
    // Lets the real view make its popup request, then plays the part of the window opener: it
    // creates the popup as a child at once and reports it back with "popup-created". That way a
    // keyboard really exists after the layout pass and can be closed again.
    CError* onPopupToggle(CAttrMap& params) override
    {
        auto* data = dynamic_cast<CRecordingWindowOpener*>(findObject(CString("ui.window-shared-data.window-opener")));
        // The count before the call is the only way to tell whether the base class asked for a
        // popup; it can return success without a request, and then there is nothing to create.
        const int32_t before = data->getPopupRequestCount();
        if (CError* e = CTextView::onPopupToggle(params)) return e;
        if (data->getPopupRequestCount() == before) return nullptr;
        const CRecordingWindowOpener::CPopupRequest& r = data->getPopupRequest(data->getPopupRequestCount() - 1);
        // Requests for other popups stay in the recorder untouched, where a test can still inspect
        // them.
        if (r.tag != "texttest-keyboard") return nullptr;
        // Copies of all that is needed are taken before the recorder is cleared, because r refers
        // to an entry inside it and must not be read after clearPopupRequests.
        const CString tag = r.tag, name = r.name;
        CAttrMap attrs(r.params);
        data->clearPopupRequests();
        CObject* popup = nullptr;
        // Creating the popup under this view gives it a path below the view's own, such as
        // "ui.main.a.popup-1", which is what the view then holds as its local popup window.
        if (CError* e = createChild(&popup, tag, name, true, &attrs, nullptr)) return e;
        CAttrMap created;
        created.setInt("is-local-popup", 1);
        created.setString("window", popup->getFullName());
        created.setString("window-tag", tag);
        return runEvent(CString("popup-created"), created);
    }
    // Counts before handing over, so a commit is counted even if the base class returns an error.
    CError* onTextChanged() override
    {
        ++commits;
        return CTextView::onTextChanged();
    }
    int commits = 0;
};

// List 0 of the items below, list 1 under its item 1; "!" marks an item not available. Item results carry
// "value" = 100 x list + item.
class CDynItems : public CDynListObject {
public:
    // Only list 0 has a current item; for the sub-list, -1 stands for none.
    int32_t getSelectedItem(int32_t listId) override { return listId == 0 ? selected : -1; }
    // Clears the caller's map first, so nothing from an earlier item survives. Item 0 of list 0
    // gives 0, and item 1 of list 1 would give 101, which makes the list and the item readable
    // from one number.
    CError* getItemEventParams(int32_t listId, int32_t item, CAttrMap& params) override
    {
        params.clear();
        params.setInt("value", listId * 100 + item);
        return nullptr;
    }
    // A parent list of -1 asks for the top list and gets 0, whatever the item. Item 1 of list 0,
    // "Presets" in the default data, leads to list 1. For every other pair, -1 says that the row
    // has no sub-list, so the view treats it as a plain choice.
    int32_t getChildListId(int32_t parentListId, int32_t parentItem) override
    {
        if (parentListId == -1) return 0;
        return parentListId == 0 && parentItem == 1 ? 1 : -1;
    }
    // Adds one text per item and sets the matching slot, so text index and slot index must stay in
    // step. "!Locked" becomes the text "Locked" with notAvailable set, which the view shows as
    // "[N/A]Locked". The flag is written for unlocked items too, so a slot used before does not
    // keep an old lock. An unknown list adds nothing.
    void getItems(int32_t listId, CStringArray& texts) override
    {
        auto it = lists.find(listId);
        if (it == lists.end()) return;
        for (size_t i = 0; i < it->second.size(); ++i) {
            std::string t = it->second[i];
            const bool locked = !t.empty() && t[0] == '!';
            texts.add(CString((locked ? t.substr(1) : t).c_str()));
            itemSlot(listId, int32_t(i)).notAvailable = locked;
        }
    }
    // Public so that a test can swap the contents. The map alone tells nobody about a change: a
    // view that is already built needs notifyListUpdated to see it. The ";x" part of the first
    // item is there for the separator test, where the row shows "Alpha" but the result carries the
    // whole text.
    std::map<int32_t, std::vector<std::string>> lists = {
        {0, {"Alpha;x", "Presets", "[IMG=is.button#HR:Action]", "!Locked", "Delta"}},
        {1, {"One", "Two"}},
    };
    // Index into list 0, here "Delta". A test that replaces the list has to keep this within the
    // new items or set it anew.
    int32_t selected = 4;
};

// Notes the wheel events a scroll bar receives.
class CWheelBar : public CView {
public:
    // Swallows the event after counting it, so the count shows that the text view passed the wheel
    // on without a real bar scrolling.
    CError* onMouseWheel(CAttrMap&) override
    {
        ++wheels;
        return nullptr;
    }
    int wheels = 0;
};

void registerTypes()
{
    static std::once_flag once;
    // The fixture calls this before each test, but the creators may be registered just once in a
    // process, hence the once flag. Later calls return without touching the table.
    std::call_once(once, [] {
        // A type with handlers of its own names its own registration function. CInputView,
        // CDynItems and CWheelBar change behaviour through virtual methods alone, so they use the
        // handlers of a base class. A new test type needs a row here before the row with the empty
        // tag.
        static const CCreatorTableEntry table[] = {
            {"texttest:focus-window", QEL_CREATOR(CFocusWindow), CFocusWindow::registerHandlers},
            {"texttest:listener", QEL_CREATOR(CListener), CListener::registerHandlers},
            {"texttest:popup", QEL_CREATOR(CPopup), CPopup::registerHandlers},
            {"texttest:input-view", QEL_CREATOR(CInputView), CTextView::registerHandlers},
            {"texttest:dynlist", QEL_CREATOR(CDynItems), CObject::registerHandlers},
            {"texttest:wheel-bar", QEL_CREATOR(CWheelBar), CView::registerHandlers},
            {"", nullptr, nullptr},
        };
        // EXPECT is used here because the lambda runs inside call_once, where an ASSERT would
        // leave just the lambda. The error text is read for the message before the error is
        // released.
        CError* e = CClassInfo::registerCreators(table);
        EXPECT_EQ(e, nullptr) << errorText(e);
        CError::release(e);
    });
}

class CTextInput : public CTextViewFixture {
protected:
    // The base set-up comes first because the bridge and the shared data used below come from it.
    // The types must be registered before the first add by tag, and the window must be known to
    // the shared data before key focus can move through it.
    void SetUp() override
    {
        CTextViewFixture::SetUp();
        registerTypes();
        focusWindow = add<CFocusWindow>(bridge, "texttest:focus-window", "kwin");
        ASSERT_NE(focusWindow, nullptr);
        ASSERT_EQ(errorText(shared->addWindow(focusWindow)), "");
        listener = add<CListener>(bridge, "texttest:listener", "listener");
        windowPath = "ui.kwin";
    }

    // The edit box: a panel with an editable, focusable text view "readout" that takes the box's text, and
    // commits on Return.
    static DefNode editBoxTemplate(const std::string& font = "shared::font.test")
    {
        // The values in braces hand on to the readout what the opening view sets on the box: for
        // the first test that is the title "Mine", paragraph index 2 and the owner "ui.main.t".
        // The owner's name is what leads the finished edit back to the right view, and
        // is-accept-enter makes Return end the edit instead of splitting the paragraph.
        return DefNode::templ("texttest-editbox", "viewtest:swatch", {{"color", "Panel"}},
                              {DefNode::object("texttest:input-view", "readout",
                                               {{"font-name", font},
                                                {"placement", "{*/^ readout-placement}"},
                                                {"placement-match", "{*/^ readout-placement-match}"},
                                                {"width", "{*/^ width}"},
                                                {"height", "{*/^ height}"},
                                                {"text-color", "/Fore"},
                                                {"is-focusable", "true"},
                                                {"is-read-only", "false"},
                                                {"is-text-wrapped", "false"},
                                                {"is-accept-enter", "true"},
                                                {"title", "{*/^ title}"},
                                                {"paragraph-index", "{*/^ paragraph-index}"},
                                                {"temp-editbox-owner", "{*/^ temp-editbox-owner}"}})});
    }
    // A selectable list over "ui.items" whose rows edit in a box, then `extra`.
    static Attrs editableList(Attrs extra = {})
    {
        // Values in `extra` win over the ones listed here. The first test relies on this when it
        // passes is-editbox-full as "false" and then expects a box that covers just the row.
        return merged({{"text-source", "ui.items"},
                       {"text-source-single-value", "-1"},
                       {"is-paragraph-selectable", "true"},
                       {"is-paragraph-hoverable", "true"},
                       {"editbox-popup-tag", "texttest-editbox"},
                       {"editbox-text-alignment", "inherit"},
                       {"editbox-text-alignment-v", "top"},
                       {"editbox-placement", "match"},
                       {"editbox-readout-placement", "match"},
                       {"is-editbox-full", "true"}},
                      extra);
    }
    // Builds the path from the box's full name, for instance "ui.main.t.temp-editbox.readout". The
    // result is null while no box is open, which includes the time between the request and the
    // layout pass, so callers check it or choose another target.
    CView* readoutOf(CTextView* owner)
    {
        CString path(owner->getEditBoxName());
        path.appendCStr(".readout");
        return owner->getEditBoxName().isEmpty() ? nullptr : dynamic_cast<CView*>(owner->findObject(path));
    }
    // An empty string means that no view has the key focus, so a test can compare it directly
    // without a null check.
    std::string focusName()
    {
        CView* v = shared->getKeyFocusView();
        return v ? str(v->getFullName()) : "";
    }
    // Sends one key press through the view's event handler. The code is either a plain character
    // or one of CTextWrapper's key constants. An empty result means success, as with the other
    // helpers that return an error text.
    static std::string key(CObject* v, int32_t code, bool ctrl = false, bool shift = false)
    {
        CAttrMap p;
        p.setInt("keycode", code);
        p.setInt("is-ctrl", ctrl ? 1 : 0);
        p.setInt("is-shift", shift ? 1 : 0);
        return errorText(v->runEvent(CString("key-press"), p));
    }
    // Sends each character as its own key press and stops at the first error. The characters go in
    // as key codes unchanged, so the text should be plain ASCII.
    static std::string type(CObject* v, const std::string& text)
    {
        for (char c : text)
            if (std::string e = key(v, c); !e.empty()) return e;
        return "";
    }
    // x and y count from the view's own top left corner in window pixels, the same measure as the
    // wrapper's paragraph tops. A paragraph's top can therefore be passed as it is at any scale,
    // without adding the view's position.
    static std::string mouse(CTextView* v, const char* event, double x, double y, bool isDouble = false)
    {
        CAttrMap p;
        p.setDouble("x", x);
        p.setDouble("y", y);
        p.setInt("is-double-click", isDouble ? 1 : 0);
        return errorText(v->runEvent(CString(event), p));
    }
    // The pointer moves onto row `row`, presses and releases there.
    static std::string click(CTextView* v, int row, bool isDouble = false)
    {
        // The row must exist, since its top and height are read to aim at its middle. The move
        // comes first because the release acts on the hovered row, and a failing step ends the
        // sequence with its error. Only the press carries the double-click flag.
        const CTextWrapper::CParagraph& p = v->getWrapper()->paragraph(row);
        const double y = p.top + p.height / 2;
        std::string e = mouse(v, "mouse-move", 5, y);
        if (e.empty()) e = mouse(v, "mouse-press", 5, y, isDouble);
        return e.empty() ? mouse(v, "mouse-release", 5, y) : e;
    }
    // Goes through the window's "change-key-focus" event and so ends in moveFocus. A null view
    // sends an empty name and clears the focus. With isTab set, an editable text view selects its
    // whole text, so the next typed character replaces it.
    std::string focus(CView* v, bool isTab = false)
    {
        CAttrMap p;
        p.setString("key-focus-view", v ? v->getFullName() : CString());
        p.setInt("is-tab", isTab ? 1 : 0);
        return errorText(focusWindow->runEvent(CString("change-key-focus"), p));
    }
    // Runs what was posted to the event bridge (bridged releases).
    void pump() { loop.runFor(0.02); }

    CFocusWindow* focusWindow = nullptr;
    CListener* listener = nullptr;
};

}  // namespace textinputtest

using textinputtest::CTextInput;

// Follows one edit through all its stages for five endings. The request only marks the box as
// pending, the layout pass creates it, the keys go to its readout, and the result comes back to
// the owner, which changes the row and sends its events. The box object itself goes later, through
// the bridge.
TEST_F(CTextInput, AnEditBoxOpensOverItsRowAndItsResultChangesTheRow)
{
    // Each case starts from the rows Factory, User and Mine and edits index 2. In "a new text" the
    // first key replaces the selected "Mine", so the row ends as "Ours". An unchanged text, a
    // cancelled edit and a row that is gone must hide the box without a paragraph-text-changed
    // event.
    const struct {
        const char* what;
        std::vector<int32_t> keys;  // typed into the box after focus selected all its text
        std::vector<std::string> shrinkTo;  // the list shrinks to these items while the box is open
        std::vector<std::string> rows;
        std::vector<std::string> heard;
    } kCases[] = {
        {"a new text",
         {'O', 'u', 'r', 's', CTextWrapper::kKeyReturn},
         {},
         {"Factory", "User", "Ours"},
         {"editbox-hidden", "paragraph-text-changed paragraph-index=2"}},
        {"an empty text takes the empty value",
         {CTextWrapper::kKeyBackspace, CTextWrapper::kKeyReturn},
         {},
         {"Factory", "User", "Untitled"},
         {"editbox-hidden", "paragraph-text-changed paragraph-index=2"}},
        {"the same text changes nothing",
         {CTextWrapper::kKeyReturn},
         {},
         {"Factory", "User", "Mine"},
         {"editbox-hidden"}},
        {"Escape cancels", {'x', CTextWrapper::kKeyEscape}, {}, {"Factory", "User", "Mine"}, {"editbox-hidden"}},
        {"the row went while the box was open",
         {'N', 'e', 'w', CTextWrapper::kKeyReturn},
         {"Factory", "User"},
         {"Factory", "User"},
         {"editbox-hidden"}},
    };
    for (const auto& k : kCases) {
        SCOPED_TRACE(k.what);
        ASSERT_EQ(buildWindow({textView("t", 10, 10, 200, 120,
                                        editableList({{"inner-border", "l5"},
                                                      {"is-editbox-full", "false"},
                                                      {"editbox-empty-value", "Untitled"}})),
                               editBoxTemplate()},
                              {"Factory", "User", "Mine"}),
                  "");
        CView* main = at("main");
        auto* t = at<CTextView>("main.t");
        listener->hear(t, "editbox-shown");
        listener->hear(t, "editbox-hidden");
        listener->hear(t, "paragraph-text-changed");
        // At scale 2 the 240 x 144 units become 480 x 288 pixels. Pixels and view units then
        // differ, so a box placed with the wrong one of the two would fail the checks below.
        layout(main, 480, 288, 2.0);

        ASSERT_EQ(errorText(t->requestEditBox(2, false)), "");
        EXPECT_TRUE(t->isEditBoxPending());
        EXPECT_TRUE(t->getEditBoxName().isEmpty()) << "the box waits for the layout pass";
        ASSERT_EQ(errorText(main->updateViewArea()), "");
        ASSERT_EQ(str(t->getEditBoxName()), "ui.main.t.temp-editbox");
        EXPECT_EQ(t->getEditParagraph(), 2);
        CObject* box = t->findObject(t->getEditBoxName());
        ASSERT_NE(box, nullptr);
        // Not full: over the paragraph and as wide as its row, in view units (5 units of border;
        // the row's top halved; 200 units less the border).
        const double top = t->getWrapper()->paragraph(2).top / 2;
        // The attribute is a string with four decimals, so the expected value is built the same
        // way: a top of 30 pixels would give 15 units, then 150000, then "15.0000".
        const CString border = CString::formatFixed(int64_t(roundHalfAway(top * 10000)), 4);
        EXPECT_EQ(str(box->getAttrString("outer-border")), "L5.0000 T" + str(border));
        EXPECT_EQ(str(box->getAttrString("width")), "195.0000");
        EXPECT_EQ(str(box->getAttrString("height")), "compact");
        EXPECT_EQ(str(box->getAttrString("title")), "Mine");
        EXPECT_EQ(box->getAttrInt("paragraph-index"), 2);
        EXPECT_EQ(str(box->getAttrString("temp-editbox-owner")), "ui.main.t");
        EXPECT_EQ(str(box->getAttrString("text-alignment")), "left") << "inherited from the view";
        EXPECT_EQ(str(box->getAttrString("virtual-keyboard-tag")), "ui:virtual-keyboard");
        CView* readout = readoutOf(t);
        ASSERT_NE(readout, nullptr);
        EXPECT_EQ(focusName(), str(readout->getFullName())) << "the box's text view takes the focus by Tab";
        // Opening first closes whatever box was open.
        EXPECT_EQ(listener->take(), (std::vector<std::string>{"editbox-hidden", "editbox-shown"}));

        // Has to happen after the box has opened and before the keys. Index 2 then no longer
        // exists when Return commits, and the typed "New" must be dropped without touching the two
        // rows that are left.
        if (!k.shrinkTo.empty()) setItems(k.shrinkTo);
        // The readout pointer stays usable through the last key, because the box is released over
        // the bridge and that runs in pump further down.
        for (int32_t code : k.keys) ASSERT_EQ(key(readout, code), "");
        EXPECT_EQ(focusName(), "") << "Return and Escape end the edit";
        EXPECT_EQ(texts(t), k.rows);
        EXPECT_EQ(listener->take(), k.heard);
        EXPECT_TRUE(t->getEditBoxName().isEmpty());
        EXPECT_EQ(t->getEditParagraph(), -1);
        pump();
        EXPECT_EQ(t->findChild(CString("temp-editbox")), nullptr) << "the box goes after the event";
        // The window and its items are built anew for each case under the same names, so both have
        // to go before the next round.
        main->release();
        at<CObject>("items")->release();
    }
}

// Time plays no part here: the timer template is a plain object and the test sends its tick by
// hand. The delay is checked just as the interval handed to the timer.
TEST_F(CTextInput, AClickOnTheSelectedRowEditsItAfterTheDelayUnlessADoubleClickFollows)
{
    ASSERT_EQ(buildWindow({textView("t", 10, 10, 200, 120,
                                    editableList({{"is-editbox-on-click", "true"},
                                                  {"paragraph-click-edit-delay", "0.5"},
                                                  {"interval-timer-tag", "texttest-timer"}})),
                           editBoxTemplate(), DefNode::templ("texttest-timer", "core:object")},
                          {"Factory", "User", "Mine"}),
              "");
    CView* main = at("main");
    auto* t = at<CTextView>("main.t");
    listener->hear(t, "paragraph-dbl-clicked");
    layout(main, 240, 144);

    ASSERT_EQ(click(t, 1), "");
    EXPECT_EQ(t->getWrapper()->selectedParagraph(), 1);
    EXPECT_EQ(t->getClickEditTimer(), nullptr) << "the first click only selects";

    // A double click within the delay: reported, the timer goes and no new one starts.
    ASSERT_EQ(click(t, 1), "");
    // The row was selected already, so this second click starts the wait. The timer has to exist
    // here, or the check after the double click would prove nothing.
    ASSERT_NE(t->getClickEditTimer(), nullptr);
    // The double-click flag arrives with the press, and the release that follows must not start
    // another wait. That is why the timer is checked after the whole click and not after the
    // press.
    ASSERT_EQ(click(t, 1, true), "");
    EXPECT_EQ(t->getClickEditTimer(), nullptr);
    EXPECT_EQ(t->findChild(CString("editbox-timer")), nullptr);
    EXPECT_EQ(listener->take(), std::vector<std::string>{"paragraph-dbl-clicked"});

    // A single click waits for the delay; then the box opens over the selected row at the next layout pass.
    ASSERT_EQ(click(t, 1), "");
    CObject* timer = t->getClickEditTimer();
    ASSERT_NE(timer, nullptr);
    EXPECT_EQ(str(timer->getShortName()), "editbox-timer");
    EXPECT_EQ(str(timer->getAttrString("interval")), "0.5");
    // The tick removes the view's hold on the timer and asks for the box. The timer object is
    // still a child at this moment, because it cannot be freed while its own event runs; it is
    // gone after the pump.
    ASSERT_EQ(errorText(timer->sendEvent(CString("tick"))), "");
    EXPECT_EQ(t->getClickEditTimer(), nullptr);
    EXPECT_TRUE(t->isEditBoxPending());
    ASSERT_EQ(errorText(main->updateViewArea()), "");
    EXPECT_EQ(t->getEditParagraph(), 1);
    pump();
    EXPECT_EQ(t->findChild(CString("editbox-timer")), nullptr) << "the timer went after its tick";
    EXPECT_FALSE(t->isEditBoxPending());
    ASSERT_EQ(key(readoutOf(t), CTextWrapper::kKeyEscape), "");
    pump();
    main->release();
}

// Checks whether a click leaves a box pending, for each way of opening. The last part needs no box
// template, because there the test stops at the pending state and runs no layout pass.
TEST_F(CTextInput, SingleAndDoubleClickBoxesAndTheRenameTarget)
{
    const struct {
        const char* what;
        Attrs attrs;
        bool opensOnSingle;
        bool opensOnDouble;
    } kCases[] = {
        // A double-click box forces the single-click ways off, whatever the attributes say.
        {"double click",
         {{"is-editbox-on-dblclick", "true"}, {"is-editbox-on-singleclick", "true"}, {"is-editbox-on-click", "true"}},
         false,
         true},
        {"single click", {{"is-editbox-on-singleclick", "true"}}, true, false},
    };
    for (const auto& k : kCases) {
        SCOPED_TRACE(k.what);
        Attrs a = merged({{"title", "Label"}, {"editbox-popup-tag", "texttest-editbox"}, {"editbox-placement", "match"},
                          {"editbox-readout-placement", "match"}},
                         k.attrs);
        ASSERT_EQ(buildWindow({textView("t", 10, 10, 200, 30, a), editBoxTemplate()}), "");
        auto* t = at<CTextView>("main.t");
        layout(at("main"), 240, 144);
        ASSERT_EQ(click(t, 0), "");
        EXPECT_EQ(t->isEditBoxPending(), k.opensOnSingle);
        // Opens the box if the single click asked for one and so clears the pending state. Without
        // this pass, the check after the double click could still see the request of the first
        // click.
        ASSERT_EQ(errorText(at("main")->updateViewArea()), "");
        // Escape goes to the box's readout if there is one and to the view itself otherwise, so
        // the same line serves both cases. Together with the pump it brings the view back to
        // having no box before the double click.
        ASSERT_EQ(key(readoutOf(t) ? readoutOf(t) : t, CTextWrapper::kKeyEscape), "");
        pump();
        ASSERT_EQ(click(t, 0, true), "");
        EXPECT_EQ(t->isEditBoxPending(), k.opensOnDouble);
        at("main")->release();
    }

    // With a rename event the target decides; it allows by asking again without asking.
    ASSERT_EQ(buildWindow({textView("t", 10, 10, 200, 30,
                                    {{"title", "Label"},
                                     {"is-editbox-on-dblclick", "true"},
                                     {"editbox-can-rename-event", "can-rename"},
                                     {"editbox-can-rename-target", "ui.listener"}})}),
              "");
    auto* t = at<CTextView>("main.t");
    layout(at("main"), 240, 144);
    ASSERT_EQ(click(t, 0, true), "");
    EXPECT_EQ(listener->take(), std::vector<std::string>{"can-rename"});
    EXPECT_FALSE(t->isEditBoxPending()) << "the target said nothing";
    // The first run had no hook and opened nothing. Passing false requests the box without asking
    // the target again, so the answer does not lead back into this hook.
    listener->onCanRename = [t] { return t->requestEditBox(-1, false); };
    ASSERT_EQ(click(t, 0, true), "");
    EXPECT_TRUE(t->isEditBoxPending());
    at("main")->release();
}

// The three views share one tab group and each edits differently: the first in place, the other
// two in a box. The test goes from the list to the third view and on around to the first, and
// checks at each move that the text left behind was committed to its owner.
TEST_F(CTextInput, TabInAnEditBoxCommitsAndMovesAlongTheOwnersGroup)
{
    const Attrs group = {{"tab-group", "g"}, {"value-list-manual-tag", "ui:value-list-manual"}};
    ASSERT_EQ(buildWindow({textView("one", 10, 4, 200, 20,
                                    merged({{"title", "first"}, {"is-read-only", "false"}, {"is-focusable", "true"},
                                            {"is-text-wrapped", "false"}},
                                           group)),
                           textView("list", 10, 30, 200, 60, merged(editableList(), group)),
                           textView("three", 10, 100, 200, 20,
                                    merged({{"title", "third"}, {"is-editbox-on-dblclick", "true"},
                                            {"editbox-popup-tag", "texttest-editbox"}, {"editbox-placement", "match"},
                                            {"editbox-readout-placement", "match"}},
                                           group)),
                           editBoxTemplate()},
                          {"Factory", "User"}),
              "");
    CView* main = at("main");
    auto* list = at<CTextView>("main.list");
    auto* three = at<CTextView>("main.three");
    layout(main, 240, 144);

    // Tab from the list's box goes to the next view of the list's group, which edits through its own box: that
    // box opens, takes the focus, and the list's box commits on the way out.
    ASSERT_EQ(errorText(list->requestEditBox(1, false)), "");
    ASSERT_EQ(errorText(main->updateViewArea()), "");
    CView* readout = readoutOf(list);
    ASSERT_NE(readout, nullptr);
    ASSERT_EQ(type(readout, "Me"), "");
    // Tab asks for the next box, but that box does not exist yet, so the focus cannot move at
    // once. Only the layout pass below creates it; its readout then takes the focus, and losing
    // the focus makes the list's box commit "Me" in place of "User".
    ASSERT_EQ(key(readout, CTextWrapper::kKeyTab), "");
    EXPECT_TRUE(three->isEditBoxPending());
    ASSERT_EQ(errorText(main->updateViewArea()), "");
    EXPECT_EQ(focusName(), "ui.main.three.temp-editbox.readout");
    EXPECT_EQ(texts(list), (std::vector<std::string>{"Factory", "Me"}));
    pump();
    EXPECT_TRUE(list->getEditBoxName().isEmpty());

    // Tab from the third view's box wraps around to the plain field, which takes the focus by Tab and edits in place;
    // the third view takes the box's text into its single paragraph.
    CView* third = readoutOf(three);
    ASSERT_NE(third, nullptr);
    ASSERT_EQ(type(third, "3rd"), "");
    // The next view edits in place and needs no box, so here the focus moves within the key press
    // itself and no layout pass is required before the check.
    ASSERT_EQ(key(third, CTextWrapper::kKeyTab), "");
    EXPECT_EQ(focusName(), "ui.main.one");
    EXPECT_EQ(texts(three), std::vector<std::string>{"3rd"});
    auto* one = at<CTextView>("main.one");
    ASSERT_EQ(type(one, "x"), "");
    EXPECT_EQ(texts(one), std::vector<std::string>{"x"}) << "focus by Tab selected the whole text";
    pump();
    main->release();
}

// Follows the keyboard through its life: pending on focus, created at the layout pass, closed on
// blur or by the next view's keyboard. The popup numbers in the paths count across both views, so
// they also show how many keyboards were made in all.
TEST_F(CTextInput, TheVirtualKeyboardOpensAfterFocusAndOnlyOneStaysOpen)
{
    CGlobalSettings* settings = add<CGlobalSettings>(bridge, "ui:global-settings", "global-settings");
    ASSERT_NE(settings, nullptr);
    const Attrs field = {{"is-read-only", "false"},       {"is-focusable", "true"},
                         {"is-text-wrapped", "false"},    {"is-virtual-keyboard-allowed", "true"},
                         {"virtual-keyboard-tag", "texttest-keyboard"}};
    DefNode a = textView("a", 10, 10, 200, 20, merged({{"title", "aa"}}, field));
    DefNode b = textView("b", 10, 40, 200, 20, merged({{"title", "bb"}}, field));
    // Both fields must be CInputView, since that class turns the recorded keyboard request into a
    // real child popup. With the plain text view there would be no window to name or to close.
    a.tag = b.tag = "texttest:input-view";
    ASSERT_EQ(buildWindow({a, b, DefNode::templ("texttest-keyboard", "texttest:popup")}), "");
    CView* main = at("main");
    auto* va = at<CTextView>("main.a");
    auto* vb = at<CTextView>("main.b");
    layout(main, 240, 144);
    // Empties the trace, so the "closed" lines checked later come from this test's keyboards
    // alone.
    takeTrace();

    // A fixed time makes the guard exact: focus at 10.0 sets it to 10.2. The time is not moved on
    // afterwards, so the focus loss simulated below falls inside the guard.
    shared->setCurrentTime(10.0);
    ASSERT_EQ(focus(va), "");
    EXPECT_TRUE(va->isVirtualKeyboardPending());
    EXPECT_DOUBLE_EQ(focusWindow->getFocusLostGuard(), 10.2) << "the keyboard's window may take the focus briefly";
    EXPECT_TRUE(va->getLocalPopupWindow().isEmpty()) << "it opens at the next layout pass";
    ASSERT_EQ(errorText(main->updateViewArea()), "");
    EXPECT_EQ(str(va->getLocalPopupWindow()), "ui.main.a.popup-1");
    EXPECT_EQ(str(focusWindow->getAttrString("last-virtual-keyboard")), "ui.main.a.popup-1");
    CObject* keyboard = va->findObject(va->getLocalPopupWindow());
    ASSERT_NE(keyboard, nullptr);
    EXPECT_EQ(str(keyboard->getAttrString("window-alignment")), "bottom-local-center");
    ASSERT_EQ(focusWindow->onFocusLost(), nullptr);
    EXPECT_EQ(focusName(), "ui.main.a") << "within the guard the window keeps the focus";

    // A gets disabled while it has the focus, so it never blurs; B's keyboard replaces A's.
    ASSERT_EQ(set(va, "is-disabled", "1"), "");
    ASSERT_EQ(focus(vb), "");
    ASSERT_EQ(errorText(main->updateViewArea()), "");
    EXPECT_EQ(takeTrace(), std::vector<std::string>{"closed popup-1"});
    EXPECT_EQ(str(focusWindow->getAttrString("last-virtual-keyboard")), "ui.main.b.popup-2");

    // Blur closes the keyboard of the view.
    ASSERT_EQ(focus(nullptr), "");
    EXPECT_EQ(takeTrace(), std::vector<std::string>{"closed popup-2"});
    pump();

    // Focus that passes on before the layout pass leaves no keyboard behind for the view it left.
    ASSERT_EQ(set(va, "is-disabled", "0"), "");
    ASSERT_EQ(focus(va), "");
    // A has just asked for a keyboard again and loses the focus before any layout pass. Its blur
    // must withdraw the request. The next keyboard is then popup-3, which shows that none was made
    // for A in between.
    ASSERT_EQ(focus(vb), "");
    EXPECT_FALSE(va->isVirtualKeyboardPending());
    ASSERT_EQ(errorText(main->updateViewArea()), "");
    EXPECT_TRUE(va->getLocalPopupWindow().isEmpty());
    EXPECT_EQ(str(vb->getLocalPopupWindow()), "ui.main.b.popup-3");
    ASSERT_EQ(focus(nullptr), "");
    pump();

    // Without the user's setting there is no keyboard.
    ASSERT_EQ(set(settings, "show-virtual-keyboard", "false"), "");
    // The field still allows a keyboard and the focus does move to it; the user's setting alone
    // keeps the request from being made.
    ASSERT_EQ(focus(vb), "");
    EXPECT_FALSE(vb->isVirtualKeyboardPending());
    main->release();
}

// Each case presses a row of labels and compares the paragraphs that result. "CAPS", "A", "CAPS",
// "A" gives "Aa", since CAPS switches on and off again, and an empty label adds nothing. Whether
// the focus survives tells a plain key from one that ends the edit.
TEST_F(CTextInput, VirtualKeyboardKeysTakeThePathOfRealKeys)
{
    const struct {
        const char* what;
        bool acceptEnter;
        std::vector<std::string> labels;
        std::vector<std::string> rows;
        bool focused;
    } kCases[] = {
        {"letters in lower case", false, {"A", "b", "1", ""}, {"ab1"}, true},
        {"CAPS shifts letters", false, {"CAPS", "A", "CAPS", "A"}, {"Aa"}, true},
        {"CAPS without its key does nothing", false, {"nocaps:CAPS", "x"}, {"x"}, true},
        {"Bkspace", false, {"x", "y", "Bkspace"}, {"x"}, true},
        {"OK splits the paragraph", false, {"x", "OK", "y"}, {"x", "y"}, true},
        {"OK ends the edit where Return does", true, {"x", "OK"}, {"x"}, false},
        {"Cancel restores the text", false, {"x", "Cancel"}, {"start"}, false},
    };
    for (const auto& k : kCases) {
        SCOPED_TRACE(k.what);
        ASSERT_EQ(buildWindow({textView("f", 10, 10, 200, 40,
                                        {{"title", "start"},
                                         {"is-read-only", "false"},
                                         {"is-focusable", "true"},
                                         {"is-text-wrapped", "false"},
                                         {"is-accept-enter", k.acceptEnter ? "true" : "false"}}),
                               DefNode::object("core:object", "caps")}),
                  "");
        auto* f = at<CTextView>("main.f");
        layout(at("main"), 240, 144);
        ASSERT_EQ(focus(f, true), "");  // by Tab: all of the text selected
        // Deletes the selected "start", so the rows show just what the labels typed. The Cancel
        // case still expects "start": it goes back to the text from before the edit, not to the
        // empty field.
        ASSERT_EQ(key(f, CTextWrapper::kKeyBackspace), "");
        for (const std::string& label : k.labels) {
            // "nocaps:" is a mark for this test alone. It is cut off before the label is sent and
            // leaves the caps-button name empty, which is how the third case gets a CAPS press
            // that has no button to work with.
            const bool noCaps = label.rfind("nocaps:", 0) == 0;
            CAttrMap p;
            p.setString("key", CString((noCaps ? label.substr(7) : label).c_str()));
            p.setString("caps-button", CString(noCaps ? "" : "ui.main.caps"));
            ASSERT_EQ(errorText(f->runEvent(CString("virtual-keyboard-press"), p)), "");
        }
        EXPECT_EQ(texts(f), k.rows);
        EXPECT_EQ(focusName() == "ui.main.f", k.focused);
        // Clears the focus before the window goes, because in most cases the field still holds it
        // here and the shared data would otherwise be left with a view that is being released.
        ASSERT_EQ(focus(nullptr), "");
        at("main")->release();
    }
}

// The attributes send a result two ways. The picked index is written to the target, while the
// event goes to the object that the target's original-opener attribute names, here the listener.
// Rows with a sub-list take another path and ask for a popup instead.
TEST_F(CTextInput, DynamicListRowsOpenSubListsOrReportTheirResult)
{
    auto* items = add<textinputtest::CDynItems>(bridge, "texttest:dynlist", "dyn");
    CObject* target = add(bridge, "core:object", "target");
    ASSERT_EQ(set(target, "original-opener", "ui.listener"), "");
    ASSERT_EQ(buildWindow({textView("t", 10, 10, 200, 120,
                                    {{"text-source", "ui.dyn"},
                                     {"dynamic-list-parent-id", "-1"},
                                     {"separator-char", ";"},
                                     {"is-paragraph-selectable", "true"},
                                     {"is-paragraph-hoverable", "true"},
                                     {"result-target", "ui.target"},
                                     {"result-target-index-attr", "picked"},
                                     {"result-target-redirect-attr", "original-opener"}}),
                           textView("sub", 10, 130, 200, 12,
                                    {{"text-source", "ui.dyn"},
                                     {"dynamic-list-parent-id", "0"},
                                     {"dynamic-list-parent-item", "1"}})}),
              "");
    CView* main = at("main");
    auto* t = at<CTextView>("main.t");
    listener->hear(t, "selected-paragraph-changed");
    layout(main, 240, 144, 2.0);
    EXPECT_EQ(texts(t), (std::vector<std::string>{"Alpha", "Presets", "[IMG=is.button#HR:Action]", "[N/A]Locked",
                                                 "Delta"}));
    EXPECT_EQ(t->getWrapper()->activeParagraph(), 4) << "the list's current item";
    EXPECT_EQ(t->getDynListId(), 0);
    auto* sub = at<CTextView>("main.sub");
    // This view was built with parent list 0 and parent item 1, so getChildListId gives it list 1.
    // The popup requested further down gets the same two numbers and would therefore show the same
    // items.
    EXPECT_EQ(sub->getDynListId(), 1);
    EXPECT_EQ(texts(sub), (std::vector<std::string>{"One", "Two"}));

    // A row without a sub-list reports its result: the index to the target, the item to its redirect.
    ASSERT_EQ(click(t, 0), "");
    // The selection event comes before the result. The result carries the full item text with its
    // ";x", although the row shows just "Alpha", and the value is 100 x 0 + 0 = 0.
    EXPECT_EQ(listener->take(), (std::vector<std::string>{"selected-paragraph-changed",
                                                         "popup-result text=Alpha;x list-id=0 index=0 value=0 "
                                                         "source-popup=ui.main"}));
    EXPECT_EQ(target->getAttrInt("picked"), 0);
    EXPECT_EQ(popups->getPopupRequestCount(), 0);

    // A row with a sub-list opens it as a local popup beside the row and reports nothing.
    ASSERT_EQ(click(t, 1), "");
    EXPECT_EQ(listener->take(), std::vector<std::string>{"selected-paragraph-changed"});
    EXPECT_EQ(target->getAttrInt("picked"), 0);
    // Must hold before the entry is read by index. The reference taken next points into the
    // recorder and is good until clearPopupRequests further down.
    ASSERT_EQ(popups->getPopupRequestCount(), 1);
    const CRecordingWindowOpener::CPopupRequest& r = popups->getPopupRequest(0);
    EXPECT_EQ(str(r.tag), "ui:window-app-popup-list");
    EXPECT_EQ(str(r.opener), "ui.main.t");
    const struct {
        const char* key;
        std::string value;
    } kParams[] = {
        {"is-local-popup", "1"},
        {"popup-dynamic-list-parent-id", "0"},
        {"popup-dynamic-list-parent-item", "1"},
        {"popup-inner-border", "LR6"},
        {"popup-result-target-redirect-attr", "original-opener"},
        {"popup-text-alignment", "left"},
        {"original-opener", "{original-opener}"},
        {"window-alignment", "right"},
    };
    for (const auto& p : kParams) EXPECT_EQ(str(r.params.getString(p.key)), p.value) << p.key;
    // Placed by the view from the row's top in view units (shift-y is consumed by the placement).
    const CViewRect& area = t->getTotalRect();
    EXPECT_DOUBLE_EQ(r.params.getDouble("window-y"), area.y + area.height + t->getWrapper()->paragraph(1).top);
    popups->clearPopupRequests();

    // The selected row again: nothing; a locked row: nothing.
    ASSERT_EQ(click(t, 1), "");
    ASSERT_EQ(click(t, 3), "");
    EXPECT_TRUE(listener->take().empty());
    EXPECT_EQ(popups->getPopupRequestCount(), 0);
    EXPECT_EQ(t->getWrapper()->selectedParagraph(), 1);

    // New content rebuilds the rows.
    items->lists[0] = {"Alpha", "Presets", "Echo"};
    // Changing the map leaves the view's rows as they were; this call is what makes the view fetch
    // the texts again.
    ASSERT_EQ(errorText(items->notifyListUpdated()), "");
    EXPECT_EQ(texts(t), (std::vector<std::string>{"Alpha", "Presets", "Echo"}));
    main->release();
}

TEST_F(CTextInput, RowsWithSubListsShowTheArrowAndOpenOnAnAutomaticClick)
{
    add<textinputtest::CDynItems>(bridge, "texttest:dynlist", "dyn");
    ASSERT_EQ(buildWindow({textView("t", 10, 10, 200, 120,
                                    {{"text-source", "ui.dyn"},
                                     {"dynamic-list-parent-id", "-1"},
                                     {"is-paragraph-selectable", "true"},
                                     {"is-paragraph-hoverable", "true"},
                                     {"inner-border", "l4 r4"}})}),
              "");
    CView* main = at("main");
    auto* t = at<CTextView>("main.t");
    layout(main, 240, 144);
    // The draw lines are made by painting, so one frame has to be drawn before they can be read.
    // The size check that follows keeps the loop's indexes in range.
    paintFrame(main, 1);
    ASSERT_GE(t->getDrawLineCount(), 5);
    for (int i = 0; i < 5; ++i) {
        const CTextView::CDrawLine& line = t->getDrawLine(i);
        EXPECT_EQ(line.hasArrow, i == 1) << i;
        if (!line.hasArrow) continue;
        // Right-aligned in the inner width, centred on the row; drawn in the text colour.
        const CTextWrapper::CLine& row = *t->getWrapper()->paragraph(1).line(0);
        // The width of 200 less 4 + 4 of border leaves 192, so the arrow is expected at 10 + 192 -
        // 6 = 196.
        EXPECT_EQ(line.arrowX, 10 + (200 - 8) - 6);
        // Centres a height of 8 in the row; adding 0.5 before the cut to int rounds to the nearest
        // pixel. A row at top 0 with a height of 13 would give 10 + 2.5 + 0.5 = 13.
        EXPECT_EQ(line.arrowY, int(10 + row.top + (row.height - 8) / 2 + 0.5));
        EXPECT_GT(pixelAt(main, line.arrowX + 2, line.arrowY + 2) & 0xFF, 200u);
    }

    // Moving onto another row restarts the wait for the automatic click; within the row it does not.
    const CTextWrapper::CParagraph& p1 = t->getWrapper()->paragraph(1);
    // The first move enters row 1 and counts one reset. The second stays within the row and must
    // leave the count at 1, and the move to row 0 then makes it 2.
    ASSERT_EQ(mouse(t, "mouse-move", 5, p1.top + 2), "");
    ASSERT_EQ(mouse(t, "mouse-move", 8, p1.top + 3), "");
    EXPECT_EQ(focusWindow->autoClickResets, 1);
    ASSERT_EQ(mouse(t, "mouse-move", 8, t->getWrapper()->paragraph(0).top + 3), "");
    EXPECT_EQ(focusWindow->autoClickResets, 2);

    // The automatic click selects the row under the pointer and opens its sub-list; again on it, nothing.
    ASSERT_EQ(mouse(t, "auto-click", 5, p1.top + 2), "");
    EXPECT_EQ(t->getWrapper()->selectedParagraph(), 1);
    EXPECT_EQ(popups->getPopupRequestCount(), 1);
    ASSERT_EQ(mouse(t, "auto-click", 5, p1.top + 2), "");
    EXPECT_EQ(popups->getPopupRequestCount(), 1);
    main->release();
}

// The row to click is selected from the start through selected-paragraph, so every click here is
// one on the current choice. Such a click cancels the popup, unless the row leads to a sub-list,
// in which case the popup has to stay open for it.
TEST_F(CTextInput, ClicksOnTheSelectedRow)
{
    add<textinputtest::CDynItems>(bridge, "texttest:dynlist", "dyn");
    CObject* target = add(bridge, "core:object", "target");
    ASSERT_EQ(set(target, "original-opener", "ui.listener"), "");
    const struct {
        const char* what;
        bool sendSame;
        int row;
        std::vector<std::string> heard;
        int closes;
    } kCases[] = {
        {"closes the popup", false, 0, {}, 1},
        {"reports again and closes",
         true,
         0,
         {"popup-result text=Alpha;x list-id=0 index=0 value=0 source-popup=ui.main"},
         1},
        {"a row with a sub-list stays open", false, 1, {}, 0},
    };
    for (const auto& k : kCases) {
        SCOPED_TRACE(k.what);
        ASSERT_EQ(buildWindow({textView("t", 10, 10, 200, 120,
                                        {{"text-source", "ui.dyn"},
                                         {"dynamic-list-parent-id", "-1"},
                                         {"is-paragraph-selectable", "true"},
                                         {"is-paragraph-hoverable", "true"},
                                         {"selected-paragraph", std::to_string(k.row)},
                                         {"is-selected-paragraph-click-cancels", "true"},
                                         {"do-send-same-result", k.sendSame ? "true" : "false"},
                                         {"result-target", "ui.target"},
                                         {"result-target-redirect-attr", "original-opener"}})}),
                  "");
        auto* t = at<CTextView>("main.t");
        layout(at("main"), 240, 144);
        const CTextWrapper::CParagraph& p = t->getWrapper()->paragraph(k.row);
        ASSERT_EQ(mouse(t, "mouse-move", 5, p.top + 2), "");  // the release checks the hovered row
        // Counter and event list are emptied right before the click, so nothing from building,
        // layout or the move above is mistaken for its effect.
        focusWindow->closes = 0;
        listener->take();
        ASSERT_EQ(click(t, k.row), "");
        EXPECT_EQ(listener->take(), k.heard);
        EXPECT_EQ(focusWindow->closes, k.closes);
        popups->clearPopupRequests();
        at("main")->release();
    }
}

// One wheel event has to do several things in the right order: lift the guard, release the focus
// so that the field commits, pass the wheel to the bar, and work out the hovered row again. The
// checks at the end cover each of these.
TEST_F(CTextInput, TheWheelEndsEditingAndRowsFollowTheText)
{
    DefNode field = textView("f", 10, 4, 200, 20,
                             {{"title", "edit"}, {"is-read-only", "false"}, {"is-focusable", "true"},
                              {"is-text-wrapped", "false"}});
    // The type that counts commits. Nothing is typed into the field, so the one commit expected
    // later comes from losing the focus.
    field.tag = "texttest:input-view";
    ASSERT_EQ(buildWindow({field, textView("list", 10, 30, 200, 100, editableList({{"is-scrollable", "true"}}),
                                           {DefNode::object("ui:view", "scroller-v", {},
                                                            {DefNode::object("texttest:wheel-bar", "bar")})})},
                          {"Factory", "User", "Mine"}),
              "");
    CView* main = at("main");
    auto* f = at<textinputtest::CInputView>("main.f");
    auto* list = at<CTextView>("main.list");
    auto* bar = at<textinputtest::CWheelBar>("main.list.scroller-v.bar");
    ASSERT_NE(bar, nullptr);
    layout(main, 240, 144);
    // The pointer rests over the list's third row.
    focusWindow->setOpen(true);
    focusWindow->setContentOrigin(0, 0);
    // Cursor positions are in window pixels, and with the origin at 0, 0 and scale 1 they match
    // view units. The list stands at (10, 30), so the pointer is 5 pixels into it and 2 below the
    // top of row 2. No mouse move is sent; the hovered row must come from this position.
    shared->getHIDInfo().cursorX = 15;
    shared->getHIDInfo().cursorY = 30 + list->getWrapper()->paragraph(2).top + 2;

    shared->setCurrentTime(10.0);
    ASSERT_EQ(focus(f), "");
    // The time is 10.0, so with this guard in place onFocusLost would refuse to let the focus go.
    // The focus can end up empty only if the wheel resets the guard to 0 first.
    focusWindow->setFocusLostGuard(10.2);  // as a keyboard opening sets it
    CAttrMap wheel;
    ASSERT_EQ(errorText(list->runEvent(CString("mouse-wheel"), wheel)), "");
    EXPECT_EQ(focusWindow->getFocusLostGuard(), 0.0);
    EXPECT_EQ(focusName(), "") << "the wheel released the focus through the window";
    EXPECT_EQ(f->commits, 1) << "and the field committed its edit";
    EXPECT_EQ(bar->wheels, 1);
    EXPECT_EQ(list->getWrapper()->hoverParagraph(), 2) << "the row under the pointer is hovered again";
    main->release();
}

// The position comes with the release itself, no move or press is sent before it. Without the
// attribute nothing is selected, which the wrapper reports as -1, and no event is sent.
TEST_F(CTextInput, RightClickSelectsOnlyWhenAsked)
{
    for (bool selects : {false, true}) {
        SCOPED_TRACE(selects);
        ASSERT_EQ(buildWindow({textView("t", 10, 10, 200, 120,
                                        editableList({{"is-right-click-selects", selects ? "true" : "false"}}))},
                              {"Factory", "User", "Mine"}),
                  "");
        auto* t = at<CTextView>("main.t");
        listener->hear(t, "selected-paragraph-changed");
        layout(at("main"), 240, 144);
        const CTextWrapper::CParagraph& p = t->getWrapper()->paragraph(2);
        ASSERT_EQ(mouse(t, "mouse-release-r", 5, p.top + 2), "");
        EXPECT_EQ(t->getWrapper()->selectedParagraph(), selects ? 2 : -1);
        EXPECT_EQ(listener->take().size(), selects ? 1u : 0u);
        at("main")->release();
    }
}

// Draws both widgets with real fonts and compares the whole window with a stored picture, once for
// each scale. Anything that changes the pixels, such as the item texts, the colours or the hovered
// row, needs new pictures for both scales.
TEST_F(CTextInput, PopupListAndEditBoxScenesWithTheShippedFonts)
{
    CResourceReader::registerTable(embeddedResourceTable);
    CObject* fonts = addTextObject(CObject::sharedRoot(), "core:object", "shipped");
    // The empty entry stands at index 2, the number that the list {0, 1, 3, 4} below leaves out.
    // It keeps the later files at their own indexes.
    static const char* const kFiles[5] = {"../../../Gfx/Fonts/base_b.fnt", "../../../Gfx/Fonts/base_b.fnt", "",
                                          "../../../Gfx/Fonts/base.fnt", "../../../Gfx/Fonts/compact-small.fnt"};
    ASSERT_NE(makeTextFont(fonts, "base", {0, 1, 3, 4}, kFiles), nullptr);
    auto* items = add<textinputtest::CDynItems>(bridge, "texttest:dynlist", "dyn");
    // Set before any view is built, so no update call is needed. With item 0 selected, "Spectrum"
    // is the row that gets the active prefix, and the object serves both rounds of the loop.
    items->lists[0] = {"Spectrum;1", "Presets", "[IMG=is.button#HR:Action]", "!Locked [B]bank[/B]", "Import..."};
    items->selected = 0;
    paletteColor("Action", 255, 255, 255);  // the rule's colour
    const Attrs shipped = {{"font-name", "shared::shipped.base"}};
    for (double scale : {1.0, 1.5}) {
        SCOPED_TRACE(scale);
        // A popup list: the current item marked, a row with a sub-list and its arrow, the rule, a locked row, the
        // selected and the hovered rows. Beside it a list editing its second row in a box.
        Attrs popup = merged(shipped, {{"text-source", "ui.dyn"},
                                       {"dynamic-list-parent-id", "-1"},
                                       {"separator-char", ";"},
                                       {"active-paragraph-prefix", "* "},
                                       {"is-paragraph-selectable", "true"},
                                       {"is-paragraph-hoverable", "true"},
                                       {"paragraph-select-color", "/Select"},
                                       {"paragraph-select-text-color", "/SelectText"},
                                       {"paragraph-hover-color", "/Hover"},
                                       {"selected-paragraph", "1"},
                                       {"inner-border", "l6 r6"}});
        // The box stands over the edited row, as wide as the row: none of the row's old text
        // shows beside a shorter new one.
        Attrs edited = merged(shipped, editableList({{"paragraph-select-color", "/Select"},
                                                     {"paragraph-select-text-color", "/SelectText"},
                                                     {"selected-paragraph", "1"},
                                                     {"inner-border", "l4"},
                                                     {"editbox-placement", "overlay"},
                                                     {"editbox-readout-placement", "inline"},
                                                     {"is-editbox-full", "false"}}));
        ASSERT_EQ(buildWindow({textView("popup", 6, 6, 120, 132, popup), textView("list", 134, 6, 100, 80, edited),
                               editBoxTemplate("shared::shipped.base")},
                              {"Factory", "User bank", "Imported"}),
                  "");
        CView* main = at("main");
        // Window size and scale grow together, at 1.5 to 360 x 216 pixels, so both rounds show the
        // same 240 x 144 units.
        layout(main, 240 * scale, 144 * scale, scale);
        auto* p = at<CTextView>("main.popup");
        // Only x is multiplied by the scale; the paragraph's top comes from the wrapper and is in
        // pixels already. The assertion after it makes a missed row fail here and not as a
        // hard-to-read picture difference.
        ASSERT_EQ(mouse(p, "mouse-move", 10 * scale, p->getWrapper()->paragraph(4).top + 3), "");
        ASSERT_EQ(p->getWrapper()->hoverParagraph(), 4);
        auto* l = at<CTextView>("main.list");
        ASSERT_EQ(errorText(l->requestEditBox(1, false)), "");
        ASSERT_EQ(errorText(main->updateViewArea()), "");
        ASSERT_NE(readoutOf(l), nullptr);
        ASSERT_EQ(type(readoutOf(l), "Mine"), "");
        // Painting comes after the typing, so the picture holds the box with "Mine" over the row
        // that still reads "User bank" in the list.
        paintFrame(main, 2);
        CLinearBitmap window;
        compose(main, window);
        expectMatchesImage(scale == 1.0 ? "text-popup-scene" : "text-popup-scene-1.5", window);
        // Dropping the focus ends the edit and closes the box while its list still exists; the
        // pump then runs the posted release. Only after that may the window go, and the items with
        // it, to make room for the next scale.
        ASSERT_EQ(focus(nullptr), "");
        pump();
        main->release();
        at<CObject>("items")->release();
    }
}
