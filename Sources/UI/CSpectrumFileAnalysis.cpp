#include "UI/CSpectrumFileAnalysis.h"

#include <cmath>
#include <cstring>
#include <new>

#include "Audio/CAudioVizDataSpectrum.h"
#include "Audio/Processes/CFFTPlan.h"
#include "Audio/Processes/CModSpectrumModule.h"
#include "Core/CArray.h"
#include "Core/CError.h"
#include "Other/CWaveFile.h"
#include "UI/CSpectrumData.h"

namespace qel {

int32_t CSpectrumFileAnalysis::resultMode(int32_t requested)
{
    return requested == 1 || requested == 3 ? 1 : 2;
}

int32_t CSpectrumFileAnalysis::hop(int32_t blockSize, double overlap)
{
    const double h = std::round((1.0 - overlap) * blockSize);
    return std::isfinite(h) && h >= 1.0 && h <= blockSize ? int32_t(h) : 0;
}

void CSpectrumFileAnalysis::describeChannels(int32_t channels, CString& name, CString& text)
{
    name = CString(channels == 1 ? "Mono" : channels == 2 ? "Stereo" : "Multi");
    text = CString(channels == 1 ? "L" : "L+R");
    for (int32_t c = 3; c <= channels; ++c) {
        text.appendChar('+');
        text.append(CString::fromInt(c));
    }
}

namespace {

// Every buffer of one run, freed together whatever way the run ends.
struct CAnalysisBuffers {
    ~CAnalysisBuffers()
    {
        releaseFFTPlan(plan);
        for (int i = 0; i < reads.count(); ++i) delete static_cast<CDoubleArray*>(reads[i]);
        for (int i = 0; i < rings.count(); ++i) delete static_cast<CDoubleArray*>(rings[i]);
    }
    CFFTPlan* plan = nullptr;
    CPtrArray reads;  // CDoubleArray*, owned
    CPtrArray rings;  // CDoubleArray*, owned
    CDoubleArray window;
    CDoubleArray work;
    CDoubleArray acc;
};

double* analysisArray(CPtrArray& list, int32_t i) { return static_cast<CDoubleArray*>(list[i])->data(); }

}  // namespace

CError* CSpectrumFileAnalysis::run(CWaveFile& reader, CByteBuffer& out, bool& stopped) const
{
    stopped = false;
    const int32_t n = blockSize;
    const int32_t h = hop(n, overlap);
    const int32_t channels = reader.channelCount;
    if (n < kMinBlockSize || n > kMaxBlockSize || (n & (n - 1)) != 0)
        return QEL_ERROR(nullptr, CString::empty(),
                         "@qelstr_CSpectrumFileAnalysis_run_BlockSize The analysis block size %1 is not a power of two between 2 and 65536.",
                         CString::fromInt(n));
    if (h < 1)
        return QEL_ERROR(nullptr, CString::empty(),
                         "@qelstr_CSpectrumFileAnalysis_run_Overlap The analysis overlap leaves no step between blocks.");
    if (channels < 1 || !(reader.sampleRate > 0.0))
        return QEL_ERROR(nullptr, CString::empty(),
                         "@qelstr_CSpectrumFileAnalysis_run_NoAudio The audio file has no channels or no sample rate.");

    int32_t order = 0;
    while ((1 << order) < n) ++order;
    CAnalysisBuffers b;
    b.plan = acquireFFTPlan(order);
    if (!b.plan)
        return QEL_ERROR(nullptr, CString::empty(), "@qelstr_CSpectrumFileAnalysis_run_NoPlan No FFT of %1 points can be made.",
                         CString::fromInt(n));
    const int32_t bins = n / 2 + 1;
    CArray<double*, 8> readPointers;
    bool had = b.window.resize(n) && b.work.resize(n) && b.acc.resize(bins);
    // Each buffer is in the run's lists (which free them) before it is sized.
    for (int32_t c = 0; c < channels && had; ++c) {
        auto* read = new (std::nothrow) CDoubleArray;
        if (!read || !b.reads.append(read)) {
            delete read;
            had = false;
            break;
        }
        auto* ring = new (std::nothrow) CDoubleArray;
        if (!ring || !b.rings.append(ring)) {
            delete ring;
            had = false;
            break;
        }
        had = read->resize(kReadFrames) && ring->resize(n) && readPointers.append(read->data());
    }
    if (!had) return QEL_ERROR(nullptr, CString::empty(), "@qelstr_CSpectrumFileAnalysis_run_NoMemory No memory for the analysis.");

    makeFFTWindow(windowType, b.window.data(), n);
    const bool peak = resultMode(mode) == 1;
    const int64_t length = reader.sampleCount;
    int64_t total = 0, frames = 0, sets = 0;
    int32_t writePos = 0, untilFrame = h;
    bool ended = false;
    for (;;) {
        if (gate) gate->waitWhilePaused();
        if (stop && stop->load(std::memory_order_acquire)) {
            stopped = true;
            return nullptr;
        }
        int32_t got = 0;
        if (CError* e = reader.readSamples(readPointers.data(), kReadFrames, got))
            return QEL_PASS(e, CString::empty());
        if (got < 0) {
            for (int32_t c = 0; c < channels; ++c) std::memset(analysisArray(b.reads, c), 0, sizeof(double) * kReadFrames);
            got = kReadFrames;
            ended = true;
        }
        total += got;
        for (int32_t pos = 0; pos < got;) {
            const int32_t step = std::min(got - pos, untilFrame);
            for (int32_t c = 0; c < channels; ++c) {
                const double* src = analysisArray(b.reads, c) + pos;
                double* ring = analysisArray(b.rings, c);
                for (int32_t done = 0; done < step;) {
                    const int32_t run = std::min(step - done, n - (writePos + done) % n);
                    std::memcpy(ring + (writePos + done) % n, src + done, sizeof(double) * size_t(run));
                    done += run;
                }
            }
            writePos = (writePos + step) % n;
            pos += step;
            untilFrame -= step;
            if (untilFrame > 0) continue;
            untilFrame = h;
            double* work = b.work.data();
            double* acc = b.acc.data();
            for (int32_t c = 0; c < channels; ++c) {
                const double* ring = analysisArray(b.rings, c);
                // Oldest sample first: the ring read from its write position on.
                for (int32_t i = 0; i < n; ++i) work[i] = ring[(writePos + i) % n] * b.window[i];
                if (b.plan->forward(work, work) != 0)
                    return QEL_ERROR(nullptr, CString::empty(), "@qelstr_CSpectrumFileAnalysis_run_FFT The FFT refused a block.");
                for (int32_t k = 0; k < bins; ++k) {
                    const double m = k == 0         ? std::fabs(work[0])
                                     : k == n / 2 ? std::fabs(work[1])
                                                  : std::sqrt(work[2 * k] * work[2 * k] + work[2 * k + 1] * work[2 * k + 1]);
                    acc[k] = peak ? std::max(acc[k], m) : acc[k] + m;
                }
                ++sets;
            }
            ++frames;
            if (ended) break;
        }
        if (ended && frames > 0) break;
        if (progress && length > 0)
            progress->store(std::min(1.0, double(total) / double(length)), std::memory_order_release);
    }

    if (!peak)
        for (int32_t k = 0; k < bins; ++k) b.acc[k] /= double(sets);
    CAudioVizDataSpectrum record;
    if (!record.setBinCount(bins))
        return QEL_ERROR(nullptr, CString::empty(), "@qelstr_CSpectrumFileAnalysis_run_NoRecord No memory for the spectrum.");
    std::memcpy(record.bins(), b.acc.data(), sizeof(double) * size_t(bins));
    record.sampleRate = reader.sampleRate;
    record.blockSize = n;
    record.averagingMode = resultMode(mode);
    record.averagingTime = double(length) / reader.sampleRate;
    record.window = windowType;
    CString name, text;
    describeChannels(channels, name, text);
    CSpectrumData data;
    if (!data.fromVizData(record, name, text, true))
        return QEL_ERROR(nullptr, CString::empty(), "@qelstr_CSpectrumFileAnalysis_run_NoMemory No memory for the analysis.");
    CByteBuffer block;
    if (CError* e = data.saveToBuffer(block)) return QEL_PASS(e, CString::empty());
    out = block;
    if (progress) progress->store(1.0, std::memory_order_release);
    return nullptr;
}

}  // namespace qel
