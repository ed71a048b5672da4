// The state switch against a real instance: the "if" grammar as one table of expressions and
// parameter values against what holds or what fails, attribute sets as the values change,
// the simple-value default, and template switches with the targets they must not touch.
#include <gtest/gtest.h>

#include "UI/CStateSwitch.h"
#include "UI/CValueList.h"
#include "UIParamTestSupport.h"

using namespace qel;
using namespace qeltest;

namespace {

// Tests feed parameter values in at one end and read plain attributes at the other. set() changes
// a parameter, its bridge carries the value to the switch under test, and the switch writes to or
// replaces the objects it names by path, such as "ui.sink". SetUp builds the bridges and both
// target objects before any test builds a switch, because a condition naming an object that cannot
// be found fails the build. buildSwitch() hands back the build's error text, so a refusal can be
// compared as a string and "" means success.
class StateSwitch : public UIParamFixture {
protected:
    void SetUp() override
    {
        UIParamFixture::SetUp();
        for (const char* name : {"host-offline", "spectrum-type", "spectrum-secenable"}) {
            // Bridge name to parameter name. A name added to the loop needs an entry here too,
            // since at() throws for a missing key.
            static const std::map<std::string, std::string> params = {
                {"host-offline", "offline"}, {"spectrum-type", "type"}, {"spectrum-secenable", "secenable"}};
            const std::string path = "plugin.modMain." + params.at(name);
            build<CParamBridge>(ui, "ui:param-bridge", (std::string(name) + "-bridge").c_str(),
                                {{"interface-client", "ui.interface-client"}, {"param", path.c_str()}});
        }
        // The grammar rows with an index in brackets need a parameter of more than one value; the
        // three above are set with a single value each.
        bridgeTo("bands");
        sink = build<CObject>(ui, "core:object", "sink", {});
        frame = build<CObject>(ui, "core:object", "frame", {});
    }
    void set(const char* name, double value)
    {
        std::vector<double> v{value};
        param(name)->setValue(changeOf(0, 0, v, layoutOf(1)), nullptr, {});
        // Tests read the targets straight after set() returns, so the change has to be delivered
        // here and not at some later poll.
        editor.poll();
    }
    // A state entry that sets "mark" on the sink.
    static DefNode mark(const char* ifText, const char* value, const char* name = "s")
    {
        // The value to write is held by the entry itself, under the name that state-attrs lists.
        // An empty ifText makes the default entry, which applies when no other entry holds; a
        // second entry in the same switch needs a name of its own.
        return DefNode::object("ui:state-data", name,
                               {{"if", ifText}, {"state-attrs", "mark"}, {"mark", value}, {"state-target", "ui.sink"}});
    }
    // With no owner given, the switch is found as a child of ui. An owner matters only to the
    // tests where the switch sits inside its own target.
    std::string buildSwitch(const char* name, Attrs attrs, std::vector<DefNode> children, CObject* owner = nullptr)
    {
        return load(DefNode::object("ui:state-switch", name, std::move(attrs), std::move(children)), owner);
    }
    std::string markOf() { return str(sink->getAttrString("mark")); }

