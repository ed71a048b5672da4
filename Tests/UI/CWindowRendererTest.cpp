// The window object on a private X server: the editor window embedded in a host window and
// own windows with their window-manager roles, the frame loop from the render timer through
// the view's "paint" to the pixels of the host window (read back with XGetImage), render
// workers, a paint that shows what was marked after its request, a failing "render" listener,
// resizing, key focus on close and a host that destroys its window first. The rules of the
// frame (dirty bounds, worker counts) are checked alone.
#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "Core/CProcessState.h"
#include "WindowTestSupport.h"
#include "Platform/CX11ContentView.h"
#include "Platform/CX11Display.h"
#include "Platform/CX11ErrorTrap.h"
#include "Platform/CX11Window.h"
#include "UI/CKeyFocusOwner.h"
#include "UI/CWindowCloser.h"
#include "UI/CWindowRenderer.h"

using namespace qel;
using namespace qeltest;

namespace {

// Fails every "render" of the window named by "window".
class CWindowRendererTestFailer : public CObject {
public:
    // Subscribes to the object whose full name is in the "window" attribute, so the test has to
    // put that attribute in the definition. The "render" event is delivered as "on-render", the
    // name registerHandlers binds to onRender.
    CError* initChilds() override
    {
        listenObject(getAttrString("window"), CString("render"), CString("on-render"));
        return CObject::initChilds();
    }
    // Counts the call before it fails, so a test can tell that the listener really ran and that
    // painting went on in spite of its error.
    CError* onRender()
    {
        ++renders;
        return QEL_ERROR(nullptr, getFullName(), "@qelstr_CWindowRendererTestFailer_onRender_Fail Render listener failed.");
    }
    static void registerHandlers(CClassInfo* info)
    {
        // The base class registers first, then this class adds its own entry. The event name must
        // stay equal to the one passed to listenObject in initChilds, or the failing handler is
        // not reached.
        CObject::registerHandlers(info);
        QEL_EVENT_HANDLER(info, "on-render", CWindowRendererTestFailer, onRender);
    }
    int renders = 0;
};

// Notes the windows it is asked to close and closes none.
class CWindowRendererTestCloser : public CWindowCloser {
public:
    // Stands in for the real closing step: the queue id is turned into the window's name and
    // noted, and success is returned. The window stays open afterwards, so a test can still
    // inspect it or release it itself.
    CError* queueClose(int32_t id) override
    {
        requests.push_back(str(getQueueWindow(id)));
        return nullptr;
    }
    // Full names in the order the requests came. Tests compare the whole vector, so a second
    // request for the same window would fail them.
    std::vector<std::string> requests;
};

// Runs window tests with a closer that only records, so a close request can be observed without
// the window going away. It adds helpers that read pixels, properties and the window tree through
// the host's own connection, which shows what the server holds and not what the editor believes.
class CWindowRendererFixture : public CWindowTestFixture {
protected:
    void SetUp() override
    {
        CWindowTestFixture::SetUp();
        // A skip in the base SetUp only returns from that function, so it has to be tested here
        // before anything uses the shared data.
        if (IsSkipped()) return;
        static std::once_flag once;
        // gtest makes a new fixture object for each test, while creators are registered for the
        // process, hence the once flag. The closer reuses CWindowCloser's handler registration
        // because it overrides a virtual method and adds no event of its own. The row with the
        // empty name ends the table.
        std::call_once(once, [] {
            static const CCreatorTableEntry table[] = {
                {"wrtest:failer", QEL_CREATOR(CWindowRendererTestFailer), CWindowRendererTestFailer::registerHandlers},
                {"wrtest:closer", QEL_CREATOR(CWindowRendererTestCloser), CWindowCloser::registerHandlers},
                {"", nullptr, nullptr},
            };
            CError::release(CClassInfo::registerCreators(table));
        });
        closer = add<CWindowRendererTestCloser>(shared, "wrtest:closer", "window-closer");
        // The error counter is static and outlives a test, so tests compare with this starting
        // value and not with zero.
        errorsBefore = CX11ErrorTrap::unexpectedErrors();
    }

    // What the server shows of `window` at (x, y), as 0xRRGGBB.
    uint32_t pixel(Window w, int x, int y)
    {
        XImage* image = XGetImage(host, w, x, y, 1, 1, AllPlanes, ZPixmap);
        // Has bits set above the low 24, which the mask below clears from real pixels, so a failed
        // read can't equal an expected colour.
        if (!image) return 0xDEADBEEF;
        const uint32_t p = uint32_t(XGetPixel(image, 0, 0)) & 0xFFFFFF;
        XDestroyImage(image);
        return p;
    }
    // Packs red into the highest of three bytes, the layout pixel() returns: xrgb(20, 40, 60) is
    // 0x14283C.
    static uint32_t xrgb(int r, int g, int b) { return uint32_t(r) << 16 | uint32_t(g) << 8 | uint32_t(b); }

    Atom atom(const char* name) { return XInternAtom(host, name, 0); }
    // Returns the first 16 items at most of a 32-bit property of whatever type, and an empty list
    // when the property is absent. It therefore also serves for "_XEMBED_INFO", whose two items
    // are plain numbers and not atoms.
    std::vector<Atom> atomList(Window w, const char* property)
    {
        std::vector<Atom> out;
        Atom type = 0;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        // Zero is Xlib's Success. An absent property also counts as success, with no items, so the
        // data pointer is tested as well.
        if (XGetWindowProperty(host, w, atom(property), 0, 16, 0, AnyPropertyType, &type, &format, &count, &after,
                               &data) == 0 &&
            data) {
            // Xlib hands out format 32 data as an array of C longs, eight bytes apart on 64-bit
            // Linux, and Atom is an unsigned long. Reading it as uint32_t would give wrong items
            // there.
            for (unsigned long i = 0; i < count; ++i) out.push_back(reinterpret_cast<Atom*>(data)[i]);
            XFree(data);
        }
        return out;
    }
    // Lists the direct children from the bottom of the stacking order to the top. Without children
    // Xlib leaves the list null, so it is freed only when set.
    std::vector<Window> childrenOf(Window w)
    {
        Window rootWindow = 0, parent = 0, *list = nullptr;
        unsigned int n = 0;
        std::vector<Window> out;
        if (XQueryTree(host, w, &rootWindow, &parent, &list, &n)) {
            out.assign(list, list + n);
            if (list) XFree(list);
        }
        return out;
    }

