// CWindowSharedData: the pool of prepared image records and the parallel prepare pass that
// resamples texture layers for the window scale before tiles are painted.
#include <cmath>
#include <new>

#include "Core/CError.h"
#include "Core/CMemPool.h"
#include "Core/CWorkerThread.h"
#include "Core/CWorkerThreadPool.h"
#include "Other/CColor.h"
#include "Other/CImageLayer.h"
#include "Other/CLinearBitmap.h"
#include "Other/CPreparedImage.h"
#include "UI/CWindowSharedData.h"

namespace qel {

struct CWindowSharedData::CPreparedRecord {
    CPreparedImage image;  // first: a record is found from its image
    CPreparedRecord* next = nullptr;
    // What the pass needs to finish a queued draw.
    const CColor* color = nullptr;
    double opacity = 0.0;
    bool ignoreColorOpacity = false;
};

// Work and results for one exact scale. The copies in `prepared` are borrowed, so the destructor
// deletes only the pending lists; `pixels` and `bytes` add up over the draws queued since the last
// pass.
struct CWindowSharedData::CScaleEntry : CCheckedObject {
    double scale = 1.0;
    CMap<const CImageLayer*, CImageLayer*> prepared;
    CMap<CImageLayer*, CPendingList*> pending;
    int64_t pixels = 0;
    int64_t bytes = 0;

