// The controls' type keys make their classes with their handler sets, and a failing view
// set-up is passed up with a location line naming the control's class.
#include <gtest/gtest.h>

#include <algorithm>
#include <typeinfo>

#include "ControlsTestSupport.h"
#include "UI/CPluginControl.h"
#include "UI/Controls/CButtonAB.h"
#include "UI/Controls/CButtonOK.h"
#include "UI/Controls/CCaption.h"
#include "UI/Controls/CFrame.h"
#include "UI/Controls/CGroupLabel.h"
#include "UI/Controls/CHistory.h"
#include "UI/Controls/CMouseMoveNotifier.h"
#include "UI/Controls/CParamGroupController.h"
#include "UI/Controls/CGradientBase.h"
#include "UI/Controls/CPicture.h"
#include "UI/Controls/CSelectorGroup.h"
#include "UI/Controls/CSelectorGroupMinimal.h"
#include "UI/Controls/CSpotlightBase.h"
#include "UI/Controls/CStatusLineController.h"
#include "UI/Controls/CUIParamController.h"
#include "UI/Controls/CWinErrorMessage.h"

using namespace qel;
using namespace qeltest;

class CControlKeys : public CControlsFixture {};

TEST_F(CControlKeys, EachKeyMakesItsClassAndNamesItInFailures)
{
    const struct {
        const char* key;
        const std::type_info& type;
        const char* source;  // the class whose init the failure passes through
        bool captionChanged, title;
    } kKeys[] = {
        {"ui:picture", typeid(CPicture), "CPicture", false, false},
        {"ui:caption", typeid(CCaption), "CCaption", false, true},
        {"ui:frame-base", typeid(CFrame), "CFrame", true, false},
        {"ui:shadow", typeid(CFrame), "CFrame", true, false},
        {"ui:status-line-controller", typeid(CStatusLineController), "CFrame", true, false},
        {"ui:gradient-base", typeid(CGradientBase), "CGradientBase", false, false},
        {"ui:spotlight-base", typeid(CSpotlightBase), "CSpotlightBase", false, false},
    };
    for (const auto& k : kKeys) {
        SCOPED_TRACE(k.key);
        const CCreatorTables::CRow* row = CCreatorTables::findRow(k.key);
        ASSERT_NE(row, nullptr);
        ASSERT_TRUE(row->creator && row->registration) << "bound";
        CObject* made = row->creator();
        EXPECT_EQ(typeid(*made), k.type);
        delete made;
        CClassInfo info;
        row->registration(&info);
        EXPECT_EQ(info.findEventHandler("caption-changed") != nullptr, k.captionChanged);
        EXPECT_EQ(info.findAttrHandler("title") != nullptr, k.title);
        EXPECT_NE(info.findAttrHandler("placement"), nullptr) << "the view's handlers first";

        const std::vector<std::string> lines =
            buildLines(rootView({DefNode::object(k.key, "x", {{"shared-color", "nowhere"}})}));
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines[0], "Unable to find shared color.");
        const std::string source = std::string("Sources/UI/Controls/") + k.source;
        EXPECT_TRUE(std::any_of(lines.begin(), lines.end(),
                                [&](const std::string& l) { return isLocationLine(l, source, "ui.main.x"); }));
        if (CView* main = at("main")) main->release();
    }
}

TEST_F(CControlKeys, ButtonSelectorAndEditKeysMakeTheirClassesOnTheirBasesHandlers)
{
    const struct {
        const char* key;
        const std::type_info& type;
        const char* base;  // a handler of the base's registration
        const char* own;   // one of the class's own
    } kKeys[] = {
        {"ui:button-base", typeid(CButton), "caption-changed", "shared-attr-toggle"},
        {"ui:button-ab", typeid(CButtonAB), "popup-toggle-check-press", "copy-button-ready"},
        {"ui:button-ok", typeid(CButtonOK), "popup-toggle-check-press", "show-ok-title"},
        {"ui:history", typeid(CHistory), "mouse-press", "undo-clicked"},
        {"ui:window-drag", typeid(CWinDrag), "caption-changed", nullptr},
        {"ui:win-error-message", typeid(CWinErrorMessage), "caption-changed", "copy-to-clipboard"},
        {"ui:selector-group", typeid(CSelectorGroup), "button-released", "group-change"},
        {"ui:selector-group-minimal2", typeid(CSelectorGroupMinimal), "popup-result", "update-hint"},
        {"ui:group-label", typeid(CGroupLabel), "mouse-press", "audio-routing-change"},
        {"ui:mouse-move-notifier", typeid(CMouseMoveNotifier), "mouse-press", nullptr},
        {"ui:ui-param-controller", typeid(CUIParamController), "mouse-press", "start-shift"},
        {"ui:param-group-controller", typeid(CParamGroupController), "release-child-bridged", "copy-group-from"},
        {"ui:plugin-control", typeid(CPluginControl), "release-child-bridged", "on-ab"},
    };
    for (const auto& k : kKeys) {
        SCOPED_TRACE(k.key);
        const CCreatorTables::CRow* row = CCreatorTables::findRow(k.key);
        ASSERT_NE(row, nullptr);
        ASSERT_TRUE(row->creator && row->registration) << "bound";
        CObject* made = row->creator();
        EXPECT_EQ(typeid(*made), k.type);
        delete made;
        CClassInfo info;
        row->registration(&info);
        EXPECT_NE(info.findEventHandler(k.base), nullptr);
        if (k.own) {
            EXPECT_NE(info.findEventHandler(k.own), nullptr);
        }
    }
}
