// The user-interface layer's classes reach their rows of the creator tables.
#include <gtest/gtest.h>

#include <typeinfo>

#include "Core/CCreatorTables.h"
#include "UI/CView.h"
#include "UI/CViewColorSlot.h"
#include "UI/CViewCommand.h"
#include "UI/CViewState.h"
#include "UI/UIClasses.h"
#include "UITestSupport.h"

using namespace qel;
using namespace qeltest;

class CUIClasses : public CUIFixture {};

TEST_F(CUIClasses, BindsTheEventBridgeRow)
{
    ASSERT_EQ(errorText(bindUIClasses()), "");
    EXPECT_EQ(errorText(bindUIClasses()), "") << "a second call does nothing";
    const CCreatorTables::CRow* row = CCreatorTables::findRow("ui:ui-event-bridge");
    ASSERT_NE(row, nullptr);
    ASSERT_NE(row->creator, nullptr);
    ASSERT_NE(row->registration, nullptr);

    CObject* made = row->creator();
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(typeid(*made), typeid(CStdEventBridge));
    delete made;
    CClassInfo info;
    row->registration(&info);
    EXPECT_NE(info.findEventHandler("release-child-bridged"), nullptr);
    EXPECT_EQ(errorText(CCreatorTables::bind("ui:ui-event-bridge", row->creator, row->registration)),
              "The type key 'ui:ui-event-bridge' is already bound.");
}

TEST_F(CUIClasses, BindsTheViewRows)
{
    ASSERT_EQ(errorText(bindUIClasses()), "");
    const struct {
        const char* key;
        const std::type_info& type;
        const char* attr;  // one handler the registration must have filed, or null
    } kRows[] = {
        {"ui:view", typeid(CView), "placement"},
        {"ui:view-command", typeid(CViewCommand), nullptr},
        {"ui:view-state", typeid(CViewState), nullptr},
        {"ui:view-color-slot", typeid(CViewColorSlot), nullptr},
    };
    for (const auto& r : kRows) {
        SCOPED_TRACE(r.key);
        const CCreatorTables::CRow* row = CCreatorTables::findRow(r.key);
        ASSERT_NE(row, nullptr);
        ASSERT_NE(row->creator, nullptr);
        CObject* made = row->creator();
        ASSERT_NE(made, nullptr);
        EXPECT_EQ(typeid(*made), r.type);
        delete made;
        CClassInfo info;
        row->registration(&info);
        EXPECT_NE(info.findEventHandler("release-child-bridged"), nullptr);
        if (r.attr) {
            EXPECT_NE(info.findAttrHandler(r.attr), nullptr);
        }
    }
}
