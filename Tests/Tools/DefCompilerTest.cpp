/*
 * Checks a compiler that turns XML definitions into a binary form, first by calling it in the
 * process and then by running the command-line tool on files. Small inputs are compared with bytes
 * written out by hand, while larger ones go through a separate decoder, so that the tree and the
 * string table can be checked by their content. Failures are checked by the file and line their
 * message opens with and by what is left of the output. The tool tests share a fixture that gives
 * each test a directory of its own, and they take the in-process result as the expected file
 * content.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "DefCompiler.h"
#include "DefinitionDecoder.h"
#include "ToolRunner.h"

using qeltest::DecodedDefinition;
using qeltest::DefinitionDecoder;
using qeltools::compileDefinition;

namespace {

// Compiles XML that must succeed and returns the data. The checks are EXPECT ones because gtest's
// ASSERT macros need a function that returns void, so after a failure the caller still gets
// whatever `out` holds and goes on.
std::vector<uint8_t> compileOk(const std::string& xml)
{
    std::vector<uint8_t> out;
    std::string error;
    EXPECT_TRUE(compileDefinition(xml, "test.xml", out, error)) << error;
    EXPECT_TRUE(error.empty());
    return out;
}

// Compiles XML that must fail and returns the message. The output starts with one marker byte: a
// compiler that cleared the vector or wrote part of a result before it failed would change it,
// which an empty vector could not show in the first case.
std::string compileError(const std::string& xml)
{
    std::vector<uint8_t> out = {0xAA};
    std::string error;
    EXPECT_FALSE(compileDefinition(xml, "bad.xml", out, error));
    EXPECT_EQ(out, std::vector<uint8_t>{0xAA}) << "output untouched on failure";
    return error;
}

// Turns hex digits into bytes, two digits at a time. Separators may stand between pairs but not
// inside one, and the digits must be even in number: "3a000000" gives four bytes, just as "3a 00
// 00 00" does. Neighbouring literals are joined without a gap, so each has to end on a whole pair.
std::vector<uint8_t> hex(const char* text)
{
    std::vector<uint8_t> bytes;
    for (const char* p = text; *p;) {
        if (*p == ' ' || *p == '\n' || *p == ',') {
            ++p;
            continue;
        }
        bytes.push_back(uint8_t(std::stoul(std::string(p, 2), nullptr, 16)));
        p += 2;
    }
    return bytes;
}

// The second input has another document element tag, single quotes and a separate end tag, and
// must still give the same bytes, so the document element's tag leaves no trace in the data.
TEST(DefCompilerTest, ReproducesTheSeventyThreeByteExample)
{
    const auto data = compileOk("<root><core:object name=\"a\" value=\"1\"/></root>");
    const auto expected = hex(
        "05 00 00 00, 2b 00 00 00, 14 00 00 00, 19 00 00 00, 17 00 00 00, 25 00 00 00, 15 00 00 00,"
        "00, 31 00, 61 00, 63 6f 72 65 3a 6f 62 6a 65 63 74 00, 76 61 6c 75 65 00,"
        "00 00 00 00, 00, 00 00, 01 00, 01 00 02 00, 00, 01 00, 03 00 04 00, 00 00");
    // Checks the hand-written bytes themselves before the compiler's, so that a pair lost from the
    // literal shows up as a wrong length and not as a compiler fault.
    ASSERT_EQ(expected.size(), 73u);
    EXPECT_EQ(data, expected);
    // Layout, whitespace, comments and the declaration change nothing.
    EXPECT_EQ(compileOk("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!-- c -->\n<other-root>\n"
                        "  <core:object\n    name='a'\n    value='1'></core:object>\n</other-root>\n"),
              expected);
}

TEST(DefCompilerTest, TemplateEncoding)
{
    // Strings by first use: "template", "t", the base key, then the body's "x", "1", "c".
    const auto data = compileOk(
        "<r><template name=\"t\" base=\"core:object\" x=\"1\"><core:object name=\"c\"/></template></r>");
    const auto expected = hex(
        "07000000 3a000000 1c000000 2f000000 2d000000 21000000 38000000 1d000000 1f000000"
        "00 3100 6300 636f72653a6f626a65637400 7400 74656d706c61746500 7800"
        "00000000 00 0000 0100 0100 0200"
        "01 0300 16000000 03000000 00 0100 0400 0500 0100 0300 0600 00 0000 0000");
    EXPECT_EQ(data, expected);
}

TEST(DefCompilerTest, TreeAndStringTableRules)
{
    // Reused strings, an attribute named like a type key, an empty value and "false"
    // (compiled as given: the loader decides what to skip), entities, text beyond
    // 8 bits, a nameless child, and a template nested in a template body.
    const std::string xml =
        "<root top=\"1\" flag=\"false\">\n"
        "  <audio:param name=\"gain\" unit=\"dB\" label=\"Gr&#xFC;&#xDF;e &lt;&amp;&gt; &quot;x&quot; \xF0\x9D\x84\x9E\""
        " empty=\"\" top=\"2\"/>\n"
        "  <core:object unit=\"gain\">\n"
        "    <template name=\"row\" base=\"ui:list-item\" height=\"12\">\n"
        "      <ui:caption name=\"text\" color=\"1\"/>\n"
        "      <template name=\"inner\" base=\"core:object\"/>\n"
        "    </template>\n"
        "  </core:object>\n"
        "  <template name=\"gain\" base=\"audio:param\"/>\n"
        "</root>\n";
    const auto data = compileOk(xml);
    // Declared ahead of the macro, because a variable declared in the statement given to
    // ASSERT_NO_THROW would end with the macro's own block.
    DecodedDefinition def;
    ASSERT_NO_THROW(def = DefinitionDecoder::decode(data));
    EXPECT_EQ(DefinitionDecoder::checkTable(data, def), "");

    const auto& root = def.root;
    EXPECT_FALSE(root.isTemplate);
    using Attrs = std::vector<std::pair<std::string, std::string>>;
    // The attributes are a vector of pairs, so this compares their order with the source as well
    // as their values.
    EXPECT_EQ(root.attrs, (Attrs{{"top", "1"}, {"flag", "false"}}));
    // Fatal on purpose: the lines below index the children, and going on with fewer than three
    // would read past the end.
    ASSERT_EQ(root.children.size(), 3u);

    const auto& param = root.children[0];
    EXPECT_EQ(param.tag, "audio:param");
    EXPECT_EQ(param.name, "gain");
    // A child's tag and name are read from the child itself, its attributes from `element[0]`, and
    // the name is not repeated among them. The character references are expected as UTF-8, so
    // &#xFC; becomes C3 BC. The literal is split before "e" because a hex escape takes every hex
    // digit that follows it, and "\x9Fe" would be read as one escape.
    EXPECT_EQ(param.element[0].attrs,
              (Attrs{{"unit", "dB"},
                     {"label", "Gr\xC3\xBC\xC3\x9F" "e <&> \"x\" \xF0\x9D\x84\x9E"},
                     {"empty", ""},
                     {"top", "2"}}));

    // The second child has no name attribute in the source, which decodes as an empty name and not
    // as an error.
    const auto& holder = root.children[1];
    EXPECT_EQ(holder.name, "");
    ASSERT_EQ(holder.element[0].children.size(), 1u);
    const auto& row = holder.element[0].children[0];
    EXPECT_EQ(row.tag, "template");
    EXPECT_EQ(row.name, "row");
    const auto& rowElement = row.element[0];
    EXPECT_TRUE(rowElement.isTemplate);
    EXPECT_EQ(rowElement.baseKey, "ui:list-item");
    EXPECT_EQ(rowElement.attrs, (Attrs{{"height", "12"}})) << "name and base are not template attributes";
    ASSERT_EQ(rowElement.children.size(), 2u);
    EXPECT_EQ(rowElement.children[0].tag, "ui:caption");
    EXPECT_EQ(rowElement.children[0].element[0].attrs, (Attrs{{"color", "1"}}));
    EXPECT_TRUE(rowElement.children[1].element[0].isTemplate);
    EXPECT_EQ(rowElement.children[1].element[0].baseKey, "core:object");

    const auto& gain = root.children[2];
    EXPECT_EQ(gain.name, "gain");
    EXPECT_TRUE(gain.element[0].isTemplate);
    EXPECT_EQ(gain.element[0].baseKey, "audio:param");

    // Every distinct string once: "", top, 1, flag, false, audio:param, gain, unit, dB,
    // label, <label text>, empty, 2, core:object, template, row, ui:list-item, height,
    // 12, ui:caption, text, color, inner.
    EXPECT_EQ(def.strings.size(), 23u);
}

TEST(DefCompilerTest, ErrorsNameFileAndLine)
{
    struct Case {
        const char* xml;
        const char* prefix;  // "bad.xml:<line>: error: "
        // A fragment looked for anywhere in the message, so the wording around it can change
        // without touching the table.
        const char* what;
    };
    const std::string deep = [] {
        std::string s;
        for (size_t i = 0; i <= qeltools::kMaxDefinitionDepth; ++i) s += "<core:object>\n";
        return s;
    }();
    const Case cases[] = {
        {"<r>\n<a>\n</b>\n</r>", "bad.xml:3: error: ", "mismatched tag"},
        {"<r>\n  <a x=\"1\" x=\"2\"/>\n</r>", "bad.xml:2: error: ", "duplicate attribute"},
        {"", "bad.xml:1: error: ", "no element found"},
        {"<r/>\n<s/>", "bad.xml:2: error: ", "junk after document element"},
        {"<r>\n\n  &nothing;</r>", "bad.xml:3: error: ", "undefined entity"},
        {"<r>\n  <a>\n    some text\n  </a>\n</r>", "bad.xml:3: error: ", "text inside <a> is not allowed"},
        {"<r>\n<template base=\"core:object\"/>\n</r>", "bad.xml:2: error: ", "<template> needs a name"},
        {"<r>\n\n<template name=\"t\"/>\n</r>", "bad.xml:3: error: ", "template 't' needs a base type key"},
        {"<template name=\"t\" base=\"k\"/>", "bad.xml:1: error: ", "document element cannot be a template"},
        {"\n<r name=\"x\"/>", "bad.xml:2: error: ", "document element has no name of its own"},
        {deep.c_str(), "bad.xml:257: error: ", "nest deeper than 256 levels"},
    };
    for (const Case& c : cases) {
        const std::string error = compileError(c.xml);
        // `rfind` with position 0 can match at the start alone, which makes it a test for a
        // prefix.
        EXPECT_EQ(error.rfind(c.prefix, 0), 0u) << error;
        EXPECT_NE(error.find(c.what), std::string::npos) << error;
    }
}

// A root whose children, one per line, carry `names` distinct names (all with the tag "o").
std::string manyNames(size_t names)
{
    // The root takes the first line, so name n<i> stands on line i + 2. Its place in the string
    // table is i + 2 as well, after "" and "o", which is why n65533 is expected at index 65535.
    std::string xml = "<r>\n";
    for (size_t i = 0; i < names; ++i) xml += "<o name=\"n" + std::to_string(i) + "\"/>\n";
    return xml + "</r>";
}

TEST(DefCompilerTest, SixteenBitLimits)
{
    // "", "o" and 65,534 names: exactly 65,536 strings, the last one at index 65535.
    const auto data = compileOk(manyNames(65534));
    DecodedDefinition def;
    ASSERT_NO_THROW(def = DefinitionDecoder::decode(data));
    ASSERT_EQ(def.strings.size(), 65536u);
    EXPECT_EQ(def.strings[65535], "n65533");
    EXPECT_EQ(DefinitionDecoder::checkTable(data, def), "");

    // One more string: the failure names the line of the element that needed it.
    std::string error = compileError(manyNames(65535));
    EXPECT_EQ(error.rfind("bad.xml:65536: error: more than 65536 distinct strings", 0), 0u) << error;

    // 65,535 children fit, 65,536 do not; the same for attributes.
    std::string children;
    for (int i = 0; i < 65535; ++i) children += "<o/>";
    compileOk("<r>" + children + "</r>");
    error = compileError("<r>\n" + children + "<o/></r>");
    EXPECT_EQ(error.rfind("bad.xml:1: error: <r> has 65536 children", 0), 0u) << error;

    // Empty values share string 0, so 65,535 names still fit the string table.
    std::string attrs;
    // The 65,535 names and the shared empty string fill the table to exactly 65,536. The attribute
    // `extra` breaks both limits at once, and the message expected is the one about attributes.
    for (int i = 0; i < 65535; ++i) attrs += " a" + std::to_string(i) + "=\"\"";
    compileOk("<r" + attrs + "/>");
    error = compileError("\n<r" + attrs + " extra=\"\"/>");
    EXPECT_EQ(error.rfind("bad.xml:2: error: <r> has 65536 attributes", 0), 0u) << error;
}

// The counts describe what the compiled data holds: the element's own name and a template's
// base are not attributes, "false" and empty values are counted apart.
TEST(DefCompilerTest, StatsCountWhatTheDataHolds)
{
    const std::string xml = "<r a=\"1\">\n"
                            "  <o name=\"x\" b=\"false\" c=\"\"/>\n"
                            "  <template name=\"t\" base=\"k\" d=\"2\"><p name=\"y\"><q/></p></template>\n"
                            "</r>";
    std::vector<uint8_t> out;
    std::string error;
    qeltools::DefinitionStats stats;
    ASSERT_TRUE(compileDefinition(xml, "stats.xml", out, error, &stats)) << error;
    DecodedDefinition def;
    ASSERT_NO_THROW(def = DefinitionDecoder::decode(out));
    EXPECT_EQ(stats.bytes, out.size());
    EXPECT_EQ(stats.strings, def.strings.size());
    // The elements are r, o, p and q, with the template counted apart. The four attributes are a,
    // b, c and d, of which b ("false") and c (empty) are the unset ones. The element o has the
    // most attributes, two, and r the most children, o and the template. From r through the
    // template and p to q there are three steps down.
    EXPECT_EQ(stats.elements, 4u);
    EXPECT_EQ(stats.templates, 1u);
    EXPECT_EQ(stats.attributes, 4u);
    EXPECT_EQ(stats.unsetAttributes, 2u);
    EXPECT_EQ(stats.maxAttributes, 2u);
    EXPECT_EQ(stats.maxChildren, 2u);
    EXPECT_EQ(stats.depth, 3u);
    const std::string line = qeltools::formatStats("stats.xml", stats);
    const std::string start = "stats.xml: " + std::to_string(out.size()) + " bytes, " +
                              std::to_string(def.strings.size()) + " of 65536 strings, 4 elements, 1 template, ";
    // Compares the opening of the line alone, so the figures after the template count are not
    // covered here.
    EXPECT_EQ(line.rfind(start, 0), 0u) << line;
}

// The build's report of the shipped sources, and the format limits they must stay inside.
TEST(DefCompilerTest, ShippedDefinitionsFitTheFormat)
{
    for (const char* name : {"SharedData.xml", "UserInterface.xml"}) {
        SCOPED_TRACE(name);
        const std::string path = std::string(QEL_SOURCE_DIR) + "/Data/" + name;
        std::ifstream in(path, std::ios::binary);
        ASSERT_TRUE(in.good());
        const std::string xml((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::vector<uint8_t> out;
        std::string error;
        qeltools::DefinitionStats stats;
        // Messages open with the name passed in, so the full path lets a failure point at the
        // source itself.
        ASSERT_TRUE(compileDefinition(xml, path, out, error, &stats)) << error;
        std::printf("%s\n", qeltools::formatStats(name, stats).c_str());
        EXPECT_LE(stats.strings, qeltools::kMaxDefinitionStrings);
        EXPECT_LE(stats.maxAttributes, qeltools::kMaxElementAttributes);
        EXPECT_LE(stats.maxChildren, qeltools::kMaxElementChildren);
        EXPECT_LE(stats.depth, qeltools::kMaxDefinitionDepth);
        if (std::string(name) == "SharedData.xml") {
            // An exact count, unlike the limits above: a second template in this source fails the
            // test until the number is changed with it.
            EXPECT_EQ(stats.templates, 1u) << "the instance template alone";
        }
    }
}

// Gives each test a fresh directory under /tmp, removed with everything in it afterwards, so a
// stale file in one test cannot be seen by another.
class DefCompilerToolTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A writable array and not a pointer to a literal, as mkdtemp puts the chosen name into it
        // in place.
        char tmpl[] = "/tmp/qel_defc_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        m_dir = tmpl;
    }
    void TearDown() override { std::filesystem::remove_all(m_dir); }

    // Runs the tool; returns its exit status and what it printed.
    int run(const std::string& source, const std::string& output, std::string& printed,
            const std::string& options = "") const
    {
        // The options are joined straight to the program's path, so they must begin with a space
        // and bring their own quotes, as " --stats" does. The quotes around both paths keep one
        // with a space in it together as a single argument.
        return qeltest::runTool(std::string(QEL_DEFC_PATH) + options + " '" + source + "' '" + output + "'", printed);
    }
    std::string write(const char* name, const std::string& text) const
    {
        const std::string p = m_dir + "/" + name;
        // The stream is a temporary that is closed at the end of this statement, so the text is on
        // disk before the tool is run. A file of the same name is replaced, and a subdirectory in
        // the name must exist already.
        std::ofstream(p, std::ios::binary) << text;
        return p;
    }
    static std::vector<uint8_t> bytes(const std::string& p)
    {
        // A file that cannot be opened gives an empty vector, so a missing output fails the
        // comparison with the expected data.
        std::ifstream in(p, std::ios::binary);
        return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    std::string m_dir;
};

TEST_F(DefCompilerToolTest, WritesTheCompiledData)
{
    const std::string xml = "<r a=\"b\"><core:object name=\"x\"/></r>";
    const std::string out = m_dir + "/out.bin";
    std::string printed;
    ASSERT_EQ(run(write("ok.xml", xml), out, printed), 0) << printed;
    EXPECT_EQ(printed, "");
    // `compileOk` passes another source name than the tool is given, so equal bytes also mean that
    // the name does not get into the data.
    EXPECT_EQ(bytes(out), compileOk(xml));
}

TEST_F(DefCompilerToolTest, StatsLineFollowsASuccess)
{
    const std::string xml = "<r><core:object name=\"x\" a=\"false\"/></r>";
    const std::string source = write("ok.xml", xml);
    const std::string out = m_dir + "/out.bin";
    std::string printed;
    ASSERT_EQ(run(source, out, printed, " --stats"), 0) << printed;
    std::vector<uint8_t> expected;
    std::string error;
    qeltools::DefinitionStats stats;
    ASSERT_TRUE(compileDefinition(xml, source, expected, error, &stats));
    EXPECT_EQ(printed, qeltools::formatStats(source, stats) + "\n");
    // The name "x" is not an attribute entry, which leaves a="false" as the single one, and it
    // counts as unset too.
    EXPECT_NE(printed.find("1 attribute entries (1 false or empty)"), std::string::npos) << printed;
    EXPECT_EQ(bytes(out), expected);
}

TEST_F(DefCompilerToolTest, FailureStopsWithMessageAndNoOutput)
{
    const std::string source = write("broken.xml", "<r>\n  <a>\n</r>\n");
    // The output exists before the run, so its absence afterwards shows that the failing tool
    // removed it and did not merely write nothing.
    const std::string out = write("stale.bin", "from an earlier build");
    std::string printed;
    EXPECT_EQ(run(source, out, printed), 1);
    EXPECT_EQ(printed.rfind(source + ":3: error: XML: mismatched tag", 0), 0u) << printed;
    EXPECT_FALSE(std::filesystem::exists(out)) << "a stale output must not be embedded";

    // Empties the first run's text, so that the search below cannot be satisfied by it.
    printed.clear();
    EXPECT_EQ(run(m_dir + "/missing.xml", out, printed), 1);
    EXPECT_NE(printed.find("missing.xml: error: cannot open"), std::string::npos) << printed;
}

// An include stands for the children of another file's document element, wherever it is; the
// tool lists what it read as the output's dependencies.
TEST_F(DefCompilerToolTest, IncludesSpliceChildrenAndBecomeDependencies)
{
    std::filesystem::create_directories(m_dir + "/sub dir");
    // deeper.xml is named without its folder and exists only beside this file, so an include must
    // be looked up from the file that holds it, not from main.xml. The document elements "any" and
    // "z" vanish, and their children take the include's place in order, ahead of f.
    write("sub dir/part.xml", "<any>\n  <c name=\"1\" k=\"v\"/>\n  <include file=\"deeper.xml\"/>\n</any>");
    write("sub dir/deeper.xml", "<z><d name=\"2\"/><e name=\"3\"/></z>");
    const std::string source = write(
        "main.xml", "<r><a name=\"x\"><include file=\"sub dir/part.xml\"/><f name=\"4\"/></a><b name=\"y\"/></r>");
    const std::string out = m_dir + "/out.bin", deps = m_dir + "/out.d";
    std::string printed;
    ASSERT_EQ(run(source, out, printed, " --depfile '" + deps + "'"), 0) << printed;
    EXPECT_EQ(bytes(out), compileOk("<r><a name=\"x\"><c name=\"1\" k=\"v\"/><d name=\"2\"/><e name=\"3\"/>"
                                    "<f name=\"4\"/></a><b name=\"y\"/></r>"));
    std::ifstream in(deps);
    const std::string listed((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The list is a make rule: the output, then the included files in the order they are met, with
    // spaces escaped by a backslash. The main source is not in it.
    EXPECT_EQ(listed, out + ": \\\n  " + m_dir + "/sub\\ dir/part.xml \\\n  " + m_dir + "/sub\\ dir/deeper.xml\n");
}

TEST_F(DefCompilerToolTest, FaultyIncludesNameTheirFileAndLine)
{
    write("self.xml", "<s>\n<include file=\"self.xml\"/></s>");
    write("attrs.xml", "<s a=\"1\"><x name=\"1\"/></s>");
    write("broken.xml", "<s>\n\n  <x name=\"1\">\n</s>");
    write("template.xml", "<s>\n  <template name=\"t\"/>\n</s>");
    const struct {
        const char* include;
        const char* where;  // after the directory
        const char* what;
    } cases[] = {
        {"<include file=\"none.xml\"/>", "/main.xml:2", "cannot read the included source"},
        {"<include/>", "/main.xml:2", "<include> takes one attribute"},
        {"<include file=\"attrs.xml\" more=\"1\"/>", "/main.xml:2", "<include> takes one attribute"},
        {"<include file=\"self.xml\"/>", "/self.xml:2", "includes itself"},
        {"<include file=\"attrs.xml\"/>", "/attrs.xml:1", "an included document element has no attributes"},
        {"<include file=\"broken.xml\"/>", "/broken.xml:4", "XML: mismatched tag"},
        {"<include file=\"template.xml\"/>", "/template.xml:2", "needs a base type key"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.include);
        const std::string source = write("main.xml", std::string("<r>\n") + c.include + "</r>");
        // Written again for each case, since the run before is expected to have removed it.
        const std::string out = write("stale.bin", "old");
        std::string printed;
        EXPECT_EQ(run(source, out, printed), 1);
        EXPECT_EQ(printed.rfind(m_dir + c.where + ": error: ", 0), 0u) << printed;
        EXPECT_NE(printed.find(c.what), std::string::npos) << printed;
        EXPECT_FALSE(std::filesystem::exists(out));
    }
}

}  // namespace
