// The Nyquist lines of a frequency axis ("ui:graph-sample-rate"): one-pixel vertical lines at
// half the processing rate and half the host rate of a sample-rate monitor, placed on a
// range's frequency scale; a rate not yet known leaves its line where it was, one outside the
// range hides it. UI thread, except `draw` (render workers).
#pragma once

#include "Core/CArray.h"
#include "Core/CTarget.h"
#include "UI/CView.h"

namespace qel {

class CMinMax;
class CSampleRateMonitor;

class CGraphSampleRate : public CView {
public:
    enum CPlacement : int32_t { kKeep = 0, kHide = 1, kPlace = 2 };

    CGraphSampleRate() = default;
    ~CGraphSampleRate() override;

    CError* init() override;
    CError* initChilds() override;
    CError* handleViewAreaUpdate(const CViewRect& total, const CViewRect& clip) override;
    bool prepareDraw() override;
    void draw(CRenderJob& job) override;
    virtual CError* onMinMaxFreqUpdate();
    virtual CError* onSampleRateUpdate();

    static void registerHandlers(CClassInfo* info);

    // Where the line of frequency f goes on a range drawn `width` pixels wide: left where it
    // was (no rate yet, a degenerate range), hidden (outside the range) or placed at column x.
    static CPlacement placeFrequency(double f, double lo, double hi, bool isLog, double power, double width, double* x);
    // Entry 0 the processing-rate line, entry 1 the host-rate line.
    int32_t lineRegion(int32_t i) const { return m_lineRegions[i]; }

private:
    void placeLine(int32_t region, double frequency);

    CTarget<CMinMax*> m_freqRange;
    bool m_linesDirty = false;
    CIntArray m_lineRegions;
    CTarget<CSampleRateMonitor*> m_rateMonitor;
};

}  // namespace qel
