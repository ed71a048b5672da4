// The programme's loudness as the test host reports it, signal by signal: the stereo cases of
// EBU Tech 3341 as their definitions give them (made here), each within the Tech's tolerance,
// a burst whose one full window ends with the programme, and programmes whose channels differ
// over time, sit at the relative gate's edge or hold one block, and tones that end programmes
// at 22.05 and 11.025 kHz, the programme's figures and each channel's against the reference
// meter (libebur128, a test peer) within 0.01 LU beside its calibration; and the programme's
// figures and the loudness meter's level under the programs that part the channels into groups
// or code them as mid and side.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "MeasurementReport.h"
#include "MeasuringSessionSupport.h"

namespace {

using Channels = std::vector<std::vector<float>>;
using ProgrammeLoudnessTest = qeltest::MeasuringSessionFixture;

constexpr double kRate = 48000.0;
constexpr double kNone = std::numeric_limits<double>::quiet_NaN();
constexpr double kSilent = -std::numeric_limits<double>::infinity();

// One channel of a sine whose peak level steps through (seconds, dBFS) parts in one continuous
// phase; -inf is silence.
std::vector<float> stepped(const std::vector<std::pair<double, double>>& parts, double frequency = 1000.0,
                           double phase = 0.0, double rate = kRate)
{
    std::vector<float> s;
    for (const auto& [seconds, db] : parts) {
        const double a = std::isinf(db) ? 0.0 : std::pow(10.0, db / 20.0);
        const size_t n = size_t(std::lround(seconds * rate));
        for (size_t i = 0; i < n; ++i) {
            const double t = double(s.size()) / rate;
            s.push_back(float(a * std::sin(2.0 * M_PI * frequency * t + phase)));
        }
    }
    return s;
}

Channels stereo(const std::vector<float>& both) { return {both, both}; }

// A sine switched on or off at a sample that is not zero really does overshoot there once
// reconstructed (0.4 dB and more at a sixth of the rate): the true-peak rows fade in and out
// over 10 ms so that the steady sine's peak is what they read.
std::vector<float> faded(std::vector<float> s)
{
    const size_t n = std::min(s.size() / 2, size_t(0.01 * kRate));
    for (size_t i = 0; i < n; ++i) {
        const float g = float(0.5 - 0.5 * std::cos(M_PI * double(i) / double(n)));
        s[i] *= g;
        s[s.size() - 1 - i] *= g;
    }
    return s;
}

// What a row expects (NaN: not checked); loudness within +-0.1 LU, true peak -0.4 to +0.2 dB.
struct Expect {
    double integrated = kNone;
    double maxMomentary = kNone;
    double maxShortTerm = kNone;
    double truePeak = kNone;
};

struct Row {
    std::string name;
    Channels channels;
    Expect expect;
};

std::vector<Row> techRows()
{
    const double silence = kSilent;
    std::vector<Row> rows;
    rows.push_back({"1", stereo(stepped({{20.0, -23.0}})), {-23.0, -23.0, -23.0}});
    rows.push_back({"2", stereo(stepped({{20.0, -33.0}})), {-33.0, -33.0, -33.0}});
    rows.push_back({"3", stereo(stepped({{10.0, -36.0}, {60.0, -23.0}, {10.0, -36.0}})), {-23.0}});
    rows.push_back({"4", stereo(stepped({{10.0, -72.0}, {10.0, -36.0}, {60.0, -23.0}, {10.0, -36.0}, {10.0, -72.0}})),
                    {-23.0}});
    rows.push_back({"5", stereo(stepped({{20.0, -26.0}, {20.1, -20.0}, {20.0, -26.0}})), {-23.0}});
    // Short-term constant: 1.34 s at -20 and 1.66 s at -30 dBFS, twenty times.
    std::vector<std::pair<double, double>> nine;
    for (int i = 0; i < 20; ++i) nine.insert(nine.end(), {{1.34, -20.0}, {1.66, -30.0}});
    rows.push_back({"9", stereo(stepped(nine)), {kNone, kNone, -23.0}});
    // The highest short-term and momentary loudness of one burst at twenty offsets that fall
    // anywhere between the meter's steps.
    for (int k = 0; k < 20; ++k) {
        const double offset = 0.5 + 0.0173 * k;
        rows.push_back({"10-" + std::to_string(k + 1), stereo(stepped({{offset, silence}, {3.0, -23.0}, {1.0, silence}})),
                        {kNone, kNone, -23.0}});
        rows.push_back({"13-" + std::to_string(k + 1), stereo(stepped({{offset, silence}, {0.4, -23.0}, {1.0, silence}})),
                        {kNone, -23.0}});
    }
    // Levels rising 1 LU a segment from -38 to -19: 3 s segments for the short-term, 0.4 s
    // for the momentary loudness.
    std::vector<std::pair<double, double>> eleven, fourteen;
    for (int i = 0; i < 20; ++i) {
        eleven.push_back({3.0, -38.0 + i});
        fourteen.push_back({0.4, -38.0 + i});
    }
    rows.push_back({"11", stereo(stepped(eleven)), {kNone, kNone, -19.0}});
    // Momentary constant: 0.18 s at -20 and 0.22 s at -30 dBFS.
    std::vector<std::pair<double, double>> twelve;
    for (int i = 0; i < 50; ++i) twelve.insert(twelve.end(), {{0.18, -20.0}, {0.22, -30.0}});
    rows.push_back({"12", stereo(stepped(twelve)), {kNone, -23.0}});
    rows.push_back({"14", stereo(stepped(fourteen)), {kNone, -19.0}});
    // True peak: sines at a quarter, a sixth and an eighth of the rate whose samples miss their
    // peaks by the phase; the last with samples at full scale.
    const double fs = kRate;
    rows.push_back({"15", stereo(faded(stepped({{5.0, -6.0}}, fs / 4, 0.0))), {kNone, kNone, kNone, -6.0}});
    rows.push_back({"16", stereo(faded(stepped({{5.0, -6.0}}, fs / 4, M_PI / 4))), {kNone, kNone, kNone, -6.0}});
    rows.push_back({"17", stereo(faded(stepped({{5.0, -6.0}}, fs / 6, M_PI / 3))), {kNone, kNone, kNone, -6.0}});
    rows.push_back({"18", stereo(faded(stepped({{5.0, -6.0}}, fs / 8, 3 * M_PI / 8))), {kNone, kNone, kNone, -6.0}});
    rows.push_back({"19", stereo(faded(stepped({{5.0, 20.0 * std::log10(std::sqrt(2.0))}}, fs / 4, M_PI / 4))),
                    {kNone, kNone, kNone, 3.0}});
    return rows;
}

TEST_F(ProgrammeLoudnessTest, TechCasesForStereoWithinTheirTolerance)
{
    for (const Row& row : techRows()) {
        SCOPED_TRACE("case " + row.name);
        const host::MeasurementReport r = measure(qeltest::programmeOf(row.channels, kRate, row.name.c_str()));
        const host::ChannelFigures& w = r.whole();
        if (!std::isnan(row.expect.integrated)) {
            EXPECT_NEAR(w.integrated, row.expect.integrated, 0.1);
        }
        if (!std::isnan(row.expect.maxMomentary)) {
            EXPECT_NEAR(w.maxMomentary, row.expect.maxMomentary, 0.1);
        }
        if (!std::isnan(row.expect.maxShortTerm)) {
            EXPECT_NEAR(w.maxShortTerm, row.expect.maxShortTerm, 0.1);
        }
        if (!std::isnan(row.expect.truePeak)) {
            EXPECT_GE(w.truePeak, row.expect.truePeak - 0.4);
            EXPECT_LE(w.truePeak, row.expect.truePeak + 0.2);
        }
    }
}

// A burst that ends the programme: its one full momentary (or short-term) window ends with the
// last sample, at offsets that put the end anywhere between the statistics' records and steps.
// Every step up to the last sample counts, in the programme's maxima and in each channel's.
TEST_F(ProgrammeLoudnessTest, ABurstEndingTheProgrammeReachesItsMaxima)
{
    using host::ChannelFigures;
    struct Burst {
        double seconds;
        double ChannelFigures::*field;
    };
    for (const Burst& burst : {Burst{0.4, &ChannelFigures::maxMomentary}, Burst{3.0, &ChannelFigures::maxShortTerm}})
        for (int k = 0; k < 6; ++k) {
            const double offset = 0.5 + 0.0173 * k;
            SCOPED_TRACE(std::to_string(burst.seconds) + " s after " + std::to_string(offset) + " s");
            const host::MeasurementReport r =
                measure(qeltest::programmeOf(stereo(stepped({{offset, kSilent}, {burst.seconds, -23.0}})), kRate, "burst"));
            EXPECT_NEAR(r.whole().*burst.field, -23.0, 0.01);
            for (const ChannelFigures& f : r.channels()) {
                EXPECT_NEAR(f.*burst.field, -23.0 - 3.0103, 0.01);
            }
        }
}

#ifdef QEL_HAVE_EBUR128
using qeltest::referenceOf;

// A quiet passage whose blocks sit `offsetLu` above (or below) the relative gate: its level
// found by letting the gate settle on the block powers of the sine (1 kHz passes the weighting
// alike at every level).
Channels gateEdge(double offsetLu)
{
    double quietDb = -35.0;
    for (int round = 0; round < 40; ++round) {
        const std::vector<float> s = stepped({{10.0, -20.0}, {20.0, quietDb}});
        std::vector<double> blocks;
        const size_t block = size_t(0.4 * kRate), hop = size_t(0.1 * kRate);
        for (size_t end = block; end <= s.size(); end += hop) {
            double sum = 0.0;
            for (size_t i = end - block; i < end; ++i) sum += double(s[i]) * s[i];
            blocks.push_back(sum / double(block));
        }
        double mean = 0.0;
        for (double b : blocks) mean += b;
        mean /= double(blocks.size());
        const double thresholdDb = 10.0 * std::log10(mean * 0.1);
        // The quiet passage's mean square is half its peak's square.
        quietDb = thresholdDb + 3.0103 + offsetLu;
    }
    return stereo(stepped({{10.0, -20.0}, {20.0, quietDb}}));
}

// The programme's figures and each channel's. At 22.05 and 11.025 kHz, where the statistics'
// even period of records (2206 and 1104 samples) is not their 100-ms hop, tones that end the
// programme: the last block ends with the last sample, a few samples before or after a record.
TEST_F(ProgrammeLoudnessTest, ProgrammesAgreeWithTheReferenceMeter)
{
    const std::vector<float> left = stepped({{20.0, -20.0}, {20.0, kSilent}});
    const std::vector<float> right = stepped({{20.0, kSilent}, {20.0, -20.0}});
    struct Row {
        std::string name;
        Channels channels;
        double rate = kRate;
    };
    std::vector<Row> rows = {
        {"tone on the left, then on the right", {left, right}},
        {"unequal channels", {stepped({{10.0, -20.0}}), stepped({{10.0, -26.0}})}},
        {"quiet passage just above the relative gate", gateEdge(0.02)},
        {"quiet passage just below the relative gate", gateEdge(-0.02)},
        {"one block", stereo(stepped({{0.45, -20.0}}))},
    };
    for (const double rate : {22050.0, 11025.0}) {
        const std::string at = " at " + std::to_string(int(rate)) + " Hz";
        rows.push_back({"a 0.4-s tone" + at, stereo(stepped({{0.4, -20.0}}, 1000.0, 0.0, rate)), rate});
        rows.push_back({"a 0.4-s tone ending 10 s" + at, stereo(stepped({{9.6, kSilent}, {0.4, -20.0}}, 1000.0, 0.0, rate)), rate});
        rows.push_back({"a 1-s tone ending 10 s" + at, stereo(stepped({{9.0, kSilent}, {1.0, -20.0}}, 1000.0, 0.0, rate)), rate});
    }
    std::vector<double> integrated;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const host::MeasurementReport r = measure(qeltest::programmeOf(row.channels, row.rate, row.name.c_str()));
        // The figures of the programme, then of each channel alone.
        std::vector<const host::ChannelFigures*> figures = {&r.whole()};
        std::vector<Channels> signals = {row.channels};
        for (size_t c = 0; c < row.channels.size(); ++c) {
            figures.push_back(&r.channels()[c]);
            signals.push_back({row.channels[c]});
        }
        for (size_t k = 0; k < figures.size(); ++k) {
            SCOPED_TRACE(k == 0 ? std::string("programme") : "channel " + std::to_string(k));
            const qeltest::Reference ref = referenceOf(signals[k], row.rate);
            const host::ChannelFigures& f = *figures[k];
            EXPECT_NEAR(f.integrated, ref.integrated + qeltest::kReferenceCalibration, 0.01);
            EXPECT_NEAR(f.maxMomentary, ref.maxMomentary + qeltest::kReferenceCalibration, 0.01);
            if (std::isnan(ref.maxShortTerm)) {
                EXPECT_TRUE(std::isnan(f.maxShortTerm)) << "no short-term loudness before a full 3-s window";
            } else {
                EXPECT_NEAR(f.maxShortTerm, ref.maxShortTerm + qeltest::kReferenceCalibration, 0.01);
            }
        }
        integrated.push_back(r.whole().integrated);
    }
    EXPECT_NEAR(integrated[0], -23.0, 0.02) << "the channels summed per block, not each gated alone";
    // The gate's edge decides: the quiet passage counts whole (lowering the value) or not at all.
    EXPECT_LT(integrated[2], integrated[3] - 1.0);
}