    CWindowRendererTestCloser* closer = nullptr;
    int32_t errorsBefore = 0;
};

}  // namespace

// ---- The rules of a frame -----------------------------------------------------------------------

TEST(CWindowRendererRules, DirtyBoundsAlignToTheBackingScaleAndTheSurface)
{
    // Edges are rounded outwards to multiples of the unit, and the size follows from them. In the
    // first case x runs from 10.5 to 15.5 and becomes 10 to 16, y runs from 3.2 to 8.2 and becomes
    // 2 to 10, which gives 6 × 8. With unit 1 the same rectangle ends at 16 and 9 and gives 6 × 6.
    const struct {
        CViewRect dirty;
        double unit;
        CPixelRect want;
    } kCases[] = {
        {{10.5, 3.2, 5, 5}, 2.0, {10, 2, 6, 8}},
        {{10.5, 3.2, 5, 5}, 1.0, {10, 3, 6, 6}},
        {{-4, -4, 10, 10}, 1.0, {0, 0, 6, 6}},          // clipped to the surface
        {{190, 90, 50, 50}, 1.0, {190, 90, 10, 10}},
        {{0, 0, 0, 0}, 1.0, {0, 0, 0, 0}},              // nothing dirty
        {{300, 300, 5, 5}, 1.0, {300, 300, 0, 0}},      // outside: the unclipped corner, no size
    };
    const CPixelRect surface{0, 0, 200, 100};
    for (const auto& c : kCases) {
        // A static function of its three arguments, so these rules are tested without a server, a
        // window or the fixture.
        const CPixelRect got = CWindowRenderer::dirtyBoundsOf(c.dirty, c.unit, surface);
        EXPECT_EQ(got.x, c.want.x) << c.dirty.x << " " << c.unit;
        EXPECT_EQ(got.y, c.want.y) << c.dirty.x << " " << c.unit;
        EXPECT_EQ(got.width, c.want.width) << c.dirty.x << " " << c.unit;
        EXPECT_EQ(got.height, c.want.height) << c.dirty.x << " " << c.unit;
    }
}

TEST(CWindowRendererRules, RenderThreadsFollowProcessorsAndWork)
{
    // Pairs of processor count and expected limit. The rows fit a third of the processors rounded
    // down, with a ceiling of 8: 2 gives 0, so the UI thread paints alone, 16 gives 5, and 32
    // would give 10 but stays at 8.
    const int32_t kLimits[][2] = {{1, 0}, {2, 0}, {3, 1}, {4, 1}, {8, 2}, {12, 4}, {16, 5}, {24, 8}, {32, 8}, {64, 8}};
    for (const auto& c : kLimits) EXPECT_EQ(CWindowRenderer::renderThreadLimit(c[0]), c[1]) << c[0] << " processors";
    // The rows sit on both sides of each step: one worker per 600 000 units, rounded to the
    // nearest, then cut to the limit. 299 999 is just under a half and gives 0, 300 000 gives 1,
    // 900 000 is one and a half and gives 2, and 6 000 000 would give 10 but is cut to 8.
    const struct {
        int64_t work;
        int32_t limit;
        int32_t workers;
    } kWork[] = {{0, 8, 0},       {299999, 8, 0}, {300000, 8, 1}, {899999, 8, 1},
                 {900000, 8, 2},  {900000, 1, 1}, {6000000, 8, 8}, {60000000, 8, 8}, {6000000, 0, 0}};
    for (const auto& c : kWork)
        EXPECT_EQ(CWindowRenderer::renderWorkersFor(c.work, c.limit), c.workers) << c.work << " limit " << c.limit;
}

// ---- On the server ------------------------------------------------------------------------------

TEST_F(CWindowRendererFixture, EmbeddedWindowPaintsItsViewsIntoTheHostWindow)
{
    // The host window has to exist before the editor is built, as that is what makes the main
    // window embed itself. It is larger than the 320 × 200 view, which leaves a strip where the
    // host's own black background can be checked.
    const Window hostW = makeHostWindow(400, 300);
    ASSERT_EQ(build(window("main", 320, 200, {box("viewtest:swatch", "panel", 40, 30, 100, 50, {{"color", "Panel"}})},
                           {}, {{"is-main-window", "true"}})),
              "");
    CWindowRenderer* w = renderer("main");
    ASSERT_NE(w, nullptr);
    EXPECT_TRUE(w->isOpen());
    EXPECT_TRUE(w->isEmbedded());
    EXPECT_EQ(w->getNativeWindow(), nullptr) << "no window of its own inside a host";
    ASSERT_NE(w->getContentView(), nullptr);

    // The content view is the host window's child, announced to the embedder.
    const Window content = Window(w->getContentView()->xid());
    // Compares the whole list, so a stray extra child of the host window would fail too.
    EXPECT_EQ(childrenOf(hostW), std::vector<Window>{content});
    const std::vector<Atom> info = atomList(content, "_XEMBED_INFO");
    ASSERT_EQ(info.size(), 2u);
    EXPECT_EQ(info[0], 0u) << "protocol version";
    EXPECT_EQ(info[1], 1u) << "mapped";

    // The first paint comes from the server's exposure of the mapped view.
    ASSERT_TRUE(waitForPaints(w, 1));
    EXPECT_EQ(pixel(hostW, 5, 5), xrgb(20, 40, 60)) << "the root view's colour";
    // The panel covers x 40 to 139 and y 30 to 79. The two corner reads are its first and last
    // pixels, and (140, 80) is the first one diagonally outside, so an error of one pixel in place
    // or size shows.
    EXPECT_EQ(pixel(hostW, 40, 30), xrgb(200, 30, 10)) << "the panel's top-left corner";
    EXPECT_EQ(pixel(hostW, 139, 79), xrgb(200, 30, 10)) << "its bottom-right corner";
    EXPECT_EQ(pixel(hostW, 140, 80), xrgb(20, 40, 60));
    EXPECT_EQ(pixel(hostW, 319, 199), xrgb(20, 40, 60)) << "the last pixel of the view";
    EXPECT_EQ(pixel(hostW, 330, 210), 0u) << "the host's own window outside the view";
    EXPECT_EQ(CX11ErrorTrap::unexpectedErrors(), errorsBefore);
}

