// Hosts analysis modules directly, the steps of their terminal process without its
// machinery: an instance with its environment and visualisation collector, a host process
// per module with a definition (attributes in code), parameter stores by allocation index
// and channels whose buffers point into the test's signals. It plays the wrapper too:
// sub-blocks advance the stream time, and every visualisation name the modules use is
// listened to, so the records reach the reply.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "../VizCollectorFixture.h"
#include "Audio/CAudioModule.h"
#include "Audio/CAudioModuleHost.h"
#include "Audio/CAudioProcessBase.h"
#include "Audio/CAudioProcessBuilder.h"
#include "Audio/CAudioProcessContext.h"
#include "Audio/CAudioProcessDef.h"
#include "Audio/CAudioProcessPort.h"
#include "Audio/CAudioProcessTerminalBase.h"
#include "Audio/CAudioVizDataMeter.h"
#include "Audio/CAudioVizDataSpectrum.h"
#include "Audio/CBlockBufferPoolSet.h"
#include "Audio/Processes/CKWeightingShare.h"

namespace qeltest {

using Signal = std::vector<double>;

// Stands in for the terminal process (its port lookups, not its hosting): every allocation
// index below 16 exists; a store that was never set has no values.
class CHarnessHost : public qel::CAudioProcessTerminalBase {
public:
    static constexpr int32_t kParamSlots = 16;
    qel::CAudioModule* createModule() override { return nullptr; }
    bool findModuleParam(int32_t index, const qel::CAudioParamStorage** values) const override
    {
        if (index < 0 || index >= kParamSlots) return false;
        *values = &stores[index];
        return true;
    }
    qel::CAudioParamStorage stores[kParamSlots];
    qel::CString ownName;
};

struct Hosted {
    CHarnessHost* host = nullptr;
    qel::CAudioModule* module = nullptr;
    qel::CAudioChannel channels[16];
    qel::CAudioChannel* pointers[16] = {};
    int firstSignal = 0;
};

inline Signal sine(int n, double amplitude, double frequency, double rate, double phase = 0.0)
{
    Signal s(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) s[size_t(i)] = amplitude * std::sin(2.0 * M_PI * frequency * i / rate + phase);
    return s;
}

inline Signal noise(int n, unsigned seed, double amplitude = 0.5)
{
    std::mt19937 gen(seed);
    std::uniform_real_distribution<double> d(-amplitude, amplitude);
    Signal s(static_cast<size_t>(n));
    for (double& v : s) v = d(gen);
    return s;
}

inline Signal scaled(const Signal& s, double k)
{
    Signal out(s);
    for (double& v : out) v *= k;
    return out;
}

class ModuleFixture : public VizCollectorFixture {
protected:
    void SetUp() override
    {
        VizCollectorFixture::SetUp();
        addViz(a, false);
        ASSERT_NE(a.viz, nullptr);
        poolSet = new qel::CBlockBufferPoolSet();
        context.env = a.env;
        context.collector = a.params;
        context.vizCollector = a.viz;
        context.poolSet = poolSet;
        context.pool = poolSet->getPool(0);
        // As the plug-in gives its modules.
        context.kWeightingShare = share.get();
    }
    void TearDown() override
    {
        for (Hosted* h : hosted) destroy(h);
        hosted.clear();
        delete poolSet;
        poolSet = nullptr;
        VizCollectorFixture::TearDown();
    }

    static void destroy(Hosted* h)
    {
        delete h->module;
        delete h->host;
        delete h;
    }

    // A module of class M made as the terminal makes one (zero-filled, constructed), on a
    // host named "plugin.<name>" whose definition has `attrs`, with `channels` inputs.
    template <class M>
    M* add(const char* name, const AttrList& attrs = {}, int channels = 1, double rate = 48000.0, int group = 0,
           int channel = 0)
    {
        auto* h = new Hosted();
        h->host = new CHarnessHost();
        h->host->ownName = qel::CString(("plugin." + std::string(name)).c_str());
        h->host->name = &h->host->ownName;
        h->host->context = &context;
        h->host->def = build<qel::CAudioProcessDef>(a.plugin, "audio:process-def", name, attrs);
        void* memory = qel::CMemPool::alloc(sizeof(M));
        std::memset(memory, 0, sizeof(M));
        M* m = new (memory) M();
        h->module = m;
        m->hostProcess = h->host;
        m->context = &context;
        m->poolSet = poolSet;
        m->pool = context.pool;
        m->position = 0;
        EXPECT_TRUE(m->setSlotCount(CHarnessHost::kParamSlots));
        m->registerParams();
        m->group = group;
        m->channel = channel;
        h->firstSignal = channel < 0 ? 0 : channel;
        for (int c = 0; c < channels; ++c) {
            h->channels[c].index = c;
            h->pointers[c] = &h->channels[c];
            m->addInput(&h->pointers[c]);
        }
        m->sampleRate = rate;
        m->init();
        for (const char* suffix : {"", "-sec"}) {
            auto* entry = a.viz->getVizEntry(qel::CString((std::string(h->host->ownName.cstr()) + suffix).c_str()));
            a.viz->addOwnListener(entry);
        }
        block(a);
        firstUpdate(m);
        hosted.push_back(h);
        return m;
    }

