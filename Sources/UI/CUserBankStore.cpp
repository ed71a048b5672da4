#include "UI/CUserBankStore.h"

#include <time.h>

#include "Audio/CAudioParamRegistry.h"
#include "Audio/CAudioPresetBankList.h"
#include "Audio/CAudioStreamIO.h"
#include "Core/CAppData.h"
#include "Core/CError.h"
#include "Core/CFileReader.h"
#include "Core/CSystem.h"
#include "Core/CWriteSeqBuffer.h"

namespace qel {

namespace {

// A name beside the item that no file holds yet: "<item>.damaged-<UTC time>[-n]".
CString asideName(const CString& path)
{
    char stamp[32];
    const time_t now = time(nullptr);
    struct tm parts;
    gmtime_r(&now, &parts);
    strftime(stamp, sizeof stamp, ".damaged-%Y%m%d-%H%M%S", &parts);
    CString base = path;
    base.appendCStr(stamp);
    CString candidate = base;
    for (int n = 2; CSystem::fileExists(candidate) && n < 1000; ++n) {
        candidate = base;
        candidate.appendChar('-');
        candidate.append(CString::fromInt(int32_t(n)));
    }
    return candidate;
}

// Whether the item file holds a readable bank list; a missing file counts as sound.
bool fileIsSound(const CString& path, CError** cause)
{
    if (!CSystem::fileExists(path)) return true;
    CFileReader file;
    if (CError* e = file.open(path, false)) {
        *cause = e;
        return false;
    }
    CByteBuffer bytes;
    if (CError* e = file.readCompressedData(bytes, CAudioPresetBankList::kBlockId)) {
        *cause = e;
        return false;
    }
    CAudioPresetBankList probe;
    if (CError* e = CAudioStreamIO::fromBytes(probe, bytes)) {
        *cause = e;
        return false;
    }
    return true;
}

CError* keepAside(const CString& path, CError* cause)
{
    // The cause's text is of no use to the user: the message says what happened to the file.
    CError::release(cause);
    const CString aside = asideName(path);
    if (!CSystem::renameFile(path, aside))
        return QEL_ERROR(nullptr, CString::empty(),
                         "@qelstr_CUserBankStore_load_DamagedKept The user bank store '%1' is damaged and could not "
                         "be moved aside; it is left as it is.",
                         path);
    return QEL_ERROR(nullptr, CString::empty(),
                     "@qelstr_CUserBankStore_load_Damaged The user bank store '%1' is damaged; it was kept as '%2'.",
                     path, aside);
}

}  // namespace

CAppData* CUserBankStore::storeFor(bool global) { return global ? CAppData::global() : CAppData::local(); }

CError* CUserBankStore::load(CAppData* store, const CString& name, bool reload, CAudioPresetBankList& banks,
                             bool* hasData)
{
    *hasData = false;
    if (!store || name.isEmpty()) return nullptr;
    CString path = store->primaryFolder();
    path.append(name);
    CByteBuffer data;
    store->load(name, data, CAudioPresetBankList::kBlockId, reload);
    if (data.length() > 0) {
        CError* e = CAudioStreamIO::fromBytes(banks, data);
        if (!e) {
            *hasData = true;
            // The banks may have come from a copy further down (an older folder, the
            // embedded default) while the item file itself is damaged.
            CError* cause = nullptr;
            if (reload && !fileIsSound(path, &cause)) return QEL_PASS(keepAside(path, cause), CString::empty());
            return nullptr;
        }
        // The copy the store handed out came from the item file or the cache: a file that
        // holds it is moved aside, so the next save cannot overwrite it unseen.
        CError* cause = nullptr;
        if (!fileIsSound(path, &cause)) {
            CError::release(e);
            return QEL_PASS(keepAside(path, cause), CString::empty());
        }
        CError::release(cause);
        return QEL_PASS(e, CString::empty());
    }
    // The store passes over a file without a valid block and answers nothing (or an embedded
    // default): such a file is the user's damaged banks.
    CError* cause = nullptr;
    if (!fileIsSound(path, &cause)) return QEL_PASS(keepAside(path, cause), CString::empty());
    return nullptr;
}

CError* CUserBankStore::save(CAppData* store, const CString& name, const CAudioPresetBankList& banks, void* sender)
{
    if (!store || name.isEmpty()) return nullptr;
    CWriteSeqBuffer buffer;
    CByteBuffer data;
    CError* e = banks.save(buffer);
    if (!e) e = buffer.moveTo(data);
    if (!e) e = store->save(name, data, sender, CAudioPresetBankList::kBlockId);
    return e ? QEL_PASS(e, CString::empty()) : nullptr;
}

CString CUserBankStore::displayName(const CString& presetName)
{
    CString prefix, visible;
    CAudioParamRegistry::splitPresetName(presetName, prefix, visible);
    return visible;
}

CString CUserBankStore::listedName(const CAudioPreset& preset, bool checkRouting, bool midSide, bool sideChain,
                                   bool* notAvailable)
{
    *notAvailable = checkRouting && !CAudioParamRegistry::testRoutingParams(preset.values, midSide, sideChain);
    const CString visible = displayName(preset.name);
    return *notAvailable ? CString::concatCStrFirst("(n/a) ", visible) : visible;
}

void CUserBankStore::CListener::onUpdate(const CUpdateInfo*)
{
    if (!m_owner) return;
    CAttrMap params;
    m_owner->postEventBridged(CString(), CString(kUpdateEvent), params);
}

void CUserBankStore::CListener::follow(CObject* owner, CAppData* store, const CString& name)
{
    listen(nullptr);
    setOwner(owner);
    if (store && !name.isEmpty()) listenItem(store, name);
}

}  // namespace qel
