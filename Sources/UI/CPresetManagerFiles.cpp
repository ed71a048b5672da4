// The preset manager's preset ("cpf", block "aprs") and bank ("cbf", block "abnk") files:
// the dialogs, reading with the acceptance rule of the registry id, and writing, directly
// from user banks or from what the registry sends for the Session Bank and the Factory ROM.
// Failures the user must see run the window's error commands.
#include "Audio/CAudioInterfaceClient.h"
#include "Audio/CAudioParamRegistry.h"
#include "Core/CAppData.h"
#include "Core/CArray.h"
#include "Core/CFileWriter.h"
#include "Core/CMemoryReader.h"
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

// ---- Which user bank came from which bank file ------------------------------------------------
// Beside a store item of user banks, the item "<name>-files" lists the bank files loaded into
// it: each file's path with the digest of the bank it made. Loading a file again refreshes the
// bank that still has that digest, the one it made and the user has not changed since, instead
// of adding one more. Stream: int32 count, then per file its path (string) and the digest (8
// bytes, little-endian), oldest first.

constexpr uint32_t kOriginsId = qelFourCC("aorg");
constexpr int32_t kMaxOrigins = 256;

struct COrigins {
    CStringArray paths;
    CArray<uint64_t, 8> digests;
};

CString originsItem(const CString& bankItem) { return CString::concat(bankItem, "-files"); }

// FNV-1a over the bank's stream (its name and presets); 0 when it cannot be had.
uint64_t bankDigest(const CAudioPresetBank& bank)
{
    CWriteSeqBuffer buffer;
    CByteBuffer data;
    CError* e = bank.save(buffer);
    if (!e) e = buffer.moveTo(data);
    if (e) {
        CError::release(e);
        return 0;
    }
    uint64_t h = 14695981039346656037ull;
    for (int i = 0; i < data.length(); ++i) {
        h ^= data.data()[i];
        h *= 1099511628211ull;
    }
    return h == 0 ? 1 : h;
}

// An item that cannot be read lists no files: their next loads add banks, as first loads do.
void loadOrigins(CAppData* store, const CString& item, COrigins& out)
{
    CByteBuffer data;
    store->load(item, data, kOriginsId, false);
    if (data.length() < 4) return;
    CMemoryReader reader(data.data(), data.length());
    uint8_t bytes[8];
    if (CError* e = reader.read(bytes, 4)) {
        CError::release(e);
        return;
    }
    const int32_t count =
        int32_t(uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 | uint32_t(bytes[3]) << 24);
    // Each file takes at least its path's length and its digest.
    if (count < 0 || count > kMaxOrigins || int64_t(count) * 12 > int64_t(data.length()) - 4) return;
    for (int32_t i = 0; i < count; ++i) {
        CString path;
        CError* e = reader.readString(path);
        if (!e) e = reader.read(bytes, 8);
        if (e) {
            CError::release(e);
            out.paths.clear();
            out.digests.clear();
            return;
        }
        uint64_t digest = 0;
        for (int b = 7; b >= 0; --b) digest = digest << 8 | bytes[b];
        const int before = out.paths.count();
        out.paths.add(path);
        if (out.paths.count() == before || !out.digests.append(digest)) {
            out.paths.clear();
            out.digests.clear();
            return;
        }
    }
}

void saveOrigins(CAppData* store, const CString& item, const COrigins& origins, void* sender)
{
    CWriteSeqBuffer buffer;
    const uint32_t count = uint32_t(origins.paths.count());
    const uint8_t head[4] = {uint8_t(count), uint8_t(count >> 8), uint8_t(count >> 16), uint8_t(count >> 24)};
    CError* e = buffer.write(head, 4);
    for (int i = 0; i < origins.paths.count() && !e; ++i) {
        uint8_t digest[8];
        for (int b = 0; b < 8; ++b) digest[b] = uint8_t(origins.digests[i] >> (8 * b));
        e = buffer.writeString(origins.paths[i]);
        if (!e) e = buffer.write(digest, 8);
    }
    CByteBuffer data;
    if (!e) e = buffer.moveTo(data);
    if (!e) e = store->save(item, data, sender, kOriginsId);
    if (e) CError::report(e);
}

// `path` as the newest file with `digest`; the oldest beyond the limit are forgotten.
void setOrigin(COrigins& origins, const CString& path, uint64_t digest)
{
    const int at = origins.paths.indexOf(path);
    if (at >= 0) {
        origins.paths.remove(at);
        origins.digests.removeAt(at);
    }
    while (origins.paths.count() >= kMaxOrigins) {
        origins.paths.remove(0);
        origins.digests.removeAt(0);
    }
    const int before = origins.paths.count();
    origins.paths.add(path);
    if (origins.paths.count() == before) return;
    if (!origins.digests.append(digest)) origins.paths.remove(before);
}

// A file's name without its ".cbf" ("VIRN_Session Bank.cbf": "VIRN_Session Bank").
CString fileStem(const CString& fileName, const char* extension)
{
    const CString ext = CString::concatCStrFirst(".", CString(extension));
    const int at = fileName.length() - ext.length();
    if (at > 0 && CString::toLower(CString::substring(fileName, at)) == ext) return CString::substring(fileName, 0, at);
    return fileName;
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
    const CString& fileName = params.getString("filename");
    if (fileName.isEmpty()) return nullptr;
    const int32_t a = bankIndex();
    const int32_t n = m_userBanks.count();
    int32_t at = a < -1 ? -1 : a;
    if (at > n - 1) at = n - 1;
    at += 1;
    const CString file = joinPath(params);
    CAudioPresetBank loaded;
    if (CError* e = loaded.loadFile(file)) {
        CError::release(e);
        return runError("error-bank-load");
    }
    // Every preset must be this registry's before anything is added.
    for (int i = 0; i < loaded.count(); ++i)
        if (!acceptPreset(*loaded.preset(i))) return runError("error-bank-load");
    // A Session Bank or Factory ROM written to a file (or a bank without a name) is listed by
    // the file's name: beside the list's own entry of that name it could not be told apart.
    if (loaded.name.isEmpty() || loaded.name.equalsCStr("Session Bank") || loaded.name.equalsCStr("Factory ROM"))
        loaded.name = fileStem(fileName, kBankExtension);

    // The bank this file made, when the user has left it as it came: refreshed, not added again.
    const CString& storeName = getAttrString("store-name");
    COrigins origins;
    CAppData* banksStore = storeName.isEmpty() ? nullptr : store();
    if (banksStore) loadOrigins(banksStore, originsItem(storeName), origins);
    const int known = origins.paths.indexOf(file);
    CAudioPresetBank* bank = nullptr;
    if (known >= 0)
        for (int32_t i = 0; i < m_userBanks.count() && !bank; ++i)
            if (bankDigest(*userBank(i)) == origins.digests[known]) {
                bank = userBank(i);
                at = i;
            }
    if (!bank) {
        bank = m_userBanks.addBank();
        if (!bank) return nullptr;
        for (int32_t i = m_userBanks.count() - 1; i > at; --i) m_userBanks.banks[i] = m_userBanks.banks[i - 1];
        m_userBanks.banks[at] = bank;
    }
    bank->name = loaded.name;
    bank->assign(loaded);
    storeUserBanks();
    if (banksStore)
        if (const uint64_t digest = bankDigest(*bank)) {
            setOrigin(origins, file, digest);
            saveOrigins(banksStore, originsItem(storeName), origins, this);
        }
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