    Hosted* hostOf(const qel::CAudioModule* m)
    {
        for (Hosted* h : hosted)
            if (h->module == m) return h;
        return nullptr;
    }

    // The host's update after creation: every flag, a changed configuration.
    static void firstUpdate(qel::CAudioModule* m)
    {
        m->isConfigChanged = m->isParamsChanged = true;
        for (uint8_t* f : m->changedFlags)
            if (f) *f = 1;
        m->update();
        m->isConfigChanged = m->isParamsChanged = false;
        for (uint8_t* f : m->changedFlags)
            if (f) *f = 0;
    }

    // Writes one value into a parameter's store and runs the update a change brings.
    void set(qel::CAudioModule* m, int32_t index, double value)
    {
        qel::CAudioParamStorage& s = hostOf(m)->host->stores[index];
        qel::CAudioParamLayout l = layoutOf(1);
        l.isSingleGroup = true;
        l.isSingleElement = true;
        s.resetLayout(l);
        s.setGroupCount(1);
        const std::vector<double> v = {value};
        s.applyChange(changeOf(0, 0, v, l, true));
        if (index < m->changedFlags.count() && m->changedFlags[index]) *m->changedFlags[index] = 1;
        m->isParamsChanged = true;
        m->update();
        m->isParamsChanged = false;
        for (uint8_t* f : m->changedFlags)
            if (f) *f = 0;
    }

    // One sub-block of n samples from `offset` of the signals (input c of a module reads signal
    // channel + c); the stream time advances after it. Allocates nothing.
    void runBlock(const std::vector<qel::CAudioModule*>& modules, const std::vector<Signal>& signals, size_t offset,
                  int32_t n)
    {
        for (qel::CAudioModule* m : modules) {
            Hosted* h = hostOf(m);
            for (int c = 0; c < m->inputCount; ++c)
                h->channels[c].buffer =
                    const_cast<double*>(signals[size_t(h->firstSignal + c) % signals.size()].data()) + offset;
            m->blockLength = n;
            m->process();
        }
        qel::CSpinLock::CGuard guard(a.env->lock);
        a.env->time += n / modules[0]->sampleRate;
    }

    // Runs the modules over the whole signals (all of one length) in sub-blocks of `step`.
    void run(const std::vector<qel::CAudioModule*>& modules, const std::vector<Signal>& signals, int step = 512)
    {
        const size_t length = signals.empty() ? 0 : signals[0].size();
        for (size_t offset = 0; offset < length; offset += size_t(step))
            runBlock(modules, signals, offset, int32_t(std::min(size_t(step), length - offset)));
    }
    void run(qel::CAudioModule* m, const std::vector<Signal>& signals, int step = 512) { run(std::vector{m}, signals, step); }

    // The records of "plugin.<name>" in the next reply.
    template <class R>
    std::vector<std::unique_ptr<R>> take(const std::string& name)
    {
        std::vector<std::unique_ptr<R>> out;
        VizReply r = reply(a);
        for (VizGroup& g : r.groups) {
            if (g.name != "plugin." + name) continue;
            for (RecordPtr& record : g.records)
                if (auto* typed = dynamic_cast<R*>(record.get())) {
                    record.release();
                    out.emplace_back(typed);
                }
        }
        return out;
    }
    std::vector<std::unique_ptr<qel::CAudioVizDataMeter>> meters(const std::string& name)
    {
        return take<qel::CAudioVizDataMeter>(name);
    }
    std::vector<std::unique_ptr<qel::CAudioVizDataSpectrum>> spectra(const std::string& name)
    {
        return take<qel::CAudioVizDataSpectrum>(name);
    }
    struct Reading {
        double value1 = 0.0;
        double value2 = 0.0;
        double time = 0.0;
    };
    // The values of the last meter record of the name in the next reply.
    Reading lastMeter(const std::string& name)
    {
        auto records = meters(name);
        EXPECT_FALSE(records.empty()) << name;
        if (records.empty()) return {};
        return {records.back()->value1, records.back()->value2, records.back()->time};
    }

    qel::CBlockBufferPoolSet* poolSet = nullptr;
    qel::CAudioProcessContext context;
    std::unique_ptr<qel::CKWeightingShare> share = std::make_unique<qel::CKWeightingShare>();
    std::vector<Hosted*> hosted;
};

}  // namespace qeltest
