// Headless harness of the plug-in wrapper: the module start-up run once per test program in
// a private settings folder, and a test binding that records every host hook and runs host
// blocks of float or double channels the way a host binding hands them over.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Audio/CAudioEnv.h"
#include "Audio/CAudioParamCollector.h"
#include "Audio/CAudioParamEntry.h"
#include "Audio/CAudioParamLock.h"
#include "Audio/VST/CAudioWrapper.h"
#include "Audio/VST/CFlushDenormalsScope.h"
#include "Core/CError.h"
#include "Core/CString.h"
#include "Core/CSystem.h"
#include "ModuleEnvironment.h"

namespace qeltest {

inline std::string text(const qel::CString& s)
{
    std::string out;
    for (int i = 0; i < s.length(); ++i) out += char(s.charAt(i));
    return out;
}

inline std::string errorText(qel::CError* e)
{
    if (!e) return "";
    std::string out = text(e->message());
    qel::CError::release(e);
    return out;
}

// What a host binding does, recorded.
class CTestWrapper : public qel::CAudioWrapper {
public:
    struct SubBlock {
        int32_t offset, length;
        bool operator==(const SubBlock& o) const { return offset == o.offset && length == o.length; }
    };

    void onExtParamChanged(int32_t hostIndex, double normalized) override
    {
        std::lock_guard<std::mutex> guard(mutex);
        hostChanges.push_back({hostIndex, normalized});
    }
    void notifyProgramChange(const qel::CUpdateInfo*) override { ++programChanges; }
    void hostBeginEdit(int32_t hostIndex) override { edits.push_back("begin " + std::to_string(hostIndex)); }
    void hostEndEdit(int32_t hostIndex) override { edits.push_back("end " + std::to_string(hostIndex)); }
    void requestLatencyChange() override
    {
        ++latencyRequests;
        CAudioWrapper::requestLatencyChange();
    }

    // Pre-sized so that recording allocates nothing on the audio thread.
    bool recordSubBlocks = false;
    std::vector<SubBlock> subBlocks;
    uint32_t controlWordInBlock = 0;

    std::mutex mutex;
    std::vector<std::pair<int32_t, double>> hostChanges;
    int programChanges = 0;
    int latencyRequests = 0;
    std::vector<std::string> edits;

    using CAudioWrapper::m_hostInputNames;
    using CAudioWrapper::m_noise;
    using CAudioWrapper::m_programChangeListener;

protected:
    void processSubBlock(void** inputs, void** outputs, int32_t offset, int32_t length) override
    {
        if (recordSubBlocks) subBlocks.push_back({offset, length});
        controlWordInBlock = qel::CFlushDenormalsScope::controlWord();
        CAudioWrapper::processSubBlock(inputs, outputs, offset, length);
    }
};

// One instance through the binding's start: init, start, processing set-up at `rate` with
// `inputs` main channels, `sidechain` side-chain channels and `outputs` outputs, named as
// the host names them, activated.
inline std::unique_ptr<CTestWrapper> makeInstance(int32_t inputs = 2, int32_t outputs = 2,
                                                  const std::vector<const char*>& names = {"L", "R"},
                                                  const std::vector<const char*>& sideNames = {},
                                                  double rate = 48000.0)
{
    std::unique_ptr<CTestWrapper> w(new CTestWrapper());
    qel::CError* e = w->init();
    EXPECT_EQ(errorText(e), "");
    if (!w->registry()) return nullptr;
    w->startProcessing();
    w->deactivate();
    w->setSampleRate(rate);
    w->setOffline(false);
    w->setChannelCounts(inputs + int32_t(sideNames.size()), int32_t(sideNames.size()), outputs);
    w->setInputFormat(false, false);
    w->setOutputFormat(false, false);
    qel::CStringArray main, side;
    for (const char* n : names) main.add(qel::CString(n));
    for (const char* n : sideNames) side.add(qel::CString(n));
    w->setHostChannelNames(main, side);
    w->activate();
    w->idle();
    return w;
}

// Host buffers of one block: separate channels (or one interleaved buffer), floats or doubles.
struct HostBuffers {
    HostBuffers(int32_t channels, int32_t frames, bool is64, bool interleaved)
        : channels(channels), frames(frames), is64(is64), interleaved(interleaved)
    {
        const size_t n = size_t(channels) * size_t(frames);
        if (is64)
            d.assign(n, 0.0);
        else
            f.assign(n, 0.0f);
        for (int32_t c = 0; c < (interleaved ? 1 : channels); ++c) {
            const size_t at = interleaved ? 0 : size_t(c) * size_t(frames);
            pointers.push_back(is64 ? static_cast<void*>(d.data() + at) : static_cast<void*>(f.data() + at));
        }
    }
    size_t at(int32_t c, int32_t j) const
    {
        return interleaved ? size_t(j) * size_t(channels) + size_t(c) : size_t(c) * size_t(frames) + size_t(j);
    }
    double get(int32_t c, int32_t j) const { return is64 ? d[at(c, j)] : double(f[at(c, j)]); }
    void set(int32_t c, int32_t j, double v)
    {
        if (is64)
            d[at(c, j)] = v;
        else
            f[at(c, j)] = float(v);
    }
    void** data() { return pointers.data(); }

    int32_t channels, frames;
    bool is64, interleaved;
    std::vector<float> f;
    std::vector<double> d;
    std::vector<void*> pointers;
};

inline double paramValue(qel::CAudioParamEntry* entry, int32_t element = 0, bool audioSide = false)
{
    qel::CAudioParamLock lock(entry, nullptr);
    const auto& v = audioSide ? entry->audioValues() : entry->values();
    return element < v.elementCount(0) ? v.value(0, element) : -12345.0;
}

}  // namespace qeltest
