// A real-FFT plan of one order (shared read-only FFTSpec tables, its own work memory) and the
// process-wide pool that keeps plans per order for reuse, since building one is slow. Any
// thread, but acquiring may build a plan and holds the pool's mutex meanwhile: real-time
// threads get theirs made elsewhere (a CAudioBuilderSlot, or where their module is made).
#pragma once

#include "FFT/FFTTypes.h"

namespace qel {

struct FFTMagnitudeSink;

struct CFFTPlan {
    static constexpr int32_t kListCount = 31;  // orders 0..30

    // Sizes and builds the FFTSpec tables and work memory, no scaling either way. False, with
    // nothing held, when the library refuses the order or memory runs out.
    bool init(int32_t planOrder);
    // Frees the work memory and lets go of the FFTSpec memory, freed with its last plan (the plan
    // itself stays).
    void clear();

    // Packed forward transform and its inverse, unscaled; the library's status code.
    int32_t forward(const double* src, double* dst) const;
    int32_t inverse(const double* src, double* dst) const;
    // The inverse of src times a kernel in fftInverseFromPackedProduct's layout.
    int32_t inverseProduct(const double* src, const double* kernelRe, const double* kernelIm, double* dst) const;
    // forward of src, then inverseProduct of it in dst, in fewer passes (fftForwardProductInverse).
    int32_t forwardProductInverse(const double* src, const double* kernelRe, const double* kernelIm, double* dst) const;
    // forwardProductInverse within rounding by a kernel table of fftMakeFilterTable, in fewer
    // operations (fftForwardFilterInverse); refused where the variant has no such route.
    int32_t forwardFilterInverse(const double* src, const double* table, double* dst) const;
    // Bins 0 .. size/2 of |forward(window[i] src[i])| in one go (see fftForwardMagnitudes);
    // scratch holds size doubles.
    int32_t forwardMagnitudes(const double* src, const double* window, double* scratch, double* magnitudes) const;
    // The same of the frame a ring of size values holds from `first` on, handing the bins to
    // `sink` in ranges as they are made (fftForwardMagnitudesToFromRing); scratch apart from the ring.
    int32_t forwardMagnitudesTo(const double* ring, int32_t first, const double* window, double* scratch,
                                double* magnitudes, const FFTMagnitudeSink& sink) const;

    // Unload: every pooled plan is destroyed. Plans still held elsewhere are not tracked.
    static void releaseAll();
    // Plans waiting on the list of an order (tests and diagnostics).
    static int32_t pooledCount(int32_t order);

    int32_t order;
    int32_t variant;  // the library variant that built the tables; another one refuses them
    int32_t size;
    double scale;
    CFFTPlan* next;
    FFTSpec* spec;
    uint8_t* specMemory;
    uint8_t* workMemory;
    bool specShared;  // the tables are the order's shared ones (other plans read them too)
};

// A pooled plan of the order, or a new one; null for an order outside 0..28 or when the plan
// cannot be built. Pooled plans of a variant no longer chosen are destroyed, not handed out.
CFFTPlan* acquireFFTPlan(int32_t order);
// Back onto its order's list; null is ignored.
void releaseFFTPlan(CFFTPlan* plan);
// Pool memory for arrays the transforms work in: `header` bytes at *block, then `arrayBytes`
// from the returned address on a cache line (the pool aligns to 16, and a transform works in
// place only on 32-byte aligned memory). CMemPool::free takes *block back; null when out of
// memory.
double* allocFFTArrays(uint64_t header, uint64_t arrayBytes, void** block);

}  // namespace qel
