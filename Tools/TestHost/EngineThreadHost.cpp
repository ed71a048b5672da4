/*
 * Runs one instance of the plug-in in this process, attaches and removes one view of it several
 * times while a second thread turns the HostFrame loop, then compares the grabbed pictures with
 * those of a second view whose loop the calling thread turns itself. X calls on `display` stay on
 * the calling thread; the editor's objects are read between two turns of the serving thread,
 * through `betweenTurns` or a `runUntil` condition. The order matters: the code is entered before
 * the instance is made, the serving thread is joined before the first view is released, and views,
 * feed, instance, window and code go in that order. A failed check is recorded and the run mostly
 * goes on, so that the teardown still happens.
 */
#include "EngineThreadHost.h"

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

#include "../PngWriter.h"
#include "Audio/VST/CAudioWrapperVST3Editor.h"
#include "Audio/VST/CPluginModule.h"
#include "Core/CConsole.h"
#include "Core/CError.h"
#include "Core/CObject.h"
#include "EditorLogCheck.h"
#include "HostCalls.h"
#include "HostFrame.h"
#include "RealtimeFeed.h"
#include "ThreadCount.h"
#include "UI/CTextView.h"
#include "UI/CView.h"
#include "UI/CWindowRenderer.h"
#include "UI/CWindowSharedData.h"
#include "pluginterfaces/vst/ivstaudioprocessor.h"
#include "pluginterfaces/vst/ivstcomponent.h"
#include "pluginterfaces/vst/ivsteditcontroller.h"

// Last: Xlib's macros must not meet the other headers.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace host {

namespace {

// The host's window is this colour where nothing is drawn: what the editor leaves unpainted.
constexpr uint32_t kUnpainted = 0xFF00FF;
// Paths below the editor's `uiRoot`, resolved by `rectOf` at each use, as the objects may move or
// be made anew between attaches.
constexpr const char* kMeterType = "ui.main-window.c.meters.meter-out.type.selector.object0";
constexpr const char* kSettingsButton = "ui.main-window.c.controls.settings-button";

// A window's pixels as plain data, which outlive the window and the view. An empty `rgb` means
// that nothing was grabbed.
struct Picture {
    int width = 0, height = 0;
    std::vector<uint32_t> rgb;  // 0xRRGGBB, row by row

    // Matches whole values, so `colour` must leave the top byte zero, as `grab` does. An empty
    // picture counts 0 of any colour.
    long count(uint32_t colour) const { return long(std::count(rgb.begin(), rgb.end(), colour)); }
    // As the PNG writer wants it (red in the low byte).
    bool save(const std::string& path) const
    {
        // Red and blue change places and green stays: 0xFF8000 becomes 0x0080FF. An empty picture
        // is not written and gives false.
        std::vector<uint32_t> words(rgb.size());
        for (size_t k = 0; k < rgb.size(); ++k) words[k] = (rgb[k] >> 16 & 0xFF) | (rgb[k] & 0xFF00) | (rgb[k] & 0xFF) << 16;
        return !rgb.empty() && qeltools::writePngRgb(path, width, height, words.data(), size_t(width));
    }
};

// Takes the window with what its child windows show, so an embedded editor is in the picture. The
// window must be mapped, or the server refuses XGetImage. Gives an empty picture when the
// attributes or the image can't be had.
Picture grab(Display* display, Window window)
{
    Picture p;
    XWindowAttributes a;
    if (!XGetWindowAttributes(display, window, &a)) return p;
    XImage* image = XGetImage(display, window, 0, 0, unsigned(a.width), unsigned(a.height), AllPlanes, ZPixmap);
    if (!image) return p;
    p.width = image->width;
    p.height = image->height;
    p.rgb.resize(size_t(p.width) * size_t(p.height));
    // XGetPixel deals with the image's byte order and padding; the mask drops whatever a 32-bit
    // pixel carries above its 24 colour bits, which would upset the comparisons.
    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x) p.rgb[size_t(y) * size_t(p.width) + size_t(x)] = uint32_t(XGetPixel(image, x, y)) & 0xFFFFFF;
    XDestroyImage(image);
    return p;
}