    CObject* sink = nullptr;
    CObject* frame = nullptr;
};

TEST_F(StateSwitch, TheIfGrammar)
{
    const char* kType = "ui.spectrum-type-bridge";
    // Groups split at | or ||, then conditions at & or &&, so "1|&" complains about '&' alone. A
    // list matches when one of its numbers does: with != 0 3 4, type 2 holds and type 3 does not.
    // Two negations do not cancel: "! = ! 1" is still off for type 1. With nothing after its =,
    // the whole text is taken as a value for the default bridge, hence the two different errors
    // for the same expression.
    const struct {
        const char* expression;
        bool withDefaultBridge;  // "bridge" = the spectrum type's
        // Raw parameter values, rounded to the nearest integer before comparing, halves away from
        // zero: 2.5 matches 3, and -2.5 matches -3 but not -2.
        double type, secondary, offline;
        const char* expected;  // "on", "off" or the build error
    } kCases[] = {
        {"ui.host-offline-bridge=0", false, 0, 0, 0, "on"},
        {"ui.host-offline-bridge=0", false, 0, 0, 1, "off"},
        {"ui.spectrum-type-bridge != 0 3 4 &&ui.spectrum-secenable-bridge == 0", false, 2, 0, 0, "on"},
        {"ui.spectrum-type-bridge != 0 3 4 &&ui.spectrum-secenable-bridge == 0", false, 3, 0, 0, "off"},
        {"ui.spectrum-type-bridge != 0 3 4 &&ui.spectrum-secenable-bridge == 0", false, 2, 1, 0, "off"},
        {"ui.spectrum-type-bridge=1 | ui.host-offline-bridge=1", false, 0, 0, 1, "on"},
        {"ui.spectrum-type-bridge=1 || ui.host-offline-bridge=1", false, 0, 0, 0, "off"},
        {"0", true, 0, 0, 0, "on"},
        {"0", true, 1, 0, 0, "off"},
        {"0x2 $3", true, 3, 0, 0, "on"},
        {"3", true, 2.5, 0, 0, "on"},
        {"-3", true, -2.5, 0, 0, "on"},
        {"-2", true, -2.5, 0, 0, "off"},
        {"ui.spectrum-type-bridge=!1 2", false, 3, 0, 0, "on"},
        {"ui.spectrum-type-bridge=!1 2", false, 2, 0, 0, "off"},
        {"ui.spectrum-type-bridge!=1 2", false, 1, 0, 0, "off"},
        {"ui.spectrum-type-bridge ! = ! 1", false, 1, 0, 0, "off"},
        {"ui.bands-bridge[1]=1000", false, 0, 0, 0, "on"},
        {"ui.bands-bridge[x]=100", false, 0, 0, 0, "on"},
        {"0", false, 0, 0, 0, "Default bridge name is not set."},
        {"ui.spectrum-type-bridge=1=2", false, 0, 0, 0, "Invalid 'if' attribute syntax."},
        {"ui.spectrum-type-bridge=", true, 0, 0, 0, "Invalid integer value 'ui.spectrum-type-bridge'"},
        {"ui.spectrum-type-bridge=", false, 0, 0, 0, "Default bridge name is not set."},
        {"ui.spectrum-type-bridge=1 x", false, 0, 0, 0, "Invalid integer value 'x'"},
        {"ui.spectrum-type-bridge=1 !2", false, 0, 0, 0, "The '!' sign is only allowed before the list of values: '1 !2'"},
        {"ui.spectrum-type-bridge=!", false, 0, 0, 0, "Value list cannot be empty: 'ui.spectrum-type-bridge=!'"},
        {"|", false, 0, 0, 0, "Condition group list cannot be empty: '|'"},
        {"ui.spectrum-type-bridge=1|&", false, 0, 0, 0, "Condition list cannot be empty: '&'"},
        {"ui.spectrum-type-bridge[2=1", false, 0, 0, 0,
         "Unable to find object 'ui.spectrum-type-bridge[2' ('ui.spectrum-type-bridge[2')"},
        {"ui.sink=1", false, 0, 0, 0, "Incompatible type of object 'ui.sink' ('ui.sink')"},
    };
    int n = 0;
    for (const auto& c : kCases) {
        SCOPED_TRACE(std::string(c.expression) + (c.withDefaultBridge ? " (default bridge)" : ""));
        set("type", c.type);
        set("secenable", c.secondary);
        set("offline", c.offline);
        Attrs attrs;
        if (c.withDefaultBridge) attrs.push_back({"bridge", kType});
        const std::string name = "sw" + std::to_string(n++);
        // The values are already in place, so each row tests what the switch works out while it is
        // built. The default entry writes "off" because all rows share one sink, where an "on"
        // from an earlier row would otherwise remain.
        const std::string error = buildSwitch(name.c_str(), attrs, {mark(c.expression, "on"), mark("", "off", "d")});
        if (std::string(c.expected) == "on" || std::string(c.expected) == "off") {
            EXPECT_EQ(error, "");
            EXPECT_EQ(markOf(), c.expected);
        } else {
            EXPECT_EQ(error, c.expected);
        }
        // A switch left alive would react to the next row's set() calls and write to the shared
        // sink. The lookup allows for a refused build that left no object behind.
        if (CObject* made = ui->findChild(name.c_str())) made->release();
    }
}

TEST_F(StateSwitch, AttributeSetsFollowTheValues)
{
    set("offline", 1);
    // Type is still 0 here, so with offline at 1 only "typed" holds. The entries overlap on
    // purpose: "offline" and "typed" both write the sink's title, while "offline" and "default"
    // both write to the frame.
    ASSERT_EQ(buildSwitch("sw", {},
                          {DefNode::object("ui:state-data", "offline",
                                           {{"if", "ui.host-offline-bridge=0"},
                                            {"state-attrs", "is-hidden title"},
                                            {"is-hidden", "true"},
                                            {"title", "Offline"},
                                            {"state-target", "ui.frame ui.sink"}}),
                           DefNode::object("ui:state-data", "typed",
                                           {{"if", "ui.spectrum-type-bridge=0"},
                                            {"state-attrs", "title"},
                                            {"title", "Typed"},
                                            {"state-target", "ui.sink"}}),
                           DefNode::object("ui:state-data", "default",
                                           {{"state-attrs", "is-hidden title"},
                                            {"is-hidden", "false"},
                                            {"title", "Live"},
                                            {"state-target", "ui.frame"}})}),
              "");
    // Looks for the attribute itself, since a written "false" from the default entry would also be
    // wrong here.
    EXPECT_EQ(frame->findAttr("is-hidden"), nullptr) << "one entry holds, and it leaves the frame alone";
    EXPECT_EQ(str(sink->getAttrString("title")), "Typed");

    set("offline", 0);
    EXPECT_TRUE(frame->getAttrBool("is-hidden"));
    EXPECT_EQ(str(frame->getAttrString("title")), "Offline");
    EXPECT_EQ(str(sink->getAttrString("title")), "Typed") << "two entries hold: the later one's value stays";
    set("type", 2);
    // With type 2 only "offline" still holds, so its title, hidden until now by the later entry,
    // comes through.
    EXPECT_EQ(str(sink->getAttrString("title")), "Offline");
    set("offline", 1);
    // The attribute has to exist for the next check to show a "false" that was written.
    ASSERT_NE(frame->findAttr("is-hidden"), nullptr);
    EXPECT_FALSE(frame->getAttrBool("is-hidden")) << "none holds: the default entry";
    EXPECT_EQ(str(frame->getAttrString("title")), "Live");

    // Entries that set nothing, or name a reserved attribute, are refused.
    EXPECT_EQ(buildSwitch("bad1", {}, {DefNode::object("ui:state-data", "s", {{"if", "ui.host-offline-bridge=0"}})}),
              "Both state-attrs and state-tag are empty in ui.bad1.s");
    // "title" alone would be accepted. "if" already holds the entry's own condition, so it cannot
    // double as a value to write.
    EXPECT_EQ(buildSwitch("bad2", {}, {DefNode::object("ui:state-data", "s", {{"state-attrs", "title if"}})}),
              "Reserved attribute name specified in state-attrs in ui.bad2.s");
}

TEST_F(StateSwitch, ASimpleValueDrivesConditionsWithoutABridge)
{
    // The conditions name no bridge and the switch has none. The child parameter is bound to the
    // switch's own simple-value through "^", and that number is what "1 2" is compared with: 0 is
    // off, 2 is on, 3 is off again.
    ASSERT_EQ(buildSwitch("sw", {{"is-simple-value", "true"}, {"simple-value", "0"}},
                          {uiParam("ui-param-default", {{"is-simple-attr", "true"},
                                                        {"simple-max-value", "10"},
                                                        {"shared-attribute-value", "{*/^ simple-value}"}}),
                           mark("1 2", "on"), mark("", "off", "d")}),
              "");
    EXPECT_EQ(markOf(), "off");
    CObject* sw = ui->findChild("sw");
    // No poll follows: the new value has to run through the binding and the conditions within
    // setAttr itself.
    ASSERT_EQ(errorText(sw->setAttr("simple-value", "2", true)), "");
    EXPECT_EQ(markOf(), "on");
    ASSERT_EQ(errorText(sw->setAttr("simple-value", "3", true)), "");
    EXPECT_EQ(markOf(), "off");
}

TEST_F(StateSwitch, TemplateSwitchesReplaceTheTargetsOncePerTag)
{
    ASSERT_EQ(load(DefNode::templ("tpl-box", "core:object", {{"marker", "from-template"}})), "");
    build<CObject>(ui, "core:object", "slot", {});
    ASSERT_EQ(buildSwitch("sw", {{"target", "ui.slot"}},
                          {DefNode::object("ui:state-data", "list",
                                           {{"if", "ui.spectrum-type-bridge=1"}, {"state-tag", "ui:value-list-manual"}}),
                           DefNode::object("ui:state-data", "default", {{"state-tag", "tpl-box"}})}),
              "");
    auto* sw = at<CStateSwitch>("ui.sw");
    // Fetched only after the switch is built, because the slot made above has been replaced by
    // then. Each later change of tag likewise calls for a fresh lookup.
    CObject* slot = at<CObject>("ui.slot");
    ASSERT_NE(slot, nullptr);
    EXPECT_EQ(str(slot->getAttrString("marker")), "from-template") << "the first tag always recreates";
    EXPECT_EQ(str(sw->currentTag()), "tpl-box");

    set("type", 1);
    auto* list = at<CValueList>("ui.slot");
    ASSERT_NE(list, nullptr);
    set("type", 1.2);
    // 1.2 rounds to 1, so the same entry holds and the pointer must be unchanged.
    EXPECT_EQ(at<CValueList>("ui.slot"), list) << "the same tag again recreates nothing";
    set("type", 0);
    EXPECT_EQ(str(at<CObject>("ui.slot")->getAttrString("marker")), "from-template");
}

TEST_F(StateSwitch, ATemplateSwitchLeavesMissingTargetsAndItsOwnAncestorsAlone)
{
    // Without an "if" this is a default entry, so each switch below tries its replacement as soon
    // as it is built.
    const DefNode entry = DefNode::object("ui:state-data", "s", {{"state-tag", "core:object"}});
    EXPECT_EQ(buildSwitch("sw1", {{"target", "ui.nowhere"}}, {entry}), "State target 'ui.nowhere' does not exist.");

    CObject* box = build<CObject>(ui, "core:object", "box", {});
    // Replacing the box would destroy the switch inside it in the middle of its own work.
    EXPECT_EQ(buildSwitch("sw2", {{"target", "ui.box"}}, {entry}, box),
              "State target 'ui.box' cannot be replaced by the state switch inside it.");
    EXPECT_EQ(at<CObject>("ui.box"), box) << "not released";
    // "^" leads to the owner, and the error gives the resolved name: the check looks at the object
    // found, not at how the path was written.
    EXPECT_EQ(buildSwitch("sw3", {{"target", "^"}}, {entry}, box),
              "State target 'ui.box' cannot be replaced by the state switch inside it.");
}

}  // namespace
