// Window drag frames move their window by the cursor's travel since the press, measured on the
// screen, put it back on the display at the release (also after a cancel), and do nothing but
// their commands when the window's root does not allow dragging. The error-message window's
// copy puts its message on the clipboard.
#include <gtest/gtest.h>

#include "ControlsTestSupport.h"
#include "Core/CClipboard.h"
#include "UI/CHIDInfo.h"
#include "UI/Controls/CWinErrorMessage.h"

using namespace qel;
using namespace qeltest;

namespace {

// The window object as far as the frame goes: its position attributes and what it is asked.
class CDragTestWindow : public CObject {
public:
    static void registerHandlers(CClassInfo* info)
    {
        CObject::registerHandlers(info);
        // Both coordinates are read by either handler, as the window object does.
        auto move = [](CObject* o, CAttrValue&) -> CError* {
            auto* w = static_cast<CDragTestWindow*>(o);
            w->heard.push_back("move " + std::to_string(o->getAttrInt("x")) + " " + std::to_string(o->getAttrInt("y")));
            return nullptr;
        };
        info->addAttrHandler("x", move);
        info->addAttrHandler("y", move);
        info->addEventHandler("constrain-window", [](CObject* o) -> CError* {
            static_cast<CDragTestWindow*>(o)->heard.push_back("constrain");
            return nullptr;
        });
    }
    std::vector<std::string> take()
    {
        std::vector<std::string> out;
        out.swap(heard);
        return out;
    }
    std::vector<std::string> heard;
};

class CTestClipboard : public CClipboard {
public:
    void readText(CString& target) override { target = CString(); }
    void writeText(const CByteBuffer& utf8) override { text.assign(reinterpret_cast<const char*>(utf8.data()), size_t(utf8.length())); }
    std::string text = "untouched";
};

class CWindowDrag : public CControlsFixture {
protected:
    void SetUp() override
    {
        CControlsFixture::SetUp();
        static std::once_flag once;
        std::call_once(once, [] {
            static const CCreatorTableEntry table[] = {
                {"dragtest:window", QEL_CREATOR(CDragTestWindow), CDragTestWindow::registerHandlers},
                {"", nullptr, nullptr},
            };
            EXPECT_EQ(errorText(CClassInfo::registerCreators(table)), "");
        });
        ASSERT_EQ(build(DefNode::object("dragtest:window", "dragwin", {{"actual-x", "100"}, {"actual-y", "50"}})), "");
        win = at<CDragTestWindow>("dragwin");
    }
    CWinDrag* make(const char* tag, bool draggable)
    {
        EXPECT_EQ(build(DefNode::object(tag, "frame",
                                        {{"is-root-view", "true"},
                                         {"window", "ui.dragwin"},
                                         {"is-window-draggable", draggable ? "true" : "false"}},
                                        {command("pressed", {{"on-event", "mouse-press"}, {"toggle-attr", "presses"}}),
                                         command("moved", {{"on-event", "mouse-move"}, {"toggle-attr", "moves"}})})),
                  "");
        return at<CWinDrag>("frame");
    }
    void cursor(double x, double y)
    {
        shared->getHIDInfo().cursorX = x;
        shared->getHIDInfo().cursorY = y;
    }
    std::string mouse(CObject* o, const char* event)
    {
        CAttrMap p;
        return errorText(o->runEvent(event, p));
    }
    CDragTestWindow* win = nullptr;
};

}  // namespace

TEST_F(CWindowDrag, TheWindowFollowsTheCursorFromWhereItWasAtThePress)
{
    CWinDrag* f = make("ui:window-drag", true);
    ASSERT_NE(f, nullptr);
    cursor(10, 10);
    ASSERT_EQ(mouse(f, "mouse-press"), "");
    EXPECT_TRUE(f->isDragging());
    EXPECT_EQ(f->getAttrInt("presses"), 1);
    // The window's own refresh of its place during the drag does not move the reference.
    ASSERT_EQ(set(win, "actual-x", "400"), "");
    cursor(40, 20);
    ASSERT_EQ(mouse(f, "mouse-move"), "");
    EXPECT_EQ(win->take(), std::vector<std::string>{"move 130 60"}) << "one move per pointer move";
    EXPECT_EQ(f->getAttrInt("moves"), 1);
    ASSERT_EQ(mouse(f, "mouse-release"), "");
    EXPECT_EQ(win->take(), std::vector<std::string>{"constrain"});
    EXPECT_FALSE(f->isDragging());

    // A click without movement is put back on the display too; a cancel ends a drag as well.
    ASSERT_EQ(mouse(f, "mouse-press"), "");
    ASSERT_EQ(mouse(f, "mouse-release"), "");
    EXPECT_EQ(win->take(), std::vector<std::string>{"constrain"});
    ASSERT_EQ(mouse(f, "mouse-press"), "");
    ASSERT_EQ(mouse(f, "mouse-cancel"), "");
    EXPECT_FALSE(f->isDragging());
    EXPECT_EQ(win->take(), std::vector<std::string>{"constrain"});
    cursor(90, 90);
    ASSERT_EQ(mouse(f, "mouse-move"), "");
    EXPECT_TRUE(win->take().empty()) << "no drag runs after the cancel";
    f->release();
}

TEST_F(CWindowDrag, AFrameThatMayNotDragOnlyRunsItsCommands)
{
    CWinDrag* f = make("ui:window-drag", false);
    cursor(10, 10);
    ASSERT_EQ(mouse(f, "mouse-press"), "");
    cursor(50, 50);
    ASSERT_EQ(mouse(f, "mouse-move"), "");
    ASSERT_EQ(mouse(f, "mouse-release"), "");
    EXPECT_EQ(f->getAttrInt("presses"), 1);
    EXPECT_EQ(f->getAttrInt("moves"), 0) << "outside a drag the move command does not run";
    EXPECT_TRUE(win->take().empty());
    f->release();
}

TEST_F(CWindowDrag, TheErrorWindowCopiesItsMessage)
{
    CTestClipboard clipboard;
    CClipboard* previous = CClipboard::installed();
    CClipboard::install(&clipboard);
    auto* f = static_cast<CWinErrorMessage*>(make("ui:win-error-message", true));
    ASSERT_NE(f, nullptr);
    CString message("Unable to find object '");
    message.appendCodePoint(0xE9);
    message.appendCodePoint(0x2192);
    message.appendCStr("'.");
    ASSERT_EQ(errorText(f->setAttr("title-message", message, true)), "");
    ASSERT_EQ(mouse(f, "copy-to-clipboard"), "");
    EXPECT_EQ(clipboard.text, "Unable to find object '\xc3\xa9\xe2\x86\x92'.") << "as UTF-8";
    ASSERT_EQ(set(f, "title-message", ""), "");
    ASSERT_EQ(mouse(f, "copy-to-clipboard"), "");
    EXPECT_EQ(clipboard.text, "");
    CClipboard::install(previous);
    f->release();
}
