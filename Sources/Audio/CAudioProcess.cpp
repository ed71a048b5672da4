#include "Audio/CAudioProcess.h"

#include <cstdio>

#include "Audio/CAudioProcessBypassState.h"
#include "Audio/CAudioProcessBypassStateDef.h"
#include "Audio/CAudioProcessDef.h"
#include "Audio/CAudioProcessLinkDef.h"
#include "Audio/CAudioProcessLinkState.h"
#include "Audio/CAudioProcessLinkStateDef.h"
#include "Core/CError.h"

namespace qel {

CAudioProcess::CAudioProcess() { producesOutput = false; }

CAudioProcess::~CAudioProcess()
{
    runOrder.clear();
    for (CChild* child : children) {
        CAudioProcessBuilder::cancel(this, &child->request);
        delete child->process;
        delete child;
    }
    children.clear();
    m_byName.clear();
    childByName.clear();
    for (CAudioProcessLinkState* s : linkStates) delete s;
    for (CAudioProcessBypassState* s : bypassStates) delete s;
    linkStates.clear();
    bypassStates.clear();
    bypassStateById.clear();
}

CError* CAudioProcess::init()
{
    auto* definition = dynamic_cast<CAudioProcessDef*>(def);
    if (!definition)
        return QEL_ERROR(nullptr, fullName(),
                         "@qelstr_CAudioProcess_init_ProcessDefClassInvalid Audio process def of invalid class supplied.");
    for (CAudioProcessDefBase* childDef : definition->processDefs) {
        if (childDef->isPrototype) continue;
        if (CError* e = addProcess(childDef, childDef->getShortName())) return QEL_PASS(e, fullName());
    }
    for (CAudioProcessLinkStateDef* d : definition->linkStateDefs) addLinkState(d);
    for (CAudioProcessBypassStateDef* d : definition->bypassStateDefs) addBypassState(d);
    return nullptr;
}

CError* CAudioProcess::addProcess(CAudioProcessDefBase* definition, const CString& shortName)
{
    bool inserted = false;
    auto* node = childByName.findOrInsert(shortName, &inserted);
    if (!node)
        return QEL_ERROR(nullptr, fullName(), "@qelstr_CAudioProcess_addProcess_NoMemory Out of memory adding '%1'.",
                         shortName);
    if (!inserted)
        return QEL_ERROR(nullptr, fullName(), "@qelstr_CAudioProcess_addProcess_DupeName Duplicate audio process name '%1'.",
                         shortName);
    auto* child = new CChild;
    if (!child) {
        childByName.removeAndFree(node);
        return QEL_ERROR(nullptr, fullName(), "@qelstr_CAudioProcess_addProcess_NoMemory Out of memory adding '%1'.",
                         shortName);
    }
    child->fullName = fullName();
    child->fullName.appendChar('.');
    child->fullName.append(shortName);
    child->isNode = definition->isJunctionNode();
    child->def = definition;
    node->value = child;
    // Unlisted, the child would never be destroyed.
    if (!children.append(child)) {
        delete child;
        childByName.removeAndFree(node);
        return QEL_ERROR(nullptr, fullName(), "@qelstr_CAudioProcess_addProcess_NoMemory Out of memory adding '%1'.",
                         shortName);
    }
    m_byName.clear();
    for (auto& n : childByName) m_byName.append(n.value);
    linksDirty = true;
    return nullptr;
}

void CAudioProcess::addBypassState(const CAudioProcessBypassStateDef* declaration)
{
    auto* state = new CAudioProcessBypassState;
    // Listed before anything watches into it: unlisted it would never be destroyed.
    if (!state || !bypassStates.append(state)) {
        delete state;
        return;
    }
    state->groupIndex = groupIndex;
    state->def = declaration;
    watchParam(CAudioProcessDefBaseInit::resolveParamName(declaration->param(), fullName()), &state->storage,
               &state->changeMask, false, false);
    if (!declaration->andParam().isEmpty())
        watchParam(CAudioProcessDefBaseInit::resolveParamName(declaration->andParam(), fullName()), &state->andStorage,
                   &state->andChangeMask, false, false);
    bypassStateById[declaration->id] = state;
    linksDirty = true;
}

void CAudioProcess::addLinkState(const CAudioProcessLinkStateDef* declaration)
{
    auto* state = new CAudioProcessLinkState;
    if (!state || !linkStates.append(state)) {
        delete state;
        return;
    }
    state->groupIndex = groupIndex;
    state->def = declaration;
    watchParam(declaration->param(), &state->storage, &state->changeMask, false, false);
    linksDirty = true;
}

// ---- Audio thread ---------------------------------------------------------------------------

void CAudioProcess::reset()
{
    CAudioProcessBase::reset();
    for (CAudioProcessBase* p : runOrder) p->reset();
}

void CAudioProcess::update()
{
    if (pendingBuilds > 0) collectDeliveries();
    for (CAudioProcessLinkState* s : linkStates)
        if (s->refresh()) linksDirty = true;
    for (CAudioProcessBypassState* s : bypassStates)
        if (s->changeMask || s->andChangeMask) linksDirty = true;
    if (!linksDirty) return;
    linksDirty = false;
    rebuildLinks();
}

void CAudioProcess::process()
{
    processGraph();
    releaseBlockBuffers();
    for (CAudioProcessBase* p : runOrder) p->process();
}

void CAudioProcess::unlinkAll()
{
    for (CChild* child : m_byName)
        if (child->process && child->useCount > 0) child->process->unlinkAll();
    CAudioProcessBase::unlinkAll();
}

void CAudioProcess::releasePoolBlocks()
{
    for (CChild* child : children)
        if (child->process) child->process->releasePoolBlocks();
    CAudioProcessBase::releasePoolBlocks();
}

void CAudioProcess::collectDeliveries()
{
    for (CChild* child : children) {
        const int32_t got = CAudioProcessBuilder::collect(this, &child->request, &child->process);
        if (got > 0) linksDirty = true;
        if (got < 0) child->isCreationFailed = true;
    }
}

bool CAudioProcess::isStateOn(int32_t bypassStateId) const
{
    auto* node = bypassStateById.find(bypassStateId);
    return node && node->value->evaluate(elementIndex);
}

bool CAudioProcess::isActiveStateId(int32_t stateId) const
{
    if (stateId == -1) return true;
    for (const CAudioProcessLinkState* s : linkStates)
        if (s->value == stateId) return true;
    return false;
}

void CAudioProcess::addLink(CLinkList& list, CChild* source, int32_t sourcePort, int32_t destPort)
{
    for (CLinkEntry& e : list) {
        if (e.source == source && e.sourcePort == sourcePort && e.destPort == destPort) {
            ++e.count;
            return;
        }
    }
    list.append(CLinkEntry{source, sourcePort, destPort, 1, 0, false});
}

void CAudioProcess::rebuildLinks()
{
    m_sequenceError = false;
    for (CChild* child : children)
        for (CLinkEntry& e : child->inputLinks) e.prevCount = e.count, e.count = 0;
    for (CLinkEntry& e : outputLinks) e.prevCount = e.count, e.count = 0;

    countLinks();
    dropUnfedChildren();

    for (CChild* child : children) child->isWanted = false;
    for (CChild* child : children) {
        if (child->isNode) continue;
        for (const CLinkEntry& e : child->inputLinks) {
            if (e.count <= 0) continue;
            child->isWanted = true;
            if (e.source) e.source->isWanted = true;
        }
    }
    for (const CLinkEntry& e : outputLinks)
        if (e.count > 0 && e.source) e.source->isWanted = true;
    for (CChild* child : children)
        if (!child->isWanted) child->isCreationFailed = false;

    // New links first: a child that moves from one link to another is never left unused
    // in between, so it keeps its process and state.
    for (CChild* child : m_byName)
        if (!child->isNode) applyAdditions(child, child->inputLinks);
    applyAdditions(nullptr, outputLinks);
    // While a wanted child is still being made elsewhere, the links that go stay: its arrival
    // rebuilds again and the graph switches over in one block instead of running broken.
    bool waiting = false;
    for (CChild* child : children) waiting = waiting || (child->isWanted && child->request);
    if (!waiting) {
        for (CChild* child : m_byName)
            if (!child->isNode) applyRemovals(child, child->inputLinks);
        applyRemovals(nullptr, outputLinks);
    }

    // Processes made for links that could not be completed and are no longer wanted.
    for (CChild* child : children) {
        if (!child->process || child->useCount > 0 || child->isWanted) continue;
        CAudioProcessBuilder::dispose(this, child->process);
        child->process = nullptr;
    }
    for (CChild* child : children) {
        if (!child->isNode) continue;
        int32_t w = 0;
        for (const CLinkEntry& e : child->inputLinks)
            if (e.count > 0) child->inputLinks[w++] = e;
        child->inputLinks.resize(w);
    }

    computeRunOrder();
    if (m_sequenceError) {
        if (fullName().isEmpty()) {
            CAudioProcessBuilder::log(this, "process seq err");
        } else {
            CString name;
            name.toNarrow(fullName());
            char line[1280];
            std::snprintf(line, sizeof line, "%s // %s", "process seq err", name.cstr());
            CAudioProcessBuilder::log(this, line);
        }
    }
}

void CAudioProcess::countLinks()
{
    auto* definition = static_cast<CAudioProcessDef*>(def);
    for (CChild* child : children) child->isBypassed = isStateOn(child->def->bypassStateId);

    if (definition->isAutoLinks) {
        m_chain.clear();
        for (CChild* child : children) {
            if (child->def->isOutOfOrder || child->isBypassed) continue;
            child->orderIndex = m_chain.count();
            m_chain.append(child);
        }
        const int n = m_chain.count();
        if (n > 0) {
            // Junction nodes get their inputs before anything is resolved through them.
            if (m_chain[0]->isNode) addLink(m_chain[0]->inputLinks, nullptr, 0, 0);
            for (int k = 1; k < n; ++k)
                if (m_chain[k]->isNode) addLink(m_chain[k]->inputLinks, m_chain[k - 1], 0, 0);
            if (!m_chain[0]->isNode) addLink(m_chain[0]->inputLinks, nullptr, 0, 0);
            for (int k = 1; k < n; ++k) {
                if (m_chain[k]->isNode) continue;
                if (m_chain[k - 1]->isNode)
                    linkThroughNode(m_chain[k - 1], m_chain[k], 0);
                else
                    addLink(m_chain[k]->inputLinks, m_chain[k - 1], 0, 0);
            }
            CChild* last = m_chain[n - 1];
            if (last->isNode)
                linkThroughNode(last, nullptr, 0);
            else
                addLink(outputLinks, last, 0, 0);
        }
    }

    for (auto& group : definition->linkDefs) {
        if (!isActiveStateId(group.key)) continue;
        for (int pass = 0; pass < 2; ++pass) {
            for (const CAudioProcessLinkDef* link : group.value) {
                const bool fromInput = link->sourceName == "*";
                const bool toOutput = link->destName == "*";
                if (fromInput && toOutput) continue;
                CChild* source = fromInput ? nullptr : findChildEntry(link->sourceName);
                CChild* dest = toOutput ? nullptr : findChildEntry(link->destName);
                if ((!fromInput && (!source || source->isBypassed)) || (!toOutput && (!dest || dest->isBypassed)))
                    continue;
                bool bypassed = false;
                for (int32_t id : link->bypassIds) bypassed = bypassed || isStateOn(id);
                if (bypassed) continue;
                const bool toNode = dest && dest->isNode;
                if (pass == 0) {
                    if (toNode) addLink(dest->inputLinks, source, link->sourcePort, link->destPort);
                    continue;
                }
                if (toNode) continue;
                if (source && source->isNode)
                    linkThroughNode(source, dest, link->destPort);
                else
                    addLink(dest ? dest->inputLinks : outputLinks, source, link->sourcePort, link->destPort);
            }
        }
    }
}

void CAudioProcess::linkThroughNode(CChild* node, CChild* target, int32_t destPort)
{
    // Junction nodes that feed each other in a circle would recurse without end.
    if (node->isVisiting) {
        m_sequenceError = true;
        return;
    }
    node->isVisiting = true;
    for (int i = 0; i < node->inputLinks.count(); ++i) {
        const CLinkEntry e = node->inputLinks[i];
        if (e.count == 0) continue;
        if (e.source && e.source->isNode) {
            linkThroughNode(e.source, target, destPort);
        } else if (!e.source) {
            // The container's input reaches its own output through no process.
            if (target) addLink(target->inputLinks, nullptr, 0, destPort);
        } else {
            addLink(target ? target->inputLinks : outputLinks, e.source, 0, destPort);
        }
    }
    node->isVisiting = false;
}

void CAudioProcess::dropUnfedChildren()
{
    const int limit = children.count();
    for (CChild* child : children) {
        CChild* at = child;
        bool fed = false;
        for (int steps = 0;; ++steps) {
            const CLinkEntry* main = nullptr;
            for (const CLinkEntry& e : at->inputLinks) {
                if (e.destPort == 0 && e.count >= 1) {
                    main = &e;
                    break;
                }
            }
            if (!main) break;
            if (!main->source) {
                fed = true;
                break;
            }
            // A chain longer than the container has children goes round in a circle.
            if (steps >= limit) {
                m_sequenceError = true;
                break;
            }
            at = main->source;
        }
        if (!fed)
            for (CLinkEntry& e : child->inputLinks) e.count = 0;
    }
}

bool CAudioProcess::ensureProcess(CChild* child)
{
    if (child->process) return true;
    if (child->isCreationFailed || child->request) return false;
    // The links its wiring makes into it: one per input link counted (a pass-through from
    // the container's port, or a source's feed).
    int32_t inputLinks = 0;
    for (const CLinkEntry& e : child->inputLinks)
        if (e.count > 0) inputLinks += e.source && e.source->process ? e.source->process->feedLinkCount() : 1;
    if (CAudioProcessBuilder::makeProcess(this, child->def, &child->fullName, groupIndex, elementIndex, false, false,
                                          &child->process, &child->request, inputLinks))
        return true;
    if (!child->request) child->isCreationFailed = true;  // logged by the builder
    return false;
}

void CAudioProcess::applyAdditions(CChild* dest, CLinkList& list)
{
    for (int i = 0; i < list.count(); ++i) {
        CLinkEntry& e = list[i];
        if (e.count <= 0 || e.isLive) continue;
        // A link to or from a child without its process waits; its other end is not touched.
        if (dest && !ensureProcess(dest)) continue;
        if (e.source && !ensureProcess(e.source)) continue;
        if (!dest) {
            if (!e.source) continue;
            if (CError* error = addOutputChild(e.source->process)) report(error);
            ++outputUseCount;
        } else if (!e.source) {
            addPassThrough(e.sourcePort, dest->process, e.destPort);
            ++dest->useCount;
        } else {
            if (CError* error = e.source->process->connectOutput(dest->process, e.destPort, e.sourcePort)) {
                report(error);
                continue;
            }
            ++dest->useCount;
        }
        if (e.source) ++e.source->useCount;
        e.isLive = true;
    }
}

void CAudioProcess::applyRemovals(CChild* dest, CLinkList& list)
{
    int32_t w = 0;
    for (int i = 0; i < list.count(); ++i) {
        const CLinkEntry e = list[i];
        if (e.count > 0) {
            list[w++] = e;
            continue;
        }
        if (!e.isLive) continue;
        if (!dest) {
            removeOutputChild(e.source->process);
            --outputUseCount;
            releaseChild(e.source);
            continue;
        }
        if (e.source)
            e.source->process->disconnectOutput(dest->process, e.destPort, e.sourcePort);
        else
            removePassThrough(e.sourcePort, dest->process, e.destPort);
        if (e.source) releaseChild(e.source);
        releaseChild(dest);
    }
    list.resize(w);
}

void CAudioProcess::releaseChild(CChild* child)
{
    if (--child->useCount > 0) return;
    child->useCount = 0;
    CAudioProcessBuilder::dispose(this, child->process);
    child->process = nullptr;
}

void CAudioProcess::computeRunOrder()
{
    runOrder.clear();
    int32_t total = 0;
    for (CChild* child : m_byName) {
        child->isPlaced = false;
        if (child->useCount > 0) child->orderIndex = total++;
    }
    const bool outputInUse = outputUseCount > 0;
    bool outputPlaced = false;
    if (outputInUse) ++total;

    auto ready = [](const CLinkList& list) {
        for (const CLinkEntry& e : list)
            if (e.isLive && e.source && !e.source->isPlaced) return false;
        return true;
    };
    int32_t placed = 0;
    for (bool progress = true; progress;) {
        progress = false;
        if (outputInUse && !outputPlaced && ready(outputLinks)) {
            outputPlaced = true;
            ++placed;
            progress = true;
        }
        for (CChild* child : m_byName) {
            if (child->useCount <= 0 || child->isPlaced || !ready(child->inputLinks)) continue;
            child->isPlaced = true;
            runOrder.append(child->process);
            ++placed;
            progress = true;
        }
    }
    if (placed < total) m_sequenceError = true;
}

void CAudioProcess::report(CError* error)
{
    if (!CAudioProcessBuilder::isDeferred(context)) {
        CError::print(error);
        CError::release(error);
        return;
    }
    CString text;
    text.toNarrow(CError::getText(error));
    CError::release(error);
    CAudioProcessBuilder::log(this, text.cstr());
}

}  // namespace qel
