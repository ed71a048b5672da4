// One spectrum curve of the display ("ui:spectrum"): takes the spectrum records of one
// visualisation name (this instance's channel group, or an export slot), keeps the last record
// of each channel, and draws the combined spectrum as a line over an optional gradient fill,
// rebuilt at most once a frame; channels that stop sending are dropped after the inactive
// timeout. Static views hold a stored spectrum instead. UI thread, except `draw` (render workers).
#pragma once

#include "Audio/CVizListener.h"
#include "Core/CArray.h"
#include "Core/CTarget.h"
#include "Other/CPolyFill.h"
#include "UI/CUIParamUpdateHandler.h"
#include "UI/CView.h"

namespace qel {

class CColor;
class CByteBuffer;
class CColorSwatch;
class CMinMax;
class CParamGroupSelector;
class CSpectrumCurve;
class CUIParam;
class CValueList;
class CVizExchange;

class CSpectrum : public CView, public CUIParamUpdateHandler, public CVizListener {
public:
    using CView::operator new;
    using CView::operator delete;

    CSpectrum();
    ~CSpectrum() override;

    CError* init() override;
    CError* initChilds() override;
    void detach() override;
    CError* handleViewAreaUpdate(const CViewRect& total, const CViewRect& clip) override;
    // After layout, before the frame collects its marks: rebuilds the curve when something
    // asked for it and marks only what the change touches (`markCurveChange`).
    CError* handlePostLayout() override;
    void draw(CRenderJob& job) override;
    // Prepares the fill and the line; rebuilds the curve first when no layout pass did.
    bool prepareDraw() override;
    void onUIParamRegister(CUIParam* param) override;
    CError* updateParamState(CUIParam* param, int32_t first, int32_t count) override;
    void onVizInactive() override;
    void onVizData(const CString& name, const CAudioVizData& record) override;

    // Drops every channel (a frozen view only notes that it must).
    virtual CError* resetChannels();
    virtual CError* attrColorIndex(CAttrValue& value);
    virtual CError* attrIsFilled(CAttrValue& value);
    virtual CError* attrIsImportSpectrumFilling(CAttrValue& value);
    virtual CError* attrGainShift(CAttrValue& value);
    virtual CError* onAudioChannelListUpdate();
    virtual CError* onAudioChannelNamesUpdate();
    virtual CError* onAudioGroupNameUpdate();
    virtual CError* onFreeze(CAttrMap& params);
    virtual CError* onGroupChange();
    virtual CError* onMinMaxUpdate();
    virtual CError* onMinMaxFreqUpdate();
    // Drops the channels whose last record is older than the inactive timeout.
    virtual CError* onUpdateTimer();

    static void registerHandlers(CClassInfo* info);

    // A flagged channel whose spectrum carries an analysis (block size above 0): the view
    // shows data, not an empty or cleared curve.
    bool hasData() const;
    // The level the curve shows at its point `column` (from the clip's left edge), read off the
    // view's rows on the level range; silence for a column the curve does not reach.
    double levelAtColumn(int32_t column);
    // The channel group a live view follows: its selector's, else the first.
    int32_t groupIndex();
    void resizeChannels(int32_t n);
    // A stored spectrum (a data set in element `element` of a block-valued UI parameter) into
    // channel 0; an empty element clears the view. `unheld` (optional) tells a failure for want
    // of memory to hold the spectrum from one of the stored bytes.
    CError* loadFromData(CUIParam* param, int32_t element, bool* unheld = nullptr);
    // The same from the block itself (none or empty: cleared).
    CError* loadFromBlock(const CByteBuffer* block, bool* unheld = nullptr);
    // The combined spectrum into the element; nothing while there is none.
    CError* saveToData(CUIParam* param, int32_t element);

    CSpectrumCurve* curve() const { return m_curve; }
    bool isFrozen() const { return m_frozen; }
    bool isFilled() const { return m_static ? m_staticFilled : m_filled; }
    bool isAntialiased() const { return m_antialias; }
    int32_t exportSlot() const { return m_exportSlot; }
    int32_t preparedCount() const { return m_preparedCount; }
    const CPolyFill& preparedFill(int32_t i) const { return m_fills[i]; }
    const CString& groupNameText() const { return m_groupNameText; }
    const CString& channelNamesText() const { return m_channelNamesText; }
    CObject* updateTimer() const { return m_updateTimer; }

    // Columns of points compared as one: a changed column marks this many at once.
    static constexpr int32_t kMarkColumns = 16;

private:
    void updateVisibleRange();
    // The curve must be built again: at the next layout pass, which marks what it changed.
    void requestRebuild();
    void rebuildCurve();
    // What the new curve changes on the screen against the one shown before: for each run of
    // kMarkColumns points where a point moved, the rows from the highest to the lowest that
    // either curve reaches there, its neighbours' segments and the line's width included
    // (below both curves the fill is the same, above both the background); the whole view
    // when the columns themselves changed (a new range, size or point count).
    void markCurveChange(bool whole);
    void keepShownPoints();
    CError* createParam(const char* bridgeAttr, const char* name, const CString& tag);
    CColor* paletteColor(const CString& name);
    // Switches the freeze button (when there is one) off.
    CError* releaseFreezeButton();
    // The curve's colour (the swatch's name for "color-index") and the three opacity entries.
    void resolveColors();

    CTarget<CValueList*> m_channelList;
    CTarget<CValueList*> m_channelNames;
    CTarget<CValueList*> m_groupName;
    CString m_channelNamesText;
    CTarget<CColorSwatch*> m_colorSwatch;
    double m_inactiveTimeout = 0.0;
    int32_t m_exportSlot = 0;
    // The source of the last "freeze", by full name: the button may go before the view.
    CString m_freezeButton;
    CColor* m_color = nullptr;
    CPolyFill m_fills[2];
    int32_t m_preparedCount = 0;
    CString m_groupNameText;
    bool m_resetPending = false;
    bool m_filled = false;
    bool m_antialias = false;
    bool m_frozen = false;
    bool m_imported = false;
    bool m_importFilling = true;
    bool m_secondary = false;
    bool m_static = false;
    bool m_staticFilled = false;
    CDoubleArray m_channelTimes;
    CTarget<CMinMax*> m_levelRange;
    CTarget<CMinMax*> m_freqRange;
    bool m_rangeChanged = false;
    bool m_rebuild = false;
    // The points the screen shows (last built and marked).
    CArray<CPolyPoint, 8> m_shownPoints;
    CTarget<CParamGroupSelector*> m_groupSelector;
    CSpectrumCurve* m_curve = nullptr;
    CColor* m_fillOpacity = nullptr;
    CColor* m_lineOpacity = nullptr;
    CColor* m_secondaryOpacity = nullptr;
    CUIParam* m_filledParam = nullptr;
    CUIParam* m_staticFilledParam = nullptr;
    CUIParam* m_slopeParam = nullptr;
    CUIParam* m_smoothingParam = nullptr;
    CUIParam* m_offsetParam = nullptr;
    CUIParam* m_alignParam = nullptr;
    CUIParam* m_antialiasParam = nullptr;
    CObject* m_updateTimer = nullptr;
    CTarget<CVizExchange*> m_exchange;
    CString m_vizName;
};

}  // namespace qel
