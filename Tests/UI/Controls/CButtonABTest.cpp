// The A/B compare button against a real instance: a click exchanges the settings through the
// plug-in control object and marks the other letter, the mark follows the A/B parameter
// without exchanging anything, the copy button made after it gets the same "b-state", and the
// letters move with the pressed face.
#include <gtest/gtest.h>

#include "EditorControlsSupport.h"
#include "UI/CPluginControl.h"
#include "UI/Controls/CButtonAB.h"

using namespace qel;
using namespace qeltest;

namespace {

// The plug-in control object, counting the exchanges it is asked for; the exchange itself
// (its own tests') is left out, so that the test's stand-in state parameter keeps its value.
class CCountingPluginControl : public CPluginControl {
public:
    CError* onAB() override
    {
        ++exchanges;
        return nullptr;
    }
    int exchanges = 0;
};

void registerABTestTypes()
{
    static std::once_flag once;
    std::call_once(once, [] {
        static const CCreatorTableEntry table[] = {
            {"abtest:plugin-control", QEL_CREATOR(CCountingPluginControl), CPluginControl::registerHandlers},
            {"", nullptr, nullptr},
        };
        EXPECT_EQ(errorText(CClassInfo::registerCreators(table)), "");
    });
}

class CABButton : public CEditorControlsFixture {
protected:
    void SetUp() override
    {
        CEditorControlsFixture::SetUp();
        registerABTestTypes();
        ASSERT_EQ(load(DefNode::object("abtest:plugin-control", "plugin-control",
                                       {{"interface-client", "ui.interface-client"},
                                        {"param-registry", "plugin.param-registry"}})),
                  "");
        control = at<CCountingPluginControl>("ui.plugin-control");
        bridgeTo("single");
    }
    // The pair as the title bar holds it: the A/B button, then its copy button.
    void build()
    {
        ASSERT_EQ(load(rootView({DefNode::object("ui:button-ab", "ab",
                                                 {{"has-view-states", "true"}, {"copy-button-path", "^ab-copy"}},
                                                 {view("labels", {}, {view("a", {{"color", "Selection"}}), view("b")}),
                                                  uiParam("ui-param-ab-state", {{"bridge", "ui.single-bridge"}})}),
                                  DefNode::object("ui:button-base", "ab-copy", {{"has-view-states", "true"}})})),
                  "");
        ab = at<CButtonAB>("ui.main.ab");
        copy = at<CButton>("ui.main.ab-copy");
        ASSERT_TRUE(ab && copy);
    }
    std::string marks() const
    {
        return std::string(ab->isACurrent() ? "A" : "B") + (ab->isStateActive("b-state") ? " b" : " -") +
               (copy->isStateActive("b-state") ? " b " : " - ") + str(ab->findObject(".labels.a")->getAttrString("color")) +
               "/" + str(ab->findObject(".labels.b")->getAttrString("color"));
    }

    CCountingPluginControl* control = nullptr;
    CButtonAB* ab = nullptr;
    CButton* copy = nullptr;
};

}  // namespace

TEST_F(CABButton, AClickExchangesAndMarksTheOtherLetter)
{
    build();
    EXPECT_EQ(marks(), "A - - Selection/ButtonAB");
    CAttrMap p;
    for (const char* expected : {"B b b ButtonAB/Selection", "A - - Selection/ButtonAB"}) {
        SCOPED_TRACE(expected);
        ASSERT_EQ(run(ab, "mouse-press", p), "");
        ASSERT_EQ(run(ab, "mouse-release", p), "");
        roundTrip();
        EXPECT_EQ(marks(), expected);
        EXPECT_EQ(num("single"), ab->isACurrent() ? 0.0 : 1.0) << "the state parameter says which letter is current";
    }
    EXPECT_EQ(control->exchanges, 2);
}

TEST_F(CABButton, TheMarkFollowsTheParameterWithoutExchanging)
{
    build();
    const struct {
        double value;
        const char* marks;
    } kSteps[] = {{1.0, "B b b ButtonAB/Selection"}, {0.49, "A - - Selection/ButtonAB"}, {0.5, "B b b ButtonAB/Selection"}};
    for (const auto& s : kSteps) {
        SCOPED_TRACE(s.value);
        setAudio("single", s.value);
        EXPECT_EQ(marks(), s.marks);
    }
    EXPECT_EQ(control->exchanges, 0);
}

TEST_F(CABButton, ACopyButtonMadeLaterGetsTheCurrentStateAndTheLettersMoveWithTheFace)
{
    setAudio("single", 1.0);
    build();
    EXPECT_EQ(marks(), "B b b ButtonAB/Selection") << "the copy button, made after, announced itself";

    CView* a = at<CView>("ui.main.ab.labels.a");
    CAttrMap p;
    ASSERT_EQ(run(ab, "mouse-press", p), "");
    EXPECT_EQ(str(a->getAttrString("outer-border")), "LT1 BR-1");
    ASSERT_EQ(run(ab, "mouse-exit-top"), "");
    EXPECT_EQ(str(a->getAttrString("outer-border")), "");
    ASSERT_EQ(run(ab, "mouse-cancel"), "");
    EXPECT_EQ(control->exchanges, 0) << "only a completed click exchanges";
}
