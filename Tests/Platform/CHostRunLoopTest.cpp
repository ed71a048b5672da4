// The adapter over the host's run loop, against a fake host that keeps its handlers the way
// a host does (its own reference each) and runs the readable ones when the test says.
#include <gtest/gtest.h>

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <thread>
#include <vector>

#include "Platform/CHostRunLoop.h"
#include "Platform/CMainLoopService.h"
#include "Platform/CRunLoop.h"
#include "pluginterfaces/gui/iplugview.h"

using namespace qel;
namespace SL = Steinberg::Linux;
using Steinberg::tresult;
using Steinberg::uint32;

namespace {

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"

// The host's side: also answers as the editor's frame, so `fromFrame` finds it.
class CFakeHost : public SL::IRunLoop {
public:
    tresult PLUGIN_API queryInterface(const Steinberg::TUID iid, void** obj) override
    {
        if (Steinberg::FUnknownPrivate::iidEqual(iid, SL::IRunLoop_iid) && offerRunLoop) {
            addRef();
            *obj = static_cast<SL::IRunLoop*>(this);
            return Steinberg::kResultOk;
        }
        *obj = nullptr;
        return Steinberg::kNoInterface;
    }
    uint32 PLUGIN_API addRef() override { return uint32(++refs); }
    uint32 PLUGIN_API release() override { return uint32(--refs); }

    tresult PLUGIN_API registerEventHandler(SL::IEventHandler* handler, SL::FileDescriptor fd) override
    {
        if (refuseFds) return Steinberg::kResultFalse;
        handler->addRef();
        fds[handler] = fd;
        return Steinberg::kResultOk;
    }
    tresult PLUGIN_API unregisterEventHandler(SL::IEventHandler* handler) override
    {
        if (!fds.erase(handler)) return Steinberg::kInvalidArgument;
        handler->release();
        return Steinberg::kResultOk;
    }
    tresult PLUGIN_API registerTimer(SL::ITimerHandler* handler, SL::TimerInterval ms) override
    {
        handler->addRef();
        timers[handler] = ms;
        return Steinberg::kResultOk;
    }
    tresult PLUGIN_API unregisterTimer(SL::ITimerHandler* handler) override
    {
        if (!timers.erase(handler)) return Steinberg::kInvalidArgument;
        handler->release();
        return Steinberg::kResultOk;
    }

    // One turn of the host's loop: readable descriptors, then every timer once.
    void turn()
    {
        std::vector<std::pair<SL::IEventHandler*, int>> ready;
        for (auto& [handler, fd] : fds) {
            pollfd p{fd, POLLIN, 0};
            if (poll(&p, 1, 0) == 1) ready.emplace_back(handler, fd);
        }
        for (auto& [handler, fd] : ready) handler->onFDIsSet(fd);
        std::vector<SL::ITimerHandler*> all;
        for (auto& [handler, ms] : timers) all.push_back(handler);
        for (SL::ITimerHandler* h : all) h->onTimer();
    }

    int refs = 0;
    bool offerRunLoop = true;
    bool refuseFds = false;
    std::map<SL::IEventHandler*, int> fds;
    std::map<SL::ITimerHandler*, SL::TimerInterval> timers;
};

#pragma GCC diagnostic pop

void countRun(void* user) { ++*static_cast<int*>(user); }
void countPost(void* user, uint64_t arg) { *static_cast<int*>(user) += int(arg); }

}  // namespace

