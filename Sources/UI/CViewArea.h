// A view's record in its window's layout: placement and size modes, alignment, borders,
// spread, scrolling and visibility, with 25 values (31 when scrollable) held as nodes of the
// window's constraint store so that sizes follow parents, borders and the window scale by
// propagation. The root area creates the store and the scale block. UI thread only.
#pragma once

#include "Core/CArray.h"
#include "Core/CCheckedObject.h"
#include "Core/CError.h"
#include "Core/CString.h"
#include "UI/CValueNode.h"
#include "UI/CViewAreaUpdateHandler.h"
#include "UI/CViewLayoutQueues.h"
#include "UI/CViewRect.h"

namespace qel {

class CViewAreaList;

class CViewArea : public CCheckedObject {
public:
    // Value indexes; sides always run bottom, left, right, top.
    enum Value : int32_t {
        kX = 0, kY, kWidth, kHeight,
        kInnerBottom, kInnerLeft, kInnerRight, kInnerTop,
        kOuterBottom, kOuterLeft, kOuterRight, kOuterTop,
        kFlowChildCount, kCompactWidth, kCompactHeight,
        kMinWidth, kMinHeight, kMaxWidth, kMaxHeight,
        kPlacementX, kPlacementY, kPlacementWidth, kPlacementHeight,
        kAvailableWidth, kAvailableHeight,
        kOffsetX, kOffsetY, kRatioX, kRatioY, kScrollerWidth, kScrollerHeight,
    };
    static constexpr int32_t kPlainValueCount = 25;
    static constexpr int32_t kValueCount = 31;

    enum Placement : int32_t {
        kPlacementNone = 0, kInline, kFull, kTop, kBottom, kLeft, kRight,
        kOverlay, kWindowOverlay, kMatch, kScrollerH, kScrollerV, kScrollerP,
    };
    enum RowValue : int32_t { kRowLength = 0, kRowFixedLength, kRowThickness, kRowFixedThickness };
    enum SizeMode : int32_t { kSizeNone = 0, kBalanced, kCompact, kCompactFactor, kFullSimple, kFixed, kRatio };
    // Scale block entries.
    enum Scale : int32_t { kBackingScale = 0, kBackingScaleInv, kTotalScale, kTotalScaleInv };

    // Nested drains give up after this many rounds (the rest waits for the next update).
    static constexpr int32_t kMaxDrainRounds = 64;

    // Without a parent this is a window's root area: it creates the store and scale block
    // and must be destroyed after every other area of its window.
    CViewArea(CViewAreaUpdateHandler* owner, CViewArea* parent, bool scrollable);
    ~CViewArea() override;
    CViewArea(const CViewArea&) = delete;
    CViewArea& operator=(const CViewArea&) = delete;
    // False for a root area whose store could not be made (out of memory): it can only be
    // destroyed.
    bool complete() const { return m_store != nullptr; }

    // --- Flags, alignment, placement ------------------------------------------------------
    void setAlignmentH(int32_t alignment);
    void setAlignmentV(int32_t alignment);
    void setInlineAlignmentH(int32_t alignment);
    void setInlineAlignmentV(int32_t alignment);
    void setInlineVertical(bool vertical);
    void setNewInlineRow(bool newRow);
    void setPlacement(int32_t placement);
    // The area whose position and size a match placement copies; null for none. An area of
    // another window cannot be matched. The match is dropped when that area goes away.
    void setMatchArea(CViewArea* area);
    void setVisible(bool visible);
    void updateEffectiveVisibility();
    void setUnclipLevel(int32_t level);

    // --- Values that follow the window scale --------------------------------------------
    void setInnerBorderBottom(double units) { setScaledValue(kInnerBottom, true, false, units); }
    void setInnerBorderLeft(double units) { setScaledValue(kInnerLeft, true, false, units); }
    void setInnerBorderRight(double units) { setScaledValue(kInnerRight, true, false, units); }
    void setInnerBorderTop(double units) { setScaledValue(kInnerTop, true, false, units); }
    void setOuterBorderBottom(double pixels) { setScaledValue(kOuterBottom, true, true, pixels); }
    void setOuterBorderLeft(double pixels) { setScaledValue(kOuterLeft, true, true, pixels); }
    void setOuterBorderRight(double pixels) { setScaledValue(kOuterRight, true, true, pixels); }
    void setOuterBorderTop(double pixels) { setScaledValue(kOuterTop, true, true, pixels); }
    void setCompactWidth(double pixels);
    void setCompactHeight(double pixels);
    void setScrollerWidth(double pixels);
    void setScrollerHeight(double pixels);
    // Index, whether the value is rounded to whole pixels, whether `v` is in pixels (divided
    // by the current total scale) rather than design units.
    void setScaledValue(int32_t index, bool rounded, bool divided, double v);

