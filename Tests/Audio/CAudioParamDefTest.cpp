// Parameter declaration ("audio:param"): every attribute error with its exact message, the
// derived flags, switches, converter names, ranges in display units and default values.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "Audio/CAudioParamDef.h"
#include "ParamConverterFixture.h"

using namespace qel;
using namespace qeltest;

namespace {

// Both helpers build "audio:param" objects directly under root. declare() hands back the finished
// declaration for tests that look at info(), while failure() expects the build to fail and reduces
// the error to its message line. A test therefore compares one short string, and the source and
// name lines are checked on the way.
class CAudioParamDefTest : public ParamConverterFixture {
protected:
    // The parent is root itself, so the full name equals the given name with no dotted prefix. The
    // shapes test below builds under a "proc" object instead and gets "proc.band".
    CAudioParamDef* declare(const char* name, AttrList attrs) { return build<CAudioParamDef>(root, "audio:param", name, attrs); }
    // The message line of a failing declaration; the other lines are checked to name the
    // declaration's source and full name.
    std::string failure(const char* name, AttrList attrs)
    {
        // A declaration that builds after all comes back as "<no error>", which matches none of
        // the expected messages, so the case fails with a readable difference instead of reading a
        // null error.
        CError* e = tryBuild(root, "audio:param", name, attrs);
        if (!e) return "<no error>";
        // The full text is kept whole until both checks have run, because the source and the full
        // name stand on lines after the message.
        const std::string all = errorText(e, true);
        EXPECT_NE(all.find("Sources/Audio/CAudioParamDef("), std::string::npos) << all;
        EXPECT_NE(all.find(std::string("// ") + name), std::string::npos) << all;
        // If the text has no line break, find() gives npos and substr() returns the whole text, so
        // a one-line error is still compared in full.
        return all.substr(0, all.find('\n'));
    }
};

// The cases also fix the order of the checks, since most leave out what a later check would need:
// element size, element size against data type, converters, count of minima, count of maxima,
// empty range, then defaults. "string of two" has no converter, for example, yet it must report
// the size. Reordering the checks in the declaration changes which message such a case gets.
TEST_F(CAudioParamDefTest, EveryBadAttributeHasItsMessage)
{
    // The size messages repeat the attribute text as written, so "two" is echoed and a missing
    // attribute leaves two blanks in a row. A converter message names the first slot that fails:
    // with size 3 and only "converter" given, slot 2 has an empty name and the message shows ''.
    struct Case {
        const char* what;
        AttrList attrs;
        const char* message;
    } cases[] = {
        {"no element size", {{"converter", "shared::audio.paramcvt.real"}}, "Invalid element size  specified."},
        {"zero element size", {{"element-size", "0"}}, "Invalid element size 0 specified."},
        {"negative element size", {{"element-size", "-3"}}, "Invalid element size -3 specified."},
        {"unreadable element size", {{"element-size", "two"}}, "Invalid element size two specified."},
        {"string of two", {{"element-size", "2"}, {"data-type", "string"}}, "Invalid element size 2 for non-float data specified."},
        {"raw of three", {{"element-size", "3"}, {"data-type", "raw"}}, "Invalid element size 3 for non-float data specified."},
        {"no converter", {{"element-size", "1"}}, "Audio parameter converter '' not found."},
        {"second converter missing",
         {{"element-size", "3"}, {"converter", "shared::audio.paramcvt.gain"}},
         "Audio parameter converter '' not found."},
        {"third converter unknown",
         {{"element-size", "3"},
          {"converter", "shared::audio.paramcvt.gain"},
          {"converter2", "shared::audio.paramcvt.freq"},
          {"converter3", "shared::audio.paramcvt.volume"}},
         "Audio parameter converter 'shared::audio.paramcvt.volume' not found."},
        {"converter of another class", {{"element-size", "1"}, {"converter", "shared::audio"}}, "Audio parameter converter 'shared::audio' not found."},
        {"too few minima",
         {{"element-size", "2"},
          {"converter", "shared::audio.paramcvt.real"},
          {"converter2", "shared::audio.paramcvt.real"},
          {"min-values", "-96"},
          {"max-values", "0 0"}},
         "Not enough minimum values defined 1 (should be 2)."},
        {"no maxima",
         {{"element-size", "1"}, {"converter", "shared::audio.paramcvt.real"}, {"min-values", "0"}},
         "Not enough maximum values defined 0 (should be 1)."},
        {"empty range",
         {{"element-size", "1"}, {"converter", "shared::audio.paramcvt.real"}, {"min-values", "1"}, {"max-values", "1"}},
         "Zero default min-max values difference detected in element 0."},
        {"bad default",
         {{"element-size", "1"},
          {"converter", "shared::audio.paramcvt.real"},
          {"min-values", "0"},
          {"max-values", "1"},
          {"def-values", "x"}},
         "Default values parsing error."},
        {"no default",
         {{"element-size", "1"}, {"converter", "shared::audio.paramcvt.real"}, {"min-values", "0"}, {"max-values", "1"}},
         "Default values parsing error."},
        {"short default",
         {{"element-size", "2"},
          {"converter", "shared::audio.paramcvt.real"},
          {"converter2", "shared::audio.paramcvt.real"},
          {"min-values", "0 0"},
          {"max-values", "1 1"},
          {"def-values", "1"}},
         "Not enough default elements at pos 1."},
    };
    // The counter gives each case its own name, p0, p1 and so on, because they are all built under
    // the same root and failure() looks for that name in the error text.
    int n = 0;
    for (const Case& c : cases) {
        const std::string name = "p" + std::to_string(n++);
        EXPECT_EQ(failure(name.c_str(), c.attrs), c.message) << c.what;
    }
}

// Two rules are covered. Persistent wins over storable, so asking for both gives storable false,
// and either of them makes the parameter global even when "is-global" is explicitly "false".
TEST_F(CAudioParamDefTest, DerivedFlags)
{
    // The first row sets no flag at all and expects all three to be false. It is the base against
    // which the other rows show what each attribute adds.
    struct Case {
        AttrList attrs;
        bool persistent, storable, global;
    } cases[] = {
        {{}, false, false, false},
        {{{"is-global", "true"}}, false, false, true},
        {{{"is-storable", "true"}, {"is-global", "false"}}, false, true, true},
        {{{"is-persistent", "true"}, {"is-storable", "true"}}, true, false, true},
        {{{"is-persistent", "true"}, {"is-global", "false"}}, true, false, true},
    };
    int n = 0;
    for (const Case& c : cases) {
        const std::string name = "f" + std::to_string(n++);
        // These attributes make a complete, valid declaration, so the flags appended from the case
        // are the only difference between rows. None of the appended keys repeats one of these, so
        // their order does not matter.
        AttrList attrs = {{"element-size", "1"},
                          {"converter", "shared::audio.paramcvt.enum-enable"},
                          {"min-values", "0"},
                          {"max-values", "1"},
                          {"def-values", "0"}};
        attrs.insert(attrs.end(), c.attrs.begin(), c.attrs.end());
        auto* def = declare(name.c_str(), attrs);
        // ASSERT leaves the test at once, since the lines below read through def.
        ASSERT_NE(def, nullptr);
        EXPECT_EQ(def->info().isPersistent, c.persistent) << name;
        EXPECT_EQ(def->info().isStorable, c.storable) << name;
        EXPECT_EQ(def->info().isGlobal, c.global) << name;
    }
}

// Values and names are split separately and then matched up. Empty pieces among the values are
// skipped, so "0,,1," gives 0 and 1. Missing names are filled with empty strings up to the number
// of values, while surplus names such as "Extra" are kept.
TEST_F(CAudioParamDefTest, Switches)
{
    // One unreadable value drops the whole list, names included: "0,x" leaves nothing, not even
    // the 0. A list with no values, "" or ",", drops its names too.
    struct Case {
        const char* values;
        const char* names;
        std::vector<double> expectValues;
        std::vector<std::string> expectNames;
    } cases[] = {
        {"0,1", "Off", {0, 1}, {"Off", ""}},
        {"0,,1,", "Off,On,Extra", {0, 1}, {"Off", "On", "Extra"}},
        {"0, 1", "Off", {}, {}},  // the blank makes the piece unreadable
        {"0,x", "Off", {}, {}},
        {"", "Off", {}, {}},
        {",", "Off", {}, {}},
        {"20", "", {20}, {""}},
    };
    int n = 0;
    for (const Case& c : cases) {
        const std::string name = "s" + std::to_string(n++);
        // The range starts at 20, yet the rows expect switch values 0 and 1 to be kept. Switch
        // values are not limited by min-values and max-values, which lets a switch position lie
        // outside the continuous range.
        auto* def = declare(name.c_str(), {{"element-size", "1"},
                                           {"converter", "shared::audio.paramcvt.freq"},
                                           {"min-values", "20"},
                                           {"max-values", "20000"},
                                           {"def-values", "1k"},
                                           {"switch-values", c.values},
                                           {"switch-names", c.names}});
        ASSERT_NE(def, nullptr);
        const CAudioParamInfo& info = def->info();
        // Both lists are copied into standard vectors so that one comparison covers length, order
        // and content, and a failure prints them whole.
        std::vector<double> values(info.switchValues.begin(), info.switchValues.end());
        std::vector<std::string> names;
        for (int i = 0; i < info.switchNames.count(); ++i) names.push_back(str(info.switchNames[i]));
        EXPECT_EQ(values, c.expectValues) << "'" << c.values << "'";
        EXPECT_EQ(names, c.expectNames) << "'" << c.values << "'";
    }
}

// The attributes are in dB but the stored limits are linear gains, exp(dB / 8.6859), where the
// divisor is 20 / ln 10. So -24 becomes about 0.0631 and 30 becomes about 31.62.
TEST_F(CAudioParamDefTest, MeterGainRangeIsStoredAsLinearGains)
{
    auto* def = declare("meter-gain", {{"element-size", "1"},
                                       {"converter", "shared::audio.paramcvt.gain"},
                                       {"min-values", "-24"},
                                       {"max-values", "30"},
                                       {"def-values", "0"},
                                       {"visual-name", "Meter gain"},
                                       {"param-registry", "/presets"}});
    ASSERT_NE(def, nullptr);
    const CAudioParamInfo& info = def->info();
    // Exact equality is intended: the converter has to do this very division and exp(). A formula
    // that is equal on paper but rounds differently would fail here.
    EXPECT_EQ(info.minValues[0], std::exp(-24 / 8.685889638065037));
    EXPECT_EQ(info.maxValues[0], std::exp(30 / 8.685889638065037));
    // pow() takes another route to the same gain and may differ in the last digits, hence a
    // tolerance. The one for the maximum is wider because that value is about 500 times larger.
    EXPECT_NEAR(info.minValues[0], std::pow(10.0, -24.0 / 20), 1e-15);
    EXPECT_NEAR(info.maxValues[0], std::pow(10.0, 30.0 / 20), 1e-13);
    // 0 dB is exp(0), which is exactly 1, so no tolerance is needed.
    EXPECT_EQ(info.defaultValues.value(0, 0), 1.0);
    EXPECT_EQ(str(info.fullName), "meter-gain");
    EXPECT_EQ(str(info.visualName), "Meter gain");
    EXPECT_EQ(str(info.registryPath), "/presets");
    EXPECT_EQ(info.dataType, CAudioParamInfo::kDataNumeric);
}

TEST_F(CAudioParamDefTest, ShapesConvertersAndDefaults)
{
    // The declaration gets a parent below root to show that the full name is the dotted path,
    // "proc.band".
    CObject* proc = build<CObject>(root, "core:object", "proc", {});
    // Each element has three parts with a converter of its own, and the element size decides how
    // many are read. The fourth converter name is never looked up, so its being unknown is no
    // error, and the fourth minimum, 99, is dropped.
    auto* def = build<CAudioParamDef>(proc, "audio:param", "band",
                                      {{"element-size", "3"},
                                       {"converter", "shared::audio.paramcvt.freq"},
                                       {"converter2", "shared::audio.paramcvt.gain"},
                                       {"converter3", "shared::audio.paramcvt.bw"},
                                       {"converter4", "shared::audio.paramcvt.nothing"},  // beyond the element size
                                       {"min-values", "20 -24 0.01 99"},
                                       {"max-values", "20000 24 7"},
                                       {"state-names", "Off;Peaking;Lo-shelf|Lo-shlf"},
                                       {"is-single-group", "true"},
                                       {"data-type", "String"},  // case matters: numeric
                                       {"def-values", "1k 0 1,100 -6 2;50 6 0.5"}});
    ASSERT_NE(def, nullptr);
    const CAudioParamInfo& info = def->info();
    EXPECT_EQ(str(info.fullName), "proc.band");
    EXPECT_EQ(info.dataType, CAudioParamInfo::kDataNumeric);
    EXPECT_TRUE(info.isSingleGroup);
    EXPECT_FALSE(info.isSingleElement);
    // This has to be an ASSERT, as the next lines index the three converters.
    ASSERT_EQ(info.converters.count(), 3);
    EXPECT_EQ(info.converters[0], cvt("freq"));
    EXPECT_EQ(info.converters[1], cvt("gain"));
    EXPECT_EQ(info.converters[2], cvt("bw"));
    EXPECT_EQ(info.minValues.count(), 3);
    EXPECT_EQ(info.stateShortNames.count(), 3);
    // A state name may carry a short form after a bar: "Lo-shelf|Lo-shlf" yields "Lo-shlf".
    EXPECT_EQ(str(info.stateShortNames[2]), "Lo-shlf");

    // In "1k 0 1,100 -6 2;50 6 0.5" a semicolon separates groups, a comma elements and a blank the
    // parts of an element. value() takes them in that order, so (0, 1, 1) is the -6, stored as a
    // gain of about 0.501, and (1, 0, 2) is the final 0.5.
    const CAudioParamStorage& d = info.defaultValues;
    ASSERT_EQ(d.groupCount, 2);
    ASSERT_EQ(d.elementCount(0), 2);
    ASSERT_EQ(d.elementCount(1), 1);
    EXPECT_EQ(d.value(0, 0, 0), 1000);
    EXPECT_EQ(d.value(0, 0, 1), 1.0);
    EXPECT_NEAR(d.value(0, 1, 1), std::exp(-6 / 8.685889638065037), 1e-15);
    EXPECT_EQ(d.value(1, 0, 2), 0.5);
    // Group 0 has 2 elements of 3 parts each, hence 6 numbers. Counting both groups would give 9.
    EXPECT_EQ(d.groupTemplate.count(), 6) << "the template is group 0";
}

TEST_F(CAudioParamDefTest, StringAndRawParameters)
{
    // Equal limits of 3 and 3 would be an empty range for a numeric parameter. For a string they
    // are ignored and the fixed range 0 to 8388608 is stored.
    auto* text = declare("title", {{"element-size", "1"},
                                   {"data-type", "string"},
                                   {"converter", "shared::audio.paramcvt.text"},
                                   {"min-values", "3"},
                                   {"max-values", "3"},
                                   {"def-values", "a b,c"}});
    ASSERT_NE(text, nullptr);
    const CAudioParamInfo& info = text->info();
    EXPECT_EQ(info.dataType, CAudioParamInfo::kDataString);
    EXPECT_EQ(info.minValues[0], 0);
    EXPECT_EQ(info.maxValues[0], 8388608);
    // Only the comma splits string defaults. The blank in "a b" stays part of the text, unlike in
    // numeric defaults, where it separates parts.
    ASSERT_EQ(info.defaultValues.elementCount(0), 2);
    EXPECT_EQ(str(info.defaultValues.getString(0, 0)), "a b");
    EXPECT_EQ(str(info.defaultValues.getString(0, 1)), "c");

    // An absent "def-values" is one empty token: an empty string for a string parameter.
    auto* empty = declare("empty", {{"element-size", "1"}, {"data-type", "raw"}, {"converter", "shared::audio.paramcvt.text"}});
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->info().dataType, CAudioParamInfo::kDataRaw);
    EXPECT_EQ(empty->info().defaultValues.groupCount, 1);
}

// The size is the largest 32-bit signed integer. It is positive and so passes the size check, and
// the failure has to come from the missing second converter.
TEST_F(CAudioParamDefTest, AbsurdElementSizeFailsWithoutCollectingNames)
{
    // Converter names stop at the first missing one, so the size costs nothing.
    EXPECT_EQ(failure("huge", {{"element-size", "2147483647"}, {"converter", "shared::audio.paramcvt.real"}}),
              "Audio parameter converter '' not found.");
}

}  // namespace
