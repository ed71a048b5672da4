#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "GraphTestSupport.h"
#include "RealtimeProbe.h"

using namespace qeltest;
using qel::CAudioProcessDefBase;

namespace {

std::vector<std::vector<double>> integerSignal(int channels, int64_t length, int seed)
{
    std::mt19937 rng{static_cast<unsigned>(seed)};
    std::uniform_int_distribution<int> value(-1000, 1000);
    std::vector<std::vector<double>> x(static_cast<size_t>(channels), std::vector<double>(static_cast<size_t>(length)));
    for (auto& ch : x)
        for (double& v : ch) v = value(rng);
    return x;
}

// The instance's main graph in miniature:
//   input -> container C -> (pass-through) I (identity) and G (gain 2)
//   I -> L (reports and applies 64 samples of latency) -> S;  G -> S;  I -> S
//   S (identity, output child of C) -> output sink O
// S gets three links per channel, two of which arrive 64 samples early.
class MainGraph : public GraphFixture {
protected:
    void build()
    {
        C = add<FakeContainer>("c", nullptr);
        I = add<FakeProcess>("c.i", nullptr, FakeProcess::kIdentity);
        G = add<FakeProcess>("c.g", nullptr, FakeProcess::kGain, 2.0);
        L = add<FakeProcess>("c.l", nullptr, FakeProcess::kLatency, 1.0, 64);
        S = add<FakeProcess>("c.s", nullptr, FakeProcess::kIdentity);
        O = add<FakeSink>("o", nullptr);
        in = input(C, 2, 48000.0);
        C->addPassThrough(0, I, 0);
        C->addPassThrough(0, G, 0);
        ASSERT_EQ(I->connectOutput(L, 0, 0), nullptr);
        ASSERT_EQ(L->connectOutput(S, 0, 0), nullptr);
        ASSERT_EQ(G->connectOutput(S, 0, 0), nullptr);
        ASSERT_EQ(I->connectOutput(S, 0, 0), nullptr);
        ASSERT_EQ(C->connectOutput(O, 0, 0), nullptr);  // a pass-through until S becomes C's output
        ASSERT_EQ(C->addOutputChild(S), nullptr);
        C->children = {I, G, L, S};
    }
    // One block through the graph; the sink's channels are copied out.
    void runBlock(const std::vector<std::vector<double>>& x, int64_t offset, int32_t n,
                  std::vector<std::vector<double>>* out)
    {
        feed(in, x, offset, n);
        C->process();
        O->processGraph();
        if (out) {
            out->resize(size_t(O->mainPort->channelCount));
            for (int32_t c = 0; c < O->mainPort->channelCount; ++c) {
                const double* b = O->mainPort->channelPointers[c]->buffer;
                (*out)[size_t(c)].assign(b, b + n);
            }
        }
        O->releaseBlockBuffers();
    }

