// The layout pass of a container: expressions for its rows, compact size and children's
// positions. Each child refers to the child placed before it rather than repeating whole
// formulas, so expressions stay short and no node gains a dependent per child.
#include <cmath>
#include <cstring>
#include <initializer_list>

#include "UI/CViewArea.h"

namespace qel {

namespace {

using A = CViewArea;

// A maximum over many values is taken in groups: OP_MAX_N counts are interned constants,
// and above about 2,500 a neighbouring constant within the interning tolerance would round
// to another count.
constexpr int32_t kMaxGroup = 1024;

// The helpers below run for nearly every operand of a pass: inlined, with one room check
// for each group of codes.
[[gnu::always_inline]] inline void refNode(CViewExpr& e, int32_t id)
{
    if (int32_t* p = e.addNew(2)) {
        p[0] = OP_REF;
        p[1] = id;
    }
}

[[gnu::always_inline]] inline void refOf(CViewExpr& e, const CViewArea* a, int32_t index)
{
    refNode(e, a->getValueId(index));
}

// Value `index` of `a` followed by an operator that folds it into the top of the stack.
[[gnu::always_inline]] inline void applyOf(CViewExpr& e, const CViewArea* a, int32_t index, int32_t code)
{
    if (int32_t* p = e.addNew(3)) {
        p[0] = OP_REF;
        p[1] = a->getValueId(index);
        p[2] = code;
    }
}

void appendExpr(CViewExpr& e, const CViewExpr& part)
{
    const int32_t n = part.count();
    if (int32_t* p = e.addNew(n)) std::memcpy(p, part.data(), sizeof(int32_t) * n);
}

// Size of c across one axis plus both outer borders: tw(c) (vertical false) or th(c).
void appendTotal(CViewExpr& e, const CViewArea* c, bool vertical)
{
    int32_t* p = e.addNew(8);
    if (!p) return;
    p[0] = OP_REF;
    p[1] = c->getValueId(vertical ? A::kHeight : A::kWidth);
    p[2] = OP_REF;
    p[3] = c->getValueId(vertical ? A::kOuterTop : A::kOuterLeft);
    p[4] = OP_ADD;
    p[5] = OP_REF;
    p[6] = c->getValueId(vertical ? A::kOuterBottom : A::kOuterRight);
    p[7] = OP_ADD;
}

bool isFixedMode(int32_t mode)
{
    return mode != A::kBalanced && mode != A::kRatio;
}

// f(alignment) times (extent - size) added to what is on the stack: nothing for -1, half
// for 0, all of it for 1. `extent` and `size` are pushed by the callers' lambdas.
template <typename Extent, typename Size>
void appendAligned(CViewExpr& e, int32_t alignment, Extent extent, Size size)
{
    if (alignment != 0 && alignment != 1) return;
    extent(e);
    size(e);
    e.append(OP_SUB);
    if (alignment == 0) e.append(OP_HALF);
    e.append(OP_ADD);
}

// Values pushed one by one, closed into OP_MAX_N groups of at most kMaxGroup.
class MaxList {
public:
    MaxList(CViewArea* owner, CViewExpr& e) : m_owner(owner), m_e(e) {}
    void beforeValue()
    {
        if (m_inGroup == kMaxGroup) closeGroup();
    }
    void afterValue() { ++m_inGroup; }
    void finish()
    {
        if (m_groups == 0) {
            pushCount(m_inGroup);
            return;
        }
        if (m_inGroup) closeGroup();
        pushCount(m_groups);
    }

private:
    void closeGroup()
    {
        pushCount(m_inGroup);
        m_inGroup = 0;
        ++m_groups;
    }
    void pushCount(int32_t n)
    {
        m_e.append(OP_CONST);
        m_e.append(m_owner->getLayoutQueues()->internConstant(double(n)));
        m_e.append(OP_MAX_N);
    }

