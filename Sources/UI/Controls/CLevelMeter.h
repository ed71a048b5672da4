// The segment level meter ("ui:level-meter"): per channel slot or band a column of lamps along
// a vertical or horizontal axis, lit as a bar to the level or, in density mode, by where the
// level has recently been, with a peak lamp and threshold lines, coloured by three zones.
// Keeps its value range, lays its lamps out so that the value-scale ruler lines up with them,
// and forwards the mouse to a threshold knob. UI thread, except `draw`, which render workers
// run on several tiles at once while reading only what `prepareDraw` built.
#pragma once

#include "Core/CArray.h"
#include "Core/CTarget.h"
#include "Other/CColor.h"
#include "Other/CImageLayer.h"
#include "UI/CAxisScale.h"
#include "UI/CLevelMeterBase.h"

namespace qel {

class CMinMax;
struct CPreparedImage;

class CLevelMeter : public CLevelMeterBase {
public:
    // One thing to draw in a frame: a run of lamps of one column at one brightness (an image
    // of the lamp strip in a region of its own), a peak lamp or a threshold line.
    struct CDrawItem {
        enum Kind : int32_t { kLampRun = 0, kPeak = 1, kThreshold = 2 };
        int32_t kind = kLampRun;
        int32_t column = 0;
        int32_t firstLamp = 0;
        int32_t lastLamp = 0;
        double brightness = 0.0;
        double opacity = 1.0;
        CViewRect rect;  // view coordinates, used when hasRegion
        int32_t imageX = 0;
        int32_t imageY = 0;
        CImageLayer* image = nullptr;  // null: the rect filled with the colour
        CColor* colour = nullptr;
        CPreparedImage* prepared = nullptr;
        bool hasRegion = false;
    };
    // Two values in lamp units: the lamps they fall in and how much of each end lamp is covered.
    struct CLampSpan {
        int32_t lo = 0;
        double fracLo = 0.0;
        int32_t hi = 0;
        double fracHi = 0.0;
    };
    enum ColourSlot : int32_t { kPeak = 0, kPeakRed, kThreshold, kZone1, kZone2, kZone3, kSlotCount };

    CLevelMeter();
    ~CLevelMeter() override;

    CError* init() override;
    CError* initChilds() override;
    static void registerHandlers(CClassInfo* info);

    // The mouse goes to the threshold knob, never to the view's own commands.
    CError* onMouseEnter() override;
    CError* onMouseExit() override;
    CError* onMouseMove(CAttrMap& params) override;
    CError* onMousePress(CAttrMap& params) override;
    CError* onMousePressR(CAttrMap& params) override;
    CError* onMouseRelease(CAttrMap& params) override;
    CError* onMouseReleaseR(CAttrMap& params) override;
    CError* onMouseWheel(CAttrMap& params) override;
    CError* onMouseXButtonRelease(CAttrMap& params) override;

    CError* handleViewAreaUpdate(const CViewRect& total, const CViewRect& clip) override;
    void draw(CRenderJob& job) override;
    bool prepareDraw() override;

    void onUIParamRegister(CUIParam* param) override;
    CError* updateParamState(CUIParam* param, int32_t first, int32_t count) override;
    CError* updateValues() override;
    // Density input per band (multiband display) or per channel slot; -1 drops it all.
    void onMeterValues(int32_t listener, int32_t band, double time) override;
    void onMeterValue(int32_t listener, int32_t slot, double time) override;

    virtual CError* attrIsDensityMode(CAttrValue& value);
    virtual CError* attrIsFlat(CAttrValue& value);
    // Whether the peaks are drawn: not where the meter's scale is not the peaks' unit.
    virtual CError* attrIsPeakShown(CAttrValue& value);
    virtual CError* onMinMaxUpdate();
    virtual CError* onShowRulerChannels(CAttrMap& params);

    // ---- Layout and drawing (CLevelMeterLamps.cpp) -------------------------------------------
    CError* updateLamps();
    // Sets the columns across `cross` pixels and returns the column width.
    int32_t computeColumns(double cross);
    CError* buildLampMasks(int32_t width, int32_t pitch, int32_t variant);
    CError* buildLampStrips(int32_t variant);
    CError* rebuildColours();
    CError* updateRulers();
    CError* relayout();
    void buildDrawItems();
    // Whether a frame would draw anything else than the last one drawn (true when unknown).
    bool drawingChanged();
    CLampSpan lampInterval(double a, double b);

