// The user-interface layer's classes reach their rows of the creator tables.
#include <gtest/gtest.h>

#include <typeinfo>

#include "Core/CCreatorTables.h"
#include "UI/Resources/CFontObject.h"
#include "UI/Resources/CImageSetObject.h"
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

TEST_F(CUIClasses, BindsTheFontAndImageSetRows)
{
    ASSERT_EQ(errorText(bindUIClasses()), "");
    struct Case {
        const char* key;
        const std::type_info& type;
        bool fileHandler;
    };
    const Case cases[] = {{"font", typeid(CFontObject), false}, {"imageset", typeid(CImageSetObject), true}};
    for (const Case& c : cases) {
        const CCreatorTables::CRow* row = CCreatorTables::findRow(c.key);
        ASSERT_NE(row, nullptr) << c.key;
        ASSERT_NE(row->creator, nullptr) << c.key;
        CObject* made = row->creator();
        ASSERT_NE(made, nullptr);
        EXPECT_EQ(typeid(*made), c.type) << c.key;
        delete made;
        CClassInfo info;
        row->registration(&info);
        EXPECT_NE(info.findEventHandler("release-child-bridged"), nullptr) << c.key;
        EXPECT_EQ(info.findAttrHandler("file") != nullptr, c.fileHandler) << c.key;
    }
}
