// The host's program selector: one list entry per program of the master parameter registry,
// named after the presets; choosing one makes it the registry's current program. Host main
// thread.
#pragma once

#include "Core/QelDefs.h"
#include "public.sdk/source/vst/vstparameters.h"

namespace qel {

class CAudioParamRegistry;

class CAudioWrapperVST3ProgramParameter : public Steinberg::Vst::Parameter {
public:
    // originator: named as the change's source, so its program-change listener keeps quiet.
    static CAudioWrapperVST3ProgramParameter* build(Steinberg::Vst::ParamID id, CAudioParamRegistry* registry,
                                                    void* originator);
    // With the program count given rather than read from the registry.
    static CAudioWrapperVST3ProgramParameter* buildWithCount(Steinberg::Vst::ParamID id, int32_t count,
                                                             CAudioParamRegistry* registry, void* originator);

    void changed(Steinberg::int32 msg = kChanged) override;
    void toString(Steinberg::Vst::ParamValue value, Steinberg::Vst::String128 string) const override;
    // A program's name as toString gives it: that program's value; any other text fails.
    bool fromString(const Steinberg::Vst::TChar* string, Steinberg::Vst::ParamValue& value) const override;
    // The program's index, whole and held to the list's ends, and back; with a single program
    // both give 0: program 0 is the whole range.
    Steinberg::Vst::ParamValue toPlain(Steinberg::Vst::ParamValue value) const override;
    Steinberg::Vst::ParamValue toNormalized(Steinberg::Vst::ParamValue plain) const override;

    int32_t programCount() const { return m_programCount; }
    void setQuiet(double value) { valueNormalized = value; }
    // Program index of a normalised value, rounded half away from zero.
    int32_t programOf(Steinberg::Vst::ParamValue value) const;

    OBJ_METHODS(CAudioWrapperVST3ProgramParameter, Parameter)

private:
    CAudioWrapperVST3ProgramParameter(int32_t count, CAudioParamRegistry* registry, void* originator)
        : m_programCount(count), m_registry(registry), m_originator(originator)
    {
    }

    int32_t m_programCount;
    CAudioParamRegistry* m_registry;
    void* m_originator;
};

}  // namespace qel
