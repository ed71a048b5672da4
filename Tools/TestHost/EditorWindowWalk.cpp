/*
 * Runs the real editor inside the test process and opens each of its windows in turn. An instance
 * is fed a sine and attached to a plain X window; once its main window has painted and its object
 * tree has settled, every template is opened by an event, photographed from the screen and closed
 * again. Counts of windows and objects taken before the first opening must return after each
 * closing. The teardown then goes from the view through the feed to the plug-in's code, after
 * which X errors, logged broken references and leftover threads are checked.
 */
#include "EditorWindowWalk.h"

#include <cmath>
#include <cstdio>
#include <memory>

#include "../PngWriter.h"
#include "Audio/VST/CAudioWrapperVST3Editor.h"
#include "Audio/VST/CPluginModule.h"
#include "Core/CAttrMap.h"
#include "Core/CConsole.h"
#include "Core/CCreatorTables.h"
#include "Core/CError.h"
#include "Core/CObject.h"
#include "EditorLogCheck.h"
#include "HostCalls.h"
#include "HostFrame.h"
#include "Platform/CX11ErrorTrap.h"
#include "RealtimeFeed.h"
#include "ThreadCount.h"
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

// Counts the object itself and everything below it, so an object with two childless children gives
// 3.
int objectCount(const qel::CObject* o)
{
    int n = 1;
    for (int i = 0; i < o->childCount(); ++i) n += objectCount(o->childAt(i));
    return n;
}

// What the server shows in a rectangle of a drawable, as the PNG writer wants it (red in the
// low byte); empty when it cannot be read.
std::vector<uint32_t> readBack(Display* display, Drawable d, int x, int y, int width, int height)
{
    std::vector<uint32_t> pixels;
    // The rectangle must lie within the drawable's visible area, and for the root window within
    // the screen; otherwise the X server answers with a BadMatch error instead of pixels.
    XImage* image = XGetImage(display, d, x, y, unsigned(width), unsigned(height), AllPlanes, ZPixmap);
    if (!image) return pixels;
    pixels.resize(size_t(width) * size_t(height));
    for (int row = 0; row < height; ++row)
        for (int col = 0; col < width; ++col) {
            const unsigned long p = XGetPixel(image, col, row);
            // Swaps the outer bytes: a server pixel 0x112233 (red 0x11) becomes 0x332211. This
            // relies on a visual with red in bits 16 to 23 and blue in the lowest byte.
            pixels[size_t(row) * size_t(width) + size_t(col)] =
                uint32_t((p >> 16) & 0xFF) | uint32_t(p & 0xFF00) | uint32_t(p & 0xFF) << 16;
        }
    XDestroyImage(image);
    return pixels;
}

// An empty picture also counts as uniform, so callers test for empty first to tell a failed read
// from a blank window.
bool uniform(const std::vector<uint32_t>& pixels)
{
    for (uint32_t p : pixels)
        if (p != pixels[0]) return false;
    return true;
}

// "ui:window-routing" -> "window-routing"
std::string fileName(int index, const std::string& tag, const std::string& directory)
{
    const size_t colon = tag.find(':');
    char number[16];
    // Two digits keep the files in walking order when sorted by name: index 3 with
    // "ui:window-routing" gives "03-window-routing.png".
    std::snprintf(number, sizeof number, "%02d", index);
    return directory + "/" + number + "-" + (colon == std::string::npos ? tag : tag.substr(colon + 1)) + ".png";
}

// The open window of the editor made from a template, other than the main window.
qel::CWindowRenderer* openWindowOf(qel::CObject* ui, qel::CWindowRenderer* main, const std::string& tag)
{
    auto* shared = main->getRootView() ? main->getRootView()->getWindowSharedData() : nullptr;
    if (!shared) return nullptr;
    const qel::CStringArray& names = shared->getWindows();
    for (int i = 0; i < names.count(); ++i) {
        // The shared data holds only names. One that leads to no object, or to one that is not a
        // window, gives null here and is passed over.
        auto* w = dynamic_cast<qel::CWindowRenderer*>(ui->findObject(names[i]));
        if (w && w != main && w->isOpen() && w->getRootView() &&
            w->getRootView()->getAttrString("window-tag") == qel::CString(tag.c_str()))
            return w;
    }
    return nullptr;
}

