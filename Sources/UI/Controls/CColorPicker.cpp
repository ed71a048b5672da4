/*
 * Moves one palette colour's values into a set of controls and the user's edits back into that
 * colour's attributes. selectColor binds the colour named by the selected list item and fills
 * every control from it. Slider, checkbox and mouse handlers then only set a flag in m_changed,
 * and onUpdateTimer turns the flags into attribute writes, so many moves between two ticks cost
 * one write. A tone takes one step more: hue, saturation and value become hex text in the readout,
 * and that text is what the colour receives. initChilds has to bind the targets before any of this
 * works.
 */
#include "UI/Controls/CColorPicker.h"

#include <cstring>

#include "Core/QelMath.h"
#include "Other/CTintedColor.h"
#include "UI/CDynamicColor.h"
#include "UI/CDynamicColorData.h"
#include "UI/CTextView.h"
#include "UI/CTextWrapper.h"
#include "UI/CUIParam.h"
#include "UI/CValueList.h"
#include "UI/CViewArea.h"
#include "UI/CViewNumbers.h"
#include "UI/Controls/CButton.h"
#include "UI/Controls/CColorFill.h"
#include "UI/Controls/CPicture.h"

namespace qel {

namespace {

// The field and the strip measure this many layout units; the field's marker is centred on
// the point by this offset.
constexpr double kSpan = 256.0;
constexpr double kMarkerOffset = 15.0;

}  // namespace

CColorPicker::~CColorPicker()
{
    m_color.reset();
    m_editGroupTone.reset();
    m_editGroupOpacity.reset();
    m_editGroupEnabled.reset();
    m_editGroupContrast.reset();
    m_editGroupBrightness.reset();
    m_opacityParam.reset();
    m_enabledCheckbox.reset();
    m_contrastParam.reset();
    m_brightnessParam.reset();
    m_updateTimer.reset();
    m_specSelector.reset();
    m_spec.reset();
    m_gradSelector.reset();
    m_grad.reset();
    m_colorReadout.reset();
    m_colorListObject.reset();
    m_colorList.reset();
    m_colorFill.reset();
}

// The event names here must match the second names given to listenEvent and listenObject in
// initChilds; a name changed on one side alone leaves its handler without calls.
void CColorPicker::registerHandlers(CClassInfo* info)
{
    CView::registerHandlers(info);
    QEL_VIEW_EVENT_HANDLER(info, "brightness-update", CColorPicker, onBrightnessUpdate);
    QEL_VIEW_EVENT_HANDLER(info, "color-index-update", CColorPicker, onColorIndexUpdate);
    QEL_VIEW_EVENT_HANDLER(info, "color-readout-changed", CColorPicker, onColorReadoutChanged);
    QEL_VIEW_EVENT_HANDLER(info, "contrast-update", CColorPicker, onContrastUpdate);
    QEL_VIEW_EVENT_HANDLER(info, "enabled-update", CColorPicker, onEnabledUpdate);
    QEL_VIEW_EVENT_HANDLER(info, "opacity-update", CColorPicker, onOpacityUpdate);
    QEL_VIEW_EVENT_HANDLER(info, "palette-updated-from-param", CColorPicker, onPaletteUpdatedFromParam);
    QEL_VIEW_EVENT_HANDLER(info, "update-timer", CColorPicker, onUpdateTimer);
}

CError* CColorPicker::init()
{
    if (CError* e = CView::init()) return QEL_PASS(e, getFullName());
    m_toneWriteGuard = m_fieldDrag = m_stripDrag = false;
    // All flags start set. selectColor clears contrast, opacity and tone once a colour is loaded,
    // so of these only brightness and enabled can still be pending at the first tick after a load.
    for (bool& changed : m_changed) changed = true;
    return nullptr;
}

CError* CColorPicker::initChilds()
{
    if (CError* e = CView::initChilds()) return QEL_PASS(e, getFullName());
    // Each target gets an attribute name instead of a fixed object name, so the view's definition
    // decides which object it reaches. m_color differs: selectColor binds it by a path it builds.
    const auto bind = [this](auto& target, const char* attr) {
        target.init(this, CString(), CString(), nullptr, CString(attr));
        target.required = true;
    };
    bind(m_colorFill, "color-fill");
    bind(m_colorList, "color-list");
    bind(m_colorListObject, "color-list-object");
    bind(m_colorReadout, "color-readout");
    bind(m_grad, "grad");
    bind(m_gradSelector, "grad-selector");
    bind(m_spec, "spec");
    bind(m_specSelector, "spec-selector");
    bind(m_updateTimer, "update-timer");
    bind(m_brightnessParam, "brightness-param");
    bind(m_contrastParam, "contrast-param");
    bind(m_enabledCheckbox, "enabled-checkbox");
    bind(m_opacityParam, "opacity-param");
    bind(m_editGroupBrightness, "edit-group-brightness");
    bind(m_editGroupContrast, "edit-group-contrast");
    bind(m_editGroupEnabled, "edit-group-enabled");
    bind(m_editGroupOpacity, "edit-group-opacity");
    bind(m_editGroupTone, "edit-group-tone");

    // Field point (0, 0) gives saturation 0 and value 1, strip point 0 gives hue 1. This puts the
    // members and both markers in a defined state even if no colour can be loaded below.
    setFieldFromPoint(0.0, 0.0);
    setHueFromPoint(0.0);

    m_colorListObject.listenEvent(CString("selected-paragraph-changed"), CString("color-index-update"));
    m_brightnessParam.listenEvent(CString("value-changed"), CString("brightness-update"));
    m_colorReadout.listenEvent(CString("text-changed"), CString("color-readout-changed"));
    m_contrastParam.listenEvent(CString("value-changed"), CString("contrast-update"));
    m_enabledCheckbox.listenEvent(CString("state-changed"), CString("enabled-update"));
    m_opacityParam.listenEvent(CString("value-changed"), CString("opacity-update"));
    m_updateTimer.listenEvent(CString("tick"), CString("update-timer"));
    // The listens take hold when the targets resolve.
    m_colorListObject.resolve();
    m_brightnessParam.resolve();
    m_colorReadout.resolve();
    m_contrastParam.resolve();
    m_enabledCheckbox.resolve();
    m_opacityParam.resolve();
    m_updateTimer.resolve();

    // The first load is done directly, since no selection event needs to come for the item that is
    // already selected.
    if (CError* e = selectColor()) return QEL_PASS(e, getFullName());
    listenObject(CString("ui.palette"), CString("palette-updated-from-param"), CString("palette-updated-from-param"));
    return nullptr;
}

// Falls back to 1 without an area or with a scale of zero or less, because the callers divide by
// the result.
double CColorPicker::scale() const
{
    const double s = getArea() ? getArea()->getTotalScale() : 0.0;
    return s > 0.0 ? s : 1.0;
}

// Takes the first paragraph of the readout's wrapper, and the title attribute when there is no
// wrapper or no paragraph yet. Without a readout the text is empty.
CString CColorPicker::readoutText()
{
    CTextView* readout = m_colorReadout.resolve();
    if (!readout) return CString();
    // A committed edit changes the shown paragraph, not the attribute.
    if (CTextWrapper* wrapper = readout->getWrapper())
        if (wrapper->paragraphCount() > 0) return wrapper->paragraph(0).text;
    return readout->getAttrString("title");
}

// Asks cached() before resolve(), so a target with nothing cached counts as no colour and is not
// looked up from here.
bool CColorPicker::hasTone()
{
    CDynamicColor* color = m_color.cached() ? m_color.resolve() : nullptr;
    return color && color->editTone;
}

// Undoes the window scale, clamps to the 256 unit field and moves the marker to match. At scale 2
// the point (256, 128) gives saturation 0.5 and value 0.75, and the marker's borders become (128 -
// 15) * 2 = 226 and (64 - 15) * 2 = 98. A point outside the field is pinned to its edge, which
// lets a drag run past it.
void CColorPicker::setFieldFromPoint(double x, double y)
{
    const double s = scale();
    m_saturation = CViewNumbers::clamp01(x / s / kSpan);
    m_value = 1.0 - CViewNumbers::clamp01(y / s / kSpan);
    if (CPicture* marker = m_gradSelector.resolve())
        if (CViewArea* area = marker->getArea()) {
            area->setOuterBorderLeft((m_saturation * kSpan - kMarkerOffset) * s);
            area->setOuterBorderTop(((1.0 - m_value) * kSpan - kMarkerOffset) * s);
        }
}

// The strip runs from hue 1 at the top to 0 at the bottom. The pure colour goes into m_hueColor,
// which toneOf uses later, and into the fill behind the field, which has to be invalidated after
// the change.
void CColorPicker::setHueFromPoint(double y)
{
    const double s = scale();
    m_hue = 1.0 - CViewNumbers::clamp01(y / s / kSpan);
    CColor::hueToRGB(m_hueColor[0], m_hueColor[1], m_hueColor[2], m_hue);
    if (CColorFill* fill = m_colorFill.resolve()) {
        CColor::buildGradient(fill->color(), int32_t(roundHalfAway(m_hueColor[0] * 255.0)),
                              int32_t(roundHalfAway(m_hueColor[1] * 255.0)), int32_t(roundHalfAway(m_hueColor[2] * 255.0)),
                              0.5, 1.0, 0.0);
        fill->invalidate();
    }
    // The strip's marker is placed by a negative border that grows with the hue: at scale 1 a
    // press at y 64 gives hue 0.75 and a border of -192, while hue 0 gives 0.
    if (CPicture* marker = m_specSelector.resolve())
        if (CViewArea* area = marker->getArea()) area->setOuterBorderTop(-m_hue * kSpan * s);
}

// Blends the hue colour towards white as saturation falls, then darkens it by value. Pure red at
// saturation 0.5 and value 1 gives 255 for red and 127.5, rounded to 128, for green and blue:
// 0xFF8080. Red is shifted in first and so ends in the highest byte.
int32_t CColorPicker::toneOf(const double hueColor[3], double saturation, double value)
{
    int32_t tone = 0;
    for (int k = 0; k < 3; ++k) {
        const double c = CViewNumbers::clamp01(hueColor[k] + (1.0 - hueColor[k]) * (1.0 - saturation)) * value * 255.0;
        tone = (tone << 8) | int32_t(roundHalfAway(c));
    }
    return tone;
}

// Writes the text only; the colour itself is written by onUpdateTimer or onColorReadoutChanged.
// The tone flag is cleared after the write has succeeded, so an error leaves it set and the next
// tick tries again.
CError* CColorPicker::writeToneFromField()
{
    if (!hasTone()) return nullptr;
    if (CTextView* readout = m_colorReadout.resolve())
        if (CError* e = readout->setAttr(CString("title"), formatHexColor(toneOf(m_hueColor, m_saturation, m_value)), true))
            return QEL_PASS(e, getFullName());
    m_changed[kTone] = false;
    return nullptr;
}

void CColorPicker::loadPositionsFromTone()
{
    // While onUpdateTimer writes a tone, an update that comes straight back must not move the
    // markers. The text holds 8 bits per component and a grey holds no hue at all, so positions
    // worked out from it could jump away from where the user put them.
    if (m_toneWriteGuard) return;
    const int32_t c = parseHexColor(readoutText());
    if (c == -1) return;
    double h = 0.0, sat = 0.0, v = 0.0;
    rgbToHsv(double((c >> 16) & 255) / 255.0, double((c >> 8) & 255) / 255.0, double(c & 255) / 255.0, h, sat, v);
    const double s = scale();
    // The setters expect window pixels, so the components are turned back into points first. A hue
    // of 0.25 becomes y = 192 * s, from which setHueFromPoint gets 0.25 again.
    setHueFromPoint((1.0 - h) * kSpan * s);
    setFieldFromPoint(sat * kSpan * s, (1.0 - v) * kSpan * s);
}

// Opacity is written as a double and the other names as an integer. A null view is accepted, so
// callers can pass the result of resolve() straight in.
CError* CColorPicker::setViewAttr(CView* view, const char* name, bool on)
{
    if (!view) return nullptr;
    CError* e = std::strcmp(name, "opacity") == 0 ? view->setAttrDouble(CString(name), on ? 1.0 : 0.0)
                                                   : view->setAttrInt(CString(name), on ? 1 : 0);
    return e ? QEL_PASS(e, getFullName()) : nullptr;
}

// Runs at set-up, when the list selection changes and when the palette reports an update. An item
// must split at the semicolon into exactly two parts, the second being the palette entry:
// "Text;accent" binds "ui.palette.accent". With another item, or none, the colour bound before and
// its controls stay as they are.
CError* CColorPicker::selectColor()
{
    CValueList* list = m_colorList.resolve();
    CTextView* listView = m_colorListObject.resolve();
    const int32_t index = listView && listView->getWrapper() ? listView->getWrapper()->selectedParagraph() : -1;
    const CString item = list && index >= 0 && index < list->count() ? list->entries()[index] : CString();
    CStringArray parts;
    item.split(';', parts, false, true);
    if (parts.count() != 2) return nullptr;
    CString path("ui.palette.");
    path.append(parts[1]);
    m_color.init(this, path);
    m_color.required = true;
    CDynamicColor* color = m_color.resolve();
    if (!color) return nullptr;

    if (CTextView* readout = m_colorReadout.resolve())
        if (CError* e = readout->setAttr(CString("title"), color->getAttrString("tone"), true)) return QEL_PASS(e, getFullName());
    // The slider holds the place within the editable range: with limits 50 and 150 a brightness of
    // 100 gives 0.5. An empty range gives 0 instead of a division by zero. onUpdateTimer does the
    // reverse.
    const double range = color->editableBrightnessMax - color->editableBrightnessMin;
    const double position = range != 0.0 ? (color->getAttrDouble("brightness") - color->editableBrightnessMin) / range : 0.0;
    if (CUIParam* p = m_brightnessParam.resolve())
        if (CError* e = p->setAttrDouble(CString("shared-attribute-value"), CViewNumbers::clamp01(position)))
            return QEL_PASS(e, getFullName());
    // A colour not built yet has not worked out its flag: the brightness says it.
    const int32_t enabled = color->getAttrDouble("brightness") > 0 ? 1 : 0;
    if (CButton* box = m_enabledCheckbox.resolve()) {
        if (CError* e = box->setAttrInt(CString("is-active"), enabled)) return QEL_PASS(e, getFullName());
        // The state is also written to the checkbox's owner under "checked", so that the two
        // agree.
        if (CObject* holder = box->owner())
            if (CError* e = holder->setAttrInt(CString("checked"), enabled)) return QEL_PASS(e, getFullName());
    }
    // The contrast slider runs backwards: a contrast of 0.3 is shown as 0.7, and onUpdateTimer
    // turns it round again.
    if (CUIParam* p = m_contrastParam.resolve())
        if (CError* e = p->setAttrDouble(CString("shared-attribute-value"), 1.0 - color->getAttrDouble("contrast")))
            return QEL_PASS(e, getFullName());
    if (CUIParam* p = m_opacityParam.resolve())
        if (CError* e = p->setAttrDouble(CString("shared-attribute-value"), color->getAttrDouble("opacity")))
            return QEL_PASS(e, getFullName());
    // Without an editable tone the field and strip become fully transparent and their markers are
    // hidden. "is-hidden" takes the opposite sense of "opacity", hence the negation.
    const bool tone = color->editTone;
    if (CError* e = setViewAttr(m_grad.resolve(), "opacity", tone)) return e;
    if (CError* e = setViewAttr(m_spec.resolve(), "opacity", tone)) return e;
    if (CError* e = setViewAttr(m_gradSelector.resolve(), "is-hidden", !tone)) return e;
    if (CError* e = setViewAttr(m_specSelector.resolve(), "is-hidden", !tone)) return e;
    // The Enable row stands in for the brightness row, so it shows with the brightness feature.
    const struct {
        CView* group;
        bool on;
    } kGroups[] = {{m_editGroupBrightness.resolve(), color->editBrightness},
                   {m_editGroupContrast.resolve(), color->editContrast},
                   {m_editGroupEnabled.resolve(), color->editBrightness},
                   {m_editGroupOpacity.resolve(), color->editOpacity},
                   {m_editGroupTone.resolve(), color->editTone}};
    for (const auto& g : kGroups)
        if (CError* e = setViewAttr(g.group, "opacity", g.on)) return e;
    const bool enabledFeature = color->editEnabled;
    // The brightness and Enable rows exclude each other: whichever way the flag stands, one is
    // hidden and the other is not.
    if (CError* e = setViewAttr(m_editGroupBrightness.resolve(), "is-hidden", enabledFeature)) return e;
    if (CError* e = setViewAttr(m_editGroupEnabled.resolve(), "is-hidden", !enabledFeature)) return e;
    loadPositionsFromTone();
    // Filling the controls may itself report changes. Dropping these flags keeps the contrast,
    // opacity and tone just loaded from being written back as if the user had edited them.
    m_changed[kContrast] = m_changed[kOpacity] = m_changed[kTone] = false;
    return nullptr;
}

// ---- Events ----------------------------------------------------------------------------------

CError* CColorPicker::onBrightnessUpdate()
{
    // Only notes the change; the value is read from the slider at the next tick, so the last of
    // several moves is the one written.
    m_changed[kBrightness] = true;
    return nullptr;
}

CError* CColorPicker::onContrastUpdate()
{
    m_changed[kContrast] = true;
    return nullptr;
}

CError* CColorPicker::onEnabledUpdate()
{
    m_changed[kEnabled] = true;
    return nullptr;
}

CError* CColorPicker::onOpacityUpdate()
{
    m_changed[kOpacity] = true;
    return nullptr;
}

CError* CColorPicker::onColorIndexUpdate()
{
    if (CError* e = selectColor()) return QEL_PASS(e, getFullName());
    return nullptr;
}

CError* CColorPicker::onPaletteUpdatedFromParam()
{
    if (CError* e = selectColor()) return QEL_PASS(e, getFullName());
    return nullptr;
}

CError* CColorPicker::onColorReadoutChanged()
{
    // A committed hex text is written at once instead of waiting for the tick. Without an editable
    // tone the text is ignored.
    if (!hasTone()) return nullptr;
    const CString text = readoutText();
    // A text that is no colour (or more than six digits) would turn the colour white or into
    // another one: it is not taken.
    const int32_t tone = parseHexColor(text);
    if (tone < 0 || tone > 0xFFFFFF) return nullptr;
    // hasTone has already resolved the colour, which is why the pointer is used here without a
    // test.
    if (CError* e = m_color.resolve()->setAttr(CString("tone"), text, true)) return QEL_PASS(e, getFullName());
    return nullptr;
}

// Handles the flags in a fixed order. Apart from the tone flag, each is cleared before its value
// is written, so a failed write is not repeated. Without a colour the tick ends early, and the
// flags not reached yet wait for the next one.
CError* CColorPicker::onUpdateTimer()
{
    const auto colorOrLog = [this]() -> CDynamicColor* {
        CDynamicColor* color = m_color.cached() ? m_color.resolve() : nullptr;
        if (!color) logNamed(CString("target null"));
        return color;
    };
    if (m_changed[kTone]) {
        CDynamicColor* color = colorOrLog();
        if (!color) return nullptr;
        // The readout has to be written first, because the colour's new tone is read back from its
        // text below.
        if (CError* e = writeToneFromField()) return QEL_PASS(e, getFullName());
        if (color->editTone) {
            m_toneWriteGuard = true;
            CError* e = color->setAttr(CString("tone"), readoutText(), true);
            m_toneWriteGuard = false;
            if (e) return QEL_PASS(e, getFullName());
        }
    }
    if (m_changed[kBrightness]) {
        m_changed[kBrightness] = false;
        CDynamicColor* color = colorOrLog();
        if (!color) return nullptr;
        CUIParam* p = m_brightnessParam.resolve();
        // With the Enable feature on, brightness belongs to the checkbox, which is handled further
        // down, so the slider is ignored.
        if (p && color->editBrightness && !color->editEnabled) {
            const double v = p->getAttrDouble("shared-attribute-value");
            // Maps the slider onto the editable range: 0.25 between 50 and 150 gives 75.
            const double b = color->editableBrightnessMin + v * (color->editableBrightnessMax - color->editableBrightnessMin);
            if (CError* e = color->setAttrInt(CString("brightness"), int32_t(roundHalfAway(b)))) return QEL_PASS(e, getFullName());
        }
    }
    if (m_changed[kContrast]) {
        m_changed[kContrast] = false;
        CDynamicColor* color = colorOrLog();
        if (!color) return nullptr;
        CUIParam* p = m_contrastParam.resolve();
        if (p && color->editContrast)
            if (CError* e = color->setAttrDouble(CString("contrast"), 1.0 - p->getAttrDouble("shared-attribute-value")))
                return QEL_PASS(e, getFullName());
    }
    if (m_changed[kEnabled]) {
        m_changed[kEnabled] = false;
        CDynamicColor* color = colorOrLog();
        if (!color) return nullptr;
        CButton* box = m_enabledCheckbox.resolve();
        if (box && color->editBrightness && color->editEnabled) {
            // The checkbox knows two levels only, the upper or the lower limit of the editable
            // brightness.
            const char* limit = box->getAttrBool("is-active") ? "editable-brightness-max" : "editable-brightness-min";
            if (CError* e = color->setAttrDouble(CString("brightness"), color->getAttrDouble(limit))) return QEL_PASS(e, getFullName());
        }
    }
    if (m_changed[kOpacity]) {
        m_changed[kOpacity] = false;
        CDynamicColor* color = colorOrLog();
        if (!color) return nullptr;
        CUIParam* p = m_opacityParam.resolve();
        if (p && color->editOpacity)
            if (CError* e = color->setAttrDouble(CString("opacity"), p->getAttrDouble("shared-attribute-value")))
                return QEL_PASS(e, getFullName());
    }
    return nullptr;
}

// ---- Mouse ------------------------------------------------------------------------------------

CError* CColorPicker::onMousePress(CAttrMap& params)
{
    double x = 0.0, y = 0.0;
    CPicture* grad = m_grad.resolve();
    // The field is tested before the strip. A press on either is used up here even when the tone
    // cannot be edited, and does not reach the base class.
    if (grad && grad->getCursorPos(&x, &y, false, true)) {
        if (hasTone()) {
            m_fieldDrag = true;
            setFieldFromPoint(x, y);
            m_changed[kTone] = true;
        }
        return nullptr;
    }
    CPicture* spec = m_spec.resolve();
    if (spec && spec->getCursorPos(&x, &y, false, true)) {
        if (hasTone()) {
            m_stripDrag = true;
            setHueFromPoint(y);
            m_changed[kTone] = true;
        }
        return nullptr;
    }
    if (CError* e = CView::onMousePress(params)) return QEL_PASS(e, getFullName());
    return nullptr;
}

CError* CColorPicker::onMouseMove(CAttrMap& params)
{
    double x = 0.0, y = 0.0;
    if (m_fieldDrag) {
        if (CPicture* grad = m_grad.resolve()) {
            // The hit result is ignored on purpose of the drag: it goes on outside the picture,
            // and setFieldFromPoint pins the point to the edge.
            grad->getCursorPos(&x, &y, false, true);
            setFieldFromPoint(x, y);
            m_changed[kTone] = true;
        }
        return nullptr;
    }
    if (!m_stripDrag) {
        if (CError* e = CView::onMouseMove(params)) return QEL_PASS(e, getFullName());
        return nullptr;
    }
    CPicture* spec = m_spec.resolve();
    if (spec && hasTone()) {
        spec->getCursorPos(&x, &y, false, true);
        setHueFromPoint(y);
        m_changed[kTone] = true;
    }
    return nullptr;
}

CError* CColorPicker::onMouseRelease(CAttrMap& params)
{
    // Both drags end before the base class is called, so an error from it cannot leave a drag
    // running.
    m_fieldDrag = m_stripDrag = false;
    if (CError* e = CView::onMouseRelease(params)) return QEL_PASS(e, getFullName());
    return nullptr;
}

}  // namespace qel
