// The audio thread's side of the visualisation collector under load: a module publishing
// full-size spectra (65536-sample blocks, 32769 bins) and meters to its own interface and to
// an export slot another instance reads, while both interfaces request data, listeners come
// and go and the user interface holds an enable parameter. Outside the sanitizer builds the
// real-time probe counts, on the simulated audio thread only, every system allocation, every
// blocking wait and every file operation after warm-up.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "Audio/CAudioParamChangeList.h"
#include "Audio/CAudioVizDataSpectrum.h"
#include "Core/CLargeBlockCache.h"
#include "Core/CMemPool.h"
#include "Core/CWriteSeqBuffer.h"
#include "PoolWarmUp.h"
#include "RealtimeProbe.h"
#include "VizCollectorFixture.h"

using namespace qeltest;

namespace {

constexpr int32_t kBlockSize = 65536;

qel::CAudioVizDataSpectrum* spectrum(int32_t group, int32_t block, int32_t blockSize = kBlockSize)
{
    auto* s = new qel::CAudioVizDataSpectrum();
    if (!s->setBinCount(blockSize / 2 + 1)) return s;
    double* bins = s->bins();
    for (int32_t i = 0; i < s->binCount(); ++i) bins[i] = double((i + block) & 1023);
    s->group = group;
    s->blockSize = blockSize;
    s->sampleRate = 48000.0;
    return s;
}

class VizRealtimeStressTest : public VizCollectorFixture {
public:
    using VizCollectorFixture::readReply;

protected:
    // The module's spectrum entry, listened to by the instance's own interface, after one block,
    // with `queued` records of `blockSize` points waiting: an interface that stalled.
    qel::CAudioVizCollector::CVizEntry* stalledSpectra(int queued, int32_t blockSize)
    {
        addViz(a, true);
        if (!a.viz) return nullptr;
        auto* spectra = a.viz->getVizEntry("plugin.modSpectrum");
        a.viz->addOwnListener(spectra);
        a.env->setActive(true);
        block(a);
        for (int i = 0; i < queued; ++i) a.viz->postVizData(spectra, spectrum(0, i, blockSize));
        return spectra;
    }