    ~CScaleEntry() override
    {
        for (auto* n = pending.first(); n; n = pending.next(n)) delete n->value;
    }
};

// Takes layers from the same pending map as the calling thread until none is left, so a slow layer
// holds up one thread while the others go on.
class CWindowSharedData::CPrepareThread : public CWorkerThread {
public:
    CPrepareThread(CWindowSharedData* data, CScaleEntry* entry) : m_data(data), m_entry(entry) {}
    CError* run() override
    {
        while (m_data->prepareNextLayer(*m_entry)) {
        }
        return nullptr;
    }

private:
    CWindowSharedData* m_data;
    CScaleEntry* m_entry;
};

CWindowSharedData::~CWindowSharedData()
{
    m_closer.reset();
    m_opener.reset();
    for (CScaleEntry* entry : m_scaleEntries) delete entry;
    for (CPreparedRecord* page : m_preparedPages) {
        // The records were built by placement new in raw pool memory, so each is destroyed by hand
        // before its page is freed.
        for (int32_t i = 0; i < kPreparedImagePage; ++i) page[i].~CPreparedRecord();
        CMemPool::free(page);
    }
}

// Moves a record from the free list to the used list and adds a page when the free list is empty.
// Pages stay where they are until the destructor, so the pointer stays valid. Null when there is
// no memory.
CPreparedImage* CWindowSharedData::takePreparedImage()
{
    if (!m_preparedFree) {
        void* block = CMemPool::alloc(sizeof(CPreparedRecord) * kPreparedImagePage);
        if (!block) return nullptr;
        auto* page = static_cast<CPreparedRecord*>(block);
        m_preparedPages.append(page);
        // The append is checked by looking for the page at the end of the array; a page not stored
        // there would never be freed.
        if (m_preparedPages.isEmpty() || m_preparedPages.last() != page) {
            CMemPool::free(block);
            return nullptr;
        }
        // Linked from the back, so that page[0] ends up at the head and a new page is handed out
        // in address order.
        for (int32_t i = kPreparedImagePage - 1; i >= 0; --i) {
            CPreparedRecord* r = new (&page[i]) CPreparedRecord();
            r->next = m_preparedFree;
            m_preparedFree = r;
        }
    }
    CPreparedRecord* r = m_preparedFree;
    m_preparedFree = r->next;
    r->next = m_preparedUsed;
    m_preparedUsed = r;
    ++m_preparedInUse;
    // A recycled record still holds the image of its last use.
    r->image = CPreparedImage();
    return &r->image;
}

void CWindowSharedData::releasePreparedImages()
{
    while (m_preparedUsed) {
        CPreparedRecord* r = m_preparedUsed;
        m_preparedUsed = r->next;
        r->next = m_preparedFree;
        m_preparedFree = r;
    }
    m_preparedInUse = 0;
}

// With 8 processors 2.96 rounds up to 3, less the calling thread gives 2; with 32 the 12 is cut to
// 9, giving 8; with 1 or 2 there are no extra threads.
int32_t CWindowSharedData::prepareThreadLimit(int32_t processors)
{
    int32_t n = int32_t(std::ceil(0.37 * double(processors)));
    if (n > 9) n = 9;
    return n > 1 ? n - 1 : 0;
}

int64_t CWindowSharedData::prepareWorkersFor(int64_t pixels, int64_t bytes)
{
    // A 100 × 100 layer with 40000 bytes gives (350000 + 560000) × 1.25e-6 = 1.14, so one worker;
    // a weighted sum below about 400000 rounds to none.
    return std::llround((double(pixels) * 35.0 + double(bytes) * 14.0) * 1.25e-6);
}

void CWindowSharedData::prepareEstimate(const CImageLayer& layer, double scale, int64_t* pixels, int64_t* bytes)
{
    const int64_t w = layer.width, h = layer.height;
    // At the layer's own scale nothing is resampled, so no bytes are added.
    if (scale == layer.scale) {
        *pixels += w * h;
        return;
    }
    const double f = scale * layer.inverseScale;
    auto side = [f](double size, double offset) {
        // Length from the whole pixel where the scaled layer begins to its scaled end, cut to
        // 1/128 pixel so that a tiny overhang costs no extra pixel. For size 10, offset 1 and f
        // 1.5 it runs from 1 to 16.5, and 15.5 becomes 16.
        const double t = std::trunc(((size + offset) - std::trunc(std::floor(f * offset)) / f) * 128.0 * f);
        return int64_t(std::ceil(t / 128.0));
    };
    const int64_t W = side(double(w), double(layer.offsetX));
    const int64_t H = side(double(h), double(layer.offsetY));
    *pixels += W * H;
    *bytes += (W * H > w * h ? W * H : w * h) * layer.bytesPerPixel;
}

CWindowSharedData::CScaleEntry* CWindowSharedData::scaleEntry(double scale)
{
    // Scales are compared exactly; entries last until the destructor, so a pass finds the copies
    // of earlier frames.
    for (CScaleEntry* e : m_scaleEntries)
        if (e->scale == scale) return e;
    auto* entry = new CScaleEntry();
    if (!entry) return nullptr;
    entry->scale = scale;
    m_scaleEntries.append(entry);
    if (m_scaleEntries.isEmpty() || m_scaleEntries.last() != entry) {
        delete entry;
        return nullptr;
    }
    return entry;
}

void CWindowSharedData::forgetPreparedCopies()
{
    for (CScaleEntry* e : m_scaleEntries) e->prepared.clear();
}

void CWindowSharedData::queueImagePrepare(CPreparedImage& image, CImageLayer& layer, const CColor& color,
                                          bool ignoreColorOpacity, double opacity, double scale)
{
    // Copies known from earlier frames may have been freed since (retired, or their layer
    // destroyed): then the cache starts afresh.
    const uint64_t generation = CImageLayer::scaledCopyGeneration();
    if (generation != m_copyGeneration) {
        forgetPreparedCopies();
        m_copyGeneration = generation;
    }
    CScaleEntry* entry = scaleEntry(scale);
    if (entry)
        if (auto* known = entry->prepared.find(&layer)) {
            CLinearBitmap::prepareImage(image, *known->value, color, ignoreColorOpacity, opacity, scale);
            return;
        }
    // Valid only for an image that came from takePreparedImage, as it must sit at the start of its
    // record. The colour is kept by address and has to live until the pass has run.
    auto* record = reinterpret_cast<CPreparedRecord*>(&image);
    record->color = &color;
    record->opacity = opacity;
    record->ignoreColorOpacity = ignoreColorOpacity;
    bool inserted = false;
    auto* node = entry ? entry->pending.findOrInsert(&layer, &inserted) : nullptr;
    // One list per layer, so that several draws of it share a single resampling.
    if (node && inserted) node->value = new (std::nothrow) CPendingList();
    if (!node || !node->value) {
        // No memory to queue it: prepare it here rather than lose the draw.
        if (node) entry->pending.removeAndFree(node);
        CImageLayer* scaled = layer.getScaled(scale);
        CLinearBitmap::prepareImage(image, scaled ? *scaled : layer, color, ignoreColorOpacity, opacity, scale);
        return;
    }
    node->value->append(record);
    prepareEstimate(layer, scale, &entry->pixels, &entry->bytes);
}

// Taking the node out under the lock gives the layer and its list to this thread alone; the slow
// scaling and preparing then run unlocked. The result tells whether other layers were still queued
// at that moment.
bool CWindowSharedData::prepareNextLayer(CScaleEntry& entry)
{
    m_prepareLock.lock();
    auto* node = entry.pending.first();
    if (!node) {
        m_prepareLock.unlock();
        return false;
    }
    CImageLayer* layer = node->key;
    CPendingList* requests = node->value;
    entry.pending.removeAndFree(node);
    const bool more = !entry.pending.isEmpty();
    m_prepareLock.unlock();

    CImageLayer* scaled = layer->getScaled(entry.scale);
    // Without a scaled copy the source layer is used, so the waiting draws are still prepared.
    if (!scaled) scaled = layer;
    m_prepareLock.lock();
    // Out of memory the layer is scaled again next time.
    if (auto* done = entry.prepared.findOrInsert(layer)) done->value = scaled;
    m_prepareLock.unlock();

    for (CPreparedRecord* r : *requests)
        CLinearBitmap::prepareImage(r->image, *scaled, *r->color, r->ignoreColorOpacity, r->opacity, entry.scale);
    delete requests;
    return more;
}

void CWindowSharedData::runPreparePass(int32_t maxExtraThreads)
{
    m_lastPassWorkers = 0;
    for (CScaleEntry* entry : m_scaleEntries) {
        const int64_t layers = entry->pending.count();
        if (layers == 0) continue;
        int64_t n = prepareWorkersFor(entry->pixels, entry->bytes);
        entry->pixels = 0;
        entry->bytes = 0;
        if (n > maxExtraThreads) n = maxExtraThreads;
        // A layer is the smallest unit of work and the caller takes part, so 3 layers need at most
        // 2 workers.
        if (n > layers - 1) n = layers - 1;
        if (n < 1) {
            while (prepareNextLayer(*entry)) {
            }
            continue;
        }
        CWorkerThreadPool pool;
        CArray<CPrepareThread*, 8> started;
        for (int64_t i = 0; i < n; ++i) {
            auto* task = new CPrepareThread(this, entry);
            if (!task) continue;
            // A task the pool refuses is dropped here; its share is picked up by the other threads
            // or the caller.
            if (CError* e = pool.addWorker(task)) {
                CError::print(e);
                CError::release(e);
                delete task;
                continue;
            }
            started.append(task);
        }
        for (CPrepareThread* task : started) task->start();
        m_lastPassWorkers += started.count();
        while (prepareNextLayer(*entry)) {
        }
        // The caller's loop ends once nothing is queued, but workers may still be scaling the
        // layers they took.
        if (CError* e = pool.wait(true)) {
            CError::print(e);
            CError::release(e);
        }
        pool.clear();
    }
}

}  // namespace qel
