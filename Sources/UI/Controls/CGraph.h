// The filter-response graph ("ui:graph"): draws under the control surface the responses a
// filter-response calculator computes, one vertex per pixel column: the highlighted bands'
// curves (every band's with "is-show-all-graphs"), the summary, weighted and alternative
// curves, and translucent band areas in the surface's hues; a change of the current band fades
// the old curve out and the new one in. Answers the surface's questions about curve values.
// UI thread, except `draw` (render workers, reading what `prepareDraw` built).
#pragma once

#include "Core/CArray.h"
#include "Core/CTarget.h"
#include "Other/CPolyFill.h"
#include "UI/CView.h"

namespace qel {

class CColor;
class CControlSurfaceExtern;
class CFilterResponse;
class CMinMax;
class CParamGroupSelector;
class CRuler;
class CUpdateTimer;

class CGraph : public CView {
public:
    // Colour slots, in the order of their attributes.
    enum CColorSlot : int32_t {
        kCurrentSlot = 0,
        kCurrentAltSlot = 1,
        kSummarySlot = 2,
        kSummaryAltSlot = 3,
        kWeightedSlot = 4,
        kLineSlot = 5,
        kSlotCount = 6
    };

    struct CCurve {
        double startOpacity = 1.0;
        double targetOpacity = 1.0;
        double brushSize = 1.5;
        int32_t colorSlot = kLineSlot;
        bool isAlt = false;
        bool isCurrent = false;
        bool allZero = false;
        bool bandAreaOn = false;
        bool hasData = true;
        bool isSummary = false;
        int32_t bandIndex = -1;
        CArray<CPolyPoint, 4> vertices;        // window pixels
        CArray<CPolyPoint, 4> secondVertices;  // glued mode: the summary the band's area reaches

        double opacity(double fadeAlpha) const { return startOpacity + (targetOpacity - startOpacity) * fadeAlpha; }
    };

    CGraph();
    ~CGraph() override;

    CError* init() override;
    CError* initChilds() override;
    CError* handleViewAreaUpdate(const CViewRect& total, const CViewRect& clip) override;
    bool prepareDraw() override;
    void draw(CRenderJob& job) override;
    static void registerHandlers(CClassInfo* info);

    virtual CError* attrCurrentAltFilter(CAttrValue& value);
    virtual CError* attrCurrentAltGroup(CAttrValue& value);
    virtual CError* attrCurrentGraph(CAttrValue& value);
    virtual CError* attrIsGluedMode(CAttrValue& value);
    virtual CError* attrIsShowAllGraphs(CAttrValue& value);
    virtual CError* attrIsSumIgnoresCurrentGraph(CAttrValue& value);
    virtual CError* attrSummaryAltGroup(CAttrValue& value);
    virtual CError* onBandModeChanged(CAttrMap& params);
    virtual CError* onColorizedBandsEnableChanged();
    virtual CError* onFadeTimer();
    virtual CError* onFilterResponseChange();
    virtual CError* onGroupChange();
    virtual CError* onMinMaxFreqUpdate();
    virtual CError* onMinMaxGainUpdate();

    // Makes band `index` current and fades to it.
    void setCurrentGraph(int32_t index);
    // The drawn curve of `band` (-1: the first summary) at normalised x, as a normalised y
    // (0 at the view's bottom); `fallback` and found false where there is none.
    double getCurveValue(int32_t band, double x, bool* found, double fallback);
    // The point of the drawn curves (the current ones with `currentOnly`, else the summaries)
    // nearest to `pos` (view pixels, relative to the view's window origin); the distance, or
    // `maxDistance` (times the window scale) when none is nearer.
    double findNearestCurvePoint(const CPolyPoint& pos, CPolyPoint* nearest, bool currentOnly, double maxDistance);

    int32_t curveCount() const { return m_curves.count(); }
    const CCurve& curve(int32_t i) const { return *static_cast<const CCurve*>(m_curves[i]); }
    int32_t currentGraph() const { return m_currentGraph; }
    int32_t previousGraph() const { return m_previousGraph; }
    const CIntArray& highlighted() const { return m_highlighted; }
    const CIntArray& previousHighlighted() const { return m_previousHighlighted; }
    double fadeAlpha() const { return m_fadeAlpha; }
    bool isFading() const { return m_fading; }
    int32_t preparedCount() const { return m_fills.count(); }
    const CPolyFill& preparedFill(int32_t i) const { return m_fills[i]; }

private:
    void updateFrequencyRange();
    CError* rebuildCurves();
    void addCurve(CFilterResponse* calculator, int32_t response, bool weighted, int32_t band);
    void freeCurves();
    void redraw();
    // Marks what differs between `previous` and the curves now: their strokes' strips.
    void invalidateChanges(const CPtrArray& previous);
    double paintTime();

    CTarget<CControlSurfaceExtern*> m_surface;
    CTarget<CUpdateTimer*> m_fadeTimer;
    CTarget<CMinMax*> m_freqRange;
    CTarget<CMinMax*> m_gainRange;
    CTarget<CFilterResponse*> m_response;
    CTarget<CFilterResponse*> m_responseAltCurrent;
    CTarget<CFilterResponse*> m_responseAltSummary;
    CTarget<CRuler*> m_zeroLevelRuler;
    CParamGroupSelector* m_groupSelector = nullptr;

    double m_brushCurrent = 0.0;
    double m_brushSummary = 0.0;
    double m_brushWeighted = 0.0;
    double m_bandOpacity = 0.0;
    double m_bandOpacityDamping = 0.0;
    double m_fadeTime = 0.0;
    bool m_useWeights = false;
    bool m_emptyShown = false;
    CColor* m_modifierColor = nullptr;

    int32_t m_currentAltFilter = -1;
    int32_t m_currentAltGroup = 0;
    int32_t m_summaryAltGroup = -1;
    bool m_gluedMode = false;
    bool m_showAll = false;
    bool m_sumIgnoresCurrent = false;

    int32_t m_currentGraph = -1;
    int32_t m_previousGraph = -1;
    CIntArray m_highlighted;
    CIntArray m_previousHighlighted;
    double m_zeroLevel = 0.5;
    double m_fadeAlpha = 1.0;
    bool m_fading = false;
    double m_fadeStart = 0.0;
    double m_switchTime = 0.0;
    double m_visibleX = 0.0;
    double m_visibleY = 0.0;
    bool m_rangeDirty = true;
    bool m_curvesDirty = true;
    bool m_summariesDirty = true;
    bool m_strokesShown = false;  // the last prepared drawing was the curves' strokes alone

    CPtrArray m_curves;   // owned CCurve records
    CPtrArray m_tinted;   // owned CTintedColor caches, one per record while bands are colorized
    CArray<CPolyFill, 8> m_fills;
    CIntArray m_fillSlots;  // colour slot each fill resolves per tile, -1 for its own colour
};

}  // namespace qel
