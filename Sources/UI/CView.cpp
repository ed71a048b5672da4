/*
 * Gives a view its color table, regions and links to its root and parent, and keeps its
 * rectangles, scroll ratios and gradient in step with layout and time. `init` prepares that state,
 * and a root view starts the area update once its children are initialized; new rectangles then
 * arrive in `handleViewAreaUpdate`. The root owns the render tile grid, which the other views
 * reach through `m_rootView`. Color tables are reference counted because views can share one, and
 * `detach` gives the reference back. Attribute and event names reach their methods through
 * `registerHandlers`.
 */
#include "UI/CView.h"

#include <cmath>
#include <new>

#include "Core/CConsole.h"
#include "Core/CMemPool.h"
#include "Other/CImageSet.h"
#include "UI/CDynamicPalette.h"
#include "UI/CFileDialog.h"
#include "UI/CRenderTileGrid.h"
#include "UI/CViewColors.h"
#include "UI/CViewNumbers.h"
#include "UI/CViewRegion.h"
#include "UI/CWindowRenderer.h"
#include "UI/CWindowSharedData.h"
#include "UI/Resources/CImageSetObject.h"

namespace qel {

namespace {

using CN = CViewNumbers;

}  // namespace

CView::~CView()
{
    // Regions go back to `CMemPool`, while the grid, created with `new`, is deleted. The grid
    // pointer is null in a view that never was a root, and deleting null does nothing.
    for (CViewRegion* r : m_regions) CMemPool::free(r);
    m_regions.clear();
    delete m_renderTileGrid;
    // A view that was never detached still gives its table back.
    releaseColors();
}

// Clearing the pointer makes a second call harmless, which the destructor needs after `detach` has
// already released the table. Resetting the flag lets a later `init` choose between sharing and
// owning again.
void CView::releaseColors()
{
    if (m_colors) m_colors->release();
    m_colors = nullptr;
    m_sharesColors = false;
}

// ---- Set-up --------------------------------------------------------------------------------

CError* CView::init()
{
    if (CError* e = CViewBaseCtlEvents::init()) return QEL_PASS(e, getFullName());
    const bool isRoot = getParentView() == nullptr;
    if (isRoot) {
        // Drops the grid of an earlier `init`, so running it again doesn't leak one.
        delete m_renderTileGrid;
        m_renderTileGrid = new CRenderTileGrid();
        if (!m_renderTileGrid)
            return QEL_ERROR(nullptr, getFullName(), "@qelstr_CView_init_NoMemory Out of memory creating the view.");
    }
    if (CError* e = findObjectChecked(&m_windowSharedData, "ui.window-shared-data")) return QEL_PASS(e, getFullName());
    m_autoRatioX = getAttrBool("is-auto-ratio-x");
    m_autoRatioY = getAttrBool("is-auto-ratio-y");
    m_debugArea = false;

    // Gives back the table of an earlier `init` before `m_colors` is overwritten; otherwise its
    // reference would be lost.
    releaseColors();
    const CString& sharedPath = getAttrString("shared-color");
    if (!isRoot && !sharedPath.isEmpty()) {
        auto* owner = dynamic_cast<CView*>(findObject(sharedPath));
        // The view named by "shared-color" must already have its table, so it has to be
        // initialized before the views that share it.
        if (!owner || !owner->m_colors)
            return QEL_ERROR(nullptr, getFullName(), "@qelstr_CView_init_NoSharedColor Unable to find shared color.");
        // A reference, not a borrowed pointer: the owner may go first.
        m_colors = owner->m_colors;
        // Balanced by the `release` in `releaseColors`.
        m_colors->retain();
        m_sharesColors = true;
    } else {
        m_colors = new CViewColors(getFullName());
        if (!m_colors) return QEL_ERROR(nullptr, getFullName(), "@qelstr_CView_init_NoMemory Out of memory creating the view.");
    }
    const CString& disabled = getAttrString("disabled-color");
    if (!disabled.isEmpty()) m_colors->setDisabledNames(disabled);

    m_rootView = dynamic_cast<CView*>(getRootView());
    if (!m_rootView) return QEL_ERROR(nullptr, getFullName(), "@qelstr_CView_init_NoRootView Unable to find root view.");
    if (isRoot) {
        CDynamicPalette* palette = nullptr;
        if (CError* e = findObjectChecked(&palette, "ui.palette")) return QEL_PASS(e, getFullName());
        m_colors->setPalette(palette);
        // The palette's event arrives at `onDynamicPaletteUpdated` under the same name. Only a
        // root view connects to the palette here; other tables are linked to the root's table
        // further down.
        listenObject(palette->getFullName(), "dynamic-palette-updated", "dynamic-palette-updated");
        m_windowDraggable = getAttrBool("is-window-draggable");
        m_parentView = nullptr;
    } else {
        m_parentView = dynamic_cast<CView*>(owner());
        if (!m_parentView)
            return QEL_ERROR(nullptr, getFullName(), "@qelstr_CView_init_NoSectorMap Unable to find sector map.");
    }

    for (CViewRegion* r : m_regions) CMemPool::free(r);
    m_regions.clear();
    // The regions must get exactly the indices 0 and 1, which is why the list is emptied first.
    // `||` evaluates from left to right, so region 0 is added before region 1.
    if (addRegion() != 0 || addRegion() != 1)
        return QEL_ERROR(nullptr, getFullName(), "@qelstr_CView_init_NoMemory Out of memory creating the view.");

    // A view that shares a table leaves its path, state and slots alone, since changing them would
    // also recolor the owner. `attrColor` follows the same rule.
    if (!m_sharesColors) {
        m_colors->setRootColors(m_rootView->m_colors);
        m_colors->setColorPath("Panel");
        const CViewStateData* states = getStateData();
        m_colors->selectState(states ? states->current.colorState : CString::empty());
        const CString& slots = getAttrString("color-slots");
        if (!slots.isEmpty()) {
            CStringArray paths;
            slots.split('|', paths, false, true);
            // A slot's index is its position in the list, and "." stands for an empty path:
            // "A|.|B" sets slot 0 to "A", slot 1 to empty and slot 2 to "B".
            for (int i = 0; i < paths.count(); ++i) m_colors->setSlotPath(i, paths[i] == "." ? CString() : paths[i]);
        }
    }
    return nullptr;
}

CError* CView::initAttrs()
{
    if (CError* e = CViewBase::initAttrs()) return QEL_PASS(e, getFullName());
    // Runs after the base has processed the attributes, so the post-layout step sees their values.
    if (CError* e = handlePostLayout()) return QEL_PASS(e, getFullName());
    return nullptr;
}

CError* CView::initChilds()
{
    if (CError* e = CViewBase::initChilds()) return QEL_PASS(e, getFullName());
    if (!m_parentView) {
        // The root computes areas after the base has initialized the children, and "content-ready"
        // follows the first area update. Swapping the two would announce content that has no
        // rectangles yet.
        if (CError* e = updateViewArea()) return QEL_PASS(e, getFullName());
        if (CWindowRenderer* window = getWindow())
            if (CError* e = window->runEvent("content-ready")) return QEL_PASS(e, getFullName());
    }
    if (CError* e = sendEvent("view-ready")) return QEL_PASS(e, getFullName());
    return nullptr;
}

void CView::detach()
{
    // A file dialog this view asked for (its window closes) would take an answer that nothing
    // is left to carry out: it ends with the view.
    CFileDialog::closeRequester(this);
    releaseColors();
    // `m_clipRect` is the rectangle last handed to the grid by `handleViewAreaUpdate`, so it tells
    // the grid where to remove the view. The base detach comes last because the steps before it
    // still use the area, the root and the owner.
    if (getArea() && m_rootView && m_rootView->m_renderTileGrid) m_rootView->m_renderTileGrid->removeView(this, m_clipRect);
    // A popup's root view hangs under a view of the window that opened it: its window is
    // no longer open for its tag once it goes.
    if (!m_parentView)
        if (auto* opener = dynamic_cast<CView*>(owner()))
            if (CView* top = opener->getMainRootView()) CError::report(top->forgetPopupWindowsOf(getFullName()));
    CViewBase::detach();
}

// Removes entries that name the window root itself or something below it. The added dot keeps
// siblings apart: for "a.b", both "a.b" and "a.b.c" go, but "a.bc" stays.
CError* CView::forgetPopupWindowsOf(const CString& windowRoot)
{
    CString prefix(windowRoot);
    prefix.appendChar('.');
    for (auto* node = m_popupWindows.first(); node;) {
        // The successor is fetched first because the current node may be freed below.
        auto* next = CMap<CString, CString>::next(node);
        const CString& name = node->value;
        if (name == windowRoot || (name.length() > prefix.length() && CString::substring(name, 0, prefix.length()) == prefix))
            m_popupWindows.removeAndFree(node);
        node = next;
    }
    return nullptr;
}

// ---- Layout reactions ------------------------------------------------------------------------

void CView::invalidateChild(const CViewRect&, CViewBasePlacement* child)
{
    // The grid gets this view's own total rectangle, not the one passed in, and null for a child
    // that isn't a `CView`.
    if (m_rootView && m_rootView->m_renderTileGrid)
        m_rootView->m_renderTileGrid->invalidateView(m_totalRect, dynamic_cast<CView*>(child));
}

CError* CView::updateMouseOver()
{
    // Areas are brought up to date first, so the hit test below works on current rectangles. The
    // view becomes the mouse's top view only if it is the one found under the cursor.
    if (CError* e = updateViewArea()) return QEL_PASS(e, getFullName());
    if (!m_windowSharedData) return nullptr;
    const CHIDInfo& hid = m_windowSharedData->getHIDInfo();
    if (m_windowSharedData->findViewAt(hid.cursorX, hid.cursorY, getWindow(), false, false) != this) return nullptr;
    if (CError* e = m_windowSharedData->setMouseTopView(this)) return QEL_PASS(e, getFullName());
    return nullptr;
}

double CView::getCurrentTime()
{
    return m_windowSharedData ? m_windowSharedData->getCurrentTime() : 0.0;
}

// The order matters: the grid move and the `changed` test need the old rectangles, so both come
// before the members are overwritten. Everything after that, including the event, the ratios and
// the scroller, works with the new ones.
CError* CView::handleViewAreaUpdate(const CViewRect& total, const CViewRect& clip)
{
    if (CError* e = CViewAreaUpdateHandler::handleViewAreaUpdate(total, clip)) return QEL_PASS(e, getFullName());
    updateRegionsFromRects(total, clip);
    if (m_rootView && m_rootView->m_renderTileGrid) m_rootView->m_renderTileGrid->moveView(this, m_clipRect, clip);
    const bool changed = CN::differs(clip.x, m_clipRect.x) || CN::differs(clip.y, m_clipRect.y) ||
                         CN::differs(clip.width, m_clipRect.width) || CN::differs(clip.height, m_clipRect.height) ||
                         CN::differs(total.x, m_totalRect.x) || CN::differs(total.y, m_totalRect.y) ||
                         CN::differs(total.width, m_totalRect.width) || CN::differs(total.height, m_totalRect.height);
    m_clipRect = clip;
    m_totalRect = total;
    // A root runs this window event on each area update, even when `changed` is false.
    if (!m_parentView)
        if (CWindowRenderer* window = getWindow())
            if (CError* e = window->runEvent("update-window-bounds")) return QEL_PASS(e, getFullName());
    // Sent only after a listener has asked through "request-view-area-updates", and only if a
    // rectangle really changed.
    if (changed && m_wantsViewAreaUpdates)
        if (CError* e = sendEvent("view-area-update")) return QEL_PASS(e, getFullName());
    if (isScrollable()) {
        // Ratios and offsets are set before `updateScroller`, so the scroller is updated with the
        // new values.
        if (m_autoRatioX)
            if (CError* e = applyAutoRatio(false)) return QEL_PASS(e, getFullName());
        if (m_autoRatioY)
            if (CError* e = applyAutoRatio(true)) return QEL_PASS(e, getFullName());
        if (CError* e = updateScroller()) return QEL_PASS(e, getFullName());
    }
    return nullptr;
}

// The ratio is the visible share of the content. A clip height of 300 with a compact height of 400
// gives 0.75, and an offset above 0.25 is pulled back to 0.25 so the view doesn't scroll past the
// end.
CError* CView::applyAutoRatio(bool vertical)
{
    const double compact = getArea()->getValue(vertical ? CViewArea::kCompactHeight : CViewArea::kCompactWidth);
    // Content smaller than 1 counts as fully visible, which also avoids dividing by zero.
    double ratio = compact < 1.0 ? 1.0 : (vertical ? m_clipRect.height : m_clipRect.width) / compact;
    ratio = CN::clamp01(ratio);
    // Treats a tiny overflow as none: 398 of 400 is 0.995 and becomes 1, which also limits the
    // offset to 0.
    if (ratio > 0.99) ratio = 1.0;
    if (CError* e = setAttrDouble(vertical ? "ratio-y" : "ratio-x", ratio)) return QEL_PASS(e, getFullName());
    const char* offsetName = vertical ? "offset-y" : "offset-x";
    if (getAttrDouble(offsetName) > 1.0 - ratio)
        if (CError* e = setAttrDouble(offsetName, 1.0 - ratio)) return QEL_PASS(e, getFullName());
    return nullptr;
}

// ---- Attributes ------------------------------------------------------------------------------

CError* CView::attrColor(CAttrValue& value)
{
    if (m_colors && !m_sharesColors) m_colors->setColorPath(value.getString());
    invalidate();
    return nullptr;
}

CError* CView::attrDebugArea(CAttrValue& value)
{
    const bool on = value.getBool();
    if (on == m_debugArea) return nullptr;
    m_debugArea = on;
    invalidate();
    return nullptr;
}

CError* CView::attrImageSet(CAttrValue&)
{
    CImageSetObject* object = nullptr;
    if (CError* e = findObjectByAttr(&object, "image-set", false)) return QEL_PASS(e, getFullName());
    // Without an image set object the pointer is cleared, so the view doesn't keep the previous
    // set.
    m_imageSet = object ? object->imageSet() : nullptr;
    invalidate();
    return nullptr;
}

CError* CView::attrImageSetRange(CAttrValue&)
{
    if (CError* e = handlePostLayout()) return QEL_PASS(e, getFullName());
    invalidate();
    return nullptr;
}

// A value that can't be read as a bool counts as off. An unchanged state returns early, so the
// children aren't visited again; a change is passed to each child view, whose own handler passes
// it further down.
CError* CView::attrIsGradientAnimated(CAttrValue& value)
{
    bool ok = false;
    const bool on = value.getBool(&ok);
    if (!ok) {
        if (!m_gradientAnimated) return nullptr;
        m_gradientAnimated = false;
    } else {
        if (on == m_gradientAnimated) return nullptr;
        m_gradientAnimated = on;
        if (on) {
            // Phases are measured from this moment, so each start begins at phase 0. Without a
            // window name there is nothing to listen to, and no ticks are requested.
            m_gradientStart = getCurrentTime();
            const CString window = windowName();
            if (!window.isEmpty()) listenObject(window, "render", "gradient-timer");
        }
    }
    // Switching off leaves the listening to the next tick, which returns the phase to 0.
    for (int i = 0; i < childCount(); ++i) {
        auto* child = dynamic_cast<CView*>(childAt(i));
        if (!child) continue;
        if (CError* e = child->setAttrInt("is-gradient-animated", m_gradientAnimated ? 1 : 0))
            return QEL_PASS(e, getFullName());
    }
    return nullptr;
}

// ---- Events ----------------------------------------------------------------------------------

CError* CView::onDynamicPaletteUpdated()
{
    if (m_colors) m_colors->markDirty();
    invalidate();
    return nullptr;
}

CError* CView::onGradientTimer()
{
    if (m_colors) {
        if (m_gradientAnimated) {
            // At the start the sine is -1 and the phase 0. It rises to 1 after about 0.49 units of
            // `getCurrentTime` and is back at 0 after about 0.99, since a full turn takes 2 * pi *
            // pi / 20.
            const double phase = 0.5 + 0.5 * std::sin((getCurrentTime() - m_gradientStart) * 20.0 / M_PI - M_PI / 2.0);
            if (CN::differs(phase, m_colors->getGradientPhase())) m_colors->setGradientPhase(phase);
        } else {
            if (m_colors->getGradientPhase() != 0.0) m_colors->setGradientPhase(0.0);
        }
    }
    // The last tick after switching off: the phase has been reset above, the listening ends here,
    // and the redraw below shows the resting gradient.
    if (!m_gradientAnimated) unlistenObject(windowName(), "render");
    invalidate();
    return nullptr;
}

CError* CView::onDropFiles(CAttrMap&)
{
    return nullptr;
}

CError* CView::onPopupClosed()
{
    return nullptr;
}

CError* CView::onRequestViewAreaUpdates()
{
    // Only sets the flag that `handleViewAreaUpdate` checks. The current rectangles aren't
    // reported, so the first event comes with the next change.
    m_wantsViewAreaUpdates = true;
    return nullptr;
}

// ---- Drawing defaults ------------------------------------------------------------------------

void CView::draw(CRenderJob&) {}

bool CView::prepareDraw()
{
    return true;
}

// ---- Registration ----------------------------------------------------------------------------

void CView::registerHandlers(CClassInfo* info)
{
    CViewBaseCtlEvents::registerHandlers(info);
    QEL_VIEW_ATTR_HANDLER(info, "color", CView, attrColor);
    QEL_VIEW_ATTR_HANDLER(info, "debug-area", CView, attrDebugArea);
    QEL_VIEW_ATTR_HANDLER(info, "image-set", CView, attrImageSet);
    QEL_VIEW_ATTR_HANDLER(info, "image-set-range", CView, attrImageSetRange);
    QEL_VIEW_ATTR_HANDLER(info, "is-gradient-animated", CView, attrIsGradientAnimated);
    QEL_VIEW_EVENT_HANDLER(info, "close-window", CView, onCloseWindow);
    QEL_VIEW_EVENT_HANDLER_PARAMS(info, "drop-files", CView, onDropFiles);
    QEL_VIEW_EVENT_HANDLER(info, "dynamic-palette-updated", CView, onDynamicPaletteUpdated);
    // The name must match the one `attrIsGradientAnimated` passes to `listenObject`, where the
    // window's "render" event is delivered as "gradient-timer".
    QEL_VIEW_EVENT_HANDLER(info, "gradient-timer", CView, onGradientTimer);
    QEL_VIEW_EVENT_HANDLER(info, "minimize-window", CView, onMinimizeWindow);
    QEL_VIEW_EVENT_HANDLER_PARAMS(info, "pre-close-window", CView, onPreCloseWindow);
    QEL_VIEW_EVENT_HANDLER(info, "popup-closed", CView, onPopupClosed);
    QEL_VIEW_EVENT_HANDLER_PARAMS(info, "popup-created", CView, onPopupCreated);
    QEL_VIEW_EVENT_HANDLER_PARAMS(info, "popup-toggle", CView, onPopupToggle);
    QEL_VIEW_EVENT_HANDLER_PARAMS(info, "popup-result", CView, onPopupResult);
    QEL_VIEW_EVENT_HANDLER(info, "request-view-area-updates", CView, onRequestViewAreaUpdates);
}

double CView::totalScale() const
{
    // A view without an area counts as unscaled.
    return getArea() ? getArea()->getTotalScale() : 1.0;
}

double CView::backingScale() const
{
    // The backing scale is read from the root's area. Before `init` has found the root, the view
    // uses its own area, or 1.0 if it has none.
    const CView* root = m_rootView ? m_rootView : this;
    return root->getArea() ? root->getArea()->getBackingScale() : 1.0;
}

}  // namespace qel
