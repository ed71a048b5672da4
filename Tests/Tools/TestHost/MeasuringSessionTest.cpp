// The test host's measurements: a stereo sine's figures against their closed forms (with its
// channels inverted, so the correlation must reach -1), the true peak in dBTP whatever gains
// the meter type gives its meter, two tones listed once each, state, program and meter type
// choosing what is measured in every channel group, a state's routing that leaves channels out,
// a mono programme read as its one channel, names refused with the choices, and files sox makes
// measured as the reference loudness meter (libebur128, a test peer) measures them.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#ifdef QEL_HAVE_EBUR128
#include <ebur128.h>
#endif

#include "../../Audio/VST/ModuleEnvironment.h"
#include "../../Other/WaveFileTestSupport.h"
#include "Audio/CAudioParamChange.h"
#include "Audio/CAudioParamChangeContext.h"
#include "Audio/CAudioParamCollector.h"
#include "Audio/CAudioParamEntry.h"
#include "Audio/CAudioParamLock.h"
#include "Audio/VST/CAudioWrapperVST3.h"
#include "Core/CError.h"
#include "Core/CString.h"
#include "HostCalls.h"
#include "MeasuringSession.h"
#include "MeasuringSessionSupport.h"
#include "Other/CWaveFile.h"
#include "PublishedReadings.h"
#include "pluginterfaces/vst/ivstcomponent.h"
#include "public.sdk/source/vst/hosting/hostclasses.h"
#include "public.sdk/source/vst/vstpresetfile.h"

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace {

using qeltest::programmeOf;
using qeltest::sine;
using MeasuringSessionTest = qeltest::MeasuringSessionFixture;

TEST_F(MeasuringSessionTest, StereoSineFollowsItsClosedForms)
{
    for (const double rate : {44100.0, 48000.0}) {
        SCOPED_TRACE(rate);
        const host::MeasurementReport r =
            measure(programmeOf({sine(rate, 5.0, 1000.0, -20.0), sine(rate, 5.0, 1000.0, -20.0, -1.0)}, rate, "sine"));
        ASSERT_EQ(r.channels().size(), 2u);
        // RMS 3.0103 dB below the peak; the weighting passes 1 kHz unchanged (exactly at 48 kHz,
        // where its scale is taken); two channels sum to 3.0103 dB more.
        const double tolerance = rate == 48000.0 ? 0.002 : 0.01;
        for (const host::ChannelFigures& f : r.channels()) {
            EXPECT_NEAR(f.integrated, -23.0103, tolerance);
            EXPECT_NEAR(f.maxMomentary, -23.0103, tolerance);
            EXPECT_NEAR(f.maxShortTerm, -23.0103, tolerance);
            EXPECT_NEAR(f.samplePeak, -20.0, 0.001);
            EXPECT_NEAR(f.truePeak, -20.0, 0.02);
            EXPECT_NEAR(f.rms, -23.0103, 0.0005) << "no silence around the programme counts";
            EXPECT_NEAR(f.crest, 0.0, 0.01);
            ASSERT_FALSE(f.peaks.empty());
            EXPECT_NEAR(f.peaks[0].hz, 1000.0, 2.0);
            EXPECT_EQ(f.peaks.size(), 1u);
        }
        EXPECT_NEAR(r.whole().integrated, -20.0, tolerance);
        EXPECT_NEAR(r.whole().maxMomentary, -20.0, tolerance);
        EXPECT_NEAR(r.whole().rms, -23.0103, 0.0005);
        EXPECT_NEAR(r.correlationMin(), -1.0, 1e-3);
        EXPECT_NEAR(r.correlationMean(), -1.0, 1e-3);
        EXPECT_NEAR(r.correlationMax(), -1.0, 1e-3);
        EXPECT_EQ(r.programme().meterType, "RMS");
        EXPECT_NEAR(r.meterPeak(), -20.0, 0.05);
    }
}

// The meter types' gains shift the meter (the level meter's peak reads them, but for a loudness
// type's target: its peak is a sample peak) and nothing else.
TEST_F(MeasuringSessionTest, TruePeakReadsInDbtpWhateverTheMeterType)
{
    struct Case {
        const char* type;
        double meterPeakDb;  // the level meter's peak of a -20 dBFS sine with the type's gains
    };
    for (const Case& c : {Case{"EBU R128 Momentary", -20.0}, Case{"K-20", 0.0}, Case{"VU", -2.0}}) {
        SCOPED_TRACE(c.type);
        const host::MeasurementReport r =
            measure(programmeOf({sine(48000.0, 2.0, 1000.0, -20.0)}, 48000.0, "sine"), {c.type, "", ""});
        EXPECT_EQ(r.programme().meterType, c.type);
        EXPECT_NEAR(r.whole().truePeak, -20.0, 0.02);
        EXPECT_NEAR(r.whole().integrated, -23.0103, 0.002);
        EXPECT_NEAR(r.meterPeak(), c.meterPeakDb, 0.05);
    }
}

TEST_F(MeasuringSessionTest, TwoTonesAreListedOnceEach)
{
    std::vector<float> tones = sine(48000.0, 5.0, 100.0, -6.0);
    const std::vector<float> high = sine(48000.0, 5.0, 5000.0, -30.0);
    for (size_t i = 0; i < tones.size(); ++i) tones[i] += high[i];
    const host::MeasurementReport r = measure(programmeOf({tones}, 48000.0, "two tones"));
    ASSERT_EQ(r.channels().size(), 1u);
    const std::vector<host::SpectrumPeak>& peaks = r.channels()[0].peaks;
    ASSERT_EQ(peaks.size(), 2u);
    EXPECT_NEAR(peaks[0].hz, 100.0, 2.0);
    EXPECT_NEAR(peaks[1].hz, 5000.0, 5.0);
    EXPECT_NEAR(peaks[0].db - peaks[1].db, 24.0, 0.5);
}

// A program that splits the channels into two groups: the companions' meter types reach
// both, or the second channel's loudness would be an RMS level.
TEST_F(MeasuringSessionTest, StateProgramAndMeterTypeChooseWhatIsMeasured)
{
    const host::ProgrammeSource programme =
        programmeOf({sine(48000.0, 2.0, 1000.0, -20.0), sine(48000.0, 2.0, 1000.0, -26.0)}, 48000.0, "sines");
    for (const char* program : {"Left and right apart", "5"}) {
        const host::MeasurementReport r = measure(programme, {"", program, ""});
        ASSERT_EQ(r.channels().size(), 2u);
        EXPECT_NEAR(r.channels()[0].integrated, -23.0103, 0.002) << program;
        EXPECT_NEAR(r.channels()[1].integrated, -29.0103, 0.002) << program;
    }
    EXPECT_EQ(measure(programme, {"", "loudness", ""}).programme().meterType, "EBU R128 Momentary");

    // A state as a host stores it, with a meter type of its own.
    const std::string path = qeltest::tempPath("measuring-state.vstpreset");
    ASSERT_NO_FATAL_FAILURE(saveState(path, [](IComponent* component) {
        IEditController* controller = nullptr;
        component->queryInterface(IEditController::iid, reinterpret_cast<void**>(&controller));
        ASSERT_NE(controller, nullptr);
        ParamValue shortTerm = 0.0;
        String128 text{};
        const std::string name = "EBU R128 Short-term";
        std::copy(name.begin(), name.end(), text);
        ASSERT_EQ(controller->getParamValueByString(0, text, shortTerm), kResultOk);
        controller->setParamNormalized(0, shortTerm);
        controller->release();
    }));
    const host::MeasurementReport fromState = measure(programme, {"", "", path});
    EXPECT_EQ(fromState.programme().meterType, "EBU R128 Short-term");
    EXPECT_NEAR(fromState.whole().truePeak, -20.0, 0.02);
    EXPECT_EQ(measure(programme, {"K-14", "", path}).programme().meterType, "K-14") << "the meter type asked for wins";
    std::remove(path.c_str());
}

// The correlation and the balance set two channels against each other, never one against
// itself: a program that puts left and right in groups of their own reads neither, with the
// reason; "Mid/side" reads those of the left and right its pair is coded from, not those of mid
// against side. The expected figures are the definitions' over the programme: sum(LR) /
// sqrt(sum(L^2) sum(R^2)) (0 with a silent side) and 10 log10(sum(R^2) / sum(L^2)).
TEST_F(MeasuringSessionTest, CorrelationAndBalanceAreOfTheLeftAndRightTheChannelsComeFrom)
{
    const double rate = 48000.0;
    const std::vector<float> left = sine(rate, 3.0, 1000.0, -20.0);
    struct Case {
        const char* program;
        const char* signal;
        std::vector<float> right;
        bool paired;  // false: one channel per group, nothing to compare
        std::vector<std::string> codedInto;
    };
    const Case cases[] = {
        {"Left and right apart", "R = -L", sine(rate, 3.0, 1000.0, -20.0, -1.0), false, {}},
        {"Left and right apart", "dual mono", left, false, {}},
        {"Mid/side", "L alone", std::vector<float>(left.size(), 0.0f), true, {"M", "S"}},
        {"Mid/side", "dual mono", left, true, {"M", "S"}},
        {"Mid/side", "R = -L", sine(rate, 3.0, 1000.0, -20.0, -1.0), true, {"M", "S"}},
        {"Mid/side", "R 6 dB below L", sine(rate, 3.0, 1000.0, -26.0), true, {"M", "S"}},
        {"0", "R = -L", sine(rate, 3.0, 1000.0, -20.0, -1.0), true, {"", ""}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.program) + ", " + c.signal);
        double lr = 0.0, ll = 0.0, rr = 0.0;
        for (size_t i = 0; i < left.size(); ++i) {
            lr += double(left[i]) * c.right[i];
            ll += double(left[i]) * left[i];
            rr += double(c.right[i]) * c.right[i];
        }
        const double correlation = rr == 0.0 ? 0.0 : lr / std::sqrt(ll * rr);
        const double balance = rr == 0.0 ? -HUGE_VAL : 10.0 * std::log10(rr / ll);
        const host::MeasurementReport r = measure(programmeOf({left, c.right}, rate, c.signal), {"", c.program, ""});
        for (const host::PairFigures* f : {&r.correlation(), &r.balance()}) {
            if (!c.paired) {
                for (double v : {f->min, f->mean, f->max}) EXPECT_TRUE(std::isnan(v)) << v;
                EXPECT_NE(f->missing.find("alone"), std::string::npos) << f->missing;
                continue;
            }
            EXPECT_EQ(f->missing, "");
            EXPECT_EQ(f->of[0], "L");
            EXPECT_EQ(f->of[1], "R");
            EXPECT_EQ(f->codedInto[0], c.codedInto[0]);
            EXPECT_EQ(f->codedInto[1], c.codedInto[1]);
        }
        if (!c.paired) continue;
        for (double v : {r.correlation().min, r.correlation().mean, r.correlation().max}) EXPECT_NEAR(v, correlation, 1e-3);
        for (double v : {r.balance().min, r.balance().mean, r.balance().max}) {
            if (std::isinf(balance))
                EXPECT_EQ(v, balance);
            else
                EXPECT_NEAR(v, balance, 0.05);
        }
    }
}

