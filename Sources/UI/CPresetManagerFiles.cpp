// The preset manager's preset ("cpf", block "aprs") and bank ("cbf", block "abnk") files:
// the dialogs, reading with the acceptance rule of the registry id, and writing, directly
// from user banks or from what the registry sends for the Session Bank and the Factory ROM.
// Failures the user must see run the window's error commands.
#include "Audio/CAudioInterfaceClient.h"
#include "Audio/CAudioParamRegistry.h"
#include "Core/CFileWriter.h"
#include "Core/CWriteSeqBuffer.h"
#include "UI/CFileDialog.h"
#include "UI/CPresetManager.h"
#include "UI/CTextView.h"
#include "UI/CTextWrapper.h"

namespace qel {

namespace {

constexpr const char* kBankExtension = "cbf";
constexpr const char* kBankDescription = "Compressed bank files";
constexpr const char* kPresetExtension = "cpf";
constexpr const char* kPresetDescription = "Compressed preset files";

CString joinPath(const CAttrMap& params)
{
    CString path = params.getString("path");
    path.append(params.getString("filename"));
    return path;
}

}  // namespace

CError* CPresetManager::runError(const char* command)
{
    if (CError* e = runCommand(CString(command), nullptr)) return QEL_PASS(e, getFullName());
    return nullptr;
}

CError* CPresetManager::openDialog(int32_t mode, const char* extension, const char* description, const char* resultEvent,
                                   const char* folderKey, const CString& fileName, const char* title)
{
    CFileDialogRequest request;
    request.mode = mode;
    request.title = CString(title);
    request.fileName = fileName;
    request.filters[CString(extension)] = CString(description);
    request.resultEvent = CString(resultEvent);
    request.folderKey = CString(folderKey);
    if (CError* e = CFileDialog::openOrShow(this, request, "Preset files")) return QEL_PASS(e, getFullName());
    return nullptr;
}

CError* CPresetManager::onBankLoad()
{
    return openDialog(CFileDialogRequest::kOpen, kBankExtension, kBankDescription, "on-bank-load", "defpath-bank",
                      CString(), "Load bank");
}

CError* CPresetManager::onBankSave()
{
    if (!m_bankList) return nullptr;
    CString name = getAttrString("filename-prefix");
    name.append(paragraphText(m_bankList, selectedBankParagraph()));
    return openDialog(CFileDialogRequest::kSave, kBankExtension, kBankDescription, "on-bank-save", "defpath-bank", name,
                      "Save bank");
}

CError* CPresetManager::onPresetLoad()
{
    return openDialog(CFileDialogRequest::kOpen, kPresetExtension, kPresetDescription, "on-preset-load",
                      "defpath-preset", CString(), "Load preset");
}

CError* CPresetManager::onPresetSave()
{
    CString name = getAttrString("filename-prefix");
    name.append(paragraphText(m_presetList, selectedPresetParagraph()));
    return openDialog(CFileDialogRequest::kSave, kPresetExtension, kPresetDescription, "on-preset-save",
                      "defpath-preset", name, "Save preset");
}

bool CPresetManager::acceptPreset(CAudioPreset& preset)
{
    CString prefix, visible;
    CAudioParamRegistry::splitPresetName(preset.name, prefix, visible);
    const CString& compat = getAttrString("preset-id-compat");
    if (!compat.isEmpty() && prefix == compat) {
        CString name = m_registryId;
        name.appendChar(':');
        name.append(visible);
        preset.name = name;
        return true;
    }
    return prefix == m_registryId;
}

CError* CPresetManager::writeFile(const CString& path, const CByteBuffer& data, uint32_t blockId, const char* errorCommand)
{
    CFileWriter file;
    CError* e = file.open(path, false);
    if (!e) e = file.writeCompressedData(data, blockId);
    if (CError* closeError = file.close()) {
        if (e)
            CError::release(closeError);
        else
            e = closeError;
    }
    if (!e) return nullptr;
    CError::release(e);
    return runError(errorCommand);
}

CError* CPresetManager::performBankLoad(CAttrMap& params)
{
    if (params.getString("filename").isEmpty()) return nullptr;
    const int32_t a = bankIndex();
    const int32_t n = m_userBanks.count();
    int32_t at = a < -1 ? -1 : a;
    if (at > n - 1) at = n - 1;
    at += 1;
    CAudioPresetBank loaded;
    if (CError* e = loaded.loadFile(joinPath(params))) {
        CError::release(e);
        return runError("error-bank-load");
    }
    // Every preset must be this registry's before anything is added.
    for (int i = 0; i < loaded.count(); ++i)
        if (!acceptPreset(*loaded.preset(i))) return runError("error-bank-load");
    CAudioPresetBank* bank = m_userBanks.addBank();
    if (!bank) return nullptr;
    for (int32_t i = m_userBanks.count() - 1; i > at; --i) m_userBanks.banks[i] = m_userBanks.banks[i - 1];
    m_userBanks.banks[at] = bank;
    bank->name = loaded.name;
    bank->assign(loaded);
    storeUserBanks();
    if (m_bankList) select(m_bankList, at + 2, true);
    return nullptr;
}

CError* CPresetManager::performBankSave(CAttrMap& params)
{
    if (params.getString("filename").isEmpty()) return nullptr;
    const int32_t b = bankIndex();
    const CString file = joinPath(params);
    if (b == -2 || b == -1) {
        if (CAudioInterfaceClient* client = listeningClient()) {
            PresetRequest request;
            request.saveBankToFile = true;
            request.filePath = file;
            client->requestBank(m_listenId, fileRequest(request), b == -1);
        }
        return nullptr;
    }
    const CAudioPresetBank* bank = userBank(b);
    if (!bank) return nullptr;
    CWriteSeqBuffer buffer;
    CByteBuffer data;
    CError* e = bank->save(buffer);
    if (!e) e = buffer.moveTo(data);
    if (e) CError::report(e);
    return writeFile(file, data, CAudioPresetBank::kBlockId, "error-bank-save");
}

CError* CPresetManager::onBankData(int32_t requestId, const CAudioPresetBank& bank)
{
    auto* node = m_requests.find(requestId);
    if (!node) return nullptr;
    if (node->value.saveBankToFile) {
        CWriteSeqBuffer buffer;
        CByteBuffer data;
        CError* e = bank.save(buffer);
        if (!e) e = buffer.moveTo(data);
        if (e) CError::report(e);
        if (CError* err = writeFile(node->value.filePath, data, CAudioPresetBank::kBlockId, "error-bank-save"))
            return QEL_PASS(err, getFullName());
    }
    m_requests.erase(requestId);
    return nullptr;
}

CError* CPresetManager::performPresetLoad(CAttrMap& params)
{
    if (params.getString("filename").isEmpty()) return nullptr;
    CAudioPreset loaded;
    if (CError* e = loaded.loadFile(joinPath(params))) {
        CError::release(e);
        return runError("error-preset-load");
    }
    if (!acceptPreset(loaded)) return runError("error-preset-load");
    const int32_t b = bankIndex();
    int32_t q = selectedPresetParagraph();
    if (q < -1 || presetParagraphCount() == 0) q = -1;
    if (b == -2) {
        CAudioInterfaceClient* client = listeningClient();
        if (client && !client->activatePreset(m_listenId, loaded, -1)) return runError("error-preset-type");
        return nullptr;
    }
    CAudioPresetBank* bank = userBank(b);
    if (!bank || q >= bank->count()) return nullptr;
    CAudioPreset* target = bank->addPreset();
    if (!target) return nullptr;
    for (int32_t i = bank->count() - 1; i > q + 1; --i) bank->presets[i] = bank->presets[i - 1];
    bank->presets[q + 1] = target;
    target->assign(loaded);
    storeUserBanks();
    select(m_presetList, q + 1, true);
    return nullptr;
}

CError* CPresetManager::performPresetSave(CAttrMap& params)
{
    if (params.getString("filename").isEmpty()) return nullptr;
    const int32_t q = selectedPresetParagraph();
    if (q < 0) return nullptr;
    const int32_t b = bankIndex();
    const CString file = joinPath(params);
    if (b < 0) {
        if (CAudioInterfaceClient* client = listeningClient()) {
            PresetRequest request;
            request.savePresetToFile = true;
            request.filePath = file;
            client->requestPreset(m_listenId, fileRequest(request), b == -1, q, -1);
        }
        return nullptr;
    }
    const CAudioPresetBank* bank = userBank(b);
    if (!bank || q >= bank->count()) return nullptr;
    CWriteSeqBuffer buffer;
    CByteBuffer data;
    CError* e = bank->preset(q)->save(buffer);
    if (!e) e = buffer.moveTo(data);
    if (e) CError::report(e);
    return writeFile(file, data, CAudioPreset::kBlockId, "error-preset-save");
}

}  // namespace qel
