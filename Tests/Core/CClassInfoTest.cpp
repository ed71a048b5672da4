// Type registry: creator tables, duplicate keys, handler registration and overriding.
#include <gtest/gtest.h>

#include "CObjectTestSupport.h"
#include "Core/CClassInfo.h"
#include "Core/CObject.h"

using namespace qel;
using namespace qeltest;

namespace {

// Its handlers only leave a note, so the trace shows which class's handler answered a name.
class CBase : public CObject {
public:
    CError* attrX(CAttrValue&)
    {
        note("base x");
        return nullptr;
    }
    CError* onGo()
    {
        note("base go");
        return nullptr;
    }
    static void registerHandlers(CClassInfo* info)
    {
        // Registering the parent's handlers first is what makes inheritance work: each class fills
        // its own record by running the whole chain from CObject down.
        CObject::registerHandlers(info);
        QEL_ATTR_HANDLER(info, "x", CBase, attrX);
        QEL_EVENT_HANDLER(info, "go", CBase, onGo);
        // Running the event "x" therefore notes "base go", while setting the attribute "x" notes
        // "base x".
        QEL_EVENT_HANDLER(info, "x", CBase, onGo);  // events and attributes are separate maps
    }
};

class CDerived : public CBase {
public:
    CError* attrDerivedX(CAttrValue& v)
    {
        note("derived x=" + str(v.getString()));
        return nullptr;
    }
    static void registerHandlers(CClassInfo* info)
    {
        // This has to come before the class's own entries. A later registration under the same
        // name replaces the earlier one, so with the order reversed the base's "x" would displace
        // the override.
        CBase::registerHandlers(info);
        QEL_ATTR_HANDLER(info, "x", CDerived, attrDerivedX);
    }
};

TEST(CClassInfo, TablesRegisterInOrderAndDuplicatesStopTheTable)
{
    static const CCreatorTableEntry first[] = {
        {"objtest:ci-base", QEL_CREATOR(CBase), CBase::registerHandlers},
        {"objtest:ci-derived", QEL_CREATOR(CDerived), CDerived::registerHandlers},
        {"objtest:ci-shared-a", QEL_CREATOR(CBase), CBase::registerHandlers},
        {"objtest:ci-shared-b", QEL_CREATOR(CBase), CBase::registerHandlers},
        {"", nullptr, nullptr},
    };
    // The middle entry repeats a key from the first table but names a different class, so the type
    // of a created object reveals which registration was kept. The entries around it show what
    // happens before and after the failure.
    static const CCreatorTableEntry second[] = {
        {"objtest:ci-fresh", QEL_CREATOR(CObject), CObject::registerHandlers},
        {"objtest:ci-base", QEL_CREATOR(CDerived), CDerived::registerHandlers},
        {"objtest:ci-skipped", QEL_CREATOR(CObject), CObject::registerHandlers},
        {"", nullptr, nullptr},
    };
    static const CCreatorTableEntry empty[] = {{"", nullptr, nullptr}};

    ASSERT_EQ(CClassInfo::registerCreators(first), nullptr);
    EXPECT_EQ(CClassInfo::registerCreators(empty), nullptr);
    CError* e = CClassInfo::registerCreators(second);
    ASSERT_NE(e, nullptr);
    ASSERT_EQ(e->lines().count(), 3);
    // Only the start of each location line is compared, which leaves the rest of the line free to
    // change.
    EXPECT_EQ(str(e->lines()[1]).rfind("Sources/Core/CObject( ", 0), 0u) << str(e->lines()[1]);
    EXPECT_EQ(str(e->lines()[2]).rfind("Sources/Core/CApplication( ", 0), 0u) << str(e->lines()[2]);
    EXPECT_EQ(errorText(e), "Creator for 'objtest:ci-base' has already been registered.");

    CObjectCreator creator = nullptr;
    CClassInfo* info = nullptr;
    EXPECT_TRUE(CClassInfo::findCreator("objtest:ci-fresh", &creator, &info)) << "entries before the duplicate stay";
    EXPECT_FALSE(CClassInfo::findCreator("objtest:ci-skipped", &creator, &info)) << "the rest of the table is skipped";
    EXPECT_FALSE(CClassInfo::findCreator("objtest:ci-never", &creator, &info));

    // The first registration wins.
    ASSERT_TRUE(CClassInfo::findCreator("objtest:ci-base", &creator, &info));
    CObject* made = creator();
    // typeid on the dereferenced pointer gives the dynamic type. CDerived here would mean that the
    // rejected entry had replaced the first one.
    EXPECT_EQ(typeid(*made), typeid(CBase));
    delete made;
    CClassInfo* baseInfo = info;

    // Overriding replaces the base's handler in the subclass's own record only.
    ASSERT_TRUE(CClassInfo::findCreator("objtest:ci-derived", &creator, &info));
    CClassInfo* derivedInfo = info;
    EXPECT_NE(baseInfo->findAttrHandler("x"), derivedInfo->findAttrHandler("x"));
    EXPECT_NE(derivedInfo->findEventHandler("go"), nullptr) << "inherited";
    // One attribute, because the override took the place of the base's "x" instead of adding to
    // it. The three events are "go", "x" and "release-child-bridged".
    EXPECT_EQ(derivedInfo->attrHandlers.count(), 1);
    EXPECT_EQ(derivedInfo->eventHandlers.count(), 3);

    // Keys sharing one registration get records of their own with equal contents.
    CClassInfo *a = nullptr, *b = nullptr;
    ASSERT_TRUE(CClassInfo::findCreator("objtest:ci-shared-a", &creator, &a));
    ASSERT_TRUE(CClassInfo::findCreator("objtest:ci-shared-b", &creator, &b));
    EXPECT_NE(a, b);
    EXPECT_EQ(a->findAttrHandler("x"), b->findAttrHandler("x"));
    EXPECT_EQ(a->eventHandlers.count(), b->eventHandlers.count());

    // Every class, and plain objects, answer "release-child-bridged" (with parameters).
    for (CClassInfo* ci : {baseInfo, derivedInfo, a, CClassInfo::objectClassInfo()}) {
        const CEventHandlerEntry* entry = ci->findEventHandler("release-child-bridged");
        ASSERT_NE(entry, nullptr);
        EXPECT_TRUE(entry->takesParams);
    }
    EXPECT_EQ(CClassInfo::objectClassInfo()->attrHandlers.count(), 0);
    EXPECT_EQ(CClassInfo::objectClassInfo()->eventHandlers.count(), 1);
}

// Gives the object tests a suite name of their own on top of the shared fixture.
class CClassInfoObjects : public CObjectFixture {};

TEST_F(CClassInfoObjects, ObjectsUseTheirClassHandlers)
{
    // These keys must differ from those of the test above: registrations outlast the call that
    // made them, and a key already taken would turn the result into an error.
    static const CCreatorTableEntry table[] = {
        {"objtest:ci2-base", QEL_CREATOR(CBase), CBase::registerHandlers},
        {"objtest:ci2-derived", QEL_CREATOR(CDerived), CDerived::registerHandlers},
        {"", nullptr, nullptr},
    };
    ASSERT_EQ(CClassInfo::registerCreators(table), nullptr);
    CObject* base = add(root, "objtest:ci2-base", "base");
    CObject* derived = add(root, "objtest:ci2-derived", "derived");
    // Drops whatever was noted while the objects were being created, so the comparison below
    // covers just the four calls that follow.
    takeTrace();
    ASSERT_EQ(base->setAttr("x", "1", true), nullptr);
    ASSERT_EQ(derived->setAttr("x", "2", true), nullptr);
    ASSERT_EQ(derived->runEvent("go"), nullptr);
    ASSERT_EQ(derived->runEvent("x"), nullptr);
    EXPECT_EQ(takeTrace(), (std::vector<std::string>{"base x", "derived x=2", "base go", "base go"}));
    EXPECT_NE(base->classInfo(), derived->classInfo());
}

}  // namespace
