/*
 * Turns the routing and grouping values into a table of routes and runs each block from it. An
 * update rebuilds the table, describes one output channel per route and counts the channels per
 * group; process then walks the two lists linked by buildRoutes, sharing the buffer of a lone
 * source and averaging several. With no routes, both sides agree on one silent channel 0. The
 * counts go to an optional parameter entry, and the values last written are remembered so that
 * unchanged counts take no lock.
 */
#include "Audio/Processes/CModRouter.h"

#include <cstring>

#include "Audio/CAudioInputCombiner.h"
#include "Audio/CAudioModule.h"
#include "Audio/CAudioParamCollector.h"
#include "Audio/CAudioParamData.h"
#include "Audio/CAudioParamEntry.h"
#include "Audio/CAudioParamLock.h"
#include "Audio/CAudioParamStorage.h"
#include "Audio/CAudioProcessContext.h"
#include "Audio/CAudioProcessDefBase.h"
#include "Audio/CAudioProcessPort.h"
#include "Audio/CBlockBufferPool.h"
#include "Audio/Processes/CModBufferHandOver.h"
#include "Core/CError.h"

namespace qel {

namespace {

// Values the store holds for the process's group; the template's when it has no such group.
int32_t valueCount(const CAudioParamStorage* s, int32_t group)
{
    if (!s || !s->hasLayout) return 0;
    const int32_t g = s->isSingleGroup ? 0 : group;
    if (g >= 0 && g < s->groupCount) return s->elementCount(g);
    // The template holds elementSize numbers per value: 8 numbers of size 2 make 4 values. A size
    // of 0 counts as 1, which avoids dividing by zero.
    return s->groupTemplate.count() / (s->elementSize > 0 ? s->elementSize : 1);
}

bool routesGiven(const CAudioParamStorage* s) { return s && s->hasLayout; }

// Rounded value i of the process's group; 0 beyond the values.
int32_t roundedAt(const CAudioParamStorage* s, int32_t group, int32_t i)
{
    double v = 0.0;
    return CAudioModule::readValue(s, group, i, &v) ? CAudioParamData::roundIndex(v) : 0;
}

// The group of an output channel: its stored value, else the default for that index, else
// the first default.
int32_t groupOf(const CAudioParamStorage* s, int32_t group, int32_t channel)
{
    if (!routesGiven(s)) return 0;
    const int32_t g = s->isSingleGroup ? 0 : group;
    const int32_t defaults = s->groupTemplate.count() / (s->elementSize > 0 ? s->elementSize : 1);
    // With 2 stored values and 2 defaults, channel 5 takes the first default. Without defaults it
    // goes on to roundedAt.
    if (channel >= s->elementCount(g) && channel >= defaults && defaults > 0)
        return CAudioParamData::roundIndex(s->groupTemplate[0]);
    return roundedAt(s, group, channel);
}

}  // namespace

CError* CModRouter::init()
{
    isOutput = def && def->getAttrBool("is-output");
    const CString& name = def ? def->getAttrString("channel-counts-param") : CString::empty();
    countsParam = nullptr;
    if (!name.isEmpty() && context && context->collector) countsParam = context->collector->getAliasedParam(name);
    // Real counts are never negative, so -1 makes the first publish write every group.
    for (int32_t& c : lastCounts) c = -1;
    return nullptr;
}

void CModRouter::bindParams()
{
    bindParam(0, &routingParam, &routingChanged);
    bindParam(1, &groupingParam, &groupingChanged);
}

CModRouter::CRoute* CModRouter::routeTo(int32_t channel)
{
    for (int32_t r = 0; r < routeCount; ++r)
        if (routes[r].channel == channel) return &routes[r];
    if (routeCount >= kMaxRoutes) return nullptr;
    CRoute& route = routes[routeCount++];
    // The slot may still hold a route of an earlier build, since a rebuild only resets routeCount;
    // clearing it starts sourceCount at 0.
    route = CRoute{};
    route.channel = channel;
    return &route;
}

void CModRouter::buildRoutes()
{
    routeCount = 0;
    singleRoutes = nullptr;
    multiRoutes = nullptr;
    const int32_t inputs = mainPort->channelCount;
    // Only channels 0..15 pass, so the distinct ones always fit the table of 16. What is stored is
    // the address of the port's channel pointer, not a buffer, so process looks up the current
    // buffer in each block.
    auto addSource = [this](int32_t channel, CAudioChannel** source) {
        if (channel < 0 || channel >= kMaxRoutes) return;
        CRoute* route = routeTo(channel);
        if (route && route->sourceCount < kMaxSources) route->sources[route->sourceCount++] = source;
    };
    if (isOutput) {
        if (!routesGiven(routingParam)) return;
        const int32_t n = valueCount(routingParam, groupIndex);
        for (int32_t j = 0; j < n && j < kMaxRoutes; ++j) {
            // Values count from 1: a 3 at position j sends the input with index 2 to host output
            // j. The search stops at the first match, so each of these routes has one source,
            // while one input may feed several outputs.
            const int32_t b = roundedAt(routingParam, groupIndex, j);
            if (b < 1) continue;
            for (int32_t i = 0; i < inputs; ++i) {
                if (mainPort->channelPointers[i]->index != b - 1) continue;
                addSource(j, &mainPort->channelPointers[i]);
                break;
            }
        }
    } else {
        if (inputs == 0 || !routesGiven(routingParam)) return;
        for (int32_t i = 0; i < inputs; ++i) {
            // The value is looked up by the channel's index, not by its position in the port. If
            // the values for inputs 0 and 1 are both 1, channel 0 gets two sources.
            const int32_t c = roundedAt(routingParam, groupIndex, mainPort->channelPointers[i]->index);
            if (c >= 1) addSource(c - 1, &mainPort->channelPointers[i]);
        }
    }

    // Groups; a route of a group the counts cannot hold is dropped.
    int32_t kept = 0;
    for (int32_t r = 0; r < routeCount; ++r) {
        CRoute route = routes[r];
        route.group = groupOf(groupingParam, groupIndex, route.channel);
        if (route.group < 0 || route.group >= kGroupCount) continue;
        // A route is only created together with its first source, so the divisor is at least 1.
        route.factor = 1.0 / route.sourceCount;
        routes[kept++] = route;
    }
    routeCount = kept;
    // Linking waits until the kept routes have moved to the front: next and the list heads point
    // into the array, so moving entries later would leave them on the wrong routes.
    for (int32_t r = 0; r < routeCount; ++r) {
        CRoute& route = routes[r];
        CRoute*& list = route.sourceCount == 1 ? singleRoutes : multiRoutes;
        route.next = list;
        list = &route;
    }
}

uint32_t CModRouter::originOf(const CRoute& route) const
{
    uint32_t origin = CAudioChannelRecord::foldOrigin(0x524F55u, isOutput ? 1u : 0u);
    // Sources are folded in the order they were added.
    for (int32_t s = 0; s < route.sourceCount; ++s) {
        const CAudioChannel* source = *route.sources[s];
        origin = CAudioChannelRecord::foldSource(origin, source->index, source->origin);
    }
    return origin;
}

void CModRouter::update()
{
    buildRoutes();
    clearOutputChannels();
    std::memset(m_counts, 0, sizeof m_counts);
    if (routeCount == 0) {
        // This one channel, index 0 in group 0, must match the silent buffer that process hands
        // over when there are no routes.
        CError::release(addOutputChannel(0, 0, latency, CAudioChannelRecord::foldOrigin(0x53494Cu, 0)));
        m_counts[0] = 1;
    }
    for (int32_t r = 0; r < routeCount; ++r) {
        CError::release(addOutputChannel(routes[r].channel, routes[r].group, latency, originOf(routes[r])));
        ++m_counts[routes[r].group];
    }
    publishCounts();
    outputRate = rate;
    CError::release(pushOutputChannels());
}

// The entry is only tried: while another thread holds it, a timer brings the next block's
// update pass back here.
void CModRouter::publishCounts()
{
    m_retryCounts = 0;
    if (!countsParam) return;
    bool differ = false;
    for (int32_t g = 0; g < kGroupCount; ++g) differ = differ || m_counts[g] != lastCounts[g];
    if (!differ) return;
    CAudioParamLock lock(countsParam, CAudioParamLock::kTry);
    if (!lock.isLocked()) {
        // lastCounts is left as it was, so the retry still sees the difference and writes it.
        addTimer(0.0, &m_retryCounts);
        return;
    }
    for (int32_t g = 0; g < kGroupCount; ++g) {
        if (m_counts[g] == lastCounts[g]) continue;
        lastCounts[g] = m_counts[g];
        countsParam->setDouble(g, this, &lock, m_counts[g]);
    }
}

void CModRouter::process()
{
    processGraph();
    if (routeCount == 0) {
        double* silence = CBlockBufferPool::acquire(pool, blockLength * int32_t(sizeof(double)));
        // Cleared only if a buffer was obtained; a negative block length clears nothing.
        if (silence) std::memset(silence, 0, sizeof(double) * size_t(blockLength > 0 ? blockLength : 0));
        CModBufferHandOver::pass(this, 0, silence);
    }
    // A lone source needs no arithmetic, so its own buffer is handed on without a copy.
    for (CRoute* r = singleRoutes; r; r = r->next) CModBufferHandOver::share(this, r->channel, (*r->sources[0])->buffer);
    for (CRoute* r = multiRoutes; r; r = r->next) {
        CAudioInputCombiner sum;
        sum.pool = pool;
        sum.blockLength = blockLength;
        for (int32_t s = 0; s < r->sourceCount; ++s) addToCombiner(sum, (*r->sources[s])->buffer, false);
        double* average = nullptr;
        // The factor turns the sum into a mean: samples 0.2 and 0.6 with factor 0.5 give 0.4.
        combineInputs(&average, sum, r->factor);
        CModBufferHandOver::pass(this, r->channel, average);
    }
    releaseBlockBuffers();
}

}  // namespace qel
