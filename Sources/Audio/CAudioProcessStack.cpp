/*
 * Runs copies of its definition in series, one stage feeding the next, for each channel group
 * found on the main port. A group's stages are the rows of a grid; it has one column per channel
 * index when def->isChannelStack is set, otherwise a single column. update() matches groups, then
 * ports with their channels, then stages, and afterwards rebuilds two flat lists: children, the
 * copies in run order, and forwards, which tie input channels to first-stage links. process()
 * hands buffers over along forwards and then runs children. A null entry ends both lists.
 */
#include "Audio/CAudioProcessStack.h"

#include "Audio/CAudioParamStorage.h"
#include "Audio/CAudioProcessBypassState.h"
#include "Audio/CAudioProcessDefBase.h"
#include "Audio/CAudioProcessLink.h"
#include "Audio/CAudioProcessPort.h"
#include "Audio/CBlockBufferPool.h"
#include "Audio/Converters/CAudioParamConverter.h"
#include "Core/CError.h"
#include "Core/CMemPool.h"

namespace qel {

CAudioProcessStack::CAudioProcessStack()
{
    producesOutput = false;  // its consumers are linked to the last stage's copies
    children.append(nullptr);
    // process() stops at the entry with a null link, so the list needs this one even before the
    // first update().
    forwards.append(CForward{nullptr, nullptr});
    // The grid's records are made on the audio thread, from the first block on: their
    // classes are kept stocked from now.
    for (const uint64_t size : {sizeof(CGroup), sizeof(CPortRecord), sizeof(CStage), sizeof(CCell)})
        CMemPool::keepReserveFor(size);
}

CAudioProcessStack::~CAudioProcessStack()
{
    forwards.clear();
    children.clear();
    for (CGroup* g : groups) {
        for (CStage* stage : g->stages) {
            for (CCell* cell : stage->cells) {
                CAudioProcessBuilder::cancel(this, &cell->request);
                delete cell->process;
                delete cell;
            }
            delete stage;
        }
        // Prepared cells belong to the group but are in no stage yet, so the loop over the stages
        // does not reach them.
        for (CCell* cell : g->prepared) {
            CAudioProcessBuilder::cancel(this, &cell->request);
            delete cell->process;
            delete cell;
        }
        for (CPortRecord* r : g->ports) delete r;
        delete g;
    }
}

CError* CAudioProcessStack::init()
{
    // Without a stack parameter stackValues stays null, and wantedStages then gives a single
    // stage.
    stackValues = nullptr;
    stackChangedMask = 0;
    if (def && !def->stackParam().isEmpty())
        watchParam(CAudioProcessDefBaseInit::resolveParamName(def->stackParam(), fullName()), &stackValues,
                   &stackChangedMask, false, false);
    children.clear();
    children.append(nullptr);
    forwards.clear();
    forwards.append(CForward{nullptr, nullptr});
    return nullptr;
}

// ---- Audio thread ---------------------------------------------------------------------------

void CAudioProcessStack::reset()
{
    CAudioProcessBase::reset();
    for (CAudioProcessBase** p = children.data(); *p; ++p) (*p)->reset();
}

// Goes through the grid itself rather than children. Prepared copies are left out, as they get
// their links only on entering a stage.
void CAudioProcessStack::unlinkAll()
{
    for (CGroup* g : groups)
        for (CStage* stage : g->stages)
            for (CCell* cell : stage->cells)
                if (cell->process) cell->process->unlinkAll();
    CAudioProcessBase::unlinkAll();
}

void CAudioProcessStack::releasePoolBlocks()
{
    for (CAudioProcessBase** p = children.data(); *p; ++p) (*p)->releasePoolBlocks();
    CAudioProcessBase::releasePoolBlocks();
}

// The result lies between 0 and kMaxStages, so a value of -2 gives 0 stages. A group with 0 stages
// has no copies and no output children.
int32_t CAudioProcessStack::wantedStages(const CGroup* group) const
{
    if (!stackValues || !stackValues->hasLayout) return 1;
    const int32_t n = CAudioParamConverter::roundToInt32(CAudioProcessBypassState::readValue(stackValues, group->group, 0, 1.0));
    return n < 0 ? 0 : n > kMaxStages ? kMaxStages : n;
}

// A change of configuration or stack parameter leads to a full sync. A delivery alone repeats just
// the stage sync, and that only if some group was waiting for prepared stages.
void CAudioProcessStack::update()
{
    const bool delivered = pendingBuilds > 0 && collectDeliveries();
    if (!isConfigChanged && !stackChangedMask && !delivered) return;
    if (isConfigChanged || stackChangedMask) {
        // Cleared before the groups are synced, because syncStages sets it again for a group that
        // still has to wait.
        m_isWaitingForStages = false;
        syncGroups();
        for (CGroup* g : groups) {
            syncPorts(g);
            syncStages(g);
        }
    } else if (m_isWaitingForStages) {
        m_isWaitingForStages = false;
        for (CGroup* g : groups) syncStages(g);
    }
    // Both lists hold raw pointers to copies, links and channel pointers that the steps above may
    // have deleted or replaced, so they are rebuilt before the next walk.
    rebuildChildren();
    rebuildForwards();
}

void CAudioProcessStack::process()
{
    processGraph();
    for (CForward* f = forwards.data(); f->link; ++f) {
        // The list stores where the port keeps its channel pointer, not the pointer itself, so
        // whatever the port points to in this block is picked up.
        CAudioChannel* channel = *f->channel;
        CAudioChannel* entry = f->link->entryOfCode(channel->index);
        if (entry) {
            // The new reference is taken before the old one is dropped. If both are the same
            // buffer, the other order could release it while it is still needed.
            CBlockBufferPool::addRef(channel->buffer);
            CBlockBufferPool::release(entry->buffer);
            entry->buffer = channel->buffer;
        }
        f->link->blockLength = blockLength;
    }
    // Follows the loop above, so the first-stage links already hold their own references to the
    // buffers.
    releaseBlockBuffers();
    for (CAudioProcessBase** p = children.data(); *p; ++p) (*p)->process();
}

// With a deferred builder cell->process may stay null and cell->request open after this call.
// Callers therefore test the copy before linking it, and installCell catches up later.
void CAudioProcessStack::createStageProcess(CGroup* group, int32_t stage, CCell* cell)
{
    CAudioProcessBuilder::makeProcess(this, def, name, group->group, stage, true, false, &cell->process,
                                      &cell->request, stageInputLinks(group, stage));
}

// What the wiring of a new copy links into it: the first stage a link per port of the stack
// (at most), a later one what a copy of the stage before feeds (all copies are of one
// definition; before any exists, a producer's one).
int32_t CAudioProcessStack::stageInputLinks(const CGroup* group, int32_t stage) const
{
    if (stage == 0) return ports.count();
    for (const CStage* s : group->stages)
        for (const CCell* cell : s->cells)
            if (cell->process) return cell->process->feedLinkCount();
    return 1;
}

// Producers go before their consumers, so a copy never goes while a link into it remains.
void CAudioProcessStack::destroyCell(CCell* cell)
{
    // Cancelled first, so that no delivery can refer to a cell that is gone.
    CAudioProcessBuilder::cancel(this, &cell->request);
    CAudioProcessBuilder::dispose(this, cell->process);
    delete cell;
}

void CAudioProcessStack::destroyGroup(CGroup* group)
{
    for (CStage* stage : group->stages) {
        for (CCell* cell : stage->cells) destroyCell(cell);
        delete stage;
    }
    for (CCell* cell : group->prepared) destroyCell(cell);
    for (CPortRecord* r : group->ports) delete r;
    delete group;
}

// Makes the groups match the tags of the main port's channels; other ports do not create groups.
// Each distinct tag sets one bit: tags 0, 0 and 3 give the mask 9. An existing group clears its
// bit, and the bits left over become new groups.
void CAudioProcessStack::syncGroups()
{
    uint32_t mask = 0;
    for (int32_t j = 0; j < mainPort->channelCount; ++j) mask |= 1u << (uint32_t(mainPort->slots[j].tag) & 31u);
    for (int i = 0; i < groups.count();) {
        CGroup* g = groups[i];
        const uint32_t bit = 1u << (uint32_t(g->group) & 31u);
        if (mask & bit) {
            mask &= ~bit;
            ++i;
            continue;
        }
        // The last stage's copies are output children, so they are taken off that list before they
        // are destroyed.
        if (!g->stages.isEmpty())
            for (CCell* cell : g->stages.last()->cells)
                if (cell->process) removeOutputChild(cell->process);
        destroyGroup(g);
        // The index is not advanced here, because the next group has moved into this position.
        groups.removeAt(i);
    }
    for (int32_t bit = 0; bit < 32; ++bit) {
        if (!(mask & (1u << bit))) continue;
        auto* g = new CGroup;
        if (!g) continue;
        g->group = bit;
        groups.append(g);
    }
}

// The slot is the position of the port's record in group->ports, and a first-stage cell keeps its
// link for that port at the same position. The slot is cleared even when there is no copy to
// destroy a link in.
void CAudioProcessStack::dropFirstStageLink(CCell* cell, int32_t slot, int32_t portId)
{
    CAudioProcessLink* link = cell->links[slot];
    cell->links[slot] = nullptr;
    if (link && cell->process) cell->process->destroyPortLink(cell->process->findPort(portId), link);
}

// Matches the group's port records and channels to the current ports. Adding or removing a channel
// may add or remove a whole column, so the first-stage links are settled only after a port's
// channels are done.
void CAudioProcessStack::syncPorts(CGroup* group)
{
    for (CPortRecord* r : group->ports) r->isSeen = false;
    CStage* first = group->stages.isEmpty() ? nullptr : group->stages[0];
    for (CAudioProcessPort* port : ports) {
        int32_t j = 0;
        while (j < group->ports.count() && group->ports[j]->portId != port->id) ++j;
        if (j == group->ports.count()) {
            auto* r = new CPortRecord;
            if (!r) continue;
            r->portId = port->id;
            group->ports.append(r);
            // Every existing first-stage cell gets an empty slot for the new record, which keeps
            // links parallel to group->ports.
            if (first)
                for (CCell* cell : first->cells) cell->links.append(nullptr);
        }
        CPortRecord* r = group->ports[j];
        r->port = port;
        r->isSeen = true;
        // Marks the indices this port carries for this group. Recorded ones are ticked off below,
        // so what remains marked is new.
        bool present[kMaxIndices] = {};
        for (int32_t k = 0; k < port->channelCount; ++k) {
            const CAudioChannel& s = port->slots[k];
            if (s.tag == group->group && s.index >= 0 && s.index < kMaxIndices) present[s.index] = true;
        }
        int32_t kept = 0;
        for (int32_t i = 0; i < r->channelIndexCount; ++i) {
            const int32_t index = r->channelIndices[i];
            // If the record lists {0, 1} and the port now carries 1 and 2, then 1 is kept, 0 is
            // removed and 2 is added, giving {1, 2}.
            if (present[index]) {
                present[index] = false;
                r->channelIndices[kept++] = index;
            } else {
                removeChannel(group, index);
            }
        }
        r->channelIndexCount = kept;
        for (int32_t index = 0; index < kMaxIndices; ++index) {
            if (!present[index]) continue;
            // The count is raised before addChannel runs, because that method reads it to decide
            // whether a new copy gets a link for this port.
            r->channelIndices[r->channelIndexCount++] = index;
            addChannel(group, index);
        }
        first = group->stages.isEmpty() ? nullptr : group->stages[0];
        if (!first) continue;
        for (CCell* cell : first->cells) {
            // A port without channels in this group needs no link. Otherwise a missing link is
            // made, unless the copy has not arrived yet, in which case installCell makes it.
            if (r->channelIndexCount == 0)
                dropFirstStageLink(cell, j, r->portId);
            else if (!cell->links[j] && cell->process)
                cell->links[j] = cell->process->addPortLink(r->portId, 0);
        }
    }
    // Ports that went: their channels stay counted in the group, as their columns stay.
    CStage* first2 = group->stages.isEmpty() ? nullptr : group->stages[0];
    for (int32_t j = 0; j < group->ports.count();) {
        CPortRecord* r = group->ports[j];
        if (r->isSeen) {
            ++j;
            continue;
        }
        if (first2)
            for (CCell* cell : first2->cells) {
                // The link goes first, then its slot in each cell, then the record, so positions
                // in links and ports still agree afterwards.
                dropFirstStageLink(cell, j, r->portId);
                cell->links.removeAt(j);
            }
        delete r;
        group->ports.removeAt(j);
    }
}

// Counts the channel and adds a column if one is needed. A channel stack needs one for an index no
// port used before: ports with {0, 1} and {1} make two columns, not three. Otherwise just the
// group's first channel makes one.
void CAudioProcessStack::addChannel(CGroup* group, int32_t index)
{
    const bool indexInUse = group->indexUseCount[index] > 0;
    const bool hadChannel = group->channelCount > 0;
    ++group->channelCount;
    ++group->indexUseCount[index];
    if (indexInUse || (!def->isChannelStack && hadChannel)) return;
    const int32_t column = group->columnCount++;
    group->columnOfIndex[index] = column;
    group->indexOfColumn[column] = index;
    const int32_t stages = group->stages.count();
    // Stages are filled from front to back, so the cell before the new one is already in its
    // column when the two are linked.
    for (int32_t s = 0; s < stages; ++s) {
        auto* cell = new CCell;
        if (!cell) continue;
        group->stages[s]->cells.append(cell);
        createStageProcess(group, s, cell);
        CAudioProcessBase* p = cell->process;
        if (s > 0) {
            CAudioProcessBase* previous = group->stages[s - 1]->cells[column]->process;
            if (previous && p) CError::release(previous->connectOutput(p, 0, 0));
        } else {
            // One slot is appended per port record, in record order. It stays null if the port has
            // no channels here or the copy has not arrived.
            for (CPortRecord* r : group->ports)
                cell->links.append(r->channelIndexCount > 0 && p ? p->addPortLink(r->portId, 0) : nullptr);
        }
        if (s == stages - 1 && p) CError::release(addOutputChild(p));
    }
}

// Reverses addChannel: the column goes when the last port using the index drops it or, without a
// channel stack, when the group's last channel leaves.
void CAudioProcessStack::removeChannel(CGroup* group, int32_t index)
{
    --group->channelCount;
    --group->indexUseCount[index];
    if (group->indexUseCount[index] > 0 || (!def->isChannelStack && group->channelCount > 0)) return;
    const int32_t column = group->columnOfIndex[index];
    if (column < 0 || column >= group->columnCount) return;
    // Later columns move down by one. With indices {0, 1, 2}, removing 1 gives index 2 column 1
    // and leaves two columns; removing the cell from each stage below closes the same gap there.
    for (int32_t k = column + 1; k < group->columnCount; ++k) {
        --group->columnOfIndex[group->indexOfColumn[k]];
        group->indexOfColumn[k - 1] = group->indexOfColumn[k];
    }
    --group->columnCount;
    const int32_t stages = group->stages.count();
    for (int32_t s = 0; s < stages; ++s) {
        CStage* stage = group->stages[s];
        if (column >= stage->cells.count()) continue;
        CCell* cell = stage->cells[column];
        if (s == stages - 1 && cell->process) removeOutputChild(cell->process);
        destroyCell(cell);
        stage->cells.removeAt(column);
    }
}

// Asks the builder for what stages [from, to) need; true once every copy is there (or could
// not be made, which leaves its place empty).
bool CAudioProcessStack::prepareStages(CGroup* group, int32_t from, int32_t to)
{
    // Cells asked for by earlier calls are counted per stage, so a repeated call requests just
    // what is missing. With two columns, going from 1 to 3 stages prepares four cells in all.
    bool ready = true;
    for (int32_t s = from; s < to; ++s) {
        int32_t have = 0;
        for (CCell* cell : group->prepared) {
            if (cell->stage != s) continue;
            ++have;
            // A closed request means the copy came or could not be made; either way there is
            // nothing left to wait for.
            ready = ready && !cell->request;
        }
        for (; have < group->columnCount; ++have) {
            auto* cell = new CCell;
            if (!cell) return false;
            cell->stage = s;
            group->prepared.append(cell);
            createStageProcess(group, s, cell);
            // Making any request ends this call with false, so the stages are put in by a later
            // one.
            ready = false;
        }
    }
    return ready;
}

// Hands the cell over to the caller, who now owns it. Cells with an open request are passed over,
// and null means the caller has to make its own.
CAudioProcessStack::CCell* CAudioProcessStack::takePrepared(CGroup* group, int32_t stage)
{
    for (int i = 0; i < group->prepared.count(); ++i) {
        CCell* cell = group->prepared[i];
        if (cell->stage != stage || cell->request) continue;
        group->prepared.removeAt(i);
        return cell;
    }
    return nullptr;
}

// Changes the number of stages at the end of the series, so the stages that stay keep their
// copies. Output children always follow the last stage: they are withdrawn from the old one first
// and given to the new one at the end.
void CAudioProcessStack::syncStages(CGroup* group)
{
    const int32_t n = wantedStages(group);
    const int32_t count = group->stages.count();
    if (n == count) return;
    // New stages come whole, so the group never runs with a gap in its series.
    if (n > count && CAudioProcessBuilder::isDeferred(context) && !prepareStages(group, count, n)) {
        // Returning here leaves the old stages linked and still the output, so the group goes on
        // as before until update() tries again after a delivery.
        m_isWaitingForStages = true;
        return;
    }
    if (count > 0)
        for (CCell* cell : group->stages.last()->cells)
            if (cell->process) removeOutputChild(cell->process);
    if (n < count) {
        if (n > 0) {
            // The last stage that stays lets go of the first one that goes. From 4 to 2 stages,
            // stage 1 is disconnected from stage 2 before stages 2 and 3 are destroyed, front to
            // back.
            CStage* keep = group->stages[n - 1];
            CStage* drop = group->stages[n];
            for (int32_t c = 0; c < keep->cells.count() && c < drop->cells.count(); ++c)
                if (keep->cells[c]->process && drop->cells[c]->process)
                    keep->cells[c]->process->disconnectOutput(drop->cells[c]->process, 0, 0);
        }
        for (int32_t s = n; s < count; ++s) {
            for (CCell* cell : group->stages[s]->cells) destroyCell(cell);
            delete group->stages[s];
        }
        group->stages.resize(n);
    } else {
        for (int32_t s = count; s < n; ++s) {
            auto* stage = new CStage;
            if (!stage) break;
            group->stages.append(stage);
            for (int32_t c = 0; c < group->columnCount; ++c) {
                // Used when the builder is deferred and the copies were prepared. Otherwise the
                // cell is made here.
                CCell* cell = takePrepared(group, s);
                if (!cell) {
                    cell = new CCell;
                    if (!cell) continue;
                    createStageProcess(group, s, cell);
                }
                // The stage number matters only while a cell waits in prepared; inside the grid
                // its position says where it belongs.
                cell->stage = 0;
                stage->cells.append(cell);
                if (s > 0) {
                    // For the first added stage this is the old last stage, so the new part joins
                    // on to the existing series.
                    CAudioProcessBase* previous = group->stages[s - 1]->cells[c]->process;
                    if (previous && cell->process) CError::release(previous->connectOutput(cell->process, 0, 0));
                } else {
                    for (int i = 0; i < group->ports.count(); ++i) cell->links.append(nullptr);
                }
            }
        }
        // Only a group that had no stages gets a new first stage. Its cells hold empty slots by
        // now, and the ports that carry channels get their links here.
        if (count == 0 && !group->stages.isEmpty()) {
            for (int32_t j = 0; j < group->ports.count(); ++j) {
                if (group->ports[j]->channelIndexCount == 0) continue;
                for (CCell* cell : group->stages[0]->cells)
                    if (cell->process) cell->links[j] = cell->process->addPortLink(group->ports[j]->portId, 0);
            }
        }
    }
    if (!group->stages.isEmpty())
        for (CCell* cell : group->stages.last()->cells)
            if (cell->process) CError::release(addOutputChild(cell->process));
}

// A copy that arrives from the builder takes its links to the neighbours that exist; a
// neighbour that arrives later links to it then.
void CAudioProcessStack::installCell(CGroup* group, int32_t stage, int32_t column)
{
    // Called only for a cell whose collect() gave a positive result, so the copy is used without a
    // null test.
    CCell* cell = group->stages[stage]->cells[column];
    CAudioProcessBase* p = cell->process;
    if (stage == 0) {
        for (int32_t j = 0; j < group->ports.count(); ++j)
            if (group->ports[j]->channelIndexCount > 0 && !cell->links[j])
                cell->links[j] = p->addPortLink(group->ports[j]->portId, 0);
    } else if (CAudioProcessBase* previous = group->stages[stage - 1]->cells[column]->process) {
        CError::release(previous->connectOutput(p, 0, 0));
    }
    if (stage + 1 < group->stages.count()) {
        if (CAudioProcessBase* next = group->stages[stage + 1]->cells[column]->process)
            CError::release(p->connectOutput(next, 0, 0));
    } else {
        CError::release(addOutputChild(p));
    }
}

// Prepared copies are just stored, and a failed one counts too, since syncStages may then go
// ahead. A copy that arrives for a cell already in the grid is installed at once.
bool CAudioProcessStack::collectDeliveries()
{
    bool any = false;
    for (CGroup* g : groups) {
        // A copy that could not be made leaves its place empty.
        for (CCell* cell : g->prepared)
            any = CAudioProcessBuilder::collect(this, &cell->request, &cell->process) != 0 || any;
        for (int32_t s = 0; s < g->stages.count(); ++s) {
            CStage* stage = g->stages[s];
            for (int32_t c = 0; c < stage->cells.count(); ++c) {
                CCell* cell = stage->cells[c];
                if (CAudioProcessBuilder::collect(this, &cell->request, &cell->process) <= 0) continue;
                installCell(g, s, c);
                any = true;
            }
        }
    }
    return any;
}

// A stage comes before the one it feeds, so a block passes through the whole series in one walk.
// Prepared copies do not run, as they are not linked yet.
void CAudioProcessStack::rebuildChildren()
{
    children.clear();
    for (CGroup* g : groups)
        for (CStage* stage : g->stages)
            for (CCell* cell : stage->cells)
                if (cell->process) children.append(cell->process);
    children.append(nullptr);
}

// Sets the channel layout of each first-stage link and lists which input channel feeds it. Without
// a channel stack, a port with channels 0 and 1 gives one link with two channels; with one, it
// gives two links with one channel each. Both cases add two forwards.
void CAudioProcessStack::rebuildForwards()
{
    forwards.clear();
    for (CGroup* g : groups) {
        if (g->stages.isEmpty() || g->stages[0]->cells.isEmpty()) continue;
        CStage* first = g->stages[0];
        for (int32_t j = 0; j < g->ports.count(); ++j) {
            CPortRecord* r = g->ports[j];
            if (r->channelIndexCount == 0 || !r->port) continue;
            CAudioChannelRecord records[kMaxIndices];
            CAudioChannel** channels[kMaxIndices];
            int32_t n = 0;
            for (int32_t i = 0; i < r->channelIndexCount; ++i) {
                const int32_t index = r->channelIndices[i];
                for (int32_t k = 0; k < r->port->channelCount; ++k) {
                    const CAudioChannel& s = r->port->slots[k];
                    // Looks up the slot by tag and index, because the order of the slots need not
                    // match the recorded order. The first match is used.
                    if (s.tag != g->group || s.index != index) continue;
                    // The channel index serves as the record's code, which is what process() later
                    // looks up with entryOfCode.
                    records[n] = CAudioChannelRecord{index, g->group, latency, s.origin};
                    channels[n++] = &r->port->channelPointers[k];
                    break;
                }
            }
            if (!def->isChannelStack) {
                CAudioProcessLink* link = first->cells[0]->links[j];
                // The link is null while the copy has not arrived. Its delivery makes update() run
                // this again.
                if (!link) continue;
                CError::release(updateChannelConfig(link, records, n, rate));
                for (int32_t i = 0; i < n; ++i) forwards.append(CForward{link, channels[i]});
                continue;
            }
            for (int32_t i = 0; i < n; ++i) {
                // The column is taken from the channel index, not from the position in the port,
                // since ports may carry different subsets of the group's channels.
                const int32_t column = g->columnOfIndex[records[i].code];
                if (column < 0 || column >= first->cells.count()) continue;
                CAudioProcessLink* link = first->cells[column]->links[j];
                if (!link) continue;
                CError::release(updateChannelConfig(link, &records[i], 1, rate));
                forwards.append(CForward{link, channels[i]});
            }
        }
    }
    forwards.append(CForward{nullptr, nullptr});
}

}  // namespace qel
