// The host state target's inputs (HostStateFuzzSupport.h) with the editor opened on every state
// that is taken, as a host opens the plug-in's window on a restored project: the view is
// attached to a window of the fuzzer's own on a private Xvfb and runs on the host's loop until
// its window has painted (a NaN window size once made the attach run on without end, a damaged
// stored spectrum made it fail), then it is removed. The attach must succeed within a bound of
// time, the window must paint, and every stored number stays finite and in its range. Without
// Xvfb only the states are applied.
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "../../Tools/TestHost/HostFrame.h"
#include "../Support/XHostWindow.h"
#include "../Support/XvfbServer.h"
#include "Audio/VST/CAudioWrapperVST3Editor.h"
#include "FuzzInstanceSupport.h"
#include "HostStateFuzzSupport.h"
#include "UI/CWindowRenderer.h"

using namespace qel;

namespace {

struct Screen {
    qeltest::CXvfb xvfb;
    bool ready = false;
};

Screen* startScreen()
{
    auto* s = new Screen;
    std::string why;
    if (!s->xvfb.start(why, "1280x1024x24")) return s;
    setenv("DISPLAY", s->xvfb.display.c_str(), 1);
    s->ready = true;
    return s;
}

// The editor on the instance's state, opened and painted once, then closed.
void openEditor(CAudioWrapperVST3* instance, const std::string& display)
{
    Steinberg::IPlugView* view = instance->createView(Steinberg::Vst::ViewType::kEditor);
    if (!view) fuzzsupport::fail("no editor view");
    Steinberg::ViewRect size;
    view->getSize(&size);
    if (size.getWidth() < 1 || size.getHeight() < 1 || size.getWidth() > 32768 || size.getHeight() > 32768)
        fuzzsupport::fail("an editor size no window can have");
    qeltest::CXHostWindow window;
    if (!window.open(display, size.getWidth(), size.getHeight())) fuzzsupport::fail("the host's window");
    host::HostFrame frame;
    frame.onResize = [&window](Steinberg::int32 w, Steinberg::int32 h) { window.resize(w, h); };
    view->setFrame(&frame);
    const auto start = std::chrono::steady_clock::now();
    if (view->attached(window.parent(), Steinberg::kPlatformTypeX11EmbedWindowID) != Steinberg::kResultTrue)
        fuzzsupport::fail("the editor did not open on a taken state");
    if (std::chrono::steady_clock::now() - start > std::chrono::seconds(10)) fuzzsupport::fail("the editor took ages to open");
    auto* editor = static_cast<CAudioWrapperVST3Editor*>(view);
    CWindowRenderer* renderer = editor->windowRenderer();
    if (!renderer || !frame.runUntil([renderer] { return renderer->getPaintCount() > 0; }, 10.0))
        fuzzsupport::fail("the editor's window never painted");
    view->removed();
    view->setFrame(nullptr);
    view->release();
    window.close();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) { return fuzzsupport::enterModule(argc, argv); }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 || size > (1u << 20)) return 0;
    static Screen* screen = startScreen();
    static hoststate::CSession session;
    const hoststate::CApplied applied = session.apply(data, size);
    if (!applied.taken) return 0;
    fuzzsupport::checkValuesSound(session.stored);
    session.host.process(1);
    if (screen->ready) openEditor(session.host.instance, screen->xvfb.display);
    fuzzsupport::checkValuesSound(session.stored);
    return 0;
}