TEST_F(CWindowRendererFixture, RenderTimerRepaintsChangedViewsOnWorkers)
{
    const Window hostW = makeHostWindow(800, 600);
    ASSERT_EQ(build(window("main", 640, 480,
                           {box("viewtest:swatch", "big", 0, 0, 640, 480, {{"color", "Panel"}, {"is-dynamic", "true"}}),
                            box("viewtest:swatch", "small", 600, 440, 20, 20, {{"color", "Accent"}})},
                           {}, {{"is-main-window", "true"}})),
              "");
    CWindowRenderer* w = renderer("main");
    ASSERT_NE(w, nullptr);
    // Fixes the limit at two, so the expectations on workers don't depend on how many processors
    // the test machine has.
    w->setRenderThreadLimit(2);
    ASSERT_TRUE(waitForPaints(w, 1));
    EXPECT_EQ(pixel(hostW, 300, 200), xrgb(200, 30, 10));
    auto* big = at<CSwatchView>("main.big");

    // A whole-window change: one worker per 600 000 units of work, the UI thread beside it.
    const int32_t paints = w->getPaintCount();
    big->setAttr("shade", "128", true);
    big->invalidate();
    // Waits for both conditions: the count alone could rise through a paint that doesn't hold the
    // change yet, and the pixel shows that the result reached the server.
    ASSERT_TRUE(runUntil([&] { return w->getPaintCount() > paints && pixel(hostW, 300, 200) != xrgb(200, 30, 10); }));
    // Shade 128 of 255 about halves each channel of the panel colour: 200 becomes 100, 30 becomes
    // 15 and 10 becomes 5.
    EXPECT_EQ(pixel(hostW, 300, 200), xrgb(100, 15, 5));
    EXPECT_EQ(pixel(hostW, 605, 445), xrgb(10, 180, 90)) << "the static view above it is drawn again too";
    // Which thread takes which tile is not fixed: the workers were started.
    EXPECT_GE(w->getLastPaintWorkers(), 1);

    // A small change stays on the UI thread.
    const int32_t before = w->getPaintCount();
    // A view of 20 × 20 makes far too little work for a worker, although the limit still allows
    // two. Shade 0 turns it black, which is the value the wait looks for.
    auto* small = at<CSwatchView>("main.small");
    small->setAttr("shade", "0", true);
    small->invalidate();
    ASSERT_TRUE(runUntil([&] { return w->getPaintCount() > before && pixel(hostW, 605, 445) == 0; }));
    EXPECT_EQ(w->getLastPaintWorkers(), 0);
    // The large view keeps the shade of the change before, so the small repaint has not disturbed
    // the pixels around it.
    EXPECT_EQ(pixel(hostW, 300, 200), xrgb(100, 15, 5));
}

// A paint shows each tile the UI thread paints as soon as it is painted, and those the workers
// painted after them: every tile of a whole-window change reaches the window, alone on the UI
// thread and with workers.
TEST_F(CWindowRendererFixture, EveryTileOfAChangeReachesTheWindowWhoeverPaintedIt)
{
    const Window hostW = makeHostWindow(800, 600);
    ASSERT_EQ(build(window("main", 640, 480,
                           {box("viewtest:swatch", "big", 0, 0, 640, 480, {{"color", "Panel"}, {"is-dynamic", "true"}})},
                           {}, {{"is-main-window", "true"}})),
              "");
    CWindowRenderer* w = renderer("main");
    ASSERT_NE(w, nullptr);
    ASSERT_TRUE(waitForPaints(w, 1));
    auto* big = at<CSwatchView>("main.big");
    const struct {
        int32_t limit;
        int shade;
    } kCases[] = {{0, 128}, {0, 64}, {2, 200}, {2, 100}};
    // Each round uses a shade different from the one before, because the wait below ends only when
    // the middle pixel changes. The limit is 0 for two rounds and 2 for two, on the same window,
    // so switching between the two ways of painting is covered as well.
    for (const auto& c : kCases) {
        SCOPED_TRACE("threads " + std::to_string(c.limit) + " shade " + std::to_string(c.shade));
        w->setRenderThreadLimit(c.limit);
        const int32_t paints = w->getPaintCount();
        big->setAttr("shade", std::to_string(c.shade).c_str(), true);
        big->invalidate();
        // Read before the loop runs again, so this is still the colour of the previous round.
        const uint32_t before = pixel(hostW, 320, 240);
        ASSERT_TRUE(runUntil([&] { return w->getPaintCount() > paints && pixel(hostW, 320, 240) != before; }));
        XSync(host, 0);
        // One colour fills the whole view, so the middle pixel can serve as the reference for the
        // others and the test needs no arithmetic on shades.
        const uint32_t want = pixel(hostW, 320, 240);
        // The corners of all twelve tiles.
        int wrong = 0;
        // Tiles are 240 × 144, so 640 × 480 makes three columns and four rows, the last of each
        // being cut short. The values are the first and last pixel of each row and column, 48
        // points in all. A tile that was skipped or shown late would keep the old colour and be
        // counted.
        for (int y : {0, 143, 144, 287, 288, 431, 432, 479})
            for (int x : {0, 239, 240, 479, 480, 639}) wrong += pixel(hostW, x, y) != want;
        EXPECT_EQ(wrong, 0);
        // Compares two truth values: with limit 0 no worker may have run, and with limit 2 at
        // least one must have.
        EXPECT_EQ(w->getLastPaintWorkers() > 0, c.limit > 0);
    }
}

