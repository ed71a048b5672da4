// The definition reader: the compiled format, the build order and states, templates borrowed
// and copied, the error records of every stage, and the checks that keep damaged data from
// being read out of bounds.
#include <gtest/gtest.h>

#include <cstdio>
#include <deque>
#include <string>
#include <vector>

#include "Core/CMemoryReader.h"
#include "Core/CMemoryReaderStatic.h"
#include "Core/CObjectTemplate.h"
#include "Core/CXMLData.h"
#include "CObjectTestSupport.h"
#include "DefinitionTestSupport.h"

using namespace qel;
using namespace qeltest;

namespace {

// Notes its lifecycle calls; handlers as CRecorder ("a", "b", "c", "fail").
class CBuildProbe : public CRecorder {
public:
    // The note is written before the base call, so the trace shows this stage as reached even if
    // the base returns an error. The three overrides follow this pattern, which lets a test
    // compare the exact order of the build stages.
    CError* init() override
    {
        note("init " + str(getShortName()));
        return CRecorder::init();
    }
    CError* initAttrs() override
    {
        note("initAttrs " + str(getShortName()));
        return CRecorder::initAttrs();
    }
    // The child count is read when the stage starts. "initChilds p with 2 children" therefore
    // proves that both children were already attached by the time their parent was told about
    // them.
    CError* initChilds() override
    {
        note("initChilds " + str(getShortName()) + " with " + std::to_string(childCount()) + " children");
        return CRecorder::initChilds();
    }
};

// Makes the probe creatable under the tag "deftest:probe", with the handlers of its base class.
// Definitions name classes by tag only, so this has to run before the first load that uses the
// tag.
void registerProbe()
{
    static std::once_flag once;
    // The fixture calls this before each test, while the registration is meant to happen once in
    // the process.
    std::call_once(once, [] {
        // Static, so the rows stay valid after the lambda returns. The call receives no length, so
        // the row with the empty tag marks the end.
        static const CCreatorTableEntry table[] = {
            {"deftest:probe", QEL_CREATOR(CBuildProbe), CRecorder::registerHandlers},
            {"", nullptr, nullptr},
        };
        // The expectation does not leave the lambda, so the release below it is reached on failure
        // as well as on success, where the pointer is null.
        CError* e = CClassInfo::registerCreators(table);
        EXPECT_EQ(e, nullptr);
        CError::release(e);
    });
}

// The example of the format description, byte for byte.
const std::vector<uint8_t> kExample73 = {
    0x05, 0x00, 0x00, 0x00, 0x2b, 0x00, 0x00, 0x00, 0x14, 0x00, 0x00, 0x00, 0x19, 0x00, 0x00, 0x00, 0x17, 0x00, 0x00,
    0x00, 0x25, 0x00, 0x00, 0x00, 0x15, 0x00, 0x00, 0x00,  // header and offsets
    0x00, 0x31, 0x00, 0x61, 0x00, 0x63, 0x6f, 0x72, 0x65, 0x3a, 0x6f, 0x62, 0x6a, 0x65, 0x63, 0x74, 0x00, 0x76, 0x61,
    0x6c, 0x75, 0x65, 0x00,  // pool
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x01, 0x00, 0x02, 0x00, 0x00, 0x01, 0x00, 0x03, 0x00, 0x04,
    0x00, 0x00, 0x00,  // token stream
};

// "name[tag]{attr=value,...}(children)", without the full names.
std::string dump(const CObject* o)
{
    // Works depth first and keeps the order of attributes and children, so two trees give equal
    // texts only if names, tags, values and order all agree.
    std::string s = str(o->getShortName()) + "[" + str(o->tag()) + "]{";
    for (auto& node : o->attrs()) {
        // The full name contains the path from the root and would differ between two equal trees
        // that hang under different targets.
        if (node.key == "full-name") continue;
        s += str(node.key) + "=" + str(node.value.getString()) + ",";
    }
    s += "}(";
    for (int i = 0; i < o->childCount(); ++i) s += dump(o->childAt(i)) + ";";
    return s + ")";
}

// Tells whether an error line is an origin in the object source and belongs to the object called
// `name`. An empty name stands for a line without an object name, as with the root.
bool isObjectLine(const std::string& line, const std::string& name)
{
    return isLocationLine(line, "Sources/Core/CObject", name);
}

// Gives each test an object tree in which definitions can contain templates, and loads definition
// bytes in either of two ways. The template builder is set through static calls on CObject and
// would outlast the test, so it is swapped in SetUp and put back in TearDown.
class CDefinitionFixture : public CObjectFixture {
protected:
    void SetUp() override
    {
        CObjectFixture::SetUp();
        registerProbe();
        // Must be read before the next line installs another builder, or TearDown would have
        // nothing to restore.
        m_previousBuilder = CObject::templateBuilder();
        CObjectTemplate::installBuilder();
    }
    void TearDown() override
    {
        // The base is torn down first, so the template builder stays installed until that is done
        // and only then gives way to the previous one.
        CObjectFixture::TearDown();
        CObject::setTemplateBuilder(m_previousBuilder);
    }

