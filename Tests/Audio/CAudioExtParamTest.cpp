/*
 * Exercises parameters that a host sees as a number from 0 to 1 and that are tied to one element
 * of an entry in the parameter collector. The fixture tests build them through one helper and
 * drive the link from both ends: a normalised value goes in and the entry is read, or the entry is
 * changed and the host bridge is read. The last test does without the fixture and creates a whole
 * instance from the plug-in template. It installs a shared root before creating the instance and
 * puts the old one back after releasing the tree.
 */
#include <gtest/gtest.h>

#include "Audio/CAudioExtParam.h"
#include "Audio/CAudioExtParamList.h"
#include "Audio/CAudioParamChange.h"
#include "Audio/CAudioVizCollector.h"
#include "ParamEntryFixture.h"

using namespace qeltest;
using qel::CAudioParamChange;

namespace {

class ExtParamTest : public ParamEntryFixture {
protected:
    qel::CAudioExtParam* ext(const char* name, const char* paramName, const char* group = "0",
                             const char* element = "0", qel::CObject* owner = nullptr)
    {
        // The object name doubles as the ext-name, so names passed to this helper must have one to
        // seven characters. Without an owner the object becomes a child of plugin.
        return build<qel::CAudioExtParam>(owner ? owner : plugin, "audio:ext-param", name,
                                          {{"param-collector", "plugin.param-collector"},
                                           {"ext-name", name},
                                           {"param-name", paramName},
                                           {"group", group},
                                           {"element-index", element}});
    }
};

TEST_F(ExtParamTest, NameLengthAndCollectorChecks)
{
    // Seven characters pass and eight fail, which puts the limit between the first two rows. An
    // empty name is refused with the same text, although length is not its problem.
    struct Row {
        const char* extName;
        const char* error;
    } rows[] = {
        {"Seven77", ""},
        {"Eight888", "Externalized parameter name 'Eight888' is too long"},
        {"", "Externalized parameter name '' is too long"},
    };
    for (const Row& r : rows) {
        qel::CObject* obj = nullptr;
        qel::CError* e = tryBuild(plugin, "audio:ext-param", "e",
                                  {{"param-collector", "plugin.param-collector"}, {"ext-name", r.extName},
                                   {"param-name", "plugin.p"}},
                                  &obj);
        // A null error counts as an empty string, so the accepted name and the refused ones go
        // through one comparison.
        EXPECT_EQ(e ? utf8Of(e->message()) : std::string(), r.error) << r.extName;
        qel::CError::release(e);
        if (obj) obj->release();
    }
    qel::CObject* obj = nullptr;
    // The path names an object that is not a parameter collector, so creation has to fail on the
    // type, although the name itself is acceptable.
    qel::CError* e = tryBuild(plugin, "audio:ext-param", "e",
                              {{"param-collector", "plugin.audio-env"}, {"ext-name", "X"}, {"param-name", "plugin.p"}},
                              &obj);
    ASSERT_NE(e, nullptr);
    EXPECT_NE(utf8Of(e->message()).find("of incompatible type"), std::string::npos);
    qel::CError::release(e);
    if (obj) obj->release();
}

TEST_F(ExtParamTest, NormalisedMappingClampsAndWrites)
{
    qel::CAudioParamEntry* entry = collector->getParam("plugin.level");
    // The description comes before the host parameter is built, because the first check expects
    // the value to be there from the start: default 5 in the range 0 to 10 gives 0.5.
    entry->setInfo(describeParam("plugin.level", "5", 1, qel::CAudioParamLayout::kDouble, 0, 10), nullptr,
                   {nullptr, nullptr, true});
    qel::CAudioExtParam* p = ext("Level", "plugin.level");
    EXPECT_DOUBLE_EQ(p->normalized(), 0.5) << "refreshed at init";
    EXPECT_DOUBLE_EQ(p->getDefaultNormalized(), 0.5);
    // Values outside 0 to 1 are clamped before they are scaled: 1.5 becomes 1.0 and stores 10, and
    // -0.2 becomes 0 and stores 0.
    p->setNormalized(1.5);
    EXPECT_DOUBLE_EQ(p->normalized(), 1.0);
    EXPECT_EQ(dump(entry->values()), "10");
    p->setNormalized(-0.2);
    EXPECT_EQ(dump(entry->values()), "0");
    EXPECT_DOUBLE_EQ(p->textToNormalized("2.5"), 0.25);
    EXPECT_DOUBLE_EQ(p->textToNormalized("loud"), 0.5) << "unreadable: the normalised default";
    // 0.3 of the range 0 to 10 is 3, printed with two decimals.
    EXPECT_EQ(utf8Of(p->normalizedToText(0.3)), "3.00");
}

TEST_F(ExtParamTest, HigherElementIsReachedInOneChange)
{
    qel::CAudioParamEntry* entry = param("plugin.el", "4");
    // The entry starts with the single element 4, and this parameter is tied to element 3, which
    // does not exist yet.
    qel::CAudioExtParam* p = ext("El", "plugin.el", "0", "3");
    // Takes away what the setup left waiting, so that the block below can be expected to report
    // the edit alone.
    drain();
    setActive(true);
    p->setNormalized(0.5005);
    EXPECT_EQ(dump(entry->values()), "4,4,4,1");
    // Group 0, starting at element 1, three elements: the missing elements 1 and 2 are filled with
    // the default 4 and travel in the same change as element 3.
    EXPECT_EQ(processBlock(), std::vector<std::string>{"plugin.el:0/1+3"});
}

TEST_F(ExtParamTest, HostHearsOtherPathsButNotItself)
{
    qel::CAudioParamEntry* entry = param("plugin.hp", "0;0");
    qel::CAudioExtParam* a = ext("A", "plugin.hp");
    qel::CAudioExtParam* b = ext("B", "plugin.hp");
    CRecordingBridge bridge;
    a->setHost(&bridge, 0);
    b->setHost(&bridge, 1);

    // The edit reaches the entry and from there B, which sits at the same group and element. A is
    // skipped because the value came from it.
    a->setNormalized(0.75);
    std::vector<CRecordingBridge::Call> calls = bridge.take();
    ASSERT_EQ(calls.size(), 1u) << "only the other host parameter of the same position";
    EXPECT_EQ(calls[0].index, 1);
    EXPECT_DOUBLE_EQ(calls[0].value, 0.75);

    std::vector<double> v = {100};
    // Neither host parameter is named as the source here, so both A and B are reported.
    entry->setValue(changeOf(0, 0, v, layoutOf(1), false), nullptr, {});  // a user-interface edit
    EXPECT_EQ(bridge.take().size(), 2u);
    entry->setValue(changeOf(1, 0, v, layoutOf(1), false), nullptr, {});  // another group
    EXPECT_TRUE(bridge.take().empty());
    entry->setValue(changeOf(0, 1, v, layoutOf(1), false), nullptr, {});  // other elements
    EXPECT_TRUE(bridge.take().empty());
    entry->setValue(changeOf(CAudioParamChange::kWholeParameter, 0, v, layoutOf(1), true), nullptr, {});
    EXPECT_EQ(bridge.take().size(), 2u) << "a whole-parameter change reaches every host parameter";
}

TEST_F(ExtParamTest, UndeclaredParameterGivesNeutralAnswers)
{
    // With no description there is no range to scale by. Defaults and text conversion fall back to
    // 0.5 and texts are empty, yet a normalised value that is set can still be read back.
    qel::CAudioExtParam* p = ext("None", "plugin.undeclared");
    EXPECT_DOUBLE_EQ(p->getDefaultNormalized(), 0.5);
    EXPECT_DOUBLE_EQ(p->textToNormalized("1"), 0.5);
    EXPECT_EQ(utf8Of(p->getUnits()), "");
    EXPECT_EQ(utf8Of(p->normalizedToText(0.2)), "");
    p->setNormalized(0.3);
    EXPECT_DOUBLE_EQ(p->normalized(), 0.3);
}

TEST_F(ExtParamTest, ListKeepsDefinitionOrder)
{
    qel::CAudioExtParamList* list = build<qel::CAudioExtParamList>(plugin, "audio:ext-param-list", "ext-param-list", {});
    qel::CAudioExtParam* a = ext("A", "plugin.x", "0", "0", list);
    qel::CAudioExtParam* b = ext("B", "plugin.x", "0", "0", list);
    qel::CAudioExtParam* c = ext("C", "plugin.x", "0", "0", list);
    // A child of another class must not be counted, so the list reports 3 and not 4.
    build<qel::CObject>(list, "core:object", "other", {});
    ASSERT_EQ(list->count(), 3);
    // Removal hands the child back alive: the test still holds b and has to release it at the end.
    // The later items close up, which moves c to index 1.
    list->removeChild(b);
    ASSERT_EQ(list->count(), 2);
    EXPECT_EQ(list->at(0), a);
    EXPECT_EQ(list->at(1), c);
    EXPECT_EQ(list->at(2), nullptr);
    b->release();
}

}  // namespace

