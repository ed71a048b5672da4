// One named colour of the editor's scheme ("ui:dynamic-color", a child of the palette): builds
// its gradient entries from tones, brightness, contrast and opacity into the record the
// palette hands it, or, as a copy colour, shows its owner colour under its own name.
// User-interface thread only.
#pragma once

#include "Core/CObject.h"
#include "UI/CDynamicColorData.h"

namespace qel {

class CDynamicPalette;

class CDynamicColor : public CObject {
public:
    CDynamicColor() = default;
    ~CDynamicColor() override = default;

    CError* init() override;
    static void registerHandlers(CClassInfo* info);

    // Builds from the current attributes; the palette is told only when something changed.
    CError* update();
    CError* attrColorSetting(CAttrValue& value);
    CError* attrHoverBrightness(CAttrValue& value);

    // The entry at gradient position t (0..1; outside that range the first entry); null only
    // when the colour behind a copy has no record.
    CColor* getGradientColor(double t) const;
    // The hover variant, or the entry at t for a colour without one.
    CColor* getHoverColor(double t) const;

    // What the palette parameter holds of a colour.
    struct CSetting {
        double brightness = 0.0;
        double contrast = 0.0;
        double opacity = 0.0;
        int32_t tone = -1;
        int32_t tone2 = -1;
        int32_t tone3 = -1;
    };
    CSetting currentSetting() const;
    // Sets the attributes of the features the colour lets the user edit (second tones never).
    CError* applyEditable(const CSetting& setting);

    // Any of brightness, contrast, opacity or tone editable: the colour is listed and kept
    // in the palette parameter.
    bool isEditable() const { return editBrightness || editContrast || editOpacity || editTone; }

    CDynamicColorData* data = nullptr;  // owned by the palette; null for copy colours
    CString shortName;
    CString hoverName;
    CString copyDefaultFrom;
    double editableBrightnessMin = 0.0;
    double editableBrightnessMax = 0.0;
    CDynamicPalette* palette = nullptr;
    bool isActive = false;
    bool isCopyParentColor = false;
    bool editBrightness = false;
    bool editContrast = false;
    bool editEnabled = false;
    bool editOpacity = false;
    bool editTone = false;
    bool isEnabled = false;
    bool isListed = false;
    CSetting defaults;  // as declared, before any palette value was applied

private:
    // The colour whose record a copy shows: the first owner up the tree that is no copy.
    const CDynamicColor* recordOwner() const;
};

}  // namespace qel
