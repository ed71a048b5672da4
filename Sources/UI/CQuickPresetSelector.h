// The quick preset selector ("ui:quick-preset-selector"): a button whose caption is the
// current preset's name (its "ui-param-title" child parameter), whose popup lists the first
// bank of the item "store-name", a separator and the first bank of "store-name-user" (the
// list is its "item-list", a flat "ui:dynlist-presets" over the same items), whose wheel and
// extra buttons step through that list, and which loads a preset file and activates it or
// saves the current state to one ("load-preset", "save-preset") through the file dialogs.
// UI thread; the store listeners only post.
#pragma once

#include "Audio/CAudioPresetBankList.h"
#include "Audio/CParamInterfaceRegistryListener.h"
#include "Core/CTarget.h"
#include "UI/CUserBankStore.h"
#include "UI/Controls/CButton.h"

namespace qel {

class CAudioInterfaceClient;
class CUIParam;

class CQuickPresetSelector : public CButton, public CParamInterfaceRegistryListener {
public:
    using CButton::operator new;
    using CButton::operator delete;

    CQuickPresetSelector();
    ~CQuickPresetSelector() override;

    CError* init() override;
    CError* initChilds() override;
    void uninit() override;
    static void registerHandlers(CClassInfo* info);

    CError* onPopupResult(CAttrMap& params) override;
    CError* onIndexedUIParamUpdate(const CUpdate& update) override;
    // Steps through the combined list from the current name, wrapping at both ends.
    CError* stepSelectedItem(int32_t step, bool combine) override;

    void onRegistryListen() override {}
    CError* onPresetData(int32_t requestId, const CAudioPreset& preset) override;

    virtual CError* attrForcedTitle(CAttrValue& value);
    virtual CError* onLoadPreset();
    virtual CError* performLoadPreset(CAttrMap& params);
    virtual CError* performSavePreset(CAttrMap& params);
    virtual CError* onSavePreset();
    virtual CError* onSharedBanksUpdate();

    int32_t listenId() const { return m_listenId; }
    const CStringArray& presetNames() const { return m_presetNames; }
    const CStringArray& userPresetNames() const { return m_userPresetNames; }
    int32_t pendingSaveCount() const { return m_pendingSaves.count(); }
    int32_t requestCounter() const { return m_requestCounter; }
    int32_t lastIndex() const { return m_lastIndex; }

private:
    // The title parameter while it can be used; null otherwise.
    CUIParam* titleParam();
    CError* updateTitle();
    CError* loadBanks(const CString& itemName, CAudioPresetBankList& list, CStringArray& names, bool forced);
    CError* openFileDialog(int32_t mode, const char* resultEvent, const CString& fileName);
    CAudioInterfaceClient* listeningClient();

    CMap<int32_t, CString> m_pendingSaves;  // request id -> file path
    int32_t m_listenId = -1;
    CTarget<CAudioInterfaceClient*> m_client;
    bool m_isGlobalData = false;
    int32_t m_requestCounter = 1;
    CStringArray m_presetNames;
    CStringArray m_userPresetNames;
    CAudioPresetBankList m_banks;
    CAudioPresetBankList m_userBanks;
    CUserBankStore::CListener m_storeListener;
    CUserBankStore::CListener m_userStoreListener;
    int32_t m_titleSlot = -1;
    int32_t m_lastIndex = -1;
};

}  // namespace qel
