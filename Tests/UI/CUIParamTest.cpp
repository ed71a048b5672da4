// The UI parameter against a real instance: binding its source, what reaches its handler and
// when, reading in every form, edits with lazily created undo steps as the audio side records
// them, group copies, resets, simple and shared sources, and deferred updates.
#include <gtest/gtest.h>

#include <algorithm>

#include "Core/CSharedAttribute.h"
#include "UIParamTestSupport.h"

using namespace qel;
using namespace qeltest;

namespace {

class UIParam : public UIParamFixture {
protected:
    void SetUp() override
    {
        UIParamFixture::SetUp();
        int32_t i = 0;
        for (const char* n : {"Main", "Side", "Rear"})
            param("io-params.group-names")->setString(0, i++, CString(n), this, nullptr, {});
        editor.poll();
    }
    static CUIParamValue tuple(double a, double b = 0.0)
    {
        CUIParamValue v;
        v[0] = a;
        v[1] = b;
        return v;
    }
    static std::vector<double> pair(const CUIParamValue& v) { return {v[0], v[1]}; }
    void drainBridge() { static_cast<CTestBridgeObject*>(ui)->bridge().drain(); }
};

TEST_F(UIParam, BindingErrorsNameWhatIsWrong)
{
    bridgeTo("freq");
    build<CObject>(ui, "core:object", "plain", {});
    const struct {
        const char* owner;
        Attrs attrs;
        const char* error;
    } kCases[] = {
        {"ui.plain", {{"bridge", "ui.freq-bridge"}}, "Parent object does not support ui-param."},
        {"ui.h", {{"shared-attribute", "ui.freq-bridge"}}, "Invalid parameter shared attribute 'ui.freq-bridge'."},
        {"ui.h", {{"bridge", "ui.nothing"}}, "Name attribute 'bridge' refers to a non-existent object 'ui.nothing' ('ui.nothing')"},
        {"ui.h", {{"bridge", "ui.plain"}}, "Name attribute 'bridge' refers to object 'ui.plain' ('ui.plain') of incompatible type."},
        {"ui.h",
         {{"bridge", "ui.freq-bridge"}, {"group-selector", "ui.plain"}},
         "Name attribute 'group-selector' refers to object 'ui.plain' ('ui.plain') of incompatible type."},
    };
    handler("h", {});
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.error);
        EXPECT_EQ(load(uiParam("p", c.attrs), at<CObject>(c.owner)), c.error);
    }
}

TEST_F(UIParam, FollowsItsBridgeAndDeliversTheChangesOfItsGroup)
{
    bridgeTo("single");
    auto* freq = build<CParamBridge>(ui, "ui:param-bridge", "freq-bridge",
                                     {{"interface-client", "ui.interface-client"}, {"param", "plugin.modMain.freq"}});
    CHandlerProbe* h = handler("h", {uiParam("fixed", {{"bridge", "ui.freq-bridge"}, {"group-selector", "1"}}),
                                     uiParam("any", {{"bridge", "ui.freq-bridge"}, {"is-update-on-any-group", "true"}}),
                                     uiParam("single", {{"bridge", "ui.single-bridge"}, {"group-selector", "2"}}),
                                     uiParam("off", {{"bridge", "ui.freq-bridge"}, {"element", "-1"}})});
    EXPECT_EQ(h->take(), (std::vector<std::string>{"register fixed", "deactivate fixed", "update fixed 0/0",
                                                   "register any", "deactivate any", "update any 0/0",
                                                   "register single", "activate single", "update single 0/0",
                                                   "register off", "deactivate off", "update off 0/0"}))
        << "the frequency's description has not arrived yet";
    EXPECT_EQ(h->param("fixed")->group(), 1);
    EXPECT_EQ(h->param("any")->group(), 0) << "no selector: group 0";

    // The description and the whole-parameter record reach every UI parameter of the bridge.
    editor.poll();
    ASSERT_TRUE(freq->hasInfo());
    // The whole-parameter record reaches all three, group 0's values those of group 0. Who
    // hears a bridge first is the event registry's order.
    std::vector<std::string> heard = h->take();
    std::sort(heard.begin(), heard.end());
    EXPECT_EQ(heard, (std::vector<std::string>{"activate any", "activate fixed", "update any 0/0", "update any 0/0",
                                               "update fixed 0/0", "update off 0/0", "update off 0/0"}))
        << "a negative element stays inactive";
    EXPECT_FALSE(h->param("off")->isActive());

    // A change of group 2 reaches only the one that follows every group; one of group 1 and a
    // replacing one (count 0) reach the fixed one too.
    std::vector<double> v{300};
    param("freq")->setValue(changeOf(2, 0, v, layoutOf(1)), nullptr, {});
    editor.poll();
    EXPECT_EQ(h->take(), std::vector<std::string>{"update any 0/1"});
    param("freq")->setValue(changeOf(1, 0, v, layoutOf(1), true), nullptr, {});
    editor.poll();
    heard = h->take();
    std::sort(heard.begin(), heard.end());
    EXPECT_EQ(heard, (std::vector<std::string>{"update any 0/0", "update fixed 0/0"}));
    // A single-group parameter's changes are its group's whatever the UI parameter's group.
    CAudioParamLayout singleLayout = layoutOf(1);
    singleLayout.isSingleGroup = true;
    param("single")->setValue(changeOf(0, 0, v, singleLayout), nullptr, {});
    editor.poll();
    EXPECT_EQ(h->take(), std::vector<std::string>{"update single 0/1"});

    // Another bridge: the old one's changes no longer arrive.
    CUIParam* fixed = h->param("fixed");
    ASSERT_EQ(errorText(fixed->setAttr("bridge", "ui.single-bridge", true)), "");
    EXPECT_EQ(h->take(), (std::vector<std::string>{"activate fixed", "update fixed 0/0"}));
    param("freq")->setValue(changeOf(1, 0, v, layoutOf(1)), nullptr, {});
    editor.poll();
    EXPECT_EQ(h->take(), std::vector<std::string>{"update any 0/1"});
    EXPECT_EQ(fixed->bridge(), at<CParamBridge>("ui.single-bridge"));
}