    // --- Size modes -----------------------------------------------------------------------
    void setWidthBalanced() { setSizeBalanced(false); }
    void setHeightBalanced() { setSizeBalanced(true); }
    void setWidthCompact() { setSizeCompact(false); }
    void setHeightCompact() { setSizeCompact(true); }
    void setWidthCompactFactor(double factor) { setSizeCompactFactor(false, factor); }
    void setHeightCompactFactor(double factor) { setSizeCompactFactor(true, factor); }
    void setWidthFullSimple() { setSizeFullSimple(false); }
    void setHeightFullSimple() { setSizeFullSimple(true); }
    void setFixedWidth(double pixels) { setSizeFixed(false, pixels); }
    void setFixedHeight(double pixels) { setSizeFixed(true, pixels); }
    void setWidthRatio(double ratio) { setSizeRatio(false, ratio); }
    void setHeightRatio(double ratio) { setSizeRatio(true, ratio); }
    void setMinWidthBalanced() { setMinBalanced(false); }
    void setMinHeightBalanced() { setMinBalanced(true); }
    void setMinWidthCompact() { setMinCompact(false); }
    void setMinHeightCompact() { setMinCompact(true); }
    void setMinWidth(double pixels) { setMinFixed(false, pixels); }
    void setMinHeight(double pixels) { setMinFixed(true, pixels); }
    void setMinWidthRatio(double ratio) { setMinRatio(false, ratio); }
    void setMinHeightRatio(double ratio) { setMinRatio(true, ratio); }
    void setMaxWidth(double pixels) { setMaxFixed(false, pixels); }
    void setMaxHeight(double pixels) { setMaxFixed(true, pixels); }
    void setMaxWidthRatio(double ratio) { setMaxRatio(false, ratio); }
    void setMaxHeightRatio(double ratio) { setMaxRatio(true, ratio); }

    // --- Scrolling (ignored on an area that does not scroll, except the minimum ratios) --
    void setOffsetX(double offset);
    void setOffsetY(double offset);
    void setRatioX(double ratio);
    void setRatioY(double ratio);
    void setMinRatioX(double ratio);
    void setMinRatioY(double ratio);

    // --- Spread: stored in design units, given and returned in pixels ------------------
    void setSpreadBottom(double pixels) { setSpread(0, pixels); }
    void setSpreadLeft(double pixels) { setSpread(1, pixels); }
    void setSpreadRight(double pixels) { setSpread(2, pixels); }
    void setSpreadTop(double pixels) { setSpread(3, pixels); }
    double getSpreadBottom() const { return m_spread[0] * getTotalScale(); }
    double getSpreadLeft() const { return m_spread[1] * getTotalScale(); }
    double getSpreadRight() const { return m_spread[2] * getTotalScale(); }
    double getSpreadTop() const { return m_spread[3] * getTotalScale(); }

    // Total scale (window pixels per design unit) and backing scale (device pixels per
    // point), called on the root area after the window has written its scale block. Values
    // that are not finite and positive are refused.
    void setScale(double totalScale, double backingScale);

    // --- Layout work ----------------------------------------------------------------------
    // Drains the window's pending layout, area-update and post-layout work in that order
    // until nothing is left (or the round limit is reached); an error from an owner stops it.
    CError* processUpdates();
    CError* processUpdateQueues();
    // Lays out this area's children; run by the drain.
    void layout();
    // Recomputes `area`'s rectangles and reports them to its owner when they changed.
    CError* updatePosition(CViewArea* area);
    void releaseRowNodes();
    void leaveAreaUpdateBatch();
    // Reports the rectangles to the owner at the next drain even when they did not change.
    void forceUpdate();

    // Five log lines of sizes, borders and placement, each starting with `prefix`.
    void dump(const CString& prefix) const;

