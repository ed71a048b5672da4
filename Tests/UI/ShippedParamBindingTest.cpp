// The binding objects over the shipped parameters: an instance built from the "plugin"
// template as the wrapper builds it, an editor connected to it in process, and the bridges,
// group selector and a state switch as the editor's definitions declare them over those
// parameters.
#include <gtest/gtest.h>

#include "ShippedInstanceSupport.h"
#include "UI/CParamGroupSelector.h"
#include "UI/CStateSwitch.h"

using namespace qel;
using namespace qeltest;

namespace {

const char* const kType = "plugin.modMain.modVIRN.spectrum-params.type";

class ShippedParamBinding : public ShippedInstanceFixture {};

TEST_F(ShippedParamBinding, SwitchesAndTheGroupSelectorFollowTheShippedParameters)
{
    ASSERT_EQ(
        load({bridge("spectrum-type-bridge", kType),
              bridge("spectrum-secenable-bridge", "plugin.modMain.modVIRN.spectrum-params.sec-enable"),
              bridge("groupsel-bridge", "plugin.modMain.groupsel"),
              DefNode::object("ui:param-group-selector", "groupsel",
                              {{"interface-client", "ui.interface-client"}, {"group-index", "0"}},
                              {uiParam("ui-param-group", {{"bridge", "ui.groupsel-bridge"}})}),
              DefNode::object("core:object", "label", {}),
              DefNode::object("ui:state-switch", "type-switch", {{"group-selector", "ui.groupsel"}},
                              {DefNode::object("ui:state-data", "plain",
                                               {{"if", "ui.spectrum-type-bridge != 0 3 4 &&ui.spectrum-secenable-bridge == 0"},
                                                {"state-attrs", "title"},
                                                {"title", "single curve"},
                                                {"state-target", "ui.label"}}),
                               DefNode::object("ui:state-data", "default",
                                               {{"state-attrs", "title"}, {"title", "-"}, {"state-target", "ui.label"}})}),
              DefNode::object("uiptest:handler", "knob", {},
                              {uiParam("type", {{"bridge", "ui.spectrum-type-bridge"}, {"group-selector", "ui.groupsel"}})})}),
        "");
    poll();
    auto* selector = dynamic_cast<CParamGroupSelector*>(ui->findChild("groupsel"));
    ASSERT_NE(selector, nullptr);
    EXPECT_EQ(selector->getIndex(), 0);
    // Active bridges, so that no condition below holds on the zeros of an absent parameter.
    for (const char* name : {"spectrum-type-bridge", "spectrum-secenable-bridge", "groupsel-bridge"})
        EXPECT_TRUE(dynamic_cast<CParamBridge*>(ui->findChild(name))->hasInfo()) << name;
    EXPECT_EQ(attr("ui.label", "title"), "-");

    // Group 2 shows "Max" with no secondary curve; group 1 still the default "RT Avg".
    setOnAudioSide(kType, 1, 1);
    EXPECT_EQ(attr("ui.label", "title"), "-") << "the switch looks at the selected group";
    ASSERT_EQ(errorText(selector->setIndex(1)), "");
    poll();
    EXPECT_EQ(selector->getIndex(), 1);
    EXPECT_EQ(audioValue("plugin.modMain.groupsel", 0), 1);
    EXPECT_EQ(attr("ui.label", "title"), "single curve");
    setOnAudioSide("plugin.modMain.modVIRN.spectrum-params.sec-enable", 1, 1);
    EXPECT_EQ(attr("ui.label", "title"), "-");
    setOnAudioSide("plugin.modMain.modVIRN.spectrum-params.sec-enable", 1, 0);
    EXPECT_EQ(attr("ui.label", "title"), "single curve");

    // A control following the selector edits group 2, titled with the shipped group name.
    CUIParam* type = dynamic_cast<CHandlerProbe*>(ui->findChild("knob"))->param("type");
    ASSERT_NE(type, nullptr);
    EXPECT_EQ(type->group(), 1);
    type->beginChange(false, -1, nullptr, false);
    ASSERT_EQ(errorText(type->setValue(0, -1, CUIParamValue{{3, 0, 0, 0}})), "");
    type->endChange();
    poll();
    EXPECT_EQ(audioValue(kType, 1), 3);
    EXPECT_EQ(audioValue(kType, 0), 0);
    ASSERT_GT(client->undoTitles().count(), 0);
    EXPECT_EQ(str(client->undoTitles()[client->undoTitles().count() - 1]), "Spectrum type change (2)");
    EXPECT_EQ(attr("ui.label", "title"), "-") << "RT Max is one of 0 3 4";
}

}  // namespace