    CViewArea* m_owner;
    CViewExpr& m_e;
    int32_t m_inGroup = 0;
    int32_t m_groups = 0;
};

bool isDocked(int32_t placement)
{
    return placement >= A::kFull && placement <= A::kRight;
}

}  // namespace

void CViewArea::layout()
{
    buildRows();
    if (m_compactAuto[0]) computeCompactWidth();
    if (m_compactAuto[1]) computeCompactHeight();
    int32_t flow = 0;
    for (void* p : m_children) {
        const CViewArea* c = static_cast<CViewArea*>(p);
        if (c->m_effectiveVisible && c->m_placement >= kInline && c->m_placement <= kRight) ++flow;
    }
    m_store->setConstant(m_ids[kFlowChildCount], double(flow));
    buildContentBox(true);
    resetChildPlacements();
    placeDockedChildren();
    placeInlineRows();
    buildContentBox(false);
    placeOverlayChildren();
}

// --- Rows --------------------------------------------------------------------------------

// The rows of the previous pass keep their nodes: a pass that finds the same rows installs
// the same expressions, which the store ignores, so nothing depending on them moves.
void CViewArea::buildRows()
{
    const int32_t previous = m_rows.count();
    int32_t built = 0;
    bool startNew = true;
    int32_t first = -1, last = -1;
    for (int32_t i = 0; i < m_children.count(); ++i) {
        const CViewArea* c = getChild(i);
        if (c->m_placement != kInline) continue;
        if (c->m_newInlineRow) startNew = true;
        if (!c->m_effectiveVisible) continue;
        if (startNew) {
            if (first >= 0) buildRow(built++, first, last);
            first = i;
            startNew = false;
        }
        last = i;
    }
    if (first >= 0) buildRow(built++, first, last);
    for (int32_t r = built; r < previous; ++r)
        for (int32_t id : m_rows[r].ids)
            if (id >= 0) m_store->freeNode(id);
    if (built < previous) m_rows.resize(built);
}

void CViewArea::buildRow(int32_t index, int32_t first, int32_t last)
{
    if (index >= m_rows.count()) {
        Row* fresh = m_rows.addNew();
        if (!fresh) return;
        for (int32_t& id : fresh->ids) id = m_store->allocNode(this, nullptr);
    }
    Row* row = &m_rows[index];
    row->first = first;
    row->last = last;

    // Along the flow: widths of a horizontal row, heights of a vertical one.
    const bool vertical = m_inlineVertical;
    CViewExpr* scratch = m_store->m_rowScratch;
    CViewExpr &length = scratch[0], &fixedLength = scratch[1], &thickness = scratch[2], &fixedThickness = scratch[3];
    for (int32_t k = 0; k < 4; ++k) scratch[k].clear();
    MaxList thick(this, thickness), fixedThick(this, fixedThickness);
    bool anyFixedLength = false, anyFixedThickness = false;
    for (int32_t i = first; i <= last; ++i) {
        const CViewArea* c = getChild(i);
        if (!c->m_effectiveVisible || c->m_placement != kInline) continue;
        const bool lengthFixed = isFixedMode(c->m_sizeMode[vertical]);
        const bool thicknessFixed = isFixedMode(c->m_sizeMode[!vertical]);
        const bool firstTerm = length.isEmpty();
        appendTotal(length, c, vertical);
        if (!firstTerm) length.append(OP_ADD);
        if (lengthFixed) {
            appendTotal(fixedLength, c, vertical);
            if (anyFixedLength) fixedLength.append(OP_ADD);
            anyFixedLength = true;
        }
        thick.beforeValue();
        appendTotal(thickness, c, !vertical);
        thick.afterValue();
        if (thicknessFixed) {
            fixedThick.beforeValue();
            appendTotal(fixedThickness, c, !vertical);
            fixedThick.afterValue();
            anyFixedThickness = true;
        }
    }
    thick.finish();
    fixedThick.finish();
    m_store->setExpression(row->ids[kRowLength], length);
    if (anyFixedLength)
        m_store->setExpression(row->ids[kRowFixedLength], fixedLength);
    else
        m_store->setConstant(row->ids[kRowFixedLength], 0.0);
    m_store->setExpression(row->ids[kRowThickness], thickness);
    if (anyFixedThickness)
        m_store->setExpression(row->ids[kRowFixedThickness], fixedThickness);
    else
        m_store->setConstant(row->ids[kRowFixedThickness], 0.0);
}

// --- Compact size ------------------------------------------------------------------------

void CViewArea::computeCompactWidth()
{
    computeCompactSize(false);
}

void CViewArea::computeCompactHeight()
{
    computeCompactSize(true);
}

void CViewArea::computeCompactSize(bool vertical)
{
    const int32_t target = vertical ? kCompactHeight : kCompactWidth;
    if (m_children.isEmpty()) {
        m_store->setConstant(m_ids[target], 0.0);
        return;
    }
    // The size of a child as the container's content sees it; false when it has none.
    auto appendChild = [vertical](CViewExpr& e, const CViewArea* c) {
        const int32_t mode = c->m_sizeMode[vertical];
        if (!isFixedMode(mode)) return false;
        if (mode == kCompactFactor || mode == kFullSimple) {
            refOf(e, c, vertical ? kCompactHeight : kCompactWidth);
            refOf(e, c, vertical ? kInnerTop : kInnerLeft);
            e.append(OP_ADD);
            refOf(e, c, vertical ? kInnerBottom : kInnerRight);
            e.append(OP_ADD);
        } else {
            refOf(e, c, vertical ? kHeight : kWidth);
        }
        refOf(e, c, vertical ? kOuterTop : kOuterLeft);
        e.append(OP_ADD);
        refOf(e, c, vertical ? kOuterBottom : kOuterRight);
        e.append(OP_ADD);
        return true;
    };
    // Children stacked along this axis add up; those docked across it each stand alone.
    auto sums = [vertical](int32_t p) {
        return p == kFull || (vertical ? (p == kTop || p == kBottom) : (p == kLeft || p == kRight));
    };
    auto stands = [vertical](int32_t p) { return vertical ? (p == kLeft || p == kRight) : (p == kTop || p == kBottom); };

    CViewExpr e;
    MaxList max(this, e);
    max.beforeValue();
    // Rows measured along the flow take their longest; rows across it stack up.
    const bool along = vertical == m_inlineVertical;
    if (m_rows.isEmpty()) {
        constant(e, 0.0);
    } else if (along) {
        MaxList rows(this, e);
        for (const Row& row : m_rows) {
            rows.beforeValue();
            refNode(e, row.ids[kRowFixedLength]);
            rows.afterValue();
        }
        rows.finish();
    } else {
        for (int32_t r = 0; r < m_rows.count(); ++r) {
            refNode(e, m_rows[r].ids[kRowFixedThickness]);
            if (r) e.append(OP_ADD);
        }
    }
    const CViewArea* lastDocked = nullptr;
    if (m_rows.isEmpty())
        for (void* p : m_children) {
            const CViewArea* c = static_cast<CViewArea*>(p);
            if (c->m_effectiveVisible && isDocked(c->m_placement)) lastDocked = c;
        }
    for (void* p : m_children) {
        const CViewArea* c = static_cast<CViewArea*>(p);
        if (!c->m_effectiveVisible || !(sums(c->m_placement) || c == lastDocked)) continue;
        if (appendChild(e, c)) e.append(OP_ADD);
    }
    max.afterValue();
    for (void* p : m_children) {
        const CViewArea* c = static_cast<CViewArea*>(p);
        if (!c->m_effectiveVisible || !stands(c->m_placement)) continue;
        CViewExpr entry;
        if (!appendChild(entry, c)) continue;
        max.beforeValue();
        appendExpr(e, entry);
        max.afterValue();
    }
    max.finish();
    install(target, e);
}

// --- Content box -------------------------------------------------------------------------

void CViewArea::buildContentBox(bool innerBorders)
{
    for (CViewExpr& e : m_content) e.clear();
    CViewExpr &x = m_content[0], &y = m_content[1], &w = m_content[2], &h = m_content[3];
    if (!m_scrollable) {
        ref(x, kX);
        ref(y, kY);
        ref(w, kWidth);
        ref(h, kHeight);
    } else {
        // The scrolled content: the viewport over the visible ratio, moved by the offset.
        auto contentSize = [this](CViewExpr& e, bool vertical) {
            ref(e, vertical ? kHeight : kWidth);
            applyOf(e, this, vertical ? kScrollerHeight : kScrollerWidth, OP_SUB);
            applyOf(e, this, vertical ? kRatioY : kRatioX, OP_DIV);
        };
        ref(x, kX);
        ref(x, kOffsetX);
        contentSize(x, false);
        x.append(OP_MUL);
        x.append(OP_SUB);
        ref(y, kY);
        ref(y, kOffsetY);
        contentSize(y, true);
        y.append(OP_MUL);
        y.append(OP_SUB);
        contentSize(w, false);
        contentSize(h, true);
    }
    if (innerBorders) {
        applyOf(x, this, kInnerLeft, OP_ADD);
        applyOf(y, this, kInnerTop, OP_ADD);
        applyOf(w, this, kInnerLeft, OP_SUB);
        applyOf(w, this, kInnerRight, OP_SUB);
        applyOf(h, this, kInnerTop, OP_SUB);
        applyOf(h, this, kInnerBottom, OP_SUB);
    }
    if (!m_scrollable)
        for (CViewExpr& e : m_content) e.append(OP_ROUND);
}

// Children that this pass places get their expressions installed below, where one equal to
// the installed expression changes nothing; the others keep their last values as constants.
void CViewArea::resetChildPlacements()
{
    static constexpr int32_t kPlaced[] = {kX, kY, kPlacementX, kPlacementY, kPlacementWidth, kPlacementHeight,
                                          kAvailableWidth, kAvailableHeight};
    for (void* p : m_children) {
        CViewArea* c = static_cast<CViewArea*>(p);
        if (!c->m_effectiveVisible || c->m_placement == kPlacementNone) {
            for (int32_t index : kPlaced) m_store->clearExpression(c->m_ids[index]);
        } else if (c->m_placement == kMatch && !c->m_matchArea) {
            m_store->clearExpression(c->m_ids[kX]);
            m_store->clearExpression(c->m_ids[kY]);
        }
        m_store->queueAreaUpdate(c);
    }
}

// --- Docking -----------------------------------------------------------------------------

void CViewArea::placeDockedChildren()
{
    CViewExpr &rx = m_content[0], &ry = m_content[1], &rw = m_content[2], &rh = m_content[3];
    CViewExpr aw, ah, x, y;  // reused for every child: long programs keep their storage
    bool keyVertical = false, keyHorizontal = false;
    int32_t keyWidthMode = 0, keyHeightMode = 0;
    for (void* p : m_children) {
        CViewArea* c = static_cast<CViewArea*>(p);
        const int32_t placement = c->m_placement;
        if (!c->m_effectiveVisible || !isDocked(placement)) continue;

        // Consecutive docked children of one kind and the same size modes share the offered
        // size of the first of them; a full child always takes the free region.
        bool take = true;
        if (placement != kFull) {
            const bool kindV = placement == kTop || placement == kBottom;
            const bool kindH = !kindV;
            if (kindV == keyVertical && kindH == keyHorizontal && c->m_sizeMode[0] == keyWidthMode &&
                c->m_sizeMode[1] == keyHeightMode) {
                take = false;
            } else {
                keyVertical = kindV;
                keyHorizontal = kindH;
                keyWidthMode = c->m_sizeMode[0];
                keyHeightMode = c->m_sizeMode[1];
            }
        }
        if (take) {
            aw = rw;
            ah = rh;
        }
        c->install(kPlacementX, rx);
        c->install(kPlacementY, ry);
        c->install(kPlacementWidth, rw);
        c->install(kPlacementHeight, rh);
        c->install(kAvailableWidth, aw);
        c->install(kAvailableHeight, ah);
        aw.clear();
        refOf(aw, c, kAvailableWidth);
        ah.clear();
        refOf(ah, c, kAvailableHeight);

        // Position within the child's own placement rectangle.
        auto pw = [c](CViewExpr& e) { refOf(e, c, kPlacementWidth); };
        auto ph = [c](CViewExpr& e) { refOf(e, c, kPlacementHeight); };
        auto tw = [c](CViewExpr& e) { appendTotal(e, c, false); };
        auto th = [c](CViewExpr& e) { appendTotal(e, c, true); };
        auto roundedTw = [c](CViewExpr& e) {
            appendTotal(e, c, false);
            e.append(OP_ROUND);
        };
        auto roundedTh = [c](CViewExpr& e) {
            appendTotal(e, c, true);
            e.append(OP_ROUND);
        };
        x.clear();
        y.clear();
        refOf(x, c, kPlacementX);
        applyOf(x, c, kOuterLeft, OP_ADD);
        refOf(y, c, kPlacementY);
        applyOf(y, c, kOuterTop, OP_ADD);
        switch (placement) {
        case kTop: appendAligned(x, c->m_alignH, pw, tw); break;
        case kBottom:
            appendAligned(x, c->m_alignH, pw, tw);
            appendAligned(y, 1, ph, roundedTh);
            break;
        case kLeft: appendAligned(y, c->m_alignV, ph, th); break;
        case kRight:
            appendAligned(x, 1, pw, roundedTw);
            appendAligned(y, c->m_alignV, ph, th);
            break;
        default:
            appendAligned(x, c->m_alignH, pw, tw);
            appendAligned(y, c->m_alignV, ph, th);
            break;
        }
        x.append(OP_ROUND);
        y.append(OP_ROUND);
        c->install(kX, x);
        c->install(kY, y);

        // The free region, through this child's placement values.
        rx.clear();
        refOf(rx, c, kPlacementX);
        ry.clear();
        refOf(ry, c, kPlacementY);
        rw.clear();
        refOf(rw, c, kPlacementWidth);
        rh.clear();
        refOf(rh, c, kPlacementHeight);
        switch (placement) {
        case kTop:
            appendTotal(ry, c, true);
            ry.append(OP_ADD);
            appendTotal(rh, c, true);
            rh.append(OP_SUB);
            break;
        case kBottom:
            appendTotal(rh, c, true);
            rh.append(OP_SUB);
            break;
        case kLeft:
            appendTotal(rx, c, false);
            rx.append(OP_ADD);
            appendTotal(rw, c, false);
            rw.append(OP_SUB);
            break;
        case kRight:
            appendTotal(rw, c, false);
            rw.append(OP_SUB);
            break;
        default: break;
        }
    }
}

// --- Inline rows -------------------------------------------------------------------------

// Start of the block of rows across the flow: the free region's edge, or the edge plus the
// room the rows leave, halved (to whole pixels) for centring.
void CViewArea::offsetRowBlock(CViewExpr& start, bool vertical)
{
    const int32_t alignment = vertical ? m_inlineAlignH : m_inlineAlignV;
    if (alignment != 0 && alignment != 1) return;
    appendExpr(start, m_content[vertical ? 2 : 3]);
    for (int32_t r = 0; r < m_rows.count(); ++r) {
        refNode(start, m_rows[r].ids[kRowThickness]);
        start.append(OP_SUB);
    }
    if (alignment == 0) {
        start.append(OP_HALF);
        start.append(OP_ROUND);
    }
    start.append(OP_ADD);
}

void CViewArea::placeInlineRows()
{
    if (m_rows.isEmpty()) return;
    const bool vertical = m_inlineVertical;
    // Axis names along (a) and across (b) the flow.
    const int32_t posA = vertical ? kY : kX, posB = vertical ? kX : kY;
    const int32_t sizeA = vertical ? kHeight : kWidth;
    const int32_t outerA0 = vertical ? kOuterTop : kOuterLeft, outerA1 = vertical ? kOuterBottom : kOuterRight;
    const int32_t outerB0 = vertical ? kOuterLeft : kOuterTop;
    const int32_t placeA = vertical ? kPlacementY : kPlacementX, placeB = vertical ? kPlacementX : kPlacementY;
    const int32_t extentA = vertical ? kPlacementHeight : kPlacementWidth;
    const int32_t extentB = vertical ? kPlacementWidth : kPlacementHeight;
    const int32_t flowAlignment = vertical ? m_inlineAlignV : m_inlineAlignH;

    const CViewExpr* content = m_content;  // x, y, width, height
    CViewExpr start;
    appendExpr(start, content[vertical ? 0 : 1]);
    offsetRowBlock(start, vertical);

    const CViewArea* previous = nullptr;     // the child placed before, in any row
    const CViewArea* previousRow = nullptr;  // first child of the row before
    int32_t previousThickness = -1;
    // Reused for every child: long programs keep their storage.
    CViewExpr pa, pb, ea, eb, aw, ah, a, b;
    for (const Row& row : m_rows) {
        const CViewArea* before = nullptr;  // the child before in this row
        for (int32_t i = row.first; i <= row.last; ++i) {
            CViewArea* c = getChild(i);
            if (!c->m_effectiveVisible || c->m_placement != kInline) continue;
            for (CViewExpr* e : {&pa, &pb, &ea, &eb, &aw, &ah, &a, &b}) e->clear();
            if (!previous) {
                appendExpr(pa, content[vertical ? 1 : 0]);
                appendExpr(pb, start);
                appendExpr(ea, content[vertical ? 3 : 2]);
                appendExpr(eb, content[vertical ? 2 : 3]);
                appendExpr(aw, content[2]);
                appendExpr(ah, content[3]);
            } else {
                refOf(pa, previous, placeA);
                refOf(ea, previous, extentA);
                refOf(aw, previous, kAvailableWidth);
                refOf(ah, previous, kAvailableHeight);
                if (before) {
                    refOf(pb, previous, placeB);
                    refOf(eb, previous, extentB);
                } else {
                    // A new row starts past the one before it and has that much less room.
                    refOf(pb, previousRow, placeB);
                    refNode(pb, previousThickness);
                    pb.append(OP_ADD);
                    refOf(eb, previousRow, extentB);
                    refNode(eb, previousThickness);
                    eb.append(OP_SUB);
                }
            }
            // Columns keep the whole height and the offered size; only the width shrinks.
            c->install(placeA, pa);
            c->install(placeB, pb);
            c->install(extentA, ea);
            c->install(extentB, eb);
            c->install(kAvailableWidth, aw);
            c->install(kAvailableHeight, ah);

            if (!before) {
                refOf(a, c, placeA);
                appendAligned(
                    a, flowAlignment, [c, extentA](CViewExpr& e) { refOf(e, c, extentA); },
                    [&row](CViewExpr& e) { refNode(e, row.ids[kRowLength]); });
                applyOf(a, c, outerA0, OP_ADD);
            } else {
                refOf(a, before, posA);
                applyOf(a, before, sizeA, OP_ADD);
                applyOf(a, before, outerA1, OP_ADD);
                applyOf(a, c, outerA0, OP_ADD);
            }
            a.append(OP_ROUND);
            refOf(b, c, placeB);
            applyOf(b, c, outerB0, OP_ADD);
            appendAligned(
                b, vertical ? c->m_alignH : c->m_alignV,
                [&row](CViewExpr& e) { refNode(e, row.ids[kRowThickness]); },
                [c, vertical](CViewExpr& e) { appendTotal(e, c, !vertical); });
            b.append(OP_ROUND);
            c->install(posA, a);
            c->install(posB, b);
            if (!before) previousRow = c;
            before = c;
            previous = c;
        }
        previousThickness = row.ids[kRowThickness];
    }
}

// --- Overlays, windows, matches, scrollers -----------------------------------------------

void CViewArea::placeOverlayChildren()
{
    const CViewArea* previousOverlay = nullptr;
    const CViewArea* root = m_root;
    // Reused for every child: long programs keep their storage.
    CViewExpr px, py, pw, ph, aw, ah, x, y, w, h;
    for (void* p : m_children) {
        CViewArea* c = static_cast<CViewArea*>(p);
        const int32_t placement = c->m_placement;
        if (!c->m_effectiveVisible || placement < kOverlay) continue;
        for (CViewExpr* e : {&px, &py, &pw, &ph, &aw, &ah, &x, &y}) e->clear();
        switch (placement) {
        case kOverlay:
            if (previousOverlay) {
                refOf(px, previousOverlay, kPlacementX);
                refOf(py, previousOverlay, kPlacementY);
                refOf(pw, previousOverlay, kPlacementWidth);
                refOf(ph, previousOverlay, kPlacementHeight);
            } else {
                px = m_content[0];
                py = m_content[1];
                pw = m_content[2];
                ph = m_content[3];
            }
            refOf(aw, c, kPlacementWidth);
            refOf(ah, c, kPlacementHeight);
            previousOverlay = c;
            break;
        case kWindowOverlay:
        case kMatch:
            refOf(px, root, kX);
            refOf(py, root, kY);
            refOf(pw, root, kWidth);
            refOf(ph, root, kHeight);
            refOf(aw, root, kWidth);
            refOf(ah, root, kHeight);
            break;
        case kScrollerH:
            ref(px, kX);
            ref(py, kY);
            ref(pw, kWidth);
            applyOf(pw, this, kScrollerWidth, OP_SUB);
            ref(ph, kHeight);
            aw = pw;
            ref(ah, kHeight);
            break;
        case kScrollerV:
            ref(px, kX);
            ref(py, kY);
            ref(pw, kWidth);
            ref(ph, kHeight);
            applyOf(ph, this, kScrollerHeight, OP_SUB);
            ref(aw, kWidth);
            ah = ph;
            break;
        default:
            ref(px, kX);
            ref(py, kY);
            ref(pw, kWidth);
            ref(ph, kHeight);
            ref(aw, kWidth);
            ref(ah, kHeight);
            break;
        }
        c->install(kPlacementX, px);
        c->install(kPlacementY, py);
        c->install(kPlacementWidth, pw);
        c->install(kPlacementHeight, ph);
        c->install(kAvailableWidth, aw);
        c->install(kAvailableHeight, ah);

        refOf(x, c, kPlacementX);
        refOf(y, c, kPlacementY);
        switch (placement) {
        case kMatch:
            if (const CViewArea* m = c->m_matchArea) {
                w.clear();
                h.clear();
                x.clear();
                y.clear();
                refOf(x, m, kX);
                refOf(y, m, kY);
                refOf(w, m, kWidth);
                refOf(h, m, kHeight);
                c->install(kWidth, w);
                c->install(kHeight, h);
            } else {
                continue;
            }
            break;
        case kScrollerH:
            applyOf(y, c, kPlacementHeight, OP_ADD);
            applyOf(y, c, kHeight, OP_SUB);
            break;
        case kScrollerV:
            applyOf(x, c, kPlacementWidth, OP_ADD);
            applyOf(x, c, kWidth, OP_SUB);
            break;
        case kScrollerP:
            applyOf(x, c, kPlacementWidth, OP_ADD);
            applyOf(x, c, kWidth, OP_SUB);
            applyOf(y, c, kPlacementHeight, OP_ADD);
            applyOf(y, c, kHeight, OP_SUB);
            break;
        default:
            applyOf(x, c, kOuterLeft, OP_ADD);
            applyOf(y, c, kOuterTop, OP_ADD);
            break;
        }
        c->install(kX, x);
        c->install(kY, y);
    }
}

}  // namespace qel
