#include "UI/CPresetManager.h"

#include "Audio/CAudioInterfaceClient.h"
#include "Audio/CParamInterfaceClientConnector.h"
#include "Core/CAppData.h"
#include "UI/CFileDialog.h"
#include "UI/CParamGroupSelector.h"
#include "UI/CTextView.h"
#include "UI/CTextWrapper.h"
#include "UI/CValueList.h"

namespace qel {

CPresetManager::CPresetManager() = default;

CPresetManager::~CPresetManager()
{
    m_storeListener.listen(nullptr);
    m_client.reset();
}

void CPresetManager::registerHandlers(CClassInfo* info)
{
    CWinDrag::registerHandlers(info);
    QEL_VIEW_EVENT_HANDLER_PARAMS(info, "bank-add", CPresetManager, onBankAdd);
    QEL_VIEW_EVENT_HANDLER(info, "bank-can-rename", CPresetManager, onBankCanRename);
    QEL_VIEW_EVENT_HANDLER(info, "bank-delete", CPresetManager, onBankDelete);
    QEL_VIEW_EVENT_HANDLER(info, "bank-load", CPresetManager, onBankLoad);
    QEL_VIEW_EVENT_HANDLER(info, "bank-rename", CPresetManager, onBankRename);
    QEL_VIEW_EVENT_HANDLER(info, "bank-save", CPresetManager, onBankSave);
    QEL_VIEW_EVENT_HANDLER(info, "bank-sort", CPresetManager, onBankSort);
    QEL_VIEW_EVENT_HANDLER_PARAMS(info, "perform-bank-load", CPresetManager, performBankLoad);
    QEL_VIEW_EVENT_HANDLER_PARAMS(info, "perform-bank-save", CPresetManager, performBankSave);
    QEL_VIEW_EVENT_HANDLER_PARAMS(info, "perform-preset-load", CPresetManager, performPresetLoad);
    QEL_VIEW_EVENT_HANDLER_PARAMS(info, "perform-preset-save", CPresetManager, performPresetSave);
    QEL_VIEW_EVENT_HANDLER(info, "preset-activate", CPresetManager, activateSelected);
    QEL_VIEW_EVENT_HANDLER_PARAMS(info, "preset-add", CPresetManager, onPresetAdd);
    QEL_VIEW_EVENT_HANDLER(info, "preset-can-rename", CPresetManager, onPresetCanRename);
    QEL_VIEW_EVENT_HANDLER(info, "preset-delete", CPresetManager, onPresetDelete);
    QEL_VIEW_EVENT_HANDLER(info, "preset-load", CPresetManager, onPresetLoad);
    QEL_VIEW_EVENT_HANDLER_PARAMS(info, "preset-rename", CPresetManager, onPresetRename);
    QEL_VIEW_EVENT_HANDLER(info, "preset-replace", CPresetManager, onPresetReplace);
    QEL_VIEW_EVENT_HANDLER(info, "preset-save", CPresetManager, onPresetSave);
    QEL_VIEW_EVENT_HANDLER(info, "preset-set-default", CPresetManager, onPresetSetDefault);
    QEL_VIEW_EVENT_HANDLER(info, "preset-update", CPresetManager, rebuildLists);
    QEL_VIEW_EVENT_HANDLER(info, "shared-banks-update", CPresetManager, onSharedBanksUpdate);
}

// ---- Set-up --------------------------------------------------------------------------------

CError* CPresetManager::init()
{
    if (CError* e = CWinDrag::init()) return QEL_PASS(e, getFullName());
    m_isCheckRoutingCompat = getAttrBool("is-check-routing-compatibility");
    m_isMidSide = getAttrBool("is-mid-side");
    m_isSidechain = getAttrBool("is-sidechain");
    m_client.init(this, CString(), CString(), nullptr, CString("interface-client"));
    m_client.required = true;
    if (CError* e = findObjectByAttr(&m_groupSelector, CString("group-selector"), false)) return QEL_PASS(e, getFullName());
    m_isGlobalData = getAttrBool("is-global-data");
    const CString& self = getFullName();
    listenObject(self, CString("on-bank-load"), CString("perform-bank-load"));
    listenObject(self, CString("on-bank-save"), CString("perform-bank-save"));
    listenObject(self, CString("on-preset-load"), CString("perform-preset-load"));
    listenObject(self, CString("on-preset-save"), CString("perform-preset-save"));
    return nullptr;
}

CError* CPresetManager::initChilds()
{
    if (CError* e = CWinDrag::initChilds()) return QEL_PASS(e, getFullName());
    auto viewAt = [this](const CString& attr) -> CObject* {
        const CString& path = getAttrString(attr.cstr());
        return path.isEmpty() ? nullptr : findObject(CString::concatCStrFirst(".", path));
    };
    m_bankList = dynamic_cast<CTextView*>(viewAt(CString("bank-list-path")));
    m_presetList = dynamic_cast<CTextView*>(viewAt(CString("preset-list-path")));
    m_emptyHint = dynamic_cast<CView*>(viewAt(CString("empty-hint-path")));
    if (!m_presetList)
        return QEL_ERROR(nullptr, getFullName(), "@qelstr_CPresetManager_initChilds_NoPresetList No preset list view found.");

    const CString& presetName = m_presetList->getFullName();
    listenObject(presetName, CString("selected-paragraph-changed"), CString("preset-update"));
    if (m_bankList) {
        listenObject(m_bankList->getFullName(), CString("selected-paragraph-changed"), CString("preset-update"));
        listenObject(m_bankList->getFullName(), CString("paragraph-text-changed"), CString("bank-rename"));
    }
    listenObject(presetName, CString("paragraph-dbl-clicked"), CString("preset-activate"));
    listenObject(presetName, CString("paragraph-text-changed"), CString("preset-rename"));

    static const char* const kBankButtons[] = {"add", "delete", "load", "save"};
    static const char* const kPresetButtons[] = {"add", "delete", "replace", "load", "save", "activate", "set-default"};
    const CString bankRow = CString::concat(CString::concatCStrFirst(".", getAttrString("bank-buttons-path")), ".");
    const CString presetRow = CString::concat(CString::concatCStrFirst(".", getAttrString("preset-buttons-path")), ".");
    for (int i = 0; i < 4; ++i)
        m_buttons[kBankAdd + i] = dynamic_cast<CView*>(findObject(CString::concat(bankRow, kBankButtons[i])));
    for (int i = 0; i < 7; ++i)
        m_buttons[kPresetAdd + i] = dynamic_cast<CView*>(findObject(CString::concat(presetRow, kPresetButtons[i])));

    const CString& registry = getAttrString("param-registry");
    if (!registry.isEmpty())
        if (CAudioInterfaceClient* client = m_client.resolve()) m_listenId = client->listenRegistry(registry, this);
    m_storeListener.follow(this, store(), getAttrString("store-name"));
    if (CError* e = loadUserBanks(true)) CError::report(QEL_PASS(e, getFullName()));
    if (CError* e = rebuildLists()) return QEL_PASS(e, getFullName());
    if (m_bankList)
        if (CError* e = restoreSelection()) return QEL_PASS(e, getFullName());
    return nullptr;
}

void CPresetManager::uninit()
{
    // What the user answered in a file dialog is carried out while the window is still whole,
    // whatever closes it (its box, the editor, the instance); so is a file that waits for the
    // registry's reply (a Session Bank or Factory ROM preset or bank to write), whose reply is
    // taken now rather than at a poll the window would not see.
    CFileDialog::deliverAnswersNow(this);
    if (m_requests.count() > 0)
        if (CAudioInterfaceClient* client = listeningClient())
            if (CParamInterfaceClientConnector* connector = client->connector()) CError::report(connector->poll());
    if (m_bankList && m_presetList) saveSelection();
    m_storeListener.listen(nullptr);
    if (m_listenId != -1) {
        if (CAudioInterfaceClient* client = m_client.resolve()) client->unlistenRegistry(m_listenId);
        m_listenId = -1;
    }
    CWinDrag::uninit();
}

CAudioInterfaceClient* CPresetManager::listeningClient()
{
    return m_listenId == -1 ? nullptr : m_client.resolve();
}

CAppData* CPresetManager::store() const { return CUserBankStore::storeFor(m_isGlobalData); }

// ---- Registry --------------------------------------------------------------------------------

void CPresetManager::onRegistryUpdate(bool factory, const CString& registryId, const CStringArray& names, int32_t current)
{
    m_registryId = registryId;
    if (factory) {
        m_factoryNames.assign(names);
    } else {
        m_programNames.assign(names);
        m_currentProgram = current;
    }
    if (CError* e = rebuildLists()) CError::report(QEL_PASS(e, getFullName()));
}

// ---- Lists -----------------------------------------------------------------------------------

int32_t CPresetManager::selectedBankParagraph() const
{
    return m_bankList ? m_bankList->getWrapper()->selectedParagraph() : 0;
}

int32_t CPresetManager::selectedPresetParagraph() const
{
    return m_presetList ? m_presetList->getWrapper()->selectedParagraph() : -1;
}

int32_t CPresetManager::presetParagraphCount() const
{
    return !m_presetList || m_presetList->showsNoItems() ? 0 : m_presetList->getWrapper()->paragraphCount();
}

int32_t CPresetManager::bankIndex() const { return m_bankList ? selectedBankParagraph() - 2 : 0; }

int32_t CPresetManager::groupIndex() { return m_groupSelector ? m_groupSelector->getIndex() : -1; }

void CPresetManager::select(CTextView* list, int32_t paragraph, bool reveal)
{
    if (!list) return;
    list->selectParagraph(paragraph);
    if (reveal) list->revealSelectedParagraph();
}

CString CPresetManager::paragraphText(CTextView* list, int32_t paragraph)
{
    if (!list) return CString();
    CTextWrapper* wrapper = list->getWrapper();
    wrapper->updateLayout();
    if (paragraph < 0 || paragraph >= wrapper->paragraphCount()) return CString();
    return wrapper->paragraph(paragraph).text;
}

void CPresetManager::fillUserBankPresetNames(int32_t index, CStringArray& out)
{
    const CAudioPresetBank* bank = userBank(index);
    if (!bank) return;
    for (int i = 0; i < bank->count(); ++i) {
        bool notAvailable = false;
        out.add(CUserBankStore::listedName(*bank->preset(i), m_isCheckRoutingCompat, m_isMidSide, m_isSidechain,
                                           &notAvailable));
    }
}

CError* CPresetManager::rebuildLists()
{
    if (!m_presetList) return nullptr;
    CValueList* presetValues = m_presetList->valueListSource();
    if (!presetValues) return nullptr;
    m_presetList->getWrapper()->setActiveParagraph(-1);
    CStringArray presetNames;
    bool showsPrograms = false;
    CValueList* bankValues = m_bankList ? m_bankList->valueListSource() : nullptr;
    if (bankValues) {
        CStringArray bankNames;
        bankNames.addCStr("Session Bank");
        bankNames.addCStr("Factory ROM");
        for (int i = 0; i < m_userBanks.count(); ++i) bankNames.add(m_userBanks.bank(i)->name);
        if (CError* e = bankValues->setValues(bankNames)) return QEL_PASS(e, getFullName());
        if (CError* e = m_bankList->clampSelectedParagraph(false)) return QEL_PASS(e, getFullName());
        const int32_t s = selectedBankParagraph();
        if (s >= 2) {
            fillUserBankPresetNames(s - 2, presetNames);
        } else if (m_listenId != -1) {
            const CStringArray& names = s == 1 ? m_factoryNames : m_programNames;
            for (int i = 0; i < names.count(); ++i) presetNames.add(CUserBankStore::displayName(names[i]));
            showsPrograms = s != 1;
        }
    } else {
        fillUserBankPresetNames(0, presetNames);
    }
    if (CError* e = presetValues->setValues(presetNames)) return QEL_PASS(e, getFullName());
    if (m_emptyHint)
        if (CError* e = m_emptyHint->setAttrInt(CString("is-hidden"), presetNames.count() > 0 ? 1 : 0))
            return QEL_PASS(e, getFullName());
    if (CError* e = m_presetList->clampSelectedParagraph(false)) return QEL_PASS(e, getFullName());
    if (showsPrograms) m_presetList->getWrapper()->setActiveParagraph(m_currentProgram);
    const int32_t paragraphs = presetParagraphCount();
    if (m_pendingPresetSelection >= 0 && paragraphs > 0) {
        if (m_pendingPresetSelection < paragraphs) select(m_presetList, m_pendingPresetSelection, true);
        m_pendingPresetSelection = -1;
    }
    if (CError* e = updateButtons()) return QEL_PASS(e, getFullName());
    if (m_bankRenamePending) {
        m_bankRenamePending = false;
        if (m_bankList)
            if (CError* e = m_bankList->requestEditBox(-1, true)) return QEL_PASS(e, getFullName());
    }
    if (m_presetRenamePending) {
        m_presetRenamePending = false;
        if (CError* e = m_presetList->requestEditBox(-1, true)) return QEL_PASS(e, getFullName());
    }
    return nullptr;
}

CError* CPresetManager::updateButtons()
{
    const int32_t s = selectedBankParagraph();
    const bool user = !m_bankList || s > 1;
    const bool factory = m_bankList && s == 1;
    const int32_t q = selectedPresetParagraph();
    const int32_t n = presetParagraphCount();
    const bool hasPreset = q != -1 && n > 0;
    bool disabled[kButtonCount] = {};
    disabled[kBankDelete] = !user;
    disabled[kPresetAdd] = !user;
    disabled[kPresetDelete] = !(user && hasPreset);
    disabled[kPresetReplace] = !(user && hasPreset);
    disabled[kPresetLoad] = (factory || !hasPreset) && !user;
    // In the Session Bank a file goes only into the current program.
    if (s == 0) {
        const int32_t active = m_presetList->getWrapper()->activeParagraph();
        disabled[kPresetLoad] = disabled[kPresetLoad] || active == -1 || active != q;
    }
    disabled[kPresetSave] = !hasPreset;
    disabled[kPresetActivate] = !hasPreset;
    disabled[kPresetSetDefault] = !hasPreset;
    for (int i = 0; i < kButtonCount; ++i)
        if (m_buttons[i])
            if (CError* e = m_buttons[i]->setDisabled(disabled[i])) CError::report(QEL_PASS(e, getFullName()));
    int32_t sortHidden = 1;
    if (n > 0) sortHidden = (m_bankList && s < 2) || n < 2 ? 1 : 0;
    if (CError* e = setAttrInt(CString("is-sort-button-hidden"), sortHidden)) return QEL_PASS(e, getFullName());
    return nullptr;
}

// ---- Selection memory --------------------------------------------------------------------------

void CPresetManager::saveSelection()
{
    CString text = CString::fromInt(selectedBankParagraph());
    text.appendChar(' ');
    text.append(CString::fromInt(selectedPresetParagraph()));
    if (CError* e = CAppData::setString(CAppData::local(), CString(kSelectionItem), text, this)) CError::report(e);
}

CError* CPresetManager::restoreSelection()
{
    const CString text = CAppData::getString(CAppData::local(), CString(kSelectionItem), CString());
    if (text.isEmpty()) return nullptr;
    CStringArray parts;
    text.split(' ', parts, false, true);
    if (parts.count() != 2) return nullptr;
    const int32_t b = parts[0].toInt(0);
    const int32_t p = parts[1].toInt(0);
    m_bankList->getWrapper()->updateLayout();
    if (b < 0 || b >= m_bankList->getWrapper()->paragraphCount() || p < 0) return nullptr;
    select(m_bankList, b, true);
    m_pendingPresetSelection = p;
    if (CError* e = rebuildLists()) return QEL_PASS(e, getFullName());
    return nullptr;
}

// ---- Store -----------------------------------------------------------------------------------

CError* CPresetManager::loadUserBanks(bool reload)
{
    bool hasData = false;
    CError* e = CUserBankStore::load(store(), getAttrString("store-name"), reload, m_userBanks, &hasData);
    if (e) {
        // A damaged store was kept aside: the user is told, and the window goes on with what
        // it has.
        CError::report(runError("error-bank-store"));
        return QEL_PASS(e, getFullName());
    }
    if (!hasData) return nullptr;
    if (CError* rebuildError = rebuildLists()) return QEL_PASS(rebuildError, getFullName());
    return nullptr;
}

void CPresetManager::storeUserBanks()
{
    const CString& name = getAttrString("store-name");
    if (name.isEmpty()) return;
    if (CError* e = CUserBankStore::save(store(), name, m_userBanks, this)) {
        CError::report(QEL_PASS(e, getFullName()));
        CError::report(runError("error-bank-store-save"));
    }
}

CError* CPresetManager::onSharedBanksUpdate()
{
    if (CError* e = loadUserBanks(false)) CError::report(e);
    return nullptr;
}

}  // namespace qel
