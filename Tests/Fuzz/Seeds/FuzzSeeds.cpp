// Writes the seed inputs that come from the shipped data into <folder>/<target>/: a real
// instance's host state in each form the state target takes, its default values, session
// and factory banks and factory presets; the same presets and banks as files; the texts a
// host shows for each parameter and the band editor's texts; the shipped settings defaults,
// controller maps and palette values; valid compressed blocks; each preset and registry
// command; spectrum tables, recordings, stored spectra under view settings, choosers' answers,
// drag conversations and host calls with numbers. Run before fuzzing (CI does); the small
// hand-made seeds are in Tests/Fuzz/corpus.
#include <sys/stat.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "../FuzzInstanceSupport.h"
#include "Audio/CAudioParamChange.h"
#include "Audio/CAudioParamCollector.h"
#include "Audio/CAudioParamRegistry.h"
#include "Audio/CAudioParamStorage.h"
#include "Audio/CAudioPreset.h"
#include "Audio/CAudioPresetBank.h"
#include "Audio/CAudioPresetBankList.h"
#include "Audio/CAudioStreamIO.h"
#include "Core/CAppData.h"
#include "Core/CByteBuffer.h"
#include "Core/CMemoryReader.h"
#include "Core/CWriteSeqBuffer.h"
#include "../../Other/WaveFileBytes.h"
#include "Audio/CAudioVizDataSpectrum.h"
#include "UI/CSpectrumData.h"
#include "public.sdk/source/common/memorystream.h"

using namespace qel;
using fuzzsupport::check;
using fuzzsupport::fail;