// Where two pictures differ: the count of pixels and the rectangle around them; empty when
// they are the same.
std::string difference(const Picture& a, const Picture& b)
{
    // The loops below use one index for both pictures, which only holds for equal sizes.
    if (a.width != b.width || a.height != b.height)
        return std::to_string(a.width) + "x" + std::to_string(a.height) + " against " + std::to_string(b.width) + "x" +
               std::to_string(b.height);
    long count = 0;
    // Starts inside out, so that the first differing pixel sets all four edges. The edges are
    // inclusive: pixels (3, 5) and (7, 2) give "2 pixels within (3, 2) - (7, 5)".
    int left = a.width, top = a.height, right = -1, bottom = -1;
    for (int y = 0; y < a.height; ++y)
        for (int x = 0; x < a.width; ++x) {
            const size_t k = size_t(y) * size_t(a.width) + size_t(x);
            if (a.rgb[k] == b.rgb[k]) continue;
            ++count;
            left = std::min(left, x);
            right = std::max(right, x);
            top = std::min(top, y);
            bottom = std::max(bottom, y);
        }
    if (count == 0) return "";
    return std::to_string(count) + " pixels within (" + std::to_string(left) + ", " + std::to_string(top) + ") - (" +
           std::to_string(right) + ", " + std::to_string(bottom) + ")";
}

// A click of the left button at (x, y) of the host's window: the pointer moves there, and the
// window under it hears the press and the release (as a user's click reaches it).
void click(Display* display, Window window, int x, int y)
{
    // Kept from call to call: the first click is stamped 2000 and 2050, the second 3000 and 3050.
    static Time time = 1000;
    time += 1000;  // never a double click
    XWarpPointer(display, None, window, 0, 0, 0, 0, x, y);
    Window target = window, child = window;
    int tx = x, ty = y;
    // Goes down the window tree: each call translates the point into `target` and names the child
    // of it under the point. The loop ends with the innermost window in `target` and the point in
    // its own coordinates in `tx`, `ty`.
    while (child != None) {
        target = child;
        int cx = 0, cy = 0;
        if (!XTranslateCoordinates(display, window, target, x, y, &cx, &cy, &child)) break;
        tx = cx;
        ty = cy;
    }
    int rootX = 0, rootY = 0;
    Window unused = None;
    XTranslateCoordinates(display, window, DefaultRootWindow(display), x, y, &rootX, &rootY, &unused);
    for (bool down : {true, false}) {
        XEvent e{};
        e.xbutton.type = down ? ButtonPress : ButtonRelease;
        e.xbutton.display = display;
        e.xbutton.window = target;
        e.xbutton.root = DefaultRootWindow(display);
        e.xbutton.time = time + (down ? 0 : 50);
        e.xbutton.x = tx;
        e.xbutton.y = ty;
        e.xbutton.x_root = rootX;
        e.xbutton.y_root = rootY;
        // X reports the buttons as they were just before the event: none held at the press, button
        // 1 held at the release.
        e.xbutton.state = down ? 0 : Button1Mask;
        e.xbutton.button = Button1;
        e.xbutton.same_screen = True;
        // With propagation on, a target that doesn't select button events passes them up to the
        // nearest ancestor that does.
        XSendEvent(display, target, True, down ? ButtonPressMask : ButtonReleaseMask, &e);
        XSync(display, False);
    }
}

}  // namespace

