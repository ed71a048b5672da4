// The figures of one measured programme, per channel and for the whole programme, taken from
// what the measuring instances published (see MeasuringSession), printed as text or JSON.
// Main thread.
#pragma once

#include <array>
#include <cstdio>
#include <string>
#include <vector>

#include "PublishedReadings.h"

namespace host {

// A tone of the spectrum: its frequency (between bins by a parabola through the top three), the
// level the display draws it at (its strongest bin, with the display's level offset: with "Align
// sine to 0 dB" on, a sine on an analysis bin at its level and one between bins lower by the
// window's scalloping loss) and that bin's magnitude as analysed (what an exported table holds).
struct SpectrumPeak {
    double hz = 0.0;
    double db = 0.0;
    double binDb = 0.0;
};

// Levels in dB (dBFS, dBTP, LUFS); -inf for silence (nothing above the plug-in's anti-denormal
// noise, or no block above the absolute gate); NaN where there is no figure (the analysers gave
// nothing, the routing analyses nothing there, or the programme is shorter than a loudness
// window).
struct ChannelFigures {
    double integrated = 0.0;
    double maxMomentary = 0.0;
    double maxShortTerm = 0.0;
    double samplePeak = 0.0;
    double truePeak = 0.0;
    double rms = 0.0;
    double crest = 0.0;
    std::vector<SpectrumPeak> peaks;
    // Why there are no figures at all (nothing analysed); empty when there are.
    std::string missing;
    // Why the peaks, RMS and crest factor are not given where the loudness is; empty when they are.
    std::string levelsMissing;
};

// A reading that sets two channels against each other (the correlation, and the balance: the
// right one's level against the left's, in dB) over the programme: its lowest, mean and highest;
// the programme's channels it compares, and for a mid/side pair the channels coded from them
// ("M" and "S"); NaN with the reason where there is none.
struct PairFigures {
    double min = 0.0;
    double mean = 0.0;
    double max = 0.0;
    std::array<std::string, 2> of;
    std::array<std::string, 2> codedInto;  // empty unless a mid/side pair is coded from them
    std::string missing;
};

// Records are placed by their stream time against the programme's start and end, so that
// silence fed around the programme never enters a figure.
class MeasurementReport {
public:
    // What the figures are of and where the programme lies in the instances' stream time.
    struct Programme {
        std::string name;
        double rate = 0.0;
        long frames = 0;
        int channels = 2;
        // Each channel's name (as the plug-in names its inputs) and BS.1770's weight of it in
        // the programme's loudness; none for a figure without them.
        std::vector<std::string> names;
        std::vector<double> weights;
        // Per channel, the analysis channel its figures come from (-1: none; empty: its own
        // place) and the names of the programme's channels the routing feeds into it (averaged
        // when several); the count of analysis channels fed at all (0: as the channels).
        std::vector<int> channelOf;
        std::vector<std::vector<std::string>> analyses;
        // Per channel, what a mid/side pair of the routing makes of its analysis channel: "mid"
        // or "side" (named "M" and "S"), empty where none codes it; and what the pair's two
        // channels carry, the mid's first ("L", or "(L+C)/2" for channels averaged). Its
        // analyses then names both channels' inputs, and the programme's loudness is of those.
        std::vector<std::string> midSide;
        std::vector<std::array<std::string, 2>> codedFrom;
        int analysisChannels = 0;
        // The programme's channels the routing feeds to no analysis channel.
        std::vector<std::string> leftOut;
        // The programme's loudness is of instances routed one to one, coding nothing (the
        // routing leaves channels out, averages them or codes a pair of unlike speakers);
        // otherwise the plug-in's own sum of its analysis channels.
        bool measuredApart = false;
        double start = 0.0;
        std::string meterType;  // of the instance whose true peak and level meter are shown
        bool truePeak = true;   // that instance measures the oversampled peak
        long nonFiniteSamples = 0;  // samples the analysers took as silence
        // The main instance's "Align sine to 0 dB", which sets the level the peaks are drawn at,
        // and what its display adds that the peaks leave out ("slope 4.5 dB/oct"; empty: none).
        bool spectrumAligned = true;
        std::string spectrumNotApplied;
    };
    // The instances, all fed the programme and set as asked: `main` with the meter type asked
    // for, the others with the meter types "LUFS Momentary" (the loudness statistics, the
    // analysed channels one group) and "RMS" (true peak off). The loudness
    // statistics restarted with the programme's first sample (`momentary`), or so that a record
    // ends with its last (`momentaryEnd`, for the maxima); `whole` and `wholeEnd` likewise,
    // routed one to one without mid/side coding, for the programme's loudness where the routing
    // leaves channels out, averages them or codes pairs (null: it analyses each as itself).
    struct Sources {
        const Published* main = nullptr;
        const Published* momentary = nullptr;
        const Published* plain = nullptr;
        const Published* momentaryEnd = nullptr;
        const Published* whole = nullptr;
        const Published* wholeEnd = nullptr;
    };