#ifdef QEL_HAVE_EBUR128
// A mono programme goes through a bus of its one channel, named "Mono" (not mid's "M"), and is
// read as the file holds it, under the default program and one that puts each channel in a
// group of its own, with either loudness type: its integrated, highest momentary and short-term
// loudness and the loudness meter's highest level are the reference meter's of that channel
// (libebur128, a test peer, beside its calibration), not those of a stereo pair carrying it
// twice (3.01 dB more); the correlation and the balance, which would set the channel against
// itself, are n/a with the reason.
TEST_F(MeasuringSessionTest, AMonoProgrammeIsItsOneChannelAsTheFileHoldsIt)
{
    std::vector<float> mono = sine(48000.0, 4.0, 1000.0, -20.0);
    const std::vector<float> low = sine(48000.0, 4.0, 300.0, -26.0);
    for (size_t i = 0; i < mono.size(); ++i) mono[i] += low[i];
    const qeltest::Reference ref = qeltest::referenceOf({mono}, 48000.0);
    const double k = qeltest::kReferenceCalibration;
    for (const char* program : {"Default", "Left and right apart"})
        for (const char* type : {"LUFS Momentary", "LUFS Short-term"}) {
            SCOPED_TRACE(std::string(program) + ", " + type);
            const host::MeasurementReport r = measure(programmeOf({mono}, 48000.0, "mono"), {type, program, ""});
            ASSERT_EQ(r.channels().size(), 1u);
            EXPECT_EQ(r.columnName(0), "Mono");
            EXPECT_NEAR(r.whole().integrated, ref.integrated + k, 0.02);
            EXPECT_NEAR(r.whole().maxMomentary, ref.maxMomentary + k, 0.02);
            EXPECT_NEAR(r.whole().maxShortTerm, ref.maxShortTerm + k, 0.02);
            const bool momentary = std::string(type) == "LUFS Momentary";
            EXPECT_NEAR(r.meterLevel(), (momentary ? ref.maxMomentary : ref.maxShortTerm) + k, 0.02) << r.meterLevelMissing();
            for (const host::PairFigures* f : {&r.correlation(), &r.balance()}) {
                for (double v : {f->min, f->mean, f->max}) EXPECT_TRUE(std::isnan(v)) << v;
                EXPECT_NE(f->missing.find("Mono analyses that channel alone"), std::string::npos) << f->missing;
            }
        }
}
#endif