TEST_F(UIParam, ReadsInEveryFormAndAnswersZerosWhileInactive)
{
    bridgeTo("bands");
    CHandlerProbe* h = handler("h", {uiParam("second", {{"bridge", "ui.bands-bridge"}, {"element", "1"}}),
                                     uiParam("none", {})});
    CUIParam* p = h->param("second");
    ASSERT_TRUE(p->isActive());
    EXPECT_EQ(pair(p->getValue(0)), (std::vector<double>{1000, 0})) << "element 0 is the parameter's element 1";
    EXPECT_EQ(pair(p->getValue(1)), (std::vector<double>{10000, 0}));
    EXPECT_NEAR(p->getNormalizedValue(0)[1], 0.5, 1e-12);
    CString text;
    p->getValueText(0, text, 0, -1, 1);
    EXPECT_EQ(str(text), "0.00");
    EXPECT_EQ(p->getElementCount(), 3);
    EXPECT_EQ(p->getValueCount(), 2);
    EXPECT_EQ(p->getMinValue(0), 20.0);
    EXPECT_EQ(p->getMaxValue(1), 24.0);
    EXPECT_EQ(p->getDefaultValue(1, 0), 10000.0);
    EXPECT_EQ(str(p->getDefaultValueText(0, 1, 0)), "0.00");
    EXPECT_NEAR(p->normalizedToDisplay(0, p->displayToNormalized(0, 440.0)), 440.0, 1e-9);
    EXPECT_EQ(p->getRawValue(0, 0)->length(), 0) << "a numeric parameter holds no raw block";

    // Neither bridge, shared attribute nor simple: inactive, zeros, and writers do nothing.
    CUIParam* none = h->param("none");
    EXPECT_FALSE(none->isActive());
    EXPECT_EQ(pair(none->getValue(0)), (std::vector<double>{0, 0}));
    EXPECT_EQ(none->getElementCount(), 0);
    EXPECT_EQ(none->getRawValue(0, 0), nullptr);
    EXPECT_EQ(errorText(none->setValue(0, -1, tuple(5))), "");
    EXPECT_EQ(none->textValue().length(), 0);
}

