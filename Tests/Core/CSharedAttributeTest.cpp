// Shared attributes across two plug-in roots of one process, and the attribute doubler,
// whose targets may be released while it lives.
#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "AppDataTestSupport.h"
#include "CObjectTestSupport.h"
#include "Core/CAppData.h"
#include "Core/CAttrDoubler.h"
#include "Core/CSharedAttribute.h"
#include "TestEventBridge.h"

using namespace qel;
using namespace qeltest;

namespace {

// Each SetUp calls this, so the once flag keeps the two shared types from being entered again for
// every test in the process. The error is checked and released inside the flag, so a failed
// registration is reported only by the first test that runs.
void registerTypes()
{
    registerTestTypes();
    static std::once_flag once;
    std::call_once(once, [] {
        // registerCreators gets no element count, so the last row with its null creator has to
        // stay at the end of the table.
        static const CCreatorTableEntry table[] = {
            {"sharedtest:shared-attribute", QEL_CREATOR(CSharedAttribute), CSharedAttribute::registerHandlers},
            {"sharedtest:attr-doubler", QEL_CREATOR(CAttrDoubler), CAttrDoubler::registerHandlers},
            {"", nullptr, nullptr},
        };
        CError* e = CClassInfo::registerCreators(table);
        EXPECT_EQ(e, nullptr);
        CError::release(e);
    });
}

using CAttrs = std::vector<std::pair<const char*, const char*>>;

// Builds two object trees in one process, each with its own root and its own bridge named "ui".
// Both trees use the same CAppData stores, so a value set under ui1 can be watched arriving under
// ui2.
class CSharedAttributeTest : public CObjectFixture {
protected:
    void SetUp() override
    {
        registerTypes();
        CObjectFixture::SetUp();
        // The sandbox has to be in place before initProcess, because the settings folder lies
        // under its paths. The trees come last, as their shared attributes take a store from
        // CAppData.
        sandbox.setUp();
        CError* e = CAppData::initProcess();
        ASSERT_EQ(e, nullptr);
        root2 = new CObject();
        root2->initAsRoot(new CListenerRegistry());
        ui1 = add<CTestBridgeObject>(root, "objtest:bridge", "ui");
        ui2 = add<CTestBridgeObject>(root2, "objtest:bridge", "ui");
    }
    void TearDown() override
    {
        // Both trees go before releaseProcess: a shared attribute keeps a pointer to its CAppData
        // store, so the stores must outlive the objects.
        root2->release();
        CObjectFixture::TearDown();
        CAppData::releaseProcess();
        sandbox.tearDown();
    }

    // Creates a child, sets its attributes as the definition data would, then builds it.
    CError* build(CObject* owner, const char* tag, const char* name, const CAttrs& attrs, CObject** out = nullptr)
    {
        CObject* child = nullptr;
        // The first error stops all later steps, because each one runs only while e is null. The
        // child is not released on failure and is still handed out through out, which lets a test
        // go on using an object whose init failed.
        CError* e = owner->addChild(&child, CString(tag), CString(name), false);
        for (const auto& a : attrs)
            if (!e) e = child->setAttr(CString(a.first), CString(a.second), false);
        if (!e) e = child->init();
        if (!e) e = child->initAttrs();
        if (!e) e = child->initChilds();
        if (out) *out = child;
        return e;
    }
    CSharedAttribute* shared(CObject* owner, const char* name, const CAttrs& attrs)
    {
        // A failed build is recorded without stopping the test. The result is null when no child
        // was made or when it has another type.
        CObject* child = nullptr;
        CError* e = build(owner, "sharedtest:shared-attribute", name, attrs, &child);
        EXPECT_EQ(e, nullptr) << errorText(e);
        return dynamic_cast<CSharedAttribute*>(child);
    }
    static std::string value(CObject* o, const char* attr = "value") { return str(o->getAttrString(attr)); }
    // setValue only queues the new value for the attributes, so a test must call this before it
    // looks for the change. Both bridges are drained because the listeners may sit in either tree,
    // and an error raised during delivery shows up here.
    void drain()
    {
        ui1->bridge().drain();
        ui2->bridge().drain();
        EXPECT_TRUE(ui1->bridge().errors().empty());
        EXPECT_TRUE(ui2->bridge().errors().empty());
    }

