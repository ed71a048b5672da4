#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "Core/CResourceReader.h"
#include "DefinitionDecoder.h"

using qeltest::DecodedDefinition;
using qeltest::DefinitionDecoder;

namespace qel {
extern const CResourceEntry testResourceTable[];
}

namespace {

std::vector<uint8_t> fileBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    EXPECT_TRUE(in.good()) << path;
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

uint32_t blobSize(const uint8_t* blob)
{
    return uint32_t(blob[0]) | uint32_t(blob[1]) << 8 | uint32_t(blob[2]) << 16 | uint32_t(blob[3]) << 24;
}

std::vector<uint8_t> blobBytes(const uint8_t* blob) { return std::vector<uint8_t>(blob + 4, blob + 4 + blobSize(blob)); }

std::vector<const qel::CResourceEntry*> entries(const qel::CResourceEntry* table)
{
    std::vector<const qel::CResourceEntry*> out;
    for (const auto* e = table; e->blob; ++e) out.push_back(e);
    return out;
}

TEST(EmbeddedResourcesTest, TableHasTheFortyNineNamesInOrder)
{
    std::vector<std::string> expected;
    for (const char* font : {"base_b", "base", "compact", "compact-small", "micro", "micro-lg", "micro-sm2", "micro-sm",
                             "small", "title"})
        expected.push_back(std::string("../../../Gfx/Fonts/") + font + ".fnt");
    for (const char* set : {"autoscroll", "button", "buttonab", "checkbox", "colorpicker", "csurface", "csurfacebg2",
                            "csurfacebg2b", "editbox", "frame", "framedecor", "framex1", "framex2", "groupcaption",
                            "knob3", "knob4", "knoblabels", "multichange", "popup2", "popup", "ruler", "screenshots",
                            "scroller", "shadow", "shadowhard", "shadowknob", "statusbar", "texture", "kestrum"})
        expected.push_back(std::string("../../../Gfx/Imagesets/") + set + ".is");
    for (const char* name : {"AppDataLocal_outmeter-presets", "FactoryROM.cbf", "SharedData.xml", "UserInterface.xml",
                             "AppDataGlobal_routing-presets-sys", "AppDataGlobal_spectrum-presets",
                             "AppDataLocal_ui-palette-cache", "AppDataLocal_uicolor-name", "AppDataLocal_uicolor-palette",
                             "AppDataGlobal_uicolor-presets"})
        expected.push_back(name);
    ASSERT_EQ(expected.size(), 49u);

    std::vector<std::string> names;
    for (const auto* e : entries(qel::embeddedResourceTable)) {
        names.push_back(e->name);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(e->blob) % 4, 0u) << e->name;
    }
    EXPECT_EQ(names, expected);
    EXPECT_EQ(qel::embeddedResourceTable[49].name, nullptr);
}

// Every blob holds what the list names: a compiled definition, a built preset block, a
// generated font or image set, or the file's bytes; none is empty.
TEST(EmbeddedResourcesTest, BlobsMatchTheirSources)
{
    std::ifstream list(std::string(QEL_SOURCE_DIR) + "/Data/Resources.list");
    ASSERT_TRUE(list.good());
    const auto table = entries(qel::embeddedResourceTable);
    size_t i = 0;
    std::string line;
    std::vector<std::string> empty;
    while (std::getline(list, line)) {
        std::istringstream fields(line);
        std::string kind, name, source;
        if (!(fields >> kind) || kind[0] == '#') continue;
        ASSERT_TRUE(fields >> name >> source) << line;
        ASSERT_LT(i, table.size());
        EXPECT_EQ(name, table[i]->name);
        std::vector<uint8_t> expected;
        if (kind == "def" || kind == "gen") {
            expected = fileBytes(std::string(QEL_COMPILED_DATA_DIR) + "/" + name);
            EXPECT_FALSE(expected.empty()) << name;
        } else if (kind == "gfx") {
            expected = fileBytes(std::string(QEL_BINARY_DIR) + "/" + source);
            EXPECT_FALSE(expected.empty()) << name;
        } else if (std::filesystem::exists(std::string(QEL_SOURCE_DIR) + "/" + source)) {
            expected = fileBytes(std::string(QEL_SOURCE_DIR) + "/" + source);
        } else {
            std::printf("not supplied yet, embedded empty: %s\n", name.c_str());
        }
        if (expected.empty()) empty.push_back(name);
        EXPECT_EQ(blobBytes(table[i]->blob), expected) << name;
        ++i;
    }
    EXPECT_EQ(i, table.size());
    EXPECT_TRUE(empty.empty()) << empty.front() << " is embedded empty";
}

