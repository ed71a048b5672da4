// One stored spectrum ("aspc"): the analysis settings, a group name and channel text, and one
// level per FFT bin packed into 12 bits over a dB range; the form in which static spectra are
// kept in UI parameters and spectrum files. Converts to and from spectrum records. One thread
// at a time.
#pragma once

#include "Core/CByteBuffer.h"
#include "Core/CDataSet.h"
#include "Core/CInputStream.h"
#include "Core/CString.h"

namespace qel {

class CAudioVizDataSpectrum;

class CSpectrumData : public CDataSet {
public:
    static constexpr uint32_t kTypeId = qelFourCC("aspc");
    static constexpr uint32_t kVersion = 1;
    static constexpr int32_t kMaxCode = 4095;

    CSpectrumData();
    ~CSpectrumData() override = default;

    uint32_t getTypeId() const override { return kTypeId; }
    // Another version than 1 is no failure: the defaults stand and nothing more is read.
    CError* load(CInputStream& stream) override;
    // Always version 1 in the extended layout.
    CError* save(COutputStream& stream) override;

    // Packs a record over -300 .. 20 dB; with `linear` its bins are magnitudes, else dB.
    // False when the levels or texts did not fit in memory (the set then holds no levels).
    bool fromVizData(const CAudioVizDataSpectrum& record, const CString& name, const CString& channels, bool linear);
    // Unpacks into magnitudes; false (record unchanged) when its storage cannot be had.
    bool toVizData(CAudioVizDataSpectrum& record, CString& name, CString& channels) const;

    // The code of a level, and the level of a code, in the current range.
    int32_t encode(double level) const;
    double decode(int32_t code) const { return code * m_codeStep + m_rangeMin; }
    int32_t code(int32_t bin) const;
    void setCode(int32_t bin, int32_t code);

    static int32_t packedSize(int32_t bins) { return bins / 2 * 3 + bins % 2 * 2; }

    double sampleRate = 44100.0;
    int32_t blockSize = 2048;
    int32_t mode = 0;
    int32_t windowType = 0;
    double averagingTime = 0.5;
    CString name;
    CString channels;

    double rangeMin() const { return m_rangeMin; }
    double rangeMax() const { return m_rangeMax; }
    int32_t binCount() const { return m_binCount; }
    const CByteBuffer& packed() const { return m_packed; }

private:
    // Every level silent at -300 dB, for 2048-point "Stereo" "L+R".
    void setDefaults();
    void setRange(double minimum, double maximum);
    // False (and no levels) when they do not fit in memory.
    bool setBinCount(int32_t n);
    // The packed codes, grown only as bytes arrive: a lying count fails at the stream's end.
    CError* readPacked(CInputStream& stream, int32_t bytes);

    double m_rangeMin = -300.0;
    double m_rangeMax = 20.0;
    CByteBuffer m_packed;
    int32_t m_binCount = 0;
    double m_codeScale = 0.0;
    double m_codeStep = 0.0;
};

}  // namespace qel
