/*
 * Connects one colour's attributes to a gradient record obtained from a palette. init reads the
 * settings, obtains the record and registers the colour; after that, attribute changes reach
 * update, which rebuilds the record and tells the palette. A colour that copies its parent obtains
 * no record, and the getters climb through recordOwner to the colour that has one.
 */
#include "UI/CDynamicColor.h"

#include <cmath>

#include "Core/CClassInfo.h"
#include "Core/CError.h"
#include "Core/QelMath.h"
#include "UI/CDynamicPalette.h"

namespace qel {

void CDynamicColor::registerHandlers(CClassInfo* info)
{
    CObject::registerHandlers(info);
    for (const char* name : {"brightness", "contrast", "opacity", "tone", "tone2", "tone3"})
        QEL_ATTR_HANDLER(info, name, CDynamicColor, attrColorSetting);
    QEL_ATTR_HANDLER(info, "hover-brightness", CDynamicColor, attrHoverBrightness);
}

CError* CDynamicColor::init()
{
    if (CError* e = CObject::init()) return QEL_PASS(e, getFullName());
    if (CError* e = findObjectByAttr(&palette, "palette", true)) return QEL_PASS(e, getFullName());
    copyDefaultFrom = getAttrString("copy-default-from");
    // While this is false the attribute handlers return at once, so attribute changes do not
    // trigger a rebuild.
    isActive = false;
    isCopyParentColor = getAttrBool("is-copy-parent-color");
    CDynamicColor* parentColor = isCopyParentColor ? dynamic_cast<CDynamicColor*>(owner()) : nullptr;
    if (isCopyParentColor && !parentColor)
        return QEL_ERROR(nullptr, getFullName(), "@qelstr_CDynamicColor_init_NoParentColor Parent dynamic color not found.");

    // Keeps the settings as they stand at init, apart from later attribute changes.
    defaults = currentSetting();

    editBrightness = editContrast = editEnabled = editOpacity = editTone = false;
    const CString& features = getAttrString("editable-features");
    // A sign applies to all letters after it until the next sign, and letters before the first
    // sign are switched on. "bc-o+t" makes brightness, contrast and tone editable and opacity not;
    // enabled, not mentioned, stays off.
    bool current = true;
    for (int i = 0; i < features.length(); ++i) {
        switch (features.charAt(i)) {
        case '+': current = true; break;
        case '-': current = false; break;
        case 'b': editBrightness = current; break;
        case 'c': editContrast = current; break;
        case 'e': editEnabled = current; break;
        case 'o': editOpacity = current; break;
        case 't': editTone = current; break;
        default:
            return QEL_ERROR(nullptr, getFullName(),
                             "@qelstr_CDynamicColor_init_BadEditableFeatures Invalid characters in editable-features attribute.");
        }
    }
    editableBrightnessMin = getAttrDouble("editable-brightness-min");
    editableBrightnessMax = getAttrDouble("editable-brightness-max");

    shortName = getShortName();
    hoverName = shortName;
    // The name gets one underscore at most from this step: "Text" becomes "Text_Hover", while
    // "Text_Dark" becomes "Text_DarkHover".
    hoverName.append(shortName.findChar('_') < 0 ? CString("_Hover") : CString("Hover"));

    if (!isCopyParentColor) {
        const int32_t count = getAttrInt("gradient-size");
        if (count < 1)
            return QEL_ERROR(nullptr, getFullName(), "@qelstr_CDynamicColor_init_BadGradientSize Gradient size not defined.");
        data = palette->getColorData(shortName, count, getAttrBool("is-hoverable"));
        if (!data)
            return QEL_ERROR(nullptr, getFullName(), "@qelstr_CDynamicColor_init_NoMemory Out of memory for the colour record.");
    }
    // A copying colour registers its own names but passes its parent as the colour behind them.
    palette->registerColor(isCopyParentColor ? parentColor : this, shortName, hoverName);
    return nullptr;
}

CError* CDynamicColor::update()
{
    // Set before the early return, so a copying colour also follows its own brightness attribute
    // here.
    isEnabled = getAttrDouble("brightness") > 0;
    if (isCopyParentColor || !data) return nullptr;
    const CSetting s = currentSetting();
    const bool rebuilt = data->update(s.tone, s.tone2, s.tone3, s.brightness, s.contrast, s.opacity,
                                      getAttrDouble("hover-brightness"));
    // An update that rebuilt nothing ends here, which spares the palette a needless change notice.
    if (!rebuilt) return nullptr;
    if (CError* e = palette->onColorChanged()) return QEL_PASS(e, getFullName());
    return nullptr;
}

CDynamicColor::CSetting CDynamicColor::currentSetting() const
{
    return {getAttrDouble("brightness"),           getAttrDouble("contrast"),
            getAttrDouble("opacity"),              parseHexColor(getAttrString("tone")),
            parseHexColor(getAttrString("tone2")), parseHexColor(getAttrString("tone3"))};
}

// Writes back just the settings that editable-features allows and stops at the first failure,
// leaving earlier attributes changed. The second and third tones are not written.
CError* CDynamicColor::applyEditable(const CSetting& setting)
{
    CError* e = nullptr;
    if (!e && editBrightness) e = setAttrDouble("brightness", setting.brightness);
    if (!e && editContrast) e = setAttrDouble("contrast", setting.contrast);
    if (!e && editOpacity) e = setAttrDouble("opacity", setting.opacity);
    if (!e && editTone) e = setAttr("tone", formatHexColor(setting.tone), true);
    if (e) return QEL_PASS(e, getFullName());
    return nullptr;
}

CError* CDynamicColor::attrColorSetting(CAttrValue&)
{
    if (!isActive) return nullptr;
    return update();
}

CError* CDynamicColor::attrHoverBrightness(CAttrValue&)
{
    // Without hovering the hover brightness has no bearing on the colour, so its changes cause no
    // rebuild.
    if (!isActive || !getAttrBool("is-hoverable")) return nullptr;
    return update();
}

const CDynamicColor* CDynamicColor::recordOwner() const
{
    // Parents may themselves be copies, so the climb goes on until a colour with its own record.
    // It gives null if an owner on the way is not a dynamic colour.
    const CDynamicColor* c = this;
    while (c && c->isCopyParentColor) c = dynamic_cast<const CDynamicColor*>(c->owner());
    return c;
}

namespace {

CColor* entryAt(const CDynamicColorData* data, double t)
{
    if (!data || data->count() == 0) return nullptr;
    // Maps 0 to 1 onto the first to last entry: with 5 entries, t = 0.5 gives entry 2, and t = 0.9
    // gives 3.6, rounded to entry 4.
    const double x = (data->count() - 1) * t;
    const double k = roundHalfAway(x);
    // The range is tested before the cast, since converting an out-of-range double to int32_t is
    // undefined. Positions outside the gradient take entry 0, not the nearest end: with 5 entries,
    // t = 1.5 gives 6 and so entry 0.
    return data->color(k >= 0 && k < data->count() ? int32_t(k) : 0);
}

}  // namespace

CColor* CDynamicColor::getGradientColor(double t) const
{
    const CDynamicColor* c = recordOwner();
    return c ? entryAt(c->data, t) : nullptr;
}

CColor* CDynamicColor::getHoverColor(double t) const
{
    const CDynamicColor* c = recordOwner();
    if (!c || !c->data) return nullptr;
    // The hover colour is a single one for the whole gradient, so t matters only in the fallback
    // to the normal entry.
    if (CColor* hover = c->data->hoverColor()) return hover;
    return entryAt(c->data, t);
}

}  // namespace qel
