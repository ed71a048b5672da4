// Hands arbitrary host state to a real instance made from the shipped definitions, as a host
// restoring a project does. The first byte picks the way in: bits 0-1 the host's setState
// through its stream, the memory-block form of a preset or of a bank, or the registry's
// default preset (bit 4 clear) or a colour scheme preset (bit 4 set: the colour registry
// keeps the palette's raw value, which the host state never carries); bit 2 wraps the rest
// in a valid compressed block (so that mutations reach the preset and value readers), else
// the rest goes in as it is; bit 3 puts the memory form's 16-byte header in front; bits 4-7
// make the host's stream deliver a few bytes per read. A state that is taken must survive
// processing and a round trip (get, set, get: both gets equal); a refused one must leave
// the instance's state as it was. Colour schemes the same, by the colour registry's preset.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "Audio/CAudioParamCollector.h"
#include "Audio/CAudioParamRegistry.h"
#include "Audio/CAudioPreset.h"
#include "Audio/CAudioPresetBank.h"
#include "Audio/VST/CAudioWrapperVST3.h"
#include "Audio/VST/CPluginModule.h"
#include "Core/CByteBuffer.h"
#include "Core/CError.h"
#include "Core/CMemoryReader.h"
#include "Core/CSystem.h"
#include "Core/CWriteSeqBuffer.h"
#include "FuzzInstanceSupport.h"
#include "public.sdk/source/common/memorystream.h"

using namespace qel;
using namespace Steinberg;
using namespace Steinberg::Vst;

namespace {

// A host stream that hands over at most `limit` bytes per read, as some hosts do.
class CPiecewiseStream final : public MemoryStream {
public:
    CPiecewiseStream(const void* data, size_t size, int32 limit) : m_limit(limit)
    {
        int32 written = 0;
        if (size) MemoryStream::write(const_cast<void*>(data), int32(size), &written);
        seek(0, kIBSeekSet, nullptr);
    }
    tresult PLUGIN_API read(void* buffer, int32 n, int32* got) override
    {
        return MemoryStream::read(buffer, m_limit > 0 && n > m_limit ? m_limit : n, got);
    }

private:
    int32 m_limit;
};

using Bytes = std::vector<uint8_t>;

Bytes hostState(CAudioWrapperVST3* instance)
{
    MemoryStream stream;
    if (instance->getState(&stream) != kResultOk) fuzzsupport::fail("getState refused");
    const uint8_t* p = reinterpret_cast<const uint8_t*>(stream.getData());
    return Bytes(p, p + stream.getSize());
}

bool setHostState(CAudioWrapperVST3* instance, const Bytes& state, int32 limit)
{
    CPiecewiseStream stream(state.data(), state.size(), limit);
    return instance->setState(&stream) == kResultOk;
}

CAudioParamRegistry* colourRegistry(CAudioWrapperVST3* instance)
{
    CAudioParamRegistry* registry = instance->collector()->findRegistry(qel::CString("plugin.param-registry-uicolor"));
    if (!registry) fuzzsupport::fail("no colour registry");
    return registry;
}

Bytes presetBytes(CAudioParamRegistry* registry)
{
    CWriteSeqBuffer out;
    fuzzsupport::check(registry->acquirePreset(false, -1, -1, out), "acquirePreset");
    Bytes bytes(size_t(out.getSize()));
    out.copyTo(bytes.data());
    return bytes;
}

Bytes compressed(const uint8_t* data, size_t size, uint32_t id)
{
    CByteBuffer plain;
    plain.assignBytes(data, int32_t(size));
    CWriteSeqBuffer out;
    fuzzsupport::check(out.writeCompressedData(plain, id), "writeCompressedData");
    Bytes bytes(size_t(out.getSize()));
    out.copyTo(bytes.data());
    return bytes;
}

struct Baseline {
    Bytes state;     // the host state of the instance as it starts
    Bytes bank;      // its session bank, memory form
    Bytes defaults;  // its default values, as a plain preset
    Bytes colours;   // its colour scheme, as a plain preset
};

bool activate(CAudioParamRegistry* registry, const uint8_t* data, size_t size)
{
    // Exactly the input, so that any read beyond it is caught.
    uint8_t* exact = static_cast<uint8_t*>(std::malloc(size ? size : 1));
    if (size) std::memcpy(exact, data, size);
    CMemoryReader reader(exact, int32_t(size));
    CError* e = registry->activatePreset(reader, false, -1);
    std::free(exact);
    CError::release(e);
    return e == nullptr;
}

// A colour scheme preset through the colour registry, as the editor's scheme list applies one.
void colourScheme(CAudioWrapperVST3* instance, const uint8_t* data, size_t size)
{
    CAudioParamRegistry* registry = colourRegistry(instance);
    const Bytes before = presetBytes(registry);
    if (!activate(registry, data, size)) {
        if (presetBytes(registry) != before) fuzzsupport::fail("a refused colour scheme changed the instance");
        return;
    }
    const Bytes first = presetBytes(registry);
    if (!activate(registry, first.data(), first.size())) fuzzsupport::fail("the registry refused its own scheme");
    if (presetBytes(registry) != first) fuzzsupport::fail("the scheme changed in a round trip");
}

// The instance back where every input starts: its defaults and its bank where the last
// input may have changed them (restoring is most of a run's time), and its state.
void restore(CAudioWrapperVST3* instance, const Baseline& base, int lastRoute)
{
    if (lastRoute == 4 && !activate(colourRegistry(instance), base.colours.data(), base.colours.size()))
        fuzzsupport::fail("restoring the colour scheme");
    if (lastRoute == 3) {
        CMemoryReader defaults(base.defaults.data(), int32_t(base.defaults.size()));
        fuzzsupport::check(instance->registry()->setDefaultPreset(defaults), "restoring the defaults");
    }
    if (lastRoute == 2)
        fuzzsupport::check(instance->setStateBankOrPreset(base.bank.data(), int32_t(base.bank.size()), false, false),
                           "restoring the bank");
    if (!setHostState(instance, base.state, 0)) fuzzsupport::fail("restoring the state");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzzsupport::enterModule();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 || size > (1u << 20)) return 0;
    static fuzzsupport::CInstance host;
    static const Baseline base = [] {
        Baseline b;
        CAudioParamRegistry* registry = host.instance->registry();
        b.state = hostState(host.instance);
        b.colours = presetBytes(colourRegistry(host.instance));
        registry->activateDefaultPreset();
        b.defaults = presetBytes(registry);
        CByteBuffer bank;
        fuzzsupport::check(host.instance->getStateBankOrPreset(bank, false, false), "getStateBankOrPreset");
        b.bank.assign(bank.data(), bank.data() + bank.length());
        if (!setHostState(host.instance, b.state, 0)) fuzzsupport::fail("the instance's own state refused");
        return b;
    }();
    CAudioWrapperVST3* instance = host.instance;
    static int lastRoute = 0;
    restore(instance, base, lastRoute);

