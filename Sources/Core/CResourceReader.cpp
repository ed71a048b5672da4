/*
 * Opens a named resource either from data embedded in the program or, failing that, as a file.
 * `registerTable` enters the embedded blobs in a shared map, `open` looks the name up there and
 * puts a memory or file reader behind `m_inner`, and `clearResources` drops the map. The map holds
 * only pointers into the blobs, so these must outlive it and the readers made from it.
 */
#include "Core/CResourceReader.h"

#include <atomic>
#include <new>

#include "Core/CCheckedObject.h"
#include "Core/CError.h"
#include "Core/CFileReader.h"
#include "Core/CMap.h"
#include "Core/CMemoryReaderStatic.h"

namespace qel {

namespace {

struct CResourceSpan {
    const uint8_t* data = nullptr;
    int32_t size = 0;
};

using CResourceMap = CMap<CString, CResourceSpan>;

// Made on first registration; `clearResources` frees it at unload, when no reader is left.
constinit std::atomic<CResourceMap*> s_map{nullptr};
// Just a remembered pointer: setting it does not enter the table in the map, which takes a call of
// `registerTable`.
constinit std::atomic<const CResourceEntry*> s_embeddedTable{nullptr};

// Creates the map on demand without a lock. Threads may each build one, but only one gets
// published; null means the pool had no memory.
CResourceMap* resourceMap()
{
    CResourceMap* map = s_map.load(std::memory_order_acquire);
    if (QEL_LIKELY(map != nullptr)) return map;
    void* block = CMemPool::alloc(sizeof(CResourceMap));
    if (!block) return nullptr;
    auto* fresh = new (block) CResourceMap();
    // On failure the exchange loads the winner's pointer into `map`, so the loser destroys its own
    // copy and returns the shared one.
    if (s_map.compare_exchange_strong(map, fresh, std::memory_order_acq_rel)) return fresh;
    fresh->~CResourceMap();
    CMemPool::free(block);
    return map;
}

// The memory reader of an embedded resource, in the pool like every framework object.
class CResourceMemoryReader final : public CCheckedObject, public CMemoryReaderStatic {
public:
    using CMemoryReaderStatic::CMemoryReaderStatic;
};

}  // namespace

CResourceReader::~CResourceReader() { delete m_inner; }

CError* CResourceReader::open(const CString& name)
{
    delete m_inner;
    // Nulled at once, so that an early return below leaves no dangling pointer for the destructor
    // to delete again.
    m_inner = nullptr;

    const uint8_t* data;
    int32_t size;
    // Embedded data comes first, so it hides a file of the same name.
    if (findResource(name, &data, &size)) {
        m_inner = new CResourceMemoryReader(data, size);
        if (!m_inner)
            return QEL_ERROR(nullptr, CString::empty(),
                             "@qelstr_CResourceReader_open_NoMemory Out of memory opening resource '%1'.", name);
        return nullptr;
    }

    // The unopened reader stays the inner stream after a failure, until the next open.
    auto* file = new CFileReader();
    if (!file)
        return QEL_ERROR(nullptr, CString::empty(),
                         "@qelstr_CResourceReader_open_NoMemory Out of memory opening resource '%1'.", name);
    m_inner = file;
    if (CError* e = file->open(name, false)) return QEL_PASS(e, CString::empty());
    return nullptr;
}

CError* CResourceReader::passOn(CError* error) { return QEL_PASS(error, CString::empty()); }

CError* CResourceReader::notOpen()
{
    return QEL_ERROR(nullptr, CString::empty(), "@qelstr_CResourceReader_NotOpen No resource has been opened.");
}

void CResourceReader::registerTable(const CResourceEntry* table)
{
    if (!table) return;
    CResourceMap* map = resourceMap();
    if (!map) return;
    // The table ends at the first entry whose blob is null.
    for (const CResourceEntry* entry = table; entry->blob; ++entry) {
        // The first four bytes are the size, lowest byte first: 10 01 00 00 in hex gives 0x110, or
        // 272. Reading bytewise works for any alignment and byte order.
        const uint32_t size = uint32_t(entry->blob[0]) | uint32_t(entry->blob[1]) << 8 | uint32_t(entry->blob[2]) << 16 |
               uint32_t(entry->blob[3]) << 24;
        auto* node = map->findOrInsert(CString(entry->name));
        if (!node) continue;  // out of memory: the name then opens as a file
        // The data starts after the size. A name registered again gets the later blob.
        node->value.data = entry->blob + 4;
        node->value.size = int32_t(size);
    }
}

bool CResourceReader::findResource(const CString& name, const uint8_t** data, int32_t* size)
{
    // Looks without creating the map; on a miss the outputs stay unset, so callers must check the
    // result first.
    const CResourceMap* map = s_map.load(std::memory_order_acquire);
    const auto* node = map ? map->find(name) : nullptr;
    if (!node) return false;
    *data = node->value.data;
    *size = node->value.size;
    return true;
}

void CResourceReader::clearResources()
{
    // The exchange gives the map to one caller only, so a repeated call finds null, and a later
    // registration starts a new map.
    CResourceMap* map = s_map.exchange(nullptr, std::memory_order_acq_rel);
    if (!map) return;
    // Destroyed by hand, because the map was built with placement new in a pool block.
    map->~CResourceMap();
    CMemPool::free(map);
}

void CResourceReader::setEmbeddedTable(const CResourceEntry* table)
{
    s_embeddedTable.store(table, std::memory_order_release);
}

const CResourceEntry* CResourceReader::embeddedTable() { return s_embeddedTable.load(std::memory_order_acquire); }

}  // namespace qel
