// The UI event bridge: posted events run on the loop's thread exactly once, wait for a loop
// that does not exist yet, are discarded at shutdown and dropped for a gone bridge; out of
// memory a post arrives whole or the sender hears it did not.
#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "../Support/AllocationFaults.h"
#include "UITestSupport.h"

using namespace qel;
using namespace qeltest;

namespace {

class CUIBridge : public CUIFixture {
protected:
    void SetUp() override
    {
        CUIFixture::SetUp();
        lst = add<CRecorder>(bridge, "objtest:recorder", "lst");
        snd = add<CRecorder>(root, "objtest:recorder", "snd");
        lst->listenObject("snd", "ping", "ping");
        takeTrace();
    }
    CRecorder* lst = nullptr;
    CRecorder* snd = nullptr;
};

}  // namespace

TEST_F(CUIBridge, EventsFromAnotherThreadRunOnTheLoopThreadOnce)
{
    EXPECT_EQ(bridge->eventBridge(), bridge->uiBridge());
    EXPECT_TRUE(pthread_equal(bridge->bridgeThread(), pthread_self()));

    std::thread other([&] {
        CError* e = snd->sendEvent("ping");
        EXPECT_EQ(e, nullptr) << errorText(e);
    });
    other.join();
    EXPECT_EQ(lst->pings.load(), 0) << "not on the sending thread";
    EXPECT_EQ(bridge->uiBridge()->pendingPosts(), 1);
    loop.runFor(0.02);
    EXPECT_EQ(lst->pings.load(), 1);
    EXPECT_EQ(takeTrace(), (std::vector<std::string>{"lst ping on main"}));
    loop.runFor(0.02);
    EXPECT_EQ(lst->pings.load(), 1);
    EXPECT_EQ(bridge->uiBridge()->pendingPosts(), 0);

    // Forced posts from the bridge's own thread take the same way.
    ASSERT_EQ(snd->sendEvent("ping", true), nullptr);
    EXPECT_EQ(lst->pings.load(), 1);
    loop.runFor(0.02);
    EXPECT_EQ(lst->pings.load(), 2);
}

TEST_F(CUIBridge, PostsWaitForALoopAndAreDiscardedAtShutdown)
{
    service->detach(&loop);
    ASSERT_EQ(snd->sendEvent("ping", true), nullptr);
    ASSERT_EQ(snd->sendEvent("ping", true), nullptr);
    loop.runFor(0.02);
    EXPECT_EQ(lst->pings.load(), 0) << "no loop attached";

    CRunLoop later;
    ASSERT_TRUE(service->attach(&later));
    later.runFor(0.02);
    EXPECT_EQ(lst->pings.load(), 2);
    service->detach(&later);
    ASSERT_TRUE(service->attach(&loop));

    // The bridge object shuts down with posts waiting: they never run.
    CStdEventBridge* second = add<CStdEventBridge>(root, "uitest:ui-event-bridge", "ui2");
    CRecorder* inner = add<CRecorder>(second, "objtest:recorder", "inner");
    inner->listenObject("snd", "ping", "ping");
    ASSERT_EQ(snd->sendEvent("ping", true), nullptr);
    EXPECT_EQ(second->uiBridge()->pendingPosts(), 1);
    second->release();
    loop.runFor(0.02);
    EXPECT_EQ(lst->pings.load(), 3) << "the other bridge is not affected";

    // A bridge that discarded its posts takes new ones.
    bridge->uiBridge()->post(CAttrMap());  // no listener named: runs and finds nobody
    ASSERT_EQ(snd->sendEvent("ping", true), nullptr);
    bridge->uiBridge()->discardPosts();
    ASSERT_EQ(snd->sendEvent("ping", true), nullptr);
    loop.runFor(0.02);
    EXPECT_EQ(lst->pings.load(), 4);
}

TEST_F(CUIBridge, PostsToAGoneBridgeAreDroppedAndHandlerErrorsLogged)
{
    CAttrMap params;
    {
        CUIEventBridge gone(bridge);
        gone.post(params);
        EXPECT_EQ(gone.pendingPosts(), 1);
    }
    loop.runFor(0.02);  // the queued run finds no bridge and does nothing

    CCaptureConsole log;
    lst->listenObject("snd", "fail-event", "fail-event");
    ASSERT_EQ(snd->sendEvent("fail-event", true), nullptr) << "the sender sees no error of a posted handler";
    loop.runFor(0.02);
    ASSERT_GE(log.lines.size(), 3u);
    EXPECT_EQ(log.lines[0], "Event failed.");
    bool bridgeLine = false;
    for (const std::string& line : log.lines) bridgeLine |= line.rfind("Sources/UI/CUIEventBridge( ", 0) == 0;
    EXPECT_TRUE(bridgeLine);

    // Without a main loop a post cannot be made at all.
    CMainLoop::install(nullptr);
    CError* e = bridge->uiBridge()->post(params);
    CMainLoop::install(service);
    EXPECT_EQ(errorText(e), "No main loop to post to.");
}

// Every allocation of a forced post failing in turn: the listener hears the event with all its
// parameters, or the sender is told; never an event that lost a parameter on its way (a file
// dialog's answer without its file name reads as a cancel).
TEST_F(CUIBridge, APostOutOfMemoryArrivesWholeOrTheSenderHears)
{
    lst->listenObject("snd", "ping-params", "ping-params");
    const std::string x(300, 'x');
    CAttrMap params;
    params.setText("x", CString(x.c_str()));
    for (int i = 0; i < 8; ++i) params.setText(CString::fromInt(i).cstr(), CString(std::string(100, char('a' + i)).c_str()));
    const std::string whole = "lst ping-params snd ping-params x=" + x;
    int told = 0, arrived = 0;
    for (uint64_t n = 1; n <= 80; ++n) {
        SCOPED_TRACE(n);
        CAttrMap sent(params);
        CError* e = nullptr;
        {
            qeltest::CFailEveryNth faults(n);
            e = snd->sendEvent(CString("ping-params"), sent, true);
        }
        loop.runFor(0.005);
        const std::vector<std::string> trace = takeTrace();
        if (e) {
            ++told;
            CError::release(e);
            EXPECT_TRUE(trace.empty()) << "told it failed, but heard: " << trace[0];
        } else {
            ++arrived;
            ASSERT_EQ(trace.size(), 1u) << "neither heard nor told";
            EXPECT_EQ(trace[0], whole) << "heard without all its parameters";
        }
    }
    EXPECT_GT(told, 0);
    EXPECT_GT(arrived, 0);
}