    const uint8_t mode = data[0];
    const int route = mode & 3;
    lastRoute = route == 3 && (mode & 0x10) ? 4 : route;
    const bool wrap = (mode & 4) != 0;
    const bool header = (mode & 8) != 0;
    const int32 limit = int32(mode >> 4) * 5;
    const uint8_t* rest = data + 1;
    const size_t n = size - 1;

    Bytes input;
    if (wrap && route != 3)
        input = compressed(rest, n, route == 2 ? CAudioPresetBank::kBlockId : CAudioPreset::kBlockId);
    else
        input.assign(rest, rest + n);
    if (header && (route == 1 || route == 2)) input.insert(input.begin(), size_t(16), uint8_t(0));

    host.process(2);
    if (lastRoute == 4) {
        colourScheme(instance, rest, n);
        return 0;
    }
    const Bytes before = hostState(instance);
    bool taken = false;
    switch (route) {
    case 0: taken = setHostState(instance, input, limit); break;
    case 1:
    case 2: {
        // Exactly the input, so that any read beyond it is caught.
        uint8_t* exact = static_cast<uint8_t*>(std::malloc(input.empty() ? 1 : input.size()));
        if (!input.empty()) std::memcpy(exact, input.data(), input.size());
        CError* e = instance->setStateBankOrPreset(exact, int32_t(input.size()), route == 1, header);
        std::free(exact);
        taken = e == nullptr;
        CError::release(e);
        break;
    }
    default: {
        uint8_t* exact = static_cast<uint8_t*>(std::malloc(n ? n : 1));
        if (n) std::memcpy(exact, rest, n);
        CMemoryReader reader(exact, int32_t(n));
        CError* e = instance->registry()->setDefaultPreset(reader);
        std::free(exact);
        taken = e == nullptr;
        CError::release(e);
        break;
    }
    }

    if (!taken) {
        if (hostState(instance) != before) fuzzsupport::fail("a refused state changed the instance");
        return 0;
    }
    host.process(3);
    const Bytes first = hostState(instance);
    if (!setHostState(instance, first, 0)) fuzzsupport::fail("the instance refused its own state");
    host.process(1);
    if (hostState(instance) != first) fuzzsupport::fail("the state changed in a round trip");
    return 0;
}
