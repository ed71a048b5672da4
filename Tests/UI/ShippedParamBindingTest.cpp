// The binding objects over the shipped parameters: an instance built from the "plugin"
// template as the wrapper builds it, an editor connected to it in process, and the bridges,
// group selector and a state switch as the editor's definitions declare them over those
// parameters.
#include <gtest/gtest.h>

#include "../Core/AppDataTestSupport.h"
#include "../Core/CObjectTestSupport.h"
#include "Audio/CAudioParamCollector.h"
#include "Audio/CAudioParamEntry.h"
#include "Audio/CAudioParamLock.h"
#include "Core/CAppData.h"
#include "Core/CApplication.h"
#include "Core/CMemoryReader.h"
#include "UI/CParamGroupSelector.h"
#include "UI/CStateSwitch.h"
#include "UIParamTestSupport.h"

using namespace qel;
using namespace qeltest;

namespace {

const char* const kType = "plugin.modMain.modVIRN.spectrum-params.type";

class ShippedParamBinding : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Fixtures of earlier tests in this process may have left their own shared root (or
        // none) in place: this test reads the shipped one.
        const CStartRecord& start = startUIApplication();
        ASSERT_NE(start.shared, nullptr);
        previousShared = CObject::sharedRoot();
        CObject::setSharedRoot(start.shared);
        registerUIParamTestTypes();
        registerTestTypes();
        sandbox.setUp();
        CError* e = CAppData::initProcess();
        ASSERT_EQ(e, nullptr) << errorText(e);
        ASSERT_EQ(errorText(CApplication::initRootObject(&root, "")), "");
        const CString& tag = CObject::sharedRoot()->findObject("audio")->getAttrString("plugin-tag");
        CObject* plugin = nullptr;
        ASSERT_EQ(errorText(root->createChild(&plugin, tag, "plugin", true, nullptr, nullptr)), "");
        collector = dynamic_cast<CAudioParamCollector*>(root->findObject("plugin.param-collector"));
        ASSERT_NE(collector, nullptr);
        collector->bindParams();
        ASSERT_EQ(errorText(root->createChild(&ui, CString("objtest:bridge"), CString("ui"), false, nullptr, nullptr)), "");
        ASSERT_EQ(load({DefNode::object("other:param-interface-client-connector-uni", "interface-client-connector",
                                        {{"base-connector", "plugin.interface-base-connector"}}),
                        DefNode::object("audio:interface-client", "interface-client",
                                        {{"client-connector", "^interface-client-connector"},
                                         {"group-names-param", "plugin.modMain.io-params.group-names"}})}),
                  "");
        client = dynamic_cast<CAudioInterfaceClient*>(ui->findChild("interface-client"));
        connector = dynamic_cast<CParamInterfaceClientConnectorUni*>(ui->findChild("interface-client-connector"));
        ASSERT_NE(client, nullptr);
        ASSERT_NE(connector, nullptr);
    }
    void TearDown() override
    {
        if (root) root->release();
        CAppData::releaseProcess();
        sandbox.tearDown();
        CObject::setSharedRoot(previousShared);
    }
    CObject* previousShared = nullptr;

    std::string load(std::vector<DefNode> nodes)
    {
        const std::vector<uint8_t> bytes = DefinitionWriter::compile(DefNode::object("", "", {}, std::move(nodes)));
        CMemoryReader reader(bytes.data(), int32_t(bytes.size()));
        return errorText(ui->loadXMLDataStream(&reader, "shipped-ui.xml", false));
    }
    static DefNode bridge(const char* name, const char* param)
    {
        return DefNode::object("ui:param-bridge", name, {{"interface-client", "ui.interface-client"}, {"param", param}});
    }
    // A value the audio side sets itself (the host, a preset), told to the editor at the next poll.
    void setOnAudioSide(const char* name, int32_t group, double value)
    {
        CAudioParamEntry* entry = collector->getParam(CString(name));
        ASSERT_NE(entry, nullptr) << name;
        CAudioParamLayout layout;
        {
            CAudioParamLock lock(entry, nullptr);
            layout = entry->values().layout();
        }
        std::vector<double> v{value};
        entry->setValue(changeOf(group, 0, v, layout), nullptr, {});
        poll();
    }
    double audioValue(const char* name, int32_t group)
    {
        CAudioParamEntry* entry = collector->getParam(CString(name));
        CAudioParamLock lock(entry, nullptr);
        const CAudioParamStorage& v = entry->values();
        if (!v.hasLayout || group >= v.groupCount || v.elementCount(group) < 1) return -1;
        return v.value(group, 0);
    }
    void poll() { EXPECT_EQ(errorText(connector->poll()), ""); }
    std::string attr(const char* path, const char* name)
    {
        CObject* o = root->findObject(CString(path));
        return o ? str(o->getAttrString(name)) : "(no object)";
    }

    CAppDataSandbox sandbox;
    CObject* root = nullptr;
    CObject* ui = nullptr;
    CAudioParamCollector* collector = nullptr;
    CAudioInterfaceClient* client = nullptr;
    CParamInterfaceClientConnectorUni* connector = nullptr;
};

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
