// Text to number and number to text: fixed formats that never follow the host's locale.
#include "Core/CString.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>

#include "StreamTestSupport.h"

using namespace qel;
using qeltest::wideOf;

namespace {

// Distance in representable doubles (same sign assumed).
int64_t ulpDistance(double a, double b)
{
    // For two doubles of the same sign the bit patterns, read as integers, are ordered by
    // magnitude, so neighbouring doubles differ by 1 and the difference counts the steps between
    // them. With different signs the result means nothing. memcpy reads the bits without breaking
    // the aliasing rules.
    int64_t x, y;
    std::memcpy(&x, &a, 8);
    std::memcpy(&y, &b, 8);
    return x > y ? x - y : y - x;
}

}  // namespace

TEST(CStringNumber, ToIntTable)
{
    struct Case {
        const char* text;
        bool ok;
        int32_t value;  // when ok
    };
    // A minus may come before any prefix: "-#ff" is -(15 * 16 + 15) = -255. A leading zero does
    // not select octal, so "012" is 12. Without a sign, eight hexadecimal digits fill all 32 bits,
    // and "#FF00FF00" becomes 4278255360 - 4294967296 = -16711936. With a minus the magnitude may
    // reach only 0x80000000, the size of INT32_MIN.
    const Case cases[] = {
        {"0x1F", true, 31},
        {"0X1f", true, 31},
        {"#1f", true, 31},
        {"$1F", true, 31},
        {"012", true, 12},
        {"0012", true, 12},
        {"-12", true, -12},
        {"0", true, 0},
        {"-0", true, 0},
        {"42", true, 42},
        {"-0x10", true, -16},
        {"-#ff", true, -255},
        {"", false, 0},
        {"-", false, 0},
        {"0x", false, 0},
        {"#", false, 0},
        {"+1", false, 0},
        {"1 ", false, 0},
        {" 1", false, 0},
        {"1.5", false, 0},
        {"12a", false, 0},
        {"0x1G", false, 0},
        {"--1", false, 0},
        {"0-1", false, 0},
        {"1e3", false, 0},
        // Decimal limits of a signed 32-bit value.
        {"2147483647", true, INT32_MAX},
        {"-2147483648", true, INT32_MIN},
        {"2147483648", false, 0},
        {"-2147483649", false, 0},
        {"99999999999", false, 0},
        {"4294967296", false, 0},  // would wrap to 0
        {"000000000000000000007", true, 7},
        // Hexadecimal is a 32-bit pattern (colours): up to 8 significant digits.
        {"#FF00FF00", true, int32_t(0xFF00FF00u)},
        {"0xFFFFFFFF", true, -1},
        {"0x7FFFFFFF", true, INT32_MAX},
        {"0x000000000001", true, 1},
        {"0x100000000", false, 0},
        {"#123456789", false, 0},
        {"-0x80000000", true, INT32_MIN},
        {"-0x80000001", false, 0},
        {"-0xFFFFFFFF", false, 0},
    };
    for (const Case& c : cases) {
        // Narrow and wide strings must give the same answer for every row.
        for (bool wide : {false, true}) {
            SCOPED_TRACE(testing::Message() << '"' << c.text << "\" wide " << wide);
            const CString s = wide ? wideOf(c.text) : CString(c.text);
            // The flag starts as the opposite of the expected result, so a call that forgets to
            // set it fails the check.
            bool ok = !c.ok;
            // No row has the value -777, so getting it back shows that the default was returned
            // and not a partly read number.
            const int32_t v = s.toInt(-777, &ok);
            EXPECT_EQ(ok, c.ok);
            EXPECT_EQ(v, c.ok ? c.value : -777);
        }
    }
    EXPECT_EQ(CString("5").toInt(0), 5);  // the ok flag is optional
    CString w("1");
    // One foreign digit makes the whole text invalid: the result is the default 3, not the leading
    // 1.
    w.appendCodePoint(0x661);  // a digit outside ASCII is not a digit here
    bool ok = true;
    EXPECT_EQ(w.toInt(3, &ok), 3);
    EXPECT_FALSE(ok);
}

TEST(CStringNumber, ToBool)
{
    struct Case {
        const char* text;
        bool ok;
        bool value;
    };
    // Only "0", "1", "false" and "true" count, in exactly this spelling; other case, blanks and
    // further digits are refused.
    const Case cases[] = {
        {"0", true, false},     {"false", true, false}, {"1", true, true},
        {"true", true, true},   {"TRUE", false, false}, {"True", false, false},
        {"", false, false},     {"yes", false, false},  {" 1", false, false},
        {"10", false, false},
    };
    for (const Case& c : cases) {
        // Trying both defaults shows that refused text returns the caller's value, while accepted
        // text ignores it.
        for (bool def : {false, true}) {
            bool ok = !c.ok;
            EXPECT_EQ(CString(c.text).toBool(def, &ok), c.ok ? c.value : def) << c.text;
            EXPECT_EQ(ok, c.ok) << c.text;
        }
    }
}

