#include "UI/CSpectrumCurve.h"

#include <cmath>
#include <cstring>

#include "Audio/CAudioVizDataSpectrum.h"

namespace qel {

namespace {

constexpr double kDbPerNeper = 8.685889638065037;  // 20 / ln 10
constexpr double kPi = 3.14159265358979323846;
// The largest linear level a bin keeps: +2000 dB, far above any analysis, far below overflow.
constexpr double kMaxMagnitude = 1e100;

struct CSmoothingRow {
    double width;    // octaves
    double stretch;  // upper edge factor of the window
};
const CSmoothingRow kSmoothing[CSpectrumCurve::kSmoothingCount] = {
    {0.0, 0.0},         {1.0 / 6.0, 1.0},  {0.2, 1.0},  {0.25, 1.0},      {1.0 / 3.0, 1.01}, {0.5, 1.04},
    {2.0 / 3.0, 1.06},  {0.75, 1.09},      {1.0, 1.13}, {1.5, 1.19},      {2.0, 1.22},       {2.5, 1.27},
    {1.0 / 9.0, 1.0},   {1.0 / 12.0, 1.0}, {1.0 / 24.0, 1.0}, {1.0 / 48.0, 1.0},
};

int32_t clampSmoothing(int32_t index) { return index < CSpectrumCurve::kSmoothingCount ? index : 15; }

}  // namespace

CSpectrumCurve::CSpectrumCurve() = default;

CSpectrumCurve::~CSpectrumCurve()
{
    setChannelRecordCount(0);
    delete m_combined;
}

double CSpectrumCurve::smoothingWidth(int32_t index) { return index > 0 ? kSmoothing[clampSmoothing(index)].width : 0.0; }

double CSpectrumCurve::smoothingStretch(int32_t index)
{
    return index > 0 ? kSmoothing[clampSmoothing(index)].stretch : 0.0;
}

void CSpectrumCurve::setChannelRecordCount(int32_t n)
{
    resizeOwned<CAudioVizDataSpectrum>(m_records, n < 0 ? 0 : n);
}

CAudioVizDataSpectrum* CSpectrumCurve::channelRecord(int32_t i) const
{
    return i >= 0 && i < m_records.count() ? static_cast<CAudioVizDataSpectrum*>(m_records[i]) : nullptr;
}

bool CSpectrumCurve::storeChannel(int32_t i, const CAudioVizDataSpectrum& source)
{
    CAudioVizDataSpectrum* r = channelRecord(i);
    if (!r || !r->setBinCount(source.binCount())) return false;
    r->channel = source.channel;
    r->group = source.group;
    r->position = source.position;
    r->time = source.time;
    r->sourceSlot = source.sourceSlot;
    r->refCount = 1;
    r->sampleRate = source.sampleRate;
    r->blockSize = source.blockSize;
    r->averagingMode = source.averagingMode;
    r->averagingTime = source.averagingTime;
    r->window = source.window;
    if (source.binCount()) std::memcpy(r->bins(), source.bins(), sizeof(double) * size_t(source.binCount()));
    return true;
}

void CSpectrumCurve::combineChannels()
{
    if (!m_combined) m_combined = new CAudioVizDataSpectrum;
    m_sampleRate = 0.0;
    m_binCount = 0;
    m_levelsDone = 0;
    // No record to combine into (the pool had none to give): no curve this frame, and the
    // next build asks again.
    if (!m_combined) return;
    const int32_t n = m_records.count() < channelFlags.count() ? m_records.count() : channelFlags.count();
    int32_t first = 0;
    while (first < n && !channelFlags[first]) ++first;
    if (first >= n) {
        m_combined->setBinCount(0);
        return;
    }
    const CAudioVizDataSpectrum& head = *channelRecord(first);
    m_combined->sampleRate = head.sampleRate;
    m_combined->blockSize = head.blockSize;
    m_combined->averagingMode = head.averagingMode;
    m_combined->window = head.window;
    m_combined->averagingTime = head.averagingTime;
    m_sampleRate = head.sampleRate;
    m_binCount = head.binCount();
    if (m_binCount <= 1 || !m_combined->setBinCount(m_binCount)) {
        // No curve: the builder must not read (or store levels in) bins that were not made.
        m_binCount = 0;
        m_combined->setBinCount(0);
        return;
    }
    if (!m_linear.resize(m_binCount)) {
        m_binCount = 0;
        m_combined->setBinCount(0);
        return;
    }
    double* lin = m_linear.data();
    // Peak modes keep the larger value per bin; the others average.
    const bool peak = (head.averagingMode & ~2) == 1;
    // A bin that is no number counts as silence and none is taken beyond +2000 dB: sums over
    // windows of bins (and averages of channels) of numbers near the largest double overflowed,
    // and the curve got points that were no numbers.
    auto level = [](double v) { return v == v ? (v > kMaxMagnitude ? kMaxMagnitude : (v < -kMaxMagnitude ? -kMaxMagnitude : v)) : 0.0; };
    int32_t taken = 0;
    for (int32_t i = first; i < n; ++i) {
        const CAudioVizDataSpectrum& r = *channelRecord(i);
        if (!channelFlags[i] || r.binCount() != m_binCount || r.sampleRate != m_sampleRate) continue;
        const double* bins = r.bins();
        if (taken == 0) {
            for (int32_t k = 0; k < m_binCount; ++k) lin[k] = level(bins[k]);
        } else if (peak) {
            for (int32_t k = 0; k < m_binCount; ++k) lin[k] = level(bins[k]) > lin[k] ? level(bins[k]) : lin[k];
        } else {
            for (int32_t k = 0; k < m_binCount; ++k) lin[k] += level(bins[k]);
        }
        ++taken;
    }
    if (!peak && taken > 1) {
        const double scale = 1.0 / taken;
        for (int32_t k = 0; k < m_binCount; ++k) lin[k] *= scale;
    }
}

// The dB levels go into the combined record's bins as far as they are read: the curve's
// interpolation reads each low bin many times a frame, and its logarithm was taken each time.
double CSpectrumCurve::levelAt(int32_t k) const
{
    double* db = m_combined->bins();
    for (; m_levelsDone <= k; ++m_levelsDone) db[m_levelsDone] = std::log(std::fabs(m_linear[m_levelsDone]) + 1e-15) * kDbPerNeper;
    return db[k];
}

const CAudioVizDataSpectrum* CSpectrumCurve::combined() const
{
    if (m_combined && m_levelsDone < m_combined->binCount()) levelAt(m_combined->binCount() - 1);
    return m_combined;
}

template <typename Level>
double CSpectrumCurve::interpolate(const Level& s, int32_t n, double x)
{
    // Compared as a double: a position outside the int range (or a NaN) is no integer.
    const double fx = std::floor(x);
    const int32_t i = fx >= 0.0 ? (fx < n - 1 ? int32_t(fx) : n - 1) : 0;
    const double f = x - i;
    const double b = s(i);
    const double a = i > 0 ? s(i - 1) : b;
    const double c = i + 1 < n ? s(i + 1) : b;
    const double d = i + 2 < n ? s(i + 2) : c;
    auto sg = [](double v) { return v < 0.0 ? -1.0 : 1.0; };
    auto min3 = [](double p, double q, double r) { return p < q ? (p < r ? p : r) : (q < r ? q : r); };
    const double mb = (sg(b - a) + sg(c - b)) * min3(std::fabs(b - a), std::fabs(c - b), std::fabs(c - a) / 4.0);
    const double mc = (sg(c - b) + sg(d - c)) * min3(std::fabs(c - b), std::fabs(d - c), std::fabs(d - b) / 4.0);
    double t0 = (mb + (c - 0.4 * b - 0.6 * a) / 2.0) / 2.0;
    double t1 = (mc + (0.6 * d + 0.4 * c - b) / 2.0) / 2.0;
    // The cubic stays between b and c: the tangents take the sign of the step and no more than
    // three times its size between them (Fritsch and Carlson). Beside a tone's bin the levels
    // fall to the noise floor, hundreds of dB down, and the unbounded tangent drew the tone up
    // to 3 dB above its own bin.
    const double step = c - b;
    if (step == 0.0) return b;
    if (t0 * step < 0.0) t0 = 0.0;
    if (t1 * step < 0.0) t1 = 0.0;
    const double size = t0 * t0 + t1 * t1;
    if (size > 9.0 * step * step) {
        const double tau = 3.0 * std::fabs(step) / std::sqrt(size);
        t0 *= tau;
        t1 *= tau;
    }
    return b + f * (t0 + f * ((3.0 * step - 2.0 * t0 - t1) + f * (t0 + t1 - 2.0 * step)));
}

bool CSpectrumCurve::updateSlopeTable(double ratio)
{
    const int32_t blockSize = m_combined->blockSize;
    if (m_tableValid && m_slopeTable.count() == wantedPoints && m_tableSlope == slope && m_tableLeft == leftFrequency &&
        m_tableRight == rightFrequency && m_tableBlockSize == blockSize && m_tableAlign == align0dB)
        return true;
    // Levels are scaled for a 2048-point analysis; a record without a block size gets no
    // correction rather than an infinite one.
    double offset = 3.01;
    if (!align0dB) offset = blockSize > 0 ? std::log(1.0 / std::sqrt(2048.0 / blockSize)) * kDbPerNeper : 0.0;
    if (!m_slopeTable.resize(wantedPoints)) {
        m_tableValid = false;
        return false;
    }
    double* table = m_slopeTable.data();
    double f = leftFrequency;
    for (int32_t i = 0; i < wantedPoints; ++i) {
        table[i] = std::log(f * 0.001) * slope * 1.4426950408889634 + offset;
        f *= ratio;
    }
    m_tableSlope = slope;
    m_tableLeft = leftFrequency;
    m_tableRight = rightFrequency;
    m_tableBlockSize = blockSize;
    m_tableAlign = align0dB;
    m_tableValid = true;
    return true;
}

// One smoothing window from bin position m to `upper`: a raised-cosine average of the linear
// levels where the window spans many bins, an interpolated average of the dB levels where it
// spans few, blended in between.
double CSpectrumCurve::smoothedLevel(double m, double upper) const
{
    const int32_t n = m_binCount;
    const double t = upper - m;
    const double* lin = m_linear.data();
    double levelRc = 0.0, levelInt = 0.0;
    if (t > 5.0) {
        const int32_t from = int32_t(std::ceil(m));
        const int32_t to = int32_t(std::floor(upper));
        const double delta = 2.0 * kPi / t;
        const int32_t last = to < n - 1 ? to : n - 1;
        // The weights over runs of bins: a run's weight is the one at its centre, and its
        // bins are summed from the running sums, so a window costs at most 32 runs however
        // many bins it spans (within 0.002 of the exact weights, and exact for wide spectra
        // that are flat over a run).
        const int32_t run = t >= 64.0 ? int32_t(t / 32.0) : 1;
        const double* prefix = m_prefix.data();
        const double c1 = 2.0 * std::cos(delta * run);
        double cur = std::cos(delta * (from + (run - 1) * 0.5 - m));
        double prev = std::cos(delta * (from - run + (run - 1) * 0.5 - m));
        double sw = 0.0, swv = 0.0;
        int32_t a = from;
        for (; a + run - 1 <= last; a += run) {
            const double w = 0.5 - 0.5 * cur;
            sw += w * run;
            swv += w * (run == 1 ? lin[a] : prefix[a + run] - prefix[a]);
            const double next = c1 * cur - prev;
            prev = cur;
            cur = next;
        }
        if (a <= last) {
            const double w = 0.5 - 0.5 * std::cos(delta * ((a + last) * 0.5 - m));
            sw += w * (last - a + 1);
            swv += w * (prefix[last + 1] - prefix[a]);
        }
        if (to > n - 1) {
            // Beyond the last bin the levels continue the trend of the last eight.
            double x = lin[n - 1];
            if (n >= 8) {
                const double recent = lin[n - 1] + lin[n - 2] + lin[n - 3] + lin[n - 4];
                const double before = lin[n - 5] + lin[n - 6] + lin[n - 7] + lin[n - 8];
                x = (2.0 * recent - before) / 4.0;
            }
            const int32_t b = from > n ? from : n;
            const double count = to - b + 1;
            const double sumCos = std::sin(count * delta * 0.5) / std::sin(delta * 0.5) * std::cos(delta * ((b + to) * 0.5 - m));
            const double tailW = 0.5 * count - 0.5 * sumCos;
            sw += tailW;
            swv += tailW * x;
        }
        levelRc = std::log(std::fabs(swv / (1e-300 + sw)) + 1e-15) * kDbPerNeper;
    }
    if (t < 10.0 && m < upper) {
        const double step = t / 12.0, root3 = std::sqrt(3.0);
        const auto level = [this](int32_t k) { return levelAt(k); };
        double c = -0.5, cPrev = -root3 / 4.0, sumU = 0.0, sumUY = 0.0, x = m;
        for (int32_t guard = 0; x < upper && int32_t(std::floor(x)) < n && guard < 64; ++guard) {
            const double u = c + 0.5;
            sumU += u;
            sumUY += u * interpolate(level, n, x);
            const double next = root3 * c - cPrev;
            cPrev = c;
            c = next;
            x += step;
        }
        levelInt = sumUY / (1e-300 + sumU);
    }
    if (t <= 5.0) return levelInt;
    if (t < 10.0) return levelRc * (t / 5.0 - 1.0) + levelInt * (2.0 - t / 5.0);
    return levelRc;
}

double CSpectrumCurve::smooth(int32_t index)
{
    const double w = smoothingWidth(index), stretch = smoothingStretch(index);
    const double span = std::log(rightFrequency / leftFrequency);
    const int32_t count = int32_t(std::ceil(span * 23.083120654223414 / std::sqrt(w) + 1.0));
    const double perOctave = (count - 1) / (span / std::log(2.0));
    const double beta = std::exp(std::log(2.0) / perOctave);
    const double lowerRatio = std::pow(beta, -1.5 * w * perOctave);
    if (!m_prefix.resize(m_binCount + 1) || !m_intermediate.resize(count)) return 0.0;
    double* prefix = m_prefix.data();
    prefix[0] = 0.0;
    for (int32_t k = 0; k < m_binCount; ++k) prefix[k + 1] = prefix[k] + m_linear[k];
    double* out = m_intermediate.data();
    double g = leftFrequency * 2.0 * m_binCount / m_sampleRate;
    for (int32_t j = 0; j < count; ++j) {
        const double m = g * lowerRatio;
        const double upper = g + stretch * (g - m);
        out[j] = !(std::ceil(m) < m_binCount) ? kSilentLevel : smoothedLevel(m, upper);
        g *= beta;
    }
    return beta;
}

void CSpectrumCurve::buildCurve()
{
    combineChannels();
    const double f0 = leftFrequency, f1 = rightFrequency, rate = m_sampleRate;
    const int32_t n = m_binCount, p = wantedPoints;
    // Written so that a NaN anywhere fails it: a stored spectrum brings its own rate.
    if (!(f0 > 0.0) || !(f1 > f0) || !std::isfinite(f1 / f0) || !std::isfinite(rate) || !(rate >= 2.0 * f0) || p < 2 ||
        n <= 1) {
        m_points.clear();
        return;
    }
    const double ratio = std::exp(std::log(f1 / f0) / (p - 1));
    // Without room for the tables or the points there is no curve this time.
    if (!updateSlopeTable(ratio) || !m_points.resize(p)) {
        m_points.clear();
        return;
    }
    CPolyPoint* pts = m_points.data();

    // Positions of the points in the source and the cells they cover. Without smoothing the
    // source is the combined spectrum: its cells hold the peak of the linear levels, and dB
    // are taken only of the bins read.
    const double* intermediate = nullptr;
    int32_t sourceCount;
    double limit;
    const bool smoothed = smoothing > 0;
    double h = 0.0, position = 0.0;
    if (smoothed) {
        const double beta = smooth(smoothing);
        if (beta == 0.0) {
            m_points.clear();
            return;
        }
        intermediate = m_intermediate.data();
        sourceCount = m_intermediate.count();
        h = double(sourceCount - 1) / (p - 1);
        limit = std::log(rate / (2.0 * f0)) / std::log(beta);
    } else {
        sourceCount = n;
        position = f0 * 2.0 * n / rate;
        limit = n;
    }
    const auto smoothedAt = [intermediate](int32_t k) { return intermediate[k]; };
    const auto binAt = [this](int32_t k) { return levelAt(k); };
    const double* lin = m_linear.data();
    const double halfCell = std::sqrt(ratio);
    int32_t used = p;
    bool peakPhase = false;
    for (int32_t i = 0; i < p; ++i) {
        const double pos = smoothed ? i * h : position;
        if (pos >= limit) {
            used = i;
            break;
        }
        const double lower = smoothed ? pos - 0.5 * h : pos / halfCell;
        const double upper = smoothed ? pos + 0.5 * h : lower * ratio;
        if (!peakPhase && upper - lower >= 1.0) peakPhase = true;
        double level;
        if (!peakPhase) {
            level = smoothed ? interpolate(smoothedAt, sourceCount, pos) : interpolate(binAt, sourceCount, pos);
            // A column narrower than a sample shows the sample its cell holds, if any, as a wider
            // one shows the highest of its samples: a tone's bin between two columns' positions
            // was drawn only where the curve passed by it, up to 0.8 dB below its level.
            const double k = std::ceil(lower);
            if (k < upper && k >= 0.0 && k < sourceCount) {
                const double held = smoothed ? intermediate[int32_t(k)] : levelAt(int32_t(k));
                level = held > level ? held : level;
            }
        } else {
            int32_t a = int32_t(std::floor(lower + 0.5));
            if (a < 0) a = 0;
            if (a > sourceCount - 1) a = sourceCount - 1;
            const double bf = std::floor(upper + 0.5);
            const int32_t b = bf > sourceCount ? sourceCount : int32_t(bf);
            if (smoothed) {
                level = intermediate[a];
                for (int32_t k = a + 1; k < b; ++k) level = intermediate[k] > level ? intermediate[k] : level;
            } else {
                double peak = std::fabs(lin[a]);
                for (int32_t k = a + 1; k < b; ++k) peak = std::fabs(lin[k]) > peak ? std::fabs(lin[k]) : peak;
                level = std::log(peak + 1e-15) * kDbPerNeper;
            }
        }
        pts[i].y = level;
        position *= ratio;
    }
    setPointCount(used);

    const double range = levelTop - levelBottom;
    const double s = range != 0.0 ? 1.0 / range : 1.0;
    const double height = bottom - top;
    const double* table = m_slopeTable.data();
    double smallest = 0.0, sum = 0.0;
    for (int32_t i = 0; i < used; ++i) {
        pts[i].x = firstX + i;
        pts[i].y = top + height * (1.0 - (pts[i].y + table[i] - levelBottom) * s);
        smallest = i == 0 || pts[i].y < smallest ? pts[i].y : smallest;
        sum += pts[i].y;
    }
    double shift = -gainShift * height * s;
    if (used > 0) {
        if (offsetMode == kOffsetNormalize) shift += top - smallest;
        if (offsetMode == kOffsetCenter) shift += top + height / 2.0 - sum / used;
    }
    if (shift != 0.0)
        for (int32_t i = 0; i < used; ++i) pts[i].y += shift;
}

}  // namespace qel