TEST_F(MeasuringSessionTest, UnknownNamesAndFilesAreRefusedWithTheChoices)
{
    const std::string type = refused({"LUFS Integrated", "", ""});
    EXPECT_EQ(type.find('\n'), std::string::npos);
    EXPECT_NE(type.find("no output meter type 'LUFS Integrated' (one of: RMS, RMS AES17, "), std::string::npos) << type;
    EXPECT_NE(refused({"", "9", ""}).find("no program '9' (0 to 8 or one of: Default, "), std::string::npos);
    EXPECT_EQ(refused({"", "", "/nonexistent/state.vstpreset"}), "cannot open the state file '/nonexistent/state.vstpreset'");
}

// A state the plug-in refuses (its block damaged inside the host's file) is said to be
// damaged, with the plug-in's reason; it is not another plug-in's.
TEST_F(MeasuringSessionTest, ADamagedStateIsSaidToBeDamaged)
{
    const std::string path = qeltest::tempPath("measuring-damaged.vstpreset");
    ASSERT_NO_FATAL_FAILURE(saveState(path, [](IComponent*) {}));
    std::FILE* f = std::fopen(path.c_str(), "r+b");
    ASSERT_NE(f, nullptr);
    std::string bytes(4096, '\0');
    bytes.resize(std::fread(bytes.data(), 1, bytes.size(), f));
    const size_t block = bytes.find("aprs");
    ASSERT_NE(block, std::string::npos);
    // A byte of the compressed data, after the block's header.
    std::fseek(f, long(block + 40), SEEK_SET);
    std::fputc(bytes[block + 40] ^ 0x55, f);
    std::fclose(f);
    const std::string error = refused({"", "", path});
    EXPECT_EQ(error.rfind("the state is damaged: ", 0), 0u) << error;
    EXPECT_GT(error.size(), std::string("the state is damaged: ").size()) << "with the reason";
    std::remove(path.c_str());
}