TEST_F(UIParam, AnEditCreatesItsUndoStepAtTheFirstWriteAndSubmitsItOnce)
{
    CParamBridge* bridge = bridgeTo("freq");
    CHandlerProbe* h = handler("h", {uiParam("f", {{"bridge", "ui.freq-bridge"}, {"group-selector", "1"}})});
    CUIParam* p = h->param("f");

    // Begun and ended without a write: nothing reaches the audio side.
    p->beginChange();
    p->endChange();
    EXPECT_EQ(bridge->undoId(), -1);
    EXPECT_TRUE(undoTitles().empty());

    // A nested drag: one step, opened by the first write, submitted by the outermost end.
    p->beginChange();
    p->beginChange();
    for (double f : {200.0, 300.0, 400.0}) ASSERT_EQ(errorText(p->setValue(0, -1, tuple(f))), "");
    const int32_t step = bridge->undoId();
    EXPECT_TRUE(base->isUndoPending(step));
    p->endChange();
    EXPECT_TRUE(base->isUndoPending(step)) << "the inner end submits nothing";
    p->endChange();
    EXPECT_FALSE(base->isUndoPending(step));
    EXPECT_EQ(undoTitles(), std::vector<std::string>{"Frequency change (Side)"});
    EXPECT_DOUBLE_EQ(num("freq", 1), 400.0);

    // Two mergeable edits with the same merge id become one step on the audio side.
    for (double f : {500.0, 600.0}) {
        p->beginChange(true, 7);
        ASSERT_EQ(errorText(p->setNormalizedValue(0, -1, tuple(bridge->toNormalized(0, f)))), "");
        p->endChange();
    }
    EXPECT_EQ(undoTitles().size(), 2u);
    EXPECT_NEAR(num("freq", 1), 600.0, 1e-6);

    // An edit told to keep its step for someone else's submit leaves it open.
    p->beginChange();
    ASSERT_EQ(errorText(p->setValue(0, -1, tuple(700))), "");
    p->endChange(true);
    EXPECT_TRUE(base->isUndoPending(bridge->undoId()));
    EXPECT_FALSE(p->isUndoOpen());

    // A text write goes through the converter; an unbalanced end does no harm.
    p->endChange();
    ASSERT_EQ(errorText(p->setValueText(0, CString("880"))), "");
    EXPECT_DOUBLE_EQ(num("freq", 1), 880.0);
}

TEST_F(UIParam, CopiesBetweenGroupsAsOneStepAndResetsToTheDefault)
{
    bridgeTo("bands");
    CHandlerProbe* h = handler("h", {uiParam("b", {{"bridge", "ui.bands-bridge"}, {"group-selector", "1"}}),
                                     uiParam("second", {{"bridge", "ui.bands-bridge"}, {"element", "1"}})});
    CUIParam* p = h->param("b");
    ASSERT_EQ(errorText(p->setValue(3, -1, tuple(250, 3))), "");
    p->copyToGroup(2);
    p->copyToGroup(1);
    editor.poll();
    EXPECT_EQ(dumpValues("bands"), "100 0,1000 0,10000 0;100 0,1000 0,10000 0,250 3;100 0,1000 0,10000 0,250 3");
    EXPECT_EQ(undoTitles(), std::vector<std::string>{"Bands change (Rear)"}) << "copying to its own group does nothing";
    ASSERT_EQ(errorText(p->setValue(0, 2, tuple(50, 1))), "");
    p->copyFromGroup(2);
    editor.poll();
    EXPECT_EQ(dumpValues("bands"), "100 0,1000 0,10000 0;50 1,1000 0,10000 0,250 3;50 1,1000 0,10000 0,250 3");
    EXPECT_EQ(undoTitles().back(), "Bands change (Side)");

    // Every element, whatever the offset: -1 is not an element to shift. The audio side
    // empties a group it resets whole; it then reads its defaults.
    CUIParam* second = h->param("second");
    ASSERT_EQ(errorText(second->resetToDefault(-1, true, false, 1)), "");
    editor.poll();
    EXPECT_EQ(dumpValues("bands"), "100 0,1000 0,10000 0;;50 1,1000 0,10000 0,250 3");
    EXPECT_EQ(undoTitles().back(), "Bands reset (Side)");
    // One element: relative 2 is the parameter's element 3, whose default is element 0's.
    ASSERT_EQ(errorText(second->resetToDefault(2, false, false, 2)), "");
    editor.poll();
    EXPECT_EQ(dumpValues("bands"), "100 0,1000 0,10000 0;;50 1,1000 0,10000 0,100 0");
    EXPECT_EQ(undoTitles().back(), "Bands reset (Side)") << "no step without create-undo";
}

