// Converter base: rounding and integer conversion, range clamp, the base, log and round
// mappings, and the initialisation of log converters.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "../ParamConverterFixture.h"
#include "Audio/Converters/CAudioParamConverterLog.h"

using namespace qel;
using namespace qeltest;

namespace {

using Cvt = CAudioParamConverter;

// Halves go away from zero on both sides, so -2.5 gives -3 where a plain floor(x + 0.5) would give
// -2. Code that shows or stores negative values relies on this symmetry.
TEST(CAudioParamConverterHelpers, RoundingIsFloorOfXPlusHalfAwayFromZero)
{
    struct Case {
        double x, r;
    } cases[] = {
        {0.5, 1}, {1.5, 2}, {2.5, 3}, {8.48, 8}, {15.52, 16}, {-0.5, -1}, {-2.5, -3}, {-3.5, -4}, {-3.49, -3}, {0.0, 0},
        // floor(x + 0.5) literally: the sum rounds up to 1.0 in double precision.
        {0.49999999999999994, 1},
    };
    for (const Case& c : cases) {
        // The three functions have to agree on each row. The expected results are small whole
        // numbers, so the casts below are exact.
        EXPECT_EQ(qel::roundHalfAway(c.x), c.r) << c.x;
        EXPECT_EQ(Cvt::roundToInt64(c.x), int64_t(c.r)) << c.x;
        EXPECT_EQ(Cvt::roundToInt32(c.x), int32_t(c.r)) << c.x;
    }
}

TEST(CAudioParamConverterHelpers, IntegerConversionsSaturateAndNaNGivesZero)
{
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    EXPECT_EQ(Cvt::roundToInt64(nan), 0);
    EXPECT_EQ(Cvt::roundToInt64(inf), INT64_MAX);
    EXPECT_EQ(Cvt::roundToInt64(-inf), INT64_MIN);
    EXPECT_EQ(Cvt::roundToInt64(1e300), INT64_MAX);
    // This is 2^63, one more than INT64_MAX. A plain cast of it would be undefined in C++, so the
    // limit itself has to saturate already.
    EXPECT_EQ(Cvt::roundToInt64(9223372036854775808.0), INT64_MAX);
    // The negative limit differs: -2^63 is a valid int64_t and comes back as itself.
    EXPECT_EQ(Cvt::roundToInt64(-9223372036854775808.0), INT64_MIN);
    EXPECT_EQ(Cvt::roundToInt32(nan), 0);
    EXPECT_EQ(Cvt::roundToInt32(3e9), INT32_MAX);
    EXPECT_EQ(Cvt::roundToInt32(-3e9), INT32_MIN);
    // This one reaches the limit by rounding, 2147483646.6 to 2147483647, and the next by rounding
    // to -2147483648; neither is out of range once rounded.
    EXPECT_EQ(Cvt::roundToInt32(2147483646.6), INT32_MAX);
    EXPECT_EQ(Cvt::roundToInt32(-2147483648.4), INT32_MIN);
    EXPECT_EQ(Cvt::roundToInt32(-inf), INT32_MIN);
    // Texts of such values stay well-formed.
    EXPECT_EQ(str(Cvt::formatDecimals(nan, 1)), "0.0");
    EXPECT_EQ(str(Cvt::formatDecimals(1e300, 0)), "9223372036854775807");
    // The text is made from the value times 100 as an integer. That saturates at
    // -9223372036854775808, and the point then goes in before the last two digits. The magnitude
    // of this number does not fit in an int64_t, which matters when the sign is split off.
    EXPECT_EQ(str(Cvt::formatDecimals(-1e300, 2)), "-92233720368547758.08");
}

TEST(CAudioParamConverterHelpers, FormatDecimals)
{
    struct Case {
        double x;
        int d;
        const char* text;
    } cases[] = {
        {-0.5, 1, "-0.5"}, {1.0, 2, "1.00"}, {0.05, 2, "0.05"}, {-12.375, 2, "-12.38"}, {0.0, 1, "0.0"},
        {4.5, 0, "5"},     {-4.5, 0, "-5"},  {2.5, 11, "2.5000000000"},
    };
    // Small values keep their leading zero, 0.05 and not .05, and with no decimals there is no
    // point either. The decimals are capped at ten: a request for 11 yields ten digits.
    for (const Case& c : cases) EXPECT_EQ(str(Cvt::formatDecimals(c.x, c.d)), c.text) << c.x << " " << c.d;
}

TEST(CAudioParamConverterHelpers, ClampTakesEitherOrientation)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // The ends may come in either order: with lo 10 and hi 0 a value of 12 still gives 10 and -3
    // gives 0.
    struct Case {
        double x, lo, hi, r;
    } cases[] = {
        {-1, 0, 10, 0}, {11, 0, 10, 10}, {5, 0, 10, 5}, {12, 10, 0, 10}, {-3, 10, 0, 0}, {5, 10, 0, 5},
    };
    for (const Case& c : cases) EXPECT_EQ(Cvt::clampToRange(c.x, c.lo, c.hi), c.r) << c.x << " " << c.lo << " " << c.hi;
    // NaN passes through instead of turning into one of the ends. It compares unequal even to
    // itself, so EXPECT_EQ could not check this.
    EXPECT_TRUE(std::isnan(Cvt::clampToRange(nan, 0, 1)));
    EXPECT_TRUE(std::isnan(Cvt::clampToRange(nan, 1, 0)));
}

