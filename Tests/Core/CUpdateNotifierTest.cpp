#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "Core/CAppDataListener.h"
#include "Core/CString.h"
#include "Core/CUpdateNotifier.h"
#include "Core/CUpdateNotifierRegistry.h"

using namespace qel;

namespace {

// Every call lands in one shared journal, so tests can check who was called, in which order
// and with which record.
struct Call {
    const void* listener;
    const CUpdateInfo* update;
};

struct RecordingListener : CUpdateListener {
    explicit RecordingListener(std::vector<Call>* journal = nullptr) : journal(journal) {}
    ~RecordingListener() override { listen(nullptr); }
    void onUpdate(const CUpdateInfo* update) override
    {
        if (journal) journal->push_back({this, update});
        if (action) action(this);
    }
    std::vector<Call>* journal;
    std::function<void(RecordingListener*)> action;
};

std::vector<const void*> callers(const std::vector<Call>& journal)
{
    std::vector<const void*> out;
    for (const Call& c : journal) out.push_back(c.listener);
    return out;
}

const void* arg(intptr_t key) { return reinterpret_cast<const void*>(key); }

void notifyKey(CUpdateNotifier& n, int64_t key)
{
    CUpdateInfo info;
    info.key = key;
    n.notifyUpdate(&info);
}

}  // namespace

TEST(CUpdateNotifierRegistry, StripeHashMatchesReferenceValues)
{
    // Reference values computed independently with arbitrary-precision integers.
    const struct {
        uint64_t address;
        unsigned stripe;
    } cases[] = {
        {0x0, 57},
        {0x10, 36},
        {0x7f0000001000, 63},
        {0x600000a3c2d0, 0},
        {0xffffffffffffffff, 63},
        {0x01D2EE0AE40A48DC, 29},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CUpdateNotifierRegistry::stripeOf(reinterpret_cast<const void*>(c.address)), c.stripe)
            << std::hex << c.address;

    // Pool blocks sit 16 bytes apart or more: neighbours must still spread over every stripe.
    int hits[64] = {};
    for (uint64_t a = 0x7f1234560000; a < 0x7f1234560000 + 4096 * 16; a += 16)
        ++hits[CUpdateNotifierRegistry::stripeOf(reinterpret_cast<const void*>(a))];
    for (int i = 0; i < 64; ++i) {
        EXPECT_GT(hits[i], 20) << "stripe " << i;
        EXPECT_LT(hits[i], 120) << "stripe " << i;
    }
}

TEST(CUpdateNotifierRegistry, NotifiersAreLiveFromConstructionToDestruction)
{
    const int before = CUpdateNotifierRegistry::liveCount();
    auto* a = new CUpdateNotifier;
    {
        CUpdateNotifier b;
        EXPECT_EQ(CUpdateNotifierRegistry::liveCount(), before + 2);
        CUpdateNotifierRegistry::CStripeLock stripe(&b);
        EXPECT_TRUE(stripe.isLive(&b));
    }
    EXPECT_EQ(CUpdateNotifierRegistry::liveCount(), before + 1);
    delete a;
    EXPECT_EQ(CUpdateNotifierRegistry::liveCount(), before);
    // A second start-up step on a running registry must not forget live notifiers.
    CUpdateNotifier c;
    CUpdateNotifierRegistry::init();
    CUpdateNotifierRegistry::CStripeLock stripe(&c);
    EXPECT_TRUE(stripe.isLive(&c));
}

TEST(CUpdateNotifierRegistry, CanBeReleasedAndBuiltAgain)
{
    // The unload step and a later start-up: nothing may be live across them.
    ASSERT_EQ(CUpdateNotifierRegistry::liveCount(), 0);
    CUpdateNotifierRegistry::release();
    CUpdateNotifierRegistry::init();
    std::vector<Call> journal;
    RecordingListener l(&journal);
    CUpdateNotifier n;
    l.listen(&n, arg(1));
    notifyKey(n, 1);
    EXPECT_EQ(journal.size(), 1u);
    EXPECT_EQ(CUpdateNotifierRegistry::liveCount(), 1);
}

