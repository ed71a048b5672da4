/*
 * Turns one element of a parameter into image layers and keeps the glow, value labels and covered
 * caption in step with the pointer. A parameter change reaches updateParamState, which stores the
 * normalised value and invalidates; prepareDraw turns that value into an ordered list of layers,
 * which draw paints. handleViewAreaUpdate has to choose the skin and its image ranges first, as
 * prepareDraw yields no layers before that. The hover flags feed updateHoverGlow, which follows
 * window renders until its fade is over, and updateKnobLabels, which creates or releases the label
 * ring.
 */
#include "UI/Controls/CKnob.h"

#include <cmath>

#include "Core/CAttrMap.h"
#include "Other/CImage.h"
#include "Other/CImageLayer.h"
#include "Other/CImageSet.h"
#include "UI/CColorSwatch.h"
#include "UI/CDynamicPalette.h"
#include "UI/CGlobalSettings.h"
#include "UI/CUIParam.h"
#include "UI/CValueList.h"
#include "UI/CViewArea.h"
#include "UI/CViewColors.h"
#include "UI/CViewNumbers.h"
#include "UI/CWindowRenderer.h"
#include "UI/Controls/CCaption.h"
#include "UI/Controls/CKnobLabels.h"
#include "UI/Controls/CMultiChangeDisplay.h"
#include "UI/Controls/CUIParamController.h"