    // Embedded data lends itself to the tree and must outlive it: kept until the test ends.
    CError* load(CObject* target, const std::vector<uint8_t>& bytes, bool inPlace, bool init = true,
                 const char* name = "test.xml")
    {
        // Copies the bytes, so callers may pass a temporary. A deque does not move its elements
        // when it grows, so the reference and the data behind it stay valid through later loads of
        // the same test.
        const std::vector<uint8_t>& kept = m_kept.emplace_back(bytes);
        if (inPlace) {
            // This reader lets the tree point into `kept`. The reader itself ends with this block,
            // so what the tree borrows has to be the bytes and not the reader.
            CMemoryReaderStatic reader(kept.data(), int32_t(kept.size()));
            return target->loadXMLDataStream(&reader, name, init);
        }
        // Same bytes through the reader that takes the file's way: strings and template bodies are
        // copied, and the tree borrows nothing from `kept`.
        CMemoryReader reader(kept.data(), int32_t(kept.size()));
        return target->loadXMLDataStream(&reader, name, init);
    }

    // One entry per load, in load order, so index 0 holds the bytes of a test's first load. As a
    // member it is destroyed only after TearDown has run.
    std::deque<std::vector<uint8_t>> m_kept;

private:
    const CObject::CTemplateBuilder* m_previousBuilder = nullptr;
};

using DefNodes = std::vector<DefNode>;

}  // namespace

TEST_F(CDefinitionFixture, ExampleOf73BytesLoadsInPlaceAndFromACopy)
{
    // The 73 bytes are 8 of header (5 strings, a table of 43 bytes), 20 of offsets, 23 of pool and
    // 22 of tokens. Offsets count from byte 8: string 1 at 25 is "core:object", string 2 at 23 is
    // "a". An element holds u16 tag, u16 name, u8 kind, u16 attribute count, the name and value
    // pairs, and u16 child count. The outer element takes 9 bytes and "a" takes 13.
    const DefNode def = DefNode::object("", "", {}, {DefNode::object("core:object", "a", {{"value", "1"}})});
    // Most other tests take their data from this writer, so it is first held against bytes written
    // by hand. Otherwise a mistake shared by the writer and the reader could go unnoticed.
    ASSERT_EQ(DefinitionWriter::compile(def), kExample73) << "the test's writer follows the format";

    for (bool inPlace : {true, false}) {
        SCOPED_TRACE(inPlace ? "in place" : "copied");
        CObject* target = add(root, "core:object", inPlace ? "t1" : "t2");
        CCaptureConsole console;
        ASSERT_EQ(errorText(load(target, kExample73, inPlace, true, "Example.xml")), "");
        ASSERT_EQ(target->childCount(), 1);
        CObject* a = target->childAt(0);
        // The outer element has no name and stands for the target itself, so "a" hangs directly
        // below the target.
        EXPECT_EQ(str(a->getFullName()), str(target->getFullName()) + ".a");
        EXPECT_EQ(str(a->tag()), "core:object");
        EXPECT_EQ(str(a->getAttrString("value")), "1");
        EXPECT_EQ(a->state(), CObject::kBuilt);
        EXPECT_EQ(target->state(), CObject::kBuilt);
        // The load's timing line comes last (an unregistered key may log its creation first).
        ASSERT_FALSE(console.lines.empty());
        EXPECT_TRUE(isLoadTimeLine(console.lines.back(), "Example.xml", inPlace ? "t1" : "t2")) << console.lines.back();
    }
}

