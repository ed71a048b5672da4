// The test host as a user runs it on recordings that are not plain programmes: a NaN or an
// infinity in a float file, digital silence, a zero-frame data chunk, identical channels under
// the program that sets them apart, surround files, and one wider than the plug-in takes. Each
// --json output goes through a strict JSON reader.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <limits>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <sndfile.h>

#include "MeasuringSessionSupport.h"

#ifdef QEL_TESTHOST

namespace {

using qeltest::Json;

struct HostRun {
    int status = -1;
    std::string out;
    std::string err;
};

std::string slurp(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The test host with these options, its stdout and stderr kept apart in files named `files`.
HostRun runHost(const std::string& options, const std::string& files)
{
    const std::string out = files + ".out", err = files + ".err";
    const std::string command =
        std::string("'") + QEL_TESTHOST + "' '" + QEL_BUNDLE + "' " + options + " >'" + out + "' 2>'" + err + "'";
    HostRun r;
    const int raw = std::system(command.c_str());
    r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    r.out = slurp(out);
    r.err = slurp(err);
    std::remove(out.c_str());
    std::remove(err.c_str());
    return r;
}

// The test host on a recording, the figures as JSON.
HostRun testHost(const std::string& input, const std::string& options = "")
{
    return runHost("--input '" + input + "' --json " + options, input);
}

std::vector<float> tone(double seconds, double frequency, double db)
{
    std::vector<float> s(size_t(seconds * 48000.0));
    for (size_t i = 0; i < s.size(); ++i)
        s[i] = float(std::pow(10.0, db / 20.0) * std::sin(2.0 * M_PI * frequency * double(i) / 48000.0));
    return s;
}

#ifdef QEL_HAVE_EBUR128
using qeltest::kReferenceCalibration;
#endif

// The only measurement of a document.
const Json& measurement(const Json& doc) { return doc["measurements"][0]; }

TEST(TestHostJsonTest, HostileRecordingsGiveValidJsonAndHonestFigures)
{
    struct Row {
        const char* name;
        std::vector<std::vector<float>> channels;
        const char* options;
    };
    std::vector<float> left = tone(2.0, 1000.0, -20.0), right = left;
    std::vector<float> withNan = left, withInf = left;
    withNan[24000] = std::numeric_limits<float>::quiet_NaN();
    withInf[24000] = std::numeric_limits<float>::infinity();
    // Two tones the weighting treats differently: a channel's loudness is not its RMS.
    std::vector<float> twoTones = tone(3.0, 60.0, -6.0);
    const std::vector<float> high = tone(3.0, 8000.0, -12.0);
    for (size_t i = 0; i < twoTones.size(); ++i) twoTones[i] += high[i];
    const Row rows[] = {
        {"nan", {withNan, right}, ""},
        {"inf", {withInf, right}, ""},
        {"silence", {std::vector<float>(4 * 48000, 0.0f), std::vector<float>(4 * 48000, 0.0f)}, ""},
        {"apart", {twoTones, twoTones}, "--program 5"},
    };
    std::map<std::string, Json> docs;
    std::map<std::string, std::string> warnings;
    const auto pathOf = [](const std::string& name) { return qeltest::tempPath("hostile-" + name + ".wav"); };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string path = pathOf(row.name);
        qeltest::writeFloatWave(path, row.channels, 48000);
        const HostRun r = testHost(path, row.options);
        std::remove(path.c_str());
        EXPECT_EQ(r.status, 0) << r.err;
        warnings[row.name] = r.err;
        Json doc;
        std::string error;
        ASSERT_TRUE(qeltest::StrictJson::parse(r.out, doc, error)) << error << "\n" << r.out;
        ASSERT_EQ(doc["measurements"].items.size(), 1u);
        docs[row.name] = doc;
    }

    // One bad sample: counted, warned about, measured as silence; the rest is the tone.
    for (const char* name : {"nan", "inf"}) {
        SCOPED_TRACE(name);
        const Json& m = measurement(docs[name]);
        EXPECT_EQ(m["nonFiniteSamples"].number, 1.0);
        EXPECT_NE(warnings[name].find("warning: " + pathOf(name) + ": 1 non-finite samples (measured as silence)\n"),
                  std::string::npos)
            << warnings[name];
        EXPECT_NEAR(m["programme"]["integratedLoudness"].number, -20.0, 0.05);
        for (size_t c = 0; c < 2; ++c) {
            const Json& ch = m["perChannel"][c];
            EXPECT_NEAR(ch["rms"].number, -23.01, 0.05);
            EXPECT_NEAR(ch["samplePeak"].number, -20.0, 0.01);
            ASSERT_FALSE(ch["spectrumPeaks"].items.empty());
            EXPECT_NEAR(ch["spectrumPeaks"][0]["hz"].number, 1000.0, 2.0);
        }
    }

    // Digital silence: -inf everywhere, as null with the reason; no crest factor (n/a, as the
    // editor shows it).
    const Json& silent = measurement(docs["silence"]);
    for (const char* key :
         {"integratedLoudness", "maxMomentaryLoudness", "maxShortTermLoudness", "samplePeak", "rms", "crestFactor"}) {
        SCOPED_TRACE(key);
        EXPECT_TRUE(silent["programme"][key].isNull());
        EXPECT_NE(silent["programme"]["nullReasons"][key].text.find("silence"), std::string::npos);
        EXPECT_TRUE(silent["perChannel"][0][key].isNull());
    }
    EXPECT_TRUE(silent["perChannel"][0]["spectrumPeaks"].items.empty());

    // Channels apart: each channel measured as its figures' names say, the programme summed.
    const Json& apart = measurement(docs["apart"]);
    const Json& one = apart["perChannel"][0];
    const Json& two = apart["perChannel"][1];
    EXPECT_NEAR(two["integratedLoudness"].number, one["integratedLoudness"].number, 0.01);
    EXPECT_GT(std::fabs(one["integratedLoudness"].number - one["rms"].number), 1.0) << "loudness is not the RMS";
    EXPECT_NEAR(two["samplePeak"].number, one["samplePeak"].number, 0.001);
    EXPECT_LT(two["samplePeak"].number, two["truePeak"].number + 0.001);
    EXPECT_NEAR(apart["programme"]["integratedLoudness"].number, one["integratedLoudness"].number + 3.0103, 0.01);
}

#ifdef QEL_HAVE_EBUR128
// The reference meter's place of each speaker a WAVE mask names (bits 0 to 10), as BS.1770-4
// places them: the back pair is the 5.1 surround pair (110 degrees), the side pair at 90, the
// front centres beside the screen's centre, the back centre at 180, the LFE unused.
std::vector<int> placesOf(uint32_t mask)
{
    const int places[] = {EBUR128_Mp030, EBUR128_Mm030, EBUR128_Mp000, EBUR128_UNUSED, EBUR128_Mp110, EBUR128_Mm110,
                          EBUR128_MpSC,  EBUR128_MmSC,  EBUR128_Mp180, EBUR128_Mp090,  EBUR128_Mm090};
    std::vector<int> out;
    for (int bit = 0; bit < int(std::size(places)); ++bit)
        if (mask & (1u << bit)) out.push_back(places[bit]);
    return out;
}

// The names libsndfile (a test peer) gives the channels of a WAVE file by its speaker mask, as
// the plug-in names those speakers; empty for a channel it does not place; none without a mask.
std::vector<std::string> libsndfileNames(const std::string& path)
{
    SF_INFO info{};
    SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
    if (!f) return {};
    std::vector<int> map(size_t(info.channels), SF_CHANNEL_MAP_INVALID);
    const bool mapped =
        sf_command(f, SFC_GET_CHANNEL_MAP_INFO, map.data(), int(sizeof(int) * map.size())) == SF_TRUE;
    sf_close(f);
    const std::map<int, std::string> names = {
        {SF_CHANNEL_MAP_LEFT, "L"},        {SF_CHANNEL_MAP_RIGHT, "R"},      {SF_CHANNEL_MAP_CENTER, "C"},
        {SF_CHANNEL_MAP_LFE, "Lfe"},       {SF_CHANNEL_MAP_REAR_LEFT, "Ls"}, {SF_CHANNEL_MAP_REAR_RIGHT, "Rs"},
        {SF_CHANNEL_MAP_FRONT_LEFT_OF_CENTER, "Lc"}, {SF_CHANNEL_MAP_FRONT_RIGHT_OF_CENTER, "Rc"},
        {SF_CHANNEL_MAP_REAR_CENTER, "S"}, {SF_CHANNEL_MAP_SIDE_LEFT, "Sl"}, {SF_CHANNEL_MAP_SIDE_RIGHT, "Sr"}};
    std::vector<std::string> out;
    for (int m : map) out.push_back(mapped && names.count(m) ? names.at(m) : std::string());
    return mapped ? out : std::vector<std::string>{};
}

// Surround files as a user hands them over: one instance takes every channel; each is listed
// with the speaker its mask gives it (the name libsndfile gives it, where it places it) and
// measured, and the programme is BS.1770's sum, read against the reference meter given the
// places of the same speakers. Each channel has a tone of its own; the sixth bursts louder for a
// while, so that a wrong weight or a channel left out or misplaced shows, and some files have
// sound in one pair only, whose weight then decides. A mask with more speakers than channels, or
// fewer, places the channels as libsndfile does (those it leaves unplaced count once), said in
// one warning naming the file. A program made for stereo analyses two channels of 5.1: the
// programme is still every channel's.
TEST(TestHostJsonTest, SurroundFilesReadBs1770sProgrammeLoudnessWithEveryChannelListed)
{
    struct Tone {
        double hz;
        double db;
    };
    const Tone tones[] = {{1000.0, -20.0}, {1500.0, -22.0}, {800.0, -18.0}, {60.0, -6.0},
                          {2000.0, -20.0}, {500.0, -20.0},  {700.0, -21.0}, {1200.0, -23.0}};
    struct Row {
        const char* name;
        int channels;
        uint32_t mask;
        std::vector<std::string> names;
        std::vector<int> live;  // the channels with sound; empty: all
        uint32_t placed = 0;    // the speakers the channels are taken as; 0: the mask's
        std::string warning = "";  // of the mask; empty: none
        const char* options = "";
        int analysed = 0;  // the first channels the options analyse; 0: all
    };
    const Row rows[] = {
        {"5.1", 6, 0x3F, {"L", "R", "C", "Lfe", "Ls", "Rs"}, {}},
        {"5.1 with the side pair", 6, 0x60F, {"L", "R", "C", "Lfe", "Sl", "Sr"}, {}},
        {"7.1", 8, 0x63F, {"L", "R", "C", "Lfe", "Ls", "Rs", "Sl", "Sr"}, {}},
        {"six channels, no mask", 6, 0, {"L", "R", "C", "Lfe", "Ls", "Rs"}, {}},
        {"7.1 with front centres, the sides only", 8, 0x6CF, {"L", "R", "C", "Lfe", "Lc", "Rc", "Sl", "Sr"}, {6, 7}},
        {"7.1 with front centres, the centres only", 8, 0x6CF, {"L", "R", "C", "Lfe", "Lc", "Rc", "Sl", "Sr"}, {4, 5}},
        {"7.1 with front centres", 8, 0x6CF, {"L", "R", "C", "Lfe", "Lc", "Rc", "Sl", "Sr"}, {}},
        {"6.0 with the side pair", 6, 0x707, {"L", "R", "C", "S", "Sl", "Sr"}, {}},
        {"6.1 with the side pair", 7, 0x70F, {"L", "R", "C", "Lfe", "S", "Sl", "Sr"}, {}},
        {"LCRS", 4, 0x107, {"L", "R", "C", "S"}, {}},
        {"LCRS, the surround only", 4, 0x107, {"L", "R", "C", "S"}, {3}},
        {"four channels, a 5.1 mask", 4, 0x3F, {"L", "R", "C", "Lfe"}, {}, 0xF,
         "The speaker mask 0x3F names 6 speakers for 4 channels: the channels are taken as its first 4, L, R, C and Lfe."},
        {"six channels, a quad mask", 6, 0x33, {"L", "R", "Ls", "Rs", "Lc", "Rc"}, {}, 0xF3,
         "The speaker mask 0x33 names 4 speakers for 6 channels: the channels are taken as L, R, Ls and Rs, as it "
         "places them, then as Lc and Rc, which it does not name."},
        {"5.1 under the program Left and right apart", 6, 0x3F, {"L", "R", "C", "Lfe", "Ls", "Rs"}, {}, 0, "", "--program 5", 2},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const auto live = [&row](int c) {
            return row.live.empty() || std::find(row.live.begin(), row.live.end(), c) != row.live.end();
        };
        std::vector<std::vector<float>> channels;
        for (int c = 0; c < row.channels; ++c)
            channels.push_back(live(c) ? tone(4.0, tones[c].hz, tones[c].db) : std::vector<float>(4 * 48000, 0.0f));
        for (size_t i = 2 * 48000; i < size_t(2.5 * 48000); ++i) channels[5 % size_t(row.channels)][i] *= 4.0f;
        const std::string path = qeltest::tempPath("surround.wav");
        qeltest::writeFloatWave(path, channels, 48000, row.mask);
        const std::vector<std::string> peer = libsndfileNames(path);
        const HostRun r = testHost(path, row.options);
        std::remove(path.c_str());
        EXPECT_EQ(r.status, 0) << r.err;
        if (row.warning.empty()) {
            EXPECT_EQ(r.err.find("warning:"), std::string::npos) << r.err;
        } else {
            EXPECT_NE(r.err.find("warning: " + path + ": " + row.warning + "\n"), std::string::npos) << r.err;
            EXPECT_EQ(r.err.find("warning:"), r.err.rfind("warning:")) << "one warning: " << r.err;
        }
        Json doc;
        std::string error;
        ASSERT_TRUE(qeltest::StrictJson::parse(r.out, doc, error)) << error << "\n" << r.out;
        const Json& m = measurement(doc);
        EXPECT_EQ(m["channels"].number, double(row.channels));
        ASSERT_EQ(m["perChannel"].items.size(), size_t(row.channels));

        // Within 0.02 LU: the weighting filters of the two meters differ by 0.007 dB at these tones.
        const uint32_t placed = row.placed ? row.placed : row.mask ? row.mask : 0x3F;
        const qeltest::Reference programme = qeltest::referenceOf(channels, 48000.0, placesOf(placed));
        const double integrated = m["programme"]["integratedLoudness"].number;
        EXPECT_NEAR(integrated, programme.integrated, 0.02);
        EXPECT_NEAR(m["programme"]["maxMomentaryLoudness"].number, programme.maxMomentary, 0.02);
        EXPECT_NEAR(m["programme"]["maxShortTermLoudness"].number, programme.maxShortTerm, 0.02);
        std::printf("[ %-42s ] integrated %+.4f LU against the reference meter\n", row.name, integrated - programme.integrated);
        if (row.analysed) {
            EXPECT_TRUE(m["programme"]["samplePeak"].isNull());
            EXPECT_NE(m["programme"]["nullReasons"]["samplePeak"].text.find("the routing leaves C, Lfe, Ls and Rs out"),
                      std::string::npos)
                << m["programme"]["nullReasons"]["samplePeak"].text;
        }
        for (int c = 0; c < row.channels; ++c) {
            SCOPED_TRACE(c);
            const Json& ch = m["perChannel"][size_t(c)];
            EXPECT_EQ(ch["name"].text, row.names[size_t(c)]);
            if (size_t(c) < peer.size() && !peer[size_t(c)].empty()) {
                EXPECT_EQ(ch["name"].text, peer[size_t(c)]) << "as libsndfile places it";
            }
            if (row.analysed && c >= row.analysed) {
                EXPECT_TRUE(ch["integratedLoudness"].isNull());
                EXPECT_NE(ch["nullReasons"]["samplePeak"].text.find("not analysed"), std::string::npos);
                continue;
            }
            if (!live(c)) {
                EXPECT_TRUE(ch["integratedLoudness"].isNull());
                EXPECT_TRUE(ch["samplePeak"].isNull());
                continue;
            }
            const qeltest::Reference alone = qeltest::referenceOf({channels[size_t(c)]}, 48000.0);
            EXPECT_NEAR(ch["integratedLoudness"].number, alone.integrated, 0.02);
            EXPECT_NEAR(ch["maxMomentaryLoudness"].number, alone.maxMomentary, 0.02);
            EXPECT_NEAR(ch["samplePeak"].number, tones[c].db + (c == 5 % row.channels ? 12.04 : 0.0), 0.01);
        }
    }
}
#endif

// The session's own sine checks hold at every rate the host takes (what they expect is what the
// analog weighting passes), and its figures are the reference meter's for the same sine, beside
// the calibration, at the lowest rates as at 48 kHz.
TEST(TestHostJsonTest, TheSineChecksHoldAtTheLowRates)
{
    const HostRun r = runHost("--quiet --rate 8000 --rate 11025 --rate 48000 --seconds 3 --json",
                              qeltest::tempPath("low-rates"));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err.find("FAILED"), std::string::npos) << r.err;
    Json doc;
    std::string error;
    ASSERT_TRUE(qeltest::StrictJson::parse(r.out, doc, error)) << error << "\n" << r.out;
    ASSERT_EQ(doc["measurements"].items.size(), 3u);
    // The two channels alike: a balance of 0, written without a sign ("-0.0000" was written for
    // a mean a hair below 0), as no other figure is written either.
    EXPECT_EQ(r.out.find("-0.0000"), std::string::npos) << r.out;
    for (size_t i = 0; i < 3; ++i)
        for (const char* key : {"min", "mean", "max"}) EXPECT_NEAR(doc["measurements"][i]["balance"][key].number, 0.0, 1e-4);
#ifdef QEL_HAVE_EBUR128
    for (size_t i = 0; i < 3; ++i) {
        const Json& m = doc["measurements"][i];
        const double rate = m["rate"].number;
        SCOPED_TRACE(rate);
        std::vector<float> sine(size_t(3.0 * rate));
        for (size_t k = 0; k < sine.size(); ++k) sine[k] = float(0.1 * std::sin(2.0 * M_PI * 1000.0 * double(k) / rate));
        EXPECT_NEAR(m["programme"]["integratedLoudness"].number,
                    qeltest::referenceOf({sine, sine}, rate).integrated + kReferenceCalibration, 0.01);
        const double alone = qeltest::referenceOf({sine}, rate).integrated + kReferenceCalibration;
        for (size_t c = 0; c < 2; ++c) EXPECT_NEAR(m["perChannel"][c]["integratedLoudness"].number, alone, 0.01);
    }
#endif
}

