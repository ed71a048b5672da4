// Another analyser as an LV2 plug-in, loaded through lilv for side-by-side figures: its audio
// inputs fed the benchmark's channels, its outputs and side ports connected to scratch
// buffers, every control at its default, event inputs empty. Benchmark code; one thread.
#pragma once

#include <lilv/lilv.h>
#include <lv2/atom/atom.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/options/options.h>
#include <lv2/urid/urid.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace qelbench {

// Call open() first and go on only if it returns true, then connectInputs(), then prepareRun()
// before each run(). open() connects every port except the audio inputs, whose indices it only
// collects, so a run needs connectInputs() to have been called. The plug-in keeps raw pointers
// into this object's members, which is why copying is disabled and the buffers live as long as the
// instance.
class CLV2Peer {
public:
    static constexpr uint32_t kAtomCapacity = 1 << 16;

    CLV2Peer() = default;
    CLV2Peer(const CLV2Peer&) = delete;
    CLV2Peer& operator=(const CLV2Peer&) = delete;
    ~CLV2Peer()
    {
        // The pointer is null if open() was not called or failed, and then there is nothing to
        // deactivate.
        if (!m_instance) return;
        lilv_instance_deactivate(m_instance);
        lilv_instance_free(m_instance);
    }

    // Instantiates and activates the plug-in of `uri`; false with the reason in `why`.
    bool open(const char* uri, double rate, int32_t maxFrames, std::string& why)
    {
        LilvWorld* w = world();
        LilvNode* node = lilv_new_uri(w, uri);
        const LilvPlugin* plugin = lilv_plugins_get_by_uri(lilv_world_get_all_plugins(w), node);
        // The node is only the search key, so it can go before the result is tested.
        lilv_node_free(node);
        if (!plugin) {
            why = "not installed";
            return false;
        }
        m_maxFrames = maxFrames;
        m_blockLength = maxFrames;
        // The options hold addresses of members, not values, so those members must outlive the
        // instance. With maxFrames 512 the plug-in is told minimum 1, maximum 512 and nominal 512.
        // The entry with zero key and null value ends the array.
        m_options = {{LV2_OPTIONS_INSTANCE, 0, map(LV2_BUF_SIZE__maxBlockLength), sizeof(int32_t), map(LV2_ATOM__Int), &m_blockLength},
                     {LV2_OPTIONS_INSTANCE, 0, map(LV2_BUF_SIZE__minBlockLength), sizeof(int32_t), map(LV2_ATOM__Int), &m_minLength},
                     {LV2_OPTIONS_INSTANCE, 0, map(LV2_BUF_SIZE__nominalBlockLength), sizeof(int32_t), map(LV2_ATOM__Int), &m_blockLength},
                     {LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr}};
        m_mapFeature = {LV2_URID__map, &m_map};
        m_unmapFeature = {LV2_URID__unmap, &m_unmap};
        m_optionsFeature = {LV2_OPTIONS__options, m_options.data()};
        m_boundedFeature = {LV2_BUF_SIZE__boundedBlockLength, nullptr};
        const LV2_Feature* features[] = {&m_mapFeature, &m_unmapFeature, &m_optionsFeature, &m_boundedFeature, nullptr};
        m_instance = lilv_plugin_instantiate(plugin, rate, features);
        if (!m_instance) {
            why = "refused to instantiate";
            return false;
        }
        // Ports are connected before activation. This also sets m_chunk, which prepareRun() relies
        // on.
        connectPorts(plugin);
        lilv_instance_activate(m_instance);
        return true;
    }

    // Points the audio inputs at the two channels, alternately.
    void connectInputs(const float* left, const float* right)
    {
        // Even positions get left and odd ones right: three inputs receive left, right, left, and
        // a mono plug-in hears left alone. The pointers are stored, not the samples, so both
        // channels must stay valid through the runs that follow.
        for (size_t i = 0; i < m_audioInputs.size(); ++i)
            lilv_instance_connect_port(m_instance, m_audioInputs[i], const_cast<float*>(i % 2 ? right : left));
    }
    // Event outputs get their room back before each run, as the LV2 rules ask of a host.
    void prepareRun()
    {
        for (auto& buffer : m_atomOutputs) {
            auto* atom = reinterpret_cast<LV2_Atom*>(buffer.get());
            // The size excludes the header: 65536 less 8 bytes leaves 65528 for the plug-in to
            // fill. It overwrites size and type with what it wrote, so a skipped reset would offer
            // only the previous output's size as room.
            atom->size = kAtomCapacity - sizeof(LV2_Atom);
            atom->type = m_chunk;
        }
    }
    // frames must not exceed the maxFrames given to open(), because the scratch buffers hold just
    // that many samples.
    void run(int32_t frames) { lilv_instance_run(m_instance, uint32_t(frames)); }

private:
    static LilvWorld* world()
    {
        // Built on first use and shared by all peers, so the installed bundles are scanned once;
        // it is not freed.
        static LilvWorld* w = [] {
            LilvWorld* made = lilv_world_new();
            lilv_world_load_all(made);
            return made;
        }();
        return w;
    }

