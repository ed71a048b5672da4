// The preset manager window ("ui:preset-manager"): a bank list ("Session Bank", "Factory ROM",
// then the user banks of one store item) beside the preset list of the selected bank, with
// the commands that activate, add, replace, rename, sort and delete presets and banks, set
// the default preset, and import and export preset and bank files through the file dialogs.
// Host programs and factory presets are the registry's, reached through the interface
// client; user banks are kept whole in the user bank store. UI thread; the store listener
// only posts.
#pragma once

#include "Audio/CAudioPresetBankList.h"
#include "Audio/CParamInterfaceRegistryListener.h"
#include "Core/CTarget.h"
#include "UI/CUserBankStore.h"
#include "UI/Controls/CWinDrag.h"

namespace qel {

class CAudioInterfaceClient;
class CParamGroupSelector;
class CTextView;
class CView;
class CValueList;

class CPresetManager : public CWinDrag, public CParamInterfaceRegistryListener {
public:
    using CWinDrag::operator new;
    using CWinDrag::operator delete;

    // A registry request waiting for its reply.
    struct PresetRequest {
        bool savePresetToFile = false;
        bool saveBankToFile = false;
        bool intoUserBank = false;
        bool insert = false;
        bool replace = false;
        bool setDefault = false;
        CString filePath;
        int32_t bankIndex = 0;
    };

    enum CButtonIndex : int32_t {
        kBankAdd,
        kBankDelete,
        kBankLoad,
        kBankSave,
        kPresetAdd,
        kPresetDelete,
        kPresetReplace,
        kPresetLoad,
        kPresetSave,
        kPresetActivate,
        kPresetSetDefault,
        kButtonCount
    };

    static constexpr const char* kSelectionItem = "preset-manager-selection";
    static constexpr const char* kDefaultPresetItem = "default-preset";

    CPresetManager();
    ~CPresetManager() override;

    CError* init() override;
    CError* initChilds() override;
    void uninit() override;
    static void registerHandlers(CClassInfo* info);

    // ---- Registry listener --------------------------------------------------------------------
    void onRegistryListen() override {}
    void onRegistryUpdate(bool factory, const CString& registryId, const CStringArray& names, int32_t current) override;
    CError* onPresetData(int32_t requestId, const CAudioPreset& preset) override;
    CError* onBankData(int32_t requestId, const CAudioPresetBank& bank) override;

    // ---- Events -----------------------------------------------------------------------------
    virtual CError* onBankAdd(CAttrMap& params);
    virtual CError* onBankCanRename();
    virtual CError* onBankDelete();
    virtual CError* onBankLoad();
    virtual CError* onBankRename();
    virtual CError* onBankSave();
    virtual CError* onBankSort();
    virtual CError* performBankLoad(CAttrMap& params);
    virtual CError* performBankSave(CAttrMap& params);
    virtual CError* performPresetLoad(CAttrMap& params);
    virtual CError* performPresetSave(CAttrMap& params);
    virtual CError* activateSelected();
    virtual CError* onPresetAdd(CAttrMap& params);
    virtual CError* onPresetCanRename();
    virtual CError* onPresetDelete();
    virtual CError* onPresetLoad();
    virtual CError* onPresetRename(CAttrMap& params);
    virtual CError* onPresetReplace();
    virtual CError* onPresetSave();
    virtual CError* onPresetSetDefault();
    virtual CError* rebuildLists();
    virtual CError* onSharedBanksUpdate();

    // ---- State, for the definitions' tests -------------------------------------------------
    CTextView* bankList() const { return m_bankList; }
    CTextView* presetList() const { return m_presetList; }
    const CAudioPresetBankList& userBanks() const { return m_userBanks; }
    int32_t listenId() const { return m_listenId; }
    const CString& registryId() const { return m_registryId; }
    int32_t pendingRequestCount() const { return m_requests.count(); }
    CView* button(int32_t index) const { return index >= 0 && index < kButtonCount ? m_buttons[index] : nullptr; }

private:
    // ---- Lists and selection (CPresetManager.cpp) --------------------------------------------
    int32_t selectedBankParagraph() const;
    int32_t selectedPresetParagraph() const;
    // 0 while the preset list shows no paragraphs (an empty list keeps one empty paragraph).
    int32_t presetParagraphCount() const;
    // The selected bank paragraph - 2 (-2 Session Bank, -1 Factory ROM, -3 none); 0 without
    // a bank list.
    int32_t bankIndex() const;
    int32_t groupIndex();
    CAudioPresetBank* userBank(int32_t index) const { return m_userBanks.bank(index); }
    CError* updateButtons();
    void fillUserBankPresetNames(int32_t bankIndex, CStringArray& out);
    void select(CTextView* list, int32_t paragraph, bool reveal);
    CString paragraphText(CTextView* list, int32_t paragraph);
    void saveSelection();
    CError* restoreSelection();
    CAudioInterfaceClient* listeningClient();
    CAppData* store() const;

    // ---- Store (CPresetManager.cpp) -----------------------------------------------------------
    CError* loadUserBanks(bool reload);
    void storeUserBanks();

    // ---- Editing (CPresetManagerEditing.cpp) --------------------------------------------------
    int32_t fileRequest(PresetRequest& request);
    void storeDefaultPreset(const CByteBuffer& data);

    // ---- Files (CPresetManagerFiles.cpp) ------------------------------------------------------
    CError* openDialog(int32_t mode, const char* extension, const char* description, const char* resultEvent,
                       const char* folderKey, const CString& fileName, const char* title);
    // The acceptance rule of loaded presets: true when the name's prefix is this registry's
    // id (or the compatible id, which is then replaced).
    bool acceptPreset(CAudioPreset& preset);
    CError* writeFile(const CString& path, const CByteBuffer& data, uint32_t blockId, const char* errorCommand);
    CError* runError(const char* command);

    CMap<int32_t, PresetRequest> m_requests;
    CTextView* m_bankList = nullptr;
    CView* m_buttons[kButtonCount] = {};
    int32_t m_listenId = -1;
    int32_t m_currentProgram = -1;
    CStringArray m_factoryNames;
    CTarget<CAudioInterfaceClient*> m_client;
    bool m_isCheckRoutingCompat = false;
    bool m_isGlobalData = false;
    bool m_isMidSide = false;
    bool m_isSidechain = false;
    int32_t m_requestCounter = -1;
    bool m_bankRenamePending = false;
    bool m_presetRenamePending = false;
    int32_t m_pendingPresetSelection = -1;
    CParamGroupSelector* m_groupSelector = nullptr;
    CString m_registryId;
    CTextView* m_presetList = nullptr;
    // Shown over an empty preset list ("empty-hint-path"), so that it says how to fill it.
    CView* m_emptyHint = nullptr;
    CAudioPresetBankList m_userBanks;
    CUserBankStore::CListener m_storeListener;
    CStringArray m_programNames;
};

}  // namespace qel
