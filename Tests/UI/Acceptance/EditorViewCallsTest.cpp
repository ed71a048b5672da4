// The shipped editor's view as a careless or starved host calls it: a view attached to no
// window opens nothing of its own and is refused; any size the host gives is answered with the
// size the view took, which the editor's window has; and no exception leaves a call of the view
// when the C++ library's allocations fail in it.
#include "EditorAcceptanceSupport.h"

#include <climits>
#include <functional>
#include <string>

#include "NewFaults.h"

namespace {

using namespace Steinberg;

class EditorViewCalls : public qeltest::CShippedEditorTest {
protected:
    // The top-level windows the server shows (mapped children of the root).
    int shownWindows()
    {
        Display* display = XOpenDisplay(displayName().c_str());
        if (!display) return -1;
        Window root = 0, parent = 0, *children = nullptr;
        unsigned int count = 0;
        int shown = 0;
        if (XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count)) {
            for (unsigned int i = 0; i < count; ++i) {
                XWindowAttributes a;
                if (XGetWindowAttributes(display, children[i], &a) && a.map_state == IsViewable) ++shown;
            }
            if (children) XFree(children);
        }
        XCloseDisplay(display);
        return shown;
    }
};

TEST_F(EditorViewCalls, AViewAttachedToNoWindowIsRefusedAndOpensNothing)
{
    view = instance->createView(Vst::ViewType::kEditor);
    ASSERT_NE(view, nullptr);
    ViewRect size;
    ASSERT_EQ(view->getSize(&size), kResultTrue);
    ASSERT_TRUE(host.open(displayName(), size.getWidth(), size.getHeight(), 0));
    view->setFrame(&frame);
    runFor(0.2);
    const int before = shownWindows();
    ASSERT_GE(before, 1) << "the host's window";
    EXPECT_EQ(view->attached(nullptr, kPlatformTypeX11EmbedWindowID), kInvalidArgument);
    runFor(0.3);
    EXPECT_EQ(shownWindows(), before) << "no window of the editor's own";
    EXPECT_EQ(editor()->uiRoot(), nullptr);
    // The same view, given the host's window, opens and paints.
    ASSERT_EQ(view->attached(host.parent(), kPlatformTypeX11EmbedWindowID), kResultTrue);
    EXPECT_TRUE(runUntil([this] { return window() && window()->getPaintCount() > 0; }));
}

// Whatever size the host gives, getSize answers the one the view took: the host's where the
// editor can be that size, else the nearest it can be (its minimum, its largest, its screen),
// and the editor's window has it.
TEST_F(EditorViewCalls, GetSizeAnswersTheSizeTheViewTook)
{
    ASSERT_TRUE(openEditor());
    ViewRect opened;
    ASSERT_EQ(view->getSize(&opened), kResultTrue);
    const double scale = editor()->visualScale();
    // The definitions' minimum (760 × 500) and the window-size parameter's largest (8192), at
    // the editor's scale; the shared server's screen is 1280 × 1024.
    const int32 minWidth = int32(std::lround(760 * scale)), minHeight = int32(std::lround(500 * scale));
    const struct {
        int32 width, height;
        bool takenAsGiven;
    } sizes[] = {
        {opened.getWidth() + 40, opened.getHeight() + 30, true},
        {-300, -200, false},
        {0, 0, false},
        {1, 1, false},
        {INT32_MAX, INT32_MAX, false},
        {minWidth + 10, minHeight + 20, true},
        {-2147483647, 600, false},
    };
    for (const auto& s : sizes) {
        SCOPED_TRACE(std::to_string(s.width) + " x " + std::to_string(s.height));
        ViewRect given(0, 0, s.width, s.height);
        EXPECT_EQ(view->onSize(&given), kResultTrue);
        ViewRect taken;
        ASSERT_EQ(view->getSize(&taken), kResultTrue);
        EXPECT_EQ(taken.left, 0);
        EXPECT_EQ(taken.top, 0);
        if (s.takenAsGiven) {
            EXPECT_EQ(taken.getWidth(), s.width);
            EXPECT_EQ(taken.getHeight(), s.height);
        }
        EXPECT_GE(taken.getWidth(), minWidth);
        EXPECT_GE(taken.getHeight(), minHeight);
        EXPECT_LE(taken.getWidth(), std::min(int32(std::lround(8192 * scale)), 1280));
        EXPECT_LE(taken.getHeight(), std::min(int32(std::lround(8192 * scale)), 1024));
        EXPECT_EQ(taken.getWidth(), instance->editorWidth());
        EXPECT_EQ(taken.getHeight(), instance->editorHeight());
        // The host resizes its window to what getSize says; the editor's window has that size.
        host.resize(taken.getWidth(), taken.getHeight());
        EXPECT_TRUE(runUntil([&] {
            return window()->getAppliedFrame().width == taken.getWidth() &&
                   window()->getAppliedFrame().height == taken.getHeight();
        })) << "the window shows " << window()->getAppliedFrame().width << " x " << window()->getAppliedFrame().height;
    }
    EXPECT_TRUE(repaintAll()) << "and goes on painting";
    // Rectangles whose size is no 32-bit number, or whose answer would not be one: refused,
    // the view's size unchanged.
    ViewRect kept;
    ASSERT_EQ(view->getSize(&kept), kResultTrue);
    for (const ViewRect& wild : {ViewRect(INT32_MIN, INT32_MIN, 100, 100), ViewRect(100, 100, INT32_MIN, INT32_MIN),
                                 ViewRect(INT32_MIN, 0, INT32_MAX, 600), ViewRect(INT32_MAX - 5, INT32_MAX - 5, INT32_MAX, INT32_MAX)}) {
        SCOPED_TRACE(std::to_string(wild.left) + "," + std::to_string(wild.top) + " to " + std::to_string(wild.right) +
                     "," + std::to_string(wild.bottom));
        ViewRect given = wild;
        const bool measurable = int64_t(wild.right) - wild.left <= INT32_MAX && int64_t(wild.right) - wild.left >= INT32_MIN &&
                                int64_t(wild.bottom) - wild.top <= INT32_MAX && int64_t(wild.bottom) - wild.top >= INT32_MIN;
        if (!measurable) {
            EXPECT_EQ(view->onSize(&given), kInvalidArgument);
        }
        given = wild;
        EXPECT_EQ(view->checkSizeConstraint(&given), kInvalidArgument);
        ViewRect now;
        ASSERT_EQ(view->getSize(&now), kResultTrue);
        EXPECT_EQ(now.getWidth(), kept.getWidth());
        EXPECT_EQ(now.getHeight(), kept.getHeight());
    }
    // What the user sees after a host gave -300 x -200: the editor at its smallest, whole.
    ViewRect negative(0, 0, -300, -200);
    ASSERT_EQ(view->onSize(&negative), kResultTrue);
    ASSERT_EQ(view->getSize(&negative), kResultTrue);
    host.resize(negative.getWidth(), negative.getHeight());
    ASSERT_TRUE(runUntil([&] {
        return window()->getAppliedFrame().width == negative.getWidth() &&
               window()->getAppliedFrame().height == negative.getHeight();
    }));
    saveScreen("editor-after-a-negative-host-size.png");
}