// A state whose routing analyses nothing fails the session's check that something was
// measured; one that leaves a channel out passes, that channel's figures null with the reason.
using TestHostStateTest = qeltest::MeasuringSessionFixture;

TEST_F(TestHostStateTest, ARoutingThatAnalysesNothingFailsTheCheck)
{
    for (const bool nothing : {true, false}) {
        SCOPED_TRACE(nothing ? "[0,0]" : "[0,2]");
        const std::string path = qeltest::tempPath("routing-state.vstpreset");
        ASSERT_NO_FATAL_FAILURE(saveState(path, [nothing](Steinberg::Vst::IComponent* component) {
            qeltest::setInRouting(component, {0.0, nothing ? 0.0 : 2.0});
        }));
        const HostRun r = runHost("--quiet --rate 48000 --seconds 2 --json --state '" + path + "'", path);
        std::remove(path.c_str());
        EXPECT_EQ(r.status, nothing ? 1 : 0) << r.err;
        EXPECT_EQ(r.err.find("[FAILED] at least one channel of the programme is analysed") != std::string::npos, nothing)
            << r.err;
        Json doc;
        std::string error;
        ASSERT_TRUE(qeltest::StrictJson::parse(r.out, doc, error)) << error << "\n" << r.out;
        const Json& m = measurement(doc);
        EXPECT_TRUE(m["perChannel"][0]["samplePeak"].isNull());
        EXPECT_NE(m["perChannel"][0]["nullReasons"]["samplePeak"].text.find("not analysed"), std::string::npos);
        EXPECT_EQ(m["programme"]["integratedLoudness"].isNull(), nothing);
        if (!nothing) {
            EXPECT_NEAR(m["perChannel"][1]["samplePeak"].number, -20.0, 0.01);
        }
    }
}

