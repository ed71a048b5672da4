// The quick preset selector against a real instance: its two store items give the names of
// the combined list and are followed after another writer saves them, a save through the
// file answer writes the registry's current state as a preset file the preset reader takes,
// also when the selector goes before the registry's reply, a load activates the file's preset,
// and without its title parameter a choice is refused with a message while the caption falls
// back to the forced title.
#include <gtest/gtest.h>

#include "PresetTestSupport.h"
#include "UI/CQuickPresetSelector.h"

using namespace qel;
using namespace qeltest;

namespace {

class QuickPresetSelector : public PresetStoreFixture {
protected:
    void SetUp() override
    {
        PresetStoreFixture::SetUp();
        char tmpl[] = "/tmp/qel-quickpreset-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        files = std::string(tmpl) + "/";
    }
    void TearDown() override
    {
        std::system(("rm -rf '" + files + "'").c_str());
        PresetStoreFixture::TearDown();
    }
    CQuickPresetSelector* selector()
    {
        EXPECT_EQ(load(DefNode::object("ui:view", "main", {{"is-root-view", "true"}, {"window", "ui.win"}},
                                       {DefNode::object("ui:quick-preset-selector", "quick",
                                       {{"interface-client", "ui.interface-client"},
                                        {"param-registry", "plugin.param-registry"},
                                        {"store-name", "sys-presets"},
                                        {"store-name-user", "user-presets"},
                                        {"is-global-data", "true"},
                                        {"forced-title", "Custom"},
                                        {"preset-file-ext", "cpf"},
                                        {"preset-file-descr", "Compressed preset files"}})})),
                  "");
        editor.poll();
        return at<CQuickPresetSelector>("ui.main.quick");
    }
    std::string answer(CQuickPresetSelector* s, const char* event, const std::string& name)
    {
        CAttrMap params;
        params.setText("path", CString(files.c_str()));
        params.setText("filename", CString(name.c_str()));
        std::string e = errorText(s->runEvent(CString(event), params));
        editor.poll();
        return e;
    }

    std::string files;
};

}  // namespace

TEST_F(QuickPresetSelector, TheStoreItemsGiveTheCombinedListAndAreFollowed)
{
    storeBanks("sys-presets", {{"Sys", {"Flat", "Tilt"}}}, true);
    CQuickPresetSelector* s = selector();
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(strings(s->presetNames()), (std::vector<std::string>{"Flat", "Tilt"}));
    EXPECT_TRUE(s->userPresetNames().count() == 0);
    EXPECT_EQ(s->getAttrString("title"), "Custom") << "without its title parameter the caption is the forced title";

    storeBanks("user-presets", {{"Mine", {"Kvrn:My one"}}}, true);
    EXPECT_GE(drainPosts(), 1);
    EXPECT_EQ(strings(s->userPresetNames()), (std::vector<std::string>{"My one"}));

    CAttrMap choice;
    choice.setInt("index", 0);
    EXPECT_EQ(errorText(s->runEvent(CString("popup-result"), choice)), "No 'title' parameter.");
}

TEST_F(QuickPresetSelector, ASaveWritesTheCurrentStateAndALoadActivatesIt)
{
    CQuickPresetSelector* s = selector();
    ASSERT_NE(s->listenId(), -1);
    setNum("gain", 6);
    ASSERT_EQ(answer(s, "perform-save-preset", ""), "");
    EXPECT_EQ(s->requestCounter(), 1) << "a cancelled dialog files nothing";
    ASSERT_EQ(answer(s, "perform-save-preset", "state.cpf"), "");
    editor.poll();
    EXPECT_EQ(s->pendingSaveCount(), 0);

    CAudioPreset read;
    ASSERT_EQ(errorText(read.loadFile(CString((files + "state.cpf").c_str()))), "");
    EXPECT_EQ(str(read.name).rfind("Kvrn:", 0), 0u) << str(read.name);
    EXPECT_NE(read.findValue("gain"), nullptr);

    setNum("gain", 1);
    ASSERT_EQ(answer(s, "perform-load-preset", "state.cpf"), "");
    EXPECT_EQ(num("gain"), 6.0);
    EXPECT_NE(answer(s, "perform-load-preset", "missing.cpf"), "") << "an unreadable file is an error";
    EXPECT_EQ(num("gain"), 6.0);
}

// A save whose file waits for the registry's reply when the editor goes is written all the same:
// the reply is taken as the selector goes.
TEST_F(QuickPresetSelector, ASaveWaitingForTheRegistryIsWrittenWhenTheSelectorGoes)
{
    CQuickPresetSelector* s = selector();
    ASSERT_NE(s->listenId(), -1);
    CAttrMap params;
    params.setText("path", CString(files.c_str()));
    params.setText("filename", CString("going.cpf"));
    ASSERT_EQ(errorText(s->runEvent(CString("perform-save-preset"), params)), "");
    EXPECT_EQ(s->pendingSaveCount(), 1) << "the file waits for the registry's reply";
    at<CObject>("ui.main")->release();
    CAudioPreset read;
    EXPECT_EQ(errorText(read.loadFile(CString((files + "going.cpf").c_str()))), "");
    EXPECT_EQ(str(read.name).rfind("Kvrn:", 0), 0u) << str(read.name);
}