    // Runs `work` on a thread of its own under the real-time probe, the pool warmed first.
    template <class Work>
    static CRealtimeCounts onProbedThread(bool realtimePool, Work work)
    {
        CRealtimeCounts counts;
        std::thread audio([&] {
            prewarmPool();
            if (realtimePool) qel::CMemPool::markRealtimeThread();
            CRealtimeProbe::start();
            work();
            counts = CRealtimeProbe::stop();
        });
        audio.join();
        return counts;
    }
};

// Counts the spectra a reply carries and checks that each came through whole.
int spectraIn(const qel::CWriteSeqBuffer& buffer)
{
    Bytes bytes(size_t(buffer.getSize()));
    buffer.copyTo(bytes.data());
    VizReply reply = VizRealtimeStressTest::readReply(bytes);
    int n = 0;
    for (const VizGroup& g : reply.groups) {
        for (const RecordPtr& r : g.records) {
            if (auto* s = dynamic_cast<qel::CAudioVizDataSpectrum*>(r.get())) {
                EXPECT_EQ(s->binCount(), kBlockSize / 2 + 1);
                ++n;
            }
        }
    }
    return n;
}

TEST_F(VizRealtimeStressTest, FullSizeSpectraNeverReachTheSystemAllocatorStress)
{
    addViz(a, true);
    Instance b = addInstance("plugin2", true);
    ASSERT_NE(a.viz, nullptr);
    ASSERT_NE(b.viz, nullptr);
    a.params->getParam("plugin.export-slot")->setDouble(0, nullptr, nullptr, 1);  // group 0 to slot 0
    auto* spectra = a.viz->getVizEntry("plugin.modSpectrum");
    auto* meters = a.viz->getVizEntry("plugin.modMeter");
    auto* toggled = a.viz->getVizEntry("plugin.modCorrelation");
    qel::CAudioParamEntry* toggledEnable = a.params->getParam("plugin.modCorrelation-enable");
    a.viz->addOwnListener(spectra);
    a.viz->addOwnListener(meters);
    b.viz->addSlotListener(0, "plugin.modSpectrum");
    a.env->setActive(true);
    // The module's storage for its spectra, prepared when its block size is set.
    ASSERT_EQ(qel::CLargeBlockCache::reserve((kBlockSize / 2 + 1) * sizeof(double), 32), 32);

    // Sanitizer builds cannot count; they run the paths for a shorter while.
    const int kBlocks = CRealtimeProbe::available() ? 3200 : 640;
    const int kWarmUp = kBlocks / 5;
    constexpr int kPeriod = 32;  // blocks per publishing period of the spectra
    std::atomic<bool> done{false}, uiGone{false};
    std::atomic<int> uiRounds{0};
    int roundAtLastPeriod = -1;
    CRealtimeCounts counts;
    const auto start = std::chrono::steady_clock::now();
    std::thread audio([&] {
        prewarmPool();
        for (int n = 0; n < kBlocks; ++n) {
            if (n == kWarmUp) CRealtimeProbe::start();
            qel::CAudioParamChangeList* changes = a.params->takeQueuedChanges();
            a.params->applyQueuedChanges(changes);
            qel::CAudioParamCollector::freeChangeList(changes);
            // Stream time follows the clock, so exported records expire as they would live.
            const double now = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            setStreamTime(a, now);
            block(a, now);
            // One publishing period every few blocks, as a module at the display rate does,
            // and an interface that keeps up: a period waits (spinning, as nothing on this
            // thread may block) until the interface has asked for data since the last one.
            // A stalled interface grows what is in flight: that is the queue cap's concern.
            if (n % kPeriod == 0) {
                while (uiRounds.load() == roundAtLastPeriod && !uiGone) std::this_thread::yield();
                roundAtLastPeriod = uiRounds.load();
                a.viz->postVizData(spectra, spectrum(0, n));  // own interface and instance B
                a.viz->postVizData(spectra, spectrum(1, n));  // own interface only
            }
            a.viz->postVizData(meters, meter(n));
            a.viz->postVizData(toggled, meter(n));
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        counts = CRealtimeProbe::stop();
        done = true;
    });

    int ownSpectra = 0, importedSpectra = 0, requests = 0;
    while (!done) {
        qel::CWriteSeqBuffer ownReply, importReply;
        EXPECT_EQ(takeMessage(a.viz->writeVizData(ownReply, 40.0)), "");
        EXPECT_EQ(takeMessage(b.viz->writeVizData(importReply, 40.0)), "");
        ownSpectra += spectraIn(ownReply);
        importedSpectra += spectraIn(importReply);
        // Listeners come and go; the interface holds an enable parameter now and then.
        if (++requests % 3 == 0) {
            a.viz->addOwnListener(toggled);
        } else if (requests % 3 == 1) {
            a.viz->removeOwnListener(toggled);
        } else {
            qel::CAudioParamLock hold(toggledEnable, nullptr);
            std::this_thread::sleep_for(std::chrono::microseconds(500));
        }
        a.params->runDeferredWork();
        ++uiRounds;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    uiGone = true;
    audio.join();
    qel::CWriteSeqBuffer last;
    EXPECT_EQ(takeMessage(a.viz->writeVizData(last, 40.0)), "");
    ownSpectra += spectraIn(last);

    EXPECT_GT(requests, 20);
    EXPECT_EQ(ownSpectra, 2 * kBlocks / kPeriod) << "both groups reach the own interface, all of them";
    EXPECT_GT(importedSpectra, kBlocks / kPeriod / 2) << "group 0 reaches the other instance";
    if (CRealtimeProbe::available()) {
        EXPECT_EQ(counts.allocations, 0) << "system allocations on the audio thread after warm-up";
        EXPECT_EQ(counts.blockingLocks, 0) << "blocking waits on the audio thread";
        EXPECT_EQ(counts.fileOps, 0) << "file operations on the audio thread";
    }
    a.viz->clearQueues();
}

// An interface that stalled (a loaded machine) leaves a full queue behind; when its name then
// loses its last listener (the editor closes), the audio thread leaves the records to the main
// thread: destroying hundreds of large records there would reach the system allocator once the
// large-block cache and the pool's deferred frees are full, and take long.
TEST_F(VizRealtimeStressTest, ALastListenerLeavingAFullQueueFreesNothingOnTheAudioThread)
{
    // More than the large-block cache keeps of a size and the pool defers, in 8 KB records.
    constexpr int kQueued = 400;
    auto* spectra = stalledSpectra(kQueued, 2048);
    ASSERT_NE(spectra, nullptr);
    ASSERT_EQ(a.viz->ownQueueLength(spectra), kQueued);
    a.viz->removeOwnListener(spectra);

    const CRealtimeCounts counts = onProbedThread(false, [&] { block(a); });
    EXPECT_EQ(a.viz->ownQueueLength(spectra), 0);
    EXPECT_EQ(a.viz->retiredCount(), kQueued) << "the records wait for the main thread";
    if (CRealtimeProbe::available()) {
        EXPECT_EQ(counts.frees, 0) << "blocks handed back to the system on the audio thread";
        EXPECT_EQ(counts.allocations, 0);
        EXPECT_EQ(counts.blockingLocks, 0);
    }

    qel::CWriteSeqBuffer reply;
    EXPECT_EQ(takeMessage(a.viz->writeVizData(reply, 40.0)), "");
    EXPECT_EQ(spectraIn(reply), 0) << "nobody listens: the dropped records are not delivered";
    EXPECT_EQ(a.viz->retiredCount(), 0) << "the main thread destroyed them";
}

// An interface that stalled with the editor still open: every spectrum the module posts drops
// the oldest of a full queue, on the audio thread. The module takes its bins from the blocks the
// cache keeps (the dropped records give theirs back), so no post goes unpublished and nothing
// reaches the system.
TEST_F(VizRealtimeStressTest, AStalledInterfacesFullQueueRecyclesSpectraOnTheAudioThread)
{
    // 513 bins: above the pool's classes, so the bins are large blocks of the cache.
    constexpr int32_t kSmallBlock = 1024;
    const uint64_t binBytes = (kSmallBlock / 2 + 1) * sizeof(double);
    ASSERT_GT(binBytes, qel::CMemPool::kMaxPooledSize);
    auto* spectra = stalledSpectra(qel::CAudioVizCollector::kOwnQueueLimit, kSmallBlock);
    ASSERT_NE(spectra, nullptr);
    ASSERT_EQ(a.viz->ownQueueLength(spectra), qel::CAudioVizCollector::kOwnQueueLimit);
    ASSERT_GE(qel::CLargeBlockCache::reserve(binBytes, 4), 4);
    const uint64_t cached = qel::CLargeBlockCache::cachedBytes();

    constexpr int kPosts = 3000;
    int published = 0;
    const CRealtimeCounts counts = onProbedThread(true, [&] {
        for (int n = 0; n < kPosts; ++n) {
            auto* record = new qel::CAudioVizDataSpectrum();
            if (!record) continue;
            if (!record->setBinCountKept(kSmallBlock / 2 + 1)) {
                delete record;
                continue;
            }
            record->bins()[0] = double(n);
            a.viz->postVizData(spectra, record);
            ++published;
        }
    });
    EXPECT_EQ(published, kPosts) << "every dropped record's bins came back for the next one";
    EXPECT_EQ(a.viz->ownQueueLength(spectra), qel::CAudioVizCollector::kOwnQueueLimit);
    EXPECT_EQ(qel::CLargeBlockCache::cachedBytes(), cached);
    if (CRealtimeProbe::available()) {
        EXPECT_EQ(counts.allocations, 0) << "system allocations on the audio thread";
        EXPECT_EQ(counts.frees, 0) << "blocks handed back to the system on the audio thread";
        EXPECT_EQ(counts.blockingLocks, 0);
    }
    a.viz->clearQueues();
}

}  // namespace
