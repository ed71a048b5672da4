// Hands arbitrary numbers to a real instance through every host call that takes one, as a
// host (or a damaged project it replays) makes them: normalised values, queued automation
// points at any offset, processing set-ups with any rate and block size, blocks of any
// length, tempos, and texts of normalised values. After every call each host parameter's
// value lies in 0..1, every stored number is finite and in its range, and the instance runs
// at a rate it can run at.
// Input: records of 14 bytes: an operation byte, a parameter byte, a double and a 32-bit
// integer (little-endian).
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "../../Tools/TestHost/HostObjects.h"
#include "Audio/CAudioEnv.h"
#include "Core/CSpinLock.h"
#include "FuzzInstanceSupport.h"

using namespace qel;
using namespace Steinberg;
using namespace Steinberg::Vst;

namespace {

constexpr int32 kMaxFrames = 4096;

struct Host {
    fuzzsupport::CInstance instance;
    std::vector<CAudioParamEntry*> stored = fuzzsupport::storedParams(instance.instance);
    std::vector<float> in[2], out[2];
    float* inPtr[2] = {};
    float* outPtr[2] = {};
    host::ParameterChanges changes;
    ProcessContext context{};

    Host()
    {
        for (int c = 0; c < 2; ++c) {
            in[c].assign(kMaxFrames, 0.0f);
            out[c].assign(kMaxFrames, 0.0f);
            for (int32 s = 0; s < kMaxFrames; ++s) in[c][size_t(s)] = 0.01f * float((s * (c + 3)) % 17);
            inPtr[c] = in[c].data();
            outPtr[c] = out[c].data();
        }
    }

    void process(int32 frames, bool withChanges, double tempo)
    {
        AudioBusBuffers inBus{}, outBus{};
        inBus.numChannels = outBus.numChannels = 2;
        inBus.channelBuffers32 = inPtr;
        outBus.channelBuffers32 = outPtr;
        context.sampleRate = 48000.0;
        context.tempo = tempo;
        context.state = ProcessContext::kPlaying | ProcessContext::kTempoValid;
        ProcessData data{};
        data.processMode = kRealtime;
        data.symbolicSampleSize = kSample32;
        data.numSamples = frames;
        data.numInputs = data.numOutputs = 1;
        data.inputs = &inBus;
        data.outputs = &outBus;
        data.inputParameterChanges = withChanges ? &changes : nullptr;
        data.processContext = &context;
        instance.instance->process(data);
        changes.clear();
    }
};

double doubleAt(const uint8_t* p)
{
    double v;
    std::memcpy(&v, p, 8);
    return v;
}

int32_t intAt(const uint8_t* p) { return int32_t(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24); }

void checkInstance(Host& h)
{
    CAudioWrapperVST3* instance = h.instance.instance;
    for (int32 i = 0; i < instance->getParameterCount(); ++i) {
        ParameterInfo info{};
        if (instance->getParameterInfo(i, info) != kResultOk) fuzzsupport::fail("getParameterInfo");
        const ParamValue v = instance->getParamNormalized(info.id);
        if (!(v >= 0.0 && v <= 1.0)) fuzzsupport::fail("a host parameter's value outside 0..1");
    }
    fuzzsupport::checkValuesSound(h.stored);
    double rate;
    {
        CSpinLock::CGuard guard(instance->env()->lock);
        rate = instance->env()->sampleRate;
    }
    if (!CAudioWrapper::isSampleRateUsable(rate)) fuzzsupport::fail("the instance runs at a rate it cannot run at");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) { return fuzzsupport::enterModule(argc, argv); }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 14 * 64) return 0;
    static Host* h = new Host;
    CAudioWrapperVST3* instance = h->instance.instance;
    const int32 count = instance->getParameterCount();
    // Every input starts from the same set-up: 48 kHz, processing, the defaults.
    ProcessSetup standard{kRealtime, kSample32, 512, 48000.0};
    instance->setupProcessing(standard);
    instance->setActive(true);
    instance->setProcessing(true);
    instance->registry()->activateDefaultPreset();

    for (size_t pos = 0; pos + 14 <= size; pos += 14) {
        const uint8_t op = data[pos];
        ParameterInfo info{};
        if (count > 0) instance->getParameterInfo(data[pos + 1] % count, info);
        const double x = doubleAt(data + pos + 2);
        const int32_t n = intAt(data + pos + 10);
        switch (op % 7) {
        case 0: instance->setParamNormalized(info.id, x); break;
        case 1: {
            // Up to four points of one queue at any offsets, then a block.
            int32 index = 0, point = 0;
            if (IParamValueQueue* queue = h->changes.addParameterData(info.id, index))
                for (int k = 0; k < 1 + (op >> 4) % 4; ++k) queue->addPoint(int32(n >> (8 * k)) % 600, x, point);
            h->process(512, true, 120.0);
            break;
        }
        case 2: {
            ProcessSetup setup{(op & 0x10) ? kOffline : kRealtime, (op & 0x20) ? kSample64 : kSample32, n, x};
            instance->setupProcessing(setup);
            instance->setProcessing(true);
            break;
        }
        case 3: h->process(int32(uint32_t(n) % uint32_t(kMaxFrames + 1)), false, 120.0); break;
        case 4: h->process(256, false, x); break;
        case 5: {
            String128 text{};
            instance->getParamStringByValue(info.id, x, text);
            ParamValue back = -1.0;
            if (instance->getParamValueByString(info.id, text, back) == kResultOk && !(back >= 0.0 && back <= 1.0))
                fuzzsupport::fail("a shown text read back outside 0..1");
            break;
        }
        default: instance->setProcessing((n & 1) != 0); break;
        }
        checkInstance(*h);
    }
    h->process(256, false, 120.0);
    checkInstance(*h);
    return 0;
}