#ifdef QEL_HAVE_EBUR128
// Mid/side pairs as the factory program and a user's routing make them: the pair's channels are
// named "M" and "S" with what they are coded from, measured as mid and side; the programme's
// loudness is the file's, of every channel as it is, whatever their weights (the reference
// meter's, given the places of the file's speakers), also where the program analyses only the
// pair of a 5.1 file, and the programme's peaks and RMS, which mid and side do not give, are
// null with the reason. The other channels keep their names and figures.
TEST_F(TestHostStateTest, MidSidePairsAreNamedAndTheProgrammeIsTheFilesOwn)
{
    struct Row {
        const char* name;
        uint32_t mask;  // 0: stereo
        const char* program;
        std::vector<double> pairs;  // the state's "ms-pairs"; empty: no state
        int mid, side;              // the file's channels of the pair
        std::vector<std::string> coded;
        bool othersAnalysed = true;
    };
    const Row rows[] = {
        {"the factory Mid/side program", 0, "4", {}, 0, 1, {"L", "R"}},
        {"the factory Mid/side program on 5.1", 0x3F, "4", {}, 0, 1, {"L", "R"}, false},
        {"a stereo routing with a pair", 0, "", {1, 1}, 0, 1, {"L", "R"}},
        {"5.1, the surround pair", 0x3F, "", {0, 0, 0, 0, 2, 2}, 4, 5, {"Ls", "Rs"}},
        {"5.1, a pair of a front and a surround channel", 0x3F, "", {0, 1, 0, 0, 0, 1}, 1, 5, {"R", "Rs"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const int n = row.mask ? 6 : 2;
        // The pair's two channels one tone at two levels, so that mid and side differ; the
        // others tones of their own.
        const double hz[] = {1000.0, 1000.0, 700.0, 60.0, 1000.0, 1000.0};
        const double db[] = {-20.0, -26.0, -24.0, -18.0, -20.0, -26.0};
        std::vector<std::vector<float>> channels;
        for (int c = 0; c < n; ++c) channels.push_back(tone(4.0, hz[c], c == row.mid ? -20.0 : c == row.side ? -26.0 : db[c]));
        std::string options = row.program[0] ? std::string("--program ") + row.program : "";
        const std::string state = qeltest::tempPath("mid-side.vstpreset");
        if (!row.pairs.empty()) {
            ASSERT_NO_FATAL_FAILURE(saveState(state, [&row, n](Steinberg::Vst::IComponent* component) {
                // Saved from a track of the file's layout: its channel labels are the bus's
                // speakers, which weigh the channels.
                if (row.mask) {
                    Steinberg::Vst::SpeakerArrangement bus = row.mask;
                    Steinberg::FUnknownPtr<Steinberg::Vst::IAudioProcessor> processor(component);
                    ASSERT_TRUE(processor);
                    EXPECT_EQ(processor->setBusArrangements(&bus, 1, &bus, 1), Steinberg::kResultTrue);
                }
                std::vector<double> routing;
                for (int c = 0; c < 8; ++c) routing.push_back(c < n ? c + 1 : 0);
                qeltest::setInRouting(component, routing);
                qeltest::setRouting(component, "ms-pairs", row.pairs);
            }));
            options += " --state '" + state + "'";
        }
        const std::string path = qeltest::tempPath("mid-side.wav");
        qeltest::writeFloatWave(path, channels, 48000, row.mask);
        const HostRun r = testHost(path, options);
        std::remove(path.c_str());
        std::remove(state.c_str());
        EXPECT_EQ(r.status, 0) << r.err;
        Json doc;
        std::string error;
        ASSERT_TRUE(qeltest::StrictJson::parse(r.out, doc, error)) << error << "\n" << r.out;
        const Json& m = measurement(doc);
        ASSERT_EQ(m["perChannel"].items.size(), size_t(n));

        const qeltest::Reference file = qeltest::referenceOf(channels, 48000.0, placesOf(row.mask ? row.mask : 0x3));
        EXPECT_NEAR(m["programme"]["integratedLoudness"].number, file.integrated, 0.02);
        EXPECT_NEAR(m["programme"]["maxShortTermLoudness"].number, file.maxShortTerm, 0.02);
        std::printf("[ %-46s ] programme %+.4f LU against the file's\n", row.name,
                    m["programme"]["integratedLoudness"].number - file.integrated);
        for (const char* key : {"samplePeak", "truePeak", "rms"}) {
            EXPECT_TRUE(m["programme"][key].isNull()) << key;
            EXPECT_NE(m["programme"]["nullReasons"][key].text.find("mid and side"), std::string::npos) << key;
        }
        for (const bool mid : {true, false}) {
            SCOPED_TRACE(mid ? "mid" : "side");
            const Json& ch = m["perChannel"][size_t(mid ? row.mid : row.side)];
            EXPECT_EQ(ch["name"].text, mid ? "M" : "S");
            EXPECT_EQ(ch["midSide"].text, mid ? "mid" : "side");
            ASSERT_EQ(ch["codedFrom"].items.size(), 2u);
            EXPECT_EQ(ch["codedFrom"][0].text, row.coded[0]);
            EXPECT_EQ(ch["codedFrom"][1].text, row.coded[1]);
            ASSERT_EQ(ch["analyses"].items.size(), 2u);
            EXPECT_EQ(ch["analyses"][0].text, row.coded[0]);
            EXPECT_EQ(ch["analyses"][1].text, row.coded[1]);
            EXPECT_TRUE(ch["weight"].isNull()) << "mid and side count in no programme figure";
            // (A + B) / 2 and (A - B) / 2, sample by sample.
            const std::vector<float>& a = channels[size_t(row.mid)];
            const std::vector<float>& b = channels[size_t(row.side)];
            double peak = 0.0;
            std::vector<float> coded(a.size());
            for (size_t i = 0; i < a.size(); ++i) {
                coded[i] = 0.5f * (mid ? a[i] + b[i] : a[i] - b[i]);
                peak = std::max(peak, double(std::fabs(coded[i])));
            }
            EXPECT_NEAR(ch["samplePeak"].number, 20.0 * std::log10(peak), 0.01);
            EXPECT_NEAR(ch["integratedLoudness"].number, qeltest::referenceOf({coded}, 48000.0).integrated, 0.02);
        }
        for (int c = 0; c < n; ++c) {
            if (c == row.mid || c == row.side) continue;
            SCOPED_TRACE(c);
            const Json& ch = m["perChannel"][size_t(c)];
            EXPECT_FALSE(ch.has("midSide"));
            if (row.othersAnalysed) {
                EXPECT_NEAR(ch["samplePeak"].number, db[c], 0.01);
            } else {
                EXPECT_NE(ch["nullReasons"]["samplePeak"].text.find("not analysed"), std::string::npos);
            }
        }
    }
}
#endif

// Recordings whose headers misstate their sizes, which libsndfile and ffmpeg read whole: a RIFF
// size too small for the data chunk, a data chunk smaller than the data after it (a louder
// passage, left out as they leave it out) and an AIFF "SSND" chunk claiming twice the frames
// the file and its "COMM" chunk hold. Each is measured for what those tools read, within
// 0.02 LU of the reference meter beside its calibration, with one warning naming the file.
TEST(TestHostJsonTest, RecordingsWithMisstatedSizesAreMeasuredAsThePeersReadThem)
{
#ifndef QEL_HAVE_EBUR128
    GTEST_SKIP() << "libebur128 is not installed (Tools/install-deps.sh tests installs libebur128-dev)";
#else
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        std::vector<std::vector<float>> held;  // what libsndfile and ffmpeg read
        double rate;
        std::string warning;
    };
    std::vector<Case> cases;
    {
        const std::string path = qeltest::tempPath("misstated.wav");
        const std::vector<float> two = tone(2.0, 1000.0, -20.0);
        qeltest::writeFloatWave(path, {two, two}, 48000);
        std::vector<uint8_t> bytes = qeltest::readFileBytes(path);
        const uint32_t riff = 1000;
        std::memcpy(bytes.data() + 4, &riff, 4);
        cases.push_back({"RIFF size too small", bytes, {two, two}, 48000.0,
                         "The RIFF size of 1000 bytes ends before the chunks it holds: they are read as far as the file holds them."});

        // 60001 frames declared, 96000 there, louder from 1.25 s on.
        std::vector<float> stepped = two;
        const std::vector<float> loud = tone(2.0, 1000.0, -10.0);
        std::copy(loud.begin() + 60000, loud.end(), stepped.begin() + 60000);
        qeltest::writeFloatWave(path, {stepped, stepped}, 48000);
        bytes = qeltest::readFileBytes(path);
        const uint32_t declared = 60001 * 8;
        std::memcpy(bytes.data() + 40, &declared, 4);
        const std::vector<float> held(stepped.begin(), stepped.begin() + 60001);
        cases.push_back({"data chunk smaller than the data after it", bytes, {held, held}, 48000.0,
                         "The 287992 bytes after the sample data form no chunk: they are left out."});
        std::remove(path.c_str());
    }
    {
        // 16-bit big-endian stereo at 44.1 kHz, 2 s: "COMM" says so, "SSND" claims 4 s.
        constexpr int kFrames = 88200;
        std::vector<float> left(kFrames), right(kFrames);
        qeltest::FileBytes samples;
        for (int i = 0; i < kFrames; ++i) {
            const int16_t l = int16_t(std::lround(3277.0 * std::sin(2.0 * M_PI * 1000.0 * i / 44100.0)));
            const int16_t r = int16_t(-l / 2);
            left[size_t(i)] = float(l) / 32768.0f;
            right[size_t(i)] = float(r) / 32768.0f;
            samples.be16(uint16_t(l)).be16(uint16_t(r));
        }
        qeltest::FileBytes chunks;
        chunks.add(qeltest::aiffChunk("COMM", qeltest::aiffComm(2, kFrames, 16)));
        chunks.id("SSND").be32(8 + 2 * 4 * kFrames).add(qeltest::ssnd(samples));
        cases.push_back({"AIFF SSND claiming more than the file holds", qeltest::aiffFile(chunks).v, {left, right}, 44100.0,
                         "The 'SSND' chunk claims 176400 frames, more than the file holds: its 88200 frames are read."});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = qeltest::tempPath(std::string("misstated.") + (c.rate == 44100.0 ? "aiff" : "wav"));
        qeltest::writeFileBytes(path, c.bytes);
        const HostRun r = testHost(path);
        std::remove(path.c_str());
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.err.find("warning: " + path + ": " + c.warning + "\n"), std::string::npos) << r.err;
        EXPECT_EQ(r.err.find("warning:"), r.err.rfind("warning:")) << "one warning: " << r.err;
        Json doc;
        std::string error;
        ASSERT_TRUE(qeltest::StrictJson::parse(r.out, doc, error)) << error << "\n" << r.out;
        const Json& m = measurement(doc);
        EXPECT_NEAR(m["seconds"].number, double(c.held[0].size()) / c.rate, 1e-6);
        const qeltest::Reference reference = qeltest::referenceOf(c.held, c.rate);
        EXPECT_NEAR(m["programme"]["integratedLoudness"].number, reference.integrated + kReferenceCalibration, 0.02);
        for (size_t ch = 0; ch < 2; ++ch) {
            const qeltest::Reference alone = qeltest::referenceOf({c.held[ch]}, c.rate);
            EXPECT_NEAR(m["perChannel"][ch]["integratedLoudness"].number, alone.integrated + kReferenceCalibration, 0.02) << ch;
        }
    }
#endif
}

