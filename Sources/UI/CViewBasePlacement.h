// Lowest layer of every view: ties the view into its window's view tree (parent, root,
// layout area, z-order), turns the placement attributes of the definitions into settings
// of the area, and keeps opacity, disabling and redraw marks. UI thread only; the renderer
// drains the redraw marks on the same thread.
#pragma once

#include "Core/CArray.h"
#include "Core/CObject.h"
#include "UI/CViewArea.h"
#include "UI/CViewAreaUpdateHandler.h"
#include "UI/CViewRect.h"

namespace qel {

class CViewBasePlacement : public CObject, public CViewAreaUpdateHandler {
public:
    CViewBasePlacement() = default;
    ~CViewBasePlacement() override;

    // Finds the parent and root views, creates the area under the parent's, inherits the
    // clipping level and the dynamic flag and computes the z-index. Runs again replace the
    // area.
    CError* init() override;

    virtual CError* setDisabled(bool disabled);

    // The placement attributes, in registration order.
    virtual CError* attrAlignmentH(CAttrValue& value);
    virtual CError* attrAlignmentV(CAttrValue& value);
    virtual CError* attrCompactWidth(CAttrValue& value);
    virtual CError* attrCompactHeight(CAttrValue& value);
    virtual CError* attrDrawOpacity(CAttrValue& value);
    virtual CError* attrInlineAlignmentH(CAttrValue& value);
    virtual CError* attrInlineAlignmentV(CAttrValue& value);
    virtual CError* attrInnerBorder(CAttrValue& value);
    virtual CError* attrIsDisabled(CAttrValue& value);
    virtual CError* attrIsHidden(CAttrValue& value);
    virtual CError* attrIsInlineVertical(CAttrValue& value);
    virtual CError* attrIsNewInlineRow(CAttrValue& value);
    virtual CError* attrIsVisible(CAttrValue& value);
    virtual CError* attrMaxWidth(CAttrValue& value);
    virtual CError* attrMaxHeight(CAttrValue& value);
    virtual CError* attrMinRatioX(CAttrValue& value);
    virtual CError* attrMinRatioY(CAttrValue& value);
    virtual CError* attrMinWidth(CAttrValue& value);
    virtual CError* attrMinHeight(CAttrValue& value);
    virtual CError* attrOffsetX(CAttrValue& value);
    virtual CError* attrOffsetY(CAttrValue& value);
    virtual CError* attrOpacity(CAttrValue& value);
    virtual CError* attrOuterBorder(CAttrValue& value);
    virtual CError* attrPlacement(CAttrValue& value);
    virtual CError* attrRatioX(CAttrValue& value);
    virtual CError* attrRatioY(CAttrValue& value);
    virtual CError* attrScrollerWidth(CAttrValue& value);
    virtual CError* attrScrollerHeight(CAttrValue& value);
    virtual CError* attrSpread(CAttrValue& value);
    virtual CError* attrWidth(CAttrValue& value);
    virtual CError* attrHeight(CAttrValue& value);

    // Called on the root view when a view hides: marks what lay under `rect` (window pixels)
    // for repainting and drops `child` from the render tiles' cached view lists.
    virtual void invalidateChild(const CViewRect& rect, CViewBasePlacement* child) = 0;
    // Runs pending layout, then finds the view under the cursor again.
    virtual CError* updateMouseOver() = 0;
    // After the disabled flag of this view or an ancestor changed; the default tells every
    // child view in order.
    virtual CError* updateDisabled();

    static void registerHandlers(CClassInfo* info);

    // ---- Redraw marks ---------------------------------------------------------------------
    // Marks the whole view; refused while the view prepares its drawing or is not shown.
    void invalidate();
    // `rect` in pixels relative to the view's top-left corner; refused while preparing, while
    // the whole view is marked, and for rectangles thinner than 0.00001.
    void invalidateRect(const CViewRect& rect);
    // The rule of `invalidate` for every descendant view, hidden ones walked through too.
    void invalidateChildren();
    // What the renderer repaints for this view (the clip rectangle when the whole view is
    // marked or no rectangle was given, else each marked rectangle), appended to `out`;
    // the marks are cleared.
    void collectRedrawRects(CArray<CViewRect, 8>& out);
    bool isWhollyDirty() const { return m_whollyDirty; }
    int32_t getDirtyRectCount() const { return m_dirtyRects.count(); }
    const CViewRect& getDirtyRect(int32_t i) const { return m_dirtyRects[i]; }
    // Render pass in which the view last prepared its drawing: 0 = prepare again, negative
    // while preparing (redraw requests are refused then).
    int32_t getPreparedFrame() const { return m_preparedFrame; }
    void setPreparedFrame(int32_t frame) { m_preparedFrame = frame; }