TEST(CStringNumber, StrToDoubleTable)
{
    struct Case {
        const char* text;
        bool ok;
        double value;  // what was read, also when not ok
    };
    // Both the comma and the point are read as the decimal sign, whatever the locale. A number too
    // small for a double reads as 0 and still counts as valid. 9007199254740993 is 2^53 + 1,
    // halfway between two doubles, and goes to the even one, 2^53. Unlike toInt there is no
    // default: "2.5.1" returns the 2.5 read before the second point, with the flag false.
    const Case cases[] = {
        {"0", true, 0.0},
        {"1,5", true, 1.5},
        {"1.5", true, 1.5},
        {"-2.5e2", true, -250.0},
        {"+3", true, 3.0},
        {"2.5E-3", true, 0.0025},
        {"1e+2", true, 100.0},
        {".5", true, 0.5},
        {"-,25", true, -0.25},
        {"0.1", true, 0.1},
        {"1e308", true, 1e308},
        {"1.7976931348623157e308", true, DBL_MAX},
        {"4.9406564584124654e-324", true, 4.9406564584124654e-324},
        {"2.2250738585072014e-308", true, DBL_MIN},
        {"123456789012345678", true, 123456789012345678.0},
        {"9007199254740993", true, 9007199254740992.0},  // ties to even
        {"0.30000000000000004", true, 0.30000000000000004},
        {"3.14159265358979323846264338327950288", true, 3.14159265358979323846},
        {"000000000000000000000000001.25", true, 1.25},
        {"0.000000000000000000000000000001", true, 1e-30},
        {"1e-400", true, 0.0},
        // Not read to the end, or the last part without a digit: what was read is kept.
        {"", false, 0.0},
        {"-", false, 0.0},
        {"e5", false, 0.0},
        {"1.", false, 1.0},
        {"1e", false, 1.0},
        {"1e-", false, 1.0},
        {"1x", false, 1.0},
        {"1.e5", false, 1.0},  // 'e' only after a digit of the part before it
        {"2.5.1", false, 2.5},
        {" 1", false, 0.0},
        {"1 ", false, 1.0},
        {"inf", false, 0.0},
        {"0x10", false, 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        bool ok = !c.ok;
        // The comparison is exact, so the limits DBL_MAX and DBL_MIN must come out to the last
        // bit.
        EXPECT_EQ(strToDouble(c.text, &ok), c.value);
        EXPECT_EQ(ok, c.ok);

        // The narrow function, the wide function and the CString method are held to the same
        // table, so a change to one of them must be made in the others too.
        const CString w = wideOf(c.text);
        ok = !c.ok;
        EXPECT_EQ(strToDoubleWide(w.data32(), &ok), c.value);
        EXPECT_EQ(ok, c.ok);
        ok = !c.ok;
        EXPECT_EQ(CString(c.text).toDouble(&ok), c.value);
        EXPECT_EQ(ok, c.ok);
    }
    bool ok = true;
    // -0.0 compares equal to 0.0, so only the sign bit can show that the minus was kept.
    EXPECT_TRUE(std::signbit(strToDouble("-0", &ok)));
    EXPECT_TRUE(ok);
    EXPECT_TRUE(std::isinf(strToDouble("1e400", &ok)));
    // The exponent here is larger than 64 bits can hold. Reading it must not wrap round to a small
    // number: the result stays infinite for a positive exponent and 0 for a negative one.
    EXPECT_EQ(strToDouble("1e99999999999999999999", &ok), HUGE_VAL);
    EXPECT_EQ(strToDouble("1e-99999999999999999999", &ok), 0.0);
    // A null pointer is accepted and reads like an empty text: 0 with the flag false.
    EXPECT_EQ(strToDouble(nullptr, &ok), 0.0);
    EXPECT_FALSE(ok);
}

// Up to 15 significant digits the result must be the correctly rounded double; with 17
// digits it may be at most one step away.
TEST(CStringNumber, StrToDoubleMatchesCorrectRounding)
{
    // The fixed seed repeats the same numbers on every run with the same library, so a failure can
    // be reproduced.
    std::mt19937_64 rng(20240611);
    std::uniform_real_distribution<double> exponent(-300.0, 300.0);
    std::uniform_real_distribution<double> unit(1.0, 10.0);
    char text[64];
    int exactWithin17 = 0;
    const int rounds = 20000;
    for (int i = 0; i < rounds; ++i) {
        // A factor from 1 to 10 times a whole power of ten from -300 to 299 spreads the values
        // over nearly the whole range of a double, yet avoids overflow and denormal numbers.
        const double v = unit(rng) * std::pow(10.0, std::floor(exponent(rng)));
        for (int digits : {6, 15, 17}) {
            std::snprintf(text, sizeof text, "%.*g", digits, (i & 1) ? -v : v);
            // The reference is read from the printed text and not taken from v, because printing
            // with 6 or 15 digits has already changed the value.
            const double expected = std::strtod(text, nullptr);  // "C" locale in tests
            bool ok = false;
            const double got = strToDouble(text, &ok);
            ASSERT_TRUE(ok) << text;
            // Equality is required only for at most 15 digits and a magnitude between 1e-7 and
            // 1e7. Outside that, whether through more digits or a larger power of ten, one step of
            // error is allowed.
            if (digits <= 15 && std::fabs(expected) >= 1e-7 && std::fabs(expected) <= 1e7) {
                ASSERT_EQ(got, expected) << text;
            } else {
                ASSERT_LE(ulpDistance(got, expected), 1) << text;
            }
            if (digits == 17 && got == expected) ++exactWithin17;
        }
    }
    // Off-by-one results come only from double rounding in rare cases.
    EXPECT_GT(exactWithin17, rounds * 99 / 100);
}

TEST(CStringNumber, FromIntTable)
{
    struct Case {
        int64_t value;
        int width;
        int radix;
        const char* expected;
    };
    // The width counts the sign, and the zeros go after it: -5 in width 3 is "-05". It is a
    // minimum, so 12345 in width 3 is not cut, and a negative width has no effect. INT64_MIN in
    // radix 2 is the longest row, a minus and 64 digits, and its magnitude does not fit a positive
    // int64_t.
    const Case cases[] = {
        {-5, 3, 10, "-05"},
        {255, 0, 16, "FF"},
        {0, 0, 10, "0"},
        {0, 3, 10, "000"},
        {7, 1, 10, "7"},
        {-7, 1, 10, "-7"},
        {-7, 2, 10, "-7"},
        {12345, 3, 10, "12345"},
        {5, 8, 2, "00000101"},
        {35, 0, 36, "Z"},
        {-255, 0, 16, "-FF"},
        {INT32_MAX, 0, 10, "2147483647"},
        {INT32_MIN, 0, 10, "-2147483648"},
        {INT32_MIN, 0, 16, "-80000000"},
        {INT64_MAX, 0, 10, "9223372036854775807"},
        {INT64_MIN, 0, 10, "-9223372036854775808"},
        {INT64_MIN, 0, 2, "-1000000000000000000000000000000000000000000000000000000000000000"},
        {42, 0, 1, "42"},  // radix outside 2..36 counts as 10
        {42, 0, 37, "42"},
        {42, 0, 0, "42"},
        {42, -4, 10, "42"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.value << " w" << c.width << " r" << c.radix);
        const CString s = CString::fromInt(c.value, c.width, c.radix);
        EXPECT_STREQ(s.cstr(), c.expected);
        EXPECT_FALSE(s.isWide());
        // Values that fit also go through the 32-bit overload, which must give the same text.
        if (c.value >= INT32_MIN && c.value <= INT32_MAX) {
            EXPECT_STREQ(CString::fromInt(int32_t(c.value), c.width, c.radix).cstr(), c.expected);
        }
    }
    // The width is capped at 129 characters.
    EXPECT_EQ(CString::fromInt(int32_t(1), 500).length(), 129);
    EXPECT_EQ(CString::fromInt(int32_t(-1), 500).length(), 129);
    // Text and value agree both ways.
    for (int32_t v : {INT32_MIN, -100000, -1, 0, 1, 99999, INT32_MAX}) {
        bool ok = false;
        EXPECT_EQ(CString::fromInt(v).toInt(0, &ok), v);
        EXPECT_TRUE(ok);
    }
}

TEST(CStringNumber, FormatFixedTable)
{
    struct Case {
        int64_t value;
        int decimals;
        const char* expected;
    };
    // The value counts units of the last decimal place. Zeros are added until one digit stands
    // before the point: 5 with 3 decimals is "0.005". The sign must survive a zero whole part, as
    // in "-0.005". With 0 or fewer decimals there is no point at all.
    const Case cases[] = {
        {12345, 2, "123.45"},
        {5, 3, "0.005"},
        {0, 1, "0.0"},
        {0, 3, "0.000"},
        {45, 2, "0.45"},
        {100, 2, "1.00"},
        {-12345, 2, "-123.45"},
        {-5, 3, "-0.005"},
        {-1, 1, "-0.1"},
        {10, 1, "1.0"},
        {INT64_MAX, 4, "922337203685477.5807"},
        {INT64_MIN, 4, "-922337203685477.5808"},
        {1, 20, "0.00000000000000000001"},
        {123, 0, "123"},  // no decimals: the plain integer
        {-7, -2, "-7"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.value << "/" << c.decimals);
        const CString s = CString::formatFixed(c.value, c.decimals);
        EXPECT_STREQ(s.cstr(), c.expected);
        // A fixed-point text reads back as the value it stands for.
        bool ok = false;
        // For example 12345 with 2 decimals must read back as 12345 / 100 = 123.45. Decimals of 0
        // or below divide by 1. The comparison allows a few steps of rounding, since the division
        // and pow may round as well.
        EXPECT_DOUBLE_EQ(s.toDouble(&ok), double(c.value) / std::pow(10.0, c.decimals > 0 ? c.decimals : 0));
        EXPECT_TRUE(ok);
    }
}