    FakeContainer* C = nullptr;
    FakeProcess *I = nullptr, *G = nullptr, *L = nullptr, *S = nullptr;
    FakeSink* O = nullptr;
    qel::CAudioProcessLink* in = nullptr;
};

TEST_F(MainGraph, RunsBlocksOfEveryLengthWithBalancedReferencesAndAlignedPaths)
{
    build();
    const int64_t total = 512 * 513 / 2;
    const auto x = integerSignal(2, total, 3);
    std::vector<std::vector<double>> out;
    int64_t offset = 0;
    for (int32_t n = 1; n <= 512; ++n) {
        runBlock(x, offset, n, &out);
        ASSERT_EQ(out.size(), 2u);
        for (int c = 0; c < 2; ++c)
            for (int32_t k = 0; k < n; ++k) {
                const int64_t t = offset + k - 64;
                const double want = t < 0 ? 0.0 : 4.0 * x[size_t(c)][size_t(t)];
                ASSERT_EQ(out[size_t(c)][size_t(k)], want) << "block " << n << " channel " << c << " sample " << k;
            }
        // Everything handed out this block came back, but the delay lines' ring blocks.
        ASSERT_EQ(pool->outstanding, ringBlocks({C, I, G, L, S, O})) << "block " << n;
        offset += n;
    }
    EXPECT_EQ(S->latency, 64);
    EXPECT_EQ(O->latency, 64);  // carried on through the output table of S
    EXPECT_EQ(ringBlocks({S}), 4);  // the links of G and I, two channels each
    EXPECT_EQ(S->delayLineList.count(), 5);
}

TEST_F(MainGraph, ResetDropsDelayLineHistory)
{
    build();
    const auto x = integerSignal(2, 4096, 5);
    std::vector<std::vector<double>> out;
    runBlock(x, 0, 512, nullptr);
    runBlock(x, 512, 512, nullptr);
    C->reset();
    for (CAudioProcessBase* p : std::initializer_list<CAudioProcessBase*>{I, G, L, S}) p->reset();
    EXPECT_EQ(pool->outstanding, 0);
    // L keeps its own history (it is not a delay line); the compensated paths start from silence.
    runBlock(x, 1024, 64, &out);
    for (int32_t k = 0; k < 64; ++k) EXPECT_EQ(out[0][size_t(k)], x[0][size_t(1024 - 64 + k)]) << k;
}

// A single-source channel is the producer's own buffer; a forwarded one is shared by reference.
TEST_F(GraphFixture, OneLinkChannelsAndForwardsShareBuffers)
{
    FakeContainer* c = add<FakeContainer>("c", nullptr);
    FakeSink* child = add<FakeSink>("c.k", nullptr);
    qel::CAudioProcessLink* link = input(c, 1, 48000.0);
    c->addPassThrough(0, child, 0);
    const std::vector<std::vector<double>> x = {std::vector<double>(64, 1.5)};
    feed(link, x, 0, 64);
    double* sent = link->channels[0].buffer;
    c->processGraph();
    EXPECT_EQ(c->mainPort->channelPointers[0]->buffer, sent);
    EXPECT_EQ(CBlockBufferPool::refCount(sent), 2);  // the container's link and the child's
    c->releaseBlockBuffers();
    child->processGraph();
    EXPECT_EQ(child->mainPort->channelPointers[0]->buffer, sent);
    EXPECT_EQ(child->blockLength, 64);
    child->releaseBlockBuffers();
    EXPECT_EQ(pool->outstanding, 0);
}

// The expected result of a junction: sources taken from the last link to the first, three
// pending ones and the next folded into an accumulator, the rest combined at the end.
double foldingOrder(const std::vector<double>& sources, int32_t mode)
{
    auto op = [mode](double a, double b) { return mode == CAudioProcessDefBase::kComboMax ? (a > b ? a : b) : a + b; };
    std::vector<double> pending;
    for (auto it = sources.rbegin(); it != sources.rend(); ++it) {
        if (pending.size() == 3)
            pending = {op(op(op(pending[0], pending[1]), pending[2]), *it)};
        else
            pending.push_back(*it);
    }
    if (mode == CAudioProcessDefBase::kComboAverage) {
        double sum = pending[0];
        for (size_t i = 1; i < pending.size(); ++i) sum += pending[i];
        return sum * (1.0 / double(sources.size()));
    }
    double r = pending[0];
    for (size_t i = 1; i < pending.size(); ++i) r = op(r, pending[i]);
    return r;
}

TEST_F(GraphFixture, JunctionsCombineInTheFoldingOrder)
{
    // Magnitudes far apart, so that any other order of additions gives other bits.
    const double values[] = {1e16, 1.0, -1e16, 3.0, 0.125, 7.0, -2.5};
    struct Row {
        int32_t mode;
        int32_t sources;
    } rows[] = {
        {CAudioProcessDefBase::kComboSum, 2},     {CAudioProcessDefBase::kComboSum, 3},
        {CAudioProcessDefBase::kComboSum, 4},     {CAudioProcessDefBase::kComboSum, 5},
        {CAudioProcessDefBase::kComboSum, 7},     {CAudioProcessDefBase::kComboAverage, 2},
        {CAudioProcessDefBase::kComboAverage, 5}, {CAudioProcessDefBase::kComboAverage, 7},
        {CAudioProcessDefBase::kComboMax, 2},     {CAudioProcessDefBase::kComboMax, 5},
        {7, 3},  // an unknown mode sums
    };
    bool orderMatters = false;
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << "mode " << r.mode << ", " << r.sources << " sources");
        FakeSink* j = add<FakeSink>("j", makeDef(r.mode));
        std::vector<qel::CAudioProcessLink*> links;
        for (int32_t s = 0; s < r.sources; ++s) {
            links.push_back(j->addPortLink(0, 0));
            setInputLayout(links.back(), 1, 48000.0);
        }
        const int32_t n = 8;
        for (int32_t s = 0; s < r.sources; ++s) {
            std::vector<std::vector<double>> x = {std::vector<double>(size_t(n))};
            for (int32_t k = 0; k < n; ++k) x[0][size_t(k)] = values[(s + k) % 7] * (k + 1);
            feed(links[size_t(s)], x, 0, n);
        }
        j->processGraph();
        // The sources, the result, and nothing the combination kept for itself.
        EXPECT_EQ(pool->outstanding, r.sources + 1);
        const double* result = j->mainPort->channelPointers[0]->buffer;
        for (int32_t k = 0; k < n; ++k) {
            std::vector<double> sources;
            for (int32_t s = 0; s < r.sources; ++s) sources.push_back(values[(s + k) % 7] * (k + 1));
            const int32_t mode = r.mode > 2 ? 0 : r.mode;
            const double want = foldingOrder(sources, mode);
            EXPECT_EQ(result[k], want) << "sample " << k;
            double naive = 0.0;
            for (double v : sources) naive += v;
            if (mode == 0 && naive != want) orderMatters = true;
        }
        j->releaseBlockBuffers();
        EXPECT_EQ(pool->outstanding, 0);
    }
    EXPECT_TRUE(orderMatters) << "the data cannot tell the folding order from a plain sum";
}