    LV2_URID map(const char* uri)
    {
        // IDs count up from 1, since 0 is reserved in LV2 for no URID. The first URI gets 1, a
        // second 2, and asking again for the first returns 1 without adding an entry.
        auto [it, added] = m_ids.try_emplace(uri, uint32_t(m_ids.size() + 1));
        if (added) m_uris[it->second] = uri;
        return it->second;
    }
    static LV2_URID mapOf(LV2_URID_Map_Handle handle, const char* uri) { return static_cast<CLV2Peer*>(handle)->map(uri); }
    static const char* unmapOf(LV2_URID_Unmap_Handle handle, LV2_URID id)
    {
        auto& uris = static_cast<CLV2Peer*>(handle)->m_uris;
        auto it = uris.find(id);
        // The returned text stays valid while the object lives, as map nodes do not move when
        // others are added.
        return it == uris.end() ? nullptr : it->second.c_str();
    }

    void connectPorts(const LilvPlugin* plugin)
    {
        LilvWorld* w = world();
        LilvNode* audio = lilv_new_uri(w, LILV_URI_AUDIO_PORT);
        LilvNode* control = lilv_new_uri(w, LILV_URI_CONTROL_PORT);
        LilvNode* input = lilv_new_uri(w, LILV_URI_INPUT_PORT);
        LilvNode* atomPort = lilv_new_uri(w, LV2_ATOM__AtomPort);
        const uint32_t count = lilv_plugin_get_num_ports(plugin);
        std::vector<float> minimum(count), maximum(count), defaults(count);
        lilv_plugin_get_port_ranges_float(plugin, minimum.data(), maximum.data(), defaults.data());
        // Sized once before the loop, because ports are connected to the addresses of its elements
        // and a later resize could leave them dangling.
        m_controls.assign(count, 0.0f);
        m_chunk = map(LV2_ATOM__Chunk);
        for (uint32_t i = 0; i < count; ++i) {
            const LilvPort* port = lilv_plugin_get_port_by_index(plugin, i);
            const bool isInput = lilv_port_is_a(plugin, port, input);
            if (lilv_port_is_a(plugin, port, control)) {
                // lilv reports a missing range value as NaN. A port with no default but a minimum
                // of 20 starts at 20; with neither it starts at 0.
                const float v = !std::isnan(defaults[i]) ? defaults[i] : !std::isnan(minimum[i]) ? minimum[i] : 0.0f;
                m_controls[i] = v;
                lilv_instance_connect_port(m_instance, i, &m_controls[i]);
            } else if (lilv_port_is_a(plugin, port, atomPort)) {
                auto& list = isInput ? m_atomInputs : m_atomOutputs;
                list.emplace_back(new uint8_t[kAtomCapacity]());
                // An empty sequence; outputs get their capacity before each run.
                auto* sequence = reinterpret_cast<LV2_Atom_Sequence*>(list.back().get());
                // A size covering just the sequence body means no events follow.
                sequence->atom.size = sizeof(LV2_Atom_Sequence_Body);
                sequence->atom.type = map(LV2_ATOM__Sequence);
                lilv_instance_connect_port(m_instance, i, sequence);
            } else if (lilv_port_is_a(plugin, port, audio) && isInput) {
                m_audioInputs.push_back(i);
            } else {
                // Audio outputs and anything else: room for a block, read by nobody.
                m_scratch.emplace_back(size_t(m_maxFrames), 0.0f);
                lilv_instance_connect_port(m_instance, i, m_scratch.back().data());
            }
        }
        for (LilvNode* n : {audio, control, input, atomPort}) lilv_node_free(n);
    }

    LilvInstance* m_instance = nullptr;
    int32_t m_maxFrames = 0;
    int32_t m_blockLength = 0;
    int32_t m_minLength = 1;
    std::map<std::string, LV2_URID> m_ids;
    std::map<LV2_URID, std::string> m_uris;
    LV2_URID_Map m_map{this, mapOf};
    LV2_URID_Unmap m_unmap{this, unmapOf};
    std::vector<LV2_Options_Option> m_options;
    LV2_Feature m_mapFeature{}, m_unmapFeature{}, m_optionsFeature{}, m_boundedFeature{};
    LV2_URID m_chunk = 0;
    std::vector<float> m_controls;
    std::vector<uint32_t> m_audioInputs;
    std::vector<std::unique_ptr<uint8_t[]>> m_atomInputs;
    std::vector<std::unique_ptr<uint8_t[]>> m_atomOutputs;
    std::vector<std::vector<float>> m_scratch;
};

}  // namespace qelbench
