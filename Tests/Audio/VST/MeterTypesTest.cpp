// The output meter's 14 types against what their names promise, read as the editor reads them:
// every level-meter record of an instance fed a tone, block by block. Steady sines, 5 kHz tone
// bursts and a tone switched on and off, with the expected readings taken from the definitions
// the types are named after: IEC 60268-10 type I for the PPM (a sine reads its peak; bursts of
// 10, 5 and 3 ms read -1, -2 and -4 dB; 20 dB return in 1.5 s), IEC 60268-17 for the VU (a
// second-order movement: 99 % of the reading in 300 ms, 1 to 1.5 % overshoot), AES17 for the RMS
// readings (a sine's RMS, or its peak for the AES17 type), EBU Tech 3341 (through the reference
// meter libebur128) for the loudness types.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#ifdef QEL_HAVE_EBUR128
#include <ebur128.h>
#endif

#include "Audio/CAudioEnv.h"
#include "Audio/CAudioParamInfo.h"
#include "Audio/CAudioVizCollector.h"
#include "Audio/CAudioVizDataMeter.h"
#include "Core/CSpinLock.h"
#include "PublishedReadings.h"
#include "WrapperTestSupport.h"

// Named, not anonymous: the test programs compile as unity builds.
namespace meterTypesTest {

using namespace qeltest;

const char* const kMeterType = "plugin.modMain.modVIRN.outmeter-type";
const char* const kLevelMeter = "plugin.modMain.modMeterOut";
constexpr int kBlock = 512;
// A -20 dBFS sine (peak) throughout.
constexpr double kLevelDb = -20.0;

enum class Law { Rms, Peak, Ppm, Vu, Loudness };

struct MeterType {
    const char* name;
    Law law;
    // A steady sine of peak 0 dBFS reads this (dB; loudness types: their gain against the
    // loudness in LUFS).
    double offset;
    // Rms: 99 % of the power in this time (s); Peak, Ppm: the return time of 20 dB (s); Vu:
    // 99 % of the reading in this time; Loudness: the window.
    double time;
    // Rms: the release's 20 dB time (0: the average falls as it rises).
    double release;
};

// In the order of the type list. The RMS types without times of their own take the user's
// integration and release times, 100 ms and 500 ms by default. The K-system and the VU read a
// sine's peak (AES17) against their zero: -20, -14, -12 and -18 dBFS.
const MeterType kTypes[] = {
    {"RMS", Law::Rms, -3.0103, 0.1, 0.5},
    {"RMS AES17", Law::Rms, 0.0, 0.1, 0.5},
    {"Peak", Law::Peak, 0.0, 1.7, 0.0},
    {"VU", Law::Vu, 18.0, 0.3, 0.0},
    {"PPM", Law::Ppm, 0.0, 1.5, 0.0},
    {"K-20", Law::Rms, 20.0, 0.6, 0.0},
    {"K-14", Law::Rms, 14.0, 0.6, 0.0},
    {"K-12", Law::Rms, 12.0, 0.6, 0.0},
    {"EBU R128 Momentary", Law::Loudness, 23.0, 0.4, 0.0},
    {"EBU R128 Short-term", Law::Loudness, 23.0, 3.0, 0.0},
    {"LUFS Momentary", Law::Loudness, 0.0, 0.4, 0.0},
    {"LUFS Short-term", Law::Loudness, 0.0, 3.0, 0.0},
    {"ATSC A/85", Law::Loudness, 24.0, 3.0, 0.0},
    {"Slow RMS", Law::Rms, -3.0103, 3.0, 0.0},
};

double db(double amplitude) { return 20.0 * std::log10(std::max(amplitude, 1e-15)); }

// With QEL_METER_TABLE set, each measured figure and its expectation on a line of its own (the
// README's table of the types comes from these).
void note(const std::string& what, double reading, double expected)
{
    if (std::getenv("QEL_METER_TABLE")) std::printf("figure | %s | %.3f | %.2f\n", what.c_str(), reading, expected);
}

// One record as the editor gets it: the end of the period it measured (stream time, s), the
// period's length, the level and the peak marker.
struct Reading {
    double end = 0.0;
    double period = 0.0;
    double level = 0.0;
    double peak = 0.0;
};

// A mono signal fed to both inputs; `onset` is where its event lies (s from its start).
struct Signal {
    std::vector<double> samples;
    double onset = 0.0;
};

Signal tone(double rate, double seconds, double hz, double silenceBefore = 0.0, double silenceAfter = 0.0,
            double levelDb = kLevelDb)
{
    Signal s;
    const size_t lead = size_t(std::lround(silenceBefore * rate)), n = size_t(std::lround(seconds * rate));
    s.samples.assign(lead + n + size_t(std::lround(silenceAfter * rate)), 0.0);
    const double a = std::pow(10.0, levelDb / 20.0);
    for (size_t i = 0; i < n; ++i) s.samples[lead + i] = a * std::sin(2.0 * M_PI * hz * double(i) / rate);
    s.onset = double(lead) / rate;
    return s;
}

// IEC 60268-17's movement: a second-order system whose step response first reaches 99 % at
// `t99` and overshoots by `overshoot`; the response to a unit step at 0, at t.
struct Movement {
    double zeta = 0.0;
    double omega = 0.0;
    Movement(double t99, double overshoot)
    {
        const double l = std::log(overshoot);
        zeta = -l / std::sqrt(M_PI * M_PI + l * l);
        // The first crossing of 0.99 lies before the first peak, at omega t = pi / sqrt(1 - zeta^2).
        double lo = 0.0, hi = M_PI / std::sqrt(1.0 - zeta * zeta);
        for (int i = 0; i < 200; ++i) {
            const double mid = 0.5 * (lo + hi);
            (unit(mid) < 0.99 ? lo : hi) = mid;
        }
        omega = lo / t99;
    }
    double unit(double x) const
    {
        const double d = std::sqrt(1.0 - zeta * zeta);
        return 1.0 - std::exp(-zeta * x) * (std::cos(d * x) + zeta / d * std::sin(d * x));
    }
    double step(double t) const { return t <= 0.0 ? 0.0 : unit(omega * t); }
    // The highest reading of a burst of `length` s, against the steady one.
    double burst(double length) const
    {
        double top = 0.0;
        for (double t = 0.0; t < length + 2.0; t += 1e-5) top = std::max(top, step(t) - step(t - length));
        return top;
    }
};

class MeterTypesTest : public ::testing::Test {
protected:
    void start(double rate)
    {
        instance = makeInstance(2, 2, {"L", "R"}, {}, rate);
        ASSERT_NE(instance, nullptr);
        this->rate = rate;
        viz = instance->vizCollector();
        viz->addOwnListener(viz->getVizEntry(qel::CString(kLevelMeter)));
        type = instance->collector()->getParam(qel::CString(kMeterType));
        ASSERT_NE(type, nullptr);
        qel::CAudioParamLock lock(type, nullptr);
        ASSERT_NE(type->info(), nullptr);
        const qel::CStringArray& names = type->info()->stateNames;
        ASSERT_EQ(names.count(), int(std::size(kTypes)));
        for (int i = 0; i < names.count(); ++i) {
            const std::string full = text(names[i]);
            EXPECT_EQ(full.substr(0, full.find(';')), kTypes[i].name);
        }
    }