TEST_F(CDefinitionFixture, ElementsBuildInOrderAndSkipFalseAndEmptyValues)
{
    // Of the four attributes on "p", "c" is false and "fail" is empty, so only "a" and "b" are
    // set. Their handlers then run in reverse, "b" before "a". The child "g" checks that k1 is
    // finished with its whole subtree before k2 begins.
    const DefNode def = DefNode::object(
        "", "", {},
        {DefNode::object("deftest:probe", "p", {{"a", "1"}, {"c", "false"}, {"fail", ""}, {"b", "2"}},
                         {DefNode::object("deftest:probe", "k1", {{"a", "x"}}, {DefNode::object("deftest:probe", "g")}),
                          DefNode::object("deftest:probe", "k2", {{"b", "y"}})}),
         DefNode::object("core:object", "values",
                         {{"v-false", "false"}, {"v-empty", ""}, {"v-cap", "False"}, {"v-zero", "0"}, {"v-blank", " "}})});
    ASSERT_EQ(errorText(load(root, DefinitionWriter::compile(def), true)), "");
    // Attributes, init, initAttrs (handlers, last set first), children one by one, initChilds.
    EXPECT_EQ(takeTrace(), (std::vector<std::string>{
                               "init p", "initAttrs p", "p.b=2", "p.a=1",                                   //
                               "init k1", "initAttrs k1", "k1.a=x",                                         //
                               "init g", "initAttrs g", "initChilds g with 0 children",                     //
                               "initChilds k1 with 1 children",                                             //
                               "init k2", "initAttrs k2", "k2.b=y", "initChilds k2 with 0 children",        //
                               "initChilds p with 2 children"}));
    CObject* p = root->findObject("p");
    ASSERT_NE(p, nullptr);
    // Only the exact text "false" and the empty text are dropped. "False", "0" and a single blank
    // are ordinary values, as the checks on "values" show.
    EXPECT_EQ(p->findAttr("c"), nullptr);
    EXPECT_EQ(p->findAttr("fail"), nullptr) << "an empty value is never set, so its handler never runs";
    EXPECT_EQ(root->findObject("p.k1.g")->state(), CObject::kBuilt);

    CObject* values = root->findObject("values");
    for (const char* unset : {"v-false", "v-empty"}) EXPECT_EQ(values->findAttr(unset), nullptr) << unset;
    EXPECT_EQ(str(values->getAttrString("v-cap")), "False");
    EXPECT_EQ(str(values->getAttrString("v-zero")), "0");
    EXPECT_EQ(str(values->getAttrString("v-blank")), " ");
}