    // Storage for `capacity` child areas or inline rows ahead of appending them; never
    // less than the entries in use.
    void reserveChildAreas(int32_t capacity);
    void reserveInlineRows(int32_t capacity);
    int32_t getChildAreaCapacity() const { return m_children.capacity(); }
    int32_t getInlineRowCapacity() const { return m_rows.capacity(); }

    // --- Reading --------------------------------------------------------------------------
    double getValue(int32_t index) const { return *m_values[index]; }
    int32_t getValueId(int32_t index) const { return m_ids[index]; }
    bool hasValue(int32_t index) const { return index >= 0 && index < (m_scrollable ? kValueCount : kPlainValueCount); }
    double getTotalScale() const { return *m_scalePtr[0]; }
    double getBackingScale() const { return *m_scalePtr[1]; }
    int32_t getScaleId(int32_t which) const { return m_scaleIds[which]; }
    double* getScaleBlock() const { return m_scaleBlock; }
    CViewLayoutQueues* getLayoutQueues() const { return m_store; }
    CViewAreaUpdateHandler* getOwner() const { return m_owner; }
    CViewArea* getParent() const { return m_parent; }
    CViewArea* getRoot() const { return m_root; }
    CViewArea* getMatchArea() const { return m_matchArea; }
    int32_t getChildCount() const { return m_children.count(); }
    CViewArea* getChild(int32_t i) const { return static_cast<CViewArea*>(m_children[i]); }
    const CViewRect& getTotalRect() const { return m_totalRect; }
    const CViewRect& getClipRect() const { return m_clipRect; }
    int32_t getPlacement() const { return m_placement; }
    int32_t getWidthMode() const { return m_sizeMode[0]; }
    int32_t getHeightMode() const { return m_sizeMode[1]; }
    int32_t getMinWidthMode() const { return m_minMode[0]; }
    int32_t getMinHeightMode() const { return m_minMode[1]; }
    int32_t getMaxWidthMode() const { return m_maxMode[0]; }
    int32_t getMaxHeightMode() const { return m_maxMode[1]; }
    double getMinRatioX() const { return m_minRatio[0]; }
    double getMinRatioY() const { return m_minRatio[1]; }
    int32_t getAlignmentH() const { return m_alignH; }
    int32_t getAlignmentV() const { return m_alignV; }
    int32_t getInlineAlignmentH() const { return m_inlineAlignH; }
    int32_t getInlineAlignmentV() const { return m_inlineAlignV; }
    int32_t getUnclipLevel() const { return m_unclipLevel; }
    int32_t getRowCount() const { return m_rows.count(); }
    // Length, fixed length, thickness or fixed thickness (0 to 3) of an inline row.
    double getRowValue(int32_t row, int32_t which) const { return m_store->getValue(m_rows[row].ids[which]); }
    bool isScrollable() const { return m_scrollable; }
    bool isScrollChild() const { return m_scrollChild; }
    bool isVisible() const { return m_ownVisible; }
    bool isEffectivelyVisible() const { return m_effectiveVisible; }
    bool isCompactWidthAuto() const { return m_compactAuto[0]; }
    bool isCompactHeightAuto() const { return m_compactAuto[1]; }
    bool isInlineVertical() const { return m_inlineVertical; }
    bool isNewInlineRow() const { return m_newInlineRow; }
    bool isUpdateForced() const { return m_updateForced; }
    bool isInDrainBatch(CViewLayoutQueues::List list) const { return m_batch[list] != nullptr; }

private:
    friend class CViewLayoutQueues;

    // One row (or column) of inline children: its span in the child list and its nodes.
    struct Row {
        int32_t first;
        int32_t last;
        int32_t ids[4];  // length, fixed length, thickness, fixed thickness
    };

    // Axis-generic forms: `vertical` picks the height twin of a width value.
    void setSizeBalanced(bool vertical);
    void setSizeCompact(bool vertical);
    void setSizeCompactFactor(bool vertical, double factor);
    void setSizeFullSimple(bool vertical);
    void setSizeFixed(bool vertical, double pixels);
    void setSizeRatio(bool vertical, double ratio);
    void setMinBalanced(bool vertical);
    void setMinCompact(bool vertical);
    void setMinFixed(bool vertical, double pixels);
    void setMinRatio(bool vertical, double ratio);
    void setMaxFixed(bool vertical, double pixels);
    void setMaxRatio(bool vertical, double ratio);
    void setSpread(int32_t side, double pixels);
    void setCompactSize(bool vertical, double pixels);
    void setScrollerSize(bool vertical, double pixels);
    void setOffset(bool vertical, double offset);
    void setRatio(bool vertical, double ratio);

