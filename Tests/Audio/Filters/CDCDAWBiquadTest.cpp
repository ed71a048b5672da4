/*
 * Runs a second-order filter section through its init, update and process ops and compares the
 * output with an independent difference equation. Section owns the pool buffers: init fills the
 * state, update hands in new coefficients, and process carries the state from block to block. An
 * update makes the section glide to the new filter over a fixed number of samples, and one that
 * arrives during a glide waits for its end. The tests pin the glide's length, course and end
 * state, and its independence of block sizes. The last test covers how ops are run at all:
 * reference counts, the reused context and the op names.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "Audio/CBlockBufferPool.h"
#include "Audio/CBlockBufferPoolSet.h"
#include "Audio/CDCDAWOpContext.h"
#include "Audio/Filters/CDCDAWBiquad.h"
#include "Audio/Filters/CDCDAWOpTable.h"

using qel::CBlockBufferPool;
using qel::CDCDAWBiquad;
using qel::CDCDAWBiquadState;
using qel::CDCDAWOpTable;

namespace {

using Coeffs = std::vector<double>;  // b0 b1 b2 a1 a2

// A low-pass and a band-pass near 1 kHz at 48 kHz, both stable.
const Coeffs kLow = {0.0039160766, 0.0078321532, 0.0039160766, -1.8153396, 0.83100393};
const Coeffs kBand = {0.0722300, -0.0561540, -0.0160760, -1.8952710, 0.9116180};
// These are the figures the peaking design test expects for 1000 Hz, gain 4 and bandwidth 1.
const Coeffs kPeak = {1.069394, -1.941250, 0.888578, -1.938074, 0.954796};

// The fixed seed makes runs repeatable, and equal arguments give equal noise. Tests that need two
// unrelated signals pass different seeds.
std::vector<double> whiteNoise(size_t n, unsigned seed = 7)
{
    std::mt19937 gen(seed);
    std::uniform_real_distribution<double> d(-1.0, 1.0);
    std::vector<double> x(n);
    for (double& v : x) v = d(gen);
    return x;
}

// One section run through the op table on pool buffers, as the IIR module runs it.
class Section {
public:
    // The sample rate travels in the op's scalar and the count is the number of coefficients. The
    // coefficient buffer is released right after init, so the section runs on what the state
    // holds.
    explicit Section(const Coeffs& k, double rate = 48000.0)
    {
        pool = set.getPool(0);
        state = CBlockBufferPool::acquire(pool, CDCDAWBiquadState::kStateSize);
        double* c = coefficients(k);
        qel::runOp(&set, CDCDAWOpTable::biquadInit(), 5, rate, state, c);
        CBlockBufferPool::release(c);
    }
    // The body of a destructor runs before the members are destroyed, so the state goes back while
    // the set and its pool still exist.
    ~Section() { CBlockBufferPool::release(state); }
    // A copy would hold the same state pointer and release it a second time.
    Section(const Section&) = delete;
    Section& operator=(const Section&) = delete;

    // The state lives in a plain buffer of doubles and is viewed through its struct. The reference
    // is writable, and one test uses that to transplant the filter history.
    CDCDAWBiquadState& s() { return *reinterpret_cast<CDCDAWBiquadState*>(state); }
    void update(const Coeffs& k)
    {
        // No rate is passed here; the glide length was settled by init.
        double* c = coefficients(k);
        qel::runOp(&set, CDCDAWOpTable::biquadUpdate(), 5, 0.0, state, c);
        CBlockBufferPool::release(c);
    }
    // Processes x in blocks of the given lengths (cycled), through `op`.
    std::vector<double> run(const std::vector<double>& x, std::vector<int> blocks = {512},
                            const qel::CDCDAWOpInfo* op = CDCDAWOpTable::biquadProcess())
    {
        std::vector<double> y;
        size_t at = 0;
        for (size_t b = 0; at < x.size(); ++b) {
            // The last block is cut to what is left. For 3000 samples in blocks of 512, 7, 1 and
            // 300, three rounds cover 2460, then 512, 7 and 1 follow, and the final block has 20
            // instead of 300. A length of 0 runs the op on nothing and moves on, so the list needs
            // at least one positive length or the loop never ends.
            const int n = int(std::min<size_t>(size_t(blocks[b % blocks.size()]), x.size() - at));
            // Pool sizes are in bytes, 8 for each double.
            double* in = CBlockBufferPool::acquire(pool, n * 8);
            double* out = CBlockBufferPool::acquire(pool, n * 8);
            std::copy(x.begin() + long(at), x.begin() + long(at) + n, in);
            // The process op takes its arguments as output, state, input.
            qel::runOp(&set, op, n, 0.0, out, state, in);
            y.insert(y.end(), out, out + n);
            CBlockBufferPool::release(in);
            CBlockBufferPool::release(out);
            at += size_t(n);
        }
        return y;
    }

    qel::CBlockBufferPoolSet set;
    CBlockBufferPool* pool = nullptr;
    double* state = nullptr;

private:
    // The caller owns the returned buffer and must release it; 40 bytes hold the five doubles.
    double* coefficients(const Coeffs& k)
    {
        double* c = CBlockBufferPool::acquire(pool, 40);
        std::copy(k.begin(), k.end(), c);
        return c;
    }
};

// Direct form I from the difference equation: an independent reference.
std::vector<double> reference(const Coeffs& k, const std::vector<double>& x)
{
    std::vector<double> y(x.size());
    double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
    for (size_t i = 0; i < x.size(); ++i) {
        // For an impulse through kBand the first output is 0.07223 and the second is -0.056154 +
        // 1.895271 * 0.07223 = 0.080741.
        y[i] = k[0] * x[i] + k[1] * x1 + k[2] * x2 - k[3] * y1 - k[4] * y2;
        // The older sample is moved before the newer one is overwritten; the other way round both
        // would hold x[i].
        x2 = x1;
        x1 = x[i];
        y2 = y1;
        y1 = y[i];
    }
    return y;
}

// The state keeps a1 and a2 with their signs turned: -1.895271 is stored as 1.895271. Negation is
// exact in floating point, so the comparison can be exact too.
void expectStored(const double* stored, const Coeffs& k)
{
    EXPECT_EQ(stored[0], k[0]);
    EXPECT_EQ(stored[1], k[1]);
    EXPECT_EQ(stored[2], k[2]);
    EXPECT_EQ(stored[3], -k[3]);
    EXPECT_EQ(stored[4], -k[4]);
}

TEST(DCDAWBiquad, GlideLengthIs25MillisecondsRoundedUp)
{
    // The length is the rate times 0.025, taken to the nearest sample and at least 1: 44100 gives
    // 1102.5 and so 1103, 22050 gives 551.25 and so 551, and 10 gives 0.25 but still 1.
    struct Row {
        double rate;
        int32_t n;
    } rows[] = {{44100, 1103}, {48000, 1200}, {96000, 2400}, {22050, 551}, {10, 1}, {0, 1}};
    for (const Row& r : rows) {
        Section s(kLow, r.rate);
        EXPECT_EQ(s.s().glideLength, r.n) << r.rate;
        EXPECT_EQ(s.s().remaining, 0);
    }
}

TEST(DCDAWBiquad, SteadySectionIsTheDifferenceEquation)
{
    const std::vector<double> x = whiteNoise(3000);
    for (const Coeffs& k : {kLow, kBand, kPeak}) {
        Section s(k);
        // The short blocks make the history cross many call boundaries. The section keeps two
        // history values where the reference keeps four samples, so the last digits may differ and
        // the check allows 1e-12.
        const std::vector<double> y = s.run(x, {512, 7, 1, 300});
        const std::vector<double> r = reference(k, x);
        for (size_t i = 0; i < x.size(); ++i) ASSERT_NEAR(y[i], r[i], 1e-12) << i;
    }
}

// The oscillator must follow 0.5 cos(n pi / N): the step needs the value before it, and
// taking the new one as "previous" leaves the fade stuck near its start.
TEST(DCDAWBiquad, GlideOscillatorFollowsTheRaisedCosine)
{
    Section s(kLow);
    const int32_t n = s.s().glideLength;
    s.update(kBand);
    const std::vector<double> x = whiteNoise(size_t(n));
    int done = 0;
    // The stops count from the start of the glide, and each run feeds just the samples since the
    // last stop. With n = 1200 they are 1, 300, 600 and 1199, and at 600 the oscillator has come
    // down from 0.5 to 0.
    for (int k : {1, n / 4, n / 2, n - 1}) {
        s.run(std::vector<double>(x.begin() + done, x.begin() + k), {512});
        done = k;
        EXPECT_NEAR(s.s().osc, 0.5 * std::cos(k * M_PI / n), 1e-9) << k;
        EXPECT_EQ(s.s().remaining, n - k);
    }
    s.run(std::vector<double>(x.begin() + done, x.end()));
    EXPECT_EQ(s.s().remaining, 0);
    expectStored(s.s().current, kBand);
}

TEST(DCDAWBiquad, UpdateFadesFromTheOldFilterToTheNewOne)
{
    const std::vector<double> warm = whiteNoise(700, 1);
    const std::vector<double> x = whiteNoise(3000, 2);
    Section gliding(kLow);
    Section old(kLow);
    // Both sections get the same warm-up, so their histories are equal when one of them starts to
    // glide.
    gliding.run(warm);
    old.run(warm);
    gliding.update(kBand);
    const int32_t n = gliding.s().glideLength;

    std::vector<double> y = gliding.run(std::vector<double>(x.begin(), x.begin() + n));
    const std::vector<double> yOld = old.run(std::vector<double>(x.begin(), x.begin() + n));
    // The first sample of the glide still belongs wholly to the old filter.
    EXPECT_DOUBLE_EQ(y[0], yOld[0]);
    EXPECT_NE(y[size_t(n) / 2], yOld[size_t(n) / 2]);
    // After the glide the section is exactly the new filter on its own history.
    expectStored(gliding.s().current, kBand);
    Section steady(kBand);
    // With the history copied over and the target coefficients in place, both sections do the same
    // arithmetic, so the outputs must match bit for bit.
    steady.s().w1 = gliding.s().w1;
    steady.s().w2 = gliding.s().w2;
    const std::vector<double> rest(x.begin() + n, x.end());
    EXPECT_EQ(gliding.run(rest), steady.run(rest));
}

TEST(DCDAWBiquad, UpdatesDuringAGlideWaitAndTheLastOneWins)
{
    Section s(kLow);
    const int32_t n = s.s().glideLength;
    s.update(kPeak);
    s.run(whiteNoise(100));
    s.update({9, 9, 9, 0, 0});  // replaced before the first glide ends
    s.update(kBand);
    EXPECT_TRUE(s.s().pending);
    // This finishes the first glide exactly on its last sample. The waiting coefficients become
    // the target at once, with the full length still to run.
    s.run(whiteNoise(size_t(n) - 100));
    expectStored(s.s().current, kPeak);
    expectStored(s.s().target, kBand);
    EXPECT_FALSE(s.s().pending);
    EXPECT_EQ(s.s().remaining, n);
    s.run(whiteNoise(size_t(n)));
    expectStored(s.s().current, kBand);
    EXPECT_EQ(s.s().remaining, 0);
}

TEST(DCDAWBiquad, GlidesAcrossBlocksGiveTheSameOutputAsOneBlock)
{
    const std::vector<double> x = whiteNoise(4000);
    auto runWith = [&](std::vector<int> blocks) {
        Section s(kLow);
        std::vector<double> y = s.run(std::vector<double>(x.begin(), x.begin() + 300), blocks);
        s.update(kBand);
        // These 600 samples are half of the 1200-sample glide, so the next update finds it still
        // running. The first glide ends at sample 1500 and the second at 2700, both well inside
        // the 4000.
        std::vector<double> more = s.run(std::vector<double>(x.begin() + 300, x.begin() + 900), blocks);
        s.update(kPeak);  // pending: starts when the first glide ends
        std::vector<double> rest = s.run(std::vector<double>(x.begin() + 900, x.end()), blocks);
        y.insert(y.end(), more.begin(), more.end());
        y.insert(y.end(), rest.begin(), rest.end());
        return y;
    };
    const std::vector<double> whole = runWith({4000});
    // The comparison is exact: where the blocks are cut must not change even the last bit.
    EXPECT_EQ(runWith({1}), whole);
    EXPECT_EQ(runWith({512, 37, 0, 1103}), whole);
}

TEST(DCDAWBiquad, GlideBetweenEqualCoefficientsChangesNothing)
{
    const std::vector<double> x = whiteNoise(2000);
    Section gliding(kPeak);
    Section steady(kPeak);
    gliding.update(kPeak);
    const std::vector<double> a = gliding.run(x);
    const std::vector<double> b = steady.run(x);
    for (size_t i = 0; i < x.size(); ++i) ASSERT_NEAR(a[i], b[i], 1e-12) << i;
}

// Each fixed numerator is the general kernel with that numerator, gliding included.
TEST(DCDAWBiquad, FixedShapeKernelsMatchTheGeneralKernel)
{
    // Both ends of each glide keep the shape its kernel assumes. The low-pass goes from 0.25, 0.5,
    // 0.25 to 0.5, 1, 0.5, and the symmetric one may move its middle coefficient freely, here from
    // -0.4 to -1.2.
    const double g = 0.25, h = -0.4;
    struct Row {
        void (*kernel)(qel::CDCDAWOpContext*);
        Coeffs from;
        Coeffs to;
    } rows[] = {
        {CDCDAWBiquad::processLowPass, {g, 2 * g, g, -1.8, 0.83}, {2 * g, 4 * g, 2 * g, -1.5, 0.6}},
        {CDCDAWBiquad::processHighPass, {g, -2 * g, g, -1.8, 0.83}, {2 * g, -4 * g, 2 * g, -1.5, 0.6}},
        {CDCDAWBiquad::processBandPass, {g, 0, -g, -1.8, 0.83}, {2 * g, 0, -2 * g, -1.5, 0.6}},
        {CDCDAWBiquad::processSymmetric, {g, h, g, -1.8, 0.83}, {2 * g, 3 * h, 2 * g, -1.5, 0.6}},
    };
    const std::vector<double> x = whiteNoise(3000);
    for (const Row& r : rows) {
        const qel::CDCDAWOpInfo fixed = {r.kernel, 3, 3, "fixed"};
        Section a(r.from);
        Section b(r.from);
        // The 100 samples before the update cover the steady path; of the 2900 after it, 1200
        // glide and 1700 are steady again.
        std::vector<double> ya = a.run(std::vector<double>(x.begin(), x.begin() + 100), {512}, &fixed);
        std::vector<double> yb = b.run(std::vector<double>(x.begin(), x.begin() + 100));
        a.update(r.to);
        b.update(r.to);
        const std::vector<double> ra = a.run(std::vector<double>(x.begin() + 100, x.end()), {512}, &fixed);
        const std::vector<double> rb = b.run(std::vector<double>(x.begin() + 100, x.end()));
        ya.insert(ya.end(), ra.begin(), ra.end());
        yb.insert(yb.end(), rb.begin(), rb.end());
        for (size_t i = 0; i < x.size(); ++i) ASSERT_NEAR(ya[i], yb[i], 1e-12) << i;
    }
}

// The kernel sees every argument with one more reference; afterwards the counts are back
// and the same op context serves the next run.
TEST(DCDAWOpTable, RunOpHoldsItsArgumentsAndRecyclesItsContext)
{
    struct Seen {
        int32_t refs[3];
        const void* context;
        int32_t count;
        double scalar;
    };
    // The kernel is a plain function pointer, so the lambda cannot capture anything and reports
    // through static storage.
    static Seen seen;
    const qel::CDCDAWOpInfo probe = {[](qel::CDCDAWOpContext* c) {
                                         for (int i = 0; i < 3; ++i) seen.refs[i] = CBlockBufferPool::refCount(c->data[i]);
                                         seen.context = c;
                                         seen.count = c->count;
                                         seen.scalar = c->scalar;
                                     },
                                     3, 3, "probe"};
    qel::CBlockBufferPoolSet set;
    CBlockBufferPool* pool = set.getPool(0);
    double* a = CBlockBufferPool::acquire(pool, 64);
    double* b = CBlockBufferPool::acquire(pool, 64);
    // The extra reference gives b a count of 2 outside the op and 3 inside, so the test can tell
    // an added reference from a fixed count.
    CBlockBufferPool::addRef(b);
    double* c = CBlockBufferPool::acquire(pool, 64);
    qel::runOp(&set, &probe, 17, 2.5, a, b, c);
    EXPECT_EQ(seen.refs[0], 2);
    EXPECT_EQ(seen.refs[1], 3);
    EXPECT_EQ(seen.count, 17);
    EXPECT_EQ(seen.scalar, 2.5);
    EXPECT_EQ(CBlockBufferPool::refCount(a), 1);
    EXPECT_EQ(CBlockBufferPool::refCount(b), 2);
    EXPECT_EQ(CBlockBufferPool::refCount(c), 1);
    const void* first = seen.context;
    qel::runOp(&set, &probe, 1, 0.0, a, b, c);
    EXPECT_EQ(seen.context, first);

    EXPECT_STREQ(CDCDAWOpTable::biquadInit()->name, "DCDAW_fltbiqi");
    EXPECT_STREQ(CDCDAWOpTable::biquadUpdate()->name, "DCDAW_fltbiqu");
    EXPECT_STREQ(CDCDAWOpTable::biquadProcess()->name, "DCDAW_fltbiqcommon");
    EXPECT_EQ(CDCDAWOpTable::biquadProcess()->argCount, 3);
    // b appears twice because it is held twice; after that the pool must have nothing outstanding.
    for (double* p : {a, b, b, c}) CBlockBufferPool::release(p);
    EXPECT_EQ(pool->outstanding, 0);
}

}  // namespace
