// What the test host's tests share: programmes made in memory, a fixture that measures them
// through the session as the test host does and saves states as a host stores them, float
// WAVE files written byte by byte, and a strict JSON reader (RFC 8259: no NaN, no infinities,
// nothing after the document).
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#ifdef QEL_HAVE_EBUR128
#include <ebur128.h>
#endif

#include "../../Other/WaveFileTestSupport.h"
#include "Audio/CAudioParamChange.h"
#include "Audio/CAudioParamChangeContext.h"
#include "Audio/CAudioParamCollector.h"
#include "Audio/CAudioParamEntry.h"
#include "Audio/CAudioParamLock.h"
#include "Audio/VST/CAudioWrapperVST3.h"
#include "HostCalls.h"
#include "MeasuringSession.h"
#include "PublishedReadings.h"
#include "public.sdk/source/vst/hosting/hostclasses.h"
#include "public.sdk/source/vst/vstpresetfile.h"

namespace qeltest {

// A programme of the given channels (equal lengths) at a rate, placed by the speaker mask.
inline host::ProgrammeSource programmeOf(std::vector<std::vector<float>> channels, double rate, const char* name,
                                         uint64_t speakerMask = 0)
{
    host::ProgrammeSource p;
    p.name = name;
    p.rate = rate;
    p.frames = long(channels[0].size());
    p.channels = int(channels.size());
    p.speakerMask = speakerMask;
    // Shared, not copied: each start and each copy of the source would copy every sample.
    auto samples = std::make_shared<const std::vector<std::vector<float>>>(std::move(channels));
    p.start = [samples] {
        auto at = std::make_shared<size_t>(0);
        return host::ProgrammeSource::Reader([samples, at](std::vector<std::vector<float>>& out, int n) {
            const std::vector<std::vector<float>>& from = *samples;
            for (size_t c = 0; c < out.size(); ++c)
                std::copy_n(from[std::min(c, from.size() - 1)].begin() + long(*at), n, out[c].begin());
            *at += size_t(n);
        });
    };
    return p;
}

inline std::vector<float> sine(double rate, double seconds, double frequency, double levelDb, double sign = 1.0)
{
    std::vector<float> s(size_t(seconds * rate));
    const double a = sign * std::pow(10.0, levelDb / 20.0);
    for (size_t i = 0; i < s.size(); ++i) s[i] = float(a * std::sin(2.0 * M_PI * frequency * double(i) / rate));
    return s;
}

#ifdef QEL_HAVE_EBUR128
// The reference meter (libebur128) reads a 1 kHz tone 0.0067 LU above its RMS level, as BS.1770's
// constant -0.691 dB leaves it; the plug-in reads it at its RMS level.
constexpr double kReferenceCalibration = -0.0067;

// The reference loudness meter's (libebur128, a test peer) programme figures, its momentary and
// short-term loudness asked every 10 ms (on the sample nearest) and at the last sample once their
// windows are full; NaN for a window that never fills. `map` places the channels (libebur128's
// channel types; empty: its own order). Where 100 ms is no whole number of samples the meter
// steps (rate + 5) / 10 samples (1103 at 11.025 kHz), where the plug-in keeps to the time: the
// silence before the programme that puts one of its block ends on the last sample is fed first,
// so that both measure the blocks that end with the programme.
struct Reference {
    double integrated = std::nan("");
    double maxMomentary = std::nan("");
    double maxShortTerm = std::nan("");
};

inline Reference referenceOf(const std::vector<std::vector<float>>& channels, double rate, const std::vector<int>& map = {})
{
    const size_t frames = channels[0].size();
    ebur128_state* st = ebur128_init(unsigned(channels.size()), unsigned(rate), EBUR128_MODE_I | EBUR128_MODE_S);
    Reference out;
    if (!st) return out;
    for (size_t c = 0; c < map.size(); ++c) ebur128_set_channel(st, unsigned(c), map[c]);
    const size_t hop = (size_t(rate) + 5) / 10;
    if (double(hop) * 10.0 != rate) {
        const std::vector<float> lead((hop - frames % hop) % hop * channels.size(), 0.0f);
        if (!lead.empty()) ebur128_add_frames_float(st, lead.data(), lead.size() / channels.size());
    }
    std::vector<float> interleaved;
    double m = -HUGE_VAL, s = -HUGE_VAL;
    for (size_t at = 0, k = 1; at < frames; ++k) {
        const size_t next = std::min(frames, size_t(std::llround(double(k) * rate / 100.0)));
        interleaved.resize((next - at) * channels.size());
        for (size_t i = at; i < next; ++i)
            for (size_t c = 0; c < channels.size(); ++c) interleaved[(i - at) * channels.size() + c] = channels[c][i];
        ebur128_add_frames_float(st, interleaved.data(), next - at);
        at = next;
        double v = 0.0;
        if (at >= size_t(0.4 * rate) && ebur128_loudness_momentary(st, &v) == EBUR128_SUCCESS) m = std::max(m, v);
        if (at >= size_t(3.0 * rate) && ebur128_loudness_shortterm(st, &v) == EBUR128_SUCCESS) s = std::max(s, v);
    }
    ebur128_loudness_global(st, &out.integrated);
    ebur128_destroy(&st);
    if (frames >= size_t(0.4 * rate)) out.maxMomentary = m;
    if (frames >= size_t(3.0 * rate)) out.maxShortTerm = s;
    return out;
}
#endif

// A routing parameter ("in-routing", "ms-pairs") as the user leaves it in the editor: one value
// per element.
inline void setRouting(Steinberg::Vst::IComponent* component, const char* name, const std::vector<double>& values)
{
    qel::CAudioParamEntry* routing = static_cast<qel::CAudioWrapperVST3*>(component)->collector()->getParam(
        qel::CString((std::string("plugin.modMain.io-params.") + name).c_str()));
    qel::CAudioParamLock lock(routing, nullptr);
    qel::CAudioParamChange change;
    change.group = 0;
    change.elementCount = int32_t(values.size());
    change.setLayout(routing->values().layout());
    change.values = values.data();
    change.data = &routing->values().data;
    routing->setValue(change, &lock, qel::CAudioParamChangeContext{});
}

inline void setInRouting(Steinberg::Vst::IComponent* component, const std::vector<double>& values)
{
    setRouting(component, "in-routing", values);
}

class MeasuringSessionFixture : public ::testing::Test {
protected:
    host::MeasurementReport measure(const host::ProgrammeSource& programme, const host::MeasuringSettings& settings = {})
    {
        host::MeasurementReport report;
        std::string error;
        EXPECT_TRUE(host::MeasuringSession::run(settings, programme, &hostApp, report, error)) << error;
        EXPECT_TRUE(report.restartedWithProgramme());
        return report;
    }
    // A state as a host stores it (a preset file) of an instance that `edit` set up.
    void saveState(const std::string& path, const std::function<void(Steinberg::Vst::IComponent*)>& edit)
    {
        ASSERT_TRUE(host::PublishedReadings::enterModule());
        Steinberg::Vst::IComponent* component = nullptr;
        ASSERT_EQ(host::createComponent(&hostApp, &component), nullptr);
        edit(component);
        Steinberg::PClassInfo info{};
        Steinberg::IPluginFactory* factory = qel::CPluginModule::getFactory();
        factory->getClassInfo(0, &info);
        factory->release();
        Steinberg::IBStream* file = Steinberg::Vst::FileStream::open(path.c_str(), "wb");
        ASSERT_NE(file, nullptr);
        EXPECT_TRUE(Steinberg::Vst::PresetFile::savePreset(file, Steinberg::FUID::fromTUID(info.cid), component, nullptr));
        file->release();
        component->terminate();
        component->release();
        host::PublishedReadings::exitModule();
    }
    // Why the session refuses the settings for a stereo programme.
    std::string refused(const host::MeasuringSettings& settings)
    {
        std::string error;
        EXPECT_FALSE(host::MeasuringSession::check(settings, programmeOf({{0.0f}, {0.0f}}, 48000.0, "stereo"), &hostApp, error));
        return error;
    }