namespace qel {

namespace {

// Length of a full fade from 0 to 1 or back; a fade reversed halfway takes the matching part of
// it.
constexpr double kGlowSeconds = 0.15;

// Image-set range names of the layered (0 to 5) and teeth (6 to 10) skins.
const char* const kKnobRangeNames[CKnob::kRangeCount] = {"Base",      "Indicator", "LED",      "Color",
                                                     "ColorHover", "Hairlines", "KnobPointer", "KnobLight",
                                                     "KnobTeeth", "KnobStatic", "KnobStaticColor"};

}  // namespace

CKnob::CKnob() { m_pointerColor.setOpacity(1.0); }

CKnob::~CKnob()
{
    m_multiChange.reset();
    // The array holds raw pointers allocated in resolveLinkedKnobs, so the knob has to delete the
    // targets itself before clearing it.
    for (int32_t i = m_linked.count() - 1; i >= 0; --i) delete m_linked[i];
    m_linked.clear();
    m_labelMin.reset();
    m_labelMax.reset();
    m_labelValues.reset();
    m_globalSettings.reset();
    m_colorSwatch.reset();
}

void CKnob::registerHandlers(CClassInfo* info)
{
    CView::registerHandlers(info);
    QEL_VIEW_ATTR_HANDLER(info, "element", CKnob, attrElement);
    QEL_VIEW_EVENT_HANDLER_PARAMS(info, "adjust-value", CKnob, onAdjustValue);
    // This is the knob's own event name, to which init redirects the label list's
    // "values-changed".
    QEL_VIEW_EVENT_HANDLER(info, "knob-label-values-change", CKnob, onKnobLabelValuesChange);
    QEL_VIEW_EVENT_HANDLER(info, "readout-enter", CKnob, onReadoutEnter);
    QEL_VIEW_EVENT_HANDLER(info, "readout-exit", CKnob, onReadoutExit);
    QEL_VIEW_EVENT_HANDLER(info, "window-render", CKnob, onWindowRender);
}

// Consumes the error: it is printed and released here, so the caller must not use it afterwards.
// Serves callers that return void or that have to carry on after a failure.
void CKnob::logError(CError* error) const
{
    if (!error) return;
    CError::print(error);
    CError::release(error);
}

CError* CKnob::init()
{
    if (CError* e = CView::init()) return QEL_PASS(e, getFullName());
    m_colorSwatch.init(this, CString(), CString(), nullptr, CString("color-swatch"));
    m_colorSwatch.required = true;
    m_globalSettings.init(this, CString("ui.global-settings"));
    m_globalSettings.required = true;
    m_readoutHovered = m_levelMeterDirection = m_linkedEngaged = false;
    m_linkInversed = getAttrBool("is-link-inversed");
    m_labelsEnabled = getAttrBool("is-knob-labels");
    m_centerFx = getAttrDouble("center-x");
    m_centerFy = getAttrDouble("center-y");
    m_zoneStart = getAttrDouble("zone-start");
    m_zoneEnd = getAttrDouble("zone-end");
    m_innerFraction = getAttrDouble("inner-radius");
    m_outerFraction = getAttrDouble("outer-radius");
    m_colorIndex = getAttrInt("color-index");
    m_element = getAttrInt("element");

    m_labelMin.init(this, CString(), CString(), nullptr, CString("knob-path-label-min"));
    m_labelMax.init(this, CString(), CString(), nullptr, CString("knob-path-label-max"));
    m_labelValues.init(this, CString(), CString(), nullptr, CString("knob-path-label-values"));
    // Listening reports later changes only, hence the direct call below that fills the two titles
    // from the values already there. It needs the three targets set up first.
    m_labelValues.listenEvent(CString("values-changed"), CString("knob-label-values-change"));
    if (CError* e = onKnobLabelValuesChange()) return QEL_PASS(e, getFullName());

    m_usePointerColor = getAttrBool("is-use-knob-pointer-color");
    // Slot paths are left alone when the colours are shared with another view. Slots 2 and 4
    // matter to the drawing code: addLayer can replace slot 2 by the computed pointer colour, and
    // prepareDraw takes the glow's opacity from slot 4.
    if (CViewColors* colors = getColors(); colors && !sharesColors()) {
        colors->setSlotPath(0, CString());
        colors->setSlotPath(1, CString("Indicator"));
        if (m_usePointerColor) {
            // Differs from the 0 that refreshPointerColor uses for a missing source, so the first
            // draw builds the ramp in either case.
            m_pointerColorCount = -1;
        } else {
            CString name("/");
            if (CColorSwatch* swatch = m_colorSwatch.resolve()) name.append(swatch->colorName(m_colorIndex));
            colors->setSlotPath(2, name);
        }
        colors->setSlotPath(3, CString("/RulerLabelText"));
        colors->setSlotPath(4, CString("/KnobHoverGlow"));
    }
    return nullptr;
}

CError* CKnob::initChilds()
{
    if (CError* e = CView::initChilds()) return QEL_PASS(e, getFullName());
    // The controller is a child, so it can be looked up only after the base class has created the
    // children.
    if (CError* e = findObjectChecked(&m_controller, CString(".ui-param-controller"))) return QEL_PASS(e, getFullName());
    m_multiChange.init(this, CString(), CString(), nullptr, CString("multichange-display"));
    if (CError* e = updateDisabledState()) return QEL_PASS(e, getFullName());
    return nullptr;
}

// ---- Parameter tracking -------------------------------------------------------------------------

void CKnob::onUIParamRegister(CUIParam* param)
{
    // Parameters under other short names are ignored; the activation and update handlers compare
    // against the one kept here.
    if (param && param->getShortName() == "ui-param") m_uiParam = param;
}

void CKnob::onUIParamActivate(CUIParam* param)
{
    if (param == m_uiParam) logError(updateDisabledState());
}

void CKnob::onUIParamDeactivate(CUIParam* param)
{
    if (param == m_uiParam) logError(updateDisabledState());
}

CError* CKnob::updateDisabledState()
{
    // A negative element means that no element is assigned. A knob with an element but no
    // registered parameter stays enabled.
    const bool disabled = m_element < 0 || (m_uiParam && !m_uiParam->isActive());
    if (CError* e = setDisabled(disabled)) return QEL_PASS(e, getFullName());
    return nullptr;
}

CError* CKnob::updateParamState(CUIParam* param, int32_t offset, int32_t count)
{
    // Updates for other parameters are dropped here, as are updates while no element is assigned.
    if (m_element < 0 || !param || param != m_uiParam) return nullptr;
    // The changed span is offset to offset + count - 1, and a count of 0 means no restriction.
    // With offset 4 and count 2, elements 4 and 5 pass and element 6 is skipped.
    if (count > 0 && (m_element < offset || m_element > offset + count - 1)) return nullptr;
    const double v = param->getNormalizedValue(m_element, -1)[0];
    // The tolerance grows with the two magnitudes, so rounding noise causes no redraw. Two zeros
    // compare 0 > 0 and count as equal, while the initial -1 differs from a first value of 0.
    if (std::fabs(v - m_value) > CViewNumbers::kEpsilon * (std::fabs(v) + std::fabs(m_value))) {
        m_value = v;
        invalidate();
    }
    return nullptr;
}

CError* CKnob::attrElement(CAttrValue& value)
{
    const int32_t element = value.getInt();
    if (element == m_element) return nullptr;
    m_element = element;
    if (CError* e = updateDisabledState()) return QEL_PASS(e, getFullName());
    // A count of 0 skips the span test, so the new element's value is read at once instead of at
    // the next parameter change. With a negative element the call returns early and the old value
    // stays.
    return updateParamState(m_uiParam, 0, 0);
}

CError* CKnob::onKnobLabelValuesChange()
{
    CValueList* list = m_labelValues.resolve();
    CView* low = m_labelMin.resolve();
    CView* high = m_labelMax.resolve();
    // The titles change only for a list of exactly two labels, the first for the minimum and the
    // second for the maximum; otherwise they keep their text.
    if (!list || !low || !high || list->count() != 2) return nullptr;
    if (CError* e = low->setAttr(CString("title"), list->labels()[0], true)) return QEL_PASS(e, getFullName());
    if (CError* e = high->setAttr(CString("title"), list->labels()[1], true)) return QEL_PASS(e, getFullName());
    return nullptr;
}

// ---- Geometry and frames ------------------------------------------------------------------------

CKnob::CRange CKnob::findImageRange(const CString& name) const
{
    // Starts as 0 to -1, which callers recognise as empty by last < first. That is also the result
    // for a missing image set or an unknown name.
    CRange out;
    CImageSet* set = getImageSet();
    if (!set) return out;
    CString n = name;
    // An empty name asks for the range of the current view state, with the "image-set-range"
    // attribute as fallback when the state names none.
    if (n.isEmpty()) {
        const CViewStateData* d = getStateData();
        n = d && !d->current.imageSetRange.isEmpty() ? d->current.imageSetRange : getAttrString("image-set-range");
    }
    if (const auto* node = set->ranges().find(n)) {
        out.first = node->value.first;
        out.last = node->value.last;
    }
    return out;
}

CError* CKnob::handleViewAreaUpdate(const CViewRect& total, const CViewRect& clip)
{
    if (CError* e = CView::handleViewAreaUpdate(total, clip)) return QEL_PASS(e, getFullName());
    getAlignedImageCoords(0, true, 0, 0, 1, &m_imageX, &m_imageY);
    const double w = total.width, h = total.height;
    m_cx = m_centerFx * w;
    m_cy = m_centerFy * h;
    // Both radii are fractions of the width, even though the centre's y follows the height, so the
    // hit areas stay circular in a view that is not square.
    m_innerRadius = m_innerFraction * w;
    m_outerRadius = m_outerFraction * w;

    CImageSet* set = getImageSet();
    // The range names present in the set decide the skin. "KnobTeeth" is tested first and wins
    // when both it and "BG" exist; a view without an image set ends up plain.
    if (set && set->ranges().find(CString("KnobTeeth")))
        m_layout = kTeeth;
    else if (set && set->ranges().find(CString("BG")))
        m_layout = kLayered;
    else
        m_layout = kPlain;
    // Only the slots of the chosen skin are refilled. Others may hold values from an earlier skin,
    // so prepareDraw must read no slot outside its own branch. The plain skin keeps its single
    // range in slot 0.
    if (m_layout == kTeeth)
        for (int32_t r = 6; r <= 10; ++r) m_ranges[r] = findImageRange(CString(kKnobRangeNames[r]));
    else if (m_layout == kLayered)
        for (int32_t r = 0; r <= 5; ++r) m_ranges[r] = findImageRange(CString(kKnobRangeNames[r]));
    else
        m_ranges[0] = findImageRange(CString());
    return nullptr;
}

// Appends the first layer of an image to the draw list. A negative number, one past the end or an
// image without layers is skipped silently, which lets callers pass -1 for a missing range. A
// negative slot selects the layer's own colour slot.
void CKnob::addLayer(int32_t number, int32_t slot, double opacity)
{
    CImageSet* set = getImageSet();
    if (!set || number < 0 || number >= set->imageCount() || !set->image(number)) return;
    CImage* image = set->image(number);
    CImageLayer* layer = image->layerCount() > 0 ? image->layer(0) : nullptr;
    if (!layer) return;
    CViewColors* colors = getColors();
    const int32_t use = slot < 0 ? layer->colorSlot() : slot;
    // The computed pointer colour stands in for the third slot.
    const CColor* color = m_usePointerColor && use == 2 ? &m_pointerColor
                          : colors                      ? colors->getSlotColor(use)
                                                        : nullptr;
    // Further layers are dropped once the array is full, and the count grows only after a layer is
    // prepared, so draw does not reach a half-filled entry.
    if (m_layerCount >= kMaxLayers) return;
    CPreparedImageLayers* out = &m_layers[m_layerCount];
    out->layers.resize(1);
    // The array can fail to grow when memory is short; the layer is then left out.
    if (out->layers.count() != 1) return;
    prepareImageLayer(&out->layers[0], layer, color, false, false, opacity);
    out->layerCount = 1;
    ++m_layerCount;
}

// Rebuilds the pointer's shade ramp from the swatch colour, but only when that colour's change
// count has moved or no ramp exists yet, so the call made on each prepareDraw is usually cheap.
void CKnob::refreshPointerColor()
{
    CViewColors* colors = getColors();
    if (!colors) return;
    CString name;
    if (CColorSwatch* swatch = m_colorSwatch.resolve()) name = swatch->colorName(m_colorIndex);
    CDynamicPalette* palette = colors->getPalette();
    // Colours without a palette of their own fall back to the palette of the root colours.
    if (!palette && colors->getRootColors()) palette = colors->getRootColors()->getPalette();
    CColor* source = palette ? palette->getColor(name, 0.0) : nullptr;
    const int32_t count = source ? source->changeCount() : 0;
    if (count == m_pointerColorCount && m_pointerColor.shades()) return;
    // White stands in when the source colour or its shades are missing.
    double rgb[3] = {1.0, 1.0, 1.0};
    if (source && source->shades()) {
        // The pixel word holds red in its low byte, then green and blue.
        const uint32_t top = source->shadePixel(255);
        // For low bytes 0x4080FF this gives red 255/255 = 1.0, green 128/255 = 0.50 and blue
        // 64/255 = 0.25.
        for (int i = 0; i < 3; ++i) rgb[i] = double((top >> (8 * i)) & 0xFF) / 255.0;
    }
    CKnobLabels::buildKnobShadeRamp(m_pointerColor, rgb[0], rgb[1], rgb[2]);
    m_pointerColorCount = count;
}

bool CKnob::prepareDraw()
{
    if (m_usePointerColor) refreshPointerColor();
    // The list is rebuilt from nothing on each call, in painting order from back to front. An
    // early return below therefore leaves an empty list rather than stale layers.
    m_layerCount = 0;
    CImageSet* set = getImageSet();
    if (!set || m_layout == kNone) return true;
    const double v = m_value;
    auto nearest = [](double x) { return CViewNumbers::roundToInt(x); };
    // Maps a fraction to an image number inside a range: 10 to 110 at 0.25 gives 10 + 100 * 0.25 =
    // 35. An empty range gives -1, which addLayer skips.
    auto frame = [&](const CRange& r, double f) { return r.last < r.first ? -1 : nearest(r.first + (r.last - r.first) * f); };
    const CRange current = findImageRange(CString());
    // The first image of the current state's range serves as an offset, and an empty range means
    // no offset. The helper below keeps -1 unshifted so that a missing frame stays missing.
    const int32_t s = current.last < current.first ? 0 : current.first;
    auto shifted = [&](int32_t f) { return f < 0 ? -1 : f + s; };

    if (m_layout == kPlain) {
        if (set->imageCount() > 200) addLayer(200, -1, 1.0);
        const int32_t f = shifted(frame(m_ranges[0], CViewNumbers::clamp01(v)));
        if (f >= 0 && f < set->imageCount() && set->image(f)) {
            // The value image's two layers, then the static image's third.
            CImage* image = set->image(f);
            for (int32_t l = 0; l < 2 && l < image->layerCount(); ++l) {
                if (m_layerCount >= kMaxLayers) break;
                CPreparedImageLayers* out = &m_layers[m_layerCount];
                out->layers.resize(1);
                CViewColors* colors = getColors();
                prepareImageLayer(&out->layers[0], image->layer(l),
                                  colors ? colors->getSlotColor(image->layer(l)->colorSlot()) : nullptr, false, false, 1.0);
                out->layerCount = 1;
                ++m_layerCount;
            }
        }
        if (CImage* still = s < set->imageCount() ? set->image(s) : nullptr; still && still->layerCount() > 2) {
            if (m_layerCount < kMaxLayers) {
                CPreparedImageLayers* out = &m_layers[m_layerCount];
                out->layers.resize(1);
                CViewColors* colors = getColors();
                prepareImageLayer(&out->layers[0], still->layer(2),
                                  colors ? colors->getSlotColor(still->layer(2)->colorSlot()) : nullptr, false, false, 1.0);
                out->layerCount = 1;
                ++m_layerCount;
            }
        }
    } else if (m_layout == kLayered) {
        // The layered skin works in 270 whole steps, so its parts move together. A value of 0.5
        // gives 135; the initial value of -1 gives -270, which the clamps below turn into the
        // first frame.
        const int32_t u = nearest(v * 270.0);
        addLayer(shifted(frame(m_ranges[5], 0.0)), -1, 1.0);
        addLayer(s, -1, 1.0);
        // A glow that has faded out fully costs no layer. Otherwise its level is multiplied by the
        // opacity of the colour in slot 4.
        if (m_glowLevel != 0.0) {
            CViewColors* colors = getColors();
            const CColor* glow = colors ? colors->getSlotColor(4) : nullptr;
            addLayer(shifted(frame(m_ranges[4], 0.0)), -1, m_glowLevel * (glow ? glow->opacity() : 1.0));
        }
        // The base frames repeat every ten steps. Step 137 gives (137 + 45) % 10 = 2, so the
        // fraction is 2 / 9, which is the third frame of a ten-frame range.
        addLayer(shifted(frame(m_ranges[0], CViewNumbers::clamp01(double((u + 45) % 10) / 9.0))), -1, 1.0);
        addLayer(shifted(frame(m_ranges[2], CViewNumbers::clamp01(u / 270.0))), -1, 1.0);
        addLayer(shifted(frame(m_ranges[3], 0.0)), -1, 1.0);
        addLayer(shifted(frame(m_ranges[1], CViewNumbers::clamp01(u / 270.0))), -1, 1.0);
    } else {
        const CRange& pointer = m_ranges[6];
        const CRange& teeth = m_ranges[8];
        addLayer(m_ranges[9].first, -1, 1.0);
        // The teeth repeat while the pointer runs through its range once, and the guard avoids a
        // remainder by zero. With a pointer span of 100, ten teeth frames and a value of 0.37, the
        // offset is 37 % 10 = 7.
        if (teeth.last >= teeth.first)
            addLayer(teeth.first + nearest((pointer.last - pointer.first) * v) % (teeth.last - teeth.first + 1), -1, 1.0);
        addLayer(frame(pointer, CViewNumbers::clamp01(v)), -1, 1.0);
        addLayer(m_ranges[10].last >= m_ranges[10].first ? m_ranges[10].first : -1, -1, 1.0);
        addLayer(frame(m_ranges[7], CViewNumbers::clamp01(v)), -1, 1.0);
    }
    return true;
}

// Render workers run this on several tiles, so it must change no member and relies on what
// prepareDraw left. Later entries are painted over earlier ones.
void CKnob::draw(CRenderJob& job)
{
    for (int32_t i = 0; i < m_layerCount; ++i)
        if (m_layers[i].layerCount > 0 && m_layers[i].layers[0])
            drawPreparedImage(job, m_layers[i], m_imageX, m_imageY, 1, false, false);
}

// ---- Hover glow and labels ------------------------------------------------------------------------

CError* CKnob::updateHoverGlow()
{
    const double now = getCurrentTime();
    // The readout has its own hover flag, which puts the glow out while the label ring stays up.
    const bool target = m_hovered && !m_readoutHovered;
    const double a = target ? 1.0 : 0.0;
    if (target != m_glowTarget || m_glowStart < 0.0) {
        m_glowTarget = target;
        // Backdates the start so that the fade goes on from the present level without a jump. At
        // level 0.4 with the glow turning on, the start lies 0.15 * 0.4 = 0.06 s back, so b is 0.4
        // and the level stays 0.4. On the first call the negative start forces this step.
        m_glowStart = now - kGlowSeconds * (1.0 - std::fabs(a - m_glowLevel));
    }
    const double b = CViewNumbers::clamp01((now - m_glowStart) / kGlowSeconds);
    m_glowLevel = a * b + (1.0 - b) * (target ? 0.0 : 1.0);
    invalidate();
    // The fade counts as running until b reaches 1 within the tolerance; updateRenderListening has
    // to come after this flag is set.
    m_glowAnimating = std::fabs(b - 1.0) > CViewNumbers::kEpsilon * (std::fabs(b) + 1.0);
    updateRenderListening();
    return nullptr;
}

void CKnob::updateRenderListening()
{
    // Without a window nothing can be subscribed, and the flag stays as it was. The flag pairs
    // each subscription with one removal, although this runs on every step of a fade.
    CWindowRenderer* window = getWindow();
    if (!window) return;
    if (m_glowAnimating && !m_listeningRender) {
        listenWindowRender(CString("window-render"));
        m_listeningRender = true;
    } else if (!m_glowAnimating && m_listeningRender) {
        unlistenObject(window->getFullName(), CString("render"));
        m_listeningRender = false;
    }
}

CError* CKnob::onWindowRender()
{
    // A render event that arrives after the fade has ended is ignored.
    if (m_glowAnimating) return updateHoverGlow();
    return nullptr;
}

CError* CKnob::onReadoutEnter()
{
    m_readoutHovered = true;
    // A glow failure is logged rather than returned, so the labels are still updated.
    logError(updateHoverGlow());
    return updateKnobLabels();
}

CError* CKnob::onReadoutExit()
{
    m_readoutHovered = false;
    logError(updateHoverGlow());
    return updateKnobLabels();
}

CError* CKnob::updateKnobLabels()
{
    const bool wanted = (m_hovered || m_readoutHovered) && !isDisabledInTree();
    // Hiding comes before the settings test, so a visible ring goes away even if the labels have
    // been switched off meanwhile.
    if (!wanted) {
        if (m_labels) {
            m_labels->releaseBridged();
            m_labels = nullptr;
        }
        if (m_labelsShown)
            if (CError* e = coverCaption(false)) return QEL_PASS(e, getFullName());
        // Cleared only after the caption is uncovered; if that fails, the next call tries again.
        m_labelsShown = false;
        return nullptr;
    }
    CGlobalSettings* settings = m_globalSettings.resolve();
    if (!m_labelsEnabled || m_labelsShown || (settings && !settings->showKnobLabels)) return nullptr;
    // A ring created by an earlier call that failed further down is used again here instead of
    // being created twice.
    if (!m_labels) {
        CAttrMap creation;
        creation.setString("bridge", getAttrString("bridge"));
        creation.setString("group-selector", getAttrString("group-selector"));
        creation.setInt("knob-label-count", getAttrInt("knob-label-count"));
        creation.setString("knob-label-format", getAttrString("knob-label-format"));
        CKnobLabels* labels = nullptr;
        if (CError* e = createChild(&labels, getAttrString("knob-labels-tag"), CString("knob-labels"), true, &creation,
                                    nullptr)) {
            // A failed creation may still hand back an object, which is released here because
            // m_labels does not hold it yet.
            if (labels) labels->release();
            return QEL_PASS(e, getFullName());
        }
        m_labels = labels;
        // The new child needs its layout before the centring below can read its size.
        if (CError* e = updateViewArea()) return QEL_PASS(e, getFullName());
    }
    if (CViewArea* area = m_labels->getArea()) {
        const CViewRect& k = getTotalRect();
        const CViewRect& l = m_labels->getTotalRect();
        // The absolute position is snapped to the pixel grid, then made relative to the knob. A
        // knob at x 100 with width 40 and a ring 80 wide give 100 + 20 - 40 = 80, hence a border
        // of -20, with the ring reaching out on both sides.
        area->setOuterBorderLeft(CViewNumbers::snapPixel(k.x + k.width / 2.0 - l.width / 2.0) - k.x);
        area->setOuterBorderTop(CViewNumbers::snapPixel(k.y + k.height / 2.0 - l.height / 2.0) - k.y);
    }
    if (CError* e = m_labels->setState(CString("show"), false)) return QEL_PASS(e, getFullName());
    if (CError* e = m_labels->onScaleValuesChange()) return QEL_PASS(e, getFullName());
    if (CError* e = coverCaption(true)) return QEL_PASS(e, getFullName());
    // Set last, so a failure in one of the steps above leaves the ring to be completed by the next
    // call.
    m_labelsShown = true;
    return nullptr;
}

CError* CKnob::coverCaption(bool covered)
{
    // The ring's background and top labels reach where the knob's name is: the ring shows the
    // name itself, on top and in the caption's place (leaving out its labels that would fall
    // on it), while the caption below gives way.
    const CString& path = getAttrString("knob-labels-cover");
    // An empty path, a path that finds nothing and an object that is no view are all accepted:
    // there is then no caption to cover.
    auto* caption = path.isEmpty() ? nullptr : dynamic_cast<CView*>(findObject(path));
    if (!caption) return nullptr;
    // Only a real caption has its text copied into the ring. Another kind of view just gets the
    // state below, and uncovering needs no ring, since updateKnobLabels has dropped it by then.
    if (auto* name = dynamic_cast<CCaption*>(caption); name && covered && m_labels) {
        double w = 0.0, h = 0.0;
        name->measureText(w, h, true);
        const CViewRect& c = name->getTotalRect();
        // Centred, as the knobs' names are set.
        const CViewRect text{c.x + (c.width - w) / 2.0, c.y + (c.height - h) / 2.0, w, h};
        if (CError* e = m_labels->showName(name->getAttrString("title"), name->getAttrString("font-name"),
                                           name->getAttrString("text-color"), text))
            return QEL_PASS(e, getFullName());
    }
    const CString state("knob-labels-shown");
    if (CError* e = covered ? caption->setState(state, false) : caption->unsetState(state, false))
        return QEL_PASS(e, getFullName());
    return nullptr;
}

}  // namespace qel
