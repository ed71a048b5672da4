// The preset list source against a real instance and store items of the test's own: banks
// mode lists the fixed entries and the user banks with their presets, flat mode joins two
// items with a separator, presets stored for another routing are marked and disabled at the
// place they take, a choice activates the preset on the audio side, and a save of the item
// by another writer is followed once the posted update runs.
#include <gtest/gtest.h>

#include "PresetTestSupport.h"
#include "UI/CDynListPresets.h"

using namespace qel;
using namespace qeltest;

namespace {

class DynListPresets : public PresetStoreFixture {
protected:
    CDynListPresets* list(const char* name, Attrs attrs)
    {
        attrs.insert(attrs.begin(), {"interface-client", "ui.interface-client"});
        EXPECT_EQ(load(DefNode::object("ui:dynlist-presets", name, attrs)), "");
        return at<CDynListPresets>(std::string("ui.") + name);
    }
    std::vector<std::string> items(CDynListPresets* l, int32_t listId)
    {
        CStringArray texts;
        l->clearCache(listId);
        l->getItems(listId, texts);
        std::vector<std::string> out;
        for (int i = 0; i < texts.count(); ++i)
            out.push_back((CDynList::getCachedItemFlag(l, listId, i) ? "-" : "") + str(texts[i]));
        return out;
    }
    std::string choose(CDynListPresets* l, int32_t listId, int32_t index)
    {
        CAttrMap params;
        params.setInt("list-id", listId);
        params.setInt("index", index);
        std::string e = errorText(l->runEvent(CString("activate-preset"), params));
        editor.poll();
        return e;
    }
};

}  // namespace

TEST_F(DynListPresets, BanksModeListsTheFixedEntriesAndTheUserBanksAndActivatesAChoice)
{
    const std::string banks = item("dlp-banks");
    storeBanks(banks, {{"Mine", {"One", "Two", "Other:Three"}}, {"Empty", {}}});
    CDynListPresets* l = list("presets", {{"param-registry", "plugin.param-registry"},
                                          {"store-name", banks},
                                          {"is-show-banks", "true"}});
    ASSERT_NE(l, nullptr);
    EXPECT_NE(l->listenId(), -1);
    EXPECT_EQ(items(l, 0), (std::vector<std::string>{"Session Bank", "Factory ROM", "Mine", "Empty"}));
    EXPECT_EQ(items(l, 3), (std::vector<std::string>{"One", "Two", "Three"})) << "the text after the first colon";
    EXPECT_EQ(items(l, 4), (std::vector<std::string>{}));
    EXPECT_EQ(items(l, 9), (std::vector<std::string>{"-Invalid list identifier 9"}));
    EXPECT_EQ(l->getChildListId(-1, 0), 0);
    EXPECT_EQ(l->getChildListId(0, 2), 3) << "a user bank opens its presets";
    EXPECT_EQ(l->getChildListId(3, 0), -1);

    setNum("gain", 0);
    ASSERT_EQ(choose(l, 3, 1), "");
    EXPECT_EQ(num("gain"), 2.0) << "the second preset's value reached the audio side";
    for (auto [listId, index] : {std::pair{3, 7}, {3, -1}, {4, 0}, {9, 0}}) {
        setNum("gain", 0);
        ASSERT_EQ(choose(l, listId, index), "");
        EXPECT_EQ(num("gain"), 0.0) << "list " << listId << " item " << index << " names no preset";
    }

    // Another writer saves the item: the list follows once the posted update runs.
    storeBanks(banks, {{"Renamed", {"Solo"}}});
    EXPECT_EQ(items(l, 0).size(), 4u);
    EXPECT_GE(drainPosts(), 1);
    EXPECT_EQ(items(l, 0), (std::vector<std::string>{"Session Bank", "Factory ROM", "Renamed"}));

    // Without a registry the fixed entries list nothing and a choice is ignored.
    CDynListPresets* idle = list("idle", {{"store-name", banks}, {"is-show-banks", "true"}});
    EXPECT_EQ(idle->listenId(), -1);
    EXPECT_TRUE(items(idle, 1).empty());
    setNum("gain", 0);
    ASSERT_EQ(choose(idle, 3, 0), "");
    EXPECT_EQ(num("gain"), 0.0);
}

TEST_F(DynListPresets, FlatModeJoinsTwoItemsAndMarksPresetsOfAnotherRoutingWhereTheyStand)
{
    const std::string system = item("dlp-sys", true);
    const std::string user = item("dlp-user", true);
    storeBanks(system, {{"Sys", {"A", "B"}}, {"Second bank is not shown", {"X"}}}, true);
    storeBanks(user, {{"User", {}}}, true);
    CDynListPresets* l = list("flat", {{"param-registry", "plugin.param-registry"},
                                       {"store-name", system},
                                       {"store-name-user", user},
                                       {"is-global-data", "true"},
                                       {"is-check-routing-compatibility", "true"}});
    EXPECT_EQ(items(l, 0), (std::vector<std::string>{"A", "B"})) << "an empty first user bank adds no separator";

    // A user preset stored with side-chain routing, which this list's routing lacks.
    CAudioPresetBankList list2;
    CAudioPresetBank* bank = list2.addBank();
    bank->addPreset()->name = CString("Kvrn:Plain");
    bank->preset(0)->setValue("gain", numBlock({7}));
    CAudioPreset* routed = bank->addPreset();
    routed->name = CString("Kvrn:Routed");
    routed->setValue("sidechain-mute", numBlock({1}));
    ASSERT_EQ(errorText(CUserBankStore::save(CUserBankStore::storeFor(true), CString(user.c_str()), list2, nullptr)), "");
    drainPosts();
    EXPECT_EQ(items(l, 0), (std::vector<std::string>{"A", "B", CDynList::kSeparatorItem, "Plain", "-(n/a) Routed"}));

    setNum("gain", 0);
    ASSERT_EQ(choose(l, 0, 3), "");
    EXPECT_EQ(num("gain"), 7.0) << "index 3 is the first preset of the second part";
    ASSERT_EQ(choose(l, 0, 1), "");
    EXPECT_EQ(num("gain"), 2.0);
    setNum("gain", 0);
    ASSERT_EQ(choose(l, 0, 2), "");
    EXPECT_EQ(num("gain"), 0.0) << "the separator chooses nothing";
}