int windowCount(qel::CWindowRenderer* main)
{
    auto* shared = main->getRootView() ? main->getRootView()->getWindowSharedData() : nullptr;
    // -1 stands for "no shared data", which keeps it apart from a list with no windows.
    return shared ? shared->getWindows().count() : -1;
}

}  // namespace

bool EditorWindowWalk::run(const std::function<std::vector<std::string>()>& templates, const std::string& directory,
                           FUnknown* hostContext, const Check& check, const Tell& tell)
{
    bool allHeld = true;
    // Reports a check and hands its result back, so a caller can branch on it. A failed check does
    // not end the walk by itself, but one failure is enough to make run return false.
    auto expect = [&](bool ok, const std::string& what) {
        check(ok, what);
        allHeld = allHeld && ok;
        return ok;
    };
    Display* display = XOpenDisplay(nullptr);
    if (!expect(display != nullptr, "an X display is open ($DISPLAY)")) return false;
    // What the editor logs (the errors no caller reports) goes beside the screenshots.
    const std::string log = directory + "/editor-log.txt";
    // Set before the plug-in's code is entered, so that whatever it logs from its first call on
    // lands in this file.
    qel::CConsole::setLogPath(log.c_str());
    // Both baselines are taken before the code is entered; the same counts at the end are compared
    // with them.
    const int threadsBefore = threadCount();
    const int xErrorsBefore = qel::CX11ErrorTrap::unexpectedErrors();
    if (!expect(qel::CPluginModule::enter(), "the plug-in's code entered in this process")) {
        XCloseDisplay(display);
        return false;
    }

    // Every type key the definitions may name has its class once the code is entered.
    std::string unbound;
    // Tables are numbered from 1, and a row with an empty key ends each of them.
    for (int t = 1; t <= qel::CCreatorTables::kTableCount; ++t)
        for (const qel::CCreatorTables::CRow* row = qel::CCreatorTables::table(t); row->key[0]; ++row)
            if (!row->creator) unbound += std::string(unbound.empty() ? "" : ", ") + row->key;
    expect(unbound.empty(), "every type key has its class" + (unbound.empty() ? "" : " (not: " + unbound + ")"));

    IComponent* component = nullptr;
    IAudioProcessor* processor = nullptr;
    IEditController* controller = nullptr;
    // The chain stops at the first failure and leaves the later pointers null, which is why the
    // teardown tests each pointer before releasing it.
    const bool made = !createComponent(hostContext, &component) &&
                      component->queryInterface(IAudioProcessor::iid, reinterpret_cast<void**>(&processor)) == kResultOk &&
                      component->queryInterface(IEditController::iid, reinterpret_cast<void**>(&controller)) == kResultOk;
    expect(made, "an instance with its editor");
    IPlugView* view = made ? controller->createView(ViewType::kEditor) : nullptr;
    // Null when there is no view or it is of another class; the walk is then skipped, but the
    // teardown below still runs.
    auto* editor = dynamic_cast<qel::CAudioWrapperVST3Editor*>(view);
    RealtimeFeed feed;
    ViewRect size(0, 0, 400, 300);
    if (view) view->getSize(&size);
    const Window window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, unsigned(size.getWidth()),
                                              unsigned(size.getHeight()), 0, 0, 0x000000);
    XStoreName(display, window, "VIRN editor (test host, every window)");
    XMapWindow(display, window);
    // Waits until the server has handled the requests above, so the window exists before its id is
    // passed to the editor.
    XSync(display, False);
    HostFrame frame;
    // Keeps size in step with the window, as the main screenshot is read and written with it.
    frame.onResize = [&](int32 width, int32 height) {
        XResizeWindow(display, window, unsigned(width), unsigned(height));
        XSync(display, False);
        size = ViewRect(0, 0, width, height);
    };
    if (editor) {
        SpeakerArrangement stereo = SpeakerArr::kStereo;
        processor->setBusArrangements(&stereo, 1, &stereo, 1);
        // At 48000 samples a second one period of 1000 Hz takes 48 samples, a step of about 0.131
        // radians; a peak of 0.1 is -20 dBFS.
        const double rate = 48000.0, step = 2.0 * M_PI * 1000.0 / rate, amplitude = 0.1;
        // Shared rather than local to the fill, so the sine goes on from one block to the next
        // without a jump.
        auto phase = std::make_shared<double>(0.0);
        expect(feed.start(component, processor, rate, 2, 512,
                          [=](std::vector<std::vector<float>>& channels, int frames) {
                              for (int i = 0; i < frames; ++i) {
                                  const float v = float(amplitude * std::sin(*phase));
                                  *phase = std::fmod(*phase + step, 2.0 * M_PI);
                                  for (auto& c : channels) c[size_t(i)] = v;
                              }
                          }),
               "the host's audio thread plays a 1 kHz -20 dBFS sine");
        // The frame comes before the attachment because a VST 3 view on Linux gets the host's run
        // loop through it.
        view->setFrame(&frame);
        const bool attached = view->attached(reinterpret_cast<void*>(static_cast<uintptr_t>(window)),
                                             kPlatformTypeX11EmbedWindowID) == kResultTrue;
        expect(attached, "the editor is attached to the host's window");
        qel::CWindowRenderer* main = attached ? editor->windowRenderer() : nullptr;
        if (expect(main && frame.runUntil([&] { return main->getPaintCount() > 0; }), "the main window paints")) {
            frame.runFor(1.0);
            const std::string mainShot = fileName(0, "main-window", directory);
            const std::vector<uint32_t> mainPixels = readBack(display, window, 0, 0, size.getWidth(), size.getHeight());
            expect(!mainPixels.empty() && !uniform(mainPixels), "the main window shows more than one colour");
            if (expect(!mainPixels.empty() && qeltools::writePngRgb(mainShot, size.getWidth(), size.getHeight(),
                                                                     mainPixels.data(), size_t(size.getWidth())),
                       "the main window's screenshot is saved"))
                tell("  " + mainShot);
            // Parts that follow the signal (the statistics table's channel cells) are built when the
            // first analyses arrive: count once the tree has stood still for a second.
            qel::CObject* ui = editor->uiRoot();
            int objectsBefore = objectCount(ui);
            // Four equal counts in a row, 0.25 s apart, make up the second; any change starts
            // again from 0. After 20 s of waiting the last count is taken as it is.
            for (double still = 0.0, waited = 0.0; still < 1.0 && waited < 20.0; waited += 0.25) {
                frame.runFor(0.25);
                const int n = objectCount(ui);
                still = n == objectsBefore ? still + 0.25 : 0.0;
                objectsBefore = n;
            }
            // This and objectsBefore are not taken anew between windows, so something left behind
            // by one window also shows in the checks of those after it.
            const int windowsBefore = windowCount(main);
            const std::vector<std::string> tags = templates();
            expect(!tags.empty(), "the editor's definition declares windows");
            tell("opening " + std::to_string(tags.size()) + " windows one at a time, screenshots in " + directory);
            int index = 1;
            for (const std::string& tag : tags) {
                // The index moves on even when a window fails to open, so a file's number is the
                // template's place in the list; 00 is the main window.
                const std::string shot = fileName(index++, tag, directory);
                qel::CAttrMap params;
                params.setString("popup-tag", qel::CString(tag.c_str()));
                params.setInt("is-popup-toggle-always-create", 1);
                qel::CString error;
                const bool asked =
                    !qel::CError::takeText(main->getRootView()->runEvent(qel::CString("popup-toggle"), params), error, true);
                qel::CWindowRenderer* w = nullptr;
                const bool painted = asked && frame.runUntil([&] {
                    // Looked up again on each try, since the window may come into being only while
                    // the host's loop runs.
                    w = openWindowOf(ui, main, tag);
                    return w && w->getPaintCount() > 0;
                }, 5.0);
                if (!expect(painted, tag + " opens and paints" + (error.isEmpty() ? "" : ": " + std::string(error.cstr()))))
                    continue;
                frame.runFor(0.3);  // its lists and values arrive
                double x = 0.0, y = 0.0;
                // Refreshes the stored position before it is read; an error from this is dropped.
                qel::CError::release(w->updateActualPos(true));
                w->getActualPos(&x, &y);
                const qel::CViewRect r = w->getRootView()->getTotalRect();
                const int screenW = DisplayWidth(display, DefaultScreen(display));
                const int screenH = DisplayHeight(display, DefaultScreen(display));
                const int left = std::max(0, int(std::lround(x))), top = std::max(0, int(std::lround(y)));
                // Cut at the screen's right and bottom edges: on a screen 1920 wide, a window 400
                // wide at 1700 is read 220 wide. A window wholly beyond an edge gives a width or
                // height of 0 or less and is not read at all.
                const int width = std::min(int(r.width), screenW - left), height = std::min(int(r.height), screenH - top);
                const std::vector<uint32_t> pixels =
                    width > 0 && height > 0 ? readBack(display, DefaultRootWindow(display), left, top, width, height)
                                            : std::vector<uint32_t>();
                expect(!pixels.empty() && !uniform(pixels), tag + " shows more than one colour");
                if (!pixels.empty() && qeltools::writePngRgb(shot, width, height, pixels.data(), size_t(width)))
                    tell("  " + shot + " (" + std::to_string(width) + " x " + std::to_string(height) + ")");
                else
                    expect(false, tag + ": its screenshot is saved");
                qel::CError::report(w->getRootView()->runEvent(qel::CString("close-window")));
                // All three must hold together: the window no longer open, the list of windows
                // back to its length and the object tree back to its size. The window's objects
                // may be gone by then, so w is not used after the close event.
                const bool closed = frame.runUntil([&] {
                    return openWindowOf(ui, main, tag) == nullptr && windowCount(main) == windowsBefore &&
                           objectCount(ui) == objectsBefore;
                }, 5.0);
                expect(closed, tag + " closes and leaves no window or object behind (" +
                                   std::to_string(objectCount(ui) - objectsBefore) + " objects more)");
            }
        }
        // Detached while the frame is still set, so the view can still reach the host's loop to
        // take its handlers off it.
        view->removed();
        view->setFrame(nullptr);
    }
    if (view) view->release();
    expect(frame.fds.empty() && frame.timers.empty(), "nothing of the editor is left on the host's loop");
    // The feed was started with the component and the processor, so it stops before they are
    // terminated and released.
    feed.stop();
    if (controller) controller->release();
    if (processor) processor->release();
    if (component) {
        component->terminate();
        component->release();
    }
    XDestroyWindow(display, window);
    // Brings in the server's replies to all earlier requests on this connection, so their errors
    // are counted in the next line.
    XSync(display, False);
    const int xErrors = qel::CX11ErrorTrap::unexpectedErrors() - xErrorsBefore;
    // Matches the enter above, and comes only after the view and the instance have been released.
    qel::CPluginModule::exit();
    XCloseDisplay(display);
    expect(xErrors == 0, "no X error (" + std::to_string(xErrors) + ")");
    qel::CConsole::setLogPath(nullptr);
    tell("  the editor's log: " + log);
    // A definition's broken reference is only logged: the walk is where every window's show up.
    const std::vector<std::string> broken = EditorLogCheck::brokenReferences(log);
    // Shows the first five lines at most; the check below gives the full number.
    for (size_t i = 0; i < broken.size() && i < 5; ++i) tell("    " + broken[i]);
    expect(broken.empty(), "no broken reference (nothing \"not found\") logged (" + std::to_string(broken.size()) + ")");
    const int threadsAfter = threadCountAfterJoins(threadsBefore);
    tell("  threads before " + std::to_string(threadsBefore) + " after " + std::to_string(threadsAfter));
    expect(threadsAfter == threadsBefore, "no thread left behind");
    return allHeld;
}

}  // namespace host