// A state saved with more inputs than the host has: its routing names channels 3 and 4, or 9,
// or one beyond any count. The session measures nothing of those; it says so in one line
// (where it read series that were never published).
TEST_F(MeasuringSessionTest, AStateRoutingToInputsTheHostLacksIsRefusedInOneLine)
{
    // Stereo, as the check below (`refused`) is asked of.
    const std::vector<float> tone = sine(48000.0, 1.0, 1000.0, -20.0);
    const host::ProgrammeSource programme = programmeOf({tone, tone}, 48000.0, "sine");
    struct Case {
        std::vector<double> routing;
        const char* named;
    };
    for (const Case& c : {Case{{3.0, 4.0}, "input channels 3 and 4"}, Case{{9.0, 0.0}, "input channel 9"},
                          Case{{1e9, 1e9}, "input channel 16"}}) {
        SCOPED_TRACE(c.named);
        const std::string path = qeltest::tempPath("measuring-routing.vstpreset");
        ASSERT_NO_FATAL_FAILURE(saveState(path, [&c](IComponent* component) { qeltest::setInRouting(component, c.routing); }));
        host::MeasurementReport report;
        std::string error;
        EXPECT_FALSE(host::MeasuringSession::run({"", "", path}, programme, &hostApp, report, error));
        EXPECT_EQ(error.find('\n'), std::string::npos) << error;
        EXPECT_NE(error.find(std::string("the state routes ") + c.named), std::string::npos) << error;
        EXPECT_EQ(refused({"", "", path}), error) << "the check before the session says the same";
        std::remove(path.c_str());
    }
}