    double streamTime()
    {
        qel::CAudioEnv* env = instance->env();
        qel::CSpinLock::CGuard guard(env->lock);
        return env->time;
    }

    void feed(const std::vector<double>& samples, std::vector<Reading>* out)
    {
        HostBuffers in(2, kBlock, false, false), outBuffers(2, kBlock, false, false);
        for (size_t at = 0; at < samples.size(); at += kBlock) {
            const int32_t n = int32_t(std::min<size_t>(kBlock, samples.size() - at));
            for (int32_t j = 0; j < n; ++j) {
                in.set(0, j, samples[at + size_t(j)]);
                in.set(1, j, samples[at + size_t(j)]);
            }
            instance->processBlock(in.data(), outBuffers.data(), n);
            instance->idle();
            const bool read = host::PublishedReadings::readRecords(viz, [&](const qel::CString& name, const qel::CAudioVizData& r) {
                const auto* meter = dynamic_cast<const qel::CAudioVizDataMeter*>(&r);
                if (!out || !meter || r.channel != 0 || std::string(name.cstr()) != kLevelMeter) return;
                Reading reading;
                reading.end = r.time;  // made whole below, once the period is known
                reading.level = meter->value1;
                reading.peak = meter->value2;
                out->push_back(reading);
            });
            ASSERT_TRUE(read);
        }
    }