// Until `done`, turns of the host's loop (readable descriptors only), a millisecond apart.
template <typename Done>
bool turnUntil(CFakeHost& host, Done done, double seconds = 2.0)
{
    const double end = CRunLoop::now() + seconds;
    while (!done()) {
        if (CRunLoop::now() > end) return false;
        host.turn();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

TEST(CHostRunLoop, TheHostSeesOneDescriptorForTheAdaptersLife)
{
    CFakeHost host;
    {
        CHostRunLoop loop(&host);
        ASSERT_TRUE(loop.registered());
        EXPECT_EQ(host.refs, 1) << "the adapter holds the host's loop";
        ASSERT_EQ(host.fds.size(), 1u);
        EXPECT_EQ(host.fds.begin()->second, loop.descriptor());
        SL::IEventHandler* handler = host.fds.begin()->first;

        int a = 0, b = 0;
        uint64_t ida = 0, idb = 0;
        const double added = CRunLoop::now();
        ASSERT_EQ(loop.addTimer(0.05, &countRun, &a, &ida), 0);
        ASSERT_EQ(loop.addTimer(0.01, &countRun, &b, &idb), 0);
        const int efd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
        ASSERT_GE(efd, 0);
        int reads = 0;
        ASSERT_TRUE(loop.addFd(efd, [](void* u, int fd) {
            uint64_t v;
            if (read(fd, &v, sizeof v) == sizeof v) ++*static_cast<int*>(u);
        }, &reads));
        EXPECT_FALSE(loop.addFd(efd, [](void*, int) {}, nullptr)) << "one watch per descriptor";
        EXPECT_EQ(loop.addTimer(0.0, &countRun, &a, &idb), EINVAL);
        EXPECT_EQ(host.fds.size(), 1u) << "nothing of ours reaches the host one by one";
        EXPECT_TRUE(host.timers.empty());

        // A host that calls its handlers whether or not they are readable runs nothing early.
        handler->onFDIsSet(loop.descriptor());
        EXPECT_EQ(a + b + reads, 0);
        // Our descriptor is readable when a watched one is, and when a timer comes due.
        const uint64_t one = 1;
        ASSERT_EQ(write(efd, &one, sizeof one), ssize_t(sizeof one));
        host.turn();
        EXPECT_EQ(reads, 1);
        ASSERT_TRUE(turnUntil(host, [&] { return a == 1; }));
        EXPECT_GE(CRunLoop::now() - added, 0.0499) << "never before it is due";
        EXPECT_GE(b, 1) << "the shorter period ticked meanwhile";
        loop.removeTimer(idb);
        const int bNow = b;
        ASSERT_TRUE(turnUntil(host, [&] { return a == 2; }));
        EXPECT_EQ(b, bNow) << "a removed timer never ticks again";
        loop.removeFd(efd);
        ASSERT_EQ(write(efd, &one, sizeof one), ssize_t(sizeof one));
        host.turn();
        EXPECT_EQ(reads, 1) << "nor does a removed watch";
        close(efd);
        EXPECT_EQ(host.fds.size(), 1u);
        // The timer of a is still there when the adapter goes.
    }
    EXPECT_TRUE(host.fds.empty());
    EXPECT_EQ(host.refs, 0);

    // A host that refuses our descriptor has no loop to offer.
    host.refuseFds = true;
    EXPECT_EQ(CHostRunLoop::fromFrame(&host), nullptr);
    EXPECT_EQ(host.refs, 0);
}

TEST(CHostRunLoop, CarriesTheMainLoopServiceInsideAHost)
{
    CFakeHost host;
    host.offerRunLoop = false;
    EXPECT_EQ(CHostRunLoop::fromFrame(&host), nullptr);
    EXPECT_EQ(CHostRunLoop::fromFrame(nullptr), nullptr);
    host.offerRunLoop = true;
    CHostRunLoop* loop = CHostRunLoop::fromFrame(&host);
    ASSERT_NE(loop, nullptr);
    EXPECT_EQ(host.refs, 1);
    ASSERT_EQ(host.fds.size(), 1u);

    CMainLoopService service;
    int posted = 0, ticks = 0;
    service.post(&countPost, &posted, 5);  // before the host's loop is known
    uint64_t id = 0;
    ASSERT_EQ(service.addTimer(0.04, &countRun, &ticks, &id), 0);
    host.turn();
    EXPECT_EQ(posted + ticks, 0) << "not attached yet";

    ASSERT_TRUE(service.attach(loop));
    host.turn();
    EXPECT_EQ(posted, 5);
    ASSERT_TRUE(turnUntil(host, [&] { return ticks == 1; }));
    service.post(&countPost, &posted, 2);
    ASSERT_TRUE(turnUntil(host, [&] { return posted == 7; }));
    host.turn();
    EXPECT_EQ(posted, 7) << "once";
    ASSERT_TRUE(turnUntil(host, [&] { return ticks == 3; }));

    // The editor closes: nothing of ours runs in the host's loop any more, though the host
    // keeps the same descriptor until the adapter goes.
    service.detach(loop);
    service.post(&countPost, &posted, 1);
    const int ticksNow = ticks;
    for (int i = 0; i < 60; ++i) {
        host.turn();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(posted, 7);
    EXPECT_EQ(ticks, ticksNow);
    EXPECT_EQ(host.fds.size(), 1u);
    delete loop;
    EXPECT_TRUE(host.fds.empty());
    EXPECT_EQ(host.refs, 0);
    EXPECT_EQ(service.runPosts(), 1);
    EXPECT_EQ(posted, 8);
}

// A long operation on the host's UI thread keeps the editor alive through a nested pump: the
// host's loop cannot be entered from inside its own callback, so our descriptors and due
// timers run here, and the host's next turn does not tick a timer again that the pump ran.
TEST(CHostRunLoop, ANestedPumpRunsOurDescriptorsAndDueTimersWithoutTheHost)
{
    CFakeHost host;
    CHostRunLoop loop(&host);
    EXPECT_EQ(loop.pump(true, 10), 0) << "nothing of ours to wait for: no wait";

    const int efd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    ASSERT_GE(efd, 0);
    struct Reader {
        CHostRunLoop* loop;
        int reads = 0;
        bool removeSelf = false;
    } reader{&loop};
    ASSERT_TRUE(loop.addFd(efd, [](void* u, int fd) {
        auto* r = static_cast<Reader*>(u);
        uint64_t v;
        if (read(fd, &v, sizeof v) == sizeof v) ++r->reads;
        if (r->removeSelf) r->loop->removeFd(fd);
    }, &reader));
    int ticks = 0;
    uint64_t id = 0;
    const double added = CRunLoop::now();
    ASSERT_EQ(loop.addTimer(0.2, &countRun, &ticks, &id), 0);

    EXPECT_EQ(loop.pump(false, 10), 0) << "nothing ready, no timer due";
    const uint64_t one = 1;
    ASSERT_EQ(write(efd, &one, sizeof one), ssize_t(sizeof one));
    EXPECT_EQ(loop.pump(false, 10), 1);
    EXPECT_EQ(reader.reads, 1);
    EXPECT_EQ(ticks, 0);

    // Waiting: the first callback ends the wait, whichever comes first.
    const double start = CRunLoop::now();
    std::thread writer([efd] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        const uint64_t v = 1;
        (void)!write(efd, &v, sizeof v);
    });
    EXPECT_GE(loop.pump(true, 10), 1);
    writer.join();
    EXPECT_GE(CRunLoop::now() - start, 0.015);
    EXPECT_TRUE(reader.reads == 2 || ticks == 1) << "the wait ended without a callback";

    // The timer comes due within its period and runs inside a waiting pump.
    while (ticks == 0) ASSERT_GE(loop.pump(true, 10), 1);
    EXPECT_GE(CRunLoop::now() - added, 0.1999) << "never before it is due";
    const int pumped = ticks;
    host.turn();
    host.fds.begin()->first->onFDIsSet(loop.descriptor());
    EXPECT_EQ(ticks, pumped) << "the host's turn right after the pump's tick ticks nothing";
    ASSERT_TRUE(turnUntil(host, [&] { return ticks == pumped + 1; })) << "the next period's tick comes from the host";

    // A callback that removes its own watch inside the pump is not called again.
    reader.removeSelf = true;
    ASSERT_EQ(write(efd, &one, sizeof one), ssize_t(sizeof one));
    const int readsBefore = reader.reads;
    EXPECT_GE(loop.pump(false, 10), 1);
    EXPECT_EQ(reader.reads, readsBefore + 1);
    ASSERT_EQ(write(efd, &one, sizeof one), ssize_t(sizeof one));
    loop.pump(false, 10);
    host.turn();
    EXPECT_EQ(reader.reads, readsBefore + 1);
    close(efd);
}
