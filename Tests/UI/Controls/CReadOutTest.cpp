// The readout against a real instance: the children it builds from its attributes, the value's
// text, typed text through the parameter's parser as one undo step (and nothing for the same
// text, text it cannot read, or a readout without parameter), the default for a cleared field,
// a readout without an element, and the wheel when drags are off.
#include <gtest/gtest.h>

#include "EditorControlsSupport.h"
#include "UI/CTextWrapper.h"
#include "UI/CUIParam.h"
#include "UI/Controls/CReadOut.h"
#include "UI/Controls/CUIParamController.h"

using namespace qel;
using namespace qeltest;

namespace {

class CReadOutFixture : public CEditorControlsFixture {
protected:
    void SetUp() override
    {
        CEditorControlsFixture::SetUp();
        bridgeTo("type");
        ASSERT_EQ(load(DefNode::templ("readouttest-controller", "ui:ui-param-controller",
                                      {{"interface-client", "ui.interface-client"}, {"timer-tag", "core:object"}})),
                  "");
    }
    CReadOut* make(Attrs attrs = {})
    {
        const Attrs base = {{"placement", "left"}, {"width", "60"}, {"height", "14"}, {"bridge", "ui.type-bridge"},
                            {"element", "0"}, {"needs-ui-param-controller", "true"}, {"is-vertical-controller", "true"},
                            {"ui-param-tag", "ui:ui-param"}, {"ui-param-controller-tag", "readouttest-controller"}};
        EXPECT_EQ(load(rootView({DefNode::object("ui:readout", "r", withAttrs(base, attrs))},
                                {{"width", "100"}, {"height", "40"}})),
                  "");
        return at<CReadOut>("ui.main.r");
    }
    std::string typeText(CReadOut* r, const char* text)
    {
        r->getWrapper()->setParagraphText(0, CString(text));
        const std::string e = errorText(r->onTextChanged());
        roundTrip();
        return e;
    }
    std::string shown(CReadOut* r) { return str(r->getAttrString("title")); }
    std::string paramText(CReadOut* r)
    {
        CString t;
        r->uiParam()->getValueText(0, t);
        return str(t);
    }
};

}  // namespace

TEST_F(CReadOutFixture, BuildsItsParameterAndControllerAndShowsTheValue)
{
    CReadOut* r = make();
    ASSERT_NE(r, nullptr);
    ASSERT_NE(r->uiParam(), nullptr);
    ASSERT_NE(r->controller(), nullptr);
    EXPECT_EQ(r->controller()->getUIParam(), r->uiParam());
    EXPECT_FALSE(r->isDisabled());
    EXPECT_FALSE(paramText(r).empty());
    EXPECT_EQ(shown(r), paramText(r));
    setNum("type", 3.0);
    roundTrip();
    EXPECT_EQ(shown(r), paramText(r)) << "the text follows the parameter";
}

TEST_F(CReadOutFixture, TypedTextGoesThroughTheParserAsOneStep)
{
    CReadOut* r = make({{"default-value", "1"}});
    const size_t steps = undoTitles().size();
    ASSERT_EQ(typeText(r, "2.5"), "");
    EXPECT_EQ(num("type"), 2.5);
    EXPECT_EQ(undoTitles().size(), steps + 1);
    EXPECT_EQ(shown(r), paramText(r));

    ASSERT_EQ(typeText(r, paramText(r).c_str()), "");
    EXPECT_EQ(undoTitles().size(), steps + 1) << "the shown value again makes no step";

    ASSERT_EQ(typeText(r, "abc"), "");
    EXPECT_EQ(num("type"), 2.5) << "text the parameter cannot read changes nothing";
    EXPECT_EQ(shown(r), paramText(r)) << "and the old value shows again";

    ASSERT_EQ(typeText(r, ""), "");
    EXPECT_EQ(num("type"), 1.0) << "a cleared field writes the default text";
}

TEST_F(CReadOutFixture, AClearedFieldWithoutADefaultChangesNothing)
{
    CReadOut* r = make();
    ASSERT_EQ(typeText(r, "2.5"), "");
    const size_t steps = undoTitles().size();
    ASSERT_EQ(typeText(r, ""), "");
    EXPECT_EQ(num("type"), 2.5);
    EXPECT_EQ(undoTitles().size(), steps);
    EXPECT_EQ(shown(r), paramText(r));
}

TEST_F(CReadOutFixture, WithoutAnElementItIsDisabledAndShowsItsDefault)
{
    CReadOut* r = make({{"element", "-1"}, {"default-value", "n/a"}});
    EXPECT_TRUE(r->isDisabled());
    EXPECT_EQ(shown(r), "n/a");
    ASSERT_EQ(set(r, "element", "0"), "");
    EXPECT_FALSE(r->isDisabled());
    EXPECT_EQ(shown(r), paramText(r));
}

TEST_F(CReadOutFixture, WithDragsOffOnlyTheWheelChangesTheValue)
{
    CReadOut* r = make({{"is-ui-param-controller-drag-disabled", "true"}});
    CAttrMap p;
    p.setDouble("x", 5);
    p.setDouble("y", 5);
    ASSERT_EQ(run(r, "mouse-press", p), "");
    EXPECT_FALSE(r->controller()->isEditActive());
    shared->getHIDInfo().originY -= 200;
    ASSERT_EQ(run(r, "mouse-move", p), "");
    ASSERT_EQ(run(r, "mouse-release", p), "");
    roundTrip();
    EXPECT_EQ(num("type"), 0.0);
    p.setInt("delta", 1);
    ASSERT_EQ(run(r, "mouse-wheel", p), "");
    roundTrip();
    EXPECT_GT(num("type"), 0.0);
}

TEST_F(CReadOutFixture, WithoutABridgeTypedTextBecomesTheTitle)
{
    CReadOut* r = make({{"bridge", ""}, {"needs-ui-param-controller", "false"}});
    EXPECT_EQ(r->uiParam(), nullptr);
    ASSERT_EQ(typeText(r, "free"), "");
    EXPECT_EQ(shown(r), "free");
}
