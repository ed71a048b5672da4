// The preset compiler against the shipped declarations: complete presets in key order,
// values read through the declarations, the name parameter, errors with their lines, the
// given "dstr" bytes, colour defaults built from an editor palette, and the tool's exit
// status and output file.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "../Core/ApplicationTestSupport.h"
#include "Audio/AudioParamClasses.h"
#include "Audio/CAudioParamDef.h"
#include "Audio/CAudioPreset.h"
#include "Audio/CAudioPresetBank.h"
#include "Audio/CAudioPresetBankList.h"
#include "Audio/CAudioParamStorage.h"
#include "Core/CMemoryReader.h"
#include "Core/CWriteSeqBuffer.h"
#include "PaletteBuilder.h"
#include "PresetCompiler.h"
#include "ToolRunner.h"

using namespace qel;
using namespace qeltest;

namespace {

// Compiles small preset sources held in strings and checks the resulting blocks by loading them
// back through the audio preset classes or by comparing bytes. Each test calls start first, since
// compiling looks up parameter declarations in the shared object tree. Successful blocks go
// through payload, which unpacks them under the expected block id, and then into a bank, a bank
// list or a raw comparison. Failing sources are matched against error text that names the file and
// line. The palette and tool tests also work with files in temporary directories of their own, and
// the tool runs as a separate command.
void start()
{
    // The class bindings run once per process, however many tests call this, and before the
    // application starts. A failed ASSERT_ inside the lambda leaves only the lambda, so start()
    // still goes on to the check below.
    static std::once_flag once;
    std::call_once(once, [] {
        ASSERT_EQ(errorText(bindAudioParamClasses()), "");
        ASSERT_EQ(errorText(qeltools::PaletteBuilder::bindClasses()), "");
    });
    // Checked on every call, so a failed start shows up in each test that depends on it and not
    // just in the first. The ASSERT_ returns from start() alone; the calling test continues.
    ASSERT_EQ(startApplicationOnce().error, "");
}

std::string presetCompileError(const std::string& xml)
{
    // A marker byte that the compiler must leave alone: with an empty vector, a call that cleared
    // the output before failing would go unnoticed.
    std::vector<uint8_t> out = {0xAA};
    std::string error;
    EXPECT_FALSE(qeltools::compilePresets(xml, "bad.xml", out, error));
    EXPECT_EQ(out, std::vector<uint8_t>{0xAA}) << "output untouched on failure";
    return error;
}

// The payload of a compiled block, which must carry `id`.
CByteBuffer payload(const std::vector<uint8_t>& block, uint32_t id)
{
    // A wrong id or damaged data is reported by the EXPECT_ below, but the function still returns,
    // so the caller's own load or comparison then runs on whatever arrived.
    CMemoryReader reader(block.data(), int32_t(block.size()));
    CByteBuffer bytes;
    EXPECT_EQ(errorText(reader.readCompressedData(bytes, id)), "");
    return bytes;
}

// One preset sets a single member and the other sets none, which separates given values from
// filled-in defaults. The tool test compiles the same text again through a file.
const char* kRouting = R"(<presets block="alst" registry="plugin.modMain.io-params" process="plugin.modMain"
         def-name-remap="plugin=audio" id="routing">
  <bank name="Mine">
    <preset name="Mono sum">
      <value param="in-routing" values="1,1,0,0,0,0,0,0"/>
    </preset>
    <preset name="As declared"/>
  </bank>
</presets>)";

