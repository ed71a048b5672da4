// What the graph itself costs per block: a chain of 20 identity processes on two channels,
// each handing its input buffer on by reference (no sample work), fed and drained as the
// plug-in shell does. Reported per node; goal below 1 us per node per 512-sample block.
// A second graph adds a junction of four links and a compensated path per channel.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <vector>

#include "Audio/CAudioProcessBase.h"
#include "Audio/CAudioProcessContext.h"
#include "Audio/CAudioProcessLink.h"
#include "Audio/CAudioProcessPort.h"
#include "Audio/CBlockBufferPool.h"
#include "Audio/CBlockBufferPoolSet.h"
#include "Core/CError.h"

namespace {

using qel::CAudioProcessBase;
using qel::CBlockBufferPool;

class Identity : public CAudioProcessBase {
public:
    explicit Identity(int32_t added = 0) : addedLatency(added) {}
    void update() override
    {
        if (!isConfigChanged) return;
        clearOutputChannels();
        for (int32_t i = 0; i < mainPort->channelCount; ++i)
            qel::CError::release(addOutputChannel(mainPort->slots[i].index, 0, mainPort->slots[i].latency + addedLatency));
        outputRate = rate;
        qel::CError::release(pushOutputChannels());
    }
    void process() override
    {
        processGraph();
        for (int32_t i = 0; i < mainPort->channelCount; ++i) {
            qel::CAudioChannel* c = mainPort->channelPointers[i];
            for (int32_t l = 0; l < outputLinkCount; ++l) {
                CBlockBufferPool::addRef(c->buffer);
                outputLinks[l]->entryOfCode(c->index)->buffer = c->buffer;
                outputLinks[l]->blockLength = blockLength;
            }
        }
        releaseBlockBuffers();
    }
    int32_t addedLatency;
};

struct Graph {
    qel::CBlockBufferPoolSet set;
    qel::CAudioProcessContext context;
    qel::CString name{"node"};
    std::vector<std::unique_ptr<Identity>> nodes;
    CAudioProcessBase sink;
    qel::CAudioProcessLink* input = nullptr;

    Identity* node(int32_t latency = 0)
    {
        nodes.push_back(std::make_unique<Identity>(latency));
        nodes.back()->configure(&name, nullptr, &context, 0, 0, context.pool);
        return nodes.back().get();
    }
    Graph()
    {
        context.poolSet = &set;
        context.pool = set.getPool(0);
        sink.configure(&name, nullptr, &context, 0, 0, context.pool);
    }
    void start(CAudioProcessBase* root)
    {
        input = root->addPortLink(0, 0);
        const qel::CAudioChannelRecord stereo[] = {{0, 0, 0}, {1, 0, 0}};
        qel::CError::release(qel::updateChannelConfig(input, stereo, 2, 48000.0));
    }
    void block(int32_t n)
    {
        for (int32_t c = 0; c < 2; ++c) {
            double* b = CBlockBufferPool::acquire(context.pool, n * 8);
            std::memset(b, 0, sizeof(double) * size_t(n));
            input->channels[c].buffer = b;
        }
        input->blockLength = n;
        for (auto& p : nodes) p->process();
        sink.processGraph();
        sink.releaseBlockBuffers();
    }
};

void BM_IdentityChain(benchmark::State& state)
{
    const int32_t count = 20;
    Graph g;
    for (int32_t i = 0; i < count; ++i) g.node();
    g.start(g.nodes[0].get());
    for (size_t i = 0; i + 1 < g.nodes.size(); ++i)
        qel::CError::release(g.nodes[i]->connectOutput(g.nodes[i + 1].get(), 0, 0));
    qel::CError::release(g.nodes.back()->connectOutput(&g.sink, 0, 0));
    for (int i = 0; i < 4; ++i) g.block(512);
    for (auto _ : state) g.block(512);
    // Seconds per node and block.
    state.counters["per_node"] =
        benchmark::Counter(double(count), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// Four paths into one node, one of them 64 samples late: a junction per channel and six
// delay lines that run every block.
void BM_JunctionWithCompensation(benchmark::State& state)
{
    Graph g;
    Identity* head = g.node();
    Identity* paths[4] = {g.node(), g.node(), g.node(), g.node(64)};
    Identity* join = g.node();
    g.start(head);
    for (Identity* p : paths) {
        qel::CError::release(head->connectOutput(p, 0, 0));
        qel::CError::release(p->connectOutput(join, 0, 0));
    }
    qel::CError::release(join->connectOutput(&g.sink, 0, 0));
    for (int i = 0; i < 4; ++i) g.block(512);
    for (auto _ : state) g.block(512);
}

BENCHMARK(BM_IdentityChain)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_JunctionWithCompensation)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