    void compute(const Programme& programme, const Sources& sources);

    // The statistics' first record after the start ends one period after it: they
    // restarted with the programme's first sample; and the end-aligned ones have a record
    // that ends with its last.
    bool restartedWithProgramme() const { return m_restarted; }
    // Records the main instance published while the programme and its tail played.
    int records() const { return m_records; }
    // The programme's channels that have an analysis channel.
    int analysedChannels() const;
    // What column c of the figures is named: the programme's channel of its place, or "M" and
    // "S" where a mid/side pair codes it.
    std::string columnName(size_t c) const;
    const Programme& programme() const { return m_programme; }
    const ChannelFigures& whole() const { return m_whole; }
    const std::vector<ChannelFigures>& channels() const { return m_channels; }
    // The correlation and balance of one channel group, that of the first analysed channel: the
    // left and right its mid/side channel is coded from, else its first two channels; none for
    // a group of one channel, a mono programme's among them (a channel is never set against
    // itself).
    const PairFigures& correlation() const { return m_correlation; }
    const PairFigures& balance() const { return m_balance; }
    double correlationMin() const { return m_correlation.min; }
    double correlationMean() const { return m_correlation.mean; }
    double correlationMax() const { return m_correlation.max; }
    // The main instance's level meter: its highest level (a loudness meter's the programme's:
    // every analysed channel of every group summed as powers, each weighed by its speaker, mid
    // and side as the left and right they are coded from) and peak, with the meter type's
    // gains; why the level has no figure (NaN) where the plug-in's records say they do not
    // hold the programme.
    double meterLevel() const { return m_meterLevel; }
    const std::string& meterLevelMissing() const { return m_meterLevelMissing; }
    double meterPeak() const { return m_meterPeak; }

    // "L", "L and R", "L, R and C".
    static std::string listed(const std::vector<std::string>& names);

    void printText(std::FILE* out) const;
    // One object; `printJsonList` writes several as the "measurements" of one document.
    void printJson(std::FILE* out) const;
    static void printJsonList(std::FILE* out, const std::vector<MeasurementReport>& reports);

    // Distinct tones of a curve, strongest first: local maxima standing out by at least
    // kProminenceDb from the bins between them and any stronger bin, at most kFloorDb below
    // the strongest, at most kMaxPeaks; the frequency by a parabola through the top three bins,
    // the level the top bin's as the display draws it (`aligned`: "Align sine to 0 dB" on).
    static constexpr double kProminenceDb = 10.0;
    static constexpr double kFloorDb = 80.0;
    static constexpr int kMaxPeaks = 8;
    static std::vector<SpectrumPeak> findPeaks(const Curve& curve, bool aligned = true);
    // What the display adds to a bin's magnitude in dB: 3.01 with "Align sine to 0 dB" on (a
    // sine's magnitude on its bin is its RMS), else the block size's share against 2048 points.
    static double drawnOffsetDb(bool aligned, int blockSize);

private:
    Programme m_programme;
    ChannelFigures m_whole;
    std::vector<ChannelFigures> m_channels;
    // What `compute` finds of the pair readings: the group, which two, or why none.
    void computePairs(const Sources& sources, const std::vector<int>& analysed, double start, double end);

    PairFigures m_correlation;
    PairFigures m_balance;
    double m_meterLevel = 0.0;
    std::string m_meterLevelMissing;
    double m_meterPeak = 0.0;
    bool m_restarted = false;
    int m_records = 0;
};

}  // namespace host
