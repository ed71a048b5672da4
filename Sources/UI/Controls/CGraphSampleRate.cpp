/*
 * Places two marker lines from values held elsewhere: the monitor supplies the rates, the
 * frequency range the scale. Events and layout changes only set a dirty flag; the next
 * `prepareDraw` halves both rates and hands each to `placeLine`, which lets `placeFrequency`
 * decide and then moves, clears or leaves the region. `draw` fills both regions as they stand.
 */
#include "UI/Controls/CGraphSampleRate.h"

#include <cmath>

#include "UI/CMinMax.h"
#include "UI/CRulerScale.h"
#include "UI/CSampleRateMonitor.h"
#include "UI/CViewColors.h"
#include "UI/CViewNumbers.h"

namespace qel {

CGraphSampleRate::~CGraphSampleRate() = default;

void CGraphSampleRate::registerHandlers(CClassInfo* info)
{
    CView::registerHandlers(info);
    QEL_VIEW_EVENT_HANDLER(info, "min-max-freq-update", CGraphSampleRate, onMinMaxFreqUpdate);
    QEL_VIEW_EVENT_HANDLER(info, "sample-rate-update", CGraphSampleRate, onSampleRateUpdate);
}

CError* CGraphSampleRate::init()
{
    if (CError* e = CView::init()) return QEL_PASS(e, getFullName());
    m_linesDirty = true;
    m_rateMonitor.init(this, CString::empty(), CString::empty(), nullptr, CString("sample-rate-monitor"));
    m_rateMonitor.required = true;
    m_rateMonitor.listenEvent(CString("update"), CString("sample-rate-update"));
    if (CViewColors* colors = getColors(); colors && !sharesColors())
        colors->setSlotPath(0, getAttrString("sample-rate-color"));
    // Emptied first so that entries 0 and 1 are the two regions added here, the indices
    // `prepareDraw` relies on.
    m_lineRegions.clear();
    m_lineRegions.append(addRegion());
    m_lineRegions.append(addRegion());
    return nullptr;
}

CError* CGraphSampleRate::initChilds()
{
    if (CError* e = CView::initChilds()) return QEL_PASS(e, getFullName());
    m_freqRange.init(this, CString::empty(), CString::empty(), nullptr, CString("min-max-freq"));
    m_freqRange.required = true;
    m_freqRange.listenEvent(CString("min-max-update"), CString("min-max-freq-update"));
    return nullptr;
}

CError* CGraphSampleRate::onMinMaxFreqUpdate()
{
    m_linesDirty = true;
    invalidate();
    return nullptr;
}

// A new rate and a new range both call for the same recalculation of both lines.
CError* CGraphSampleRate::onSampleRateUpdate() { return onMinMaxFreqUpdate(); }

CError* CGraphSampleRate::handleViewAreaUpdate(const CViewRect& total, const CViewRect& clip)
{
    if (CError* e = CView::handleViewAreaUpdate(total, clip)) return QEL_PASS(e, getFullName());
    m_linesDirty = true;
    return nullptr;
}

CGraphSampleRate::CPlacement CGraphSampleRate::placeFrequency(double f, double lo, double hi, bool isLog, double power,
                                                             double width, double* x)
{
    // The negated test catches NaN as well as zero and the -1 passed for an unknown rate. The
    // second test turns away a range whose ends are equal or nearly so, before `fraction` has to
    // work with it.
    if (!(f > 0.0) || (std::fabs(lo) + std::fabs(hi)) * CRulerScale::kEpsilon >= std::fabs(lo - hi)) return kKeep;
    // Both ends belong to the range: with 10 to 30000, a rate of 96000 gives 48000 and is hidden,
    // a rate of 44100 gives 22050 and is drawn.
    if (f < lo || f > hi) return kHide;
    // The last column is width - 1, so t = 0.5 on 501 pixels gives column 250.
    const double t = CRulerScale::bend(CRulerScale::fraction(f, lo, hi, isLog), power);
    *x = CViewNumbers::snapPixel((width - 1.0) * t);
    return kPlace;
}

void CGraphSampleRate::placeLine(int32_t region, double f)
{
    CMinMax* range = m_freqRange.get();
    if (!range) return;
    const CViewRect& r = getTotalRect();
    double x = 0.0;
    switch (placeFrequency(f, range->minimum(), range->maximum(), range->isLog(), range->scalePower(), r.width, &x)) {
    case kHide:
        clearRegionRect(region);
        break;
    case kPlace:
        setRegionRect(region, CViewRect{x, 0.0, 1.0, r.height});
        break;
    case kKeep:
        break;
    }
}

bool CGraphSampleRate::prepareDraw()
{
    if (m_linesDirty) {
        m_linesDirty = false;
        // Without a monitor the lines stay where they are.
        if (CSampleRateMonitor* monitor = m_rateMonitor.get()) {
            const double processing = monitor->effectiveRate(), host = monitor->hostRate();
            placeLine(m_lineRegions[0], processing < 0.0 ? -1.0 : processing / 2.0);
            placeLine(m_lineRegions[1], host < 0.0 ? -1.0 : host / 2.0);
        }
    }
    return true;
}

void CGraphSampleRate::draw(CRenderJob& job)
{
    const CColor* color = getSlotColor(job, 0);
    for (int32_t index : m_lineRegions) fillRegion(job, index, color, 255);
}

}  // namespace qel
