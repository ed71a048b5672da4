// Converters and declarations from compiled definition data: the shipped converter set of the
// compiled SharedData.xml, and declarations compiled from XML and built by the definition
// loader under the application's shared tree.
#include <gtest/gtest.h>

#include <cmath>
#include <iterator>
#include <string>
#include <typeinfo>
#include <vector>

#include "Audio/CAudioParamDef.h"
#include "Audio/Converters/CAudioParamConverterEnum.h"
#include "Audio/Converters/CAudioParamConverterGain.h"
#include "Audio/Converters/CAudioParamConverterLog.h"
#include "Audio/Converters/CAudioParamConverterReal.h"
#include "Audio/Converters/CAudioParamConverterTime.h"
#include "Core/CMemoryReader.h"
#include "DefCompiler.h"
#include "ParamConverterFixture.h"

using namespace qel;
using namespace qeltest;

namespace {

// Checks the converters as the application gets them from its start, not ones built by a fixture.
// The table is compared with the tree position by position, and then a few converters are cast to
// their own class to check settings that the common interface does not show.
TEST(CAudioParamSharedData, ShippedConvertersComeFromTheCompiledSharedTree)
{
    const CStartRecord& start = startWithAudioParamClasses();
    ASSERT_EQ(start.error, "");
    ASSERT_NE(start.shared, nullptr);
    // An empty start error is not enough here. The log is searched as well, so that a line naming
    // a converter tag or the declaration tag fails the test even though the start went through.
    for (const std::string& line : start.log) {
        EXPECT_EQ(line.find("tag 'audio:cvt-"), std::string::npos) << line;
        EXPECT_EQ(line.find("tag 'audio:param'"), std::string::npos) << line;
    }

    // Row order is part of the check: row i is compared with child i of "audio.paramcvt". A
    // converter added to or moved in the shared definition needs the same change here.
    struct Row {
        const char* name;
        const char* className;
        const char* label;
        bool discrete;
        const char* units;  // what a typed number may carry, ';' between
    } rows[] = {
        {"gain", "Gain", "dB", false, "dB"},
        {"freq", "Freq", "Hz", false, "Hz;kHz;k"},
        {"bw", "BW", "Oct", false, "Oct"},
        {"text", "Text", "", true, ""},
        {"real", "Real", "", false, ""},
        {"percent", "Percent", "%", false, "%"},
        {"time", "Time", "ms", false, "ms;s"},
        {"enum", "Enum", "", true, ""},
        {"enum-enable", "Enum", "", true, ""},
        // The readouts' own: those their displays and hints show (the test fixture's copies).
        {"level", "Gain", "dB", false, "dB;dBFS"},
        {"slope", "Real", "", false, "dB/oct;dB/octave;dB per octave;dB"},
        {"octaves", "Enum", "", true, "oct;octave;octaves"},
        {"samples", "Enum", "", true, "samples"},
    };
    // The search starts at the shared root itself, so the path has no "shared::" prefix, unlike
    // the converter names inside declarations.
    const CObject* paramcvt = start.shared->findObject("audio.paramcvt");
    ASSERT_NE(paramcvt, nullptr);
    // Equal counts make childAt(i) valid for each row and also catch a converter that the table
    // does not list.
    ASSERT_EQ(paramcvt->childCount(), int(std::size(rows)));
    for (int i = 0; i < int(std::size(rows)); ++i) {
        const Row& r = rows[i];
        auto* c = dynamic_cast<CAudioParamConverter*>(paramcvt->childAt(i));
        ASSERT_NE(c, nullptr) << r.name;
        EXPECT_EQ(str(c->getShortName()), r.name);
        // The text from typeid is up to the compiler and may be mangled, so the class name is
        // searched for inside it and not compared as a whole.
        EXPECT_NE(std::string(typeid(*c).name()).find(std::string("CAudioParamConverter") + r.className), std::string::npos)
            << r.name << " is " << typeid(*c).name();
        EXPECT_EQ(str(c->label()), r.label) << r.name;
        EXPECT_EQ(c->isDiscrete(), r.discrete) << r.name;
        // The caller provides the array, sized for the largest possible number of units, and
        // typedUnits() returns how many entries it filled. Only those may be read.
        CAudioParamConverter::CTypedUnit units[CAudioParamConverter::kMaxTypedUnits];
        const int32_t count = c->typedUnits(units);
        std::string names;
        // The separator goes before each name but the first, so "freq" gives "Hz;kHz;k". Joining
        // them this way checks the order of the units as well as their names.
        for (int32_t k = 0; k < count; ++k) names += (k ? ";" : "") + str(units[k].name);
        EXPECT_EQ(names, r.units) << r.name;
    }
    auto* gain = dynamic_cast<CAudioParamConverterGain*>(paramcvt->findChild("gain"));
    ASSERT_NE(gain, nullptr);
    EXPECT_EQ(gain->decimals(), 1);
    EXPECT_EQ(gain->scalePower(), 1.0);
    EXPECT_EQ(gain->scaleThreshold(), -1.0);
    EXPECT_EQ(dynamic_cast<CAudioParamConverterReal*>(paramcvt->findChild("real"))->decimals(), 2);
    auto* time = dynamic_cast<CAudioParamConverterTime*>(paramcvt->findChild("time"));
    ASSERT_NE(time, nullptr);
    EXPECT_EQ(time->scale(), 0.001);
    // The three switches are joined with "or", so the check fails as soon as one of them is on.
    EXPECT_FALSE(time->isLog() || time->isExact() || time->isPrecise());
    // "enum" and "enum-enable" share one class and look alike in the table. What sets them apart
    // is checked here: only the second is boolean, and it brings two state names of its own.
    auto* enable = dynamic_cast<CAudioParamConverterEnum*>(paramcvt->findChild("enum-enable"));
    ASSERT_NE(enable, nullptr);
    EXPECT_TRUE(enable->isBoolean());
    ASSERT_EQ(enable->stateNames().count(), 2);
    EXPECT_EQ(str(enable->stateNames()[1]), "On");
    EXPECT_FALSE(dynamic_cast<CAudioParamConverterEnum*>(paramcvt->findChild("enum"))->isBoolean());
}

// One root per test under the application's shared tree; compiled bytes stay alive as long as
// the objects that borrow their strings.
class CAudioParamCompiled : public ::testing::Test {
protected:
    // The shared tree has to be running before a test root is filled, because the declarations
    // name their converters as "shared::...". The second check makes sure that such names are
    // looked up in the very tree this start produced.
    void SetUp() override
    {
        const CStartRecord& start = startWithAudioParamClasses();
        ASSERT_EQ(start.error, "");
        ASSERT_EQ(CObject::sharedRoot(), start.shared);
        root = new CObject();
        root->initAsRoot(new CListenerRegistry());
    }
    // gtest calls TearDown before it destroys the fixture's members, so the objects go first and
    // the compiled bytes they point into go after them. Releasing root any later would turn that
    // order round.
    void TearDown() override { root->release(); }

