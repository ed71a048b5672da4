// Window objects on a private X server for the window tests: the paint fixture with the
// update-timer templates, $DISPLAY on the program's own Xvfb, a connection of the test's own
// (the host's, or the user's hands through XTest), window trees of root view + window object
// + timers, and our loop run until something happened. Written without Xlib's macros (a test
// file before this one in a unity build may have taken them back). One thread.
#pragma once

#include <gtest/gtest.h>

// Every X header of the window tests, here: once a test file has taken the macros back, a
// later file of the same unit cannot include them again.
#include <unistd.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "../Support/XvfbServer.h"
#include "PaintTestSupport.h"
#include "Platform/CX11Display.h"
#include "UI/CWindowRenderer.h"

namespace qeltest {

class CWindowTestFixture : public CPaintFixture {
protected:
    void SetUp() override
    {
        CPaintFixture::SetUp();
        std::string why;
        CXvfb* server = sharedXvfb(why);
        if (!server) GTEST_SKIP() << why;
        displayEnv = std::make_unique<CDisplayEnv>(server->display);
        // The window layer's hooks, as the module's start installs them.
        ASSERT_EQ(errorText(qel::CWindowRenderer::initProcess()), "");
        hooked = true;
        host = XOpenDisplay(server->display.c_str());
        ASSERT_NE(host, nullptr);
        ASSERT_EQ(build(DefNode::templ("ui:update-timer-group", "ui:update-timer-group",
                                       {{"timer-tag", "windowtest-system-timer"}})),
                  "");
        ASSERT_EQ(build(DefNode::templ("windowtest-system-timer", "core:timer")), "");
        paletteColor("Back", 20, 40, 60);
        paletteColor("Panel", 200, 30, 10);
        paletteColor("Accent", 10, 180, 90);
    }
    void TearDown() override
    {
        // The trees and their windows go first, the test's connection after them.
        CPaintFixture::TearDown();
        if (host) {
            if (hostWindow) XDestroyWindow(host, hostWindow);
            XCloseDisplay(host);
        }
        if (hooked) qel::CWindowRenderer::releaseProcess();
        displayEnv.reset();
    }

    // The window system's own opener and closer under the shared state, in place of the
    // recording opener of the view tests.
    void useRealOpenerAndCloser(const std::string& updateInterval = "0.2")
    {
        if (popups) popups->release();
        popups = nullptr;
        ASSERT_EQ(build(DefNode::object("ui:window-opener", "window-opener",
                                        {{"interval-timer-tag", "ui:interval-timer"},
                                         {"update-interval", updateInterval},
                                         {"wait-timeout", "5"}}),
                        shared),
                  "");
        ASSERT_EQ(build(DefNode::object("ui:window-closer", "window-closer"), shared), "");
    }

    // The host's top-level window at (x, y) the editor embeds in.
    Window makeHostWindow(int width, int height, int x = 0, int y = 0)
    {
        hostWindow = XCreateSimpleWindow(host, DefaultRootWindow(host), x, y, unsigned(width), unsigned(height), 0, 0,
                                         0x000000);
        XMapWindow(host, hostWindow);
        XSync(host, 0);
        root->setAttrPtr("ParentWindow", reinterpret_cast<void*>(uintptr_t(hostWindow)));
        return hostWindow;
    }

