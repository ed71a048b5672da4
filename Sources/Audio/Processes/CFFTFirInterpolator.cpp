#include "Audio/Processes/CFFTFirInterpolator.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "Audio/Processes/CAnalysisKernels.h"
#include "Audio/Processes/CFFTPlan.h"
#include "Core/CMemPool.h"
#include "FFT/FFTTypes.h"

namespace qel {

namespace {

// A pool block of n doubles plus slack, and its first 64-byte boundary.
double* allocAligned(int32_t n, void** block)
{
    *block = CMemPool::alloc(uint64_t(n) * sizeof(double) + 63);
    if (!*block) return nullptr;
    return reinterpret_cast<double*>((reinterpret_cast<uintptr_t>(*block) + 63) & ~uintptr_t(63));
}

int32_t bitLength(int32_t v)
{
    int32_t n = 0;
    while (v > 0) {
        ++n;
        v >>= 1;
    }
    return n;
}

}  // namespace

CFFTFirInterpolator::~CFFTFirInterpolator() { freeAll(); }

void CFFTFirInterpolator::freeAll()
{
    releaseFFTPlan(inputPlan);
    if (workBlock) CMemPool::free(workBlock);
    if (kernelBlock) CMemPool::free(kernelBlock);
    inputPlan = nullptr;
    workBlock = kernelBlock = nullptr;
    work = spectrum = evenOutput = ownRing = ring = history = kernelSpectrum = nullptr;
}

double CFFTFirInterpolator::besselI0(double x)
{
    if (x < 3.75) {
        const double t = (x * 0.26666666666666666) * (x * 0.26666666666666666);
        return 1.0 + t * (3.5156229 + t * (3.0899424 + t * (1.2067492 + t * (0.2659732 + t * (0.0360768 + t * 0.0045813)))));
    }
    const double u = 3.75 / x;
    return std::exp(x) / std::sqrt(x) *
           (0.39894228 +
            u * (0.01328592 +
                 u * (0.00225319 +
                      u * (-0.00157565 +
                           u * (0.00916281 + u * (-0.02057706 + u * (0.02635537 + u * (-0.01647633 + u * 0.00392377))))))));
}

double CFFTFirInterpolator::kaiserWindowValue(const CDesign& d, int32_t n)
{
    const double r = double(n) / d.half;
    const double w = besselI0(d.beta * std::sqrt(std::fabs(1.0 - r * r))) / d.i0Beta;
    return std::copysign(std::pow(std::fabs(w), d.power), w);
}

void CFFTFirInterpolator::fillWindowedSinc(const CDesign& d, double* h, double (*window)(const CDesign&, int32_t))
{
    const int32_t k = d.half;
    h[k] = d.cutoff / M_PI * window(d, 0);
    const double twice = 2.0 * std::cos(d.cutoff);
    double s = 0.0, previousSine = -std::sin(d.cutoff);
    for (int32_t n = 1; n <= k; ++n) {
        const double next = twice * s - previousSine;
        previousSine = s;
        s = next;
        const double v = s / (M_PI * n) * window(d, n);
        h[k + n] = v;
        h[k - n] = v;
    }
}

bool CFFTFirInterpolator::design(double halfLength, double cutoffFraction, double beta)
{
    CDesign d;
    d.cutoff = cutoffFraction * M_PI;
    d.half = halfLength >= 1.0 ? int32_t(std::floor(halfLength)) : 1;
    d.beta = beta < 1.0 ? 1.0 : beta > 350.0 ? 350.0 : beta;
    d.i0Beta = besselI0(d.beta);
    d.power = 1.0;
    half = d.half;
    delay = d.half;
    taps = 2 * d.half + 1;
    bits = bitLength(2 * d.half);
    // Beyond the library's largest transform there is no plan to be had.
    if (d.half > (1 << 26) || bits + 1 > fftMaxOrder) return false;
    blockLength = int32_t(1) << (bits + 1);
    const int32_t size = blockLength / factor;

    if (kernelBlock) CMemPool::free(kernelBlock);
    kernelSpectrum = allocAligned(2 * factor * size, &kernelBlock);
    void* tapBlock = CMemPool::alloc(uint64_t(taps) * sizeof(double));
    releaseFFTPlan(inputPlan);
    inputPlan = acquireFFTPlan(bits);
    if (!kernelSpectrum || !tapBlock || !inputPlan) {
        if (tapBlock) CMemPool::free(tapBlock);
        return false;
    }
    auto* h = static_cast<double*>(tapBlock);
    fillWindowedSinc(d, h, kaiserWindowValue);

    // Output sample 2j + p of a block is the sum over m of L h[K + 2m + p] x[j - m]: phase p
    // (0 even, 1 odd) is a filter at the input's rate whose tap m sits at m (mod size), scaled
    // by 1 / size for the unscaled transforms.
    evenGain = factor * h[half];
    isEvenDelay = true;
    for (int32_t n = 2; n <= half; n += 2) isEvenDelay = isEvenDelay && std::fabs(h[half + n]) <= 1e-12 * std::fabs(h[half]);
    const double scale = factor * inputPlan->scale;
    for (int32_t p = 0; p < factor; ++p) {
        double* k = kernelSpectrum + 2 * size * p;
        double* swapped = k + size;
        std::memset(k, 0, sizeof(double) * size_t(size));
        for (int32_t n = -half; n <= half; ++n) {
            if (((n - p) & 1) != 0) continue;
            const int32_t m = (n - p) / 2;
            k[m & (size - 1)] = h[half + n] * scale;
        }
        if (inputPlan->forward(k, swapped) != 0) {
            CMemPool::free(tapBlock);
            return false;
        }
        // (re, re) and (-im, im) per bin; DC and Nyquist are real.
        k[0] = swapped[0];
        k[1] = swapped[1];
        swapped[0] = swapped[1] = 0.0;
        for (int32_t j = 1; j < size / 2; ++j) {
            const double re = swapped[2 * j], im = swapped[2 * j + 1];
            k[2 * j] = k[2 * j + 1] = re;
            swapped[2 * j] = -im;
            swapped[2 * j + 1] = im;
        }
    }
    CMemPool::free(tapBlock);
    return true;
}

bool CFFTFirInterpolator::init(double halfLength, double cutoffFraction, double beta)
{
    freeAll();
    factor = 2;
    const bool designed = design(halfLength, cutoffFraction, beta);
    historyLength = (taps + factor - 2) / factor;
    hop = blockLength - factor * historyLength;
    hopPlusDelay = hop + delay;
    if (!designed) return false;
    const int32_t size = blockLength / factor;
    work = allocAligned(3 * size + 2 * blockLength + historyLength, &workBlock);
    if (!work) return false;
    spectrum = work + size;
    evenOutput = spectrum + size;
    ownRing = evenOutput + size;
    history = ownRing + 2 * blockLength;
    setOutputRing(ownRing, 2 * blockLength);
    return true;
}

void CFFTFirInterpolator::setOutputRing(double* outputRing, int32_t size)
{
    ring = outputRing;
    ringMask = size - 1;
    reset();
}

void CFFTFirInterpolator::reset()
{
    if (!work) return;
    std::memset(history, 0, sizeof(double) * size_t(historyLength));
    // Until the first block the output is the silence before the input.
    std::memset(ring, 0, sizeof(double) * size_t(hop));
    handedOut = 0;
    remaining = hop;
}

bool CFFTFirInterpolator::filterPhase(int32_t p, double* out)
{
    const int32_t size = blockLength / factor;
    const double* a = kernelSpectrum + 2 * size * p;
    const double* b = a + size;
    CAnalysisKernels::kernels().spectrumProduct(spectrum, a, b, out, size);
    return inputPlan->inverse(out, out) == 0;
}

void CFFTFirInterpolator::writeBlock(int32_t start)
{
    // The valid output samples -K .. hop - K of the block, interleaved from the phases; sample
    // i goes to the ring at start + K + i.
    const int32_t size = blockLength / factor;
    const int32_t mask = size - 1;
    const auto interleave = CAnalysisKernels::kernels().interleavePhases;
    const double* even = isEvenDelay ? work : evenOutput;
    const double gain = isEvenDelay ? evenGain : 1.0;
    const int32_t end = hop - delay;
    const int32_t offset = start + delay;
    int32_t i = -delay;
    if (i & 1) {
        ring[(offset + i) & ringMask] = spectrum[(i >> 1) & mask];
        ++i;
    }
    // Pairs (even, odd) of sample j at 2j, within runs that wrap neither the phases nor the ring.
    while (i + 1 < end) {
        const int32_t j = (i >> 1) & mask;
        const int32_t at = (offset + i) & ringMask;
        const int32_t pairs = std::min({(end - i) / 2, size - j, (ringMask + 1 - at) / 2});
        if (pairs == 0) {
            // A pair across the ring's end.
            ring[at] = gain * even[j];
            ring[(at + 1) & ringMask] = spectrum[j];
            i += 2;
            continue;
        }
        interleave(even + j, spectrum + j, gain, ring + at, pairs);
        i += 2 * pairs;
    }
    if (i < end) ring[(offset + i) & ringMask] = gain * even[(i >> 1) & mask];
}

bool CFFTFirInterpolator::process(const double* input, int32_t n)
{
    if (!isReady()) return false;
    const int32_t newSamples = hop / factor;
    int32_t a = factor * n;
    while (a > 0) {
        const int32_t filled = hop - remaining;
        if (a < remaining) {
            std::memcpy(work + filled / factor, input, sizeof(double) * size_t(a / factor));
            remaining -= a;
            handedOut = (handedOut + a) & ringMask;
            return true;
        }
        const int32_t taken = remaining / factor;
        std::memcpy(work + filled / factor, input, sizeof(double) * size_t(taken));
        // The history follows the block's new samples in the circular frame; the newest
        // samples become the next history.
        std::memcpy(work + newSamples, history, sizeof(double) * size_t(historyLength));
        std::memcpy(history, work + newSamples - historyLength, sizeof(double) * size_t(historyLength));
        if (inputPlan->forward(work, spectrum) != 0) return false;
        if (!isEvenDelay && !filterPhase(0, evenOutput)) return false;
        if (!filterPhase(1, spectrum)) return false;
        // The block follows what this hop hands out.
        handedOut = (handedOut + remaining) & ringMask;
        writeBlock(handedOut);
        input += taken;
        a -= remaining;
        remaining = hop;
    }
    return true;
}

bool CFFTFirInterpolator::process(const double* input, double* output, int32_t n)
{
    if (!isReady()) return false;
    // A hop at most at a time: the ring keeps that until it is copied.
    const int32_t piece = hop / factor;
    while (n > 0) {
        const int32_t m = n < piece ? n : piece;
        const int32_t from = handedOut;
        if (!process(input, m)) return false;
        const int32_t count = factor * m;
        const int32_t first = std::min(count, ringMask + 1 - from);
        std::memcpy(output, ring + from, sizeof(double) * size_t(first));
        std::memcpy(output + first, ring, sizeof(double) * size_t(count - first));
        output += count;
        input += m;
        n -= m;
    }
    return true;
}

}  // namespace qel
