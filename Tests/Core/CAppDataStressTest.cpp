// Application-data store used from several threads at once: saves, reloads and listeners
// that attach and detach while saves are announced.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "AppDataTestSupport.h"
#include "Core/CAppData.h"
#include "Core/CAppDataListener.h"
#include "Core/CAppDataLocal.h"

using namespace qel;
using namespace qeltest;

namespace {

struct CCounter {
    // Atomic, so that no count is lost if announcements arrive from both writer threads at once.
    std::atomic<int> heard{0};
};
struct CCountingListener final : CAppDataListener<CCounter> {
    using CAppDataListener::CAppDataListener;
    // Detaches while this class is still whole: once this destructor has ended, a virtual call
    // would no longer reach the onUpdate below.
    ~CCountingListener() override { listen(nullptr); }
    void onUpdate(const CUpdateInfo*) override { ++owner()->heard; }
};

// The fixture points the settings at a temporary tree, so the store below must be made inside the
// test body, after SetUp.
class CAppDataStress : public CAppDataFixture {};

}  // namespace

TEST_F(CAppDataStress, ConcurrentSavesLoadsAndListeners)
{
    CAppDataLocal store("Kestrum", "Audio Plug-Ins", "VIRN");
    // Declared before its listener and so destroyed after it; an announcement never finds the
    // counter gone.
    CCounter counter;
    CCountingListener steady(&counter);
    steady.listenItem(&store, "shared");

    constexpr int kSaves = 20;
    std::atomic<bool> saving{true};
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 2; ++t)
        threads.emplace_back([&, t] {
            for (int k = 0; k < kSaves; ++k) {
                const std::string text = "writer " + std::to_string(t) + " save " + std::to_string(k);
                CByteBuffer data;
                data.assignBytes(text.data(), int(text.size()));
                if (CError* e = store.save("shared", data, nullptr, kAdat)) {
                    CError::release(e);
                    ++failures;
                }
                const std::string own = "own-" + std::to_string(t);
                // Each writer has an item of its own besides the shared one; steady does not
                // listen to it.
                CError::release(CAppData::setString(&store, own.c_str(), "x", nullptr));
            }
        });
    threads.emplace_back([&] {
        while (saving) {
            CByteBuffer data;
            store.load("shared", data, kAdat, true);
            const std::string text(reinterpret_cast<const char*>(data.data()), size_t(data.length()));
            // Empty is accepted, since nothing may be saved yet; other text must begin as a
            // writer's does.
            if (!text.empty() && text.rfind("writer ", 0) != 0) ++failures;
        }
    });
    threads.emplace_back([&] {
        // Outlives each listener made in the loop, which attaches and detaches on every pass.
        CCounter passing;
        while (saving) {
            CCountingListener l(&passing);
            l.listenItem(&store, "shared");
            l.listenItem(&store, "own-1");
        }
    });
    // The writers were started first and end by themselves. The other two loop until saving is
    // false, so joining them before clearing it would wait forever.
    for (int t = 0; t < 2; ++t) threads[size_t(t)].join();
    saving = false;
    for (size_t t = 2; t < threads.size(); ++t) threads[t].join();

    EXPECT_EQ(failures.load(), 0);
    // One announcement per save of the shared item: 2 × 20 = 40.
    EXPECT_EQ(counter.heard.load(), 2 * kSaves);
    CAppDataLocal restarted("Kestrum", "Audio Plug-Ins", "VIRN");
    CByteBuffer data;
    restarted.load("shared", data, kAdat, false);
    const std::string text(reinterpret_cast<const char*>(data.data()), size_t(data.length()));
    EXPECT_EQ(text.rfind("writer ", 0), 0u) << text;
    // Whichever writer came last, its final text ends in "save 19".
    EXPECT_NE(text.find("save " + std::to_string(kSaves - 1)), std::string::npos) << text;
}
