#include "UI/CStyle.h"

#include "UI/CDynamicColor.h"
#include "UI/CDynamicPalette.h"
#include "UI/CView.h"
#include "UI/CWindowSharedData.h"

namespace qel {

void CStyle::registerHandlers(CClassInfo* info)
{
    CObject::registerHandlers(info);
    for (const char* name : {"ui-flat-panels", "ui-shadows", "ui-spotlight", "ui-textures"})
        QEL_ATTR_HANDLER(info, name, CStyle, attrLookSwitch);
    QEL_EVENT_HANDLER(info, "palette-updated", CStyle, onPaletteUpdated);
}

CError* CStyle::init()
{
    if (CError* e = CObject::init()) return QEL_PASS(e, getFullName());
    // Listened to by full name: the palette is made after this object.
    palette.init(this, CString("ui.palette"));
    palette.required = true;
    palette.listenEvent(CString("dynamic-palette-updated"), CString("palette-updated"));
    flatPanelsColor.init(this, CString("ui.palette.FlatPanels"));
    largerPanelBorderColor.init(this, CString("ui.palette.LargerPanelBorder"));
    meterInnerBorderColor.init(this, CString("ui.palette.MeterInnerBorder"));
    windowSharedData.init(this, CString("ui.window-shared-data"));
    windowSharedData.required = true;
    // The switch handlers queued by the definitions compute the first style right after this.
    return nullptr;
}

CError* CStyle::applyStyle()
{
    const CDynamicColor* flatColor = flatPanelsColor.resolve();
    const CDynamicColor* largerColor = largerPanelBorderColor.resolve();
    const CDynamicColor* meterColor = meterInnerBorderColor.resolve();
    const bool flat = flatColor ? flatColor->isEnabled : true;
    const bool larger = largerColor ? largerColor->isEnabled : false;
    const bool meter = meterColor ? meterColor->isEnabled : false;
    const bool shadows = getAttrBool("ui-shadows");
    const bool spotlight = getAttrBool("ui-spotlight");
    const bool textures = getAttrBool("ui-textures");

    const double gradientOpacity = flat ? 0.0 : spotlight ? 0.66 : 1.0;
    const double textureOpacity = textures ? (flat ? 0.75 : 1.0) : (flat ? 0.0 : 0.33);
    const char* panelColor = textures || flat ? "Panel" : "RealisticPanel";
    const char* panelGradientColor = textures ? "PanelGradient" : "RealisticPanelGradient";

    CError* e = setAttr(CString("title-frame-spread"), CString(larger ? "0" : "1"), true);
    if (!e) e = setAttr(CString("title-frame-caption-border"), CString(larger ? "B3" : "B5.5"), true);
    if (!e) e = setAttr(CString("title-frame-spread-overlays"), CString(larger ? "-2" : "-1"), true);
    if (!e) e = setAttr(CString("meter-inner-border"), CString(meter ? "1" : "0"), true);
    if (!e) e = setAttr(CString("meter-inner-border-spread"), CString(meter ? "3" : "2"), true);
    if (!e) e = setAttr(CString("meter-inner-border-spread2"), CString(meter ? "5" : "4"), true);
    if (!e) e = setAttrInt(CString("is-global-light-hidden"), spotlight ? 0 : 1);
    if (!e) e = setAttrInt(CString("is-shadow-hidden"), shadows ? 0 : 1);
    if (!e) e = setAttrDouble(CString("overlay-gradient-opacity"), gradientOpacity);
    if (!e) e = setAttrDouble(CString("scroller-shadow-opacity"), shadows ? 0.33 : 0.0);
    if (!e) e = setAttrDouble(CString("overlay-texture-opacity"), textureOpacity);
    if (!e) e = setAttrDouble(CString("overlay-texture-opacity-bg"), textures ? 1.0 : 0.0);
    if (!e) e = setAttr(CString("panel-color"), CString(panelColor), true);
    if (!e) e = setAttr(CString("panel-gradient-color"), CString(panelGradientColor), true);
    if (e) return QEL_PASS(e, getFullName());
    redrawWindows();
    return nullptr;
}

void CStyle::redrawWindows()
{
    // Without the shared window state no window is registered, so none needs a redraw.
    CWindowSharedData* shared = windowSharedData.resolve();
    if (!shared) return;
    const CStringArray& windows = shared->getWindows();
    for (int i = 0; i < windows.count(); ++i) {
        CObject* window = findObject(windows[i]);
        if (auto* root = window ? dynamic_cast<CView*>(window->owner()) : nullptr) root->invalidate();
    }
}

CError* CStyle::attrLookSwitch(CAttrValue&)
{
    if (CError* e = applyStyle()) return QEL_PASS(e, getFullName());
    return nullptr;
}

CError* CStyle::onPaletteUpdated()
{
    if (CError* e = applyStyle()) return QEL_PASS(e, getFullName());
    return nullptr;
}

}  // namespace qel
