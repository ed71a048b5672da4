// Latency compensation of the graph node: one delay line per channel that arrives earlier
// than the process's latency, set up at every rebuild and run before inputs are combined.
#include "Audio/CAudioProcessBase.h"
#include "Audio/CAudioProcessDefBase.h"
#include "Audio/CAudioProcessDelayLine.h"
#include "Audio/CAudioProcessLink.h"
#include "Audio/CAudioProcessPort.h"
#include "Audio/CBlockBufferPool.h"

namespace qel {

// Lines up channels that arrive with different latencies by holding back the earlier ones. At each
// rebuild setupDelayLines gives an entry short of the process's latency a line, owned by its link,
// and lists the lines in delayLineList. Once per block feedDelayLine runs a listed line and leaves
// the delayed samples in the entry's buffer. The list ends with a null at which its walkers stop,
// so it has to be terminated again whenever it is emptied.
void CAudioProcessBase::reset()
{
    for (CAudioProcessDelayLine** line = delayLineList.data(); *line; ++line) (*line)->line.reset();
}

void CAudioProcessBase::releasePoolBlocks()
{
    for (CAudioProcessPort* port : ports) {
        for (CAudioProcessLink* link : port->links) {
            for (int32_t k = 0; k < link->channelCount; ++k) {
                CBlockBufferPool::release(link->channels[k].buffer);
                link->channels[k].buffer = nullptr;
            }
            for (int i = link->delayLines.count() - 1; i >= 0; --i) delete link->delayLines[i];
            link->delayLines.clear();
        }
    }
    // The list held plain pointers to the lines just deleted, so it goes back to the terminator
    // alone.
    delayLineList.clear();
    delayLineList.append(nullptr);
    // The next rebuild makes the lines again.
    ++changeCounter;
}

void CAudioProcessBase::setupDelayLines(bool recreate)
{
    const bool firstSampleFill = def && def->isCompInput;
    delayLineList.clear();
    for (CAudioProcessPort* port : ports) {
        for (CAudioProcessLink* link : port->links) {
            int32_t l = 0;
            for (int32_t k = 0; k < link->channelCount; ++k) {
                CAudioChannel* e = &link->channels[k];
                // The process's latency is the maximum over entries of the selected group, so d is
                // not negative for them: with 64 at the process, entries at 64 and 16 give 0 and
                // 48, and just the second takes a line.
                const int32_t d = latency - e->latency;
                if (d == 0 || e->group != link->groupSelector) continue;
                if (l >= link->delayLines.count()) link->delayLines.append(nullptr);
                if (l >= link->delayLines.count()) break;  // out of memory
                CAudioProcessDelayLine*& record = link->delayLines[l];
                if (!record || recreate) {
                    delete record;
                    record = new CAudioProcessDelayLine(pool, rate, firstSampleFill);
                    if (!record) continue;
                } else if (record->channelIndex != e->index || record->channelTag != e->tag) {
                    record->line.reset();  // it now serves another channel
                }
                record->channelIndex = e->index;
                record->channelTag = e->tag;
                record->entry = e;
                record->line.setDelay(d);
                delayLineList.append(record);
                ++l;
            }
            // Places from l on served channels that need no delay now; none of them went into
            // delayLineList.
            while (link->delayLines.count() > l) {
                delete link->delayLines.last();
                link->delayLines.removeAt(link->delayLines.count() - 1);
            }
        }
    }
    delayLineList.append(nullptr);
}

void CAudioProcessBase::feedDelayLine(CAudioProcessDelayLine* record)
{
    CAudioChannel* entry = record->entry;
    double* in = entry->buffer;
    if (!in) return;
    const int32_t n = blockLength;
    // A buffer nobody else holds is delayed in place.
    double* out = CBlockBufferPool::refCount(in) == 1
                      ? in
                      : CBlockBufferPool::acquire(pool, n * int32_t(sizeof(double)));
    if (!out) return;
    CDSPModDelay& line = record->line;
    if (line.isFirstSamplePending) {
        if (!line.isFirstSampleFill) {
            line.isFirstSamplePending = false;
        } else if (n > 0) {
            // An empty block leaves the flag set, so the value comes from the first real sample.
            line.fillValue = in[0];
            line.isFirstSamplePending = false;
        }
    }
    line.run(in, out, n);
    if (out != in) {
        // Other holders keep the undelayed samples; the entry gives up its reference to them and
        // takes over that of the new buffer.
        CBlockBufferPool::release(in);
        entry->buffer = out;
    }
}

}  // namespace qel
