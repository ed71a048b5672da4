// The preset manager's list editing: banks and presets added, inserted, replaced, renamed,
// sorted and deleted in the window's copy and stored whole; activation and the default
// preset through the registry. New and replaced presets take the plug-in's current state,
// which arrives later as the reply to a filed request.
#include "Audio/CAudioInterfaceClient.h"
#include "Audio/CAudioParamRegistry.h"
#include "Core/CAppData.h"
#include "Core/CWriteSeqBuffer.h"
#include "UI/CPresetManager.h"
#include "UI/CTextView.h"
#include "UI/CTextWrapper.h"

namespace qel {

namespace {

bool presetRecord(const CAudioPreset& preset, CByteBuffer& out)
{
    CWriteSeqBuffer buffer;
    CError* e = preset.save(buffer);
    if (!e) e = buffer.moveTo(out);
    if (e) {
        CError::report(e);
        return false;
    }
    return true;
}

// Inserts a new empty preset at `index` (0..count) and returns it; null when out of memory.
CAudioPreset* insertPreset(CAudioPresetBank& bank, int32_t index)
{
    CAudioPreset* p = bank.addPreset();
    if (!p) return nullptr;
    for (int32_t i = bank.count() - 1; i > index; --i) bank.presets[i] = bank.presets[i - 1];
    bank.presets[index] = p;
    return p;
}

}  // namespace

int32_t CPresetManager::fileRequest(PresetRequest& request)
{
    const int32_t id = ++m_requestCounter;
    m_requests[id] = request;
    return id;
}

// ---- Banks -----------------------------------------------------------------------------------

CError* CPresetManager::onBankAdd(CAttrMap& params)
{
    if (!m_bankList) return nullptr;
    const int32_t s = selectedBankParagraph();
    int32_t p = m_userBanks.count() + 2;
    CAudioPresetBank* bank = m_userBanks.addBank();
    if (!bank) return nullptr;
    if (params.getBool("is-insert")) {
        p = s >= 3 ? s : 2;
        for (int32_t i = m_userBanks.count() - 1; i > p - 2; --i) m_userBanks.banks[i] = m_userBanks.banks[i - 1];
        m_userBanks.banks[p - 2] = bank;
    }
    bank->name = getAttrString("defbankname");
    storeUserBanks();
    select(m_bankList, p, true);
    m_bankRenamePending = true;
    return nullptr;
}

CError* CPresetManager::onBankCanRename()
{
    if (!m_bankList || selectedBankParagraph() <= 1) return nullptr;
    if (CError* e = m_bankList->requestEditBox(-1, false)) return QEL_PASS(e, getFullName());
    return nullptr;
}

CError* CPresetManager::onBankRename()
{
    if (!m_bankList) return nullptr;
    const int32_t s = selectedBankParagraph();
    CAudioPresetBank* bank = s > 1 ? userBank(s - 2) : nullptr;
    if (!bank) return nullptr;
    bank->name = paragraphText(m_bankList, s);
    storeUserBanks();
    return nullptr;
}

CError* CPresetManager::onBankDelete()
{
    if (!m_bankList) return nullptr;
    const int32_t s = selectedBankParagraph();
    if (s <= 1 || !userBank(s - 2)) return nullptr;
    delete userBank(s - 2);
    m_userBanks.banks.removeAt(s - 2);
    storeUserBanks();
    return nullptr;
}

CError* CPresetManager::onBankSort()
{
    CAudioPresetBank* bank = userBank(bankIndex());
    if (!bank) return nullptr;
    CAudioPresetBank sorted;
    bank->sortByName(sorted);
    bank->assign(sorted);
    storeUserBanks();
    return nullptr;
}

// ---- Presets ---------------------------------------------------------------------------------

CError* CPresetManager::activateSelected()
{
    CAudioInterfaceClient* client = listeningClient();
    if (!client) return nullptr;
    const int32_t s = selectedBankParagraph();
    const int32_t q = selectedPresetParagraph();
    if (m_bankList && s == 1) {
        client->activateFactoryPreset(m_listenId, q);
    } else if (m_bankList && s == 0) {
        client->setCurrentProgram(m_listenId, q);
    } else if (const CAudioPresetBank* bank = userBank(bankIndex())) {
        if (q >= 0 && q < bank->count()) client->activatePreset(m_listenId, *bank->preset(q), groupIndex());
    }
    return nullptr;
}

CError* CPresetManager::onPresetAdd(CAttrMap& params)
{
    CAudioInterfaceClient* client = listeningClient();
    if (!client || (m_bankList && selectedBankParagraph() < 2) || m_registryId.isEmpty()) return nullptr;
    // The first preset makes the first bank; it is stored with the preset.
    if (m_userBanks.count() == 0 && !m_userBanks.addBank()) return nullptr;
    const int32_t b = bankIndex();
    if (b < 0 || b >= m_userBanks.count()) return nullptr;
    PresetRequest request;
    request.intoUserBank = true;
    request.insert = params.getBool("is-insert");
    request.bankIndex = b;
    client->requestPreset(m_listenId, fileRequest(request), false, -1, groupIndex());
    return nullptr;
}

CError* CPresetManager::onPresetReplace()
{
    CAudioInterfaceClient* client = listeningClient();
    if (!client || (m_bankList && selectedBankParagraph() < 2) || m_registryId.isEmpty()) return nullptr;
    const int32_t b = bankIndex();
    if (b < 0 || b >= m_userBanks.count()) return nullptr;
    PresetRequest request;
    request.intoUserBank = true;
    request.replace = true;
    request.bankIndex = b;
    client->requestPreset(m_listenId, fileRequest(request), false, -1, groupIndex());
    return nullptr;
}

CError* CPresetManager::onPresetData(int32_t requestId, const CAudioPreset& preset)
{
    auto* node = m_requests.find(requestId);
    if (!node) return nullptr;
    PresetRequest request = node->value;
    if (request.intoUserBank) {
        CAudioPresetBank* bank = userBank(request.bankIndex);
        if (!bank) {
            m_requests.erase(requestId);
            return nullptr;
        }
        const int32_t e = selectedPresetParagraph();
        int32_t i;
        CAudioPreset* target;
        if (request.insert && e >= 0 && e < bank->count()) {
            target = insertPreset(*bank, e);
            i = e;
        } else if (request.replace && e >= 0 && e < bank->count()) {
            target = bank->preset(e);
            i = e;
        } else {
            request.replace = false;
            i = bank->count();
            target = bank->addPreset();
        }
        if (!target) {
            m_requests.erase(requestId);
            return nullptr;
        }
        CString display = CUserBankStore::displayName(request.replace ? target->name : preset.name);
        if (!request.replace && display.isEmpty()) display = getAttrString("defpresetname");
        CString name = m_registryId;
        name.appendChar(':');
        name.append(display);
        target->assign(preset);
        target->name = name;
        storeUserBanks();
        select(m_presetList, i, !request.replace);
        if (!request.replace) m_presetRenamePending = true;
    } else {
        CByteBuffer data;
        if (presetRecord(preset, data)) {
            if (request.savePresetToFile) {
                if (CError* err = writeFile(request.filePath, data, CAudioPreset::kBlockId, "error-preset-save"))
                    return QEL_PASS(err, getFullName());
            } else if (request.setDefault) {
                storeDefaultPreset(data);
            }
        }
    }
    m_requests.erase(requestId);
    return nullptr;
}

CError* CPresetManager::onPresetDelete()
{
    if (m_bankList && selectedBankParagraph() < 2) return nullptr;
    CAudioPresetBank* bank = userBank(bankIndex());
    const int32_t q = selectedPresetParagraph();
    if (!bank || q < 0 || q >= bank->count()) return nullptr;
    delete bank->preset(q);
    bank->presets.removeAt(q);
    storeUserBanks();
    if (m_bankList)
        if (CError* e = m_bankList->clampSelectedParagraph(true)) return QEL_PASS(e, getFullName());
    return nullptr;
}

CError* CPresetManager::onPresetCanRename()
{
    if (m_bankList && selectedBankParagraph() == 1) return nullptr;
    if (CError* e = m_presetList->requestEditBox(-1, false)) return QEL_PASS(e, getFullName());
    return nullptr;
}

CError* CPresetManager::onPresetRename(CAttrMap& params)
{
    bool ok = false;
    int32_t k = -1;
    if (CAttrValue* v = params.findValue("paragraph-index")) k = v->getInt(&ok);
    if (!ok || k < 0) return nullptr;
    const CString text = paragraphText(m_presetList, k);
    const int32_t b = bankIndex();
    if (b == -2) {
        if (CAudioInterfaceClient* client = listeningClient()) client->renamePreset(m_listenId, k, text);
        return nullptr;
    }
    CAudioPresetBank* bank = userBank(b);
    if (!bank || k >= bank->count()) return nullptr;
    CString prefix, visible;
    CAudioParamRegistry::splitPresetName(bank->preset(k)->name, prefix, visible);
    prefix.appendChar(':');
    prefix.append(text);
    bank->preset(k)->name = prefix;
    storeUserBanks();
    return nullptr;
}

CError* CPresetManager::onPresetSetDefault()
{
    const int32_t q = selectedPresetParagraph();
    if (q < 0) return nullptr;
    const int32_t s = selectedBankParagraph();
    if (m_bankList && s < 2) {
        if (CAudioInterfaceClient* client = listeningClient()) {
            PresetRequest request;
            request.setDefault = true;
            client->requestPreset(m_listenId, fileRequest(request), s == 1, q, -1);
        }
        return nullptr;
    }
    const CAudioPresetBank* bank = userBank(bankIndex());
    if (!bank || q >= bank->count()) return nullptr;
    CByteBuffer data;
    if (presetRecord(*bank->preset(q), data)) storeDefaultPreset(data);
    return nullptr;
}

void CPresetManager::storeDefaultPreset(const CByteBuffer& data)
{
    if (CAppData* target = store())
        if (CError* e = target->save(CString(kDefaultPresetItem), data, this, CAudioPreset::kBlockId)) CError::report(e);
}

}  // namespace qel