    // Expression building.
    void ref(CViewExpr& e, int32_t index) const;
    void constant(CViewExpr& e, double v);
    void install(int32_t index, const CViewExpr& e);
    void queueLayoutOf(CViewArea* area);
    void apply(CViewExpr& e, int32_t index, int32_t code) const;
    void appendLessOuter(CViewExpr& e, bool vertical) const;
    void appendContentSize(CViewExpr& e, bool vertical) const;
    void appendOfferedPart(CViewExpr& e, bool vertical, double fraction, bool alwaysMultiply);
    void appendBalancedShare(CViewExpr& e, bool vertical) const;
    void appendClampRound(CViewExpr& e, bool vertical, bool rootSnap, bool round) const;

    // Layout steps.
    void buildRows();
    void buildRow(int32_t index, int32_t first, int32_t last);
    void computeCompactWidth();
    void computeCompactHeight();
    void computeCompactSize(bool vertical);
    void buildContentBox(bool innerBorders);
    void resetChildPlacements();
    void placeDockedChildren();
    void placeInlineRows();
    void offsetRowBlock(CViewExpr& start, bool vertical);
    void placeOverlayChildren();

    // Area-update steps.
    static CError* update(CViewArea* area);
    CError* clipToAncestors(CViewRect& r, int32_t level);
    CError* clipToScrollAncestors(CViewRect& r);
    CError* clipToWindow(CViewRect& r);
    static CError* drain(CViewLayoutQueues* store);

    void joinBatch(CViewLayoutQueues::List list, CViewAreaList* batch, int32_t slot);
    void leaveBatch(CViewLayoutQueues::List list);

    CPtrArray m_children;
    CViewExpr m_content[4];  // x, y, width, height of the box the children are placed in
    CViewLayoutQueues* m_store = nullptr;
    CViewRect m_clipRect;
    CArray<Row, 1> m_rows;
    CViewArea* m_matchArea = nullptr;
    CPtrArray m_matchedBy;  // areas whose match area this is
    int32_t m_maxMode[2] = {0, 0};
    double m_minRatio[2] = {0.0001, 0.0001};
    int32_t m_minMode[2] = {0, 0};
    CViewAreaUpdateHandler* m_owner;
    CViewArea* m_parent;
    int32_t m_placement = kPlacementNone;
    CViewArea* m_root = nullptr;
    int32_t m_sizeMode[2] = {0, 0};
    double m_spread[4] = {0.0, 0.0, 0.0, 0.0};  // bottom, left, right, top; design units
    CViewRect m_totalRect;
    int32_t m_unclipLevel = 0;
    int32_t m_ids[kValueCount];
    const double* m_values[kValueCount];
    int32_t m_scaleIds[2] = {-1, -1};
    const double* m_scalePtr[2] = {nullptr, nullptr};
    int32_t m_alignH = 0;
    int32_t m_alignV = 0;
    int32_t m_inlineAlignH = 0;
    int32_t m_inlineAlignV = 0;
    bool m_scrollable;
    bool m_compactAuto[2] = {true, true};
    bool m_inlineVertical = false;
    bool m_newInlineRow = false;
    bool m_scrollChild = false;
    bool m_updateForced = false;
    bool m_ownVisible = true;
    bool m_effectiveVisible = true;
    // Drain batches holding this area (indexed like the store's lists; the redraw list is
    // drained by the window, never as a batch) and the area's slots in them.
    CViewAreaList* m_batch[CViewLayoutQueues::kListCount] = {};
    int32_t m_batchSlot[CViewLayoutQueues::kListCount] = {};
    // The store's pending lists holding this area, and its slots there.
    CViewAreaList* m_pending[CViewLayoutQueues::kListCount] = {};
    int32_t m_pendingSlot[CViewLayoutQueues::kListCount] = {};
    double* m_scaleBlock = nullptr;
};

}  // namespace qel
