// Plain value lists built from definitions: the empty item, manual items, capacity,
// separators, the child-text rules, and when "values-changed" fires.
#include <gtest/gtest.h>

#include "Core/CMemoryReader.h"
#include "UI/CValueList.h"
#include "UIParamTestSupport.h"

using namespace qel;
using namespace qeltest;

namespace {

// The fixture adds one object under the inherited root, and list() loads its definitions into that
// object. Lists built within one test are therefore kept side by side and need different names for
// findChild to tell them apart.
class ValueList : public CObjectFixture {
protected:
    void SetUp() override
    {
        CObjectFixture::SetUp();
        registerUIParamTestTypes();
        CObject* added = nullptr;
        // A fatal failure inside SetUp makes GoogleTest skip the test body, so the tests can use
        // ui without checking it for null.
        ASSERT_EQ(errorText(root->addChild(&added, "objtest:bridge", "ui", false)), "");
        ui = added;
        ASSERT_EQ(errorText(ui->init()), "");
    }
    // Compiles a definition with a single ui:value-list-manual object, loads it into ui and looks
    // the result up by name. The cast gives null when the object found has another type, so
    // callers check the result before using it.
    CValueList* list(const char* name, Attrs attrs, std::vector<DefNode> children = {})
    {
        const std::vector<uint8_t> bytes = DefinitionWriter::compile(
            DefNode::object("", "", {}, {DefNode::object("ui:value-list-manual", name, std::move(attrs), std::move(children))}));
        // The reader gets a bare pointer into bytes, so bytes has to outlive the load.
        CMemoryReader reader(bytes.data(), int32_t(bytes.size()));
        CCaptureConsole quiet;  // "content" children are plain objects, which the tree reports
        EXPECT_EQ(errorText(ui->loadXMLDataStream(&reader, "list.xml", false)), "");
        return dynamic_cast<CValueList*>(ui->findChild(name));
    }
    static DefNode content(const char* value) { return DefNode::object("content", "c", {{"value", value}}); }
    static std::vector<std::string> texts(const CStringArray& a)
    {
        std::vector<std::string> out;
        for (int i = 0; i < a.count(); ++i) out.push_back(str(a[i]));
        return out;
    }
    CObject* ui = nullptr;
};

TEST_F(ValueList, BuildsItsItemsFromItsChildren)
{
    // Labels hold the text before the last separator, entries the full text: "a;b;c" gives "a;b"
    // and "a;b;c". With capacity 2, the empty item plus a and b remain and c is dropped. In the
    // runs case, A, the break, B and the paragraph's own C join into "A[BR]BC"; the paragraph's
    // child D starts the next item, and the "other" child adds none.
    const struct {
        const char* name;
        Attrs attrs;
        std::vector<DefNode> children;
        std::vector<std::string> labels, entries;
        int fixed;
    } kCases[] = {
        {"empty item only", {{"add-empty-value", "true"}}, {}, {"---"}, {"---"}, 1},
        {"capacity leaves the fixed items out",
         {{"add-empty-value", "true"}, {"max-capacity", "2"}},
         {content("a"), DefNode::object("ui:textview-p", "p1"), content("b"), DefNode::object("ui:textview-p", "p2"),
          content("c")},
         {"---", "a", "b"},
         {"---", "a", "b"},
         1},
        {"separator cuts at the last one",
         {{"separator-char", ";"}},
         {content("Left;3"), DefNode::object("ui:textview-p", "p1"), content("a;b;c"),
          DefNode::object("ui:textview-p", "p2"), content("plain")},
         {"Left", "a;b", "plain"},
         {"Left;3", "a;b;c", "plain"},
         0},
        {"runs, line breaks and paragraphs",
         {},
         {content("A"), DefNode::object("ui:textview-br", "br"), content("B"),
          DefNode::object("ui:textview-p", "p", {{"content", "C"}}, {content("D")}), DefNode::object("other", "x")},
         {"A[BR]BC", "D"},
         {"A[BR]BC", "D"},
         0},
        {"manual items come twice on a plain list", {{"is-add-manual-items", "true"}}, {content("M")}, {"M", "M"}, {"M", "M"}, 1},
    };
    int n = 0;
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        // Lists of earlier cases stay under ui, so a repeated name could make findChild return the
        // wrong one.
        const std::string name = "list" + std::to_string(n++);
        CValueList* l = list(name.c_str(), c.attrs, c.children);
        ASSERT_NE(l, nullptr);
        EXPECT_EQ(texts(l->labels()), c.labels);
        EXPECT_EQ(texts(l->entries()), c.entries);
        EXPECT_EQ(l->fixedItemCount(), c.fixed);
    }
}

TEST_F(ValueList, AnnouncesOnlyRealChanges)
{
    CValueList* l = list("l", {{"separator-char", ";"}},
                         {content("Left;1"), DefNode::object("ui:textview-p", "p"), content("Right;2")});
    ASSERT_NE(l, nullptr);
    CObject* made = nullptr;
    ASSERT_EQ(errorText(ui->addChild(&made, "uiptest:event-log", "log", false)), "");
    ASSERT_EQ(errorText(made->init()), "");
    auto* log = static_cast<CEventLog*>(made);
    // Following starts after the list is built, so the log holds no event from the construction.
    log->follow(l, "values-changed");

    EXPECT_EQ(errorText(l->runEvent("update-values")), "");
    EXPECT_TRUE(log->take().empty()) << "the same items";
    // Only the value part of an entry changes: the labels stay, the event fires.
    ASSERT_EQ(errorText(l->childAt(2)->setAttr("value", "Right;3", true)), "");
    // The label cut from "Right;3" is still "Right", so a comparison of labels alone would miss
    // this change. The full entries have to be compared.
    EXPECT_EQ(errorText(l->runEvent("update-values")), "");
    EXPECT_EQ(log->take(), std::vector<std::string>{"values-changed"});
    EXPECT_EQ(texts(l->labels()), (std::vector<std::string>{"Left", "Right"}));

    // A new capacity takes effect at once, without "update-values". The log is not read between
    // the two calls, so the single event expected below covers both.
    ASSERT_EQ(errorText(l->setAttr("max-capacity", "1", true)), "");
    EXPECT_EQ(texts(l->entries()), std::vector<std::string>{"Left;1"});
    ASSERT_EQ(errorText(l->setAttr("max-capacity", "1", true)), "");
    EXPECT_EQ(log->take(), std::vector<std::string>{"values-changed"}) << "an unchanged capacity rebuilds nothing";

    CStringArray given;
    for (const char* t : {"x;1", "y", "z"}) given.addCStr(t);
    // Neither setting of the list applies to values given directly: "x;1" is not cut at the
    // separator, and three items stay although the capacity is 1.
    ASSERT_EQ(errorText(l->setValues(given)), "");
    EXPECT_EQ(texts(l->labels()), (std::vector<std::string>{"x;1", "y", "z"})) << "set as they are";
    EXPECT_EQ(texts(l->entries()), texts(l->labels()));
    EXPECT_EQ(log->take(), std::vector<std::string>{"values-changed"});
}

}  // namespace