// Paths of 0 and 64 samples into one junction: the impulse arrives once, aligned; with
// "is-comp-input" the early path first repeats its first sample instead of silence.
TEST_F(GraphFixture, UnequalLatenciesAreCompensatedSampleExactly)
{
    for (bool compInput : {false, true}) {
        SCOPED_TRACE(compInput);
        FakeContainer* c = add<FakeContainer>("c", nullptr);
        FakeProcess* direct = add<FakeProcess>("c.a", nullptr, FakeProcess::kIdentity);
        FakeProcess* late = add<FakeProcess>("c.b", nullptr, FakeProcess::kLatency, 1.0, 64);
        FakeSink* j = add<FakeSink>("c.j", makeDef(CAudioProcessDefBase::kComboSum, compInput));
        qel::CAudioProcessLink* link = input(c, 1, 44100.0);
        c->addPassThrough(0, direct, 0);
        c->addPassThrough(0, late, 0);
        ASSERT_EQ(direct->connectOutput(j, 0, 0), nullptr);
        ASSERT_EQ(late->connectOutput(j, 0, 0), nullptr);
        c->children = {direct, late};

        const int64_t total = 3000;
        std::vector<std::vector<double>> x = {std::vector<double>(size_t(total), 0.0)};
        x[0][0] = 5.0;    // the first sample, repeated by the fill
        x[0][700] = 1.0;  // the impulse
        std::vector<double> out;
        std::mt19937 rng(11);
        std::uniform_int_distribution<int> size(1, 512);
        for (int64_t done = 0; done < total;) {
            const int32_t n = int32_t(std::min<int64_t>(size(rng), total - done));
            feed(link, x, done, n);
            c->process();
            j->processGraph();
            const double* b = j->mainPort->channelPointers[0]->buffer;
            out.insert(out.end(), b, b + n);
            j->releaseBlockBuffers();
            done += n;
        }
        EXPECT_EQ(j->latency, 64);
        const double fill = compInput ? 5.0 : 0.0;
        for (int64_t t = 0; t < total; ++t) {
            double want = t < 64 ? fill : 0.0;
            if (t == 64) want = 10.0;   // the first sample down both paths
            if (t == 764) want = 2.0;   // the impulse down both paths
            ASSERT_EQ(out[size_t(t)], want) << "sample " << t;
        }
        for (auto& p : processes) p->unlinkAll();
        processes.clear();
        EXPECT_EQ(pool->outstanding, 0);
    }
}

