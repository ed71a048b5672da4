/*
 * Links a host-side VST3 parameter to the framework parameter it was built from, which does the
 * snapping and the text conversion. A host edit enters at setNormalized, is snapped, stored by the
 * SDK base class and passed on by changed. Lists convert between normalised values and entry
 * indices through entryOf and entryValue, which the program selector shares; continuous values
 * keep the base class's conversion.
 */
#include "Audio/VST/CAudioWrapperVST3Parameter.h"

#include <cmath>

#include "Audio/CAudioExtParam.h"
#include "Core/CString.h"

namespace qel {

using namespace Steinberg;
using namespace Steinberg::Vst;

void CAudioWrapperVST3Parameter::toString128(const CString& text, String128 out)
{
    CString narrow;
    narrow.toNarrow(text);
    const int n = narrow.length() < 127 ? narrow.length() : 127;
    const uint8_t* bytes = narrow.data8();
    // Read as unsigned bytes, so values from 0x80 up widen to 0x80..0xFF and are not
    // sign-extended.
    for (int i = 0; i < n; ++i) out[i] = TChar(bytes[i]);
    out[n] = 0;
}

CAudioWrapperVST3Parameter* CAudioWrapperVST3Parameter::build(CAudioExtParam* param)
{
    auto* p = new CAudioWrapperVST3Parameter(param);
    ParameterInfo& i = p->info;
    i.id = ParamID(param->hostIndex());
    toString128(param->extName(), i.title);
    i.shortTitle[0] = 0;
    toString128(param->getUnits(), i.units);
    const bool bypass = param->extName() == CString("Bypass");
    // A list is a list to the host too: it automates in whole entries and, for the flag,
    // draws a drop-down rather than a slider. The bypass is the host's switch.
    i.stepCount = param->stepCount();
    i.defaultNormalizedValue = param->getDefaultNormalized();
    i.unitId = kRootUnitId;
    i.flags = ParameterInfo::kCanAutomate;
    // Bypass wins over the list flag, even though it may have steps.
    if (bypass)
        i.flags |= ParameterInfo::kIsBypass;
    else if (i.stepCount > 0)
        i.flags |= ParameterInfo::kIsList;
    // Written directly, not through setNormalized, so building does not call changed and send the
    // value back to the framework.
    p->valueNormalized = param->normalized();
    return p;
}

bool CAudioWrapperVST3Parameter::setNormalized(ParamValue v)
{
    // Snapping comes first because the base class compares with the stored value: a move within
    // the same list entry then counts as no change.
    return Parameter::setNormalized(m_param->snap(v));
}

void CAudioWrapperVST3Parameter::changed(int32 msg)
{
    // The framework gets the value before the base class notifies dependents, so they find it
    // already applied.
    m_param->setNormalized(valueNormalized);
    Parameter::changed(msg);
}

void CAudioWrapperVST3Parameter::toString(ParamValue value, String128 string) const
{
    toString128(m_param->normalizedToText(value), string);
}

ParamValue CAudioWrapperVST3Parameter::entryOf(ParamValue value, int32 steps)
{
    // The negated test also sends NaN to entry 0. With 4 steps, 0.6 gives 2.4 and so entry 2,
    // while 0.625 gives 2.5 and so entry 3; entryValue turns 3 back into 0.75.
    if (steps <= 0 || !(value > 0.0)) return 0.0;
    if (value >= 1.0) return steps;
    return std::round(value * steps);
}

ParamValue CAudioWrapperVST3Parameter::entryValue(ParamValue entry, int32 steps)
{
    if (steps <= 0 || !(entry > 0.0)) return 0.0;
    if (entry >= steps) return 1.0;
    return entry / steps;
}

ParamValue CAudioWrapperVST3Parameter::toPlain(ParamValue value) const
{
    return info.stepCount > 0 ? entryOf(value, info.stepCount) : Parameter::toPlain(value);
}

ParamValue CAudioWrapperVST3Parameter::toNormalized(ParamValue plain) const
{
    return info.stepCount > 0 ? entryValue(plain, info.stepCount) : Parameter::toNormalized(plain);
}

bool CAudioWrapperVST3Parameter::fromString(const TChar* string, ParamValue& value) const
{
    if (!string) return false;
    CString text;
    for (int i = 0; string[i] != 0; ++i) text.appendCodePoint(uint32_t(uint16_t(string[i])));
    value = m_param->textToNormalized(text);
    return true;
}

}  // namespace qel
