// Fakes of the graph tests: a definition whose combination mode and first-sample fill are
// set in code, producing processes (identity passing its input buffer on, gain into a new
// buffer, a process that reports and applies a latency), a container that forwards its port
// to its children, and an instance context with its pool set. The test plays the plug-in
// shell: it fills the root's input link each block.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "Audio/CAudioProcessBase.h"
#include "Audio/CAudioProcessContext.h"
#include "Audio/CAudioProcessDefBase.h"
#include "Audio/CAudioProcessDelayLine.h"
#include "Audio/CAudioProcessLink.h"
#include "Audio/CAudioProcessPort.h"
#include "Audio/CBlockBufferPool.h"
#include "Audio/CBlockBufferPoolSet.h"
#include "Core/CError.h"

namespace qeltest {

using qel::CAudioChannel;
using qel::CAudioProcessBase;
using qel::CBlockBufferPool;

// One reference per output link, as every producer hands its buffers on; a buffer a
// consumer left in its entry is given back.
inline void publishBuffer(CAudioProcessBase* p, int32_t code, double* buffer)
{
    if (p->outputLinkCount == 0) {
        CBlockBufferPool::release(buffer);
        return;
    }
    for (int32_t l = 1; l < p->outputLinkCount; ++l) CBlockBufferPool::addRef(buffer);
    for (int32_t l = 0; l < p->outputLinkCount; ++l) {
        CAudioChannel* entry = p->outputLinks[l]->entryOfCode(code);
        if (entry) {
            CBlockBufferPool::release(entry->buffer);
            entry->buffer = buffer;
        } else {
            CBlockBufferPool::release(buffer);
        }
        p->outputLinks[l]->blockLength = p->blockLength;
    }
}

class FakeDef : public qel::CAudioProcessDefBase {
public:
    FakeDef(int32_t mode = kComboSum, bool compInput = false)
    {
        inputComboMode = mode;
        isCompInput = compInput;
    }
    CAudioProcessBase* createProcessObject() override { return new CAudioProcessBase(); }
};

// A process that produces output: one output channel per channel of its main port.
class FakeProcess : public CAudioProcessBase {
public:
    enum Kind { kIdentity, kGain, kLatency };

    explicit FakeProcess(Kind k = kIdentity, double g = 1.0, int32_t added = 0) : kind(k), gain(g), addedLatency(added)
    {
        for (auto& ring : rings) ring.assign(size_t(added > 0 ? added : 1), 0.0);
    }

    void update() override
    {
        ++updates;
        if (!isConfigChanged) return;
        ++configUpdates;
        clearOutputChannels();
        for (int32_t i = 0; i < mainPort->channelCount; ++i) {
            const CAudioChannel& s = mainPort->slots[i];
            qel::CError::release(addOutputChannel(s.index, s.tag, s.latency + addedLatency));
        }
        outputRate = rate;
        qel::CError::release(pushOutputChannels());
    }

    void process() override
    {
        processGraph();
        for (int32_t i = 0; i < mainPort->channelCount; ++i) {
            CAudioChannel* channel = mainPort->channelPointers[i];
            double* in = channel->buffer;
            double* out = in;
            if (kind == kIdentity) {
                CBlockBufferPool::addRef(in);
            } else {
                out = CBlockBufferPool::acquire(pool, blockLength * 8);
                for (int32_t k = 0; k < blockLength; ++k) {
                    if (kind == kGain) {
                        out[k] = gain * in[k];
                    } else {
                        std::vector<double>& ring = rings[channel->index];
                        size_t& at = positions[channel->index];
                        out[k] = ring[at];
                        ring[at] = in[k];
                        at = (at + 1) % ring.size();
                    }
                }
            }
            publish(channel->index, out);
        }
        releaseBlockBuffers();
    }

    void publish(int32_t code, double* buffer) { publishBuffer(this, code, buffer); }

