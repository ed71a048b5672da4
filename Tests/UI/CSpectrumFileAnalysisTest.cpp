// The offline analysis of an audio file: a tone lands in its bin at its level, averages and
// peaks are taken over all frames and channels with the type the file's spectrum records,
// the channels are described, a stop delivers nothing, settings that cannot be analysed are
// refused, and the analysis thread holds between blocks while paused.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <thread>

#include "../Core/CObjectTestSupport.h"
#include "SpectrumFileTestSupport.h"
#include "UI/CSpectrumImportThread.h"
#include "UI/CSpectrumFileAnalysis.h"

using namespace qel;
using namespace qeltest;

namespace {

constexpr double kRate = 48000.0;
constexpr int kBin = 100;
// Centred on bin 100 of a 4096-point analysis.
const double kTone = kBin * kRate / 4096.0;
// A sine of amplitude 0.5 reads about 0.5 / sqrt(2) through the analyser's windows.
const double kToneDb = 20.0 * std::log10(0.5 / std::sqrt(2.0));

double tone(int64_t i) { return 0.5 * std::sin(2.0 * M_PI * kTone * double(i) / kRate); }

std::string analyse(const std::string& path, CSpectrumFileAnalysis& a, CUnpackedSpectrum& out, bool* stopped = nullptr)
{
    CWaveFile reader;
    if (std::string e = errorText(reader.openFile(CString(path.c_str()))); !e.empty()) return e;
    CByteBuffer block;
    bool s = false;
    std::string e = errorText(a.run(reader, block, s));
    if (stopped) *stopped = s;
    if (e.empty() && !s && !out.load(block)) return "the result does not load";
    return e;
}

}  // namespace

TEST(CSpectrumFileAnalysis, AToneLandsInItsBinAtItsLevel)
{
    const std::string path = spectrumTestPath("tone.wav");
    ASSERT_EQ(writeWave(path, 1, kRate, 48000, [](int, int64_t i) { return tone(i); }), "");
    std::atomic<double> progress{0.0};
    CSpectrumFileAnalysis a;
    a.progress = &progress;
    CUnpackedSpectrum s;
    ASSERT_EQ(analyse(path, a, s), "");
    EXPECT_EQ(s.peakBin(), kBin);
    EXPECT_NEAR(s.levelDb(kBin), kToneDb, 1.0);
    // Only the frames at the file's ends (the silence before it, the padding after) spread it.
    EXPECT_LT(s.levelDb(kBin + 10), s.levelDb(kBin) - 40.0) << "the tone stays in its bin";
    EXPECT_EQ(s.record.binCount(), 2049);
    EXPECT_EQ(s.record.blockSize, 4096);
    EXPECT_EQ(s.record.sampleRate, kRate);
    EXPECT_DOUBLE_EQ(s.record.averagingTime, 1.0) << "the file's duration";
    EXPECT_EQ(str(s.name), "Mono");
    EXPECT_EQ(str(s.channels), "L");
    EXPECT_EQ(progress.load(), 1.0);
}

TEST(CSpectrumFileAnalysis, AveragesAndPeaksOverTheWholeFile)
{
    // A tone for the first second, silence for the next.
    const std::string path = spectrumTestPath("half.wav");
    ASSERT_EQ(writeWave(path, 1, kRate, 96000, [](int, int64_t i) { return i < 48000 ? tone(i) : 0.0; }), "");
    const struct {
        int requested, recorded;
        double level;
    } cases[] = {{0, 2, -6.02}, {2, 2, -6.02}, {4, 2, -6.02}, {1, 1, 0.0}, {3, 1, 0.0}};
    // The tone's level as the whole of a file.
    const std::string whole = spectrumTestPath("whole.wav");
    ASSERT_EQ(writeWave(whole, 1, kRate, 96000, [](int, int64_t i) { return tone(i); }), "");
    CSpectrumFileAnalysis full;
    CUnpackedSpectrum reference;
    ASSERT_EQ(analyse(whole, full, reference), "");
    for (const auto& c : cases) {
        CSpectrumFileAnalysis a;
        a.mode = c.requested;
        CUnpackedSpectrum s;
        ASSERT_EQ(analyse(path, a, s), "");
        EXPECT_EQ(s.record.averagingMode, c.recorded) << c.requested;
        EXPECT_EQ(s.peakBin(), kBin);
        // Half the frames hold the tone: the average is half the level, the peak all of it.
        EXPECT_NEAR(s.levelDb(kBin) - reference.levelDb(kBin), c.level, 0.5) << c.requested;
    }
}

