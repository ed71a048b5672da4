// Process definitions from compiled definition data: attributes, what a definition collects
// from its children, the bypass-state, link and link-state declarations with their syntax
// and messages, the evaluation of states, and graph construction's naming, aliases,
// declarations, filters and failure rules.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "Audio/CAudioParamAllocDef.h"
#include "Audio/CAudioParamCollector.h"
#include "Audio/CAudioParamDef.h"
#include "Audio/CAudioProcess.h"
#include "Audio/CAudioProcessBypassState.h"
#include "Audio/CAudioProcessBypassStateDef.h"
#include "Audio/CAudioProcessDef.h"
#include "Audio/CAudioProcessLinkDef.h"
#include "Audio/CAudioProcessLinkState.h"
#include "AudioParamTestSupport.h"
#include "ProcessDefTestSupport.h"

using namespace qel;
using namespace qeltest;

namespace {

class ProcessDefTest : public GraphDefFixture {};

TEST_F(ProcessDefTest, AttributesAndCollectedChildren)
{
    // The load returns the error text, so an empty string means success. The children are
    // deliberately mixed: an index allocated twice, objects nested one and two levels deep, and
    // links placed between the processes they join.
    ASSERT_EQ(load(R"(<defs><core:object name="graph">
  <audio:process-def name="main" is-auto-links="true" stack-index-shift="2" input-combo-mode="max"
                     stack-param="^eq.count" is-stacked="true" is-channel-stack="true">
    <audio:param-alloc name="a" param-name="gain" index="0"/>
    <audio:param-alloc name="b" param-name="later" index="0" use-all-groups="true"/>
    <audio:param-alloc name="c" param-name="mode" index="1"/>
    <audio:param-remap name="r" orig="x" new="^y"/>
    <audio:param name="gain" element-size="1" converter="shared::audio.paramcvt.real" min-values="0" max-values="1"
                 def-values="0.5" is-storable="true"/>
    <core:object name="meter">
      <audio:param name="peak" element-size="1" converter="shared::audio.paramcvt.real" min-values="0"
                   max-values="1" def-values="0"/>
      <audio:param-alloc name="ignored" param-name="z" index="7"/>
      <core:object name="deep">
        <audio:param name="hidden" element-size="1" converter="shared::audio.paramcvt.real" min-values="0"
                     max-values="1" def-values="0"/>
      </core:object>
    </core:object>
    <test:proc name="modB" bypass-state-id="-1" input-combo-mode="AVG"/>
    <audio:process-link name="l1" src="*" dst="modB" state-id="3"/>
    <audio:process-link name="l2" src="modB" dst="*"/>
    <test:proc name="modA" bypass-state-id="4" is-outoforder="true" input-combo-mode="avg" is-prototype="true"/>
    <audio:process-link name="l3" src="modA/2" dst="modB/1" state-id="3" bypass-state-id="3 x -1 4"/>
    <audio:process-bypass-state name="s" id="4" param="^switch" value="1"/>
    <test:proc name="modC"/>
  </audio:process-def>
</core:object></defs>)"),
              "");
    auto* main = definition<CAudioProcessDef>("graph.main");
    ASSERT_NE(main, nullptr);
    EXPECT_TRUE(main->isAutoLinks);
    EXPECT_TRUE(main->isStacked);
    EXPECT_TRUE(main->isChannelStack);
    EXPECT_EQ(main->stackIndexShift, 2);
    EXPECT_EQ(main->inputComboMode, CAudioProcessDefBase::kComboMax);
    EXPECT_EQ(str(main->stackParam()), "^eq.count");
    // An attribute that is not given leaves an empty name.
    EXPECT_TRUE(main->multibandFreqParam().isEmpty());

    // A later allocation of the same index replaces the earlier; groups give one level.
    ASSERT_EQ(main->allocDefs.count(), 2);
    EXPECT_EQ(str(main->findAllocDef(0)->paramName()), "later");
    // The allocation with index 7 sits inside the meter object. Parameters are collected from such
    // an object, allocations are not.
    EXPECT_EQ(main->findAllocDef(7), nullptr);
    ASSERT_EQ(main->remapDefs.count(), 1);
    std::vector<std::string> params;
    for (int i = 0; i < main->paramDefs.count(); ++i) params.push_back(str(main->paramDefs[i].relativeName));
    // Collected names are relative to the process and start with a dot. The parameter two levels
    // down, under deep, is missing from the list.
    EXPECT_EQ(params, std::vector<std::string>({".gain", ".meter.peak"}));

    // Children in definition order, links by state identifier ascending.
    std::vector<std::string> procs;
    for (CAudioProcessDefBase* d : main->processDefs) procs.push_back(str(d->getShortName()));
    EXPECT_EQ(procs, std::vector<std::string>({"modB", "modA", "modC"}));
    std::vector<int32_t> keys;
    for (auto& n : main->linkDefs) keys.push_back(n.key);
    // A link without a state-id is filed under -1. The links l1 and l3 share state 3, so that key
    // holds a list of two.
    EXPECT_EQ(keys, std::vector<int32_t>({-1, 3}));
    ASSERT_EQ(main->linkDefs.find(3)->value.count(), 2);
    ASSERT_EQ(main->bypassStateDefs.count(), 1);

    auto* a = definition<CAudioProcessDefBase>("graph.main.modA");
    auto* b = definition<CAudioProcessDefBase>("graph.main.modB");
    auto* c = definition<CAudioProcessDefBase>("graph.main.modC");
    EXPECT_EQ(a->inputComboMode, CAudioProcessDefBase::kComboAverage);
    EXPECT_EQ(b->inputComboMode, CAudioProcessDefBase::kComboSum);  // compared exactly
    EXPECT_TRUE(a->isOutOfOrder && a->isPrototype);
    EXPECT_EQ(a->bypassStateId, 4);
    EXPECT_EQ(b->bypassStateId, -1);
    EXPECT_EQ(c->bypassStateId, 0);  // absent: follows state 0 when there is one

    auto* l3 = definition<CAudioProcessLinkDef>("graph.main.l3");
    EXPECT_EQ(str(l3->sourceName), "modA");
    // The number after the slash is the port, so modA/2 splits into process modA and port 2.
    EXPECT_EQ(l3->sourcePort, 2);
    EXPECT_EQ(str(l3->destName), "modB");
    EXPECT_EQ(l3->destPort, 1);
    EXPECT_EQ(l3->stateId, 3);
    // The list was written as 3 x -1 4. The part that is no number and the negative one are
    // skipped without an error, which leaves 3 and 4 in their order.
    ASSERT_EQ(l3->bypassIds.count(), 2);
    EXPECT_EQ(l3->bypassIds[0], 3);
    EXPECT_EQ(l3->bypassIds[1], 4);
    EXPECT_EQ(definition<CAudioProcessLinkDef>("graph.main.l2")->stateId, -1);
}

TEST_F(ProcessDefTest, BadDeclarationsFailTheLoadWithTheirMessage)
{
    // Each case holds one faulty element and the exact message its load must give. The range cases
    // go through the syntax in turn: no closing bracket, a fourth part, empty parts, a bound that
    // is no number, bounds in the wrong order, a wrong opening bracket, and a step that is zero or
    // no number. The link cases cover a missing end, a port that is empty, negative or no number,
    // and an empty process name.
    struct Case {
        const char* element;
        const char* message;
    } cases[] = {
        {R"(<test:proc name="p" stack-index-shift="-1"/>)", "Invalid stack index shift value '-1' specified."},
        {R"(<audio:process-bypass-state name="s" value="1"/>)", "Invalid parameter name specified."},
        {R"(<audio:process-bypass-state name="s" param="p" range="[0;1"/>)",
         "Invalid 'range' attribute value '[0;1' specified."},
        {R"(<audio:process-bypass-state name="s" param="p" range="[0;1;1;1]"/>)",
         "Invalid 'range' attribute value '[0;1;1;1]' specified."},
        {R"(<audio:process-bypass-state name="s" param="p" range="[0;;]"/>)",
         "Invalid 'range' attribute value '[0;;]' specified."},
        {R"(<audio:process-bypass-state name="s" param="p" range="[a;1]"/>)",
         "Invalid 'range' attribute value '[a;1]' specified."},
        {R"(<audio:process-bypass-state name="s" param="p" range="[2;1]"/>)",
         "Invalid 'range' attribute value '[2;1]' specified."},
        {R"(<audio:process-bypass-state name="s" param="p" range="{0;1]"/>)",
         "Invalid 'range' attribute value '{0;1]' specified."},
        {R"(<audio:process-bypass-state name="s" param="p" range="[0;1;0]"/>)",
         "Invalid 'range' attribute value '[0;1;0]' specified."},
        {R"(<audio:process-bypass-state name="s" param="p" and-range="[0;1;x]"/>)",
         "Invalid 'and-range' attribute value '[0;1;x]' specified."},
        {R"(<audio:process-link name="l" dst="a"/>)", "No 'src' attribute defined."},
        {R"(<audio:process-link name="l" src="a"/>)", "No 'dst' attribute defined."},
        {R"(<audio:process-link name="l" src="a/x" dst="b"/>)", "Invalid port in the 'src' attribute value 'a/x' specified."},
        {R"(<audio:process-link name="l" src="a/-1" dst="b"/>)", "Invalid port in the 'src' attribute value 'a/-1' specified."},
        {R"(<audio:process-link name="l" src="/1" dst="b"/>)", "Invalid process in the 'src' attribute value '/1' specified."},
        {R"(<audio:process-link name="l" src="a" dst="b/"/>)", "Invalid port in the 'dst' attribute value 'b/' specified."},
        {R"(<audio:process-link name="l" src="a" dst="/0"/>)", "Invalid process in the 'dst' attribute value '/0' specified."},
        {R"(<audio:process-link name="l" src="a" dst="b" state-id="-2"/>)", "Invalid state identifier '-2' specified."},
    };
    // The counter gives each object its own name, bad0, bad1 and so on, so that no case meets an
    // object from an earlier load.
    int n = 0;
    for (const Case& c : cases) {
        const std::string xml = "<defs><core:object name=\"bad" + std::to_string(n++) + "\">" + c.element +
                                "</core:object></defs>";
        EXPECT_EQ(load(xml), c.message) << c.element;
    }
    // Text that is not a number is the always-present state.
    ASSERT_EQ(load(R"(<defs><core:object name="ok"><audio:process-link name="l" src="*" dst="modBypass/0x1"
                      state-id="x"/></core:object></defs>)"),
              "");
    auto* link = definition<CAudioProcessLinkDef>("ok.l");
    // Text that is no number gives -1, whereas the explicit -2 in the table above is refused.
    EXPECT_EQ(link->stateId, -1);
    // The port was written as 0x1, so hexadecimal notation is accepted.
    EXPECT_EQ(link->destPort, 1);
}

// A store of one group and one element holding v.
struct OneValue {
    // The vector has a name so that it lives until applyChange has read it. States keep a pointer
    // to the store, so an object of this type must outlive the evaluation that uses it.
    explicit OneValue(double v)
    {
        const std::vector<double> values = {v};
        store.resetLayout(layoutOf(1));
        store.applyChange(changeOf(9999, 0, values, layoutOf(1), true));
    }
    CAudioParamStorage store;
};

TEST_F(ProcessDefTest, BypassStatesEvaluateValuesRangesAndBothParameters)
{
    // The raw string needs its own delimiter because some ranges end in a round bracket followed
    // by a quote, which would close a plain raw string in the middle of the text.
    ASSERT_EQ(load(R"xml(<defs><core:object name="s">
  <audio:process-bypass-state name="value" param="p" value="1"/>
  <audio:process-bypass-state name="inverted" param="p" value="1" is-inverted="true"/>
  <audio:process-bypass-state name="closed" param="p" range="[0;1]"/>
  <audio:process-bypass-state name="half" param="p" range="[0; 1 )"/>
  <audio:process-bypass-state name="open" param="p" range="(*;*]"/>
  <audio:process-bypass-state name="above" param="p" range="(0.5;*)"/>
  <audio:process-bypass-state name="steps" param="p" range="[1;4;1]"/>
  <audio:process-bypass-state name="both" param="p" range="[0;1]" and-param="q" and-range="[2;3]"/>
  <audio:process-bypass-state name="plain" param="p" value="1" and-param="q" and-value="2"/>
  <audio:process-bypass-state name="zero" param="p" value="0"/>
</core:object></defs>)xml"),
              "");
    // Gives a state with its definition alone; the caller attaches the storages, since they differ
    // from case to case.
    auto state = [&](const char* name) {
        auto* d = definition<CAudioProcessBypassStateDef>((std::string("s.") + name).c_str());
        CAudioProcessBypassState s;
        s.def = d;
        return s;
    };
    // The range cases sit close to the bounds. Without a step, 1.004 still counts as 1 and 1.007
    // does not, while 0.997 already counts as 1 and so falls outside the half-open [0;1). With a
    // step of 1 the bounds of [1;4;1] reach half a step further: 0.5 belongs to 1 and 4.49 to 4,
    // but 0.49 and 4.5 belong to neighbours outside the range. A star leaves its side without a
    // bound.
    struct Case {
        const char* state;
        double p;
        double q;  // NAN: no and-storage
        bool on;
    } cases[] = {
        {"value", 0.9, NAN, true},     {"value", 1.1, NAN, false},   {"value", 1.0, NAN, true},
        {"inverted", 1.0, NAN, false}, {"inverted", 5.0, NAN, true}, {"closed", 1.004, NAN, true},
        {"closed", 1.007, NAN, false}, {"closed", -0.004, NAN, true}, {"half", 0.997, NAN, false},
        {"half", 0.994, NAN, true},    {"open", -1e9, NAN, true},    {"above", 0.5, NAN, false},
        {"above", 0.51, NAN, true},    {"steps", 0.5, NAN, true},    {"steps", 4.49, NAN, true},
        {"steps", 4.5, NAN, false},    {"steps", 0.49, NAN, false},  {"both", 0.5, 2.5, true},
        {"both", 0.5, 3.5, false},     {"both", 1.5, 2.5, false},    {"plain", 1.05, 1.95, true},
        {"plain", 1.05, 2.2, false},
    };
    // A plain value matches with some tolerance: 0.9 and 1.1 lie on either side of a distance of
    // 0.1 from 1, since in doubles 1.0 - 0.9 comes out just below 0.1 and 1.1 - 1.0 just above it.
    // Where a second parameter is declared, both conditions have to hold, as the cases with one of
    // the two out of range show.
    for (const Case& c : cases) {
        CAudioProcessBypassState s = state(c.state);
        OneValue p(c.p);
        // The store is built in any case, but attached just when the case has a q, so NAN itself
        // is not put into a storage.
        OneValue q(std::isnan(c.q) ? 0.0 : c.q);
        s.storage = &p.store;
        if (!std::isnan(c.q)) s.andStorage = &q.store;
        EXPECT_EQ(s.evaluate(0), c.on) << c.state << " " << c.p << " " << c.q;
    }
    // Without a layout the parameter reads 0.
    CAudioProcessBypassState zero = state("zero");
    CAudioParamStorage empty;
    zero.storage = &empty;
    EXPECT_TRUE(zero.evaluate(0));
    // A missing storage is treated like one without a layout: the value reads as 0, so the state
    // that asks for 0 is on.
    zero.storage = nullptr;
    EXPECT_TRUE(zero.evaluate(0));
}

TEST_F(ProcessDefTest, ValuesAreReadAtTheRecordsGroupAndElementOrFromTheTemplate)
{
    CAudioParamStorage s;
    s.resetLayout(layoutOf(1));
    // Group 0 gets two elements, group 1 one element and the template three, all with different
    // values, so each result shows where it was read. Group 1 has no element 2, so the template's
    // 9 is used. Group 4 does not exist and the template has no element 5, so its first value, 7,
    // is left.
    const std::vector<double> g0 = {1, 2}, g1 = {5}, tpl = {7, 8, 9};
    s.setGroupTemplate(tpl.data(), 3, nullptr);
    s.applyChange(changeOf(0, 0, g0, layoutOf(1), true));
    s.applyChange(changeOf(1, 0, g1, layoutOf(1), true));
    EXPECT_EQ(CAudioProcessBypassState::readValue(&s, 0, 1, -1), 2.0);
    EXPECT_EQ(CAudioProcessBypassState::readValue(&s, 1, 0, -1), 5.0);
    EXPECT_EQ(CAudioProcessBypassState::readValue(&s, 1, 2, -1), 9.0);   // missing element: template's
    EXPECT_EQ(CAudioProcessBypassState::readValue(&s, 4, 5, -1), 7.0);   // beyond the template: its first
    // With this flag set, group 1 is read from group 0. Element 1 then gives 2, whereas group 1
    // has no such element of its own and the template would have given 8.
    s.isSingleGroup = true;
    EXPECT_EQ(CAudioProcessBypassState::readValue(&s, 1, 1, -1), 2.0);

    // Link states round half away from zero and report only changes.
    CAudioProcessLinkState link;
    // Both values lie exactly halfway, which tells the rounding modes apart: rounding to even
    // would give 2 and -2 instead of 3 and -3.
    OneValue up(2.5), down(-2.5);
    link.storage = &up.store;
    EXPECT_TRUE(link.refresh());
    EXPECT_EQ(link.value, 3);
    // The value is still 3, so a second refresh reports no change.
    EXPECT_FALSE(link.refresh());
    link.storage = &down.store;
    EXPECT_TRUE(link.refresh());
    EXPECT_EQ(link.value, -3);
    CAudioParamStorage none;
    CAudioProcessLinkState fresh;
    fresh.storage = &none;
    // Unlike a bypass state, which reads 0 from a storage without a layout, a link state reports
    // no change here and stays at kNoValue.
    EXPECT_FALSE(fresh.refresh());
    EXPECT_EQ(fresh.value, CAudioProcessLinkState::kNoValue);
}

// Graph construction: names, element index, aliases, declarations, filters.
TEST_F(ProcessDefTest, CreateProcessSetsUpTheFirstInstanceOnly)
{
    ASSERT_EQ(load(R"(<defs><core:object name="graph">
  <test:proc name="proc" stack-index-shift="2" bypass-state-id="-1">
    <audio:param-remap name="r" orig="alias" new="^target"/>
    <audio:param name="stored" element-size="1" converter="shared::audio.paramcvt.real" min-values="0"
                 max-values="10" def-values="4" is-storable="true"/>
    <audio:param name="local" element-size="1" converter="shared::audio.paramcvt.real" min-values="0"
                 max-values="10" def-values="4"/>
    <audio:param name="alias" element-size="1" converter="shared::audio.paramcvt.real" min-values="0"
                 max-values="10" def-values="4" is-global="true"/>
    <core:object name="meter">
      <audio:param name="peak" element-size="1" converter="shared::audio.paramcvt.real" min-values="0"
                   max-values="10" def-values="6" is-persistent="true"/>
    </core:object>
  </test:proc>
  <test:proc name="filtered" bypass-state-id="-1">
    <audio:param-filter-bypass-ms name="f" src="a,b,c,d,e,f,g,h,i,j" dst="x"/>
  </test:proc>
</core:object></defs>)"),
              "");
    auto* def = definition("graph.proc");
    // The process keeps the address of this string and not a copy, so the string must outlive
    // every process made with it.
    const CString name("plugin.modMain.proc");
    CAudioProcessBase* p = nullptr;
    ASSERT_EQ(CAudioProcessDefBase::createProcess(def, &p, &name, &context, 1, 3, pool, false, false), nullptr);
    ASSERT_NE(dynamic_cast<TestProcess*>(p), nullptr);
    EXPECT_EQ(p->name, &name);
    EXPECT_EQ(p->groupIndex, 1);
    // The element passed in is 3, and the definition's stack-index-shift of 2 is added to it.
    EXPECT_EQ(p->elementIndex, 5);
    EXPECT_EQ(p->poolSet, &poolSet);
    // The alias is registered under the full name of the process. Its target ^target drops the
    // proc part, which gives plugin.modMain.target.
    EXPECT_TRUE(collector->hasAlias("plugin.modMain.proc.alias"));
    // Global declarations get their entries with their values at once; an aliased one and a
    // local one do not.
    EXPECT_EQ(collector->getParam("plugin.modMain.proc.stored")->audioValues().value(0, 0), 4.0);
    // The stored parameter qualifies through is-storable and this one through is-persistent;
    // either is enough for an entry with the default value.
    EXPECT_EQ(collector->getParam("plugin.modMain.proc.meter.peak")->audioValues().value(0, 0), 6.0);
    EXPECT_EQ(collector->getParam("plugin.modMain.proc.local")->info(), nullptr);
    // The declaration named alias is global, yet the target of its alias has been given no
    // declaration. Neither has the local parameter, which has none of the three attributes.
    EXPECT_EQ(collector->getParam("plugin.modMain.target")->info(), nullptr);

    // Copies made by stacked and multiband processes share what the first set up.
    CAudioProcessBase* copy = nullptr;
    ASSERT_EQ(CAudioProcessDefBase::createProcess(def, &copy, &name, &context, 0, 0, pool, true, false), nullptr);
    // The copy registers no alias of its own, so the one name stays with the first process.
    EXPECT_EQ(copy->aliasNames.count(), 0);
    EXPECT_EQ(p->aliasNames.count(), 1);
    delete copy;
    delete p;
    // The alias was registered by the first process and is gone once that process is deleted.
    EXPECT_FALSE(collector->hasAlias("plugin.modMain.proc.alias"));

    // A filter error keeps the slot's process; nothing of the new one remains.
    const CString other("plugin.other");
    CAudioProcessBase* kept = new TestProcess();
    CAudioProcessBase* slot = kept;
    // The counters run on across everything made so far, so just the difference matters. One
    // process more made and one more destroyed, with the slot unchanged, means that the new
    // process was built, failed on its ten filter sources and was deleted again.
    const int made = counters().made;
    const int destroyed = counters().destroyed;
    const std::string e = errorText(CAudioProcessDefBase::createProcess(definition("graph.filtered"), &slot, &other,
                                                                       &context, 0, 0, pool, false, false),
                                    true);
    EXPECT_NE(e.find("Too many source parameters 10"), std::string::npos) << e;
    // The message is expected to name the definition's path, not the name given to the process.
    EXPECT_NE(e.find("// graph.filtered"), std::string::npos) << e;
    EXPECT_EQ(slot, kept);
    EXPECT_EQ(counters().made, made + 1);
    EXPECT_EQ(counters().destroyed, destroyed + 1);  // the new one is gone again
    // The slot's process was left alone, so the test still owns it.
    delete kept;
}

TEST_F(ProcessDefTest, AFailedInitLeavesTheNewProcessInTheSlot)
{
    ASSERT_EQ(load(R"(<defs><core:object name="graph">
  <test:proc name="refuses" fail-init="true"/>
</core:object></defs>)"),
              "");
    const CString name("plugin.x");
    // The test does not delete this process itself: createProcess destroys it when it puts the new
    // one into the slot. From then on the pointer may be compared, but not followed.
    CAudioProcessBase* previous = new TestProcess();
    CAudioProcessBase* slot = previous;
    const std::string e =
        errorText(CAudioProcessDefBase::createProcess(definition("graph.refuses"), &slot, &name, &context, 0, 0, pool,
                                                      false, false),
                  true);
    // Here the error comes from the process's own start, after the slot has been taken over. With
    // a filter error the slot would still hold its old process.
    EXPECT_NE(e.find("Test process refuses to start."), std::string::npos) << e;
    EXPECT_NE(slot, previous);  // the previous one is destroyed, the new one stays
    EXPECT_NE(dynamic_cast<TestProcess*>(slot), nullptr);
    // Even after an error the caller owns whatever the slot holds and has to delete it.
    delete slot;
}

}  // namespace
