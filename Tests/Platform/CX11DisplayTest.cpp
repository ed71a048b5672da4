// Where the host's window that holds an editor lies: read while the window manager moves the
// host's window about as fast as it can, every reading gives the frame that really lies around
// the editor, never one as wide as a move made between two of its requests (an editor fitted to
// such a reading opened smaller than the user's scale).
#include <gtest/gtest.h>

#include <X11/Xlib.h>

#include <atomic>
#include <thread>

#include "../Support/XSlowWindowManager.h"
#include "../Support/XWindowManager.h"
#include "../Support/XvfbServer.h"
#include "Platform/CHostWindowPlace.h"
#include "Platform/CMainLoopService.h"
#include "Platform/CRunLoop.h"
#include "Platform/CX11Display.h"

TEST(CX11DisplayHostWindow, AHostWindowMovedWhileItIsReadKeepsItsFrame)
{
    std::string why;
    qeltest::CXvfb* server = qeltest::sharedXvfb(why);
    if (!server) GTEST_SKIP() << why;
    qeltest::CDisplayEnv env(server->display);
    Display* d = XOpenDisplay(server->display.c_str());
    ASSERT_NE(d, nullptr);
    // A manager's frame under the root (400 × 300), the host's window in it under a title of
    // 24, the editor's window inside that at (4, 30): 4 left, 54 above, 96 right, 46 below.
    const Window frame = XCreateSimpleWindow(d, DefaultRootWindow(d), 100, 100, 400, 300, 0, 0, 0);
    const Window client = XCreateSimpleWindow(d, frame, 0, 24, 400, 276, 0, 0, 0);
    const Window inner = XCreateSimpleWindow(d, client, 4, 30, 300, 200, 0, 0, 0);
    const Atom wmState = XInternAtom(d, "WM_STATE", 0);
    const long state[2] = {1, 0};
    XChangeProperty(d, client, wmState, wmState, 32, PropModeReplace, reinterpret_cast<const unsigned char*>(state), 2);
    XMapSubwindows(d, frame);
    XMapWindow(d, frame);
    XSync(d, 0);

    qel::CHostWindowPlace still;
    ASSERT_TRUE(qel::CX11Display::queryHostWindow(inner, &still));
    EXPECT_TRUE(still.framed);
    EXPECT_EQ(still.view.x, 104);
    EXPECT_EQ(still.view.y, 154);
    const qel::CFrameInsets expected{4, 54, 96, 46};
    EXPECT_TRUE(still.frame == expected) << still.frame.left << " " << still.frame.top << " " << still.frame.right << " "
                                         << still.frame.bottom;
    // Of that, the manager's title and the host's own window around the editor's; a host's
    // window wider and taller than the view is no frame unless the view has the size asked of it.
    EXPECT_TRUE(still.manager == (qel::CFrameInsets{0, 24, 0, 0}));
    EXPECT_TRUE(still.host == (qel::CFrameInsets{4, 30, 96, 46}));
    EXPECT_TRUE(still.frameAround(300, 200) == expected);
    EXPECT_TRUE(still.frameAround(850, 550) == (qel::CFrameInsets{4, 54, 4, 4}));

    // The manager, on a connection of its own, moves the frame back and forth.
    std::atomic<bool> stop{false};
    std::atomic<long> moves{0};
    std::thread manager([&] {
        Display* m = XOpenDisplay(server->display.c_str());
        if (!m) return;
        for (long i = 0; !stop.load(std::memory_order_relaxed); ++i) {
            XMoveWindow(m, frame, i % 2 ? 700 : 100, i % 2 ? 500 : 100);
            XSync(m, 0);
            moves.fetch_add(1, std::memory_order_relaxed);
        }
        XSync(m, 0);
        XCloseDisplay(m);
    });
    int readings = 0, torn = 0;
    qel::CFrameInsets worst;
    for (int i = 0; i < 400; ++i) {
        qel::CHostWindowPlace place;
        if (!qel::CX11Display::queryHostWindow(inner, &place)) continue;
        ++readings;
        if (!(place.frame == expected)) {
            ++torn;
            worst = place.frame;
        }
    }
    stop = true;
    manager.join();
    EXPECT_GT(moves.load(), 100) << "the window moved while it was read";
    EXPECT_EQ(readings, 400);
    EXPECT_EQ(torn, 0) << "e.g. " << worst.left << " " << worst.top << " " << worst.right << " " << worst.bottom;
    XDestroyWindow(d, frame);
    XCloseDisplay(d);
}

