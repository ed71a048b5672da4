#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "Audio/CBlockBufferPool.h"
#include "Audio/CDSPModDelay.h"

using qel::CBlockBufferPool;
using qel::CDSPModDelay;

namespace {

struct Change {
    int64_t at;  // samples processed before the change
    int32_t delay;
};

struct Case {
    const char* name;
    double rate;
    int32_t initial;
    std::vector<Change> changes;
    int64_t total;
};

// What the line must put out, sample by sample: the input delayed by the current delay;
// after a change, a raised-cosine crossfade of L samples from the old delay to the new one
// (a change during a crossfade waits and starts when it ends).
std::vector<double> idealOutput(const Case& c, const std::vector<double>& x, int32_t L)
{
    auto in = [&](int64_t m) { return m < 0 ? 0.0 : x[size_t(m)]; };
    std::vector<double> out(size_t(c.total));
    int32_t delay = c.initial;
    int32_t previous = 0;
    int32_t pending = -1;
    bool fading = false;
    int64_t start = 0;
    size_t next = 0;
    for (int64_t n = 0; n < c.total; ++n) {
        for (; next < c.changes.size() && c.changes[next].at == n; ++next) {
            const int32_t d = c.changes[next].delay;
            if (fading) {
                pending = d == delay ? -1 : d;
            } else if (d != delay) {
                previous = delay;
                delay = d;
                fading = true;
                start = n;
            }
        }
        if (!fading) {
            out[size_t(n)] = in(n - delay);
            continue;
        }
        const int64_t k = n - start;
        const double v = 0.5 * std::cos(M_PI * double(k) / L);
        out[size_t(n)] = (v + 0.5) * in(n - previous) + (0.5 - v) * in(n - delay);
        if (k == L - 1) {
            if (pending >= 0) {
                previous = delay;
                delay = pending;
                pending = -1;
                start = n + 1;
            } else {
                fading = false;
            }
        }
    }
    return out;
}

// Runs the line in blocks of 1..512 samples, cut at the change points, and returns its output.
std::vector<double> runLine(CDSPModDelay& line, const Case& c, const std::vector<double>& x, unsigned seed)
{
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> blockSize(1, 512);
    std::vector<double> out(size_t(c.total));
    std::vector<double> block;
    size_t next = 0;
    for (int64_t done = 0; done < c.total;) {
        for (; next < c.changes.size() && c.changes[next].at == done; ++next) line.setDelay(c.changes[next].delay);
        int64_t n = std::min<int64_t>(blockSize(rng), c.total - done);
        if (next < c.changes.size()) n = std::min(n, c.changes[next].at - done);
        block.assign(x.begin() + done, x.begin() + done + n);
        line.isFirstSamplePending = false;  // what the process does with the first block
        line.run(block.data(), block.data(), int32_t(n));  // in place, as with a buffer held once
        std::copy(block.begin(), block.end(), out.begin() + done);
        done += n;
    }
    return out;
}

class DelayLineTest : public ::testing::Test {
protected:
    void SetUp() override { pool = CBlockBufferPool::create(); }
    void TearDown() override
    {
        EXPECT_EQ(pool->outstanding, 0);
        CBlockBufferPool::destroy(pool);
    }
    CBlockBufferPool* pool = nullptr;
};

TEST_F(DelayLineTest, FollowsTheIdealDelayAndCrossfadeSampleBySample)
{
    const Case cases[] = {
        {"shift by 10 inside the first chunk", 48000.0, 10, {}, 3000},
        {"one block short", 48000.0, 1023, {}, 6000},
        {"whole block", 48000.0, 1024, {}, 6000},
        {"several blocks", 48000.0, 5000, {}, 15000},
        {"64 to 128 at 48 kHz", 48000.0, 64, {{3000, 128}}, 6000},
        {"64 to 128 at 44.1 kHz", 44100.0, 64, {{2999, 128}}, 6000},
        {"a change during a crossfade waits; a later one replaces it", 48000.0, 64,
         {{3000, 128}, {3300, 200}, {3400, 90}}, 8000},
        {"back to the current delay cancels the pending one", 48000.0, 64, {{3000, 128}, {3100, 500}, {3200, 128}},
         6000},
        // The ring grows from 2 to 3 blocks while the old delay still reads the block before.
        {"ring grows and keeps the ages of its blocks", 48000.0, 1500, {{6120, 1800}}, 12000},
        // At the end of the crossfade the ring shrinks from 4 blocks to 2.
        {"ring shrinks and keeps the ages of its blocks", 48000.0, 3000, {{7000, 1000}}, 14000},
    };
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> sample(-1.0, 1.0);
    unsigned seed = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<double> x(size_t(c.total));
        for (double& v : x) v = sample(rng);
        CDSPModDelay line(pool, c.rate, false);
        line.setDelay(c.initial);
        const std::vector<double> got = runLine(line, c, x, seed++);
        const std::vector<double> want = idealOutput(c, x, line.crossfadeLength);
        int bad = 0;
        for (size_t n = 0; n < got.size() && bad < 5; ++n) {
            if (std::fabs(got[n] - want[n]) > 1e-12) {
                ADD_FAILURE() << "sample " << n << ": " << got[n] << " instead of " << want[n];
                ++bad;
            }
        }
        EXPECT_FALSE(line.tap.isCrossfading);
    }
}

