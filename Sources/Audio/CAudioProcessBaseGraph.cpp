// Block execution of the graph node: rebuild of the input side, update pass, junction
// combination, forwarding and the release of the block's buffers.
#include <cstring>

#include "Audio/CAudioInputCombiner.h"
#include "Audio/CAudioParamWatcher.h"
#include "Audio/CAudioProcessBase.h"
#include "Audio/CAudioProcessDefBase.h"
#include "Audio/CAudioProcessDelayLine.h"
#include "Audio/CAudioProcessLink.h"
#include "Audio/CAudioProcessPort.h"
#include "Audio/CBlockBufferPool.h"
#include "Core/CError.h"

namespace qel {

namespace {

// Prepares a node's inputs for one block and gives the buffers back afterwards. processGraph
// rebuilds the channel slots if the change counter is raised, runs the update pass when needed,
// fills gaps with silence, delays early channels, combines channels fed by several sources and
// hands the results on to pass-through links. rebuildChannels lays out junctionHead and
// inputPointers in matching order, and the combination relies on that order. Buffers are reference
// counted: releaseBlockBuffers has to run between two blocks, since a junction's buffer pointer is
// overwritten without a release.
inline double largerOf(double a, double b) { return a > b ? a : b; }

// The pool counts in bytes, the callers in samples. The result can be null, so callers test it
// before writing.
double* takeBuffer(CBlockBufferPool* pool, int32_t samples)
{
    return CBlockBufferPool::acquire(pool, samples * int32_t(sizeof(double)));
}

// Sum or maximum of the pending sources of a combination, two or three of them.
void combinePending(double* out, const CAudioInputCombiner& c, bool isMax)
{
    const double* a = c.accumulator;
    const double* b = c.second;
    const int32_t n = c.blockLength;
    // The maximum compares signed samples, not magnitudes: -0.5 and 0.2 give 0.2.
    if (c.pendingCount == 2) {
        if (isMax)
            for (int32_t i = 0; i < n; ++i) out[i] = largerOf(a[i], b[i]);
        else
            for (int32_t i = 0; i < n; ++i) out[i] = a[i] + b[i];
        return;
    }
    const double* t = c.third;
    if (isMax)
        for (int32_t i = 0; i < n; ++i) out[i] = largerOf(largerOf(a[i], b[i]), t[i]);
    else
        for (int32_t i = 0; i < n; ++i) out[i] = a[i] + b[i] + t[i];
}

}  // namespace

void CAudioProcessBase::processGraph()
{
    // Without any input link there is no block to take a length from.
    CAudioProcessLink* first = linkList.isEmpty() ? nullptr : linkList[0];
    blockLength = first ? first->blockLength : 0;
    // A rebuild that finds nothing different returns false, and the update pass then depends on
    // isParamsDirty alone.
    if (changeCounter > 0 && rebuildChannels()) {
        isConfigChanged = true;
        // Makes runUpdate mark all parameter groups as changed, so update() recomputes everything
        // for the new layout.
        isUpdatePending = true;
        runUpdate();
    } else if (isParamsDirty) {
        runUpdate();
    }
    // Comes before the delay lines because feedDelayLine skips an entry without a buffer, and the
    // line would then not advance with the block.
    fillMissingBuffers();
    for (CAudioProcessDelayLine** line = delayLineList.data(); *line; ++line) feedDelayLine(*line);

    const int32_t mode = def ? def->inputComboMode : CAudioProcessDefBase::kComboSum;
    // rebuildChannels appends sources in slot order but pushes junctions at the head, so the list
    // runs from the last junction to the first and takes its sources from the end. With junctions
    // of 2 and 3 sources, the second comes first and reads places 2 to 4, then end drops to 2 and
    // the first reads 0 and 1.
    int32_t end = inputPointers.count();
    for (CAudioChannel* junction = junctionHead; junction; junction = junction->nextJunction) {
        combineJunction(junction, end, mode);
        end -= junction->inputCount;
    }

    for (CForward* f = forwards.data(); f->link; ++f) {
        for (int32_t i = 0; i < f->count; ++i) {
            CAudioChannel* channel = f->channels[i];
            CAudioChannel* entry = f->link->entryOfCode(channel->index);
            if (!entry) continue;
            // The reference is added before the old one is released: if the entry already holds
            // this same buffer, the reverse order could free it.
            CBlockBufferPool::addRef(channel->buffer);
            // An entry its consumer left holding a buffer would otherwise lose that reference.
            CBlockBufferPool::release(entry->buffer);
            entry->buffer = channel->buffer;
        }
        // The target takes its own block length from its first link, so it has to travel with the
        // buffers.
        f->link->blockLength = blockLength;
    }
}

// A link whose producer delivered nothing this block (it has not run yet, or left a
// channel out) reads as silence, so that every channel holds a buffer.
void CAudioProcessBase::fillMissingBuffers()
{
    for (CAudioProcessLink** p = linkList.data(); *p; ++p) {
        CAudioProcessLink* link = *p;
        for (int32_t k = 0; k < link->channelCount; ++k) {
            CAudioChannel& e = link->channels[k];
            // Entries outside the link's group are not gathered into slots, so they need no
            // silence.
            if (e.buffer || e.group != link->groupSelector) continue;
            e.buffer = takeBuffer(pool, blockLength);
            if (e.buffer) std::memset(e.buffer, 0, sizeof(double) * blockLength);
        }
    }
}

void CAudioProcessBase::combineJunction(CAudioChannel* junction, int32_t end, int32_t mode)
{
    CAudioInputCombiner c;
    c.pool = pool;
    c.blockLength = blockLength;
    const int32_t n = junction->inputCount;
    const bool isMax = mode == CAudioProcessDefBase::kComboMax;
    // Sources from the last link to the first; three pending ones and the next are folded
    // into a new accumulator, so no more than two buffers of our own are held.
    for (int32_t k = end - 1; k >= end - n; --k) addToCombiner(c, inputPointers[k]->buffer, isMax);

    if (mode == CAudioProcessDefBase::kComboAverage) {
        // n counts the linked sources, silent ones too: four sources are scaled by 0.25 even if
        // one delivered nothing.
        combineInputs(&junction->buffer, c, 1.0 / n);
        return;
    }
    // One pending source means a lone buffer or a fold that has just happened, as with 4 or 7
    // sources; zero means that no source had a buffer.
    if (c.pendingCount <= 1) {
        // Right after a fold the accumulator is ours; a lone source gets a reference of its own.
        if (c.pendingCount == 1 && !c.isAccumulatorOwned) CBlockBufferPool::addRef(c.accumulator);
        junction->buffer = c.pendingCount ? c.accumulator : nullptr;
        return;
    }
    double* out = takeBuffer(pool, blockLength);
    if (out) combinePending(out, c, isMax);
    // Released even when no output buffer was available. The sources themselves stay with their
    // link entries until releaseBlockBuffers.
    if (c.isAccumulatorOwned) CBlockBufferPool::release(c.accumulator);
    junction->buffer = out;
}

// Keeps bare pointers and takes no reference, so the sources must stay held by their owners until
// the combination is finished.
void CAudioProcessBase::addToCombiner(CAudioInputCombiner& c, double* b, bool isMax)
{
    if (!b) return;
    if (c.pendingCount < 3) {
        if (c.pendingCount == 0)
            c.accumulator = b;
        else if (c.pendingCount == 1)
            c.second = b;
        else
            c.third = b;
        ++c.pendingCount;
        return;
    }
    double* folded = takeBuffer(c.pool, c.blockLength);
    if (!folded) return;
    const double* a = c.accumulator;
    const double* s = c.second;
    const double* t = c.third;
    const int32_t n = c.blockLength;
    if (isMax)
        for (int32_t i = 0; i < n; ++i) folded[i] = largerOf(largerOf(largerOf(a[i], s[i]), t[i]), b[i]);
    else
        for (int32_t i = 0; i < n; ++i) folded[i] = a[i] + s[i] + t[i] + b[i];
    // Only now, after its samples went into the new sum, can the previous accumulator go. A first
    // accumulator is a borrowed source and is not released here.
    if (c.isAccumulatorOwned) CBlockBufferPool::release(c.accumulator);
    c.isAccumulatorOwned = true;
    c.accumulator = folded;
    c.pendingCount = 1;
}

void CAudioProcessBase::combineInputs(double** result, CAudioInputCombiner& c, double factor)
{
    // Even a lone source is scaled into a new buffer, as others may be reading it. The caller owns
    // the result, which is null when nothing was pending or no buffer could be had.
    double* out = c.pendingCount > 0 ? takeBuffer(c.pool, c.blockLength) : nullptr;
    if (out) {
        const double* a = c.accumulator;
        const double* b = c.second;
        const double* t = c.third;
        const int32_t n = c.blockLength;
        if (c.pendingCount == 1)
            for (int32_t i = 0; i < n; ++i) out[i] = a[i] * factor;
        else if (c.pendingCount == 2 && c.isSquared)
            for (int32_t i = 0; i < n; ++i) out[i] = (a[i] + b[i] * b[i]) * factor;
        else if (c.pendingCount == 2)
            for (int32_t i = 0; i < n; ++i) out[i] = (a[i] + b[i]) * factor;
        else if (c.isSquared)
            for (int32_t i = 0; i < n; ++i) out[i] = (a[i] + b[i] * b[i] + t[i] * t[i]) * factor;
        else
            for (int32_t i = 0; i < n; ++i) out[i] = (a[i] + b[i] + t[i]) * factor;
    }
    if (c.isAccumulatorOwned) CBlockBufferPool::release(c.accumulator);
    // Keeps a further call on the same combiner from releasing the accumulator twice.
    c.isAccumulatorOwned = false;
    *result = out;
}

void CAudioProcessBase::releaseBlockBuffers()
{
    // Must happen before a rebuild, which empties the junction list and would lose track of these
    // buffers.
    for (CAudioChannel* junction = junctionHead; junction; junction = junction->nextJunction) {
        CBlockBufferPool::release(junction->buffer);
        junction->buffer = nullptr;
    }
    for (CAudioProcessLink** p = linkList.data(); *p; ++p) {
        CAudioProcessLink* link = *p;
        for (int32_t k = 0; k < link->channelCount; ++k) {
            // Emptied, so that a producer that skips a block cannot make us release twice.
            CBlockBufferPool::release(link->channels[k].buffer);
            link->channels[k].buffer = nullptr;
        }
    }
}

bool CAudioProcessBase::rebuildChannels()
{
    // Cleared before the work, so that a change counted during the rebuild leads to another one.
    changeCounter = 0;
    const double oldRate = rate;
    const int32_t oldLatency = latency;
    latency = 0;
    junctionHead = nullptr;
    inputPointers.clear();
    bool changed = false;
    bool rateTaken = false;

    // The index advances only at the end of the body: removing a port moves the next one into
    // place p.
    for (int32_t p = 0; p < ports.count();) {
        CAudioProcessPort* port = ports[p];
        CArray<CAudioChannel*, 4> gather[CAudioProcessPort::kMaxChannels];
        // Port 0 stays even without links. Another port without links goes once it has no
        // pass-through entries either; with some it stays, with no channels.
        if (port->id != 0 && port->links.isEmpty()) {
            if (port->passThroughs.isEmpty()) {
                delete port;
                ports.removeAt(p);
                changed = true;
                continue;
            }
        } else {
            for (CAudioProcessLink* link : port->links) {
                // The first link met sets the rate; without links the old one stays.
                if (!rateTaken) {
                    rate = link->rate;
                    rateTaken = true;
                }
                for (int32_t k = 0; k < link->channelCount; ++k) {
                    CAudioChannel* e = &link->channels[k];
                    if (e->group != link->groupSelector) continue;
                    if (e->latency > latency) latency = e->latency;
                    // The index addresses the array directly, so it has to lie in 0..kMaxChannels
                    // - 1.
                    gather[e->index].append(e);
                }
            }
        }
        // Lone channels are read straight from their link entry and take no place in
        // inputPointers.
        int32_t places = 0;
        for (const auto& list : gather)
            if (list.count() >= 2) places += list.count();
        inputPointers.grow(inputPointers.count() + places);

        int32_t i = 0;
        // Slots are packed in ascending channel index: channels 0 and 3 land in slots 0 and 1.
        for (int32_t index = 0; index < CAudioProcessPort::kMaxChannels; ++index) {
            const auto& list = gather[index];
            if (list.isEmpty()) continue;
            CAudioChannel& slot = port->slots[i];
            // A slot several entries feed carries their sum: an origin of its own.
            uint32_t origin = list[0]->origin;
            if (list.count() >= 2) {
                origin = CAudioChannelRecord::foldOrigin(0x53554Du, uint32_t(index));
                for (const CAudioChannel* e : list) origin = CAudioChannelRecord::foldOrigin(origin, e->origin);
            }
            // Compared before the slot is overwritten, since it still holds the previous layout.
            if (slot.index != index || slot.tag != list[0]->tag || slot.origin != origin) {
                ++port->changedCounter;
                changed = true;
            }
            slot.index = index;
            slot.tag = list[0]->tag;
            slot.origin = origin;
            slot.inputCount = list.count();
            if (list.count() >= 2) {
                slot.nextJunction = junctionHead;
                junctionHead = &slot;
                // Readers get the slot, where the combined buffer will be; a single source is
                // reached through its own entry without a copy.
                port->channelPointers[i] = &slot;
                for (CAudioChannel* e : list) inputPointers.append(e);
            } else {
                slot.nextJunction = nullptr;
                port->channelPointers[i] = list[0];
            }
            ++i;
        }
        if (i != port->channelCount) {
            // An index of -1 matches no channel, so a slot that comes back into use counts as
            // changed.
            for (int32_t s = i; s < port->channelCount; ++s) port->slots[s].index = -1;
            ++port->changedCounter;
            changed = true;
        }
        port->channelCount = i;
        ++p;
    }

    const bool rateChanged = oldRate != rate;
    const bool latencyChanged = oldLatency != latency;
    bool pushed = false;
    for (CAudioProcessPort* port : ports) {
        // After the delay lines every input sits at the process's latency, whatever it arrived
        // with.
        for (int32_t s = 0; s < port->channelCount; ++s) port->slots[s].latency = latency;
        if (!rateChanged && !latencyChanged && port->changedCounter <= 0) continue;
        port->changedCounter = 0;
        CAudioChannelRecord records[CAudioProcessPort::kMaxChannels];
        for (int32_t s = 0; s < port->channelCount; ++s)
            records[s] = {port->slots[s].index, port->slots[s].tag, port->slots[s].latency, port->slots[s].origin};
        // Slot indices are 0..15: every link takes them.
        for (const CAudioProcessPort::CPassThrough& entry : port->passThroughs)
            CError::release(updateChannelConfig(entry.link, records, port->channelCount, rate));
        pushed = true;
    }
    if (pushed || rateChanged || latencyChanged) rebuildForwardList();

    // Needs the final latency. A new rate forces new lines, as they are constructed with it.
    setupDelayLines(rateChanged);
    return rateChanged || changed || latencyChanged;
}

void CAudioProcessBase::runUpdate()
{
    if (isUpdatePending) {
        for (CAudioParamWatcher* w = watchers; w; w = w->ownerLink)
            if (w->groupMask) *w->groupMask = -1;
        for (int32_t* mask : unboundMasks) *mask = -1;
    }
    const double seconds = rate > 0 ? blockLength / rate : 0.0;
    CTimer* previous = nullptr;
    for (CTimer* t = timerHead; t;) {
        CTimer* next = t->next;
        // Tested before the time is taken off. With 480 samples at 48000 a pass takes 0.01 s, so a
        // timer of 0.025 s goes to 0.015, 0.005 and -0.005, and fires in the fourth pass.
        if (t->remaining <= 0) {
            if (t->flag) *t->flag = 1;
            if (previous)
                previous->next = next;
            else
                timerHead = next;
            if (timerTail == t) timerTail = previous;
            t->next = freeTimers;
            freeTimers = t;
        } else {
            t->remaining -= seconds;
            previous = t;
        }
        t = next;
    }
    // Runs after the timers and before the masks are cleared, so it sees flags that fired in this
    // pass and the groups that changed.
    update();
    if (isUpdatePending) {
        isUpdatePending = false;
        for (int32_t* mask : unboundMasks) *mask = 0;
    }
    for (CAudioParamWatcher* w = watchers; w; w = w->ownerLink)
        if (w->groupMask) *w->groupMask = 0;
    isConfigChanged = false;
    // Evaluated after update(), which may have added timers or requested builds; either keeps the
    // pass running in the next block.
    isParamsDirty = timerHead || pendingBuilds > 0 ? 1 : 0;
}

}  // namespace qel
