/*
 * Runs filter modules on channel 0 of a harness and looks inside their sections as well as at
 * their output. The fixture loads a generator array and hands the host four parameter stores.
 * Writing the stores and then making a module gives it its first design; a changed() call makes it
 * take up later values. Samples pass through run(), and the filter history carries over from one
 * call to the next. Coefficients, history and remaining glide samples are read straight from the
 * state bytes, which exist only while the module has sections.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "../ProcessDefTestSupport.h"
#include "Audio/Filters/CAudioFilterGenArray.h"
#include "Audio/Filters/CAudioFilterMagnusGen.h"
#include "Audio/Filters/CAudioFilterParams.h"
#include "Audio/Filters/CDCDAWBiquad.h"
#include "Audio/Processes/CModFilterIIRModule.h"
#include "ModuleHarness.h"

using qel::CDCDAWBiquadState;
using qel::CModFilterIIRModule;
using qeltest::ModuleHarness;

namespace {

// The shipped arrangement: a pass-through at index 0, the band-pass with gain at index 1.
const char* kDefs = R"(<defs><core:object name="iir">
  <audio:fltgen-bypass name="bypass"/>
  <audio:fltgen-magnus name="bp" type="3"/>
  <audio:fltgen-magnus name="peak" type="0"/>
  <audio:fltgen-array name="bpfilter">
    <audio:fltgen-array-item name="i0" index="0" fltgen="shared::iir.bypass"/>
    <audio:fltgen-array-item name="i1" index="1" fltgen="shared::iir.bp"/>
    <audio:fltgen-array-item name="i6" index="6" fltgen="shared::iir.peak"/>
  </audio:fltgen-array>
  <test:proc name="filter" gen-array="/iir.bpfilter">
    <audio:param-alloc param-name="index" index="0"/>
    <audio:param-alloc param-name="freq" index="1"/>
    <audio:param-alloc param-name="gain" index="2"/>
    <audio:param-alloc param-name="bw" index="3"/>
  </test:proc>
  <test:proc name="reserved" gen-array="/iir.bpfilter">
    <audio:param-alloc param-name="index" index="0"/>
    <audio:param-alloc param-name="count" index="1"/>
    <audio:param-alloc param-name="points" index="2"/>
  </test:proc>
  <test:proc name="lost" gen-array="/iir.nowhere">
    <audio:param-alloc param-name="index" index="0"/>
  </test:proc>
</core:object></defs>)";

class ModFilterIIRModuleTest : public qeltest::GraphDefFixture {
protected:
    void SetUp() override
    {
        GraphDefFixture::SetUp();
        ASSERT_EQ(load(kDefs), "");
        h = std::make_unique<ModuleHarness>();
        h->setChannels({0});
        processName = "plugin.modMain.modVIRN.modFilter";
        h->host.name = &processName;
        h->host.def = definition("iir.filter");
        // Store i goes into the slot that the param-alloc entries of "filter" name: 0 index, 1
        // freq, 2 gain, 3 bw. The host gets raw pointers, so the stores must outlive the harness.
        for (int32_t i = 0; i < 4; ++i) h->host.params[i] = stores[size_t(i)].get();
    }
    void TearDown() override
    {
        // The harness goes before the base fixture is torn down, as its host was given a loaded
        // definition and the addresses of the stores.
        h.reset();
        GraphDefFixture::TearDown();
    }
    CModFilterIIRModule* make(double rate = 48000.0) { return h->add<CModFilterIIRModule>(0, rate); }
    // Writes all four stores but notifies no module. A module made afterwards designs from these
    // values; one that exists already is told through ModuleHarness::changed().
    void set(double index, double freq, double gain = 1.0, double bw = 1.0)
    {
        const double v[] = {index, freq, gain, bw};
        for (size_t i = 0; i < 4; ++i) qeltest::setValue(*stores[i], v[i]);
    }
    // Views the raw state bytes of section j as a biquad state. j must be below stateCount(), so
    // there is nothing to look at while a module is bypassed.
    static const CDCDAWBiquadState& state(const CModFilterIIRModule* m, int32_t j = 0)
    {
        return *reinterpret_cast<const CDCDAWBiquadState*>(m->states[j].state);
    }
    std::vector<double> run(CModFilterIIRModule* m, const std::vector<double>& x)
    {
        h->feed({x});
        return h->run(m, int32_t(x.size()));
    }

    // Built with the fixture object, so they exist before SetUp takes their addresses. The start
    // values are index 0, freq 1000, gain 1 and bw 1.
    std::vector<std::unique_ptr<qel::CAudioParamStorage>> stores = [] {
        std::vector<std::unique_ptr<qel::CAudioParamStorage>> s;
        for (double v : {0.0, 1000.0, 1.0, 1.0}) s.push_back(qeltest::storeOf({{v}}));
        return s;
    }();
    std::unique_ptr<ModuleHarness> h;
    qel::CString processName;
};

// The phase starts at zero on each call, so a continuous signal has to be made in one call and cut
// into blocks afterwards.
std::vector<double> sineWave(double freq, double rate, int n)
{
    std::vector<double> x(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) x[size_t(i)] = std::sin(2 * M_PI * freq * i / rate);
    return x;
}

// Amplitude of the component at `freq` over the last `n` samples (a whole number of cycles).
double amplitude(const std::vector<double>& y, double freq, double rate, int n)
{
    // Correlates with cosine and sine, so the phase shift of the filters does not matter. Over
    // whole cycles a component of amplitude A gives hypot(re, im) = A * n / 2, hence the factor 2
    // / n. At 150 Hz and 48 kHz a cycle is 320 samples, and 24000 samples hold 75 of them. y needs
    // at least n samples, or start wraps around.
    double re = 0, im = 0;
    const size_t start = y.size() - size_t(n);
    for (int i = 0; i < n; ++i) {
        const double phase = 2 * M_PI * freq * double(start + size_t(i)) / rate;
        re += y[start + size_t(i)] * std::cos(phase);
        im += y[start + size_t(i)] * std::sin(phase);
    }
    return 2.0 * std::hypot(re, im) / n;
}

TEST_F(ModFilterIIRModuleTest, IndexZeroPassesTheInputBufferItself)
{
    set(0, 1000);
    CModFilterIIRModule* m = make();
    EXPECT_EQ(m->stateCount(), 0);
    const std::vector<double> x = sineWave(440, 48000, 64);
    EXPECT_EQ(run(m, x), x);
    // Equal samples could also come from a copy; comparing the pointers shows that the buffer
    // itself was handed on.
    EXPECT_EQ(h->lastOutput, h->host.mainPort->slots[0].buffer);
}

// Three filter stages in series, as the band stack runs them: the measured response is the
// product of the designed sections' analytic responses.
TEST_F(ModFilterIIRModuleTest, CascadeFollowsTheAnalyticResponseOfItsSections)
{
    const double rate = 48000;
    struct Band {
        double freq, gain, bw;
    } bands[] = {{1000, 2.0, 1.0}, {3000, 0.5, 2.0}, {400, 1.0, 3.0}};
    std::vector<CModFilterIIRModule*> stages;
    for (const Band& b : bands) {
        set(1, b.freq, b.gain, b.bw);
        // The stages share the same stores, so each one must be made while the values of its own
        // band are in them.
        stages.push_back(make(rate));
        ASSERT_EQ(stages.back()->sectionCount(), 1);
    }
    for (double f : {150.0, 500.0, 1000.0, 2250.0, 6000.0}) {
        SCOPED_TRACE(f);
        std::vector<double> y = sineWave(f, rate, 48000);
        for (CModFilterIIRModule* m : stages) {
            std::vector<double> out;
            // The second of signal passes in 100 blocks of 480, so the history has to survive the
            // block borders. The length must stay a multiple of 480, or the last chunk would read
            // past the end of y.
            for (size_t at = 0; at < y.size(); at += 480) {
                const std::vector<double> chunk(y.begin() + long(at), y.begin() + long(at) + 480);
                const std::vector<double> filtered = run(m, chunk);
                out.insert(out.end(), filtered.begin(), filtered.end());
            }
            y = out;
        }
        double analytic = 1.0;
        for (CModFilterIIRModule* m : stages) analytic *= m->sections[0]->magnitudeAt(f, rate);
        // The stages are not reset between frequencies. Measuring only the last 24000 samples
        // gives the old history and the onset of the sine half a second to die away.
        const double measured = amplitude(y, f, rate, 24000);
        EXPECT_NEAR(20 * std::log10(measured), 20 * std::log10(analytic), 0.01);
    }
}

TEST_F(ModFilterIIRModuleTest, ChangedDesignValuesGlideOver25Milliseconds)
{
    for (double rate : {48000.0, 44100.0}) {
        SCOPED_TRACE(rate);
        set(1, 1000);
        CModFilterIIRModule* m = make(rate);
        // 25 ms are 1200 samples at 48 kHz and 1102.5 at 44.1 kHz, which is expected to round up
        // to 1103.
        const int32_t n = rate == 48000.0 ? 1200 : 1103;
        run(m, sineWave(500, rate, 256));
        EXPECT_EQ(state(m).remaining, 0);
        const std::vector<double> before(state(m).current, state(m).current + 5);
        qeltest::setValue(*stores[1], 2000);
        ModuleHarness::changed(m);
        EXPECT_EQ(state(m).remaining, n);
        // A change moves only the target: the coefficients in use stay as they were until samples
        // are processed.
        EXPECT_EQ(std::vector<double>(state(m).current, state(m).current + 5), before);
        run(m, sineWave(500, rate, n - 1));
        EXPECT_EQ(state(m).remaining, 1);
        run(m, sineWave(500, rate, 1));
        EXPECT_EQ(state(m).remaining, 0);
        // The equality is exact: the last step has to land on the design itself, not on a sum of
        // rounded increments. The state keeps the denominator values with the opposite sign, from
        // slot 3 on.
        EXPECT_EQ(state(m).current[0], m->sections[0]->numerator[0]);
        EXPECT_EQ(state(m).current[3], -m->sections[0]->denominator[0]);
        // An update that changes nothing designs nothing.
        ModuleHarness::changed(m);
        EXPECT_EQ(state(m).remaining, 0);
    }
}

// A reset of the host restarts every section: zero history, the current design, no glide,
// the glide length of the rate now in force.
TEST_F(ModFilterIIRModuleTest, PrepareRestartsEverySection)
{
    set(1, 1000);
    CModFilterIIRModule* m = make(48000);
    run(m, sineWave(1000, 48000, 512));
    qeltest::setValue(*stores[1], 1500);
    ModuleHarness::changed(m);
    run(m, sineWave(1000, 48000, 100));
    // 100 of the 1200 glide samples have run, so prepare() really has a glide to cut short.
    ASSERT_GT(state(m).remaining, 0);
    m->sampleRate = 44100;
    m->prepare();
    EXPECT_EQ(state(m).remaining, 0);
    EXPECT_EQ(state(m).w1, 0.0);
    EXPECT_EQ(state(m).w2, 0.0);
    EXPECT_EQ(state(m).glideLength, 1103);
    EXPECT_EQ(state(m).current[0], m->sections[0]->numerator[0]);
    EXPECT_EQ(state(m).current[4], -m->sections[0]->denominator[1]);
}

TEST_F(ModFilterIIRModuleTest, AnotherGeneratorStartsAfreshWithoutAGlide)
{
    set(1, 1000);
    CModFilterIIRModule* m = make();
    run(m, sineWave(1000, 48000, 512));
    // Makes sure there is history to lose; otherwise the zeros checked after the return to index 1
    // would prove nothing.
    EXPECT_NE(state(m).w1, 0.0);
    qeltest::setValue(*stores[0], 0);
    ModuleHarness::changed(m);
    EXPECT_EQ(m->stateCount(), 0);
    run(m, sineWave(1000, 48000, 512));
    qeltest::setValue(*stores[0], 1);
    ModuleHarness::changed(m);
    ASSERT_EQ(m->stateCount(), 1);
    EXPECT_EQ(state(m).remaining, 0);
    EXPECT_EQ(state(m).w1, 0.0);
    EXPECT_EQ(state(m).w2, 0.0);
    // The same output as a filter made with these values.
    set(1, 1000);
    CModFilterIIRModule* fresh = make();
    const std::vector<double> x = sineWave(700, 48000, 300);
    EXPECT_EQ(run(m, x), run(fresh, x));
}

TEST_F(ModFilterIIRModuleTest, FrequencyAboveHalfTheRateKeepsThePreviousFilter)
{
    set(1, 1000);
    CModFilterIIRModule* m = make(32000);
    const std::vector<double> before(state(m).current, state(m).current + 5);
    // 21000 Hz is above 16000, half the rate of 32000, so no new design is possible and the update
    // must leave the coefficients alone and start no glide.
    qeltest::setValue(*stores[1], 21000);
    ModuleHarness::changed(m);
    ASSERT_EQ(m->stateCount(), 1);
    EXPECT_EQ(state(m).remaining, 0);
    EXPECT_EQ(std::vector<double>(state(m).current, state(m).current + 5), before);
    // Without a previous filter the channel stays unchanged.
    set(1, 21000);
    CModFilterIIRModule* none = make(32000);
    EXPECT_EQ(none->stateCount(), 0);
    const std::vector<double> x = sineWave(100, 32000, 16);
    EXPECT_EQ(run(none, x), x);
}

TEST_F(ModFilterIIRModuleTest, IndexIsRoundedAndGapsPassTheSignal)
{
    // 0.5 rounds to 1 and 1.5 to 2, while 1.49 stays at 1 and -0.4 becomes 0. The array holds 0, 1
    // and 6, so 2 and 5 are gaps and -7 lies outside, yet genIndex keeps the rounded number in
    // these cases too.
    struct Row {
        double index;
        int32_t genIndex;
        bool filters;
    } rows[] = {{-0.4, 0, false}, {0.5, 1, true}, {1.49, 1, true}, {1.5, 2, false},
                {5, 5, false},    {6, 6, true},  {-7, -7, false}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.index);
        set(r.index, 1000);
        CModFilterIIRModule* m = make();
        EXPECT_EQ(m->genIndex, r.genIndex);
        EXPECT_EQ(m->stateCount() > 0, r.filters);
        const std::vector<double> x = sineWave(3000, 48000, 32);
        EXPECT_EQ(run(m, x) == x, !r.filters);
    }
}

TEST_F(ModFilterIIRModuleTest, WhatItCannotDesignLeavesTheChannelUnchanged)
{
    // Only reserved names: no design values, so the generator finds no "freq".
    h->host.def = definition("iir.reserved");
    set(1, 1000);
    // Index 1 selects a real band-pass, so it is the missing design values and not the choice of
    // generator that prevent a design.
    CModFilterIIRModule* reserved = make();
    EXPECT_EQ(reserved->valueSlots.count(), 0);
    EXPECT_EQ(reserved->stateCount(), 0);

    // A design value without values: the module never designs.
    h->host.def = definition("iir.filter");
    auto empty = std::make_unique<qel::CAudioParamStorage>();
    h->host.params[3] = empty.get();
    CModFilterIIRModule* waiting = make();
    EXPECT_EQ(waiting->stateCount(), 0);
    ModuleHarness::changed(waiting);
    EXPECT_EQ(waiting->stateCount(), 0);
    // Puts the fixture's store back, since the local one ends with this test body while the
    // harness lives on until TearDown.
    h->host.params[3] = stores[3].get();

    // A generator array that does not exist: logged once, bypassed for good.
    h->host.def = definition("iir.lost");
    // Has to exist before make(), because the lookup and its messages happen while the module is
    // being made.
    qeltest::CCaptureConsole log;
    CModFilterIIRModule* lost = make();
    // The lookup's own error first, then the module's line.
    ASSERT_GE(log.lines.size(), 2u);
    EXPECT_NE(log.lines.front().find("/iir.nowhere"), std::string::npos);
    EXPECT_EQ(log.lines.back(), "The 'gen-array' '/iir.nowhere' not found. // plugin.modMain.modVIRN.modFilter");
    EXPECT_EQ(lost->genArray, nullptr);
    const std::vector<double> x = sineWave(3000, 48000, 32);
    EXPECT_EQ(run(lost, x), x);
}

}  // namespace