TEST_F(CDefinitionFixture, InitOffLeavesTheTargetAloneButBuildsItsChildren)
{
    // The attribute sits on the outer element, so it goes to the target, and the probe child shows
    // what is still built when the target's own stages are off.
    const std::vector<uint8_t> bytes =
        DefinitionWriter::compile(DefNode::object("", "", {{"a", "root-value"}}, {DefNode::object("deftest:probe", "c")}));
    for (bool init : {false, true}) {
        SCOPED_TRACE(init ? "init on" : "init off");
        CObject* probe = nullptr;
        // The last argument leaves the probe unbuilt, so the load alone decides whether its stages
        // run.
        ASSERT_EQ(root->addChild(&probe, "deftest:probe", init ? "on" : "off", false), nullptr);
        // Drops whatever creation has noted, so the comparison below sees the load only.
        takeTrace();
        ASSERT_EQ(errorText(load(probe, bytes, true, init)), "");
        std::vector<std::string> expected;
        // With init off none of these lines appear, not even the handler's: the attribute is
        // stored, but its handler does not run.
        if (init) expected = {"init on", "initAttrs on", "on.a=root-value"};
        for (const char* s : {"init c", "initAttrs c", "initChilds c with 0 children"}) expected.push_back(s);
        if (init) expected.push_back("initChilds on with 1 children");
        EXPECT_EQ(takeTrace(), expected);
        EXPECT_EQ(probe->state(), init ? CObject::kBuilt : CObject::kCreated);
        EXPECT_EQ(str(probe->getAttrString("a")), "root-value") << "the attributes are set either way";
    }
}

TEST_F(CDefinitionFixture, FileAndEmbeddedDataBuildTheSameTree)
{
    // Covers what could differ between the two ways: nested children, a text outside ASCII, two
    // siblings of one name and a template.
    const DefNode def = DefNode::object(
        "", "", {{"root-attr", "r"}},
        {DefNode::object("core:object", "x", {{"k", "v"}, {"wide", "\xE2\x82\xAC 1"}}, {DefNode::object("content", "text", {{"t", "T"}})}),
         DefNode::object("core:object", "x", {{"k", "second"}}), DefNode::templ("tpl", "core:object", {{"z", "1"}})});
    const std::vector<uint8_t> bytes = DefinitionWriter::compile(def);
    // This load must come first, because the checks on the borrowed body look into m_kept[0].
    CObject* fromResource = add(root, "core:object", "r");
    CObject* fromFile = add(root, "core:object", "f");
    ASSERT_EQ(errorText(load(fromResource, bytes, true)), "");
    ASSERT_EQ(errorText(load(fromFile, bytes, false)), "");
    // The dump starts with the target's name, "r" or "f". Dropping one character removes the one
    // intended difference, so both target names must stay one character long.
    EXPECT_EQ(dump(fromResource).substr(1), dump(fromFile).substr(1));
    // The second sibling called "x" is kept and gets a numbered name instead of replacing the
    // first.
    EXPECT_NE(fromFile->findChild("x#1"), nullptr);
    CString euro;
    euro.setUTF8("\xE2\x82\xAC 1", 5);
    // The length 5 counts bytes: three for the euro sign, one for the blank and one for the digit.
    EXPECT_EQ(fromFile->findChild("x")->getAttrString("wide"), euro);

    const CObjectTemplate* borrowed = CObjectTemplate::of(fromResource->findChild("tpl"));
    const CObjectTemplate* copied = CObjectTemplate::of(fromFile->findChild("tpl"));
    ASSERT_NE(borrowed, nullptr);
    ASSERT_NE(copied, nullptr);
    EXPECT_TRUE(borrowed->isBodyBorrowed());
    // Together with the next line this proves that the body pointer lies inside the kept bytes and
    // not in a copy of them.
    EXPECT_GE(borrowed->body(), m_kept[0].data());
    EXPECT_LT(borrowed->body(), m_kept[0].data() + m_kept[0].size());
    EXPECT_FALSE(copied->isBodyBorrowed());
    EXPECT_TRUE(copied->data()->isBorrowed() == false && borrowed->data()->isBorrowed());
}