    Kind kind;
    double gain;
    int32_t addedLatency;
    std::vector<double> rings[16];
    size_t positions[16] = {};
    int updates = 0;
    int configUpdates = 0;
};

// Forwards its port through pass-through links; its output comes from its output children.
class FakeContainer : public CAudioProcessBase {
public:
    FakeContainer() { producesOutput = false; }
    void update() override { ++updates; }
    void process() override
    {
        processGraph();
        releaseBlockBuffers();
        for (CAudioProcessBase* child : children) child->process();
    }
    std::vector<CAudioProcessBase*> children;
    int updates = 0;
};

// A consumer the test reads after processGraph.
class FakeSink : public CAudioProcessBase {
public:
    void update() override
    {
        ++updates;
        if (isConfigChanged) ++configUpdates;
    }
    int updates = 0;
    int configUpdates = 0;
};

// Channels 0..n-1 of group 0, tag 0, all with the same latency.
inline void setLinkLayout(qel::CAudioProcessLink* link, int32_t channels, double rate, int32_t latency = 0)
{
    std::vector<qel::CAudioChannelRecord> records;
    for (int32_t i = 0; i < channels; ++i) records.push_back({i, 0, latency});
    EXPECT_EQ(qel::updateChannelConfig(link, records.data(), channels, rate), nullptr);
}

// The instance: context, pool set, definitions and names; owns the processes.
class GraphFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        context.poolSet = &poolSet;
        context.pool = poolSet.getPool(0);
        pool = context.pool;
    }
    void TearDown() override
    {
        for (auto& p : processes) p->unlinkAll();
        processes.clear();
        for (FakeDef* d : defs) d->release();
        defs.clear();
    }

    FakeDef* makeDef(int32_t mode = FakeDef::kComboSum, bool compInput = false)
    {
        defs.push_back(new FakeDef(mode, compInput));
        return defs.back();
    }

    template <class T, class... Args>
    T* add(const char* name, FakeDef* def, Args&&... args)
    {
        auto* p = new T(std::forward<Args>(args)...);
        names.push_back(std::make_unique<qel::CString>(name));
        p->configure(names.back().get(), def ? def : makeDef(), &context, 0, 0, pool);
        processes.emplace_back(p);
        return p;
    }

    // The shell's input link into port 0 of the root: channel i has code i.
    qel::CAudioProcessLink* input(CAudioProcessBase* root, int32_t channels, double rate, int32_t latency = 0)
    {
        qel::CAudioProcessLink* link = root->addPortLink(0, 0);
        setInputLayout(link, channels, rate, latency);
        return link;
    }
    static void setInputLayout(qel::CAudioProcessLink* link, int32_t channels, double rate, int32_t latency = 0)
    {
        setLinkLayout(link, channels, rate, latency);
    }
    // Fresh buffers for one block, as the shell fills them.
    void feed(qel::CAudioProcessLink* link, const std::vector<std::vector<double>>& x, int64_t offset, int32_t n)
    {
        for (int32_t c = 0; c < link->channelCount; ++c) {
            double* b = CBlockBufferPool::acquire(pool, n * 8);
            std::memcpy(b, x[size_t(c)].data() + offset, sizeof(double) * size_t(n));
            link->channels[c].buffer = b;
        }
        link->blockLength = n;
    }

    // Ring blocks the delay lines of these processes hold between blocks.
    static int32_t ringBlocks(std::initializer_list<CAudioProcessBase*> list)
    {
        int32_t n = 0;
        for (CAudioProcessBase* p : list)
            for (qel::CAudioProcessDelayLine** l = p->delayLineList.data(); *l; ++l)
                for (double* block : (*l)->line.slots) n += block != nullptr;
        return n;
    }

    struct ProcessDeleter {
        void operator()(CAudioProcessBase* p) const { delete p; }
    };

    qel::CBlockBufferPoolSet poolSet;
    qel::CAudioProcessContext context;
    CBlockBufferPool* pool = nullptr;
    std::vector<std::unique_ptr<qel::CString>> names;
    std::vector<FakeDef*> defs;
    std::vector<std::unique_ptr<CAudioProcessBase, ProcessDeleter>> processes;
};

}  // namespace qeltest