// A state whose routing leaves channels out: nothing analysed ([0,0]), the right input alone
// ([0,2]), or both inputs averaged into the second channel ([2,2], the router's mix). Every
// instance takes the state, so an analysed channel's figures are of one signal (its true peak
// no lower than its sample peak, its loudness that signal's); a channel the routing feeds
// nothing has no figures, with the reason, and so has the programme when nothing is analysed.
// Otherwise the programme's loudness is still the programme's, both sines, and its peaks and
// RMS, which the analysed channel does not give, are n/a with what the routing does.
TEST_F(MeasuringSessionTest, RoutingsThatLeaveChannelsOutAreMeasuredAsRouted)
{
    const host::ProgrammeSource programme =
        programmeOf({sine(48000.0, 2.0, 1000.0, -20.0), sine(48000.0, 2.0, 1000.0, -26.0)}, 48000.0, "sines");
    struct Case {
        std::vector<double> routing;
        double peakDb;  // of the second channel; NaN: nothing analysed
        const char* why;  // what the programme's peaks say of the routing
    };
    const double mixDb = 20.0 * std::log10(0.5 * (std::pow(10.0, -20.0 / 20.0) + std::pow(10.0, -26.0 / 20.0)));
    // Each sine's mean square half its peak's square, the two summed.
    const double bothDb = 10.0 * std::log10(0.5 * (std::pow(10.0, -20.0 / 10.0) + std::pow(10.0, -26.0 / 10.0)));
    for (const Case& c : {Case{{0.0, 0.0}, std::nan(""), ""}, Case{{0.0, 2.0}, -26.0, "the routing leaves L out"},
                          Case{{2.0, 2.0}, mixDb, "the routing averages L and R"}}) {
        SCOPED_TRACE(testing::PrintToString(c.routing));
        const std::string path = qeltest::tempPath("measuring-routing-out.vstpreset");
        ASSERT_NO_FATAL_FAILURE(saveState(path, [&c](IComponent* component) { qeltest::setInRouting(component, c.routing); }));
        const host::MeasurementReport r = measure(programme, {"", "", path});
        std::remove(path.c_str());
        ASSERT_EQ(r.channels().size(), 2u);
        const bool nothing = std::isnan(c.peakDb);
        EXPECT_EQ(r.analysedChannels(), nothing ? 0 : 1);
        for (size_t k = 0; k < (nothing ? 2u : 1u); ++k) {
            SCOPED_TRACE(k);
            const host::ChannelFigures& f = r.channels()[k];
            for (double v : {f.integrated, f.maxMomentary, f.samplePeak, f.truePeak, f.rms, f.crest}) EXPECT_TRUE(std::isnan(v)) << v;
            EXPECT_TRUE(f.peaks.empty());
            EXPECT_NE(f.missing.find("not analysed"), std::string::npos) << f.missing;
        }
        if (nothing) {
            for (double v : {r.whole().integrated, r.whole().samplePeak, r.whole().truePeak, r.whole().rms, r.meterPeak()})
                EXPECT_TRUE(std::isnan(v)) << v;
            EXPECT_FALSE(r.whole().missing.empty());
            continue;
        }
        const host::ChannelFigures& f = r.channels()[1];
        EXPECT_NEAR(f.samplePeak, c.peakDb, 0.01);
        EXPECT_GE(f.truePeak, f.samplePeak - 0.001);
        EXPECT_NEAR(f.truePeak, c.peakDb, 0.05);
        EXPECT_NEAR(f.integrated, c.peakDb - 3.0103, 0.01);
        EXPECT_NEAR(f.rms, c.peakDb - 3.0103, 0.01);
        ASSERT_FALSE(f.peaks.empty());
        EXPECT_NEAR(f.peaks[0].hz, 1000.0, 2.0);
        EXPECT_NEAR(r.whole().integrated, bothDb, 0.01) << "the programme is both channels, whatever is analysed";
        EXPECT_NEAR(r.whole().maxMomentary, bothDb, 0.01);
        for (double v : {r.whole().samplePeak, r.whole().truePeak, r.whole().rms}) EXPECT_TRUE(std::isnan(v)) << v;
        EXPECT_EQ(r.whole().levelsMissing.rfind(c.why, 0), 0u) << r.whole().levelsMissing;
        EXPECT_NEAR(r.meterPeak(), c.peakDb, 0.05);
    }
}