TEST_F(CDefinitionFixture, TemplatesInstantiateThroughCreateChild)
{
    // A template with attributes, a plain child and a nested template; one at most 64 bytes.
    const DefNode win = DefNode::templ(
        "win", "deftest:probe", {{"a", "from-template"}, {"b", "B"}, {"c", "false"}},
        {DefNode::object("core:object", "inner", {{"x", "1"}}),
         DefNode::templ("nested", "core:object", {{"level", "nested"}},
                        {DefNode::object("core:object", "deep", {{"padding", std::string(80, 'p')}})})});
    const DefNode def = DefNode::object(
        "", "", {},
        {DefNode::object("core:object", "holder", {}, {win, DefNode::templ("small", "core:object", {{"s", "1"}})})});

    // Each pass uses its own target, so the templates of the first pass cannot be found from the
    // holder of the second.
    for (bool inPlace : {true, false}) {
        SCOPED_TRACE(inPlace ? "in place" : "copied");
        CObject* target = add(root, "core:object", inPlace ? "embedded" : "file");
        ASSERT_EQ(errorText(load(target, DefinitionWriter::compile(def), inPlace)), "");
        CObject* holder = target->findChild("holder");
        CObject* winObject = holder->findChild("win");
        ASSERT_NE(winObject, nullptr);
        // The template is an ordinary child of the holder and is also entered under its name for
        // createChild.
        EXPECT_EQ(holder->findTemplate("win"), winObject);
        EXPECT_EQ(winObject->state(), CObject::kBuilt);
        EXPECT_EQ(winObject->childCount(), 0) << "a template's children are built only in its instances";
        const CObjectTemplate* record = CObjectTemplate::of(winObject);
        ASSERT_NE(record, nullptr);
        EXPECT_EQ(str(record->baseKey()), "deftest:probe");
        // The two holders are "win" and "small". "nested" does not count yet, because it is still
        // unread data inside the body of "win".
        EXPECT_EQ(record->data()->refCount(), 2) << "each template holds the strings; the load let go";
        EXPECT_FALSE(record->isBodyInline());
        // Only a copied body can be kept inside the record. In place, even the short one is
        // borrowed from the data.
        EXPECT_EQ(CObjectTemplate::of(holder->findChild("small"))->isBodyInline(), !inPlace);

        // Clears the notes so that only the stages of the instance are compared below.
        takeTrace();
        CAttrMap creation;
        creation.setString("b", "from-creation");
        CBuildProbe* first = nullptr;
        // The creation attribute wins over the template's own: "b" is "B" in the template but
        // arrives as "from-creation", and its handler runs once. "a" comes from the template, and
        // "c" is dropped because it is false.
        ASSERT_EQ(errorText(holder->createChild(&first, "win", "w", true, &creation, nullptr)), "");
        EXPECT_EQ(takeTrace(), (std::vector<std::string>{"init w", "initAttrs w", "w.b=from-creation", "w.a=from-template",
                                                         "initChilds w with 2 children"}));
        EXPECT_EQ(str(first->tag()), "deftest:probe");
        EXPECT_EQ(first->findAttr("c"), nullptr);
        EXPECT_EQ(str(first->findObject(".inner")->getAttrString("x")), "1");
        EXPECT_EQ(first->findTemplate("nested"), first->findChild("nested")) << "the nested template is the instance's own";
        // Building "w" has created its own "nested" template, the third holder of the strings.
        EXPECT_EQ(record->data()->refCount(), 3);

        CBuildProbe* second = nullptr;
        ASSERT_EQ(errorText(holder->createChild(&second, "win", "w", true, nullptr, nullptr)), "");
        // "w" is already taken in the holder, so the name gets a number. Without creation
        // attributes "b" falls back to the template's value.
        EXPECT_EQ(str(second->getShortName()), "w#1");
        EXPECT_EQ(str(second->getAttrString("b")), "B");

        // The nested template outlives the template it came from: from a file its body was
        // copied, never pointed into the outer template's copy.
        winObject->release();
        EXPECT_FALSE(holder->hasTemplate("win"));
        CObject* made = nullptr;
        ASSERT_EQ(errorText(first->createChild(&made, "nested", "n", true, nullptr, nullptr)), "");
        EXPECT_EQ(str(made->getAttrString("level")), "nested");
        ASSERT_NE(made->findChild("deep"), nullptr);
        // The 80 characters live in the string table, not in the body. They are still readable
        // after the release of "win" because "nested" holds the strings itself.
        EXPECT_EQ(made->findChild("deep")->getAttrString("padding").length(), 80);
    }
}

