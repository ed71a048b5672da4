/*
 * Presents the registry's programs to the host as one stepped list parameter. A host value is
 * rounded to a program index, which changed hands to the registry; names come from the registry on
 * each request, so none are cached here. The program count is fixed at construction and both
 * conversions depend on it.
 */
#include "Audio/VST/CAudioWrapperVST3ProgramParameter.h"

#include "Audio/CAudioParamRegistry.h"
#include "Audio/VST/CAudioWrapperVST3Parameter.h"
#include "Core/CString.h"

namespace qel {

using namespace Steinberg;
using namespace Steinberg::Vst;

CAudioWrapperVST3ProgramParameter* CAudioWrapperVST3ProgramParameter::build(ParamID id, CAudioParamRegistry* registry,
                                                                            void* originator)
{
    return buildWithCount(id, registry->getProgramCount(), registry, originator);
}

CAudioWrapperVST3ProgramParameter* CAudioWrapperVST3ProgramParameter::buildWithCount(ParamID id, int32_t count,
                                                                                     CAudioParamRegistry* registry,
                                                                                     void* originator)
{
    // An empty registry still gives one entry, which keeps stepCount from going negative.
    if (count < 1) count = 1;
    auto* p = new CAudioWrapperVST3ProgramParameter(count, registry, originator);
    ParameterInfo& i = p->info;
    i.id = id;
    CAudioWrapperVST3Parameter::toString128("Program", i.title);
    i.shortTitle[0] = 0;
    i.units[0] = 0;
    i.stepCount = count - 1;
    i.defaultNormalizedValue = 0.0;
    i.unitId = kRootUnitId;
    i.flags = ParameterInfo::kIsList | ParameterInfo::kIsProgramChange;
    // Uses the count set by the constructor: with 5 programs, current program 3 is stored as 3 / 4
    // = 0.75. An index past the end becomes 1.0.
    p->valueNormalized = p->toNormalized(registry->getCurrentProgram());
    return p;
}

ParamValue CAudioWrapperVST3ProgramParameter::toPlain(ParamValue value) const
{
    return CAudioWrapperVST3Parameter::entryOf(value, m_programCount - 1);
}

ParamValue CAudioWrapperVST3ProgramParameter::toNormalized(ParamValue plain) const
{
    return CAudioWrapperVST3Parameter::entryValue(plain, m_programCount - 1);
}

int32_t CAudioWrapperVST3ProgramParameter::programOf(ParamValue value) const { return int32_t(toPlain(value)); }

void CAudioWrapperVST3ProgramParameter::changed(int32 msg)
{
    // The stored value may lie between entries, since setNormalized is not overridden here: with 5
    // programs, 0.6 stays 0.6 but selects program 2. The registry switches before dependents are
    // notified.
    m_registry->setCurrentProgram(programOf(valueNormalized), m_originator);
    Parameter::changed(msg);
}

void CAudioWrapperVST3ProgramParameter::toString(ParamValue value, String128 string) const
{
    CString prefix;
    CString name;
    // The host sees just the name part; the prefix is dropped.
    CAudioParamRegistry::splitPresetName(m_registry->getPresetName(programOf(value)), prefix, name);
    CAudioWrapperVST3Parameter::toString128(name, string);
}

bool CAudioWrapperVST3ProgramParameter::fromString(const TChar* string, ParamValue& value) const
{
    if (!string) return false;
    // The program whose name toString gives, as a host reads a name it was shown back; the
    // first where names repeat.
    for (int32_t program = 0; program < m_programCount; ++program) {
        const ParamValue normalized = toNormalized(program);
        String128 name{};
        toString(normalized, name);
        int32_t i = 0;
        while (i < 127 && name[i] != 0 && name[i] == string[i]) ++i;
        // The scan stops at the first difference or at the end of the name, so equality here means
        // both texts ended together. A longer host string fails, even after 127 matching units,
        // and the scan does not read past the host's terminator. Without a match, value is left
        // untouched.
        if (name[i] == string[i]) {
            value = normalized;
            return true;
        }
    }
    return false;
}

}  // namespace qel