#ifdef QEL_HAVE_EBUR128
// 7.1 (L R C LFE, the back pair, the side pair) read as the reference meter reads it with every
// surround channel counted 1.41 times: sound in the side pair alone, in the back pair alone, in
// the front three, in all but the LFE and everywhere. Under a loudness meter type the level
// meter sums every channel as the editor does, though their meters publish blocks apart.
TEST_F(MeasuringSessionTest, SevenOneCountsEverySurroundPairAlike)
{
    const std::vector<int> places = {EBUR128_LEFT, EBUR128_RIGHT, EBUR128_CENTER, EBUR128_UNUSED,
                                     EBUR128_LEFT_SURROUND, EBUR128_RIGHT_SURROUND, EBUR128_Mp090, EBUR128_Mm090};
    const double tones[8][2] = {{1000.0, -20.0}, {1500.0, -22.0}, {800.0, -18.0}, {60.0, -6.0},
                                {2000.0, -20.0}, {500.0, -21.0},  {700.0, -19.0}, {1200.0, -23.0}};
    struct Case {
        const char* what;
        std::vector<int> sounding;
    };
    for (const Case& c : {Case{"side pair", {6, 7}}, Case{"back pair", {4, 5}}, Case{"L, R and C", {0, 1, 2}},
                          Case{"all but the LFE", {0, 1, 2, 4, 5, 6, 7}}, Case{"full mix", {0, 1, 2, 3, 4, 5, 6, 7}}}) {
        SCOPED_TRACE(c.what);
        std::vector<std::vector<float>> channels(8, std::vector<float>(size_t(3.0 * 48000.0), 0.0f));
        for (int k : c.sounding) channels[size_t(k)] = sine(48000.0, 3.0, tones[k][0], tones[k][1]);
        const host::MeasurementReport r = measure(programmeOf(channels, 48000.0, c.what, 0x63F), {"LUFS Momentary", "", ""});
        const qeltest::Reference reference = qeltest::referenceOf(channels, 48000.0, places);
        EXPECT_NEAR(r.whole().integrated, reference.integrated, 0.02);
        EXPECT_NEAR(r.whole().maxMomentary, reference.maxMomentary, 0.02);
        EXPECT_NEAR(r.meterLevel(), reference.maxMomentary + qeltest::kReferenceCalibration, 0.02);
        ASSERT_EQ(r.programme().weights.size(), 8u);
        EXPECT_EQ(r.programme().weights[6], 1.41) << r.programme().names[6];
        EXPECT_EQ(r.programme().weights[3], 0.0) << r.programme().names[3];
    }
}
#endif

// ---- Files made by sox, against the reference loudness meter ------------------------------------

bool haveSox() { return std::system("command -v sox >/dev/null 2>&1") == 0; }

// In this process's own folder: the same names in a shared one would be made, read and
// removed by every copy of the program that runs at the same time.
std::string soxFile(const std::string& name, const std::string& commands)
{
    const std::string path = qeltest::tempPath(name);
    const std::string command = "cd '" + qeltest::tempDir() + "' && " + commands + " >/dev/null 2>&1";
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    return path;
}

// A recording as the test host feeds it: read whole here (through the product's reader), fed
// from memory.
struct Recording {
    std::vector<std::vector<float>> channels;
    std::vector<double> interleaved;
    double rate = 0.0;
};

