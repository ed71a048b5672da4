// Upsampler by 2 through a linear-phase Kaiser-windowed sinc, applied by FFT overlap-save on
// a pooled plan: the first stage of the true-peak measurement. Each output phase is a filter
// at the input's rate (polyphase), so one forward transform of an input block and one
// half-size inverse per phase make a block of output; a phase that is a plain delay (the
// half-band's even one) is the input itself. A block goes straight into the output ring, its
// own or the caller's, one hop ahead of what has been handed out. Designed where its module
// is made (the plan and memory are taken there); processing runs on the audio thread and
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
    bool isReady() const { return inputPlan && work && kernelSpectrum; }

    // Output into `ring` (size a power of two, at least twice blockLength) instead of the own
    // one, and reset. The caller keeps it and reads it as process hands samples out.
    void setOutputRing(double* outputRing, int32_t size);
    // Clears the state: the history and the output handed out before the first block, which
    // starts again at the ring's index 0.
    void reset();
    // Takes n input samples and hands out 2 n upsampled samples, 214 input samples behind: in
    // the ring from where the last call's ended (index 0 after a reset), wrapping at its end.
    // A block is written up to a hop (344 samples) past what is handed out, so a handed-out
    // sample stays until the ring is that near to coming round to it again. False when the
    // interpolator is unusable or the library refuses a transform.
    bool process(const double* input, int32_t n);
    // As above, with the 2 n samples copied to `output`.
    bool process(const double* input, double* output, int32_t n);

    static double besselI0(double x);
    static double kaiserWindowValue(const CDesign& d, int32_t n);
    // h[K + n] for n = -K..K.
    static void fillWindowedSinc(const CDesign& d, double* h, double (*window)(const CDesign&, int32_t));

    CFFTPlan* inputPlan = nullptr;
    int32_t factor = 2;
    int32_t blockLength = 0;  // output samples of a block (twice the input block)
    int32_t delay = 0;        // K
    int32_t historyLength = 0;  // input samples a block shares with the one before
    int32_t hop = 0;
    int32_t hopPlusDelay = 0;
    void* workBlock = nullptr;
    double* work = nullptr;      // the input block: new samples, then the history (circular)
    double* spectrum = nullptr;  // its transform, then a phase's output
    double* evenOutput = nullptr;  // the even phase's output when it is not the input itself
    double* ownRing = nullptr;     // 2 blockLength output samples unless the caller gives a ring
    double* ring = nullptr;
    int32_t ringMask = 0;
    int32_t handedOut = 0;  // the ring index of the next output sample handed out
    double* history = nullptr;
    int32_t remaining = 0;
    int32_t taps = 0;
    int32_t half = 0;
    int32_t bits = 0;
    // The even phase is the input times evenGain: every other even tap is nothing.
    bool isEvenDelay = false;
    double evenGain = 1.0;
    void* kernelBlock = nullptr;
    // Per phase (even, then odd), the spectrum of its taps as (re, re) and (-im, im) pairs per
    // bin, DC and Nyquist first: a complex product is two multiplications and an addition.
    double* kernelSpectrum = nullptr;

private:
    bool design(double halfLength, double cutoffFraction, double beta);
    // Filters the transform in `spectrum` by phase p's kernel and transforms it back in place.
    bool filterPhase(int32_t p, double* out);
    // The block just transformed into the ring from index `start` on: hop samples.
    void writeBlock(int32_t start);
    void freeAll();
};

}  // namespace qel