TEST(CUpdateNotifier, DeliversOnlyToTheKeyInAddressOrder)
{
    std::vector<Call> journal;
    RecordingListener ls[4] = {RecordingListener(&journal), RecordingListener(&journal),
                               RecordingListener(&journal), RecordingListener(&journal)};
    CUpdateNotifier n;
    // Attach out of address order: delivery must still be by ascending address.
    ls[2].listen(&n, arg(7));
    ls[0].listen(&n, arg(7));
    ls[3].listen(&n, arg(9));
    ls[1].listen(&n, arg(7));

    notifyKey(n, 7);
    EXPECT_EQ(callers(journal), (std::vector<const void*>{&ls[0], &ls[1], &ls[2]}));

    journal.clear();
    notifyKey(n, 8);  // no listener under this key
    EXPECT_TRUE(journal.empty());

    CUpdateInfo info;
    info.key = 9;
    n.notifyUpdate(&info);
    ASSERT_EQ(journal.size(), 1u);
    EXPECT_EQ(journal[0].listener, &ls[3]);
    EXPECT_EQ(journal[0].update, &info);  // the caller's record itself, not a copy
}

TEST(CUpdateNotifier, NullRecordAnnouncesKeyZeroWithoutARecord)
{
    std::vector<Call> journal;
    RecordingListener zero(&journal), other(&journal);
    CUpdateNotifier n;
    zero.listen(&n, nullptr);
    other.listen(&n, arg(1));
    n.notifyUpdate(nullptr);
    ASSERT_EQ(journal.size(), 1u);
    EXPECT_EQ(journal[0].listener, &zero);
    EXPECT_EQ(journal[0].update, nullptr);
}

TEST(CUpdateNotifier, ListenMovesBetweenKeysAndNotifiers)
{
    std::vector<Call> journal;
    RecordingListener l(&journal);
    CUpdateNotifier a, b;

    l.listen(&a, arg(1));
    l.listen(&a, arg(2));  // same notifier, new key: only the second key holds it
    EXPECT_EQ(l.key(), 2);
    EXPECT_EQ(a.listenerCount(1), 0);
    EXPECT_EQ(a.listenerCount(2), 1);
    EXPECT_EQ(a.keyCount(), 1);  // the emptied key's entry is gone

    l.listen(&b, arg(2));
    EXPECT_EQ(l.notifier(), &b);
    EXPECT_EQ(a.keyCount(), 0);
    notifyKey(a, 2);
    EXPECT_TRUE(journal.empty());
    notifyKey(b, 2);
    EXPECT_EQ(journal.size(), 1u);

    l.listen(nullptr);
    EXPECT_EQ(l.notifier(), nullptr);
    EXPECT_EQ(b.keyCount(), 0);
    l.listen(&b, arg(2));  // the entry comes back with the next listen
    EXPECT_EQ(b.listenerCount(2), 1);
}

TEST(CUpdateNotifier, DestroyedNotifierLeavesListenersDetached)
{
    std::vector<Call> journal;
    RecordingListener l1(&journal), l2(&journal);
    auto* n = new CUpdateNotifier;
    l1.listen(n, arg(3));
    l2.listen(n, arg(4));
    delete n;
    EXPECT_EQ(l1.notifier(), nullptr);
    EXPECT_EQ(l2.notifier(), nullptr);
    EXPECT_EQ(l1.key(), 3);  // the key stays as it was

    // Re-attaching and destroying afterwards touch nothing of the dead notifier (the address
    // sanitizer build checks that); a new notifier works as usual.
    CUpdateNotifier fresh;
    l1.listen(&fresh, arg(3));
    notifyKey(fresh, 3);
    EXPECT_EQ(journal.size(), 1u);
}