// Adds nothing to the fixture; TEST_F takes the suite name from the class, and this gives the
// tests below a name of their own.
class CAudioParamConverterBase : public ParamConverterFixture {};

TEST_F(CAudioParamConverterBase, LabelAndDiscreteComeFromAttributes)
{
    EXPECT_EQ(str(cvt("gain")->label()), "dB");
    EXPECT_EQ(str(cvt("time")->label()), "ms");
    EXPECT_EQ(str(cvt("real")->label()), "");
    EXPECT_TRUE(cvt("text")->isDiscrete());
    EXPECT_TRUE(cvt("enum-enable")->isDiscrete());
    EXPECT_FALSE(cvt("gain")->isDiscrete());
}

TEST_F(CAudioParamConverterBase, LinearMappingAndDisplayClampInBothOrientations)
{
    Cvt* real = cvt("real");
    // The second pair is a reversed range, where normalised 0 is the larger value. There 0.25 maps
    // to 30 - 40 * 0.25 = 20, and 1.5 runs on to -30.
    for (auto [lo, hi] : {std::pair{-10.0, 30.0}, std::pair{30.0, -10.0}}) {
        CAudioParamInfo info;
        describe(info, "real", lo, hi);
        EXPECT_DOUBLE_EQ(real->normalizedToValue(info, 0, 0.25), lo + (hi - lo) * 0.25);
        EXPECT_DOUBLE_EQ(real->valueToNormalized(info, 0, lo + (hi - lo) * 0.25), 0.25);
        // No clamp on the way in or out of the mappings themselves.
        EXPECT_DOUBLE_EQ(real->normalizedToValue(info, 0, 1.5), lo + (hi - lo) * 1.5);
        EXPECT_DOUBLE_EQ(real->normalizedToDisplay(info, 0, 0.75), real->normalizedToValue(info, 0, 0.75));
        // The display side clamps first: past either end gives exactly 0 or 1.
        const double pastHi = hi + (hi - lo);
        const double pastLo = lo - (hi - lo);
        EXPECT_EQ(real->displayToNormalized(info, 0, pastHi), 1.0) << lo << ".." << hi;
        EXPECT_EQ(real->displayToNormalized(info, 0, pastLo), 0.0) << lo << ".." << hi;
    }
}

TEST_F(CAudioParamConverterBase, ComponentOutsideTheDescriptionReadsAsUnitRange)
{
    CAudioParamInfo info;
    describe(info, "real", 100, 200);
    // The description's range of 100 to 200 would give 150 here. An index past its components, or
    // a negative one, falls back to 0 to 1 and gives 0.5.
    EXPECT_DOUBLE_EQ(cvt("real")->normalizedToValue(info, 3, 0.5), 0.5);
    EXPECT_DOUBLE_EQ(cvt("real")->normalizedToValue(info, -1, 0.5), 0.5);
}

