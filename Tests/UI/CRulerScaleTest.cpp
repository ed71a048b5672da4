// The ruler's scale: value-to-position mapping on linear, logarithmic, power-curved and
// waveform scales; the tick and label layout of logarithmic and linear axes with end, zero
// and step marks, merging, mirroring and the line mode; label texts; the stepping syntax.
#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>
#include <vector>

#include "../Core/CObjectTestSupport.h"
#include "UI/CRulerScale.h"

using namespace qel;
using namespace qeltest;

namespace {

// A vertical scale of 300 pixels: max at 0, min at 299.
void scaleSetup(CRulerScale& s, double lo, double hi, bool log, const char* stepping = "1/3", double labelSize = 12.0)
{
    // The setup leaves power, isWaveform, lineCount and hideOverlappingLabels as they are, so a
    // test that reuses one scale carries those settings into its next layout.
    s.pos0 = 0.0;
    s.pos1 = 299.0;
    s.visibleLo = 0.0;
    s.visibleHi = 300.0;
    s.min = lo;
    s.max = hi;
    s.isLog = log;
    s.labelSize = labelSize;
    // With the default size of 12 this gives a spacing of 19.2 px.
    s.labelSpacing = labelSize * 1.6;
    s.labelFormat = "%0.0f";
    EXPECT_TRUE(CRulerScale::parseStepping(CString(stepping), s.stepping));
}

// The texts come back in layout order, not in order of position: the end labels lead, so tests can
// check the first entries for the maximum and minimum.
std::vector<std::string> scaleTexts(const CRulerScale& s)
{
    std::vector<std::string> out;
    for (int32_t i = 0; i < s.labelCount(); ++i) out.push_back(str(s.label(i).text));
    return out;
}

// Returns the first match, or -1 when no label has the text. The axes here start at pixel 0, so -1
// cannot be mistaken for a position. A text that stands twice, as on a mirrored waveform, needs
// its own loop.
double scaleLabelAt(const CRulerScale& s, const char* text)
{
    for (int32_t i = 0; i < s.labelCount(); ++i)
        if (s.label(i).text == text) return s.label(i).position;
    return -1.0;
}

// Positions are rounded to a thousandth of a pixel and gathered over all levels, so ticks that
// coincide count once. The sizes checked in the tests are therefore distinct positions, not
// numbers of stored ticks.
std::set<double> scaleTickSet(const CRulerScale& s, bool minor)
{
    std::set<double> out;
    for (const auto& level : s.ticks)
        for (const CRulerTick& t : level.value)
            if (t.minor == minor) out.insert(std::round(t.position * 1000.0) / 1000.0);
    return out;
}

}  // namespace

TEST(RulerScale, MapsValuesOnLinearLogarithmicCurvedAndWaveformScales)
{
    // The larger value sits at pos0. Vertically 0.25 lands at 299 * (1 - 0.25) = 224.25, and
    // horizontally at 399 * 0.25 = 99.75. Power 2 turns 0.5 into 0.25, hence 224.25 again.
    // Squaring -0.5 would also give 0.25, so that row's 299 shows that a value below the range
    // stays at the minimum's end. The waveform rows put the maximum at 0 and the minimum at 149.5,
    // half the extent.
    const struct {
        const char* what;
        double pos0, pos1, lo, hi, power;
        bool log, waveform;
        double value;
        bool invert, absolute;
        double expected;
    } kCases[] = {
        {"vertical", 0, 299, 0, 1, 1, false, false, 0.25, false, true, 224.25},
        {"vertical relative", 0, 299, 0, 1, 1, false, false, 0.25, false, false, 224.25},
        {"vertical inverted", 0, 299, 0, 1, 1, false, false, 0.25, true, true, 74.75},
        {"horizontal", 399, 0, 0, 1, 1, false, false, 0.25, false, true, 99.75},
        {"horizontal relative", 399, 0, 0, 1, 1, false, false, 0.25, false, false, 99.75},
        {"power 2", 0, 299, 0, 1, 2, false, false, 0.5, false, true, 224.25},
        {"below the range with a curve", 0, 299, 0, 1, 2, false, false, -0.5, false, true, 299},
        {"no power given bends nothing", 0, 299, 0, 1, 0, false, false, 0.25, false, true, 224.25},
        {"waveform top", 0, 299, 0, 1, 1, false, true, 1.0, false, true, 0},
        {"waveform minimum in the middle", 0, 299, 0, 1, 1, false, true, 0.0, false, true, 149.5},
        {"log middle", 0, 299, 20, 20000, 1, true, false, std::sqrt(20.0 * 20000.0), false, true, 149.5},
        {"log bottom", 0, 299, 20, 20000, 1, true, false, 20, false, true, 299},
        {"before any layout", 0, 0, 0, 1, 1, false, false, 0.7, false, true, 0},
    };
    for (const auto& k : kCases) {
        SCOPED_TRACE(k.what);
        CRulerScale s;
        s.pos0 = k.pos0;
        s.pos1 = k.pos1;
        s.min = k.lo;
        s.max = k.hi;
        s.power = k.power;
        s.isLog = k.log;
        s.isWaveform = k.waveform;
        EXPECT_NEAR(s.mapValueToPos(k.value, k.invert, k.absolute), k.expected, 1e-9);
    }
}

