// Hands arbitrary host state to a real instance made from the shipped definitions, as a host
// restoring a project does. The first byte picks the way in: bits 0-1 the host's setState
// through its stream, the memory-block form of a preset or of a bank, or the registry's
// default preset (bit 4 clear) or a colour scheme preset (bit 4 set: the colour registry
// keeps the palette's raw value, which the host state never carries); bit 2 wraps the rest
// in a valid compressed block (so that mutations reach the preset and value readers), else
// the rest goes in as it is; bit 3 puts the memory form's 16-byte header in front; bits 4-7
// make the host's stream deliver a few bytes per read. A state that is taken must leave every
// stored number finite and in its range, process a short stretch within a bound of CPU time
// (a damaged overlap once made one FFT per sample) and survive a round trip (captured, taken
// again, captured: both captures equal); a refused one must leave the instance's state as it
// was. Colour schemes the same, by the colour registry's preset. One instance serves every
// input and goes back to its starting state only after an input changed it; no editor.
#include <time.h>

#include <cstdint>
#include <vector>

#include "FuzzInstanceSupport.h"
#include "HostStateFuzzSupport.h"

using namespace qel;

namespace {

double threadSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + 1e-9 * double(t.tv_nsec);
}

// A taken state's analysers at work: after the block that applies it (and rebuilds what it
// changed), 1024 samples (21 ms at 48 kHz) must cost at most half their length in CPU time,
// as 0.1 s of audio at most 50 ms. A state that made one FFT per sample took 13 times its
// length, every time; the instrumented build's usual cost is a few per cent. A stretch over
// the bound is measured twice more before it counts: on a loaded machine the thread's time
// once took in a page-fault storm, 100 times that state's cost, which its replay never showed.
void processWithinBound(fuzzsupport::CInstance& host)
{
    host.process(1);
    for (int attempt = 0; attempt < 3; ++attempt) {
        const double start = threadSeconds();
        host.process(4);
        if (threadSeconds() - start <= 0.5 * 4 * fuzzsupport::CInstance::kFrames / 48000.0) return;
    }
    fuzzsupport::fail("a taken state makes processing cost more than half the audio's length");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) { return fuzzsupport::enterModule(argc, argv); }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 || size > (1u << 20)) return 0;
    static hoststate::CSession session;
    CAudioWrapperVST3* instance = session.host.instance;
    const hoststate::CApplied applied = session.apply(data, size);
    if (applied.route == 4) return 0;
    if (!applied.taken) {
        if (hoststate::presetBytes(instance->registry()) != session.base.preset())
            fuzzsupport::fail("a refused state changed the instance");
        return 0;
    }
    fuzzsupport::checkValuesSound(session.stored);
    processWithinBound(session.host);
    fuzzsupport::checkValuesSound(session.stored);
    const hoststate::Bytes first = hoststate::presetBytes(instance->registry());
    if (!hoststate::activate(instance->registry(), first.data(), first.size(), true))
        fuzzsupport::fail("the instance refused its own state");
    if (hoststate::presetBytes(instance->registry()) != first) fuzzsupport::fail("the state changed in a round trip");
    return 0;
}
