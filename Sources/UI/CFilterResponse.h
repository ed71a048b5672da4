// The magnitude response of a chain of filters for drawing ("ui:filter-response"): each band
// is designed by the audio side's filter generators from UI parameters (kind per band, values
// by generator parameter name, the band count) and evaluated in dB at log-spaced frequencies
// that a graph view chooses; one curve per band, their sum, and a curve weighted by a dynamic
// gain from level-meter listeners. Spline filters ("spline-filters", one per name) come first:
// each is designed by the first generator of "gen-array-points" from the points its "is-spline"
// parameter holds. Curves are recomputed on demand, only when stale.
// User-interface thread; polynomial sections are spread over worker threads while it waits.
#pragma once

#include "Core/CArray.h"
#include "Core/CMap.h"
#include "Core/CStringArray.h"
#include "Core/CTarget.h"
#include "UI/CLevelMeterListenerOwner.h"
#include "UI/CUIParamUpdateHandler.h"

namespace qel {

class CAudioFilterGen;
class CAudioFilterGenArray;
class CAudioFilterSection;
class CSampleRateMonitor;
class CUIParam;
class CWindowSharedData;

class CFilterResponse : public CObject, public CUIParamUpdateHandler, public CLevelMeterListenerOwner {
public:
    using CObject::operator new;
    using CObject::operator delete;

    // One band's curves on the grid.
    struct CFilterCurve {
        bool isStale = true;
        bool isWeightedStale = false;
        double gainTime = 0.0;       // record time of the last gain update
        double gainPaintTime = 0.0;  // paint time of the last gain update
        double gain = 1.0;           // dynamic gain; 1 is none
        CDoubleArray power;          // squared magnitude per point
        CDoubleArray magnitudeDb;
        CDoubleArray weightedDb;
    };

    // Sines and cosines of w and 2w per grid point, kept while the grid stays.
    struct CTrigTables {
        CDoubleArray cos1, sin1, cos2, sin2;
        int32_t count = -1;
        double w0 = 0.0;
        double ratio = 0.0;
    };

    static constexpr double kDbPerLogPower = 4.3429448190325175;  // 10 / ln 10
    static constexpr double kFloorPower = 1e-200;

    CFilterResponse();
    ~CFilterResponse() override;

    CError* init() override;
    CError* initChilds() override;
    static void registerHandlers(CClassInfo* info);

    void onUIParamRegister(CUIParam* param) override;
    void onUIParamActivate(CUIParam* param) override;
    void onUIParamDeactivate(CUIParam* param) override;
    CError* updateParamState(CUIParam* param, int32_t first, int32_t count) override;
    bool isRawData() override { return true; }
    void onMeterValues(int32_t listener, int32_t band, double time) override;
    virtual CError* onSampleRateChange();

    // ---- For the graph view --------------------------------------------------------------
    // `count` points from `minFreq` to `maxFreq` Hz, log-spaced; a change makes everything stale.
    void setGrid(int32_t count, double minFreq, double maxFreq);
    // Filter `index` in dB (shorter than the grid where it reaches Nyquist); null outside the
    // filter list or when it has no curve.
    const CDoubleArray* getFilterResponse(int32_t index);
    // The sum of the filters (without the last one with `excludeLast`; filter 0 always counts);
    // null without filters. A summary that is not stale comes back as it is.
    const CDoubleArray* getSummaryResponse(bool excludeLast);
    // Filter `index` under its dynamic gain, or its plain curve; null when its gain expired.
    const CDoubleArray* getWeightedResponse(int32_t index);

    int32_t filterCount() const { return m_filters.count(); }
    int32_t splineFilterCount() const { return m_splineFilters.count(); }
    CFilterCurve* filter(int32_t index) const { return static_cast<CFilterCurve*>(m_filters[index]); }
    double inactiveTimeout() const { return m_inactiveTimeout; }
    int32_t pointCount() const { return m_pointCount; }
    double minFreq() const { return m_minFreq; }
    double maxFreq() const { return m_maxFreq; }
    // The grid point of `freq` on the log scale, rounded: where a band's exact peak goes.
    int32_t gridIndexOf(double freq) const;
    // How many grid points lie below Nyquist at `sampleRate`.
    int32_t computedPointCount(double sampleRate) const;

    // Set by the graph when its summaries must be rebuilt.
    bool isSummaryStale = true;

private:
    void updateFilterCount();
    void markStale(int32_t from, int32_t to);
    void notifyUpdate();
    void updateResponse(int32_t index);
    // A spline filter's generator, values and points; false empties its curves, null `*gen`
    // (no "gen-array-points") keeps them.
    bool designSpline(int32_t index, const CAudioFilterGen** gen, CDoubleArray& values, CDoubleArray& points);
    double sampleRate();
    double paintTime();
    // Multiplies `power` by the section's squared magnitude at n grid points and adds it in dB.
    void accumulate(const CAudioFilterSection& section, double w0, double ratio, CDoubleArray& power,
                    CDoubleArray& magnitudeDb, int32_t n);
    void accumulatePolynomial(const CAudioFilterSection& section, double w0, double ratio, CDoubleArray& power,
                              CDoubleArray& magnitudeDb, int32_t n);
    void updateTrigTables(double w0, double ratio, int32_t n);

    int32_t m_filterCountAttr = 1;
    CUIParam* m_filterCountParam = nullptr;
    CUIParam* m_filterTypeParam = nullptr;
    CPtrArray m_filterParams;  // children, not owned
    CArray<bool, 8> m_isSpline;  // per entry of m_filterParams
    CStringArray m_splineFilters;  // the generator names of the spline filters' parameters
    CMap<CString, int32_t> m_genNameMap;
    CPtrArray m_filters;       // owned CFilterCurve records
    CTarget<CAudioFilterGenArray*> m_genArray;
    CTarget<CAudioFilterGenArray*> m_genArrayPoints;
    CTarget<CSampleRateMonitor*> m_sampleRateMonitor;
    CTarget<CWindowSharedData*> m_windowSharedData;
    double m_inactiveTimeout = 0.0;
    int32_t m_pointCount = 0;
    double m_minFreq = 0.1;
    double m_maxFreq = 1.0;
    CDoubleArray m_summary;
    CTrigTables m_trig;
};

}  // namespace qel
