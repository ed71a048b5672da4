// Events: running handlers, listening by full name, direct and posted delivery, bridges.
#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include "CObjectTestSupport.h"
#include "Core/CListenerRegistry.h"
#include "Core/CMemPool.h"
#include "Core/CObject.h"

using namespace qel;
using namespace qeltest;

namespace {

class CEvents : public CObjectFixture {
protected:
    void SetUp() override
    {
        CObjectFixture::SetUp();
        bridge = add<CTestBridgeObject>(root, "objtest:bridge", "bridge");
        lst = add<CRecorder>(bridge, "objtest:recorder", "lst");
        snd = add<CRecorder>(root, "objtest:recorder", "snd");
        orphan = add<CRecorder>(root, "objtest:recorder", "orphan");
        takeTrace();
    }
    template <class F>
    static void onOtherThread(F f)
    {
        std::thread t(f);
        t.join();
    }
    CTestBridgeObject* bridge = nullptr;
    CRecorder* lst = nullptr;
    CRecorder* snd = nullptr;
    CRecorder* orphan = nullptr;
};

TEST_F(CEvents, RunEvent)
{
    ASSERT_EQ(lst->runEvent("ping"), nullptr);
    EXPECT_EQ(lst->pings, 1);
    // A handler with parameters gets an empty map when none is given; a map given to a
    // handler without parameters is not passed on.
    ASSERT_EQ(lst->runEvent("ping-params"), nullptr);
    CAttrMap m;
    m.setString("x", "1");
    ASSERT_EQ(lst->runEvent("ping", m), nullptr);
    ASSERT_EQ(lst->runEvent("ping-params", m), nullptr);
    EXPECT_EQ(takeTrace(), (std::vector<std::string>{"lst ping on main", "lst ping-params   x=", "lst ping on main",
                                                     "lst ping-params   x=1"}));

    CError* e = lst->runEvent("nope");
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(str(e->lines()[1]).find("Sources/Core/CObjectEvents( "), 0u) << str(e->lines()[1]);
    EXPECT_NE(str(e->lines()[1]).find(" ) // bridge.lst"), std::string::npos);
    EXPECT_EQ(errorText(e), "Unknown event 'nope'.");
    EXPECT_EQ(errorText(lst->runEvent("fail-event")), "Event failed.");

    // Plain objects and roots answer "release-child-bridged" too.
    CCounted* c = add<CCounted>(orphan, "objtest:counted", "c");
    ASSERT_NE(c, nullptr);
    CAttrMap r;
    r.setText("sender", "orphan.c");
    ASSERT_EQ(root->runEvent("release-child-bridged", r), nullptr);
    EXPECT_EQ(orphan->findChild("c"), nullptr);
}

TEST_F(CEvents, DirectOnTheBridgeThreadPostedOtherwise)
{
    lst->listenObject("snd", "ping", "ping");
    orphan->listenObject("snd", "ping", "ping");  // no bridge above it: never called

    ASSERT_EQ(snd->sendEvent("ping"), nullptr);
    EXPECT_EQ(lst->pings, 1) << "same thread as the bridge: called during sendEvent";
    EXPECT_EQ(bridge->bridge().pending(), 0);

    ASSERT_EQ(snd->sendEvent("ping", true), nullptr);
    EXPECT_EQ(lst->pings, 1) << "force post";
    EXPECT_EQ(bridge->bridge().pending(), 1);

    onOtherThread([&] { EXPECT_EQ(snd->sendEvent("ping"), nullptr); });
    EXPECT_EQ(lst->pings, 1) << "another thread never calls directly";
    EXPECT_EQ(bridge->bridge().pending(), 2);
    EXPECT_EQ(bridge->bridge().drain(), 2);
    EXPECT_EQ(lst->pings, 3);
    EXPECT_EQ(takeTrace(), (std::vector<std::string>{"lst ping on main", "lst ping on main", "lst ping on main"}));
    EXPECT_EQ(orphan->pings, 0);

    // A bridge bound to another thread turns even a send from this thread into a post.
    bridge->bindThread(pthread_t{});
    ASSERT_EQ(snd->sendEvent("ping"), nullptr);
    EXPECT_EQ(lst->pings, 3);
    EXPECT_EQ(bridge->bridge().drain(), 1);
    EXPECT_EQ(lst->pings, 4);
    EXPECT_TRUE(bridge->bridge().errors().empty());
}

TEST_F(CEvents, DirectCallsRunAfterEveryListenerWasVisited)
{
    CTestBridgeObject* far = add<CTestBridgeObject>(root, "objtest:bridge", "far");
    far->bindThread(pthread_t{});
    CRecorder* remote = add<CRecorder>(far, "objtest:recorder", "remote");
    remote->listenObject("snd", "ping", "ping");
    lst->listenObject("snd", "ping", "ping");
    int postsSeenByDirectCall = -1;
    lst->pingHook = [&]() -> CError* {
        postsSeenByDirectCall = far->bridge().pending();
        return nullptr;
    };
    ASSERT_EQ(snd->sendEvent("ping"), nullptr);
    EXPECT_EQ(postsSeenByDirectCall, 1);
    EXPECT_EQ(far->bridge().drain(), 1);
    EXPECT_EQ(remote->pings, 1);
}

TEST_F(CEvents, ParametersOfDirectAndPostedDelivery)
{
    CRecorder* second = add<CRecorder>(bridge, "objtest:recorder", "second");
    lst->listenObject("snd", "ev", "ping-params");
    second->listenObject("snd", "ev", "ping-params");
    CAttrMap m;
    m.setString("x", "7");
    ASSERT_EQ(snd->sendEvent("ev", m, true), nullptr);
    std::vector<CAttrMap> posts = bridge->bridge().snapshot();
    ASSERT_EQ(posts.size(), 2u);
    for (CAttrMap& p : posts) {
        EXPECT_EQ(str(p.getString("sender")), "snd");
        EXPECT_EQ(str(p.getString("event-name")), "ev");
        EXPECT_EQ(str(p.getString("listener-proc")), "ping-params");
        EXPECT_EQ(str(p.getString("x")), "7");
        CObject* target = root->findObject(p.getString("listener"));
        ASSERT_NE(target, nullptr);
        EXPECT_EQ(p.getInt("listener-id", -2), target->listenerId());
    }
    EXPECT_NE(str(posts[0].getString("listener")), str(posts[1].getString("listener"))) << "each post has its own copy";
    EXPECT_EQ(str(m.getString("listener")), str(posts[1].getString("listener"))) << "the caller's map keeps the last";
    bridge->bridge().drain();
    takeTrace();

    // A direct delivery sees the reserved entries of the dispatch.
    CAttrMap d;
    d.setString("x", "8");
    ASSERT_EQ(snd->sendEvent("ev", d), nullptr);
    std::vector<std::string> calls = takeTrace();
    std::sort(calls.begin(), calls.end());  // listeners are visited in the order of their addresses
    EXPECT_EQ(calls, (std::vector<std::string>{"lst ping-params snd ev x=8", "second ping-params snd ev x=8"}));
}

TEST_F(CEvents, PostForAReplacedListenerIsDropped)
{
    lst->listenObject("snd", "ping", "ping");
    ASSERT_EQ(snd->sendEvent("ping", true), nullptr);
    lst->release();
    lst = add<CRecorder>(bridge, "objtest:recorder", "lst");  // same name, new id
    EXPECT_EQ(bridge->bridge().drain(), 1);
    EXPECT_EQ(lst->pings, 0);

    // A gone listener is dropped as well; the current one still gets its own posts.
    lst->listenObject("snd", "ping", "ping");
    ASSERT_EQ(snd->sendEvent("ping", true), nullptr);
    CAttrMap gone;
    gone.setText("listener", "bridge.nobody");
    gone.setInt("listener-id", 3);
    gone.setText("listener-proc", "ping");
    ASSERT_EQ(bridge->bridge().post(gone), nullptr);
    EXPECT_EQ(bridge->bridge().drain(), 2);
    EXPECT_EQ(lst->pings, 1);
    EXPECT_TRUE(bridge->bridge().errors().empty());
}

TEST_F(CEvents, ListenByNameBeforeTheSenderExists)
{
    lst->listenObject("later", "ping", "ping");
    lst->listenObject("later", "ping", "ping-params");  // the first link stays
    CRecorder* later = add<CRecorder>(root, "objtest:recorder", "later");
    ASSERT_EQ(later->sendEvent("ping"), nullptr);
    EXPECT_EQ(takeTrace(), (std::vector<std::string>{"lst ping on main"}));

    // A replacement under the same name reaches the same listeners.
    later->release();
    later = add<CRecorder>(root, "objtest:recorder", "later");
    ASSERT_EQ(later->sendEvent("ping"), nullptr);
    EXPECT_EQ(lst->pings, 2);

    lst->unlistenObject("later", "ping");
    ASSERT_EQ(later->sendEvent("ping"), nullptr);
    EXPECT_EQ(lst->pings, 2);
    EXPECT_EQ(root->listenerRegistry()->linkCount("later"), 0);

    // Releasing a listener removes its links.
    lst->listenObject("snd", "a", "ping");
    lst->listenObject("snd", "b", "ping");
    EXPECT_EQ(root->listenerRegistry()->linkCount("snd"), 2);
    lst->release();
    lst = nullptr;
    EXPECT_EQ(root->listenerRegistry()->linkCount("snd"), 0);
    EXPECT_EQ(snd->sendEvent("a"), nullptr);
}

TEST_F(CEvents, UnknownHandlerIsLoggedAndNotLinked)
{
    CCaptureConsole console;
    lst->listenObject("snd", "ping", "no-such-handler");
    EXPECT_EQ(console.lines, (std::vector<std::string>{"Event handler 'no-such-handler' not found in listenObject(). // bridge.lst"}));
    EXPECT_EQ(root->listenerRegistry()->linkCount("snd"), 0);
    ASSERT_EQ(snd->sendEvent("ping"), nullptr);
    EXPECT_EQ(lst->pings, 0);
}

TEST_F(CEvents, HandlersMaySendAgainAndErrorsReachTheSender)
{
    CRecorder* second = add<CRecorder>(bridge, "objtest:recorder", "second");
    lst->listenObject("snd", "outer", "ping");
    second->listenObject("snd", "inner", "ping");
    lst->pingHook = [&]() { return snd->sendEvent("inner"); };  // same sender, same thread
    ASSERT_EQ(snd->sendEvent("outer"), nullptr);
    EXPECT_EQ(takeTrace(), (std::vector<std::string>{"lst ping on main", "second ping on main"}));

    second->listenObject("snd", "boom", "fail-event");
    CError* e = snd->sendEvent("boom");
    ASSERT_NE(e, nullptr);
    EXPECT_NE(str(e->lines()[e->lines().count() - 1]).find(" ) // snd"), std::string::npos);
    EXPECT_EQ(errorText(e), "Event failed.");
    // Without a registry there is nobody to tell.
    CObject* s = add(shared, "core:object", "s");
    EXPECT_EQ(s->sendEvent("ping"), nullptr);
}

// A dispatch that finds no memory to record its direct calls: the calls recorded run, the
// sender hears that not every listener heard the event, and nothing of it is left to run with
// a later dispatch's parameters.
TEST_F(CEvents, ADispatchThatFindsNoMemoryForItsCallsSaysSo)
{
    std::vector<CRecorder*> listeners{lst};
    for (const char* name : {"second", "third", "fourth"}) listeners.push_back(add<CRecorder>(bridge, "objtest:recorder", name));
    for (CRecorder* r : listeners) r->listenObject("snd", "ping", "ping");
    takeTrace();
    CError* e = nullptr;
    {
        CMemPool::failEveryNthAllocation(1);
        e = snd->sendEvent("ping");
        CMemPool::failEveryNthAllocation(0);
    }
    int heard = 0;
    for (CRecorder* r : listeners) heard += r->pings;
    ASSERT_NE(e, nullptr);
    EXPECT_LT(heard, 4);
    // (With every allocation failing the record itself may have found no room: then the
    // words it keeps for that.)
    const std::string said = errorText(e);
    EXPECT_TRUE(said.find("not every listener heard event 'ping' of 'snd'") != std::string::npos || said == "Out of memory.")
        << said;
    // Memory is had again: each listener hears the next one once.
    ASSERT_EQ(snd->sendEvent("ping"), nullptr);
    for (CRecorder* r : listeners) r->pings = 0;
    ASSERT_EQ(snd->sendEvent("ping"), nullptr);
    for (CRecorder* r : listeners) EXPECT_EQ(r->pings, 1) << str(r->getShortName());
}

TEST_F(CEvents, ReleaseBridgedFromAnotherThread)
{
    const int liveBefore = CCounted::s_live;
    CCounted* victim = add<CCounted>(lst, "objtest:counted", "victim");
    add(victim, "objtest:counted", "child");
    onOtherThread([&] { victim->releaseBridged(); });
    EXPECT_EQ(lst->findChild("victim"), victim) << "not before the bridge thread runs it";
    EXPECT_EQ(bridge->bridge().drain(), 1);
    EXPECT_EQ(lst->findChild("victim"), nullptr);
    EXPECT_EQ(CCounted::s_live, liveBefore);

    // A newcomer under the released object's name is not taken by a stale post.
    CCounted* first = add<CCounted>(lst, "objtest:counted", "v");
    first->releaseBridged();
    first->release();
    CCounted* newcomer = add<CCounted>(lst, "objtest:counted", "v");
    EXPECT_EQ(bridge->bridge().drain(), 1);
    EXPECT_EQ(lst->findChild("v"), newcomer);

    // Without a bridge above, or on a root, nothing happens.
    CCounted* stray = add<CCounted>(orphan, "objtest:counted", "stray");
    stray->releaseBridged();
    root->releaseBridged();
    EXPECT_EQ(bridge->bridge().pending(), 0);
    EXPECT_EQ(orphan->findChild("stray"), stray);
}

}  // namespace