TEST_F(CDefinitionFixture, LaterTemplateOfTheSameNameWins)
{
    // The two objects get different names, "dup" and "dup#1", but both are entered as templates
    // under "dup", where the later one takes the place.
    const DefNode def = DefNode::object("", "", {},
                                        {DefNode::templ("dup", "core:object", {{"v", "1"}}),
                                         DefNode::templ("dup", "core:object", {{"v", "2"}})});
    ASSERT_EQ(errorText(load(root, DefinitionWriter::compile(def), false)), "");
    CObject* later = root->findChild("dup#1");
    ASSERT_NE(later, nullptr);
    EXPECT_EQ(root->findTemplate("dup"), later);
    CObject* made = nullptr;
    ASSERT_EQ(root->createChild(&made, "dup", "m", true, nullptr, nullptr), nullptr);
    EXPECT_EQ(str(made->getAttrString("v")), "2");
    later->release();
    // Asks only that the released template is no longer found. It does not require that the
    // earlier one comes back.
    EXPECT_NE(root->findTemplate("dup"), later) << "a released template leaves no entry behind";
}

TEST_F(CDefinitionFixture, FailingAttributeHandlerReleasesOnlyItsChild)
{
    // "bad" sits between two siblings, so the test shows what stays from before the failure and
    // that nothing after it is built.
    const DefNode def = DefNode::object("", "", {},
                                        {DefNode::object("deftest:probe", "ok"),
                                         DefNode::object("deftest:probe", "bad", {{"fail", "boom"}},
                                                         {DefNode::object("core:object", "never-built")}),
                                         DefNode::object("deftest:probe", "never")});
    const std::vector<std::string> lines = errorLines(load(root, DefinitionWriter::compile(def), true));
    // The message and at least three origins are needed, or the indexes counted back from the end
    // would wrap below zero.
    ASSERT_GE(lines.size(), 4u);
    EXPECT_EQ(lines[0], "Handler failed for 'boom'.");
    // ... the object's own stages, then the reader's: after initAttrs (the child), after the
    // child's build (the root, which has no name) and after the build in the load.
    const size_t n = lines.size();
    EXPECT_TRUE(isObjectLine(lines[n - 3], "bad")) << lines[n - 3];
    EXPECT_TRUE(isObjectLine(lines[n - 2], "")) << lines[n - 2];
    EXPECT_TRUE(isObjectLine(lines[n - 1], "")) << lines[n - 1];
    // Siblings finished before the failure are not rolled back.
    EXPECT_NE(root->findChild("ok"), nullptr);
    EXPECT_EQ(root->findChild("bad"), nullptr);
    EXPECT_EQ(root->findChild("never"), nullptr);
    EXPECT_EQ(root->childCount(), 1);
}