    // Compiles the definition and loads it into the root; the first message line on failure.
    std::string load(const std::string& xml)
    {
        std::string error;
        // Each load gets a buffer of its own, since objects from earlier loads may still use
        // theirs. When the outer vector grows, it moves the inner ones, which keep their heap
        // memory, so the byte addresses stay valid.
        compiled.emplace_back();
        // The prefix keeps a compiler error apart from a loader message, so XML that does not
        // compile cannot pass for the expected load failure.
        if (!qeltools::compileDefinition(xml, "params.xml", compiled.back(), error)) return "compile: " + error;
        CMemoryReader reader(compiled.back().data(), int32_t(compiled.back().size()));
        CCaptureConsole console;
        return errorText(root->loadXMLDataStream(&reader, "params.xml", true));
    }

    CObject* root = nullptr;
    std::vector<std::vector<uint8_t>> compiled;
};

TEST_F(CAudioParamCompiled, DeclarationsBuildFromCompiledData)
{
    // An empty result means that both steps worked. The four declarations cover a dB range, a
    // default given as a state name, a default given as a switch name, and a string without any
    // range.
    ASSERT_EQ(load(R"(<defs>
  <core:object name="proc">
    <audio:param name="meter-gain" element-size="1" converter="shared::audio.paramcvt.gain"
                 min-values="-24" max-values="30" def-values="0" is-storable="true"/>
    <audio:param name="window" element-size="1" converter="shared::audio.paramcvt.enum"
                 min-values="0" max-values="3" state-names="Hann;Blackman;Hi-Res;Dome" def-values="blackman"/>
    <audio:param name="cutoff" element-size="1" converter="shared::audio.paramcvt.freq"
                 min-values="0" max-values="20000" switch-values="0" switch-names="Off" def-values="Off"/>
    <audio:param name="title" element-size="1" data-type="string" converter="shared::audio.paramcvt.text"
                 def-values="Main" is-persistent="true"/>
  </core:object>
</defs>)"),
              "");
    auto* meter = dynamic_cast<CAudioParamDef*>(root->findObject("proc.meter-gain"));
    ASSERT_NE(meter, nullptr);
    // The comparison is exact, so the definition text "-24" has to go through the same division
    // and exp() as here.
    EXPECT_EQ(meter->info().minValues[0], std::exp(-24 / CAudioParamConverterGain::kDbPerNeper));
    EXPECT_EQ(meter->info().maxValues[0], std::exp(30 / CAudioParamConverterGain::kDbPerNeper));
    EXPECT_EQ(meter->info().defaultValues.value(0, 0), 1.0);
    // The XML sets only "is-storable". The global flag follows from it.
    EXPECT_TRUE(meter->info().isStorable && meter->info().isGlobal);
    EXPECT_EQ(str(meter->info().fullName), "proc.meter-gain");

    auto* window = dynamic_cast<CAudioParamDef*>(root->findObject("proc.window"));
    ASSERT_NE(window, nullptr);
    // The default is written "blackman" while the state is "Blackman", so the match ignores case.
    // It is the second state and the range starts at 0, which gives 1.
    EXPECT_EQ(window->info().defaultValues.value(0, 0), 1.0) << "defaults read through the converter";
    const CAudioParamInfo& w = window->info();
    // State 2, "Hi-Res", declares no short form after a bar, and its short text comes out as the
    // first three characters.
    EXPECT_EQ(str(w.converter(0)->valueToText(w, 0, nullptr, CAudioParamConverter::kTextShort, 2)), "Hi-");

    auto* cutoff = dynamic_cast<CAudioParamDef*>(root->findObject("proc.cutoff"));
    ASSERT_NE(cutoff, nullptr);
    // "Off" is no frequency. It is found among the switch names and gives the switch value 0, and
    // the next check turns 0 back into "Off".
    EXPECT_EQ(cutoff->info().defaultValues.value(0, 0), 0.0);
    EXPECT_EQ(str(cutoff->info().converter(0)->valueToText(cutoff->info(), 0, nullptr, 0, 0.0)), "Off");

    auto* title = dynamic_cast<CAudioParamDef*>(root->findObject("proc.title"));
    ASSERT_NE(title, nullptr);
    // "is-persistent" alone makes the parameter global and leaves storable off.
    EXPECT_TRUE(title->info().isPersistent && !title->info().isStorable && title->info().isGlobal);
    EXPECT_EQ(str(title->info().defaultValues.getString(0, 0)), "Main");
}

// A declaration error has to come out of the whole load with its message unchanged, not only out
// of a direct build. The cases are a selection, at least one for each stage of checking: size,
// converter, range and default.
TEST_F(CAudioParamCompiled, BadDeclarationsFailTheLoadWithTheirMessage)
{
    // The converter message repeats the name exactly as the attribute gives it, so
    // "audio.paramcvt.nope" appears without a "shared::" prefix. As with direct builds, the range
    // error comes before the missing default is noticed.
    struct Case {
        const char* attrs;
        const char* message;
    } cases[] = {
        {R"(converter="shared::audio.paramcvt.real")", "Invalid element size  specified."},
        {R"(element-size="2" data-type="raw")", "Invalid element size 2 for non-float data specified."},
        {R"(element-size="2" converter="shared::audio.paramcvt.real")", "Audio parameter converter '' not found."},
        {R"(element-size="1" converter="audio.paramcvt.nope")", "Audio parameter converter 'audio.paramcvt.nope' not found."},
        {R"(element-size="1" converter="shared::audio.paramcvt.real" min-values="1" max-values="1")",
         "Zero default min-max values difference detected in element 0."},
        {R"(element-size="1" converter="shared::audio.paramcvt.real" min-values="0")",
         "Not enough maximum values defined 0 (should be 1)."},
        {R"(element-size="1" converter="shared::audio.paramcvt.real" min-values="0" max-values="1" def-values="x")",
         "Default values parsing error."},
    };
    int n = 0;
    for (const Case& c : cases) {
        // All cases load into the same root, so the counter keeps the names apart. The attributes
        // are pasted in as they stand, which is why the table holds them already quoted.
        const std::string xml = "<defs><audio:param name=\"p" + std::to_string(n++) + "\" " + c.attrs + "/></defs>";
        EXPECT_EQ(load(xml), c.message) << c.attrs;
    }
}

}  // namespace