TEST_F(CAudioParamConverterBase, LogMappingWithoutThreshold)
{
    Cvt* freq = cvt("freq");
    CAudioParamInfo info;
    describe(info, "freq", 20, 20000);
    // The range spans three decades, so the middle is the geometric mean: sqrt(20 * 20000) =
    // 632.46.
    EXPECT_NEAR(freq->normalizedToValue(info, 0, 0.5), 632.455532, 1e-6);
    EXPECT_NEAR(freq->valueToNormalized(info, 0, std::sqrt(20.0 * 20000.0)), 0.5, 1e-12);
    EXPECT_NEAR(freq->normalizedToValue(info, 0, 0.0), 20.0, 1e-9);
    EXPECT_NEAR(freq->normalizedToValue(info, 0, 1.0), 20000.0, 1e-9);
    // The mapping is not clamped.
    EXPECT_NEAR(freq->normalizedToValue(info, 0, 2.0), 20000.0 * 1000.0, 1e-3);

    // A power shapes the scale: normalised 0.25 with p 2 is the geometric middle.
    auto* shaped = build<CAudioParamConverterLog>(paramcvt, "audio:cvt-freq", "shaped", {{"scale-power", "2"}});
    CAudioParamInfo info2;
    describe(info2, "shaped", 20, 20000);
    // The normalised value is raised to 1 / p before it is used as an exponent: 0.25 to the power
    // 1/2 is 0.5, and 20 * 1000^0.5 is again 632.46.
    EXPECT_NEAR(shaped->normalizedToValue(info2, 0, 0.25), 20.0 * std::pow(1000.0, 0.5), 1e-9);
    EXPECT_NEAR(shaped->valueToNormalized(info2, 0, 20.0 * std::pow(1000.0, 0.5)), 0.25, 1e-12);
}

TEST_F(CAudioParamConverterBase, LogMappingWithThresholdPutsOneAtTheThreshold)
{
    auto* split = build<CAudioParamConverterLog>(paramcvt, "audio:cvt-gain", "split",
                                                 {{"scale-threshold", "0.5"}, {"scale-power", "1"}});
    CAudioParamInfo info;
    describe(info, "split", 0.1, 10);
    // The threshold splits the scale in two logarithmic parts that meet at 1: 0 to 0.5 covers 0.1
    // to 1, and 0.5 to 1 covers 1 to 10. The meeting point has to be exactly 1.0, so this check
    // has no tolerance.
    EXPECT_EQ(split->normalizedToValue(info, 0, 0.5), 1.0);
    EXPECT_NEAR(split->normalizedToValue(info, 0, 0.75), std::sqrt(10.0), 1e-12);
    EXPECT_NEAR(split->normalizedToValue(info, 0, 0.25), std::sqrt(0.1), 1e-12);
    EXPECT_NEAR(split->valueToNormalized(info, 0, 0.1), 0.0, 1e-15);
    EXPECT_NEAR(split->valueToNormalized(info, 0, 10.0), 1.0, 1e-15);
    EXPECT_NEAR(split->valueToNormalized(info, 0, 1.0), 0.5, 1e-15);

    // Below the threshold the power shapes the scale; above it, it does not.
    auto* shaped = build<CAudioParamConverterLog>(paramcvt, "audio:cvt-gain", "shaped",
                                                  {{"scale-threshold", "0.5"}, {"scale-power", "2"}});
    CAudioParamInfo info2;
    describe(info2, "shaped", 0.1, 10);
    EXPECT_NEAR(shaped->normalizedToValue(info2, 0, 0.75), std::sqrt(10.0), 1e-12);
    // 0.125 is a quarter of the way through the lower half. The power turns that into sqrt(0.25) =
    // 0.5, half of the decade from 0.1 to 1, or about 0.316.
    const double below = shaped->normalizedToValue(info2, 0, 0.125);  // (0.25)^(1/2) of the lower half
    EXPECT_NEAR(below, std::exp(std::log(0.1) + std::log(10.0) * 0.5), 1e-12);
    EXPECT_NEAR(shaped->valueToNormalized(info2, 0, below), 0.125, 1e-12);
}

