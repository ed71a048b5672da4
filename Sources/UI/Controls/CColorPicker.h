// The working part of the UI colour editor ("ui:color-picker"): loads the colour selected in
// the palette's list into the hue strip, the saturation and value field, the hex box, the
// sliders and the Enable box, turns presses and drags on field and strip into a tone, and
// writes the edits into the colour's attributes on the ticks of its timer (the hex box's
// commit at once). Draws nothing. User-interface thread only.
#pragma once

#include "Core/CTarget.h"
#include "UI/CView.h"

namespace qel {

class CButton;
class CColorFill;
class CDynamicColor;
class CPicture;
class CTextView;
class CUIParam;
class CValueList;

class CColorPicker : public CView {
public:
    CColorPicker() = default;
    ~CColorPicker() override;

    CError* init() override;
    CError* initChilds() override;
    CError* onMouseMove(CAttrMap& params) override;
    CError* onMousePress(CAttrMap& params) override;
    CError* onMouseRelease(CAttrMap& params) override;
    virtual CError* onBrightnessUpdate();
    virtual CError* onColorReadoutChanged();
    virtual CError* onColorIndexUpdate();
    virtual CError* onContrastUpdate();
    virtual CError* onEnabledUpdate();
    virtual CError* onOpacityUpdate();
    virtual CError* onPaletteUpdatedFromParam();
    virtual CError* onUpdateTimer();

    static void registerHandlers(CClassInfo* info);

    // Binds the colour of the list's selected item and fills every control from it.
    CError* selectColor();
    // Saturation and value from a point on the field, hue from a point on the strip (window
    // pixels relative to each picture).
    void setFieldFromPoint(double x, double y);
    void setHueFromPoint(double y);
    // The hex text of the current hue, saturation and value into the readout.
    CError* writeToneFromField();

    // 0xRRGGBB of a pure hue colour (components 0..1) at a saturation and value.
    static int32_t toneOf(const double hueColor[3], double saturation, double value);

    double hue() const { return m_hue; }
    double saturation() const { return m_saturation; }
    double value() const { return m_value; }
    CDynamicColor* currentColor() { return m_color.resolve(); }
    // The text the hex box holds.
    CString readoutText();

private:
    enum Flag { kBrightness, kContrast, kEnabled, kOpacity, kTone, kFlagCount };

    void loadPositionsFromTone();
    // The selected colour's editable features; all false without one.
    bool hasTone();
    double scale() const;
    CError* setViewAttr(CView* view, const char* name, bool on);

    CTarget<CColorFill*> m_colorFill;
    CTarget<CValueList*> m_colorList;
    CTarget<CTextView*> m_colorListObject;
    CTarget<CTextView*> m_colorReadout;
    CTarget<CPicture*> m_grad;
    CTarget<CPicture*> m_gradSelector;
    CTarget<CPicture*> m_spec;
    CTarget<CPicture*> m_specSelector;
    CTarget<CObject*> m_updateTimer;
    CTarget<CUIParam*> m_brightnessParam;
    CTarget<CUIParam*> m_contrastParam;
    CTarget<CButton*> m_enabledCheckbox;
    CTarget<CUIParam*> m_opacityParam;
    CTarget<CView*> m_editGroupBrightness;
    CTarget<CView*> m_editGroupContrast;
    CTarget<CView*> m_editGroupEnabled;
    CTarget<CView*> m_editGroupOpacity;
    CTarget<CView*> m_editGroupTone;
    CTarget<CDynamicColor*> m_color;

    double m_saturation = 0.0;
    double m_value = 1.0;
    double m_hue = 1.0;
    double m_hueColor[3] = {1.0, 0.0, 0.0};
    bool m_fieldDrag = false;
    bool m_stripDrag = false;
    bool m_toneWriteGuard = false;
    bool m_changed[kFlagCount] = {};
};

}  // namespace qel
