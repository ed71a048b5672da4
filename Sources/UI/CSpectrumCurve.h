// The display curve of one spectrum view: the last spectrum of each channel slot, combined and
// resampled from linear FFT bins to one point per pixel column between two frequencies, with
// fractional-octave smoothing, a slope pivoting at 1 kHz and the level offsets, mapped to window
// rows. Owned by its view; built on the UI thread, its points read by render workers afterwards.
#pragma once

#include "Core/CArray.h"
#include "Other/CPolyFill.h"

namespace qel {

class CAudioVizDataSpectrum;

class CSpectrumCurve {
public:
    enum OffsetMode : int32_t { kOffsetOff = 0, kOffsetNormalize = 1, kOffsetCenter = 2 };
    // Smoothing indices 1 .. kSmoothingCount - 1 select a row of the width table; 0 is off.
    static constexpr int32_t kSmoothingCount = 16;
    // What a silent bin reads: 20 log10(1e-15).
    static constexpr double kSilentLevel = -300.0;

    CSpectrumCurve();
    ~CSpectrumCurve();
    CSpectrumCurve(const CSpectrumCurve&) = delete;
    CSpectrumCurve& operator=(const CSpectrumCurve&) = delete;

    // Grows the channel records with empty ones or frees those beyond n; the view sizes the
    // flags alongside.
    void setChannelRecordCount(int32_t n);
    int32_t channelRecordCount() const { return m_records.count(); }
    CAudioVizDataSpectrum* channelRecord(int32_t i) const;
    // Copies every field and bin of `source` into slot i's record (its storage reused).
    bool storeChannel(int32_t i, const CAudioVizDataSpectrum& source);

    // Rebuilds the points from the flagged channels and the settings; an unusable input
    // leaves no point, as does a combined record the memory pool could not give.
    void buildCurve();
    // The first step of the build: the flagged channels of the first one's rate and size,
    // averaged (peak modes: their maximum), into the combined spectrum in dB.
    void combineChannels();
    void setPointCount(int32_t n) { m_points.resize(n); }

    const CPolyPoint* points() const { return m_points.data(); }
    int32_t pointCount() const { return m_points.count(); }
    // Null until a combine could make it; its bins hold the levels in dB (converted on first ask).
    const CAudioVizDataSpectrum* combined() const;
    const CDoubleArray& linearLevels() const { return m_linear; }
    double sampleRate() const { return m_sampleRate; }
    int32_t binCount() const { return m_binCount; }

    // Per slot: 1 when the slot holds a spectrum to show. Slots in use: the smaller of this
    // count and the record count.
    CArray<uint8_t, 8> channelFlags;

    // ---- Settings (the view writes them before each build) -------------------------------
    double slope = 0.0;  // dB per octave, pivoting at 1 kHz
    int32_t smoothing = 0;
    int32_t offsetMode = kOffsetOff;
    bool align0dB = false;
    double leftFrequency = 0.0;
    double rightFrequency = 0.0;
    int32_t wantedPoints = 0;
    double levelBottom = 0.0;  // dB on the bottom row
    double levelTop = 0.0;     // dB on the top row
    double gainShift = 0.0;    // dB; positive moves the curve up
    double firstX = 0.0;       // window x of the first point
    double top = 0.0;          // window y of the top row
    double bottom = 0.0;       // window y of the bottom row

    // Octave width and window stretch of a smoothing index (1 .. 15).
    static double smoothingWidth(int32_t index);
    static double smoothingStretch(int32_t index);
    // Monotone cubic interpolation of `level(i)`, i in 0 .. count - 1, at fractional index x.
    template <typename Level>
    static double interpolate(const Level& level, int32_t count, double x);

private:
    // The combined level of bin k in dB; the builder converts only the bins it reads.
    double levelAt(int32_t k) const;
    // False when the table did not fit in memory.
    bool updateSlopeTable(double ratio);
    // Smoothed levels at log-spaced frequencies; returns their spacing ratio, 0 when they did
    // not fit in memory.
    double smooth(int32_t index);
    double smoothedLevel(double m, double upper) const;

    CPtrArray m_records;  // CAudioVizDataSpectrum*, owned
    CArray<CPolyPoint, 4> m_points;
    double m_sampleRate = 0.0;
    int32_t m_binCount = 0;
    CAudioVizDataSpectrum* m_combined = nullptr;
    CDoubleArray m_linear;
    // Running sums of the linear levels (entry k: bins 0 .. k-1), for the wide windows.
    CDoubleArray m_prefix;
    // Bins of the combined record that hold the dB levels of the current linear ones.
    mutable int32_t m_levelsDone = 0;
    CDoubleArray m_intermediate;
    CDoubleArray m_slopeTable;
    // The slope table's inputs when it was computed.
    double m_tableSlope = 0.0;
    double m_tableLeft = 0.0;
    double m_tableRight = 0.0;
    int32_t m_tableBlockSize = 0;
    bool m_tableAlign = false;
    bool m_tableValid = false;
};

}  // namespace qel