namespace {

using Bytes = std::vector<uint8_t>;

std::string g_root;

void writeSeed(const char* target, const std::string& name, uint8_t mode, const Bytes& body)
{
    const std::string folder = g_root + "/" + target;
    mkdir(folder.c_str(), 0755);
    FILE* f = std::fopen((folder + "/" + name).c_str(), "wb");
    if (!f) fail("cannot write a seed");
    std::fputc(mode, f);
    if (!body.empty()) std::fwrite(body.data(), 1, body.size(), f);
    std::fclose(f);
}

// A target that reads its whole input as one file, without a mode byte.
void writeFileSeed(const char* target, const std::string& name, const Bytes& body)
{
    const std::string folder = g_root + "/" + target;
    mkdir(folder.c_str(), 0755);
    FILE* f = std::fopen((folder + "/" + name).c_str(), "wb");
    if (!f) fail("cannot write a seed");
    if (!body.empty()) std::fwrite(body.data(), 1, body.size(), f);
    std::fclose(f);
}

Bytes bytesOf(CWriteSeqBuffer& out)
{
    Bytes bytes(size_t(out.getSize()));
    out.copyTo(bytes.data());
    return bytes;
}

Bytes bytesOf(const CByteBuffer& buffer) { return Bytes(buffer.data(), buffer.data() + buffer.length()); }

Bytes compressed(const Bytes& plain, uint32_t id)
{
    CByteBuffer in;
    in.assignBytes(plain.data(), int32_t(plain.size()));
    CWriteSeqBuffer out;
    check(out.writeCompressedData(in, id), "writeCompressedData");
    return bytesOf(out);
}

void hostStateSeeds(fuzzsupport::CInstance& host)
{
    CAudioWrapperVST3* instance = host.instance;
    CAudioParamRegistry* registry = instance->registry();
    Steinberg::MemoryStream stream;
    if (instance->getState(&stream) != Steinberg::kResultOk) fail("getState");
    const auto* p = reinterpret_cast<const uint8_t*>(stream.getData());
    const Bytes state(p, p + stream.getSize());

    CWriteSeqBuffer presetOut;
    check(registry->acquirePreset(false, -1, -1, presetOut), "acquirePreset");
    const Bytes preset = bytesOf(presetOut);
    CWriteSeqBuffer factoryOut;
    check(registry->acquireBank(true, factoryOut), "factory bank");
    const Bytes factory = bytesOf(factoryOut);
    CByteBuffer sessionBlock;
    check(instance->getStateBankOrPreset(sessionBlock, false, true), "session bank");

    // Modes: bits 0-1 route (host stream, memory preset, memory bank, defaults), bit 2 wrap,
    // bit 3 memory header.
    writeSeed("HostStateFuzz", "host-state", 0x00, state);
    writeSeed("HostStateFuzz", "host-state-in-pieces", 0x30, state);
    writeSeed("HostStateFuzz", "preset", 0x04, preset);
    writeSeed("HostStateFuzz", "memory-preset-with-header", 0x0D, preset);
    writeSeed("HostStateFuzz", "factory-bank", 0x06, factory);
    writeSeed("HostStateFuzz", "session-bank-with-header", 0x0A, bytesOf(sessionBlock));
    for (int i = 0; i < 3; ++i) {
        CWriteSeqBuffer out;
        check(registry->acquirePreset(true, i, -1, out), "factory preset");
        writeSeed("HostStateFuzz", "factory-preset-" + std::to_string(i), 0x04, bytesOf(out));
    }
    // Colour schemes: the colour registry's own, and the shipped ready-made ones.
    CAudioParamRegistry* colours = instance->collector()->findRegistry(CString("plugin.param-registry-uicolor"));
    if (!colours) fail("no colour registry");
    CWriteSeqBuffer schemeOut;
    check(colours->acquirePreset(false, -1, -1, schemeOut), "colour scheme");
    writeSeed("HostStateFuzz", "colour-scheme", 0x13, bytesOf(schemeOut));
    CByteBuffer shipped;
    CAppData::global()->load(CString("uicolor-presets"), shipped, CAudioPresetBankList::kBlockId, false);
    CMemoryReader shippedReader(shipped.data(), shipped.length());
    int32_t banks = 0;
    check(CAudioStreamIO::readInt32(shippedReader, banks), "shipped colour schemes");
    CAudioPresetBank schemes;
    check(schemes.load(shippedReader), "shipped colour schemes");
    for (int i = 0; i < schemes.count() && i < 3; ++i) {
        CWriteSeqBuffer out;
        check(schemes.preset(i)->save(out), "colour scheme");
        writeSeed("HostStateFuzz", "shipped-colour-scheme-" + std::to_string(i), 0x13, bytesOf(out));
    }
    registry->activateDefaultPreset();
    CWriteSeqBuffer defaultsOut;
    check(registry->acquirePreset(false, -1, -1, defaultsOut), "defaults");
    writeSeed("HostStateFuzz", "defaults", 0x03, bytesOf(defaultsOut));

    // The same as files: bits 0-1 kind, bit 2 from a file, bit 3 wrapped here.
    writeSeed("PresetFileFuzz", "preset-file", 0x04, compressed(preset, CAudioPreset::kBlockId));
    writeSeed("PresetFileFuzz", "preset-content", 0x0C, preset);
    writeSeed("PresetFileFuzz", "factory-bank-stream", 0x01, compressed(factory, CAudioPresetBank::kBlockId));
    writeSeed("PresetFileFuzz", "factory-bank-content", 0x0D, factory);
    CAudioPresetBankList list;
    CMemoryReader reader(factory.data(), int32_t(factory.size()));
    check(list.addBank()->load(reader), "factory bank");
    list.addBank()->name = "User";
    CWriteSeqBuffer listOut;
    check(list.save(listOut), "bank list");
    const Bytes listBytes = bytesOf(listOut);
    writeSeed("PresetFileFuzz", "bank-list-content", 0x0E, listBytes);
    // The user bank store's item file (mode 0): the list as one compressed block; and the
    // list's content (mode 1) for the target to wrap, with lists of fewer and more banks.
    writeSeed("UserBankStoreFuzz", "bank-list-item", 0, compressed(listBytes, CAudioPresetBankList::kBlockId));
    writeSeed("UserBankStoreFuzz", "bank-list-content", 1, listBytes);
    CAudioPresetBankList small;
    CAudioPresetBank* one = small.addBank();
    one->name = "User";
    if (list.count() > 0 && list.bank(0)->count() > 0) one->appendPresetCopy(*list.bank(0)->preset(0));
    small.addBank()->name = "Empty";
    CWriteSeqBuffer smallOut;
    check(small.save(smallOut), "bank list");
    writeSeed("UserBankStoreFuzz", "bank-list-content-small", 1, bytesOf(smallOut));
    writeSeed("UserBankStoreFuzz", "bank-list-content-empty", 1, Bytes(4, 0));
}

void paramTextSeeds(fuzzsupport::CInstance& host)
{
    CAudioWrapperVST3* instance = host.instance;
    const int32_t count = instance->getParameterCount();
    for (int32_t i = 0; i < count && i < 256; ++i) {
        Steinberg::Vst::ParameterInfo info{};
        if (instance->getParameterInfo(i, info) != Steinberg::kResultOk) continue;
        Steinberg::Vst::String128 shown{};
        instance->getParamStringByValue(info.id, info.defaultNormalizedValue, shown);
        Bytes text = {0};  // UTF-8 flag
        Bytes wide = {1};
        for (int k = 0; k < 128 && shown[k]; ++k) {
            text.push_back(uint8_t(shown[k] < 0x80 ? shown[k] : '?'));
            wide.push_back(uint8_t(shown[k]));
            wide.push_back(uint8_t(shown[k] >> 8));
        }
        writeSeed("ParamTextFuzz", "param-" + std::to_string(i), uint8_t(i), text);
        writeSeed("ParamTextFuzz", "param-wide-" + std::to_string(i), uint8_t(i), wide);
    }
    // The band editor's texts (flag bit 1): frequencies, gains and bandwidths as its readouts
    // show them and as users type them; the selector picks freq, gain, bw, mode, band count.
    const struct {
        uint8_t selector;
        const char* text;
    } bands[] = {{0, "1000 Hz"}, {0, "1.2k"}, {0, "20 kHz"},  {0, "440"},   {1, "-6.0 dB"}, {1, "+12"},
                 {2, "1.00 Oct"}, {2, "0.5"},  {2, "1/3"},     {2, "7 oct"}, {3, "Lo-shelf"}, {4, "32"}};
    int n = 0;
    for (const auto& b : bands) {
        Bytes text = {2};
        for (const char* c = b.text; *c; ++c) text.push_back(uint8_t(*c));
        writeSeed("ParamTextFuzz", "band-" + std::to_string(n++), b.selector, text);
    }
}

// Blocks that read: the block reader's round trip starts from them.
void compressedBlockSeeds()
{
    const char* texts[] = {"", "a", "VIRN spectrum analyser", "0123456789abcdef0123456789abcdef"};
    int n = 0;
    for (const char* t : texts) {
        const Bytes plain(t, t + std::char_traits<char>::length(t));
        writeSeed("CompressedBlockFuzz", "block-" + std::to_string(n++), 0, compressed(plain, 0x61707273));
    }
    Bytes ramp(700);
    for (size_t i = 0; i < ramp.size(); ++i) ramp[i] = uint8_t(i * 7 + (i >> 3));
    writeSeed("CompressedBlockFuzz", "block-" + std::to_string(n++), 0, compressed(ramp, 0x64737472));
    writeSeed("CompressedBlockFuzz", "block-" + std::to_string(n++), 0, compressed(Bytes(5000, 0), 0x61646174));
}

// Parameters a controller may be bound to.
const char* const ccParams[] = {"plugin.modMain.bypass-enable", "plugin.modMain.modVIRN.outmeter-type",
                                "plugin.modMain.modVIRN.true-peak", "plugin.modMain.modVIRN.spectrum-params.overlap",
                                "plugin.modMain.modVIRN.spectrum-params.block-size", "plugin.modMain.groupsel",
                                "plugin.modMain.no-such-param", ""};

// The settings target's items (its first byte picks one): the shipped defaults as a new
// installation reads them, and a stored string and controller map of the kind the
// interface writes.
void settingsSeeds()
{
    struct Shipped {
        const char* name;
        uint32_t id;
        uint8_t selector;
    } shipped[] = {{"outmeter-presets", CAudioPresetBankList::kBlockId, 2},
                   {"uicolor-name", qelFourCC("dstr"), 6},
                   {"uicolor-palette", qelFourCC("adat"), 7},
                   {"ui-palette-cache", qelFourCC("adat"), 8},
                   {"uicolor-palette", qelFourCC("adat"), 9}};
    for (const Shipped& item : shipped) {
        CByteBuffer bytes;
        CAppData::local()->load(CString(item.name), bytes, item.id, false);
        if (bytes.isEmpty()) fail("a shipped default is missing");
        writeSeed("SettingsFuzz", std::string(item.name) + "-" + std::to_string(item.selector), item.selector, bytesOf(bytes));
    }
    CWriteSeqBuffer scale;
    check(scale.writeString(CString("1.5")), "string item");
    writeSeed("SettingsFuzz", "ui-scale", 1, bytesOf(scale));
    CWriteSeqBuffer time;
    check(time.writeString(CString("300 ms")), "string item");
    writeSeed("SettingsFuzz", "integration-time", 3, bytesOf(time));
    CWriteSeqBuffer shadows;
    check(shadows.writeString(CString("false")), "string item");
    writeSeed("SettingsFuzz", "ui-shadows", 10, bytesOf(shadows));
    CWriteSeqBuffer map;
    check(CAudioStreamIO::writeInt32(map, 2), "map");
    check(CAudioStreamIO::writeInt32(map, 7), "map");
    check(map.writeString(CString("plugin.modMain.bypass-enable")), "map");
    check(CAudioStreamIO::writeInt32(map, 200), "map");
    check(map.writeString(CString("plugin.modMain.modVIRN.outmeter-type")), "map");
    writeSeed("SettingsFuzz", "ccmap", 0, bytesOf(map));
    // Controller maps of the kind the editor writes: every controller number bound to one of
    // the parameters a user binds (the host's), one per number, and numbers beyond the table.
    for (int variant = 0; variant < (int)(sizeof ccParams / sizeof ccParams[0]); ++variant) {
        CWriteSeqBuffer many;
        const int32_t count = 8 + variant * 12;
        check(CAudioStreamIO::writeInt32(many, count), "map");
        for (int32_t i = 0; i < count; ++i) {
            check(CAudioStreamIO::writeInt32(many, variant == 3 ? 100 + i * 7 : i * 3 + variant), "map");
            check(many.writeString(CString(ccParams[(i + variant) % (sizeof ccParams / sizeof ccParams[0])])), "map");
        }
        writeSeed("SettingsFuzz", "ccmap-" + std::to_string(variant), 0, bytesOf(many));
    }
    // Palette values of the target's colours: every kind named, with settings at the edges of
    // what the colour picker gives, in the order the palette stores them.
    const struct {
        double brightness, contrast, opacity;
    } settings[] = {{1.0, 1.0, 1.0}, {-25.0, 0.0, 0.0}, {25.0, 4.0, 0.5}};
    for (int variant = 0; variant < 3; ++variant) {
        CWriteSeqBuffer value;
        check(CAudioStreamIO::writeInt32(value, 1), "palette");
        for (const char* name : {"Meter", "Panel", "Spectrum", "Trace"}) {
            check(value.writeString(CString(name)), "palette");
            check(CAudioStreamIO::writeDouble(value, settings[variant].brightness), "palette");
            check(CAudioStreamIO::writeDouble(value, settings[variant].contrast), "palette");
            check(CAudioStreamIO::writeDouble(value, settings[variant].opacity), "palette");
            for (int32_t tone : {0x204060 + variant, 0xFF8000, -1}) check(CAudioStreamIO::writeInt32(value, tone), "palette");
        }
        check(value.writeString(CString()), "palette");
        writeSeed("SettingsFuzz", "palette-value-" + std::to_string(variant), 9, bytesOf(value));
    }
}

// Stored spectra as the editor stores them (a falling line of the given bins and rate).
Bytes storedSpectrum(int32_t bins, double rate)
{
    CAudioVizDataSpectrum record;
    if (!record.setBinCount(bins)) fail("a spectrum record");
    for (int32_t i = 0; i < bins; ++i) record.bins()[i] = -20.0 - 60.0 * double(i) / bins;
    record.sampleRate = rate;
    record.blockSize = (bins - 1) * 2;
    record.averagingTime = 0.3;
    CSpectrumData data;
    data.fromVizData(record, CString("Stereo"), CString("L+R"), false);
    CByteBuffer block;
    check(data.saveToBuffer(block), "a stored spectrum");
    return bytesOf(block);
}

Bytes textBytes(const std::string& text) { return Bytes(text.begin(), text.end()); }

// The targets of spectra, files and drops: tables, recordings, stored spectra under view
// settings, choosers' answers and drag conversations.
void fileSeeds()
{
    std::string withFrequency = "frequency,level\n", levelsOnly, withSettings;
    for (int i = 0; i < 40; ++i) {
        withFrequency += std::to_string(20 * (i + 1)) + "," + std::to_string(-20 - i) + ".5\n";
        levelsOnly += std::to_string(-10 - i) + "\r\n";
    }
    withSettings = "44100,4096,2,0.5,1,L+R\n" + levelsOnly;
    writeFileSeed("SpectrumCsvFuzz", "levels-by-frequency.csv", textBytes(withFrequency));
    writeFileSeed("SpectrumCsvFuzz", "levels.csv", textBytes(levelsOnly));
    writeFileSeed("SpectrumCsvFuzz", "levels-with-settings.csv", textBytes("0,-3,48000,2048,0,0.3,0,L\n" + withSettings));

    // Recordings: stereo 16-bit, mono float, 24-bit AIFF; block orders 8 and 10, overlaps 50 and 75 %.
    using namespace qeltest;
    FileBytes pcm;
    for (int i = 0; i < 2048; ++i) pcm.le16(uint32_t(int16_t(8000.0 * std::sin(i * 0.07)))).le16(uint32_t(int16_t(i * 13)));
    FileBytes floats;
    for (int i = 0; i < 1024; ++i) {
        const float v = float(0.5 * std::sin(i * 0.3));
        uint32_t bits;
        std::memcpy(&bits, &v, 4);
        floats.le32(bits);
    }
    FileBytes aiffSamples;
    for (int i = 0; i < 1500; ++i) aiffSamples.u8(uint32_t(i * 7)).u8(uint32_t(i * 3)).u8(uint32_t(i));
    const FileBytes stereo = riffFile(FileBytes().add(riffChunk("fmt ", pcmFormat(2, 48000, 16))).add(riffChunk("data", pcm)));
    const FileBytes mono = riffFile(FileBytes().add(riffChunk("fmt ", pcmFormat(1, 44100, 32, 3))).add(riffChunk("data", floats)));
    const FileBytes aiff = aiffFile(FileBytes().add(aiffChunk("COMM", aiffComm(1, 1500, 24))).add(aiffChunk("SSND", ssnd(aiffSamples))));
    const uint8_t settingsBytes[][2] = {{0x07, 128}, {0x19, 192}, {0x87, 0}};
    int n = 0;
    for (const FileBytes* file : {&stereo, &mono, &aiff}) {
        Bytes seed = {settingsBytes[n][0], settingsBytes[n][1]};
        seed.insert(seed.end(), file->v.begin(), file->v.end());
        writeFileSeed("SpectrumFileAnalysisFuzz", "recording-" + std::to_string(n++), seed);
    }

    // Stored spectra under view settings: smoothing off and on, offset modes, narrow and wide
    // ranges; one raw record.
    const uint8_t views[][4] = {{0x00, 40, 0x00, 128}, {0x23, 60, 0x31, 150}, {0x4F, 20, 0x84, 100}, {0x15, 255, 0x00, 128}};
    n = 0;
    for (const auto& view : views) {
        Bytes seed(view, view + 4);
        const Bytes spectrum = storedSpectrum(n == 2 ? 8193 : 1025, n == 1 ? 44100.0 : 48000.0);
        seed.insert(seed.end(), spectrum.begin(), spectrum.end());
        writeFileSeed("SpectrumCurveFuzz", "stored-" + std::to_string(n++), seed);
    }
    FileBytes raw;
    raw.u8(0x83).u8(40).u8(0).u8(128);
    for (double v : {48000.0, 2048.0}) {
        uint64_t bits;
        std::memcpy(&bits, &v, 8);
        raw.le64(bits);
    }
    for (int i = 0; i < 1025; ++i) {
        const double v = 1.0 / (1.0 + i);
        uint64_t bits;
        std::memcpy(&bits, &v, 8);
        raw.le64(bits);
    }
    writeFileSeed("SpectrumCurveFuzz", "raw-record", raw.v);

    writeFileSeed("DialogOutputFuzz", "one-path", textBytes("/home/user/Presets/Bright.cpf\n"));
    writeFileSeed("DialogOutputFuzz", "several", textBytes("/a/one.wav\n/a/two \xc3\xa9.wav\r\n\n/b/three.aspc"));
    writeFileSeed("DialogOutputFuzz", "warning-first", textBytes("Gtk-Message: no transient parent\n/tmp/x.csv\n"));

    // A drag conversation: enter (uri-list offered), position over the window, drop, the answer.
    auto record = [](Bytes& out, uint8_t kind, const Bytes& body) {
        out.push_back(kind);
        out.push_back(uint8_t(body.size()));
        out.push_back(uint8_t(body.size() >> 8));
        out.insert(out.end(), body.begin(), body.end());
    };
    Bytes drag;
    record(drag, 0, Bytes(20, 0));
    record(drag, 1, Bytes{40, 30});
    record(drag, 3, Bytes(20, 0));
    record(drag, 4, textBytes("file:///tmp/tone%201k.wav\r\nfile://localhost/home/u/a.aspc\r\n"));
    writeFileSeed("DropTargetFuzz", "drop-two-files", drag);
    Bytes refused;
    record(refused, 0, Bytes(20, 0));
    record(refused, 1, Bytes{250, 250});
    record(refused, 3, Bytes(20, 0));
    record(refused, 2, Bytes(20, 0));
    writeFileSeed("DropTargetFuzz", "drop-beside-the-window", refused);
    writeFileSeed("DropTargetFuzz", "uri-list", textBytes("# list\r\nfile:///a/b.wav\r\nhttp://x/y\r\n"));
}

// Host calls with numbers: records of an operation, a parameter, a double and an integer.
void hostNumberSeeds()
{
    auto record = [](Bytes& out, uint8_t op, uint8_t param, double x, int32_t n) {
        out.push_back(op);
        out.push_back(param);
        uint64_t bits;
        std::memcpy(&bits, &x, 8);
        for (int i = 0; i < 8; ++i) out.push_back(uint8_t(bits >> (8 * i)));
        for (int i = 0; i < 4; ++i) out.push_back(uint8_t(uint32_t(n) >> (8 * i)));
    };
    const double nan = std::nan(""), inf = HUGE_VAL;
    Bytes values, queues, setups, blocks;
    for (double x : {0.0, 0.5, 1.0, 1.5, -0.5, nan, inf, -inf}) record(values, 0, uint8_t(values.size() / 14), x, 0);
    for (double x : {0.25, nan, 2.0, -inf}) record(queues, 0x31, 0, x, 0x01FF0010);
    for (double rate : {44100.0, nan, 0.0, 1.0, 4294967295.0, 768000.0, -48000.0, 96000.0})
        record(setups, 2, 0, rate, rate > 90000.0 ? 64 : -1);
    for (int32_t frames : {0, 1, 511, 512, 513, 4096}) record(blocks, 3, 0, 0.0, frames);
    for (double tempo : {120.0, nan, 0.0, -inf, 1e300}) record(blocks, 4, 0, tempo, 0);
    for (double x : {0.3, nan, 7.0}) record(blocks, 5, 1, x, 0);
    writeFileSeed("HostNumbersFuzz", "normalised-values", values);
    writeFileSeed("HostNumbersFuzz", "queued-points", queues);
    writeFileSeed("HostNumbersFuzz", "set-ups", setups);
    writeFileSeed("HostNumbersFuzz", "blocks-tempos-texts", blocks);
}

// One command record of the protocol target: selector, 16-bit length, then the message.
struct Message {
    explicit Message(const char* command) { check(body.writeString(CString(command)), "command"); }
    Message& i32(int32_t v)
    {
        check(CAudioStreamIO::writeInt32(body, v), "int32");
        return *this;
    }
    Message& str(const char* text)
    {
        check(body.writeString(CString(text)), "string");
        return *this;
    }
    Message& bytes(const Bytes& b)
    {
        check(body.write(b.data(), int32_t(b.size())), "bytes");
        return *this;
    }
    CWriteSeqBuffer body;
};

void append(Bytes& out, uint8_t selector, Message& m)
{
    const Bytes b = bytesOf(m.body);
    out.push_back(selector);
    out.push_back(uint8_t(b.size()));
    out.push_back(uint8_t(b.size() >> 8));
    out.insert(out.end(), b.begin(), b.end());
}

// Each preset and registry command on the registry the client listens to (its listener 2), after
// a listen of the test's own; the reply of each request reaches the client.
void commandSeeds()
{
    constexpr int32_t kRegistry = 2;
    CAudioPreset preset;
    preset.name = "fuzz:Seed";
    CAudioParamStorage gain;
    gain.resetLayout({1, CAudioParamLayout::kDouble, false, false});
    const double value = 3.5;
    CAudioParamChange change;
    change.group = 0;
    change.elementCount = 1;
    change.isReplacing = true;
    change.setLayout(gain.layout());
    change.values = &value;
    gain.applyChange(change);
    CByteBuffer block;
    check(CAudioPreset::makeValueBlock(CString("plugin.gain"), gain, block), "value block");
    preset.setValue(CString("gain"), block);
    CWriteSeqBuffer presetOut;
    check(preset.save(presetOut), "preset");
    const Bytes presetBytes = bytesOf(presetOut);

    struct Named {
        const char* name;
        Message message;
    };
    Named commands[] = {
        {"listen-registry", Message("listen-registry")},
        {"set-current-program", Message("set-current-program")},
        {"rename-preset", Message("rename-preset")},
        {"activate-factory-preset", Message("activate-factory-preset")},
        {"activate-preset", Message("activate-preset")},
        {"request-preset", Message("request-preset")},
        {"request-bank", Message("request-bank")},
        {"set-default-preset", Message("set-default-preset")},
        {"activate-default-preset", Message("activate-default-preset")},
        {"exchange-shadow-preset", Message("exchange-shadow-preset")},
        {"update-shadow-preset", Message("update-shadow-preset")},
        {"unlisten-registry", Message("unlisten-registry")},
    };
    commands[0].message.str("plugin.registry").i32(0x10077);
    commands[1].message.i32(kRegistry).i32(0);
    commands[2].message.i32(kRegistry).i32(0).str("Renamed");
    commands[3].message.i32(kRegistry).i32(0);
    commands[4].message.i32(kRegistry).i32(-1).bytes(presetBytes);
    commands[5].message.i32(kRegistry).i32(5).i32(0).i32(-1).i32(-1);
    commands[6].message.i32(kRegistry).i32(6).i32(0);
    commands[7].message.i32(kRegistry).bytes(presetBytes);
    commands[8].message.i32(kRegistry);
    commands[9].message.i32(kRegistry);
    commands[10].message.i32(kRegistry);
    commands[11].message.i32(0x10077);
    Bytes all;
    for (Named& c : commands) {
        Bytes one;
        append(one, 0, c.message);
        all.insert(all.end(), one.begin(), one.end());
        writeSeed("CommandMessageFuzz", c.name, one[0], Bytes(one.begin() + 1, one.end()));
    }
    writeSeed("CommandMessageFuzz", "every-registry-command", all[0], Bytes(all.begin() + 1, all.end()));
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <folder>\n", argv[0]);
        return 2;
    }
    g_root = argv[1];
    mkdir(g_root.c_str(), 0755);
    fuzzsupport::enterModule();
    {
        fuzzsupport::CInstance host;
        host.process(2);
        paramTextSeeds(host);
        hostStateSeeds(host);
        host.close();
    }
    settingsSeeds();
    compressedBlockSeeds();
    commandSeeds();
    fileSeeds();
    hostNumberSeeds();
    // The editor's state target takes the state target's inputs.
    std::error_code failed;
    std::filesystem::copy(g_root + "/HostStateFuzz", g_root + "/HostStateEditorFuzz",
                          std::filesystem::copy_options::recursive | std::filesystem::copy_options::overwrite_existing, failed);
    if (failed) fail("copying the host state seeds");
    return qel::CPluginModule::exit() ? 0 : 1;
}
