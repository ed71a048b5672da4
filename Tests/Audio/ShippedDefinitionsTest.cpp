// The shipped audio-side data through the real start-up path: the compiled SharedData.xml
// in the shared tree, an instance built from its "plugin" template, the embedded factory
// bank and application-data defaults, and the main process grown from the definitions.
// Expected values are what the modules, the wrapper and the registries read: plain values,
// the units the code works in.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "../Core/AppDataTestSupport.h"
#include "Audio/CAudioEnv.h"
#include "Audio/CAudioExtParam.h"
#include "Audio/CAudioExtParamList.h"
#include "Audio/CAudioParamAllocDef.h"
#include "Audio/CAudioParamChange.h"
#include "Audio/CAudioParamCollector.h"
#include "Audio/CAudioParamDef.h"
#include "Audio/CAudioParamEntry.h"
#include "Audio/CAudioParamLock.h"
#include "Audio/CAudioParamRegistry.h"
#include "Audio/CAudioParamRemapDef.h"
#include "Audio/CAudioPreset.h"
#include "Audio/CAudioPresetBank.h"
#include "Audio/CAudioPresetBankList.h"
#include "Audio/CAudioProcess.h"
#include "Audio/CAudioProcessContext.h"
#include "Audio/CAudioProcessDefBase.h"
#include "Audio/CAudioProcessLink.h"
#include "Audio/CAudioProcessPort.h"
#include "Audio/CAudioVizCollector.h"
#include "Audio/CBlockBufferPool.h"
#include "Audio/CBlockBufferPoolSet.h"
#include "Audio/Converters/CAudioParamConverter.h"
#include "Audio/Converters/CAudioParamConverterGain.h"
#include "Core/CAppData.h"
#include "Core/CApplication.h"
#include "Core/CClassInfo.h"
#include "Core/CCreatorTables.h"
#include "Core/CMemoryReader.h"
#include "Core/CResourceReader.h"
#include "Core/CWriteSeqBuffer.h"
#include "GraphTestSupport.h"
#include "ParamConverterFixture.h"

using namespace qel;
using namespace qeltest;

