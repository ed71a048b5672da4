// Writes the seed inputs that come from the shipped data into <folder>/<target>/: a real
// instance's host state in each form the state target takes, its default values, session
// and factory banks and factory presets; the same presets and banks as files; the texts a
// host shows for each parameter; the shipped settings defaults; valid compressed blocks;
// each preset and registry command. Run before fuzzing (CI does); the
// small hand-made seeds are in Tests/Fuzz/corpus.
#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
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
    return qel::CPluginModule::exit() ? 0 : 1;
}
