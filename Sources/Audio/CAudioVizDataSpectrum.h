// Visualisation record of one analysed spectrum: blockSize / 2 + 1 bin values from DC to the
// Nyquist frequency with the analysis settings they were made with. Up to 8 bins live in the
// record; more come from the large-block cache, so that a module publishing big spectra on
// the audio thread reuses the storage of records already written. Threads as CAudioVizData.
#pragma once

#include "Audio/CAudioVizData.h"

namespace qel {

class CAudioVizDataSpectrum : public CAudioVizData {
public:
    static constexpr int32_t kInlineBins = 8;
    // Far above the largest analysis block (65536 samples, 32769 bins); a count read from a
    // stream beyond it is refused rather than allocated.
    static constexpr int32_t kMaxBins = 1 << 22;
    static constexpr int32_t kFixedBodyBytes = kBaseBodyBytes + 32;

    CAudioVizDataSpectrum() : CAudioVizData(kTypeSpectrum) {}
    ~CAudioVizDataSpectrum() override;

    CError* write(COutputStream& stream) const override;
    CError* read(CInputStream& stream) override;

    // Room for n bins; the values are undefined until written. False (nothing changed) for a
    // count outside 0..kMaxBins or when out of memory.
    bool setBinCount(int32_t n);
    // The audio thread's form: on a real-time thread, storage beyond the record's own only
    // from the blocks the large-block cache keeps, never from the system; false as well when
    // none is kept there.
    bool setBinCountKept(int32_t n);
    int32_t binCount() const { return m_binCount; }
    double* bins() { return m_bins; }
    const double* bins() const { return m_bins; }

    double sampleRate = 0.0;
    int32_t blockSize = 0;
    int32_t averagingMode = 0;
    double averagingTime = 0.0;
    int32_t window = 0;

protected:
    bool copyFrom(const CAudioVizData& source) override;

private:
    bool resize(int32_t n, bool keptOnly);

    double* m_bins = m_inline;
    int32_t m_binCount = 0;
    int32_t m_capacity = kInlineBins;
    double m_inline[kInlineBins];
};

}  // namespace qel
