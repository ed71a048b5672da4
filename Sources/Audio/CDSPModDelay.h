// Single-tap delay line over a block ring: delays one channel by a whole number of samples
// and, when the delay changes after audio has passed, crossfades from the old delay to the
// new one along a raised cosine. Audio thread of the instance.
#pragma once

#include "Audio/CDSPModDelayBase.h"

namespace qel {

class CDSPModDelay : public CDSPModDelayBase {
public:
    using Kernel = void (CDSPModDelay::*)(const double* in, double* out, int32_t n);

    // One crossfade at a time; a change that arrives meanwhile waits as the pending delay.
    struct CTap {
        CDSPModDelay* owner = nullptr;
        int32_t delay = 0;
        int32_t previousDelay = 0;
        int32_t pendingDelay = -1;  // -1: none
        bool isCrossfading = false;
        // v = 0.5 cos(k pi / L) by the two-term recurrence v' = coefficient v - previous.
        double oscValue = 0.0;
        double oscPrevious = 0.0;
        double oscCoefficient = 0.0;
        int32_t remaining = 0;
    };

    // A line for a channel of a process at `rate`: crossfade and minimum length of 15 ms.
    CDSPModDelay(CBlockBufferPool* pool, double rate, bool firstSampleFill);
    ~CDSPModDelay() override = default;

    // Vector helpers of the class: out[i] = in[i] + other[i] x gain, and y[i] += x[i].
    virtual void mulAdd(double* out, const double* in, const double* other, double gain, int32_t n);
    virtual void add(double* y, const double* x, int32_t n);

    // The new delay at once while no audio has passed since the line was made or reset;
    // otherwise a crossfade to it (or, during one, the pending delay).
    void setDelay(int32_t delay);
    void run(const double* in, double* out, int32_t n) { (this->*kernel)(in, out, n); }

    void reset();
    void fitLength();
    // Resizes the ring to whole blocks for `needed` samples of delay; the blocks kept keep
    // their age, so the samples already written stay where the read position expects them.
    void setLength(int32_t needed);
    void processPlain(const double* in, double* out, int32_t n);
    void processCrossfade(const double* in, double* out, int32_t n);
    void advanceCrossfade(CTap& t, int32_t m);

    Kernel kernel = &CDSPModDelay::processPlain;
    CTap tap;

private:
    void startCrossfade(int32_t delay);
    // The ring block holding `position`, made (and filled with the fill value) on demand.
    double* readBlock(int32_t position);
    double* writeBlock();
    void advance(int32_t chunk);
};

}  // namespace qel
