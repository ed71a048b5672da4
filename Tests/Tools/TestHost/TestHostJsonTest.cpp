// The test host as a user runs it on recordings that are not plain programmes: a NaN or an
// infinity in a float file, digital silence, a zero-frame data chunk, identical channels under
// the program that sets them apart, surround files, and one wider than the plug-in takes. Each
// --json output goes through a strict JSON reader.
#include <gtest/gtest.h>

#include <sys/wait.h>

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
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string path = qeltest::tempPath(std::string("hostile-") + row.name + ".wav");
        qeltest::writeFloatWave(path, row.channels, 48000);
        const HostRun r = testHost(path, row.options);
        std::remove(path.c_str());
        EXPECT_EQ(r.status, 0) << r.err;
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
        EXPECT_NEAR(m["programme"]["integratedLoudness"].number, -20.0, 0.05);
        for (size_t c = 0; c < 2; ++c) {
            const Json& ch = m["perChannel"][c];
            EXPECT_NEAR(ch["rms"].number, -23.01, 0.05);
            EXPECT_NEAR(ch["samplePeak"].number, -20.0, 0.01);
            ASSERT_FALSE(ch["spectrumPeaks"].items.empty());
            EXPECT_NEAR(ch["spectrumPeaks"][0]["hz"].number, 1000.0, 2.0);
        }
    }

    // Digital silence: -inf everywhere, as null with the reason.
    const Json& silent = measurement(docs["silence"]);
    for (const char* key : {"integratedLoudness", "maxMomentaryLoudness", "maxShortTermLoudness", "samplePeak", "rms"}) {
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
// Surround files as a user hands them over: one instance takes every channel; each is listed
// with its name and measured, and the programme is BS.1770's sum (the LFE left out, every
// surround channel counted 1.41 times), read against the reference meter given the same
// places. The LFE is the loudest channel and a surround channel bursts louder for a while, so
// that a wrong weight or a channel left out shows.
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
        std::vector<int> places;  // libebur128's channel types
    };
    const std::vector<int> fiveOne = {EBUR128_LEFT, EBUR128_RIGHT, EBUR128_CENTER, EBUR128_UNUSED,
                                      EBUR128_LEFT_SURROUND, EBUR128_RIGHT_SURROUND};
    // The side pair counts as much as the back pair.
    std::vector<int> sevenOne = fiveOne;
    sevenOne.insert(sevenOne.end(), {EBUR128_Mp090, EBUR128_Mm090});
    const Row rows[] = {
        {"5.1", 6, 0x3F, {"L", "R", "C", "Lfe", "Ls", "Rs"}, fiveOne},
        {"5.1 with the side pair", 6, 0x60F, {"L", "R", "C", "Lfe", "Ls", "Rs"}, fiveOne},
        {"7.1", 8, 0x63F, {"L", "R", "C", "Lfe", "Ls", "Rs", "Sl", "Sr"}, sevenOne},
        {"six channels, no mask", 6, 0, {"L", "R", "C", "Lfe", "Ls", "Rs"}, fiveOne},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::vector<std::vector<float>> channels;
        for (int c = 0; c < row.channels; ++c) channels.push_back(tone(4.0, tones[c].hz, tones[c].db));
        for (size_t i = 2 * 48000; i < size_t(2.5 * 48000); ++i) channels[5][i] *= 4.0f;
        const std::string path = qeltest::tempPath("surround.wav");
        qeltest::writeFloatWave(path, channels, 48000, row.mask);
        const HostRun r = testHost(path);
        std::remove(path.c_str());
        EXPECT_EQ(r.status, 0) << r.err;
        Json doc;
        std::string error;
        ASSERT_TRUE(qeltest::StrictJson::parse(r.out, doc, error)) << error << "\n" << r.out;
        const Json& m = measurement(doc);
        EXPECT_EQ(m["channels"].number, double(row.channels));
        ASSERT_EQ(m["perChannel"].items.size(), size_t(row.channels));

        // Within 0.02 LU: the weighting filters of the two meters differ by 0.007 dB at these tones.
        const qeltest::Reference programme = qeltest::referenceOf(channels, 48000.0, row.places);
        EXPECT_NEAR(m["programme"]["integratedLoudness"].number, programme.integrated, 0.02);
        EXPECT_NEAR(m["programme"]["maxMomentaryLoudness"].number, programme.maxMomentary, 0.02);
        EXPECT_NEAR(m["programme"]["maxShortTermLoudness"].number, programme.maxShortTerm, 0.02);
        for (int c = 0; c < row.channels; ++c) {
            SCOPED_TRACE(c);
            const Json& ch = m["perChannel"][size_t(c)];
            EXPECT_EQ(ch["name"].text, row.names[size_t(c)]);
            const qeltest::Reference alone = qeltest::referenceOf({channels[size_t(c)]}, 48000.0);
            EXPECT_NEAR(ch["integratedLoudness"].number, alone.integrated, 0.02);
            EXPECT_NEAR(ch["maxMomentaryLoudness"].number, alone.maxMomentary, 0.02);
            EXPECT_NEAR(ch["samplePeak"].number, tones[c].db + (c == 5 ? 12.04 : 0.0), 0.01);
        }
    }
}
#endif

// Below 44.1 kHz the loudness weighting passes 1 kHz a little louder than at 48 kHz, where its
// scale is taken: the session's own checks expect what the weighting designed for the rate
// passes, so a -20 dBFS stereo sine passes them at every rate the host takes. The figures are
// the designed biquads' gain at 1 kHz, worked out apart from the plug-in.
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
    const double expected[] = {-19.6528, -19.8176, -20.0};
    for (size_t i = 0; i < 3; ++i) {
        const Json& m = doc["measurements"][i];
        SCOPED_TRACE(m["rate"].number);
        EXPECT_NEAR(m["programme"]["integratedLoudness"].number, expected[i], 0.01);
        for (size_t c = 0; c < 2; ++c)
            EXPECT_NEAR(m["perChannel"][c]["integratedLoudness"].number, expected[i] - 3.0103, 0.01);
    }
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
