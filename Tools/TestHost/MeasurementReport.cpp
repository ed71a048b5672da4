#include "MeasurementReport.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <string>
#include <utility>

namespace host {

namespace {

constexpr double kNone = std::numeric_limits<double>::quiet_NaN();
constexpr double kSilence = -std::numeric_limits<double>::infinity();
// The plug-in keeps its filters out of denormal numbers with a noise near -253 dBFS: nothing
// at or below -240 dB is a measurement of the programme.
constexpr double kFloor = 1e-12;

double toDb(double amplitude)
{
    if (std::isnan(amplitude)) return kNone;
    return amplitude > kFloor ? 20.0 * std::log10(amplitude) : kSilence;
}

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

// The loudness statistics' record whose figures reach furthest without passing `end`, of the
// channels given: a channel's own figures reach the end of its record's period (its blocks and
// steps end there), the programme's the time its record says, since the group's other channels
// may not have measured that far when it was read.
const Reading* lastReaching(const Published* p, const std::vector<int>& channels, bool programme, double end, double slack)
{
    const Reading* best = nullptr;
    double bestReach = 0.0;
    for (int c : channels) {
        const std::vector<Reading>& records = seriesOf(p, kLoudnessStats, c);
        const double half = halfPeriod(records);
        for (const Reading& r : records) {
            const double reach = programme ? r.programmeUntil : r.time + half;
            if (r.hasLoudness && reach <= end + slack && (!best || reach > bestReach)) {
                best = &r;
                bestReach = reach;
            }
        }
    }
    return best;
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
    if (n == 0) return kNone;
    if (sum <= 0.0) return kSilence;
    return 10.0 * std::log10(mean ? sum / n : sum);
}

double largestOf(const std::vector<ChannelFigures>& channels, double ChannelFigures::*field)
{
    double best = kNone;
    for (const ChannelFigures& f : channels)
        if (!std::isnan(f.*field) && (std::isnan(best) || f.*field > best)) best = f.*field;
    return best;
}

// A finite value in `format`, without the sign of a value that rounds to zero from below (in
// its place a blank where the format pads): the balance of two equal sides is 0, not "-0.0000".
std::string finiteText(double v, const char* format)
{
    char text[64];
    std::snprintf(text, sizeof text, format, v);
    char* sign = text + std::strspn(text, " ");
    if (*sign != '-' || std::strspn(sign + 1, "0.") != std::strlen(sign + 1)) return text;
    if (sign == text) return text + 1;
    *sign = ' ';
    return text;
}

void printNumber(std::FILE* out, double v, const char* format)
{
    if (std::isnan(v))
        std::fprintf(out, "%10s", "n/a");
    else if (std::isinf(v))
        std::fprintf(out, "%10s", v < 0.0 ? "-inf" : "inf");
    else
        std::fputs(finiteText(v, format).c_str(), out);
}


// JSON has no infinities: a figure that is not a finite number is null, and the figures'
// "nullReasons" say why.
void printJsonNumber(std::FILE* out, const char* key, double v, bool comma = true)
{
    if (!std::isfinite(v))
        std::fprintf(out, "\"%s\": null", key);
    else
        std::fprintf(out, "\"%s\": %s", key, finiteText(v, "%.4f").c_str());
    if (comma) std::fprintf(out, ", ");
}

std::string nullReason(const char* key, double v, double seconds, const ChannelFigures& f)
{
    if (!f.missing.empty()) return f.missing;
    const std::string name = key;
    const bool loudness = name.find("Loudness") != std::string::npos;
    if (!loudness && !f.levelsMissing.empty()) return f.levelsMissing;
    if (std::isinf(v) && v < 0.0) {
        if (name == "integratedLoudness") return "silence: no 400-ms block above the absolute gate (-70 LUFS)";
        return "silence: nothing above the noise floor (-240 dB)";
    }
    if (std::isinf(v)) return "not a finite number";
    if (loudness && name.find("ShortTerm") != std::string::npos && seconds < 3.0)
        return "shorter than the 3-s short-term window";
    if (loudness && seconds < 0.4) return "shorter than the 400-ms window";
    if (name == "crestFactor") {
        if (std::isinf(f.rms) && f.rms < 0.0) return "silence: a silent channel has no crest factor";
        return "no signal to take a ratio to";
    }
    return "not measured";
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

// A channel's figures open with its name, its weight in the programme's loudness (none for mid
// or side) and the programme's channels its analysis takes; for mid or side, which it is and
// what the pair's two channels carry.
struct ChannelLabel {
    std::string name;
    bool named = false;
    double weight = 1.0;
    const std::vector<std::string>* analyses = nullptr;
    std::string midSide;
    const std::array<std::string, 2>* codedFrom = nullptr;
};

// What a routing without mid/side coding makes of a programme of several channels where it does
// not analyse each as itself: "the routing leaves C and Lfe out and averages L and R"; empty
// where it does.
std::string routedApart(const MeasurementReport::Programme& p)
{
    if (p.channels < 2) return {};
    std::string what;
    if (!p.leftOut.empty()) what = "leaves " + MeasurementReport::listed(p.leftOut) + " out";
    for (size_t c = 0; c < p.analyses.size(); ++c)
        if (p.analyses[c].size() > 1 && (c >= p.midSide.size() || p.midSide[c].empty()))
            what += (what.empty() ? "averages " : " and averages ") + MeasurementReport::listed(p.analyses[c]);
    return what.empty() ? what : "the routing " + what;
}

void printJsonFigures(std::FILE* out, const ChannelFigures& f, bool withPeaks, double seconds, ChannelLabel label = {})
{
    const std::pair<const char*, double> figures[] = {
        {"integratedLoudness", f.integrated}, {"maxMomentaryLoudness", f.maxMomentary},
        {"maxShortTermLoudness", f.maxShortTerm}, {"samplePeak", f.samplePeak},
        {"truePeak", f.truePeak}, {"rms", f.rms}, {"crestFactor", f.crest},
    };
    std::fprintf(out, "{");
    if (label.named) {
        std::fprintf(out, "\"name\": ");
        printJsonString(out, label.name);
        std::fprintf(out, ", ");
        printJsonNumber(out, "weight", label.weight);
    }
    if (!label.midSide.empty() && label.codedFrom) {
        std::fprintf(out, "\"midSide\": ");
        printJsonString(out, label.midSide);
        std::fprintf(out, ", \"codedFrom\": [");
        printJsonString(out, (*label.codedFrom)[0]);
        std::fprintf(out, ", ");
        printJsonString(out, (*label.codedFrom)[1]);
        std::fprintf(out, "], ");
    }
    if (label.analyses) {
        std::fprintf(out, "\"analyses\": [");
        for (size_t i = 0; i < label.analyses->size(); ++i) {
            if (i) std::fprintf(out, ", ");
            printJsonString(out, (*label.analyses)[i]);
        }
        std::fprintf(out, "], ");
    }
    for (const auto& [key, v] : figures) printJsonNumber(out, key, v);
    std::fprintf(out, "\"nullReasons\": {");
    bool first = true;
    for (const auto& [key, v] : figures) {
        if (std::isfinite(v)) continue;
        std::fprintf(out, "%s\"%s\": ", first ? "" : ", ", key);
        printJsonString(out, nullReason(key, v, seconds, f));
        first = false;
    }
    std::fprintf(out, "}");
    if (withPeaks) {
        std::fprintf(out, ", \"spectrumPeaks\": [");
        for (size_t i = 0; i < f.peaks.size(); ++i)
            std::fprintf(out, "%s{\"hz\": %.2f, \"db\": %.2f, \"binDb\": %.2f}", i ? ", " : "", f.peaks[i].hz, f.peaks[i].db,
                         f.peaks[i].binDb);
        std::fprintf(out, "]");
    }
    std::fprintf(out, "}");
}

// A value without a negative zero; the balance's infinities (a silent side) as "+inf", "-inf".
std::string pairValue(double v, const char* format)
{
    if (std::isinf(v)) return v < 0.0 ? "-inf" : "+inf";
    return finiteText(v, format);
}

// "correlation of L and R: min ..." ("balance of R against L (dB)"), with ", the pair M and S
// are coded from" for a mid/side pair's, or n/a with the reason.
void printPair(std::FILE* out, const char* title, const PairFigures& f, bool balance, const char* format)
{
    std::fprintf(out, "  %s", title);
    if (!f.of[0].empty()) {
        if (balance)
            std::fprintf(out, " of %s against %s (dB)", f.of[1].c_str(), f.of[0].c_str());
        else
            std::fprintf(out, " of %s and %s", f.of[0].c_str(), f.of[1].c_str());
        if (!f.codedInto[0].empty())
            std::fprintf(out, ", the pair %s and %s are coded from", f.codedInto[0].c_str(), f.codedInto[1].c_str());
    }
    if (!f.missing.empty()) {
        std::fprintf(out, ": n/a (%s)\n", f.missing.c_str());
        return;
    }
    std::fprintf(out, ": min %s, mean %s, max %s\n", pairValue(f.min, format).c_str(), pairValue(f.mean, format).c_str(),
                 pairValue(f.max, format).c_str());
}

// Why a figure of a pair reading is null: none at all, or an infinite balance (one side silent).
std::string pairNullReason(const PairFigures& f, double v)
{
    if (!f.missing.empty()) return f.missing;
    if (std::isinf(v)) return (v < 0.0 ? f.of[1] : f.of[0]) + " is silent: " + (v < 0.0 ? "-inf" : "+inf");
    return "not a finite number";
}

void printJsonPair(std::FILE* out, const PairFigures& f)
{
    const std::pair<const char*, double> figures[] = {{"min", f.min}, {"mean", f.mean}, {"max", f.max}};
    std::fprintf(out, "{");
    for (const auto& [key, v] : figures) printJsonNumber(out, key, v);
    // The two channels named, where there are.
    for (const auto& [key, names] : {std::pair{"of", &f.of}, std::pair{"codedInto", &f.codedInto}}) {
        if ((*names)[0].empty()) continue;
        std::fprintf(out, "\"%s\": [", key);
        printJsonString(out, (*names)[0]);
        std::fprintf(out, ", ");
        printJsonString(out, (*names)[1]);
        std::fprintf(out, "], ");
    }
    std::fprintf(out, "\"nullReasons\": {");
    bool first = true;
    for (const auto& [key, v] : figures) {
        if (std::isfinite(v)) continue;
        std::fprintf(out, "%s\"%s\": ", first ? "" : ", ", key);
        printJsonString(out, pairNullReason(f, v));
        first = false;
    }
    std::fprintf(out, "}}");
}

}  // namespace

std::string MeasurementReport::listed(const std::vector<std::string>& names)
{
    std::string out;
    for (size_t i = 0; i < names.size(); ++i) out += (i == 0 ? "" : (i + 1 == names.size() ? " and " : ", ")) + names[i];
    return out;
}

void MeasurementReport::compute(const Programme& programme, const Sources& sources)
{
    m_programme = programme;
    m_records = sources.main ? sources.main->records : 0;
    const double start = programme.start;
    const double end = start + double(programme.frames) / programme.rate;
    const double slack = 0.5 / programme.rate;
    m_channels.assign(size_t(std::max(programme.channels, 1)), ChannelFigures{});
    // Each channel's analysis channel; those there are, in the channels' order.
    const auto channelOf = [&programme](int c) {
        return c < int(programme.channelOf.size()) ? programme.channelOf[size_t(c)] : c;
    };
    std::vector<int> analysed;
    for (int c = 0; c < int(m_channels.size()); ++c)
        if (channelOf(c) >= 0) analysed.push_back(channelOf(c));
    // The instances each figure comes from: the channels' as fed, the programme's routed one to
    // one where the routing does not analyse each channel as itself; the maxima from the
    // end-aligned ones where there are.
    const Published* channelSteps = sources.momentaryEnd ? sources.momentaryEnd : sources.momentary;
    const Published* programmeBlocks = sources.whole ? sources.whole : sources.momentary;
    const Published* programmeSteps = sources.whole ? (sources.wholeEnd ? sources.wholeEnd : sources.whole) : channelSteps;
    std::vector<int> programmeChannels = analysed;
    if (sources.whole) {
        programmeChannels.clear();
        for (int c = 0; c < programme.channels; ++c) programmeChannels.push_back(c);
    }
    // Loudness windows that never filled give no figure: a part-filled one reads low.
    const double seconds = double(programme.frames) / programme.rate;
    const bool hasBlock = seconds + slack >= 0.4;
    const bool hasShortTerm = seconds + slack >= 3.0;
    const auto loudnessOf = [&](double amplitude, bool full) { return full ? toDb(amplitude) : kNone; };
    for (int c = 0; c < int(m_channels.size()); ++c) {
        ChannelFigures& f = m_channels[size_t(c)];
        const int k = channelOf(c);
        if (k < 0) {
            f = ChannelFigures{kNone, kNone, kNone, kNone, kNone, kNone, kNone, {},
                               "not analysed: the routing feeds this channel no input", {}};
            continue;
        }
        // The channel's own figures hold the blocks (and steps) that ended by its record's end:
        // the last record by the programme's end holds every whole block of it and nothing
        // after; the end-aligned instance's last one by the end holds every step up to the last
        // sample.
        const Reading* blocks = lastReaching(sources.momentary, {k}, false, end, slack);
        const Reading* steps = lastReaching(channelSteps, {k}, false, end, slack);
        f.integrated = blocks && blocks->hasLoudness ? loudnessOf(blocks->channelIntegrated, hasBlock) : kNone;
        const bool hasSteps = steps && steps->hasLoudness;
        f.maxMomentary = hasSteps ? loudnessOf(steps->channelMaxMomentary, hasBlock) : kNone;
        f.maxShortTerm = hasSteps ? loudnessOf(steps->channelMaxShortTerm, hasShortTerm) : kNone;
        // Peaks only grow: the last record, after the upsampler's delay has passed.
        f.samplePeak = lastValue2(sources.plain, kPeakStats, k);
        f.truePeak = lastValue2(sources.main, kPeakStats, k);
        // The RMS since the start of the first record that ended at or after the programme's
        // end: the silence after it counted in, and is taken out again.
        const std::vector<Reading>& plain = seriesOf(sources.plain, kLoudnessStats, k);
        if (const Reading* r = firstEndingFrom(plain, end, slack)) {
            const double counted = r->time + halfPeriod(plain) - start;
            f.rms = toDb(r->value1 * std::sqrt(counted / (end - start)));
            // A ratio to a level that is not there is no figure.
            f.crest = std::isinf(f.rms) ? kNone : toDb(r->value2);
        } else {
            f.rms = f.crest = kNone;
        }
        if (sources.main) {
            const auto curve = sources.main->curves.find(k);
            if (curve != sources.main->curves.end()) f.peaks = findPeaks(curve->second, programme.spectrumAligned);
        }
    }
    m_whole = ChannelFigures{};
    // The programme as BS.1770 sums it: its channels' mean squares, weighted, summed per block
    // (and per step for the maxima), the sums gated, as the statistics of the channels' one
    // group publish it (a mono programme's its one channel's).
    if (analysed.empty()) {
        m_whole = ChannelFigures{kNone, kNone, kNone, kNone, kNone, kNone, kNone, {},
                                 "nothing analysed: the routing feeds the analysers no input", {}};
    } else {
        const Reading* blocks = lastReaching(programmeBlocks, programmeChannels, true, end, slack);
        const Reading* steps = lastReaching(programmeSteps, programmeChannels, true, end, slack);
        m_whole.integrated = blocks ? loudnessOf(blocks->value1, hasBlock) : kNone;
        m_whole.maxMomentary = steps ? loudnessOf(steps->maxMomentary, hasBlock) : kNone;
        m_whole.maxShortTerm = steps ? loudnessOf(steps->maxShortTerm, hasShortTerm) : kNone;
        // The plug-in says whether its sum holds every channel it analyses, of every group.
        if ((blocks && !blocks->coversProgramme) || (steps && !steps->coversProgramme))
            m_whole = ChannelFigures{kNone, kNone, kNone, kNone, kNone, kNone, kNone, {},
                                     "the plug-in's loudness statistics did not sum every analysed channel", {}};
    }
    const bool coded = std::any_of(programme.midSide.begin(), programme.midSide.end(),
                                   [](const std::string& role) { return !role.empty(); });
    const std::string apart = routedApart(programme);
    if (coded && m_whole.missing.empty()) {
        m_whole.samplePeak = m_whole.truePeak = m_whole.rms = m_whole.crest = kNone;
        m_whole.levelsMissing = "the routing analyses mid and side, whose peaks and RMS are not the programme's";
    } else if (!apart.empty() && m_whole.missing.empty()) {
        m_whole.samplePeak = m_whole.truePeak = m_whole.rms = m_whole.crest = kNone;
        m_whole.levelsMissing = apart + ", so the analysed channels' peaks and RMS are not the programme's";
    } else if (!analysed.empty()) {
        m_whole.samplePeak = largestOf(m_channels, &ChannelFigures::samplePeak);
        m_whole.truePeak = largestOf(m_channels, &ChannelFigures::truePeak);
        m_whole.rms = powerOf(m_channels, &ChannelFigures::rms, true);
        m_whole.crest = largestOf(m_channels, &ChannelFigures::crest);
    }

    computePairs(sources, analysed, start, end);

    // A loudness meter's level is the programme's: each of its records holds every analysed
    // channel's loudness then, of every group, summed as BS.1770 sums them (mid and side as the
    // left and right they are coded from), as the editor shows it. A record that does not hold
    // them all (a group with another meter type) leaves the level without a figure.
    double level = 0.0, peak = 0.0;
    m_meterLevelMissing.clear();
    for (int c : analysed)
        for (const Reading& r : seriesOf(sources.main, kLevelMeter, c)) {
            if (r.time < start) continue;
            peak = std::max(peak, r.value2);
            if (!r.hasLoudness)
                level = std::max(level, r.value1);
            else if (r.coversProgramme)
                level = std::max(level, r.programmeLevel);
            else
                m_meterLevelMissing = "a channel group's meter type measures no loudness, or over another window: "
                                      "the level holds no programme";
        }
    m_meterLevel = analysed.empty() || !m_meterLevelMissing.empty() ? kNone : toDb(level);
    m_meterPeak = analysed.empty() ? kNone : toDb(peak);

    // Any channel that published tells when the statistics restarted.
    const int first = analysed.empty() ? 0 : analysed.front();
    const std::vector<Reading>& stats = seriesOf(sources.momentary, kLoudnessStats, first);
    const Reading* firstRecord = firstEndingFrom(stats, start + slack, slack);
    m_restarted = firstRecord && stats.size() >= 2 &&
                  std::fabs(firstRecord->time + halfPeriod(stats) - start - 2.0 * halfPeriod(stats)) < slack;
    if (sources.momentaryEnd) {
        const std::vector<Reading>& steps = seriesOf(sources.momentaryEnd, kLoudnessStats, first);
        const Reading* last = lastEndingBy(steps, end, slack);
        m_restarted = m_restarted && last && std::fabs(last->time + halfPeriod(steps) - end) < slack;
    }
}

void MeasurementReport::computePairs(const Sources& sources, const std::vector<int>& analysed, double start, double end)
{
    const Programme& p = m_programme;
    m_correlation = m_balance = PairFigures{kNone, kNone, kNone, {}, {}, {}};
    const auto both = [this](const std::string& why) { m_correlation.missing = m_balance.missing = why; };
    if (analysed.empty()) return both("nothing analysed");
    // The programme's channels as the plug-in's analysis channels take them.
    struct Member {
        int channel;
        std::string name;
        const std::array<std::string, 2>* codedFrom;  // of a mid/side pair, null for none
    };
    std::vector<Member> bus;
    for (size_t c = 0; c < size_t(p.channels); ++c) {
        const int k = c < p.channelOf.size() ? p.channelOf[c] : int(c);
        const bool coded = c < p.midSide.size() && !p.midSide[c].empty() && c < p.codedFrom.size();
        if (k >= 0) bus.push_back({k, columnName(c), coded ? &p.codedFrom[c] : nullptr});
    }
    if (bus.empty()) return both("nothing analysed");
    // Each analysis channel's group, as its statistics published it.
    std::map<int, int> groupOf;
    if (sources.main && sources.main->series.count(kPeakStats))
        for (const auto& [k, records] : sources.main->series.at(kPeakStats))
            if (!records.empty()) groupOf[k] = records.front().group;
    const auto groupOfChannel = [&groupOf](int k) { return groupOf.count(k) ? groupOf.at(k) : 0; };
    const int group = groupOfChannel(analysed.front());
    // The group's first two channels, in the analysers' order, or where one of them carries mid
    // or side the pair it is coded from: what the plug-in sets against each other.
    std::vector<Member> members;
    for (const Member& m : bus)
        if (groupOfChannel(m.channel) == group) members.push_back(m);
    std::stable_sort(members.begin(), members.end(), [](const Member& a, const Member& b) { return a.channel < b.channel; });
    // Channels averaged into one analysis channel are one channel there.
    members.erase(std::unique(members.begin(), members.end(), [](const Member& a, const Member& b) { return a.channel == b.channel; }),
                  members.end());
    if (members.size() > 2) members.resize(2);
    std::array<std::string, 2> of, codedInto;
    for (const Member& m : members)
        if (of[0].empty() && m.codedFrom) {
            of = *m.codedFrom;
            codedInto = {"M", "S"};
        }
    if (of[0].empty() && members.size() == 2) of = {members[0].name, members[1].name};
    // Where the group has no pair the plug-in publishes nothing; that it does not is its reason.
    const std::string none = of[0].empty() ? "the channel group of " + (members.empty() ? columnName(0) : members[0].name) +
                                                 " analyses that channel alone, and a channel is never set against itself"
                                           : "the plug-in published none";
    for (PairFigures* f : {&m_correlation, &m_balance}) {
        f->of = of;
        f->codedInto = codedInto;
    }
    const auto take = [&](const char* name, PairFigures& f, bool decibels) {
        double sum = 0.0;
        int n = 0;
        for (const Reading& r : seriesOf(sources.main, name, 0)) {
            if (r.group != group || r.time < start || r.time > end) continue;
            const double v = decibels ? toDb(r.value1) : r.value1;
            f.min = n ? std::min(f.min, v) : v;
            f.max = n ? std::max(f.max, v) : v;
            sum += v;
            ++n;
        }
        f.mean = n ? sum / n : kNone;
        if (n == 0) f.missing = none;
    };
    take(kCorrelation, m_correlation, false);
    take(kBalance, m_balance, true);
}

std::string MeasurementReport::columnName(size_t c) const
{
    const Programme& p = m_programme;
    if (c < p.midSide.size() && !p.midSide[c].empty()) return p.midSide[c] == "mid" ? "M" : "S";
    return c < p.names.size() ? p.names[c] : std::string();
}

int MeasurementReport::analysedChannels() const
{
    return int(std::count_if(m_channels.begin(), m_channels.end(), [](const ChannelFigures& f) { return f.missing.empty(); }));
}

double MeasurementReport::drawnOffsetDb(bool aligned, int blockSize)
{
    // The display's own figure: 3.01, not 20 log10(sqrt(2)).
    if (aligned) return 3.01;
    return blockSize > 0 ? 10.0 * std::log10(blockSize / 2048.0) : 0.0;
}

std::vector<SpectrumPeak> MeasurementReport::findPeaks(const Curve& curve, bool aligned)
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
        if (!(db[i] > db[i - 1] && db[i] >= db[i + 1]) || db[i] < strongest - kFloorDb || curve.bins[i] <= kFloor) continue;
        // The deepest bin on each side before a stronger one (or the end): the peak stands
        // out from the higher of the two.
        double left = db[i], right = db[i];
        for (size_t j = i; j-- > 0 && db[j] <= db[i];) left = std::min(left, db[j]);
        for (size_t j = i + 1; j < n && db[j] <= db[i]; ++j) right = std::min(right, db[j]);
        if (db[i] - std::max(left, right) < kProminenceDb) continue;
        // The level is the bin's, as the display draws a tone: the parabola's top would put a
        // tone between bins above its level (Hann: by 0.3 dB half way).
        const double a = db[i - 1], b = db[i], c = db[i + 1];
        const double curvature = a - 2.0 * b + c;
        const double delta = curvature < 0.0 ? 0.5 * (a - c) / curvature : 0.0;
        peaks.push_back({(double(i) + delta) * binHz, b + drawnOffsetDb(aligned, curve.blockSize), b});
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
    if (p.nonFiniteSamples > 0)
        std::fprintf(out, "  warning: %s: %ld non-finite samples (measured as silence)\n", p.name.c_str(), p.nonFiniteSamples);
    std::fprintf(out, "  %-28s%10s", "", "programme");
    const auto columnOf = [this](size_t c) {
        const std::string name = columnName(c);
        return "ch " + std::to_string(c + 1) + (name.empty() ? "" : " " + name);
    };
    for (size_t c = 0; c < m_channels.size(); ++c) std::fprintf(out, "%10s", columnOf(c).c_str());
    std::fprintf(out, "\n");
    // What a routing made of the channels, where it is not each its own.
    for (size_t c = 0; c < m_channels.size() && c < p.analyses.size(); ++c) {
        const std::string column = columnOf(c);
        const std::vector<std::string>& feeds = p.analyses[c];
        const bool coded = c < p.midSide.size() && !p.midSide[c].empty() && c < p.codedFrom.size();
        if (!m_channels[c].missing.empty()) {
            std::fprintf(out, "  %s: %s\n", column.c_str(), m_channels[c].missing.c_str());
        } else if (coded) {
            const std::string& a = p.codedFrom[c][0];
            const std::string& b = p.codedFrom[c][1];
            const bool mid = p.midSide[c] == "mid";
            std::fprintf(out, "  %s analyses the %s of %s and %s, (%s%s%s)/2\n", column.c_str(), mid ? "mid" : "side",
                         a.c_str(), b.c_str(), a.c_str(), mid ? "+" : "-", b.c_str());
        } else if (feeds.size() != 1 || c >= p.names.size() || feeds[0] != p.names[c])
            std::fprintf(out, "  %s analyses %s%s\n", column.c_str(), listed(feeds).c_str(), feeds.size() > 1 ? ", averaged" : "");
    }
    if (!m_whole.missing.empty()) std::fprintf(out, "  programme: %s\n", m_whole.missing.c_str());
    if (!m_whole.levelsMissing.empty())
        std::fprintf(out, "  programme peaks, RMS and crest factor n/a: %s\n", m_whole.levelsMissing.c_str());
    const bool coded = std::any_of(p.midSide.begin(), p.midSide.end(), [](const std::string& r) { return !r.empty(); });
    // Measured apart, the programme holds every channel, analysed or not, uncoded; else it is
    // the plug-in's sum of its analysis channels, mid and side as the two they are coded from.
    const bool apart = p.measuredApart;
    // How the programme's loudness counts the channels, where not all alike.
    std::string weighing;
    for (size_t c = 0; c < p.weights.size() && c < p.names.size(); ++c) {
        if (p.weights[c] == 1.0 || (!apart && c < m_channels.size() && !m_channels[c].missing.empty())) continue;
        char part[64];
        if (p.weights[c] == 0.0)
            std::snprintf(part, sizeof part, "%s left out", p.names[c].c_str());
        else
            std::snprintf(part, sizeof part, "%s x%.2f", p.names[c].c_str(), p.weights[c]);
        weighing += (weighing.empty() ? " (" : ", ") + std::string(part);
    }
    if (!weighing.empty()) weighing += ")";
    // Channels left out or averaged are summed as they are.
    const std::string decoded = " mid and side as the left and right they are coded from,";
    const std::string integratedNote =
        apart ? "programme: BS.1770 of every channel as it is, not as routed, their blocks summed" + weighing + ", then gated"
              : "programme: BS.1770," + (coded ? decoded : std::string()) + " the channels' blocks summed" + weighing +
                    ", then gated";
    const std::string stepNote = "programme: every 10 ms, the channels" +
                                 std::string(apart ? " as they are, not as routed," : coded ? "," + decoded : "") + " summed" +
                                 weighing;
    const std::string truePeakLabel = p.truePeak ? "true peak (dBTP)" : "peak, true peak off (dBFS)";
    const std::string meterNote = "meter type \"" + p.meterType + "\"";
    struct Row {
        const char* label;
        double ChannelFigures::*field;
        const char* note;
    };
    const Row rows[] = {
        {"integrated loudness (LUFS)", &ChannelFigures::integrated, integratedNote.c_str()},
        {"max momentary (LUFS)", &ChannelFigures::maxMomentary, stepNote.c_str()},
        {"max short-term (LUFS)", &ChannelFigures::maxShortTerm, stepNote.c_str()},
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
    printPair(out, "correlation", m_correlation, false, "%.3f");
    printPair(out, "balance", m_balance, true, "%.2f");
    if (p.spectrumAligned)
        std::fprintf(out, "  spectrum peaks as drawn with \"Align sine to 0 dB\" on (a sine on an analysis bin at its level; "
                          "the bin magnitudes %.2f dB lower)", drawnOffsetDb(true, 0));
    else
        std::fprintf(out, "  spectrum peaks as drawn with \"Align sine to 0 dB\" off (bin magnitudes as analysed with 2048 points)");
    if (!p.spectrumNotApplied.empty()) std::fprintf(out, ", without the display's %s", p.spectrumNotApplied.c_str());
    std::fprintf(out, ":\n");
    for (size_t c = 0; c < m_channels.size(); ++c) {
        std::fprintf(out, "  spectrum peaks, ch %zu:", c + 1);
        const std::vector<SpectrumPeak>& peaks = m_channels[c].peaks;
        if (!m_channels[c].missing.empty())
            std::fprintf(out, " n/a (not analysed)");
        else if (peaks.empty())
            std::fprintf(out, " none");
        for (size_t i = 0; i < peaks.size(); ++i)
            std::fprintf(out, "%s %.1f Hz %.1f dB", i ? "," : "", peaks[i].hz, peaks[i].db);
        std::fprintf(out, "\n");
    }
    std::fprintf(out, "  level meter, %s: ", meterNote.c_str());
    if (std::isnan(m_meterLevel) && std::isnan(m_meterPeak)) {
        std::fprintf(out, "n/a (nothing analysed)\n");
        return;
    }
    std::fprintf(out, "highest level ");
    if (!m_meterLevelMissing.empty())
        std::fprintf(out, "n/a (%s)", m_meterLevelMissing.c_str());
    else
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
    std::fprintf(out, ", \"truePeakOn\": %s, ", p.truePeak ? "true" : "false");
    // The peaks' "db" as the display draws them with or without the alignment; "binDb" as analysed.
    std::fprintf(out, "\"spectrumAlignedTo0dB\": %s, \"programme\": ", p.spectrumAligned ? "true" : "false");
    const double seconds = double(p.frames) / p.rate;
    printJsonFigures(out, m_whole, false, seconds);
    std::fprintf(out, ", \"nonFiniteSamples\": %ld, \"perChannel\": [", p.nonFiniteSamples);
    for (size_t c = 0; c < m_channels.size(); ++c) {
        if (c) std::fprintf(out, ", ");
        ChannelLabel label;
        label.named = c < p.names.size();
        label.name = columnName(c);
        if (c < p.weights.size()) label.weight = p.weights[c];
        if (c < p.analyses.size()) label.analyses = &p.analyses[c];
        if (c < p.midSide.size() && !p.midSide[c].empty() && c < p.codedFrom.size()) {
            // Mid and side are no speaker's: the programme counts the two they are coded from.
            label.midSide = p.midSide[c];
            label.codedFrom = &p.codedFrom[c];
            label.weight = kNone;
        }
        printJsonFigures(out, m_channels[c], true, seconds, label);
    }
    std::fprintf(out, "], \"correlation\": ");
    printJsonPair(out, m_correlation);
    std::fprintf(out, ", \"balance\": ");
    printJsonPair(out, m_balance);
    std::fprintf(out, ", \"levelMeter\": {");
    printJsonNumber(out, "highestLevel", m_meterLevel);
    printJsonNumber(out, "highestPeak", m_meterPeak, !m_meterLevelMissing.empty());
    if (!m_meterLevelMissing.empty()) {
        std::fprintf(out, "\"nullReasons\": {\"highestLevel\": ");
        printJsonString(out, m_meterLevelMissing);
        std::fprintf(out, "}");
    }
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
