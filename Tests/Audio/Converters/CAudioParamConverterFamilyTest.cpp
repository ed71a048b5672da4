// The concrete converters: per converter a table of (value, mode) -> text and of
// text -> (value, ok), plus their mappings, display values and initialisation errors.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "../ParamConverterFixture.h"
#include "Audio/CAudioParamData.h"
#include "Audio/Converters/CAudioParamConverterEnum.h"
#include "Audio/Converters/CAudioParamConverterGain.h"
#include "Audio/Converters/CAudioParamConverterTime.h"

using namespace qel;
using namespace qeltest;

namespace {

// Short aliases for the text modes, so that a table row fits on a line. A row may also give a bare
// number: the gain table passes 7 for 0.5 and expects "-6.0", the text N gives.
constexpr int N = CAudioParamConverter::kTextNormal;
constexpr int S = CAudioParamConverter::kTextShort;
constexpr int H = CAudioParamConverter::kTextHost;
constexpr int P = CAudioParamConverter::kTextPrecise;

// One row of value to text. The value is the plain parameter value, as the converter stores it,
// not the normalised 0 to 1 position: a gain of 0.5, a time of 0.0023 s.
struct TextCase {
    double value;
    int mode;
    const char* text;
};

// One row of text to value. A row with ok false still names a value, because a failed parse has to
// return a defined fallback: the low end of the range when clamped, a default of the converter
// when not.
struct ParseCase {
    const char* text;
    double value;
    bool ok;
};

class CAudioParamConverterFamily : public ParamConverterFixture {
protected:
    // Runs the rows on component 0. Only the text converter's rows need a data table, so the
    // pointer is null for the others. EXPECT rather than ASSERT lets the later rows run after a
    // mismatch.
    static void checkTexts(const CAudioParamConverter* c, const CAudioParamInfo& info, std::vector<TextCase> cases,
                           const CAudioParamData* data = nullptr)
    {
        for (const TextCase& t : cases)
            EXPECT_EQ(str(c->valueToText(info, 0, data, t.mode, t.value)), t.text) << t.value << " mode " << t.mode;
    }
    // Values compare to 1e-12 relative: the parsers multiply by powers of ten.
    static void checkParse(const CAudioParamConverter* c, const CAudioParamInfo& info, std::vector<ParseCase> cases,
                           bool unclamped = false)
    {
        // Each row is parsed twice, once with the flag and once without.
        for (const ParseCase& p : cases) {
            // Starting from the opposite of the expected flag makes a converter that forgets to
            // write it fail the row, whichever result the row expects.
            bool ok = !p.ok;
            const CString text(p.text);
            // The same rows can drive either entry point. The clamped one limits the result to the
            // range of the description, the unclamped one lets it pass beyond, as "9000" ms gives
            // 9.0 s in a range that ends at 5 s.
            const double v = unclamped ? c->textToValueUnclamped(info, 0, text, &ok) : c->textToValue(info, 0, text, &ok);
            // The tolerance scales with the expected value, so an expected 0 leaves no tolerance
            // at all and has to be met exactly.
            EXPECT_NEAR(v, p.value, std::fabs(p.value) * 1e-12) << "'" << p.text << "'";
            EXPECT_EQ(ok, p.ok) << "'" << p.text << "'";
            // The flag is optional.
            const double again =
                unclamped ? c->textToValueUnclamped(info, 0, text, nullptr) : c->textToValue(info, 0, text, nullptr);
            // An exact comparison: passing no flag may not change the number in the slightest.
            EXPECT_EQ(again, v) << "'" << p.text << "'";
        }
    }
};

// ---- Gain ----------------------------------------------------------------------------------

TEST_F(CAudioParamConverterFamily, GainTextsAndParsing)
{
    // Pins the constant to the bit. It is the next double above the quotient as computed here, so
    // rewriting it as the plain 20 / ln(10) would fail this line.
    EXPECT_EQ(CAudioParamConverterGain::kDbPerNeper, std::nextafter(20.0 / std::log(10.0), 100.0));
    const double K = 8.685889638065037;
    auto* gain = cvt("gain");
    CAudioParamInfo info;
    // Parameter values are linear gains, so the range of -24 to +30 dB is given through exp(dB /
    // K), about 0.063 to 31.6.
    describe(info, "gain", std::exp(-24 / K), std::exp(30 / K));
    // 0.5 is -6.0206 dB, which gives one decimal normally and two in precise mode. The short text
    // drops its decimal once the rounded figure reaches ten: 9.94 dB stays "9.9", 9.96 dB becomes
    // "10". Zero and negative gains have no logarithm and read "-inf". The gain 0.01 lies below
    // the range and still reads as -40 dB, so texts are not clamped.
    checkTexts(gain, info,
               {
                   {0.5, N, "-6.0"},    {0.5, S, "-6.0"},   {0.5, P, "-6.02"},    {0.5, H, "-6.0"},  {0.5, 7, "-6.0"},
                   {1.0, N, "0.0"},     {1.0, S, "0"},      {1.0, P, "0.00"},     {0.01, N, "-40.0"}, {0.01, S, "-40"},
                   {0.01, P, "-40.00"}, {2.0, S, "6.0"},    {std::exp(9.96 / K), S, "10"},
                   {std::exp(9.94 / K), S, "9.9"},          {std::exp(0.004 / K), S, "0"},
                   {0.0, N, "-inf"},    {-1.0, S, "-inf"},
               });
    // A literal result next to the computed ones of the table, so that an error in K could not
    // cancel out between the expectation and the converter.
    EXPECT_NEAR(gain->textToValue(info, 0, "-6", nullptr), 0.5011872336272722, 1e-15);
    checkParse(gain, info,
               {
                   {"-6", std::exp(-6 / K), true},
                   {"+3", std::exp(3 / K), true},
                   {"0", 1.0, true},
                   {"abc", std::exp(-24 / K), false},  // lo
                   {"100", std::exp(30 / K), true},    // clamped
                   {"-100", std::exp(-24 / K), true},
                   {" -6", std::exp(-24 / K), false},  // never trimmed
               });
    // Without the clamp there is no low end to fall back on: an unreadable text gives gain 1.0,
    // which is 0 dB, and -100 dB comes through although the range stops at -24 dB.
    checkParse(gain, info, {{"abc", 1.0, false}, {"-100", std::exp(-100 / K), true}}, true);
    EXPECT_NEAR(gain->textToValue(info, 0, "+3", nullptr), 1.4125375446227544, 1e-15);
}

TEST_F(CAudioParamConverterFamily, GainDisplayIsDecibels)
{
    // The range is built with the converter's own constant, so that its ends come back as -24 and
    // 30 dB within the tight tolerance.
    const double K = CAudioParamConverterGain::kDbPerNeper;
    auto* gain = cvt("gain");
    CAudioParamInfo info;
    describe(info, "gain", std::exp(-24 / K), std::exp(30 / K));
    EXPECT_NEAR(gain->normalizedToDisplay(info, 0, 0.0), -24.0, 1e-12);
    EXPECT_NEAR(gain->normalizedToDisplay(info, 0, 1.0), 30.0, 1e-12);
    EXPECT_NEAR(gain->normalizedToDisplay(info, 0, 4.0 / 9.0), 0.0, 1e-12);  // log scale: 0 dB at 24/54
    // The range spans 54 dB and 0 dB lies 24 dB above its low end, hence 24 / 54. The mapping is
    // linear in decibels although the stored value is a gain.
    EXPECT_NEAR(gain->displayToNormalized(info, 0, 0.0), 24.0 / 54.0, 1e-12);
    EXPECT_NEAR(gain->displayToNormalized(info, 0, 100.0), 1.0, 1e-12);  // clamped
    EXPECT_NEAR(gain->displayToNormalized(info, 0, -100.0), 0.0, 1e-12);
}

TEST_F(CAudioParamConverterFamily, GainAndRealDecimalsAreChecked)
{
    // A null error means that the build has to succeed. The accepted rows 10 and 0 sit right at
    // the limits, next to the refused 11, -1 and -2. The two converters word the same refusal
    // differently, so the messages cannot be shared.
    struct Case {
        const char* tag;
        const char* decimals;
        const char* error;
    } cases[] = {
        {"audio:cvt-gain", "11", "Invalid 'decimals' attribute value 11 specified."},
        {"audio:cvt-gain", "-1", "Invalid 'decimals' attribute value -1 specified."},
        {"audio:cvt-gain", "10", nullptr},
        {"audio:cvt-real", "11", "Invalid decimals 11 specified."},
        {"audio:cvt-real", "-2", "Invalid decimals -2 specified."},
        {"audio:cvt-real", "0", nullptr},
    };
    int n = 0;
    for (const Case& c : cases) {
        // Each row builds under a name of its own, d0 to d5, so no row meets an object that an
        // earlier one created.
        const std::string name = "d" + std::to_string(n++);
        CObject* obj = nullptr;
        CError* e = tryBuild(paramcvt, c.tag, name.c_str(), {{"decimals", c.decimals}}, &obj);
        if (!c.error) {
            EXPECT_EQ(e, nullptr) << errorText(e);
            continue;
        }
        // With the second argument true the text carries more than the message: the message is its
        // first line, and the source that raised the error follows somewhere after it.
        const std::string all = errorText(e, true);
        EXPECT_EQ(all.substr(0, all.find('\n')), c.error);
        // The tag is a C string, so it is wrapped in std::string to compare its characters and not
        // its address. The expected source shows that the concrete converter itself raised the
        // error, not a base class.
        const char* source = std::string(c.tag) == "audio:cvt-gain" ? "Sources/Audio/Converters/CAudioParamConverterGain("
                                                                     : "Sources/Audio/Converters/CAudioParamConverterReal(";
        EXPECT_NE(all.find(source), std::string::npos) << all;
    }
    // A failing log part of the gain's init comes first.
    CError* e = tryBuild(paramcvt, "audio:cvt-gain", "bad", {{"scale-power", "0"}, {"decimals", "99"}});
    EXPECT_EQ(errorText(e), "Invalid 'scale-power' attribute value 0 specified.");

    // The "decimals" attribute governs the normal text only: with 0 decimals -6.0206 dB reads
    // "-6", while the precise text keeps its two.
    auto* whole = build(paramcvt, "audio:cvt-gain", "whole", {{"decimals", "0"}});
    CAudioParamInfo info;
    describe(info, "whole", 0.01, 10);
    EXPECT_EQ(str(whole->valueToText(info, 0, nullptr, N, 0.5)), "-6");
    EXPECT_EQ(str(whole->valueToText(info, 0, nullptr, P, 0.5)), "-6.02");
}

// ---- Frequency -----------------------------------------------------------------------------

TEST_F(CAudioParamConverterFamily, FrequencyTexts)
{
    auto* freq = cvt("freq");
    CAudioParamInfo info;
    describe(info, "freq", 20, 20000);
    // The normal text keeps three significant digits and chooses the form after rounding: 99.96
    // would round to 100.0 and so reads "100", and 999.6 moves on to "1.00k". The short text
    // chooses by the value itself: 999.6 is still below 1000 and reads "1000", 9999 is still below
    // ten thousand and reads "10.0k", and from 10000 on the decimal goes.
    checkTexts(freq, info,
               {
                   {20, N, "20.0"},      {99.94, N, "99.9"},   {99.96, N, "100"},   {440, N, "440"},
                   {999.6, N, "1.00k"},  {1234.5, N, "1.23k"}, {9994, N, "9.99k"},  {9996, N, "10.0k"},
                   {20000, N, "20.0k"},  {20000, H, "20.0k"},  {5.25, S, "5.3"},    {440, S, "440"},
                   {999.6, S, "1000"},   {1500, S, "1.5k"},    {9999, S, "10.0k"},  {10000, S, "10k"},
                   {20000, S, "20k"},    {1000, P, "1000.00"}, {12.375, P, "12.38"},
               });
}

TEST_F(CAudioParamConverterFamily, FrequencyParsing)
{
    auto* freq = cvt("freq");
    CAudioParamInfo info;
    describe(info, "freq", 20, 20000);
    // The suffix k multiplies by 1000 in either case, and what stands before it has to be a number
    // by itself: "k" alone leaves nothing and is refused. Refused texts return the low end, 20.
    checkParse(freq, info,
               {
                   {"1.5k", 1500, true},
                   {"1.5K", 1500, true},
                   {"440", 440, true},
                   {"1.5 k", 20, false},  // the rest ends with a blank
                   {"k", 20, false},
                   {"", 20, false},
                   {"30000", 20000, true},
                   {"0.001k", 20, true},  // 1 Hz, clamped
               });
    // Unclamped, a refused text gives 0, although 0 lies outside the range of 20 to 20000.
    checkParse(freq, info, {{"30000", 30000, true}, {"k", 0, false}, {"abc", 0, false}, {"2k", 2000, true}}, true);
}

TEST_F(CAudioParamConverterFamily, FrequencyFirstSwitch)
{
    auto* freq = cvt("freq");
    CAudioParamInfo info;
    describe(info, "freq", 0, 20000);
    // Switch values and switch names are two parallel lists: the entry at one index of the names
    // labels the value at the same index. Adding to one without the other would shift the pairs.
    info.switchValues.add(0);
    info.switchNames.add("Off");
    // The switch name has to match in case. "off" is no switch, is then tried as a number, and
    // fails with the low end 0, the very value "Off" gives, so only the flag tells the two apart.
    checkParse(freq, info, {{"Off", 0, true}, {"off", 0, false}, {"100", 100, true}});
    checkParse(freq, info, {{"Off", 0, true}}, true);
    // A value close to the switch value reads as the switch: 0.004 is still "Off" in normal and
    // short mode, 0.006 is already a number, and "0.0" is its normal text.
    checkTexts(freq, info, {{0.004, N, "Off"}, {0.004, S, "Off"}, {0.006, N, "0.0"}, {0.0, P, "Off"}});

    // The switch value is clamped into the range.
    CAudioParamInfo above;
    describe(above, "freq", 20, 20000);
    above.switchValues.add(0);
    above.switchNames.add("Off");
    checkParse(freq, above, {{"Off", 20, true}});
    // Even the unclamped parse returns 20 for a switch value of 0: the limit belongs to looking up
    // the switch, not to the clamp that follows a number.
    checkParse(freq, above, {{"Off", 20, true}}, true);
}

// ---- Time ----------------------------------------------------------------------------------

TEST_F(CAudioParamConverterFamily, TimeTextsOfTheShippedInstance)
{
    auto* time = cvt("time");
    CAudioParamInfo info;
    describe(info, "time", 0, 5);
    // Values are in seconds and texts in milliseconds. The normal text keeps three significant
    // digits, 2.30, 50.0 and 750, and goes on in whole milliseconds above that. The short text
    // turns to seconds for long times and marks them with a star, so 1.5 s is "1.5*" where 750 ms
    // is still "750". The sign takes no digit away: -0.0023 reads "-2.30".
    checkTexts(time, info,
               {
                   {0.0023, N, "2.30"}, {0.0023, S, "2.3"}, {0.05, N, "50.0"}, {0.05, S, "50"},
                   {0.75, N, "750"},    {0.75, S, "750"},   {1.5, N, "1500"},  {1.5, S, "1.5*"},
                   {12, N, "12000"},    {12, S, "12*"},     {0.00004, S, "0"}, {0.00004, N, "0.04"},
                   {0.0023, P, "2.30"}, {0.0023, H, "2.30"}, {-0.0023, N, "-2.30"},
               });
}

TEST_F(CAudioParamConverterFamily, TimePreciseExactAndLogVariants)
{
    // Each variant sets a single flag on top of the same scale, so a difference in its texts or
    // its mapping comes from that flag.
    auto* precise = build(paramcvt, "audio:cvt-time", "precise", {{"scale", "0.001"}, {"is-precise", "true"}});
    auto* exact = build(paramcvt, "audio:cvt-time", "exact", {{"scale", "0.001"}, {"is-exact", "true"}});
    auto* log = build(paramcvt, "audio:cvt-time", "log", {{"scale", "0.001"}, {"is-log", "true"}});
    CAudioParamInfo info;
    describe(info, "time", 0, 5);
    // The precise flag adds one decimal to each normal text, 750 becoming "750.0", and leaves the
    // short text as it was.
    checkTexts(precise, info, {{0.0023, N, "2.300"}, {0.05, N, "50.00"}, {0.75, N, "750.0"}, {0.75, S, "750"}});
    // The exact flag fixes two decimals whatever the size, so 12 s reads "12000.00" instead of
    // "12000".
    checkTexts(exact, info, {{0.0023, N, "2.30"}, {0.75, N, "750.00"}, {12, N, "12000.00"}});

    // Quadratic by default, linear when exact, logarithmic when log.
    auto* shipped = cvt("time");
    // The quadratic curve gives 5 * 0.5 * 0.5 = 1.25 s at the middle, which leaves more of the
    // travel to short times. The way back takes the root: sqrt(1.25 / 5) = 0.5.
    EXPECT_DOUBLE_EQ(shipped->normalizedToValue(info, 0, 0.5), 1.25);
    EXPECT_DOUBLE_EQ(shipped->valueToNormalized(info, 0, 1.25), 0.5);
    EXPECT_DOUBLE_EQ(exact->normalizedToValue(info, 0, 0.5), 2.5);
    EXPECT_DOUBLE_EQ(exact->valueToNormalized(info, 0, 2.5), 0.5);
    // A logarithmic scale cannot start at 0, so this variant gets a range of its own. From 0.001
    // to 10 are four decades, and the middle is two decades up, at 0.1.
    CAudioParamInfo logInfo;
    describe(logInfo, "time", 0.001, 10);
    EXPECT_NEAR(log->normalizedToValue(logInfo, 0, 0.5), 0.1, 1e-15);
    EXPECT_NEAR(log->valueToNormalized(logInfo, 0, 0.1), 0.5, 1e-15);

    // Display in milliseconds, clamped on the way back.
    EXPECT_DOUBLE_EQ(shipped->normalizedToDisplay(info, 0, 0.5), 1250.0);
    EXPECT_DOUBLE_EQ(shipped->displayToNormalized(info, 0, 1250.0), 0.5);
    EXPECT_DOUBLE_EQ(shipped->displayToNormalized(info, 0, 9000.0), 1.0);
}

TEST_F(CAudioParamConverterFamily, TimeParsingAndScaleCheck)
{
    auto* time = cvt("time");
    CAudioParamInfo info;
    // A low end above 0 keeps the two fallbacks apart: "abc" gives 0.01 when clamped and 0.0 when
    // not.
    describe(info, "time", 0.01, 5);
    checkParse(time, info, {{"750", 0.75, true}, {"abc", 0.01, false}, {"9000", 5, true}, {"1e3", 1.0, true}});
    checkParse(time, info, {{"9000", 9.0, true}, {"abc", 0.0, false}}, true);

    struct Case {
        const char* scale;  // null: absent
        const char* error;
    } cases[] = {
        {nullptr, "Invalid scale 0.0000 specified."},
        {"-0.5", "Invalid scale -0.5000 specified."},
        {"0", "Invalid scale 0.0000 specified."},
        {"0.00001", nullptr},
    };
    int n = 0;
    for (const Case& c : cases) {
        const std::string name = "t" + std::to_string(n++);
        // An absent attribute has to be left out of the list altogether, which is why the null row
        // takes a call with an empty list.
        CError* e = c.scale ? tryBuild(paramcvt, "audio:cvt-time", name.c_str(), {{"scale", c.scale}})
                            : tryBuild(paramcvt, "audio:cvt-time", name.c_str(), {});
        if (c.error)
            EXPECT_EQ(errorText(e), c.error);
        else
            EXPECT_EQ(e, nullptr) << errorText(e);
    }
}

// ---- Percent, real, bandwidth, text --------------------------------------------------------

TEST_F(CAudioParamConverterFamily, Percent)
{
    auto* percent = cvt("percent");
    CAudioParamInfo info;
    describe(info, "percent", 0, 1);
    // The value is a fraction and the text its hundredfold. The short text has no decimals, so
    // 0.123 reads "12", and precise mode adds nothing to the one decimal of the normal text.
    checkTexts(percent, info, {{0.5, N, "50.0"}, {0.5, S, "50"}, {0.123, N, "12.3"}, {0.123, S, "12"}, {0.123, P, "12.3"}});
    // A decimal comma is read like a point: "12,5" is 12.5 percent, or 0.125.
    checkParse(percent, info, {{"50", 0.5, true}, {"abc", 0, false}, {"150", 1, true}, {"12,5", 0.125, true}});
    checkParse(percent, info, {{"150", 1.5, true}, {"abc", 0, false}}, true);
    EXPECT_DOUBLE_EQ(percent->normalizedToDisplay(info, 0, 0.25), 25.0);
    EXPECT_DOUBLE_EQ(percent->displayToNormalized(info, 0, 25.0), 0.25);
    EXPECT_DOUBLE_EQ(percent->displayToNormalized(info, 0, 150.0), 1.0);

    CAudioParamInfo shifted;
    describe(shifted, "percent", 0.2, 0.8);
    checkParse(percent, shifted, {{"abc", 0.2, false}});
    // The switch value is the low end of the range, the same 0.2 that the refused "abc" returned a
    // moment before. The name now yields it with the flag set, and the value 0.2 shows "Auto"
    // instead of "20.0".
    shifted.switchValues.add(0.2);
    shifted.switchNames.add("Auto");
    checkParse(percent, shifted, {{"Auto", 0.2, true}});
    checkTexts(percent, shifted, {{0.2, N, "Auto"}, {0.3, N, "30.0"}});
}

TEST_F(CAudioParamConverterFamily, Real)
{
    auto* real = cvt("real");
    CAudioParamInfo info;
    describe(info, "real", -96, 96);
    // The short text has one decimal below ten and none once rounding to one decimal reaches ten:
    // 9.94 gives "9.9", 9.95 gives "10".
    checkTexts(real, info,
               {{4.5, N, "4.50"}, {4.5, S, "4.5"}, {4.5, P, "4.50"}, {-48, N, "-48.00"}, {-48, S, "-48"},
                {9.94, S, "9.9"}, {9.95, S, "10"}});
    // A decimal comma and an exponent are taken, a leading blank is not: " 3" falls back to the
    // low end, -96.
    checkParse(real, info, {{"3,5", 3.5, true}, {" 3", -96, false}, {"1000", 96, true}, {"-2.5e1", -25, true}});
    checkParse(real, info, {{"1000", 1000, true}, {"x", 0, false}}, true);

    // Zero decimals round the normal text to a whole number, halves away from zero on both sides:
    // 4.5 to 5, -4.5 to -5. The short text follows its own rule and keeps "4.5".
    auto* whole = build(paramcvt, "audio:cvt-real", "whole", {{"decimals", "0"}});
    checkTexts(whole, info, {{4.5, N, "5"}, {-4.5, N, "-5"}, {4.5, S, "4.5"}});
}

TEST_F(CAudioParamConverterFamily, Bandwidth)
{
    auto* bw = cvt("bw");
    CAudioParamInfo info;
    describe(info, "bw", 0.01, 7);
    const double v = bw->normalizedToValue(info, 0, 0.5);
    // The curve is quadratic above the low end: 0.01 + 6.99 * 0.25 = 1.7575. A linear one would
    // give 3.505 here.
    EXPECT_DOUBLE_EQ(v, 1.7575);
    EXPECT_DOUBLE_EQ(bw->valueToNormalized(info, 0, v), 0.5);
    checkTexts(bw, info, {{v, N, "1.76"}, {v, S, "1.76"}, {v, H, "1.76"}, {v, P, "1.758"}});
    checkParse(bw, info, {{"2", 2, true}, {"abc", 0.01, false}, {"9", 7, true}});
    // The unclamped fallback is 0.001 rather than 0, so a refused text still yields a positive
    // bandwidth. Clamped, the same text gives the low end, 0.01.
    checkParse(bw, info, {{"abc", 0.001, false}, {"9", 9, true}}, true);
}

TEST_F(CAudioParamConverterFamily, TextReadsTheDataTable)
{
    auto* text = cvt("text");
    CAudioParamInfo info;
    describe(info, "text", 0, CAudioParamInfo::kItemIndexMax);
    CAudioParamData data;
    // The parameter value is an index into the data's table, so the indices these calls return
    // serve as the values to show.
    const int32_t hello = data.addString("hello");
    const int32_t raw = data.addRaw();
    // The index is rounded before the lookup, so hello + 0.4 still finds the string. An entry that
    // holds no string and an index outside the table both give an empty text, as does a null table
    // below.
    checkTexts(text, info, {{double(hello), N, "hello"}, {hello + 0.4, S, "hello"}, {double(raw), N, ""}, {99, N, ""}},
               &data);
    EXPECT_EQ(str(text->valueToText(info, 0, nullptr, N, hello)), "");
    // A text cannot be turned back into an index without the table. Each text tried here, the
    // empty one too, gives 0 and counts as read.
    checkParse(text, info, {{"anything", 0, true}, {"", 0, true}});
    checkParse(text, info, {{"anything", 0, true}}, true);
}

// ---- Enumeration ---------------------------------------------------------------------------

TEST_F(CAudioParamConverterFamily, EnumStateNamesFromTheDescription)
{
    auto* e = cvt("enum");
    CAudioParamInfo info;
    describe(info, "enum", 0, 3);
    ASSERT_EQ(info.parseStateNames("Hann;Blackman;Hi-Res;Dome"), nullptr);
    // Names match without regard to case or outer blanks, and numbers may be hexadecimal.
    // "Hi-Resolution" fails where "Blackmanxyz" passes: the short name of the third state is
    // "Hi-Res", six characters, and the first seven typed are "Hi-Reso".
    checkParse(e, info,
               {
                   {"blackman", 1, true},
                   {" BLACKMAN ", 1, true},
                   {"Blackmanxyz", 1, true},  // first 7 characters match the short name
                   {"2", 2, true},
                   {"0x3", 3, true},
                   {"9", 3, true},  // clamped
                   {"Hi-Resolution", 0, false},
                   {"true", 0, false},  // not a boolean converter
               });
    // The host text is cut to seven characters and the short one to three. A value past the last
    // state shows a placeholder, which has a three-letter form too. The value is rounded first, so
    // 0.4 names state 0.
    checkTexts(e, info,
               {{1, N, "Blackman"}, {1, H, "Blackma"}, {1, S, "Bla"}, {1, P, "Blackman"}, {7, N, "Reserve"},
                {7, S, "Rsv"}, {7, H, "Reserve"}, {0.4, N, "Hann"}});
}

TEST_F(CAudioParamConverterFamily, EnumValuesBelowTheRangeReadAsReserve)
{
    // The list position is R(v) - R(lo); below the range it is negative and names no state.
    auto* e = cvt("enum");
    CAudioParamInfo info;
    describe(info, "enum", 2, 5);
    ASSERT_EQ(info.parseStateNames("A;B;C;D"), nullptr);
    // With the range starting at 2, value 2 is position 0 and value 1 is position -1. The values
    // of 1e12 in size are far outside 32 bits and must not wrap round to the position of a real
    // state.
    checkTexts(e, info, {{2, N, "A"}, {5, N, "D"}, {1, N, "Reserve"}, {0, S, "Rsv"}, {-1e12, N, "Reserve"},
                         {1e12, N, "Reserve"}});
    auto* onOff = cvt("enum-enable");
    CAudioParamInfo flag;
    describe(flag, "enum-enable", 0, 1);
    // NaN converts to 0 and therefore shows the first state, "Off", not the placeholder.
    checkTexts(onOff, flag, {{-1, N, "Reserve"}, {-1, H, "Reserve"}, {std::nan(""), N, "Off"}});
}

TEST_F(CAudioParamConverterFamily, EnumBaseFollowsTheRangeOnlyWhenClamped)
{
    auto* e = cvt("enum");
    CAudioParamInfo info;
    describe(info, "enum", 2, 5);
    ASSERT_EQ(info.parseStateNames("A;B;C;D"), nullptr);
    // Clamped, the position counts from the low end: "b" is position 1, which gives 2 + 1 = 3.
    checkParse(e, info, {{"b", 3, true}, {"zzz", 2, false}, {"-7", 2, true}});
    // Unclamped, the position itself is the result, so the same "b" gives 1, and a typed number
    // passes through untouched.
    checkParse(e, info, {{"b", 1, true}, {"zzz", 0, false}, {"-7", -7, true}}, true);
}

TEST_F(CAudioParamConverterFamily, EnumEnableIsBooleanWithItsOwnStates)
{
    auto* onOff = cvt("enum-enable");
    CAudioParamInfo info;
    describe(info, "enum-enable", 0, 1);
    ASSERT_EQ(info.parseStateNames("Bypassed;Active"), nullptr);
    // Parsing takes the boolean words, the converter's own names and those of the description:
    // "active" is the second name there and gives 1.
    checkParse(onOff, info,
               {{"true", 1, true}, {"FALSE", 0, true}, {"on", 1, true}, {"1", 1, true}, {" off ", 0, true},
                {"active", 1, true}, {"maybe", 0, false}});
    // For display the converter's own names win: value 1 reads "On" although the description calls
    // it "Active".
    checkTexts(onOff, info, {{1, N, "On"}, {0, N, "Off"}, {1, S, "On"}});

    // A converter without states shows numbers unless the description has states.
    auto* plain = cvt("enum");
    CAudioParamInfo none;
    describe(none, "enum", 0, 10);
    // With no names from either side the number is shown, rounded with halves away from zero: 2.5
    // gives "3" and -2.5 gives "-3".
    checkTexts(plain, none, {{3, N, "3"}, {2.5, N, "3"}, {-2.5, S, "-3"}});
}

TEST_F(CAudioParamConverterFamily, EnumStateNamesAttributeIsNotTrimmed)
{
    auto* e = build<CAudioParamConverterEnum>(paramcvt, "audio:cvt-enum", "e",
                                              {{"state-names", "Off;Normalize|Norm; Spaced name ;;|x|y;Lo-shelf|Lo-shelving"}});
    std::vector<std::string> names, shorts;
    for (int i = 0; i < e->stateNames().count(); ++i) names.push_back(str(e->stateNames()[i]));
    for (int i = 0; i < e->stateShortNames().count(); ++i) shorts.push_back(str(e->stateShortNames()[i]));
    // A semicolon separates states and a bar the long name from the short one. Six fields give
    // five states: the empty one between the two semicolons makes none, and in "|x|y" the empty
    // part before the first bar is skipped.
    EXPECT_EQ(names, (std::vector<std::string>{"Off", "Normalize", " Spaced name ", "x", "Lo-shelf"}));
    // Without a short name of its own a state gets the first seven characters of the long one,
    // blanks included: " Spaced". A given short name is cut the same way, "Lo-shelving" to
    // "Lo-shel".
    EXPECT_EQ(shorts, (std::vector<std::string>{"Off", "Norm", " Spaced", "y", "Lo-shel"}));

    // Setting the attribute again rebuilds both lists; "is-boolean" follows its attribute.
    ASSERT_EQ(e->setAttr("state-names", "One", true), nullptr);
    EXPECT_EQ(e->stateNames().count(), 1);
    EXPECT_EQ(e->stateShortNames().count(), 1);
    EXPECT_FALSE(e->isBoolean());
    ASSERT_EQ(e->setAttr("is-boolean", "true", true), nullptr);
    EXPECT_TRUE(e->isBoolean());
}


// ---- Typed text ----------------------------------------------------------------------------

// What a user types into the editor: a number in the unit the readout shows, or with a unit of
// its converter after it (any case, blanks around it), clamped as a plain text is; a name as the
// states show it before a state number; anything else refused with what is taken, the value
// left as it was.
TEST_F(CAudioParamConverterFamily, TypedTextTakesUnitsAndShownNamesAndRefusesTheRest)
{
    const double K = 8.685889638065037;
    CAudioParamInfo avgTime, gain, level, freq, overlap, bandwidth, plainReal, slope, blockSize, window, smoothing;
    describe(avgTime, "time", 0.005, 10.0);
    describe(gain, "gain", std::exp(-200 / K), std::exp(30 / K));
    describe(level, "level", std::exp(-200 / K), std::exp(-30 / K));
    describe(freq, "freq", 20, 20000);
    describe(overlap, "percent", 0.5, 0.95);
    describe(bandwidth, "bw", 0.01, 7);
    describe(plainReal, "real", -6, 9);
    describe(slope, "slope", -6, 9);
    describe(blockSize, "samples", 0, 10);
    // State names that look like numbers are the hard case: "4096" is the name of state 6, while
    // "5" is no size and can only be a state number. Eleven names fill the range 0 to 10.
    ASSERT_EQ(blockSize.parseStateNames("64;128;256;512;1024;2048;4096;8192;16384;32768;65536"), nullptr);
    describe(window, "enum", 0, 3);
    ASSERT_EQ(window.parseStateNames("Hann;Blackman;Hi-Res;Dome"), nullptr);
    describe(smoothing, "octaves", 0, 15);
    // The order is not by width: 1/9 to 1/48 oct come last, as states 12 to 15. A typed "2" means
    // the 2 oct entry, state 10, while state number 2 is 1/5 oct.
    ASSERT_EQ(smoothing.parseStateNames("Off;1/6 oct;1/5 oct;1/4 oct;1/3 oct;1/2 oct;2/3 oct;3/4 oct;1 oct;1.5 oct;"
                                        "2 oct;2.5 oct;1/9 oct;1/12 oct;1/24 oct;1/48 oct"),
              nullptr);
    // The refusals used more than once are named here. They hold only the part after the colon;
    // the check below puts the quoted input in front and the full stop behind.
    const char* const kTime = "type a number in ms, or with ms or s after it";
    const char* const kSizes = "type one of 64, 128, 256, 512, 1024, 2048, 4096, 8192, 16384, 32768 or 65536";
    const char* const kSlope = "type a number in dB/oct, or with dB/oct, dB/octave, dB per octave or dB after it";
    const char* const kOctaves = "type one of Off, 1/6 oct, 1/5 oct, 1/4 oct, 1/3 oct, 1/2 oct, 2/3 oct, 3/4 oct, 1 oct, "
                                 "1.5 oct, 2 oct, 2.5 oct, 1/9 oct, 1/12 oct, 1/24 oct or 1/48 oct";
    const struct {
        // A reference, so the rows see the descriptions above without copying them. Those have to
        // be fully set up before the table is used and must outlive the loop.
        const CAudioParamInfo& info;
        const char* text;
        double value;           // plain value; ignored when refused
        const char* refusal;    // null: taken
    } cases[] = {
        {avgTime, "2 s", 2.0, nullptr},
        {avgTime, "2s", 2.0, nullptr},
        {avgTime, " 2 S ", 2.0, nullptr},
        {avgTime, "1,5s", 1.5, nullptr},
        {avgTime, "2000 ms", 2.0, nullptr},
        {avgTime, "2000MS", 2.0, nullptr},
        {avgTime, "2000", 2.0, nullptr},
        {avgTime, "2", 0.005, nullptr},  // the readout's unit: 2 ms, below the lowest 5 ms
        {avgTime, "0.1 s", 0.1, nullptr},
        {avgTime, "12 s", 10.0, nullptr},
        {avgTime, "2 h", 0, kTime},
        {avgTime, "s", 0, kTime},
        {avgTime, "2 s s", 0, kTime},
        {avgTime, "2 sec", 0, kTime},
        {gain, "-60 dB", std::exp(-60 / K), nullptr},
        {gain, "-60dB", std::exp(-60 / K), nullptr},
        {gain, "-60 db", std::exp(-60 / K), nullptr},
        {gain, "-60", std::exp(-60 / K), nullptr},
        {gain, "-60 Hz", 0, "type a number in dB, or with dB after it"},
        {gain, "-60 dBFS", 0, "type a number in dB, or with dB after it"},  // a gain is no level
        {level, "-70dBFS", std::exp(-70 / K), nullptr},  // the level range: its unit is dBFS
        {level, "-70 dbfs", std::exp(-70 / K), nullptr},
        {level, "-70 dB", std::exp(-70 / K), nullptr},
        {level, "-70", std::exp(-70 / K), nullptr},
        {level, "-70 dBTP", 0, "type a number in dB, or with dB or dBFS after it"},
        {freq, "1.5 kHz", 1500, nullptr},
        {freq, "1.5khz", 1500, nullptr},
        {freq, "1.5 k", 1500, nullptr},
        {freq, "1.5k", 1500, nullptr},
        {freq, "440 Hz", 440, nullptr},
        {freq, "440 ms", 0, "type a number in Hz, or with Hz, kHz or k after it"},
        {overlap, "75 %", 0.75, nullptr},
        {overlap, "75%", 0.75, nullptr},
        {overlap, "75", 0.75, nullptr},
        {overlap, "75 percent", 0, "type a number in %, or with % after it"},
        {bandwidth, "1.5 oct", 1.5, nullptr},
        {bandwidth, "1.5OCT", 1.5, nullptr},
        {bandwidth, "1.5 dB", 0, "type a number in Oct, or with Oct after it"},
        {plainReal, "3", 3, nullptr},  // no unit of its own
        {plainReal, "3 dB/oct", 0, "type a number"},
        {slope, "4.5 dB/oct", 4.5, nullptr},  // the hint's dB per octave, in the forms it is written
        {slope, "4.5dB/OCT", 4.5, nullptr},
        {slope, "-2,5 dB/octave", -2.5, nullptr},
        {slope, "3 dB per octave", 3, nullptr},
        {slope, "3 dB", 3, nullptr},
        {slope, "3", 3, nullptr},
        {slope, "12 dB/oct", 9, nullptr},  // clamped as a bare number is
        {slope, "3 Hz", 0, kSlope},
        {slope, "3 dB/s", 0, kSlope},
        {blockSize, "4096", 6, nullptr},  // the state shown as 4096, not state number 4096
        {blockSize, "4096 samples", 6, nullptr},
        {blockSize, "64", 0, nullptr},
        {blockSize, "5", 5, nullptr},  // state numbers in the range stay what they were
        {blockSize, "0", 0, nullptr},
        {blockSize, "10", 10, nullptr},
        {blockSize, "4000", 0, kSizes},  // neither a size nor a state number: never the largest block
        {blockSize, "1000", 0, kSizes},
        {blockSize, "11", 0, kSizes},
        {blockSize, "-1", 0, kSizes},
        {blockSize, "5 samples", 0, kSizes},  // a number of samples that is no size
        {blockSize, "4k", 0, kSizes},
        {window, " blackman", 1, nullptr},
        {window, "Bartlett", 0, "type one of Hann, Blackman, Hi-Res or Dome"},
        {smoothing, "1/6 oct", 1, nullptr},  // as shown, its unit in any form or left out
        {smoothing, "1/6OCT", 1, nullptr},
        {smoothing, "1/6 octave", 1, nullptr},
        {smoothing, "1/6", 1, nullptr},
        {smoothing, "1,5 octaves", 9, nullptr},
        {smoothing, "2", 10, nullptr},  // the 2 oct shown, not state number 2 (1/5 oct)
        {smoothing, "off", 0, nullptr},
        {smoothing, "15", 15, nullptr},  // named by no entry: the state number
        {smoothing, "3 oct", 0, kOctaves},
        {smoothing, "1/7", 0, kOctaves},
        {smoothing, "16", 0, kOctaves},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // The converter is fetched through the description, so the loop also covers that the name
        // given to describe() leads to a converter.
        const CAudioParamConverter* converter = c.info.converter(0);
        ASSERT_NE(converter, nullptr);
        // A marker outside the ranges used here. If it is still there after a refusal, the call
        // did not write to the value.
        double value = -1234.0;
        const std::string said = errorText(converter->readTypedText(c.info, 0, CString(c.text), value));
        if (c.refusal) {
            // The message quotes the input without its outer blanks, so the expectation trims the
            // text as well.
            EXPECT_EQ(said, "'" + str(CString::trim(CString(c.text))) + "' cannot be read: " + c.refusal + ".");
            EXPECT_EQ(value, -1234.0) << "left alone";
        } else {
            EXPECT_EQ(said, "");
            EXPECT_NEAR(value, c.value, std::fabs(c.value) * 1e-12);
        }
    }
}

}  // namespace