// One allocation of the C++ library failing at each place a view call reaches in turn, until the
// call runs through: no exception leaves the call (one that reaches a host ends its process),
// and the editor goes on painting. (Attaching under such failures is the editor sweep's.)
TEST_F(EditorViewCalls, NoExceptionLeavesAViewCallWhenAnAllocationFails)
{
    int struck = 0;
    auto sweep = [&](const char* what, const std::function<tresult()>& call) {
        for (int64_t k = 0; k < 5000; ++k) {
            bool escaped = false;
            qeltest::CNewFaults::failAt(k);
            try {
                call();
            } catch (...) {
                escaped = true;
            }
            const bool hit = qeltest::CNewFaults::struck();
            qeltest::CNewFaults::disarm();
            EXPECT_FALSE(escaped) << what << ": an exception left the call when allocation " << k << " failed";
            if (!hit) return;
            ++struck;
        }
        ADD_FAILURE() << what << " never ran through";
    };
    view = instance->createView(Vst::ViewType::kEditor);
    ASSERT_NE(view, nullptr);
    ViewRect size;
    ASSERT_EQ(view->getSize(&size), kResultTrue);
    ASSERT_TRUE(host.open(displayName(), size.getWidth(), size.getHeight(), 0));
    // The host's run loop taken on: what the frame gives and the service's hand-over allocate.
    sweep("setFrame", [&] { return view->setFrame(&frame); });
    ASSERT_EQ(view->setFrame(&frame), kResultTrue);
    ASSERT_EQ(view->attached(host.parent(), kPlatformTypeX11EmbedWindowID), kResultTrue);
    ASSERT_TRUE(runUntil([this] { return window() && window()->getPaintCount() > 0; }));
    ViewRect bigger(0, 0, size.getWidth() + 20, size.getHeight() + 20);
    sweep("onSize", [&] { return view->onSize(&bigger); });
    sweep("getSize", [&] { return view->getSize(&size); });
    sweep("checkSizeConstraint", [&] { return view->checkSizeConstraint(&bigger); });
    sweep("canResize", [&] { return view->canResize(); });
    sweep("onWheel", [&] { return view->onWheel(1.0f); });
    sweep("onKeyDown", [&] { return view->onKeyDown('z', 0, 1 << 2); });
    sweep("onKeyUp", [&] { return view->onKeyUp('z', 0, 1 << 2); });
    sweep("setFrame again", [&] { return view->setFrame(&frame); });
    EXPECT_GT(struck, 0) << "some call met a failed allocation";
    std::printf("%d calls met a failed allocation\n", struck);
    EXPECT_TRUE(repaintAll()) << "the editor goes on painting";
    sweep("removed", [&] { return view->removed(); });
    view->setFrame(nullptr);
    view->release();
    view = nullptr;
    host.close();
    EXPECT_TRUE(openEditor()) << "the editor opens again";
}

}  // namespace
