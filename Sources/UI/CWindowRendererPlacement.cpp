// CWindowRenderer's placement on the screen: where a new window opens relative to the view
// that opened it, drop-downs that open above their opener when there is no room below,
// centring on the parent window, pulling a window back onto its screen, reading the native
// position back, and the positions stored between uses of the editor.
#include <cinttypes>
#include <cmath>
#include <cstdio>

#include "Core/CAppData.h"
#include "Core/CAttrValue.h"
#include "Core/CConsole.h"
#include "Core/QelMath.h"
#include "Platform/CX11ContentView.h"
#include "Platform/CX11Window.h"
#include "UI/CView.h"
#include "UI/CWindowRenderer.h"
#include "UI/CWindowSharedData.h"

namespace qel {

namespace {

// Room kept between a drop-down and the bottom or top of the visible screen (points).
constexpr double kScreenMargin = 50.0;

// A missing root, a missing area, or a scale that is zero, negative or NaN all give 1, so callers
// can divide by the result without checking it.
double backingOf(const CView* root)
{
    const double b = root && root->getArea() ? root->getArea()->getBackingScale() : 1.0;
    return b > 0.0 ? b : 1.0;
}

// Has the same fallback to 1 as backingOf, because this value is also used as a divisor.
double totalScaleOf(const CView* root)
{
    const double t = root && root->getArea() ? root->getArea()->getTotalScale() : 1.0;
    return t > 0.0 ? t : 1.0;
}

// The tolerance is relative, a few units in the last place: around 1000 it is about 4.4e-13. Two
// zeros are equal, but zero and a tiny non-zero value are not.
bool sameValue(double a, double b) { return std::fabs(a - b) <= (std::fabs(a) + std::fabs(b)) * 0x1p-52; }

CViewRect toViewRect(const CScreenRect& r) { return CViewRect{double(r.x), double(r.y), double(r.width), double(r.height)}; }

}  // namespace

// The total scale with the backing scale divided out: a total of 3 on a backing of 2 gives 1.5.
// Stored offsets are divided by it and multiplied by it again when read back.
double CWindowRenderer::getVisualScale() const { return totalScaleOf(m_rootView) / backingOf(m_rootView); }

// The caller's apply flag goes only with y, so whatever it sets off finds x already written. If
// writing x fails, y is left alone.
CError* CWindowRenderer::setPosition(double x, double y, bool apply)
{
    if (CError* e = setAttrDouble(CString("x"), x, false)) return QEL_PASS(e, getFullName());
    if (CError* e = setAttrDouble(CString("y"), y, apply)) return QEL_PASS(e, getFullName());
    return nullptr;
}

// ---- Opening --------------------------------------------------------------------------------------

CError* CWindowRenderer::createWindow()
{
    const CViewArea* area = m_rootView ? m_rootView->getArea() : nullptr;
    // Without an area, or with one smaller than a pixel, there is nothing to place. That counts as
    // success, and the position stays as it was.
    if (!area) return nullptr;
    const double sw = area->getTotalRect().width, sh = area->getTotalRect().height;
    if (sw < 1.0 || sh < 1.0) return nullptr;
    const CString mode = m_rootView->getAttrString("window-alignment");
    static const char* const kModes[] = {"bottom", "bottom-center", "bottom-local-center", "center",
                                         "center-overlay", "left", "right", "cursor"};
    // The mode is checked before m_position is touched, so an unknown alignment returns an error
    // and leaves the old position in place.
    bool known = false;
    for (const char* m : kModes) known |= mode.equalsCStr(m);
    if (!known)
        return QEL_ERROR(nullptr, getFullName(), "@qelstr_CWindow_createWindow_InvalidWinAlign Invalid window alignment '%1'",
                         mode);
    const double b = backingOf(m_rootView);
    // Each call starts again from the anchor. updateWindowGeometry calls this repeatedly for
    // windows with automatic alignment, and offsets added to the previous position would pile up.
    m_position[0] = m_anchor[0];
    m_position[1] = m_anchor[1];

    // This mode needs neither opener nor anchor and returns before the room check and the main
    // window's centring. Without shared data the cursor counts as (0, 0), which puts the window at
    // (5, 3).
    if (mode.equalsCStr("cursor")) {
        CWindowSharedData* shared = sharedData();
        const double px = shared ? shared->getHIDInfo().cursorX : 0.0, py = shared ? shared->getHIDInfo().cursorY : 0.0;
        m_position[0] = px + 5.0;
        m_position[1] = py + 3.0;
        if (CError* e = setPosition(m_position[0], m_position[1], false)) return QEL_PASS(e, getFullName());
        return nullptr;
    }

    const CString& openerPath = m_rootView->getAttrString("opener");
    // An empty path, or one that leads to something other than a view, leaves opener null. The
    // window then stays at the anchor whatever its alignment.
    auto* opener = openerPath.isEmpty() ? nullptr : dynamic_cast<CView*>(m_rootView->findObject(openerPath));
    if (!mode.equalsCStr("bottom") && opener) {
        const CViewRect& o = opener->getTotalRect();
        const CView* openerRoot = opener->getRootViewAsView() ? opener->getRootViewAsView() : opener;
        const CViewRect& r = openerRoot->getArea() ? openerRoot->getArea()->getTotalRect() : o;
        // Offsets from the anchor come in two parts because they are in different pixels: ax and
        // ay are measured in the opener's window, bx and by in this one. They may only be added
        // once ax and ay have been converted.
        double ax = 0, ay = 0, bx = 0, by = 0;
        if (mode.equalsCStr("bottom-center")) {
            // With a root 800 wide, an opener at x 100 and an own width of 200, ax is 300 and bx
            // is -100. At equal scales and a backing of 2, the window moves 100 points right of
            // the anchor.
            ax = r.width / 2 - o.x;
            bx = -sw / 2;
        } else if (mode.equalsCStr("bottom-local-center")) {
            ax = o.width / 2;
            bx = -sw / 2;
        } else if (mode.equalsCStr("center")) {
            ax = r.width / 2 - o.x;
            ay = r.height / 2 - (o.y + o.height);
            bx = -sw / 2;
            by = -sh / 2;
        } else if (mode.equalsCStr("center-overlay")) {
            ax = o.width / 2;
            ay = o.height / 2;
            bx = -sw / 2;
            by = -sh / 2;
        } else if (mode.equalsCStr("left")) {
            // Going back by the opener's x reaches the left edge of its root, and bx then moves
            // the window out by its whole width, so its right edge touches that root.
            ax = -o.x;
            ay = -(o.y + o.height);
            bx = -sw;
        } else if (mode.equalsCStr("right")) {
            ax = r.width - o.x;
            ay = -(o.y + o.height);
        }
        // The opener's pixels are in its window's scale.
        const double k = totalScaleOf(m_rootView) / totalScaleOf(openerRoot);
        // k turns the opener's pixels into this window's pixels, and the division by b below turns
        // the sum into points. If the opener's total scale is 2 and this one's is 1, an ax of 300
        // counts as 150.
        const double dx = ax * k + bx, dy = ay * k + by;
        if (dx != 0.0) {
            m_position[0] = m_anchor[0] + dx / b;
            if (CError* e = setAttrDouble(CString("x"), m_position[0], false)) return QEL_PASS(e, getFullName());
        }
        if (dy != 0.0) {
            m_position[1] = m_anchor[1] + dy / b;
            if (CError* e = setAttrDouble(CString("y"), m_position[1], false)) return QEL_PASS(e, getFullName());
        }
    }
    // Has to follow the offsets, because it judges the room from m_position[1]. It is called for
    // each remaining mode but acts only on "bottom" and "bottom-local-center".
    if (CError* e = placeAboveOpenerIfNoRoom()) return QEL_PASS(e, getFullName());

    // The editor inside the host's window (embedded once its view is made) stays where the host has it.
    const CAttrValue* parent = m_mainWindow && root() ? root()->findAttr("ParentWindow") : nullptr;
    // On the first opening createNativeView has not run yet, so m_embedded is still false and the
    // host's pointer has to be looked at directly.
    const bool embeds = m_embedded || (parent && parent->type() == CAttrValue::kPointer && parent->getPtr());
    if (m_mainWindow && !embeds) {
        const CScreenRect v = getMainScreenVisibleRect();
        // A main window in its own frame ignores the anchor and is centred in the visible area. On
        // a screen from 0 to 1920, a root 1600 pixels wide at backing 2 takes 800 points and lands
        // at x 560.
        m_position[0] = v.x + (v.width - sw / b) / 2;
        m_position[1] = v.y + (v.height - sh / b) / 2;
        if (CError* e = setPosition(m_position[0], m_position[1], false)) return QEL_PASS(e, getFullName());
    }
    return nullptr;
}

// Changes only y; x stays as the alignment set it. When the opener, its window or its content view
// cannot be found, the position is left alone and the call succeeds.
CError* CWindowRenderer::placeAboveOpenerIfNoRoom()
{
    // Helpers too: a keyboard under a box at the screen's bottom would hang off it.
    if ((!m_popupWindow && !m_helperWindow) || !m_rootView || !m_rootView->getArea()) return nullptr;
    const CString& mode = m_rootView->getAttrString("window-alignment");
    if (!mode.equalsCStr("bottom") && !mode.equalsCStr("bottom-local-center")) return nullptr;
    const double b = backingOf(m_rootView);
    const double w = m_rootView->getArea()->getTotalRect().width / b, h = m_rootView->getArea()->getTotalRect().height / b;
    if (w < 1.0 || h < 1.0) return nullptr;
    const CString& openerPath = m_rootView->getAttrString("opener");
    auto* opener = openerPath.isEmpty() ? nullptr : dynamic_cast<CView*>(m_rootView->findObject(openerPath));
    CWindowRenderer* openerWindow = opener ? opener->getWindow() : nullptr;
    CViewRect content, screen;
    // The room is measured on the screen showing most of the opener's window, not on the one this
    // window's own position would fall on.
    if (!openerWindow || !openerWindow->getContentAndScreenRects(&content, &screen)) return nullptr;
    // With a visible screen from 0 to 1080 the limit is 1030, so a window 200 high placed at 900
    // would end at 1100 and has to go above.
    const double limit = screen.y + screen.height - kScreenMargin;

    bool moved = false;
    double newY = 0.0;
    if (m_rootView->getAttrBool("is-manual-coords")) {
        // With manual coordinates the anchor replaces the opener's rectangle as the reference. An
        // anchor at 900 and a height of 200 give 700, so the bottom edge rests on the anchor.
        if (m_anchor[1] + h > limit) {
            newY = m_anchor[1] - h;
            moved = true;
        }
    } else {
        const CView* openerRoot = opener->getRootViewAsView() ? opener->getRootViewAsView() : opener;
        const CViewRect& o = opener->getTotalRect();
        const double rh = openerRoot->getArea() ? openerRoot->getArea()->getTotalRect().height : 0.0;
        // The opener's top is taken out of its window's total scale and brought to points with
        // this window's visual scale. A top at 600 with a total scale of 2 and a visual scale of 1
        // gives 300.
        const double oy = o.y * getVisualScale() / totalScaleOf(openerRoot);
        // No room below, or a drop-down's opener in the lower half of its window: the popup's
        // bottom edge goes on the opener's top edge.
        if (m_position[1] + h > limit || (m_popupWindow && o.y + o.height / 2 > rh / 2)) {
            // Content at y 100, an opener top of 300 within it and a height of 200 give 200.
            newY = content.y + oy - h;
            moved = true;
        }
    }
    // If the place above would come within the margin of the screen's top, the window stays below
    // its opener, even when it runs past the limit there.
    if (!moved || newY < screen.y + kScreenMargin) return nullptr;
    m_position[1] = newY;
    if (CError* e = setAttrDouble(CString("y"), newY, false)) return QEL_PASS(e, getFullName());
    return nullptr;
}

// Used for the first opening and again when the size changes. It does nothing for an embedded
// window or when either root has no area.
CError* CWindowRenderer::centerOnParent()
{
    CWindowRenderer* parent = getParentWindow();
    if (m_embedded || !parent || !m_rootView || !m_rootView->getArea()) return nullptr;
    const CView* parentRoot = parent->getRootView();
    if (!parentRoot || !parentRoot->getArea()) return nullptr;
    // The parent may have been dragged since its position was last read. The quiet update
    // refreshes m_actualPos without touching the parent's wanted position or attributes, and a
    // failure is only reported.
    CError::report(parent->updateActualPos(true));
    const double pb = backingOf(parentRoot), b = backingOf(m_rootView);
    const CViewRect& p = parentRoot->getArea()->getTotalRect();
    const CViewRect& own = m_rootView->getArea()->getTotalRect();
    // Remembers, in pixels, the size that was centred. updateWindowGeometry compares against it,
    // so a plain move does not centre the window again.
    m_centredSize[0] = own.width;
    m_centredSize[1] = own.height;
    // Each width is divided by its own window's backing scale. A parent at x 100, 1600 pixels wide
    // at backing 2, and a window of 400 pixels at backing 2 give 100 + (800 - 200) / 2 = 400.
    m_position[0] = parent->m_actualPos[0] + (p.width / pb - own.width / b) / 2;
    m_position[1] = parent->m_actualPos[1] + (p.height / pb - own.height / b) / 2;
    if (CError* e = setPosition(m_position[0], m_position[1], false)) return QEL_PASS(e, getFullName());
    return nullptr;
}

// ---- Keeping it on its screen ---------------------------------------------------------------------

int32_t CWindowRenderer::nativeKind() const
{
    // The order of the tests decides: a main window is kMain whatever else is set, and the modal
    // attribute wins over popup and helper.
    if (m_mainWindow) return CX11Window::kMain;
    if (m_rootView && m_rootView->getAttrBool("is-modal-window")) return CX11Window::kModal;
    if (m_popupWindow || m_helperWindow) return CX11Window::kPopup;
    return CX11Window::kTool;
}

// Placement starts before the native window exists, so until then the insets expected for its kind
// stand in. Once the real ones are known and differ, keepOnScreenAfterChange notices and places
// the window again.
CFrameInsets CWindowRenderer::getFrameInsets() const
{
    if (m_embedded) return CFrameInsets{};
    if (m_nativeWindow) return m_nativeWindow->frameInsets();
    return CX11Window::expectedFrameInsets(CX11Window::Kind(nativeKind()));
}

// Acts when the size differs from the applied frame or the insets differ from those of the last
// placement. A plain move changes neither, so a dragged window is not pulled back. It must run
// before m_appliedFrame takes the new size, or the change would go unseen.
CError* CWindowRenderer::keepOnScreenAfterChange()
{
    if (!m_open || m_embedded || !m_nativeWindow) return nullptr;
    const CPixelRect wanted = getNativeFrame();
    const bool resized = wanted.width != m_appliedFrame.width || wanted.height != m_appliedFrame.height;
    if (!resized && getFrameInsets() == m_placedInsets) return nullptr;
    if (CError* e = placeInsideScreen()) return QEL_PASS(e, getFullName());
    return nullptr;
}

void CWindowRenderer::keepInside(const CScreenRect& v, double w, double h, double* x, double* y)
{
    const CFrameInsets f = getFrameInsets();
    m_placedInsets = f;
    // If the window is still within a point of where the last call put it, the clamp starts from
    // the place wanted then. On a screen from 0 to 1000 without insets, x 700 with width 500
    // becomes 500; when the width shrinks to 200, the window returns to 700. After a larger move
    // the new position becomes the wanted one.
    if (m_kept && std::fabs(*x - m_keptTo[0]) < 1.0 && std::fabs(*y - m_keptTo[1]) < 1.0) {
        *x = m_keptFrom[0];
        *y = m_keptFrom[1];
    }
    m_keptFrom[0] = *x;
    m_keptFrom[1] = *y;
    *x = std::max(double(v.x + f.left), std::min(*x, double(v.x + v.width - f.right) - w));
    // The outer max wins when the window is too tall, so the top edge stays visible and the bottom
    // hangs over. With a top inset of 30, a height of 1200 and a screen of 1080, y is 30 rather
    // than -120. Helper windows skip this clamp.
    if (!m_helperWindow) *y = std::max(double(v.y + f.top), std::min(*y, double(v.y + v.height - f.bottom) - h));
    m_keptTo[0] = *x;
    m_keptTo[1] = *y;
    m_kept = true;
}

// Works on m_position, not on the native window, so it can run before that window exists:
// openWindow takes the first native frame from the result.
CError* CWindowRenderer::placeInsideScreen()
{
    // Popups keep to their opener; helpers keep to it in height, and on the screen sideways.
    if (m_mainWindow || m_embedded || m_popupWindow || !m_rootView || !m_rootView->getArea()) return nullptr;
    const double b = backingOf(m_rootView);
    const double w = m_rootView->getArea()->getTotalRect().width / b, h = m_rootView->getArea()->getTotalRect().height / b;
    if (w < 1.0 || h < 1.0) return nullptr;
    double x = m_position[0], y = m_position[1];
    // The screen under the window's middle, else the one the editor is on.
    CScreenRect v;
    if (!getScreenVisibleRect(x + w / 2, y + h / 2, &v)) {
        CWindowRenderer* top = getTopWindow();
        double tx = 0.0, ty = 0.0;
        // This window is left out as its own fallback, since its place has just been found to lie
        // on no screen.
        if (top && top != this) top->getActualPos(&tx, &ty);
        if (!top || top == this || !getScreenVisibleRect(tx, ty, &v)) v = getMainScreenVisibleRect();
    }
    // The rectangle is empty when the screens could not be read, and clamping into it would throw
    // the window into a corner.
    if (v.width < 1 || v.height < 1) return nullptr;
    // A window opens, and stays, whole on the screen, the manager's frame too: the user must
    // reach its title bar and close box.
    keepInside(v, w, h, &x, &y);
    if (sameValue(x, m_position[0]) && sameValue(y, m_position[1])) return nullptr;
    m_position[0] = x;
    m_position[1] = y;
    if (CError* e = setPosition(x, y, false)) return QEL_PASS(e, getFullName());
    return nullptr;
}

// Runs after opening and starts from the native position. Unlike placeInsideScreen it also covers
// popups and main windows, and it steps in only when too much is out of sight.
CError* CWindowRenderer::constrainWindow()
{
    if (m_embedded || !m_contentView) return nullptr;
    CViewRect content, v;
    if (!getContentAndScreenRects(&content, &v)) return nullptr;
    // The window as the user sees it: with the manager's frame around it.
    const CFrameInsets f = getFrameInsets();
    const CViewRect c{content.x - f.left, content.y - f.top, content.width + f.left + f.right,
                      content.height + f.top + f.bottom};
    // A window nearly as large as the screen is left where it is.
    if (c.width > 0.8 * v.width || c.height > 0.8 * v.height || content.width < 1.0 || content.height < 1.0)
        return nullptr;
    // At most two thirds may hang over the right, bottom or left edge; nothing over the top.
    const double third2 = 2.0 / 3.0;
    // A window 300 wide may hang 200 over the right edge, so on a screen from 0 to 1000 it may
    // start at up to 900. Any part above the top edge fails the first test.
    if (c.y >= v.y && (c.x + c.width) - (v.x + v.width) <= third2 * c.width &&
        (c.y + c.height) - (v.y + v.height) <= third2 * c.height && c.x - v.x >= -third2 * c.width)
        return nullptr;
    // Past those limits the window is brought in completely, not just back to two thirds. The
    // insets are added again because x and y name the content's origin, not the frame's.
    const double x = std::max(v.x, std::min(c.x, v.x + v.width - c.width)) + f.left;
    const double y = std::max(v.y, std::min(c.y, v.y + v.height - c.height)) + f.top;
    if (sameValue(x, content.x) && sameValue(y, content.y)) return nullptr;
    if (CError* e = setPosition(x, y, true)) return QEL_PASS(e, getFullName());
    return nullptr;
}

// ---- Where it is ----------------------------------------------------------------------------------

CError* CWindowRenderer::updateActualPos(bool quiet)
{
    // A quiet call refreshes only m_actualPos. Otherwise the native place also becomes the wanted
    // one and four attributes are written. If the origin cannot be read, the last known values are
    // kept and used.
    double x = 0.0, y = 0.0;
    if (getOuterOrigin(&x, &y)) {
        m_actualPos[0] = x;
        m_actualPos[1] = y;
        if (!quiet) {
            // Without this, getNativeFrame would still give the place from before a drag, and the
            // next geometry update would move the window back there.
            m_position[0] = x;
            m_position[1] = y;
        }
    }
    if (quiet) return nullptr;
    if (CError* e = setAttrDouble(CString("actual-x"), m_actualPos[0], false)) return QEL_PASS(e, getFullName());
    if (CError* e = setAttrDouble(CString("actual-y"), m_actualPos[1], false)) return QEL_PASS(e, getFullName());
    if (CError* e = setAttrDouble(CString("x"), m_position[0], false)) return QEL_PASS(e, getFullName());
    if (CError* e = setAttrDouble(CString("y"), m_position[1], false)) return QEL_PASS(e, getFullName());
    return nullptr;
}

// Reads the native position anew on each call. A failure is reported rather than returned, and the
// caller then gets the last known place. Both pointers must be valid.
void CWindowRenderer::getActualPos(double* x, double* y)
{
    CError::report(updateActualPos(true));
    *x = m_actualPos[0];
    *y = m_actualPos[1];
}

bool CWindowRenderer::getScreenVisibleRect(double x, double y, CScreenRect* visible)
{
    // The two arrays run in parallel: the point is looked up in the whole frames, but the visible
    // part at the same index is returned. A point in a strip outside the visible part thus still
    // finds its screen. When no screen matches, *visible is not written.
    CArray<CScreenRect, 4> frames, parts;
    int main = 0;
    if (!CX11Window::getScreens(frames, parts, &main)) return false;
    for (int i = 0; i < frames.count(); ++i)
        if (frames[i].contains(x, y)) {
            *visible = parts[i];
            return true;
        }
    return false;
}

// Gives an empty rectangle when the screens cannot be read or the main index is out of range.
// placeInsideScreen and restoreWindowPosition check for a width or height below 1.
CScreenRect CWindowRenderer::getMainScreenVisibleRect()
{
    CArray<CScreenRect, 4> frames, parts;
    int main = 0;
    if (!CX11Window::getScreens(frames, parts, &main) || main < 0 || main >= parts.count()) return CScreenRect{};
    return parts[main];
}

bool CWindowRenderer::getContentAndScreenRects(CViewRect* content, CViewRect* screen)
{
    // This is the only case that returns false. If the screens cannot be read the result is still
    // true, with an empty screen rectangle.
    if (!m_contentView) return false;
    double x = 0.0, y = 0.0;
    if (!getOuterOrigin(&x, &y)) {
        x = m_actualPos[0];
        y = m_actualPos[1];
    }
    *content = CViewRect{x, y, double(m_contentView->width()), double(m_contentView->height())};
    *screen = CViewRect{};
    // The screen that shows the window: the one holding most of it.
    CArray<CScreenRect, 4> frames, parts;
    int main = 0;
    if (!CX11Window::getScreens(frames, parts, &main)) return true;
    // Starting below zero makes the first screen win even with no overlap, so the result is filled
    // in if the main index turns out to be unusable.
    double best = -1.0;
    for (int i = 0; i < frames.count(); ++i) {
        const CScreenRect& f = frames[i];
        const double w = std::min(x + content->width, double(f.x + f.width)) - std::max(x, double(f.x));
        const double h = std::min(y + content->height, double(f.y + f.height)) - std::max(y, double(f.y));
        // Both sides must be positive, since two negative ones would multiply to a positive area.
        // A window from x 900 to 1300 and 300 high, across screens that meet at 1000, scores 30000
        // on the left and 90000 on the right.
        const double overlap = w > 0 && h > 0 ? w * h : 0.0;
        if (overlap > best) {
            best = overlap;
            *screen = toViewRect(parts[i]);
        }
    }
    // A window that lies on no screen at all is judged against the main one.
    if (best <= 0.0 && main >= 0 && main < parts.count()) *screen = toViewRect(parts[main]);
    return true;
}

// ---- Stored positions -----------------------------------------------------------------------------

void CWindowRenderer::storeWindowPosition()
{
    // Where a closed window was is no longer known beside its parent.
    if (!m_positionStored || !m_mouseMoved || !m_open || !m_rootView) return;
    // The key is "winpos-", then the parent's ID and a dash if there is a parent, then the
    // window's own ID. restoreWindowPosition must build it the same way, or stored places are not
    // found.
    CString key("winpos-");
    CWindowRenderer* parent = getParentWindow();
    if (parent && parent->getRootView()) {
        key.append(parent->getRootView()->getAttrString("window-position-id"));
        key.appendChar('-');
    }
    key.append(m_rootView->getAttrString("window-position-id"));
    double ax = 0.0, ay = 0.0;
    getActualPos(&ax, &ay);
    if (parent) {
        double px = 0.0, py = 0.0;
        parent->getActualPos(&px, &py);
        // The offset from the parent is stored without the parent's visual scale, so it survives a
        // moved or rescaled parent. A window at 400 beside a parent at 100 with scale 1.5 stores
        // 200; with the parent at 50 and scale 1 it comes back at 250.
        const double s = parent->getVisualScale();
        ax = (ax - px) / s;
        ay = (ay - py) / s;
    }
    char text[64];
    // Whole numbers separated by one space, as restoreWindowPosition expects. Two 64-bit values
    // take at most 20 characters each, so the buffer is large enough.
    std::snprintf(text, sizeof text, "%" PRId64 " %" PRId64, int64_t(roundHalfAway(ax)), int64_t(roundHalfAway(ay)));
    CAppData* store = m_positionStoredGlobally ? CAppData::global() : CAppData::local();
    if (!store) return;
    CError::report(CAppData::setString(store, key, CString(text), nullptr));
}

CError* CWindowRenderer::restoreWindowPosition()
{
    if (!m_positionStored || !m_rootView || !m_rootView->getAttrBool("is-window-position-storing-enabled")) return nullptr;
    CString key("winpos-");
    CWindowRenderer* parent = getParentWindow();
    if (parent) {
        const CView* parentRoot = parent->getRootView();
        const CString parentId = parentRoot ? parentRoot->getAttrString("window-position-id") : CString();
        // A parent without an ID only prints a message and skips the restoring, while an empty ID
        // of the window itself is returned as an error.
        if (parentId.isEmpty()) {
            CConsole::printNamed(CString("Parent window position ID is empty."), getFullName());
            return nullptr;
        }
        key.append(parentId);
        key.appendChar('-');
    }
    const CString& id = m_rootView->getAttrString("window-position-id");
    if (id.isEmpty())
        return QEL_ERROR(nullptr, getFullName(),
                         "@qelstr_CWindowRenderer_restoreWindowPosition_NoWinPosId Window position ID is empty.");
    key.append(id);
    CAppData* store = m_positionStoredGlobally ? CAppData::global() : CAppData::local();
    if (!store) return nullptr;
    const CString text = CAppData::getString(store, key, CString());
    // Nothing stored yet: the window keeps the place that createWindow or centerOnParent gave it.
    if (text.isEmpty()) return nullptr;

    CStringArray parts;
    text.split(' ', parts, false, true);
    if (parts.count() != 2) return nullptr;
    bool okX = false, okY = false;
    const int32_t sx = parts[0].toInt(0, &okX), sy = parts[1].toInt(0, &okY);
    // A damaged entry is ignored like a missing one.
    if (!okX || !okY) return nullptr;
    const double b = backingOf(m_rootView);
    const double w = m_rootView->getArea() ? m_rootView->getArea()->getTotalRect().width / b : 0.0;
    const double h = m_rootView->getArea() ? m_rootView->getArea()->getTotalRect().height / b : 0.0;
    double x = sx, y = sy;
    CScreenRect visible;
    if (parent) {
        double baseX = 0.0, baseY = 0.0;
        parent->getActualPos(&baseX, &baseY);
        const double s = parent->getVisualScale();
        // Reverses the division in storeWindowPosition, using the parent's present position and
        // scale.
        x = baseX + sx * s;
        y = baseY + sy * s;
        // The screen the window's middle comes to; a place kept from a larger screen or another
        // layout of screens lies on none and comes back whole on the screen of its parent (or
        // the main one while the parent hangs off every screen).
        if (!getScreenVisibleRect(x + w / 2, y + h / 2, &visible) && !getScreenVisibleRect(baseX, baseY, &visible))
            visible = getMainScreenVisibleRect();
        if (visible.width < 1 || visible.height < 1) return nullptr;
    } else if (!getScreenVisibleRect(x, y, &visible)) {
        // Without a parent there is no other screen to fall back on, so an entry whose origin lies
        // on no screen is dropped.
        return nullptr;
    }
    // Whole, the manager's frame too, wherever it was kept.
    keepInside(visible, w, h, &x, &y);
    // From here on updateWindowGeometry no longer centres the window on its parent; a change of
    // size only brings it back onto the screen. The flag is set before setPosition so that it
    // already holds while the position is applied.
    m_positionRestored = true;
    if (CError* e = setPosition(x, y, true)) return QEL_PASS(e, getFullName());
    return nullptr;
}

}  // namespace qel