TEST_F(CWindowRendererFixture, AFailingRenderListenerLeavesPaintingGoing)
{
    const Window hostW = makeHostWindow(300, 200);
    ASSERT_EQ(build(window("main", 200, 100, {box("viewtest:swatch", "panel", 10, 10, 50, 50, {{"color", "Panel"}})}, {},
                           {{"is-main-window", "true"}})),
              "");
    CWindowRenderer* w = renderer("main");
    ASSERT_NE(w, nullptr);
    // Built after the window, whose renderer it listens to by full name.
    ASSERT_EQ(build(DefNode::object("wrtest:failer", "failer", {{"window", "ui.main.window-renderer"}})), "");
    auto* failer = at<CWindowRendererTestFailer>("failer");
    CCaptureConsole console;
    ASSERT_TRUE(waitForPaints(w, 1));
    EXPECT_EQ(pixel(hostW, 20, 20), xrgb(200, 30, 10));

    // The colour is changed without a call to invalidate, so the repaint has to come from the
    // attribute change itself and pass through the ticks whose listener fails.
    auto* panel = at<CSwatchView>("main.panel");
    panel->setAttr("color", "Accent", true);
    ASSERT_TRUE(runUntil([&] { return pixel(hostW, 20, 20) == xrgb(10, 180, 90); }))
        << "every tick's listener fails, and the change still reaches the screen";
    EXPECT_GE(failer->renders, 2);
    bool logged = false;
    // Searches inside each line and not from its start, since the logged error may carry more text
    // around the message.
    for (const std::string& line : console.lines) logged |= line.find("Render listener failed.") != std::string::npos;
    EXPECT_TRUE(logged);
}

TEST_F(CWindowRendererFixture, OwnWindowsTakeTheirWindowManagerRoles)
{
    // A main window outside a host, and from it a tool, a modal, a popup and a helper window.
    ASSERT_EQ(build(window("main", 200, 100, {}, {{"window-x", "30.7"}, {"window-y", "40"}}, {{"is-main-window", "true"}})),
              "");
    // No host window was made in this test, so the main window gets a native window of its own.
    // The four others are built under its view and open from it.
    CView* main = at("main");
    for (auto [name, attrs] :
         std::vector<std::pair<std::string, Attrs>>{{"tool", {{"window-x", "300.7"}}},
                                                    {"modal", {{"is-modal-window", "true"}, {"window-x", "400"}}},
                                                    {"popup", {{"is-popup-window", "true"}, {"window-x", "500"}}},
                                                    {"helper", {{"is-helper-window", "true"}, {"window-x", "600"}}}}) {
        // The structured binding holds a copy of the pair, so adding the common "window-y" changes
        // only this round's attributes.
        attrs.push_back({"window-y", "300"});
        ASSERT_EQ(build(window(name, 80, 60, {}, attrs), main), "") << name;
    }

    CWindowRenderer* mainW = renderer("main");
    ASSERT_NE(mainW->getNativeWindow(), nullptr);
    EXPECT_FALSE(mainW->isEmbedded());
    EXPECT_EQ(mainW->getNativeWindow()->kind(), CX11Window::kMain);
    const CPixelRect frame = mainW->getAppliedFrame();
    // Works out to 540, and the next line to 462, which shows that the 30.7 and 40 given as its
    // anchor have no effect.
    EXPECT_EQ(frame.x, (1280 - 200) / 2) << "a main window of its own is centred on the screen, whatever its anchor";
    EXPECT_EQ(frame.y, (1024 - 100) / 2);
    EXPECT_EQ(frame.width, 200);
    EXPECT_EQ(renderer("main.tool")->getAppliedFrame().x, 300) << "\"window-x\" 300.7 anchors at 300";

    // A helper window expects the same kind and type as a popup, because the difference between
    // them is not visible on the server. Both are override-redirect, which makes a window manager
    // leave them alone. The states are compared as a vector, so their order counts, and an empty
    // list also matches a missing property.
    const struct {
        const char* name;
        CX11Window::Kind kind;
        const char* type;
        bool overrideRedirect;
        std::vector<const char*> states;
    } kCases[] = {
        {"main.tool", CX11Window::kTool, "_NET_WM_WINDOW_TYPE_UTILITY", false, {}},
        {"main.modal", CX11Window::kModal, "_NET_WM_WINDOW_TYPE_DIALOG", false, {"_NET_WM_STATE_MODAL", "_NET_WM_STATE_ABOVE"}},
        {"main.popup", CX11Window::kPopup, "_NET_WM_WINDOW_TYPE_POPUP_MENU", true, {}},
        {"main.helper", CX11Window::kPopup, "_NET_WM_WINDOW_TYPE_POPUP_MENU", true, {}},
    };
    const Window mainX = Window(mainW->getNativeWindow()->xid());
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        CWindowRenderer* w = renderer(c.name);
        ASSERT_NE(w, nullptr);
        ASSERT_NE(w->getNativeWindow(), nullptr);
        EXPECT_EQ(w->getNativeWindow()->kind(), c.kind);
        const Window x = Window(w->getNativeWindow()->xid());
        EXPECT_EQ(atomList(x, "_NET_WM_WINDOW_TYPE"), std::vector<Atom>{atom(c.type)});
        std::vector<Atom> states;
        for (const char* s : c.states) states.push_back(atom(s));
        EXPECT_EQ(atomList(x, "_NET_WM_STATE"), states);
        // The editor and the host talk to the server over separate connections, whose requests
        // have no fixed order between them. The editor's requests must be through before the host
        // asks for the map state.
        syncEditor();
        XWindowAttributes attrs;
        ASSERT_TRUE(XGetWindowAttributes(host, x, &attrs));
        EXPECT_EQ(attrs.override_redirect != 0, c.overrideRedirect);
        EXPECT_EQ(attrs.map_state, IsViewable) << "ordered to the front when its content was ready";
        Window transient = 0;
        ASSERT_TRUE(XGetTransientForHint(host, x, &transient));
        EXPECT_EQ(transient, mainX) << "kept above the window it was opened from";
    }
    EXPECT_EQ(atomList(mainX, "_NET_WM_WINDOW_TYPE"), std::vector<Atom>{atom("_NET_WM_WINDOW_TYPE_NORMAL")});

    // Each own window paints its content view, where its anchor put it on the screen.
    CWindowRenderer* tool = renderer("main.tool");
    ASSERT_TRUE(waitForPaints(tool, 1));
    EXPECT_EQ(pixel(Window(tool->getContentView()->xid()), 3, 3), xrgb(20, 40, 60));
    // The "actual-x" and "actual-y" attributes are read right after the event that refreshes them.
    // Both are 300: the x anchor of 300.7 loses its fraction, and y was given as 300.
    ASSERT_EQ(errorText(tool->runEvent("update-window-origin")), "");
    EXPECT_EQ(tool->getAttrDouble("actual-x"), 300.0);
    EXPECT_EQ(tool->getAttrDouble("actual-y"), 300.0);

    // The window manager's close reaches the window closer through "close-window".
    XEvent close{};
    // Built as a window manager builds it: a WM_PROTOCOLS message of format 32 with the protocol's
    // atom in the first long. With an empty event mask the server sends it to the client that
    // created the window, so it arrives on the editor's connection.
    close.xclient.type = ClientMessage;
    close.xclient.window = Window(tool->getNativeWindow()->xid());
    close.xclient.message_type = atom("WM_PROTOCOLS");
    close.xclient.format = 32;
    close.xclient.data.l[0] = long(atom("WM_DELETE_WINDOW"));
    XSendEvent(host, close.xclient.window, 0, NoEventMask, &close);
    XSync(host, 0);
    ASSERT_TRUE(runUntil([&] { return !closer->requests.empty(); }));
    // Exactly one request, naming the tool's renderer and not the main window. The recording
    // closer leaves the tool open.
    EXPECT_EQ(closer->requests, std::vector<std::string>{"ui.main.tool.window-renderer"});
    EXPECT_EQ(CX11ErrorTrap::unexpectedErrors(), errorsBefore);
}