    CAppDataSandbox sandbox;
    CObject* root2 = nullptr;
    CTestBridgeObject* ui1 = nullptr;
    CTestBridgeObject* ui2 = nullptr;
};

}  // namespace

TEST_F(CSharedAttributeTest, InitChecksItsAttributes)
{
    // The storage type is matched with case, so "Local" is refused. A missing type is reported as
    // an empty one, and the third case shows that a valid type still needs an attribute name.
    struct Case {
        CAttrs attrs;
        std::string error;
    } cases[] = {
        {{{"storage-type", "Local"}, {"attribute", "value"}}, "Invalid storage type \"Local\" specified."},
        {{{"attribute", "value"}}, "Invalid storage type \"\" specified."},
        {{{"storage-type", "global"}}, "No attached attribute name specified."},
    };
    // Failed children stay with ui1, so the counter gives each its own name: bad0, bad1, bad2.
    int n = 0;
    for (const Case& c : cases) {
        CError* e = build(ui1, "sharedtest:shared-attribute", ("bad" + std::to_string(n++)).c_str(), c.attrs);
        EXPECT_EQ(errorText(e), c.error);
    }
    CSharedAttribute* named = shared(ui1, "scale", {{"storage-type", "group"}, {"attribute", "value"}});
    EXPECT_EQ(str(named->dataName()), "scale");  // the short name of "ui.scale"
    EXPECT_EQ(named->store(), CAppData::group());
    CSharedAttribute* top = shared(root, "top-level", {{"storage-type", "global"}, {"attribute", "value"}});
    EXPECT_EQ(str(top->dataName()), "top-level");
}

TEST_F(CSharedAttributeTest, EveryInstanceFollowsANewValue)
{
    // The store and the data name together decide which attributes follow each other. The object
    // names and the trees play no part, so a and b are linked across the two roots.
    const CAttrs attrs{{"storage-type", "local"}, {"attribute", "value"}, {"data-name", "ui-scale"}, {"def-value", "1.0"}};
    CSharedAttribute* a = shared(ui1, "scale", attrs);
    CSharedAttribute* b = shared(ui2, "scale", attrs);
    // This one has the same data name but the group store and no default, so it starts empty and
    // has to stay empty throughout.
    CSharedAttribute* otherStore =
        shared(ui2, "scale-group", {{"storage-type", "group"}, {"attribute", "value"}, {"data-name", "ui-scale"}});
    EXPECT_EQ(value(a), "1.0");  // never stored: the default
    EXPECT_EQ(value(b), "1.0");
    EXPECT_EQ(value(otherStore), "");

    EXPECT_EQ(errorText(a->setValue("0.5")), "");
    EXPECT_EQ(value(a), "1.0");  // the value arrives through the bridge, on its thread
    drain();
    EXPECT_EQ(value(a), "0.5");
    EXPECT_EQ(value(b), "0.5");
    EXPECT_EQ(value(otherStore), "");  // same name, other store: not followed

    // The stored value is what a new instance starts with.
    CSharedAttribute* late = shared(ui2, "late", attrs);
    // The stored "0.5" takes precedence over the "1.0" given as def-value, without a drain.
    EXPECT_EQ(value(late), "0.5");

    // Released attributes hear nothing more; the others still do.
    a->release();
    EXPECT_EQ(errorText(b->setValue("2")), "");
    drain();
    EXPECT_EQ(value(b), "2");
    EXPECT_EQ(value(late), "2");
}

TEST_F(CSharedAttributeTest, UnwritableStoreStillTakesTheValue)
{
    // A plain file under the folder's name makes creating the settings folder fail, so the value
    // cannot reach the disk.
    writeFile(sandbox.prefs + "Kestrum", "in the way of the settings folder");
    const CAttrs attrs{{"storage-type", "local"}, {"attribute", "value"}, {"data-name", "ui-scale"}};
    CSharedAttribute* a = shared(ui1, "scale", attrs);
    CSharedAttribute* b = shared(ui2, "scale", attrs);
    // The write error goes back to the caller of setValue, yet the value is still passed on: after
    // the drain both attributes hold "3" in spite of the failed save.
    const std::string error = errorText(a->setValue("3"));
    EXPECT_NE(error.find("Unable to create the settings folder"), std::string::npos) << error;
    drain();
    EXPECT_EQ(value(a), "3");
    EXPECT_EQ(value(b), "3");
}

