// Fake modules of the terminal, stack and multiband tests: a gain module whose gain and mode
// come from allocations 0 and 1 (the mode moves its output codes), an analysis module with
// no outputs, their terminal definitions ("test:terminal", "test:analyser") and counters of
// the modules made (and where).
#pragma once

#include <atomic>

#include "Audio/CAudioModule.h"
#include "Audio/CAudioProcessTerminal.h"
#include "ProcessDefTestSupport.h"

namespace qeltest {

// Counts every TestModule construction and destruction in one process-wide record, and supplies
// the modules, terminal definitions and fixture that exercise it. A graph text loaded through the
// fixture names a registered type key, whose definition creates a terminal process for the
// matching module class. A TestModule's update settles gain, mode and output codes, and its
// process then fills one new buffer per output from those values. The fixture's SetUp resets the
// counters, because they outlive each test.
inline ProcessCounters& moduleCounters()
{
    static ProcessCounters c;
    return c;
}

class TestModule : public qel::CAudioModule {
public:
    TestModule()
    {
        // Unlike the counters, the serial is not reset between tests, so ids serve to tell modules
        // apart and not to match fixed numbers.
        static std::atomic<int> serial{0};
        id = ++serial;
        ++moduleCounters().made;
        if (counters().onAudio()) ++moduleCounters().madeOnAudio;
    }
    ~TestModule() override
    {
        ++moduleCounters().destroyed;
        if (counters().onAudio()) ++moduleCounters().destroyedOnAudio;
        // Reads the host process during destruction, so a non-null hostProcess must still be alive
        // when its module is deleted.
        if (hostProcess && hostProcess->watchers) ++moduleCounters().destroyedWhileWatched;
    }
    void registerParams() override
    {
        // Both loop bounds matter: slotCount limits the entries written in changedFlags, and 2 is
        // the size of changed.
        for (int32_t k = 0; k < slotCount && k < 2; ++k) changedFlags[k] = &changed[k];
        if (slotCount > 0) registerParam(hostProcess, 0, &gainValues);
        if (slotCount > 1) registerParam(hostProcess, 1, &modeValues);
    }
    void init() override { ++inits; }
    void prepare() override { ++prepares; }
    void update() override
    {
        ++updates;
        if (isConfigChanged) ++configUpdates;
        // Keeps the flag as this update found it, since changed[0] stays reachable through
        // changedFlags and may differ later.
        sawGainFlag = changed[0];
        gain = readParam(gainValues, 1.0);
        mode = int32_t(readParam(modeValues, 0.0));
        // The mask limits the shift to four steps: input index 1 gives code 17 in mode 2, and mode
        // 5 acts as mode 1, giving code 9. Indices below 8 cannot collide across modes.
        for (int32_t j = 0; j < outputCount; ++j) outputs[j].code = (*inputs[j])->index + 8 * (mode & 3);
    }
    void process() override
    {
        for (int32_t j = 0; j < outputCount; ++j) {
            double* out = qel::CBlockBufferPool::acquire(pool, blockLength * 8);
            const double* in = inputBuffer(j);
            // A missing input yields zeros, so each output still gets a full block.
            for (int32_t k = 0; k < blockLength; ++k) out[k] = gain * (in ? in[k] : 0.0);
            outputs[j].buffer = out;
        }
    }

    const qel::CAudioParamStorage* gainValues = nullptr;
    const qel::CAudioParamStorage* modeValues = nullptr;
    uint8_t changed[2] = {};
    double gain = 1.0;
    int32_t mode = 0;
    int id = 0;
    int inits = 0;
    int prepares = 0;
    int updates = 0;
    int configUpdates = 0;
    uint8_t sawGainFlag = 0;
};

// Publishes through other means: no outputs at all.
class AnalysisModule : public qel::CAudioModule {
public:
    void update() override
    {
        outputCount = 0;
        ++updates;
    }
    void process() override { ++blocks; }
    int updates = 0;
    int blocks = 0;
};

template <class XModule>
class TestTerminalDef : public qel::CAudioProcessDefBase {
public:
    qel::CAudioProcessBase* createProcessObject() override { return new qel::CAudioProcessTerminal<XModule>(); }
};

inline void registerModuleTestTypes()
{
    // SetUp runs for each test, but the rows are registered once per test program.
    static std::once_flag once;
    std::call_once(once, [] {
        static const qel::CCreatorTableEntry table[] = {
            {"test:terminal", QEL_CREATOR(TestTerminalDef<TestModule>), qel::CAudioProcessDefBase::registerHandlers},
            {"test:analyser", QEL_CREATOR(TestTerminalDef<AnalysisModule>), qel::CAudioProcessDefBase::registerHandlers},
            {"", nullptr, nullptr},
        };
        qel::CError* e = qel::CClassInfo::registerCreators(table);
        EXPECT_EQ(e, nullptr) << errorText(e);
    });
}

// Definitions compiled under "graph", module type keys registered.
class ModuleGraphFixture : public GraphDefFixture {
protected:
    void SetUp() override
    {
        GraphDefFixture::SetUp();
        registerModuleTestTypes();
        // Comes after the base SetUp, so modules made during it would not be counted.
        moduleCounters().reset();
    }
    std::string loadGraph(const std::string& body)
    {
        return load("<defs><core:object name=\"graph\">" + body + "</core:object></defs>");
    }
    // A numeric declaration the definitions can allocate: storable, one element.
    static std::string param(const char* name, const char* defValues, const char* flags = "")
    {
        return std::string("<audio:param name=\"") + name +
               "\" element-size=\"1\" converter=\"shared::audio.paramcvt.real\" min-values=\"-1000\" "
               "max-values=\"1000\" def-values=\"" + defValues + "\" is-storable=\"true\" " + flags + "/>";
    }
    // Every sample of the sink's first channel for one block of `value`.
    std::vector<double> blockSamples(double value, int32_t n)
    {
        feedInput(value, n);
        root->process();
        sink->processGraph();
        // The samples are copied before releaseBlockBuffers gives the sink's buffers back. An
        // empty result means no channel or no buffer, whereas silence returns n zeros.
        std::vector<double> out;
        if (sink->mainPort->channelCount > 0 && sink->mainPort->channelPointers[0]->buffer)
            out.assign(sink->mainPort->channelPointers[0]->buffer, sink->mainPort->channelPointers[0]->buffer + n);
        sink->releaseBlockBuffers();
        return out;
    }
    // The input link carries these (index, tag) channels.
    void setInputChannels(const std::vector<std::pair<int32_t, int32_t>>& channels, double rate)
    {
        std::vector<qel::CAudioChannelRecord> records;
        // Indices are taken as given, so a test can leave gaps or reorder them; latency is 0
        // throughout.
        for (auto [index, tag] : channels) records.push_back({index, tag, 0});
        EXPECT_EQ(qel::updateChannelConfig(inputLink, records.data(), int32_t(records.size()), rate), nullptr);
    }
};

}  // namespace qeltest
