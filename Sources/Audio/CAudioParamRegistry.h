// A named subset of an instance's parameters (those under "hierarchy") that is saved,
// restored and exchanged as presets; the master registry also holds the host's programs,
// the factory bank, the default and the shadow (A/B) preset. Main thread for programs,
// presets and state; an enumerated registry's selection may run on the audio thread.
// Locks, in order: `mutex`, `paramMutex`, entry locks, the collector's mutex, `pendingMutex`.
#pragma once

#include <pthread.h>

#include <atomic>

#include "Audio/CAudioParamChangeContext.h"
#include "Audio/CAudioParamRegistryNameListener.h"
#include "Audio/CAudioPreset.h"
#include "Audio/CAudioPresetBank.h"
#include "Core/CArray.h"
#include "Core/CMap.h"
#include "Core/CObject.h"
#include "Core/CSpinLock.h"
#include "Core/CStringArray.h"
#include "Core/CUpdateNotifier.h"

namespace qel {

class CAudioParamChange;
class CAudioParamCollector;
class CAudioParamEntry;
class CAudioParamLock;
class CAudioParamUndo;
class CAudioParamUndoData;
class CAudioParamUndoHistory;
class CAudioRoutingInfoProvider;
class CInputStream;
class COutputStream;

class CAudioParamRegistry : public CObject, public CUpdateNotifier {
public:
    using CObject::operator new;
    using CObject::operator delete;

    static constexpr const char* kFactoryBankName = "Factory ROM";
    static constexpr const char* kSessionBankName = "Session Bank";
    static constexpr const char* kDefaultPresetItem = "default-preset";
    static constexpr const char* kInstanceNameParam = "plugin.modMain.instance-name";

    CAudioParamRegistry();
    ~CAudioParamRegistry() override;

    // ---- Object tree ------------------------------------------------------------------------
    // Reads the attributes, builds the banks (master) or reads the user bank (enumerated).
    CError* init() override;
    // Starts the name listener and registers with the collector.
    CError* initChilds() override;
    void uninit() override;
    static void registerHandlers(CClassInfo* info) { CObject::registerHandlers(info); }

    // ---- Called by the collector --------------------------------------------------------------
    // True when the name lies under `hierarchy`; the binding waits in the pending list.
    // Called with the collector's mutex held; takes only `pendingMutex` and the entry's
    // registry-list mutex.
    bool acceptParam(const CString& fullName, CAudioParamEntry* entry);
    // Once per registry after all entries are bound; only the master does anything. Must be
    // called without the collector's mutex held (the application may create entries).
    void applyStartupProgram();

    // ---- Value transfers ----------------------------------------------------------------------
    // Applies value blocks to the members (group -1: all groups, element -1: whole group).
    // Every block of a member is checked before anything changes: a preset that cannot be
    // read leaves the values as they were. A failure during the application stops it, and
    // the changes already made still reach the audio side.
    CError* applyValues(const CAudioPreset::ValueMap& values, bool toResetValues, bool withPersistent,
                        const CAudioParamChangeContext& context, int32_t group, int32_t element, bool isReplacing);
    // Replaces the preset's name and values by the registry's current ones.
    void captureValues(CAudioPreset& preset, int32_t group);
    // `applyValues` into the current values (errors logged), then names the current preset.
    void applyPreset(const CAudioPreset& preset, CAudioParamUndoData* undoData, bool withPersistent, int32_t group);
    void setCurrentPresetName(const CString& fullName, bool withUndo, bool updateSession, bool updateParameter,
                              void* source, CAudioParamUndoData* undoData, int32_t group);
    // Moves the pending bindings into the member map (the earliest binding of a name wins).
    void mergePendingParams();

    // ---- Preset naming -------------------------------------------------------------------------
    // Splits at the first colon: prefix before it, visible name after it (no colon: empty
    // prefix, the whole name visible).
    static void splitPresetName(const CString& name, CString& prefix, CString& visibleName);
    bool isCompatible(const CAudioPreset& preset) const;

    // ---- Programs (master; other registries return 0, -1 or empty and change nothing) --------
    int32_t getProgramCount() const;
    int32_t getCurrentProgram();
    CString getPresetName(int32_t index);
    void getPresetNames(bool fromFactory, CStringArray& names, int32_t& current);
    void setCurrentProgram(int32_t index, void* source);
    void renamePreset(int32_t index, const CString& visibleName, void* source);
    void activateFactoryPreset(int32_t index);

    // ---- Presets and banks ---------------------------------------------------------------------
    // Fails, changing nothing, on an unreadable or incompatible preset ("Incompatible
    // preset.") and on a value block that cannot be loaded; also when memory ran out on the
    // way, and then the values changed so far are put back as far as memory allows
    // (takeRollbackIncomplete tells, once, when it did not).
    CError* activatePreset(CInputStream& stream, bool withPersistent, int32_t group);
    bool takeRollbackIncomplete()
    {
        const bool was = m_rollbackIncomplete;
        m_rollbackIncomplete = false;
        return was;
    }
    CError* activateBank(CInputStream& stream, bool withPersistent);
    // Index -1 on the session bank: the current program.
    CError* acquirePreset(bool fromFactory, int32_t index, int32_t group, COutputStream& stream);
    CError* acquireBank(bool fromFactory, COutputStream& stream);
    // The preset becomes the members' reset values; an unreadable preset changes nothing and
    // is returned, like an error of the application.
    CError* setDefaultPreset(CInputStream& stream);
    void activateDefaultPreset();
    void updateShadowPreset();
    void exchangeShadowPreset();
    // The changed selector parameter's value picks a preset of the user bank.
    void selectEnumeratedPreset(const CAudioParamChange& change, const CAudioParamChangeContext& context);
    void loadDefaultValues(const CAudioParamChangeContext& context, int32_t group, int32_t element,
                           bool isReplacing);
    void captureCurrentProgram();
    static bool testRoutingParams(const CAudioPreset::ValueMap& values, bool midSideAllowed,
                                  bool sideChainAllowed);

