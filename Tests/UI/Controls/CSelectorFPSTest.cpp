// The frame-rate row: the button whose title equals the shared rate is marked; a click stores
// the clicked title as the shared rate, a program's mark stores nothing, and a rate that is
// not a title marks none.
#include <gtest/gtest.h>

#include "Core/CAppData.h"
#include "Core/CSharedAttribute.h"
#include "EditorControlsSupport.h"
#include "UI/Controls/CSelectorFPS.h"

using namespace qel;
using namespace qeltest;

namespace {

class CSelectorFPSTest : public CEditorControlsFixture {
protected:
    void SetUp() override
    {
        CEditorControlsFixture::SetUp();
        for (const DefNode& t : {DefNode::templ("ui:button-selector-condensed", "ui:button-base"),
                                 DefNode::templ("ui:run-event-params", "core:object"),
                                 DefNode::templ("ui:param", "ui:param-data")})
            ASSERT_EQ(load(t), "");
        ASSERT_EQ(load(DefNode::object("core:shared-attribute", "fps",
                                       {{"storage-type", "global"},
                                        {"data-name", "fpstest-rate"},
                                        {"attribute", "frames-per-second"},
                                        {"def-value", "40"}})),
                  "");
        fps = at<CSharedAttribute>("ui.fps");
    }
    CSelectorFPS* make()
    {
        EXPECT_EQ(load(rootView({DefNode::object(
                      "ui:selector-fps", "sel",
                      {{"button-title-list", ".fps-values"},
                       {"button-tag", "ui:button-selector-condensed"},
                       {"run-event-params-tag", "ui:run-event-params"},
                       {"param-data-tag", "ui:param"},
                       {"view-command-tag", "ui:view-command"},
                       {"button-width", "compact"},
                       {"active-button", "-1"},
                       {"shared-attribute", "ui.fps"},
                       {"value", "{*/ui.fps frames-per-second}"}},
                      {itemList("fps-values", {"20", "30", "40", "50", "60", "72"})})})),
                  "");
        return at<CSelectorFPS>("ui.main.sel");
    }
    std::string stored() { return str(CAppData::getString(CAppData::global(), CString("fpstest-rate"), CString("-"))); }
    void store(const char* rate)
    {
        ASSERT_EQ(errorText(fps->setValue(CString(rate))), "");
        drain();
    }

    CSharedAttribute* fps = nullptr;
};

}  // namespace

TEST_F(CSelectorFPSTest, TheMarkFollowsTheSharedRateAndAClickStoresIt)
{
    store("40");
    CSelectorFPS* s = make();
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(s->buttonCount(), 6);
    EXPECT_EQ(s->activeIndex(), 2) << "40 is the third title";

    CAttrMap none;
    ASSERT_EQ(run(s->button(5), "mouse-release", none), "");
    EXPECT_EQ(stored(), "72");
    drain();
    EXPECT_EQ(str(s->getAttrString("value")), "72");
    EXPECT_EQ(s->activeIndex(), 5);

    // Another editor's rate moves the mark; one that is not a title leaves none marked.
    store("20");
    EXPECT_EQ(s->activeIndex(), 0);
    store("45");
    EXPECT_EQ(s->activeIndex(), -1);

    // A program's mark stores nothing.
    ASSERT_EQ(errorText(s->setAttrInt(CString("active-button"), 3)), "");
    EXPECT_EQ(s->activeIndex(), 3);
    EXPECT_EQ(stored(), "45");
    // A click on a button that is already marked changes nothing either.
    ASSERT_EQ(run(s->button(3), "mouse-release", none), "");
    EXPECT_EQ(stored(), "45");
}
