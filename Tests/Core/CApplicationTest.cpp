// Application start-up: the start with the build's compiled shared data, the shared root,
// and instance and editor roots that each keep their own listener registry.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "ApplicationTestSupport.h"
#include "Core/CApplication.h"
#include "Core/CListenerRegistry.h"
#include "Core/CObjectTemplate.h"
#include "CObjectTestSupport.h"
#include "DefinitionTestSupport.h"

using namespace qel;
using namespace qeltest;

namespace {

// The first object of the tree (depth first) that has the attribute, or null.
const CObject* findWithAttr(const CObject* o, const char* name)
{
    // The node itself is tested before its children, so an ancestor that has the attribute wins
    // over its descendants. The tree passed in must not be null.
    if (o->findAttr(name)) return o;
    for (int i = 0; i < o->childCount(); ++i)
        if (const CObject* found = findWithAttr(o->childAt(i), name)) return found;
    return nullptr;
}

// Runs with no shared root; whatever a test publishes is released, the previous root restored.
class CApplicationFixture : public ::testing::Test {
protected:
    // The start runs before the current root is remembered, so a tree that the start leaves
    // published is the one TearDown puts back. The test types are registered here because the
    // tests create "objtest:" children by name.
    void SetUp() override
    {
        registerTestTypes();
        startApplicationOnce();
        m_previous = CObject::sharedRoot();
        CObject::setSharedRoot(nullptr);
    }
    void TearDown() override
    {
        // Only a root other than the remembered one is released. A test that ends with no root
        // published also gets here when the remembered root was not null, so the release then runs
        // with nothing published.
        if (CObject::sharedRoot() != m_previous) CApplication::releaseSharedObject();
        CObject::setSharedRoot(m_previous);
    }

private:
    CObject* m_previous = nullptr;
};

bool isApplicationLine(const std::string& line) { return isLocationLine(line, "Sources/Core/CApplication", ""); }

}  // namespace

TEST(CApplicationStart, LoadsTheCompiledSharedDataIntoTheSharedRoot)
{
    // The record is shared with the other tests that call startApplicationOnce, so this test only
    // reads it and releases nothing.
    const CStartRecord& start = startApplicationOnce();
    EXPECT_EQ(start.error, "");
    ASSERT_FALSE(start.log.empty());
    EXPECT_EQ(start.log[0], "Initializing application...");
    std::string loadLine;
    // A reverse search limited to position 0 can match only at the start of the line, which makes
    // it a prefix test. The last matching line is kept, and with no match an empty line goes into
    // the check below.
    for (const std::string& line : start.log)
        if (line.rfind("loadXMLData \"SharedData.xml\"", 0) == 0) loadLine = line;
    EXPECT_TRUE(isLoadTimeLine(loadLine, "SharedData.xml", "")) << loadLine;
    std::printf("start-up: %s\n", loadLine.c_str());
    for (const std::string& line : start.log)
        EXPECT_EQ(line.find("has already been registered"), std::string::npos) << "every key registered once: " << line;

    // Both pointers have to hold before the test goes on, as the shared tree is dereferenced from
    // here to the end.
    ASSERT_NE(start.shared, nullptr);
    ASSERT_NE(start.application, nullptr);
    EXPECT_EQ(start.shared->state(), CObject::kBuilt);
    EXPECT_EQ(start.shared->listenerRegistry(), nullptr) << "the shared tree has no listener registry";
    EXPECT_FALSE(start.shared->isReadOnly()) << "published before the build";
    // What the plug-in shell reads: the product's identity and the instance template.
    const CObject* identity = findWithAttr(start.shared, "app-name");
    ASSERT_NE(identity, nullptr);
    EXPECT_EQ(str(identity->getAttrString("app-name")), "VIRN");
    EXPECT_EQ(str(identity->getAttrString("app-vendor")), "Kestrum");
    EXPECT_EQ(str(identity->getAttrString("plugin-category-vst3")), "Fx|Analyzer");
    // The attribute's value is itself the key of the instance template: the tag "plugin" read here
    // is what hasTemplate and findTemplate look up below.
    const CObject* tagHolder = findWithAttr(start.shared, "plugin-tag");
    ASSERT_NE(tagHolder, nullptr);
    const CString pluginTag = tagHolder->getAttrString("plugin-tag");
    EXPECT_EQ(str(pluginTag), "plugin");
    ASSERT_TRUE(start.shared->hasTemplate(pluginTag));
    const CObjectTemplate* record = CObjectTemplate::of(start.shared->findTemplate(pluginTag));
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(str(record->baseKey()), "core:object");
    EXPECT_TRUE(record->isBodyBorrowed()) << "the embedded definition is read in place";
}