TEST_F(CWindowRendererFixture, ARootBelowOnePixelWaitsForItsSizeBeforeOpening)
{
    ASSERT_EQ(build(window("main", 0.4, 300, {})), "");
    // Checks the precondition on the computed area, because that is where a minimum width would
    // have raised 0.4 to a whole pixel and made the rest of the test pointless.
    ASSERT_LT(at("main")->getArea()->getTotalRect().width, 1.0);
    CWindowRenderer* w = renderer("main");
    ASSERT_NE(w, nullptr);
    EXPECT_FALSE(w->isOpen());
    EXPECT_EQ(w->getContentView(), nullptr);
    ASSERT_EQ(set(at("main"), "width", "90"), "");
    ASSERT_EQ(errorText(at("main")->updateViewArea()), "");
    EXPECT_FALSE(w->isOpen()) << "a size alone does not open it";
    // Opening is tried again when the content is reported ready. The order matters: the event has
    // to find the new width already in the area, which is why the area is updated first.
    ASSERT_EQ(errorText(w->runEvent("content-ready")), "");
    EXPECT_TRUE(w->isOpen());
    ASSERT_NE(w->getContentView(), nullptr);
    EXPECT_EQ(w->getContentView()->width(), 90);
}

TEST_F(CWindowRendererFixture, ASizeChangeAfterPaintingWaitsForTheNextRenderTick)
{
    const Window hostW = makeHostWindow(400, 300);
    ASSERT_EQ(build(window("main", 200, 100, {}, {}, {{"is-main-window", "true"}})), "");
    CWindowRenderer* w = renderer("main");
    ASSERT_TRUE(waitForPaints(w, 1));
    const Window content = Window(w->getContentView()->xid());

    // The host is 400 wide, so the grown view of 300 still lies inside it and its new part can be
    // read from the host window.
    ASSERT_EQ(set(at("main"), "width", "300"), "");
    ASSERT_EQ(errorText(at("main")->updateViewArea()), "");
    // Checked before the loop gets another turn. The applied frame still has the old width of 200
    // here, and only the tick waited for below brings it to 300.
    EXPECT_TRUE(w->isResizePending()) << "a new size waits for the render tick";
    EXPECT_EQ(w->getAppliedFrame().width, 200);
    ASSERT_TRUE(runUntil([&] { return !w->isResizePending(); }));
    EXPECT_EQ(w->getAppliedFrame().width, 300);
    syncEditor();
    XWindowAttributes attrs;
    ASSERT_TRUE(XGetWindowAttributes(host, content, &attrs));
    EXPECT_EQ(attrs.width, 300);
    EXPECT_EQ(attrs.height, 100);
    ASSERT_TRUE(runUntil([&] { return pixel(hostW, 290, 50) == xrgb(20, 40, 60); })) << "the new part is painted";
}

TEST_F(CWindowRendererFixture, APaintWithoutAnAreaShowsTheDirtyTiles)
{
    const Window hostW = makeHostWindow(300, 200);
    ASSERT_EQ(build(window("main", 200, 100, {box("viewtest:swatch", "panel", 10, 10, 50, 50, {{"color", "Panel"}})}, {},
                           {{"is-main-window", "true"}})),
              "");
    CWindowRenderer* w = renderer("main");
    ASSERT_TRUE(waitForPaints(w, 1));
    auto* panel = at<CSwatchView>("main.panel");
    // The change is marked and put into the dirty tiles by direct calls, without running the loop.
    // Otherwise the render timer could paint it first and leave nothing for the paint under test.
    ASSERT_EQ(set(panel, "color", "Accent"), "");
    ASSERT_EQ(errorText(w->processRedrawList()), "");
    const int draws = panel->draws;
    CAttrMap params;
    params.setDouble("x", 0);
    params.setDouble("y", 0);
    // A width of 0 makes the area empty although its height isn't, which is what a paint request
    // without an area looks like.
    params.setDouble("width", 0);
    params.setDouble("height", 100);
    ASSERT_EQ(errorText(w->runEvent("paint", params)), "");
    EXPECT_GT(panel->draws, draws) << "the dirty tiles were painted";
    EXPECT_EQ(w->getDirtyBounds().width, 0) << "and the dirty union emptied";
    XSync(host, 0);
    EXPECT_EQ(pixel(hostW, 20, 20), xrgb(10, 180, 90)) << "what it held reached the window";
}

