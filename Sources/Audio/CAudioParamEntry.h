// The live record of one named parameter of an instance: its description, current, reset
// and audio-side values, the filters it feeds, the registries it names presets of and the
// watchers that follow it. Owned by the collector. Value operations take the entry's
// CAudioParamLock (nested in the caller's) and may run on any thread; audioValues belongs
// to the audio thread.
#pragma once

#include <pthread.h>

#include <atomic>

#include "Audio/CAudioParamChangeContext.h"
#include "Audio/CAudioParamStorage.h"
#include "Core/CArray.h"
#include "Core/CByteBuffer.h"
#include "Core/CString.h"

namespace qel {

class CAudioParamChange;
class CAudioParamCollector;
class CAudioParamFilter;
class CAudioParamInfo;
class CAudioParamLock;
class CAudioParamRegistry;
class CError;
struct CAudioParamWatcher;

class CAudioParamEntry {
public:
    CAudioParamEntry();
    ~CAudioParamEntry();
    CAudioParamEntry(const CAudioParamEntry&) = delete;
    CAudioParamEntry& operator=(const CAudioParamEntry&) = delete;

    // ---- Value operations ---------------------------------------------------------------
    // Applies, records for undo, forwards to the audio side, tells the enumerated registry,
    // notifies the listeners and runs the filters; a change that would leave a gap of
    // elements is widened with template elements first.
    void setValue(const CAudioParamChange& change, CAudioParamLock* lock, const CAudioParamChangeContext& context);
    // One double as the whole group; nothing on a string or raw parameter or before a layout.
    void setDouble(int32_t group, void* source, CAudioParamLock* lock, double value);
    void setString(int32_t group, int32_t element, const CString& text, void* source, CAudioParamLock* lock,
                   const CAudioParamChangeContext& context);
    void setRaw(int32_t group, int32_t element, const CByteBuffer& bytes, void* source, CAudioParamLock* lock,
                const CAudioParamChangeContext& context);
    // Caller holds the lock. The empty string for other data types or a missing item.
    const CString& getString(int32_t group, int32_t element) const;
    // group -1: all; element -1: the whole group.
    void resetValue(int32_t group, int32_t element, CAudioParamLock* lock, const CAudioParamChangeContext& context,
                    bool useFirst);
    // group -1: all, 9999: the template; element -1: the whole group.
    void loadDefaultValue(int32_t group, int32_t element, bool isReplacing, CAudioParamLock* lock,
                          const CAudioParamChangeContext& context);
    // The declaration's name and the storage set of one group (-1: all). The caller ensures
    // a description exists.
    void saveValueBlock(CByteBuffer& out, CAudioParamLock* lock, int32_t group = -1);
    CError* loadValueBlock(const CByteBuffer& bytes, CAudioParamLock* lock, bool toResetValues,
                           const CAudioParamChangeContext& context, int32_t group = -1, int32_t element = -1,
                           bool isReplacing = false);
    // The refusal of values that hold a NaN or an infinity, naming the parameter and the
    // value in one line; null when every number is finite.
    static CError* checkFinite(const CAudioParamStorage& values, const CString& name);
    void setInfo(const CAudioParamInfo* description, CAudioParamLock* lock, const CAudioParamChangeContext& context);
    // One {prefix, target} pair of a registry's "def-name-remap" list; a registry tries its
    // pairs in order until one gives true. True when the entry has (or now has) a
    // description: a name starting with prefix finds its declaration at target + the rest
    // of the name in the shared tree.
    bool setInfoByRemap(const CString& prefix, const CString& target, CAudioParamLock* lock,
                        const CAudioParamChangeContext& context);
    // Appends a filter fed by this entry and runs it once for the whole parameter and per group.
    void addFilter(CAudioParamFilter* filter, CAudioParamLock* lock, bool applyDirect = true);
    // Removes the first occurrence (filter destruction); the caller holds the lock.
    void removeFilter(CAudioParamFilter* filter);
    // Sets the preset name of every naming registry to "User" within the same undo record.
    void setPresetNamesToUser(CAudioParamLock* lock, int32_t group, CAudioParamUndoData* undo);
    // Attaches a watcher; `out` receives the audio-side store the owner reads.
    CAudioParamWatcher* addWatcher(const CAudioParamStorage** out, uint8_t* dirty, int32_t* mask, int32_t group,
                                   int32_t element);
    void removeWatcher(CAudioParamWatcher* watcher);

