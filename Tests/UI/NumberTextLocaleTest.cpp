// Numbers VIRN writes and shows, in a host that set a comma-decimal locale: a spectrum table
// keeps '.' in its numbers (a ',' would split every one into two cells) and reads back as the
// spectrum it came from, and readouts, range lists and axis labels show '.' as every other text
// of the editor does.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <string>
#include <vector>

#include "../Core/LocaleTestSupport.h"
#include "LevelMeterTestSupport.h"
#include "SpectrumFileTestSupport.h"
#include "UI/CRulerScale.h"
#include "UI/CSpectrumFile.h"
#include "UI/CValueListAudio.h"
#include "UIParamTestSupport.h"

using namespace qel;
using namespace qeltest;

TEST(NumberTextLocale, ASpectrumTableKeepsPointDecimalsAndReadsBackExactly)
{
    // Bins 689.0625 Hz apart, levels in steps of -0.5 dB and a fractional averaging time:
    // every number of the table has decimals.
    const CByteBuffer block = fallingSpectrumBlock(33, 0.5, 2.5);

    CommaLocale comma;
    if (!comma.active()) GTEST_SKIP() << comma.why();
    const std::string path = spectrumTestPath("comma.csv");
    ASSERT_EQ(errorText(CSpectrumFile::writeCSV(CString(path.c_str()), block)), "");

    std::ifstream file(path);
    std::string line, settings, wrongRow;
    int levelRows = 0;
    while (std::getline(file, line)) {
        if (line.empty() || line[0] == '#') continue;
        if (settings.empty()) {
            settings = line;
            continue;
        }
        ++levelRows;
        // A frequency and a level, the level with four decimals after a '.'.
        const size_t cut = line.find(',');
        if (wrongRow.empty() && (cut == std::string::npos || line.find(',', cut + 1) != std::string::npos ||
                                 line.find('.', cut) != line.size() - 5))
            wrongRow = line;
    }
    EXPECT_EQ(settings, "44100,64,2,2.5,0,\"L+R\"");
    EXPECT_EQ(levelRows, 33);
    EXPECT_EQ(wrongRow, "");

    CByteBuffer back;
    ASSERT_EQ(errorText(CSpectrumFile::readCSV(CString(path.c_str()), back)), "");
    CUnpackedSpectrum a, b;
    ASSERT_TRUE(a.load(block));
    ASSERT_TRUE(b.load(back));
    EXPECT_EQ(b.record.sampleRate, a.record.sampleRate);
    EXPECT_EQ(b.record.blockSize, a.record.blockSize);
    EXPECT_EQ(b.record.averagingTime, 2.5);
    ASSERT_EQ(b.record.binCount(), a.record.binCount());
    for (int k = 0; k < a.record.binCount(); ++k) EXPECT_EQ(b.levelDb(k), a.levelDb(k)) << "bin " << k;
}

namespace {

class NumberTextLocaleMeter : public CMeterFixture {};

class NumberTextLocaleValueList : public UIParamFixture {};

}  // namespace

TEST_F(NumberTextLocaleMeter, ReadoutsAndAxisLabelsShowPointDecimals)
{
    ASSERT_EQ(buildWindow({}), "");
    ASSERT_EQ(build(meterView("ui:level-meter-base", "readout", 0, 0, 10, 10, {{"out-format", "%0.1f"}}, "m"), at("main")),
              "");
    auto* meter = at<CLevelMeterBase>("main.readout");
    ASSERT_NE(meter, nullptr);

    CommaLocale comma;
    if (!comma.active()) GTEST_SKIP() << comma.why();
    EXPECT_EQ(str(meter->formatValue(-12.25)), "-12.2");
    EXPECT_EQ(str(meter->formatValue(-0.04)), "0.0") << "no negative zero either";
    EXPECT_EQ(str(CRulerScale::formatRulerValue(CString("%0.1f"), nullptr, 0.5, 0, 0, 1)), "0.5");
    EXPECT_EQ(str(CRulerScale::formatRulerValue(CString("%0.1f"), nullptr, 1500, 1, 0, 1)), "1.5k");
}

TEST_F(NumberTextLocaleValueList, RangeItemsShowPointDecimals)
{
    CommaLocale comma;
    if (!comma.active()) GTEST_SKIP() << comma.why();
    ASSERT_EQ(load(DefNode::object("ui:value-list", "range",
                                   {{"mode", "audio-min-max"}, {"value-count", "3"}, {"max-value", "2.5"},
                                    {"format", "%.2f dB"}, {"ui-param-tag", "ui:ui-param"}})),
              "");
    auto* list = at<CValueListAudio>("ui.range");
    ASSERT_NE(list, nullptr);
    std::vector<std::string> labels;
    for (int i = 0; i < list->labels().count(); ++i) labels.push_back(str(list->labels()[i]));
    EXPECT_EQ(labels, (std::vector<std::string>{"0.00 dB", "1.25 dB", "2.50 dB"}));
}