TEST_F(CApplicationFixture, SharedObjectOnceAndRootsOnlyAfterIt)
{
    // The made-up address is never dereferenced. It shows that a failed init leaves the caller's
    // pointer alone, which a null start value could not tell apart from a pointer reset to null.
    CObject* out = reinterpret_cast<CObject*>(8);
    CError* e = CApplication::initRootObject(&out, "");
    ASSERT_NE(e, nullptr);
    // The message comes first and the source location second. Both are looked at before errorText,
    // which is the last use of the error here.
    ASSERT_EQ(e->lines().count(), 2);
    EXPECT_TRUE(isApplicationLine(str(e->lines()[1]))) << str(e->lines()[1]);
    EXPECT_EQ(errorText(e), "No shared object created.");
    EXPECT_EQ(out, reinterpret_cast<CObject*>(8));

    ASSERT_EQ(errorText(CApplication::initSharedObject("")), "");
    CObject* shared = CObject::sharedRoot();
    ASSERT_NE(shared, nullptr);
    EXPECT_EQ(shared->state(), CObject::kChildsDone);
    // The shared tree takes no listener number, in keeping with its having no registry, while the
    // root made below starts at 0 in its own.
    EXPECT_EQ(shared->listenerId(), -1);
    EXPECT_EQ(errorText(CApplication::initSharedObject("SharedData.xml")), "Shared object already exists.");
    EXPECT_EQ(CObject::sharedRoot(), shared) << "the first shared tree stays";

    CObject* root = nullptr;
    ASSERT_EQ(errorText(CApplication::initRootObject(&root, "")), "");
    EXPECT_EQ(root->state(), CObject::kChildsDone);
    EXPECT_EQ(root->childCount(), 0);
    EXPECT_EQ(root->listenerId(), 0) << "the root takes its registry's first number";
    // The test releases the root it made; the shared tree is left to TearDown.
    root->release();
}

TEST_F(CApplicationFixture, MissingDefinitionsLeaveAnEmptySharedRootAndNoInstanceRoot)
{
    std::vector<std::string> lines;
    {
        CError* e = CApplication::initSharedObject("no-such-definition.xml");
        ASSERT_NE(e, nullptr);
        // The lines are copied into strings because the error is released before they are checked.
        for (int i = 0; i < e->lines().count(); ++i) lines.push_back(str(e->lines()[i]));
        CError::release(e);
    }
    EXPECT_EQ(lines[0].rfind("Unable to open file 'no-such-definition.xml'", 0), 0u) << lines[0];
    // Locations are added as the error travels outwards, so the loader in CObject stands just
    // before the CApplication line that closes the list.
    EXPECT_TRUE(isLocationLine(lines[lines.size() - 2], "Sources/Core/CObject", "")) << lines[lines.size() - 2];
    EXPECT_TRUE(isApplicationLine(lines.back())) << lines.back();
    ASSERT_NE(CObject::sharedRoot(), nullptr) << "stays published with whatever was built";
    EXPECT_EQ(CObject::sharedRoot()->childCount(), 0);

    // Unlike the shared root, which stays published after a failed load, a failed instance root is
    // not handed out: the pointer keeps its made-up value.
    CObject* out = reinterpret_cast<CObject*>(8);
    EXPECT_EQ(errorText(CApplication::initRootObject(&out, "no-such-definition.xml")).rfind("Unable to open file", 0), 0u);
    EXPECT_EQ(out, reinterpret_cast<CObject*>(8));
}

