// The host's view of one host-exposed parameter: its info, normalised value and texts, with
// changes the host makes forwarded into the framework's parameter. Host main thread, except
// `setQuiet`, which the audio thread may call.
#pragma once

#include "public.sdk/source/vst/vstparameters.h"

namespace qel {

class CAudioExtParam;
class CString;

class CAudioWrapperVST3Parameter : public Steinberg::Vst::Parameter {
public:
    static CAudioWrapperVST3Parameter* build(CAudioExtParam* param);

    void changed(Steinberg::int32 msg = kChanged) override;
    void toString(Steinberg::Vst::ParamValue value, Steinberg::Vst::String128 string) const override;
    bool fromString(const Steinberg::Vst::TChar* string, Steinberg::Vst::ParamValue& value) const override;

    // Stores the value without telling anyone: for values that come from the framework, and
    // for host automation the audio thread applies through the framework itself.
    void setQuiet(double value) { valueNormalized = value; }
    CAudioExtParam* extParam() const { return m_param; }

    // The 8-bit form of text as UTF-16, at most 127 units and a terminating zero.
    static void toString128(const CString& text, Steinberg::Vst::String128 out);

    OBJ_METHODS(CAudioWrapperVST3Parameter, Parameter)

private:
    explicit CAudioWrapperVST3Parameter(CAudioExtParam* param) : m_param(param) {}

    CAudioExtParam* m_param;
};

}  // namespace qel
