#include "Audio/Processes/CModSpectrumModule.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <new>

#include "Audio/CAudioProcessBase.h"
#include "Audio/CAudioProcessBuilder.h"
#include "Audio/CAudioProcessContext.h"
#include "Audio/CAudioVizDataSpectrum.h"
#include "Audio/Converters/CAudioParamConverter.h"
#include "Audio/Processes/CAnalysisKernels.h"
#include "Audio/Processes/CFFTPlan.h"
#include "Core/CLargeBlockCache.h"
#include "Core/CMemPool.h"
#include "Core/CMutex.h"
#include "FFT/FFTDispatch.h"

namespace qel {

// ---- Windows ---------------------------------------------------------------------------------

namespace {

// cos(j k step) for k = 0, 1, ... by c(k+1) = 2 cos(j step) c(k) - c(k-1).
struct CCosine {
    explicit CCosine(double angle) : twice(2.0 * std::cos(angle)), current(1.0), previous(std::cos(angle)) {}
    double next()
    {
        const double value = current;
        const double following = twice * current - previous;
        previous = current;
        current = following;
        return value;
    }
    double twice, current, previous;
};

// A record's bins are memory that was written long ago (a record comes back only when the
// editor is done with it, or when a stalled editor's queue drops it), so its lines are asked for
// ahead of the folds that write them: in a whole pass its first lines while the transform runs,
// the ascending writes leading the processor's prefetcher on from there; in range folds this
// many bins ahead (the split writes the next range's magnitudes into the last one before they
// run, so the lead is two of its ranges), without which they wait on each line.
constexpr int32_t kRecordLead = 256;

// The most bins whose curves fold in one pass each once the transform is done: up to 8,192
// points the magnitudes (32 KB) are still near the core after the split, and an ascending pass
// is quicker than the split's short runs from both ends inwards. Larger frames fold each range
// as the split makes it, while its magnitudes are in the nearest cache.
constexpr int32_t kWholePassBins = 4097;

// Asks for the cache lines of p[begin .. end) within p[0 .. n) for writing.
inline void prefetchForWriting(double* p, int32_t begin, int32_t end, int32_t n)
{
    if (begin < 0) begin = 0;
    if (end > n) end = n;
    for (int32_t i = begin; i < end; i += 8) __builtin_prefetch(p + i, 1, 3);
}

// A frame's folds into its curves: after the transform in one pass each over all bins, or run
// on each range of bins as the transform hands it on (`take`), while those bins are still in
// the nearest cache and the next ones are being made.
struct CFrameFolds {
    struct CCurve {
        int32_t mode;
        double* curve;
        double* mean;
        double scale;
        double* out;  // the record's bins, or null
    };
    CModSpectrumModule* module;
    double* magnitudes;  // where the transform writes the bins, read by every fold
    int32_t bins;
    int32_t curveCount;
    CCurve curves[2];

