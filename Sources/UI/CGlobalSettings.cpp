#include "UI/CGlobalSettings.h"

#include <cmath>

namespace qel {

namespace {

// Unreadable values count as 0 and false.
double number(CAttrValue& v)
{
    bool ok = false;
    const double d = v.getDouble(&ok);
    return ok ? d : 0.0;
}
int32_t integer(CAttrValue& v)
{
    bool ok = false;
    const int32_t i = v.getInt(&ok);
    return ok ? i : 0;
}
bool flag(CAttrValue& v)
{
    bool ok = false;
    const bool b = v.getBool(&ok);
    return ok && b;
}

template <double CGlobalSettings::*Field, double (*Map)(double)>
CError* setPrecision(CObject* o, CAttrValue& v)
{
    static_cast<CGlobalSettings*>(o)->*Field = Map(number(v));
    return nullptr;
}
template <bool CGlobalSettings::*Field>
CError* setFlag(CObject* o, CAttrValue& v)
{
    static_cast<CGlobalSettings*>(o)->*Field = flag(v);
    return nullptr;
}
CError* setFps(CObject* o, CAttrValue& v)
{
    static_cast<CGlobalSettings*>(o)->framesPerSecond = integer(v);
    return nullptr;
}

}  // namespace

double CGlobalSettings::dragSensitivityFor(double p) { return std::exp(p * std::log(0.02) + std::log(0.05)); }
double CGlobalSettings::mouseWheelStepFor(double p) { return std::exp(p * std::log(0.025) + std::log(0.2)); }
double CGlobalSettings::fineFactorFor(double p) { return 1.0 / std::exp(p * std::log(20.0 / 3.0) + std::log(1.5)); }

void CGlobalSettings::registerHandlers(CClassInfo* info)
{
    CObject::registerHandlers(info);
    using G = CGlobalSettings;
    info->addAttrHandler("drag-precision", &setPrecision<&G::dragSensitivity, &G::dragSensitivityFor>);
    info->addAttrHandler("frames-per-second", &setFps);
    info->addAttrHandler("is-curve-drag-adds-points", &setFlag<&G::curveDragAddsPoints>);
    info->addAttrHandler("is-mouse-wheel-on-lists", &setFlag<&G::mouseWheelOnLists>);
    info->addAttrHandler("mouse-wheel-precision", &setPrecision<&G::mouseWheelStep, &G::mouseWheelStepFor>);
    info->addAttrHandler("radial-knob-mode", &setFlag<&G::radialKnobMode>);
    info->addAttrHandler("shift-key-precision", &setPrecision<&G::fineFactor, &G::fineFactorFor>);
    info->addAttrHandler("show-knob-labels", &setFlag<&G::showKnobLabels>);
    info->addAttrHandler("show-preset-selector", &setFlag<&G::showPresetSelector>);
    info->addAttrHandler("show-virtual-keyboard", &setFlag<&G::showVirtualKeyboard>);
    info->addAttrHandler("tablet-mode", &setFlag<&G::tabletMode>);
}

}  // namespace qel
