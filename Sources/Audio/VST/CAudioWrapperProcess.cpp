// The audio-thread road of a host block through the wrapper, the event queue and the channel
// counts the binding sets before each block.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <immintrin.h>

#include "Audio/CAudioEnv.h"
#include "Audio/CAudioExtParam.h"
#include "Audio/CAudioExtParamList.h"
#include "Audio/CAudioInterfaceBase.h"
#include "Audio/CAudioParamChangeList.h"
#include "Audio/CAudioParamCollector.h"
#include "Audio/CAudioProcessBase.h"
#include "Audio/CAudioProcessLink.h"
#include "Audio/CAudioProcessPort.h"
#include "Audio/CAudioVizCollector.h"
#include "Audio/CBlockBufferPool.h"
#include "Audio/Processes/CModOutput.h"
#include "Audio/VST/CAudioWrapper.h"
#include "Audio/VST/CFlushDenormalsScope.h"
#include "Core/CMemPool.h"
#include "Core/CSpinLock.h"
#include "FFT/AVX/FFTAVX.h"

namespace qel {

namespace {

// Insertion sort by offset: queues are short and mostly sorted already, and it allocates
// nothing.
void sortByOffset(CTimedEvent* events, int32_t count)
{
    // The comparison is strict, so events with equal offsets keep their arrival order and the
    // later of two changes to one parameter still wins. Offsets 0, 64, 32 take one shift: 64 moves
    // up and 32 lands between.
    for (int32_t i = 1; i < count; ++i) {
        const CTimedEvent e = events[i];
        int32_t j = i - 1;
        while (j >= 0 && events[j].offset > e.offset) {
            events[j + 1] = events[j];
            --j;
        }
        events[j + 1] = e;
    }
}

// Asked once, before any audio thread runs: the question costs a processor identification.
const bool s_outputsAvx = fftAVXAvailable();

// Four conversions per instruction instead of two, and no shuffle to join the halves.
__attribute__((target("avx"))) void doublesToFloatsAvx(const double* in, float* out, int32_t count)
{
    int32_t j = 0;
    // Loads and stores are the unaligned kind, so neither array needs a particular alignment. For
    // a count of 13, one step converts 8 samples and the loop below the last 5.
    for (; j + 8 <= count; j += 8) {
        _mm_storeu_ps(out + j, _mm256_cvtpd_ps(_mm256_loadu_pd(in + j)));
        _mm_storeu_ps(out + j + 4, _mm256_cvtpd_ps(_mm256_loadu_pd(in + j + 4)));
    }
    for (; j < count; ++j) out[j] = float(in[j]);
}

// Whether x[0..n) may hold an infinity or a NaN: x * 0 is 0 for every finite x and NaN for
// the others, and a NaN stays in a sum, so sums of products tell with one multiply-add per lane
// and no branch. -1 when the sums say so; else the samples they covered (the rest, fewer than
// a step, are left to the caller).
int32_t nonFiniteProbe(const double* x, int32_t n)
{
    const __m128d zero = _mm_setzero_pd();
    __m128d sums[4] = {zero, zero, zero, zero};
    int32_t j = 0;
    // Four separate sums keep the additions independent of each other. With n below 8 the loop
    // never runs and the result is 0, meaning nothing was checked.
    for (; j + 8 <= n; j += 8)
        for (int32_t k = 0; k < 4; ++k) sums[k] = _mm_add_pd(sums[k], _mm_mul_pd(_mm_loadu_pd(x + j + 2 * k), zero));
    const __m128d all = _mm_add_pd(_mm_add_pd(sums[0], sums[1]), _mm_add_pd(sums[2], sums[3]));
    // Only a NaN compares unordered with itself, so one bad sample anywhere in the covered range
    // sets a mask bit here.
    return _mm_movemask_pd(_mm_cmpunord_pd(all, all)) ? -1 : j;
}

// The same test with 16 samples a step, so the covered count is a multiple of 16. Its instructions
// need AVX, so callers must look at s_outputsAvx first.
__attribute__((target("avx"))) int32_t nonFiniteProbeAvx(const double* x, int32_t n)
{
    const __m256d zero = _mm256_setzero_pd();
    __m256d sums[4] = {zero, zero, zero, zero};
    int32_t j = 0;
    for (; j + 16 <= n; j += 16)
        for (int32_t k = 0; k < 4; ++k)
            sums[k] = _mm256_add_pd(sums[k], _mm256_mul_pd(_mm256_loadu_pd(x + j + 4 * k), zero));
    const __m256d all = _mm256_add_pd(_mm256_add_pd(sums[0], sums[1]), _mm256_add_pd(sums[2], sums[3]));
    return _mm256_movemask_pd(_mm256_cmp_pd(all, all, _CMP_UNORD_Q)) ? -1 : j;
}

}  // namespace

void CAudioWrapper::doublesToFloats(const double* in, float* out, int32_t count)
{
    if (s_outputsAvx) {
        doublesToFloatsAvx(in, out, count);
        return;
    }
    for (int32_t j = 0; j < count; ++j) out[j] = float(in[j]);
}

// ---- Event queue ----------------------------------------------------------------------------

void CAudioWrapper::appendEvent(const CTimedEvent& event)
{
    // Events may arrive in any order here; processBlock sorts the queue before it dispatches and
    // empties it at the end of the block.
    m_events.append(event);
}

// Thins a host queue to at most kMaxQueueEvents points, spread evenly over the queue, with the
// last point asked for in every case. With 10 points and a cap of 4, it would read points 0, 2, 5
// and 9.
void CAudioWrapper::appendQueueEvents(int32_t hostIndex, int32_t points, CQueuePointReader getPoint, void* user)
{
    if (points <= 0 || !getPoint) return;
    const int32_t n = std::min(points, kMaxQueueEvents);
    CTimedEvent event;
    event.kind = CTimedEvent::kParamChange;
    event.hostIndex = hostIndex;
    for (int32_t j = 0; j < n - 1; ++j) {
        // When the queue fits the cap, n equals points and k equals j, so each point is read once.
        // The product is taken in 64 bits because j * points could pass 32.
        const int32_t k = int32_t(int64_t(j) * points / n);
        if (getPoint(user, k, &event.offset, &event.value)) appendEvent(event);
    }
    // The last point is the value the parameter ends the block on, so it is read on its own rather
    // than left to the rounding of the spread.
    if (getPoint(user, points - 1, &event.offset, &event.value)) appendEvent(event);
}

// Nothing is done with the event itself, yet a kTimed event still cuts the sub-block at its offset
// and counts as dispatched, which makes processBlock call updateViz.
void CAudioWrapper::onTimedEvent(const CTimedEvent&) {}

void CAudioWrapper::onParamChangeEvent(const CTimedEvent& event)
{
    // The index comes from the queue and is checked against the list here; an event for an unknown
    // parameter is dropped without notice.
    if (!m_extParams || event.hostIndex < 0 || event.hostIndex >= m_extParams->count()) return;
    m_extParams->at(event.hostIndex)->setNormalized(event.value, true);
}

// Delivers the events due at m_eventPosition and shortens *length so that the sub-block ends where
// the next one is due. With events at 0 and 100 and a length of 512, the first call delivers one
// event and sets the length to 100; the call at position 100 delivers the other. The queue must be
// sorted by offset.
int32_t CAudioWrapper::dispatchEvents(int32_t* length)
{
    int32_t dispatched = 0;
    const int32_t count = m_events.count();
    while (m_eventCursor < count) {
        const CTimedEvent& event = m_events[m_eventCursor];
        if (event.offset != m_eventPosition) {
            // Offsets behind the position (negative ones) are dropped rather than cutting
            // a negative sub-block.
            if (event.offset < m_eventPosition) {
                ++m_eventCursor;
                continue;
            }
            *length = std::min(*length, event.offset - m_eventPosition);
            // The event stays under the cursor for a later sub-block. It lies strictly ahead, so
            // the length left is at least 1 and the loop in processBlock moves on.
            break;
        }
        if (event.kind == CTimedEvent::kParamChange)
            onParamChangeEvent(event);
        else if (event.kind == CTimedEvent::kTimed)
            onTimedEvent(event);
        ++dispatched;
        ++m_eventCursor;
    }
    return dispatched;
}

// ---- Channel counts and formats ------------------------------------------------------------

bool CAudioWrapper::setChannelCounts(int32_t inputTotal, int32_t sidechain, int32_t output)
{
    // Two channels beyond the limit are let through so that a full main input with a stereo
    // side-chain can be split properly below. A total of 18 with a side-chain of 2 gives main 16,
    // side-chain 0 and total 16; a total of 17 gives 15, 1 and 16.
    inputTotal = std::clamp(inputTotal, 0, kMaxHostChannels + 2);
    sidechain = std::clamp(sidechain, 0, inputTotal);
    // A side-chain beside a main input of more than 14 channels would pass the 16 entries
    // of the channel announcement: it is cut to what fits.
    const int32_t main = std::min(inputTotal - sidechain, kMaxHostChannels);
    sidechain = std::min(sidechain, kMaxHostChannels - main);
    inputTotal = main + sidechain;
    output = std::clamp(output, 0, kMaxHostChannels);
    CSpinLock::CGuard guard(m_context.env->lock);
    // An unchanged layout returns false and leaves m_layoutChanged alone, so a binding can call
    // this before each block without causing a new announcement.
    if (inputTotal == m_inputChannelCount && sidechain == m_sidechainChannelCount && output == m_outputChannelCount)
        return false;
    m_inputChannelCount = inputTotal;
    m_sidechainChannelCount = sidechain;
    m_outputChannelCount = output;
    // resetChannelMap picks this flag up later and passes the new counts to the graph.
    m_layoutChanged = true;
    return true;
}

void CAudioWrapper::setInputFormat(bool is64, bool interleaved)
{
    // These describe the main input only; the side-chain has its own buffers and its own pair of
    // flags.
    m_inputIs64 = is64;
    m_inputInterleaved = interleaved;
}

void CAudioWrapper::setSidechainBuffers(void** buffers, bool is64, bool interleaved)
{
    // Only the pointer is kept, so the array must stay valid until the block has been processed.
    // Entry 0 is the first side-chain channel, not the first channel of the whole input.
    m_sidechainBuffers = buffers;
    m_sidechainIs64 = is64;
    m_sidechainInterleaved = interleaved;
}

void CAudioWrapper::setOutputFormat(bool is64, bool interleaved)
{
    // The format is held twice: passInputs reads these members, while writeOutputs reads the
    // copies in the output module. Both must change together or the two roads would write the same
    // host buffer differently.
    m_outputIs64 = is64;
    m_outputInterleaved = interleaved;
    if (m_outputModule) {
        m_outputModule->hostOutput64 = is64;
        m_outputModule->hostOutputInterleaved = interleaved;
        m_outputModule->hostOutputChannels = m_outputChannelCount;
    }
}

// ---- Host block --------------------------------------------------------------------------------

void CAudioWrapper::processBlock(void** inputs, void** outputs, int32_t frames)
{
    CMemPool::CRealtimeScope realtime;
    // Cleared before the early returns, so that outputSilence never answers for this block with
    // the result of an earlier one.
    m_graphWroteOutputs = false;
    if (!m_mainProcess) {
        passInputs(inputs, outputs, frames, 0);
        // Events left in the queue would be played at the same offsets in the next block.
        m_events.clear();
        return;
    }
    if (!tryEnterProcess()) {
        // Processing is being switched on or off on another thread, which primes the graph
        // itself: this block goes unanalysed rather than wait, and the host still hears it.
        passInputs(inputs, outputs, frames, 0);
        m_events.clear();
        return;
    }
    CFlushDenormalsScope denormals;
    CAudioEnv* env = m_context.env;
    int32_t latency;
    double rate;
    {
        CSpinLock::CGuard guard(env->lock);
        // Taken before the graph runs and compared at the end, which is how a latency change made
        // by this block is noticed.
        latency = env->latency;
        rate = env->sampleRate;
    }
    // Host automation that found its entry busy in an earlier block goes first.
    m_extParams->applyPending();

    // dispatchEvents stops at the first event ahead of the position, so an unsorted queue would
    // hide due events behind it.
    sortByOffset(m_events.data(), m_events.count());
    m_eventCursor = 0;
    m_eventPosition = 0;
    int32_t offset = 0;
    bool first = true;
    while (offset < frames) {
        // The sub-block is capped first, then cut further by the next event. 1000 frames under a
        // cap of 512 with an event at 600 would run as 512, 88 and 400.
        int32_t length = std::min(frames - offset, kMaxSubBlock);
        const int32_t dispatched = dispatchEvents(&length);
        // Runs after the events and before the graph, so queued parameter changes are applied
        // ahead of the sub-block. The first sub-block needs it even without events, because the
        // block's display time is set there.
        if (dispatched > 0 || first) updateViz(first, length);
        first = false;
        processSubBlock(inputs, outputs, offset, length);
        m_eventPosition += length;
        offset += length;
        // Time advances per sub-block and under the lock, so a reader sees how far the block has
        // come: 480 frames at 48000 Hz add 0.01 s.
        CSpinLock::CGuard guard(env->lock);
        env->time += double(length) / rate;
    }
    int32_t latencyNow;
    {
        CSpinLock::CGuard guard(env->lock);
        latencyNow = env->latency;
    }
    // Events at or past the end of the block were not reached by the loop and go with the rest.
    m_events.clear();
    // Processing is left before the latency request is made, so the request does not run while
    // this thread still holds its entry.
    leaveProcess();
    if (latencyNow != latency) requestLatencyChange();
}

void CAudioWrapper::processSubBlock(void** inputs, void** outputs, int32_t offset, int32_t length)
{
    // Main channels fill the link's slots from 0 and the side-chain follows: 4 inputs with a
    // side-chain of 2 give main slots 0 and 1, side-chain slots 2 and 3.
    const int32_t mainCount = std::max(0, m_inputChannelCount - m_sidechainChannelCount);
    readInputs(inputs, length, offset, m_inputInterleaved, m_inputIs64, 0, mainCount);
    if (m_sidechainChannelCount > 0)
        readInputs(m_sidechainBuffers, length, offset, m_sidechainInterleaved, m_sidechainIs64, mainCount,
                   m_sidechainChannelCount);
    // Compared after the run: if the value moved during process(), a solo silenced something in
    // this sub-block.
    const uint32_t soloSilences = m_soloSilences;
    m_mainProcess->process();
    // The flag then stays set for the rest of the block, so outputSilence reports no silent
    // channel even if later sub-blocks pass the input through.
    if (m_soloSilences != soloSilences) {
        // The user listens to a soloed group: the graph's output silences the others.
        m_graphWroteOutputs = true;
        writeOutputs(m_outputModule, outputs, length, offset);
        return;
    }
    // The graph still runs to its end (latency, buffers); the host hears its own input. The
    // graph's copy carries anti-denormal noise and rounding, and its routing may not follow
    // the host's layout until the main thread has run.
    writeOutputs(m_outputModule, nullptr, length, offset);
    passInputs(inputs, outputs, length, offset);
}

namespace {

// `count` samples from one host channel to another, each at its own stride and format; the
// same format copies bits, and a channel copied onto itself is left alone.
void copyHostSamples(const void* from, int64_t fromStride, bool fromIs64, void* to, int64_t toStride, bool toIs64,
                     int32_t count)
{
    if (fromIs64 == toIs64 && fromStride == 1 && toStride == 1) {
        // memmove rather than memcpy, since the host's input and output ranges may overlap.
        if (from != to) std::memmove(to, from, size_t(count) * (fromIs64 ? sizeof(double) : sizeof(float)));
        return;
    }
    if (from == to && fromStride == toStride && fromIs64 == toIs64) return;
    // Strides count samples, not bytes, so each side steps in its own sample size.
    for (int32_t j = 0; j < count; ++j) {
        if (fromIs64 == toIs64) {
            if (fromIs64)
                static_cast<double*>(to)[j * toStride] = static_cast<const double*>(from)[j * fromStride];
            else
                static_cast<float*>(to)[j * toStride] = static_cast<const float*>(from)[j * fromStride];
        } else if (fromIs64) {
            static_cast<float*>(to)[j * toStride] = float(static_cast<const double*>(from)[j * fromStride]);
        } else {
            static_cast<double*>(to)[j * toStride] = double(static_cast<const float*>(from)[j * fromStride]);
        }
    }
}

}  // namespace

// Gives the main input channel heard on output c, or -1 for silence. A mono input goes to every
// output; with two main inputs, outputs 0 and 1 take their own channel and output 2 gets -1.
// Side-chain channels are never chosen.
int32_t CAudioWrapper::passedInput(int32_t c) const
{
    const int32_t mainCount = std::max(0, m_inputChannelCount - m_sidechainChannelCount);
    return c < mainCount ? c : (mainCount == 1 ? 0 : -1);
}

// One bit per output channel, set where the host may treat it as silent. It asks passedInput as
// passInputs does, so flags and samples agree. With 2 main inputs, 4 outputs and only input 0
// silent, the result is binary 1101.
uint64_t CAudioWrapper::outputSilence(uint64_t inputSilence) const
{
    if (m_graphWroteOutputs) return 0;
    uint64_t silence = 0;
    const int32_t n = std::min(m_outputChannelCount, kMaxHostChannels);
    for (int32_t c = 0; c < n; ++c) {
        const int32_t source = passedInput(c);
        // The test for a negative source comes first, as shifting by -1 would be undefined.
        if (source < 0 || (inputSilence >> source) & 1u) silence |= uint64_t(1) << c;
    }
    return silence;
}

// Copies the host's main input to its output from frame `offset` on, converting format and layout
// as needed. Outputs with no source or a null input buffer are zeroed, so the host never hears
// stale memory.
void CAudioWrapper::passInputs(void** inputs, void** outputs, int32_t frames, int32_t offset)
{
    if (!outputs || frames <= 0) return;
    const int32_t n = std::min(m_outputChannelCount, kMaxHostChannels);
    const int32_t mainCount = std::max(0, m_inputChannelCount - m_sidechainChannelCount);
    const size_t outSize = m_outputIs64 ? sizeof(double) : sizeof(float);
    const size_t inSize = m_inputIs64 ? sizeof(double) : sizeof(float);
    for (int32_t c = 0; c < n; ++c) {
        void* to = m_outputInterleaved ? outputs[0] : outputs[c];
        if (!to) continue;
        const int64_t toStride = m_outputInterleaved ? n : 1;
        // For interleaved stereo floats at offset 64, channel 1 starts at (64 * 2 + 1) * 4 = 516
        // bytes.
        to = static_cast<uint8_t*>(to) + (int64_t(offset) * toStride + (m_outputInterleaved ? c : 0)) * int64_t(outSize);
        const int32_t source = passedInput(c);
        const void* from = nullptr;
        int64_t fromStride = 1;
        if (source >= 0 && inputs) {
            from = m_inputInterleaved ? inputs[0] : inputs[source];
            // The step is the main count, not the total, because the side-chain comes in buffers
            // of its own.
            if (m_inputInterleaved) fromStride = mainCount;
            if (from)
                from = static_cast<const uint8_t*>(from) +
                       (int64_t(offset) * fromStride + (m_inputInterleaved ? source : 0)) * int64_t(inSize);
        }
        if (from) {
            copyHostSamples(from, fromStride, m_inputIs64, to, toStride, m_outputIs64, frames);
        } else if (toStride == 1) {
            std::memset(to, 0, size_t(frames) * outSize);
        } else {
            // Only this channel's samples may be cleared; one memset over the range would wipe its
            // interleaved neighbours.
            for (int32_t j = 0; j < frames; ++j)
                std::memset(static_cast<uint8_t*>(to) + int64_t(j) * toStride * int64_t(outSize), 0, outSize);
        }
    }
}

void CAudioWrapper::updateViz(bool first, int32_t frames)
{
    CAudioEnv* env = m_context.env;
    CAudioVizCollector* viz = m_context.vizCollector;
    CAudioVizCollector::COwnChangeList* own = nullptr;
    bool slotChanged = false;
    CAudioParamChangeList* changes = nullptr;
    {
        CSpinLock::CGuard guard(env->lock);
        if (first) {
            // The display time is the end of the coming sub-block: from 2.0 s, 480 frames at 48000
            // Hz give 2.01 s.
            env->vizTime = env->time + double(frames) / env->sampleRate;
            env->vizRate.store(env->requestedVizRate, std::memory_order_relaxed);
            slotChanged = viz->takeSlotParamChangedLocked();
            // The list is only detached under the lock; working through it and freeing it happen
            // after the lock is released.
            own = viz->takeOwnChangesLocked();
        }
    }
    // Taken on each call, not just the first, so changes queued between sub-blocks are applied at
    // their place in the block.
    changes = m_context.collector->takeQueuedChanges();
    if (first) viz->processBlock(own, slotChanged);
    m_context.collector->applyQueuedChanges(changes);
    // own is still null here when this was not the first sub-block.
    CAudioVizCollector::freeOwnChanges(own);
    CAudioParamCollector::freeChangeList(changes);
}

void CAudioWrapper::readInputs(void** buffers, int32_t frames, int32_t offset, bool interleaved, bool is64,
                               int32_t firstChannel, int32_t count)
{
    CAudioProcessLink* link = m_inputLink;
    for (int32_t i = 0; i < count; ++i) {
        const int32_t slot = firstChannel + i;
        // Channels beyond the link's slots are dropped.
        if (slot >= CAudioProcessLink::kMaxChannels) break;
        // Without a buffer the slot is set to null below, so the graph does not see the previous
        // sub-block's samples.
        double* out = CBlockBufferPool::acquire(m_context.pool, frames * int32_t(sizeof(double)));
        if (out) {
            void* source = buffers ? (interleaved ? buffers[0] : buffers[i]) : nullptr;
            // Only addToFloats reports on its samples; after every other path the buffer is
            // scanned.
            bool finite = false;
            if (!source) {
                if (m_useDenorm)
                    m_noise.fill(out, frames);
                else
                    std::memset(out, 0, sizeof(double) * size_t(frames));
            } else if (interleaved && count > 1) {
                // A single interleaved channel has a stride of 1 and takes the plain paths below.
                if (is64) {
                    const double* in = static_cast<const double*>(source);
                    for (int32_t j = 0; j < frames; ++j) out[j] = in[int64_t(offset + j) * count + i];
                } else {
                    const float* in = static_cast<const float*>(source);
                    for (int32_t j = 0; j < frames; ++j) out[j] = double(in[int64_t(offset + j) * count + i]);
                }
                if (m_useDenorm) m_noise.addToDoubles(out, out, frames);
            } else if (is64) {
                const double* in = static_cast<const double*>(source) + offset;
                if (m_useDenorm)
                    m_noise.addToDoubles(in, out, frames);
                else
                    std::memcpy(out, in, sizeof(double) * size_t(frames));
            } else {
                const float* in = static_cast<const float*>(source) + offset;
                if (m_useDenorm) {
                    finite = m_noise.addToFloats(in, out, frames);
                } else {
                    for (int32_t j = 0; j < frames; ++j) out[j] = double(in[j]);
                }
            }
            // One NaN or infinity would stay in every analyser's sums for the rest of the run.
            if (source && !finite)
                if (const int32_t bad = silenceNonFinite(out, frames)) m_nonFinite.fetch_add(bad, std::memory_order_relaxed);
        }
        // The link owns its channel buffers, so the old one goes back to the pool before its
        // pointer is overwritten.
        CBlockBufferPool::release(link->channels[slot].buffer);
        link->channels[slot].buffer = out;
    }
    link->blockLength = frames;
}

// Replaces infinities and NaNs by zero and returns how many there were. The usual block costs one
// probe and a short tail; only a block with a bad sample pays for the full pass.
int32_t CAudioWrapper::silenceNonFinite(double* x, int32_t n)
{
    const int32_t checked = s_outputsAvx ? nonFiniteProbeAvx(x, n) : nonFiniteProbe(x, n);
    bool clean = checked >= 0;
    // The probe covers whole steps only: of 100 samples it checks 96 and this loop the last 4.
    // When the probe has already failed, the loop is skipped.
    for (int32_t j = clean ? checked : n; j < n && clean; ++j) clean = std::isfinite(x[j]);
    if (clean) return 0;
    int32_t bad = 0;
    for (int32_t j = 0; j < n; ++j)
        if (!std::isfinite(x[j])) {
            x[j] = 0.0;
            ++bad;
        }
    return bad;
}

// Runs the output graph, copies its channels to the host and zeroes what they did not fill. With
// null outputs the graph still runs and its buffers are still released, which processSubBlock
// relies on when the host hears its own input.
void CAudioWrapper::writeOutputs(CModOutput* output, void** outputs, int32_t frames, int32_t offset)
{
    const CModOutput* format = output ? output : m_outputModule;
    const int32_t n = std::min(format->hostOutputChannels, kMaxHostChannels);
    const bool interleaved = format->hostOutputInterleaved;
    const bool is64 = format->hostOutput64;
    // Frames filled so far per host channel; it limits further copies to the same channel and
    // tells the last loop where silence must start.
    int32_t written[kMaxHostChannels] = {};
    if (output) {
        output->processGraph();
        CAudioProcessPort* port = output->mainPort;
        const int32_t available = std::max(0, output->blockLength);
        for (int32_t i = 0; port && outputs && i < port->channelCount; ++i) {
            const CAudioChannel* channel = port->channelPointers[i];
            if (!channel || !channel->buffer) continue;
            const int32_t c = channel->index;
            if (c < 0 || c >= n) continue;
            // Two port channels with the same index are laid end to end, so once the channel is
            // full a second one adds nothing.
            const int32_t count = std::min(frames - written[c], available);
            if (count <= 0) continue;
            const double* in = channel->buffer;
            const int64_t start = int64_t(offset) + written[c];
            if (interleaved) {
                if (outputs[0]) {
                    if (is64) {
                        double* out = static_cast<double*>(outputs[0]);
                        for (int32_t j = 0; j < count; ++j) out[(start + j) * n + c] = in[j];
                    } else {
                        float* out = static_cast<float*>(outputs[0]);
                        for (int32_t j = 0; j < count; ++j) out[(start + j) * n + c] = float(in[j]);
                    }
                }
            } else if (outputs[c]) {
                if (is64) {
                    std::memcpy(static_cast<double*>(outputs[c]) + start, in, sizeof(double) * size_t(count));
                } else {
                    doublesToFloats(in, static_cast<float*>(outputs[c]) + start, count);
                }
            }
            written[c] += count;
        }
        // Must follow the copying, since the channel pointers refer to these buffers.
        output->releaseBlockBuffers();
    }
    if (!outputs) return;
    for (int32_t c = 0; c < n; ++c) {
        // If the graph gave 200 of 256 frames, the last 56 are zeroed; a channel the graph did not
        // feed is zeroed throughout.
        const int64_t from = int64_t(offset) + written[c];
        const int64_t to = int64_t(offset) + frames;
        if (from >= to) continue;
        if (interleaved) {
            if (!outputs[0]) continue;
            if (is64) {
                double* out = static_cast<double*>(outputs[0]);
                for (int64_t j = from; j < to; ++j) out[j * n + c] = 0.0;
            } else {
                float* out = static_cast<float*>(outputs[0]);
                for (int64_t j = from; j < to; ++j) out[j * n + c] = 0.0f;
            }
        } else if (outputs[c]) {
            if (is64)
                std::memset(static_cast<double*>(outputs[c]) + from, 0, sizeof(double) * size_t(to - from));
            else
                std::memset(static_cast<float*>(outputs[c]) + from, 0, sizeof(float) * size_t(to - from));
        }
    }
}

// ---- Layout announcements and the priming pass ---------------------------------------------

void CAudioWrapper::resetChannelMap()
{
    if (!m_layoutChanged || !m_inputLink) return;
    // Cleared before the counts are read, so a change arriving in between raises it again and is
    // announced on the next call.
    m_layoutChanged = false;
    m_interfaceBase->sendIOChannelCounts(-1);
    CAudioChannelRecord records[kMaxHostChannels];
    int32_t count;
    double rate;
    {
        CSpinLock::CGuard guard(m_context.env->lock);
        count = std::min(m_inputChannelCount, kMaxHostChannels);
        rate = m_context.env->sampleRate;
    }
    // Host channel i is announced as channel i, main channels first and the side-chain after them.
    for (int32_t i = 0; i < count; ++i) records[i] = {i, 0, 0};
    // The result is released unread, so a refused configuration does not stop the pass.
    CError::release(updateChannelConfig(m_inputLink, records, count, rate));
    if (m_outputModule) m_outputModule->hostOutputChannels = m_outputChannelCount;
}

// Announces a pending layout and runs one frame of silence through the whole graph, so that its
// latency is known before real audio arrives.
void CAudioWrapper::updateChannels()
{
    resetChannelMap();
    // The event array belongs to the audio thread, which may be filling it for its next
    // block while this pass runs: the priming sample carries no host events.
    updateViz(true, 1);

    CAudioEnv* env = m_context.env;
    // Read after resetChannelMap, which may have given the link a new layout.
    const int32_t count = m_inputLink->channelCount;
    for (int32_t i = 0; i < count; ++i) {
        double* b = CBlockBufferPool::acquire(m_context.pool, int32_t(sizeof(double)));
        if (b) b[0] = 0.0;
        CBlockBufferPool::release(m_inputLink->channels[i].buffer);
        m_inputLink->channels[i].buffer = b;
    }
    m_inputLink->blockLength = 1;
    int32_t latency;
    {
        CSpinLock::CGuard guard(env->lock);
        latency = env->latency;
    }
    m_mainProcess->process();
    // The output side is run and released as in writeOutputs, but nothing is copied to a host
    // buffer.
    m_outputProcess->processGraph();
    m_outputProcess->releaseBlockBuffers();
    int32_t latencyNow;
    {
        CSpinLock::CGuard guard(env->lock);
        // The priming frame counts as processed time, one sample long.
        env->time += 1.0 / env->sampleRate;
        latencyNow = env->latency;
    }
    if (latencyNow != latency) requestLatencyChange();
}

}  // namespace qel