    static void take(void* context, int32_t begin, int32_t end)
    {
        const auto& f = *static_cast<const CFrameFolds*>(context);
        // The split makes the bins from both ends towards the middle.
        const int32_t length = end - begin;
        const int32_t ahead = begin <= f.bins / 2 ? end + kRecordLead - length : begin - kRecordLead;
        for (int32_t i = 0; i < f.curveCount; ++i) {
            const CCurve& c = f.curves[i];
            if (c.out) prefetchForWriting(c.out, ahead, ahead + length, f.bins);
            f.module->accumulate(c.curve, c.mode, c.scale, c.mean, f.magnitudes, c.out, begin, end);
        }
    }
    // The whole pass's sink: the bins are taken once all are made.
    static void wait(void*, int32_t, int32_t) {}
    void foldAll() const
    {
        for (int32_t i = 0; i < curveCount; ++i) {
            const CCurve& c = curves[i];
            module->accumulate(c.curve, c.mode, c.scale, c.mean, magnitudes, c.out, 0, bins);
        }
    }
};

// The integer part of a frame count, saturating.
int32_t wholeFrames(double frames)
{
    return frames >= 1e9 ? 1000000000 : frames >= 0.0 ? int32_t(frames) : 0;
}

}  // namespace

void makeFFTWindow(int32_t type, double* w, int32_t n)
{
    if (n <= 0) return;
    const double theta = 2.0 * M_PI / n;
    switch (type) {
    case 1: {
        const double scale = 3.3671751485073687 / n;
        CCosine c1(theta), c2(2.0 * theta);
        for (int32_t k = 0; k < n; ++k) w[k] = scale * (0.42 - 0.5 * c1.next() + 0.08 * c2.next());
        break;
    }
    case 2: {
        const double scale = 5.527964235380254 / n;
        CCosine c1(theta), c2(2.0 * theta), c3(3.0 * theta);
        for (int32_t k = 0; k < n; ++k) {
            const double v = 0.355768 - 0.487396 * c1.next() + 0.144232 * c2.next() - 0.012604 * c3.next();
            w[k] = scale * v * v;
        }
        break;
    }
    case 3: {
        // sin(pi (k + 1) / n): peaks in the middle and reaches 0 at k = n - 1.
        const double scale = 1.854082169738002 / n;
        const double step = M_PI / n;
        const double twice = 2.0 * std::cos(step);
        double s = std::sin(step), previous = 0.0;
        for (int32_t k = 0; k < n; ++k) {
            w[k] = scale * std::sqrt(std::fabs(s));
            const double following = twice * s - previous;
            previous = s;
            s = following;
        }
        break;
    }
    default: {
        const double scale = 2.82842712474619 / n;
        CCosine c1(theta);
        for (int32_t k = 0; k < n; ++k) w[k] = scale * 0.5 * (1.0 - c1.next());
        break;
    }
    }
}

// ---- Storage and its requests ------------------------------------------------------------------

namespace {

// Memory shared by the stores that ask for it by one key (a stereo analyser's two channels,
// other instances), counted by its users. Made and let go only where stores are, never on a
// real-time thread. `Node` opens with next, key and users; its arrays follow it in its block.
template <typename Node>
struct CSharedList {
    pthread_mutex_t mutex = QEL_RECURSIVE_MUTEX_INIT;
    Node* head = nullptr;

