// Upsampler by 2 through a linear-phase Kaiser-windowed sinc, applied by FFT overlap-save on
// pooled plans: the first stage of the true-peak measurement. Designed where its module is
// made (plans and memory are taken there); processing runs on the audio thread and
// allocates nothing.
#pragma once

#include "Core/QelDefs.h"

namespace qel {

struct CFFTPlan;

class CFFTFirInterpolator {
public:
    // The design record of the windowed sinc.
    struct CDesign {
        double cutoff;   // radians per sample
        int32_t half;    // K: taps on each side of the centre
        double beta;     // Kaiser beta, 1..350
        double i0Beta;   // I0(beta)
        double power;    // the window is raised to it, sign kept
    };

    CFFTFirInterpolator() = default;
    // Frees both blocks and returns both plans to the pool.
    ~CFFTFirInterpolator();
    CFFTFirInterpolator(const CFFTFirInterpolator&) = delete;
    CFFTFirInterpolator& operator=(const CFFTFirInterpolator&) = delete;

    // Designs the filter and lays out the blocks; false (the interpolator unusable) when a
    // plan or memory cannot be had. Not on the audio thread.
    bool init(double halfLength, double cutoffFraction, double beta);
    bool design(double halfLength, double cutoffFraction, double beta);
    bool isReady() const { return inputPlan && kernelPlan && work && kernelSpectrum; }

    // Clears the state: the history and the part of the previous block read before the next.
    void reset();
    // Writes 2 n upsampled samples, 214 input samples behind. False (nothing written) when
    // the interpolator is unusable or the library refuses a transform.
    bool process(const double* input, double* output, int32_t n);
    void readOutput(int32_t position, double*& out, int32_t count) const;

    static double besselI0(double x);
    static double kaiserWindowValue(const CDesign& d, int32_t n);
    // h[K + n] for n = -K..K.
    static void fillWindowedSinc(const CDesign& d, double* h, double (*window)(const CDesign&, int32_t));

    CFFTPlan* inputPlan = nullptr;
    CFFTPlan* kernelPlan = nullptr;
    int32_t factor = 2;
    int32_t blockLength = 0;  // N2
    int32_t delay = 0;        // K
    int32_t historyLength = 0;  // M
    int32_t hop = 0;
    int32_t hopPlusDelay = 0;
    int32_t shift = 1;
    void* workBlock = nullptr;
    double* work = nullptr;     // X
    double* previous = nullptr;  // Y
    double* history = nullptr;
    int32_t remaining = 0;
    int32_t taps = 0;
    int32_t half = 0;
    int32_t bits = 0;  // c
    void* kernelBlock = nullptr;
    double* kernelSpectrum = nullptr;

private:
    void freeAll();
};

}  // namespace qel