namespace {

// The shipped instance template: environment, collectors, controller table and the two host
// parameters, built the way the plug-in shell builds an instance.
TEST(PluginTemplateTest, InstanceTreeHoldsCollectorAndHostParameters)
{
    const CStartRecord& start = startWithAudioParamClasses();
    ASSERT_EQ(start.error, "");
    qel::CObject* previous = qel::CObject::sharedRoot();
    // Set before the plugin child is created, and the previous root is kept so that other tests
    // find the process-wide state unchanged.
    qel::CObject::setSharedRoot(start.shared);
    auto* root = new qel::CObject();
    root->initAsRoot(new qel::CListenerRegistry());
    qel::CObject* plugin = nullptr;
    qel::CError* e = root->createChild(&plugin, "plugin", "plugin", true, nullptr, nullptr);
    EXPECT_EQ(e, nullptr) << errorText(e, true);
    auto* list = dynamic_cast<qel::CAudioExtParamList*>(root->findObject("plugin.ext-param-list"));
    auto* collector = dynamic_cast<qel::CAudioParamCollector*>(root->findObject("plugin.param-collector"));
    ASSERT_NE(list, nullptr);
    ASSERT_NE(collector, nullptr);
    EXPECT_NE(collector->env(), nullptr);
    EXPECT_NE(root->findObject("plugin.cctable"), nullptr);
    ASSERT_EQ(list->count(), 2);
    EXPECT_EQ(utf8Of(list->at(0)->extName()), "Meterin");
    // Compares pointers, not values: the host parameter must share the collector's own entry, or
    // edits would not meet.
    EXPECT_EQ(list->at(0)->entry(), collector->getParam("plugin.modMain.modVIRN.outmeter-type"));
    EXPECT_EQ(utf8Of(list->at(1)->extName()), "Bypass");
    EXPECT_EQ(list->at(1)->entry(), collector->getParam("plugin.modMain.bypass-enable"));
    // The shipped instance runs its visualisation collector without export slots.
    auto* viz = dynamic_cast<qel::CAudioVizCollector*>(root->findObject("plugin.viz-collector"));
    ASSERT_NE(viz, nullptr);
    EXPECT_EQ(viz->env(), collector->env());
    EXPECT_EQ(viz->slotManager(), nullptr);
    // The tree goes first, while the shared root it was created under is still installed.
    root->release();
    qel::CObject::setSharedRoot(previous);
}

}  // namespace
