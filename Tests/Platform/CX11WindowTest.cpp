// The top-level window above an editor inside a host's window, which the editor's own windows
// are kept above: the host's client window once a window manager has framed it (it carries
// WM_STATE), the ancestor under the root without a manager, nothing for a window that is gone.
#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include "../Support/XvfbServer.h"
#include "Core/CError.h"
#include "Platform/CMainLoopService.h"
#include "Platform/CRunLoop.h"
#include "Platform/CX11Display.h"
#include "Platform/CX11Window.h"

using qel::CX11Window;

TEST(CX11WindowTopLevel, TheHostsClientWindowIsFoundAboveAnEmbeddedWindow)
{
    std::string why;
    qeltest::CXvfb* server = qeltest::sharedXvfb(why);
    if (!server) GTEST_SKIP() << why;
    qeltest::CDisplayEnv env(server->display);
    ASSERT_EQ(qel::CMainLoopService::initProcess(), nullptr);
    qel::CRunLoop loop;
    ASSERT_TRUE(qel::CMainLoopService::instance()->attach(&loop));
    qel::CX11Display* ours = nullptr;
    ASSERT_EQ(qel::CX11Display::acquire(&ours), nullptr);
    Display* d = XOpenDisplay(server->display.c_str());
    ASSERT_NE(d, nullptr);
    // A manager's frame under the root, the host's window in it, the editor's window inside.
    const Window frame = XCreateSimpleWindow(d, DefaultRootWindow(d), 10, 10, 300, 200, 0, 0, 0);
    const Window client = XCreateSimpleWindow(d, frame, 0, 20, 300, 180, 0, 0, 0);
    const Window inner = XCreateSimpleWindow(d, client, 0, 0, 200, 100, 0, 0, 0);
    XSync(d, 0);
    EXPECT_EQ(CX11Window::topLevelOf(inner), frame) << "without a manager: the ancestor under the root";
    EXPECT_EQ(CX11Window::topLevelOf(frame), frame);

    const Atom wmState = XInternAtom(d, "WM_STATE", 0);
    const long state[2] = {1, 0};
    XChangeProperty(d, client, wmState, wmState, 32, PropModeReplace, reinterpret_cast<const unsigned char*>(state), 2);
    XSync(d, 0);
    EXPECT_EQ(CX11Window::topLevelOf(inner), client) << "framed: the client the manager knows";

    XDestroyWindow(d, frame);
    XSync(d, 0);
    EXPECT_EQ(CX11Window::topLevelOf(inner), 0ul) << "gone";
    XCloseDisplay(d);
    ours->release();
    qel::CMainLoopService::instance()->detach(&loop);
    qel::CMainLoopService::releaseProcess();
}

#include "../Support/XlibMacrosEnd.h"