TEST_F(CWindowRendererFixture, WhatIsMarkedAfterTheRequestReachesTheScreenWithThatPaint)
{
    // The render tick asked for the top-left corner; before the paint comes, a view in
    // another tile changes (the pointer moved). The paint paints that tile and consumes the
    // dirty union, so it must show it: nothing marks it again.
    const Window hostW = makeHostWindow(700, 400);
    ASSERT_EQ(build(window("main", 600, 300,
                           {box("viewtest:swatch", "corner", 0, 0, 20, 20, {{"color", "Panel"}}),
                            box("viewtest:swatch", "far", 500, 200, 50, 50, {{"color", "Panel"}})},
                           {}, {{"is-main-window", "true"}})),
              "");
    CWindowRenderer* w = renderer("main");
    ASSERT_TRUE(waitForPaints(w, 1));
    ASSERT_EQ(pixel(hostW, 510, 210), xrgb(200, 30, 10));
    // Column 0 ends at x 239 with tiles 240 wide, so the 20 × 20 corner dirties one column. The
    // other view starts at x 500 and lies in the third, outside what the request names.
    ASSERT_EQ(set(at("main.corner"), "color", "Accent"), "");
    ASSERT_EQ(errorText(w->processRedrawList()), "");
    // Kept as a copy, as the dirty union may change once the second view is marked, and the paint
    // has to be asked for with the older, smaller area.
    const CPixelRect asked = w->getDirtyBounds();
    const CViewRect askedRect{double(asked.x), double(asked.y), double(asked.width), double(asked.height)};
    ASSERT_EQ(w->getTileGrid()->getTileRange(askedRect).lastColumn, 0) << "the request names one tile";

    // Deliberately not followed by processRedrawList: the paint itself has to pick this change up.
    // The loop doesn't run here either, so no later tick can hide a missing tile.
    ASSERT_EQ(set(at("main.far"), "color", "Accent"), "");
    CAttrMap params;
    params.setDouble("x", asked.x);
    params.setDouble("y", asked.y);
    params.setDouble("width", asked.width);
    params.setDouble("height", asked.height);
    ASSERT_EQ(errorText(w->runEvent("paint", params)), "");
    XSync(host, 0);
    EXPECT_EQ(pixel(hostW, 5, 5), xrgb(10, 180, 90));
    EXPECT_EQ(pixel(hostW, 510, 210), xrgb(10, 180, 90)) << "the view changed after the request";
    // Background between the two views, which shows that drawing more than the requested area has
    // not spoilt what lies between.
    EXPECT_EQ(pixel(hostW, 300, 100), xrgb(20, 40, 60));
}

TEST_F(CWindowRendererFixture, RetinaModeDrawsTwoPixelsPerPoint)
{
    const Window hostW = makeHostWindow(300, 200);
    ASSERT_EQ(build(window("main", 100, 60, {box("viewtest:swatch", "panel", 10, 10, 20, 20, {{"color", "Panel"}})}, {},
                           {{"is-main-window", "true"}, {"is-retina-mode", "true"}})),
              "");
    CWindowRenderer* w = renderer("main");
    ASSERT_TRUE(waitForPaints(w, 1));
    EXPECT_EQ(at("main")->getArea()->getBackingScale(), 2.0);
    EXPECT_EQ(w->getAppliedFrame().width, 100) << "points, whatever the pixels";
    EXPECT_EQ(w->getTileGrid()->scale(), 2.0);
    // Tiles of two pixels per point, shown in points.
    EXPECT_EQ(pixel(hostW, 15, 15), xrgb(200, 30, 10));
    // The window still counts one server pixel per point, so the panel covers 10 to 29. Were the
    // bitmap copied without being reduced, the panel would cover 20 to 59, and both (15, 15) and
    // (35, 35) would show the wrong colour.
    EXPECT_EQ(pixel(hostW, 5, 5), xrgb(20, 40, 60));
    EXPECT_EQ(pixel(hostW, 35, 35), xrgb(20, 40, 60));
}

TEST_F(CWindowRendererFixture, ClosingAHelperWindowGivesKeyboardInputBack)
{
    ASSERT_EQ(build(window("main", 200, 100, {}, {}, {{"is-main-window", "true"}})), "");
    ASSERT_EQ(build(window("keys", 80, 60, {box("viewtest:swatch", "field", 0, 0, 40, 20, {{"is-focusable", "true"}})},
                           {{"is-helper-window", "true"}}),
                    at("main")),
              "");
    CWindowRenderer* helper = renderer("main.keys");
    ASSERT_TRUE(helper->isOpen());
    // Focusing a view inside the helper window makes the helper's renderer the owner of keyboard
    // input, the state that closing has to undo.
    ASSERT_EQ(errorText(shared->setKeyFocus(at("main.keys.field"), false)), "");
    EXPECT_EQ(CKeyFocusOwner::owner(), helper);

    helper->closeNativeWindow(true);
    EXPECT_EQ(CKeyFocusOwner::owner(), nullptr) << "a closed helper window holds no keyboard input";
    EXPECT_FALSE(helper->isOpen());
    EXPECT_EQ(helper->getContentView(), nullptr);
    helper->closeNativeWindow(true);  // closing again changes nothing

    // A window that goes while it holds the input (never opened or not) leaves no owner behind.
    ASSERT_EQ(errorText(shared->setKeyFocus(nullptr, false)), "");
    // The focus was cleared just before, so this is a real change and not the same view set twice.
    // The helper's native window is already closed here, yet its renderer becomes the owner again,
    // and releasing the view has to clear that too.
    ASSERT_EQ(errorText(shared->setKeyFocus(at("main.keys.field"), false)), "");
    EXPECT_EQ(CKeyFocusOwner::owner(), helper);
    at("main.keys")->release();
    EXPECT_EQ(CKeyFocusOwner::owner(), nullptr);
}

