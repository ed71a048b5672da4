// The visual-scale drop-down: the percentage its button shows and the step it selects, the
// steps it takes and the ones it refuses, and a choice that is stored with four decimals and,
// when the host fixed the editor's scale, changes no window.
#include <gtest/gtest.h>

#include "Core/CAppData.h"
#include "Core/CSharedAttribute.h"
#include "EditorControlsSupport.h"
#include "UI/Controls/CButton.h"
#include "UI/Controls/CSelectorScale.h"

using namespace qel;
using namespace qeltest;

TEST(CSelectorScaleText, PercentTitlesAndSteps)
{
    const struct {
        double scale;
        const char* title;
    } kTitles[] = {{1.25, "125%"}, {0.8, "80%"}, {1.3, "130%"}, {0.995, "100%"}, {1.0, "100%"}};
    for (const auto& t : kTitles) EXPECT_EQ(str(CSelectorScale::percentTitle(t.scale)), t.title) << t.scale;

    const struct {
        const char* text;
        double scale;  // 0: refused
    } kSteps[] = {{"125%;1.25", 1.25}, {"80%;0,8", 0.8}, {"150%", 0}, {"a;b;1.5", 0},
                  {"x;abc", 0},        {"zero;0", 0},    {"neg;-1", 0}, {"", 0}};
    for (const auto& s : kSteps) {
        double scale = 0.0;
        EXPECT_EQ(CSelectorScale::parseStep(CString(s.text), &scale), s.scale != 0) << s.text;
        if (s.scale != 0) {
            EXPECT_DOUBLE_EQ(scale, s.scale) << s.text;
        }
    }
}

namespace {

class CSelectorScaleTest : public CEditorControlsFixture {
protected:
    void SetUp() override
    {
        CEditorControlsFixture::SetUp();
        for (const char* name : {"scale", "scale2"})
            ASSERT_EQ(load(DefNode::object("core:shared-attribute", name,
                                           {{"storage-type", "local"},
                                            {"data-name", std::string("scaletest-") + name},
                                            {"attribute", name},
                                            {"def-value", "1.0"}})),
                      "");
        ASSERT_EQ(errorText(at<CSharedAttribute>("ui.scale")->setValue(CString("1.0"))), "");
        drain();
        EXPECT_EQ(load(rootView({DefNode::object(
                      "ui:selector-scale", "sel",
                      {{"scale", "{*/ui.scale scale}"},
                       {"scale2", "{*/ui.scale2 scale2}"},
                       {"dropdown-button-path", ".button"},
                       {"shared-attribute", "ui.scale"},
                       {"shared-attribute2", "ui.scale2"}},
                      {itemList("ui-scale-titles", {"80%;0.8", "90%;0.9", "100%;1.0", "110%;1.1", "125%;1.25",
                                                    "150%;1.5", "175%;1.75"}),
                       DefNode::object("ui:button-base", "button", {{"selected-item", "-1"}})})})),
                  "");
        sel = at<CSelectorScale>("ui.main.sel");
        button = at<CButton>("ui.main.sel.button");
        ASSERT_TRUE(sel && button);
    }
    std::string choose(const char* text)
    {
        CAttrMap p;
        p.setText("text", CString(text));
        const std::string e = run(sel, "select-scale", p);
        drain();
        return e;
    }
    std::string stored() { return str(CAppData::getString(CAppData::local(), CString("scaletest-scale"), CString("-"))); }
    std::string shown() { return str(button->getAttrString("title")) + " " + std::to_string(button->getAttrInt("selected-item")); }

    CSelectorScale* sel = nullptr;
    CButton* button = nullptr;
};

}  // namespace

TEST_F(CSelectorScaleTest, AChoiceIsStoredAndTheButtonFollows)
{
    EXPECT_EQ(shown(), "100% 2");
    // The host fixed the scale: the choice is stored for the next editor, no window rescales.
    ASSERT_EQ(errorText(ui->setAttrDouble(CString("VisualScale"), 1.0)), "");
    ASSERT_EQ(choose("125%;1.25"), "");
    EXPECT_EQ(stored(), "1.2500");
    EXPECT_EQ(shown(), "125% 4");

    // A scale that is no step shows its percentage and keeps the selection.
    ASSERT_EQ(errorText(at<CSharedAttribute>("ui.scale")->setValue(CString("1.3"))), "");
    drain();
    EXPECT_EQ(shown(), "130% 4");

    // Texts that are no step change nothing.
    for (const char* bad : {"150%", "150%;1.5;x", "150%;abc", "0%;0"}) {
        ASSERT_EQ(choose(bad), "") << bad;
        EXPECT_EQ(stored(), "1.3") << bad;
    }
    ASSERT_EQ(choose("80%;0.8"), "");
    EXPECT_EQ(stored(), "0.8000");
    EXPECT_EQ(shown(), "80% 0");
}