// The usage asked for goes to standard output (so that it pages), with status 0; a wrong
// option is one line on standard error with status 2.
TEST(TestHostJsonTest, HelpGoesToStandardOutputAndAWrongOptionIsOneLine)
{
    const std::string files = qeltest::tempPath("help");
    for (const char* ask : {"--help", "-h"}) {
        const HostRun r = runHost(ask, files);
        EXPECT_EQ(r.status, 0) << ask;
        EXPECT_EQ(r.out.rfind("usage: virn_testhost ", 0), 0u) << ask << ": " << r.out;
        EXPECT_TRUE(r.err.empty()) << ask << ": " << r.err;
    }
    const HostRun wrong = runHost("--no-such-option", files);
    EXPECT_EQ(wrong.status, 2);
    EXPECT_TRUE(wrong.out.empty()) << wrong.out;
    EXPECT_EQ(wrong.err, "virn_testhost: unknown option '--no-such-option' (--help lists them)\n");
}

// A file wider than the plug-in takes is refused in one line, before anything is measured.
TEST(TestHostJsonTest, AFileWiderThanThePluginTakesIsRefusedInOneLine)
{
    const std::string path = qeltest::tempPath("nine-channels.wav");
    qeltest::writeFloatWave(path, std::vector<std::vector<float>>(9, tone(0.5, 1000.0, -20.0)), 48000);
    const HostRun r = testHost(path);
    std::remove(path.c_str());
    EXPECT_EQ(r.status, 2);
    EXPECT_TRUE(r.out.empty()) << r.out;
    EXPECT_EQ(r.err, "virn_testhost: cannot use the recording " + path +
                         ": the programme has 9 channels; the plug-in takes at most 8\n");
}