TEST_F(UIParam, SimpleAndSharedSourcesStoreTextAndTheirOddities)
{
    ASSERT_EQ(load(DefNode::object("core:shared-attribute", "wheel",
                                   {{"storage-type", "local"}, {"attribute", "value"}, {"def-value", "2.5"}})),
              "");
    CHandlerProbe* h = handler("h", {uiParam("simple", {{"is-simple-attr", "true"},
                                                         {"simple-min-value", "20"},
                                                         {"simple-max-value", "20000"},
                                                         {"simple-def-value", "5000"}}),
                                     uiParam("shared", {{"shared-attribute", "ui.wheel"},
                                                        {"shared-attribute-value", "{*/ui.wheel value}"}})});
    CUIParam* simple = h->param("simple");
    CUIParam* shared = h->param("shared");
    h->take();

    ASSERT_EQ(errorText(simple->setNormalizedValue(0, -1, tuple(0.5))), "");
    EXPECT_EQ(str(simple->textValue()), "10010.0000");
    EXPECT_DOUBLE_EQ(simple->getNormalizedValue(0)[0], 0.5);
    EXPECT_DOUBLE_EQ(simple->getValue(0)[0], 10010.0);
    // setValue takes a normalized value here too.
    ASSERT_EQ(errorText(simple->setValue(0, -1, tuple(0.25))), "");
    EXPECT_EQ(str(simple->textValue()), "5015.0000");
    ASSERT_EQ(errorText(simple->resetToDefault(0, true, false)), "");
    EXPECT_EQ(str(simple->textValue()), "5000.0000");
    EXPECT_EQ(simple->getMaxValue(0), 1.0);
    EXPECT_EQ(h->take(), (std::vector<std::string>{"activate simple", "update simple 0/0", "update simple 0/0",
                                                   "update simple 0/0"}));

    // A shared source stores the number as it is; the value comes back through the binding.
    ASSERT_EQ(errorText(shared->setValue(0, -1, tuple(-0.5))), "");
    drainBridge();
    EXPECT_EQ(str(shared->textValue()), "-0.5000");
    EXPECT_EQ(shared->getMaxValue(0), 0.0) << "a shared source's maximum reads 0";
    ASSERT_EQ(errorText(shared->resetToDefault(0, true, false)), "");
    drainBridge();
    EXPECT_EQ(str(shared->textValue()), "2.5000");
    ASSERT_EQ(errorText(shared->setAttr("shared-attribute-value", "true", true)), "");
    EXPECT_EQ(str(shared->textValue()), "1");

    // What the write's handler reports reaches the caller.
    h->failUpdates = true;
    EXPECT_EQ(errorText(simple->setValue(0, -1, tuple(1.0))), "Handler refused the update.");
    EXPECT_EQ(errorText(simple->setValueText(0, CString("12"))), "Handler refused the update.");
}

TEST_F(UIParam, DeferredChangesAreDeliveredAsRunsOnFlush)
{
    CParamBridge* bridge = bridgeTo("freq");
    std::vector<double> ten(10, 100.0);
    param("freq")->setValue(changeOf(0, 0, ten, layoutOf(1), true), nullptr, {});
    editor.poll();
    CHandlerProbe* h = handler("h", {uiParam("f", {{"bridge", "ui.freq-bridge"}})});
    CUIParam* p = h->param("f");
    h->take();

    p->deferUpdates();
    const double three[] = {200, 200, 200};
    bridge->setValues(0, 3, 3, three, false, true);
    bridge->setValues(0, 9, 1, three, false, true);
    ASSERT_EQ(errorText(p->setAttr("element", "1", true)), "");
    EXPECT_EQ(h->take(), std::vector<std::string>{"update f 0/0"}) << "a new element is told at once";
    ASSERT_EQ(errorText(p->flushDeferredUpdates()), "");
    EXPECT_EQ(h->take(), (std::vector<std::string>{"update f 3/3", "update f 9/1"}));

    p->deferUpdates();
    bridge->setValues(0, 4, 1, three, false, true);
    std::vector<double> all(10, 300.0);
    param("freq")->setValue(changeOf(0, 0, all, layoutOf(1), true), nullptr, {});
    editor.poll();
    EXPECT_TRUE(h->take().empty());
    ASSERT_EQ(errorText(p->flushDeferredUpdates()), "");
    EXPECT_EQ(h->take(), std::vector<std::string>{"update f 0/0"}) << "a full change among them gives one";
    ASSERT_EQ(errorText(p->flushDeferredUpdates()), "");
    EXPECT_TRUE(h->take().empty());
}

}  // namespace