TEST(RulerScale, ALogarithmicAxisLabelsTheDecadesThatFit)
{
    CRulerScale s;
    scaleSetup(s, 20, 20000, true);
    s.layoutTicks();
    // Both ends come first, then the inner values from top to bottom. Only 1, 2, 3, 5 and 7 of
    // each decade are labelled: 4k would stand 9.66 px below 5k, less than the label size of 12.
    EXPECT_EQ(scaleTexts(s), (std::vector<std::string>{"20k", "20", "10k", "7k", "5k", "3k", "2k", "1k", "700", "500",
                                                       "300", "200", "100", "70", "50", "30"}));
    // Three decades share 299 px, so 10k lies 299 * log10(2) / 3 = 30.0 px below the top.
    EXPECT_NEAR(scaleLabelAt(s, "10k"), 30.0, 0.01);
    EXPECT_NEAR(scaleLabelAt(s, "7k"), 45.44, 0.01);
    EXPECT_NEAR(scaleLabelAt(s, "5k"), 60.01, 0.01);
    EXPECT_NEAR(scaleLabelAt(s, "30"), 281.45, 0.01);
    // The 26 series values from 30 to 10000 and both ends; the minor pass marks the same.
    EXPECT_EQ(scaleTickSet(s, false).size(), 28u);
    EXPECT_EQ(scaleTickSet(s, true).size(), 26u);
    for (const auto& level : s.ticks) EXPECT_EQ(level.key, 1) << "a logarithmic scale ticks on level 1";

    // A value too near the top end gives way to the end label, tick and all.
    scaleSetup(s, 20, 24000, true);
    s.layoutTicks();
    // 20000 lies 299 * log10(1.2) / log10(1200) = 7.69 px from the end at 24000, which is less
    // than one label size.
    const double near20k = s.mapValueToPos(20000, false, true);
    EXPECT_NEAR(near20k, 7.69, 0.01);
    // The tolerance has to stay above the rounding to a thousandth that scaleTickSet applies, or a
    // tick at this place could slip through.
    for (double t : scaleTickSet(s, false)) EXPECT_GT(std::fabs(t - near20k), 0.01);
    EXPECT_EQ(scaleLabelAt(s, "20k"), -1.0);
}

