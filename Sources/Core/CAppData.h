// Persistent store of small named items (settings, preset lists, palettes), one compressed
// block per item file, read with fallbacks to other folders and an embedded default, cached
// for the life of the process; saves are announced to the item's listeners, and what could
// not be read or written is kept to be told to the user once. Any thread: one recursive mutex
// per store guards its work, and announcements run after it is released.
#pragma once

#include <pthread.h>

#include <cstdint>

#include "Core/CByteBuffer.h"
#include "Core/CMap.h"
#include "Core/CString.h"
#include "Core/CStringArray.h"
#include "Core/CUpdateNotifier.h"

namespace qel {

class CError;

class CAppData : public CUpdateNotifier {
public:
    // The names the process's stores are built from.
    static constexpr const char* kMakerName = "Kestrum";
    static constexpr const char* kPluginsFolderName = "Audio Plug-Ins";
    static constexpr const char* kProductName = "VIRN";
    // The maker's folder beside the bundle with this suffix holds portable settings.
    static constexpr const char* kPortableSuffix = " Settings";

    // folder: relative to a settings root, with a trailing '/'; bundleSideName: a folder
    // beside the bundle with a trailing '/', or empty; resourcePrefix: the embedded
    // defaults' name prefix.
    CAppData(const CString& folder, const CString& bundleSideName, const CString& resourcePrefix);
    ~CAppData() override;

    // The item's id for a listener's argument, the address of the item name.
    int64_t getUpdateKey(const void* argument) override;

    // Fills data with the item (length 0, no storage, when it cannot be read). Without
    // reload a cached copy is used; with reload the sources are read again and the cached
    // copy is the fall-back. A source that opens but holds no valid block is passed over,
    // with a line in the log; when no other file held the item, its name is kept to be told
    // (`CNotices::reset`): the caller's defaults take the user's setting's place. An item file
    // that is there but cannot be opened (no permission, a loop of links, a folder) is named in
    // the log and kept as it is: nothing further down stands in for it, saves of the item stay
    // in memory until a load opens it again, and it is told (`CNotices::unreadable`) when the
    // caller's defaults took its place.
    void load(const CString& name, CByteBuffer& data, uint32_t expectedId, bool reload);
    // The item's embedded default, whatever the folders hold (length 0 when there is none).
    void loadDefault(const CString& name, CByteBuffer& data, uint32_t expectedId) const;
    // Caches the data and writes it through a temporary file, flushed to the device and
    // renamed over the item, so a failed save never leaves a truncated item; an item whose file
    // could not be opened is not written over. The save is announced (sender and the item's
    // id) after the mutex is released, also when the file could not be written: the process
    // goes on with the new value. The returned error says why it was not stored; the item is
    // kept to be told (`CNotices::unsaved`) unless the user was told already that saving
    // fails in this store and no save has worked since.
    CError* save(const CString& name, const CByteBuffer& data, void* sender, uint32_t id);
    // Ids 1, 2, 3 ... in order of first use of a name, per store and process.
    int64_t getItemId(const CString& name);
    // Drops the cached copy of an item, so that the next load reads its sources again. For
    // tools and tests.
    void forget(const CString& name);
    // Reads every item whose file did not open again, as the next process would: the ones
    // that open now are written again from then on. A save of such an item does the same for
    // it first. For tools and tests.
    void readHeldItemsAgain();
    // The most an item's block may unpack to, by its identifier, from the sizes real items
    // reach with a wide margin. An item file whose header declares more is not unpacked: it is
    // kept as it is and told as one that does not open (a setting of a few bytes must not cost
    // seconds and hundreds of megabytes at every instance's start).
    static uint32_t maxItemBytes(uint32_t id);

    // What the user has not been told yet, of every store (each name once); taken, it is told.
    struct CNotices {
        CStringArray reset;       // damaged copies that gave way to the defaults
        CStringArray unreadable;  // files that could not be opened, defaults in their place
        CStringArray unsaved;     // saves that could not be written
        CString unsavedReason;    // why the first of them was not written
        bool empty() const { return reset.count() == 0 && unreadable.count() == 0 && unsaved.count() == 0; }
    };
    static void takeNotices(CNotices& notices);
    // Grows whenever something is kept to be told, so that an open editor can look between
    // frames without taking a store's lock. Any thread.
    static uint32_t noticeSerial();

    // A stream string item ("dstr"): the default when the item is absent or empty, the
    // empty string when it is not a readable stream string.
    static CString getString(CAppData* store, const CString& name, const CString& defaultValue);
    static CError* setString(CAppData* store, const CString& name, const CString& value, void* sender);

    // The resolved folders (resolving them first); for tools and tests.
    CString primaryFolder();
    CString fallbackFolder();
    CString bundleSideFolder();
    const CString& folder() const { return m_folder; }
    const CString& resourcePrefix() const { return m_resourcePrefix; }

    // ---- Process-wide state -----------------------------------------------------------------
    // The global, group and local stores. `initProcess` builds them (global, group, local)
    // after the live-notifier registry and before the application starts; `releaseProcess`
    // destroys them in reverse order. Null outside that span.
    static CError* initProcess();
    static void releaseProcess();
    static CAppData* global();
    static CAppData* group();
    static CAppData* local();

    // Ten profiling counters {calls, ticks, peak ticks}, constant-initialised to zero.
    // `reportBenchCounters` (at unload) logs each used counter, the last first.
    struct CBenchCounter {
        uint64_t calls;
        uint64_t ticks;
        uint64_t peakTicks;
    };
    static constexpr int kBenchCounterCount = 10;
    static CBenchCounter& benchCounter(int index);
    static void resetBenchCounters();
    static void reportBenchCounters();

private:
    // folder + name; false when the path found no memory (what was built is another path).
    static bool itemPath(const CString& folder, const CString& name, CString& path);
    struct CCachedItem {
        uint32_t id = 0;
        CByteBuffer data;
    };

    // With the mutex held.
    bool initPaths();
    void resolvePaths();
    int64_t itemIdLocked(const CString& name);
    void noteReset(const CString& name);
    void noteUnsaved(const CString& name, const CString& why);
    CError* writeItem(const CString& path, const CByteBuffer& data, uint32_t id);

    CString m_folder;
    CString m_bundleSideName;
    CString m_resourcePrefix;
    CString m_primaryFolder;
    CString m_fallbackFolder;
    CString m_bundleSideFolder;
    bool m_pathsResolved = false;
    bool m_folderCreationTried = false;
    bool m_folderReady = false;
    pthread_mutex_t m_mutex;
    int64_t m_lastItemId = 0;
    CMap<CString, int64_t> m_itemIds;
    CMap<int64_t, CCachedItem> m_cache;
    // Items whose damaged copy gave way to the defaults: name -> told.
    CMap<CString, bool> m_reset;
    // Items whose file is there but could not be opened, and so is not written over.
    struct CHeldItem {
        uint32_t id = 0;         // the block identifier it was read with
        bool toTell = false;     // the defaults took its place and the user has not heard
        bool atDefault = false;  // what the process holds is no copy of the file's
    };
    CMap<CString, CHeldItem> m_held;
    // Saves that could not be written and are not told yet, and why the first was not.
    CStringArray m_unsaved;
    CString m_unsavedReason;
    // The user heard that saving fails here, and no save has worked since.
    bool m_unsavedTold = false;
};

}  // namespace qel
