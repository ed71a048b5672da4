// Fakes and fixture of the graph-construction tests: process definitions in compiled
// definition data ("test:proc", a producing process whose attributes set a gain, a delay and
// failures; "test:link-state"; "audio:modNode" junction nodes when the real class is not
// there), counters of the processes made and destroyed (and on which thread), and an
// instance that plays the plug-in shell: it builds "plugin.modMain" from a definition,
// links its input, feeds it and reads what reaches a sink behind it.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "Audio/CAudioProcessBase.h"
#include "Audio/CAudioProcessBuilder.h"
#include "Audio/CAudioProcessContext.h"
#include "Audio/CAudioProcessDefBase.h"
#include "Audio/CAudioProcessLink.h"
#include "Audio/CAudioProcessLinkStateDef.h"
#include "Audio/CAudioProcessPort.h"
#include "Audio/CBlockBufferPool.h"
#include "Audio/CBlockBufferPoolSet.h"
#include "Core/CMemoryReader.h"
#include "DefCompiler.h"
#include "GraphTestSupport.h"
#include "ParamEntryFixture.h"

namespace qeltest {

// What the fake processes report; the thread marked as the audio thread is checked.
struct ProcessCounters {
    std::atomic<int> made{0};
    std::atomic<int> destroyed{0};
    std::atomic<int> madeOnAudio{0};
    std::atomic<int> destroyedOnAudio{0};
    // Modules destroyed while their host process still had parameter watchers.
    std::atomic<int> destroyedWhileWatched{0};
    std::atomic<std::thread::id> audioThread{};
    void reset()
    {
        made = destroyed = madeOnAudio = destroyedOnAudio = destroyedWhileWatched = 0;
        audioThread = std::thread::id();
    }
    bool onAudio() const { return std::this_thread::get_id() == audioThread.load(); }
};
inline ProcessCounters& counters()
{
    static ProcessCounters c;
    return c;
}

// Output = gain x (port 0 delayed by "delay" samples) + port 1, per channel; "fail-init"
// makes init fail. Counts its blocks, so a process that survives a rebuild shows it.
class TestProcess : public qel::CAudioProcessBase {
public:
    static constexpr int kMaxDelay = 64;

    TestProcess()
    {
        static std::atomic<int> serials{0};
        serial = ++serials;
        ++counters().made;
        if (counters().onAudio()) ++counters().madeOnAudio;
    }
    ~TestProcess() override
    {
        ++counters().destroyed;
        if (counters().onAudio()) ++counters().destroyedOnAudio;
    }
    qel::CError* init() override
    {
        gain = def->getAttrString("gain").isEmpty() ? 1.0 : def->getAttrDouble("gain");
        delay = def->getAttrInt("delay");
        if (delay < 0 || delay > kMaxDelay) delay = 0;
        if (def->getAttrBool("fail-init"))
            return QEL_ERROR(nullptr, fullName(), "@qelstr_TestProcess_init_Failed Test process refuses to start.");
        return nullptr;
    }
    void update() override
    {
        ++updates;
        if (!isConfigChanged) return;
        ++configUpdates;
        clearOutputChannels();
        for (int32_t i = 0; i < mainPort->channelCount; ++i) {
            const CAudioChannel& s = mainPort->slots[i];
            qel::CError::release(addOutputChannel(s.index, s.tag, s.latency));
        }
        outputRate = rate;
        qel::CError::release(pushOutputChannels());
    }
    void process() override
    {
        processGraph();
        qel::CAudioProcessPort* side = findPort(1);
        for (int32_t i = 0; i < mainPort->channelCount; ++i) {
            CAudioChannel* channel = mainPort->channelPointers[i];
            const double* in = channel->buffer;
            const double* extra = nullptr;
            if (side)
                for (int32_t j = 0; j < side->channelCount; ++j)
                    if (side->channelPointers[j]->index == channel->index) extra = side->channelPointers[j]->buffer;
            double* out = CBlockBufferPool::acquire(pool, blockLength * 8);
            double* ring = rings[channel->index & 15];
            int32_t& at = positions[channel->index & 15];
            for (int32_t k = 0; k < blockLength; ++k) {
                double x = in ? in[k] : 0.0;
                if (delay > 0) {
                    const double y = ring[at];
                    ring[at] = x;
                    at = (at + 1) % delay;
                    x = y;
                }
                out[k] = gain * x + (extra ? extra[k] : 0.0);
            }
            publish(channel->index, out);
        }
        releaseBlockBuffers();
        ++blocks;
    }
    void publish(int32_t code, double* buffer) { publishBuffer(this, code, buffer); }

