#include "Audio/Processes/CFFTPlan.h"

#include <new>

#include "Core/CMemPool.h"
#include "Core/CMutex.h"
#include "FFT/FFTDispatch.h"

namespace qel {

namespace {

// Guards the lists and is held while a plan is built, so two threads asking for the same
// missing order build it once each rather than racing on a list.
pthread_mutex_t s_mutex = QEL_RECURSIVE_MUTEX_INIT;
CFFTPlan* s_lists[CFFTPlan::kListCount] = {};

// The tables of one order and variant, shared by every plan built on them: the transforms only
// read them, and analysers of one size (a stereo pair, several instances) then keep one copy in
// the caches instead of one each. Guarded by s_mutex.
struct CSharedSpec {
    uint8_t* memory;
    FFTSpec* spec;
    int32_t variant;
    int32_t users;
};
CSharedSpec s_specs[CFFTPlan::kListCount] = {};

constexpr int32_t kFlag = fftScaleNone;
constexpr int32_t kHint = 1;  // the fast variant

}  // namespace

bool CFFTPlan::init(int32_t planOrder)
{
    order = planOrder;
    variant = fftVariantIndex();
    size = planOrder >= 0 && planOrder < 31 ? int32_t(1) << planOrder : 0;
    scale = size ? 1.0 / size : 0.0;
    next = nullptr;
    spec = nullptr;
    specMemory = nullptr;
    workMemory = nullptr;
    specShared = false;
    int32_t specBytes = 0, initBytes = 0, workBytes = 0;
    if (fftGetSize(planOrder, kFlag, kHint, &specBytes, &initBytes, &workBytes) != fftStatusOk) return false;
    // The transforms allocate a buffer of their own on every call without work memory, so a
    // plan is only whole with it.
    workMemory = static_cast<uint8_t*>(CMemPool::alloc(uint64_t(workBytes)));
    if (!workMemory) return false;
    CMutexLock lock(s_mutex);
    CSharedSpec& shared = s_specs[planOrder];
    if (shared.users > 0 && shared.variant == variant) {
        ++shared.users;
        specMemory = shared.memory;
        spec = shared.spec;
        specShared = true;
        return true;
    }
    specMemory = static_cast<uint8_t*>(CMemPool::alloc(uint64_t(specBytes)));
    auto* initBuffer = static_cast<uint8_t*>(CMemPool::alloc(uint64_t(initBytes)));
    const bool built = specMemory && initBuffer &&
                       fftInit(&spec, planOrder, kFlag, kHint, specMemory, initBuffer) == fftStatusOk && spec;
    if (initBuffer) CMemPool::free(initBuffer);
    if (!built) {
        clear();
        return false;
    }
    // Tables of another variant still in use keep the slot; this plan's stay its own.
    if (shared.users == 0) {
        shared = {specMemory, spec, variant, 1};
        specShared = true;
    }
    return true;
}

void CFFTPlan::clear()
{
    if (specShared) {
        CMutexLock lock(s_mutex);
        CSharedSpec& shared = s_specs[order];
        if (--shared.users == 0) {
            CMemPool::free(shared.memory);
            shared = {};
        }
    } else if (specMemory) {
        CMemPool::free(specMemory);
    }
    if (workMemory) CMemPool::free(workMemory);
    specMemory = nullptr;
    workMemory = nullptr;
    spec = nullptr;
    specShared = false;
}

int32_t CFFTPlan::forward(const double* src, double* dst) const
{
    return fftForwardRealToPacked(src, dst, spec, workMemory);
}

int32_t CFFTPlan::forwardMagnitudes(const double* src, const double* window, double* scratch, double* magnitudes) const
{
    return fftForwardMagnitudes(src, window, scratch, magnitudes, spec, workMemory);
}

int32_t CFFTPlan::forwardMagnitudesTo(const double* ring, int32_t first, const double* window, double* scratch,
                                      double* magnitudes, const FFTMagnitudeSink& sink) const
{
    return fftForwardMagnitudesToFromRing(ring, first, window, scratch, magnitudes, sink, spec, workMemory);
}

int32_t CFFTPlan::inverse(const double* src, double* dst) const
{
    return fftInverseFromPacked(src, dst, spec, workMemory);
}

int32_t CFFTPlan::inverseProduct(const double* src, const double* kernelRe, const double* kernelIm, double* dst) const
{
    return fftInverseFromPackedProduct(src, kernelRe, kernelIm, dst, spec, workMemory);
}

int32_t CFFTPlan::forwardProductInverse(const double* src, const double* kernelRe, const double* kernelIm, double* dst) const
{
    return fftForwardProductInverse(src, kernelRe, kernelIm, dst, spec, workMemory);
}

int32_t CFFTPlan::forwardFilterInverse(const double* src, const double* table, double* dst) const
{
    return fftForwardFilterInverse(src, table, dst, spec, workMemory);
}

CFFTPlan* acquireFFTPlan(int32_t order)
{
    if (order < 0 || order > fftMaxOrder) return nullptr;
    CMutexLock lock(s_mutex);
    while (CFFTPlan* plan = s_lists[order]) {
        s_lists[order] = plan->next;
        plan->next = nullptr;
        if (plan->variant == fftVariantIndex()) return plan;
        plan->clear();
        CMemPool::free(plan);
    }
    void* block = CMemPool::alloc(sizeof(CFFTPlan));
    if (!block) return nullptr;
    auto* plan = new (block) CFFTPlan{};
    if (!plan->init(order)) {
        CMemPool::free(plan);
        return nullptr;
    }
    return plan;
}

void releaseFFTPlan(CFFTPlan* plan)
{
    if (!plan) return;
    CMutexLock lock(s_mutex);
    plan->next = s_lists[plan->order];
    s_lists[plan->order] = plan;
}

void CFFTPlan::releaseAll()
{
    CMutexLock lock(s_mutex);
    for (CFFTPlan*& head : s_lists) {
        while (CFFTPlan* plan = head) {
            head = plan->next;
            plan->clear();
            CMemPool::free(plan);
        }
    }
}

int32_t CFFTPlan::pooledCount(int32_t order)
{
    if (order < 0 || order >= kListCount) return 0;
    CMutexLock lock(s_mutex);
    int32_t n = 0;
    for (const CFFTPlan* p = s_lists[order]; p; p = p->next) ++n;
    return n;
}

double* allocFFTArrays(uint64_t header, uint64_t arrayBytes, void** block)
{
    *block = CMemPool::alloc(header + arrayBytes + 63);
    if (!*block) return nullptr;
    return reinterpret_cast<double*>((reinterpret_cast<uintptr_t>(*block) + header + 63) & ~uintptr_t(63));
}

}  // namespace qel
