#include "Core/CLargeBlockCache.h"

#include <cstring>

#include "Core/CMemPool.h"
#include "Core/CSpinLock.h"

namespace qel {

namespace {

struct CSizeRow {
    uint64_t size;
    int32_t count;
    int32_t reserve;  // what topUp refills to, once allocKept drew on the row
    bool drawn;       // allocKept took from the row since the last topUp
    void* blocks[CLargeBlockCache::kBlocksPerSize];
};

uint64_t roundedSize(uint64_t n) { return (n + CLargeBlockCache::kGranule - 1) & ~(CLargeBlockCache::kGranule - 1); }

CSpinLock s_lock;
CSizeRow s_rows[CLargeBlockCache::kSizeRows];

// A new block for the cache, every page of it written here: a real-time thread that takes it
// must not be the one whose first writes have the system map its pages.
void* madeForKeeping(uint64_t size)
{
    void* block = CMemPool::alloc(size);
    if (block) std::memset(block, 0, size);
    return block;
}

}  // namespace

void* CLargeBlockCache::allocKept(uint64_t n)
{
    if (QEL_UNLIKELY(CMemPool::keptAllocationsFail())) return nullptr;
    if (!CMemPool::isRealtimeThread()) return alloc(n);
    if (n <= CMemPool::kMaxPooledSize) return CMemPool::allocKept(n);
    if (n > (uint64_t(1) << 62)) return nullptr;
    const uint64_t size = roundedSize(n);
    CSpinLock::CGuard guard(s_lock);
    for (CSizeRow& row : s_rows) {
        if (row.size != size) continue;
        row.drawn = true;
        return row.count > 0 ? row.blocks[--row.count] : nullptr;
    }
    return nullptr;
}

void CLargeBlockCache::topUp()
{
    for (CSizeRow& row : s_rows) {
        uint64_t size = 0;
        int32_t missing = 0;
        {
            CSpinLock::CGuard guard(s_lock);
            if (!row.drawn) continue;
            row.drawn = false;
            size = row.size;
            missing = row.reserve - row.count;
        }
        // Blocks go back through free, which keeps them only while the row still holds
        // this size.
        for (int32_t i = 0; i < missing; ++i) {
            void* block = madeForKeeping(size);
            if (!block) break;
            free(block);
        }
    }
}

void* CLargeBlockCache::alloc(uint64_t n)
{
    if (n <= CMemPool::kMaxPooledSize || n > (uint64_t(1) << 62)) return CMemPool::alloc(n);
    const uint64_t size = roundedSize(n);
    void* block = nullptr;
    {
        CSpinLock::CGuard guard(s_lock);
        for (CSizeRow& row : s_rows) {
            if (row.size == size && row.count > 0) {
                block = row.blocks[--row.count];
                break;
            }
        }
    }
    return block ? block : CMemPool::alloc(size);
}

void CLargeBlockCache::free(void* block)
{
    if (!block) return;
    const uint64_t size = CMemPool::tagOf(block) == CMemPool::kLargeTag ? CMemPool::capacityOf(block) : 0;
    if (size == 0 || size % kGranule != 0) {
        CMemPool::free(block);
        return;
    }
    keep(block, size);
}

void CLargeBlockCache::free(void* block, uint64_t n)
{
    if (!block) return;
    // What alloc serves from the pool's classes, or refuses, never reaches a row.
    if (n <= CMemPool::kMaxPooledSize || n > (uint64_t(1) << 62)) {
        CMemPool::free(block);
        return;
    }
    keep(block, roundedSize(n));
}

void CLargeBlockCache::keep(void* block, uint64_t size)
{
    {
        CSpinLock::CGuard guard(s_lock);
        CSizeRow* own = nullptr;
        CSizeRow* spare = nullptr;
        for (CSizeRow& row : s_rows) {
            if (row.size == size) {
                own = &row;
                break;
            }
            if (!spare && row.count == 0) spare = &row;
        }
        if (own) {
            if (own->count < kBlocksPerSize) {
                own->blocks[own->count++] = block;
                return;
            }
        } else if (spare) {
            // An empty row takes the new size: the sizes in use change with the settings.
            spare->size = size;
            spare->reserve = 0;
            spare->drawn = false;
            spare->blocks[spare->count++] = block;
            return;
        }
    }
    CMemPool::free(block);
}

int CLargeBlockCache::reserve(uint64_t n, int count)
{
    if (n <= CMemPool::kMaxPooledSize) {
        CMemPool::keepReserveFor(n);
        return 0;
    }
    if (n > (uint64_t(1) << 62)) return 0;
    const uint64_t size = roundedSize(n);
    if (count > kBlocksPerSize) count = kBlocksPerSize;
    for (;;) {
        int kept = 0;
        {
            CSpinLock::CGuard guard(s_lock);
            for (CSizeRow& row : s_rows) {
                if (row.size != size || row.count == 0) continue;
                kept = row.count;
                if (row.reserve < count) row.reserve = count;
            }
        }
        if (kept >= count) return kept;
        void* block = madeForKeeping(size);
        if (!block) return kept;
        const uint64_t before = cachedBytes();
        free(block);
        // No room for the size (every row holds another one): it went back to the system.
        if (cachedBytes() == before) return kept;
    }
}

void CLargeBlockCache::releaseAll()
{
    for (CSizeRow& row : s_rows) {
        for (;;) {
            void* block = nullptr;
            {
                CSpinLock::CGuard guard(s_lock);
                if (row.count > 0) block = row.blocks[--row.count];
                row.reserve = 0;
                row.drawn = false;
            }
            if (!block) break;
            CMemPool::free(block);
        }
    }
}

uint64_t CLargeBlockCache::cachedBytes()
{
    CSpinLock::CGuard guard(s_lock);
    uint64_t total = 0;
    for (const CSizeRow& row : s_rows) total += row.size * uint64_t(row.count);
    return total;
}

}  // namespace qel