// Follows one source through the whole cycle: compile twice, unpack, load, compare each member
// with its declaration, then save and compare with the unpacked bytes.
TEST(PresetCompiler, PresetsHoldEveryMemberInKeyOrder)
{
    start();
    std::vector<uint8_t> block, again;
    std::string error;
    ASSERT_TRUE(qeltools::compilePresets(kRouting, "routing.xml", block, error)) << error;
    ASSERT_TRUE(qeltools::compilePresets(kRouting, "routing.xml", again, error)) << error;
    EXPECT_EQ(block, again) << "the same source gives the same bytes";

    const CByteBuffer bytes = payload(block, CAudioPresetBankList::kBlockId);
    CAudioPresetBankList list;
    CMemoryReader reader(bytes.data(), bytes.length());
    ASSERT_EQ(errorText(list.load(reader)), "");
    ASSERT_EQ(list.count(), 1);
    const CAudioPresetBank* bank = list.bank(0);
    EXPECT_EQ(str(bank->name), "Mine");
    ASSERT_EQ(bank->count(), 2);
    // The id attribute of the source becomes a prefix: id "routing" and name "Mono sum" are stored
    // as "routing:Mono sum".
    EXPECT_EQ(str(bank->preset(0)->name), "routing:Mono sum");

    // The storable members of the routing registry, in key order; the preset's own value and
    // the declared defaults for the rest.
    const std::vector<std::string> members = {"group-names", "grouping",  "in-channel-names", "in-routing",
                                              "ms-pairs",    "out-routing", "sidechain",      "sidechain-mute"};
    for (int p = 0; p < 2; ++p) {
        std::vector<std::string> keys;
        for (const auto& node : bank->preset(p)->values) {
            keys.push_back(str(node.key));
            // The source names the registry "plugin.modMain.io-params", but the declarations are
            // found below "audio", as def-name-remap="plugin=audio" says. The key "grouping" is
            // therefore looked up as "audio.modMain.io-params.grouping".
            auto* def = dynamic_cast<CAudioParamDef*>(
                CObject::sharedRoot()->findObject(CString(("audio.modMain.io-params." + keys.back()).c_str())));
            ASSERT_NE(def, nullptr) << keys.back();
            CString declared;
            CAudioParamStorage values;
            // The storage takes its layout from the declaration before the block is read into it;
            // the block supplies the values and the declared name.
            values.resetLayout(def->info().layout());
            ASSERT_EQ(errorText(CAudioPreset::readValueBlock(node.value, declared, values)), "");
            EXPECT_EQ(declared, def->info().fullName);
            // Only the first preset sets in-routing, to "1,1,0,0,0,0,0,0": eight elements, of
            // which element 1 is the second 1. The other seven members, and all eight of the
            // second preset, go to the branch for defaults.
            if (p == 0 && keys.back() == "in-routing") {
                EXPECT_EQ(values.elementCount(0), 8);
                EXPECT_EQ(values.value(0, 1), 1.0);
            } else {
                // The expected bytes come from the same makeValueBlock that builds value blocks
                // elsewhere, fed with the declared defaults, so a changed declaration needs no
                // change here.
                CByteBuffer expected;
                ASSERT_EQ(errorText(CAudioPreset::makeValueBlock(def->info().fullName, def->info().defaultValues, expected)),
                          "");
                ASSERT_EQ(node.value.length(), expected.length()) << keys.back();
                EXPECT_EQ(std::memcmp(node.value.data(), expected.data(), size_t(expected.length())), 0) << keys.back();
            }
        }
        // Comparing the whole vector catches a missing member, an extra one and a wrong order at
        // once.
        EXPECT_EQ(keys, members);
    }

    // Saving the loaded list gives the compiled payload again.
    CWriteSeqBuffer saved;
    // Saving must be an exact inverse of loading. The comparison uses the unpacked payload, so it
    // does not depend on how the block is compressed.
    ASSERT_EQ(errorText(list.save(saved)), "");
    CByteBuffer savedBytes;
    ASSERT_EQ(errorText(saved.moveTo(savedBytes)), "");
    ASSERT_EQ(savedBytes.length(), bytes.length());
    EXPECT_EQ(std::memcmp(savedBytes.data(), bytes.data(), size_t(bytes.length())), 0);
}

