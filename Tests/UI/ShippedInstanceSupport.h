// Fixture of the tests over the shipped parameters: an instance built from the shipped
// "plugin" template as the wrapper builds it (with the shipped shared tree: converters,
// filter generators), and an editor root "ui" connected to it in process. Definitions are
// loaded under "ui"; values the audio side sets reach the editor at the next poll.
#pragma once

#include <gtest/gtest.h>

#include "../Core/AppDataTestSupport.h"
#include "../Core/CObjectTestSupport.h"
#include "Audio/CAudioParamCollector.h"
#include "Audio/CAudioParamEntry.h"
#include "Audio/CAudioParamLock.h"
#include "Core/CAppData.h"
#include "Core/CApplication.h"
#include "Core/CMemoryReader.h"
#include "UIParamTestSupport.h"

namespace qeltest {

using namespace qel;

class ShippedInstanceFixture : public ::testing::Test {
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

}  // namespace qeltest
