#include "UI/CFilterResponse.h"

#include <cmath>

#include "Audio/Filters/CAudioFilterGen.h"
#include "Audio/Filters/CAudioFilterGenArray.h"
#include "Audio/Filters/CAudioFilterParams.h"
#include "Audio/Filters/CAudioFilterSectionList.h"
#include "Core/CConsole.h"
#include "Core/CProcessState.h"
#include "Core/CSpinLock.h"
#include "Core/CWorkerThread.h"
#include "Core/CWorkerThreadPool.h"
#include "UI/CLevelMeterListener.h"
#include "UI/CParamBridge.h"
#include "UI/CSampleRateMonitor.h"
#include "UI/CUIParam.h"
#include "UI/CViewNumbers.h"
#include "UI/CWindowSharedData.h"

namespace qel {

namespace {

constexpr int32_t kFirChunks = 32;

// One evaluation of a polynomial section, shared by every thread that works on it: each takes
// the next chunk of grid points under the lock and writes only that chunk.
struct CFIRJob {
    CSpinLock lock;
    int32_t nextChunk = 0;
    const double* coefficients = nullptr;
    int32_t coefficientCount = 0;
    double* power = nullptr;
    double* magnitudeDb = nullptr;
    double w0 = 0.0;
    double ratio = 1.0;
    int32_t pointCount = 0;

    bool takeChunk(int32_t& chunk)
    {
        CSpinLock::CGuard guard(lock);
        if (nextChunk >= kFirChunks) return false;
        chunk = nextChunk++;
        return true;
    }

