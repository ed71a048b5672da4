// What the host state targets share: the input's way into one instance (the host's stream,
// the memory forms of a preset or a bank, the default preset, a colour scheme), the instance's
// starting state and the way back to it, and the state's capture as the registry's plain
// preset (the host state is that preset compressed). The fuzzer's one thread calls all of it.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <zlib.h>

#include "Audio/CAudioParamCollector.h"
#include "Audio/CAudioParamRegistry.h"
#include "Audio/CAudioPreset.h"
#include "Audio/CAudioPresetBank.h"
#include "Audio/VST/CAudioWrapperVST3.h"
#include "Core/CByteBuffer.h"
#include "Core/CError.h"
#include "Core/CMemoryReader.h"
#include "Core/CWriteSeqBuffer.h"
#include "FuzzInstanceSupport.h"
#include "public.sdk/source/common/memorystream.h"

namespace hoststate {

using namespace Steinberg;
using namespace Steinberg::Vst;
using Bytes = std::vector<uint8_t>;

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

inline Bytes hostState(qel::CAudioWrapperVST3* instance)
{
    MemoryStream stream;
    if (instance->getState(&stream) != kResultOk) fuzzsupport::fail("getState refused");
    const uint8_t* p = reinterpret_cast<const uint8_t*>(stream.getData());
    return Bytes(p, p + stream.getSize());
}

inline bool setHostState(qel::CAudioWrapperVST3* instance, const Bytes& state, int32 limit)
{
    CPiecewiseStream stream(state.data(), state.size(), limit);
    return instance->setState(&stream) == kResultOk;
}

inline qel::CAudioParamRegistry* colourRegistry(qel::CAudioWrapperVST3* instance)
{
    qel::CAudioParamRegistry* registry = instance->collector()->findRegistry(qel::CString("plugin.param-registry-uicolor"));
    if (!registry) fuzzsupport::fail("no colour registry");
    return registry;
}

// The registry's current preset, as getState stores it before compressing.
inline Bytes presetBytes(qel::CAudioParamRegistry* registry)
{
    qel::CWriteSeqBuffer out;
    fuzzsupport::check(registry->acquirePreset(false, -1, -1, out), "acquirePreset");
    Bytes bytes(size_t(out.getSize()));
    out.copyTo(bytes.data());
    return bytes;
}

// The bytes as one compressed block with the identifier, as the writer of the streams makes
// it (identifier, size, the size's Adler-32, a zlib stream), from one compressor kept for the
// run: a compressor of its own per input cost more than most inputs.
inline Bytes compressed(const uint8_t* data, size_t size, uint32_t id)
{
    static z_stream* const zip = [] {
        auto* z = new z_stream{};
        if (deflateInit(z, 1) != Z_OK) fuzzsupport::fail("deflateInit");
        return z;
    }();
    if (deflateReset(zip) != Z_OK) fuzzsupport::fail("deflateReset");
    Bytes out(12 + deflateBound(zip, uLong(size)));
    const uint32_t words[2] = {id, uint32_t(size)};
    for (int w = 0; w < 2; ++w)
        for (int b = 0; b < 4; ++b) out[size_t(4 * w + b)] = uint8_t(words[w] >> (8 * b));
    const uint32_t check = uint32_t(adler32(1, out.data() + 4, 4));
    for (int b = 0; b < 4; ++b) out[size_t(8 + b)] = uint8_t(check >> (8 * b));
    zip->next_in = const_cast<Bytef*>(data);
    zip->avail_in = uInt(size);
    zip->next_out = out.data() + 12;
    zip->avail_out = uInt(out.size() - 12);
    if (deflate(zip, Z_FINISH) != Z_STREAM_END) fuzzsupport::fail("deflate");
    out.resize(12 + zip->total_out);
    return out;
}

// A preset activated through the registry, from exactly its bytes (a read beyond them is caught).
inline bool activate(qel::CAudioParamRegistry* registry, const uint8_t* data, size_t size, bool withPersistent = false)
{
    uint8_t* exact = static_cast<uint8_t*>(std::malloc(size ? size : 1));
    if (size) std::memcpy(exact, data, size);
    qel::CMemoryReader reader(exact, int32_t(size));
    qel::CError* e = registry->activatePreset(reader, withPersistent, -1);
    std::free(exact);
    qel::CError::release(e);
    return e == nullptr;
}

// A colour scheme preset through the colour registry, as the editor's scheme list applies one.
inline void colourScheme(qel::CAudioWrapperVST3* instance, const uint8_t* data, size_t size)
{
    qel::CAudioParamRegistry* registry = colourRegistry(instance);
    const Bytes before = presetBytes(registry);
    if (!activate(registry, data, size)) {
        if (presetBytes(registry) != before) fuzzsupport::fail("a refused colour scheme changed the instance");
        return;
    }
    const Bytes first = presetBytes(registry);
    if (!activate(registry, first.data(), first.size())) fuzzsupport::fail("the registry refused its own scheme");
    if (presetBytes(registry) != first) fuzzsupport::fail("the scheme changed in a round trip");
}

// The instance as every input finds it, and the way back there.
class CBaseline {
public:
    explicit CBaseline(qel::CAudioWrapperVST3* instance) : m_instance(instance)
    {
        qel::CAudioParamRegistry* registry = instance->registry();
        m_state = hostState(instance);
        m_colours = presetBytes(colourRegistry(instance));
        registry->activateDefaultPreset();
        m_defaults = presetBytes(registry);
        qel::CByteBuffer bank;
        fuzzsupport::check(instance->getStateBankOrPreset(bank, false, false), "getStateBankOrPreset");
        m_bank.assign(bank.data(), bank.data() + bank.length());
        if (!setHostState(instance, m_state, 0)) fuzzsupport::fail("the instance's own state refused");
        m_preset = presetBytes(registry);
    }
    // The starting state's preset: what a refused input must leave.
    const Bytes& preset() const { return m_preset; }