bool EngineThreadHost::run(int attaches, const std::string& screenshot, FUnknown* hostContext, const Check& check,
                           const Tell& tell)
{
    bool allHeld = true;
    // Hands the outcome back so that a caller can branch on it; one failure keeps `allHeld` false
    // to the end.
    auto expect = [&](bool ok, const std::string& what) {
        check(ok, what);
        allHeld = allHeld && ok;
        return ok;
    };
    Display* display = XOpenDisplay(nullptr);
    if (!expect(display != nullptr, "an X display is open ($DISPLAY)")) return false;
    // "out/shot.png" gives "out/shot", from which "out/shot-log.txt" and the other siblings are
    // named; a path without the ending is used whole.
    const std::string base = screenshot.size() > 4 && screenshot.compare(screenshot.size() - 4, 4, ".png") == 0
                                 ? screenshot.substr(0, screenshot.size() - 4)
                                 : screenshot;
    const std::string log = base + "-log.txt";
    qel::CConsole::setLogPath(log.c_str());
    // The baseline for the last check, taken before the plug-in's code can start a thread.
    const int threadsBefore = threadCount();
    if (!expect(qel::CPluginModule::enter(), "the plug-in's code entered in this process")) {
        XCloseDisplay(display);
        return false;
    }
    IComponent* component = nullptr;
    IAudioProcessor* processor = nullptr;
    IEditController* controller = nullptr;
    // `createComponent` returns nullptr on success, hence the negation. The `&&` chain stops at
    // the first failure, so no call goes through a null `component`; the pointers not reached stay
    // null and the teardown skips them.
    const bool made = !createComponent(hostContext, &component) &&
                      component->queryInterface(IAudioProcessor::iid, reinterpret_cast<void**>(&processor)) == kResultOk &&
                      component->queryInterface(IEditController::iid, reinterpret_cast<void**>(&controller)) == kResultOk;
    expect(made, "an instance with its editor");
    // The view is made at load, before the host plays or shows anything.
    IPlugView* view = made ? controller->createView(ViewType::kEditor) : nullptr;
    expect(view != nullptr, "the view made with the instance");
    RealtimeFeed feed;
    if (view) {
        SpeakerArrangement stereo = SpeakerArr::kStereo;
        // VST3 takes bus arrangements only while the component is inactive, so this comes ahead of
        // the feed.
        processor->setBusArrangements(&stereo, 1, &stereo, 1);
        // Silence: every picture of the same state is the same picture.
        expect(feed.start(component, processor, 48000.0, 2, 512,
                          [](std::vector<std::vector<float>>& channels, int frames) {
                              for (auto& c : channels) std::fill(c.begin(), c.begin() + frames, 0.0f);
                          }),
               "the host's audio thread plays silence");
    }
    const Window window =
        XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 300, 300, 0, 0, kUnpainted);
    XStoreName(display, window, "VIRN editor (test host, engine thread)");
    // The window must exist on the server before its ID is handed to the plug-in, which may use it
    // over another connection.
    XSync(display, False);
    HostFrame frame;
    // Runs on the main thread even when the editor asks from the serving thread: `resizeView` then
    // only parks the size, and the main thread's next wait applies it.
    frame.onResize = [&](int32 width, int32 height) {
        XResizeWindow(display, window, unsigned(width), unsigned(height));
        XSync(display, False);
    };
    // The lambdas below capture this variable by reference, so assigning the fresh view to it
    // later turns them all to that view. Null when there is no view.
    auto* editor = dynamic_cast<qel::CAudioWrapperVST3Editor*>(view);
    // What the host reads of the editor, between two turns of the engine thread.
    // (`runUntil` asks its condition between two turns itself.)
    auto painted = [&] { return editor && editor->windowRenderer() ? editor->windowRenderer()->getPaintCount() : -1; };
    // For use outside `runUntil` only. Its conditions already hold the turn's mutex, which is not
    // recursive, so they must call `painted` instead.
    auto paintCount = [&] { return frame.betweenTurns(painted); };
    auto rectOf = [&](const char* path) {
        return frame.betweenTurns([&] {
            qel::CObject* ui = editor ? editor->uiRoot() : nullptr;
            auto* v = ui ? dynamic_cast<qel::CView*>(ui->findObject(qel::CString(path))) : nullptr;
            return v ? v->getTotalRect() : qel::CViewRect{};
        });
    };
    // An open and painted window of the editor other than the main one: made from `tag`, or
    // (empty tag) a list's popup.
    auto openWindow = [&](const char* tag) -> qel::CWindowRenderer* {
        // Walks the editor's live objects, so it must be called from a `runUntil` condition or
        // inside `betweenTurns`, and the pointer it returns is good for that turn only.
        qel::CWindowRenderer* main = editor ? editor->windowRenderer() : nullptr;
        auto* shared = main && main->getRootView() ? main->getRootView()->getWindowSharedData() : nullptr;
        if (!shared) return nullptr;
        const qel::CStringArray& names = shared->getWindows();
        for (int i = 0; i < names.count(); ++i) {
            auto* w = dynamic_cast<qel::CWindowRenderer*>(editor->uiRoot()->findObject(names[i]));
            // A window that is open but hasn't painted yet counts as not there, so waiting for a
            // window also waits for its first paint.
            if (!w || w == main || !w->isOpen() || w->getPaintCount() == 0 || !w->getRootView()) continue;
            if (*tag) {
                if (w->getRootView()->getAttrString("window-tag") == qel::CString(tag)) return w;
            } else if (auto* list = dynamic_cast<qel::CTextView*>(w->getRootView()->findChild(qel::CString("list")))) {
                if (list->getDrawLineCount() > 0) return w;
            }
        }
        return nullptr;
    };
    // Two pictures in a row the same, as the editor painted them on its own.
    auto settled = [&](Picture* out) {
        // The grab isn't held between turns and may catch a half-drawn picture, hence the wait for
        // two equal ones. `last` starts empty, so it takes at least two grabs. Each round needs
        // two more paints within 5 seconds; on failure `*out` is left as it was.
        Picture last;
        for (int i = 0; i < 40; ++i) {
            const int32_t target = paintCount() + 2;
            if (!frame.runUntil([&] { return editor->windowRenderer() && editor->windowRenderer()->getPaintCount() >= target; }, 5.0))
                return false;
            frame.runFor(0.1);
            Picture now = grab(display, window);
            if (!now.rgb.empty() && now.rgb == last.rgb) {
                *out = std::move(now);
                return true;
            }
            last = std::move(now);
        }
        return false;
    };
    auto layoutIs = [&](int width, int height) {
        return frame.runUntil([&] {
            qel::CWindowRenderer* main = editor->windowRenderer();
            const qel::CViewRect r = main && main->getRootView() ? main->getRootView()->getTotalRect() : qel::CViewRect{};
            return int(r.width) == width && int(r.height) == height;
        }, 5.0);
    };
    // Aims at the middle, taking the editor's coordinates for the host window's: a rectangle at
    // (100, 40) of 50 x 20 is clicked at (125, 50).
    auto clickAt = [&](const qel::CViewRect& r) { click(display, window, int(r.x + r.width / 2), int(r.y + r.height / 2)); };

    std::vector<Picture> pictures;
    if (editor) {
        // The view reaches the run loop through its frame, so the frame is set before `attached`.
        view->setFrame(&frame);
        frame.serveFromThread();
        tell("the host's engine thread serves the loop; the main thread attaches, sizes and removes the view");
        // The bound is inclusive: `attaches` = 3 makes four, reported as "the first attach" to
        // "attach 4".
        for (int n = 0; n <= attaches; ++n) {
            const std::string which = n == 0 ? "the first attach" : "attach " + std::to_string(n + 1);
            // The pointer argument carries the window's ID itself, not an address.
            if (!expect(view->attached(reinterpret_cast<void*>(uintptr_t(window)), kPlatformTypeX11EmbedWindowID) == kResultTrue,
                        which + ": attached on the main thread"))
                break;
            ViewRect size;
            view->getSize(&size);
            XResizeWindow(display, window, unsigned(size.getWidth()), unsigned(size.getHeight()));
            XMapWindow(display, window);
            XSync(display, False);
            // The host tells the view its size meanwhile, from its main thread.
            for (int k = 0; k < 5; ++k) {
                view->onSize(&size);
                frame.runFor(0.02);
            }
            Picture picture;
            // The pointer is parked at the same spot of the screen before each compared picture,
            // so that hovering can't make them differ.
            XWarpPointer(display, None, DefaultRootWindow(display), 0, 0, 0, 0, 1270, 1010);
            const bool shown = frame.runUntil([&] { return painted() > 0; }, 10.0) && settled(&picture);
            expect(shown, which + ": the editor paints on the engine thread");
            // `shown` is needed here: without a picture the count is 0 too.
            expect(shown && picture.count(kUnpainted) == 0,
                   which + ": nothing of the host's window left unpainted (" + std::to_string(picture.count(kUnpainted)) + " pixels)");
            // Kept even when empty, so that index i stays attach i + 1 in the comparison below.
            pictures.push_back(picture);

            const qel::CViewRect dropDown = rectOf(kMeterType);
            clickAt(dropDown);
            const bool listed = frame.runUntil([&] { return openWindow("") != nullptr; }, 5.0);
            expect(listed, which + ": a click on the meter type opens its list");
            if (listed) {
                clickAt(dropDown);
                // A second click should close the list; if it is still open after 3 seconds, its
                // own close event is run instead, so that it isn't left over the editor for the
                // next steps.
                if (!frame.runUntil([&] { return openWindow("") == nullptr; }, 3.0))
                    frame.betweenTurns([&] {
                        // Looked up again, since the list may have closed after the wait gave up.
                        if (qel::CWindowRenderer* w = openWindow("")) qel::CError::report(w->getRootView()->runEvent(qel::CString("close-window")));
                    });
            }
            // Holds for exactly one attach: the third, or the last when there are fewer
            // (`attaches` = 1: the second).
            if (n == std::min(2, attaches)) {
                // The host's window resized, the view not told; then back.
                const int w = size.getWidth() + 150, h = size.getHeight() + 100;
                XResizeWindow(display, window, unsigned(w), unsigned(h));
                XSync(display, False);
                const bool followed = layoutIs(w, h);
                Picture resized;
                const bool larger = followed && settled(&resized);
                expect(followed, which + ": the layout follows the host's window resized without onSize");
                expect(larger && resized.count(kUnpainted) == 0, which + ": all of the larger window painted");
                if (larger) resized.save(base + "-resized.png");
                XResizeWindow(display, window, unsigned(size.getWidth()), unsigned(size.getHeight()));
                XSync(display, False);
                expect(layoutIs(size.getWidth(), size.getHeight()), which + ": and follows it back");
            }
            if (n == attaches) {
                clickAt(rectOf(kSettingsButton));
                const bool settings = frame.runUntil([&] { return openWindow("ui:win-settings") != nullptr; }, 5.0);
                expect(settings, which + ": a click on Settings opens the settings window");
                if (settings)
                    frame.betweenTurns([&] {
                        qel::CError::report(openWindow("ui:win-settings")->getRootView()->runEvent(qel::CString("close-window")));
                    });
                // Not a check: gives the window up to 5 seconds to close before the view is
                // removed.
                frame.runUntil([&] { return openWindow("ui:win-settings") == nullptr; }, 5.0);
            }
            expect(view->removed() == kResultOk, which + ": removed on the main thread");
            XUnmapWindow(display, window);
            XSync(display, False);
            // The serving thread keeps turning after the removal, so a handler still registered
            // would be called here.
            frame.runFor(0.2);
        }
        // Must come before the view is released: it joins the thread, then answers a resize still
        // parked, which calls `onSize` on the view through a pointer that holds no reference.
        frame.stopServing();
        view->setFrame(nullptr);
    }
    if (view) view->release();
    // The tables can be read without the lock now, as the serving thread is joined.
    expect(frame.fds.empty() && frame.timers.empty(), "nothing of the editor is left on the host's loop");

    // A fresh view on the same instance, in a host that serves its loop on its main thread.
    IPlugView* fresh = made ? controller->createView(ViewType::kEditor) : nullptr;
    editor = dynamic_cast<qel::CAudioWrapperVST3Editor*>(fresh);
    // Stays empty if the fresh view doesn't paint; each attach's picture then differs by size, as
    // in "800x600 against 0x0".
    Picture reference;
    if (editor) {
        // `serveFromThread` had set this to 1/60 s. At 0 the loop wakes for readable descriptors
        // and due timers, and `runUntil` turns it on this thread.
        frame.idlePeriod = 0.0;
        fresh->setFrame(&frame);
        const bool attached = fresh->attached(reinterpret_cast<void*>(uintptr_t(window)), kPlatformTypeX11EmbedWindowID) == kResultTrue;
        ViewRect size;
        fresh->getSize(&size);
        XResizeWindow(display, window, unsigned(size.getWidth()), unsigned(size.getHeight()));
        XMapWindow(display, window);
        XWarpPointer(display, None, DefaultRootWindow(display), 0, 0, 0, 0, 1270, 1010);
        XSync(display, False);
        expect(attached && frame.runUntil([&] { return painted() > 0; }, 10.0) && settled(&reference),
               "a fresh view in an ordinary host paints");
        fresh->removed();
        fresh->setFrame(nullptr);
        reference.save(base + "-fresh.png");
    }
    if (fresh) fresh->release();
    for (size_t i = 0; i < pictures.size(); ++i) {
        const std::string d = difference(pictures[i], reference);
        expect(d.empty(), "attach " + std::to_string(i + 1) + " shows what the fresh view shows" + (d.empty() ? "" : " (" + d + ")"));
    }
    if (!pictures.empty() && pictures.back().save(screenshot)) tell("  " + screenshot + " (the last attach)");

    // The audio thread uses `component` and `processor`, so it stops before they are released.
    feed.stop();
    if (controller) controller->release();
    if (processor) processor->release();
    if (component) {
        // Comes after the other two references are given back and before the last one is.
        component->terminate();
        component->release();
    }
    XDestroyWindow(display, window);
    XSync(display, False);
    qel::CPluginModule::exit();
    XCloseDisplay(display);
    // The log is read only after the plug-in's code has been left, so errors written during the
    // teardown count too.
    qel::CConsole::setLogPath(nullptr);
    tell("  the editor's log: " + log);
    const std::vector<std::string> errors = EditorLogCheck::errors(log);
    // Shows the first 8 lines at most; the check below counts them all.
    for (size_t i = 0; i < errors.size() && i < 8; ++i) tell("    " + errors[i]);
    expect(errors.empty(), "no error in the editor's log (" + std::to_string(errors.size()) + " lines)");
    const int threadsAfter = threadCountAfterJoins(threadsBefore);
    tell("  threads before " + std::to_string(threadsBefore) + " after " + std::to_string(threadsAfter));
    expect(threadsAfter == threadsBefore, "no thread left behind");
    return allHeld;
}

}  // namespace host
