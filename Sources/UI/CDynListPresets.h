// The items of a quick preset popup ("ui:dynlist-presets"): in banks mode the Session Bank
// (the host's programs, current one marked), the Factory ROM and every user bank, each
// opening its presets; in flat mode the presets of the first bank of one store item, a
// separator and those of a second item. Choosing one sends "set-current-program",
// "activate-factory-preset" or "activate-preset". Follows one registry and the store items.
// UI thread; the store listeners only post.
#pragma once

#include "Audio/CAudioPresetBankList.h"
#include "Audio/CParamInterfaceRegistryListener.h"
#include "Core/CTarget.h"
#include "UI/CDynListObject.h"
#include "UI/CUserBankStore.h"

namespace qel {

class CAudioInterfaceClient;

class CDynListPresets : public CDynListObject, public CParamInterfaceRegistryListener {
public:
    using CDynListObject::operator new;
    using CDynListObject::operator delete;

    // Banks mode: list 0 the top list, 1 the Session Bank, 2 the Factory ROM, 3 + k user bank k.
    static constexpr int32_t kTopList = 0;
    static constexpr int32_t kSessionList = 1;
    static constexpr int32_t kFactoryList = 2;
    static constexpr int32_t kFirstUserList = 3;

    CDynListPresets();
    ~CDynListPresets() override;

    CError* init() override;
    CError* initChilds() override;
    void uninit() override;
    static void registerHandlers(CClassInfo* info);

    void onRegistryListen() override {}
    void onRegistryUpdate(bool factory, const CString& registryId, const CStringArray& names, int32_t current) override;
    int32_t getSelectedItem(int32_t listId) override;
    int32_t getChildListId(int32_t parentListId, int32_t parentItem) override;
    void getItems(int32_t listId, CStringArray& texts) override;

    virtual CError* onActivatePreset(CAttrMap& params);
    virtual CError* onSharedBanksUpdate();

    int32_t listenId() const { return m_listenId; }
    const CAudioPresetBankList& banks() const { return m_banks; }
    const CAudioPresetBankList& userBanks() const { return m_userBanks; }

private:
    CAudioInterfaceClient* listeningClient();
    // Reads an item into `list`; announces the new items after a whole read.
    CError* loadBanks(const CString& itemName, CAudioPresetBankList& list);
    void listPresets(int32_t listId, const CAudioPresetBank* bank, CStringArray& texts);
    void activate(const CAudioPreset* preset);

    int32_t m_listenId = -1;
    int32_t m_currentProgram = -1;
    CStringArray m_factoryNames;
    CStringArray m_programNames;
    CTarget<CAudioInterfaceClient*> m_client;
    bool m_isCheckRoutingCompat = false;
    bool m_isGlobalData = false;
    bool m_isMidSide = false;
    bool m_isSidechain = false;
    bool m_isShowBanks = false;
    CAudioPresetBankList m_banks;
    CAudioPresetBankList m_userBanks;
    CUserBankStore::CListener m_storeListener;
    CUserBankStore::CListener m_userStoreListener;
    CString m_storeName;
    CString m_userStoreName;
};

}  // namespace qel