    Steinberg::Vst::HostApplication hostApp;  // counts no references: lives as long as the test
};

// A WAVE file of 32-bit float samples, interleaved from the channels; with a speaker mask, in
// the extensible format that carries it.
inline void writeFloatWave(const std::string& path, const std::vector<std::vector<float>>& channels, uint32_t rate,
                           uint32_t speakerMask = 0)
{
    const uint32_t n = uint32_t(channels.size()), frames = uint32_t(channels[0].size());
    const uint32_t format = speakerMask ? 40 : 16;
    std::vector<uint8_t> b;
    const auto put = [&b](const void* p, size_t k) { b.insert(b.end(), (const uint8_t*)p, (const uint8_t*)p + k); };
    const auto put32 = [&put](uint32_t v) { put(&v, 4); };
    const auto put16 = [&put](uint16_t v) { put(&v, 2); };
    put("RIFF", 4);
    put32(20 + format + 4 * n * frames);
    put("WAVEfmt ", 8);
    put32(format);
    put16(speakerMask ? 0xFFFE : 3);
    put16(uint16_t(n));
    put32(rate);
    put32(rate * 4 * n);
    put16(uint16_t(4 * n));
    put16(32);
    if (speakerMask) {
        const uint8_t floatFormat[16] = {3, 0, 0, 0, 0, 0, 0x10, 0, 0x80, 0, 0, 0xAA, 0, 0x38, 0x9B, 0x71};
        put16(22);
        put16(32);
        put32(speakerMask);
        put(floatFormat, sizeof floatFormat);
    }
    put("data", 4);
    put32(4 * n * frames);
    for (uint32_t i = 0; i < frames; ++i)
        for (uint32_t c = 0; c < n; ++c) put(&channels[c][i], 4);
    writeFileBytes(path, b);
}

// A JSON value as the strict reader leaves it.
struct Json {
    enum Kind { kNull, kBool, kNumber, kString, kArray, kObject } kind = kNull;
    bool boolean = false;
    double number = 0.0;
    std::string text;
    std::vector<Json> items;
    std::map<std::string, Json> members;