TEST_F(CAudioParamConverterBase, LogInitChecksPowerAndThreshold)
{
    struct Case {
        const char* power;
        const char* threshold;
        const char* error;  // null: succeeds
        // Expected power and threshold after a successful build; the rows with an error leave them
        // at 0 and do not read them. An unreadable text is no error: "abc" and "x" give the same
        // 1.0 and -1.0 as absent attributes. A threshold of exactly 1 is still allowed.
        double p, t;
    } cases[] = {
        {"0", nullptr, "Invalid 'scale-power' attribute value 0 specified.", 0, 0},
        {"-1", nullptr, "Invalid 'scale-power' attribute value -1 specified.", 0, 0},
        {"abc", nullptr, nullptr, 1.0, -1.0},
        {nullptr, nullptr, nullptr, 1.0, -1.0},
        {"2,5", "0.25", nullptr, 2.5, 0.25},
        {nullptr, "1.5", "Invalid 'scale-threshold' attribute value 1.5 specified.", 0, 0},
        {nullptr, "1", nullptr, 1.0, 1.0},
        {nullptr, "x", nullptr, 1.0, -1.0},
    };
    int n = 0;
    for (const Case& c : cases) {
        const std::string name = "log" + std::to_string(n++);
        CObject* obj = nullptr;
        CError* e;
        // An attribute that the row leaves null must not be passed at all, and each list is
        // written out in its call, hence one branch per combination.
        if (c.power && c.threshold)
            e = tryBuild(paramcvt, "audio:cvt-freq", name.c_str(), {{"scale-power", c.power}, {"scale-threshold", c.threshold}}, &obj);
        else if (c.power)
            e = tryBuild(paramcvt, "audio:cvt-freq", name.c_str(), {{"scale-power", c.power}}, &obj);
        else if (c.threshold)
            e = tryBuild(paramcvt, "audio:cvt-freq", name.c_str(), {{"scale-threshold", c.threshold}}, &obj);
        else
            e = tryBuild(paramcvt, "audio:cvt-freq", name.c_str(), {}, &obj);
        if (c.error) {
            ASSERT_NE(e, nullptr) << name;
            const std::string all = errorText(e, true);
            EXPECT_EQ(all.substr(0, all.find('\n')), c.error);
            EXPECT_NE(all.find("Sources/Audio/Converters/CAudioParamConverterLog"), std::string::npos) << all;
            // The long form of the error also has to name the object, so that a bad definition can
            // be found among many.
            EXPECT_NE(all.find("audio.paramcvt." + name), std::string::npos) << all;
        } else {
            ASSERT_EQ(e, nullptr) << errorText(e);
            // The object comes back as a CObject. The cast also shows that the frequency converter
            // is a log converter, which gives access to the two attributes.
            auto* log = dynamic_cast<CAudioParamConverterLog*>(obj);
            ASSERT_NE(log, nullptr);
            EXPECT_EQ(log->scalePower(), c.p) << name;
            EXPECT_EQ(log->scaleThreshold(), c.t) << name;
        }
    }
}

TEST_F(CAudioParamConverterBase, RoundMappingRoundsHalvesAwayFromZero)
{
    Cvt* e = cvt("enum");
    CAudioParamInfo info;
    describe(info, "enum", 0, 16);
    EXPECT_EQ(e->normalizedToValue(info, 0, 0.5), 8);
    EXPECT_EQ(e->normalizedToValue(info, 0, 0.53), 8);   // 8.48
    EXPECT_EQ(e->normalizedToValue(info, 0, 0.97), 16);  // 15.52
    EXPECT_DOUBLE_EQ(e->valueToNormalized(info, 0, 8.48), 0.53);  // not rounded back
    CAudioParamInfo symmetric;
    describe(symmetric, "enum", -4, 4);
    // The offset is 0.5 and the value -4 + 0.5 = -3.5, which rounds to -4. Rounding the offset
    // before adding the low end would give -3, so the order of the two steps counts.
    EXPECT_EQ(e->normalizedToValue(symmetric, 0, 0.0625), -4);  // -3.5
    EXPECT_EQ(e->normalizedToValue(symmetric, 0, 0.9375), 4);   // 3.5
}

}  // namespace