TEST_F(DelayLineTest, CrossfadeAndRingFollowTheRate)
{
    struct Row {
        double rate;
        int32_t delay;
        int32_t crossfade;
        int32_t slots;
    } rows[] = {
        {48000.0, 64, 720, 1}, {48000.0, 1000, 720, 2}, {44100.0, 64, 662, 1}, {48000.0, 3000, 720, 4},
        // A rate this low would give a crossfade of no samples, which never ends.
        {10.0, 64, 1, 1},
    };
    for (const Row& r : rows) {
        CDSPModDelay line(pool, r.rate, false);
        line.setDelay(r.delay);
        EXPECT_EQ(line.crossfadeLength, r.crossfade) << r.rate;
        EXPECT_EQ(line.slotCount, r.slots) << r.delay;
        EXPECT_EQ(line.ringLength, r.slots * 1024);
    }
    // The tiny crossfade still ends.
    CDSPModDelay line(pool, 10.0, false);
    line.setDelay(5);
    line.isFirstSamplePending = false;
    double buf[64] = {};
    line.run(buf, buf, 64);
    line.setDelay(9);
    line.run(buf, buf, 64);
    EXPECT_FALSE(line.tap.isCrossfading);
    EXPECT_EQ(line.tap.delay, 9);
}

TEST_F(DelayLineTest, ResetDropsTheRingAndTakesTheNextDelayAtOnce)
{
    CDSPModDelay line(pool, 48000.0, false);
    line.setDelay(100);
    line.isFirstSamplePending = false;
    std::vector<double> buf(512, 1.0);
    line.run(buf.data(), buf.data(), 512);
    line.setDelay(300);  // audio has passed: crossfade
    EXPECT_TRUE(line.tap.isCrossfading);
    line.setDelay(50);  // waits
    EXPECT_GT(pool->outstanding, 0);
    line.reset();
    EXPECT_EQ(pool->outstanding, 0);
    EXPECT_FALSE(line.tap.isCrossfading);
    EXPECT_EQ(line.tap.delay, 50);  // the pending delay took over
    EXPECT_TRUE(line.isFirstSamplePending);
    line.setDelay(20);  // no audio since the reset: at once
    EXPECT_FALSE(line.tap.isCrossfading);
    line.isFirstSamplePending = false;
    std::fill(buf.begin(), buf.end(), 2.0);
    line.run(buf.data(), buf.data(), 512);
    for (int i = 0; i < 20; ++i) EXPECT_EQ(buf[i], 0.0) << i;  // the fill value, not the old ring
    EXPECT_EQ(buf[20], 2.0);
}

}  // namespace