// Uses an abnk source, whose payload loads as a single bank and not as a list of banks.
TEST(PresetCompiler, NameParameterTakesTheVisibleNameAndExcludedMembersStayOut)
{
    start();
    const std::string xml = R"(<presets block="abnk" registry="plugin.modMain.modVIRN" process="plugin.modMain"
        def-name-remap="plugin=audio" id="x" name-param="spectrum-params.mode-name" exclude="outmeter-params eq-">
      <bank name="B"><preset name="Wide;Wd"/></bank>
    </presets>)";
    std::vector<uint8_t> block;
    std::string error;
    ASSERT_TRUE(qeltools::compilePresets(xml, "names.xml", block, error)) << error;
    const CByteBuffer bytes = payload(block, CAudioPresetBank::kBlockId);
    CAudioPresetBank bank;
    CMemoryReader reader(bytes.data(), bytes.length());
    ASSERT_EQ(errorText(bank.load(reader)), "");
    const CAudioPreset* preset = bank.preset(0);
    ASSERT_NE(preset, nullptr);
    // The stored preset name keeps both halves around the semicolon, while the name parameter
    // checked below receives only the part before it, "Wide".
    EXPECT_EQ(str(preset->name), "x:Wide;Wd");
    const CByteBuffer* name = preset->findValue("spectrum-params.mode-name");
    ASSERT_NE(name, nullptr);
    CString declared;
    CAudioParamStorage values;
    // The value is read as one string, so the storage needs a string layout before readValueBlock
    // fills it.
    values.resetLayout({1, CAudioParamLayout::kString, false, false});
    ASSERT_EQ(errorText(CAudioPreset::readValueBlock(*name, declared, values)), "");
    EXPECT_EQ(str(values.getString(0, 0)), "Wide");
    // Excluding "outmeter-params" must not reach a neighbour that merely starts alike:
    // outmeter-type stays, outmeter-params.gain goes.
    EXPECT_NE(preset->findValue("outmeter-type"), nullptr);
    EXPECT_EQ(preset->findValue("outmeter-params.gain"), nullptr);
    EXPECT_EQ(preset->findValue("eq-params.freq"), nullptr) << "not storable";
    EXPECT_EQ(preset->findValue("stats-reset"), nullptr) << "not storable";
}

TEST(PresetCompiler, ErrorsNameTheLine)
{
    start();
    const std::string head = "<presets block=\"alst\" registry=\"plugin.modMain.io-params\" process=\"plugin.modMain\" "
                             "def-name-remap=\"plugin=audio\" id=\"r\">\n<bank name=\"B\">\n";
    // The messages are compared in full, so a change of wording in the compiler has to be made
    // here too. In "P;Too long" the short name is the part after the semicolon, 8 characters
    // against a limit of 7. The name channel-group-solo gets the same message as an invented one;
    // it is not among the eight members the routing presets hold.
    struct Case {
        std::string body;
        const char* error;
    } cases[] = {
        {"<preset name=\"P\">\n<value param=\"nope\" values=\"1\"/></preset>",
         "bad.xml:4: error: 'nope' is not a member of the registry"},
        {"<preset name=\"P\">\n<value param=\"channel-group-solo\" values=\"1\"/></preset>",
         "bad.xml:4: error: 'channel-group-solo' is not a member of the registry"},
        {"<preset name=\"P\">\n<value param=\"grouping\" values=\"0,x\"/></preset>",
         "bad.xml:4: error: 'grouping': Default values parsing error."},
        {"<preset name=\"P\">\n<value param=\"grouping\" values=\"0\"/>\n<value param=\"grouping\" values=\"1\"/></preset>",
         "bad.xml:5: error: 'grouping' is given twice"},
        {"\n<preset name=\"P;Too long\"/>", "bad.xml:4: error: the short name of 'P;Too long' is longer than 7 characters"},
        {"<preset name=\"P\">\n<value param=\"grouping\"/></preset>", "bad.xml:4: error: <value> needs the attribute 'values'"},
        {"<preset/>", "bad.xml:3: error: <preset> needs the attribute 'name'"},
        {"<other/>", "bad.xml:3: error: <other> inside <bank>; expected <preset>"},
    };
    for (const Case& c : cases) EXPECT_EQ(presetCompileError(head + c.body + "</bank></presets>"), c.error) << c.body;

    // The message shows the registry with a trailing dot, which the source does not have.
    EXPECT_EQ(presetCompileError("<presets block=\"abnk\" registry=\"plugin.modMain.nothing\" process=\"plugin.modMain\" "
                           "def-name-remap=\"plugin=audio\" id=\"r\"/>"),
              "bad.xml:1: error: the registry 'plugin.modMain.nothing.' has no members");
    // The message gives both names: "plugin.other" as written, and "audio.other" after the
    // remapping, which is where the definition was looked for.
    EXPECT_EQ(presetCompileError("<presets block=\"abnk\" registry=\"plugin.modMain\" process=\"plugin.other\" "
                           "def-name-remap=\"plugin=audio\" id=\"r\"/>"),
              "bad.xml:1: error: no process definition at 'audio.other' for the process 'plugin.other'");
    const std::string twoBanks = "<presets block=\"abnk\" registry=\"plugin.modMain.io-params\" process=\"plugin.modMain\" "
                                 "def-name-remap=\"plugin=audio\" id=\"r\">\n<bank name=\"B\"><preset name=\"A\"/></bank>"
                                 "<bank name=\"C\"><preset name=\"A\"/></bank></presets>";
    EXPECT_EQ(presetCompileError(twoBanks), "bad.xml:1: error: an abnk source holds exactly one <bank>");
    EXPECT_EQ(presetCompileError("<presets block=\"aprs\"/>"), "bad.xml:1: error: unknown block 'aprs' (abnk, alst, adat or dstr)");
    EXPECT_EQ(presetCompileError("<presets block=\"dstr\">\n  text\n</presets>").rfind("bad.xml:2: error: text inside", 0), 0u);
}