TEST(EmbeddedResourcesTest, SharedDataCarriesWhatStartUpReads)
{
    qel::CResourceReader::registerTable(qel::embeddedResourceTable);
    qel::CResourceReader reader;
    ASSERT_EQ(reader.open("SharedData.xml"), nullptr);
    const uint8_t* blob = qel::embeddedResourceTable[41].blob;
    ASSERT_STREQ(qel::embeddedResourceTable[41].name, "SharedData.xml");
    EXPECT_EQ(reader.getDirectData(), blob + 4) << "read in place";
    int64_t size = 0;
    ASSERT_EQ(reader.getSize(size), nullptr);
    EXPECT_EQ(uint32_t(size), blobSize(blob));

    const auto data = blobBytes(blob);
    DecodedDefinition def;
    ASSERT_NO_THROW(def = DefinitionDecoder::decode(data));
    EXPECT_EQ(DefinitionDecoder::checkTable(data, def), "");

    const auto* project = def.root.child("project");
    ASSERT_NE(project, nullptr);
    const auto& p = project->element[0];
    auto attr = [&](const char* n) { return p.attr(n) ? *p.attr(n) : std::string("<missing>"); };
    EXPECT_EQ(attr("app-vendor"), "Kestrum");
    EXPECT_EQ(attr("app-name"), "VIRN");
    EXPECT_EQ(attr("plugin-category-vst3"), "Fx|Analyzer");
    EXPECT_EQ(attr("app-version"), "1.0.0");
    // The class identifier: 8-4-4-4-12 hexadecimal digits.
    const std::string uuid = attr("plugin-uuid");
    ASSERT_EQ(uuid.size(), 36u) << uuid;
    for (size_t i = 0; i < uuid.size(); ++i) {
        if (i == 8 || i == 13 || i == 18 || i == 23)
            EXPECT_EQ(uuid[i], '-') << uuid;
        else
            EXPECT_TRUE(std::isxdigit(uint8_t(uuid[i]))) << uuid;
    }

    const auto* audio = def.root.child("audio");
    ASSERT_NE(audio, nullptr);
    ASSERT_NE(audio->element[0].attr("plugin-tag"), nullptr);
    const std::string tag = *audio->element[0].attr("plugin-tag");
    EXPECT_EQ(tag, "plugin");
    // The template it names exists at the top of the shared tree.
    const auto* plugin = def.root.child(tag);
    ASSERT_NE(plugin, nullptr);
    EXPECT_EQ(plugin->tag, "template");
    EXPECT_TRUE(plugin->element[0].isTemplate);
    EXPECT_EQ(plugin->element[0].baseKey, "core:object");
}

// The embedder's own fixture: every byte value and sequences that a careless literal
// encoding would corrupt (a NUL before digits, backslashes, quotes, "??=").
TEST(EmbeddedResourcesTest, EncodingKeepsEveryByte)
{
    const auto table = entries(qel::testResourceTable);
    ASSERT_EQ(table.size(), 4u);
    const auto fixture = fileBytes(std::string(QEL_SOURCE_DIR) + "/Tests/Tools/Fixtures/bytes.bin");
    ASSERT_GT(fixture.size(), 256u);

    EXPECT_STREQ(table[0]->name, "fixture/bytes.bin");
    EXPECT_EQ(blobBytes(table[0]->blob), fixture);
    EXPECT_STREQ(table[1]->name, "odd\"name\\with\?\?=chars?");
    EXPECT_EQ(blobBytes(table[1]->blob), fixture);
    EXPECT_STREQ(table[2]->name, "fixture/absent.bin");
    EXPECT_EQ(blobSize(table[2]->blob), 0u);

    // A definition goes through the compiler tool at build time.
    EXPECT_STREQ(table[3]->name, "Example.xml");
    const auto compiled = blobBytes(table[3]->blob);
    EXPECT_EQ(compiled.size(), 73u);
    DecodedDefinition def;
    ASSERT_NO_THROW(def = DefinitionDecoder::decode(compiled));
    ASSERT_EQ(def.root.children.size(), 1u);
    EXPECT_EQ(def.root.children[0].tag, "core:object");
}

}  // namespace