    // A window "<name>" of width × height design units in "Back", with its window object, the
    // timers of the definitions and `children`; aligned "bottom" unless `rootAttrs` say.
    static DefNode window(const std::string& name, double width, double height, std::vector<DefNode> children,
                          Attrs rootAttrs = {}, Attrs rendererAttrs = {})
    {
        Attrs a = {{"is-root-view", "true"},
                   {"width", std::to_string(width)},
                   {"height", std::to_string(height)},
                   {"color", "Back"}};
        bool aligned = false;
        for (const auto& [key, value] : rootAttrs) aligned |= key == "window-alignment";
        if (!aligned) a.push_back({"window-alignment", "bottom"});
        a.insert(a.end(), rootAttrs.begin(), rootAttrs.end());
        Attrs r = {{"fps", "100"}, {"title", name}, {"timer-tag", "ui:update-timer"}};
        r.insert(r.end(), rendererAttrs.begin(), rendererAttrs.end());
        children.insert(children.begin(),
                        DefNode::object("ui:window-renderer", "window-renderer", r,
                                        {DefNode::object("ui:update-timer", "render-timer", {{"fps", "{*/^ fps}"}, {"order-asc", "1000"}}),
                                         DefNode::object("ui:update-timer", "deactivate-timer", {{"fps", "{*/^ fps}"}}),
                                         DefNode::object("ui:update-timer", "auto-click-timer", {{"fps", "{*/^ fps}"}}),
                                         DefNode::object("ui:interval-timer", "update-actual-pos-timer", {{"interval", "0.3"}})}));
        return DefNode::object("viewtest:swatch", name, std::move(a), std::move(children));
    }
    qel::CWindowRenderer* renderer(const std::string& name)
    {
        return at<qel::CWindowRenderer>((name + ".window-renderer").c_str());
    }

    static bool runThunk(void* user) { return (*static_cast<std::function<bool()>*>(user))(); }
    // Runs our loop (the X connection's descriptor, the timers and posts) until `done` or the
    // time-out.
    bool runUntil(std::function<bool()> done, double seconds = 10.0)
    {
        return loop.runUntil(&CWindowTestFixture::runThunk, &done, seconds);
    }
    // Runs our loop for a while whatever happens (to see that nothing does).
    void runFor(double seconds)
    {
        runUntil([] { return false; }, seconds);
    }
    bool waitForPaints(qel::CWindowRenderer* w, int32_t count)
    {
        return runUntil([w, count] { return w->getPaintCount() >= count; });
    }

    // ---- The user's hands (XTest on the test's connection) ------------------------------
    void moveTo(int x, int y)
    {
        XTestFakeMotionEvent(host, DefaultScreen(host), x, y, 0);
        XSync(host, 0);
    }
    void button(unsigned int number, bool down)
    {
        XTestFakeButtonEvent(host, number, down ? 1 : 0, 0);
        XSync(host, 0);
    }
    void click(unsigned int number = 1)
    {
        button(number, true);
        button(number, false);
    }
    // A key with the modifiers held around it.
    void key(KeySym keysym, std::vector<KeySym> modifiers = {})
    {
        for (KeySym m : modifiers) XTestFakeKeyEvent(host, XKeysymToKeycode(host, m), 1, 0);
        const KeyCode code = XKeysymToKeycode(host, keysym);
        XTestFakeKeyEvent(host, code, 1, 0);
        XTestFakeKeyEvent(host, code, 0, 0);
        for (auto m = modifiers.rbegin(); m != modifiers.rend(); ++m)
            XTestFakeKeyEvent(host, XKeysymToKeycode(host, *m), 0, 0);
        XSync(host, 0);
    }
    // Where the server has the pointer.
    void pointer(int* x, int* y)
    {
        Window rootW = 0, child = 0;
        int wx = 0, wy = 0;
        unsigned int mask = 0;
        XQueryPointer(host, DefaultRootWindow(host), &rootW, &child, x, y, &wx, &wy, &mask);
    }
    // Requests the editor sent on its own connection are only flushed: the server may answer
    // ours before it has read them, unless that connection makes a round trip first.
    void syncEditor() { XSync(qel::CX11Display::current()->display(), 0); }
    // Where the server has the pointer once a warp the editor sent on its own connection has
    // reached it (that connection is flushed, not synchronised with ours): polls for up to
    // two seconds for the expected place, then reports wherever the pointer is.
    void pointerAfterWarp(int wantX, int wantY, int* x, int* y)
    {
        for (int i = 0; i < 400; ++i) {
            pointer(x, y);
            if (*x == wantX && *y == wantY) return;
            usleep(5000);
        }
    }

    std::unique_ptr<CDisplayEnv> displayEnv;
    Display* host = nullptr;
    Window hostWindow = 0;
    bool hooked = false;
};

}  // namespace qeltest
