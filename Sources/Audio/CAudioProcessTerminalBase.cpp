/*
 * Runs the modules of one terminal process, either a single module for the whole main port or one
 * per channel index. Each CSlot holds the module in service and, during a crossfade, the one it
 * replaces; modules taken out of service go to retiredModules and are reused from there. update()
 * applies configuration and parameter changes, starts and ends crossfades, and then rebuilds the
 * output records and run list that process() walks, so process() relies on it. When the context
 * defers building, missing modules are ordered with a CModuleRequest and collected by a later
 * update().
 */
#include "Audio/CAudioProcessTerminalBase.h"

#include <cmath>

#include "Audio/CAudioParamAllocDef.h"
#include "Audio/CAudioParamStorage.h"
#include "Audio/CAudioProcessContext.h"
#include "Audio/CAudioProcessDefBase.h"
#include "Audio/CAudioProcessLink.h"
#include "Audio/CAudioProcessPort.h"
#include "Audio/CBlockBufferPool.h"
#include "Audio/Converters/CAudioParamConverter.h"
#include "Core/CError.h"

namespace qel {

// Modules made by the builder for one terminal.
class CAudioProcessTerminalBase::CModuleRequest : public CAudioProcessBuilder::CRequest {
public:
    // Stops at the first module that cannot be made, so the list may be shorter than count; the
    // terminal takes whatever is there.
    void fulfil() override
    {
        for (int32_t i = 0; i < count; ++i) {
            CAudioModule* m = terminal->makeModule();
            if (!m) break;
            m->nextSpare = modules;
            modules = m;
        }
    }
    // Frees modules that were not collected. collectModules() moves them to the terminal and
    // deletes the request without calling this.
    void discard() override
    {
        while (modules) {
            CAudioModule* next = modules->nextSpare;
            delete modules;
            modules = next;
        }
    }

