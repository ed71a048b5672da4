/*
 * Delays samples by a whole number of samples through a ring of pooled blocks, and fades between
 * the old and new read positions when the delay changes. `setDelay` starts or queues a fade, and
 * `kernel` points at the loop that fits the state: the plain copy or the crossfade. Both loops
 * work in chunks that stay inside one block, read through `readBlock`, write through `writeBlock`
 * and then move on with `advance`. Each change of delay refits the ring through `fitLength`, which
 * keeps the recorded samples that still fit.
 */
#include "Audio/CDSPModDelay.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "Audio/CAudioParamData.h"
#include "Audio/CBlockBufferPool.h"

namespace qel {

namespace {

constexpr int32_t kMaxStep = 256;  // samples copied per step; the ring keeps this much spare

}  // namespace

CDSPModDelay::CDSPModDelay(CBlockBufferPool* linePool, double rate, bool firstSampleFill)
{
    pool = linePool;
    // At least one sample: a crossfade of none would never advance.
    crossfadeLength = std::max(1, CAudioParamData::roundIndex(rate * 0.015));
    minLength = crossfadeLength;
    isFirstSampleFill = firstSampleFill;
    tap.owner = this;
    fitLength();
}

void CDSPModDelay::mulAdd(double* out, const double* in, const double* other, double gain, int32_t n)
{
    for (int32_t i = 0; i < n; ++i) out[i] = in[i] + other[i] * gain;
}

void CDSPModDelay::add(double* y, const double* x, int32_t n)
{
    for (int32_t i = 0; i < n; ++i) y[i] += x[i];
}

// During a fade the request only waits in `pendingDelay`, where a later one replaces it; asking
// for the delay already being faded to cancels the wait (-1). Before the first sample there is
// nothing to fade from, so the tap moves at once.
void CDSPModDelay::setDelay(int32_t delay)
{
    if (tap.isCrossfading) {
        tap.pendingDelay = tap.delay == delay ? -1 : delay;
    } else if (tap.delay != delay) {
        if (isFirstSamplePending) {
            tap.delay = delay;
            fitLength();
        } else {
            startCrossfade(delay);
        }
    }
}

void CDSPModDelay::startCrossfade(int32_t delay)
{
    // The recurrence next = 2cos(w) * v - previous yields v = 0.5 * cos(i * w) without a cosine
    // per sample. It starts from 0.5 and its neighbour 0.5 * cos(w), so the old tap's weight v +
    // 0.5 falls from 1 through 0.5 halfway to 0, and both weights always add up to 1.
    const double w = M_PI / crossfadeLength;
    tap.previousDelay = tap.delay;
    tap.delay = delay;
    tap.pendingDelay = -1;
    tap.isCrossfading = true;
    tap.remaining = crossfadeLength;
    tap.oscValue = 0.5;
    tap.oscPrevious = 0.5 * std::cos(w);
    tap.oscCoefficient = 2.0 * std::cos(w);
    kernel = &CDSPModDelay::processCrossfade;
    fitLength();
}

void CDSPModDelay::reset()
{
    releaseBlocks();
    writeSlot = 0;
    writeOffset = 0;
    writePosition = ringLength;
    isFirstSamplePending = true;
    if (tap.isCrossfading) {
        tap.isCrossfading = false;
        // A delay still waiting takes effect without a fade. The crossfade flag is already down,
        // so the ring is fitted to this delay alone.
        if (tap.pendingDelay >= 0) {
            tap.delay = tap.pendingDelay;
            tap.pendingDelay = -1;
            fitLength();
        }
        kernel = &CDSPModDelay::processPlain;
    }
}

void CDSPModDelay::fitLength()
{
    setLength(tap.isCrossfading ? std::max(tap.delay, tap.previousDelay) : tap.delay);
}

void CDSPModDelay::setLength(int32_t needed)
{
    // Rounds the longest delay plus kMaxStep up to whole blocks. With a blockSize of 512 and 1000
    // samples needed, (1000 + 512 + 255) / 512 gives 3 blocks. The spare is needed because a chunk
    // is written before it is read: without it the write could overwrite the oldest samples still
    // due.
    const int32_t count = (std::max(needed, minLength) + blockSize + kMaxStep - 1) / blockSize;
    if (count == slotCount) return;
    CArray<double*, 8> next;
    next.resize(count);
    if (next.count() != count) return;  // out of memory: the ring stays as it was
    // The block written k blocks before the current one is read from slot (count - k) mod
    // count once the current block is slot 0; the oldest blocks that do not fit are dropped.
    for (int32_t k = 0; k < slotCount; ++k) {
        double*& old = slots[((writeSlot - k) % slotCount + slotCount) % slotCount];
        if (k < count)
            next[(count - k) % count] = old;
        else
            CBlockBufferPool::release(old);
        old = nullptr;
    }
    slots = next;
    slotCount = count;
    ringLength = count * blockSize;
    writeSlot = 0;
    writePosition = ringLength + writeOffset;
}

double* CDSPModDelay::readBlock(int32_t position)
{
    // `position` must not be negative. A slot without a block gets one filled with fillValue, so
    // time before the first input reads as that value; null means the pool had none to give.
    double*& block = slots[(position / blockSize) % slotCount];
    if (!block) {
        block = CBlockBufferPool::acquire(pool, blockSize * int32_t(sizeof(double)));
        if (block) std::fill(block, block + blockSize, fillValue);
    }
    return block;
}

double* CDSPModDelay::writeBlock()
{
    double*& block = slots[writeSlot];
    if (!block) block = CBlockBufferPool::acquire(pool, blockSize * int32_t(sizeof(double)));
    return block;
}

void CDSPModDelay::advance(int32_t chunk)
{
    // writePosition stays at ringLength + writeSlot * blockSize + writeOffset, so subtracting a
    // delay that fits the ring never goes negative. Chunks end at or before the block's end, which
    // is why testing for equality is enough.
    writePosition += chunk;
    writeOffset += chunk;
    if (writeOffset == blockSize) {
        writeOffset = 0;
        if (writeSlot == slotCount - 1) {
            writeSlot = 0;
            writePosition = ringLength;
        } else {
            ++writeSlot;
        }
    }
}

void CDSPModDelay::processPlain(const double* in, double* out, int32_t n)
{
    for (int32_t done = 0; done < n;) {
        const int32_t readPosition = writePosition - tap.delay;
        const int32_t readOffset = readPosition % blockSize;
        const int32_t chunk = std::min({n - done, blockSize - writeOffset, blockSize - readOffset, kMaxStep});
        // Fetched before the write block: a long delay can wrap into the very slot about to be
        // written, and its missing block must then be filled with fillValue first, which
        // `writeBlock` does not do.
        const double* source = readBlock(readPosition);
        double* target = writeBlock();
        // Written first, so that a delay shorter than the chunk reads what was just written.
        if (target) std::memcpy(target + writeOffset, in + done, sizeof(double) * chunk);
        if (source)
            std::memcpy(out + done, source + readOffset, sizeof(double) * chunk);
        else
            std::fill(out + done, out + done + chunk, fillValue);
        advance(chunk);
        done += chunk;
    }
}

void CDSPModDelay::processCrossfade(const double* in, double* out, int32_t n)
{
    for (int32_t done = 0; done < n;) {
        if (!tap.isCrossfading) {
            processPlain(in + done, out + done, n - done);
            return;
        }
        const int32_t newPosition = writePosition - tap.delay;
        const int32_t oldPosition = writePosition - tap.previousDelay;
        const int32_t newOffset = newPosition % blockSize;
        const int32_t oldOffset = oldPosition % blockSize;
        // Capping by `remaining` makes a fade end exactly on a chunk boundary, which
        // `advanceCrossfade` relies on; the rest of the call then goes to `processPlain` or into
        // the next fade.
        const int32_t chunk = std::min({n - done, blockSize - writeOffset, blockSize - newOffset, kMaxStep,
                                        tap.remaining, blockSize - oldOffset});
        const double* fresh = readBlock(newPosition);
        const double* stale = readBlock(oldPosition);
        double* target = writeBlock();
        if (target) std::memcpy(target + writeOffset, in + done, sizeof(double) * chunk);
        double v = tap.oscValue;
        double previous = tap.oscPrevious;
        const double c = tap.oscCoefficient;
        for (int32_t i = 0; i < chunk; ++i) {
            const double older = stale ? stale[oldOffset + i] : fillValue;
            const double newer = fresh ? fresh[newOffset + i] : fillValue;
            out[done + i] = (v + 0.5) * older + (0.5 - v) * newer;
            const double next = c * v - previous;
            previous = v;
            v = next;
        }
        // Stored before `advanceCrossfade`, which may start the next fade and set the oscillator
        // anew.
        tap.oscValue = v;
        tap.oscPrevious = previous;
        advanceCrossfade(tap, chunk);
        advance(chunk);
        done += chunk;
    }
}

void CDSPModDelay::advanceCrossfade(CTap& t, int32_t m)
{
    if (t.remaining != m) {
        t.remaining -= m;
        return;
    }
    if (t.pendingDelay >= 0) {
        startCrossfade(t.pendingDelay);
        return;
    }
    // Lowered before `fitLength`, so that the ring no longer has to hold the previous delay.
    t.isCrossfading = false;
    kernel = &CDSPModDelay::processPlain;
    fitLength();
}

}  // namespace qel