    // ---- Opacity ------------------------------------------------------------------------
    // Not clamped; an unchanged value changes nothing, a new one redraws the view.
    void setOpacity(double opacity);
    void setDrawOpacity(double opacity);
    void updateEffectiveOpacity();
    void updateEffectiveDrawOpacity();
    double getOpacity() const { return m_opacity; }
    double getEffectiveOpacity() const { return m_effectiveOpacity; }
    double getDrawOpacity() const { return m_drawOpacity; }
    double getEffectiveDrawOpacity() const { return m_effectiveDrawOpacity; }

    // ---- Set-up results -------------------------------------------------------------------
    CViewArea* getArea() const { return m_area; }
    CViewBasePlacement* getParentView() const { return m_parentView; }
    CViewBasePlacement* getRootView() const { return m_rootView; }
    int32_t getZIndex() const { return m_zIndex; }
    bool isDecorative() const { return m_decorative; }
    bool isDynamic() const { return m_dynamic; }
    bool isScrollable() const { return m_scrollable; }
    bool isDisabled() const { return m_disabled; }
    // This view or one of its ancestors is disabled.
    bool isDisabledInTree() const;
    // The view whose area this is; null for an area of something else.
    static CViewBasePlacement* fromArea(const CViewArea* area);

    // Runs the layout work pending in the view's window.
    CError* updateViewArea();
    // Writes "<line> // <full name>" to the log (the line alone without a name), as every log
    // line of a view.
    void logNamed(CString line) const;

    // Four sides from the border syntax ("4", "4 L0", "T2 *T3"): every output starts at 0;
    // with `scale` the numbers are multiplied by the window's total scale, with `integer`
    // then taken to whole pixels. Syntax errors are logged, never returned.
    void parseBorder(const CString& text, double* left, double* top, double* right, double* bottom, bool integer,
                     bool scale) const;

private:
    using CSideSetter = void (CViewArea::*)(double);

    CError* applySize(CAttrValue& value, bool vertical);
    void applyCompact(const CAttrValue& value, bool vertical);
    void applyLimit(const CAttrValue& value, bool vertical, bool maximum);
    void applyBorder(const CAttrValue& value, bool integer, bool scale, CSideSetter top, CSideSetter right,
                     CSideSetter bottom, CSideSetter left);
    CError* leaveInlinePlacement(bool vertical);
    void computeZIndex();
    double totalScale() const;

    int32_t m_preparedFrame = 0;
    CArray<CViewRect, 2> m_dirtyRects;
    double m_drawOpacity = 1.0;
    double m_effectiveDrawOpacity = 1.0;
    bool m_decorative = false;
    bool m_disabled = false;
    bool m_dynamic = false;
    bool m_whollyDirty = false;
    bool m_scrollable = false;
    double m_opacity = 1.0;
    double m_effectiveOpacity = 1.0;
    CViewBasePlacement* m_parentView = nullptr;
    CViewBasePlacement* m_rootView = nullptr;
    CViewArea* m_area = nullptr;
    int32_t m_zIndex = 0;
};

}  // namespace qel

// Handler registration of the view layers: each name calls the layer's virtual operation, so
// a control changes what a name does by overriding the operation, and a returned error gets
// the registering layer's location line without an object name.
#define QEL_VIEW_ATTR_HANDLER(info, name, Class, method)                                                      \
    (info)->addAttrHandler(name, [](::qel::CObject* object_, ::qel::CAttrValue& value_) -> ::qel::CError* { \
        ::qel::CError* e_ = static_cast<Class*>(object_)->method(value_);                                      \
        return e_ ? QEL_PASS(e_, ::qel::CString::empty()) : nullptr;                                           \
    })
#define QEL_VIEW_EVENT_HANDLER(info, name, Class, method)                                  \
    (info)->addEventHandler(name, [](::qel::CObject* object_) -> ::qel::CError* {          \
        ::qel::CError* e_ = static_cast<Class*>(object_)->method();                         \
        return e_ ? QEL_PASS(e_, ::qel::CString::empty()) : nullptr;                        \
    })
#define QEL_VIEW_EVENT_HANDLER_PARAMS(info, name, Class, method)                                                       \
    (info)->addEventHandlerParams(name, [](::qel::CObject* object_, ::qel::CAttrMap& params_) -> ::qel::CError* { \
        ::qel::CError* e_ = static_cast<Class*>(object_)->method(params_);                                              \
        return e_ ? QEL_PASS(e_, ::qel::CString::empty()) : nullptr;                                                    \
    })