    // Registries whose preset-name parameter this entry must set to "User" on a user edit.
    void addNamingRegistry(CAudioParamRegistry* registry);
    void removeNamingRegistry(CAudioParamRegistry* registry);
    // The registry whose preset name this entry holds (null: none); that one is no naming registry of it.
    void setNamedRegistry(CAudioParamRegistry* registry);

    // ---- Access ---------------------------------------------------------------------------
    CAudioParamCollector* collector() const { return m_collector; }
    const CAudioParamInfo* info() const { return m_info; }
    const CString& name() const { return m_name ? *m_name : CString::empty(); }
    // Caller holds the lock.
    const CAudioParamStorage& values() const { return m_values; }
    const CAudioParamStorage& resetValues() const { return m_resetValues; }
    // Audio thread (or before processing starts).
    const CAudioParamStorage& audioValues() const { return m_audioValues; }
    CAudioParamRegistry* registry() const { return m_registry; }
    pthread_mutex_t* mutex() { return &m_mutex; }
    int filterCount() const { return m_filters.count(); }
    CAudioParamWatcher* firstWatcher() const { return m_firstWatcher; }

private:
    friend class CAudioParamCollector;

    // Forward, registry, notify, filters: the steps after the values changed.
    void afterApply(const CAudioParamChange& change, CAudioParamLock* lock, const CAudioParamChangeContext& context,
                    bool tellRegistry);
    void runFilters(const CAudioParamChange& change, CAudioParamLock* lock, const CAudioParamChangeContext& context);
    void setItem(int32_t group, int32_t element, CAudioParamData& table, int32_t index, int32_t dataType,
                 void* source, CAudioParamLock* lock, const CAudioParamChangeContext& context);
    bool isUndoable();
    // Deferred work of a real-time update (see CAudioParamCollector::runDeferredWork).
    void deferWork(uint32_t what, int32_t group, void* source);

    pthread_mutex_t m_mutex;
    CAudioParamCollector* m_collector = nullptr;
    const CAudioParamInfo* m_info = nullptr;
    const CString* m_name = nullptr;
    CAudioParamStorage m_values;
    CAudioParamStorage m_resetValues;
    CArray<CAudioParamFilter*, 8> m_filters;
    CAudioParamWatcher* m_firstWatcher = nullptr;
    CAudioParamWatcher* m_lastWatcher = nullptr;
    CAudioParamStorage m_audioValues;
    // Change numbers: the last one given out (under the entry lock) and the newest one the
    // audio side applied (audio thread).
    uint64_t m_changeSequence = 0;
    uint64_t m_audioSequence = 0;
    CAudioParamRegistry* m_registry = nullptr;
    pthread_mutex_t m_registryListMutex;
    CArray<CAudioParamRegistry*, 8> m_registries;
    CAudioParamRegistry* m_namedRegistry = nullptr;

    // Deferred work, handed from the audio thread to a thread that may block: flags of
    // kDefer*, the groups concerned (bit g mod 32; all bits for 9999), the last source.
    std::atomic<uint32_t> m_deferredFlags{0};
    std::atomic<uint32_t> m_deferredGroups{0};
    std::atomic<void*> m_deferredSource{nullptr};
    std::atomic<bool> m_deferredQueued{false};
    CAudioParamEntry* m_deferredNext = nullptr;

public:
    // kDeferResync: queue the current values again (an older change reached the audio side
    // after a newer one).
    enum : uint32_t { kDeferNotify = 1, kDeferFilters = 2, kDeferRegistry = 4, kDeferResync = 8 };
};

}  // namespace qel