namespace {

// Stands for "no number" throughout: a text column in a table, a typed text that is refused, an
// entry without a value. NaN equals nothing, itself included, so a missing value that reaches
// EXPECT_EQ or EXPECT_NEAR fails whatever was expected; code that wants to recognise it has to use
// std::isnan.
const double kNone = std::numeric_limits<double>::quiet_NaN();

// Turns decibels into the plain linear factor the code stores, using the gain converter's own
// constant, so that expected and declared values differ by rounding at most. 0 dB gives exactly 1,
// and fromDb(-96) is the reciprocal of fromDb(96).
double fromDb(double db) { return std::exp(db / CAudioParamConverterGain::kDbPerNeper); }

// Whether a "Creating CObject ... (tag 'x')" line is about an interface class (fonts, image
// sets): this program links no interface layer; the module test loads those objects.
bool isInterfaceTag(const std::string& line)
{
    // Cuts the key out of the text between the quotes: the six characters of "(tag '" are skipped
    // and the next quote ends the key. A line without such a part, or with a key the creator table
    // doesn't hold, answers false and so stays a complaint.
    const size_t at = line.find("(tag '");
    if (at == std::string::npos) return false;
    const size_t from = at + 6, to = line.find('\'', from);
    if (to == std::string::npos) return false;
    const CCreatorTables::CRow* row = CCreatorTables::findRow(line.substr(from, to - from).c_str());
    return row && row->layer == CCreatorTables::CLayer::kUI;
}

// What loading logs when the data names something nothing understands.
std::vector<std::string> complaints(const std::vector<std::string>& log)
{
    // Matching is by plain substring, and a line is added once for each pattern it contains, so
    // one line can appear twice. That does no harm where the result is compared with an empty
    // list, but the length of the list is not a number of lines.
    std::vector<std::string> out;
    for (const std::string& line : log)
        for (const char* what : {"Creating CObject", "Unexpected Element", "converter", "regModuleParam error",
                                 "process seq err", "Sources/"})
            if (line.find(what) != std::string::npos && !isInterfaceTag(line)) out.push_back(line);
    return out;
}

// The row of a type key, for messages about keys whose class has not landed yet.
std::string classOf(const char* key)
{
    // Gives a printable text for an unknown key too, so it can be streamed into a failure message
    // without a check.
    const CCreatorTables::CRow* row = CCreatorTables::findRow(key);
    return row ? std::string(row->className) : std::string("no row");
}

// Whether the object was made by its key's registered class, not as a plain object.
bool isMadeByItsClass(const CObject* o)
{
    // Compares the object's class information by address with the one registered for its tag. An
    // object that fell back to a plain CObject carries other class information and answers false,
    // as do a null object and a tag with no registered creator; the short circuit keeps the null
    // from being dereferenced. The creator is fetched because findCreator fills both, and is not
    // used.
    CObjectCreator creator = nullptr;
    CClassInfo* info = nullptr;
    return o && CClassInfo::findCreator(o->tag(), &creator, &info) && o->classInfo() == info;
}

// The declaration an instance parameter takes: "plugin.X" finds "audio.X" ("plugin=audio").
const CAudioParamDef* declarationOf(const std::string& name)
{
    // The search for "plugin." from position 0 is a prefix test, and 7 is the length of that
    // prefix: "plugin.modMain.groupsel" is looked up as "audio.modMain.groupsel". A name such as
    // "audio.param-enable-viz" is taken as it stands. The result is null both for a missing path
    // and for an object that is no parameter declaration, so callers assert on it first.
    const std::string path = name.rfind("plugin.", 0) == 0 ? "audio." + name.substr(7) : name;
    return dynamic_cast<const CAudioParamDef*>(CObject::sharedRoot()->findObject(CString(path.c_str())));
}

const CObject* shared(const char* path) { return CObject::sharedRoot()->findObject(path); }

// ---- The shared tree -----------------------------------------------------------------------

TEST(ShippedDefinitions, StartUpLoadsThemWithoutComplaint)
{
    // Each test of the group asks for the start record itself and checks its error first, so that
    // a single test can be run alone and a failed start is reported as such, not as a row of
    // missing objects.
    const CStartRecord& start = startWithAudioParamClasses();
    ASSERT_EQ(start.error, "");
    ASSERT_NE(start.shared, nullptr);
    EXPECT_EQ(complaints(start.log), std::vector<std::string>{})
        << "every tag of SharedData.xml needs its class (module families, filter generators, the interface "
           "base and its connector included)";
}

// Parameter declarations the modules and the shell read, as the code reads them. Kind: 'S' storable, 'P'
// persistent, 'G' global (an instance entry without presets), 'L' local to its process (its
// defaults are the values). Ranges and defaults are plain values; NaN: not numeric.
struct ParamRow {
    // Also the trace text of the row, so a failure names the parameter.
    const char* name;  // instance name, or a shared path for declarations no process registers
    char kind;
    char type;  // 'n' numeric, 's' string, 'r' raw
    // A single group means one set of values for the whole instance, otherwise each channel group
    // has its own. A single element means one value in a group, otherwise a list, such as one
    // value per channel or per band.
    bool singleGroup, singleElement;
    // The last part of the converter's path; the check puts "shared::audio.paramcvt." in front, so
    // "gain" stands for "shared::audio.paramcvt.gain".
    const char* converter;
    // Compared for type 'n' alone. The default is that of group 0, element 0; a list whose
    // elements differ needs a check of its own, as the grouping has after the loop.
    double min, max, def;
    // How many values group 0 of the defaults holds, for instance 8 for a routing list and 32 for
    // a band setting.
    int defaultElements;
    // 0 is a check as well: the declaration must then have no state names at all.
    int states;  // -1: not looked at
};

TEST(ShippedDefinitions, ParametersHaveTheShapesTheirReadersExpect)
{
    ASSERT_EQ(startWithAudioParamClasses().error, "");
    // In spite of its name this is NaN. It fills the range and default columns of the text and raw
    // rows, which the loop below doesn't compare, because their type is not 'n'.
    const double inf = kNone;
    // Where a row gives a positive number of states, its minimum is 0 and the number is its
    // maximum plus one, so that each value has a name: the meter type runs from 0 to 13 and has
    // 14, the smoothing from 0 to 15 and has 16. Whoever adds a state has to change the maximum
    // and the count together.
    const ParamRow rows[] = {
        // The wrapper (host facts, editor size, routing).
        {"plugin.modMain.host-oversampling-mode", 'G', 'n', true, true, "enum", -3, 3, 0, 1, 0},
        {"plugin.modMain.host-offline", 'G', 'n', true, true, "enum-enable", 0, 1, 0, 1, -1},
        {"plugin.modMain.host-latency-change", 'G', 'n', true, true, "enum-enable", 0, 1, 0, 1, -1},
        {"plugin.modMain.host-bpm", 'G', 'n', true, true, "real", -1, 999, 120, 1, 0},
        {"plugin.modMain.host-rec", 'G', 'n', true, true, "enum-enable", 0, 1, 0, 1, -1},
        {"plugin.modMain.host-track-name", 'G', 's', true, true, "text", inf, inf, inf, 1, 0},
        {"plugin.modMain.main-window-size", 'S', 'n', true, false, "enum", 100, 8192, 850, 2, 0},
        {"plugin.modMain.io-params.in-channel-names", 'S', 's', true, false, "text", inf, inf, inf, 2, 0},
        {"plugin.modMain.io-params.group-names", 'S', 's', true, false, "text", inf, inf, inf, 8, 0},
        {"plugin.modMain.io-params.in-routing", 'S', 'n', true, false, "enum", 0, 16, 1, 8, 0},
        {"plugin.modMain.io-params.grouping", 'S', 'n', true, false, "enum", 0, 7, 0, 8, 0},
        {"plugin.modMain.io-params.out-routing", 'S', 'n', true, false, "enum", 0, 16, 1, 8, 0},
        {"plugin.modMain.io-params.ms-pairs", 'S', 'n', true, false, "enum", 0, 4, 0, 8, 5},
        {"plugin.modMain.io-params.sidechain", 'S', 'n', true, false, "enum", 0, 15, 0, 8, 0},
        {"plugin.modMain.io-params.sidechain-mute", 'S', 'n', true, false, "enum-enable", 0, 1, 0, 8, -1},
        // One switch per channel group (groups), read by the group-solo filter and module.
        {"plugin.modMain.io-params.channel-group-solo", 'G', 'n', false, true, "enum-enable", 0, 1, 0, 1, -1},
        // Registries, host parameters, the collectors.
        {"plugin.modMain.bypass-enable", 'P', 'n', true, true, "enum-enable", 0, 1, 0, 1, -1},
        {"plugin.modMain.instance-name", 'P', 's', true, true, "text", inf, inf, inf, 1, 0},
        {"plugin.modMain.preset-name", 'S', 's', true, true, "text", inf, inf, inf, 1, 0},
        {"plugin.modMain.groupsel", 'S', 'n', true, true, "enum", 0, 7, 0, 1, 0},
        {"plugin.modMain.ab-state", 'G', 'n', true, true, "enum", 0, 1, 0, 1, 0},
        {"plugin.modMain.channel-counts", 'G', 'n', true, false, "enum", 0, 16, 2, 8, 0},
        {"plugin.modMain.uicolor-params.mode-name", 'G', 's', true, true, "text", inf, inf, inf, 1, 0},
        {"plugin.modMain.uicolor-params.palette", 'G', 'r', true, true, "text", inf, inf, inf, 1, 0},
        {"plugin.modMain.modVIRN.spectrum-params.mode-name", 'S', 's', false, false, "text", inf, inf, inf, 1, 0},
        {"plugin.modMain.modVIRN.outmeter-params.name", 'S', 's', false, false, "text", inf, inf, inf, 1, 0},
        {"plugin.modMain.modVIRN.outmeter-type", 'S', 'n', false, false, "enum", 0, 13, 0, 1, 14},
        {"audio.param-enable-viz", 'L', 'n', true, true, "enum-enable", 0, 1, 0, 1, -1},
        // Bypass-state switches and the filters that set them.
        {"plugin.modMain.group-solo-bypass", 'G', 'n', true, true, "enum-enable", 0, 1, 1, 1, -1},
        {"plugin.modMain.mid-side-bypass", 'G', 'n', true, true, "enum-enable", 0, 1, 1, 1, -1},
        // Shared meter timing, seconds.
        {"plugin.modMain.meter-rmstime", 'G', 'n', true, true, "time", 0, 5, 0.1, 1, 0},
        {"plugin.modMain.meter-releasetime", 'G', 'n', true, true, "time", 0, 5, 0.5, 1, 0},
        {"plugin.modMain.meter-peaktime", 'G', 'n', true, true, "time", 0.001, 10, 1, 1, 0},
        // Spectrum analyser (per channel group), as the module reads it.
        {"plugin.modMain.modVIRN.spectrum-params.block-size", 'S', 'n', false, false, "samples", 0, 10, 5, 1, 11},
        {"plugin.modMain.modVIRN.spectrum-params.window", 'S', 'n', false, false, "enum", 0, 3, 0, 1, 4},
        {"plugin.modMain.modVIRN.spectrum-params.overlap", 'S', 'n', false, false, "percent", 0.5, 0.95, 0.5, 1, 0},
        {"plugin.modMain.modVIRN.spectrum-params.avg-time", 'S', 'n', false, false, "time", 0.005, 10, 0.3, 1, 0},
        {"plugin.modMain.modVIRN.spectrum-params.type", 'S', 'n', false, false, "enum", 0, 4, 0, 1, 5},
        {"plugin.modMain.modVIRN.spectrum-params.sec-type", 'S', 'n', false, false, "enum", 0, 4, 3, 1, 5},
        {"plugin.modMain.modVIRN.spectrum-params.sec-enable", 'S', 'n', false, false, "enum-enable", 0, 1, 0, 1, -1},
        {"plugin.modMain.modVIRN.spectrum-params.smoothing", 'S', 'n', false, false, "octaves", 0, 15, 0, 1, 16},
        {"plugin.modMain.modVIRN.spectrum-params.slope", 'S', 'n', false, false, "slope", -6, 9, 0, 1, 0},
        {"plugin.modMain.modVIRN.spectrum-reset", 'G', 'n', true, true, "enum", 0, 1, 0, 1, 0},
        // Statistics and the output meter.
        {"plugin.modMain.modVIRN.stats-reset", 'G', 'n', true, true, "enum", 0, 1, 0, 1, 0},
        {"plugin.modMain.modVIRN.true-peak", 'S', 'n', false, false, "enum-enable", 0, 1, 1, 1, -1},
        {"plugin.modMain.modVIRN.outmeter-params.gain", 'S', 'n', false, false, "gain", fromDb(-96), fromDb(96), 1, 1, 0},
        {"plugin.modMain.modVIRN.outmeter-params.peakgain", 'S', 'n', false, false, "gain", fromDb(-96), fromDb(96), 1, 1,
         0},
        {"plugin.modMain.modVIRN.outmeter-params.ebu128enable", 'S', 'n', false, false, "enum-enable", 0, 1, 0, 1, -1},
        {"plugin.modMain.modVIRN.outmeter-params.usetime2", 'S', 'n', false, false, "enum-enable", 0, 1, 0, 1, -1},
        {"plugin.modMain.modVIRN.outmeter-params.rmstime2", 'S', 'n', false, false, "time", 0, 5, 0.1, 1, 0},
        {"plugin.modMain.modVIRN.outmeter-params.release2", 'S', 'n', false, false, "time", 0, 5, 0.5, 1, 0},
        {"plugin.modMain.modVIRN.outmeter-params.ballistics", 'S', 'n', false, false, "enum", 0, 2, 0, 1, 3},
        {"plugin.modMain.modMeterOut.bias-time", 'L', 'n', true, true, "time", 0.001, 10, 2, 1, 0},
        {"plugin.modMain.modMeterOut.use-bias", 'L', 'n', true, true, "enum-enable", 0, 1, 1, 1, -1},
        {"plugin.modMain.modMeterIODiff.rms-time", 'L', 'n', true, true, "time", 0, 5, 3, 1, 0},
        {"plugin.modMain.modMeterIODiff.rms-time2", 'L', 'n', true, true, "time", 0, 5, 3, 1, 0},
        {"plugin.modMain.modMeterIODiff.use-bias", 'L', 'n', true, true, "enum-enable", 0, 1, 0, 1, -1},
        {"plugin.modMain.modMeterIODiff.peak-gain", 'L', 'n', true, true, "gain", fromDb(-12), fromDb(12), 1, 1, 0},
        // The meter gain the declaration format is described with: -24..30 dB.
        {"plugin.modMain.modMeterIODiff.gain", 'L', 'n', true, true, "gain", fromDb(-24), fromDb(30), 1, 1, 0},
        {"plugin.modMain.modCorrelation.modMeterRLDiff.rms-time", 'L', 'n', true, true, "time", 0, 5, 3, 1, 0},
        {"plugin.modMain.modCorrelation.modMeterRLDiff.peak-time", 'L', 'n', true, true, "time", 0.001, 10, 1, 1, 0},
        {"plugin.modMain.modCorrelation.modMeterCorr.avg-time", 'L', 'n', true, true, "time", 0.001, 5, 0.5, 1, 0},
        {"plugin.modMain.modVIRN.modStatsRMS.peak-rms-time", 'L', 'n', true, true, "time", 0.001, 1, 0.05, 1, 0},
        // Signal path.
        {"plugin.modMain.modMSEncoder.mode", 'L', 'n', true, true, "enum", 0, 1, 0, 1, 2},
        {"plugin.modMain.modMSDecoder.mode", 'L', 'n', true, true, "enum", 0, 1, 1, 1, 2},
        {"plugin.modMain.modMSEncoder.bypass", 'L', 'n', true, true, "enum-enable", 0, 1, 0, 1, -1},
        {"plugin.modMain.modGroupSolo.enable", 'L', 'n', true, true, "enum-enable", 0, 1, 0, 1, -1},
        {"plugin.modMain.modBypass.group-solo", 'L', 'n', false, true, "enum-enable", 0, 1, 0, 1, -1},
        {"plugin.modMain.modOutRouter.grouping", 'L', 'n', true, false, "enum", 0, 7, 0, 8, 0},
        // Band listening: elements are bands (filter stages), up to 32.
        {"plugin.modMain.modVIRN.eq-params.band-count", 'G', 'n', false, true, "enum", 0, 32, 0, 1, 0},
        {"plugin.modMain.modVIRN.eq-params.mode", 'G', 'n', false, false, "enum", 0, 5, 0, 32, 6},
        {"plugin.modMain.modVIRN.eq-params.freq", 'G', 'n', false, false, "freq", 20, 21000, 1000, 32, 0},
        {"plugin.modMain.modVIRN.eq-params.gain", 'G', 'n', false, false, "gain", fromDb(-48), fromDb(48), 1, 32, 0},
        {"plugin.modMain.modVIRN.eq-params.bw", 'G', 'n', false, false, "bw", 0.01, 7, 1, 32, 0},
        // Display settings stored with the instance.
        {"plugin.modMain.modVIRN.offset", 'S', 'n', true, true, "enum", 0, 2, 0, 1, 3},
        {"plugin.modMain.modVIRN.range-low", 'S', 'n', true, true, "level", fromDb(-200), fromDb(-30), fromDb(-96), 1, 0},
        {"plugin.modMain.modVIRN.range-high", 'S', 'n', true, true, "level", fromDb(-40), fromDb(30), fromDb(6), 1, 0},
        {"plugin.modMain.modVIRN.scroller-freq-scale", 'S', 'n', true, true, "real", 0, 1, 1, 1, 0},
        {"plugin.modMain.modVIRN.scroller-spec-offset", 'S', 'n', true, true, "real", 0, 1, 0, 1, 0},
    };
    // A declaration that is not found ends the whole test, since the later checks dereference it;
    // rows after it are then not looked at. The other mismatches are collected, and the trace
    // tells which row each belongs to.
    for (const ParamRow& r : rows) {
        SCOPED_TRACE(r.name);
        const CAudioParamDef* def = declarationOf(r.name);
        ASSERT_NE(def, nullptr);
        const CAudioParamInfo& info = def->info();
        EXPECT_EQ(info.elementSize, 1);
        // The row's letter stands for the data type number: 's' for 1, 'r' for 2, and 'n' for 0.
        EXPECT_EQ(info.dataType, r.type == 's' ? 1 : r.type == 'r' ? 2 : 0);
        // The four kinds exclude one another, and each flag is checked in both directions. 'S' is
        // storable and global, 'P' persistent and global, 'G' global alone, 'L' none of the three.
        // A storable parameter that is also marked persistent therefore fails, although both flags
        // taken singly would be legal.
        EXPECT_EQ(info.isStorable, r.kind == 'S');
        EXPECT_EQ(info.isPersistent, r.kind == 'P');
        EXPECT_EQ(info.isGlobal, r.kind != 'L');
        EXPECT_EQ(info.isSingleGroup, r.singleGroup);
        EXPECT_EQ(info.isSingleElement, r.singleElement);
        EXPECT_EQ(str(info.converterNames[0]), std::string("shared::audio.paramcvt.") + r.converter);
        // Guards the reads of group 0 in the lines that follow.
        ASSERT_GE(info.defaultValues.groupCount, 1);
        EXPECT_EQ(info.defaultValues.elementCount(0), r.defaultElements);
        if (r.type == 'n') {
            // The tolerance is relative to the bound, because the bounds reach from tiny linear
            // gains up to 21000. For a bound of 0 it becomes zero and the comparison is exact.
            EXPECT_NEAR(info.minValues[0], r.min, 1e-12 * std::fabs(r.min));
            EXPECT_NEAR(info.maxValues[0], r.max, 1e-12 * std::fabs(r.max));
            // An absolute tolerance this time, so a default of 0 is allowed a rounding error too.
            EXPECT_NEAR(info.defaultValues.value(0, 0), r.def, 1e-12);
        }
        if (r.states >= 0) {
            EXPECT_EQ(info.stateNames.count(), r.states);
        }
    }

    // Texts the wrapper's default-layout test and the meter type's host list rely on.
    const CAudioParamInfo& names = declarationOf("plugin.modMain.io-params.group-names")->info();
    // The table compared no text, so the names are read here: element 0 is "1" and element 7 is
    // "8". The declaration needs no null check, since the loop above has already asserted each of
    // these names.
    for (int k = 0; k < 8; ++k) EXPECT_EQ(str(names.defaultValues.getString(0, k)), std::to_string(k + 1));
    const CAudioParamInfo& routing = declarationOf("plugin.modMain.io-params.grouping")->info();
    // Integer division puts the channels into groups by twos: 0, 0, 1, 1, 2, 2, 3, 3. The table's
    // default of 0 covers element 0 alone.
    for (int k = 0; k < 8; ++k) EXPECT_EQ(routing.defaultValues.value(0, k), k / 2) << k;
    const CAudioParamInfo& type = declarationOf("plugin.modMain.modVIRN.outmeter-type")->info();
    // Ties the meter type to the registry whose presets it selects; the instance tests below find
    // that registry under the same name and apply its modes by setting the type.
    EXPECT_EQ(str(type.registryPath), "plugin.param-registry-outmeter");
    // Fatal, because the next two lines index the names at 5 and 8.
    ASSERT_EQ(type.stateNames.count(), 14);
    EXPECT_EQ(str(type.stateNames[5]), "K-20");
    EXPECT_EQ(str(type.stateShortNames[8]), "R128 M");
    // Each short name has to fit into seven characters; "R128 M" takes six.
    for (int i = 0; i < type.stateShortNames.count(); ++i) EXPECT_LE(type.stateShortNames[i].length(), 7);
}

// What a user types into the readouts, read by the shipped parameters' converters in the units
// the readouts and their hints show (the converters' own readings are their tests').
TEST(ShippedDefinitions, ReadoutParametersTakeTheUnitsTheirReadoutsShow)
{
    ASSERT_EQ(startWithAudioParamClasses().error, "");
    const struct {
        // The declaration is found from this instance name and supplies both the converter and the
        // range the text is read against.
        const char* name;
        const char* typed;
        // The block size is held as a step, not as a number of samples: step s stands for 64 times
        // 2 to the power s. "4096 samples" is 64 x 64 and reads as 6, while a bare "5" is within 0
        // to 10 and is taken as the step itself. 4000 and 1000 are neither a step nor one of the
        // sizes, so they have to be refused.
        double value;  // NaN: refused
    } cases[] = {
        {"plugin.modMain.modVIRN.range-low", "-70dBFS", fromDb(-70)},
        {"plugin.modMain.modVIRN.range-high", "-6 dBFS", fromDb(-6)},
        {"plugin.modMain.modVIRN.spectrum-params.slope", "4.5 dB/oct", 4.5},
        {"plugin.modMain.modVIRN.spectrum-params.slope", "3 dB", 3.0},
        {"plugin.modMain.modVIRN.spectrum-params.block-size", "4096 samples", 6.0},
        {"plugin.modMain.modVIRN.spectrum-params.block-size", "5", 5.0},
        {"plugin.modMain.modVIRN.spectrum-params.block-size", "4000", kNone},
        {"plugin.modMain.modVIRN.spectrum-params.block-size", "1000", kNone},
        {"plugin.modMain.modVIRN.spectrum-params.smoothing", "1/3 octave", 4.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " '" + c.typed + "'");
        const CAudioParamDef* def = declarationOf(c.name);
        ASSERT_NE(def, nullptr);
        const CAudioParamConverter* converter = def->info().converter(0);
        ASSERT_NE(converter, nullptr);
        // A marker that is none of the expected results. It shows whether a refused text left the
        // caller's value alone.
        double value = -1.0;
        const std::string said = errorText(converter->readTypedText(def->info(), 0, CString(c.typed), value));
        if (std::isnan(c.value)) {
            // A refusal needs both halves: an error text, and the output still at the marker. A
            // reader that reported the error but had already written a rounded value would fail on
            // the second.
            EXPECT_NE(said, "") << value;
            EXPECT_EQ(value, -1.0);
        } else {
            EXPECT_EQ(said, "");
            EXPECT_NEAR(value, c.value, 1e-12 * std::fabs(c.value));
        }
    }
}

// A module definition: its type key, attributes the graph and the module read, and where each
// allocation gets its values: an instance parameter through a remapping, the definition's own
// declaration ("local"), or nothing, so that the module keeps its built-in value ("built-in").
struct AllocRow {
    // The number under which a module asks for the parameter. It has to be unique within a
    // definition, and changing it in the data without the module would give the module another
    // parameter's values.
    int index;
    const char* paramName;
    const char* target;  // instance name, "local" or "built-in"
    // The expected flags of the allocation: whether the values of all groups or of all elements
    // are used, and whether the update is a smooth one.
    bool allGroups, allElements, smooth;
};
// What is expected of one module definition: its key and attributes are compared as text, and its
// allocations have to be exactly those listed, no more and no fewer.
struct ModuleRow {
    const char* path;  // below audio.modMain
    const char* key;
    std::vector<std::pair<const char*, const char*>> attrs;
    std::vector<AllocRow> allocs;
};

TEST(ShippedDefinitions, ProcessesAllocateWhatTheirModulesRead)
{
    ASSERT_EQ(startWithAudioParamClasses().error, "");
    // The two difference meters keep all their settings to themselves, and weigh no channel.
    std::vector<AllocRow> meterOwnValues;
    // Each index is the size of the list before the row is added, so the order of the names is the
    // numbering: "peak-time" gets 0, "ballistics" 11. These are the indices the output meter's row
    // spells out below, since the same module class reads them; a name put in the middle would
    // shift the ones behind it.
    for (const char* name : {"peak-time", "rms-time", "gain", "bias-time", "use-bias", "release", "peak-gain",
                             "rms-time2", "release2", "use-time2", "use-ebu128", "ballistics"})
        meterOwnValues.push_back({int(meterOwnValues.size()), name, "local", false, false, false});
    // The numbering goes on from the first loop: 12, 13 and 14. With neither a remapping nor a
    // declaration of their own, these three leave the module its built-in values.
    for (const char* name : {"channel-names", "input-routing", "ms-pairs"})
        meterOwnValues.push_back({int(meterOwnValues.size()), name, "built-in", false, false, false});
    // The two mid/side coders carry the same bypass state id, 31, which is also the id of the
    // midSideState object checked in the next test. That object watches "mid-side-bypass", so
    // encoder and decoder come into the graph and leave it together. An encoder without its
    // decoder would send mid and side on as if they were left and right.
    const std::vector<ModuleRow> rows = {
        {"modInputNode", "audio:modNode", {{"bypass-state-id", "-1"}}, {}},
        {"modMainPre", "audio:modNode", {{"bypass-state-id", "-1"}}, {}},
        {"modPreUpsampler", "audio:modNode", {{"bypass-state-id", "-1"}}, {}},
        {"modPostDownsampler", "audio:modNode", {{"bypass-state-id", "-1"}}, {}},
        {"modInRouter",
         "audio:modRouter",
         {{"is-output", ""}, {"channel-counts-param", "plugin.modMain.channel-counts"}, {"bypass-state-id", "-1"}},
         {{0, "routing", "plugin.modMain.io-params.in-routing", false, true, false},
          {1, "grouping", "plugin.modMain.io-params.grouping", false, true, false}}},
        {"modOutRouter",
         "audio:modRouter",
         {{"is-output", "true"}, {"bypass-state-id", "-1"}},
         {{0, "routing", "plugin.modMain.io-params.out-routing", false, true, false},
          {1, "grouping", "local", false, true, false}}},
        {"modMSEncoder",
         "audio:modMSCoder",
         {{"bypass-state-id", "31"}},
         {{0, "pairs", "plugin.modMain.io-params.ms-pairs", false, true, false},
          {1, "mode", "local", false, false, false},
          {2, "bypass", "local", false, false, false}}},
        {"modMSDecoder",
         "audio:modMSCoder",
         {{"bypass-state-id", "31"}},
         {{0, "pairs", "plugin.modMain.io-params.ms-pairs", false, true, false},
          {1, "mode", "local", false, false, false},
          {2, "bypass", "local", false, false, false}}},
        {"modBypass",
         "audio:modBypass",
         {{"is-smooth-update", "true"}, {"xfade-length", "0.015"}, {"bypass-state-id", "-1"}},
         {{0, "enable", "plugin.modMain.bypass-enable", false, false, false},
          {1, "group-solo", "local", true, false, false}}},
        {"modGroupSolo",
         "audio:modBypass",
         {{"is-smooth-update", "true"}, {"xfade-length", "0.015"}, {"bypass-state-id", "30"}},
         {{0, "enable", "local", false, false, false},
          {1, "group-solo", "plugin.modMain.io-params.channel-group-solo", true, false, false}}},
        {"modSpectrum",
         "audio:modSpectrum",
         {{"is-stacked", "true"}, {"stack-param", ""}, {"is-outoforder", "true"}, {"bypass-state-id", "1"}},
         {{0, "block-size", "plugin.modMain.modVIRN.spectrum-params.block-size", false, false, false},
          {1, "window", "plugin.modMain.modVIRN.spectrum-params.window", false, false, false},
          {2, "overlap", "plugin.modMain.modVIRN.spectrum-params.overlap", false, false, false},
          {3, "avg-time", "plugin.modMain.modVIRN.spectrum-params.avg-time", false, false, false},
          {4, "type", "plugin.modMain.modVIRN.spectrum-params.type", false, false, false},
          {5, "reset", "plugin.modMain.modVIRN.spectrum-reset", false, false, false},
          {6, "sec-type", "plugin.modMain.modVIRN.spectrum-params.sec-type", false, false, false},
          {7, "sec-enable", "plugin.modMain.modVIRN.spectrum-params.sec-enable", false, false, false}}},
        {"modMeterOut",
         "audio:modMeter",
         {{"fps", ""}, {"is-diff", ""}, {"is-outoforder", "true"}, {"bypass-state-id", "2"}},
         // One process holds every group's channels: the type's members are watched in every group.
         {{0, "peak-time", "plugin.modMain.meter-peaktime", false, false, false},
          {1, "rms-time", "plugin.modMain.meter-rmstime", false, false, false},
          {2, "gain", "plugin.modMain.modVIRN.outmeter-params.gain", true, false, false},
          {3, "bias-time", "local", false, false, false},
          {4, "use-bias", "local", false, false, false},
          {5, "release", "plugin.modMain.meter-releasetime", false, false, false},
          {6, "peak-gain", "plugin.modMain.modVIRN.outmeter-params.peakgain", true, false, false},
          {7, "rms-time2", "plugin.modMain.modVIRN.outmeter-params.rmstime2", true, false, false},
          {8, "release2", "plugin.modMain.modVIRN.outmeter-params.release2", true, false, false},
          {9, "use-time2", "plugin.modMain.modVIRN.outmeter-params.usetime2", true, false, false},
          {10, "use-ebu128", "plugin.modMain.modVIRN.outmeter-params.ebu128enable", true, false, false},
          {11, "ballistics", "plugin.modMain.modVIRN.outmeter-params.ballistics", true, false, false},
          {12, "channel-names", "plugin.modMain.io-params.in-channel-names", false, true, false},
          {13, "input-routing", "plugin.modMain.io-params.in-routing", false, true, false},
          {14, "ms-pairs", "plugin.modMain.io-params.ms-pairs", false, true, false}}},
        {"modMeterIODiff",
         "audio:modMeter",
         {{"fps", "6"}, {"is-diff", "true"}, {"is-outoforder", "true"}, {"bypass-state-id", "3"}},
         meterOwnValues},
        {"modCorrelation.modMeterRLDiff",
         "audio:modMeter",
         {{"fps", "6"}, {"is-diff", "true"}, {"is-inverted", "true"}, {"is-terminal-whole", "true"}},
         meterOwnValues},
        {"modCorrelation.modMeterCorr",
         "audio:modMeterCorr",
         {{"fps", ""}, {"is-terminal-whole", "true"}},
         {{0, "avg-time", "local", false, false, false}}},
        {"modVIRN.modStatsPeak",
         "audio:modStatsPeak",
         {{"fps", "10"}, {"is-outoforder", "true"}, {"bypass-state-id", "1"}},
         // The peaks read in dBFS and dBTP whatever gains the output meter type gives its meter.
         {{0, "reset", "plugin.modMain.modVIRN.stats-reset", false, false, false},
          {1, "gain", "built-in", false, false, false},
          {2, "peak-gain", "built-in", false, false, false},
          {3, "true-peak", "plugin.modMain.modVIRN.true-peak", false, false, false}}},
        {"modVIRN.modStatsRMS",
         "audio:modStatsRMS",
         {{"fps", "10"}, {"is-outoforder", "true"}, {"bypass-state-id", "2"}},
         // The RMS reads in dBFS whatever the type; the type's gain sets a loudness type's target;
         // every input's label, routing and mid/side pair weigh the channels in the programme's
         // loudness, which holds as many channels as the input router counts.
         {{0, "reset", "plugin.modMain.modVIRN.stats-reset", false, false, false},
          {1, "gain", "built-in", false, false, false},
          {2, "peak-rms-time", "local", false, false, false},
          {3, "use-ebu128", "plugin.modMain.modVIRN.outmeter-params.ebu128enable", false, false, false},
          {4, "loudness-gain", "plugin.modMain.modVIRN.outmeter-params.gain", false, false, false},
          {5, "channel-names", "plugin.modMain.io-params.in-channel-names", false, true, false},
          {6, "input-routing", "plugin.modMain.io-params.in-routing", false, true, false},
          {7, "ms-pairs", "plugin.modMain.io-params.ms-pairs", false, true, false},
          {8, "channel-counts", "plugin.modMain.channel-counts", false, true, false}}},
        {"modVIRN.modFilter",
         "audio:modFilterIIR",
         {{"is-stacked", "true"},
          {"stack-param", "^eq-params.band-count"},
          {"gen-array", "/audio.bpfilter"},
          {"xfade-length", "0.015"},
          {"bypass-state-id", "-1"}},
         {{0, "index", "plugin.modMain.modVIRN.eq-params.mode", false, false, true},
          {1, "freq", "plugin.modMain.modVIRN.eq-params.freq", false, false, false},
          {2, "gain", "plugin.modMain.modVIRN.eq-params.gain", false, false, false},
          {3, "bw", "plugin.modMain.modVIRN.eq-params.bw", false, false, false}}},
        {"modVIRN", "audio:process-def", {{"is-stacked", "true"}, {"is-auto-links", "true"}}, {}},
        {"modCorrelation", "audio:process-def", {{"is-stacked", "true"}, {"is-outoforder", "true"}}, {}},
    };
    for (const ModuleRow& r : rows) {
        SCOPED_TRACE(r.path);
        // The definition lives under "audio", while the process made from it is called
        // "plugin.modMain." plus the same path. Both names are needed here: this one to find the
        // object, the other to resolve its parameter names.
        const std::string defPath = std::string("audio.modMain.") + r.path;
        const CObject* def = shared(defPath.c_str());
        ASSERT_NE(def, nullptr);
        EXPECT_EQ(str(def->tag()), r.key);
        // The tag alone proves little, because an object keeps its key even when no class was
        // bound to it and a plain object was made in its place.
        EXPECT_TRUE(isMadeByItsClass(def)) << "the key's class " << classOf(r.key) << " is not bound yet";
        for (const auto& [name, value] : r.attrs) EXPECT_EQ(str(def->getAttrString(name)), value) << name;
        // Containers and junction nodes host no module.
        if (std::string(r.key) != "audio:process-def" && std::string(r.key) != "audio:modNode") {
            // Checked for every row that hosts a module, whether or not the row lists the
            // attribute among its own, so a new module row gets this check without asking for it.
            EXPECT_EQ(str(def->getAttrString("xfade-length")), "0.015") << "every terminal's module swap";
        }

        // Where a parameter name resolves: a remapping of this process, else its own name.
        const std::string process = std::string("plugin.modMain.") + r.path;
        // Maps a parameter name as the module knows it to the full instance name it is redirected
        // to. The targets are resolved against this process's name, which makes them comparable
        // with the full names in the table.
        std::map<std::string, std::string> aliases;
        std::map<int, const CAudioParamAllocDef*> allocs;
        // The children come mixed: remappings, allocations, declarations and others. Each is
        // sorted by its class, and one pass gathers them all before any is judged, so a remapping
        // may stand behind the allocation that uses it. Local declarations are not gathered here
        // but looked up by name later.
        for (int i = 0; i < def->childCount(); ++i) {
            if (auto* remap = dynamic_cast<const CAudioParamRemapDef*>(def->childAt(i))) {
                // One remapping object can hold several pairs of names.
                for (int k = 0; k < remap->count(); ++k)
                    aliases[str(remap->orig(k))] =
                        str(CAudioProcessDefBaseInit::resolveParamName(remap->target(k), CString(process.c_str())));
            }
            if (auto* alloc = dynamic_cast<const CAudioParamAllocDef*>(def->childAt(i))) {
                // The map refuses a second entry with the same index and says so in the result's
                // second member. The first allocation stays, and the duplicate is reported instead
                // of silently replacing it.
                EXPECT_TRUE(allocs.emplace(alloc->index, alloc).second) << "index " << alloc->index << " twice";
            }
        }
        // The loop below finds each expected allocation; the equal count rules out further ones
        // that the table doesn't know. Together they show that the two sets are the same.
        EXPECT_EQ(allocs.size(), r.allocs.size());
        for (const AllocRow& a : r.allocs) {
            SCOPED_TRACE(a.paramName);
            auto it = allocs.find(a.index);
            // Has to be fatal: the iterator is dereferenced in the next line.
            ASSERT_NE(it, allocs.end());
            EXPECT_EQ(str(it->second->paramName()), a.paramName);
            EXPECT_EQ(it->second->useAllGroups, a.allGroups);
            EXPECT_EQ(it->second->useAllElements, a.allElements);
            EXPECT_EQ(it->second->isSmoothUpdate, a.smooth);
            // The lookup uses the module's own name for the parameter; which outcome is right
            // depends on the row's target, and each of the three branches also rules out the
            // sources of the other two.
            auto alias = aliases.find(a.paramName);
            if (std::string(a.target) == "built-in") {
                // Nothing may supply a value: no redirection to an instance parameter, and no
                // child of that name. If someone later adds a declaration, the module would stop
                // using its built-in value, and this branch fails.
                EXPECT_EQ(alias, aliases.end());
                EXPECT_EQ(def->findChild(a.paramName), nullptr);
            } else if (std::string(a.target) == "local") {
                // A remapping would lead the name away from the local declaration, so there must
                // be none. The declaration must not be global either, because a global one stands
                // for an entry of the instance, whose values can change, and not for the fixed
                // values written here.
                EXPECT_EQ(alias, aliases.end());
                auto* local = dynamic_cast<const CAudioParamDef*>(def->findChild(a.paramName));
                ASSERT_NE(local, nullptr);
                EXPECT_FALSE(local->info().isGlobal) << "the process reads the declared values";
            } else {
                // The name must be redirected to the very parameter the row gives, and that
                // parameter has to be declared as global; a redirection to a local declaration
                // would point at an entry the instance doesn't have.
                ASSERT_NE(alias, aliases.end());
                EXPECT_EQ(alias->second, a.target);
                const CAudioParamDef* target = declarationOf(a.target);
                ASSERT_NE(target, nullptr);
                EXPECT_TRUE(target->info().isGlobal) << "an instance entry must exist";
            }
        }
    }
}

TEST(ShippedDefinitions, ProductAndSupportObjects)
{
    ASSERT_EQ(startWithAudioParamClasses().error, "");
    // The release notes: the newest entry is the shared tree's first child, its notes the
    // "content" values of its paragraphs.
    const CObject* release = CObject::sharedRoot()->childAt(0);
    // The release entry has to stay the first child of the shared tree: it is read by position,
    // not by name, and an object put before it would be taken for the notes.
    ASSERT_NE(release, nullptr);
    EXPECT_EQ(str(release->getShortName()).rfind("whatsnew", 0), 0u);
    EXPECT_EQ(str(release->getAttrString("version")), "1.0.0");
    // Two fatal checks, from the outside in, because the line after them goes two levels down
    // without looking.
    ASSERT_GT(release->childCount(), 0);
    ASSERT_GT(release->childAt(0)->childCount(), 0);
    EXPECT_FALSE(release->childAt(0)->childAt(0)->getAttrString("value").isEmpty());

    // What the wrapper and the host factory read of the project.
    const CObject* project = shared("project");
    ASSERT_NE(project, nullptr);
    struct Attr {
        // Attributes are compared as the text in the definitions, so "8" and "true" are strings
        // here and a change of spelling counts as a change.
        const char* name;
        const char* value;
    } attrs[] = {
        {"app-name", "VIRN"},      {"app-vendor", "Kestrum"},          {"plugin-category-vst3", "Fx|Analyzer"},
        {"plugin-code", "VIRN"},   {"plugin-intchannel-count", "8"},   {"plugin-group-count", "8"},
        {"use-routing", "true"},   {"use-mid-side", "true"},           {"use-sidechain", "true"},
        {"use-window-resizing", "true"}, {"min-window-width", "760"},  {"min-window-height", "500"},
    };
    for (const Attr& a : attrs) EXPECT_EQ(str(project->getAttrString(a.name)), a.value) << a.name;
    EXPECT_FALSE(project->getAttrBool("is-viz-always-active"));
    // The fixture below reads this attribute to learn which template an instance is built from, so
    // the name is part of the start of every instance.
    EXPECT_EQ(str(shared("audio")->getAttrString("plugin-tag")), "plugin");

    // The band-listening generators: index 0 passes, 1 is the band-pass with gain.
    struct Obj {
        // One object of the shared tree, judged by its key, its class and a single telling
        // attribute.
        const char* path;
        const char* key;
        const char* attr;
        const char* value;
    } objects[] = {
        {"audio.modMain", "audio:process-def", "is-auto-links", "true"},
        {"audio.modOutput", "audio:modOutput", "bypass-state-id", "-1"},
        {"audio.flt.bypass", "audio:fltgen-bypass", "type", ""},
        {"audio.flt.bp2_magnusA", "audio:fltgen-magnus", "type", "3"},
        {"audio.bpfilter", "audio:fltgen-array", "type", ""},
        {"audio.bpfilter.item0", "audio:fltgen-array-item", "fltgen", "shared::audio.flt.bypass"},
        {"audio.bpfilter.item1", "audio:fltgen-array-item", "fltgen", "shared::audio.flt.bp2_magnusA"},
        {"audio.modMain.paramFilterBypassGroupSolo", "audio:param-filter-bypass-group-solo", "dst", "group-solo-bypass"},
        {"audio.modMain.paramFilterBypassMS", "audio:param-filter-bypass-ms", "dst", "mid-side-bypass"},
        {"audio.modMain.midSideState", "audio:process-bypass-state", "param", "mid-side-bypass"},
        {"audio.modMain.vizStateSpectrum", "audio:process-bypass-state", "param", "modSpectrum-enable"},
        {"audio.modMain.meterPeakTimeStorage", "audio:param-shared-storage", "data-name", "peak-level-hold-time"},
        {"audio.modMain.uicolorNameStorage", "audio:param-shared-storage", "data-name", "uicolor-name"},
        {"audio.modMain.uicolorPaletteStorage", "audio:param-shared-storage", "param", "uicolor-params.palette"},
        {"audio.modMain.linkBypassSource", "audio:process-link", "dst", "modBypass/1"},
        {"audio.modMain.linkIODiffIn", "audio:process-link", "src", "modPreUpsampler"},
        {"audio.modMain.modVIRN.linkStatsRMS", "audio:process-link", "src", "*"},
    };
    // The band filter's choices hang together over several rows: "audio.bpfilter" is the array the
    // filter module names, its item0 leads to the pass-through generator and its item1 to the
    // band-pass. A band whose mode is 1 therefore filters, and the last graph test depends on
    // exactly that.
    for (const Obj& o : objects) {
        SCOPED_TRACE(o.path);
        const CObject* object = shared(o.path);
        ASSERT_NE(object, nullptr);
        EXPECT_EQ(str(object->tag()), o.key);
        EXPECT_TRUE(isMadeByItsClass(object)) << "the key's class " << classOf(o.key) << " is not bound yet";
        EXPECT_EQ(str(object->getAttrString(o.attr)), o.value);
    }
    // The id that both mid/side coders name in their "bypass-state-id"; the two must change
    // together.
    EXPECT_EQ(str(shared("audio.modMain.midSideState")->getAttrString("id")), "31");
}

// ---- An instance ----------------------------------------------------------------------------

// An instance built as the wrapper builds it: a root of its own and "plugin" from the template
// the shared "audio" object names, with the application-data stores in a private tree.
class ShippedInstance : public ::testing::Test {
protected:
    // The order matters. The private folder comes before the stores, so that they open inside it
    // and not in the user's own data. The hook comes after the stores and before the tree, so that
    // a derived test can write settings which the instance finds when it is built.
    void SetUp() override
    {
        const CStartRecord& start = startWithAudioParamClasses();
        ASSERT_EQ(start.error, "");
        sandbox.setUp();
        CError* e = CAppData::initProcess();
        ASSERT_EQ(e, nullptr) << errorText(e);
        beforeInstance();
        // A failed ASSERT inside the hook returns from the hook alone. Without this test the
        // set-up would go on and build an instance over half-written settings.
        if (HasFatalFailure()) return;
        ASSERT_EQ(errorText(CApplication::initRootObject(&root, "")), "");
        // Catches what building the tree logs. The lines are kept in buildLog, since the capture
        // itself ends with this function.
        CCaptureConsole console;
        const CString& tag = CObject::sharedRoot()->findObject("audio")->getAttrString("plugin-tag");
        ASSERT_EQ(errorText(root->createChild(&plugin, tag, "plugin", true, nullptr, nullptr)), "");
        buildLog = console.lines;
        collector = dynamic_cast<CAudioParamCollector*>(root->findObject("plugin.param-collector"));
        master = dynamic_cast<CAudioParamRegistry*>(root->findObject("plugin.param-registry"));
        ASSERT_NE(collector, nullptr);
        ASSERT_NE(master, nullptr);
    }
    // Runs after a failed SetUp too, so it copes with null pointers. The processes go first,
    // because their context points to the environment and collectors inside the tree; then the
    // tree, then the stores it used, and the private folder last, once nothing has files open in
    // it.
    void TearDown() override
    {
        destroyGraph();
        if (root) root->release();
        CAppData::releaseProcess();
        sandbox.tearDown();
    }

