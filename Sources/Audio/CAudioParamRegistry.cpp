#include "Audio/CAudioParamRegistry.h"

#include "Audio/CAudioParamChangeList.h"
#include "Audio/CAudioParamCollector.h"
#include "Audio/CAudioParamEntry.h"
#include "Audio/CAudioParamInfo.h"
#include "Audio/CAudioParamLock.h"
#include "Audio/CAudioParamUndo.h"
#include "Audio/CAudioPresetBankList.h"
#include "Audio/CAudioRoutingInfoProvider.h"
#include "Audio/CAudioStreamIO.h"
#include "Core/CAppData.h"
#include "Core/CError.h"
#include "Core/CMemoryReader.h"
#include "Core/CMutex.h"

namespace qel {

namespace {

bool startsWith(const CString& text, const CString& prefix)
{
    if (text.length() < prefix.length()) return false;
    for (int i = 0; i < prefix.length(); ++i)
        if (text.charAt(i) != prefix.charAt(i)) return false;
    return true;
}

}  // namespace

// ---- Construction -----------------------------------------------------------------------

CAudioParamRegistry::CAudioParamRegistry() : CUpdateNotifier(false)
{
    initRecursiveMutex(&mutex);
    initRecursiveMutex(&paramMutex);
    initRecursiveMutex(&pendingMutex);
    goLive();
}

CAudioParamRegistry::~CAudioParamRegistry()
{
    retire();
    nameListener.listen(nullptr);
    delete userBank;
    freePending(pendingParams);
    clearProgramHistories();
    params.clear();
    delete shadowHistory;
    delete shadowPreset;
    delete sessionBank;
    delete factoryBank;
    pthread_mutex_destroy(&pendingMutex);
    pthread_mutex_destroy(&paramMutex);
    pthread_mutex_destroy(&mutex);
}

void CAudioParamRegistry::lockMutex() { pthread_mutex_lock(&mutex); }

void CAudioParamRegistry::unlockMutex()
{
    pthread_mutex_unlock(&mutex);
    flushPendingRename();
}

// The name listener may run while its thread holds entry locks or `paramMutex`; waiting
// there for `mutex` would invert the lock order against every operation that holds `mutex`
// and then takes those. So it only tries: a rename it cannot take is left here, and whoever
// holds `mutex` applies it as it releases.
void CAudioParamRegistry::onPresetNameChanged(const CString& fullName)
{
    // Only the master keeps session names: other registries need no lock at all, which
    // keeps an enumerated selection on the audio thread away from `mutex`.
    if (!isMaster) return;
    {
        CSpinLock::CGuard guard(renameLock);
        pendingRename = fullName;
        renamePending.store(true);
    }
    flushPendingRename();
}

// Runs after every release of `mutex` and after every posting. A poster whose try failed
// saw the mutex held, so the holder's release comes later and its check (sequentially
// consistent, like the posting) finds the flag set.
void CAudioParamRegistry::flushPendingRename()
{
    while (renamePending.load() && pthread_mutex_trylock(&mutex) == 0) {
        CString name;
        bool have = false;
        {
            CSpinLock::CGuard guard(renameLock);
            if (renamePending.load()) {
                name = pendingRename;
                renamePending.store(false);
                have = true;
            }
        }
        if (have) setCurrentPresetName(name, false, true, false, this, nullptr, 0);
        pthread_mutex_unlock(&mutex);
    }
}

// ---- Object tree ------------------------------------------------------------------------

CError* CAudioParamRegistry::parseRemaps(const CString& text)
{
    CStringArray parts;
    text.split(' ', parts, true, true);
    for (int i = 0; i < parts.count(); ++i) {
        CStringArray pair;
        parts[i].split('=', pair, true, true);
        if (pair.count() != 2)
            return QEL_ERROR(nullptr, getFullName(),
                             "@qelstr_CAudioParamRegistry_init_InvalidRemap Invalid remapping string '%1' defined.", text);
        remaps.add(pair[0]);
        remaps.add(pair[1]);
    }
    return nullptr;
}

CError* CAudioParamRegistry::init()
{
    if (CError* e = CObject::init()) return QEL_PASS(e, getFullName());
    hierarchy = CString::concat(getAttrString("hierarchy"), ".");
    if (CError* e = parseRemaps(getAttrString("def-name-remap"))) return e;
    isMaster = getAttrBool("is-master");
    isEnumerated = getAttrBool("is-enumerated");
    isElementEnum = getAttrBool("is-element-enum");
    id = getAttrString("id");
    isGlobalParamStorable = getAttrBool("is-global-param-storable");
    defaultPresetApplied = false;
    if (CError* e = findObjectByAttr(&collector, "param-collector", true)) return QEL_PASS(e, getFullName());
    presetNaming = getAttrString("preset-naming");

    CError* error = nullptr;
    lockMutex();
    currentProgram = 0;
    const CString& undoPath = getAttrString("param-undo");
    undo = undoPath.isEmpty() ? nullptr : dynamic_cast<CAudioParamUndo*>(findObject(undoPath));
    const CString& nameParam = getAttrString("preset-name-param");
    if (!nameParam.isEmpty()) presetNameParam = collector->getParam(nameParam);
    const CString& groupNames = getAttrString("group-names-param");
    if (!groupNames.isEmpty()) groupNamesParam = collector->getParam(groupNames);
    if (isMaster)
        error = initMaster();
    else if (isEnumerated)
        error = initEnumerated();
    unlockMutex();
    return error;
}

CError* CAudioParamRegistry::initMaster()
{
    delete factoryBank;
    delete sessionBank;
    factoryBank = new CAudioPresetBank();
    sessionBank = new CAudioPresetBank();
    if (!factoryBank || !sessionBank) return QEL_ERROR(nullptr, getFullName(), "Out of memory.");

    factoryLoadError.clear();
    const CString& file = getAttrString("file");
    if (!file.isEmpty()) {
        if (CError* e = factoryBank->loadFile(file)) {
            // The instance still starts, with one empty program; the reason is kept and
            // logged so that a damaged or missing factory bank does not pass unnoticed.
            e = QEL_PASS(e, getFullName());
            factoryLoadError = CError::getText(e);
            CError::report(e);
            factoryBank->assign(*sessionBank);
        } else {
            sessionBank->name = factoryBank->name;
            sessionBank->assign(*factoryBank);
        }
    }
    factoryBank->name = kFactoryBankName;
    sessionBank->name = kSessionBankName;
    if (sessionBank->count() == 0) {
        if (CAudioPreset* preset = sessionBank->addPreset()) preset->name = CString::concat(id, ":Default");
    }
    resizeProgramHistories(sessionBank->count());

    if (CAppData* store = CAppData::local()) {
        CByteBuffer bytes;
        store->load(kDefaultPresetItem, bytes, CAudioPreset::kBlockId, false);
        if (bytes.length() > 0) {
            CAudioPreset stored;
            if (CError* e = CAudioStreamIO::fromBytes(stored, bytes)) {
                CError::release(e);
            } else if (CAudioPreset* first = sessionBank->preset(0)) {
                first->name = stored.name;
                first->values = CAudioPreset::cloneValues(stored.values);
                defaultPresetApplied = true;
            }
        }
    }
    return nullptr;
}

// The first bank of a bank list's bytes (null with no error when the list is empty).
static CError* firstBankOf(const CByteBuffer& bytes, CAudioPresetBank** out)
{
    *out = nullptr;
    if (bytes.length() == 0) return nullptr;
    CMemoryReader reader(bytes.data(), bytes.length());
    int32_t count = 0;
    if (CError* e = CAudioStreamIO::readInt32(reader, count)) return e;
    if (count < 1) return nullptr;
    CAudioPresetBank* bank = new CAudioPresetBank();
    if (!bank) return QEL_ERROR(nullptr, CString::empty(), "Out of memory.");
    if (CError* e = bank->load(reader)) {
        delete bank;
        return e;
    }
    *out = bank;
    return nullptr;
}

CError* CAudioParamRegistry::initEnumerated()
{
    const CString& storeName = getAttrString("store-name");
    if (storeName.isEmpty()) return nullptr;
    const bool global = storeName.charAt(0) == '/';
    CAppData* store = global ? CAppData::global() : CAppData::local();
    if (!store) return nullptr;
    const CString item = global ? CString::substring(storeName, 1) : storeName;
    CByteBuffer bytes;
    store->load(item, bytes, CAudioPresetBankList::kBlockId, false);
    CAudioPresetBank* bank = nullptr;
    if (CError* e = firstBankOf(bytes, &bank)) return QEL_PASS(e, getFullName());
    if (!bank) return nullptr;
    // A stored list made before the shipped presets named some member (an older version's
    // list, or the user's own from one) would give that member its default, which is not
    // what a shipped preset of the same name means by it: such a preset takes the member
    // from the shipped one. Presets of other names, and members they name, stay the user's.
    CByteBuffer shippedBytes;
    store->loadDefault(item, shippedBytes, CAudioPresetBankList::kBlockId);
    CAudioPresetBank* shipped = nullptr;
    CError::release(firstBankOf(shippedBytes, &shipped));
    for (int i = 0; shipped && i < bank->count(); ++i) {
        CAudioPreset* preset = bank->preset(i);
        for (int j = 0; j < shipped->count(); ++j) {
            const CAudioPreset* source = shipped->preset(j);
            if (source->name != preset->name) continue;
            for (const auto& node : source->values)
                if (!preset->findValue(node.key)) preset->setValue(node.key, node.value);
            break;
        }
    }
    delete shipped;
    delete userBank;
    userBank = bank;
    return nullptr;
}

CError* CAudioParamRegistry::initChilds()
{
    if (CError* e = CObject::initChilds()) return QEL_PASS(e, getFullName());
    if (presetNameParam) {
        nameListener.setOwner(this);
        nameListener.listen(static_cast<CUpdateNotifier*>(collector), presetNameParam);
    }
    if (collector) collector->addRegistry(this);
    return nullptr;
}

void CAudioParamRegistry::uninit()
{
    if (presetNameParam) {
        CMutexLock lock(paramMutex);
        mergePendingParams();
        for (auto& node : params) {
            if (node.value == presetNameParam)
                node.value->setNamedRegistry(nullptr);
            else if (!isMaster && !isEnumerated)
                node.value->removeNamingRegistry(this);
        }
    }
    nameListener.listen(nullptr);
    if (collector) collector->removeRegistry(this);
    CObject::uninit();
}

// ---- Binding ----------------------------------------------------------------------------

void CAudioParamRegistry::freePending(CPending* pending)
{
    if (!pending) return;
    pending->~CPending();
    CMemPool::free(pending);
}

bool CAudioParamRegistry::acceptParam(const CString& fullName, CAudioParamEntry* entry)
{
    if (fullName.length() <= hierarchy.length() || !startsWith(fullName, hierarchy)) return false;
    CMutexLock lock(pendingMutex);
    if (!pendingParams)
        if (void* block = CMemPool::alloc(sizeof(CPending))) pendingParams = new (block) CPending();
    if (pendingParams) {
        // Both or neither: the merge pairs them by index.
        const int n = pendingParams->names.count();
        pendingParams->names.add(fullName);
        if (pendingParams->names.count() > n && !pendingParams->entries.append(entry)) pendingParams->names.remove(n);
    }
    if (presetNameParam && !isMaster && !isEnumerated && entry != presetNameParam) entry->addNamingRegistry(this);
    if (presetNameParam && entry == presetNameParam) entry->setNamedRegistry(this);
    return true;
}

void CAudioParamRegistry::mergePendingParams()
{
    CPending* taken = nullptr;
    {
        CMutexLock lock(pendingMutex);
        taken = pendingParams;
        pendingParams = nullptr;
    }
    if (!taken) return;
    // Backwards, so that the earliest binding of a short name is the one that stays.
    for (int i = taken->entries.count(); i-- > 0;)
        params[CString::substring(taken->names[i], hierarchy.length())] =
            static_cast<CAudioParamEntry*>(taken->entries[i]);
    freePending(taken);
}

CAudioParamEntry* CAudioParamRegistry::findMember(const CString& shortName)
{
    CMutexLock lock(paramMutex);
    mergePendingParams();
    auto* node = params.find(shortName);
    return node ? node->value : nullptr;
}

int CAudioParamRegistry::memberCount()
{
    CMutexLock lock(paramMutex);
    mergePendingParams();
    return params.count();
}

// ---- Value transfers --------------------------------------------------------------------

bool CAudioParamRegistry::ensureInfo(CAudioParamEntry* entry, CAudioParamLock* lock,
                                     const CAudioParamChangeContext& context)
{
    if (entry->info()) return true;
    for (int i = 0; i + 1 < remaps.count(); i += 2)
        if (entry->setInfoByRemap(remaps[i], remaps[i + 1], lock, context)) return true;
    return false;
}

bool CAudioParamRegistry::takesPart(const CAudioParamEntry* entry, bool withPersistent, bool withGlobal) const
{
    const CAudioParamInfo* info = entry->info();
    if (!info) return false;
    // Persistent parameters are global too, but only `withPersistent` lets them in.
    return info->isStorable || (withPersistent && info->isPersistent) ||
           (withGlobal && info->isGlobal && !info->isPersistent);
}

CError* CAudioParamRegistry::applyValues(const CAudioPreset::ValueMap& values, bool toResetValues,
                                         bool withPersistent, const CAudioParamChangeContext& context,
                                         int32_t group, int32_t element, bool isReplacing)
{
    collector->beginBatch();
    pthread_mutex_lock(&paramMutex);
    mergePendingParams();

    CAudioParamChangeContext work = context;
    CAudioParamChangeList ownList;
    const bool useOwnList = !work.list && !work.applyDirect;
    if (useOwnList) work.list = &ownList;

    // Pass 1: find every member the preset names (creating entries it names, as binding
    // requires), give it a description and read its block aside. Nothing changes a value
    // yet, so a preset with a damaged block is refused whole. A block that reads but holds
    // a number that is not finite is only dropped, with its line in the log: that member
    // takes what an unmentioned one takes, and the rest of the preset still loads.
    CArray<CAudioParamEntry*, 8> targets;
    CMap<CString, CAudioParamEntry*> dropped;
    CError* error = nullptr;
    for (auto& node : values) {
        auto* member = params.find(node.key);
        if (!member) {
            CString fullName = hierarchy;
            fullName.append(node.key);
            collector->getParam(fullName);
            mergePendingParams();
            member = params.find(node.key);
        }
        CAudioParamEntry* entry = member ? member->value : nullptr;
        if (entry) {
            CAudioParamLock lock(entry, nullptr);
            if (!ensureInfo(entry, &lock, work) ||
                !takesPart(entry, withPersistent, isGlobalParamStorable)) {
                entry = nullptr;
            } else {
                CAudioParamStorage check;
                check.resetLayout(entry->info()->layout());
                CString declared;
                if (CError* e = CAudioPreset::readValueBlock(node.value, declared, check)) {
                    // The stream's words alone do not say whose value it was.
                    error = QEL_ERROR(nullptr, getFullName(),
                                      "@qelstr_CAudioParamRegistry_applyValues_Unreadable Parameter '%1': %2",
                                      entry->name(), CString::trim(e->message()));
                    CError::release(e);
                    break;
                }
                if (CError* e = CAudioParamEntry::checkFinite(check, entry->name())) {
                    CError::report(QEL_PASS(e, getFullName()));
                    auto* slot = dropped.findOrInsert(node.key);
                    if (!slot) {
                        error = QEL_ERROR(nullptr, getFullName(),
                                          "@qelstr_CAudioParamRegistry_applyValues_NoMemory Out of memory applying values.");
                        break;
                    }
                    slot->value = entry;
                    entry = nullptr;
                }
            }
        }
        if (!targets.append(entry)) {
            error = QEL_ERROR(nullptr, getFullName(), "@qelstr_CAudioParamRegistry_applyValues_NoMemory Out of memory applying values.");
            break;
        }
    }

    // Pass 2: load the blocks.
    CMap<CString, CAudioParamEntry*> unmentioned;
    if (!error && !toResetValues && !unmentioned.assign(params))
        error = QEL_ERROR(nullptr, getFullName(), "@qelstr_CAudioParamRegistry_applyValues_NoMemory Out of memory applying values.");
    int index = 0;
    for (auto& node : values) {
        if (error) break;
        CAudioParamEntry* entry = targets[index++];
        if (!toResetValues && !dropped.find(node.key)) unmentioned.erase(node.key);
        if (!entry) continue;
        CAudioParamLock lock(entry, nullptr);
        if (CError* e = entry->loadValueBlock(node.value, &lock, toResetValues, work, group, element, isReplacing))
            error = QEL_PASS(e, getFullName());
    }

    if (!error && !toResetValues) {
        for (auto& node : unmentioned) {
            CAudioParamEntry* entry = node.value;
            CAudioParamLock lock(entry, nullptr);
            if (!ensureInfo(entry, &lock, work)) continue;
            if (takesPart(entry, withPersistent, isGlobalParamStorable))
                entry->loadDefaultValue(group, element, isReplacing, &lock, work);
        }
        if (routingProvider) routingProvider->updateRouting(work.undo, work.list);
    }

    // Also after a failure: the entries that changed before it must not differ from what
    // the audio side holds.
    if (useOwnList) collector->handOverChanges(ownList);
    mergePendingParams();
    pthread_mutex_unlock(&paramMutex);
    collector->endUpdate(1);
    return error;
}

void CAudioParamRegistry::captureValues(CAudioPreset& preset, int32_t group)
{
    preset.clearValues();
    if (isMaster && sessionBank) {
        CHold hold(this);
        const CAudioPreset* current = sessionBank->preset(currentProgram);
        preset.name = current ? current->name : CString::concat(id, ":");
    } else {
        preset.name = CString::concat(id, ":");
        if (presetNameParam) {
            CAudioParamLock lock(presetNameParam, nullptr);
            preset.name.append(presetNameParam->getString(group < 0 ? 0 : group, 0));
        }
    }

    CMutexLock lock(paramMutex);
    mergePendingParams();
    for (auto& node : params) {
        CAudioParamEntry* entry = node.value;
        CAudioParamLock entryLock(entry, nullptr);
        if (!takesPart(entry, true, isGlobalParamStorable)) continue;
        const CAudioParamStorage& values = entry->values();
        if (group >= 0 && (!values.hasLayout || group >= values.groupCount || values.elementCount(group) < 1))
            continue;
        CByteBuffer block;
        entry->saveValueBlock(block, &entryLock, group);
        preset.setValue(node.key, block);
    }
}

void CAudioParamRegistry::applyPreset(const CAudioPreset& preset, CAudioParamUndoData* undoData, bool withPersistent,
                                      int32_t group)
{
    // The preset may be a session program, which the name listener renames while the
    // values are applied: the name is taken first.
    const CString name = preset.name;
    const CAudioParamChangeContext context{undoData, nullptr, false};
    if (CError* e = applyValues(preset.values, false, withPersistent, context, group, -1, false)) CError::report(e);
    setCurrentPresetName(name, false, true, true, this, undoData, group == -1 ? 0 : group);
}

void CAudioParamRegistry::setCurrentPresetName(const CString& fullName, bool withUndo, bool updateSession,
                                               bool updateParameter, void* source, CAudioParamUndoData* undoData,
                                               int32_t group)
{
    if (isMaster && updateSession && sessionBank) {
        CHold hold(this);
        if (CAudioPreset* current = sessionBank->preset(currentProgram)) current->name = fullName;
        notifyRegistry(source);
    }
    if (!updateParameter || !presetNameParam) return;
    CString prefix, visible;
    splitPresetName(fullName, prefix, visible);
    if (!undoData && withUndo && undo) {
        CAudioParamUndoData* record = new CAudioParamUndoData("Program name change", false, -1);
        presetNameParam->setString(group, 0, visible, this, nullptr, {record, nullptr, false});
        undo->addUndoData(record);
        return;
    }
    presetNameParam->setString(group, 0, visible, this, nullptr, {undoData, nullptr, false});
}

void CAudioParamRegistry::notifyRegistry(void* source)
{
    CUpdateInfo info;
    info.sender = source;
    info.key = getUpdateKey(nullptr);
    notifyUpdate(&info);
}

// ---- Naming -----------------------------------------------------------------------------

void CAudioParamRegistry::splitPresetName(const CString& name, CString& prefix, CString& visibleName)
{
    const int colon = name.findChar(':');
    if (colon < 0) {
        prefix.clear();
        visibleName = name;
        return;
    }
    prefix = CString::substring(name, 0, colon);
    visibleName = CString::substring(name, colon + 1);
}

bool CAudioParamRegistry::isCompatible(const CAudioPreset& preset) const
{
    CString prefix, visible;
    splitPresetName(preset.name, prefix, visible);
    return prefix == id;
}

CString CAudioParamRegistry::groupLabel(int32_t group)
{
    if (!groupNamesParam) return CString::fromInt(group + 1);
    CAudioParamLock lock(groupNamesParam, nullptr);
    return groupNamesParam->getString(0, group);
}

// ---- Program histories ------------------------------------------------------------------

void CAudioParamRegistry::resizeProgramHistories(int32_t count)
{
    if (count < 0) count = 0;
    while (programHistories.count() > count) {
        delete programHistories.last();
        programHistories.removeAt(programHistories.count() - 1);
    }
    // Out of memory the programs beyond those had keep no history.
    while (programHistories.count() < count && programHistories.append(nullptr)) {
    }
}

void CAudioParamRegistry::clearProgramHistories()
{
    for (int i = programHistories.count(); i-- > 0;) delete programHistories[i];
    programHistories.clear();
}

}  // namespace qel
