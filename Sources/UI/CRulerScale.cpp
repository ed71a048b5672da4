#include "UI/CRulerScale.h"

#include "UI/CAxisScale.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>

#include "Core/CNumberFormat.h"
#include "Core/CStringArray.h"
#include "Core/CSystem.h"
#include "Core/QelMath.h"
#include "UI/CParamBridge.h"
#include "UI/CUIParam.h"
#include "UI/CValueList.h"

namespace qel {

namespace {

constexpr double kEps = CRulerScale::kEpsilon;

bool sameValue(double a, double b) { return std::fabs(a - b) <= kEps * (std::fabs(a) + std::fabs(b)); }

// Whether `format` holds exactly one conversion and it takes a double: anything else would
// read arguments that printf is not given.
bool isDoubleFormat(const char* format)
{
    int conversions = 0;
    for (const char* p = format; *p; ++p) {
        if (*p != '%') continue;
        if (p[1] == '%') {
            ++p;
            continue;
        }
        ++p;
        while (*p && std::strchr("-+ #0", *p)) ++p;
        while (*p >= '0' && *p <= '9') ++p;
        if (*p == '.') {
            ++p;
            while (*p >= '0' && *p <= '9') ++p;
        }
        if (!*p || !std::strchr("fFeEgGaA", *p)) return false;
        ++conversions;
    }
    return conversions == 1;
}

}  // namespace

CRulerScale::~CRulerScale() { clearLabels(); }

// ---- Mappings ---------------------------------------------------------------------------

double CRulerScale::curvePower(double p) { return p > 0.0 && std::isfinite(p) ? p : 1.0; }

bool CRulerScale::hasCurve(double p)
{
    p = curvePower(p);
    return std::fabs(p - 1.0) > kEps * std::fabs(p) + kEps;
}

double CRulerScale::fraction(double v, double lo, double hi, bool log)
{
    if (log) return lo > 0.0 && hi > 0.0 ? std::log(v / lo) / std::log(hi / lo) : 0.0;
    const double d = hi - lo;
    return std::fabs(d) > kEps * std::fabs(d) ? (v - lo) / d : 0.0;
}

double CRulerScale::bend(double t, double p)
{
    if (!hasCurve(p)) return t;
    return t >= 0.0 ? std::pow(t, curvePower(p)) : 0.0;
}

double CRulerScale::valueAt(double t, double lo, double hi, bool log, double p)
{
    t = t > 0.0 ? (t < 1.0 ? t : 1.0) : 0.0;
    if (hasCurve(p)) t = std::pow(t, 1.0 / curvePower(p));
    if (log) return lo > 0.0 && hi > 0.0 ? std::exp(std::log(lo) + t * std::log(hi / lo)) : lo;
    return lo + t * (hi - lo);
}

double CRulerScale::mapValueToPos(double value, bool invert, bool absolute) const
{
    // A waveform scale maps its range onto the half from pos0 to its middle.
    const double end = pos0 + (pos1 - pos0) * (isWaveform ? 0.5 : 1.0);
    return CAxisScale::map(CAxisScale::CRange{min, max, isLog, power, pos0, end}, value, invert, absolute);
}

double CRulerScale::relative(double v) const
{
    return pos0 + extent * (1.0 - bend(fraction(v, min, max, isLog), power)) - low;
}

// ---- Lists --------------------------------------------------------------------------------

void CRulerScale::clearLabels()
{
    for (void* p : m_labels) delete static_cast<CRulerLabel*>(p);
    m_labels.clear();
}

void CRulerScale::addTick(int32_t level, double position, bool minor)
{
    ticks[level].append(CRulerTick{position, minor});
}

void CRulerScale::addLabel(double position, const CString& text) { keepLabel(m_labels, position, text); }

void CRulerScale::keepLabel(CPtrArray& labels, double position, const CString& text)
{
    // Out of memory the label is left out: the ruler shows fewer captions.
    auto* label = new (std::nothrow) CRulerLabel{position, text};
    if (label && !labels.append(label)) delete label;
}

bool CRulerScale::containsZero() const
{
    return (min < max ? min : max) <= 0.0 && 0.0 <= (min < max ? max : min);
}

// ---- Layout ----------------------------------------------------------------------------------

void CRulerScale::layoutTicks()
{
    clearLabels();
    values.clear();
    ticks.clear();
    extent = (pos1 - pos0) * (isWaveform ? 0.5 : 1.0);
    low = pos0 < pos0 + extent ? pos0 : pos0 + extent;
    if (min == 0.0 && max == 0.0) return;
    if (!(std::fabs(extent) > kEps * std::fabs(extent))) {
        addLabel(pos0, formatLabel(max));
        return;
    }
    if (lineCount >= 2) {
        addLineCountTicks(1, 0.0, 1.0 / (lineCount - 1));
        return;
    }
    if (labelsLinear) {
        addTitleLabels();
        return;
    }
    addEndMarks();
    if (stepping.isEmpty()) return;
    for (CRulerSteppingOption& o : stepping)
        for (int k = 0; k < 3; ++k)
            if (o.isPercent[k]) o.step[k] = o.fraction[k] * (max - min);
    int32_t chosen = stepping.count() - 1;
    for (int32_t i = 0; i < stepping.count(); ++i) {
        if (std::fabs(relative(max) - relative(max - stepping[i].step[1])) > labelSpacing * windowScale) {
            chosen = i;
            break;
        }
    }
    const int32_t protectedCount = m_labels.count();
    addStepTicks(true, chosen, false);
    addStepTicks(false, chosen, false);
    addStepTicks(false, chosen, true);
    if (!CSystem::matchWildcard(labelFormat, "*.*") || CSystem::matchWildcard(labelFormat, "*.0f"))
        mergeDuplicateLabels(protectedCount);
    if (isWaveform) {
        const int32_t n = m_labels.count();
        for (int32_t i = protectedCount; i < n; ++i) {
            const CRulerLabel& l = label(i);
            addLabel(pos0 + pos1 - l.position, l.text);
        }
    }
}

void CRulerScale::addEndMarks()
{
    const int32_t level = isLog ? 1 : 3;
    addTick(level, pos0, false);
    values.append(max);
    addLabel(pos0, formatLabel(max));
    if (isWaveform) {
        addTick(level, pos1, false);
        values.append(max);
        addLabel(pos1, formatLabel(max));
    }
    addTick(level, pos0 + extent, false);
    values.append(min);
    addLabel(pos0 + extent, formatLabel(min));
    if (isLog || !containsZero()) return;
    const double r0 = relative(0.0), z = low + r0, half = labelSize * 0.5 * windowScale;
    addTick(level, z, false);
    if (std::fabs(relative(min) - r0) > half && std::fabs(relative(max) - r0) > half) {
        values.append(0.0);
        addLabel(z, formatLabel(0.0));
    }
    if (isWaveform) addTick(level, pos0 + pos1 - z, false);
}

void CRulerScale::addStepTicks(bool major, int32_t option, bool minorPass)
{
    const CRulerSteppingOption& o = stepping[option];
    double w = o.step[major ? 2 : (minorPass ? 0 : 1)];
    const bool descending = min > max;
    if (descending) w = -w;
    const int32_t level = isLog ? 1 : (major ? 2 : (minorPass ? 0 : 1));
    const bool zeroCounts = !isLog && containsZero();
    const double rMin = relative(min), rMax = relative(max), rZero = zeroCounts ? relative(0.0) : 0.0;
    const double labelRoom = labelSize * windowScale;
    double lastTick = 2.0 * extent, lastLabel = 2.0 * extent;

    auto beyondMax = [&](double v) { return descending ? v < max : v > max; };
    auto use = [&](double v) {
        if (!(std::fabs(v - min) > kEps * (std::fabs(v) + std::fabs(min))) ||
            !(std::fabs(v - max) > kEps * (std::fabs(v) + std::fabs(max))) || !(std::fabs(v) > kEps * std::fabs(v)))
            return;
        if ((descending ? (v > min || v < max) : (v < min || v > max))) return;
        const double rel = relative(v), at = low + rel;
        bool tick = std::fabs(rel - lastTick) > 2.0 && (!zeroCounts || std::fabs(rel - rZero) > 3.0) &&
                    std::fabs(rel - rMin) > 3.0 && std::fabs(rel - rMax) > 3.0;
        if (tick && hideOverlappingLabels && !major) {
            if (const CTickMap::Node* node = ticks.find(2))
                for (const CRulerTick& t : node->value)
                    if (std::fabs(t.position + 1.0 - at) < 2.0) tick = false;
        }
        if (tick) {
            addTick(level, at, minorPass);
            lastTick = rel;
            if (isWaveform) addTick(level, pos0 + pos1 - at, minorPass);
        }
        if (minorPass) return;
        bool fits = std::fabs(rel - lastLabel) > labelRoom && std::fabs(rel - rMin) > labelRoom &&
                    std::fabs(rel - rMax) > labelRoom && (!zeroCounts || std::fabs(rel - rZero) > labelRoom);
        if (fits && hideOverlappingLabels && !major)
            for (int32_t i = 0; i < m_labels.count() && fits; ++i)
                if (std::fabs(label(i).position - at) < labelRoom) fits = false;
        if (!fits) return;
        values.append(v);
        addLabel(at, formatLabel(v));
        lastLabel = rel;
    };

    if (isLog) {
        bool seenAbove = false, droppedNear = false;
        for (double e = 10000.0; e >= 1.0; e /= 10.0) {
            for (int32_t n = e == 10000.0 ? 100 : 9; n >= 1; --n) {
                if (e == 1.0 && n == 1) break;
                const double v = n * e;
                if (v > max) {
                    seenAbove = true;
                    continue;
                }
                // The first value below the top end gives way to the end label when near it.
                if (seenAbove && !droppedNear && v < max) {
                    droppedNear = true;
                    if (std::fabs(rMax - relative(v)) <= labelRoom) continue;
                }
                use(v);
            }
        }
        return;
    }
    // Steps of the wrong sign or not finite walk away from the end: such a pass adds nothing.
    if (!(descending ? w < 0.0 : w > 0.0) || !std::isfinite(w)) return;
    const double b = roundHalfAway(max / w);
    double v = (b + 1.0) * w + w;
    for (int32_t guard = 0; guard < kMaxStepCandidates; ++guard) {
        v -= w;
        if (sameValue(v, min) || (descending ? v > min : v < min)) break;
        if (beyondMax(v)) continue;
        use(v);
    }
}

void CRulerScale::mergeDuplicateLabels(int32_t protectedCount)
{
    CPtrArray kept;
    const int32_t n = m_labels.count();
    for (int32_t i = 0; i < n; ++i) {
        CRulerLabel& l = label(i);
        if (i < protectedCount) {
            keepLabel(kept, l.position, l.text);
            continue;
        }
        if (l.text.isEmpty()) continue;
        bool clashes = false;
        for (int32_t j = 0; j < protectedCount && !clashes; ++j) clashes = label(j).text == l.text;
        if (clashes) continue;
        bool ok = false;
        double x = l.text.isWide() ? strToDoubleWide(l.text.data32(), &ok) : strToDouble(l.text.cstr(), &ok);
        if (!ok) x = -999.0;
        int32_t best = i;
        double bestDistance = 999.0;
        for (int32_t j = 0; j < n; ++j) {
            if (label(j).text != l.text || j >= values.count()) continue;
            const double d = std::fabs(values[j] - x);
            if (d < bestDistance) {
                bestDistance = d;
                best = j;
            }
        }
        keepLabel(kept, label(best).position, label(best).text);
        const CString text = l.text;
        for (int32_t j = 0; j < n; ++j)
            if (label(j).text == text) label(j).text.clear();
    }
    clearLabels();
    m_labels = kept;
}

bool CRulerScale::addLineCountTicks(int32_t level, double start, double step)
{
    const int32_t firstNew = m_labels.count();
    CParamBridge* bridge = lineCountParam ? lineCountParam->bridge() : nullptr;
    const int32_t component = lineCountParam && lineCountParam->getValueCount() == 2 ? 1 : 0;
    for (double a = start; a < 1.0001; a += step) {
        const double p = (1.0 - a) * extent + pos0;
        if (p < visibleLo - 0.1 || p > visibleHi + 0.1) continue;
        CString text;
        if (bridge) bridge->formatNormalized(text, component, -1, a);
        addLabel(p, text);
        if (m_labels.count() > lineCount) {
            while (m_labels.count() > firstNew) {
                delete static_cast<CRulerLabel*>(m_labels.last());
                m_labels.removeAt(m_labels.count() - 1);
            }
            return false;
        }
    }
    for (int32_t i = firstNew; i < m_labels.count(); ++i) addTick(level, label(i).position, false);
    if (m_labels.count() >= lineCount) return true;
    // Halfway lines for a zoomed axis, as long as they are a pixel apart.
    const double nextStart = level != 0 ? step / 2.0 : start / 2.0;
    const double nextStep = level != 0 ? step : step / 2.0;
    if (std::fabs(nextStep * extent) < 1.0 && std::fabs(nextStart * extent) < 1.0) return true;
    return addLineCountTicks(0, nextStart, nextStep);
}

void CRulerScale::addTitleLabels()
{
    CValueList* list = titles.resolve();
    if (!list) return;
    const int32_t n = list->count();
    if (n == 0) return;
    if (n == 1) {
        addLabel(pos0 + extent * 0.5, formatLabel(min));
        return;
    }
    const double room = labelSize * windowScale;
    double previous = 0.0;
    for (int32_t i = 0; i < n; ++i) {
        const double f = double(i) / (n - 1), p = pos0 + extent * f;
        const bool fits = std::fabs(previous - p) >= room && std::fabs(extent * f) >= room &&
                          std::fabs(extent - extent * f) >= room;
        if (i == 0 || i == n - 1 || !hideOverlappingLabels || fits) {
            addLabel(p, formatLabel(min + (max - min) * f));
            previous = p;
        }
    }
}

// ---- Texts ----------------------------------------------------------------------------------

CString CRulerScale::formatLabel(double v)
{
    const double kilo = isLog ? 1.0 : 0.0;
    if (CValueList* list = titles.resolve()) return formatRulerValue(labelFormat, list, v, kilo, min, max);
    if (rulerScaleParam) {
        const double d = rulerScaleParam->normalizedToDisplay(0, fraction(v, min, max, isLog));
        return formatRulerValue(labelFormat, nullptr, d, kilo, 0.0, 1.0);
    }
    return formatRulerValue(labelFormat, nullptr, v, kilo, min, max);
}

CString CRulerScale::formatRulerValue(const CString& format, CValueList* list, double v, double kilo, double lo,
                                      double hi)
{
    if (list) {
        double f = (v - lo) / (hi - lo);
        if (hi - lo == 0.0 || !std::isfinite(hi - lo)) f = 0.0;
        f = f != f ? 1.0 : (f < 0.0 ? 0.0 : (f > 1.0 ? 1.0 : f));
        const int32_t count = list->count();
        const double i = roundHalfAway((count - 1) * f);
        return i >= 0.0 && i < count ? list->labels()[int32_t(i)] : CString();
    }
    const bool k = kilo != 0.0 && v > 999.9;
    if (k) v *= 0.001;
    CString narrow;
    if (format.isWide())
        narrow.toNarrow(format);
    else
        narrow = format;
    char buffer[64];
    CNumberFormat::print(buffer, sizeof buffer, isDoubleFormat(narrow.cstr()) ? narrow.cstr() : "%g", v);
    CString out(buffer);
    if (out == "-0") out = "0";
    if (k) out.appendChar('k');
    return out;
}

bool CRulerScale::parseStepping(const CString& text, CSteppingArray& out)
{
    out.clear();
    CStringArray options;
    text.split(' ', options, true, true);
    for (int32_t i = 0; i < options.count(); ++i) {
        CStringArray pieces;
        options[i].split('/', pieces, true, true);
        if (pieces.count() == 2) {
            const CString middle = pieces[1];
            pieces[1] = pieces[0];
            pieces.add(middle);
        }
        if (pieces.count() != 3) {
            out.clear();
            return false;
        }
        CRulerSteppingOption o{};
        for (int k = 0; k < 3; ++k) {
            const CString& piece = pieces[k];
            bool ok = false;
            if (CSystem::matchWildcard(piece, "*%")) {
                const CString number = CString::substring(piece, 0, piece.length() - 1);
                const double x = number.isWide() ? strToDoubleWide(number.data32(), &ok) : strToDouble(number.cstr(), &ok);
                o.isPercent[k] = true;
                o.fraction[k] = (ok ? x : 0.0) * 0.01;
            } else {
                const double x = piece.isWide() ? strToDoubleWide(piece.data32(), &ok) : strToDouble(piece.cstr(), &ok);
                o.step[k] = ok ? x : 0.0;
            }
        }
        out.append(o);
    }
    return true;
}

}  // namespace qel