    // What the user's settings hold before the instance is made.
    virtual void beforeInstance() {}

    CAudioParamEntry* param(const std::string& name) { return collector->getParam(CString(name.c_str())); }
    // Reads under the entry's lock and gives a plain number for numeric parameters; texts are read
    // with getString instead. An entry without a layout, or a group or element beyond what is
    // stored, gives kNone, so a wrong index shows up as a failed comparison and not as a read out
    // of range.
    double value(const std::string& name, int32_t group = 0, int32_t element = 0)
    {
        CAudioParamEntry* e = param(name);
        CAudioParamLock lock(e, nullptr);
        const CAudioParamStorage& v = e->values();
        // The group is tested before elementCount is asked about it; the order of these conditions
        // is what keeps the last one in range.
        if (!v.hasLayout || group >= v.groupCount || element >= v.elementCount(group)) return kNone;
        return v.value(group, element);
    }
    // What the wrapper's start does before the first block: entries bound, the first program
    // applied by every registry.
    void startProcessing() { collector->bindParams(); }

    // The main and output processes from the shared definitions, linked as the wrapper links
    // them, with every process made in place (no builder).
    std::string buildGraph(int32_t channels)
    {
        // The context hands the processes the instance's own environment and collectors. They are
        // borrowed from the tree, so the graph has to be gone before the tree is released.
        context.env = dynamic_cast<CAudioEnv*>(plugin->findChild("audio-env"));
        context.collector = collector;
        context.vizCollector = dynamic_cast<CAudioVizCollector*>(plugin->findChild("viz-collector"));
        context.poolSet = &poolSet;
        context.pool = poolSet.getPool(0);
        auto* mainDef = dynamic_cast<CAudioProcessDefBase*>(CObject::sharedRoot()->findObject("audio.modMain"));
        auto* outDef = dynamic_cast<CAudioProcessDefBase*>(CObject::sharedRoot()->findObject("audio.modOutput"));
        // Errors come back as text and success as the empty text, so the test can compare the
        // result in one line.
        if (!mainDef || !outDef) return "audio.modOutput needs " + classOf("audio:modOutput");
        // An error leaves by an early return with main or output possibly made already. Both are
        // members, so destroyGraph still cleans them up.
        if (CError* e = CAudioProcessDefBase::createProcess(mainDef, &main, &mainName, &context, 0, 0, context.pool,
                                                            false, false))
            return errorText(e);
        if (CError* e = CAudioProcessDefBase::createProcess(outDef, &output, &outputName, &context, 0, 0, context.pool,
                                                            false, false))
            return errorText(e);
        // The input link plays the host's part: it enters main at port 0 and is given its channel
        // count and the rate of 44100 Hz before any block runs. After that main's port 0 is joined
        // to the output process.
        input = main->addPortLink(0, 0);
        setLinkLayout(input, channels, 44100.0);
        return errorText(main->connectOutput(output, 0, 0));
    }
    // May be called twice or without a graph: each step tests for null or deletes null, and both
    // pointers are cleared at the end.
    void destroyGraph()
    {
        if (main) {
            // The links go first, so that neither process still refers to the other while they are
            // deleted. Buffers are then given back while the pool set, a member of the fixture,
            // still exists.
            main->unlinkAll();
            main->releasePoolBlocks();
        }
        if (output) output->releasePoolBlocks();
        delete main;
        delete output;
        main = output = nullptr;
    }