TEST_F(CWindowRendererFixture, AHostThatDestroysItsWindowFirstCausesNoXError)
{
    makeHostWindow(300, 200);
    ASSERT_EQ(build(window("main", 200, 100, {}, {}, {{"is-main-window", "true"}})), "");
    CWindowRenderer* w = renderer("main");
    ASSERT_TRUE(waitForPaints(w, 1));
    // The host tears its window down, ours with it, before the editor is removed.
    XDestroyWindow(host, hostWindow);
    // The window is gone, so its id must not be used again when the fixture cleans up or makes the
    // next host window.
    hostWindow = 0;
    XSync(host, 0);
    // The server destroys child windows with their parent. The editor learns of it from an event
    // on its own connection, and the loop has to run for that to turn into a close request.
    ASSERT_TRUE(runUntil([&] { return !closer->requests.empty(); })) << "the view's loss closes the window";
    EXPECT_EQ(closer->requests, std::vector<std::string>{"ui.main.window-renderer"});
    at("main")->release();
    EXPECT_EQ(CX11Display::current(), nullptr) << "the last window closed the connection";
    EXPECT_EQ(CX11ErrorTrap::unexpectedErrors(), errorsBefore);

    // Not even when the window is destroyed behind our back and we do not know it yet.
    makeHostWindow(300, 200);
    ASSERT_EQ(build(window("again", 200, 100, {}, {}, {{"is-main-window", "true"}})), "");
    ASSERT_TRUE(waitForPaints(renderer("again"), 1));
    XDestroyWindow(host, hostWindow);
    hostWindow = 0;
    XSync(host, 0);
    // The loop has not run since the host window was destroyed, so the editor still believes its
    // view exists. Requests it sends while tearing down can be answered with BadWindow, and those
    // answers must not be counted as unexpected errors.
    at("again")->release();
    EXPECT_EQ(CX11ErrorTrap::unexpectedErrors(), errorsBefore);
}

TEST_F(CWindowRendererFixture, ScreensComeFromTheServer)
{
    CArray<CScreenRect, 4> frames, visible;
    // Starts outside the valid range, so the check below fails if no main screen is reported. The
    // two arrays run in parallel: one index gives a screen's full and visible area.
    int main = -1;
    ASSERT_TRUE(CX11Window::getScreens(frames, visible, &main));
    ASSERT_GE(frames.count(), 1);
    ASSERT_EQ(visible.count(), frames.count());
    ASSERT_GE(main, 0);
    EXPECT_EQ(frames[main].x, 0);
    EXPECT_EQ(frames[main].y, 0);
    EXPECT_EQ(frames[main].width, 1280);
    EXPECT_EQ(frames[main].height, 1024);
    EXPECT_EQ(visible[main].width, 1280) << "no panels on a bare server";
    EXPECT_EQ(CX11Display::current(), nullptr) << "a look at the screens leaves no connection open";
}

// Any program may publish the desktop's work area, with any values: what lies inside the
// screen is the visible part, and an area far off, empty or reversed leaves the whole screen.
TEST_F(CWindowRendererFixture, TheWorkAreaAnyProgramPublishesIsTakenWithinTheScreen)
{
    // Holds the work area as raw 32-bit x, y, width and height. 0xFFFFFFCE reads as -50 when
    // signed, so that area ends at 1950 and covers the screen. In the third case 1000 plus the
    // width passes the largest signed 32-bit value by 500, so adding in 32 bits would wrap;
    // clipping should leave 1280 - 1000 = 280. A width of 0xFFFFFFFF is -1, a reversed area.
    struct Case {
        uint32_t area[4];
        CScreenRect visible;
    } cases[] = {
        {{0, 24, 1280, 1000}, {0, 24, 1280, 1000}},
        {{0xFFFFFFCEu, 0, 2000, 1024}, {0, 0, 1280, 1024}},
        {{1000, 0, 0x7FFFFE0Bu, 1024}, {1000, 0, 280, 1024}},
        {{0x7FFFFF00u, 0x7FFFFF00u, 0x7FFFFFFFu, 0x7FFFFFFFu}, {0, 0, 1280, 1024}},
        {{100, 0, 0xFFFFFFFFu, 500}, {0, 0, 1280, 1024}},
    };
    const Window rootWindow = DefaultRootWindow(host);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.area[0]);
        // For format 32 Xlib reads an array of longs and sends the low 32 bits of each. Passing
        // the uint32_t array itself would garble the values where a long has eight bytes.
        const long values[4] = {long(c.area[0]), long(c.area[1]), long(c.area[2]), long(c.area[3])};
        XChangeProperty(host, rootWindow, atom("_NET_WORKAREA"), XA_CARDINAL, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(values), 4);
        XSync(host, 0);
        CArray<CScreenRect, 4> frames, visible;
        int main = -1;
        ASSERT_TRUE(CX11Window::getScreens(frames, visible, &main));
        ASSERT_GE(main, 0);
        EXPECT_EQ(visible[main].x, c.visible.x);
        EXPECT_EQ(visible[main].y, c.visible.y);
        EXPECT_EQ(visible[main].width, c.visible.width);
        EXPECT_EQ(visible[main].height, c.visible.height);
    }
    // The server is shared between tests, and a work area left on the root window would change the
    // visible screen that other tests expect.
    XDeleteProperty(host, rootWindow, atom("_NET_WORKAREA"));
    XSync(host, 0);
}