    // The node of `key`; else a new one, `make(block, arrays, next)` filling its `bytes` of
    // arrays and building the node at the block's start.
    template <typename Make>
    Node* acquire(int64_t key, uint64_t bytes, Make make)
    {
        CMutexLock lock(mutex);
        for (Node* w = head; w; w = w->next)
            if (w->key == key) {
                ++w->users;
                return w;
            }
        void* block = nullptr;
        const uint64_t header = (sizeof(Node) + 15) & ~uint64_t(15);
        double* arrays = allocFFTArrays(header, bytes, &block);
        if (!arrays) return nullptr;
        head = make(block, arrays, head);
        return head;
    }
    // One user fewer of the node `matches` picks; the last frees it.
    template <typename Match>
    void release(Match matches)
    {
        CMutexLock lock(mutex);
        for (Node** link = &head; *link; link = &(*link)->next) {
            Node* w = *link;
            if (!matches(w)) continue;
            if (--w->users == 0) {
                *link = w->next;
                w->~Node();
                CMemPool::free(w);
            }
            return;
        }
    }
};

// The windows of one size and type: read-only once made, so the frames of both channels read
// one copy from the caches.
struct CSharedWindow {
    CSharedWindow* next;
    int64_t key;
    int32_t users;
    double* values;
};
CSharedList<CSharedWindow> s_windows;

const double* acquireWindow(int64_t key, int32_t type, int32_t n)
{
    const uint64_t bytes = uint64_t(n) * sizeof(double);
    CSharedWindow* w = s_windows.acquire(key, bytes, [&](void* block, double* values, CSharedWindow* next) {
        makeFFTWindow(type, values, n);
        return new (block) CSharedWindow{next, key, 1, values};
    });
    return w ? w->values : nullptr;
}

void releaseWindow(const double* values)
{
    if (values) s_windows.release([values](const CSharedWindow* w) { return w->values == values; });
}

using CSharedWork = CModSpectrumModule::CSharedWork;
CSharedList<CSharedWork> s_works;

CSharedWork* acquireSharedWork(int32_t order)
{
    const int32_t n = int32_t(1) << order;
    const uint64_t bytes = (uint64_t(n) + uint64_t(n / 2 + 1)) * sizeof(double);
    return s_works.acquire(order, bytes, [&](void* block, double* frame, CSharedWork* next) {
        std::memset(frame, 0, bytes);
        return new (block) CSharedWork{next, order, 1, {false}, {frame, frame + n}};
    });
}

void releaseSharedWork(CSharedWork* work)
{
    if (work) s_works.release([work](const CSharedWork* w) { return w == work; });
}

}  // namespace

CModSpectrumModule::CWork CModSpectrumModule::CStore::takeWork()
{
    if (shared && !shared->busy.load(std::memory_order_relaxed) && !shared->busy.exchange(true, std::memory_order_acquire))
        return shared->work;
    return {frame, magnitudes};
}

void CModSpectrumModule::CStore::giveWork(const CWork& work)
{
    if (shared && work.frame == shared->work.frame) shared->busy.store(false, std::memory_order_release);
}

CModSpectrumModule::CStore* CModSpectrumModule::CStore::make(int64_t key)
{
    const int64_t order = key & 255;
    const int64_t windowType = (key - order) / 256;
    if (order < kMinOrder || order > kMaxOrder || windowType < INT32_MIN || windowType > INT32_MAX) return nullptr;
    const int32_t n = int32_t(1) << order;
    const int32_t bins = n / 2 + 1;
    const uint64_t header = (sizeof(CStore) + 15) & ~uint64_t(15);
    const uint64_t arrayBytes = (2 * uint64_t(n) + 5 * uint64_t(bins)) * sizeof(double);
    // The arrays start on a cache line: on any other the transform works in its own buffer,
    // from which the last pass's results land in the frame's lines, missing the nearest cache.
    void* block = nullptr;
    double* arrays = allocFFTArrays(header, arrayBytes, &block);
    if (!arrays) return nullptr;
    CFFTPlan* plan = acquireFFTPlan(int32_t(order));
    const double* window = plan ? acquireWindow(key, int32_t(windowType), n) : nullptr;
    CSharedWork* shared = window ? acquireSharedWork(int32_t(order)) : nullptr;
    if (!shared) {
        releaseWindow(window);
        releaseFFTPlan(plan);
        CMemPool::free(block);
        return nullptr;
    }
    auto* s = new (block) CStore{};
    s->order = int32_t(order);
    s->size = n;
    s->windowType = int32_t(windowType);
    s->fresh = true;
    s->plan = plan;
    // Every array, not only those a restart clears: the pages are touched here rather than
    // in the audio thread's first frames.
    std::memset(arrays, 0, arrayBytes);
    s->frame = arrays;
    s->window = window;
    s->shared = shared;
    s->ring = s->frame + n;
    s->acc = s->ring + n;
    s->mean = s->acc + bins;
    s->secAcc = s->mean + bins;
    s->secMean = s->secAcc + bins;
    s->magnitudes = s->secMean + bins;
    // The records of this size will take their bins from the cache on the audio thread.
    CLargeBlockCache::reserve(uint64_t(bins) * sizeof(double), kRecordReserve);
    return s;
}

void CModSpectrumModule::CStore::destroy(CStore* store)
{
    if (!store) return;
    releaseFFTPlan(store->plan);
    releaseWindow(store->window);
    releaseSharedWork(store->shared);
    CMemPool::free(store);
}

// ---- Module operations -----------------------------------------------------------------------

void CModSpectrumModule::registerParams()
{
    for (int32_t i = 0; i < kParamCount; ++i) registerSlot(i, params[i]);
}

void CModSpectrumModule::init()
{
    if (!context || !context->vizCollector || !hostProcess) return;
    const bool realtime = CAudioProcessBuilder::isDeferred(context);
    vizEntry = context->vizCollector->getVizEntry(hostProcess->fullName(), realtime);
    secVizEntry = context->vizCollector->getVizEntry(CString::concat(hostProcess->fullName(), "-sec"), realtime);
}

void CModSpectrumModule::setupFFT()
{
    setup.want(context, storeKey());
    store = setup.get();
    if (!isReady()) return;
    ringPos = 0;
    avgCount = 0;
    secAvgCount = 0;
    if (store->fresh) {
        store->fresh = false;
        return;
    }
    std::memset(store->ring, 0, sizeof(double) * size_t(store->size));
    std::memset(store->acc, 0, sizeof(double) * size_t(binCount));
    std::memset(store->mean, 0, sizeof(double) * size_t(binCount));
    std::memset(store->secAcc, 0, sizeof(double) * size_t(binCount));
    std::memset(store->secMean, 0, sizeof(double) * size_t(binCount));
}

void CModSpectrumModule::prepare()
{
    // Before the first full update there are no settings to prepare.
    if (!isConfigured) return;
    setupFFT();
    resetTime = streamTime();
}

void CModSpectrumModule::restart()
{
    prepare();
    frameCount = 0;
    hopCountdown = hop;
}

void CModSpectrumModule::update()
{
    auto changedNow = [this](int32_t i) { return isConfigChanged || params[i].changed; };
    bool restartNeeded = changedNow(kReset);
    if (changedNow(kBlockSize)) {
        int32_t order = CAudioParamConverter::roundToInt32(param(kBlockSize, 5.0)) + kMinOrder;
        fftOrder = order < kMinOrder ? kMinOrder : order > kMaxOrder ? kMaxOrder : order;
        blockSize = int32_t(1) << fftOrder;
        binCount = blockSize / 2 + 1;
        restartNeeded = true;
    }
    if (changedNow(kWindow)) {
        windowType = CAudioParamConverter::roundToInt32(param(kWindow, 0.0));
        restartNeeded = true;
    }
    const bool overlapChanged = changedNow(kOverlap);
    if (overlapChanged) hopFraction = 1.0 - param(kOverlap, 0.5);
    if (changedNow(kType)) {
        mode = CAudioParamConverter::roundToInt32(param(kType, 0.0));
        restartNeeded = true;
    }
    if (changedNow(kSecEnable)) {
        secEnabled = param(kSecEnable, 0.0) >= 0.5;
        restartNeeded = true;
    }
    if (changedNow(kSecType)) {
        secMode = CAudioParamConverter::roundToInt32(param(kSecType, 0.0));
        restartNeeded = restartNeeded || secEnabled;
    }
    const bool avgTimeChanged = changedNow(kAvgTime);
    if (avgTimeChanged) avgTime = param(kAvgTime, 0.3);
    isConfigured = true;
    if (avgTimeChanged || overlapChanged || restartNeeded) {
        const double rate = sampleRate;
        hop = CAudioParamConverter::roundToInt32(blockSize * hopFraction);
        if (hop < 1) hop = 1;
        if (hop > blockSize) hop = blockSize;
        // The share of the averaging time one hop covers; no time at all forgets at once.
        const double x = avgTime > 0.0 ? hop / (avgTime * rate) : INFINITY;
        alpha = 1.0 - std::exp2(-3.321928094887362 * x);
        alpha2 = 1.0 - std::exp2(-6.643856189774724 * x);
        framesPerPublish = wholeFrames(rate / (vizRate() * hop));
        if (restartNeeded) {
            restart();
            outputCount = 0;
        }
    }
    time = streamTime();
}

void CModSpectrumModule::accumulate(double* curve, int32_t curveMode, double scale, double* runningMean,
                                    const double* magnitudes, double* out, int32_t begin, int32_t end)
{
    CAnalysisKernels::kernels().foldSpectrum(curveMode, curve + begin, runningMean + begin, magnitudes + begin,
                                             end - begin, alpha, alpha2, scale, out ? out + begin : nullptr);
}

CAudioVizDataSpectrum* CModSpectrumModule::makeRecord(bool second)
{
    if (!context || !context->vizCollector) return nullptr;
    // Nobody would receive it: its curve is folded all the same, so that a listener who comes
    // later reads what it would have read.
    if (!context->vizCollector->isHeard(second ? secVizEntry : vizEntry, group)) return nullptr;
    auto* record = new CAudioVizDataSpectrum();
    if (!record) return nullptr;
    // Bins only from the blocks kept for this size: when the editor has not yet given back
    // enough records, this frame goes unpublished rather than reach the system allocator.
    if (!record->setBinCountKept(binCount)) {
        delete record;
        return nullptr;
    }
    const double rate = sampleRate;
    record->channel = channel < 0 ? 0 : channel;
    record->group = group;
    record->position = 0;
    record->time = time - blockSize / (2.0 * rate);
    record->sampleRate = rate;
    record->blockSize = blockSize;
    record->window = windowType;
    const int32_t curveMode = second ? secMode : mode;
    record->averagingMode = curveMode;
    record->averagingTime = curveMode == kModeMax || curveMode == kModeAvg ? time - resetTime : avgTime;
    return record;
}

void CModSpectrumModule::analyseFrame()
{
    // A faster rate is followed from this frame on (an editor shown again, after a hidden one
    // asked for the slowest rate, gets its data at once); a slower one from the next record.
    framesPerPublish = std::min(framesPerPublish, wholeFrames(sampleRate / (hop * vizRate())));
    // A frame that publishes writes its records' bins as it folds the curves in: the records
    // are made first.
    const bool publishing = frameCount + 1 >= framesPerPublish;
    CAudioVizDataSpectrum* record = publishing ? makeRecord(false) : nullptr;
    CAudioVizDataSpectrum* secRecord = publishing && secEnabled ? makeRecord(true) : nullptr;
    // A plain average is published divided by its frame count, this frame's included.
    const int32_t count = mode == kModeAvg ? avgCount + 1 : avgCount;
    const int32_t secCount = secMode == kModeAvg ? secAvgCount + 1 : secAvgCount;
    const CWork work = store->takeWork();
    const int32_t curveCount = secEnabled ? 2 : 1;
    const bool wholePass = binCount <= kWholePassBins;
    CFrameFolds folds{this, work.magnitudes, binCount, curveCount, {}};
    folds.curves[0] = {mode, store->acc, store->mean, mode == kModeAvg ? 1.0 / count : 1.0, record ? record->bins() : nullptr};
    folds.curves[1] = {secMode, store->secAcc, store->secMean, secMode == kModeAvg ? 1.0 / secCount : 1.0,
                       secRecord ? secRecord->bins() : nullptr};
    // Folding range by range, the magnitudes are made in the record of the curve folded last,
    // whose lines are written anyway: its fold reads each bin before it writes it, and the
    // curves before it only read. The shared array then stays out of the caches (a frame's
    // bins, as many bytes again). A whole pass reads them from the shared array, still near.
    if (!wholePass)
        if (double* last = folds.curves[curveCount - 1].out) folds.magnitudes = last;
    // The records' first lines (at either end for range folds) come in during the transform.
    for (const CFrameFolds::CCurve& c : folds.curves)
        if (c.out) {
            prefetchForWriting(c.out, 0, kRecordLead, binCount);
            if (!wholePass) prefetchForWriting(c.out, binCount - kRecordLead, binCount, binCount);
        }
    // The oldest sample, at ringPos, meets window[0]. A frame the library refuses leaves the
    // curves as they were.
    const FFTMagnitudeSink sink = wholePass ? FFTMagnitudeSink{&CFrameFolds::wait, nullptr}
                                            : FFTMagnitudeSink{&CFrameFolds::take, &folds};
    const int32_t status = store->plan->forwardMagnitudesTo(store->ring, ringPos, store->window, work.frame,
                                                            folds.magnitudes, sink);
    if (status == 0 && wholePass) folds.foldAll();
    store->giveWork(work);
    if (status != 0) {
        delete record;
        delete secRecord;
        return;
    }
    avgCount = count;
    if (secEnabled) secAvgCount = secCount;
    ++frameCount;
    if (!publishing) return;
    if (record) context->vizCollector->postVizData(vizEntry, record);
    if (secRecord) context->vizCollector->postVizData(secVizEntry, secRecord);
    frameCount = 0;
    framesPerPublish = wholeFrames(sampleRate / (hop * vizRate()));
}

void CModSpectrumModule::process()
{
    // The set-up asked for at a restart has come: the restart happens now.
    if (setup.isPending() && setup.collect(context, storeKey())) {
        store = setup.get();
        restart();
    }
    int32_t n = blockLength;
    if (n <= 0) return;
    if (!isReady() || inputCount == 0) {
        time += n / sampleRate;
        return;
    }
    const double* input = inputBuffer(0);
    const int32_t size = store->size;
    double* ring = store->ring;
    const auto copy = CAnalysisKernels::kernels().copy;
    while (n > 0) {
        const int32_t run = n < hopCountdown ? n : hopCountdown;
        int32_t first = size - ringPos;
        if (first > run) first = run;
        copy(input, ring + ringPos, first);
        copy(input + first, ring, run - first);
        ringPos += run;
        if (ringPos >= size) ringPos -= size;
        input += run;
        time += run / sampleRate;
        n -= run;
        hopCountdown -= run;
        if (hopCountdown != 0) continue;
        analyseFrame();
        hopCountdown = hop;
    }
}

}  // namespace qel