// A data chunk of no frames holds no programme, whether another chunk follows it or it is the
// file's last: refused in one line that names the file, as the editor refuses it.
TEST(TestHostJsonTest, ZeroFrameDataChunkIsRefusedLikeAnEmptyFile)
{
    const std::string path = qeltest::tempPath("zero-frames.wav");
    qeltest::writeFloatWave(path, {{}, {}}, 48000);
    std::vector<uint8_t> bytes = qeltest::readFileBytes(path);
    const uint8_t list[] = {'L', 'I', 'S', 'T', 4, 0, 0, 0, 'I', 'N', 'F', 'O'};
    bytes.insert(bytes.end(), std::begin(list), std::end(list));
    const uint32_t riff = uint32_t(bytes.size() - 8);
    std::memcpy(bytes.data() + 4, &riff, 4);
    qeltest::writeFileBytes(path, bytes);
    const HostRun zero = testHost(path);
    qeltest::writeFloatWave(path, {{}, {}}, 48000);
    const HostRun empty = testHost(path);
    std::remove(path.c_str());
    for (const HostRun* r : {&zero, &empty}) {
        EXPECT_EQ(r->status, 2) << r->err;
        EXPECT_EQ(r->err, "virn_testhost: cannot read the recording: " + path + ": no audio to analyse\n");
        EXPECT_TRUE(r->out.empty()) << r->out;
    }
}