    const Json& operator[](const std::string& key) const
    {
        static const Json none;
        const auto it = members.find(key);
        return it == members.end() ? none : it->second;
    }
    const Json& operator[](size_t i) const
    {
        static const Json none;
        return i < items.size() ? items[i] : none;
    }
    bool has(const std::string& key) const { return members.count(key) != 0; }
    bool isNull() const { return kind == kNull; }
};

// Reads the whole text as one JSON document; false (with where it stopped) on anything the
// standard does not allow.
class StrictJson {
public:
    static bool parse(const std::string& text, Json& out, std::string& error)
    {
        StrictJson r(text);
        const bool ok = r.value(out, 0) && (r.space(), r.at == text.size());
        if (!ok) error = "invalid JSON at byte " + std::to_string(r.at) + ": '" + text.substr(r.at, 40) + "'";
        return ok;
    }

private:
    explicit StrictJson(const std::string& text) : s(text) {}
    void space()
    {
        while (at < s.size() && (s[at] == ' ' || s[at] == '\t' || s[at] == '\n' || s[at] == '\r')) ++at;
    }
    bool literal(const char* word)
    {
        const size_t n = std::strlen(word);
        if (s.compare(at, n, word) != 0) return false;
        at += n;
        return true;
    }
    bool digits()
    {
        const size_t from = at;
        while (at < s.size() && s[at] >= '0' && s[at] <= '9') ++at;
        return at > from;
    }
    bool number(Json& v)
    {
        const size_t from = at;
        if (at < s.size() && s[at] == '-') ++at;
        if (at < s.size() && s[at] == '0')
            ++at;
        else if (!digits())
            return false;
        if (at < s.size() && s[at] == '.' && (++at, !digits())) return false;
        if (at < s.size() && (s[at] == 'e' || s[at] == 'E')) {
            ++at;
            if (at < s.size() && (s[at] == '+' || s[at] == '-')) ++at;
            if (!digits()) return false;
        }
        v.kind = Json::kNumber;
        v.number = std::stod(s.substr(from, at - from));
        return true;
    }
    bool string(std::string& out)
    {
        if (at >= s.size() || s[at] != '"') return false;
        for (++at; at < s.size(); ++at) {
            const unsigned char c = static_cast<unsigned char>(s[at]);
            if (c == '"') {
                ++at;
                return true;
            }
            if (c < 0x20) return false;
            if (c != '\\') {
                out += char(c);
                continue;
            }
            if (++at >= s.size()) return false;
            const char e = s[at];
            if (e == 'u') {
                for (int k = 1; k <= 4; ++k)
                    if (at + k >= s.size() || !std::isxdigit(static_cast<unsigned char>(s[at + k]))) return false;
                at += 4;
                out += '?';
            } else if (std::strchr("\"\\/bfnrt", e)) {
                out += e;
            } else {
                return false;
            }
        }
        return false;
    }
    bool value(Json& v, int depth)
    {
        if (depth > 64) return false;
        space();
        if (at >= s.size()) return false;
        const char c = s[at];
        if (c == '{') {
            v.kind = Json::kObject;
            ++at;
            space();
            if (at < s.size() && s[at] == '}') return ++at, true;
            for (;;) {
                space();
                std::string key;
                if (!string(key)) return false;
                space();
                if (at >= s.size() || s[at] != ':') return false;
                ++at;
                if (v.members.count(key) || !value(v.members[key], depth + 1)) return false;
                space();
                if (at < s.size() && s[at] == ',') {
                    ++at;
                    continue;
                }
                if (at < s.size() && s[at] == '}') return ++at, true;
                return false;
            }
        }
        if (c == '[') {
            v.kind = Json::kArray;
            ++at;
            space();
            if (at < s.size() && s[at] == ']') return ++at, true;
            for (;;) {
                v.items.emplace_back();
                if (!value(v.items.back(), depth + 1)) return false;
                space();
                if (at < s.size() && s[at] == ',') {
                    ++at;
                    continue;
                }
                if (at < s.size() && s[at] == ']') return ++at, true;
                return false;
            }
        }
        if (c == '"') {
            v.kind = Json::kString;
            return string(v.text);
        }
        if (literal("true") || literal("false")) {
            v.kind = Json::kBool;
            v.boolean = s[at - 1] == 'e' && s[at - 2] == 'u';
            return true;
        }
        if (literal("null")) return true;
        return number(v);
    }

    const std::string& s;
    size_t at = 0;
};

}  // namespace qeltest
