// The editor's look ("ui:style" at "ui.style"): turns the user's look switches and the palette's
// switch colours into the style attributes views bind to, writes them all again on every
// change and redraws every open window. UI thread only.
#pragma once

#include "Core/CObject.h"
#include "Core/CTarget.h"

namespace qel {

class CDynamicColor;
class CDynamicPalette;
class CWindowSharedData;

class CStyle : public CObject {
public:
    CStyle() = default;
    ~CStyle() override = default;

    CError* init() override;
    static void registerHandlers(CClassInfo* info);

    // Writes every style attribute from the current inputs, then marks every registered
    // window's root view for a full redraw. A failing write stops there: the rest keep their
    // values and nothing is redrawn.
    CError* applyStyle();

    // Any look switch ("ui-flat-panels" is not read, but a change recomputes all the same).
    virtual CError* attrLookSwitch(CAttrValue& value);
    virtual CError* onPaletteUpdated();

    CTarget<CDynamicColor*> flatPanelsColor;
    CTarget<CDynamicColor*> largerPanelBorderColor;
    CTarget<CDynamicColor*> meterInnerBorderColor;
    CTarget<CDynamicPalette*> palette;
    CTarget<CWindowSharedData*> windowSharedData;

private:
    void redrawWindows();
};

}  // namespace qel