    // Back to the start after an input of the route given changed something (route 4: a
    // colour scheme); a refused input changed nothing and leaves nothing to do.
    void restore(int route)
    {
        if (route == 4 && !activate(colourRegistry(m_instance), m_colours.data(), m_colours.size()))
            fuzzsupport::fail("restoring the colour scheme");
        if (route == 3) {
            qel::CMemoryReader defaults(m_defaults.data(), int32_t(m_defaults.size()));
            fuzzsupport::check(m_instance->registry()->setDefaultPreset(defaults), "restoring the defaults");
        }
        if (route == 2)
            fuzzsupport::check(m_instance->setStateBankOrPreset(m_bank.data(), int32_t(m_bank.size()), false, false),
                               "restoring the bank");
        if (route != 4 && !activate(m_instance->registry(), m_preset.data(), m_preset.size(), true))
            fuzzsupport::fail("restoring the state");
    }

private:
    qel::CAudioWrapperVST3* m_instance;
    Bytes m_state, m_bank, m_defaults, m_colours, m_preset;
};

// One input applied: its route (0 .. 3 as the first byte's bits 0-1 say, 4 a colour scheme)
// and whether it was taken. A colour scheme is checked here as a whole.
struct CApplied {
    int route = 0;
    bool taken = false;
};

inline CApplied apply(qel::CAudioWrapperVST3* instance, const uint8_t* data, size_t size)
{
    CApplied result;
    const uint8_t mode = data[0];
    const int route = mode & 3;
    result.route = route == 3 && (mode & 0x10) ? 4 : route;
    const bool wrap = (mode & 4) != 0;
    const bool header = (mode & 8) != 0;
    const int32 limit = int32(mode >> 4) * 5;
    const uint8_t* rest = data + 1;
    const size_t n = size - 1;
    if (result.route == 4) {
        colourScheme(instance, rest, n);
        result.taken = true;
        return result;
    }

    Bytes input;
    if (wrap && route != 3)
        input = compressed(rest, n, route == 2 ? qel::CAudioPresetBank::kBlockId : qel::CAudioPreset::kBlockId);
    else
        input.assign(rest, rest + n);
    if (header && (route == 1 || route == 2)) input.insert(input.begin(), size_t(16), uint8_t(0));

    switch (route) {
    case 0: result.taken = setHostState(instance, input, limit); break;
    case 1:
    case 2: {
        // Exactly the input, so that any read beyond it is caught.
        uint8_t* exact = static_cast<uint8_t*>(std::malloc(input.empty() ? 1 : input.size()));
        if (!input.empty()) std::memcpy(exact, input.data(), input.size());
        qel::CError* e = instance->setStateBankOrPreset(exact, int32_t(input.size()), route == 1, header);
        std::free(exact);
        result.taken = e == nullptr;
        qel::CError::release(e);
        break;
    }
    default: {
        uint8_t* exact = static_cast<uint8_t*>(std::malloc(n ? n : 1));
        if (n) std::memcpy(exact, rest, n);
        qel::CMemoryReader reader(exact, int32_t(n));
        qel::CError* e = instance->registry()->setDefaultPreset(reader);
        std::free(exact);
        result.taken = e == nullptr;
        qel::CError::release(e);
        break;
    }
    }
    return result;
}

// One instance for a whole run: every input finds it in its starting state (put back only
// after an input that changed it) and is applied to it.
class CSession {
public:
    CSession() : base(host.instance), stored(fuzzsupport::storedParams(host.instance)) {}

    CApplied apply(const uint8_t* data, size_t size)
    {
        if (m_changed >= 0) base.restore(m_changed);
        const CApplied applied = hoststate::apply(host.instance, data, size);
        m_changed = applied.taken ? applied.route : -1;
        return applied;
    }

    fuzzsupport::CInstance host;
    CBaseline base;
    const std::vector<qel::CAudioParamEntry*> stored;

private:
    int m_changed = -1;  // the route of the last input that changed the instance, -1 for none
};

}  // namespace hoststate