// The content view shows bitmap pixels (red, green, blue in memory) in the screen's byte
// order, through shared memory where the server offers it and plain image requests where it
// does not, and averages pixel blocks for a window drawn at two pixels per point.
TEST(CWindowRendererContentView, ShowsBitmapsInTheScreensByteOrderWithAndWithoutSharedMemory)
{
    std::string why;
    CXvfb* shared = sharedXvfb(why);
    // Without the first server the test is skipped. Once one server could be started, failing to
    // start the second, which runs with the shared memory extension switched off, counts as an
    // error.
    if (!shared) GTEST_SKIP() << why;
    CXvfb plain;
    ASSERT_TRUE(plain.start(why, "320x240x24", "MIT-SHM")) << why;
    ASSERT_EQ(CMainLoopService::initProcess(), nullptr);
    CRunLoop loop;
    // This test has no fixture, so it attaches the loop itself. The loop is a local variable and
    // is detached again before the service is released.
    ASSERT_TRUE(CMainLoopService::instance()->attach(&loop));

    for (const auto& [server, shm] : {std::pair<CXvfb*, bool>{shared, true}, std::pair<CXvfb*, bool>{&plain, false}}) {
        SCOPED_TRACE(shm ? "shared memory" : "plain requests");
        // Selects the server for this round only. The editor's connection is opened while it is in
        // force and has to be closed by the end of the round, or the second round would draw on
        // the first server.
        CDisplayEnv env(server->display);
        Display* host = XOpenDisplay(server->display.c_str());
        ASSERT_NE(host, nullptr);
        const Window hostW = XCreateSimpleWindow(host, DefaultRootWindow(host), 0, 0, 100, 100, 0, 0, 0);
        XMapWindow(host, hostW);
        // The content view is created over another connection, so the server must know the host
        // window before its id is used there.
        XSync(host, 0);

        CX11ContentView* view = nullptr;
        ASSERT_EQ(errorText(CX11ContentView::create(&view, hostW, 64, 48, true)), "");
        CLinearBitmap bitmap;
        ASSERT_EQ(errorText(bitmap.resize(16, 16, true)), "");
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x) {
                // Red rises to the right, green downwards, blue is fixed; 2 × 2 blocks alternate.
                const uint32_t b = ((x / 2 + y / 2) % 2) ? 0xF0 : 0x10;
                // Red goes into the lowest byte, so on a little-endian machine memory holds red,
                // green, blue, alpha. The largest step, 15 × 16 = 240, still fits into a byte. Red
                // and green differ for each pixel, so a swapped channel or a shifted row can't go
                // unnoticed.
                bitmap.row(y)[x] = uint32_t(x * 16) | uint32_t(y * 16) << 8 | b << 16 | 0xFFu << 24;
            }
        view->drawPixels(nullptr, bitmap, CPixelRect{0, 0, 16, 16}, CPixelRect{4, 4, 16, 16});
        // The same source drawn into half the width and height, which is how a window with two
        // pixels per point is shown. It starts at x 30, clear of the first copy, which ends at 19.
        view->drawPixels(nullptr, bitmap, CPixelRect{0, 0, 16, 16}, CPixelRect{30, 4, 8, 8});
        view->finishDraw();
        EXPECT_EQ(view->usesSharedMemory(), shm);
        // Plain image requests are only sent: the server reads them before another client's.
        XSync(CX11Display::current()->display(), 0);

        auto pixelAt = [&](int x, int y) {
            XImage* image = XGetImage(host, hostW, x, y, 1, 1, AllPlanes, ZPixmap);
            const uint32_t p = image ? uint32_t(XGetPixel(image, 0, 0)) & 0xFFFFFF : 0xDEADBEEF;
            if (image) XDestroyImage(image);
            return p;
        };
        EXPECT_EQ(pixelAt(4, 4), 0x000010u);
        // Source pixel (5, 3) lies in block (2, 1), whose sum is odd, so its blue is 0xF0. The
        // other two reads are in blocks with an even sum and have 0x10.
        EXPECT_EQ(pixelAt(4 + 5, 4 + 3), uint32_t(5 * 16) << 16 | uint32_t(3 * 16) << 8 | 0xF0u);
        EXPECT_EQ(pixelAt(4 + 15, 4 + 15), uint32_t(15 * 16) << 16 | uint32_t(15 * 16) << 8 | 0x10u);
        // Every pixel of the full-size copy, whichever lane of the conversion carried it.
        XImage* copy = XGetImage(host, hostW, 4, 4, 16, 16, AllPlanes, ZPixmap);
        ASSERT_NE(copy, nullptr);
        int wrong = 0;
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x) {
                const uint32_t b = ((x / 2 + y / 2) % 2) ? 0xF0 : 0x10;
                // The expected value has red on top and blue at the bottom, the reverse of the
                // order in which the bitmap was filled.
                wrong += (uint32_t(XGetPixel(copy, x, y)) & 0xFFFFFF) != (uint32_t(x * 16) << 16 | uint32_t(y * 16) << 8 | b);
            }
        XDestroyImage(copy);
        EXPECT_EQ(wrong, 0);
        // Half size: each pixel the average of a 2 × 2 block of one blue.
        EXPECT_EQ(pixelAt(30 + 2, 4 + 3), uint32_t(4 * 16 + 8) << 16 | uint32_t(6 * 16 + 8) << 8 | 0xF0u);
        // Target pixel (3, 3) covers source columns and rows 6 and 7. Their values 96 and 112
        // average to 104, which is 6 × 16 + 8, and the block's sum of 6 is even, so blue is 0x10.
        // The read before it covers columns 4 and 5, with red at 72.
        EXPECT_EQ(pixelAt(30 + 3, 4 + 3), uint32_t(6 * 16 + 8) << 16 | uint32_t(6 * 16 + 8) << 8 | 0x10u);

        // The view is the connection's last user, so deleting it has to close the connection, as
        // the next line checks. It goes before the host window, so it is torn down while its
        // parent still exists.
        delete view;
        EXPECT_EQ(CX11Display::current(), nullptr);
        XDestroyWindow(host, hostW);
        XCloseDisplay(host);
    }
    CMainLoopService::instance()->detach(&loop);
    CMainLoopService::releaseProcess();
}

#include "../Support/XlibMacrosEnd.h"
