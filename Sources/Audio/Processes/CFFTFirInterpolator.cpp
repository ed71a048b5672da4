#include "Audio/Processes/CFFTFirInterpolator.h"

#include <cmath>
#include <cstring>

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
    releaseFFTPlan(kernelPlan);
    if (workBlock) CMemPool::free(workBlock);
    if (kernelBlock) CMemPool::free(kernelBlock);
    inputPlan = kernelPlan = nullptr;
    workBlock = kernelBlock = nullptr;
    work = previous = history = kernelSpectrum = nullptr;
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

    if (kernelBlock) CMemPool::free(kernelBlock);
    kernelSpectrum = allocAligned(blockLength, &kernelBlock);
    void* tapBlock = CMemPool::alloc(uint64_t(taps) * sizeof(double));
    releaseFFTPlan(kernelPlan);
    kernelPlan = acquireFFTPlan(bits + 1);
    if (!kernelSpectrum || !tapBlock || !kernelPlan) {
        if (tapBlock) CMemPool::free(tapBlock);
        return false;
    }
    auto* h = static_cast<double*>(tapBlock);
    fillWindowedSinc(d, h, kaiserWindowValue);

    // Zero phase: tap n at n and at N2 - n, scaled by L / N2 for the unscaled transforms.
    double* k = kernelSpectrum;
    const double scale = factor * kernelPlan->scale;
    std::memset(k, 0, sizeof(double) * size_t(blockLength));
    for (int32_t n = 0; n <= half; ++n) k[n] = h[half + n] * scale;
    for (int32_t n = 1; n <= half; ++n) k[blockLength - n] = k[n];
    CMemPool::free(tapBlock);
    if (kernelPlan->forward(k, k) != 0) return false;
    // The kernel is even, so its spectrum is real: each bin's real part in both of its slots
    // lets one element-wise product filter a packed spectrum.
    for (int32_t j = 1; j < blockLength / 2; ++j) k[2 * j + 1] = k[2 * j];
    return true;
}

bool CFFTFirInterpolator::init(double halfLength, double cutoffFraction, double beta)
{
    freeAll();
    factor = 2;
    shift = 1;
    const bool designed = design(halfLength, cutoffFraction, beta);
    historyLength = (taps + factor - 2) / factor;
    hop = blockLength - factor * historyLength;
    hopPlusDelay = hop + delay;
    if (!designed) return false;
    inputPlan = acquireFFTPlan(bits + 1 - shift);
    work = allocAligned(2 * blockLength + historyLength, &workBlock);
    if (!inputPlan || !work) return false;
    previous = work + blockLength;
    history = previous + blockLength;
    reset();
    return true;
}

void CFFTFirInterpolator::reset()
{
    if (!work) return;
    std::memset(history, 0, sizeof(double) * size_t(historyLength));
    std::memset(previous + blockLength - delay, 0, sizeof(double) * size_t(delay));
    std::memset(previous, 0, sizeof(double) * size_t(hop - delay));
    remaining = hop;
}

void CFFTFirInterpolator::readOutput(int32_t position, double*& out, int32_t count) const
{
    if (position < 0) {
        const int32_t before = -position < count ? -position : count;
        std::memcpy(out, previous + blockLength + position, sizeof(double) * size_t(before));
        out += before;
        count -= before;
        position = 0;
    }
    std::memcpy(out, previous + position, sizeof(double) * size_t(count));
    out += count;
}

bool CFFTFirInterpolator::process(const double* input, double* output, int32_t n)
{
    if (!isReady()) return false;
    const int32_t newSamples = hop / factor;
    const int32_t inputSize = blockLength / factor;
    int32_t a = factor * n;
    while (a > 0) {
        const int32_t filled = hop - remaining;
        if (a < remaining) {
            std::memcpy(work + filled / factor, input, sizeof(double) * size_t(a / factor));
            remaining -= a;
            readOutput(filled - delay, output, a);
            return true;
        }
        const int32_t taken = remaining / factor;
        std::memcpy(work + filled / factor, input, sizeof(double) * size_t(taken));
        // The history follows the block's new samples in the circular frame; the newest
        // samples become the next history.
        std::memcpy(work + newSamples, history, sizeof(double) * size_t(historyLength));
        std::memcpy(history, work + newSamples - historyLength, sizeof(double) * size_t(historyLength));
        if (inputPlan->forward(work, work) != 0) return false;

        // The spectrum of the block with a zero after every sample: the half-size spectrum
        // repeated, its upper half mirrored as conjugates.
        const double nyquist = work[1];
        for (int32_t k = inputSize / 2 + 1; k < inputSize; ++k) {
            const int32_t m = inputSize - k;
            work[2 * k] = work[2 * m];
            work[2 * k + 1] = -work[2 * m + 1];
        }
        work[inputSize] = nyquist;
        work[inputSize + 1] = 0.0;
        work[1] = work[0];
        for (int32_t i = 0; i < blockLength; ++i) work[i] *= kernelSpectrum[i];
        if (kernelPlan->inverse(work, work) != 0) return false;

        readOutput(filled - delay, output, remaining);
        double* swap = work;
        work = previous;
        previous = swap;
        input += taken;
        a -= remaining;
        remaining = hop;
    }
    return true;
}

}  // namespace qel