    // One host block as the wrapper runs it: listener and parameter changes first, then the
    // graph; channel c carries (c + 1) x `value`. The first sample of each output channel.
    std::vector<double> block(double value, int32_t n = 256)
    {
        // Runs the audio side by hand on the test's own thread, so a change made on the main side
        // takes effect in the next call of this function and not before. Tests run a few blocks
        // after an edit for this reason.
        CAudioVizCollector* viz = context.vizCollector;
        CAudioVizCollector::COwnChangeList* changes = nullptr;
        bool slotChanged = false;
        {
            // The lock covers no more than taking the two pieces of state; they are worked through
            // after the guard has gone out of scope.
            CSpinLock::CGuard guard(context.env->lock);
            changes = viz->takeOwnChangesLocked();
            slotChanged = viz->takeSlotParamChangedLocked();
        }
        viz->processBlock(changes, slotChanged);
        CAudioVizCollector::freeOwnChanges(changes);
        // The whole queue is taken in one step, applied, and then freed here: applying does not
        // dispose of the list, so leaving out the last call would leak it.
        CAudioParamChangeList* list = collector->takeQueuedChanges();
        collector->applyQueuedChanges(list);
        CAudioParamCollector::freeChangeList(list);

        for (int32_t c = 0; c < input->channelCount; ++c) {
            // The size is in bytes, eight for each double: 256 samples ask for 2048.
            double* b = CBlockBufferPool::acquire(context.pool, n * 8);
            // Each channel gets a constant of its own, so channels swapped or mixed on the way are
            // seen at the output. With a value of 0.25, channel 0 carries 0.25 and channel 1
            // carries 0.5.
            for (int32_t k = 0; k < n; ++k) b[k] = (c + 1) * value;
            input->channels[c].buffer = b;
        }
        input->blockLength = n;
        // Main takes the block in from its link, and the output process then works the graph
        // behind it; in the other order it would find nothing of this block.
        main->process();
        output->processGraph();
        std::vector<double> out;
        for (int32_t i = 0; i < output->mainPort->channelCount; ++i) {
            const double* b = output->mainPort->channelPointers[i]->buffer;
            // A channel without a buffer is reported as kNone, which differs from a channel that
            // carries zeros. The sample is copied now, since the buffers are given back right
            // after the loop.
            out.push_back(b ? b[0] : kNone);
        }
        output->releaseBlockBuffers();
        return out;
    }