// The colour scheme's name item, exactly as the shipped default is given.
TEST(PresetCompiler, StreamStringMatchesTheGivenBytes)
{
    start();
    std::vector<uint8_t> block;
    std::string error;
    ASSERT_TRUE(qeltools::compilePresets("<presets block=\"dstr\" value=\"Gray\"/>", "name.xml", block, error)) << error;
    const std::vector<uint8_t> given = {0x64, 0x73, 0x74, 0x72, 0x08, 0x00, 0x00, 0x00, 0x09, 0x00, 0x24, 0x00, 0x78, 0x5E,
                                        0x63, 0x61, 0x60, 0x60, 0x70, 0x2F, 0x4A, 0xAC, 0x04, 0x00, 0x03, 0xD5, 0x01, 0x98};
    // The whole block is compared and not just the string in it, so a change in how blocks are
    // written fails here as well.
    EXPECT_EQ(block, given);
}

// Colour defaults: an editor source with a small palette, the palette value and cache built
// from its defaults, schemes that change colours, and the settings a scheme may not make.
TEST(PresetCompiler, ColourDefaultsComeFromTheEditorsPalette)
{
    start();
    // mkdtemp replaces the X characters in place, so this has to be a writable array and not a
    // pointer to a literal.
    char tmpl[] = "/tmp/qel_palette_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    const std::string dir = tmpl;
    // The stream is a temporary that is destroyed at the end of this statement, which closes the
    // file before the compiler opens it.
    std::ofstream(dir + "/ui.xml")
        << "<user-interface><ui:ui-event-bridge name=\"ui\">\n"
           "<ui:dynamic-palette name=\"palette\" color-list=\".color-list\" palette-path=\"{full-name}\" contrast=\"0.5\">\n"
           "<ui:ui-param name=\"ui-param-palette\" bridge=\"ui.uicolor-palette-bridge\" element=\"0\"/>\n"
           "<ui:value-list-manual name=\"color-list\"/>\n"
           "<ui:dynamic-color name=\"Panel\" palette=\"{palette-path}\" tone=\"454545\" contrast=\"{*/^ contrast}\"\n"
           "  opacity=\"1\" gradient-size=\"1\" editable-features=\"tco\" is-hoverable=\"true\" hover-brightness=\"6\">\n"
           "  <ui:dynamic-color name=\"PanelCopy\" palette=\"{palette-path}\" is-copy-parent-color=\"true\"/></ui:dynamic-color>\n"
           "<ui:dynamic-color name=\"Hidden\" palette=\"{palette-path}\" tone=\"000000\" gradient-size=\"1\"/>\n"
           "</ui:dynamic-palette></ui:ui-event-bridge></user-interface>\n";
    auto compile = [&](const std::string& xml, std::vector<uint8_t>& out, std::string& error) {
        // No source.xml is ever written: the XML is passed as a string, and the path serves for
        // error messages and as the place beside which palette="ui.xml" is found.
        return qeltools::compilePresets(xml, dir + "/source.xml", out, error);
    };
    // Builds one expected palette entry by hand: a 4-byte length, the name, three doubles for
    // brightness, contrast and opacity, then the tone and two integers of -1. The fixed part is 3
    // * 8 + 3 * 4 = 36 bytes, so "Panel" takes 4 + 5 + 36 = 45. memcpy is used because the fields
    // behind the name need not be aligned.
    auto entry = [](const std::string& name, double contrast, int32_t tone) {
        std::string e(4 + name.size() + 36, '\0');
        const int32_t length = int32_t(name.size()), none = -1;
        const double brightness = 0, opacity = 1;
        char* p = e.data();
        std::memcpy(p, &length, 4), std::memcpy(p + 4, name.data(), name.size());
        p += 4 + name.size();
        std::memcpy(p, &brightness, 8), std::memcpy(p + 8, &contrast, 8), std::memcpy(p + 16, &opacity, 8);
        std::memcpy(p + 24, &tone, 4), std::memcpy(p + 28, &none, 4), std::memcpy(p + 32, &none, 4);
        return e;
    };
    auto text = [](const CByteBuffer& b) { return std::string(reinterpret_cast<const char*>(b.data()), size_t(b.length())); };
    // The explicit lengths matter: built from the pointer alone, the strings would end at their
    // first NUL.
    const std::string version1("\x01\0\0\0", 4), terminator(4, '\0');

    // The value: every editable name (the copy's too) in key order with its defaults.
    std::vector<uint8_t> block;
    std::string error;
    ASSERT_TRUE(compile("<presets block=\"adat\" content=\"palette\" palette=\"ui.xml\"/>", block, error)) << error;
    // Panel's contrast of 0.5 comes from the surrounding palette through its expression, and
    // PanelCopy repeats Panel's settings. Hidden declares no editable features and is missing from
    // the value.
    const std::string defaults = version1 + entry("Panel", 0.5, 0x454545) + entry("PanelCopy", 0.5, 0x454545) + terminator;
    EXPECT_EQ(text(payload(block, qelFourCC("adat"))), defaults);

    // The cache: one record per own colour, built, in key order.
    ASSERT_TRUE(compile("<presets block=\"adat\" content=\"palette-cache\" palette=\"ui.xml\"/>", block, error)) << error;
    const std::string cache = text(payload(block, qelFourCC("adat")));
    int32_t head[2] = {};
    // Must hold before the memcpy below, which reads 8 bytes without checking.
    ASSERT_GE(cache.size(), 8u);
    std::memcpy(head, cache.data(), 8);
    EXPECT_EQ(head[0], 2);
    EXPECT_EQ(head[1], 2);
    // Hidden takes 4 + 6 + 48 + 776 + 1 = 835 bytes. Panel takes 1610, as its hover colour adds a
    // second part of 776, which makes 2453 with the 8 bytes in front. PanelCopy has no colour of
    // its own and so no record.
    EXPECT_EQ(cache.size(), 8u + (4 + 6 + 48 + 776 + 1) + (4 + 5 + 48 + 776 + 1 + 776)) << "Hidden, then Panel with its hover colour";

    // A scheme: the palette member holds the value after its settings, the name its name.
    const std::string head3 = "<presets block=\"alst\" registry=\"plugin.modMain.uicolor-params\" process=\"plugin.modMain\" "
                              "def-name-remap=\"plugin=audio\" id=\"uicolor\" name-param=\"mode-name\" with-global=\"true\" "
                              "palette=\"ui.xml\" palette-param=\"palette\">\n<bank name=\"Schemes\">\n";
    // Gray changes nothing and must come out as the plain defaults. Dark sets only Panel, and the
    // copy has to follow it.
    ASSERT_TRUE(compile(head3 + "<preset name=\"Gray\"/><preset name=\"Dark\">\n<color name=\"Panel\" tone=\"202020\" "
                                "contrast=\"0.7\"/></preset></bank></presets>",
                        block, error))
        << error;
    const CByteBuffer list = payload(block, CAudioPresetBankList::kBlockId);
    CMemoryReader reader(list.data(), list.length());
    CAudioPresetBankList banks;
    ASSERT_EQ(errorText(banks.load(reader)), "");
    ASSERT_EQ(banks.count(), 1);
    ASSERT_EQ(banks.bank(0)->count(), 2);
    const std::string dark = version1 + entry("Panel", 0.7, 0x202020) + entry("PanelCopy", 0.7, 0x202020) + terminator;
    for (int i = 0; i < 2; ++i) {
        CAudioPreset* preset = banks.bank(0)->preset(i);
        CAudioParamStorage values;
        CString fullName;
        // The palette member is read as raw bytes, which allows a direct comparison with the
        // strings built above.
        values.resetLayout({1, CAudioParamLayout::kRaw, true, true});
        ASSERT_NE(preset->findValue("palette"), nullptr);
        ASSERT_EQ(errorText(CAudioPreset::readValueBlock(*preset->findValue("palette"), fullName, values)), "");
        EXPECT_EQ(text(values.getRaw(0, 0)), i ? dark : defaults) << str(preset->name);
    }

    const struct {
        std::string body;
        const char* error;
    } bad[] = {
        {"<preset name=\"P\">\n<color name=\"Nope\" tone=\"101010\"/></preset>", "source.xml:4: error: no colour 'Nope' in the palette"},
        {"<preset name=\"P\">\n<color name=\"Panel\" brightness=\"3\"/></preset>",
         "source.xml:4: error: the brightness of 'Panel' is not editable"},
        {"<preset name=\"P\">\n<color name=\"Panel\" tone=\"#101010\"/></preset>",
         "source.xml:4: error: '#101010' is no six-digit hex colour"},
        {"<preset name=\"P\">\n<color name=\"Panel\" contrast=\"lots\"/></preset>", "source.xml:4: error: 'lots' is no number"},
        {"<preset name=\"P\">\n<color name=\"Panel\" hue=\"1\"/></preset>",
         "source.xml:4: error: <color> sets tone, brightness, contrast or opacity, not 'hue'"},
    };
    for (const auto& b : bad) {
        std::vector<uint8_t> out;
        EXPECT_FALSE(compile(head3 + b.body + "</bank></presets>", out, error));
        // The error carries the full path that was passed to the compiler, so the temporary
        // directory comes in front of the expected text.
        EXPECT_EQ(error, dir + "/" + b.error) << b.body;
    }
    EXPECT_FALSE(compile("<presets block=\"adat\" content=\"palette\" palette=\"missing.xml\"/>", block, error));
    // Only the file name is required in this message; the rest of its wording is left open.
    EXPECT_NE(error.find("missing.xml"), std::string::npos) << error;
    std::filesystem::remove_all(dir);
}