    // ---- State ------------------------------------------------------------------------------
    bool isVertical() const { return m_vertical; }
    bool isOriginAtStart() const { return m_originAtStart; }
    bool isDensityMode() const { return m_densityMode; }
    bool isFlat() const { return m_flat; }
    bool isRangeValid() const { return m_rangeValid; }
    double zeroPos() const { return m_zeroPos; }
    double redPos() const { return m_redPos; }
    double yellowPos() const { return m_yellowPos; }
    double peakTime() const { return m_peakTime; }
    double zoneRed() const { return m_zoneRed; }
    double zoneYellow() const { return m_zoneYellow; }
    int32_t pitch() const { return m_pitch; }
    int32_t lampCount() const { return m_lampCount; }
    int32_t partialLamp() const { return m_partialLamp; }
    int32_t startOffset() const { return m_startOffset; }
    int32_t columnCount() const { return m_columnCount; }
    int32_t columnExtra(int32_t column) const { return m_columnExtra[column]; }
    int32_t maskWidth() const { return m_maskWidth; }
    int32_t maskHeight() const { return m_maskHeight; }
    // The ends the value scale was given (the maximum's first), in the meter's pixels.
    double scalePos0() const { return m_scale.pos0; }
    double scalePos1() const { return m_scale.pos1; }
    // Red, green, blue of a lamp, 0..1.
    const double* lampColour(int32_t lamp) const { return &m_lampColours[lamp].rgb[0]; }
    int32_t lampColourCount() const { return m_lampColours.count(); }
    const CImageLayer& lampMask(int32_t variant) const { return m_lampMask[variant]; }
    const CImageLayer& lampStrip(int32_t variant) const { return m_lampStrip[variant]; }
    // A density weight; 0 where there is none.
    double densityWeight(int32_t position, int32_t lamp) const;
    int32_t drawItemCount() const { return m_drawItems.count(); }
    const CDrawItem& drawItem(int32_t i) const { return m_drawItems[i]; }

private:
    struct CLampColour {
        double rgb[3];
    };
    struct CWeights : public CCheckedObject {
        CDoubleArray w;
    };

    void updateRange();
    // The value scale: the ruler's when "ruler-scale" names one, else the meter's own.
    double mapValue(double value, bool invert, bool absolute);
    double normalised(double value);
    void resetDensity();
    void accumulateDensity(int32_t position, bool valid, double value);
    void stampDensityTime(int32_t position, double time);
    CWeights* weights(int32_t position) const { return static_cast<CWeights*>(m_densityWeights[position]); }
    CView* getTargetKnob();
    CError* forwardToKnob(CError* (CViewBaseCtlEvents::*slot)(CAttrMap&), CAttrMap& params, bool* forwarded);
    void snapCursorToThreshold();
    CLevelMeterListener* listenerOf(int32_t index) const
    {
        return index >= 0 && index < listenerCount() ? listenerAt(index) : nullptr;
    }

    // Lamp geometry (CLevelMeterLamps.cpp).
    double axisLength() const;
    double crossLength() const;
    int32_t widerColumnsBefore(int32_t column) const;
    void lampOrigin(int32_t column, int32_t lamp, bool withArea, double* x, double* y) const;
    void addLampRun(int32_t column, int32_t first, int32_t last, double brightness);
    void addBarRuns(int32_t column, double value);
    void addLevelItems(int32_t column, bool valid, int32_t position, double value);
    void addPeakItem(int32_t column, double value);
    void addThresholdItem(int32_t column);
    CDrawItem* addItem();

    CTarget<CMinMax*> m_minMax;
    CTarget<CAxisScale*> m_rulerScale;
    CTarget<CAxisScale*> m_rulerChannels;
    CTarget<CAxisScale*> m_rulerCorrFreqs;
    bool m_vertical = false;
    bool m_minimal = false;
    bool m_mirroredZones = false;
    bool m_peakShown = false;
    bool m_halfLampMargin = false;
    bool m_updateRulerScale = false;
    bool m_densityMode = false;
    bool m_flat = false;
    bool m_originAtStart = true;
    double m_rulerLabelSize = 0.0;
    double m_zoneRed = 0.0;
    double m_zoneYellow = 0.0;
    double m_rangeMin = 0.0;
    double m_rangeWidth = -1.0;
    bool m_rangeValid = false;
    double m_zeroPos = 0.0;
    double m_redPos = 0.0;
    double m_yellowPos = 0.0;
    double m_peakTime = 1.0;
    int32_t m_pitch = 1;
    int32_t m_lampCount = 1;
    int32_t m_partialLamp = 0;
    int32_t m_startOffset = 0;
    int32_t m_columnCount = 0;
    CIntArray m_columnExtra;
    CImageLayer m_lampMask[2];
    CImageLayer m_lampStrip[2];
    int32_t m_maskWidth = 0;
    int32_t m_maskHeight = 0;
    CArray<CLampColour, 64> m_lampColours;
    CColor m_stripTint;
    double m_colourStamp = 0.0;
    // The meter's own value scale: its range and the ends the lamp layout gives it.
    CAxisScale::CRange m_scale;
    CDoubleArray m_deltaTime;
    CDoubleArray m_lastTime;
    CDoubleArray m_lastValue;
    CPtrArray m_densityWeights;  // owned CWeights, one per position
    CArray<CDrawItem, 16> m_drawItems;
    // The value scale looked up once for a build of the items (a look-up per lamp span costs
    // more than the rest of the build).
    CAxisScale* m_buildScale = nullptr;
    bool m_building = false;
    bool m_drawItemsShown = false;  // m_drawItems are what the last frame drew
    CIntArray m_itemRegions;
    bool m_movedAfterPress = false;
    bool m_movedAfterPressR = false;
    CUIParam* m_uiParamPeakTime = nullptr;
    CUIParam* m_uiParamZoneRed = nullptr;
    CUIParam* m_uiParamZoneYellow = nullptr;
};

}  // namespace qel