TEST(CSpectrumFileAnalysis, AllChannelsCountAndAreDescribed)
{
    const struct {
        int channels;
        const char *name, *text;
    } cases[] = {{1, "Mono", "L"}, {2, "Stereo", "L+R"}, {3, "Multi", "L+R+3"}, {5, "Multi", "L+R+3+4+5"}};
    double mono = 0.0;
    for (const auto& c : cases) {
        const std::string path = spectrumTestPath("ch" + std::to_string(c.channels) + ".wav");
        // The tone in the first channel only: the average over channels divides it.
        ASSERT_EQ(writeWave(path, c.channels, kRate, 24000, [](int ch, int64_t i) { return ch == 0 ? tone(i) : 0.0; }), "");
        CSpectrumFileAnalysis a;
        a.overlap = 0.75;
        CUnpackedSpectrum s;
        ASSERT_EQ(analyse(path, a, s), "");
        EXPECT_EQ(str(s.name), c.name);
        EXPECT_EQ(str(s.channels), c.text);
        if (c.channels == 1) mono = s.levelDb(kBin);
        EXPECT_NEAR(s.levelDb(kBin) - mono, -20.0 * std::log10(c.channels), 0.2) << c.channels;
    }
}

TEST(CSpectrumFileAnalysis, AStopDeliversNothing)
{
    const std::string path = spectrumTestPath("stop.wav");
    ASSERT_EQ(writeWave(path, 1, kRate, 48000, [](int, int64_t i) { return tone(i); }), "");
    std::atomic<bool> stop{true};
    CSpectrumFileAnalysis a;
    a.stop = &stop;
    CWaveFile reader;
    ASSERT_EQ(errorText(reader.openFile(CString(path.c_str()))), "");
    CByteBuffer block;
    block.appendBytes("kept", 4);
    bool stopped = false;
    ASSERT_EQ(errorText(a.run(reader, block, stopped)), "");
    EXPECT_TRUE(stopped);
    EXPECT_EQ(block.length(), 4);
}

TEST(CSpectrumFileAnalysis, SettingsThatCannotBeAnalysedAreRefused)
{
    const std::string path = spectrumTestPath("settings.wav");
    ASSERT_EQ(writeWave(path, 1, kRate, 4800, [](int, int64_t i) { return tone(i); }), "");
    const struct {
        int blockSize;
        double overlap;
        const char* message;
    } cases[] = {
        {3000, 0.5, "The analysis block size 3000 is not a power of two between 2 and 65536."},
        {1, 0.5, "The analysis block size 1 is not a power of two between 2 and 65536."},
        {131072, 0.5, "The analysis block size 131072 is not a power of two between 2 and 65536."},
        {4096, 1.0, "The analysis overlap leaves no step between blocks."},
        {4096, 0.99999, "The analysis overlap leaves no step between blocks."},
        {4096, std::nan(""), "The analysis overlap leaves no step between blocks."},
    };
    for (const auto& c : cases) {
        CSpectrumFileAnalysis a;
        a.blockSize = c.blockSize;
        a.overlap = c.overlap;
        CUnpackedSpectrum s;
        EXPECT_EQ(analyse(path, a, s), c.message);
    }
    CWaveFile closed;
    CByteBuffer block;
    bool stopped = false;
    EXPECT_EQ(errorText(CSpectrumFileAnalysis().run(closed, block, stopped)), "The audio file has no channels or no sample rate.");
    // The smallest analysis works.
    CSpectrumFileAnalysis small;
    small.blockSize = 2;
    CUnpackedSpectrum s;
    EXPECT_EQ(analyse(path, small, s), "");
    EXPECT_EQ(s.record.binCount(), 2);
}

// Paused before its first block, the thread reads nothing until it may go on, then finishes
// with the spectrum; a cancel ends a pause at once.
TEST(CSpectrumFileAnalysis, APausedThreadHoldsUntilResumedOrCancelled)
{
    const std::string path = spectrumTestPath("pause.wav");
    ASSERT_EQ(writeWave(path, 1, kRate, 4 * CSpectrumFileAnalysis::kReadFrames, [](int, int64_t i) { return tone(i); }), "");
    CSpectrumFileAnalysis settings;
    for (bool resume : {true, false}) {
        SCOPED_TRACE(resume ? "resumed" : "cancelled");
        CSpectrumImportThread thread(CString(path.c_str()), CSpectrumImportThread::kAudioFile, settings);
        thread.setPaused(true);
        ASSERT_EQ(errorText(thread.runThread()), "");
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        EXPECT_EQ(thread.progress(), 0.0) << "nothing read while paused";
        EXPECT_FALSE(thread.isFinished());
        EXPECT_TRUE(thread.isPaused());
        if (!resume) {
            thread.cancel();
            EXPECT_TRUE(thread.isFinished()) << "the cancel woke it and it ended";
            CByteBuffer block;
            EXPECT_EQ(errorText(thread.takeResult(block)), "");
            EXPECT_TRUE(block.isEmpty());
            continue;
        }
        thread.setPaused(false);
        for (int i = 0; i < 500 && !thread.isFinished(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ASSERT_TRUE(thread.isFinished());
        CByteBuffer block;
        ASSERT_EQ(errorText(thread.takeResult(block)), "");
        CUnpackedSpectrum out;
        ASSERT_TRUE(out.load(block));
        EXPECT_EQ(thread.progress(), 1.0);
    }
}