    // The records of the type for the signal, times from the signal's start: the meter
    // restarted before it (another type of other times for a block, then this one) and a little
    // silence.
    std::vector<Reading> measure(int typeIndex, const Signal& signal)
    {
        const std::vector<double> silence(size_t(0.2 * rate), 0.0);
        const int other = kTypes[typeIndex].law == Law::Ppm ? 3 : 4;
        type->setDouble(0, nullptr, nullptr, double(other));
        feed(std::vector<double>(kBlock, 0.0), nullptr);
        type->setDouble(0, nullptr, nullptr, double(typeIndex));
        feed(silence, nullptr);
        const double t0 = streamTime();
        std::vector<Reading> records;
        feed(signal.samples, &records);
        // A record is stamped with the middle of its period; the periods follow each other.
        EXPECT_GE(records.size(), 2u);
        for (size_t i = 0; records.size() >= 2 && i < records.size(); ++i) {
            const double mid = records[i].end;
            records[i].period = i + 1 < records.size() ? records[i + 1].end - mid : mid - records[i - 1].end;
        }
        for (Reading& r : records) r.end += 0.5 * r.period - t0;
        return records;
    }

    std::unique_ptr<CTestWrapper> instance;
    double rate = 0.0;
    qel::CAudioVizCollector* viz = nullptr;
    qel::CAudioParamEntry* type = nullptr;
};

// Lowest and highest reading (dB) of the records whose period ends within [from, to] s.
std::pair<double, double> range(const std::vector<Reading>& records, double from, double to, bool peak = false)
{
    double lo = HUGE_VAL, hi = -HUGE_VAL;
    for (const Reading& r : records)
        if (r.end >= from && r.end <= to) {
            lo = std::min(lo, db(peak ? r.peak : r.level));
            hi = std::max(hi, db(peak ? r.peak : r.level));
        }
    return {lo, hi};
}

#ifdef QEL_HAVE_EBUR128
// The reference meter's loudness (LUFS) of a mono signal over the window ending with it.
double referenceLoudness(const std::vector<double>& samples, double rate, double window)
{
    ebur128_state* st = ebur128_init(1, unsigned(rate), EBUR128_MODE_M | EBUR128_MODE_S);
    if (!st) return std::nan("");
    ebur128_add_frames_double(st, samples.data(), samples.size());
    double v = std::nan("");
    if (window < 1.0)
        ebur128_loudness_momentary(st, &v);
    else
        ebur128_loudness_shortterm(st, &v);
    ebur128_destroy(&st);
    return v;
}
#endif

// When the readings cross `threshold` after `from` s (the time from there), interpolated
// between records in the space `g` makes straight. A record holds the highest level of its
// period: on a rise the one at its end, on a fall the one at its start; a loudness reading is
// its window's at the period's end (`atEnd`). NaN when they do not cross.
double crossing(const std::vector<Reading>& records, double from, bool rising, double threshold,
                const std::function<double(double)>& g, bool atEnd = false)
{
    double lastTime = std::nan(""), lastValue = 0.0;
    for (const Reading& r : records) {
        const double t = rising || atEnd ? r.end : r.end - r.period;
        const double v = g(r.level);
        if (t >= from && !std::isnan(lastTime) &&
            (rising ? lastValue < threshold && v >= threshold : lastValue > threshold && v <= threshold))
            return lastTime + (threshold - lastValue) / (v - lastValue) * (t - lastTime) - from;
        lastTime = t;
        lastValue = v;
    }
    return std::nan("");
}

// Steady sines read what each type's definition gives, from 20 Hz (PPM: 31.5 Hz) to 20 kHz,
// record after record (no ripple of the tone shows), and the level never rises above its own
// peak marker.
TEST_F(MeterTypesTest, SteadySinesReadAsTheirTypesDefine)
{
    const double frequencies[] = {20.0, 31.5, 50.0, 100.0, 1000.0, 5000.0, 10000.0, 20000.0};
    for (const double r : {44100.0, 48000.0, 96000.0}) {
        start(r);
        if (HasFatalFailure()) return;
        for (int t = 0; t < int(std::size(kTypes)); ++t) {
            const MeterType& mt = kTypes[t];
            // Settled within 0.01 dB: 4.5 s for the 3-s times, 1.5 s for the others.
            const double seconds = mt.time >= 3.0 && mt.law != Law::Peak ? 4.5 : 1.5;
            for (const double hz : frequencies) {
                // The PPM's range starts at 31.5 Hz; the VU's ends at 10 kHz, above which its
                // rectified average depends on where the samples fall on the tone.
                if ((mt.law == Law::Ppm && hz < 31.5) || (mt.law == Law::Vu && hz > 10000.0)) continue;
                const Signal s = tone(r, seconds, hz);
                const std::vector<Reading> records = measure(t, s);
                const auto [lo, hi] = range(records, seconds - 0.5, seconds);
                double expected = kLevelDb + mt.offset, below = 0.05, above = 0.05;
                if (mt.law == Law::Peak) below = above = 0.1;
                if (mt.law == Law::Vu) below = above = 0.1;
                if (mt.law == Law::Ppm) {
                    below = 0.2;
                    above = 0.01;  // never above the sine's peak
                }
                if (mt.law == Law::Loudness) {
#ifdef QEL_HAVE_EBUR128
                    expected = referenceLoudness(s.samples, r, mt.time) + mt.offset;
                    below = above = 0.1;
#else
                    continue;
#endif
                }
                const std::string what = std::string(mt.name) + " at " + std::to_string(hz) + " Hz, " + std::to_string(r) + " Hz";
                note(what + " (lowest)", lo, expected);
                note(what + " (highest)", hi, expected);
                EXPECT_GE(lo, expected - below) << what << ": lowest reading, expected " << expected;
                EXPECT_LE(hi, expected + above) << what << ": highest reading, expected " << expected;
                // The PPM from the tone's start, the others once it is settled: an abrupt low tone
                // reads high for a moment on the RMS types while the all-pass chains settle; the
                // VU's movement overshoots its peak marker by its 1 to 1.5 % while it rises, and
                // follows the ripple of its rectified average by 0.02 dB at 20 Hz.
                const double margin = mt.law == Law::Vu ? 0.05 : 0.01;
                if (mt.law != Law::Loudness)
                    for (const Reading& rec : records)
                        if (rec.end > (mt.law == Law::Ppm ? 0.05 : seconds - 0.5) && db(rec.level) > db(rec.peak) + margin) {
                            ADD_FAILURE() << what << ": level " << db(rec.level) << " above its peak marker " << db(rec.peak)
                                          << " at " << rec.end << " s";
                            break;
                        }
            }
        }
    }
}

// 5 kHz bursts of 10, 5 and 3 ms against the same tone held: a PPM reads them 1, 2 and 4 dB
// down; an RMS type by its average's time; a sample-peak meter reads their peak; a VU by its
// movement; a loudness type by the part of its window they fill.
TEST_F(MeterTypesTest, TonesBurstsReadAsTheirTypesDefine)
{
    for (const double r : {44100.0, 48000.0, 96000.0}) {
        start(r);
        if (HasFatalFailure()) return;
        for (int t = 0; t < int(std::size(kTypes)); ++t) {
            const MeterType& mt = kTypes[t];
            const double seconds = mt.time >= 3.0 && mt.law != Law::Peak ? 4.5 : 1.5;
            const auto held = range(measure(t, tone(r, seconds, 5000.0)), seconds - 0.3, seconds);
            const double steady = 0.5 * (held.first + held.second);
            for (const double ms : {10.0, 5.0, 3.0}) {
                const Signal s = tone(r, ms / 1000.0, 5000.0, 0.1, std::max(mt.time, 0.5) + 0.5);
                const std::vector<Reading> records = measure(t, s);
                double top = -HUGE_VAL;
                for (const Reading& rec : records) top = std::max(top, db(rec.level));
                const double burst = ms / 1000.0;
                double lo = 0.0, hi = 0.0;
                switch (mt.law) {
                    case Law::Rms: {
                        const double expected = 10.0 * std::log10(1.0 - std::exp(-burst * std::log(100.0) / mt.time));
                        lo = expected - 0.15;
                        hi = expected + 0.15;
                        break;
                    }
                    case Law::Peak:
                        lo = -0.1;
                        hi = 0.1;
                        break;
                    case Law::Ppm: {
                        const double expected = ms == 10.0 ? -1.0 : ms == 5.0 ? -2.0 : -4.0;
                        const double tolerance = ms == 3.0 ? 1.0 : 0.5;
                        lo = expected - tolerance;
                        hi = expected + tolerance;
                        break;
                    }
                    case Law::Vu: {
                        // Anywhere in the band the standard's tolerances leave.
                        lo = HUGE_VAL;
                        hi = -HUGE_VAL;
                        for (const double t99 : {0.27, 0.33})
                            for (const double overshoot : {0.01, 0.015}) {
                                const double v = db(Movement(t99, overshoot).burst(burst));
                                lo = std::min(lo, v - 0.1);
                                hi = std::max(hi, v + 0.1);
                            }
                        break;
                    }
                    case Law::Loudness: {
                        const double expected = 10.0 * std::log10(burst / mt.time);
                        lo = expected - 0.2;
                        hi = expected + 0.2;
                        break;
                    }
                }
                const std::string what = std::string(mt.name) + ", " + std::to_string(int(ms)) + " ms at " + std::to_string(r) + " Hz";
                note(what + " burst against steady", top - steady, 0.5 * (lo + hi));
                EXPECT_GE(top - steady, lo) << what << " (steady " << steady << " dB)";
                EXPECT_LE(top - steady, hi) << what << " (steady " << steady << " dB)";
            }
        }
    }
}

// A 1 kHz square wave of -20 dBFS: the RMS types read its RMS (its peak), the VU its full-wave
// average made to read a sine's RMS (so 0.91 dB above its RMS), the PPM its peak.
TEST_F(MeterTypesTest, SquareWaveReadsByEachDetectorsLaw)
{
    start(48000.0);
    if (HasFatalFailure()) return;
    Signal square = tone(48000.0, 1.5, 1000.0);
    for (double& v : square.samples) v = v > 0.0 ? 0.1 : v < 0.0 ? -0.1 : 0.0;
    struct Case {
        int type;
        double expected, below, above;
    } cases[] = {
        {0, -20.0, 0.05, 0.05},                                   // RMS
        {1, -20.0 + 3.01, 0.05, 0.05},                           // RMS AES17
        {3, -20.0 + 20.0 * std::log10(M_PI / (2.0 * std::sqrt(2.0))) + 21.01, 0.1, 0.1},  // VU
        {4, -20.0, 0.2, 0.01},                                    // PPM
    };
    for (const Case& c : cases) {
        const auto [lo, hi] = range(measure(c.type, square), 1.0, 1.5);
        note(std::string(kTypes[c.type].name) + " 1 kHz square wave", hi, c.expected);
        EXPECT_GE(lo, c.expected - c.below) << kTypes[c.type].name;
        EXPECT_LE(hi, c.expected + c.above) << kTypes[c.type].name;
    }
}

// A 1 kHz tone switched on and, once settled, off: each type rises and falls in its defined
// times (within 10 %); the VU overshoots by 1 to 1.5 %.
TEST_F(MeterTypesTest, StepOnAndOffFollowTheTypesBallistics)
{
    start(48000.0);
    if (HasFatalFailure()) return;
    for (int t = 0; t < int(std::size(kTypes)); ++t) {
        const MeterType& mt = kTypes[t];
        const double on = mt.law == Law::Loudness || mt.law == Law::Rms ? std::max(5.0 * mt.time, 1.0) : 2.0;
        const double after = mt.law == Law::Rms ? std::max(mt.time, mt.release) * 1.5 + 0.5 : mt.time * 1.5 + 0.5;
        const Signal s = tone(48000.0, on, 1000.0, 0.2, after);
        const std::vector<Reading> records = measure(t, s);
        const double off = s.onset + on;
        const auto plateau = range(records, off - 0.2, off);
        const double steady = std::pow(10.0, plateau.second / 20.0);
        const std::string what = mt.name;
        const auto dB = [](double v) { return db(v); };
        switch (mt.law) {
            case Law::Rms: {
                // 99 % of the power: the remaining power falls exponentially, straight in its logarithm.
                const double rise = crossing(records, s.onset, true, std::log(100.0), [steady](double v) {
                    return -std::log(std::max(1.0 - (v * v) / (steady * steady), 1e-300));
                });
                EXPECT_NEAR(rise, mt.time, 0.1 * mt.time) << what << ": 99 % of the power";
                const double fall = mt.release > 0 ? mt.release : mt.time;
                note(what + " 99 % of the power after (s)", rise, mt.time);
                note(what + " 20 dB down after (s)", crossing(records, off, false, db(steady) - 20.0, dB), fall);
                EXPECT_NEAR(crossing(records, off, false, db(steady) - 20.0, dB), fall, 0.1 * fall) << what << ": 20 dB down";
                break;
            }
            case Law::Peak:
            case Law::Ppm: {
                if (mt.law == Law::Peak) {
                    EXPECT_NEAR(crossing(records, s.onset, true, db(steady) - 0.1, dB), 0.0, 0.04) << what << ": at once";
                }
                EXPECT_NEAR(crossing(records, off, false, db(steady) - 20.0, dB), mt.time, 0.1 * mt.time) << what << ": 20 dB down";
                note(what + " 20 dB down after (s)", crossing(records, off, false, db(steady) - 20.0, dB), mt.time);
                break;
            }
            case Law::Vu: {
                const auto ratio = [steady](double v) { return v / steady; };
                EXPECT_NEAR(crossing(records, s.onset, true, 0.99, ratio), mt.time, 0.1 * mt.time) << what << ": 99 % of the reading";
                note(what + " 99 % of the reading after (s)", crossing(records, s.onset, true, 0.99, ratio), mt.time);
                double top = 0.0;
                for (const Reading& r : records) top = std::max(top, r.level);
                // The plateau holds the last readings; the overshoot is against the final one.
                const double final = std::pow(10.0, range(records, off - 0.5, off).first / 20.0);
                note(what + " overshoot (%)", 100.0 * (top / final - 1.0), 1.25);
                EXPECT_GE(top / final - 1.0, 0.01) << what << ": overshoot";
                EXPECT_LE(top / final - 1.0, 0.015) << what << ": overshoot";
                EXPECT_NEAR(crossing(records, off, false, 0.01, ratio), mt.time, 0.1 * mt.time) << what << ": back to 1 %";
                note(what + " back to 1 % after (s)", crossing(records, off, false, 0.01, ratio), mt.time);
                break;
            }
            case Law::Loudness: {
                // The window fills and empties evenly: half the power half a window after each step.
                const auto power = [steady](double v) { return (v * v) / (steady * steady); };
                EXPECT_NEAR(crossing(records, s.onset, true, 0.5, power, true), mt.time / 2, 0.02 * mt.time) << what << ": filling";
                EXPECT_NEAR(crossing(records, off, false, 0.5, power, true), mt.time / 2, 0.02 * mt.time) << what << ": emptying";
                break;
            }
        }
    }
}

// Low tones on the RMS types at their shortest and longest averages (RMS: 0.1 s with its 0.5-s
// release; K-20: 0.6 s), at 44.1 and 48 kHz, against the README's figures (each a limit here half
// a unit of its last digit above the figure): steady tones read their RMS within 0.02 dB from
// 10 Hz up once settled (the last second of five), below 10 Hz within the README's figures; a
// tone that starts abruptly (at a zero crossing, -6 dBFS) reads high for a moment and, with the
// 0.1-s time, within 0.02 dB of its RMS 0.55 s after its start; one that stops at its peak reads
// above its RMS at most the README's figures as the meter falls, never above its peak; a 20-Hz
// square wave reads its RMS; a DC and a 1-kHz tone come within 0.1 dB of their level in the
// README's times. With QEL_METER_TABLE set, every figure on a line (the README's come from these).
TEST_F(MeterTypesTest, LowTonesReadTheirRmsAsTheReadmeSays)
{
    struct Tone {
        double hz;
        double steady[2];  // the most a settled reading is from the RMS (dB): RMS, K-20
        double start[2];   // the most an abrupt start reads over the RMS (dB); -1: not looked at
        double stop[2];    // the most a stop at the peak reads over the RMS (dB)
    };
    const Tone tones[] = {
        {2.0, {1.85, 0.75}, {-1, -1}, {-1, -1}},
        {5.0, {0.255, 0.055}, {-1, -1}, {1.25, 0.35}},
        {7.0, {0.045, 0.015}, {-1, -1}, {1.25, 0.35}},
        {10.0, {0.025, 0.025}, {0.75, 0.01}, {0.955, 0.25}},
        {12.0, {0.025, 0.025}, {0.65, 0.01}, {0.955, 0.25}},
        {15.0, {0.025, 0.025}, {0.45, 0.01}, {0.955, 0.25}},
        {20.0, {0.025, 0.025}, {0.145, 0.01}, {0.65, 0.115}},
        {31.5, {0.025, 0.025}, {0.045, 0.01}, {0.45, 0.075}},
        {40.0, {0.025, 0.025}, {0.025, 0.01}, {0.45, 0.075}},
        {100.0, {0.025, 0.025}, {0.025, 0.01}, {0.125, 0.025}},
    };
    const int types[] = {0, 5};  // RMS, K-20
    for (const double r : {44100.0, 48000.0}) {
        start(r);
        if (HasFatalFailure()) return;
        for (int k = 0; k < 2; ++k) {
            const MeterType& mt = kTypes[types[k]];
            const std::string at = std::string(mt.name) + ", " + std::to_string(int(r)) + " Hz: ";
            const double rms = kLevelDb + mt.offset;
            for (const Tone& t : tones) {
                char name[32];
                std::snprintf(name, sizeof name, "%g Hz", t.hz);
                const std::string what = at + name;
                const auto [lo, hi] = range(measure(types[k], tone(r, 5.0, t.hz)), 4.0, 5.0);
                note(what + " settled, lowest", lo - rms, -t.steady[k]);
                note(what + " settled, highest", hi - rms, t.steady[k]);
                EXPECT_GE(lo - rms, -t.steady[k]) << what;
                EXPECT_LE(hi - rms, t.steady[k]) << what;
                if (t.start[k] >= 0.0) {
                    // Abrupt: -6 dBFS after 0.2 s of silence.
                    const double loud = -6.0 + mt.offset;
                    double over = -HUGE_VAL, settledAfter = 0.0;
                    for (const Reading& rec : measure(types[k], tone(r, 3.0, t.hz, 0.2, 0.0, -6.0))) {
                        over = std::max(over, db(rec.level) - loud);
                        if (rec.end > 0.2 && std::fabs(db(rec.level) - loud) > 0.02) settledAfter = rec.end - 0.2;
                    }
                    note(what + " abrupt start, highest over the RMS", over, t.start[k]);
                    EXPECT_LE(over, t.start[k]) << what;
                    // (The K-system's average takes 0.6 s to rise itself.)
                    if (k == 0) {
                        note(what + " abrupt start, within 0.02 dB after (s)", settledAfter, 0.55);
                        EXPECT_LE(settledAfter, 0.55) << what;
                    }
                }
                if (t.stop[k] >= 0.0) {
                    // Three periods and a quarter: the tone stops at its peak, then a second of
                    // silence.
                    const double seconds = (std::round(3.0 * t.hz) + 0.25) / t.hz;
                    double over = -HUGE_VAL;
                    for (const Reading& rec : measure(types[k], tone(r, seconds, t.hz, 0.0, 1.0)))
                        if (rec.end >= seconds) over = std::max(over, db(rec.level) - rms);
                    note(what + " stopped at its peak, highest over the RMS", over, t.stop[k]);
                    EXPECT_LE(over, t.stop[k]) << what;
                    EXPECT_LE(over, 3.0103 + 1e-6) << what << ": above its peak";
                }
            }
            // A 20-Hz square wave of -20 dBFS: its RMS is its peak.
            Signal square = tone(r, 5.0, 20.0);
            for (double& v : square.samples) v = v > 0.0 ? 0.1 : v < 0.0 ? -0.1 : 0.0;
            const auto [lo, hi] = range(measure(types[k], square), 4.0, 5.0);
            note(at + "20 Hz square wave, lowest", lo - (rms + 3.0103), -0.005);
            note(at + "20 Hz square wave, highest", hi - (rms + 3.0103), 0.005);
            EXPECT_NEAR(lo, rms + 3.0103, 0.005) << at << "square wave";
            EXPECT_NEAR(hi, rms + 3.0103, 0.005) << at << "square wave";
            // A DC and a 1-kHz tone after silence: when they come within 0.1 dB of their level for
            // good (the records come about every 33 ms).
            for (const double hz : {0.0, 1000.0}) {
                Signal s = tone(r, 1.5, hz > 0.0 ? hz : 1.0, 0.2);
                if (hz == 0.0)
                    for (size_t i = size_t(std::lround(0.2 * r)); i < s.samples.size(); ++i) s.samples[i] = 0.1;
                const double level = rms + (hz > 0.0 ? 0.0 : 3.0103);  // a DC's RMS is its peak
                double within = 0.0;
                for (const Reading& rec : measure(types[k], s))
                    if (std::fabs(db(rec.level) - level) > 0.1) within = rec.end - 0.2;
                const double limit = k == 0 ? (hz > 0.0 ? 0.085 : 0.285) : (hz > 0.0 ? 0.55 : 0.65);
                note(at + (hz > 0.0 ? "1 kHz" : "DC") + " within 0.1 dB after (s)", within, limit);
                EXPECT_LE(within, limit) << at << hz;
            }
        }
    }
}

}  // namespace meterTypesTest
