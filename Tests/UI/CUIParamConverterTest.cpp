// The UI parameter converter against a real instance: a parameter's value written into
// another object's attribute, rounded or not, shifted, negative results skipped on request.
#include <gtest/gtest.h>

#include <string>

#include "UIParamTestSupport.h"

using namespace qel;
using namespace qeltest;

namespace {

// The first test sets a parameter, loads a converter that writes into an attribute of a sink
// object and compares the result with a table; the converters stay loaded, so one last change
// passes through them together. The second test checks the errors for an empty and an unknown
// target.
class UIParamConverter : public UIParamFixture {};

TEST_F(UIParamConverter, WritesTheValueIntoTheTargetsAttribute)
{
    bridgeTo("single");
    CObject* sink = build<CObject>(ui, "core:object", "sink", {});
    // Halves round away from zero. The negative check looks at the shifted result: 0 - 1 = -1 is
    // skipped although the value itself is 0. In the last case -2.25 + 0.5 = -1.75 is written
    // despite is-ignore-negative, because is-integer is not set.
    const struct {
        const char* name;
        double value;
        Attrs attrs;
        const char* written;  // as a number; "" when nothing is written
    } kCases[] = {
        {"halves up", 2.5, {{"is-integer", "true"}, {"incr", "0"}}, "3"},
        {"halves down", -2.5, {{"is-integer", "true"}, {"incr", "0"}}, "-3"},
        {"shifted", 4, {{"is-integer", "true"}, {"incr", "2"}}, "6"},
        {"negative skipped", 0, {{"is-integer", "true"}, {"incr", "-1"}, {"is-ignore-negative", "true"}}, ""},
        {"negative kept", 0, {{"is-integer", "true"}, {"incr", "-1"}}, "-1"},
        {"a number as it is", -2.25, {{"incr", "0.5"}, {"is-ignore-negative", "true"}}, "-1.75"},
    };
    int n = 0;
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        CAudioParamLayout single = layoutOf(1);
        single.isSingleGroup = true;
        std::vector<double> v{c.value};
        param("single")->setValue(changeOf(0, 0, v, single), nullptr, {});
        // The change is delivered before this case's converter exists, so what is read below comes
        // from the update made while it loads.
        editor.poll();
        // Each converter writes an attribute of its own: the order in which several
        // converters of one parameter hear a change is not defined.
        const std::string out = "out" + std::to_string(n);
        // A known empty start, which the skipped case must leave as it is.
        ASSERT_EQ(errorText(sink->setAttr(out.c_str(), "", true)), "");
        Attrs attrs = c.attrs;
        attrs.push_back({"target", "ui.sink"});
        attrs.push_back({"attr", out});
        // n advances only after out is built, so cvt2 writes out2.
        const std::string name = "cvt" + std::to_string(n++);
        ASSERT_EQ(load(DefNode::object("ui:ui-param-converter", name, attrs, {uiParam("p", {{"bridge", "ui.single-bridge"}})})),
                  "");
        if (*c.written)
            EXPECT_EQ(sink->getAttrDouble(out.c_str()), std::stod(c.written));
        else
            EXPECT_EQ(str(sink->getAttrString(out.c_str())), "");
    }

    // Later changes follow.
    CAudioParamLayout single = layoutOf(1);
    single.isSingleGroup = true;
    std::vector<double> v{7.4};
    param("single")->setValue(changeOf(0, 0, v, single), nullptr, {});
    editor.poll();
    // From 7.4, out0 gets 7, out2 gets 9 with its incr of 2, and out3, skipped before, gets 6.
    // out5 does not round: 7.4 + 0.5 = 7.9.
    EXPECT_EQ(sink->getAttrDouble("out0"), 7);
    EXPECT_EQ(sink->getAttrDouble("out2"), 9);
    EXPECT_EQ(sink->getAttrDouble("out3"), 6) << "not negative: written";
    EXPECT_DOUBLE_EQ(sink->getAttrDouble("out5"), 7.9);
}

TEST_F(UIParamConverter, AMissingTargetFailsEveryUpdate)
{
    // With the bridge in place, the target is what fails, and load returns that error.
    bridgeTo("single");
    EXPECT_EQ(load(DefNode::object("ui:ui-param-converter", "c", {{"attr", "out"}},
                                   {uiParam("p", {{"bridge", "ui.single-bridge"}})})),
              "Object name attribute 'target' cannot be empty.");
    EXPECT_EQ(load(DefNode::object("ui:ui-param-converter", "d", {{"attr", "out"}, {"target", "ui.nowhere"}},
                                   {uiParam("p", {{"bridge", "ui.single-bridge"}})})),
              "Name attribute 'target' refers to a non-existent object 'ui.nowhere' ('ui.nowhere')");
}

}  // namespace
