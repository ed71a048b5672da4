#include "Audio/CAudioProcessBase.h"

#include "Audio/CAudioParamAllocDef.h"
#include "Audio/CAudioParamCollector.h"
#include "Audio/CAudioParamDef.h"
#include "Audio/CAudioParamEntry.h"
#include "Audio/CAudioParamFilter.h"
#include "Audio/CAudioParamFilterDef.h"
#include "Audio/CAudioParamWatcher.h"
#include "Audio/CAudioProcessBuilder.h"
#include "Audio/CAudioProcessContext.h"
#include "Audio/CAudioProcessDefBase.h"
#include "Audio/CAudioProcessDelayLine.h"
#include "Audio/CAudioProcessLink.h"
#include "Audio/CAudioProcessPort.h"
#include "Audio/CBlockBufferPool.h"
#include "Core/CError.h"
#include "Core/CMemPool.h"

namespace qel {

namespace {

const CAudioParamStorage s_emptyValues{};

// The port's slots as a producer's description: index as code, tag, latency, origin.
CError* pushPortSlots(const CAudioProcessPort* port, CAudioProcessLink* link, double rate)
{
    CAudioChannelRecord records[CAudioProcessPort::kMaxChannels];
    for (int32_t i = 0; i < port->channelCount; ++i)
        records[i] = {port->slots[i].index, port->slots[i].tag, port->slots[i].latency, port->slots[i].origin};
    return updateChannelConfig(link, records, port->channelCount, rate);
}

// Keeps the first error; later ones are dropped.
void keepFirst(CError*& first, CError* e)
{
    if (!first)
        first = e;
    else
        CError::release(e);
}

}  // namespace

CAudioProcessBase::CAudioProcessBase()
{
    linkList.append(nullptr);
    forwards.append(CForward{nullptr, nullptr, 0});
    delayLineList.append(nullptr);
    mainPort = getPort(0);
    if (mainPort) ++mainPort->changedCounter;
}

CAudioProcessBase::~CAudioProcessBase()
{
    unbindWatchers();
    CAudioParamCollector* collector = context ? context->collector : nullptr;
    if (collector) {
        for (int i = 0; i < aliasNames.count(); ++i) collector->removeAlias(aliasNames[i]);
    }
    for (void* chunk : timerChunks) CMemPool::free(chunk);
    for (CAudioParamFilter* filter : filters) delete filter;
    for (CAudioProcessPort* port : ports) delete port;
    for (CAudioProcessLink* link : spareLinks) delete link;
}

void CAudioProcessBase::unbindWatchers()
{
    for (CAudioParamWatcher* w = watchers; w;) {
        CAudioParamWatcher* next = w->ownerLink;
        if (w->entry) w->entry->removeWatcher(w);
        w = next;
    }
    watchers = nullptr;
}

CError* CAudioProcessBase::init() { return nullptr; }

void CAudioProcessBase::update() {}

void CAudioProcessBase::process() {}

void CAudioProcessBase::bindParams() {}

void CAudioProcessBase::configure(const CString* fullName, CAudioProcessDefBase* definition,
                                  CAudioProcessContext* processContext, int32_t group, int32_t element,
                                  CBlockBufferPool* blockPool)
{
    name = fullName;
    def = definition;
    context = processContext;
    groupIndex = group;
    elementIndex = element;
    poolSet = processContext ? processContext->poolSet : nullptr;
    pool = blockPool;
}

// ---- Wiring ---------------------------------------------------------------------------------

CAudioProcessPort* CAudioProcessBase::findPort(int32_t id) const
{
    for (CAudioProcessPort* port : ports)
        if (port->id == id) return port;
    return nullptr;
}

CAudioProcessPort* CAudioProcessBase::getPort(int32_t id)
{
    if (CAudioProcessPort* port = findPort(id)) return port;
    auto* port = new CAudioProcessPort(id);
    if (port) ports.append(port);
    return port;
}

CAudioProcessLink* CAudioProcessBase::addPortLink(int32_t portId, int32_t groupSelector)
{
    CAudioProcessPort* port = getPort(portId);
    if (!port) return nullptr;
    CAudioProcessLink* link = nullptr;
    if (!spareLinks.isEmpty()) {
        link = spareLinks.last();
        spareLinks.removeAt(spareLinks.count() - 1);
        link->groupSelector = groupSelector;
    } else {
        link = new CAudioProcessLink(groupSelector, &changeCounter);
        if (!link) return nullptr;
    }
    port->links.append(link);
    rebuildLinkList();
    return link;
}

void CAudioProcessBase::keepSpareLinks(int32_t count)
{
    spareLinks.reserve(count);
    while (spareLinks.count() < count) {
        auto* link = new CAudioProcessLink(0, &changeCounter);
        if (!link) return;
        spareLinks.append(link);
    }
}

int32_t CAudioProcessBase::feedLinkCount() const
{
    if (producesOutput || outputChildren.isEmpty()) return 1;
    int32_t n = 0;
    for (const CAudioProcessBase* child : outputChildren) n += child->feedLinkCount();
    return n;
}

bool CAudioProcessBase::destroyPortLink(CAudioProcessPort* port, CAudioProcessLink* link)
{
    const int32_t i = port ? port->findLink(link) : -1;
    if (i < 0) return false;
    port->links.removeAt(i);
    // What the producer delivered and nobody consumed would never return to the pool.
    for (int32_t k = 0; k < link->channelCount; ++k) CBlockBufferPool::release(link->channels[k].buffer);
    // The process's list must not keep lines that go with the link.
    for (CAudioProcessDelayLine* line : link->delayLines) {
        const int32_t at = delayLineList.indexOf(line);
        if (at >= 0) delayLineList.removeAt(at);
    }
    delete link;
    ++changeCounter;
    rebuildLinkList();
    return true;
}

void CAudioProcessBase::rebuildLinkList()
{
    linkList.clear();
    for (CAudioProcessPort* port : ports)
        for (CAudioProcessLink* link : port->links) linkList.append(link);
    linkList.append(nullptr);
}

void CAudioProcessBase::rebuildForwardList()
{
    forwards.clear();
    for (CAudioProcessPort* port : ports)
        for (const CAudioProcessPort::CPassThrough& entry : port->passThroughs)
            forwards.append(CForward{entry.link, port->channelPointers, port->channelCount});
    forwards.append(CForward{nullptr, nullptr, 0});
}

CError* CAudioProcessBase::connectOutput(CAudioProcessBase* target, int32_t portId, int32_t groupSelector)
{
    if (producesOutput && outputTargets.count() >= kMaxOutputLinks)
        return QEL_ERROR(nullptr, fullName(),
                         "@qelstr_CAudioProcessBase_connectOutput_TooManyTargets A process can feed at most %1 "
                         "inputs; the connection to '%2' was not made.",
                         CString::fromInt(kMaxOutputLinks), target->fullName());
    CAudioProcessLink* link = nullptr;
    if (producesOutput) {
        link = target->addPortLink(portId, groupSelector);
        if (!link)
            return QEL_ERROR(nullptr, fullName(),
                             "@qelstr_CAudioProcessBase_connectOutput_NoMemory Out of memory connecting to '%1'.",
                             target->fullName());
    }
    outputTargets.append(COutputTarget{target, portId, groupSelector});
    outputLinkCount = outputTargets.count();
    lastOutputLinkIndex = outputLinkCount - 1;
    if (producesOutput) {
        outputLinks[lastOutputLinkIndex] = link;
        CError* e = updateChannelConfig(link, outputChannels, outputChannelCount, outputRate);
        return e ? QEL_PASS(e, fullName()) : nullptr;
    }
    if (outputChildren.isEmpty()) {
        addPassThrough(0, target, portId);
        return nullptr;
    }
    CError* first = nullptr;
    for (CAudioProcessBase* child : outputChildren) {
        if (CError* e = child->connectOutput(target, portId, groupSelector)) keepFirst(first, e);
    }
    return first ? QEL_PASS(first, fullName()) : nullptr;
}

void CAudioProcessBase::disconnectOutput(CAudioProcessBase* target, int32_t portId, int32_t groupSelector)
{
    const int32_t at = outputTargets.indexOf(COutputTarget{target, portId, groupSelector});
    if (at < 0) return;
    outputTargets.removeAt(at);
    outputLinkCount = outputTargets.count();
    lastOutputLinkIndex = outputLinkCount - 1;
    if (producesOutput) {
        target->destroyPortLink(target->getPort(portId), outputLinks[at]);
        for (int32_t i = at; i < kMaxOutputLinks - 1; ++i) outputLinks[i] = outputLinks[i + 1];
        outputLinks[kMaxOutputLinks - 1] = nullptr;
    } else if (outputChildren.isEmpty()) {
        removePassThrough(0, target, portId);
    } else {
        for (CAudioProcessBase* child : outputChildren) child->disconnectOutput(target, portId, groupSelector);
    }
}

void CAudioProcessBase::addPassThrough(int32_t portId, CAudioProcessBase* target, int32_t targetPortId)
{
    CAudioProcessPort* port = getPort(portId);
    if (!port) return;
    CAudioProcessLink* link = target->addPortLink(targetPortId, 0);
    if (!link) return;
    port->passThroughs.append(CAudioProcessPort::CPassThrough{target, targetPortId, link});
    // Slots hold indices 0..15, which every link can take.
    CError::release(pushPortSlots(port, link, rate));
    rebuildForwardList();
}

void CAudioProcessBase::removePassThrough(int32_t portId, CAudioProcessBase* target, int32_t targetPortId)
{
    CAudioProcessPort* port = findPort(portId);
    if (!port) return;
    int32_t at = -1;
    for (int32_t i = 0; i < port->passThroughs.count() && at < 0; ++i) {
        const CAudioProcessPort::CPassThrough& entry = port->passThroughs[i];
        if (entry.target == target && entry.targetPortId == targetPortId) at = i;
    }
    if (at < 0) return;
    target->destroyPortLink(target->getPort(targetPortId), port->passThroughs[at].link);
    port->passThroughs.removeAt(at);
    if (port->id != 0 && port->links.isEmpty() && port->passThroughs.isEmpty()) ++changeCounter;
    rebuildForwardList();
}

CError* CAudioProcessBase::addOutputChild(CAudioProcessBase* child)
{
    outputChildren.append(child);
    const bool first = outputChildren.count() == 1;
    CError* error = nullptr;
    for (int32_t i = 0; i < outputTargets.count(); ++i) {
        const COutputTarget t = outputTargets[i];
        if (first) removePassThrough(0, t.process, t.portId);
        if (CError* e = child->connectOutput(t.process, t.portId, t.groupSelector)) keepFirst(error, e);
    }
    return error ? QEL_PASS(error, fullName()) : nullptr;
}

void CAudioProcessBase::removeOutputChild(CAudioProcessBase* child)
{
    const int32_t at = outputChildren.indexOf(child);
    if (at < 0) return;
    for (int32_t i = 0; i < outputTargets.count(); ++i) {
        const COutputTarget t = outputTargets[i];
        child->disconnectOutput(t.process, t.portId, t.groupSelector);
    }
    outputChildren.removeAt(at);
    if (!outputChildren.isEmpty()) return;
    for (int32_t i = 0; i < outputTargets.count(); ++i) addPassThrough(0, outputTargets[i].process, outputTargets[i].portId);
}

void CAudioProcessBase::unlinkAll()
{
    while (!outputTargets.isEmpty()) {
        const COutputTarget t = outputTargets[0];
        disconnectOutput(t.process, t.portId, t.groupSelector);
    }
    outputChildren.clear();
    for (CAudioProcessPort* port : ports) {
        for (const CAudioProcessPort::CPassThrough& entry : port->passThroughs)
            entry.target->destroyPortLink(entry.target->getPort(entry.targetPortId), entry.link);
        port->passThroughs.clear();
    }
    // The forward list named those links.
    rebuildForwardList();
}

// ---- Output channel table ---------------------------------------------------------------

CError* CAudioProcessBase::addOutputChannel(int32_t code, int32_t tag, int32_t latency, uint32_t origin)
{
    if (outputChannelCount >= kMaxOutputChannels)
        return QEL_ERROR(nullptr, fullName(),
                         "@qelstr_CAudioProcessBase_addOutputChannel_TooMany A process has at most %1 output "
                         "channels; channel code %2 was left out.",
                         CString::fromInt(kMaxOutputChannels), CString::fromInt(code));
    if (code < 0 || code > CAudioChannelRecord::kMaxCode)
        return QEL_ERROR(nullptr, fullName(),
                         "@qelstr_CAudioProcessBase_addOutputChannel_BadCode Channel code %1 is outside 0 to 31; "
                         "the channel was left out.",
                         CString::fromInt(code));
    outputChannels[outputChannelCount++] = CAudioChannelRecord{code, tag, latency, origin};
    return nullptr;
}

CError* CAudioProcessBase::pushOutputChannels()
{
    CError* first = nullptr;
    for (int32_t i = 0; i < outputLinkCount; ++i) {
        if (CError* e = updateChannelConfig(outputLinks[i], outputChannels, outputChannelCount, outputRate))
            keepFirst(first, e);
    }
    return first ? QEL_PASS(first, fullName()) : nullptr;
}

// ---- Parameters ---------------------------------------------------------------------------

const CAudioParamStorage* CAudioProcessBase::emptyValues() { return &s_emptyValues; }

void CAudioProcessBase::addWatcherOn(const CString& paramName, const CAudioParamStorage** values,
                                     int32_t* changedMask, int32_t group, int32_t element)
{
    CAudioParamEntry* entry = context->collector->getAliasedParam(paramName);
    CAudioParamWatcher* w = entry ? entry->addWatcher(values, &isParamsDirty, changedMask, group, element) : nullptr;
    if (!w) return;
    w->ownerLink = watchers;
    watchers = w;
}

void CAudioProcessBase::bindParam(int32_t allocIndex, const CAudioParamStorage** values, int32_t* changedMask)
{
    if (const CAudioParamAllocDef* allocDef = def ? def->findAllocDef(allocIndex) : nullptr)
        bindAllocParam(allocDef, values, changedMask);
}

void CAudioProcessBase::bindAllocParam(const CAudioParamAllocDef* allocDef, const CAudioParamStorage** values,
                                       int32_t* changedMask)
{
    const CString& paramName = allocDef->paramName();
    CString full = fullName();
    full.appendChar('.');
    full.append(paramName);
    const int32_t group = allocDef->useAllGroups ? -1 : groupIndex;
    const int32_t element = allocDef->useAllElements ? -1 : elementIndex;
    CAudioParamCollector* collector = context ? context->collector : nullptr;
    if (collector && collector->hasAlias(full)) {
        addWatcherOn(full, values, changedMask, group, element);
        return;
    }
    const CAudioParamDef* paramDef = def ? dynamic_cast<const CAudioParamDef*>(def->findChild(paramName)) : nullptr;
    if (paramDef && collector) {
        const CAudioParamInfo& info = paramDef->info();
        if (info.isPersistent || info.isStorable || info.isGlobal) {
            addWatcherOn(full, values, changedMask, group, element);
            return;
        }
    }
    unboundMasks.append(changedMask);
    *values = paramDef ? &paramDef->info().defaultValues : emptyValues();
}

void CAudioProcessBase::watchParam(const CString& paramName, const CAudioParamStorage** values, int32_t* changedMask,
                                   bool allGroups, bool allElements)
{
    if (!context || !context->collector) return;
    addWatcherOn(paramName, values, changedMask, allGroups ? -1 : groupIndex, allElements ? -1 : elementIndex);
}

CError* CAudioProcessBase::addParamFilter(CAudioParamFilterDef* filterDef, const CString& nameSuffix,
                                          CAudioProcessDefBase* definition)
{
    CAudioParamFilter* filter = filterDef->createFilter();
    if (!filter)
        return QEL_ERROR(nullptr, fullName(),
                         "@qelstr_CAudioProcessBase_addParamFilter_NoMemory Out of memory creating a parameter filter.");
    CString base = fullName();
    base.append(nameSuffix);
    CStringArray sources;
    CStringArray destinations;
    for (int i = 0; i < filterDef->sourceNames().count(); ++i)
        sources.add(CAudioProcessDefBaseInit::resolveParamName(filterDef->sourceNames()[i], base));
    for (int i = 0; i < filterDef->destinationNames().count(); ++i)
        destinations.add(CAudioProcessDefBaseInit::resolveParamName(filterDef->destinationNames()[i], base));
    CAudioParamCollector* collector = context ? context->collector : nullptr;
    if (CError* e = filter->init(filterDef, collector, sources, destinations)) {
        delete filter;
        return QEL_PASS(e, fullName());
    }
    // A builder thread must not write the audio side while the audio thread reads it.
    filter->bind(!CAudioProcessBuilder::isDeferred(context));
    filters.append(filter);
    return nullptr;
}

// ---- Countdown timers ---------------------------------------------------------------------

bool CAudioProcessBase::keepFreeTimers()
{
    if (freeTimers) return true;
    auto* chunk = static_cast<CTimer*>(CMemPool::alloc(sizeof(CTimer) * kTimerChunk));
    if (!chunk) return false;
    timerChunks.append(chunk);
    for (int32_t i = 0; i < kTimerChunk; ++i) chunk[i].next = i + 1 < kTimerChunk ? &chunk[i + 1] : nullptr;
    freeTimers = chunk;
    return true;
}

void CAudioProcessBase::addTimer(double seconds, uint8_t* flag)
{
    if (!keepFreeTimers()) return;
    CTimer* t = freeTimers;
    freeTimers = t->next;
    t->remaining = seconds;
    t->flag = flag;
    t->next = nullptr;
    if (timerTail)
        timerTail->next = t;
    else
        timerHead = t;
    timerTail = t;
    isParamsDirty = 1;
}

void CAudioProcessBase::dropTimers()
{
    if (!timerHead) return;
    timerTail->next = freeTimers;
    freeTimers = timerHead;
    timerHead = timerTail = nullptr;
}

}  // namespace qel