    // ---- Access --------------------------------------------------------------------------------
    const CString& getHierarchy() const { return hierarchy; }
    const CString& getId() const { return id; }
    bool getIsMaster() const { return isMaster; }
    bool getIsEnumerated() const { return isEnumerated; }
    bool getIsElementEnum() const { return isElementEnum; }
    bool getIsGlobalParamStorable() const { return isGlobalParamStorable; }
    bool getDefaultPresetApplied() const { return defaultPresetApplied; }
    CAudioParamCollector* getCollector() const { return collector; }
    CAudioParamUndo* getUndo() const { return undo; }
    CAudioParamEntry* getPresetNameParam() const { return presetNameParam; }
    CAudioParamEntry* getGroupNamesParam() const { return groupNamesParam; }
    const CAudioPresetBank* getFactoryBank() const { return factoryBank; }
    const CAudioPresetBank* getUserBank() const { return userBank; }
    const CStringArray& getRemaps() const { return remaps; }
    const CString& getFactoryLoadError() const { return factoryLoadError; }
    // The member of a short name (after a merge); null when none.
    CAudioParamEntry* findMember(const CString& shortName);
    int memberCount();
    void setRoutingProvider(CAudioRoutingInfoProvider* provider) { routingProvider = provider; }
    CAudioRoutingInfoProvider* getRoutingProvider() const { return routingProvider; }

    // Registry mutex; held by a caller that needs several operations as one step.
    pthread_mutex_t& getMutex() { return mutex; }

    // Name listener: renames the current session program after an edit of the preset-name
    // parameter. Safe to call with entry locks held: when another thread holds `mutex`, the
    // rename waits for it and that thread applies it as it releases.
    void onPresetNameChanged(const CString& fullName);

private:
    friend class CAudioParamRegistryNameListener;

    // Bindings offered and not yet merged; the names are copies, so that a caller's
    // temporary name cannot dangle until the merge.
    struct CPending {
        CPtrArray entries;
        CStringArray names;
    };

    static void freePending(CPending* pending);
    CError* initMaster();
    CError* initEnumerated();
    CError* parseRemaps(const CString& text);
    // Gives a member without description one through `remaps`; false when none fits.
    bool ensureInfo(CAudioParamEntry* entry, CAudioParamLock* lock, const CAudioParamChangeContext& context);
    // Whether a description lets a member take part (flags of the parameter description).
    bool takesPart(const CAudioParamEntry* entry, bool withPersistent, bool withGlobal) const;
    // Checks every block of the values that a member would load, before anything changes.
    CError* checkValues(const CAudioPreset::ValueMap& values, bool withPersistent,
                        const CAudioParamChangeContext& context);
    CString groupLabel(int32_t group);
    void notifyRegistry(void* source);
    void resizeProgramHistories(int32_t count);
    void clearProgramHistories();
    // `mutex` with the pending rename hand-over: every release goes through unlockMutex.
    void lockMutex();
    void unlockMutex();
    void flushPendingRename();
    class CHold {
    public:
        explicit CHold(CAudioParamRegistry* r) : m_registry(r) { m_registry->lockMutex(); }
        ~CHold() { m_registry->unlockMutex(); }
        CHold(const CHold&) = delete;
        CHold& operator=(const CHold&) = delete;

    private:
        CAudioParamRegistry* m_registry;
    };

    // Fields, in order.
    CString hierarchy;
    CStringArray remaps;  // "def-name-remap" pairs: from, to, from, to ...
    bool isEnumerated = false;
    bool isElementEnum = false;
    bool isMaster = false;
    bool isGlobalParamStorable = false;
    bool defaultPresetApplied = false;
    CString id;
    CAudioParamCollector* collector = nullptr;
    CString presetNaming;
    CAudioParamUndo* undo = nullptr;
    CAudioPresetBank* factoryBank = nullptr;
    pthread_mutex_t mutex;
    CAudioPresetBank* sessionBank = nullptr;
    CAudioPreset* shadowPreset = nullptr;
    CAudioParamUndoHistory* shadowHistory = nullptr;
    int32_t currentProgram = 0;
    CAudioParamEntry* presetNameParam = nullptr;
    CAudioParamEntry* groupNamesParam = nullptr;
    CAudioParamRegistryNameListener nameListener;
    pthread_mutex_t paramMutex;
    CMap<CString, CAudioParamEntry*> params;
    CArray<CAudioParamUndoHistory*, 8> programHistories;  // owned, one slot per session program
    pthread_mutex_t pendingMutex;
    CPending* pendingParams = nullptr;
    CAudioPresetBank* userBank = nullptr;
    CAudioRoutingInfoProvider* routingProvider = nullptr;

    // A rename from the name listener that waits for `mutex`.
    CSpinLock renameLock;
    CString pendingRename;
    std::atomic<bool> renamePending{false};
    // Why the factory bank could not be read (empty when it was, or when there is none).
    CString factoryLoadError;
    bool m_rollbackIncomplete = false;  // the last activatePreset's roll-back ran out of memory
};

}  // namespace qel