    void runChunks()
    {
        int32_t chunk = 0;
        while (takeChunk(chunk)) {
            const int32_t from = int32_t(int64_t(pointCount) * chunk / kFirChunks);
            const int32_t to = int32_t(int64_t(pointCount) * (chunk + 1) / kFirChunks);
            double w = w0 * std::pow(ratio, from);
            for (int32_t i = from; i < to; ++i, w *= ratio) {
                // cos kw and sin kw by the Chebyshev recurrence.
                const double c1 = std::cos(w), s1 = std::sin(w);
                double re = coefficients[0], im = 0.0;
                double cPrev = 1.0, sPrev = 0.0, c = c1, s = s1;
                for (int32_t k = 1; k < coefficientCount; ++k) {
                    re += coefficients[k] * c;
                    im -= coefficients[k] * s;
                    const double cNext = 2.0 * c1 * c - cPrev, sNext = 2.0 * c1 * s - sPrev;
                    cPrev = c;
                    sPrev = s;
                    c = cNext;
                    s = sNext;
                }
                const double p = re * re + im * im;
                power[i] *= p;
                magnitudeDb[i] += std::log(p) * CFilterResponse::kDbPerLogPower;
            }
        }
    }
};

class CFIRThread : public CWorkerThread {
public:
    explicit CFIRThread(CFIRJob* job) : m_job(job) {}
    CError* run() override
    {
        m_job->runChunks();
        return nullptr;
    }

private:
    CFIRJob* m_job;
};

// |c0 + c1 e^-jw + c2 e^-2jw|² from the sines and cosines of w and 2w.
inline double squaredMagnitude(double c0, double c1, double c2, double cos1, double sin1, double cos2, double sin2)
{
    const double re = c0 + c1 * cos1 + c2 * cos2;
    const double im = c1 * sin1 + c2 * sin2;
    return re * re + im * im;
}

}  // namespace

CFilterResponse::CFilterResponse() = default;

CFilterResponse::~CFilterResponse() { resizeOwned<CFilterCurve>(m_filters, 0); }

void CFilterResponse::registerHandlers(CClassInfo* info)
{
    CObject::registerHandlers(info);
    QEL_EVENT_HANDLER(info, "sample-rate-change", CFilterResponse, onSampleRateChange);
}

CError* CFilterResponse::init()
{
    if (CError* e = CObject::init()) return QEL_PASS(e, getFullName());
    m_windowSharedData.init(this, CString("ui.window-shared-data"));
    m_windowSharedData.required = true;
    m_sampleRateMonitor.init(this, CString::empty(), CString::empty(), nullptr, CString("sample-rate-monitor"));
    m_sampleRateMonitor.required = true;
    m_sampleRateMonitor.listenEvent(CString("update"), CString("sample-rate-change"));
    m_genArray.init(this, CString::empty(), CString::empty(), nullptr, CString("gen-array"));
    m_genArray.required = true;
    m_genArrayPoints.init(this, CString::empty(), CString::empty(), nullptr, CString("gen-array-points"));
    m_splineFilters.clear();
    CStringArray names;
    getAttrString("spline-filters").split(' ', names, true, true);
    for (int32_t i = 0; i < names.count(); ++i)
        if (!names[i].isEmpty()) m_splineFilters.add(names[i]);
    m_inactiveTimeout = getAttrDouble("inactive-timeout");
    const int32_t count = getAttrInt("filter-count");
    m_filterCountAttr = count < 2 ? 1 : count;
    m_minFreq = 0.1;
    m_maxFreq = 1.0;
    m_pointCount = 0;
    isSummaryStale = true;
    if (!m_splineFilters.isEmpty()) updateFilterCount();
    return nullptr;
}

CError* CFilterResponse::initChilds()
{
    if (CError* e = CObject::initChilds()) return QEL_PASS(e, getFullName());
    if (CError* e = initOwner(this)) return QEL_PASS(e, getFullName());
    return nullptr;
}

// ---- Filters from the UI parameters -----------------------------------------------------------

void CFilterResponse::onUIParamRegister(CUIParam* param)
{
    const CString name = param->getShortName();
    if (name == CString("filter-count-param")) {
        m_filterCountParam = param;
    } else if (name == CString("filter-type-param")) {
        m_filterTypeParam = param;
    } else {
        const CString& genName = param->getAttrString("genname");
        if (!genName.isEmpty()) {
            const int32_t k = m_filterParams.count();
            const bool spline = param->getAttrBool("is-spline");
            m_genNameMap[genName] = k;
            m_filterParams.append(param);
            m_isSpline.append(spline);
            // A spline filter's parameter stands at the position of its filter.
            if (spline != (k < m_splineFilters.count())) {
                CString text("Invalid filter '");
                text.append(genName);
                text.append("' precedence.");
                CConsole::printNamed(text, getFullName());
            }
        }
    }
    updateFilterCount();
}

void CFilterResponse::onUIParamActivate(CUIParam*) { updateFilterCount(); }

void CFilterResponse::onUIParamDeactivate(CUIParam*) { updateFilterCount(); }

void CFilterResponse::updateFilterCount()
{
    int32_t count = m_filterCountAttr;
    if (m_filterCountParam && m_filterCountParam->isActive() && m_filterCountParam->group() >= 0)
        count = CViewNumbers::roundToInt(m_filterCountParam->getValue(0)[0]);
    if (count < 0) count = 0;
    count += m_splineFilters.count();
    for (void* p : m_filterParams)
        if (!static_cast<CUIParam*>(p)->isActive()) count = 0;
    if (count == m_filters.count()) return;
    resizeOwned<CFilterCurve>(m_filters, count);
    isSummaryStale = true;
    notifyUpdate();
}

CError* CFilterResponse::updateParamState(CUIParam* param, int32_t first, int32_t count)
{
    if (param == m_filterCountParam) {
        updateFilterCount();
        return nullptr;
    }
    const int32_t k = m_filterParams.indexOf(param);
    if (param != m_filterTypeParam && k < 0) return nullptr;
    const int32_t splines = m_splineFilters.count();
    if (k >= 0 && m_isSpline[k])
        markStale(k, k + 1);
    else if (count == 0)
        markStale(splines, m_filters.count());
    else
        markStale(splines + first, splines + first + count);
    isSummaryStale = true;
    notifyUpdate();
    return nullptr;
}

CError* CFilterResponse::onSampleRateChange()
{
    markStale(0, m_filters.count());
    isSummaryStale = true;
    notifyUpdate();
    return nullptr;
}

void CFilterResponse::markStale(int32_t from, int32_t to)
{
    if (from < 0) from = 0;
    if (to > m_filters.count()) to = m_filters.count();
    for (int32_t i = from; i < to; ++i) filter(i)->isStale = true;
}

void CFilterResponse::notifyUpdate()
{
    if (CError* e = sendEvent(CString("update"))) {
        CError::print(e);
        CError::release(e);
    }
}

double CFilterResponse::sampleRate()
{
    CSampleRateMonitor* monitor = m_sampleRateMonitor.resolve();
    const double rate = monitor ? monitor->effectiveRate() : -1.0;
    return rate < 0.0 ? 44100.0 : rate;
}

double CFilterResponse::paintTime()
{
    CWindowSharedData* shared = m_windowSharedData.resolve();
    return shared ? shared->getCurrentTime() : 0.0;
}

// ---- The grid and the curves -----------------------------------------------------------------

void CFilterResponse::setGrid(int32_t count, double minFreq, double maxFreq)
{
    if (count == m_pointCount && minFreq == m_minFreq && maxFreq == m_maxFreq) return;
    m_pointCount = count;
    m_minFreq = minFreq;
    m_maxFreq = maxFreq;
    markStale(0, m_filters.count());
    isSummaryStale = true;
    notifyUpdate();
}

int32_t CFilterResponse::gridIndexOf(double freq) const
{
    return CViewNumbers::roundToInt((m_pointCount - 1) * std::log(freq / m_minFreq) / std::log(m_maxFreq / m_minFreq));
}

int32_t CFilterResponse::computedPointCount(double rate) const
{
    if (m_pointCount < 2) return m_pointCount;
    const double w0 = 2.0 * M_PI * m_minFreq / rate;
    const double r = std::pow(m_maxFreq / m_minFreq, 1.0 / (m_pointCount - 1));
    const double below = std::ceil(std::log(M_PI / w0) / std::log(r));
    if (!(below < m_pointCount)) return m_pointCount;
    return below > 0.0 ? int32_t(below) : 0;
}

void CFilterResponse::updateResponse(int32_t index)
{
    CFilterCurve& curve = *filter(index);
    auto empty = [&curve] {
        curve.power.resize(0);
        curve.magnitudeDb.resize(0);
    };
    if (m_pointCount == 0) return empty();
    CDoubleArray values, points;
    const CAudioFilterGen* gen = nullptr;
    if (index < m_splineFilters.count()) {
        if (!designSpline(index, &gen, values, points)) return empty();
        if (!gen) return;
    } else {
        const int32_t e = index - m_splineFilters.count();
        if (!m_filterTypeParam || !m_filterTypeParam->isActive()) return empty();
        values.resize(m_filterParams.count());
        if (values.count() != m_filterParams.count()) return empty();
        for (int32_t k = 0; k < m_filterParams.count(); ++k)
            values[k] = static_cast<CUIParam*>(m_filterParams[k])->getValue(e)[0];
        CAudioFilterGenArray* array = m_genArray.resolve();
        if (!array) {
            CConsole::printNamed(CString("CFilterResponse :: GenArray is NULL"), getFullName());
            return;
        }
        gen = array->getGen(CViewNumbers::roundToInt(m_filterTypeParam->getValue(e)[0]));
    }
    const double fs = sampleRate();
    if (!gen || 2.0 * m_minFreq > fs) return empty();

    CAudioFilterValues record{values.count(), values.data()};
    CAudioFilterValues splineRecord{points.count(), points.data()};
    CAudioFilterParams params;
    params.names = &m_genNameMap;
    params.values = &record;
    if (index < m_splineFilters.count()) params.spline = &splineRecord;
    CAudioFilterSectionList sections;
    gen->design(&sections, &params, nullptr, fs);

    const int32_t n = computedPointCount(fs);
    const double w0 = 2.0 * M_PI * m_minFreq / fs;
    const double ratio = m_pointCount > 1 ? std::pow(m_maxFreq / m_minFreq, 1.0 / (m_pointCount - 1)) : 1.0;
    curve.power.resize(n);
    curve.magnitudeDb.resize(n);
    if (curve.power.count() != n || curve.magnitudeDb.count() != n) return empty();
    for (int32_t i = 0; i < n; ++i) {
        curve.power[i] = 1.0;
        curve.magnitudeDb[i] = 0.0;
    }
    for (int32_t s = 0; s < sections.count(); ++s)
        accumulate(*sections[s], w0, ratio, curve.power, curve.magnitudeDb, n);

    // The band's own frequency falls between grid points: its exact value goes into the
    // nearest one, so that the drawn peak lies where the band is.
    double freq = 0.0;
    if (sections.count() > 0 && params.find("freq", &freq) && freq > 0.0) {
        CDoubleArray power, db;
        power.append(1.0);
        db.append(0.0);
        for (int32_t s = 0; s < sections.count(); ++s)
            accumulate(*sections[s], 2.0 * M_PI * freq / fs, 1.0, power, db, 1);
        const int32_t j = gridIndexOf(freq);
        if (j >= 0 && j < n) {
            curve.power[j] = power[0];
            curve.magnitudeDb[j] = db[0];
        }
    }
}

bool CFilterResponse::designSpline(int32_t index, const CAudioFilterGen** gen, CDoubleArray& values, CDoubleArray& points)
{
    *gen = nullptr;
    const auto* node = m_genNameMap.find(m_splineFilters[index]);
    CUIParam* param = node && node->value >= 0 && node->value < m_filterParams.count()
                          ? static_cast<CUIParam*>(m_filterParams[node->value])
                          : nullptr;
    CParamBridge* bridge = param ? param->bridge() : nullptr;
    if (!bridge || param->group() < 0) return false;
    const int32_t group = bridge->isSingleGroup() ? 0 : param->group();
    // Each parameter's first element, then the points' shape: values per point and how many.
    const int32_t size = bridge->elementSize(), count = bridge->getElementCount(group);
    for (int32_t k = 0; k < m_filterParams.count(); ++k) values.append(static_cast<CUIParam*>(m_filterParams[k])->getValue(0)[0]);
    m_genNameMap[CString("element-size")] = values.count();
    values.append(size);
    m_genNameMap[CString("element-count")] = values.count();
    values.append(count);
    for (int32_t e = 0; e < count; ++e) {
        CUIParamValue v;
        bridge->getValues(group, e, v);
        for (int32_t c = 0; c < size && c < CUIParamValue::kComponents; ++c) points.append(v[c]);
    }
    CAudioFilterGenArray* array = m_genArrayPoints.resolve();
    if (!array) {
        CConsole::printNamed(CString("CFilterResponse :: GenArrayPoints is NULL"), getFullName());
        return true;
    }
    *gen = array->entryCount() > 0 ? array->getGen(0) : nullptr;
    // No generator designs nothing: the curves empty, as for an ordinary band.
    return *gen != nullptr;
}

void CFilterResponse::updateTrigTables(double w0, double ratio, int32_t n)
{
    CTrigTables& t = m_trig;
    if (t.count == n && t.w0 == w0 && t.ratio == ratio) return;
    t.cos1.resize(n);
    t.sin1.resize(n);
    t.cos2.resize(n);
    t.sin2.resize(n);
    if (t.cos1.count() != n || t.sin1.count() != n || t.cos2.count() != n || t.sin2.count() != n) {
        t.count = -1;
        return;
    }
    double w = w0;
    for (int32_t i = 0; i < n; ++i, w *= ratio) {
        t.cos1[i] = std::cos(w);
        t.sin1[i] = std::sin(w);
        t.cos2[i] = std::cos(2.0 * w);
        t.sin2[i] = std::sin(2.0 * w);
    }
    t.count = n;
    t.w0 = w0;
    t.ratio = ratio;
}

void CFilterResponse::accumulate(const CAudioFilterSection& section, double w0, double ratio, CDoubleArray& power,
                                 CDoubleArray& magnitudeDb, int32_t n)
{
    const int32_t order = section.denominator.count();
    const int32_t taps = section.numerator.count();
    if (order == 0) {
        if (taps > 0) accumulatePolynomial(section, w0, ratio, power, magnitudeDb, n);
        return;
    }
    if (order > 2 || taps != order + 1) return;
    const double b0 = section.numerator[0], b1 = section.numerator[1], b2 = order == 2 ? section.numerator[2] : 0.0;
    const double a1 = section.denominator[0], a2 = order == 2 ? section.denominator[1] : 0.0;
    const bool tables = n >= 2;
    if (tables) {
        updateTrigTables(w0, ratio, n);
        if (m_trig.count != n) return;
    }
    double w = w0;
    for (int32_t i = 0; i < n; ++i, w *= ratio) {
        double c1, s1, c2, s2;
        if (tables) {
            c1 = m_trig.cos1[i];
            s1 = m_trig.sin1[i];
            c2 = m_trig.cos2[i];
            s2 = m_trig.sin2[i];
        } else {
            c1 = std::cos(w);
            s1 = std::sin(w);
            c2 = std::cos(2.0 * w);
            s2 = std::sin(2.0 * w);
        }
        double p = squaredMagnitude(b0, b1, b2, c1, s1, c2, s2) / squaredMagnitude(1.0, a1, a2, c1, s1, c2, s2);
        if (!(p >= kFloorPower)) p = kFloorPower;
        power[i] *= p;
        magnitudeDb[i] += std::log(p) * kDbPerLogPower;
    }
}

void CFilterResponse::accumulatePolynomial(const CAudioFilterSection& section, double w0, double ratio,
                                           CDoubleArray& power, CDoubleArray& magnitudeDb, int32_t n)
{
    CFIRJob job;
    job.coefficients = section.numerator.data();
    job.coefficientCount = section.numerator.count();
    job.power = power.data();
    job.magnitudeDb = magnitudeDb.data();
    job.w0 = w0;
    job.ratio = ratio;
    job.pointCount = n;

    const int32_t processors = CProcessState::processorCount();
    int32_t threads = int32_t(std::ceil(0.37 * processors));
    if (threads > 9) threads = 9;
    if (threads < 2 || n < kFirChunks) {
        job.runChunks();
        return;
    }
    CWorkerThreadPool pool;
    CArray<CFIRThread*, 8> started;
    for (int32_t i = 0; i < threads - 1; ++i) {
        auto* task = new CFIRThread(&job);
        if (!task) break;
        if (CError* e = pool.addWorker(task)) {
            CError::print(e);
            CError::release(e);
            delete task;
            break;
        }
        started.append(task);
    }
    for (CFIRThread* task : started) task->start();
    job.runChunks();
    if (CError* e = pool.wait(true)) {
        CError::print(e);
        CError::release(e);
    }
    pool.clear();
}

const CDoubleArray* CFilterResponse::getFilterResponse(int32_t index)
{
    if (index < 0 || index >= m_filters.count()) return nullptr;
    CFilterCurve& curve = *filter(index);
    if (curve.isStale) {
        curve.isStale = false;
        curve.isWeightedStale = true;
        updateResponse(index);
    }
    return curve.magnitudeDb.isEmpty() ? nullptr : &curve.magnitudeDb;
}

const CDoubleArray* CFilterResponse::getSummaryResponse(bool excludeLast)
{
    // Without the last filter there may be nothing left to sum: no curve, not the filter left out.
    const int32_t m = m_filters.count() - (excludeLast ? 1 : 0);
    if (m <= 0) return nullptr;
    for (int32_t i = 0; i < m_filters.count(); ++i) getFilterResponse(i);
    if (isSummaryStale) {
        isSummaryStale = false;
        int32_t length = filter(0)->magnitudeDb.count();
        for (int32_t i = 1; i < m; ++i) {
            const int32_t own = filter(i)->magnitudeDb.count();
            if (own > 0 && own < length) length = own;
        }
        m_summary.resize(length);
        if (m_summary.count() == length && length > 0) {
            for (int32_t j = 0; j < length; ++j) m_summary[j] = filter(0)->magnitudeDb[j];
            for (int32_t i = 1; i < m; ++i) {
                const CDoubleArray& db = filter(i)->magnitudeDb;
                if (db.isEmpty()) continue;
                for (int32_t j = 0; j < length; ++j) m_summary[j] += db[j];
            }
        }
    }
    return &m_summary;
}

const CDoubleArray* CFilterResponse::getWeightedResponse(int32_t index)
{
    if (index < 0 || index >= m_filters.count()) return nullptr;
    CFilterCurve& curve = *filter(index);
    if (curve.gainPaintTime < paintTime() - m_inactiveTimeout) return nullptr;
    getFilterResponse(index);
    if (curve.isWeightedStale) {
        curve.isWeightedStale = false;
        const double g = curve.gain;
        const int32_t n = curve.power.count();
        curve.weightedDb.resize(g < 0.99 ? n : 0);
        if (g < 0.99 && curve.weightedDb.count() == n) {
            for (int32_t i = 0; i < n; ++i)
                curve.weightedDb[i] = std::log(g * std::sqrt(curve.power[i]) + 1.0 - g) * (2.0 * kDbPerLogPower);
        } else {
            curve.weightedDb.resize(0);
        }
    }
    if (!curve.weightedDb.isEmpty()) return &curve.weightedDb;
    return curve.magnitudeDb.isEmpty() ? nullptr : &curve.magnitudeDb;
}

// ---- Dynamic gains from level-meter listeners --------------------------------------------------

void CFilterResponse::onMeterValues(int32_t listener, int32_t band, double time)
{
    if (band < 0) {
        for (int32_t i = m_splineFilters.count(); i < m_filters.count(); ++i) {
            filter(i)->gain = 1.0;
            filter(i)->isWeightedStale = true;
        }
        notifyUpdate();
        return;
    }
    // Bands are the ordinary filters, after the spline filters.
    const int32_t splines = m_splineFilters.count();
    CFilterCurve* own = splines + band < m_filters.count() ? filter(splines + band) : nullptr;
    if (own) {
        if (time < own->gainTime) return;
        own->gainTime = time;
        own->gainPaintTime = paintTime();
    }
    if (listener < 0 || listener >= listenerCount()) return;
    CLevelMeterListener* source = listenerAt(listener);
    const int32_t bands = source->bandCount();
    if (bands == 0) return;
    for (int32_t i = 0; splines + i < m_filters.count(); ++i)
        filter(splines + i)->gain = i < bands && source->isBandValid(i) ? source->bandLevel(i) : 1.0;
    if (own) own->isWeightedStale = true;
    notifyUpdate();
}

}  // namespace qel
