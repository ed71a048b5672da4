// Number texts under a host's comma-decimal locale: '.' as the decimal point in every floating
// conversion, the format's own commas kept, and the host's locale (global or the thread's own)
// found as it was after each call.
#include "Core/CNumberFormat.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <string>

#include <locale.h>

#include "LocaleTestSupport.h"

using namespace qel;
using qeltest::CommaLocale;

namespace {

std::string formatted(const char* format, double value)
{
    char text[64];
    CNumberFormat::print(text, sizeof text, format, value);
    return text;
}

std::string hostText(double value)
{
    char text[64];
    std::snprintf(text, sizeof text, "%.1f", value);
    return text;
}

}  // namespace

TEST(CNumberFormat, WritesPointDecimalsUnderACommaLocale)
{
    CommaLocale comma;
    if (!comma.active()) GTEST_SKIP() << comma.why();
    ASSERT_EQ(hostText(1.5), "1,5") << "the host's own formatting follows its locale";

    const struct {
        const char* format;
        double value;
        const char* text;
    } kCases[] = {
        {"%.4f", -30.0, "-30.0000"},
        {"%.10g", 44100.5, "44100.5"},
        {"%.17g", 0.1, "0.10000000000000001"},
        {"%+08.2e", 1234.5, "+1.23e+03"},
        {"%#.0f", 2.0, "2."},
        {"%a", 1.5, "0x1.8p+0"},
        {"%'.1f", 12345.25, "12345.2"},
        {"%.2f,x", 1.5, "1.50,x"},
    };
    for (const auto& c : kCases) EXPECT_EQ(formatted(c.format, c.value), c.text) << c.format;

    char line[128];
    CNumberFormat::print(line, sizeof line, "%s time: %.4f s @ %.4f s (%d)", "init", 0.25, 1.5, 7);
    EXPECT_STREQ(line, "init time: 0.2500 s @ 1.5000 s (7)");

    EXPECT_STREQ(std::localeconv()->decimal_point, ",") << "the host's locale is its own again";
    EXPECT_EQ(hostText(1.5), "1,5");
}

TEST(CNumberFormat, GivesAThreadsOwnLocaleBack)
{
    CommaLocale comma;
    if (!comma.active()) GTEST_SKIP() << comma.why();
    // A host may set a locale for one thread only; the call must hand that one back, not the
    // process's.
    const locale_t own = duplocale(LC_GLOBAL_LOCALE);
    ASSERT_NE(own, locale_t(0));
    const locale_t before = uselocale(own);
    EXPECT_EQ(formatted("%.1f", 1.5), "1.5");
    EXPECT_EQ(uselocale(locale_t(0)), own);
    EXPECT_EQ(hostText(2.5), "2,5");
    uselocale(before);
    freelocale(own);
}
