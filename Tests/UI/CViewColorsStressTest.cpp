// Render workers looking colours up in a table that the UI thread has marked dirty: they
// read the colours resolved before they started and never rebuild the table under each
// other. Run under ThreadSanitizer in CI.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "Other/CColor.h"
#include "UI/CDynamicPalette.h"
#include "UI/CViewColors.h"

using namespace qel;

TEST(CViewColorsStress, WorkersReadADirtyTableWithoutRebuildingIt)
{
    CDynamicPalette palette;
    CColor c;
    for (const char* name : {"Panel", "PanelText", "PanelText_hover", "Panel_hover", "Slot", "Slot_hover"}) {
        CColor::buildRamp(c, 1, 2, 3);
        palette.setColor(name, c);
    }
    CViewColors t("t");
    t.setRootColors(&t);
    t.setPalette(&palette);
    t.setColorPath("Panel");
    t.setColorName(1, "Text");
    t.setSlotPath(0, "/Slot");
    const int32_t hover = t.addState("hover");
    t.resolve();
    const CColor* expected[] = {t.getColorAt(0, 0), t.getColorAt(1, 0), t.getColorAt(0, hover), t.getColorAt(1, hover),
                                t.getSlotColorAt(0, hover)};
    for (const CColor* e : expected) ASSERT_NE(e, nullptr);

    // Changes the UI thread made before the workers started: a new state, a new name.
    t.addState("pushed");
    t.setColorName(2, "Other");
    ASSERT_TRUE(t.isDirty());

    std::atomic<int> wrong{0};
    std::vector<std::thread> workers;
    for (int w = 0; w < 4; ++w) {
        workers.emplace_back([&] {
            for (int i = 0; i < 2000; ++i) {
                if (t.getColorSlot(0) != expected[0] || t.getColorSlot(1) != expected[1]) ++wrong;
                if (t.getColorAt(0, hover) != expected[2] || t.getColorAt(1, hover) != expected[3]) ++wrong;
                if (t.getSlotColorAt(0, hover) != expected[4]) ++wrong;
            }
        });
    }
    for (std::thread& w : workers) w.join();
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_TRUE(t.isDirty());
    t.resolve();
    EXPECT_FALSE(t.isDirty());
    EXPECT_EQ(t.getColorAt(1, t.findState("pushed")), palette.getFallbackColor());
}