// The build's tool: the output is the compiler's block, and a failure leaves no stale file.
TEST(PresetCompiler, ToolWritesTheBlockOrNothing)
{
    start();
    char tmpl[] = "/tmp/qel_presetc_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    const std::string dir = tmpl;
    // The tool takes the source, the compiled shared data and the output path, in that order. As a
    // separate process it cannot use the tree that start() set up here, so it is handed the data
    // as a file.
    auto run = [&](const std::string& source, const std::string& output, std::string& printed) {
        return runTool(std::string(QEL_PRESETC_PATH) + " '" + source + "' '" + std::string(QEL_COMPILED_DATA_DIR) +
                           "/SharedData.xml' '" + output + "'",
                       printed);
    };
    const std::string good = dir + "/routing.xml", bad = dir + "/bad.xml", out = dir + "/out";
    std::ofstream(good) << kRouting;
    std::ofstream(bad) << "<presets block=\"alst\" registry=\"plugin.modMain.io-params\" process=\"plugin.modMain\"\n"
                          "  def-name-remap=\"plugin=audio\" id=\"r\"><bank name=\"B\"><preset name=\"P\">\n"
                          "<value param=\"nope\" values=\"1\"/></preset></bank></presets>";
    std::string printed;
    ASSERT_EQ(run(good, out, printed), 0) << printed;
    EXPECT_EQ(printed, "");
    std::ifstream in(out, std::ios::binary);
    const std::vector<uint8_t> written((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<uint8_t> expected;
    std::string error;
    // Compiled in this process under the same path the tool was given; both ways must yield
    // identical bytes.
    ASSERT_TRUE(qeltools::compilePresets(kRouting, good, expected, error)) << error;
    EXPECT_EQ(written, expected);

    printed.clear();
    // Runs with the same output path on purpose: the good run has just left a file there, so the
    // check for its absence proves that a failure removes an older result and does not merely skip
    // writing.
    EXPECT_EQ(run(bad, out, printed), 1);
    EXPECT_EQ(printed, bad + ":3: error: 'nope' is not a member of the registry\n");
    EXPECT_FALSE(std::filesystem::exists(out));
    std::filesystem::remove_all(dir);
}

}  // namespace
