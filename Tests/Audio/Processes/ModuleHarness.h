// Hosts kernel modules the way a terminal process does, step by step and without its
// machinery: a terminal with port 0 (and optionally port 1) whose channel slots the test
// fills each block, a table of parameter stores by allocation index, and the module's life
// steps (register, init, first full update, update after changes, process). Value stores
// are built in code.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <vector>

#include "../AudioParamTestSupport.h"
#include "Audio/CAudioModule.h"
#include "Audio/CAudioParamStorage.h"
#include "Audio/CAudioProcessTerminalBase.h"
#include "Audio/CAudioProcessPort.h"
#include "Audio/CBlockBufferPool.h"
#include "Audio/CBlockBufferPoolSet.h"

namespace qeltest {

class ModuleHostProcess : public qel::CAudioProcessTerminalBase {
public:
    qel::CAudioModule* createModule() override { return nullptr; }
    bool findModuleParam(int32_t index, const qel::CAudioParamStorage** values) const override
    {
        auto it = params.find(index);
        if (it == params.end()) return false;
        *values = it->second;
        return true;
    }
    std::map<int32_t, const qel::CAudioParamStorage*> params;
};

// A store of one group with one value per element (group g of `groups` groups).
inline std::unique_ptr<qel::CAudioParamStorage> storeOf(const std::vector<std::vector<double>>& groups)
{
    auto s = std::make_unique<qel::CAudioParamStorage>();
    s->resetLayout(layoutOf(1));
    s->setGroupCount(int32_t(groups.size()));
    for (size_t g = 0; g < groups.size(); ++g)
        if (!groups[g].empty()) s->applyChange(changeOf(int32_t(g), 0, groups[g], layoutOf(1), true));
    return s;
}
// A store of one value for every group (a switch of the whole process).
inline std::unique_ptr<qel::CAudioParamStorage> singleOf(double v)
{
    auto s = std::make_unique<qel::CAudioParamStorage>();
    qel::CAudioParamLayout l = layoutOf(1);
    l.isSingleGroup = true;
    s->resetLayout(l);
    s->setGroupCount(1);
    const std::vector<double> one = {v};
    s->applyChange(changeOf(0, 0, one, l, true));
    return s;
}
inline void setValue(qel::CAudioParamStorage& s, double v, int32_t group = 0)
{
    const std::vector<double> one = {v};
    s.applyChange(changeOf(group, 0, one, s.layout(), true));
}

class ModuleHarness {
public:
    ModuleHarness()
    {
        pool = set.getPool(0);
        host.poolSet = &set;
        host.pool = pool;
    }
    ~ModuleHarness()
    {
        releaseInputs();
        for (qel::CAudioModule* m : modules) {
            qel::CBlockBufferPool::release(m->outputs[0].buffer);
            delete m;
        }
    }

    // Channels of port `portId`: index i, tag = tags[i].
    void setChannels(const std::vector<int32_t>& tags, int32_t portId = 0)
    {
        qel::CAudioProcessPort* port = host.getPort(portId);
        port->channelCount = int32_t(tags.size());
        for (size_t i = 0; i < tags.size(); ++i) {
            port->slots[i].index = int32_t(i);
            port->slots[i].tag = tags[i];
            port->channelPointers[i] = &port->slots[i];
        }
    }

    // Made, registered and initialised for channel `channel` of port 0; then the first full
    // update.
    template <class M>
    M* add(int32_t channel, double rate = 48000.0, int32_t slots = 4)
    {
        auto* m = new M();
        modules.push_back(m);
        m->hostProcess = &host;
        m->poolSet = &set;
        m->pool = pool;
        m->position = host.elementIndex;
        EXPECT_TRUE(m->setSlotCount(slots));
        m->registerParams();
        qel::CAudioProcessPort* port = host.mainPort;
        m->group = port->slots[channel].tag;
        m->channel = channel;
        m->addInput(&port->channelPointers[channel]);
        m->addOutput(channel, port->slots[channel].tag, 0);
        m->sampleRate = rate;
        m->init();
        fullUpdate(m);
        return m;
    }
    static void fullUpdate(qel::CAudioModule* m)
    {
        m->isConfigChanged = true;
        changed(m);
        m->isConfigChanged = false;
    }
    // Flags every registered parameter changed, updates, clears the flags.
    static void changed(qel::CAudioModule* m)
    {
        for (uint8_t* f : m->changedFlags)
            if (f) *f = 1;
        m->isParamsChanged = true;
        m->update();
        m->isParamsChanged = false;
        for (uint8_t* f : m->changedFlags)
            if (f) *f = 0;
    }

    // Fresh buffers of n samples on every channel of a port.
    void feed(const std::vector<std::vector<double>>& x, int32_t portId = 0)
    {
        qel::CAudioProcessPort* port = host.getPort(portId);
        for (int32_t c = 0; c < port->channelCount; ++c) {
            qel::CBlockBufferPool::release(port->slots[c].buffer);
            const std::vector<double>& v = x[size_t(c)];
            double* b = qel::CBlockBufferPool::acquire(pool, int32_t(v.size()) * 8);
            std::copy(v.begin(), v.end(), b);
            port->slots[c].buffer = b;
        }
    }
    // One block through one module; its output (the module's reference is given back).
    std::vector<double> run(qel::CAudioModule* m, int32_t n)
    {
        m->blockLength = n;
        m->process();
        double* out = m->outputs[0].buffer;
        std::vector<double> y(out, out + n);
        lastOutput = out;
        qel::CBlockBufferPool::release(out);
        m->outputs[0].buffer = nullptr;
        return y;
    }
    // Drops the block's input buffers.
    void releaseInputs()
    {
        for (qel::CAudioProcessPort* port : host.ports)
            for (int32_t c = 0; c < port->channelCount; ++c) {
                qel::CBlockBufferPool::release(port->slots[c].buffer);
                port->slots[c].buffer = nullptr;
            }
    }

    qel::CBlockBufferPoolSet set;
    qel::CBlockBufferPool* pool = nullptr;
    ModuleHostProcess host;
    std::vector<qel::CAudioModule*> modules;
    const double* lastOutput = nullptr;
};

}  // namespace qeltest
