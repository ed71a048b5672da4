#include "Audio/Processes/CFFTFirInterpolator.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "Audio/Processes/CAnalysisKernels.h"
#include "Audio/Processes/CFFTPlan.h"
#include "Core/CMemPool.h"
#include "FFT/FFTDispatch.h"
#include "FFT/FFTTypes.h"

namespace qel {

namespace {

// n doubles on a cache line (see allocFFTArrays).
double* allocAligned(int32_t n, void** block) { return allocFFTArrays(0, uint64_t(n) * sizeof(double), block); }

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
    if (filterBlock) CMemPool::free(filterBlock);
    inputPlan = nullptr;
    workBlock = kernelBlock = filterBlock = nullptr;
    strip = filling = transformed = spectrum = evenOutput = kernelSpectrum = filterTable = nullptr;
    even = odd = nullptr;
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
    isEvenDelay = factor * h[half] == 1.0;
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
    if (filterBlock) CMemPool::free(filterBlock);
    filterBlock = nullptr;
    filterTable = nullptr;
    if (const int32_t tableSize = fftFilterTableSize(bits); tableSize > 0 && isEvenDelay) {
        // Without the table the packed kernel serves: the same filter, more operations.
        if ((filterTable = allocAligned(tableSize, &filterBlock)))
            fftMakeFilterTable(kernelSpectrum + 2 * size, kernelSpectrum + 3 * size, bits, filterTable);
    }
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
    // The pairs before and after a block lie within the phases' blocks of output.
    pairs = isEvenDelay && delay % 2 == 0 && delay / 2 >= kPairsBefore && delay / 2 >= kPairsAfter;
    if (!designed) return false;
    const int32_t size = blockLength / factor;
    double* w = allocAligned(workLength(), &workBlock);
    if (!w) return false;
    spectrum = w;
    evenOutput = w + size;
    strip = w + 2 * size;
    reset();
    return true;
}

void CFFTFirInterpolator::reset()
{
    if (!workBlock) return;
    // Zero history, and zero output until the first block: the strip's last block is the
    // one handed out, apart from the first one filled.
    std::memset(spectrum, 0, sizeof(double) * size_t(workLength()));
    filling = strip;
    transformed = strip + (kStripBlocks - 1) * (hop / factor);
    remaining = hop;
    even = (isEvenDelay ? transformed : evenOutput) + phaseIndex(-delay / 2);
    odd = spectrum + phaseIndex(-delay / 2);
}

int32_t CFFTFirInterpolator::take(const double* input, int32_t n)
{
    const int32_t taken = remaining / factor < n ? remaining / factor : n;
    if (taken <= 0) return 0;
    CAnalysisKernels::kernels().copy(input, filling + historyLength + (hop - remaining) / factor, taken);
    remaining -= factor * taken;
    return taken;
}

double CFFTFirInterpolator::outputSample(int32_t i) const
{
    // Sample i of the block is the phases' sample (i - K) / 2, rounded down.
    const int32_t j = (i - delay) >> 1;
    if ((i - delay) & 1) return spectrum[phaseIndex(j)];
    return isEvenDelay ? transformed[phaseIndex(j)] : evenOutput[phaseIndex(j)];
}

bool CFFTFirInterpolator::filterPhase(int32_t p, double* out)
{
    const int32_t size = blockLength / factor;
    const double* a = kernelSpectrum + 2 * size * p;
    return inputPlan->inverseProduct(spectrum, a, a + size, out) == 0;
}

bool CFFTFirInterpolator::nextBlock()
{
    if (!isReady() || remaining != 0) return false;
    const int32_t size = blockLength / factor;
    double* block = filling;
    // The last pairs handed out, read again before the new block's first ones.
    const int32_t first = phaseIndex(-delay / 2), end = first + hop / 2;
    // The odd phase's are kept; the even phase, the input itself, has them in its history.
    double lastOdd[kPairsBefore];
    if (pairs) std::memcpy(lastOdd, spectrum + end - kPairsBefore, sizeof lastOdd);
    if (isEvenDelay) {
        // One phase to filter: the transforms without the packed spectrum between them.
        const double* a = kernelSpectrum + 2 * size;
        const int32_t status = filterTable ? inputPlan->forwardFilterInverse(block, filterTable, spectrum)
                                           : inputPlan->forwardProductInverse(block, a, a + size, spectrum);
        if (status != 0) return false;
    } else {
        if (inputPlan->forward(block, spectrum) != 0) return false;
        if (!filterPhase(0, evenOutput) || !filterPhase(1, spectrum)) return false;
    }
    if (pairs) std::memcpy(spectrum + first - kPairsBefore, lastOdd, sizeof lastOdd);
    // The newest samples are the next block's history: the next block starts on them, but
    // after the strip's last block, where they are copied to its start. The transformed block
    // stays as the even phase while the next one fills.
    transformed = block;
    const int32_t step = hop / factor;
    if ((block - strip) + step + size <= stripLength()) {
        filling = block + step;
    } else {
        filling = strip;
        std::memcpy(filling, block + size - historyLength, sizeof(double) * size_t(historyLength));
    }
    remaining = hop;
    even = (isEvenDelay ? block : evenOutput) + first;
    odd = spectrum + first;
    return true;
}

bool CFFTFirInterpolator::process(const double* input, double* output, int32_t n)
{
    if (!isReady()) return false;
    while (n > 0) {
        const int32_t from = handedOut();
        const int32_t taken = take(input, n);
        for (int32_t i = from; i < from + factor * taken; ++i) *output++ = outputSample(i);
        if (isBlockFilled() && !nextBlock()) return false;
        input += taken;
        n -= taken;
    }
    return true;
}

}  // namespace qel
