// Object tree: naming with indices, paths, full names, lifecycle, release, templates.
#include <gtest/gtest.h>

#include "CObjectTestSupport.h"
#include "Core/CAttrValue.h"
#include "Core/CMemPool.h"
#include "Core/CObject.h"

using namespace qel;
using namespace qeltest;

namespace {

// Pins down the rules of the object tree by building small trees and comparing names, pointers,
// error texts and traces with exact expectations. Most tests make their children with add(), which
// finishes them, while the lifecycle and logging tests call addChild() directly to see the steps
// in between. The template tests install a builder of their own, whose callbacks supply the base
// key, attributes and children that createChild() asks for. The shared root, the template builder
// and the trace are process-wide, so the fixtures save, restore or empty them around each test.
class CObjectTree : public CObjectFixture {};

// The names come in child order, so comparisons check the order as well as the names.
std::vector<std::string> childNames(CObject* o)
{
    std::vector<std::string> names;
    for (int i = 0; i < o->childCount(); ++i) names.push_back(str(o->childAt(i)->getShortName()));
    return names;
}

TEST_F(CObjectTree, IndexedNamesNeverReuseAFreedIndex)
{
    CObject* p = add(root, "core:object", "p");
    // A plain name takes the largest index of its base plus one, and a requested index that is
    // already taken does the same. The second 'x#5' becomes 'x#6' and 'x#0' becomes 'x#7'. Index 0
    // is written without a suffix, so 'y#0' reads 'y'; 'y#3' keeps its number and the next 'y'
    // gets 4.
    for (const char* n : {"x", "x", "x", "x#5", "x#5", "x#0", "y#0", "y#3", "y"}) add(p, "core:object", n);
    EXPECT_EQ(childNames(p), (std::vector<std::string>{"x", "x#1", "x#2", "x#5", "x#6", "x#7", "y", "y#3", "y#4"}));

    // Removing x#1 and adding 'x' again takes largest + 1, not the freed 1.
    p->findChild("x#1")->release();
    // The largest index still present is 7, so the new child gets 8.
    CObject* again = add(p, "core:object", "x");
    EXPECT_EQ(str(again->getFullName()), "p.x#8");
    EXPECT_EQ(p->findChild("x#1"), nullptr);

    // Removing the last index of a base frees the base: its next child is index 0 again.
    CObject* z = add(p, "core:object", "z");
    z->release();
    EXPECT_EQ(str(add(p, "core:object", "z")->getShortName()), "z");
}

// An attribute set while the pool refuses blocks (its entry, or a copy of a text too long to keep
// inline) is set whole or refused with an error, never left empty as if set.
TEST_F(CObjectTree, AnAttributeWithoutMemoryIsSetWholeOrRefused)
{
    CObject* o = add(root, "core:object", "o");
    const CString path("ui.main-window.c.spectrum.plot.popup-12.window-renderer");
    ASSERT_EQ(errorText(o->setAttr("kept", "earlier", true)), "");
    CAttrValue typed;
    typed.setText(path);
    // Both ways of setting go through the same checks: text passed directly, and text already held
    // in a typed value.
    const struct {
        const char* how;
        std::function<CError*(const char* name)> set;
    } setters[] = {
        {"text", [&](const char* name) { return o->setAttr(CString(name), path, true); }},
        {"typed text", [&](const char* name) { return o->setAttrValue(CString(name), typed, true); }},
    };
    // Two setters, two attributes and four failure settings make 16 rounds. 'kept' already has a
    // value and tests replacing; 'new-one' does not exist and tests adding an entry.
    for (const auto& setter : setters)
        for (const char* name : {"kept", "new-one"})
            for (uint64_t n = 1; n <= 4; ++n) {
                SCOPED_TRACE(std::string(setter.how) + ", attribute " + name + ", allocation " + std::to_string(n) + " failing");
                CMemPool::failEveryNthAllocation(n);
                CError* e = setter.set(name);
                // Failures are switched off before anything is read back, so the checks below do
                // not run short of memory themselves. The error was made while they were on, which
                // is why its text may be the shorter one.
                CMemPool::failEveryNthAllocation(0);
                const std::string now = str(o->getAttrString(name));
                // (The error's own words may find no memory either.)
                if (const std::string said = errorText(e); e)
                    EXPECT_TRUE(said == std::string("Out of memory for attribute '") + name + "'." || said == "Out of memory.")
                        << said;
                else
                    EXPECT_EQ(now, str(path)) << "set without a word, it must read as set";
                // Setting must work again after a refusal. This also puts 'kept' back to
                // 'earlier', and the erase below removes 'new-one', so each round starts from the
                // same state.
                ASSERT_EQ(errorText(o->setAttr(CString(name), CString("earlier"), true)), "");
                o->attrs().erase(CString("new-one"));
            }
}

TEST_F(CObjectTree, FindChildByIndex)
{
    CObject* p = add(root, "core:object", "p");
    CObject* x0 = add(p, "core:object", "x");
    add(p, "core:object", "x");
    CObject* x2 = add(p, "core:object", "x");
    // Leaves a gap between 2 and 7, so that a lookup by index can be told apart from one by
    // position.
    CObject* x7 = add(p, "core:object", "x#7");
    struct Case {
        const char* name;
        CObject* expected;
    } cases[] = {
        {"x", x0}, {"x#", x7}, {"x#2", x2}, {"x#0", x0}, {"x#y", nullptr}, {"x#3", nullptr}, {"w", nullptr}, {"w#", nullptr},
    };
    for (const Case& c : cases) EXPECT_EQ(p->findChild(c.name), c.expected) << c.name;
    // With index 0 gone, 'x' falls to 'x#1' although no child has the exact name 'x' any more.
    x0->release();
    EXPECT_EQ(p->findChild("x"), p->findChild("x#1")) << "smallest remaining index";
}

TEST_F(CObjectTree, FullNamesAndShortNames)
{
    CObject* a = add(root, "core:object", "a");
    CObject* b = add(a, "core:object", "b");
    CObject* b1 = add(a, "core:object", "b");
    EXPECT_EQ(str(root->getFullName()), "");
    EXPECT_EQ(str(a->getFullName()), "a");
    EXPECT_EQ(str(b->getFullName()), "a.b");
    EXPECT_EQ(str(b1->getFullName()), "a.b#1");
    EXPECT_EQ(str(b1->getShortName()), "b#1");
    EXPECT_TRUE(b->isDescendantOf("a"));
    // The root's full name is empty, so the empty name counts as an ancestor of the objects below
    // it.
    EXPECT_TRUE(b->isDescendantOf(""));
    // An object is not its own descendant; isSelfOrDescendantOf() is the check that includes it.
    EXPECT_FALSE(b->isDescendantOf("a.b"));
    EXPECT_TRUE(b->isSelfOrDescendantOf("a.b"));
    EXPECT_FALSE(b1->isDescendantOf("a.b")) << "'a.b#1' is a sibling of 'a.b', not below it";
    // A full name is a path from the root, usable from anywhere in the tree.
    for (CObject* o : {a, b, b1}) EXPECT_EQ(b1->findObject(o->getFullName()), o);
}

TEST_F(CObjectTree, PathResolution)
{
    // The main tree is a with children b and d, c below b, and e beside a. The shared tree holds
    // audio with modOutput below it.
    CObject* a = add(root, "core:object", "a");
    CObject* b = add(a, "core:object", "b");
    CObject* c = add(b, "core:object", "c");
    CObject* d = add(a, "core:object", "d");
    CObject* e = add(root, "core:object", "e");
    CObject* audio = add(shared, "core:object", "audio");
    CObject* mod = add(audio, "core:object", "modOutput");

    struct Case {
        CObject* from;
        const char* path;
        CObject* expected;
    } cases[] = {
        {b, "", nullptr},
        {b, ".", b},
        {b, ".c", c},
        {b, "^", a},
        {b, "^^", root},
        {b, "^^^", nullptr},
        {root, "^", nullptr},
        {b, "^.d", d},
        {b, "^d", d},
        {b, "^^.e", e},
        {b, "^^e", e},
        {b, ".x^", a},  // text before a '^' is dropped
        {b, "a.b.c", c},
        {b, "/a.b", b},
        {c, "a..b", b},
        {c, ".^^.d", d},
        {root, "a.missing", nullptr},
        {root, "a.b.c.nothing", nullptr},
        {b, "shared::audio.modOutput", mod},
        {b, "shared::audio", audio},
        {b, "shared::", shared},
        {b, "shared::missing", nullptr},
    };
    for (const Case& k : cases)
        EXPECT_EQ(k.from->findObject(k.path), k.expected) << str(k.from->getFullName()) << " : '" << k.path << "'";

    // Without a shared root the 'shared::' prefix leads nowhere: the lookup gives null and the
    // name comes out empty, with no fallback to the object's own tree.
    CObject::setSharedRoot(nullptr);
    EXPECT_EQ(b->findObject("shared::audio"), nullptr);
    EXPECT_EQ(str(b->resolveFullName("shared::audio")), "");
    CObject::setSharedRoot(shared);
}

TEST_F(CObjectTree, ResolveFullNameGivesTextEvenWithoutObject)
{
    CObject* a = add(root, "core:object", "a");
    CObject* b = add(a, "core:object", "b");
    add(shared, "core:object", "audio");
    struct Case {
        CObject* from;
        const char* path;
        const char* expected;
    } cases[] = {
        {root, "missing", ".missing"},
        {root, "a", "a"},
        {root, "a.missing.b", "a.missing.b"},
        {root, "a.b", "a.b"},
        {root, "a.b.", "a.b"},
        {root, "", ""},
        {b, ".", "a.b"},
        {b, ".zz", "a.b.zz"},
        {b, "^", "a"},
        {b, "^^", ""},
        {b, "^^^", ""},
        {b, "^.q", "a.q"},
        {b, "^q", "a.q"},
        {b, "x/a.b", "a.b"},  // '/' anywhere restarts at the root
        {b, "/a", "a"},
        {b, "a/", ""},
        {b, "shared::audio.x", "audio.x"},
        {b, "shared::audio", "audio"},
    };
    for (const Case& k : cases)
        EXPECT_EQ(str(k.from->resolveFullName(k.path)), k.expected) << str(k.from->getFullName()) << " : '" << k.path << "'";
    EXPECT_EQ(str(b->getFullNameOf("^")), "a");
    // Unlike resolveFullName(), which gives 'a.q' for this path, getFullNameOf() gives empty text
    // when there is no such object.
    EXPECT_EQ(str(b->getFullNameOf("^.q")), "");
}

TEST_F(CObjectTree, ReleaseUninitialisesParentFirstAndChildrenLastFirst)
{
    const int liveBefore = CCounted::s_live;
    CObject* p = add(root, "objtest:counted", "p");
    add(p, "objtest:counted", "c1");
    CObject* c2 = add(p, "objtest:counted", "c2");
    add(c2, "objtest:counted", "g");
    add(p, "objtest:counted", "c3");
    add(root, "objtest:counted", "keep");
    // Counts p, c1, c2, g, c3 and keep.
    EXPECT_EQ(CCounted::s_live - liveBefore, 6);
    // Empties the trace so that the next comparison sees only what the release writes.
    takeTrace();

    p->release();
    // The order is depth first from the last child: c3, then c2 with its child g, then c1.
    // Children may therefore rely on nothing their parent has already given up in uninit().
    EXPECT_EQ(takeTrace(), (std::vector<std::string>{"uninit p", "uninit c3", "uninit c2", "uninit g", "uninit c1"}));
    EXPECT_EQ(CCounted::s_live - liveBefore, 1);
    EXPECT_EQ(root->findChild("p"), nullptr);
    EXPECT_EQ(childNames(root), (std::vector<std::string>{"keep"}));

    // The root takes the rest (and its registry) with it.
    root->release();
    // Tells TearDown() that the root is already gone.
    root = nullptr;
    EXPECT_EQ(CCounted::s_live, liveBefore);
}

TEST_F(CObjectTree, LifecycleStatesAndReadOnlyWithoutSharedRoot)
{
    CObject* child = nullptr;
    // addChild() alone leaves the child in its first state; the three init steps must follow in
    // this order, each moving the state on by one.
    ASSERT_EQ(root->addChild(&child, "core:object", "s", false), nullptr);
    EXPECT_EQ(child->state(), CObject::kCreated);
    ASSERT_EQ(child->init(), nullptr);
    EXPECT_EQ(child->state(), CObject::kInitDone);
    ASSERT_EQ(child->initAttrs(), nullptr);
    EXPECT_EQ(child->state(), CObject::kAttrsDone);
    ASSERT_EQ(child->initChilds(), nullptr);
    EXPECT_EQ(child->state(), CObject::kChildsDone);
    EXPECT_FALSE(child->isReadOnly());

    // A tree finished before the shared root exists is frozen.
    CObject::setSharedRoot(nullptr);
    CObject* frozen = add(root, "core:object", "frozen");
    // Restoring the shared root does not thaw the object, since its read-only state was fixed when
    // its children were finished.
    CObject::setSharedRoot(shared);
    ASSERT_TRUE(frozen->isReadOnly());
    CObject* out = nullptr;
    EXPECT_EQ(errorText(frozen->addChild(&out, "core:object", "x", false)), "Error adding child to read-only object.");
    EXPECT_EQ(out, nullptr);
    // Returns no error even though nothing is stored, so callers cannot learn from the result that
    // the object is frozen. Adding a child, in contrast, is refused with an error.
    EXPECT_EQ(frozen->setAttr("w", "1", true), nullptr);
    EXPECT_EQ(frozen->findAttr("w"), nullptr) << "setting attributes is ignored";
}

TEST_F(CObjectTree, UnregisteredTagMakesPlainObjectAndLogs)
{
    CObject* a = add(root, "core:object", "a");
    CCaptureConsole console;
    CObject* out = nullptr;
    ASSERT_EQ(a->addChild(&out, "objtest:nope", "n", false), nullptr);
    // Compares the exact class, because a dynamic_cast would accept a derived class too.
    EXPECT_EQ(typeid(*out), typeid(CObject));
    EXPECT_EQ(str(out->tag()), "objtest:nope");
    ASSERT_EQ(root->addChild(&out, "objtest:nope", "m", false), nullptr);
    ASSERT_EQ(a->addChild(&out, "template", "t", false), nullptr);
    ASSERT_EQ(a->addChild(&out, "content", "c", false), nullptr);
    // Only the two unknown tags are logged, not 'template' or 'content'. The text after '//' is
    // the parent's full name and is left out for the root, whose name is empty.
    EXPECT_EQ(console.lines, (std::vector<std::string>{"Creating CObject 'n' (tag 'objtest:nope') // a",
                                                       "Creating CObject 'm' (tag 'objtest:nope')"}));
    // A registered key makes its class.
    ASSERT_EQ(a->addChild(&out, "objtest:recorder", "r", false), nullptr);
    EXPECT_NE(dynamic_cast<CRecorder*>(out), nullptr);
    EXPECT_EQ(console.lines.size(), 2u);
}

// Template records for the stand-in definition reader below: a base type key and the
// attribute and child the template gives.
class CFakeTemplate : public CCheckedObject {
public:
    explicit CFakeTemplate(const char* key) : baseKey(key) {}
    CString baseKey;
};

// The callbacks give, in order, the base key, the attributes and the children. The first casts the
// record without a check, so a template used with this builder must carry a CFakeTemplate, as
// makeTemplate() arranges. The key is returned by reference and lives as long as the record.
const CObject::CTemplateBuilder kFakeBuilder = {
    [](const CObject* t) -> const CString& { return static_cast<CFakeTemplate*>(t->templateRecord())->baseKey; },
    [](CObject* o, const CObject* t) -> CError* {
        note("template attrs of " + str(t->getShortName()));
        // With false the handler does not run at once, so a creation attribute can still replace
        // the value before a handler sees it.
        if (CError* e = o->setAttr("a", "from-template", false)) return e;
        return o->setAttr("b", "from-template", false);
    },
    [](CObject* o, const CObject* t) -> CError* {
        note("template childs of " + str(t->getShortName()));
        CObject* child = nullptr;
        return o->addChild(&child, "content", "inner", false);
    },
};

class CObjectTemplates : public CObjectFixture {
protected:
    void SetUp() override
    {
        // The base fixture goes first on the way in and last on the way out, so this builder is in
        // place only while the test's own trees exist.
        CObjectFixture::SetUp();
        m_previous = CObject::templateBuilder();
        CObject::setTemplateBuilder(&kFakeBuilder);
    }
    void TearDown() override
    {
        CObject::setTemplateBuilder(m_previous);
        CObjectFixture::TearDown();
    }
    CObject* makeTemplate(CObject* owner, const char* name, const char* baseKey)
    {
        CObject* t = add(owner, "template", name);
        // The record is attached before the template is entered under its name, so a template
        // found by name already has one.
        t->setTemplateRecord(new CFakeTemplate(baseKey));
        owner->addTemplate(name, t);
        return t;
    }

private:
    const CObject::CTemplateBuilder* m_previous = nullptr;
};

TEST_F(CObjectTemplates, CreateChildFromTemplate)
{
    CObject* a = add(root, "core:object", "a");
    CObject* b = add(a, "core:object", "b");
    CObject* tpl = makeTemplate(a, "win", "objtest:recorder");
    makeTemplate(shared, "shared-win", "objtest:recorder");
    // The search climbs from b to its parent a, and reaches the shared root's templates as well.
    EXPECT_TRUE(b->hasTemplate("win"));
    EXPECT_TRUE(b->hasTemplate("shared-win"));
    EXPECT_FALSE(root->hasTemplate("win")) << "templates are found upwards only";
    takeTrace();

    CAttrMap creation;
    creation.setString("b", "from-creation");
    CRecorder* inst = nullptr;
    ASSERT_EQ(b->createChild(&inst, "win", "inst", true, &creation, nullptr), nullptr);
    ASSERT_NE(inst, nullptr);
    EXPECT_EQ(inst->templateSource(), tpl);
    // The instance is tagged with the template's base key and not with the name it was created
    // from; templateSource() keeps the link to the template.
    EXPECT_EQ(str(inst->tag()), "objtest:recorder");
    EXPECT_EQ(inst->state(), CObject::kChildsDone);
    EXPECT_EQ(str(inst->getAttrString("a")), "from-template");
    EXPECT_EQ(str(inst->getAttrString("b")), "from-creation") << "creation attributes override the template's";
    // No handler sees b's template value: the creation attribute replaced it before the handlers
    // ran, so 'b' appears once in the trace.
    ASSERT_NE(inst->findChild("inner"), nullptr);
    // Handlers run once each, last queued first, before the template's children are built.
    EXPECT_EQ(takeTrace(), (std::vector<std::string>{"template attrs of win", "inst.b=from-creation", "inst.a=from-template",
                                                     "template childs of win"}));

    CRecorder* fromShared = nullptr;
    ASSERT_EQ(b->createChild(&fromShared, "shared-win", "s", true, nullptr, nullptr), nullptr);
    EXPECT_NE(fromShared->findChild("inner"), nullptr);
}

TEST_F(CObjectTemplates, CreateChildFailures)
{
    CObject* a = add(root, "core:object", "a");
    makeTemplate(a, "plain", "objtest:not-registered");
    makeTemplate(a, "content-only", "content");

    CRecorder* r = nullptr;
    EXPECT_EQ(errorText(a->createChild(&r, "nowhere", "x", true, nullptr, nullptr)), "Run-time template 'nowhere' does not exist.");

    // A class other than the one asked for: released, out cleared.
    const int liveBefore = CCounted::s_live;
    // A non-null start value, so that the null check below proves createChild() cleared the
    // pointer. It is never dereferenced.
    CCounted* counted = reinterpret_cast<CCounted*>(1);
    // The key makes a CRecorder while the caller asks for a CCounted.
    EXPECT_EQ(errorText(a->createChild(&counted, "objtest:recorder", "wrong", false, nullptr, nullptr)),
              "Object of invalid class created (child tag 'objtest:recorder', child name 'wrong').");
    EXPECT_EQ(counted, nullptr);
    EXPECT_EQ(a->findChild("wrong"), nullptr);
    EXPECT_EQ(CCounted::s_live, liveBefore);

    // An unregistered base key makes a plain object tagged with the template name.
    CCaptureConsole console;
    CObject* plain = nullptr;
    ASSERT_EQ(a->createChild(&plain, "plain", "p", true, nullptr, nullptr), nullptr);
    EXPECT_EQ(typeid(*plain), typeid(CObject));
    // The log line names the missing base key, whereas the object's tag is the template's name.
    EXPECT_EQ(str(plain->tag()), "plain");
    EXPECT_NE(plain->findChild("inner"), nullptr);
    // The base key 'content' makes a plain object without a log line, so the list below still has
    // one entry.
    ASSERT_EQ(a->createChild(&plain, "content-only", "q", true, nullptr, nullptr), nullptr);
    EXPECT_EQ(console.lines, (std::vector<std::string>{"Creating CObject 'p' (tag 'objtest:not-registered') // a"}));

    // Releasing a template object drops it from its owner's templates.
    a->findChild("plain")->release();
    EXPECT_FALSE(a->hasTemplate("plain"));
}

TEST_F(CObjectTree, TypedLookups)
{
    CObject* a = add(root, "core:object", "a");
    CRecorder* r = add<CRecorder>(a, "objtest:recorder", "r");
    // The attribute values are paths resolved from a, so '.r' means its child r.
    ASSERT_EQ(a->setAttr("target", ".r", true), nullptr);
    ASSERT_EQ(a->setAttr("bad", ".nothing", true), nullptr);

    CRecorder* found = nullptr;
    ASSERT_EQ(a->findObjectChecked(&found, ".r"), nullptr);
    EXPECT_EQ(found, r);
    // Messages quote the path as given and then the full name it resolves to, even when no object
    // is there.
    EXPECT_EQ(errorText(a->findObjectChecked(&found, ".q")), "Unable to find object '.q' ('a.q')");
    CCounted* counted = nullptr;
    EXPECT_EQ(errorText(a->findObjectChecked(&counted, ".r")), "Incompatible type of object '.r' ('a.r')");

    found = nullptr;
    ASSERT_EQ(a->findObjectByAttr(&found, "target", true), nullptr);
    EXPECT_EQ(found, r);
    EXPECT_EQ(errorText(a->findObjectByAttr(&counted, "target", true)),
              "Name attribute 'target' refers to object '.r' ('a.r') of incompatible type.");
    // The last argument only decides whether an empty name is an error. A name that is given but
    // leads nowhere is refused even with false.
    EXPECT_EQ(errorText(a->findObjectByAttr(&found, "bad", false)),
              "Name attribute 'bad' refers to a non-existent object '.nothing' ('a.nothing')");
    EXPECT_EQ(errorText(a->findObjectByAttr(&found, "absent", true)), "Object name attribute 'absent' cannot be empty.");
    // Set to a real object first, to show that an absent optional attribute clears the result and
    // is not merely ignored.
    found = r;
    EXPECT_EQ(a->findObjectByAttr(&found, "absent", false), nullptr);
    EXPECT_EQ(found, nullptr);
}

TEST_F(CObjectTree, RootsAndListenerIds)
{
    CObject* a = add(root, "core:object", "a");
    CObject* b = add(a, "core:object", "b");
    // Ids are handed out per tree in order of creation, beginning with the root at 0.
    EXPECT_EQ(root->listenerId(), 0);
    EXPECT_EQ(a->listenerId(), 1);
    EXPECT_EQ(b->listenerId(), 2);
    EXPECT_EQ(b->root(), root);
    EXPECT_EQ(b->getTreeId(), root->getTreeId());
    EXPECT_EQ(CListenerRegistry::findTree(root->getTreeId()), root->listenerRegistry());
    CObject* s = add(shared, "core:object", "s");
    EXPECT_EQ(s->listenerId(), -1) << "the shared tree has no registry";
    EXPECT_EQ(s->getTreeId(), -1);

    CObject* other = new CObject();
    other->initAsRoot(new CListenerRegistry());
    // No other registry is made between the two roots, so the tree ids are neighbours.
    EXPECT_EQ(other->getTreeId(), root->getTreeId() + 1);
    // Read before the release, because the object cannot be asked afterwards.
    const int32_t id = other->getTreeId();
    other->release();
    EXPECT_EQ(CListenerRegistry::findTree(id), nullptr) << "releasing a root frees its registry";
}

}  // namespace