// Before any host's window exists, the window manager is asked the frame it will put around one,
// on the UI's connection, and nothing waits for the answer: it comes with the events, the frame
// it then gives a host's top-level window. No manager, no frame; a manager that answers late is
// told late, and asked once a connection.
TEST(CX11DisplayHostWindow, TheManagerTellsTheFrameOfAWindowBeforeItExistsUnwaitedFor)
{
    qeltest::CXvfb server;
    std::string why;
    if (!server.start(why, "1280x1024x24")) GTEST_SKIP() << why;
    qeltest::CDisplayEnv env(server.display);
    ASSERT_EQ(qel::CMainLoopService::initProcess(), nullptr);
    qel::CRunLoop loop;
    ASSERT_TRUE(qel::CMainLoopService::instance()->attach(&loop));
    // The answer, as the UI's loop takes the connection's events: how many turns it took.
    auto told = [](qel::CX11Display* ui, qel::CFrameInsets* frame, int* turns) {
        for (*turns = 0; *turns < 500 && !qel::CX11Display::managerFrame(frame); ++*turns) {
            usleep(10000);
            ui->dispatchEvents();
        }
        return qel::CX11Display::managerFrame(frame);
    };
    qel::CX11Display* ui = nullptr;
    qel::CFrameInsets frame{1, 2, 3, 4};
    int turns = 0;
    qel::CX11Display::forgetManagerFrame();
    ASSERT_EQ(qel::CX11Display::acquire(&ui), nullptr);
    ui->askManagerFrame();
    ASSERT_TRUE(qel::CX11Display::managerFrame(&frame)) << "without a manager, known at once";
    EXPECT_TRUE(frame == qel::CFrameInsets{}) << "no manager runs";
    ui->release();
    {
        qeltest::CXSlowWindowManager late;
        qeltest::CXSlowWindowManager::Options options;
        options.title = 30;
        options.border = 3;
        options.answerDelay = 0.3;
        if (!late.start(server.display, options, why)) GTEST_SKIP() << why;
        qel::CX11Display::forgetManagerFrame();
        ASSERT_EQ(qel::CX11Display::acquire(&ui), nullptr);
        ui->askManagerFrame();
        EXPECT_FALSE(qel::CX11Display::managerFrame(&frame)) << "asked, not waited for";
        ASSERT_TRUE(told(ui, &frame, &turns));
        EXPECT_GT(turns, 10) << "turns of the loop before the answer";
        EXPECT_TRUE(frame == (qel::CFrameInsets{3, 30, 3, 3}))
            << frame.left << " " << frame.top << " " << frame.right << " " << frame.bottom;
        ui->askManagerFrame();
        ui->dispatchEvents();
        EXPECT_EQ(late.questions(), 1) << "told: not asked again";
        ui->release();
    }

    qeltest::CXWindowManager manager;
    if (!manager.start(server.display, why)) GTEST_SKIP() << why;
    qel::CX11Display::forgetManagerFrame();
    ASSERT_EQ(qel::CX11Display::acquire(&ui), nullptr);
    ui->askManagerFrame();
    ASSERT_TRUE(told(ui, &frame, &turns));
    Display* d = XOpenDisplay(server.display.c_str());
    ASSERT_NE(d, nullptr);
    const Window host = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 850, 600, 0, 0, 0);
    XMapWindow(d, host);
    XSync(d, 0);
    qel::CHostWindowPlace place;
    for (int i = 0; i < 200 && !(qel::CX11Display::queryHostWindow(host, &place) && place.framed &&
                                 place.manager.top > 0);
         ++i)
        usleep(10000);
    EXPECT_TRUE(place.framed);
    EXPECT_GT(frame.top, 0) << "a title bar";
    EXPECT_TRUE(frame == place.manager) << frame.left << " " << frame.top << " " << frame.right << " " << frame.bottom
                                        << " told, " << place.manager.left << " " << place.manager.top << " "
                                        << place.manager.right << " " << place.manager.bottom << " given";
    XDestroyWindow(d, host);
    XCloseDisplay(d);
    ui->release();
    manager.stop();
    qel::CX11Display::forgetManagerFrame();
    qel::CMainLoopService::instance()->detach(&loop);
    qel::CMainLoopService::releaseProcess();
}
