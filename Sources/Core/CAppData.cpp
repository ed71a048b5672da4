#include "Core/CAppData.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <zlib.h>

#include <atomic>
#include <cerrno>
#include <cstdio>

#include "Core/CAppDataGlobal.h"
#include "Core/CAppDataGroup.h"
#include "Core/CAppDataLocal.h"
#include "Core/CArray.h"
#include "Core/CConsole.h"
#include "Core/CError.h"
#include "Core/CFileReader.h"
#include "Core/CFileWriter.h"
#include "Core/CInputStream.h"
#include "Core/CMemoryReader.h"
#include "Core/CNumberFormat.h"
#include "Core/CResourceReader.h"
#include "Core/CSystem.h"
#include "Core/CUpdateInfo.h"
#include "Core/CWriteSeqBuffer.h"

namespace qel {

namespace {

struct CStoreLock {
    explicit CStoreLock(pthread_mutex_t& m) : mutex(m) { pthread_mutex_lock(&mutex); }
    ~CStoreLock() { pthread_mutex_unlock(&mutex); }
    CStoreLock(const CStoreLock&) = delete;
    CStoreLock& operator=(const CStoreLock&) = delete;
    pthread_mutex_t& mutex;
};

constinit CAppData* g_global = nullptr;
constinit CAppData* g_group = nullptr;
constinit CAppData* g_local = nullptr;
constinit CAppData::CBenchCounter g_bench[CAppData::kBenchCounterCount] = {};
constinit std::atomic<uint32_t> g_noticeSerial{0};

constexpr uint32_t kStringItemId = qelFourCC("dstr");

// Makes a finished rename survive a crash of the machine, not only of the process.
void syncFolder(const CString& folder)
{
    const CByteBuffer path = CSystem::toSystemPath(folder);
    const int fd = ::open(reinterpret_cast<const char*>(path.data()), O_RDONLY | O_DIRECTORY);
    if (fd < 0) return;
    fsync(fd);
    ::close(fd);
}

// Whether something is at the path that a file reader could not open: a missing file (or a
// missing folder on its way) is no copy at all; anything else is one the user may still have.
bool isThereUnopened(const CString& path)
{
    const CByteBuffer system = CSystem::toSystemPath(path);
    struct stat st;
    if (stat(reinterpret_cast<const char*>(system.data()), &st) == 0) return true;
    return errno != ENOENT && errno != ENOTDIR;
}

// Whether the file at the path is there and does not open for reading. A named pipe opens
// without waiting for a writer that may never come.
bool isUnopenable(const CString& path)
{
    const CByteBuffer system = CSystem::toSystemPath(path);
    const int fd = ::open(reinterpret_cast<const char*>(system.data()), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd >= 0) {
        ::close(fd);
        return false;
    }
    return isThereUnopened(path);
}

// The uncompressed size a compressed block's header declares, when the header is one of a
// block with identifier `id` (its size checksum intact); false otherwise. The file is rewound.
bool declaredSize(CFileReader& file, uint32_t id, uint32_t& size)
{
    uint8_t head[12];
    int32_t got = 0;
    while (got < 12) {
        int32_t n = 12 - got;
        if (CError* e = file.readSome(head + got, &n)) {
            CError::release(e);
            break;
        }
        if (n <= 0) break;
        got += n;
    }
    if (CError* e = file.setPosition(0)) CError::release(e);
    if (got < 12) return false;
    auto u32 = [&head](int at) {
        return uint32_t(head[at]) | uint32_t(head[at + 1]) << 8 | uint32_t(head[at + 2]) << 16 | uint32_t(head[at + 3]) << 24;
    };
    if (u32(0) != id || u32(8) != uint32_t(adler32(1, head + 4, 4))) return false;
    size = u32(4);
    return true;
}

// The names' list with `name` once.
void addOnce(CStringArray& names, const CString& name)
{
    for (int i = 0; i < names.count(); ++i)
        if (names[i] == name) return;
    names.add(name);
}

}  // namespace

CAppData::CAppData(const CString& folder, const CString& bundleSideName, const CString& resourcePrefix)
    : CUpdateNotifier(false), m_folder(folder), m_bundleSideName(bundleSideName), m_resourcePrefix(resourcePrefix)
{
    pthread_mutexattr_t attr;
    pthread_mutexattr_init(&attr);
    pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
    pthread_mutex_init(&m_mutex, &attr);
    pthread_mutexattr_destroy(&attr);
    // Everything a listener's getUpdateKey needs exists from here on.
    goLive();
}

CAppData::~CAppData()
{
    retire();
    m_cache.clear();
    m_itemIds.clear();
    pthread_mutex_destroy(&m_mutex);
}

int64_t CAppData::getUpdateKey(const void* argument)
{
    return argument ? getItemId(*static_cast<const CString*>(argument)) : 0;
}

int64_t CAppData::getItemId(const CString& name)
{
    CStoreLock lock(m_mutex);
    return itemIdLocked(name);
}

int64_t CAppData::itemIdLocked(const CString& name)
{
    bool inserted = false;
    auto* node = m_itemIds.findOrInsert(name, &inserted);
    if (!node) return 0;
    if (inserted) node->value = ++m_lastItemId;
    return node->value;
}

// ---- Folders -------------------------------------------------------------------------------

bool CAppData::initPaths()
{
    const CString& root = CSystem::getSettingsRoot();
    m_primaryFolder.clear();
    m_fallbackFolder.clear();
    m_bundleSideFolder.clear();
    if (!root.isEmpty()) {
        if (!m_bundleSideName.isEmpty()) {
            m_bundleSideFolder = root;
            m_bundleSideFolder.append(m_bundleSideName);
            if (!CSystem::folderExists(m_bundleSideFolder)) m_bundleSideFolder.clear();
        }
        const int slash = m_folder.findChar('/');
        if (slash >= 0) {
            m_primaryFolder = root;
            m_primaryFolder.appendRange(m_folder, 0, slash);
            m_primaryFolder.appendCStr(kPortableSuffix);
            if (CSystem::folderExists(m_primaryFolder))
                m_primaryFolder.appendRange(m_folder, slash, -1);
            else
                m_primaryFolder.clear();
        }
    }
    if (!m_primaryFolder.isEmpty()) {
        m_fallbackFolder = CSystem::getUserPrefsFolder();
        if (!m_fallbackFolder.isEmpty()) m_fallbackFolder.append(m_folder);
        return true;
    }
    m_primaryFolder = CSystem::getUserPrefsFolder();
    if (m_primaryFolder.isEmpty()) return false;
    m_primaryFolder.append(m_folder);
    return true;
}

void CAppData::resolvePaths()
{
    if (m_pathsResolved) return;
    m_pathsResolved = true;
    if (!initPaths()) {
        m_folderCreationTried = true;
        m_folderReady = false;
    }
}

CString CAppData::primaryFolder()
{
    CStoreLock lock(m_mutex);
    resolvePaths();
    return m_primaryFolder;
}

CString CAppData::fallbackFolder()
{
    CStoreLock lock(m_mutex);
    resolvePaths();
    return m_fallbackFolder;
}

CString CAppData::bundleSideFolder()
{
    CStoreLock lock(m_mutex);
    resolvePaths();
    return m_bundleSideFolder;
}

// ---- Reading -------------------------------------------------------------------------------

void CAppData::noteReset(const CString& name)
{
    bool inserted = false;
    if (auto* node = m_reset.findOrInsert(name, &inserted); node && inserted) {
        node->value = false;
        g_noticeSerial.fetch_add(1, std::memory_order_release);
    }
}

void CAppData::noteUnsaved(const CString& name, const CString& why)
{
    // Told once while saving fails: every later failure is the same news.
    if (m_unsavedTold) return;
    const int before = m_unsaved.count();
    addOnce(m_unsaved, name);
    if (m_unsaved.count() == before) return;
    if (m_unsavedReason.isEmpty()) m_unsavedReason = why;
    g_noticeSerial.fetch_add(1, std::memory_order_release);
}

void CAppData::forget(const CString& name)
{
    CStoreLock lock(m_mutex);
    if (auto* node = m_cache.find(itemIdLocked(name))) m_cache.removeAndFree(node);
}

void CAppData::readHeldItemsAgain()
{
    CStoreLock lock(m_mutex);
    CStringArray names;
    CArray<uint32_t, 8> ids;
    for (auto& node : m_held) {
        names.add(node.key);
        ids.append(node.value.id);
    }
    for (int i = 0; i < names.count() && i < ids.count(); ++i) {
        CByteBuffer data;
        load(names[i], data, ids[i], true);
    }
}

void CAppData::takeNotices(CNotices& notices)
{
    for (CAppData* store : {g_global, g_group, g_local}) {
        if (!store) continue;
        CStoreLock lock(store->m_mutex);
        for (auto& node : store->m_reset) {
            if (node.value) continue;
            node.value = true;
            addOnce(notices.reset, node.key);
        }
        for (auto& node : store->m_held) {
            if (!node.value.toTell) continue;
            node.value.toTell = false;
            addOnce(notices.unreadable, node.key);
        }
        if (store->m_unsaved.count() > 0) {
            for (int i = 0; i < store->m_unsaved.count(); ++i) addOnce(notices.unsaved, store->m_unsaved[i]);
            if (notices.unsavedReason.isEmpty()) notices.unsavedReason = store->m_unsavedReason;
            store->m_unsaved.clear();
            store->m_unsavedReason.clear();
            store->m_unsavedTold = true;
        }
    }
}

uint32_t CAppData::noticeSerial() { return g_noticeSerial.load(std::memory_order_acquire); }

void CAppData::load(const CString& name, CByteBuffer& data, uint32_t expectedId, bool reload)
{
    CStoreLock lock(m_mutex);
    resolvePaths();
    const int64_t id = itemIdLocked(name);
    auto* cached = m_cache.find(id);
    if (cached && !reload) {
        if (cached->value.id == expectedId)
            data = cached->value.data;
        else
            data = CByteBuffer();
        return;
    }

    // Each source in turn: a file that is missing or does not hold a valid block (a torn
    // or corrupted copy) must not hide a good copy further down. The one saves write that is
    // there but does not open is the user's newest copy: none further down passes for it.
    bool found = false, damaged = false, unopened = false;
    const CString* folders[] = {&m_primaryFolder, &m_fallbackFolder, &m_bundleSideFolder};
    for (int k = 0; k < 3 && !found && !unopened; ++k) {
        // With no folder at all the primary "folder" is empty and the name is tried as a path.
        if (k > 0 && folders[k]->isEmpty()) continue;
        CFileReader file;
        // A folder, a named pipe (which would hold the thread that reads) or a device in the
        // item's place does not open.
        file.setRegularOnly(true);
        CString path;
        // A path that found no memory in part names another file (the bare name: one in the
        // current folder).
        if (!itemPath(*folders[k], name, path)) continue;
        CError* openError = file.open(path, false);
        if (openError && !isThereUnopened(path)) {
            CError::release(openError);
            continue;
        }
        uint32_t size = 0;
        if (!openError && declaredSize(file, expectedId, size) && size > maxItemBytes(expectedId)) {
            // Unpacking it would cost what no item of its kind costs: it is no copy this store
            // wrote, and nothing of it is taken; as one that does not open, it is left as it is.
            CError::report(QEL_ERROR(nullptr, CString::empty(),
                                     "@qelstr_CAppData_load_TooLarge The settings file '%1' declares %2 bytes, more than "
                                     "an item of its kind holds (%3): it is left as it is.",
                                     path, CString::fromInt(int64_t(size)), CString::fromInt(int64_t(maxItemBytes(expectedId)))));
            if (k == 0 && !m_primaryFolder.isEmpty())
                unopened = true;
            else
                damaged = true;
            continue;
        }
        if (openError) {
            CError::report(QEL_ERROR(nullptr, CString::empty(),
                                     "@qelstr_CAppData_load_Unopened The settings file '%1' could not be opened and is left as it is: %2",
                                     path, CString::trim(openError->message())));
            CError::release(openError);
            if (k == 0 && !m_primaryFolder.isEmpty())
                unopened = true;
            else
                damaged = true;
            continue;
        }
        if (CError* e = file.readCompressedData(data, expectedId, maxItemBytes(expectedId))) {
            damaged = true;
            CError::report(QEL_ERROR(nullptr, CString::empty(),
                                     "@qelstr_CAppData_load_Damaged The settings file '%1' could not be read: %2", path,
                                     CString::trim(e->message())));
            CError::release(e);
            continue;
        }
        found = true;
    }
    if (unopened) {
        bool inserted = false;
        if (auto* node = m_held.findOrInsert(name, &inserted); node && inserted) {
            // The value in use stays the one read before, when there is one: then only the
            // saves that are not written are news.
            node->value.id = expectedId;
            node->value.atDefault = !(reload && cached);
            node->value.toTell = node->value.atDefault;
            if (node->value.toTell) g_noticeSerial.fetch_add(1, std::memory_order_release);
        }
    } else if (auto* node = m_held.find(name)) {
        // Opened again (or gone): saves write it again.
        m_held.removeAndFree(node);
    }
    if (!found) {
        CResourceReader resource;
        CString resourceName = m_resourcePrefix;
        resourceName.append(name);
        CError* e = resource.open(resourceName);
        if (!e) e = resource.readCompressedData(data, expectedId);
        found = !e;
        CError::release(e);
        // The user's own copy is lost; what stands in its place is no setting of theirs.
        if (damaged && !unopened && !(reload && cached)) noteReset(name);
    }

    if (found) {
        if (auto* node = m_cache.findOrInsert(id)) {
            node->value.id = expectedId;
            node->value.data = data;
        }
    } else if (reload && cached) {
        data = cached->value.data;
    } else {
        data = CByteBuffer();
    }
}

void CAppData::loadDefault(const CString& name, CByteBuffer& data, uint32_t expectedId) const
{
    CResourceReader resource;
    CString resourceName = m_resourcePrefix;
    resourceName.append(name);
    CError* e = resource.open(resourceName);
    if (!e) e = resource.readCompressedData(data, expectedId);
    if (e) data = CByteBuffer();
    CError::release(e);
}

// ---- Writing -------------------------------------------------------------------------------

CError* CAppData::writeItem(const CString& path, const CByteBuffer& data, uint32_t id)
{
    CWriteSeqBuffer block;
    if (CError* e = block.writeCompressedData(data, id)) return QEL_PASS(e, CString::empty());

    // A private temporary name in the same folder: the rename is then atomic, and two
    // processes saving the same item do not write into one file.
    CString temporary = path;
    temporary.appendCStr(".~tmp");
    temporary.append(CString::fromInt(int32_t(getpid())));

    CFileWriter file;
    CError* e = file.open(temporary, false);
    if (!e) e = block.writeTo(file);
    if (!e) e = file.flush();
    if (CError* closeError = file.close()) {
        if (e)
            CError::release(closeError);
        else
            e = closeError;
    }
    if (!e && !CSystem::renameFile(temporary, path))
        e = QEL_ERROR(nullptr, CString::empty(),
                      "@qelstr_CAppData_save_RenameError Unable to replace the settings file '%1'.", path);
    if (e) {
        CSystem::deleteFile(temporary);
        return QEL_PASS(e, CString::empty());
    }
    syncFolder(m_primaryFolder);
    return nullptr;
}

bool CAppData::itemPath(const CString& folder, const CString& name, CString& path)
{
    path = folder;
    path.append(name);
    return path.length() == folder.length() + name.length();
}

CError* CAppData::save(const CString& name, const CByteBuffer& data, void* sender, uint32_t id)
{
    CError* result = nullptr;
    int64_t itemId;
    {
        CStoreLock lock(m_mutex);
        resolvePaths();
        // Creation is tried again on every save until it works: a folder that could not be
        // made once (a full disk, a missing mount) must not disable saving for good.
        if (!m_folderReady && !m_primaryFolder.isEmpty()) {
            m_folderCreationTried = true;
            m_folderReady = CSystem::createFolders(m_primaryFolder);
        }
        itemId = itemIdLocked(name);
        if (auto* node = m_cache.findOrInsert(itemId)) {
            node->value.id = id;
            node->value.data = data;
        }
        CString path, reason;
        const bool pathWhole = itemPath(m_primaryFolder, name, path);
        auto* held = m_held.find(name);
        if (held) {
            // The user may have mended it since (its permissions, a folder in its place): read
            // as the next process would, it is written again when it opens now.
            CByteBuffer scratch;
            load(name, scratch, held->value.id, true);
            held = m_held.find(name);
        }
        // One that was never read here (or whose hold found no memory) is looked at now.
        const bool unopenable = !held && pathWhole && !m_primaryFolder.isEmpty() && isUnopenable(path);
        if (unopenable) {
            held = m_held.findOrInsert(name);
            if (held) held->value = CHeldItem{id, false, false};
        }
        if (held || unopenable) {
            result = QEL_ERROR(nullptr, CString::empty(),
                               "@qelstr_CAppData_save_Unopened The settings file '%1' could not be opened: it is left as it is.",
                               path);
        } else if (m_primaryFolder.isEmpty()) {
            result = QEL_ERROR(nullptr, CString::empty(),
                               "@qelstr_CAppData_save_NoFolder No settings folder for item '%1'.", name);
        } else if (!m_folderReady) {
            result = QEL_ERROR(nullptr, CString::empty(),
                               "@qelstr_CAppData_save_FolderError Unable to create the settings folder '%1'.",
                               m_primaryFolder);
        } else {
            if (!pathWhole)
                result = QEL_ERROR(nullptr, CString::empty(),
                                   "@qelstr_CAppData_save_NoMemory Out of memory: the settings item '%1' was not saved.", name);
            else if (CError* e = writeItem(path, data, id)) {
                result = QEL_PASS(e, CString::empty());
                // The user is told where, in words; the log has the file and the reason.
                CError::takeText(QEL_ERROR(nullptr, CString::empty(),
                                           "@qelstr_CAppData_save_Unwritable The settings folder '%1' could not be written to.",
                                           m_primaryFolder),
                                 reason, false);
                reason = CString::trim(reason);
            } else {
                // A good copy again: damage found later is news again, and so is a save that
                // fails later.
                if (auto* node = m_reset.find(name)) m_reset.removeAndFree(node);
                for (int i = 0; i < m_unsaved.count(); ++i)
                    if (m_unsaved[i] == name) m_unsaved.remove(i--);
                if (m_unsaved.count() == 0) m_unsavedReason.clear();
                m_unsavedTold = false;
            }
        }
        // An item the user was told is kept as it is loses no change they do not know of.
        if (result && !(held && held->value.atDefault)) {
            if (reason.isEmpty()) reason = CString::trim(result->message());
            noteUnsaved(name, reason);
        }
    }
    CUpdateInfo info;
    info.sender = sender;
    info.key = itemId;
    notifyUpdate(&info);
    return result;
}

// ---- String items --------------------------------------------------------------------------

CString CAppData::getString(CAppData* store, const CString& name, const CString& defaultValue)
{
    if (!store) return defaultValue;
    CByteBuffer data;
    store->load(name, data, kStringItemId, false);
    if (data.length() == 0) return defaultValue;
    CMemoryReader reader(data.data(), data.length());
    CString value;
    if (CError* e = reader.readString(value)) {
        CError::release(e);
        CStoreLock lock(store->m_mutex);
        store->noteReset(name);
        return CString();
    }
    return value;
}

CError* CAppData::setString(CAppData* store, const CString& name, const CString& value, void* sender)
{
    if (!store)
        return QEL_ERROR(nullptr, CString::empty(), "@qelstr_CAppData_setString_NoStore No store for item '%1'.",
                         name);
    CWriteSeqBuffer buffer;
    CByteBuffer data;
    CError* e = buffer.writeString(value);
    if (!e) e = buffer.moveTo(data);
    if (e) return QEL_PASS(e, CString::empty());
    if (CError* saveError = store->save(name, data, sender, kStringItemId)) return QEL_PASS(saveError, CString::empty());
    return nullptr;
}

// ---- Process-wide state --------------------------------------------------------------------

CError* CAppData::initProcess()
{
    if (!g_global) g_global = new CAppDataGlobal(kMakerName, kPluginsFolderName);
    if (!g_group) g_group = new CAppDataGroup(kMakerName, kPluginsFolderName);
    if (!g_local) g_local = new CAppDataLocal(kMakerName, kPluginsFolderName, kProductName);
    if (!g_global || !g_group || !g_local)
        return QEL_ERROR(nullptr, CString::empty(),
                         "@qelstr_CAppData_initProcess_NoMemory Out of memory for the application-data stores.");
    return nullptr;
}

void CAppData::releaseProcess()
{
    delete g_local;
    g_local = nullptr;
    delete g_group;
    g_group = nullptr;
    delete g_global;
    g_global = nullptr;
}

uint32_t CAppData::maxItemBytes(uint32_t id)
{
    switch (id) {
    // One stream string: its length and at most the longest text it reads back.
    case kStringItemId:
        return uint32_t(64) << 10;
    default:
        return CInputStream::kMaxCompressedDataSize;
    }
}

CAppData* CAppData::global() { return g_global; }
CAppData* CAppData::group() { return g_group; }
CAppData* CAppData::local() { return g_local; }

CAppData::CBenchCounter& CAppData::benchCounter(int index)
{
    if (index < 0 || index >= kBenchCounterCount) index = 0;
    return g_bench[index];
}

void CAppData::resetBenchCounters()
{
    for (CBenchCounter& c : g_bench) c = CBenchCounter{};
}

void CAppData::reportBenchCounters()
{
    for (int i = kBenchCounterCount - 1; i >= 0; --i) {
        const CBenchCounter& c = g_bench[i];
        if (c.calls == 0) continue;
        const double msec = double(c.ticks) / 3.5e9 * 1000.0;
        const double calls = double(c.calls);
        char line[1024];
        CNumberFormat::print(line, sizeof line,
                             "BENCH %i: %6.1f msec, %7.0f calls, %.8f ms/call, %4.0f tk/call, peak %4.0f tk", i, msec, calls,
                             msec / calls, double(c.ticks) / calls, double(c.peakTicks));
        CConsole::print(line);
    }
}

}  // namespace qel