TEST_F(CDefinitionFixture, MissingResourceAndTruncatedFile)
{
    CObject* target = add(root, "core:object", "target");
    const std::string missing = ::testing::TempDir() + "defs-missing-definition.xml";
    // A file left over from an earlier run would make the open succeed. The result is ignored,
    // since usually there is nothing to delete.
    std::remove(missing.c_str());
    std::vector<std::string> lines = errorLines(target->loadXMLData(missing.c_str(), true));
    ASSERT_GE(lines.size(), 2u);
    // Searching backwards from position 0 can match only at the start, so this is a prefix check
    // that leaves the rest of the line open.
    EXPECT_EQ(lines[0].rfind("Unable to open file '" + missing + "' for reading", 0), 0u) << lines[0];
    EXPECT_TRUE(isObjectLine(lines.back(), "target")) << lines.back();

    // A file cut inside its token stream, then one cut inside its string table.
    std::vector<uint8_t> bytes = kExample73;
    const std::string path = ::testing::TempDir() + "defs-truncated-definition.xml";
    // The child count of "a" fills bytes 71 and 72, so keeping 72 bytes leaves one of its two.
    // Keeping 30 leaves 22 bytes after the 8 of the header, where the table needs 43.
    for (size_t keep : {size_t(72), size_t(30)}) {
        SCOPED_TRACE(keep);
        FILE* f = std::fopen(path.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fwrite(bytes.data(), 1, keep, f);
        std::fclose(f);
        lines = errorLines(target->loadXMLData(path.c_str(), true));
        ASSERT_GE(lines.size(), 2u);
        if (keep == 72) {
            EXPECT_EQ(lines[0], "Definition data ends early (2 bytes needed, 1 left).");
            // Raised in child "a", passed by the target after the child's build and after the build.
            ASSERT_EQ(lines.size(), 4u);
            EXPECT_TRUE(isObjectLine(lines[1], "target.a")) << lines[1];
            EXPECT_TRUE(isObjectLine(lines[2], "target")) << lines[2];
            EXPECT_TRUE(isObjectLine(lines[3], "target")) << lines[3];
            // The target serves both passes, so a child left behind here would also carry over
            // into the next one.
            EXPECT_EQ(target->findChild("a"), nullptr) << "the child whose build failed is released";
        } else {
            EXPECT_EQ(lines[0].rfind("Unable to read from file '" + path + "' (required 43 bytes, read 22 bytes)", 0), 0u) << lines[0];
            EXPECT_TRUE(isObjectLine(lines[lines.size() - 2], "")) << "readXMLDataStream has no object";
            EXPECT_TRUE(isObjectLine(lines.back(), "target"));
        }
    }
    std::remove(path.c_str());
}

TEST_F(CDefinitionFixture, DamagedDataFailsInsteadOfReadingOutOfBounds)
{
    // Some messages follow from the layout. A table of 42 bytes cuts the terminator of "value",
    // which starts at 37 and ends at 42. An attribute count of 0x100 needs 256 pairs of 4 bytes,
    // 1024, with 6 bytes left after the count at 65. The root's child count of 0xFFFF fails only
    // when the second child is read: its first 4 bytes are missing.
    struct Case {
        const char* what;
        size_t at;  // byte to patch (little-endian value of `width` bytes)
        int width;
        uint32_t value;
        const char* message;  // expected prefix, for both ways of loading
    };
    // Offsets into the 73-byte example: N at 0, T at 4, offsets at 8, tokens at 51.
    const Case cases[] = {
        {"string count beyond the table", 0, 4, 0xFFFF, "A string table of 43 bytes cannot hold 65535 string offsets."},
        {"string offset beyond the table", 12, 4, 0x1000, "String 1 at offset 4096 lies outside the string table (43 bytes)."},
        {"last string without terminator", 4, 4, 42, "String 3 at offset 37 runs past the end of the string table."},
        {"attribute value index", 69, 2, 9, "String index 9 is out of range (5 strings)."},
        {"child tag index", 60, 2, 5, "String index 5 is out of range (5 strings)."},
        {"attribute count past the end", 65, 2, 0x100, "Definition data ends early (1024 bytes needed, 6 left)."},
        {"child count past the end", 58, 2, 0xFFFF, "Definition data ends early (4 bytes needed, 0 left)."},
        {"child count past the end in the child", 71, 2, 3, "Definition data ends early (4 bytes needed, 0 left)."},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> bytes = kExample73;
        // Writes the value low byte first: 0x1000 over four bytes at 12 becomes 00 10 00 00, the
        // offset of string 1.
        for (int i = 0; i < c.width; ++i) bytes[c.at + size_t(i)] = uint8_t(c.value >> (8 * i));
        for (bool inPlace : {true, false}) {
            SCOPED_TRACE(std::string(c.what) + (inPlace ? " (in place)" : " (copied)"));
            CObject* target = add(root, "core:object", "t");
            EXPECT_EQ(errorText(load(target, bytes, inPlace)), c.message);
            // Releasing the target frees the name "t" and removes what was built before the damage
            // was met.
            target->release();
        }
    }

    // A string table that claims more bytes than there are.
    std::vector<uint8_t> bytes = kExample73;
    // Byte 7 is the highest byte of the table size, which becomes far larger than the data. In
    // place the size is compared with the bytes at hand, while the copying way fails in the
    // reader, hence two messages.
    bytes[7] = 0x7F;
    EXPECT_EQ(errorText(load(root, bytes, true)), "The string table of 'test.xml' does not fit in its 73 bytes.");
    EXPECT_EQ(errorText(load(root, bytes, false)).rfind("Premature end of memory resource while reading", 0), 0u);

    // A template whose body runs past the end, and one whose body is itself a template.
    DefNode def = DefNode::object("", "", {}, {DefNode::templ("t", "core:object", {{"k", "v"}})});
    bytes = DefinitionWriter::compile(def);
    // The body takes 13 bytes: 4 for tag and name, 1 for the kind, 2 for the attribute count, 4
    // for the one pair and 2 for the child count. A change to the definition above shifts this
    // position, which the next line checks.
    const size_t bodyAt = bytes.size() - 13;  // the last bytes: u32 L = 13, then the body
    ASSERT_EQ(bytes[bodyAt - 4], 13);
    std::vector<uint8_t> longBody = bytes;
    longBody[bodyAt - 4] = 0x40;
    EXPECT_EQ(errorText(load(root, longBody, false)), "Definition data ends early (64 bytes needed, 13 left).");
    std::vector<uint8_t> templateBody = bytes;
    templateBody[bodyAt + 4] = 1;  // the body's element kind, after its u32 key
    // Loading succeeds, because a template's body is stored without being read. The wrong kind
    // shows up only when createChild builds an instance from it.
    ASSERT_EQ(errorText(load(root, templateBody, true)), "");
    CObject* made = nullptr;
    EXPECT_EQ(errorText(root->createChild(&made, "t", "m", true, nullptr, nullptr)), "A template body must hold an object element.");

    // Every cut of a valid definition fails cleanly.
    const std::vector<uint8_t> full = DefinitionWriter::compile(DefNode::object(
        "", "", {{"r", "1"}}, {DefNode::object("core:object", "x", {{"k", "v"}}), DefNode::templ("t", "core:object", {{"k", "v"}})}));
    // Goes through each length from 0 to one byte short of the whole. The last token is needed
    // too, so none of these cuts may load without an error.
    for (size_t keep = 0; keep < full.size(); ++keep) {
        const std::vector<uint8_t> cut(full.begin(), full.begin() + std::ptrdiff_t(keep));
        for (bool inPlace : {true, false}) {
            CObject* target = add(root, "core:object", "cut");
            EXPECT_NE(errorText(load(target, cut, inPlace)), "") << keep;
            target->release();
        }
    }
}

TEST_F(CDefinitionFixture, NestingBeyondTheLimitFails)
{
    // Builds `depth` nested objects from the innermost outwards and wraps them in the nameless
    // outer element. For depth 3 the definition has four levels, the target included.
    auto chain = [](int depth) {
        DefNode node = DefNode::object("core:object", "n");
        for (int i = 1; i < depth; ++i) node = DefNode::object("core:object", "n", {}, {node});
        return DefNode::object("", "", {}, {node});
    };
    const int limit = CObject::kMaxDefinitionDepth;
    // The target is the first level.
    ASSERT_EQ(errorText(load(add(root, "core:object", "ok"), DefinitionWriter::compile(chain(limit - 1)), true)), "");
    // One object more than in the load above, so the levels come to limit + 1, the smallest depth
    // that must be refused.
    const std::vector<std::string> lines = errorLines(load(add(root, "core:object", "deep"), DefinitionWriter::compile(chain(limit)), true));
    ASSERT_FALSE(lines.empty());
    // The first line is the message, and the origins of the levels passed on the way out follow
    // it, so only this line is compared.
    EXPECT_EQ(lines[0], "Definition elements nest deeper than " + std::to_string(limit) + " levels.");
}
