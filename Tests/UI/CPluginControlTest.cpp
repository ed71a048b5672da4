// The plug-in control object against a real instance: the A/B exchange and copy through the
// master registry's shadow preset, the reset to the user's default preset read from the local
// store (and read again when it is saved), and nothing sent while no registry is listened to.
#include <gtest/gtest.h>

#include "../Core/TestEventBridge.h"
#include "Core/CAppData.h"
#include "UI/CPluginControl.h"
#include "UIParamTestSupport.h"

using namespace qel;
using namespace qeltest;

namespace {

class PluginControl : public UIParamFixture {
protected:
    CPluginControl* control(const char* name, const char* registry)
    {
        EXPECT_EQ(load(DefNode::object("ui:plugin-control", name,
                                       {{"interface-client", "ui.interface-client"}, {"param-registry", registry}})),
                  "");
        return at<CPluginControl>(std::string("ui.") + name);
    }
    std::string run(CObject* o, const char* event) { return errorText(o->runEvent(CString(event))); }
    int drain() { return static_cast<CTestBridgeObject*>(ui)->bridge().drain(); }
    // The user's default preset as the preset manager stores it.
    static void storeDefault(const std::vector<uint8_t>& stream)
    {
        CByteBuffer bytes;
        bytes.assignBytes(stream.data(), int(stream.size()));
        ASSERT_EQ(errorText(CAppData::local()->save(CString(CPluginControl::kItemName), bytes, nullptr,
                                                    CAudioPreset::kBlockId)),
                  "");
    }
};

}  // namespace

TEST_F(PluginControl, ABExchangesAndCopiesTheLiveValuesWithTheShadowPreset)
{
    CPluginControl* c = control("plugin-control", "plugin.param-registry");
    ASSERT_NE(c, nullptr);
    EXPECT_NE(c->registryListenId(), -1);
    EXPECT_FALSE(c->hasDefaultPreset());
    setNum("gain", 1);
    ASSERT_EQ(run(c, "on-ab"), "");
    EXPECT_EQ(num("gain"), 1.0) << "the first exchange makes the shadow from the live values";
    setNum("gain", 2);
    ASSERT_EQ(run(c, "on-ab"), "");
    EXPECT_EQ(num("gain"), 1.0);
    ASSERT_EQ(run(c, "on-ab"), "");
    EXPECT_EQ(num("gain"), 2.0);
    ASSERT_EQ(run(c, "on-copy"), "");
    setNum("gain", 3);
    ASSERT_EQ(run(c, "on-ab"), "");
    EXPECT_EQ(num("gain"), 2.0) << "the copy put 2 into the other slot";

    // Without a registry nothing is sent.
    CPluginControl* idle = control("idle", "");
    EXPECT_EQ(idle->registryListenId(), -1);
    setNum("gain", 7);
    for (const char* event : {"on-ab", "on-copy", "on-reset"}) ASSERT_EQ(run(idle, event), "") << event;
    EXPECT_EQ(num("gain"), 7.0);

    const int listeners = client->registryListenerCount();
    c->release();
    EXPECT_EQ(client->registryListenerCount(), listeners - 1) << "it stops listening when it goes";
}

TEST_F(PluginControl, TheStoredDefaultPresetIsSentAndFollowed)
{
    auto home = makePreset(std::string(kMasterId) + ":Home", {{"gain", numBlock({-9})}});
    storeDefault(presetStream(*home));
    CPluginControl* c = control("plugin-control", "plugin.param-registry");
    ASSERT_TRUE(c->hasDefaultPreset());
    EXPECT_EQ(str(c->defaultPreset().name), "Kvrn:Home");
    setNum("gain", 2);
    ASSERT_EQ(run(c, "on-reset"), "");
    EXPECT_EQ(num("gain"), -9.0) << "the audio side had the default preset";

    // A preset saved later (the preset manager, another instance) is read again and sent.
    auto away = makePreset(std::string(kMasterId) + ":Away", {{"gain", numBlock({4})}});
    storeDefault(presetStream(*away));
    EXPECT_GE(drain(), 1);
    EXPECT_EQ(str(c->defaultPreset().name), "Kvrn:Away");
    ASSERT_EQ(run(c, "on-reset"), "");
    EXPECT_EQ(num("gain"), 4.0);

    // An item that cannot be read keeps the preset there was.
    storeDefault({7, 7, 7});
    drain();
    EXPECT_TRUE(c->hasDefaultPreset());
    EXPECT_EQ(str(c->defaultPreset().name), "Kvrn:Away");
    setNum("gain", 0);
    ASSERT_EQ(run(c, "on-reset"), "");
    EXPECT_EQ(num("gain"), 4.0);
}