    // Finds a direct child of the main process by its short name. Null means that there is no such
    // child, that its entry holds no process at the moment, or that no graph was built; the tests
    // use it to see whether a module is in the graph.
    CAudioProcessBase* child(const char* shortName) const
    {
        auto* container = dynamic_cast<CAudioProcess*>(main);
        CAudioProcess::CChild* entry = container ? container->findChildEntry(shortName) : nullptr;
        return entry ? entry->process : nullptr;
    }

    CAppDataSandbox sandbox;
    CObject* root = nullptr;
    CObject* plugin = nullptr;
    std::vector<std::string> buildLog;
    CAudioParamCollector* collector = nullptr;
    CAudioParamRegistry* master = nullptr;

    // The pools have to outlive all processes. TearDown deletes the graph while the fixture's
    // members are still alive, which sees to that.
    CBlockBufferPoolSet poolSet;
    CAudioProcessContext context;
    // These names have to be the instance's, beginning with "plugin", because a process's
    // parameters are found under its own name.
    CString mainName = "plugin.modMain";
    CString outputName = "plugin.modOutput";
    CAudioProcessBase* main = nullptr;
    CAudioProcessBase* output = nullptr;
    // Borrowed: the link is made by main's addPortLink, and the fixture just fills its channels.
    CAudioProcessLink* input = nullptr;
};

TEST_F(ShippedInstance, TemplateBuildsTheInstanceTreeInOrder)
{
    // The log of SetUp is judged here and not there, so that a complaint while building fails this
    // test by itself and the others can still run.
    EXPECT_EQ(complaints(buildLog), std::vector<std::string>{})
        << "the interface base (" << classOf("audio:interface-base") << ") and its connector ("
        << classOf("other:param-interface-base-connector-uni") << ") must build with the rest of the tree";
    struct Child {
        const char* name;
        const char* key;
    } order[] = {
        {"audio-env", "audio:audio-env"},
        {"param-collector", "audio:param-collector"},
        {"viz-collector", "audio:viz-collector"},
        {"interface-base-connector", "other:param-interface-base-connector-uni"},
        {"interface-base", "audio:interface-base"},
        {"param-registry-io", "audio:param-registry"},
        {"param-registry", "audio:param-registry"},
        {"param-registry-uicolor", "audio:param-registry"},
        {"param-registry-spectrum", "audio:param-registry"},
        {"param-registry-outmeter", "audio:param-registry"},
        {"ext-param-list", "audio:ext-param-list"},
        {"cctable", "audio:cctable"},
    };
    // Fatal, so that the loop can't index past the expected list. The children are compared by
    // position, which makes an inserted or moved object fail as well as a missing one.
    ASSERT_EQ(plugin->childCount(), int(std::size(order)));
    for (int i = 0; i < plugin->childCount(); ++i) {
        SCOPED_TRACE(order[i].name);
        EXPECT_EQ(str(plugin->childAt(i)->getShortName()), order[i].name);
        EXPECT_EQ(str(plugin->childAt(i)->tag()), order[i].key);
    }
    EXPECT_EQ(str(plugin->findChild("interface-base")->getAttrString("undo-count-max")), "32");

    // The five registries (id, hierarchy, master, enumerated, naming, name parameter).
    struct Registry {
        // Besides finding the registry, two of these texts appear in the presets: the id stands
        // before the colon in a preset's name, and the hierarchy is what a preset's value keys
        // leave out. Key "overlap" of the spectrum registry means
        // "plugin.modMain.modVIRN.spectrum-params.overlap".
        const char* name;
        const char* id;
        const char* hierarchy;
        bool master, enumerated, globalStorable;
        const char* naming;
        const char* nameParam;
    } registries[] = {
        {"param-registry-io", "routing", "plugin.modMain.io-params.", false, false, false, "Routing preset", nullptr},
        {"param-registry", "VIRN", "plugin.modMain.", true, false, false, "Master preset", "plugin.modMain.preset-name"},
        {"param-registry-uicolor", "uicolor", "plugin.modMain.uicolor-params.", false, false, true, "UI color preset",
         "plugin.modMain.uicolor-params.mode-name"},
        {"param-registry-spectrum", "spectrum", "plugin.modMain.modVIRN.spectrum-params.", false, false, false,
         "Spectrum mode preset", "plugin.modMain.modVIRN.spectrum-params.mode-name"},
        {"param-registry-outmeter", "outmeter", "plugin.modMain.modVIRN.outmeter-params.", false, true, false,
         "Output metering mode preset", "plugin.modMain.modVIRN.outmeter-params.name"},
    };
    // Exactly one of the five is the master, one is enumerated and one keeps global parameters;
    // each flag is checked on all five, so a flag set on a second registry fails too.
    for (const Registry& r : registries) {
        SCOPED_TRACE(r.name);
        auto* reg = dynamic_cast<CAudioParamRegistry*>(plugin->findChild(r.name));
        ASSERT_NE(reg, nullptr);
        EXPECT_EQ(str(reg->getId()), r.id);
        EXPECT_EQ(str(reg->getHierarchy()), r.hierarchy);
        EXPECT_EQ(reg->getIsMaster(), r.master);
        EXPECT_EQ(reg->getIsEnumerated(), r.enumerated);
        EXPECT_EQ(reg->getIsGlobalParamStorable(), r.globalStorable);
        EXPECT_FALSE(reg->getIsElementEnum());
        EXPECT_EQ(str(reg->getAttrString("preset-naming")), r.naming);
        // The routing registry has no name parameter and must answer null. The condition also
        // keeps a null name from being turned into a std::string.
        EXPECT_EQ(reg->getPresetNameParam(), r.nameParam ? param(r.nameParam) : nullptr);
        EXPECT_EQ(reg->getGroupNamesParam(), param("plugin.modMain.io-params.group-names"));
        // The list is flat, with origin and target side by side, so one remapping makes two
        // entries. It is the same replacement of "plugin" by "audio" that declarationOf does by
        // hand.
        ASSERT_EQ(reg->getRemaps().count(), 2);
        EXPECT_EQ(str(reg->getRemaps()[0]) + "=" + str(reg->getRemaps()[1]), "plugin=audio");
        EXPECT_NE(reg->getUndo(), nullptr) << "the interface base is the undo history: " << classOf("audio:interface-base");
    }

    // Host parameters in host id order.
    auto* list = dynamic_cast<CAudioExtParamList*>(plugin->findChild("ext-param-list"));
    ASSERT_NE(list, nullptr);
    // Fatal before the entries are read by position. The entries are compared by address: a host
    // parameter has to lead to the collector's own entry, not to one with equal content.
    ASSERT_EQ(list->count(), 2);
    EXPECT_EQ(str(list->at(0)->extName()), "Meterin");
    EXPECT_EQ(list->at(0)->entry(), param("plugin.modMain.modVIRN.outmeter-type"));
    EXPECT_EQ(str(list->at(1)->extName()), "Bypass");
    EXPECT_EQ(list->at(1)->entry(), param("plugin.modMain.bypass-enable"));
}

TEST_F(ShippedInstance, FactoryBankGivesNineProgramsOfEveryMember)
{
    // An error text from loading the embedded bank would explain every failure below, so it is
    // looked at first.
    EXPECT_EQ(str(master->getFactoryLoadError()), "");
    ASSERT_EQ(master->getProgramCount(), 9);
    const char* names[] = {"Default", "Mixing", "Mastering", "Loudness", "Mid/side", "Left and right apart",
                           "High resolution", "Fast response", "Peak hold"};
    const CAudioPresetBank* bank = master->getFactoryBank();
    ASSERT_NE(bank, nullptr);
    EXPECT_EQ(str(bank->name), "Factory ROM");
    std::set<std::string> keys;
    for (int i = 0; i < 9; ++i) {
        SCOPED_TRACE(names[i]);
        const CAudioPreset* preset = bank->preset(i);
        // Names in the bank carry the registry's id before a colon, while the program list shows
        // the part after it, as the later check of "Default" does.
        EXPECT_EQ(str(preset->name), std::string("VIRN:") + names[i]);
        EXPECT_TRUE(master->isCompatible(*preset));
        std::set<std::string> presetKeys;
        for (auto it = preset->values.begin(); it != preset->values.end(); ++it) {
            presetKeys.insert(str(it->key));
            // Every block names its declaration and reads back into its layout.
            CString declared;
            // A key is relative to the master's hierarchy, so "plugin.modMain." is put in front to
            // find the declaration.
            const CAudioParamDef* def = declarationOf("plugin.modMain." + str(it->key));
            ASSERT_NE(def, nullptr) << str(it->key);
            CAudioParamStorage storage;
            // The storage has to be given the declared layout first; reading the block then shows
            // that the stored data fits the parameter as it is declared today. A changed type or
            // element count in the definitions without a new bank is caught here.
            storage.resetLayout(def->info().layout());
            ASSERT_EQ(errorText(CAudioPreset::readValueBlock(it->value, declared, storage)), "") << str(it->key);
            // The block carries the name of its declaration as well. A key and a block that belong
            // to different parameters would otherwise pass as long as their layouts agree.
            EXPECT_EQ(declared, def->info().fullName);
            EXPECT_TRUE(def->info().isStorable || def->info().isPersistent) << str(it->key);
        }
        // The first program sets the measure and the other eight are compared with it. A program
        // that lacked a member would leave the value of the program loaded before it, so switching
        // would depend on the order.
        if (i == 0) keys = presetKeys;
        EXPECT_EQ(presetKeys, keys) << "every program holds the same members";
    }
    EXPECT_TRUE(keys.size() == 41u || keys.size() == 42u) << keys.size() << " parameters in a factory program";
    EXPECT_EQ(keys.count("modVIRN.static-spectra.data"), 1u) << "imported spectra travel with a program";
    // This parameter is storable and lies below the master's hierarchy too, but the output
    // metering registry claims it, and a program stores the meter type instead.
    EXPECT_EQ(keys.count("modVIRN.outmeter-params.gain"), 0u) << "taken by the enumerated registry alone";
    // A global parameter without storage, as its row in the table says, so no program may carry a
    // solo switch.
    EXPECT_EQ(keys.count("io-params.channel-group-solo"), 0u);

    // Saving the loaded bank reproduces the embedded stream byte for byte.
    CResourceReader resource;
    ASSERT_EQ(errorText(resource.open("FactoryROM.cbf")), "");
    CByteBuffer embedded;
    // The resource is stored compressed, and the block id must be the bank's own. The comparison
    // is made on the unpacked bytes, so the compression plays no part in it.
    ASSERT_EQ(errorText(resource.readCompressedData(embedded, CAudioPresetBank::kBlockId)), "");
    CWriteSeqBuffer again;
    ASSERT_EQ(errorText(bank->save(again)), "");
    CByteBuffer saved;
    ASSERT_EQ(errorText(again.moveTo(saved)), "");
    // Has to be fatal, since the comparison after it reads that many bytes from both buffers.
    ASSERT_EQ(saved.length(), embedded.length());
    EXPECT_EQ(std::memcmp(saved.data(), embedded.data(), size_t(saved.length())), 0);
}

TEST_F(ShippedInstance, ProgramsAndMeterTypesApplyTheirValues)
{
    CCaptureConsole console;
    // Applies the first program by binding the entries; until then they would not hold the values
    // the next lines read.
    startProcessing();
    // The first factory program is the declared state; the instance name is reset.
    EXPECT_EQ(value("plugin.modMain.modVIRN.spectrum-params.block-size"), 5);
    EXPECT_EQ(str(param("plugin.modMain.preset-name")->getString(0, 0)), "Default");

    // Passing the fixture as the source marks who made the change.
    master->setCurrentProgram(1, this);
    EXPECT_EQ(str(param("plugin.modMain.preset-name")->getString(0, 0)), "Mixing");
    EXPECT_EQ(value("plugin.modMain.modVIRN.spectrum-params.block-size"), 6);
    EXPECT_NEAR(value("plugin.modMain.modVIRN.spectrum-params.overlap"), 0.75, 1e-12);
    EXPECT_EQ(value("plugin.modMain.modVIRN.outmeter-type"), 1);
    master->setCurrentProgram(6, this);
    EXPECT_EQ(value("plugin.modMain.main-window-size", 0, 0), 1200);
    EXPECT_EQ(value("plugin.modMain.main-window-size", 0, 1), 700);
    // Step 8 stands for 64 x 256 = 16384 points, by the same rule as the typed "4096 samples",
    // which reads as 6.
    EXPECT_EQ(value("plugin.modMain.modVIRN.spectrum-params.block-size"), 8) << "16384 points";

    // Meter type v applies output metering mode v of the embedded list.
    auto* outmeter = dynamic_cast<CAudioParamRegistry*>(plugin->findChild("param-registry-outmeter"));
    ASSERT_NE(outmeter->getUserBank(), nullptr);
    EXPECT_EQ(outmeter->getUserBank()->count(), 14);
    struct Type {
        // The position in the user's list, which is also the value of the meter type.
        int index;
        const char* name;
        // Gains are given in decibels and converted before they are compared: 23.01 dB is a factor
        // of about 14.14. The other columns are compared as they are stored, times in seconds.
        double gainDb, peakGainDb, ebu, useTime2, rmsTime2;
    } types[] = {
        {5, "K-20", 23.01, -3.01, 0, 1, 0.6},
        {8, "EBU R128 Momentary", 23, 0, 1, 1, 0.4},
        {0, "RMS", 0, 0, 0, 0, 0.1},
    };
    // The plain RMS comes last on purpose of the check: after the R128 type has set a gain of 23
    // dB and switched two options on, it has to bring all five values back to its own. A type that
    // left out a member would show the previous type's value.
    for (const Type& t : types) {
        SCOPED_TRACE(t.name);
        // One assignment to the type has to change all the members below, and they are read
        // straight afterwards with no block run in between.
        param("plugin.modMain.modVIRN.outmeter-type")->setDouble(0, this, nullptr, t.index);
        EXPECT_EQ(str(param("plugin.modMain.modVIRN.outmeter-params.name")->getString(0, 0)), t.name);
        EXPECT_NEAR(value("plugin.modMain.modVIRN.outmeter-params.gain"), fromDb(t.gainDb), 1e-12);
        EXPECT_NEAR(value("plugin.modMain.modVIRN.outmeter-params.peakgain"), fromDb(t.peakGainDb), 1e-12);
        EXPECT_EQ(value("plugin.modMain.modVIRN.outmeter-params.ebu128enable"), t.ebu);
        EXPECT_EQ(value("plugin.modMain.modVIRN.outmeter-params.usetime2"), t.useTime2);
        EXPECT_NEAR(value("plugin.modMain.modVIRN.outmeter-params.rmstime2"), t.rmsTime2, 1e-12);
    }
    EXPECT_EQ(complaints(console.lines), std::vector<std::string>{});
}

// The user's settings hold a list of meter types from before the types named their ballistics
// (the shipped list of then), with a type of their own in the last place and the VU's time
// changed.
class ShippedInstanceWithOldMeterTypes : public ShippedInstance {
protected:
    void beforeInstance() override
    {
        const CString item("outmeter-presets");
        CByteBuffer bytes;
        // Takes the embedded list itself, whatever the stores hold, as the base for the altered
        // one.
        CAppData::local()->loadDefault(item, bytes, CAudioPresetBankList::kBlockId);
        CAudioPresetBankList list;
        CMemoryReader reader(bytes.data(), bytes.length());
        ASSERT_EQ(errorText(list.load(reader)), "");
        CAudioPresetBank* bank = list.bank(0);
        ASSERT_NE(bank, nullptr);
        ASSERT_EQ(bank->count(), 14);
        for (int i = 0; i < bank->count(); ++i) {
            // Makes sure there is something to take away. Were the shipped types to lose the
            // member, the erasing would do nothing and the test would no longer show where the
            // ballistics come from.
            ASSERT_NE(bank->preset(i)->findValue(CString("ballistics")), nullptr) << "every shipped type names it";
            bank->preset(i)->values.erase(CString("ballistics"));
        }
        // The long and the short name are joined by a semicolon; here both are the same.
        bank->preset(13)->name = CString("Mine;Mine");  // in the place of Slow RMS
        const CByteBuffer* fast = bank->preset(4)->findValue(CString("rmstime2"));  // the PPM's 5 ms
        ASSERT_NE(fast, nullptr);
        // The block is passed on as stored, so VU gets PPM's 0.005 seconds in a valid form without
        // any encoding here. The value differs from the shipped one, which lets the test tell a
        // filled-in type from a replaced one.
        bank->preset(3)->setValue(CString("rmstime2"), *fast);
        CWriteSeqBuffer out;
        ASSERT_EQ(errorText(list.save(out)), "");
        CByteBuffer stored;
        ASSERT_EQ(errorText(out.moveTo(stored)), "");
        // Stored under the same item name and block id as the shipped list, so that the instance
        // built afterwards takes it for the user's own.
        ASSERT_EQ(errorText(CAppData::local()->save(item, stored, nullptr, CAudioPresetBankList::kBlockId)), "");
    }
};

TEST_F(ShippedInstanceWithOldMeterTypes, TypesOfTheShippedNamesTakeTheirBallistics)
{
    // With the altered list in place, binding the entries must work as it does for a new user.
    startProcessing();
    auto* outmeter = dynamic_cast<CAudioParamRegistry*>(plugin->findChild("param-registry-outmeter"));
    ASSERT_NE(outmeter->getUserBank(), nullptr);
    ASSERT_EQ(outmeter->getUserBank()->count(), 14);
    struct Type {
        int index;
        const char* name;
        // No stored type names its ballistics any more, so the 2 of VU and the 1 of PPM can have
        // come from nowhere but the shipped types of the same name. The time shows the other half:
        // what the user's list does hold is kept, as VU's 0.005 does.
        double ballistics, rmsTime2;
    } types[] = {
        {3, "VU", 2, 0.005},  // the VU's own time stays the user's
        {4, "PPM", 1, 0.005},
        {0, "RMS", 0, 0.1},
        {13, "Mine", 0, 3.0},  // its own type (Slow RMS's values): the default
    };
    for (const Type& t : types) {
        SCOPED_TRACE(t.name);
        param("plugin.modMain.modVIRN.outmeter-type")->setDouble(0, this, nullptr, t.index);
        if (t.index != 13) {
            EXPECT_EQ(str(param("plugin.modMain.modVIRN.outmeter-params.name")->getString(0, 0)), t.name);
        }
        // "Mine" matches no shipped name, though it stands where Slow RMS stood, so it gets the
        // default of 0. Filling in by position instead of by name would go unnoticed for the first
        // three rows and matters here.
        EXPECT_EQ(value("plugin.modMain.modVIRN.outmeter-params.ballistics"), t.ballistics);
        EXPECT_NEAR(value("plugin.modMain.modVIRN.outmeter-params.rmstime2"), t.rmsTime2, 1e-12);
    }
}

// The shared lists of ready-made presets: each one's presets belong to its registry and name
// only members of it.
TEST_F(ShippedInstance, EmbeddedPresetListsFitTheirRegistries)
{
    startProcessing();
    struct List {
        const char* item;
        // Which of the two stores holds the list, the global or the local one.
        bool global;
        const char* registry;
        int presets;
        // The colour registry alone needs this: its name and palette are global parameters and not
        // storable, so the stricter test would refuse them.
        bool withGlobals;  // the registry keeps global parameters in its presets
    } lists[] = {
        {"routing-presets-sys", true, "param-registry-io", 8, false},
        {"spectrum-presets", true, "param-registry-spectrum", 10, false},
        {"outmeter-presets", false, "param-registry-outmeter", 14, false},
        {"uicolor-presets", true, "param-registry-uicolor", 6, true},
    };
    // Holds plain pointers into the lists loaded below, for the comparison after the loop.
    std::map<std::string, const CAudioPreset*> spectrumModes;
    // Keeps the loaded lists alive to the end of the test. Each sits behind its own pointer, so
    // the vector can grow without moving a list whose presets are already pointed to.
    std::vector<std::unique_ptr<CAudioPresetBankList>> kept;
    for (const List& l : lists) {
        SCOPED_TRACE(l.item);
        CByteBuffer bytes;
        (l.global ? CAppData::global() : CAppData::local())->load(l.item, bytes, CAudioPresetBankList::kBlockId, false);
        // Nothing was saved in the private folder, so what arrives has to be the embedded default.
        // Loading reports no error here, which makes the length the first sign of a missing list.
        ASSERT_GT(bytes.length(), 0) << "the embedded default";
        kept.push_back(std::make_unique<CAudioPresetBankList>());
        CAudioPresetBankList& banks = *kept.back();
        CMemoryReader reader(bytes.data(), bytes.length());
        ASSERT_EQ(errorText(banks.load(reader)), "");
        ASSERT_EQ(banks.count(), 1);
        auto* registry = dynamic_cast<CAudioParamRegistry*>(plugin->findChild(l.registry));
        const CAudioPresetBank* bank = banks.bank(0);
        ASSERT_EQ(bank->count(), l.presets);
        for (int i = 0; i < bank->count(); ++i) {
            const CAudioPreset* preset = bank->preset(i);
            SCOPED_TRACE(str(preset->name));
            EXPECT_TRUE(registry->isCompatible(*preset));
            for (auto it = preset->values.begin(); it != preset->values.end(); ++it) {
                // The registry's hierarchy and the preset's key together make the full name:
                // "plugin.modMain.modVIRN.spectrum-params." and "overlap" for the spectrum list. A
                // key that finds no declaration belongs to a parameter renamed or removed since
                // the list was made.
                const CAudioParamDef* def = declarationOf(str(registry->getHierarchy()) + str(it->key));
                ASSERT_NE(def, nullptr) << str(it->key);
                EXPECT_TRUE(def->info().isStorable || (l.withGlobals && def->info().isGlobal)) << str(it->key);
            }
            if (std::string(l.item) == "spectrum-presets") spectrumModes[str(preset->name)] = preset;
        }
    }

    // A factory program's spectrum settings are those of the spectrum mode it names.
    const CAudioPresetBank* factory = master->getFactoryBank();
    // From here on the two sources are held against each other: the factory programs, and the
    // spectrum modes collected above. Each holds its own copy of the settings, and editing one
    // without the other would make a program show a mode's name with different values.
    ASSERT_NE(factory, nullptr);
    for (int i = 0; i < factory->count(); ++i) {
        const CAudioPreset* program = factory->preset(i);
        SCOPED_TRACE(str(program->name));
        const CByteBuffer* modeBlock = program->findValue("modVIRN.spectrum-params.mode-name");
        ASSERT_NE(modeBlock, nullptr);
        CAudioParamStorage mode;
        CString declared;
        // A program stores the mode's name as a text block, so a text layout has to be set before
        // it can be read.
        mode.resetLayout({1, CAudioParamLayout::kString, false, false});
        ASSERT_EQ(errorText(CAudioPreset::readValueBlock(*modeBlock, declared, mode)), "");
        // The parameter holds the bare name, while the list's presets carry the registry's id in
        // front, so the prefix is added for the search.
        auto found = spectrumModes.find("spectrum:" + str(mode.getString(0, 0)));
        ASSERT_NE(found, spectrumModes.end()) << str(mode.getString(0, 0));
        for (auto it = found->second->values.begin(); it != found->second->values.end(); ++it) {
            // The name has already been matched; what is left to compare is the settings.
            if (str(it->key) == "mode-name") continue;
            // The same parameter has two keys, since the master's hierarchy ends higher up:
            // "overlap" in the spectrum list is "modVIRN.spectrum-params.overlap" in a program.
            const CByteBuffer* own = program->findValue(CString(("modVIRN.spectrum-params." + str(it->key)).c_str()));
            ASSERT_NE(own, nullptr) << str(it->key);
            // Compares the stored bytes, not the numbers, so the values must be identical and not
            // just close. The length is tested first and keeps the comparison within both buffers.
            EXPECT_TRUE(own->length() == it->value.length() &&
                        std::memcmp(own->data(), it->value.data(), size_t(own->length())) == 0)
                << str(it->key);
        }
    }

    // The colour scheme a new installation starts with.
    EXPECT_EQ(str(CAppData::getString(CAppData::local(), "uicolor-name", "")), "Gray");
}

// Meter type names follow the user's stored list of output metering modes, and the shipped
// list when there is none; before the stores exist the shipped list is all there is.
TEST(ShippedDefinitions, BankListStateNamesComeFromTheStoresOrTheEmbeddedDefault)
{
    ASSERT_EQ(startWithAudioParamClasses().error, "");
    // Each call parses into a fresh object, so a later result can't be left over from an earlier
    // one. Long and short name are joined by a bar, and an error comes back as a list of one text,
    // which then appears in the failed comparison.
    auto names = [] {
        CAudioParamInfo info;
        std::vector<std::string> out;
        CError* e = info.parseStateNames("@outmeter-presets");
        if (e) return std::vector<std::string>{errorText(e)};
        for (int i = 0; i < info.stateNames.count(); ++i)
            out.push_back(str(info.stateNames[i]) + "|" + str(info.stateShortNames[i]));
        return out;
    };
    // The first part is about the time before the stores exist, so an earlier test must not have
    // left them open. That is why the fixture and the end of this test release them.
    ASSERT_EQ(CAppData::local(), nullptr);
    const std::vector<std::string> shipped = names();
    ASSERT_EQ(shipped.size(), 14u);
    EXPECT_EQ(shipped[0], "RMS|RMS");
    EXPECT_EQ(shipped[12], "ATSC A/85|A/85");

    CAppDataSandbox sandbox;
    sandbox.setUp();
    ASSERT_EQ(errorText(CAppData::initProcess()), "");
    EXPECT_EQ(names(), shipped) << "no list of the user's";

    CAudioPresetBankList list;
    // Three parts in one text: the registry's id up to the colon, the long name, and the short
    // name after the semicolon. The parser has to drop the first and split the rest, giving
    // "Mine|My".
    list.addBank()->addPreset()->name = "outmeter:Mine;My";
    CWriteSeqBuffer out;
    ASSERT_EQ(errorText(list.save(out)), "");
    std::string payload(size_t(out.getSize()), '\0');
    out.copyTo(payload.data());
    // The file is written past the store, straight into its folder, as if it had been there before
    // the program started.
    const std::string folder = str(CAppData::local()->primaryFolder());
    makeFolder(folder);
    writeItem(folder + "outmeter-presets", CAudioPresetBankList::kBlockId, payload);
    // Closing and opening the stores stands for a new start, so that the list is read from the
    // file just written.
    CAppData::releaseProcess();
    ASSERT_EQ(errorText(CAppData::initProcess()), "");
    EXPECT_EQ(names(), std::vector<std::string>{"Mine|My"});
    // Released here by hand, since this test has no fixture to do it; a later test may rely on the
    // stores being closed.
    CAppData::releaseProcess();
    sandbox.tearDown();
}

// ---- The graph ------------------------------------------------------------------------------

TEST_F(ShippedInstance, MainProcessPassesTheSignalAndRunsTheAnalysersListenedTo)
{
    startProcessing();
    CCaptureConsole console;
    ASSERT_EQ(buildGraph(2), "");
    // The signal path, with nothing listening: routing, the analysis container with no band
    // filter, group solo and bypass left out or passing, output routing.
    std::vector<double> out;
    // Several blocks are run and the last one is judged, so modules that come in or settle at a
    // block's start have done so.
    for (int i = 0; i < 3; ++i) out = block(0.25);
    // Compared exactly: with nothing in the path that calculates, the samples must come through
    // unchanged, here 1 and 2 times 0.25.
    EXPECT_EQ(out, (std::vector<double>{0.25, 0.5}));
    for (const char* name : {"modInRouter", "modVIRN", "modOutRouter", "modBypass"})
        EXPECT_NE(child(name), nullptr) << name;
    // These modules must be missing from the graph, not just idle, because that is what keeps them
    // from costing time while nobody needs them.
    for (const char* name : {"modMSEncoder", "modMSDecoder", "modGroupSolo", "modSpectrum", "modMeterOut", "modMeterIODiff"})
        EXPECT_EQ(child(name), nullptr) << name << " is not wanted yet";
    EXPECT_EQ(value("plugin.modMain.channel-counts", 0, 0), 2) << "the input router publishes its groups";

    // Listening to a visualisation makes its analyser, which posts; those nobody listens to
    // stay out of the graph.
    CAudioVizCollector* viz = context.vizCollector;
    const char* listened[] = {"plugin.modMain.modSpectrum",
                              "plugin.modMain.modMeterOut",
                              "plugin.modMain.modMeterIODiff",
                              "plugin.modMain.modCorrelation.modMeterRLDiff",
                              "plugin.modMain.modCorrelation.modMeterCorr",
                              "plugin.modMain.modVIRN.modStatsPeak",
                              "plugin.modMain.modVIRN.modStatsRMS"};
    // Adding the listener is all the test does; the analysers themselves have to be made by the
    // blocks that follow.
    for (const char* name : listened) viz->addOwnListener(viz->getVizEntry(name));
    // 40 blocks of 512 are 20480 samples, about 0.46 s at 44100 Hz. At the default step 5 the
    // spectrum takes 2048 points, so this is ten times its length and leaves the slower meters
    // time to post.
    for (int i = 0; i < 40; ++i) out = block(0.25, 512);
    EXPECT_EQ(out, (std::vector<double>{0.25, 0.5})) << "analysers do not touch the signal";
    for (const char* name : listened) EXPECT_GT(viz->ownQueueLength(viz->getVizEntry(name)), 0) << name;
    // The second curve's switch is off by default, and nothing may be posted for it even though
    // the spectrum module itself runs.
    EXPECT_EQ(viz->ownQueueLength(viz->getVizEntry("plugin.modMain.modSpectrum-sec")), 0) << "second curve off";
    for (const char* name : {"modSpectrum", "modMeterOut", "modMeterIODiff"}) EXPECT_NE(child(name), nullptr) << name;

    // A mid/side pair brings the coders in; the decoder restores left and right.
    CAudioParamEntry* pairs = param("plugin.modMain.io-params.ms-pairs");
    {
        // The lock is held over reading the declaration and setting the value, and is handed to
        // setValue, which must not take it again. The scope ends it before the next block runs.
        CAudioParamLock lock(pairs, nullptr);
        CAudioParamStorage values;
        // Channels 0 and 1 are both given pair 1 and thereby form the pair; 0 leaves a channel
        // out.
        ASSERT_EQ(errorText(pairs->info()->parseValues("1,1,0,0,0,0,0,0", values)), "");
        CAudioParamChange c;
        values.describeGroup(0, c);
        c.source = this;
        pairs->setValue(c, &lock, {nullptr, nullptr, false});
    }
    for (int i = 0; i < 3; ++i) out = block(0.25);
    EXPECT_NE(child("modMSEncoder"), nullptr);
    EXPECT_NE(child("modMSDecoder"), nullptr);
    ASSERT_EQ(out.size(), 2u);
    // A tiny tolerance takes the place of the exact comparison, since the samples now go through
    // sums and differences and back. Channels with different values make the test meaningful: with
    // equal ones the side signal would be zero.
    EXPECT_NEAR(out[0], 0.25, 1e-15);
    EXPECT_NEAR(out[1], 0.5, 1e-15);

    // Listening to a band: one band-pass stage in group 0 takes the constant signal away.
    param("plugin.modMain.modVIRN.eq-params.mode")->setDouble(0, this, nullptr, 1.0);
    param("plugin.modMain.modVIRN.eq-params.band-count")->setDouble(0, this, nullptr, 1.0);
    // A constant is 0 Hz and lies outside the band, which by default is centred at 1000 Hz. 100
    // blocks of 512 samples last about 1.16 s, enough for the filter's start to die away below a
    // thousandth.
    for (int i = 0; i < 100; ++i) out = block(0.25, 512);
    ASSERT_EQ(out.size(), 2u);
    EXPECT_LT(std::fabs(out[0]), 1e-3);
    EXPECT_LT(std::fabs(out[1]), 1e-3);
    // Taking the count back to zero removes the stage, whatever mode it still has.
    param("plugin.modMain.modVIRN.eq-params.band-count")->setDouble(0, this, nullptr, 0.0);
    for (int i = 0; i < 3; ++i) out = block(0.25);
    EXPECT_NEAR(out[0], 0.25, 1e-15) << "no band: the signal passes again";

    // Covers the whole life of the graph, because modules made late, such as the coders and the
    // band filter, log their errors when they are made.
    EXPECT_EQ(complaints(console.lines), std::vector<std::string>{});
}

}  // namespace