// A recorder that stopped before it wrote its sizes: the data chunk claims five times the
// frames the file holds. What is there is measured, with a warning that the file is cut short.
TEST(TestHostJsonTest, ADataChunkLongerThanTheFileIsMeasuredAsCut)
{
    const std::string path = qeltest::tempPath("claims-more.wav");
    qeltest::writeFloatWave(path, {tone(1.0, 1000.0, -20.0), tone(1.0, 1000.0, -20.0)}, 48000);
    std::vector<uint8_t> bytes = qeltest::readFileBytes(path);
    const uint32_t claimed = 5 * 8 * 48000;
    std::memcpy(bytes.data() + 40, &claimed, 4);
    qeltest::writeFileBytes(path, bytes);
    const HostRun r = testHost(path);
    std::remove(path.c_str());
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("warning: " + path +
                         ": The sample data ends after 48000 of the 240000 frames the header declares: the file is cut short."),
              std::string::npos)
        << r.err;
    Json doc;
    std::string error;
    ASSERT_TRUE(qeltest::StrictJson::parse(r.out, doc, error)) << error << "\n" << r.out;
    const Json& m = measurement(doc);
    EXPECT_NEAR(m["seconds"].number, 1.0, 1e-6);
    EXPECT_NEAR(m["programme"]["integratedLoudness"].number, -20.0, 0.01);
    EXPECT_NEAR(m["perChannel"][1]["samplePeak"].number, -20.0, 0.01);
}

}  // namespace

#endif
