// The host's view of one host-exposed parameter: its info, normalised value and texts, with
// changes the host makes forwarded into the framework's parameter. Host main thread (under
// the instance's main mutex), except `setFromAudio`, which is the audio thread's.
#pragma once

#include <atomic>
#include <cstdint>

#include "public.sdk/source/vst/vstparameters.h"

namespace qel {

class CAudioExtParam;
class CString;

class CAudioWrapperVST3Parameter : public Steinberg::Vst::Parameter {
public:
    static CAudioWrapperVST3Parameter* build(CAudioExtParam* param);

    // The host's value, held as the parameter holds it (a list's nearest entry).
    bool setNormalized(Steinberg::Vst::ParamValue v) override;
    void changed(Steinberg::int32 msg = kChanged) override;
    void toString(Steinberg::Vst::ParamValue value, Steinberg::Vst::String128 string) const override;
    bool fromString(const Steinberg::Vst::TChar* string, Steinberg::Vst::ParamValue& value) const override;
    // A list's plain value is its entry's index (0..stepCount), as hosts draw lists in whole
    // steps; a continuous value is its own plain value, as it always was to hosts.
    Steinberg::Vst::ParamValue toPlain(Steinberg::Vst::ParamValue value) const override;
    Steinberg::Vst::ParamValue toNormalized(Steinberg::Vst::ParamValue plain) const override;

    // The index of the entry a normalised value selects in a list of steps + 1 entries
    // (nearest, halves away from zero, as the value is applied), and an index's value; both
    // held to the list's ends.
    static Steinberg::Vst::ParamValue entryOf(Steinberg::Vst::ParamValue value, Steinberg::int32 steps);
    static Steinberg::Vst::ParamValue entryValue(Steinberg::Vst::ParamValue entry, Steinberg::int32 steps);

    // Stores the value without telling anyone: for values that come from the framework.
    void setQuiet(double value)
    {
        m_audioPending.store(false, std::memory_order_relaxed);
        valueNormalized = value;
    }
    // Host automation the audio thread applies through the framework itself: kept aside for
    // the main side, which alone writes the host's view. `hostSets` is the host's count of
    // values set when the block began. Never waits.
    void setFromAudio(double value, uint32_t hostSets)
    {
        m_audioSequence.fetch_add(1, std::memory_order_acq_rel);
        m_audioValue.store(value, std::memory_order_relaxed);
        m_audioHostSets.store(hostSets, std::memory_order_relaxed);
        m_audioSequence.fetch_add(1, std::memory_order_release);
        m_audioPending.store(true, std::memory_order_release);
    }
    // Main side: takes the latest value of the audio thread into the host's view, unless the
    // host has set a value since that block began (`hostSets` is its count now): a block
    // already under way when the host moved the parameter plays the older automation, which
    // must not overwrite the newer value in the host's view.
    void takeAudioValue(uint32_t hostSets)
    {
        if (!m_audioPending.load(std::memory_order_acquire)) return;
        const uint32_t before = m_audioSequence.load(std::memory_order_acquire);
        if (before & 1u) return;  // being written: the next call takes it
        // Acquire loads keep the second sequence read after them (no fence: the thread
        // sanitizer cannot follow one).
        const double value = m_audioValue.load(std::memory_order_acquire);
        const uint32_t sets = m_audioHostSets.load(std::memory_order_acquire);
        if (m_audioSequence.load(std::memory_order_relaxed) != before) return;
        m_audioPending.store(false, std::memory_order_relaxed);
        if (sets == hostSets) valueNormalized = value;
    }
    CAudioExtParam* extParam() const { return m_param; }

    // The 8-bit form of text as UTF-16, at most 127 units and a terminating zero.
    static void toString128(const CString& text, Steinberg::Vst::String128 out);

    OBJ_METHODS(CAudioWrapperVST3Parameter, Parameter)

private:
    explicit CAudioWrapperVST3Parameter(CAudioExtParam* param) : m_param(param) {}

    CAudioExtParam* m_param;
    std::atomic<double> m_audioValue{0.0};
    std::atomic<uint32_t> m_audioHostSets{0};
    std::atomic<uint32_t> m_audioSequence{0};
    std::atomic<bool> m_audioPending{false};
};

}  // namespace qel
