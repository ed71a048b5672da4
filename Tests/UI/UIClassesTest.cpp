// The user-interface layer's classes reach their rows of the creator tables.
#include <gtest/gtest.h>

#include <typeinfo>

#include "Core/CCreatorTables.h"
#include "UI/Resources/CFontObject.h"
#include "UI/Resources/CImageSetObject.h"
#include "UI/CMinMax.h"
#include "UI/CParamBridge.h"
#include "UI/CParamGroupSelector.h"
#include "UI/CSampleRateMonitor.h"
#include "UI/CStateSwitch.h"
#include "UI/CUIParam.h"
#include "UI/CUIParamConverter.h"
#include "UI/CTextView.h"
#include "UI/CTextViewAutoScroll.h"
#include "UI/CValueList.h"
#include "UI/CView.h"
#include "UI/CViewColorSlot.h"
#include "UI/CViewCommand.h"
#include "UI/CViewState.h"
#include "UI/Controls/CKnob.h"
#include "UI/Controls/CKnobLabels.h"
#include "UI/Controls/CMultiChangeDisplay.h"
#include "UI/Controls/CReadOut.h"
#include "UI/Controls/CScrollerBar.h"
#include "UI/Controls/CScrollerPan.h"
#include "UI/Controls/CSimpleSlider.h"
#include "UI/UIClasses.h"
#include "UITestSupport.h"

using namespace qel;
using namespace qeltest;

// Checks that binding the user-interface layer leaves each tested type key with a working row in
// the creator tables. Both tests call bindUIClasses(), look a row up by its key, build an object
// through the row's creator and compare its exact type, then run the row's registration on a local
// CClassInfo and query the handlers it gained. The bound rows outlive a single test, so each test
// has to accept a layer that is already bound. The fixture adds the object tree and an attached
// main loop.
class CUIClasses : public CUIFixture {};

TEST_F(CUIClasses, BindsTheEventBridgeRow)
{
    // Each test binds for itself, so it passes alone or in any order; when the other test ran
    // first, this call is already a repeat.
    ASSERT_EQ(errorText(bindUIClasses()), "");
    EXPECT_EQ(errorText(bindUIClasses()), "") << "a second call does nothing";
    const CCreatorTables::CRow* row = CCreatorTables::findRow("ui:ui-event-bridge");
    ASSERT_NE(row, nullptr);
    ASSERT_NE(row->creator, nullptr);
    ASSERT_NE(row->registration, nullptr);

    CObject* made = row->creator();
    ASSERT_NE(made, nullptr);
    // typeid on the dereferenced pointer gives the dynamic type, so a creator that made a base or
    // a derived class would fail here, which a dynamic_cast to the expected class would not show
    // for a derived one.
    EXPECT_EQ(typeid(*made), typeid(CStdEventBridge));
    delete made;
    CClassInfo info;
    row->registration(&info);
    EXPECT_NE(info.findEventHandler("release-child-bridged"), nullptr);
    // bind() refuses a taken key even when handed the very creator and registration the row
    // already holds, so the quiet second bindUIClasses() above cannot be a plain rebinding.
    EXPECT_EQ(errorText(CCreatorTables::bind("ui:ui-event-bridge", row->creator, row->registration)),
              "The type key 'ui:ui-event-bridge' is already bound.");
}

TEST_F(CUIClasses, BindsTheResourceViewAndParameterRows)
{
    ASSERT_EQ(errorText(bindUIClasses()), "");
    const struct {
        const char* key;
        const std::type_info& type;
        const char* attr;  // a handler name whose presence the row decides, or null
        bool hasAttr;
    } kRows[] = {
        {"font", typeid(CFontObject), "file", false},
        {"imageset", typeid(CImageSetObject), "file", true},
        {"ui:view", typeid(CView), "placement", true},
        {"ui:view-command", typeid(CViewCommand), nullptr, false},
        {"ui:view-state", typeid(CViewState), nullptr, false},
        {"ui:view-color-slot", typeid(CViewColorSlot), nullptr, false},
        {"ui:param-bridge", typeid(CParamBridge), "param", true},
        {"ui:ui-param", typeid(CUIParam), "shared-attribute-value", true},
        {"ui:value-list-manual", typeid(CValueList), "max-capacity", true},
        {"ui:param-group-selector", typeid(CParamGroupSelector), "group-index", true},
        {"ui:min-max", typeid(CMinMax), "scale-power", true},
        {"ui:ui-param-converter", typeid(CUIParamConverter), "target", false},
        {"ui:sample-rate-monitor", typeid(CSampleRateMonitor), nullptr, false},
        {"ui:state-switch", typeid(CStateSwitch), "target", false},
        {"ui:textview", typeid(CTextView), "font-name", true},
        {"ui:textview-auto-scroll", typeid(CTextViewAutoScroll), "font-name", true},
        {"ui:knob", typeid(CKnob), "element", true},
        {"ui:knob-labels", typeid(CKnobLabels), "image-set", true},
        {"ui:readout", typeid(CReadOut), "element", true},
        {"ui:multichange-display", typeid(CMultiChangeDisplay), "element", true},
        {"ui:multichange-display-item", typeid(CView), "element", false},
        {"ui:simple-slider", typeid(CSimpleSlider), "ui-style-shadow-hidden", true},
        {"ui:scroller-bar", typeid(CScrollerBar), "scroll-step-size", true},
        {"ui:scroller-pan", typeid(CScrollerPan), "scroll-step-size", false},
    };
    for (const auto& r : kRows) {
        // Adds the type key to failure messages from this pass. An ASSERT still ends the whole
        // test, leaving later rows unchecked, while an EXPECT lets the loop go on.
        SCOPED_TRACE(r.key);
        const CCreatorTables::CRow* row = CCreatorTables::findRow(r.key);
        ASSERT_NE(row, nullptr);
        ASSERT_NE(row->creator, nullptr);
        CObject* made = row->creator();
        ASSERT_NE(made, nullptr);
        EXPECT_EQ(typeid(*made), r.type);
        // The object was never given to an owner, so the test deletes it; the type check before it
        // is an EXPECT because an ASSERT would return and leak it.
        delete made;
        CClassInfo info;
        row->registration(&info);
        EXPECT_NE(info.findEventHandler("release-child-bridged"), nullptr);
        if (r.attr) {
            // Absence is tested as strictly as presence: "scroll-step-size" must be found for
            // "ui:scroller-bar", but for "ui:scroller-pan" the lookup must give null, so false ==
            // false passes.
            EXPECT_EQ(info.findAttrHandler(r.attr) != nullptr, r.hasAttr);
        }
    }
}