Recording readRecording(const std::string& path)
{
    Recording r;
    qel::CWaveFile file;
    qel::CError* e = file.openFile(qel::CString(path.c_str()));
    EXPECT_EQ(e, nullptr) << path;
    if (e) {
        qel::CError::release(e);
        return r;
    }
    r.rate = file.sampleRate;
    const int channels = file.channelCount;
    std::vector<std::vector<double>> buffers(size_t(channels), std::vector<double>(4096));
    std::vector<double*> pointers;
    for (auto& b : buffers) pointers.push_back(b.data());
    r.channels.assign(size_t(channels), {});
    for (int32_t got = 0;;) {
        EXPECT_EQ(file.readSamples(pointers.data(), 4096, got), nullptr);
        if (got <= 0) break;
        for (int32_t i = 0; i < got; ++i)
            for (int c = 0; c < channels; ++c) {
                r.channels[size_t(c)].push_back(float(buffers[size_t(c)][size_t(i)]));
                r.interleaved.push_back(buffers[size_t(c)][size_t(i)]);
            }
    }
    return r;
}

TEST_F(MeasuringSessionTest, FilesMeasureAsTheReferenceMeterMeasuresThem)
{
#ifndef QEL_HAVE_EBUR128
    GTEST_SKIP() << "libebur128 is not installed (Tools/install-deps.sh tests installs libebur128-dev)";
#else
    if (!haveSox()) GTEST_SKIP() << "sox is not installed (Tools/install-deps.sh tests installs it)";
    struct Case {
        const char* name;
        std::string commands;
        double correlation;  // NaN: not checked
    };
    const double none = std::nan("");
    // 200 s at -20 dBFS then 200 s at -30: longer than any block history. Unoptimised and
    // instrumented that costs minutes: the sanitizer trees measure 20 s of each.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    const std::string half = "20";
#else
    const std::string half = "200";
#endif
    const Case cases[] = {
        {"stepped.wav",
         "sox -n -r 48000 -c 1 -b 24 a.wav synth " + half + " sine 1000 vol -20dB && sox -n -r 48000 -c 1 -b 24 b.wav synth " +
             half + " sine 1000 vol -30dB && sox a.wav b.wav stepped.wav && rm a.wav b.wav",
         none},
        {"short.wav", "sox -n -r 48000 -c 1 -b 24 short.wav synth 1 sine 1000 vol -20dB", none},
        {"inverted.wav", "sox -n -r 48000 -c 2 -b 24 inverted.wav synth 10 sine 1000 vol -20dB remix 1 1v-1", -1.0},
        {"tones.wav",
         "sox -n -r 48000 -c 1 -b 24 a.wav synth 10 sine 100 vol -6dB && sox -n -r 48000 -c 1 -b 24 b.wav synth 10 "
         "sine 5000 vol -30dB && sox -m -v 1 a.wav -v 1 b.wav tones.wav && rm a.wav b.wav",
         none},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = soxFile(c.name, c.commands);
        const Recording rec = readRecording(path);
        std::remove(path.c_str());
        ASSERT_FALSE(rec.channels.empty());
        const int channels = int(rec.channels.size());
        const host::MeasurementReport r = measure(programmeOf(rec.channels, rec.rate, c.name));

        ebur128_state* reference =
            ebur128_init(unsigned(channels), unsigned(rec.rate), EBUR128_MODE_I | EBUR128_MODE_SAMPLE_PEAK);
        ASSERT_NE(reference, nullptr);
        ebur128_add_frames_double(reference, rec.interleaved.data(), rec.channels[0].size());
        double integrated = 0.0;
        ebur128_loudness_global(reference, &integrated);
        for (int ch = 0; ch < channels; ++ch) {
            double peak = 0.0;
            ebur128_sample_peak(reference, unsigned(ch), &peak);
            EXPECT_NEAR(r.channels()[size_t(ch)].samplePeak, 20.0 * std::log10(peak), 1e-3);
        }
        ebur128_destroy(&reference);
        EXPECT_NEAR(r.whole().integrated, integrated, 0.05);
        if (!std::isnan(c.correlation)) {
            EXPECT_NEAR(r.correlationMin(), c.correlation, 1e-3);
        }
    }
#endif
}

}  // namespace