TEST(RulerScale, ALinearAxisHasEndZeroAndStepMarks)
{
    CRulerScale s;
    scaleSetup(s, -12, 12, false, "3/6/12");
    s.layoutTicks();
    EXPECT_NEAR(scaleLabelAt(s, "0"), 149.5, 1e-9);
    EXPECT_EQ(s.ticks.find(3)->value.count(), 3) << "both ends and zero";
    // (12 - 6) / 24 of 299 px is 74.75.
    EXPECT_NEAR(scaleLabelAt(s, "6"), 74.75, 1e-9);
    EXPECT_EQ(scaleTickSet(s, true).size(), 6u) << "minor ticks at every 3 but the ends and zero";

    // Zero within half a label of an end keeps its tick but not its label.
    scaleSetup(s, -1, 100, false, "10/20/50");
    s.layoutTicks();
    // Zero stands at 299 * 100 / 101 = 296.04, about 3 px from the lower end and so inside the
    // half label of 6 px.
    EXPECT_EQ(s.ticks.find(3)->value.count(), 3);
    EXPECT_EQ(scaleLabelAt(s, "0"), -1.0);
    EXPECT_EQ(scaleTexts(s).front(), "100");

    scaleSetup(s, 0, 0, false);
    s.layoutTicks();
    EXPECT_EQ(s.labelCount(), 0) << "an empty range has nothing";
    EXPECT_TRUE(s.ticks.isEmpty());

    scaleSetup(s, 0, 5, false);
    // This must follow scaleSetup, which sets pos1 back to 299. The value range stays 0 to 5, so
    // only the extent is empty, and the label left is that of the maximum.
    s.pos1 = s.pos0;
    s.layoutTicks();
    EXPECT_EQ(scaleTexts(s), (std::vector<std::string>{"5"})) << "a zero extent has one label";
    EXPECT_TRUE(s.ticks.isEmpty());
}

TEST(RulerScale, IntegralLabelsThatReadTheSameAreMergedAndWaveformsMirrored)
{
    CRulerScale s;
    // A step of 0.3 covers 8.97 px against a label size of 1, so the labels have room and any that
    // go missing were dropped for their text.
    scaleSetup(s, 0, 10, false, "0.3/0.3/0.3", 1.0);
    s.layoutTicks();
    const std::vector<std::string> texts = scaleTexts(s);
    EXPECT_EQ(std::set<std::string>(texts.begin(), texts.end()).size(), texts.size()) << "no text twice";
    // One text for each whole number from 0 to 10. The assertion also guards the two indexed reads
    // below.
    ASSERT_GE(texts.size(), 11u);
    EXPECT_EQ(texts[0], "10");
    EXPECT_EQ(texts[1], "0");
    // Of 9.3, 9.0 and 8.7 (all "9") the one nearest the printed number stays.
    EXPECT_NEAR(scaleLabelAt(s, "9"), s.mapValueToPos(9.0, false, true), 1e-6);

    scaleSetup(s, 0, 1, false, "0.5/0.5/0.5", 1.0);
    s.labelFormat = "%0.1f";
    s.isWaveform = true;
    s.hideOverlappingLabels = true;
    s.layoutTicks();
    std::vector<double> half;
    for (int32_t i = 0; i < s.labelCount(); ++i)
        if (s.label(i).text == "0.5") half.push_back(s.label(i).position);
    // On the waveform 0.5 lies halfway between the top and the middle, at 74.75, and its mirror
    // image at 299 - 74.75 = 224.25. Both are exact in binary, so plain equality holds.
    EXPECT_EQ(half, (std::vector<double>{74.75, 224.25}));
}

TEST(RulerScale, TheLineModeSpacesLinesEvenlyAndFillsAZoomedAxis)
{
    CRulerScale s;
    scaleSetup(s, 0, 1, false);
    s.lineCount = 5;
    s.layoutTicks();
    std::vector<double> at;
    for (int32_t i = 0; i < s.labelCount(); ++i) at.push_back(s.label(i).position);
    // Five lines leave four gaps of 299 / 4 = 74.75 px, listed from the minimum's end upwards.
    EXPECT_EQ(at, (std::vector<double>{299, 224.25, 149.5, 74.75, 0}));

    // Only 150 to 300 is now visible, which leaves the lines at 299 and 224.25. Lines halfway into
    // the gaps fill up the view: 261.625 between those two, and 186.875 between 224.25 and the
    // hidden line at 149.5.
    s.visibleLo = 150.0;
    s.layoutTicks();
    at.clear();
    for (int32_t i = 0; i < s.labelCount(); ++i) at.push_back(s.label(i).position);
    EXPECT_EQ(at, (std::vector<double>{299, 224.25, 261.625, 186.875}));
    EXPECT_EQ(s.ticks.find(1)->value.count(), 2);
    EXPECT_EQ(s.ticks.find(0)->value.count(), 2);
}

