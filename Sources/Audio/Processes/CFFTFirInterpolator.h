// Upsampler by 2 through a linear-phase Kaiser-windowed sinc, applied by FFT overlap-save on
// a pooled plan: the first stage of the true-peak measurement. Each output phase is a filter
// at the input's rate (polyphase), so one forward transform of an input block and one
// half-size inverse per phase make a block of output; a phase that is a plain delay (the
// half-band's even one) is the input itself. The output stays in the phases' own buffers,
// where the caller reads it as it is handed out. Designed where its module is made (the plan
// and memory are taken there); processing runs on the audio thread and allocates nothing.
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
    bool isReady() const { return inputPlan && workBlock && kernelSpectrum; }

    // Clears the state: the history, and the output handed out before the first block is the
    // silence before the input.
    void reset();
    // Takes input samples up to the end of the block being filled, at most n, and returns how
    // many; the output hands out twice as many samples, hopPlusDelay output samples behind.
    int32_t take(const double* input, int32_t n);
    // The block being filled is complete: nextBlock before taking more.
    bool isBlockFilled() const { return remaining == 0; }
    // Transforms the filled block, whose output is handed out from now on (hop samples, in
    // order). False when the interpolator is unusable or the library refuses a transform.
    bool nextBlock();
    // Samples of the block being handed out that have been handed out.
    int32_t handedOut() const { return hop - remaining; }
    // Sample i (0 <= i < hop) of the block being handed out.
    double outputSample(int32_t i) const;
    // With an even delay and the even phase the input itself (hasPairs), the block's samples
    // 2j and 2j + 1 are evenPhase()[j] and oddPhase()[j]; j runs from -kPairsBefore (the
    // previous block's last pairs) to hop / 2 + kPairsAfter (past the block's end, values of
    // no meaning).
    static constexpr int32_t kPairsBefore = 4;
    static constexpr int32_t kPairsAfter = 10;
    bool hasPairs() const { return pairs; }
    const double* evenPhase() const { return even; }
    const double* oddPhase() const { return odd; }
    // Takes n input samples and hands out 2 n upsampled samples, copied to `output`. False when
    // the interpolator is unusable or the library refuses a transform.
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
    // Input blocks lie in a strip one hop apart, so that each block's history is the end of
    // the block before it and only the strip's last block hands its history back to the
    // start. The block transformed stays where it is as the even phase's output when that is
    // the input itself, while the next one fills after it.
    static constexpr int32_t kStripBlocks = 4;
    void* workBlock = nullptr;
    double* strip = nullptr;
    double* filling = nullptr;      // the block being filled (history first, then new samples)
    double* transformed = nullptr;  // the block whose output is handed out
    double* spectrum = nullptr;     // the filled block's transform, then the odd phase's output
    double* evenOutput = nullptr;  // the even phase's output when it is not the input itself
    // The phases at the block's first pair.
    const double* even = nullptr;
    const double* odd = nullptr;
    int32_t remaining = 0;  // output samples until the block being filled is complete
    int32_t taps = 0;
    int32_t half = 0;
    int32_t bits = 0;
    bool pairs = false;
    // The even phase is the input itself: every other even tap is nothing and the centre is 1.
    bool isEvenDelay = false;
    void* kernelBlock = nullptr;
    // Per phase (even, then odd), the spectrum of its taps as (re, re) and (-im, im) pairs per
    // bin, DC and Nyquist first: a complex product is two multiplications and an addition.
    double* kernelSpectrum = nullptr;
    // With one phase to filter and where the library has the route, the odd phase's kernel as
    // fftForwardFilterInverse's table: the same filter in fewer operations.
    void* filterBlock = nullptr;
    double* filterTable = nullptr;

private:
    bool design(double halfLength, double cutoffFraction, double beta);
    // Filters the transform in `spectrum` by phase p's kernel and transforms it back in place.
    bool filterPhase(int32_t p, double* out);
    // Doubles of the strip: its blocks overlap by their history.
    int32_t stripLength() const { return blockLength / factor + (kStripBlocks - 1) * (hop / factor); }
    // Doubles of the work block: the transform, the even phase's output, then the strip.
    int32_t workLength() const { return 2 * (blockLength / factor) + stripLength(); }
    // Index in a phase's block of output of the phases' sample j.
    int32_t phaseIndex(int32_t j) const { return historyLength + j; }
    void freeAll();
};

}  // namespace qel