TEST_F(CSharedAttributeTest, WithoutABridgeNothingIsReloaded)
{
    const CAttrs attrs{{"storage-type", "local"}, {"attribute", "value"}, {"data-name", "x"}, {"def-value", "d"}};
    // The store does hold "new" after the drain, but without a bridge above it nothing delivers
    // the change, so this attribute keeps the default it started with.
    CSharedAttribute* lone = shared(root, "lone", attrs);  // no bridge above it
    CSharedAttribute* bridged = shared(ui1, "x", attrs);
    EXPECT_EQ(errorText(bridged->setValue("new")), "");
    drain();
    EXPECT_EQ(value(bridged), "new");
    EXPECT_EQ(value(lone), "d");
}

TEST_F(CSharedAttributeTest, DoublerCopiesToItsTargets)
{
    CObject* t1 = add(root, "objtest:recorder", "t1");
    add(root, "objtest:recorder", "t2");
    // Empties the trace, so that the next comparison holds only what the doubler writes.
    takeTrace();
    CObject* d = nullptr;
    // The two spaces between the names must not produce an empty third target, hence the count of
    // 2 below. The copy already happens while the doubler is built, in the order of the target
    // list.
    ASSERT_EQ(errorText(build(root, "sharedtest:attr-doubler", "d", {{"target", "t1  t2"}, {"attr", "a"}, {"value", "v1"}}, &d)),
              "");
    auto* doubler = dynamic_cast<CAttrDoubler*>(d);
    ASSERT_NE(doubler, nullptr);
    EXPECT_EQ(doubler->targetCount(), 2);
    EXPECT_EQ(takeTrace(), (std::vector<std::string>{"t1.a=v1", "t2.a=v1"}));
    ASSERT_EQ(errorText(d->setAttr("value", "v2", true)), "");
    EXPECT_EQ(takeTrace(), (std::vector<std::string>{"t1.a=v2", "t2.a=v2"}));

    // A target released meanwhile is looked up, not dereferenced; one made again is found.
    t1->release();
    EXPECT_EQ(errorText(d->setAttr("value", "v3", true)), "Target object 't1' not found.");
    add(root, "objtest:recorder", "t1");
    // Drops whatever the v3 attempt and the new t1 recorded, leaving only the v4 copies to
    // compare.
    takeTrace();
    ASSERT_EQ(errorText(d->setAttr("value", "v4", true)), "");
    EXPECT_EQ(takeTrace(), (std::vector<std::string>{"t1.a=v4", "t2.a=v4"}));
}

TEST_F(CSharedAttributeTest, DoublerInitFailures)
{
    add(root, "objtest:recorder", "a");
    takeTrace();
    EXPECT_EQ(errorText(build(root, "sharedtest:attr-doubler", "d1", {{"target", "   "}, {"attr", "a"}})),
              "No target objects specified.");
    CObject* d2 = nullptr;
    // The first target exists and the second does not. The one missing name fails the whole init,
    // so later values must not reach "a" either; the empty trace at the end of the test confirms
    // it.
    EXPECT_EQ(errorText(build(root, "sharedtest:attr-doubler", "d2", {{"target", "a x"}, {"attr", "a"}}, &d2)),
              "Target object 'x' not found.");
    ASSERT_NE(d2, nullptr);
    EXPECT_EQ(errorText(d2->setAttr("value", "v", true)), "");  // a failed doubler copies nothing
    CObject* d3 = nullptr;
    EXPECT_EQ(errorText(build(root, "sharedtest:attr-doubler", "d3", {{"target", "a"}, {"value", "v"}}, &d3)), "");
    EXPECT_TRUE(takeTrace().empty());  // no "attr": nothing copied, nothing reported
}
