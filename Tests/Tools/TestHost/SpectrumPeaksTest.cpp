// The test host's spectrum peaks read as the display draws them: with "Align sine to 0 dB" on, a
// -20 dBFS sine on an analysis bin at -20 dB and one half way between two bins lower by the Hann
// window's scalloping loss, at 44.1 and 48 kHz, in the printed text and in JSON.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "MeasuringSessionSupport.h"

namespace {

using qeltest::Json;
using qeltest::programmeOf;
using qeltest::sine;
using SpectrumPeaksTest = qeltest::MeasuringSessionFixture;

// The Hann window's response half way between bins against its peak, |W(0.5)| / |W(0)| =
// sinc(0.5) / (1 - 0.5^2) = 8 / (3 pi): the scalloping loss of 1.42 dB in Harris's table.
const double kHannHalfBinDb = 20.0 * std::log10(8.0 / (3.0 * M_PI));

template <class Print>
std::string printed(const Print& print)
{
    char* text = nullptr;
    size_t size = 0;
    std::FILE* out = open_memstream(&text, &size);
    if (!out) return {};
    print(out);
    std::fclose(out);
    std::string s(text, size);
    std::free(text);
    return s;
}

// The first peak of "spectrum peaks, ch 1: <hz> Hz <db> dB, ..."; false when there is none.
bool firstPrintedPeak(const std::string& text, double& hz, double& db)
{
    const std::string key = "spectrum peaks, ch 1:";
    const size_t at = text.find(key);
    return at != std::string::npos && std::sscanf(text.c_str() + at + key.size(), " %lf Hz %lf dB", &hz, &db) == 2;
}

TEST_F(SpectrumPeaksTest, ASineReadsAsTheDisplayDrawsItOnABinAndHalfWayBetweenTwo)
{
    // The default analysis: 2048 points, Hann.
    for (const double rate : {44100.0, 48000.0}) {
        const double bin = rate / 2048.0;
        const struct {
            double frequency;
            double expectedDb;
        } cases[] = {{std::round(1000.0 / bin) * bin, -20.0}, {(std::round(1000.0 / bin) + 0.5) * bin, -20.0 + kHannHalfBinDb}};
        for (const auto& c : cases) {
            SCOPED_TRACE(testing::Message() << rate << " Hz, sine at " << c.frequency << " Hz");
            const host::MeasurementReport r =
                measure(programmeOf({sine(rate, 2.0, c.frequency, -20.0)}, rate, "sine"));
            ASSERT_EQ(r.channels().size(), 1u);

            const std::string text = printed([&r](std::FILE* out) { r.printText(out); });
            double hz = 0.0, db = 0.0;
            ASSERT_TRUE(firstPrintedPeak(text, hz, db)) << text;
            EXPECT_NEAR(hz, c.frequency, 0.1 * bin);
            // Printed to 0.1 dB: the README's 0.1 dB and the rounding.
            EXPECT_NEAR(db, c.expectedDb, 0.15) << text;
            EXPECT_NE(text.find("\"Align sine to 0 dB\" on"), std::string::npos) << "the figure says what it is";

            Json json;
            std::string error;
            const std::string document = printed([&r](std::FILE* out) { r.printJson(out); });
            ASSERT_TRUE(qeltest::StrictJson::parse(document, json, error)) << error;
            const Json& peak = json["perChannel"][0]["spectrumPeaks"][0];
            EXPECT_NEAR(peak["db"].number, c.expectedDb, 0.1);
            // The analysed bin's magnitude is the sine's RMS where it lies on the bin.
            EXPECT_NEAR(peak["binDb"].number, c.expectedDb - 3.0103, 0.1);
            EXPECT_TRUE(json["spectrumAlignedTo0dB"].boolean);
        }
    }
}

}  // namespace