    CAudioProcessTerminalBase* terminal = nullptr;
    int32_t count = 0;
    // Head of a list linked through nextSpare, newest first; the request owns the modules until
    // they are collected.
    CAudioModule* modules = nullptr;
};

CAudioProcessTerminalBase::~CAudioProcessTerminalBase()
{
    // The watchers write into `params`, whose storage goes before the base class would
    // detach them: while another thread applies changes, that wrote into freed memory.
    unbindWatchers();
    // A false result from abandon() leaves the modules and the request to be freed here; after a
    // true one this destructor must not touch the request again.
    if (CModuleRequest* request = m_moduleRequest) {
        m_moduleRequest = nullptr;
        if (!request->abandon()) {
            request->discard();
            delete request;
        }
    }
    for (CAudioModule* m : retiredModules) delete m;
    for (CSlot* slot : slots) {
        delete slot->previous;
        delete slot->current;
        delete slot;
    }
}

CError* CAudioProcessTerminalBase::init()
{
    // Stays -1 without parameters, so that makeModule() asks for zero slots.
    maxParamIndex = -1;
    params.clear();
    if (def) {
        for (auto& node : def->allocDefs) {
            const CAudioParamAllocDef* a = node.value;
            params.append(CParam{a->index, 0, a->isSmoothUpdate, a->useAllGroups, emptyValues()});
            if (a->index > maxParamIndex) maxParamIndex = a->index;
        }
    }
    // Bound only once the array is complete: the watchers keep pointers into it.
    for (CParam& p : params) bindAllocParam(def->findAllocDef(p.index), &p.values, &p.changedMask);
    // The list ends in a null even when empty, because process() walks it up to the null.
    runList.clear();
    runList.append(nullptr);
    runListCount = 0;
    runListChanged = false;
    crossfadeSeconds = def ? def->getAttrDouble("xfade-length") : 0.0;
    // Written as a negated comparison so that a NaN attribute also falls back to the minimum,
    // which a plain "less than" would let through.
    if (!(crossfadeSeconds >= kMinCrossfadeSeconds)) crossfadeSeconds = kMinCrossfadeSeconds;
    // The timers of its crossfades come with it, wherever it is made.
    if (canSwap()) keepFreeTimers();
    // Made on the builder's side: a stock, so that the first channels and swaps need not wait.
    if (CAudioProcessBuilder::isDeferred(context)) {
        // A terminal with a module per channel that can swap starts with 2 * 2 = 4 spares, a whole
        // one that cannot swap with 1. The doubling allows for a second module per slot during a
        // fade.
        const int32_t stock = (def && def->isTerminalWhole ? 1 : 2) * (canSwap() ? 2 : 1);
        for (int32_t i = 0; i < stock; ++i)
            if (CAudioModule* m = makeModule()) retiredModules.append(m);
    }
    return nullptr;
}

// Gives the module its host, context and pools before registerParams() runs. The slot count is one
// more than the highest parameter index: index 6 gives 7 slots. Returns null when creation or the
// slot table fails, with nothing left allocated.
CAudioModule* CAudioProcessTerminalBase::makeModule()
{
    CAudioModule* m = createModule();
    if (!m) return nullptr;
    m->hostProcess = this;
    m->context = context;
    m->poolSet = poolSet;
    m->pool = pool;
    m->position = elementIndex;
    if (!m->setSlotCount(maxParamIndex + 1)) {
        delete m;
        return nullptr;
    }
    m->registerParams();
    return m;
}

// Leaves *values untouched when no parameter has this index.
bool CAudioProcessTerminalBase::findModuleParam(int32_t index, const CAudioParamStorage** values) const
{
    for (const CParam& p : params) {
        if (p.index != index) continue;
        *values = p.values;
        return true;
    }
    return false;
}

// One smooth parameter is enough, since a change to it replaces modules even if the definition as
// a whole is not smooth.
bool CAudioProcessTerminalBase::canSwap() const
{
    if (def && def->isSmoothUpdate) return true;
    for (const CParam& p : params)
        if (p.isSmooth) return true;
    return false;
}

// ---- Audio thread ---------------------------------------------------------------------------

bool CAudioProcessTerminalBase::canObtainModule() const
{
    // True means only that obtainModule() may try: without deferral, makeModule() can still fail.
    return !retiredModules.isEmpty() || !CAudioProcessBuilder::isDeferred(context);
}

// Puts a module into the slot and retires the one it held. On failure the slot stays as it was.
// Under deferral an empty stock is not filled here but counted as a shortage, which
// requestModules() turns into an order.
bool CAudioProcessTerminalBase::obtainModule(CSlot* slot)
{
    CAudioModule* m = nullptr;
    if (!retiredModules.isEmpty()) {
        // Taken from the end, where retireModule() appends, so the module retired last is the
        // first reused. startModuleSwap() depends on this to get its faded module back.
        m = retiredModules.last();
        retiredModules.removeAt(retiredModules.count() - 1);
    } else if (CAudioProcessBuilder::isDeferred(context)) {
        ++m_moduleShortage;
        return false;
    } else {
        m = makeModule();
    }
    if (!m) return false;
    if (slot->current) retireModule(slot->current);
    slot->current = m;
    return true;
}

// Clears the change marks so that nothing from the old use carries over. The module keeps its
// other state; whoever takes it out sets its inputs and outputs again and calls init().
void CAudioProcessTerminalBase::retireModule(CAudioModule* m)
{
    clearFlags(m);
    m->isConfigChanged = false;
    m->isParamsChanged = false;
    retiredModules.append(m);
}

// Moves the modules of a finished request into the stock. The decrement of pendingBuilds pairs
// with the increment in requestModules().
void CAudioProcessTerminalBase::collectModules()
{
    CModuleRequest* request = m_moduleRequest;
    if (!request || !request->isDone()) return;
    m_moduleRequest = nullptr;
    --pendingBuilds;
    for (CAudioModule* m = request->modules; m;) {
        CAudioModule* next = m->nextSpare;
        m->nextSpare = nullptr;
        retiredModules.append(m);
        m = next;
    }
    delete request;
}

void CAudioProcessTerminalBase::requestModules()
{
    // One request at a time; later shortages wait until this one is collected.
    if (m_moduleRequest) return;
    // Aims for one spare per slot on top of the shortage when swaps are possible. With a shortage
    // of 1, 2 slots and no spares it orders 3; without swaps and shortage it orders none.
    const int32_t want = m_moduleShortage + (canSwap() ? slots.count() : 0) - retiredModules.count();
    if (want <= 0) return;
    auto* request = new CModuleRequest;
    if (!request) return;
    request->terminal = this;
    request->count = want;
    m_moduleRequest = request;
    ++pendingBuilds;
    // Submitted last, because the builder may work on the request from here on and needs terminal
    // and count filled in.
    context->builder->submit(request);
}

// Marks each parameter as changed, so that the next update() of the module reads them all. Indices
// past the slot table and slots without a flag are passed over.
void CAudioProcessTerminalBase::flagAll(CAudioModule* m)
{
    for (const CParam& p : params)
        if (p.index < m->slotCount && m->changedFlags[p.index]) *m->changedFlags[p.index] = 1;
}

void CAudioProcessTerminalBase::clearFlags(CAudioModule* m)
{
    for (int32_t k = 0; k < m->slotCount; ++k)
        if (m->changedFlags[k]) *m->changedFlags[k] = 0;
}

// Matches the slots to the main port's channels, keeping modules that still fit. A slot that gets
// no module is dropped and m_isShortOfModules set, which makes update() come back here once spares
// exist.
void CAudioProcessTerminalBase::rebuildModules()
{
    CAudioModule* fresh[kMaxModules + 1];
    int32_t freshCount = 0;
    const bool whole = def && def->isTerminalWhole;
    if (whole) {
        // The single module is made once and survives later rebuilds; only its inputs are listed
        // again. Channel -1 marks it as bound to no single channel.
        if (slots.isEmpty()) {
            auto* slot = new CSlot;
            if (slot && obtainModule(slot)) {
                slot->current->group = groupIndex;
                slot->current->channel = -1;
                slots.append(slot);
                fresh[freshCount++] = slot->current;
                runListChanged = true;
            } else {
                delete slot;
                m_isShortOfModules = true;
            }
        }
        if (!slots.isEmpty()) {
            CAudioModule* m = slots[0]->current;
            m->inputCount = 0;
            for (int32_t j = 0; j < mainPort->channelCount; ++j) m->addInput(&mainPort->channelPointers[j]);
        }
    } else {
        int32_t positionOf[kMaxModules];
        int32_t tagOf[kMaxModules];
        bool taken[kMaxModules] = {};
        for (int32_t i = 0; i < kMaxModules; ++i) positionOf[i] = -1;
        for (int32_t j = 0; j < mainPort->channelCount; ++j) {
            const int32_t index = mainPort->slots[j].index;
            if (index < 0 || index >= kMaxModules) continue;
            // Maps a channel index to its place on the port: indices 0 and 2 at places 0 and 1
            // give positionOf[0] = 0, positionOf[2] = 1 and -1 elsewhere. If an index occurs
            // twice, the later place wins.
            positionOf[index] = j;
            tagOf[index] = mainPort->slots[j].tag;
        }
        for (int i = 0; i < slots.count();) {
            CSlot* slot = slots[i];
            CAudioModule* m = slot->current;
            const int32_t c = m->channel;
            // A slot goes when its channel has left the port or an earlier slot already serves it.
            // i is not advanced then, as removeAt() brings the next slot to this place.
            if (c < 0 || c >= kMaxModules || positionOf[c] < 0 || taken[c]) {
                retireModule(m);
                if (slot->previous) retireModule(slot->previous);
                delete slot;
                slots.removeAt(i);
                runListChanged = true;
                continue;
            }
            // The same index may have come back with another tag, so the group is read again for
            // kept modules too.
            m->group = tagOf[c];
            taken[c] = true;
            ++i;
        }
        for (int32_t c = 0; c < kMaxModules; ++c) {
            if (positionOf[c] < 0 || taken[c]) continue;
            auto* slot = new CSlot;
            if (!slot || !obtainModule(slot)) {
                delete slot;
                m_isShortOfModules = true;
                continue;
            }
            CAudioModule* m = slot->current;
            m->group = tagOf[c];
            m->channel = c;
            // New slots follow the kept ones, so slot order need not be channel order: a terminal
            // with channel 1 that gains channel 0 has slots 1, 0. The output records use that
            // order.
            slots.append(slot);
            runListChanged = true;
            fresh[freshCount++] = m;
        }
        for (CSlot* slot : slots) {
            CAudioModule* m = slot->current;
            m->inputCount = 0;
            // The input is the address of the port's channel pointer, not the channel, so it is
            // read through the port at each use.
            m->addInput(&mainPort->channelPointers[positionOf[m->channel]]);
        }
    }
    for (CSlot* slot : slots) {
        CAudioModule* m = slot->current;
        m->sampleRate = rate;
        m->latency = latency;
        // The outputs start as a mirror of the inputs, at the latency of the process.
        m->outputCount = 0;
        for (int32_t j = 0; j < m->inputCount; ++j) {
            const CAudioChannel* in = *m->inputs[j];
            m->addOutput(in->index, in->tag, latency, in->origin);
        }
    }
    // Last, so that init() finds the rate, latency, inputs and outputs in place. Kept modules are
    // not initialised again.
    for (int32_t i = 0; i < freshCount; ++i) fresh[i]->init();
}

// Leaves crossfadingSlots alone; the caller must remove the slot from it. The run list has to be
// rebuilt before the next process(), or the retired module would still run.
void CAudioProcessTerminalBase::endCrossfade(CSlot* slot)
{
    slot->isCrossfading = false;
    slot->oscillators.clear();
    if (slot->previous) retireModule(slot->previous);
    slot->previous = nullptr;
    runListChanged = true;
}

void CAudioProcessTerminalBase::endAllCrossfades()
{
    for (CSlot* slot : crossfadingSlots) endCrossfade(slot);
    crossfadingSlots.clear();
}

// The order matters: spares are collected before slots ask for them, fades end before waiting
// swaps start, and the records and run list are rebuilt once all modules are settled. The order
// for new modules comes last, when the shortage is fully counted.
void CAudioProcessTerminalBase::update()
{
    m_moduleShortage = 0;
    if (pendingBuilds > 0) collectModules();
    // Modules that channels waited for have come: serve those channels now.
    const bool configChanged = isConfigChanged || (m_isShortOfModules && !retiredModules.isEmpty());
    bool anyChanged = false;
    bool smooth = false;
    if (configChanged) {
        // Fades end first because the rebuild may delete slots and give the others new inputs.
        // Swaps put off earlier are dropped too, as each module gets all its parameters below.
        endAllCrossfades();
        for (CSlot* slot : slots) slot->isUpdateDeferred = slot->isSwapPending = false;
        m_isShortOfModules = false;
        rebuildModules();
        outputsChanged = true;
        dropTimers();
        // At 48000 Hz, 0.01 s gives 480 samples. At least one is needed, since startModuleSwap()
        // divides by this number.
        crossfadeSamples = CAudioParamConverter::roundToInt32(rate * crossfadeSeconds);
        if (crossfadeSamples < 1) crossfadeSamples = 1;
        // smooth stays false on this path, so a new configuration is applied directly to the
        // modules, without a fade.
        for (CSlot* slot : slots) {
            flagAll(slot->current);
            slot->current->isParamsChanged = true;
            slot->current->isConfigChanged = true;
        }
        anyChanged = true;
    } else {
        for (const CParam& p : params) {
            if (p.changedMask == 0) continue;
            anyChanged = true;
            smooth = smooth || p.isSmooth;
            // With grouped values the module's group picks the mask bit: group 3 tests bit 3,
            // group 35 also bit 3, as only the low five bits count. Otherwise bit 0 stands for all
            // modules.
            const bool byGroup = p.values && p.values->hasLayout && !p.values->isSingleGroup;
            for (CSlot* slot : slots) {
                CAudioModule* m = slot->current;
                const uint32_t bit = 1u << (uint32_t(byGroup ? m->group : 0) & 31u);
                if (!p.useAllGroups && !(uint32_t(p.changedMask) & bit)) continue;
                if (p.index < m->slotCount && m->changedFlags[p.index]) *m->changedFlags[p.index] = 1;
                m->isParamsChanged = true;
            }
        }
        // With a smooth definition any change is applied by a swap, whichever parameter it came
        // from.
        smooth = anyChanged && (smooth || (def && def->isSmoothUpdate));
    }

    if (smooth) {
        for (CSlot* slot : slots) {
            CAudioModule* m = slot->current;
            if (!m->isParamsChanged) continue;
            // A slot has room for two modules, so a change during a fade waits. Several such
            // changes become one swap, because the new module reads all parameters.
            if (slot->isCrossfading) {
                slot->isUpdateDeferred = true;
                m->isParamsChanged = false;
            } else if (startModuleSwap(slot)) {
                crossfadingSlots.append(slot);
            }
        }
    } else if (anyChanged) {
        for (CSlot* slot : slots) {
            CAudioModule* m = slot->current;
            if (!m->isParamsChanged) continue;
            // Changes only the module in service; one that is fading out keeps its old values.
            m->update();
            m->isConfigChanged = false;
            m->isParamsChanged = false;
        }
    }
    // Cleared after the updates, which need the flags to see what changed.
    if (anyChanged)
        for (CSlot* slot : slots) clearFlags(slot->current);

    for (int i = 0; i < crossfadingSlots.count();) {
        CSlot* slot = crossfadingSlots[i];
        if (!slot->isCrossfadeDone) {
            ++i;
            continue;
        }
        // The slot stays in the list if the new fade starts; if not, startModuleSwap() has already
        // cleaned up the slot and only the entry goes.
        if (slot->isUpdateDeferred) {
            // The module that just faded out serves the next swap.
            if (startModuleSwap(slot))
                ++i;
            else
                crossfadingSlots.removeAt(i);
            continue;
        }
        endCrossfade(slot);
        crossfadingSlots.removeAt(i);
    }
    // Swaps that found no spare are tried again here, as long as the stock lasts.
    for (CSlot* slot : slots) {
        if (!slot->isSwapPending || slot->isCrossfading || !canObtainModule()) continue;
        slot->isSwapPending = false;
        if (startModuleSwap(slot)) crossfadingSlots.append(slot);
    }

    // A full refresh announces the channels again and renews the records as well. If only the
    // modules were exchanged and the layout is the same, new record pointers are enough.
    if (outputsChanged) {
        outputsChanged = false;
        outputPointersChanged = false;
        refreshOutputs();
    } else if (outputPointersChanged) {
        outputPointersChanged = false;
        rebuildOutputRecords();
    }
    if (runListChanged) {
        runListChanged = false;
        rebuildRunList();
    }
    if (CAudioProcessBuilder::isDeferred(context)) requestModules();
}

// Replaces the slot's module by one with the current parameters and fades between them. Returns
// true only when a fade has begun; the caller keeps crossfadingSlots in step with that. On false
// the slot has a single module, either the old one or, after a change of layout, the new one.
bool CAudioProcessTerminalBase::startModuleSwap(CSlot* slot)
{
    CAudioModule* old = slot->current;
    // A module still fading out is the first to reuse.
    if (!slot->previous && !canObtainModule()) {
        slot->isSwapPending = true;
        ++m_moduleShortage;
        old->isParamsChanged = false;
        return false;
    }
    // Retired just before obtainModule() takes from the same end of the stock, so this swap needs
    // no further module.
    if (slot->previous) retireModule(slot->previous);
    slot->previous = old;
    // Emptied so that obtainModule() does not retire the old module, which has to play on through
    // the fade.
    slot->current = nullptr;
    runListChanged = true;
    if (!obtainModule(slot)) {
        // Out of memory: the module in service stays, without a fade.
        slot->current = old;
        slot->previous = nullptr;
        slot->isCrossfading = false;
        slot->oscillators.clear();
        old->isParamsChanged = false;
        return false;
    }
    // The records point into the old module's outputs and would otherwise publish the wrong
    // buffers.
    outputPointersChanged = true;

    CAudioModule* m = slot->current;
    m->group = old->group;
    m->channel = old->channel;
    m->sampleRate = old->sampleRate;
    m->latency = old->latency;
    m->inputCount = 0;
    for (int32_t j = 0; j < old->inputCount; ++j) m->addInput(old->inputs[j]);
    m->outputCount = 0;
    for (int32_t j = 0; j < m->inputCount; ++j) {
        const CAudioChannel* in = *m->inputs[j];
        m->addOutput(in->index, in->tag, old->latency, in->origin);
    }
    m->init();
    // A reused module may hold values from long ago, so it must read each parameter, not just
    // those that changed now.
    flagAll(m);
    m->isConfigChanged = true;
    m->isParamsChanged = true;
    m->update();
    m->isConfigChanged = false;
    m->isParamsChanged = false;
    clearFlags(m);
    clearFlags(old);
    old->isParamsChanged = false;

    // Compared after update(), which may have changed the outputs. Code and tag must agree output
    // by output for a fade; a different latency does not prevent it but has to be announced.
    bool sameLayout = m->outputCount == old->outputCount;
    bool sameLatency = true;
    for (int32_t j = 0; sameLayout && j < m->outputCount; ++j) {
        sameLayout = m->outputs[j].code == old->outputs[j].code && m->outputs[j].tag == old->outputs[j].tag;
        sameLatency = sameLatency && m->outputs[j].latency == old->outputs[j].latency;
    }
    if (!sameLayout) {
        // Nothing to fade between: the new module takes over now, with its own layout.
        retireModule(old);
        slot->previous = nullptr;
        slot->isCrossfading = false;
        slot->oscillators.clear();
        outputsChanged = true;
        return false;
    }
    if (!sameLatency) outputsChanged = true;

    slot->isCrossfading = true;
    slot->isCrossfadeDone = 0;
    slot->isUpdateDeferred = false;
    slot->isSwapPending = false;
    // Half a cosine period over the fade. The oscillator yields e = 0.5 * cos(k * w) by
    // recurrence, without a cosine per sample. For 4 samples the old module's gain 0.5 + e runs 1,
    // 0.854, 0.5, 0.146.
    const double w = M_PI / crossfadeSamples;
    slot->oscillators.resize(m->outputCount);
    for (COscillator& o : slot->oscillators) o = COscillator{0.5, 0.5 * std::cos(w), 2.0 * std::cos(w)};
    int32_t newLatency = 0;
    for (int32_t j = 0; j < m->outputCount; ++j)
        if (m->outputs[j].latency > newLatency) newLatency = m->outputs[j].latency;
    // The old module plays alone for as long as the new one adds latency. With a process latency
    // of 64 and a largest output latency of 192, that is 128 samples.
    slot->preDelayLeft = newLatency - latency > 0 ? newLatency - latency : 0;
    slot->crossfadeLeft = crossfadeSamples;
    // The timer covers both phases, here 128 + 480 = 608 samples, and sets the flag by which
    // update() ends the fade. Until then mixCrossfade() passes the new module through.
    addTimer((slot->preDelayLeft + crossfadeSamples) / rate, &slot->isCrossfadeDone);
    return true;
}

// Fading modules are in the run list too, so both sides of a fade have their buffers before the
// mix. Publishing comes after it and hands the buffers over.
void CAudioProcessTerminalBase::process()
{
    processGraph();
    if (runListCount > 0) {
        for (CAudioModule** m = runList.data(); *m; ++m) {
            (*m)->blockLength = blockLength;
            (*m)->process();
        }
        for (CSlot* slot : crossfadingSlots) mixCrossfade(slot);
        publishOutputs();
    }
    releaseBlockBuffers();
}

// Leaves the mix in the new module's outputs, the ones the records point to. A missing input
// buffer counts as silence; without a buffer for the mix the output stays empty for this block.
void CAudioProcessTerminalBase::mixCrossfade(CSlot* slot)
{
    CAudioModule* now = slot->current;
    CAudioModule* old = slot->previous;
    const int32_t n = now->outputCount;
    const int32_t length = blockLength;
    if (!old || length <= 0) return;
    int32_t preDelay = 0;
    int32_t fade = 0;
    for (int32_t j = 0; j < n; ++j) {
        double* out = CBlockBufferPool::acquire(pool, length * int32_t(sizeof(double)));
        const double* a = old->outputs[j].buffer;
        const double* b = now->outputs[j].buffer;
        COscillator& o = slot->oscillators[j];
        // Each output starts from the same counters, which are stored once after the loop, while
        // its oscillator carries its own state from block to block.
        preDelay = slot->preDelayLeft;
        fade = slot->crossfadeLeft;
        int32_t k = 0;
        if (out) {
            // A block of 512 with 128 samples of delay and a fade of 480 takes 128 from the old
            // module and mixes 384; the next block mixes the remaining 96 and then has only the
            // new one.
            for (; k < length && preDelay > 0; ++k, --preDelay) out[k] = a ? a[k] : 0.0;
            for (; k < length && fade > 0; ++k, --fade) {
                out[k] = (0.5 + o.e) * (a ? a[k] : 0.0) + (0.5 - o.e) * (b ? b[k] : 0.0);
                const double next = o.coefficient * o.e - o.previous;
                o.previous = o.e;
                o.e = next;
            }
            for (; k < length; ++k) out[k] = b ? b[k] : 0.0;
        }
        CBlockBufferPool::release(now->outputs[j].buffer);
        CBlockBufferPool::release(old->outputs[j].buffer);
        now->outputs[j].buffer = out;
        old->outputs[j].buffer = nullptr;
    }
    if (n > 0) {
        slot->preDelayLeft = preDelay;
        slot->crossfadeLeft = fade;
    }
}

// Hands each buffer to the output links. The record gives up its pointer first, so that the
// cleanup at the end does not release it again.
void CAudioProcessTerminalBase::publishOutputs()
{
    const int32_t links = outputLinkCount;
    for (int32_t r = 0; r < outputRecordCount; ++r) {
        CAudioModule::COutput* record = outputRecords[r];
        double* buffer = record->buffer;
        record->buffer = nullptr;
        if (!buffer) continue;
        if (links == 0) {
            CBlockBufferPool::release(buffer);
            continue;
        }
        // The module's own reference serves one link, so 3 links need 2 more. Each link then
        // either stores its reference or releases it, and the count comes out even.
        for (int32_t l = 1; l < links; ++l) CBlockBufferPool::addRef(buffer);
        for (int32_t l = 0; l < links; ++l) {
            CAudioChannel* entry = outputLinks[l]->entryOfCode(record->code);
            if (entry) {
                CBlockBufferPool::release(entry->buffer);
                entry->buffer = buffer;
            } else {
                CBlockBufferPool::release(buffer);
            }
            outputLinks[l]->blockLength = blockLength;
        }
    }
    // Outputs beyond the table (and those of a fading module) must not keep their buffers.
    releaseModuleOutputs();
}

void CAudioProcessTerminalBase::releaseModuleOutputs()
{
    for (CSlot* slot : slots) {
        for (CAudioModule* m : {slot->current, slot->previous}) {
            if (!m) continue;
            for (int32_t j = 0; j < m->outputCount; ++j) {
                CBlockBufferPool::release(m->outputs[j].buffer);
                m->outputs[j].buffer = nullptr;
            }
        }
    }
}

// Records are addresses inside the modules, valid until a swap or rebuild. A channel that
// addOutputChannel() refuses gets no record, and publishOutputs() releases its buffer unused.
void CAudioProcessTerminalBase::refreshOutputs()
{
    outputRate = rate;
    clearOutputChannels();
    outputRecordCount = 0;
    for (CSlot* slot : slots) {
        CAudioModule* m = slot->current;
        for (int32_t j = 0; j < m->outputCount && outputRecordCount < kMaxOutputRecords; ++j) {
            CAudioModule::COutput& o = m->outputs[j];
            if (CError* e = addOutputChannel(o.code, o.tag, o.latency, o.origin)) {
                CError::release(e);
                continue;
            }
            outputRecords[outputRecordCount++] = &o;
        }
    }
    CError::release(pushOutputChannels());
}

// Only for an unchanged layout: the channels already announced to the links stay as they are.
void CAudioProcessTerminalBase::rebuildOutputRecords()
{
    outputRecordCount = 0;
    for (CSlot* slot : slots) {
        CAudioModule* m = slot->current;
        for (int32_t j = 0; j < m->outputCount && outputRecordCount < kMaxOutputRecords; ++j)
            outputRecords[outputRecordCount++] = &m->outputs[j];
    }
}

void CAudioProcessTerminalBase::rebuildRunList()
{
    runList.clear();
    for (CSlot* slot : slots) {
        if (slot->current) runList.append(slot->current);
        if (slot->isCrossfading && slot->previous) runList.append(slot->previous);
    }
    // Counted before the null is added, so that zero means there is nothing to run.
    runListCount = runList.count();
    runList.append(nullptr);
}

void CAudioProcessTerminalBase::reset()
{
    CAudioProcessBase::reset();
    dropTimers();
    // With a request still at the builder the process stays marked dirty, because its modules are
    // collected in update().
    isParamsDirty = pendingBuilds > 0 ? 1 : 0;
    for (CSlot* slot : slots) slot->current->prepare();
    endAllCrossfades();
    // endAllCrossfades() may have retired modules still in the run list, and process() can come
    // before the next update().
    if (runListChanged) {
        runListChanged = false;
        rebuildRunList();
    }
}

void CAudioProcessTerminalBase::releasePoolBlocks()
{
    releaseModuleOutputs();
    // Modules may be destroyed on the builder's thread: what they hold goes back here.
    for (CSlot* slot : slots)
        for (CAudioModule* m : {slot->current, slot->previous})
            if (m) m->releasePoolBlocks();
    // Spares may have been in service before and still hold blocks.
    for (CAudioModule* m : retiredModules) m->releasePoolBlocks();
    CAudioProcessBase::releasePoolBlocks();
}

// Fills out with addresses of the port's channel pointers, null where nothing matches or the port
// is missing. With n of zero or less, out is not touched.
void CAudioProcessTerminalBase::findPortBuffers(CAudioChannel*** out, CAudioChannel** const* wanted, int32_t n,
                                                int32_t portId) const
{
    if (n <= 0) return;
    CAudioProcessPort* port = findPort(portId);
    for (int32_t i = 0; i < n; ++i) out[i] = nullptr;
    if (!port) return;
    // A single channel needs only the right tag; a matching index is preferred. If tag 2, index 5
    // is wanted and the port has tag 2 at indices 0 and 1, the result is index 1, the last with
    // that tag.
    if (n == 1) {
        const CAudioChannel* w = *wanted[0];
        for (int32_t k = 0; k < port->channelCount; ++k) {
            const CAudioChannel* c = port->channelPointers[k];
            if (c->tag != w->tag) continue;
            out[0] = &port->channelPointers[k];
            if (c->index == w->index) return;
        }
        return;
    }
    // With several channels both index and tag must match, as a looser choice could give two of
    // them the same channel.
    for (int32_t i = 0; i < n; ++i) {
        const CAudioChannel* w = *wanted[i];
        for (int32_t k = 0; k < port->channelCount && !out[i]; ++k) {
            const CAudioChannel* c = port->channelPointers[k];
            if (c->index == w->index && c->tag == w->tag) out[i] = &port->channelPointers[k];
        }
    }
}

}  // namespace qel
