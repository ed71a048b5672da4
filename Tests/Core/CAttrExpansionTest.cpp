// Object attributes: brace references, live bindings, schemes, handler queue, cycles.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "CObjectTestSupport.h"
#include "Core/CObject.h"

using namespace qel;
using namespace qeltest;

namespace {

class CAttrObject : public CObjectFixture {
protected:
    void SetUp() override
    {
        CObjectFixture::SetUp();
        p = add(root, "core:object", "p");
        o = add<CRecorder>(p, "objtest:recorder", "o");
        src = add(p, "core:object", "src");
        ASSERT_EQ(p->setAttr("w", "10", true), nullptr);
        ASSERT_EQ(p->setAttr("width", "100", true), nullptr);
        ASSERT_EQ(src->setAttr("val", "5", true), nullptr);
        ASSERT_EQ(src->setAttr("width", "7", true), nullptr);
        ASSERT_EQ(o->setAttr("y", "1", true), nullptr);
        ASSERT_EQ(o->setAttr("x1", "X", true), nullptr);
        ASSERT_EQ(shared->setAttr("skin", "dark", true), nullptr);
        takeTrace();
    }
    std::string set(CObject* obj, const char* name, const char* text)
    {
        CError* e = obj->setAttr(name, text, true);
        EXPECT_EQ(e, nullptr) << errorText(e);
        return str(obj->getAttrString(name));
    }
    CObject* p = nullptr;
    CRecorder* o = nullptr;
    CObject* src = nullptr;
};

TEST_F(CAttrObject, BraceExpansion)
{
    struct Case {
        const char* attr;
        const char* text;
        const char* expected;
    } cases[] = {
        {"t", "abc{x?def}", "abcdef"},
        {"t", "{x}", ""},
        {"t", "pre{x}post", "prepost"},
        {"t", "a{", "a{"},
        {"t", "{a} {", "{a} {"},
        {"t", "}{w}", "}10"},
        {"t", "{w}", "10"},             // nearest owner
        {"t", "{@w}", ""},              // this object only
        {"t", "{@w?none}", "none"},
        {"t", "{@y}", "1"},
        {"t", "{x{y}}", "X"},           // innermost first: {y} -> 1, then {x1}
        {"t", "{y}{w}-{y}", "110-1"},
        {"n", "1{y}", "11"},
        {"t", "{/p.src val}", "5"},
        {"val", "{/.^.src}", "5"},      // no attribute after the path: the attribute being set
        {"t", "{/p.nothing val?dflt}", "dflt"},
        {"t", "{/p.src nothing?dflt}", "dflt"},
        {"t", "{/p.src w}", "10"},      // not restricted: src's owners answer too
        {"t", "{@/p.src w?own}", "own"},
        {"t", "{/shared:: skin}", "dark"},
        {"q", "{?inherited}", "inherited"},
    };
    for (const Case& c : cases) EXPECT_EQ(set(o, c.attr, c.text), c.expected) << c.text;
    EXPECT_EQ(o->findAttr("n")->type(), CAttrValue::kInt) << "an expanded '11' is narrowed like any text";

    // '{}' inherits the attribute of the same name: the object's own earlier value, else the
    // nearest owner's.
    EXPECT_EQ(set(o, "width", "{}"), "100");
    EXPECT_EQ(set(o, "width", "{}+1"), "100+1");
    EXPECT_EQ(set(o, "width", "{?5}"), "100+1");
    EXPECT_EQ(set(o, "fresh", "{?5}"), "5");
    EXPECT_EQ(o->getAttrInt("fresh"), 5);

    // setAttrValue expands text values; a value without references is copied as it is.
    CAttrValue v;
    v.setText("{w}");
    ASSERT_EQ(o->setAttrValue("tv", v, true), nullptr);
    EXPECT_EQ(o->findAttr("tv")->type(), CAttrValue::kInt);
    EXPECT_EQ(o->getAttrInt("tv"), 10);
    v.setText("12");
    ASSERT_EQ(o->setAttrValue("tv", v, true), nullptr);
    EXPECT_EQ(o->findAttr("tv")->type(), CAttrValue::kText) << "copied, not narrowed";
}

TEST_F(CAttrObject, TypedSettersAndReaders)
{
    ASSERT_EQ(o->setAttrInt("i", 42), nullptr);
    ASSERT_EQ(o->setAttrDouble("d", 0.25), nullptr);
    int anchor = 0;
    ASSERT_EQ(o->setAttrPtr("ptr", &anchor), nullptr);
    EXPECT_EQ(o->getAttrInt("i"), 42);
    EXPECT_EQ(str(o->getAttrString("i")), "42");
    EXPECT_DOUBLE_EQ(o->getAttrDouble("d"), 0.25);
    EXPECT_EQ(str(o->getAttrString("d")), "0.2500");
    EXPECT_EQ(o->findAttr("ptr")->getPtr(), &anchor);
    EXPECT_EQ(str(o->getAttrString("ptr")), "");
    EXPECT_FALSE(o->getAttrBool("absent"));
    EXPECT_EQ(o->getAttrInt("absent"), 0);
    EXPECT_EQ(&o->getAttrString("absent"), &CString::empty());
    ASSERT_EQ(o->setAttr("", "x", true), nullptr);
    EXPECT_EQ(o->findAttr(""), nullptr) << "an empty name is ignored";
    ASSERT_EQ(o->setAttr("e", "", true), nullptr);
    EXPECT_EQ(o->findAttr("e")->type(), CAttrValue::kEmpty);
}

TEST_F(CAttrObject, QueuedHandlersRunLastSetFirst)
{
    ASSERT_EQ(o->setAttr("a", "1", false), nullptr);
    ASSERT_EQ(o->setAttr("b", "2", false), nullptr);
    ASSERT_EQ(o->setAttr("c", "3", false), nullptr);
    ASSERT_EQ(o->setAttr("a", "4", false), nullptr);  // already queued: stays once, in its place
    EXPECT_TRUE(takeTrace().empty()) << "nothing runs before initAttrs";
    ASSERT_EQ(o->initAttrs(), nullptr);
    EXPECT_EQ(takeTrace(), (std::vector<std::string>{"o.c=3", "o.b=2", "o.a=4"}));

    // Later settings run at once.
    ASSERT_EQ(o->setAttr("b", "5", true), nullptr);
    EXPECT_EQ(takeTrace(), (std::vector<std::string>{"o.b=5"}));

    // setAttrs visits its map in name order, so handlers run in reverse name order.
    CAttrMap m;
    m.setString("c", "c1");
    m.setString("a", "a1");
    m.setString("b", "b1");
    m.setString("unhandled", "u");
    ASSERT_EQ(o->setAttrs(m, true), nullptr);
    EXPECT_EQ(takeTrace(), (std::vector<std::string>{"o.c=c1", "o.b=b1", "o.a=a1"}));
    EXPECT_EQ(str(o->getAttrString("unhandled")), "u");
}

TEST_F(CAttrObject, HandlerErrorStopsTheQueueAndLeavesTheRestRequeueable)
{
    ASSERT_EQ(o->setAttr("a", "1", false), nullptr);
    ASSERT_EQ(o->setAttr("fail", "bad", false), nullptr);
    ASSERT_EQ(o->setAttr("c", "3", false), nullptr);
    EXPECT_EQ(errorText(o->applyPendingAttrs()), "Handler failed for 'bad'.");
    EXPECT_EQ(takeTrace(), (std::vector<std::string>{"o.c=3", "o.fail=bad"}));
    EXPECT_FALSE(o->findAttr("a")->isQueued());
    EXPECT_EQ(o->applyPendingAttrs(), nullptr);
    EXPECT_TRUE(takeTrace().empty()) << "a left the queue";
    ASSERT_EQ(o->setAttr("a", "2", false), nullptr);
    EXPECT_EQ(o->applyPendingAttrs(), nullptr);
    EXPECT_EQ(takeTrace(), (std::vector<std::string>{"o.a=2"}));

    // An immediate handler error comes back from the setter with location lines.
    CError* e = o->setAttr("fail", "now", true);
    ASSERT_NE(e, nullptr);
    EXPECT_GE(e->lines().count(), 3);
    EXPECT_EQ(errorText(e), "Handler failed for 'now'.");
}

TEST_F(CAttrObject, LiveBindingsFollowTheSource)
{
    CRecorder* t = add<CRecorder>(p, "objtest:recorder", "t");
    CRecorder* t2 = add<CRecorder>(p, "objtest:recorder", "t2");
    takeTrace();
    EXPECT_EQ(set(t, "a", "{*src val}"), "5");
    EXPECT_EQ(set(t2, "b", "{*t a?ignored}"), "5") << "bindings chain; the default is not used";
    takeTrace();

    ASSERT_EQ(src->setAttr("val", "7", true), nullptr);
    EXPECT_EQ(t->getAttrInt("a"), 7);
    EXPECT_EQ(t2->getAttrInt("b"), 7);
    EXPECT_EQ(takeTrace(), (std::vector<std::string>{"t.a=7", "t2.b=7"})) << "target handlers run at once";
    ASSERT_EQ(src->setAttr("width", "8", true), nullptr);
    EXPECT_EQ(str(t->getAttrString("a")), "7") << "only the bound attribute travels";

    // No binding: fewer than two words, the object itself, a missing source.
    EXPECT_EQ(set(t, "c", "{*src}"), "");
    EXPECT_EQ(set(t, "c", "{*t a}"), "");
    EXPECT_EQ(set(t, "c", "{*nowhere a}"), "");
    ASSERT_EQ(t->setAttr("a", "own", true), nullptr);
    takeTrace();
    ASSERT_EQ(t->setAttr("a", "own2", true), nullptr);
    EXPECT_EQ(takeTrace(), (std::vector<std::string>{"t.a=own2", "t2.b=own2"}));

    // Releasing a target removes its bindings from the source.
    t2->release();
    ASSERT_EQ(t->setAttr("a", "after", true), nullptr);
    EXPECT_EQ(takeTrace(), (std::vector<std::string>{"t.a=after"}));
    // Releasing the source leaves the target unbound.
    src->release();
    src = nullptr;
    ASSERT_EQ(t->setAttr("a", "x", true), nullptr);
    EXPECT_EQ(str(t->getAttrString("a")), "x");
}

TEST_F(CAttrObject, BindingCycleIsReportedNotRepeated)
{
    CObject* x = add(p, "core:object", "x");
    CObject* y = add(p, "core:object", "y");
    CObject* z = add(p, "core:object", "z");
    EXPECT_EQ(set(x, "a", "{*y b}"), "");
    EXPECT_EQ(set(z, "c", "{*x a}"), "");
    // y.b <- z.c closes the ring y.b -> x.a -> z.c -> y.b.
    CError* e = y->setAttr("b", "{*z c}", true);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(errorText(e), "Live binding cycle: attribute 'b' of 'p.y' changed again while its own change was being passed on.");
    // Later changes are refused the same way, on every thread's next attempt.
    EXPECT_NE(errorText(x->setAttr("a", "1", true)), "");
    // A chain without a ring works.
    CObject* u = add(p, "core:object", "u");
    CObject* v = add(p, "core:object", "v");
    EXPECT_EQ(set(u, "a", "{*src val}"), "5");
    EXPECT_EQ(set(v, "a", "{*u a}"), "5");
    ASSERT_EQ(src->setAttr("val", "9", true), nullptr);
    EXPECT_EQ(v->getAttrInt("a"), 9);
}

// A change travels a chain of bindings as far as the bound allows; a longer chain is refused
// where it grows too long, and the thread's next change starts afresh.
TEST_F(CAttrObject, ABindingChainPassesAChangeOnUpToItsBound)
{
    // A source and `links` objects, each bound to the one before: setting the source passes
    // the change on through `links` objects (the source and all but the last).
    auto chain = [&](const std::string& tag, int links) {
        std::vector<CObject*> objects{add(p, "core:object", (tag + "0").c_str())};
        EXPECT_EQ(set(objects[0], "a", "1"), "1");
        for (int i = 1; i <= links; ++i) {
            const std::string ref = "{*" + tag + std::to_string(i - 1) + " a}";
            objects.push_back(add(p, "core:object", (tag + std::to_string(i)).c_str()));
            EXPECT_EQ(set(objects.back(), "a", ref.c_str()), "1");
        }
        return objects;
    };
    const std::vector<CObject*> longest = chain("m", CObject::kMaxBindingDepth);
    CError* e = longest[0]->setAttr("a", "2", true);
    EXPECT_EQ(e, nullptr) << errorText(e);
    EXPECT_EQ(longest.back()->getAttrInt("a"), 2);

    const std::vector<CObject*> tooLong = chain("t", CObject::kMaxBindingDepth + 1);
    EXPECT_EQ(errorText(tooLong[0]->setAttr("a", "2", true)),
              "Live binding chain through attribute 'a' is longer than 64 objects.");
    EXPECT_EQ(tooLong.back()->getAttrInt("a"), 1);

    e = longest[0]->setAttr("a", "3", true);
    EXPECT_EQ(e, nullptr) << errorText(e);
    EXPECT_EQ(longest.back()->getAttrInt("a"), 3);
}

TEST_F(CAttrObject, BraceCycleIsReportedNotRepeated)
{
    // Text stored by code without expansion may hold a reference to itself; expanding it
    // would bring the same reference back on every pass.
    o->attrs().getOrAdd("r").setText("{r}");
    CError* e = o->setAttr("loop", "{r}", true);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(errorText(e), "Brace references of attribute 'loop' are still unresolved after 1000 replacements: a reference "
                            "brings itself back ('{r}').");
    EXPECT_EQ(o->findAttr("loop"), nullptr) << "nothing stored";
    // A growing text ends the same way.
    o->attrs().getOrAdd("r2").setText("{r2}{r2}");
    EXPECT_NE(errorText(o->setAttr("loop", "{r2}", true)), "");
    // Text that went through expansion keeps an unmatched '{' and cannot loop.
    EXPECT_EQ(set(o, "half", "{half"), "{half");
    EXPECT_EQ(set(o, "t", "{half}}}"), "{half");

    // Many references in one text stay well within the bound.
    std::string many;
    for (int i = 0; i < 500; ++i) many += "{y}";
    EXPECT_EQ(set(o, "many", many.c_str()), std::string(500, '1'));
}

// "{}" is the attribute's earlier value: a text of two doubles the attribute each time it is
// set, and a damaged definition (or a stored shared attribute) that sets it a few dozen times
// would take all memory.
TEST_F(CAttrObject, AnAttributeThatDoublesOnEverySetStopsAtTheBound)
{
    ASSERT_EQ(o->setAttr("grow", "ab", true), nullptr);
    CError* e = nullptr;
    int sets = 0;
    while (sets < 25 && !e) {
        e = o->setAttr("grow", "{}{}", true);
        ++sets;
    }
    ASSERT_NE(e, nullptr) << "still growing after 25 doublings";
    EXPECT_EQ(errorText(e).rfind("Brace references of attribute 'grow' expand beyond 65536 characters", 0), 0u);
    EXPECT_EQ(sets, 16) << "15 doublings of two characters reach the bound";
    EXPECT_EQ(o->getAttrString("grow").length(), CObject::kMaxExpandedLength) << "the last good value is kept";
}

TEST_F(CAttrObject, Schemes)
{
    CObject* scheme = add(p, "core:object", "scheme1");
    ASSERT_EQ(scheme->setAttr("a", "red", true), nullptr);
    ASSERT_EQ(scheme->setAttr("size", "3", true), nullptr);
    CRecorder* whole = add<CRecorder>(p, "objtest:recorder", "whole");
    CRecorder* some = add<CRecorder>(p, "objtest:recorder", "some");
    takeTrace();

    ASSERT_EQ(whole->processSchemeAttribute("scheme1", true), nullptr);
    EXPECT_EQ(str(whole->getAttrString("a")), "red");
    EXPECT_EQ(whole->getAttrInt("size"), 3);
    EXPECT_EQ(str(whole->getFullName()), "p.whole") << "the scheme's full name is not copied";
    ASSERT_EQ(some->processSchemeAttribute("scheme1 size=b =a", true), nullptr);
    EXPECT_EQ(str(some->getAttrString("b")), "3");
    EXPECT_EQ(str(some->getAttrString("a")), "red");
    EXPECT_EQ(some->findAttr("size"), nullptr);
    takeTrace();

    ASSERT_EQ(scheme->setAttr("size", "4", true), nullptr);
    EXPECT_EQ(whole->getAttrInt("size"), 4);
    EXPECT_EQ(some->getAttrInt("b"), 4);
    EXPECT_EQ(takeTrace(), (std::vector<std::string>{"some.b=4"}));
    ASSERT_EQ(scheme->setAttr("c", "new", true), nullptr);
    EXPECT_EQ(str(whole->getAttrString("c")), "new") << "a one-word scheme passes every attribute";
    EXPECT_EQ(some->findAttr("c"), nullptr);

    EXPECT_EQ(whole->processSchemeAttribute("missing", true), nullptr);
    EXPECT_EQ(errorText(whole->processSchemeAttribute("whole", true)), "Circular scheme 'whole' reference.");
    CObject::setSharedRoot(nullptr);
    CObject* frozen = add(p, "core:object", "frozen");
    CObject::setSharedRoot(shared);
    ASSERT_TRUE(frozen->isReadOnly());
    EXPECT_EQ(errorText(whole->processSchemeAttribute("frozen", true)), "Attaching to read-only scheme 'frozen' is an error.");
}

}  // namespace