TEST(RulerScale, LabelTextsAndSteppingOptions)
{
    // -0.3 must not read "-0", and 999.9 stays "1000" instead of "1k" although it rounds up to a
    // thousand. The last three formats do not suit a single double, which printf would mishandle,
    // and the expected text is the plain number.
    const struct {
        const char* format;
        double value, kilo;
        const char* text;
    } kTexts[] = {
        {"%0.0f", -0.3, 0, "0"},   {"%0.0f", 1000, 0, "1000"}, {"%0.0f", 1000, 1, "1k"},
        {"%0.0f", 999.9, 1, "1000"}, {"%0.1f", 1500, 1, "1.5k"}, {"%0.0f%%", 50, 0, "50%"},
        {"%s", 5, 0, "5"},           {"%d dB", 3, 0, "3"},       {"%f %f", 2, 0, "2"},
    };
    for (const auto& k : kTexts)
        EXPECT_EQ(str(CRulerScale::formatRulerValue(CString(k.format), nullptr, k.value, k.kilo, 0, 1)), k.text)
            << k.format << " " << k.value;

    struct Step {
        bool percent;
        double value;
    };
    // With two parts, or an empty middle one, the first step also fills the second slot. One part
    // or four are refused and leave no options, while an empty text is valid. Percentages are kept
    // as fractions, "x" gives a step of 0, and spaces separate the options.
    const struct {
        const char* text;
        bool ok;
        std::vector<std::vector<Step>> options;
    } kSteppings[] = {
        {"", true, {}},
        {"1/3", true, {{{false, 1}, {false, 1}, {false, 3}}}},
        {"1//3", true, {{{false, 1}, {false, 1}, {false, 3}}}},
        {"5", false, {}},
        {"1/2/3/4", false, {}},
        {"10%/20%/50%", true, {{{true, 0.1}, {true, 0.2}, {true, 0.5}}}},
        {"x/2/4  0.5/1/3", true, {{{false, 0}, {false, 2}, {false, 4}}, {{false, 0.5}, {false, 1}, {false, 3}}}},
    };
    for (const auto& k : kSteppings) {
        SCOPED_TRACE(k.text);
        CRulerScale::CSteppingArray out;
        EXPECT_EQ(CRulerScale::parseStepping(CString(k.text), out), k.ok);
        // Stops the test before the loop could index past the parsed options.
        ASSERT_EQ(size_t(out.count()), k.options.size());
        for (size_t i = 0; i < k.options.size(); ++i)
            for (int j = 0; j < 3; ++j) {
                EXPECT_EQ(out[int(i)].isPercent[j], k.options[i][size_t(j)].percent);
                // The percent flag tells which array holds the value: fraction for percentages,
                // step for plain numbers.
                EXPECT_DOUBLE_EQ(k.options[i][size_t(j)].percent ? out[int(i)].fraction[j] : out[int(i)].step[j],
                                 k.options[i][size_t(j)].value);
            }
    }
}

TEST(RulerScale, StepsThatCannotReachTheEndAreBounded)
{
    CRulerScale s;
    // A negative step leads away from the far end, so a walk that waits to reach it would not
    // finish.
    scaleSetup(s, 0, 1, false, "-1/-1/-1");
    s.layoutTicks();
    EXPECT_EQ(scaleTexts(s), (std::vector<std::string>{"1", "0"})) << "only the end marks";

    // Crossing the range would take 1e12 steps of 299e-12 px each. The layout has to give up long
    // before that, while its candidates are still too close to the top label to get their own.
    scaleSetup(s, 0, 1, false, "1e-12/1e-12/1e-12");
    s.layoutTicks();
    EXPECT_EQ(scaleTexts(s).size(), 2u) << "the candidates examined lie within 2 px of the top end";
}