    double gain = 1.0;
    int32_t delay = 0;
    double rings[16][kMaxDelay] = {};
    int32_t positions[16] = {};
    int serial = 0;  // addresses are reused, serials are not
    int updates = 0;
    int configUpdates = 0;
    int blocks = 0;
};

// The serial of a test process, 0 for none.
inline int serialOf(const qel::CAudioProcessBase* p)
{
    auto* t = dynamic_cast<const TestProcess*>(p);
    return t ? t->serial : 0;
}

class TestProcDef : public qel::CAudioProcessDefBase {
public:
    qel::CAudioProcessBase* createProcessObject() override { return new TestProcess(); }
};

// Stands for the junction node until its module class exists; containers never make it.
class TestNodeDef : public qel::CAudioProcessDefBase {
public:
    qel::CAudioProcessBase* createProcessObject() override { return new qel::CAudioProcessBase(); }
};

inline void registerGraphTestTypes()
{
    static std::once_flag once;
    std::call_once(once, [] {
        static const qel::CCreatorTableEntry table[] = {
            {"test:proc", QEL_CREATOR(TestProcDef), qel::CAudioProcessDefBase::registerHandlers},
            // No shipped key makes link states; the container reads them all the same.
            {"test:link-state", QEL_CREATOR(qel::CAudioProcessLinkStateDef),
             qel::CAudioProcessLinkStateDef::registerHandlers},
            {"", nullptr, nullptr},
        };
        qel::CError* e = qel::CClassInfo::registerCreators(table);
        EXPECT_EQ(e, nullptr) << errorText(e);
        qel::CObjectCreator creator = nullptr;
        qel::CClassInfo* info = nullptr;
        if (!qel::CClassInfo::findCreator("audio:modNode", &creator, &info)) {
            static const qel::CCreatorTableEntry node[] = {
                {"audio:modNode", QEL_CREATOR(TestNodeDef), qel::CAudioProcessDefBase::registerHandlers},
                {"", nullptr, nullptr},
            };
            e = qel::CClassInfo::registerCreators(node);
            EXPECT_EQ(e, nullptr) << errorText(e);
        }
    });
}

// An instance: collector, environment, pools; definitions compiled from XML under the shared
// tree; "plugin.modMain" built from one of them with its input link and a sink behind it.
class GraphDefFixture : public ParamEntryFixture {
protected:
    void SetUp() override
    {
        ParamEntryFixture::SetUp();
        registerGraphTestTypes();
        counters().reset();
        context.env = env;
        context.collector = collector;
        context.poolSet = &poolSet;
        context.pool = poolSet.getPool(0);
        pool = context.pool;
    }
    void TearDown() override
    {
        destroyGraph();
        ParamEntryFixture::TearDown();
    }

    // Compiles and loads the definitions under the shared root; the first error line.
    std::string load(const std::string& xml)
    {
        std::string error;
        compiled.emplace_back();
        if (!qeltools::compileDefinition(xml, "graph.xml", compiled.back(), error)) return "compile: " + error;
        qel::CMemoryReader reader(compiled.back().data(), int32_t(compiled.back().size()));
        CCaptureConsole console;
        return errorText(shared->loadXMLDataStream(&reader, "graph.xml", true));
    }
    template <class T = qel::CAudioProcessDefBase>
    T* definition(const char* path)
    {
        T* d = dynamic_cast<T*>(shared->findObject(path));
        EXPECT_NE(d, nullptr) << path;
        return d;
    }

