#include "MeasurementReport.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>

namespace host {

namespace {

constexpr double kNone = std::numeric_limits<double>::quiet_NaN();

double toDb(double amplitude) { return amplitude > 0.0 ? 20.0 * std::log10(amplitude) : kNone; }

const std::vector<Reading>& seriesOf(const Published* p, const char* name, int channel)
{
    static const std::vector<Reading> none;
    if (!p) return none;
    const auto byName = p->series.find(name);
    if (byName == p->series.end()) return none;
    const auto byChannel = byName->second.find(channel);
    return byChannel == byName->second.end() ? none : byChannel->second;
}

// Half the time between two records: a record's time is the middle of the period it
// measured, so its period ends that much later. The statistics publish at a fixed rate.
double halfPeriod(const std::vector<Reading>& records)
{
    return records.size() < 2 ? 0.0 : 0.5 * (records[1].time - records[0].time);
}

// The last record whose period ended by `t`, and the first that ended at or after it.
const Reading* lastEndingBy(const std::vector<Reading>& records, double t, double slack)
{
    const double half = halfPeriod(records);
    const Reading* found = nullptr;
    for (const Reading& r : records)
        if (r.time + half <= t + slack) found = &r;
    return found;
}

const Reading* firstEndingFrom(const std::vector<Reading>& records, double t, double slack)
{
    const double half = halfPeriod(records);
    for (const Reading& r : records)
        if (r.time + half >= t - slack) return &r;
    return nullptr;
}

// The largest value1 of channels first..last-1 among records from `from` on; with several
// channels, the largest power sum of the records made at the same time.
double highestPower(const Published* p, const char* name, int first, int last, double from)
{
    std::map<long long, double> sums;
    for (int c = first; c < last; ++c)
        for (const Reading& r : seriesOf(p, name, c))
            if (r.time >= from) sums[std::llround(r.time * 1e6)] += r.value1 * r.value1;
    double best = 0.0;
    for (const auto& [time, sum] : sums) best = std::max(best, sum);
    return best > 0.0 ? 10.0 * std::log10(best) : kNone;
}

double lastValue2(const Published* p, const char* name, int channel)
{
    const std::vector<Reading>& records = seriesOf(p, name, channel);
    return records.empty() ? kNone : toDb(records.back().value2);
}

// Channel figures that sum as powers (loudness, RMS): the sum or the mean over the channels
// that have one.
double powerOf(const std::vector<ChannelFigures>& channels, double ChannelFigures::*field, bool mean)
{
    double sum = 0.0;
    int n = 0;
    for (const ChannelFigures& f : channels) {
        if (std::isnan(f.*field)) continue;
        sum += std::pow(10.0, f.*field / 10.0);
        ++n;
    }
    if (n == 0 || sum <= 0.0) return kNone;
    return 10.0 * std::log10(mean ? sum / n : sum);
}

double largestOf(const std::vector<ChannelFigures>& channels, double ChannelFigures::*field)
{
    double best = kNone;
    for (const ChannelFigures& f : channels)
        if (!std::isnan(f.*field) && (std::isnan(best) || f.*field > best)) best = f.*field;
    return best;
}

void printNumber(std::FILE* out, double v, const char* format)
{
    if (std::isnan(v))
        std::fprintf(out, "%10s", "n/a");
    else
        std::fprintf(out, format, v);
}

void printJsonNumber(std::FILE* out, const char* key, double v, bool comma = true)
{
    if (std::isnan(v))
        std::fprintf(out, "\"%s\": null", key);
    else
        std::fprintf(out, "\"%s\": %.4f", key, v);
    if (comma) std::fprintf(out, ", ");
}

void printJsonString(std::FILE* out, const std::string& text)
{
    std::fputc('"', out);
    for (unsigned char c : text) {
        if (c == '"' || c == '\\')
            std::fprintf(out, "\\%c", c);
        else if (c < 0x20)
            std::fprintf(out, "\\u%04x", c);
        else
            std::fputc(c, out);
    }
    std::fputc('"', out);
}

void printJsonFigures(std::FILE* out, const ChannelFigures& f, bool withPeaks)
{
    std::fprintf(out, "{");
    printJsonNumber(out, "integratedLoudness", f.integrated);
    printJsonNumber(out, "maxMomentaryLoudness", f.maxMomentary);
    printJsonNumber(out, "maxShortTermLoudness", f.maxShortTerm);
    printJsonNumber(out, "samplePeak", f.samplePeak);
    printJsonNumber(out, "truePeak", f.truePeak);
    printJsonNumber(out, "rms", f.rms);
    printJsonNumber(out, "crestFactor", f.crest, withPeaks);
    if (withPeaks) {
        std::fprintf(out, "\"spectrumPeaks\": [");
        for (size_t i = 0; i < f.peaks.size(); ++i)
            std::fprintf(out, "%s{\"hz\": %.2f, \"db\": %.2f}", i ? ", " : "", f.peaks[i].hz, f.peaks[i].db);
        std::fprintf(out, "]");
    }
    std::fprintf(out, "}");
}

}  // namespace

void MeasurementReport::compute(const Programme& programme, const Sources& sources)
{
    m_programme = programme;
    m_records = sources.main ? sources.main->records : 0;
    const double start = programme.start;
    const double end = start + double(programme.frames) / programme.rate;
    const double slack = 0.5 / programme.rate;
    m_channels.assign(size_t(std::max(programme.channels, 1)), ChannelFigures{});
    for (int c = 0; c < int(m_channels.size()); ++c) {
        ChannelFigures& f = m_channels[size_t(c)];
        // The integrated value holds the blocks that ended by its record's end: the last
        // record by the programme's end holds every whole block of it and nothing after.
        const Reading* loudness = lastEndingBy(seriesOf(sources.momentary, kLoudnessStats, c), end, slack);
        f.integrated = loudness ? toDb(loudness->value1) : kNone;
        f.maxMomentary = highestPower(sources.momentary, kLevelMeter, c, c + 1, start);
        f.maxShortTerm = highestPower(sources.shortTerm, kLevelMeter, c, c + 1, start);
        // Peaks only grow: the last record, after the upsampler's delay has passed.
        f.samplePeak = lastValue2(sources.plain, kPeakStats, c);
        f.truePeak = lastValue2(sources.main, kPeakStats, c);
        // The RMS since the start of the first record that ended at or after the programme's
        // end: the silence after it counted in, and is taken out again.
        const std::vector<Reading>& plain = seriesOf(sources.plain, kLoudnessStats, c);
        if (const Reading* r = firstEndingFrom(plain, end, slack)) {
            const double counted = r->time + halfPeriod(plain) - start;
            f.rms = toDb(r->value1 * std::sqrt(counted / (end - start)));
            f.crest = toDb(r->value2);
        } else {
            f.rms = f.crest = kNone;
        }
        if (sources.main) {
            const auto curve = sources.main->curves.find(c);
            if (curve != sources.main->curves.end()) f.peaks = findPeaks(curve->second);
        }
    }
    m_whole = ChannelFigures{};
    m_whole.integrated = powerOf(m_channels, &ChannelFigures::integrated, false);
    m_whole.maxMomentary = highestPower(sources.momentary, kLevelMeter, 0, programme.channels, start);
    m_whole.maxShortTerm = highestPower(sources.shortTerm, kLevelMeter, 0, programme.channels, start);
    m_whole.samplePeak = largestOf(m_channels, &ChannelFigures::samplePeak);
    m_whole.truePeak = largestOf(m_channels, &ChannelFigures::truePeak);
    m_whole.rms = powerOf(m_channels, &ChannelFigures::rms, true);
    m_whole.crest = largestOf(m_channels, &ChannelFigures::crest);

    double lo = kNone, hi = kNone, sum = 0.0;
    int n = 0;
    for (const Reading& r : seriesOf(sources.main, kCorrelation, 0)) {
        if (r.time < start || r.time > end) continue;
        lo = n ? std::min(lo, r.value1) : r.value1;
        hi = n ? std::max(hi, r.value1) : r.value1;
        sum += r.value1;
        ++n;
    }
    m_correlation[0] = lo;
    m_correlation[1] = n ? sum / n : kNone;
    m_correlation[2] = hi;

    double level = 0.0, peak = 0.0;
    for (int c = 0; c < programme.channels; ++c)
        for (const Reading& r : seriesOf(sources.main, kLevelMeter, c))
            if (r.time >= start) {
                level = std::max(level, r.value1);
                peak = std::max(peak, r.value2);
            }
    m_meterLevel = toDb(level);
    m_meterPeak = toDb(peak);

    const std::vector<Reading>& stats = seriesOf(sources.momentary, kLoudnessStats, 0);
    const Reading* first = firstEndingFrom(stats, start + slack, slack);
    m_restarted = first && stats.size() >= 2 && std::fabs(first->time + halfPeriod(stats) - start - 2.0 * halfPeriod(stats)) < slack;
}

std::vector<SpectrumPeak> MeasurementReport::findPeaks(const Curve& curve)
{
    const size_t n = curve.bins.size();
    std::vector<SpectrumPeak> peaks;
    if (n < 3 || curve.blockSize <= 0) return peaks;
    std::vector<double> db(n);
    double strongest = -1e300;
    for (size_t i = 0; i < n; ++i) {
        db[i] = 20.0 * std::log10(std::max(curve.bins[i], 1e-300));
        if (i > 0) strongest = std::max(strongest, db[i]);
    }
    const double binHz = curve.sampleRate / curve.blockSize;
    for (size_t i = 1; i + 1 < n; ++i) {
        if (!(db[i] > db[i - 1] && db[i] >= db[i + 1]) || db[i] < strongest - kFloorDb) continue;
        // The deepest bin on each side before a stronger one (or the end): the peak stands
        // out from the higher of the two.
        double left = db[i], right = db[i];
        for (size_t j = i; j-- > 0 && db[j] <= db[i];) left = std::min(left, db[j]);
        for (size_t j = i + 1; j < n && db[j] <= db[i]; ++j) right = std::min(right, db[j]);
        if (db[i] - std::max(left, right) < kProminenceDb) continue;
        const double a = db[i - 1], b = db[i], c = db[i + 1];
        const double curvature = a - 2.0 * b + c;
        const double delta = curvature < 0.0 ? 0.5 * (a - c) / curvature : 0.0;
        peaks.push_back({(double(i) + delta) * binHz, b - 0.25 * (a - c) * delta});
    }
    std::sort(peaks.begin(), peaks.end(), [](const SpectrumPeak& x, const SpectrumPeak& y) { return x.db > y.db; });
    if (peaks.size() > size_t(kMaxPeaks)) peaks.resize(size_t(kMaxPeaks));
    return peaks;
}

void MeasurementReport::printText(std::FILE* out) const
{
    const Programme& p = m_programme;
    std::fprintf(out, "measurement of %s: %d channel%s at %.0f Hz, %.3f s\n", p.name.c_str(), p.channels,
                 p.channels == 1 ? "" : "s", p.rate, double(p.frames) / p.rate);
    std::fprintf(out, "  %-28s%10s", "", "programme");
    for (size_t c = 0; c < m_channels.size(); ++c) std::fprintf(out, "      ch %zu", c + 1);
    std::fprintf(out, "\n");
    const std::string truePeakLabel = p.truePeak ? "true peak (dBTP)" : "peak, true peak off (dBFS)";
    const std::string meterNote = "meter type \"" + p.meterType + "\"";
    struct Row {
        const char* label;
        double ChannelFigures::*field;
        const char* note;
    };
    const Row rows[] = {
        {"integrated loudness (LUFS)", &ChannelFigures::integrated, "programme: the channels' power sum (BS.1770)"},
        {"max momentary (LUFS)", &ChannelFigures::maxMomentary, "programme: the channels' power sum"},
        {"max short-term (LUFS)", &ChannelFigures::maxShortTerm, "programme: the channels' power sum"},
        {"sample peak (dBFS)", &ChannelFigures::samplePeak, ""},
        {truePeakLabel.c_str(), &ChannelFigures::truePeak, meterNote.c_str()},
        {"RMS (dBFS)", &ChannelFigures::rms, "programme: the channels' power mean"},
        {"crest factor (dB)", &ChannelFigures::crest, "largest 50-ms RMS over the RMS until then"},
    };
    for (const Row& row : rows) {
        std::fprintf(out, "  %-28s", row.label);
        printNumber(out, m_whole.*row.field, "%10.3f");
        for (const ChannelFigures& f : m_channels) printNumber(out, f.*row.field, "%10.3f");
        std::fprintf(out, "   %s\n", row.note);
    }
    std::fprintf(out, "  correlation: ");
    if (std::isnan(m_correlation[1]))
        std::fprintf(out, "n/a\n");
    else
        std::fprintf(out, "min %.3f, mean %.3f, max %.3f\n", m_correlation[0] + 0.0, m_correlation[1] + 0.0,
                     m_correlation[2] + 0.0);
    for (size_t c = 0; c < m_channels.size(); ++c) {
        std::fprintf(out, "  spectrum peaks, ch %zu:", c + 1);
        const std::vector<SpectrumPeak>& peaks = m_channels[c].peaks;
        if (peaks.empty()) std::fprintf(out, " none");
        for (size_t i = 0; i < peaks.size(); ++i)
            std::fprintf(out, "%s %.1f Hz %.1f dB", i ? "," : "", peaks[i].hz, peaks[i].db);
        std::fprintf(out, "\n");
    }
    std::fprintf(out, "  level meter, %s: highest level ", meterNote.c_str());
    printNumber(out, m_meterLevel, "%.2f");
    std::fprintf(out, " dB, highest peak ");
    printNumber(out, m_meterPeak, "%.2f");
    std::fprintf(out, " dB\n");
}

void MeasurementReport::printJson(std::FILE* out) const
{
    const Programme& p = m_programme;
    std::fprintf(out, "{\"source\": ");
    printJsonString(out, p.name);
    std::fprintf(out, ", \"rate\": %.0f, \"channels\": %d, \"seconds\": %.6f, \"meterType\": ", p.rate, p.channels,
                 double(p.frames) / p.rate);
    printJsonString(out, p.meterType);
    std::fprintf(out, ", \"truePeakOn\": %s, \"programme\": ", p.truePeak ? "true" : "false");
    printJsonFigures(out, m_whole, false);
    std::fprintf(out, ", \"perChannel\": [");
    for (size_t c = 0; c < m_channels.size(); ++c) {
        if (c) std::fprintf(out, ", ");
        printJsonFigures(out, m_channels[c], true);
    }
    std::fprintf(out, "], \"correlation\": {");
    printJsonNumber(out, "min", m_correlation[0]);
    printJsonNumber(out, "mean", m_correlation[1]);
    printJsonNumber(out, "max", m_correlation[2], false);
    std::fprintf(out, "}, \"levelMeter\": {");
    printJsonNumber(out, "highestLevel", m_meterLevel);
    printJsonNumber(out, "highestPeak", m_meterPeak, false);
    std::fprintf(out, "}}");
}

void MeasurementReport::printJsonList(std::FILE* out, const std::vector<MeasurementReport>& reports)
{
    std::fprintf(out, "{\"measurements\": [");
    for (size_t i = 0; i < reports.size(); ++i) {
        std::fprintf(out, i ? ",\n  " : "\n  ");
        reports[i].printJson(out);
    }
    std::fprintf(out, "\n]}\n");
}

}  // namespace host
