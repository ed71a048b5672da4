// Events posted to one UI bridge from many threads while the loop runs: each runs once, on
// the loop's thread, and each sender's events in the order it posted them.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "UITestSupport.h"

using namespace qel;
using namespace qeltest;

namespace {

// Four threads each post 1500 numbered events to one listener while the test's own thread runs the
// loop until 6000 have been handled. The handler compares each number with the next one expected
// from that sender and only counts mismatches; the test checks the counts after the threads have
// been joined.
constexpr int kSenders = 4;
constexpr int kEach = 1500;

// Records the sequence of each sender; touched only on the loop's thread.
class CSequenceListener : public CObject {
public:
    CError* onSeq(CAttrMap& p)
    {
        if (!pthread_equal(pthread_self(), s_loopThread)) ++offThread;
        const int sender = p.getInt("from"), seq = p.getInt("seq");
        // A repeated, lost or overtaken event counts here and leaves next where it was. After a
        // loss the sender's later events count too: if 5 is missing, 6 and 7 are both compared
        // with 5. The range test comes first because sender indexes next.
        if (sender < 0 || sender >= kSenders || seq != next[sender]) ++outOfOrder;
        else
            next[sender] = seq + 1;
        ++received;
        return nullptr;
    }
    static void registerHandlers(CClassInfo* info)
    {
        CObject::registerHandlers(info);
        QEL_EVENT_HANDLER_PARAMS(info, "seq", CSequenceListener, onSeq);
    }
    static inline pthread_t s_loopThread;
    int next[kSenders] = {};
    int received = 0, outOfOrder = 0, offThread = 0;
};

}  // namespace

TEST_F(CUIFixture, UIEventBridgeStressPostsRunOnceInOrder)
{
    static std::once_flag once;
    std::call_once(once, [] {
        static const CCreatorTableEntry table[] = {
            {"uitest:seq", QEL_CREATOR(CSequenceListener), CSequenceListener::registerHandlers},
            {"", nullptr, nullptr},
        };
        CError::release(CClassInfo::registerCreators(table));
    });
    // Set before the threads start, since the handler compares against it.
    CSequenceListener::s_loopThread = pthread_self();
    CSequenceListener* lst = add<CSequenceListener>(bridge, "uitest:seq", "lst");
    ASSERT_NE(lst, nullptr);

    std::vector<std::thread> senders;
    for (int s = 0; s < kSenders; ++s) {
        senders.emplace_back([lst, s] {
            for (int i = 0; i < kEach; ++i) {
                CAttrMap p;
                p.setInt("from", s);
                p.setInt("seq", i);
                lst->postEventBridged("sender", "seq", p);
            }
        });
    }
    const bool all =
        loop.runUntil([](void* u) { return static_cast<CSequenceListener*>(u)->received >= kSenders * kEach; }, lst, 60.0);
    // Joined before the checks: destroying a thread that is still joinable ends the process.
    for (auto& t : senders) t.join();
    // Extra loop time lets a surplus delivery show up in received, which must be exactly 6000.
    loop.runFor(0.02);
    EXPECT_TRUE(all);
    EXPECT_EQ(lst->received, kSenders * kEach);
    EXPECT_EQ(lst->outOfOrder, 0);
    EXPECT_EQ(lst->offThread, 0);
    EXPECT_EQ(bridge->uiBridge()->pendingPosts(), 0);
}