// Whatever groups or mid/side pair a program makes of a stereo programme, every figure of the
// programme's loudness is the file's: its integrated, highest momentary and short-term loudness
// and the loudness meter's highest level (which the plug-in sums across its groups, mid and
// side as the left and right they are coded from) against the reference meter's, for unlike
// channels and for a right channel that is the left inverted (all side, no mid), with both
// loudness types; the channels are named as the program's groups hold them.
TEST_F(ProgrammeLoudnessTest, EveryProgramReadsTheProgrammesLoudness)
{
    const auto tones = [](std::initializer_list<std::pair<double, double>> parts, double phase = 0.0) {
        std::vector<float> s(size_t(4.0 * kRate), 0.0f);
        for (size_t i = 0; i < s.size(); ++i)
            for (const auto& [hz, amplitude] : parts)
                s[i] += float(amplitude * std::sin(2.0 * M_PI * hz * double(i) / kRate + phase));
        return s;
    };
    std::vector<float> inverted = tones({{997.0, 0.15}, {3100.0, 0.08}});
    for (float& v : inverted) v = -v;
    const std::pair<const char*, Channels> signals[] = {
        {"unlike channels", {tones({{1000.0, 0.2}, {300.0, 0.05}}), tones({{1000.0, 0.1}, {2500.0, 0.12}}, 0.7)}},
        {"R = -L", {tones({{997.0, 0.15}, {3100.0, 0.08}}), inverted}},
    };
    struct Program {
        const char* program;
        const char* names[2];
    };
    const Program programs[] = {{"Default", {"L", "R"}}, {"Mid/side", {"M", "S"}}, {"Left and right apart", {"L", "R"}}};
    for (const auto& [signal, channels] : signals) {
        const qeltest::Reference ref = referenceOf(channels, kRate);
        for (const Program& p : programs)
            for (const char* type : {"LUFS Momentary", "LUFS Short-term"}) {
                SCOPED_TRACE(std::string(signal) + ", " + p.program + ", " + type);
                const host::MeasurementReport r = measure(qeltest::programmeOf(channels, kRate, signal), {type, p.program, ""});
                const double k = qeltest::kReferenceCalibration;
                EXPECT_NEAR(r.whole().integrated, ref.integrated + k, 0.02);
                EXPECT_NEAR(r.whole().maxMomentary, ref.maxMomentary + k, 0.02);
                EXPECT_NEAR(r.whole().maxShortTerm, ref.maxShortTerm + k, 0.02);
                const bool momentary = std::string(type) == "LUFS Momentary";
                EXPECT_NEAR(r.meterLevel(), (momentary ? ref.maxMomentary : ref.maxShortTerm) + k, 0.02)
                    << r.meterLevelMissing();
                EXPECT_EQ(r.columnName(0), p.names[0]);
                EXPECT_EQ(r.columnName(1), p.names[1]);
            }
    }
}
#endif

}  // namespace
