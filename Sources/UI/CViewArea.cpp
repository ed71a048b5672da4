/*
 * Turns view layout settings into postfix expressions over numbered value nodes, and turns the
 * resulting values into the clip and total rectangles that owners receive. A root area owns one
 * store of nodes and queues, which its descendants share together with the scale nodes. Setters
 * install expressions or constants and queue the layout or area update they affect; nothing is
 * reported to an owner until `processUpdates` drains the queues. A drain lays areas out, updates
 * their rectangles with ancestors first where these are still waiting, then runs the post-layout
 * hooks, and starts another round for work those hooks queued. Batches hold plain pointers to
 * areas, so an area must empty its slots before it goes away.
 */
#include "UI/CViewArea.h"

#include <cmath>
#include <cstdio>

#include "Core/CConsole.h"
#include "Core/CNumberFormat.h"
#include "UI/CViewAreaList.h"
#include "UI/CViewNumbers.h"

namespace qel {

namespace {

using CN = CViewNumbers;
constexpr double kEpsilon = CN::kEpsilon;

// What an area that does not scroll reads for the scroll values it lacks.
const double s_zero = 0.0;
const double s_one = 1.0;

// Value indexes of one axis: the width forms and their height twins.
struct Axis {
    // A and B are the leading and trailing borders: left and right across, top and bottom down.
    int32_t size, available, outerA, outerB, innerA, innerB, compact, scroller, min, max, offset, ratio;
};
// Indexed by the `vertical` flag of the setters, so entry 0 must stay the horizontal one, and the
// initialisers must follow the member order of Axis.
constexpr Axis kAxes[2] = {
    {CViewArea::kWidth, CViewArea::kAvailableWidth, CViewArea::kOuterLeft, CViewArea::kOuterRight,
     CViewArea::kInnerLeft, CViewArea::kInnerRight, CViewArea::kCompactWidth, CViewArea::kScrollerWidth,
     CViewArea::kMinWidth, CViewArea::kMaxWidth, CViewArea::kOffsetX, CViewArea::kRatioX},
    {CViewArea::kHeight, CViewArea::kAvailableHeight, CViewArea::kOuterTop, CViewArea::kOuterBottom,
     CViewArea::kInnerTop, CViewArea::kInnerBottom, CViewArea::kCompactHeight, CViewArea::kScrollerHeight,
     CViewArea::kMinHeight, CViewArea::kMaxHeight, CViewArea::kOffsetY, CViewArea::kRatioY},
};

// The tolerance is relative, so with kEpsilon below 1 a tiny nonzero value does not count as zero.
// NaN and the infinities fail the comparison and do count, which makes setScaledValue store a
// plain 0 for them.
bool isZero(double v)
{
    return !(std::fabs(v) > std::fabs(v) * kEpsilon);
}

// Adds an absolute tolerance to the relative one. It decides whether a multiplication by the
// factor can be left out of an expression.
bool differsFromOne(double f)
{
    return std::fabs(f - 1.0) > std::fabs(f) * kEpsilon + kEpsilon;
}

}  // namespace

// --- Construction ------------------------------------------------------------------------

CViewArea::CViewArea(CViewAreaUpdateHandler* owner, CViewArea* parent, bool scrollable)
    : m_owner(owner), m_parent(parent), m_scrollable(scrollable)
{
    // Until a node is allocated, a value has id -1 and points at a shared constant: 1 for the
    // ratios, because update() divides by them, and 0 for the rest.
    for (int32_t i = 0; i < kValueCount; ++i) {
        m_ids[i] = -1;
        m_values[i] = (i == kRatioX || i == kRatioY) ? &s_one : &s_zero;
    }
    // A child borrows the root's store, scale block and scale nodes, so expressions of one tree
    // can refer to each other's values and follow one scale.
    if (parent) {
        m_root = parent->m_root;
        m_scaleBlock = parent->m_scaleBlock;
        m_store = parent->m_store;
        for (int32_t k = 0; k < 2; ++k) {
            m_scaleIds[k] = m_root->m_scaleIds[k];
            m_scalePtr[k] = m_root->m_scalePtr[k];
        }
        parent->m_children.append(this);
        // The parent has to make room for the new child, so its layout is queued, not the child's.
        m_store->queueLayout(parent);
        // Copied once, here: children constructed before setPlacement makes this area a scroller
        // do not pick the flag up from it.
        m_scrollChild = parent->m_scrollChild;
        m_effectiveVisible = parent->m_effectiveVisible;
    } else {
        m_placement = kFull;
        m_root = this;
        // Holds the total and backing scales with their inverses; all four start at 1, so the
        // inverses agree from the beginning.
        m_scaleBlock = static_cast<double*>(CMemPool::alloc(4 * sizeof(double)));
        for (int32_t k = 0; k < 4 && m_scaleBlock; ++k) m_scaleBlock[k] = 1.0;
        m_store = new CViewLayoutQueues();
        // Out of memory: an area without its store, which its view refuses (complete()).
        if (!m_store) return;
        // Node 0 is the total scale, which pixel values are multiplied by; node 1 is the backing
        // scale, used to snap the root's size.
        for (int32_t k = 0; k < 2; ++k) {
            double* value = nullptr;
            m_scaleIds[k] = m_store->allocNode(this, &value);
            m_scalePtr[k] = value ? value : &s_one;
            m_store->setConstant(m_scaleIds[k], 1.0);
        }
    }
    // The scroll values come last in the index order. An area that does not scroll gets no nodes
    // for them, and they keep id -1 and the shared constants.
    const int32_t count = scrollable ? kValueCount : kPlainValueCount;
    for (int32_t i = 0; i < count; ++i) {
        double* value = nullptr;
        m_ids[i] = m_store->allocNode(this, &value);
        if (value) m_values[i] = value;
    }
    // 999999 pixels serves as "no maximum". The call refers to the scale nodes and to this area's
    // own nodes, so it has to come after their allocation.
    setScaledValue(kMaxWidth, true, true, 999999.0);
    m_maxMode[0] = kFixed;
    setScaledValue(kMaxHeight, true, true, 999999.0);
    m_maxMode[1] = kFixed;
    if (scrollable) {
        // A ratio of 1 makes the content exactly as large as the viewport, so nothing is scrolled
        // at first.
        m_store->setConstant(m_ids[kRatioX], m_minRatio[0] > 1.0 ? m_minRatio[0] : 1.0);
        m_store->setConstant(m_ids[kRatioY], m_minRatio[1] > 1.0 ? m_minRatio[1] : 1.0);
    }
}

CViewArea::~CViewArea()
{
    // Without a store there are no nodes, queues or links to undo, just the root's scale block.
    if (!m_store) {
        if (m_root == this && m_scaleBlock) CMemPool::free(m_scaleBlock);
        return;
    }
    // An owner's hook may delete areas while a drain is walking a batch. Emptying this area's
    // slots first keeps the drain from reaching it again.
    leaveBatch(CViewLayoutQueues::kLayoutList);
    leaveBatch(CViewLayoutQueues::kPostLayoutList);
    leaveBatch(CViewLayoutQueues::kAreaUpdateList);
    m_store->removeArea(this);
    if (m_parent) {
        // Children go last first: look from the end.
        CPtrArray& siblings = m_parent->m_children;
        int32_t i = siblings.count() - 1;
        while (i >= 0 && siblings[i] != this) --i;
        siblings.removeAt(i);
        // The remaining siblings may move into the freed space.
        m_store->queueLayout(m_parent);
    }
    // Children that outlive their parent (a teardown out of order) stop pointing at it.
    for (void* c : m_children) static_cast<CViewArea*>(c)->m_parent = nullptr;
    // Undoes the link in both directions: first this area's entry with the area it matches, then
    // the pointers of the areas that match it.
    setMatchArea(nullptr);
    for (void* a : m_matchedBy) static_cast<CViewArea*>(a)->m_matchArea = nullptr;
    releaseRowNodes();
    for (int32_t i = 0; i < kValueCount; ++i)
        if (m_ids[i] >= 0) m_store->freeNode(m_ids[i]);
    // The store goes last, because the steps above still give nodes back to it. Only the root owns
    // it.
    if (m_root == this) {
        delete m_store;
        if (m_scaleBlock) CMemPool::free(m_scaleBlock);
    }
}

// --- Flags, alignment, placement -----------------------------------------------------------

void CViewArea::queueLayoutOf(CViewArea* area)
{
    // A root passes its null parent here, for which there is nothing to queue.
    if (area) m_store->queueLayout(area);
}

// Alignment is applied where the parent places this area, so the parent's layout is queued. An
// unchanged value queues nothing.
void CViewArea::setAlignmentH(int32_t alignment)
{
    if (alignment == m_alignH) return;
    m_alignH = alignment;
    queueLayoutOf(m_parent);
}

void CViewArea::setAlignmentV(int32_t alignment)
{
    if (alignment == m_alignV) return;
    m_alignV = alignment;
    queueLayoutOf(m_parent);
}

// Unlike setAlignmentH, this queues the area's own layout, not the parent's.
void CViewArea::setInlineAlignmentH(int32_t alignment)
{
    m_inlineAlignH = alignment;
    queueLayoutOf(this);
}

void CViewArea::setInlineAlignmentV(int32_t alignment)
{
    m_inlineAlignV = alignment;
    queueLayoutOf(this);
}

void CViewArea::setInlineVertical(bool vertical)
{
    m_inlineVertical = vertical;
    queueLayoutOf(this);
}

void CViewArea::setNewInlineRow(bool newRow)
{
    m_newInlineRow = newRow;
    queueLayoutOf(m_parent);
}

// A root keeps the kFull placement it was constructed with, and numbers outside the range are
// ignored.
void CViewArea::setPlacement(int32_t placement)
{
    if (!m_parent || placement < kPlacementNone || placement > kScrollerP) return;
    m_placement = placement;
    // The scroller placements are the last ones, from kScrollerH to kScrollerP. Under a parent
    // that does not scroll they are logged and replaced by kInline.
    if (placement >= kScrollerH) {
        m_scrollChild = true;
        if (!m_parent->m_scrollable) {
            char line[96];
            std::snprintf(line, sizeof line, "Invalid placement %i, parent view does not support scrolling",
                          int(placement));
            CConsole::print(line);
            m_placement = kInline;
        }
    } else if (placement == kFull) {
        // Just the width loses its automatic compact size; the height's flag is left as it is.
        m_compactAuto[0] = false;
    }
    queueLayoutOf(m_parent);
}

// Never asks for less than the current count, so existing children are kept.
void CViewArea::reserveChildAreas(int32_t capacity)
{
    m_children.setCapacity(capacity > m_children.count() ? capacity : m_children.count());
}

void CViewArea::reserveInlineRows(int32_t capacity)
{
    m_rows.setCapacity(capacity > m_rows.count() ? capacity : m_rows.count());
}

// Matching itself counts as matching nothing. The matched area keeps a list of those matching it,
// which lets its destructor clear their pointers.
void CViewArea::setMatchArea(CViewArea* area)
{
    // Values of another window live in another store: an expression cannot reach them.
    if (area && (area == this || area->m_store != m_store)) area = nullptr;
    if (area == m_matchArea) return;
    if (m_matchArea) m_matchArea->m_matchedBy.removeAt(m_matchArea->m_matchedBy.indexOf(this));
    m_matchArea = area;
    if (area) area->m_matchedBy.append(this);
}

// A root ignores this and stays as visible as it was constructed.
void CViewArea::setVisible(bool visible)
{
    if (!m_parent) return;
    m_ownVisible = visible;
    updateEffectiveVisibility();
}

// An area is effectively visible when its own flag and its whole chain of parents allow it. The
// walk stops at an area whose result does not change: a child hidden by its own flag stays hidden
// when its parent is shown, and its subtree is not visited.
void CViewArea::updateEffectiveVisibility()
{
    if (!m_parent) return;
    const bool effective = m_ownVisible && m_parent->m_effectiveVisible;
    if (effective == m_effectiveVisible) return;
    // Must be written before the loop, since the children read it from their parent.
    m_effectiveVisible = effective;
    for (void* c : m_children) static_cast<CViewArea*>(c)->updateEffectiveVisibility();
    queueLayoutOf(m_parent);
}

// Makes the next update() call the owner and queue a redraw even when the rectangles come out the
// same.
void CViewArea::forceUpdate()
{
    m_updateForced = true;
    m_store->queueAreaUpdate(this);
}

// A level n above 0 exempts the area from clipping by its n nearest ancestors; 0 clips by all of
// them, -1 by scrolling ancestors and -2 by the window alone. The update is forced so that the
// owner hears of it even if the rectangles stay equal.
void CViewArea::setUnclipLevel(int32_t level)
{
    m_unclipLevel = level;
    m_updateForced = true;
    m_store->queueAreaUpdate(this);
}

// --- Expressions -------------------------------------------------------------------------

void CViewArea::ref(CViewExpr& e, int32_t index) const
{
    // Expressions are postfix: operands are pushed first and an operator consumes them. An operand
    // takes two entries, its opcode and then a node id or constant index.
    e.append(OP_REF);
    e.append(m_ids[index]);
}

void CViewArea::constant(CViewExpr& e, double v)
{
    // The operand is the index of an interned constant, not the number itself.
    e.append(OP_CONST);
    e.append(m_store->internConstant(v));
}

void CViewArea::install(int32_t index, const CViewExpr& e)
{
    m_store->setExpression(m_ids[index], e);
}

// Stores the value as a factor of the total scale, so it follows later scale changes. With
// `divided`, v is in current pixels: 30 pixels at scale 1.5 are kept as 20, and give 40 once the
// scale is 2. With `rounded`, the product is rounded after each evaluation. Values this area has
// no node for are ignored.
void CViewArea::setScaledValue(int32_t index, bool rounded, bool divided, double v)
{
    if (!hasValue(index)) return;
    if (isZero(v)) {
        // A zero no longer follows the scale.
        m_store->setConstant(m_ids[index], 0.0);
        return;
    }
    if (divided) v = v / getTotalScale();
    CViewExpr e;
    constant(e, v);
    e.append(OP_REF);
    e.append(m_scaleIds[0]);
    e.append(OP_MUL);
    if (rounded) e.append(OP_ROUND);
    install(index, e);
}

void CViewArea::setCompactSize(bool vertical, double pixels)
{
    // A size set by hand ends the automatic one on that axis. Negative sizes and NaN become 0.
    m_compactAuto[vertical] = false;
    setScaledValue(kAxes[vertical].compact, true, true, pixels > 0.0 ? pixels : 0.0);
}

void CViewArea::setCompactWidth(double pixels)
{
    setCompactSize(false, pixels);
}

void CViewArea::setCompactHeight(double pixels)
{
    setCompactSize(true, pixels);
}

void CViewArea::setScrollerSize(bool vertical, double pixels)
{
    // An area that does not scroll has no scroller values, so the call does nothing there.
    if (m_scrollable) setScaledValue(kAxes[vertical].scroller, true, true, pixels);
}

void CViewArea::setScrollerWidth(double pixels)
{
    setScrollerSize(false, pixels);
}

void CViewArea::setScrollerHeight(double pixels)
{
    setScrollerSize(true, pixels);
}

// Value `index` of this area followed by an operator: adds or subtracts it from the top.
void CViewArea::apply(CViewExpr& e, int32_t index, int32_t code) const
{
    ref(e, index);
    e.append(code);
}

void CViewArea::appendLessOuter(CViewExpr& e, bool vertical) const
{
    apply(e, kAxes[vertical].outerA, OP_SUB);
    apply(e, kAxes[vertical].outerB, OP_SUB);
}

// The content plus the inner borders and, when scrolling, the scrollers' room.
void CViewArea::appendContentSize(CViewExpr& e, bool vertical) const
{
    const Axis& a = kAxes[vertical];
    ref(e, a.compact);
    apply(e, a.innerA, OP_ADD);
    apply(e, a.innerB, OP_ADD);
    if (m_scrollable) apply(e, a.scroller, OP_ADD);
}

// A fraction of the offered space less the outer borders; a factor of 1 only when asked.
void CViewArea::appendOfferedPart(CViewExpr& e, bool vertical, double fraction, bool alwaysMultiply)
{
    // The fraction applies before the borders come off: half of 400 offered pixels with borders of
    // 10 and 10 gives 180, not 190.
    ref(e, kAxes[vertical].available);
    if (alwaysMultiply || differsFromOne(fraction)) {
        constant(e, fraction);
        e.append(OP_MUL);
    }
    appendLessOuter(e, vertical);
}

// Offered space divided among the parent's flow children (all of it when it counts none),
// less the outer borders.
void CViewArea::appendBalancedShare(CViewExpr& e, bool vertical) const
{
    // OP_DIV_OR takes dividend, divisor and the result to use for a zero divisor. With 300
    // offered, 3 flow children and borders of 5 and 5, the share is 95; with no flow children it
    // is 290. Callers must check that there is a parent.
    const Axis& a = kAxes[vertical];
    ref(e, a.available);
    m_parent->ref(e, kFlowChildCount);
    ref(e, a.available);
    e.append(OP_DIV_OR);
    appendLessOuter(e, vertical);
}

// Clamp to [min, max]; the root snaps to whole points of the backing scale.
void CViewArea::appendClampRound(CViewExpr& e, bool vertical, bool rootSnap, bool round) const
{
    // Expects the value to clamp on top of the stack and leaves the result in its place.
    const Axis& a = kAxes[vertical];
    ref(e, a.min);
    ref(e, a.max);
    e.append(OP_CLAMP);
    // Divides by the backing scale, rounds and multiplies back: 301.4 at a backing scale of 2
    // becomes 150.7, then 151, then 302. As this follows the clamp, the result can pass a limit by
    // up to half a point.
    if (rootSnap && m_root == this) {
        e.append(OP_REF);
        e.append(m_scaleIds[1]);
        e.append(OP_DIV);
        e.append(OP_ROUND);
        e.append(OP_REF);
        e.append(m_scaleIds[1]);
        e.append(OP_MUL);
    }
    if (round) e.append(OP_ROUND);
}

// The mode is recorded beside the expression, as in the other size setters. A root has nobody to
// share with and starts from 0, so its minimum decides the size.
void CViewArea::setSizeBalanced(bool vertical)
{
    CViewExpr e;
    if (m_parent)
        appendBalancedShare(e, vertical);
    else
        constant(e, 0.0);
    appendClampRound(e, vertical, false, true);
    m_sizeMode[vertical] = kBalanced;
    install(kAxes[vertical].size, e);
}

// The root is snapped to whole points here and in setSizeFixed; the other size modes do not snap
// it.
void CViewArea::setSizeCompact(bool vertical)
{
    CViewExpr e;
    appendContentSize(e, vertical);
    appendClampRound(e, vertical, true, true);
    m_sizeMode[vertical] = kCompact;
    install(kAxes[vertical].size, e);
}

// Takes the larger of the parent's compact size and the offered space less the borders, then
// applies the factor. With a parent compact size of 300, 280 offered and borders of 10 and 10,
// max(300, 260) times 0.5 gives 150.
void CViewArea::setSizeCompactFactor(bool vertical, double factor)
{
    const Axis& a = kAxes[vertical];
    CViewExpr e;
    // The root has no parent whose compact size it could grow to: it uses its own.
    (m_parent ? m_parent : this)->ref(e, a.compact);
    ref(e, a.available);
    appendLessOuter(e, vertical);
    e.append(OP_MAX);
    // Only an unscaled result is rounded: half of 301 stays 150.5.
    const bool scaled = differsFromOne(factor);
    if (scaled) {
        constant(e, factor);
        e.append(OP_MUL);
    }
    appendClampRound(e, vertical, false, !scaled);
    m_sizeMode[vertical] = kCompactFactor;
    install(a.size, e);
}

void CViewArea::setSizeFullSimple(bool vertical)
{
    const Axis& a = kAxes[vertical];
    CViewExpr e;
    ref(e, a.available);
    appendLessOuter(e, vertical);
    // update() takes the scrollers' room off again to get the viewport. With 200 offered, no
    // borders and a 12 pixel scroller the size is 212 and the viewport 200, so the viewport keeps
    // the offered space.
    if (m_scrollable) apply(e, a.scroller, OP_ADD);
    appendClampRound(e, vertical, false, true);
    m_sizeMode[vertical] = kFullSimple;
    install(a.size, e);
}

void CViewArea::setSizeFixed(bool vertical, double pixels)
{
    // The root's clip rectangle is what clipToWindow bounds by, and it gets the new window size at
    // once instead of at the next update.
    if (m_root == this) (vertical ? m_clipRect.height : m_clipRect.width) = pixels;
    if (!(pixels > 0.0)) pixels = 0.0;
    CViewExpr e;
    // Kept as a factor of the total scale like setScaledValue does, but inline, because here the
    // clamp and the root's snap follow the multiplication.
    constant(e, pixels / getTotalScale());
    e.append(OP_REF);
    e.append(m_scaleIds[0]);
    e.append(OP_MUL);
    appendClampRound(e, vertical, true, true);
    m_sizeMode[vertical] = kFixed;
    install(kAxes[vertical].size, e);
}

// Ratios outside 0 to 1 are clamped, and a ratio of 1 leaves the multiplication out.
void CViewArea::setSizeRatio(bool vertical, double ratio)
{
    CViewExpr e;
    appendOfferedPart(e, vertical, CN::clamp01(ratio), false);
    appendClampRound(e, vertical, false, true);
    m_sizeMode[vertical] = kRatio;
    install(kAxes[vertical].size, e);
}

void CViewArea::setMinBalanced(bool vertical)
{
    CViewExpr e;  // without a parent: empty, the value keeps what it has
    if (m_parent) appendBalancedShare(e, vertical);
    m_minMode[vertical] = kBalanced;
    install(kAxes[vertical].min, e);
}

// Limits are installed without clamping or rounding of their own: they are the operands of the
// clamp that the size expressions end with.
void CViewArea::setMinCompact(bool vertical)
{
    CViewExpr e;
    appendContentSize(e, vertical);
    m_minMode[vertical] = kCompact;
    install(kAxes[vertical].min, e);
}

void CViewArea::setMinFixed(bool vertical, double pixels)
{
    m_minMode[vertical] = kFixed;
    setScaledValue(kAxes[vertical].min, true, true, pixels > 0.0 ? pixels : 0.0);
}

// Unlike setSizeRatio, this multiplies even by a ratio of 1.
void CViewArea::setMinRatio(bool vertical, double ratio)
{
    CViewExpr e;
    appendOfferedPart(e, vertical, CN::clamp01(ratio), true);
    m_minMode[vertical] = kRatio;
    install(kAxes[vertical].min, e);
}

void CViewArea::setMaxFixed(bool vertical, double pixels)
{
    m_maxMode[vertical] = kFixed;
    setScaledValue(kAxes[vertical].max, true, true, pixels > 0.0 ? pixels : 0.0);
}

void CViewArea::setMaxRatio(bool vertical, double ratio)
{
    CViewExpr e;
    appendOfferedPart(e, vertical, CN::clamp01(ratio), true);
    m_maxMode[vertical] = kRatio;
    install(kAxes[vertical].max, e);
}

// --- Scrolling, spread, scale --------------------------------------------------------------

void CViewArea::setOffset(bool vertical, double offset)
{
    // The offset is a fraction of the content size, not pixels: update() moves the content back by
    // offset times that size. No range is enforced here.
    if (m_scrollable) m_store->setConstant(m_ids[kAxes[vertical].offset], offset);
}

void CViewArea::setOffsetX(double offset)
{
    setOffset(false, offset);
}

void CViewArea::setOffsetY(double offset)
{
    setOffset(true, offset);
}

void CViewArea::setRatio(bool vertical, double ratio)
{
    if (!m_scrollable) return;
    // The ratio is viewport size over content size and update() divides by it, so it is held at or
    // above the minimum. NaN fails the comparison and gives the minimum too.
    const double lowest = m_minRatio[vertical];
    m_store->setConstant(m_ids[kAxes[vertical].ratio], ratio > lowest ? ratio : lowest);
}

void CViewArea::setRatioX(double ratio)
{
    setRatio(false, ratio);
}

void CViewArea::setRatioY(double ratio)
{
    setRatio(true, ratio);
}

// The minimum stays between 0.0001 and 1, which keeps a zero ratio out of setRatio. It applies to
// later setRatio calls; the current ratio is not adjusted.
void CViewArea::setMinRatioX(double ratio)
{
    const double r = CN::clamp01(ratio);
    m_minRatio[0] = r > 0.0001 ? r : 0.0001;
}

void CViewArea::setMinRatioY(double ratio)
{
    const double r = CN::clamp01(ratio);
    m_minRatio[1] = r > 0.0001 ? r : 0.0001;
}

void CViewArea::setSpread(int32_t side, double pixels)
{
    // Stored without the scale and multiplied by it again in update(), so the spread follows scale
    // changes. The sides are numbered 0 bottom, 1 left, 2 right, 3 top.
    m_spread[side] = pixels / getTotalScale();
    m_store->queueAreaUpdate(this);
}

void CViewArea::setScale(double totalScale, double backingScale)
{
    // A scale of zero or an infinite one would turn every later pixel setter into garbage.
    if (!(totalScale > 0.0) || !(backingScale > 0.0) || std::isinf(totalScale) || std::isinf(backingScale))
        return;
    // The window writes the block first; keeping it equal here means attribute handlers,
    // which read the block, and setters, which read the nodes, never disagree.
    if (m_scaleBlock) {
        m_scaleBlock[kBackingScale] = backingScale;
        m_scaleBlock[kBackingScaleInv] = 1.0 / backingScale;
        m_scaleBlock[kTotalScale] = totalScale;
        m_scaleBlock[kTotalScaleInv] = 1.0 / totalScale;
    }
    // A tree shares these nodes, so a call on one area rescales the expressions of the whole tree,
    // with no setter having to run again.
    m_store->setConstant(m_scaleIds[0], totalScale);
    m_store->setConstant(m_scaleIds[1], backingScale);
}

// --- Rows, batches ------------------------------------------------------------------------

void CViewArea::releaseRowNodes()
{
    // Rows hold nodes of their own beside the area's values; a negative id marks one without a
    // node.
    for (const Row& row : m_rows)
        for (int32_t id : row.ids)
            if (id >= 0) m_store->freeNode(id);
    m_rows.clear();
}

// Remembers the area's place in the batch, so that leaveBatch can empty the slot without a search.
// The slots of a batch must therefore keep their numbers while it is drained.
void CViewArea::joinBatch(CViewLayoutQueues::List list, CViewAreaList* batch, int32_t slot)
{
    m_batch[list] = batch;
    m_batchSlot[list] = slot;
}

void CViewArea::leaveBatch(CViewLayoutQueues::List list)
{
    if (CViewAreaList* batch = m_batch[list]) {
        batch->removeAt(m_batchSlot[list]);
        m_batch[list] = nullptr;
    }
}

void CViewArea::leaveAreaUpdateBatch()
{
    leaveBatch(CViewLayoutQueues::kAreaUpdateList);
}

// --- Drain --------------------------------------------------------------------------------

namespace {

// Gives each area in a batch taken from the store its way back to its slot. Slots may be empty.
void markBatch(CViewAreaList* batch, CViewLayoutQueues::List list, void (CViewArea::*join)(CViewLayoutQueues::List, CViewAreaList*, int32_t))
{
    for (int32_t s = 0; s < batch->slotCount(); ++s)
        if (CViewArea* a = batch->at(s)) (a->*join)(list, batch, s);
}

}  // namespace

CError* CViewArea::processUpdates()
{
    CError* error = processUpdateQueues();
    return error ? QEL_PASS(error, CString::empty()) : nullptr;
}

CError* CViewArea::processUpdateQueues()
{
    return drain(m_store);
}

CError* CViewArea::drain(CViewLayoutQueues* store)
{
    using Q = CViewLayoutQueues;
    // Hooks that keep queuing each other's work would otherwise nest until the stack runs
    // out. What is still queued waits for the next update.
    if (store->m_drainDepth >= kMaxDrainRounds) {
        char line[96];
        std::snprintf(line, sizeof line, "Layout updates did not settle after %i rounds", int(kMaxDrainRounds));
        CConsole::print(line);
        return nullptr;
    }
    // Constants not yet installed live only inside a pass or a setter: none at this point.
    if (store->m_drainDepth == 0 && store->m_addedSinceSweep >= Q::kReclaimStep) store->reclaimConstants();
    // Lowers the depth again on each way out, including the error returns, so that a failed drain
    // does not use up rounds of the next one.
    struct Depth {
        CViewLayoutQueues* q;
        explicit Depth(CViewLayoutQueues* s) : q(s) { ++q->m_drainDepth; }
        ~Depth() { --q->m_drainDepth; }
    } depth(store);

    // Areas still in a batch when an owner fails are dropped from it.
    auto drop = [](CViewAreaList* batch, Q::List list) {
        // The batch is about to be released, so the areas must forget it, or a later leaveBatch
        // would reach into released memory.
        for (int32_t s = 0; s < batch->slotCount(); ++s)
            if (CViewArea* a = batch->at(s)) a->m_batch[list] = nullptr;
        Q::releaseList(batch);
    };

    // The batch is detached from the store before it is walked.
    if (CViewAreaList* batch = store->takeList(Q::kLayoutList)) {
        markBatch(batch, Q::kLayoutList, &CViewArea::joinBatch);
        for (int32_t s; (s = batch->lastSlot()) >= 0;) {
            CViewArea* a = batch->at(s);
            // Left before layout() runs, so each round empties a slot and the loop comes to an
            // end.
            a->leaveBatch(Q::kLayoutList);
            a->layout();
        }
        Q::releaseList(batch);
    }

    if (CViewAreaList* batch = store->takeList(Q::kAreaUpdateList)) {
        markBatch(batch, Q::kAreaUpdateList, &CViewArea::joinBatch);
        // The first slot is looked up anew each time, because update() empties its own slot and
        // may also update waiting ancestors, which empties theirs.
        for (int32_t s; (s = batch->firstSlot()) >= 0;) {
            if (CError* error = update(batch->at(s))) {
                drop(batch, Q::kAreaUpdateList);
                return QEL_PASS(error, CString::empty());
            }
        }
        Q::releaseList(batch);
        // Owners queued more area updates while handling theirs. The nested round settles these
        // first and then runs the post-layout hooks, which is why this one returns without
        // reaching them.
        if (store->hasPending(Q::kAreaUpdateList)) {
            CError* error = drain(store);
            return error ? QEL_PASS(error, CString::empty()) : nullptr;
        }
    }

    if (CViewAreaList* batch = store->takeList(Q::kPostLayoutList)) {
        markBatch(batch, Q::kPostLayoutList, &CViewArea::joinBatch);
        for (int32_t s; (s = batch->lastSlot()) >= 0;) {
            CViewArea* a = batch->at(s);
            a->leaveBatch(Q::kPostLayoutList);
            // An area without an owner just leaves the batch.
            CError* error = a->m_owner ? a->m_owner->handlePostLayout() : nullptr;
            if (error) {
                drop(batch, Q::kPostLayoutList);
                return QEL_PASS(error, CString::empty());
            }
        }
        Q::releaseList(batch);
        // Hooks may have queued anything, so a full round follows. It ends when a round finds no
        // post-layout work; the depth limit stops hooks that keep queuing.
        CError* error = drain(store);
        return error ? QEL_PASS(error, CString::empty()) : nullptr;
    }
    return nullptr;
}

// --- Area update --------------------------------------------------------------------------

CError* CViewArea::updatePosition(CViewArea* area)
{
    return area ? update(area) : nullptr;
}

// Computes the clip rectangle (the visible viewport) and the total rectangle (the whole content)
// from the laid-out values, bounds the clip by ancestors, and tells the owner if either changed or
// an update was forced.
CError* CViewArea::update(CViewArea* a)
{
    // Leaving first also keeps the ancestor walk below from updating this area a second time.
    a->leaveBatch(CViewLayoutQueues::kAreaUpdateList);
    // A hidden area's owner gets empty rectangles on each update, without a comparison with the
    // last ones.
    if (!a->m_effectiveVisible) {
        a->m_totalRect = CViewRect();
        CError* error = a->m_owner ? a->m_owner->handleViewAreaUpdate(CViewRect(), CViewRect()) : nullptr;
        return error ? QEL_PASS(error, CString::empty()) : nullptr;
    }

    const double x = a->getValue(kX), y = a->getValue(kY), w = a->getValue(kWidth), h = a->getValue(kHeight);
    double vw = w, vh = h, cw = w, ch = h, cx = x, cy = y;
    // The viewport is the size less the scrollers' room, and the content is the viewport divided
    // by the ratio. A width of 212 with a 12 pixel scroller, ratio 0.25 and offset 0.5 gives a
    // viewport of 200 and content 800 wide, starting 400 to the left of x.
    if (a->m_scrollable) {
        vw = w - a->getValue(kScrollerWidth);
        vh = h - a->getValue(kScrollerHeight);
        cw = vw / a->getValue(kRatioX);
        ch = vh / a->getValue(kRatioY);
        cx = x - a->getValue(kOffsetX) * cw;
        cy = y - a->getValue(kOffsetY) * ch;
    }

    const double s = a->getTotalScale();
    // Each side is rounded by itself to whole pixels: a spread of 3 at scale 1.5 is 4.5 and
    // becomes 5.
    const double sB = roundHalfAway(a->m_spread[0] * s), sL = roundHalfAway(a->m_spread[1] * s);
    const double sR = roundHalfAway(a->m_spread[2] * s), sT = roundHalfAway(a->m_spread[3] * s);
    auto grow = [&](CViewRect& r) {
        // An empty rectangle stays empty, so a spread cannot make a collapsed area visible.
        if (r.isEmpty()) return;
        r.x -= sL;
        r.y -= sT;
        r.width += sL + sR;
        r.height += sT + sB;
    };
    CViewRect clip{x, y, vw, vh};
    grow(clip);
    CViewRect total{cx, cy, cw, ch};
    grow(total);

    CError* error = nullptr;
    // Only the clip rectangle is bounded; the total rectangle keeps its full extent for scrolling.
    if (a->m_unclipLevel == -1)
        error = a->clipToScrollAncestors(clip);
    else if (a->m_unclipLevel == -2)
        error = a->clipToWindow(clip);
    else
        error = a->clipToAncestors(clip, a->m_unclipLevel);
    if (error) return QEL_PASS(error, CString::empty());

    const CViewRect& oc = a->m_clipRect;
    const CViewRect& ot = a->m_totalRect;
    const bool changed = CN::differs(clip.x, oc.x) || CN::differs(clip.y, oc.y) || CN::differs(clip.width, oc.width) ||
                         CN::differs(clip.height, oc.height) || CN::differs(total.x, ot.x) || CN::differs(total.y, ot.y) ||
                         CN::differs(total.width, ot.width) || CN::differs(total.height, ot.height);
    if (!changed && !a->m_updateForced) return nullptr;
    // Rectangles and flag are settled before the owner is called: its handler reads the new
    // rectangles from this area, and a forceUpdate() made inside the handler is not wiped out
    // afterwards.
    a->m_clipRect = clip;
    a->m_totalRect = total;
    a->m_updateForced = false;
    if (a->m_owner) {
        if (CError* e = a->m_owner->handleViewAreaUpdate(total, clip)) return QEL_PASS(e, CString::empty());
    }
    a->m_store->queueRedraw(a);
    return nullptr;
}

// The window bounds everything; a root that still waits in a drain batch is brought up to
// date first, as parents are on the ancestor walk.
CError* CViewArea::clipToWindow(CViewRect& r)
{
    if (r.isEmpty()) return nullptr;
    if (m_root != this && m_root->m_batch[CViewLayoutQueues::kAreaUpdateList]) {
        if (CError* error = update(m_root)) return QEL_PASS(error, CString::empty());
    }
    const CViewRect& window = m_root->m_clipRect;
    // An empty window hides everything in it, so this case is handled apart from the intersection.
    if (window.isEmpty())
        r = CViewRect();
    else
        r.intersect(window);
    return nullptr;
}

namespace {

// One clipping ancestor P of E: a scroller is bounded by P's viewport with the scrollers'
// room; anything else by P's content box (its whole total rectangle for an overlay), then
// by P's clip rectangle.
void clipByParent(CViewRect& r, const CViewArea* e, const CViewArea* p)
{
    CViewRect bound;
    if (e->isScrollChild() && p->isScrollable()) {
        // The clip rectangle of P leaves out the scrollers' room, where the scroller itself sits,
        // so that room is added back: a viewport of 200 and a scroller of 12 bound it at 212.
        bound = p->getClipRect();
        bound.width += p->getValue(CViewArea::kScrollerWidth);
        bound.height += p->getValue(CViewArea::kScrollerHeight);
    } else {
        if (r.isEmpty()) return;
        CViewRect box = p->getTotalRect();
        // The inner borders hold ordinary children back from the edges; an overlay may cover them.
        if (e->getPlacement() != CViewArea::kOverlay) {
            const double l = p->getValue(CViewArea::kInnerLeft), t = p->getValue(CViewArea::kInnerTop);
            box.x += l;
            box.y += t;
            box.width -= l + p->getValue(CViewArea::kInnerRight);
            box.height -= t + p->getValue(CViewArea::kInnerBottom);
        }
        if (box.isEmpty()) {
            r = CViewRect();
            return;
        }
        r.intersect(box);
        bound = p->getClipRect();
    }
    if (r.isEmpty()) return;
    if (bound.isEmpty())
        r = CViewRect();
    else
        r.intersect(bound);
}

}  // namespace

CError* CViewArea::clipToAncestors(CViewRect& r, int32_t level)
{
    // `level` counts down by one per ancestor and clipping starts once it is 0. Starting at 1, the
    // parent is passed over and the grandparent is the first to clip.
    for (CViewArea* e = this;; --level) {
        // A window overlay on the way, this area included, ends the walk: from there on only the
        // window bounds the rectangle, whatever the level.
        if (e->m_placement == kWindowOverlay) return e->clipToWindow(r);
        CViewArea* p = e->m_parent;
        if (!p) return nullptr;
        // The parent's rectangles are read next, so one still waiting in the current drain is
        // updated first. Its own walk does the same further up.
        if (p->m_batch[CViewLayoutQueues::kAreaUpdateList]) {
            if (CError* error = update(p)) return QEL_PASS(error, CString::empty());
        }
        if (!p->m_effectiveVisible) {
            if (level <= 0) r = CViewRect();
            return nullptr;
        }
        if (level <= 0) clipByParent(r, e, p);
        e = p;
    }
}

CError* CViewArea::clipToScrollAncestors(CViewRect& r)
{
    // Same walk as clipToAncestors, without a level: ancestors that do not scroll are updated when
    // waiting but do not clip.
    for (CViewArea* e = this;;) {
        if (e->m_placement == kWindowOverlay) return e->clipToWindow(r);
        CViewArea* p = e->m_parent;
        if (!p) return nullptr;
        if (p->m_batch[CViewLayoutQueues::kAreaUpdateList]) {
            if (CError* error = update(p)) return QEL_PASS(error, CString::empty());
        }
        if (!p->m_effectiveVisible) return nullptr;
        if (p->m_scrollable) clipByParent(r, e, p);
        e = p;
    }
}

// --- Dump ---------------------------------------------------------------------------------

void CViewArea::dump(const CString& prefix) const
{
    // The format strings take narrow text, so the prefix is converted first.
    CString narrow;
    narrow.toNarrow(prefix);
    const char* s = narrow.cstr();
    char line[1024];
    auto v = [this](int32_t i) { return getValue(i); };
    CNumberFormat::print(line, sizeof line, "%s* COMPACT-SIZE: %.1f %.1f (AUTO %i %i)", s, v(kCompactWidth),
                         v(kCompactHeight), int(m_compactAuto[0]), int(m_compactAuto[1]));
    CConsole::print(line);
    // Prints the laid-out position and size, not the clip rectangle stored by update(). The border
    // lines below go top, right, bottom, left.
    CNumberFormat::print(line, sizeof line, "%s* CLIP-AREA: %.1f %.1f %.1f %.1f", s, v(kX), v(kY), v(kWidth),
                         v(kHeight));
    CConsole::print(line);
    CNumberFormat::print(line, sizeof line, "%s* INNER-BORDER: %.1f %.1f %.1f %.1f", s, v(kInnerTop), v(kInnerRight),
                         v(kInnerBottom), v(kInnerLeft));
    CConsole::print(line);
    CNumberFormat::print(line, sizeof line, "%s* OUTER-BORDER: %.1f %.1f %.1f %.1f", s, v(kOuterTop), v(kOuterRight),
                         v(kOuterBottom), v(kOuterLeft));
    CConsole::print(line);
    CNumberFormat::print(line, sizeof line, "%s* PLACEMENT: %.1f %.1f %.1f %.1f | %.1f %.1f", s, v(kPlacementX),
                         v(kPlacementY), v(kPlacementWidth), v(kPlacementHeight), v(kAvailableWidth),
                         v(kAvailableHeight));
    CConsole::print(line);
}

}  // namespace qel