TEST(CUpdateNotifier, NotifierThatIsNotLiveRegistersNothing)
{
    // Not live yet (its kind has not finished building it) and no longer live (retired, the
    // first step of its destruction).
    struct NotYetLive : CUpdateNotifier {
        NotYetLive() : CUpdateNotifier(false) {}
        using CUpdateNotifier::goLive;
    } notYet;
    struct Retired : CUpdateNotifier {
        Retired() { retire(); }
    } retired;
    for (CUpdateNotifier* n : {static_cast<CUpdateNotifier*>(&notYet), static_cast<CUpdateNotifier*>(&retired)}) {
        std::vector<Call> journal;
        RecordingListener l(&journal);
        l.listen(n, arg(5));
        EXPECT_EQ(l.notifier(), n);  // recorded...
        EXPECT_EQ(l.key(), 0);       // ...but no key was taken
        EXPECT_EQ(n->keyCount(), 0);
        notifyKey(*n, 5);
        EXPECT_TRUE(journal.empty());
    }
    notYet.goLive();
    RecordingListener late;
    late.listen(&notYet, arg(5));
    EXPECT_EQ(notYet.listenerCount(5), 1);
}

// One thread only: a callback that attaches or detaches inverts the lock order, which is
// safe only while no other thread attaches to the same notifier.
TEST(CUpdateNotifier, CallbacksMayChangeTheSetBeingWalked)
{
    std::vector<Call> journal;
    RecordingListener ls[5] = {RecordingListener(&journal), RecordingListener(&journal),
                               RecordingListener(&journal), RecordingListener(&journal),
                               RecordingListener(&journal)};
    CUpdateNotifier n;
    for (int i = 0; i < 4; ++i) ls[i].listen(&n, arg(1));
    // ls[0] detaches itself and ls[2]; ls[1] attaches ls[4] (above it) and re-enters the
    // notifier on another key.
    ls[0].action = [&](RecordingListener* self) {
        self->listen(nullptr);
        ls[2].listen(nullptr);
    };
    ls[1].action = [&](RecordingListener*) {
        ls[4].listen(&n, arg(1));
        notifyKey(n, 99);
    };
    notifyKey(n, 1);
    EXPECT_EQ(callers(journal), (std::vector<const void*>{&ls[0], &ls[1], &ls[3], &ls[4]}));
    EXPECT_EQ(n.listenerCount(1), 3);

    // The key's entry is emptied (its nodes freed) and made again while the walk stands on it.
    journal.clear();
    for (auto& l : ls) l.action = nullptr;
    for (auto& l : ls) l.listen(nullptr);
    ls[3].listen(&n, arg(2));
    ls[4].listen(&n, arg(2));
    ls[3].action = [&](RecordingListener* self) {
        ls[4].listen(nullptr);
        self->listen(nullptr);
        EXPECT_EQ(n.keyCount(), 0);
        ls[4].listen(&n, arg(2));
    };
    notifyKey(n, 2);
    EXPECT_EQ(callers(journal), (std::vector<const void*>{&ls[3], &ls[4]}));
}

namespace {

// A notifier keyed by item name, as the application-data stores are: the listen argument is the
// address of the name.
struct NamedNotifier : CUpdateNotifier {
    NamedNotifier() : CUpdateNotifier(false) { goLive(); }
    ~NamedNotifier() override { retire(); }
    int64_t getUpdateKey(const void* argument) override
    {
        const CString& name = *static_cast<const CString*>(argument);
        auto it = ids.find(name.cstr());
        if (it != ids.end()) return it->second;
        return ids[name.cstr()] = int64_t(ids.size()) + 100;
    }
    std::map<std::string, int64_t> ids;
};

struct Owner {
    std::vector<int64_t> seen;
};

struct OwnerListener final : CAppDataListener<Owner> {
    using CAppDataListener::CAppDataListener;
    ~OwnerListener() override { listen(nullptr); }
    void onUpdate(const CUpdateInfo* update) override { owner()->seen.push_back(update->key); }
};

}  // namespace

TEST(CUpdateNotifier, ItemListenersAreKeyedByTheNotifiersIdOfTheName)
{
    NamedNotifier store;
    Owner owner;
    OwnerListener colours(&owner), sizes(&owner);
    colours.listenItem(&store, CString("colours"));
    sizes.listenItem(&store, CString("sizes"));
    EXPECT_EQ(colours.key(), 100);
    EXPECT_EQ(sizes.key(), 101);
    EXPECT_EQ(colours.owner(), &owner);

    notifyKey(store, store.ids["sizes"]);
    notifyKey(store, store.ids["colours"]);
    EXPECT_EQ(owner.seen, (std::vector<int64_t>{101, 100}));
}