TEST_F(CApplicationFixture, InstanceAndEditorRootsKeepTheirListenersApart)
{
    // The start's tree is published again because the "plugin" template is looked up in it. It is
    // only borrowed, so it has to be withdrawn before TearDown.
    CObject::setSharedRoot(startApplicationOnce().shared);
    CObject* instanceA = nullptr;
    CObject* instanceB = nullptr;
    CObject* editor = nullptr;
    ASSERT_EQ(errorText(CApplication::initRootObject(&instanceA, "")), "");
    ASSERT_EQ(errorText(CApplication::initRootObject(&instanceB, "")), "");
    ASSERT_EQ(errorText(CApplication::initRootObject(&editor, "")), "");
    // The editor gets its definition without a second init of its root.
    ASSERT_EQ(errorText(editor->loadXMLData("UserInterface.xml", false)), "");
    EXPECT_EQ(editor->state(), CObject::kChildsDone);
    // Tree ids are handed out in sequence: if the first instance got 5, the second must get 6. No
    // other root may be created between those two inits.
    EXPECT_EQ(instanceB->getTreeId(), instanceA->getTreeId() + 1);
    EXPECT_NE(editor->getTreeId(), instanceB->getTreeId());

    // The plug-in's own instance tree, made from the shared template.
    CObject* plugin = nullptr;
    ASSERT_EQ(errorText(instanceA->createChild(&plugin, "plugin", "plugin", true, nullptr, nullptr)), "");
    // The same pointer is expected, so the instance refers to the template held in the shared tree
    // and not to a copy.
    EXPECT_EQ(plugin->templateSource(), CObject::sharedRoot()->findTemplate("plugin"));
    EXPECT_EQ(str(plugin->getFullName()), "plugin");

    // Each tree: a bridge on this thread, a listener under it and a sender, all with the same
    // full names in every tree.
    std::vector<CRecorder*> listeners;
    std::vector<CObject*> senders;
    // The order of this list fixes the indexes used below: 0 and 1 are the instances, 2 is the
    // editor.
    for (CObject* root : {instanceA, instanceB, editor}) {
        CObject* bridge = nullptr;
        CObject* child = nullptr;
        ASSERT_EQ(root->addChild(&bridge, "objtest:bridge", "bridge", false), nullptr);
        ASSERT_EQ(bridge->addChild(&child, "objtest:recorder", "listener", false), nullptr);
        // The cast relies on "objtest:recorder" creating a CRecorder. The pointer is stored now
        // because child is reused for the sender.
        listeners.push_back(static_cast<CRecorder*>(child));
        ASSERT_EQ(root->addChild(&child, "core:object", "sender", false), nullptr);
        senders.push_back(child);
        EXPECT_EQ(root->listenerRegistry(), child->listenerRegistry());
        // The listener subscribes by name, and "sender" exists in all three trees, so a registry
        // shared between trees would show up as extra pings.
        listeners.back()->listenObject("sender", "ping", "ping");
    }
    EXPECT_NE(instanceA->listenerRegistry(), instanceB->listenerRegistry());
    EXPECT_NE(instanceA->listenerRegistry(), editor->listenerRegistry());

    // One event from the second instance must give the counts 0, 1, 0; the editor's event after it
    // raises only the last, giving 0, 1, 1.
    ASSERT_EQ(senders[1]->sendEvent("ping"), nullptr);
    EXPECT_EQ(listeners[0]->pings, 0);
    EXPECT_EQ(listeners[1]->pings, 1);
    EXPECT_EQ(listeners[2]->pings, 0);
    ASSERT_EQ(senders[2]->sendEvent("ping"), nullptr);
    EXPECT_EQ(listeners[2]->pings, 1);
    EXPECT_EQ(listeners[0]->pings, 0);

    // The roots go while the shared tree is still published, since the plug-in's template source
    // points into it.
    for (CObject* root : {instanceA, instanceB, editor}) root->release();
    CObject::setSharedRoot(nullptr);  // the start's shared tree is not this test's to release
}

TEST(CApplicationLifetime, FinalizeLogsAndClearsOnlyItsOwnPointer)
{
    // The start comes before the capture, so its own log lines stay out of the exact comparison
    // below, and there is already an application pointer for the second object's finalize to leave
    // alone.
    const CStartRecord& start = startApplicationOnce();
    CCaptureConsole console;
    (new CApplication())->finalize();
    EXPECT_EQ(console.lines, (std::vector<std::string>{"Finalizing application..."}));
    EXPECT_EQ(CApplication::application(), start.application) << "another object's finalize leaves the pointer";
}
