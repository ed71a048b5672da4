// Shared pieces of the preset management tests: user bank store items written under names
// of the test's own (removed afterwards), presets of the master registry with a gain value,
// and the editor's posted events delivered.
#pragma once

#include <gtest/gtest.h>

#include <unistd.h>

#include <string>
#include <vector>

#include "../Core/AppDataTestSupport.h"
#include "../Core/TestEventBridge.h"
#include "Audio/CAudioPresetBankList.h"
#include "Core/CAppData.h"
#include "Core/CSystem.h"
#include "UI/CUserBankStore.h"
#include "Controls/EditorControlsSupport.h"
#include "UIParamTestSupport.h"

namespace qeltest {

// A bank of presets "<id>:<name>" whose "gain" is 1, 2, 3 ... in order.
struct BankDef {
    std::string name;
    std::vector<std::string> presets;
};

class PresetStoreFixture : public CEditorControlsFixture {
protected:
    void SetUp() override
    {
        CEditorControlsFixture::SetUp();
        sandbox.setUp();
        ASSERT_EQ(errorText(qel::CAppData::initProcess()), "");
    }
    void TearDown() override
    {
        CEditorControlsFixture::TearDown();
        qel::CAppData::releaseProcess();
        sandbox.tearDown();
    }
    // The settings tree is the test's own: any name will do.
    static std::string item(const char* base, bool = false) { return base; }
    static void storeBanks(const std::string& itemName, const std::vector<BankDef>& banks, bool global = false,
                           const char* id = "Kvrn")
    {
        qel::CAudioPresetBankList list;
        for (const BankDef& def : banks) {
            qel::CAudioPresetBank* bank = list.addBank();
            bank->name = qel::CString(def.name.c_str());
            int value = 1;
            for (const std::string& p : def.presets) {
                qel::CAudioPreset* preset = bank->addPreset();
                preset->name = qel::CString((p.find(':') == std::string::npos ? std::string(id) + ":" + p : p).c_str());
                preset->setValue("gain", numBlock({double(value++)}));
            }
        }
        ASSERT_EQ(errorText(qel::CUserBankStore::save(qel::CUserBankStore::storeFor(global),
                                                      qel::CString(itemName.c_str()), list, nullptr)),
                  "");
    }
    // Delivers what the editor's bridge holds (the store's posted updates among them).
    int drainPosts() { return drain(); }
    static std::vector<std::string> strings(const qel::CStringArray& a)
    {
        std::vector<std::string> out;
        for (int i = 0; i < a.count(); ++i) out.push_back(str(a[i]));
        return out;
    }

    CAppDataSandbox sandbox;
};

}  // namespace qeltest