// A producer that has not delivered yet leaves its link empty: the consumer reads silence
// and releases only what it holds.
TEST_F(GraphFixture, EmptyLinksReadAsSilenceAndAProcessWithoutLinksRuns)
{
    FakeSink* lone = add<FakeSink>("lone", nullptr);
    lone->processGraph();  // no input link: nothing to take a block length from
    EXPECT_EQ(lone->blockLength, 0);
    EXPECT_EQ(lone->changeCounter, 0);
    EXPECT_EQ(lone->mainPort->changedCounter, 0);
    lone->releaseBlockBuffers();

    FakeSink* j = add<FakeSink>("j", nullptr);
    qel::CAudioProcessLink* fed = j->addPortLink(0, 0);
    qel::CAudioProcessLink* silent = j->addPortLink(0, 0);
    setInputLayout(fed, 1, 48000.0);
    setInputLayout(silent, 1, 48000.0);
    for (int block = 0; block < 3; ++block) {
        feed(fed, {std::vector<double>(32, 0.25)}, 0, 32);
        j->processGraph();
        const double* b = j->mainPort->channelPointers[0]->buffer;
        for (int k = 0; k < 32; ++k) ASSERT_EQ(b[k], 0.25);
        j->releaseBlockBuffers();
        EXPECT_EQ(pool->outstanding, 0);
    }
}

// A latency change re-sets the lines (a crossfade) and reaches the pass-through links; a
// rate change makes the lines anew for the new crossfade length.
TEST_F(GraphFixture, LatencyAndRateChangesReachLinesAndPassThroughs)
{
    FakeContainer* c = add<FakeContainer>("c", nullptr);
    FakeSink* child = add<FakeSink>("c.k", nullptr);
    qel::CAudioProcessLink* early = input(c, 1, 48000.0, 0);
    qel::CAudioProcessLink* late = c->addPortLink(0, 0);
    setInputLayout(late, 1, 48000.0, 64);
    c->addPassThrough(0, child, 0);
    auto block = [&] {
        feed(early, {std::vector<double>(128, 1.0)}, 0, 128);
        feed(late, {std::vector<double>(128, 1.0)}, 0, 128);
        c->processGraph();
        c->releaseBlockBuffers();
        child->processGraph();
        child->releaseBlockBuffers();
    };
    block();
    ASSERT_EQ(c->delayLineList.count(), 2);
    qel::CAudioProcessDelayLine* line = c->delayLineList[0];
    EXPECT_EQ(line->line.tap.delay, 64);
    EXPECT_EQ(line->line.crossfadeLength, 720);
    EXPECT_EQ(child->latency, 64);

    setInputLayout(late, 1, 48000.0, 128);
    block();
    EXPECT_EQ(c->delayLineList[0], line);
    EXPECT_TRUE(line->line.tap.isCrossfading);
    EXPECT_EQ(line->line.tap.delay, 128);
    EXPECT_EQ(child->latency, 128);  // pushed into the pass-through link

    setInputLayout(early, 1, 44100.0, 0);
    setInputLayout(late, 1, 44100.0, 128);
    block();
    line = c->delayLineList[0];
    EXPECT_EQ(line->line.crossfadeLength, 662);
    EXPECT_FALSE(line->line.tap.isCrossfading);  // a new line takes its delay at once
    EXPECT_EQ(child->rate, 44100.0);
    EXPECT_EQ(pool->outstanding, ringBlocks({c}));
}

// After warm-up a block of the graph allocates nothing from the system and waits on no lock.
TEST_F(MainGraph, SteadyStateIsRealtimeSafe)
{
    build();
    const auto x = integerSignal(2, 512 * 40, 9);
    // Warm-up: every block length once, so every size class holds what the graph needs.
    int64_t offset = 0;
    for (int32_t n = 1; n <= 512; ++n) {
        runBlock(x, offset % (512 * 39), n, nullptr);
        offset += n;
    }
    std::mt19937 rng(4);
    std::uniform_int_distribution<int> size(1, 512);
    std::vector<int32_t> sizes(2000);
    for (int32_t& n : sizes) n = size(rng);
    qeltest::CRealtimeProbe::start();
    offset = 0;
    for (int32_t n : sizes) {
        runBlock(x, offset, n, nullptr);
        offset = (offset + n) % (512 * 39);
    }
    const qeltest::CRealtimeCounts counts = qeltest::CRealtimeProbe::stop();
    EXPECT_EQ(pool->outstanding, ringBlocks({C, I, G, L, S, O}));
    if (!qeltest::CRealtimeProbe::available()) GTEST_SKIP() << "the sanitizer owns the allocator here";
    EXPECT_EQ(counts.allocations, 0);
    EXPECT_EQ(counts.blockingLocks, 0);
    EXPECT_EQ(counts.fileOps, 0);
}

}  // namespace
