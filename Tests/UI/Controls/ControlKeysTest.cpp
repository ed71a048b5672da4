// The controls' type keys make their classes with their handler sets, and a failing view
// set-up is passed up with a location line naming the control's class.
#include <gtest/gtest.h>

#include <algorithm>
#include <typeinfo>

#include "ControlsTestSupport.h"
#include "UI/Controls/CCaption.h"
#include "UI/Controls/CFrame.h"
#include "UI/Controls/CGradientBase.h"
#include "UI/Controls/CPicture.h"
#include "UI/Controls/CSpotlightBase.h"
#include "UI/Controls/CStatusLineController.h"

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