    // The shell's part: root process, its input link, its output into the sink.
    std::string build(const char* path, int32_t channels = 1, double rate = 48000.0)
    {
        rootName = "plugin.modMain";
        qel::CError* e = qel::CAudioProcessDefBase::createProcess(definition(path), &root, &rootName, &context, 0, 0,
                                                                   pool, false, false);
        if (e) return errorText(e);
        inputLink = root->addPortLink(0, 0);
        setLinkLayout(inputLink, channels, rate);
        sink = new FakeSink();
        sinkName = "plugin.modOutput";
        sink->configure(&sinkName, nullptr, &context, 0, 0, pool);
        qel::CError* c = root->connectOutput(sink, 0, 0);
        return errorText(c);
    }
    void destroyGraph()
    {
        if (root) {
            root->unlinkAll();
            root->releasePoolBlocks();
        }
        if (sink) sink->releasePoolBlocks();
        delete root;
        root = nullptr;
        delete sink;
        sink = nullptr;
        if (builder.hasPending()) builder.runPending();
    }

    // One block of n samples of `value` on every channel; the sink's channel values (first
    // sample of each), or nothing when no buffer arrived.
    void feedInput(double value, int32_t n)
    {
        for (int32_t c = 0; c < inputLink->channelCount; ++c) {
            double* b = CBlockBufferPool::acquire(pool, n * 8);
            for (int32_t k = 0; k < n; ++k) b[k] = value;
            inputLink->channels[c].buffer = b;
        }
        inputLink->blockLength = n;
    }
    std::vector<double> block(double value = 1.0, int32_t n = 8)
    {
        feedInput(value, n);
        root->process();
        sink->processGraph();
        std::vector<double> out;
        for (int32_t i = 0; i < sink->mainPort->channelCount; ++i) {
            const double* b = sink->mainPort->channelPointers[i]->buffer;
            if (b) out.push_back(b[0]);
        }
        sink->releaseBlockBuffers();
        return out;
    }
    // A block, then, while the builder has work, its run and another block that picks the
    // results up: what the graph gives once nothing waits.
    std::vector<double> settledBlock(double value = 1.0)
    {
        std::vector<double> out = block(value);
        for (int i = 0; i < 8 && builder.hasPending(); ++i) {
            builder.runPending();
            out = block(value);
        }
        return out;
    }
    // The same without allocating, for the audio thread of the real-time tests: the first
    // sample of the sink's first channel, NaN when none arrived.
    double blockValue(double value = 1.0, int32_t n = 8)
    {
        feedInput(value, n);
        root->process();
        sink->processGraph();
        double out = std::numeric_limits<double>::quiet_NaN();
        if (sink->mainPort->channelCount > 0 && sink->mainPort->channelPointers[0]->buffer)
            out = sink->mainPort->channelPointers[0]->buffer[0];
        sink->releaseBlockBuffers();
        return out;
    }
    // The audio thread's hand-over at the start of a block, without allocating.
    void applyChanges()
    {
        qel::CAudioParamChangeList* list = collector->takeQueuedChanges();
        collector->applyQueuedChanges(list);
        qel::CAudioParamCollector::freeChangeList(list);
    }
    // Sets a parameter's value (group 0, element 0) and hands it to the audio side.
    void setParam(const char* name, double v)
    {
        collector->getParam(name)->setDouble(0, nullptr, nullptr, v);
        processBlock();
    }

    qel::CBlockBufferPoolSet poolSet;
    qel::CAudioProcessContext context;
    qel::CAudioProcessBuilder builder;
    CBlockBufferPool* pool = nullptr;
    std::vector<std::vector<uint8_t>> compiled;
    qel::CString rootName;
    qel::CString sinkName;
    qel::CAudioProcessBase* root = nullptr;
    qel::CAudioProcessLink* inputLink = nullptr;
    FakeSink* sink = nullptr;
};

}  // namespace qeltest
