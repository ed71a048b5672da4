// Text reads in every ready-made colour scheme: each caption of the main window and each label
// of its rulers, in the colour the palette gives it, stands out from what the screen shows
// behind it by a contrast ratio of at least 4.5:1 (relative luminances as sRGB defines them).
// The lists of the editor's windows show their selected row and the row under the pointer in
// each scheme's own list colours, with their text readable over them. The scheme is chosen from
// the settings window's list, as the user chooses it.
#include "EditorAcceptanceSupport.h"

#include <algorithm>
#include <functional>
#include <sstream>

#include "UI/CCaptionText.h"
#include "UI/CPresetManager.h"
#include "UI/CQuickPresetSelector.h"
#include "UI/CTextView.h"
#include "UI/CTextWrapper.h"
#include "UI/CViewArea.h"
#include "UI/CViewColors.h"
#include "UI/Controls/CCaption.h"
#include "UI/Controls/CRulerArea.h"

namespace {

using qeltest::CShippedEditorTest;

double channelLinear(uint32_t c)
{
    const double v = double(c) / 255.0;
    return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
}

double luminance(uint32_t rgb)
{
    return 0.2126 * channelLinear(rgb >> 16 & 0xFF) + 0.7152 * channelLinear(rgb >> 8 & 0xFF) +
           0.0722 * channelLinear(rgb & 0xFF);
}

double contrast(uint32_t a, uint32_t b)
{
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

class CContrast : public CShippedEditorTest {
protected:
    // The text's colour over a background pixel: shade 255 of its colour at its opacity.
    static uint32_t textOver(const qel::CColor* color, uint32_t background)
    {
        const uint32_t word = color->shadePixel(255);  // red in the low byte
        const double a = std::clamp(color->opacity(), 0.0, 1.0);
        auto mix = [&](int shiftText, int shiftBack) {
            const double t = double(word >> shiftText & 0xFF), b = double(background >> shiftBack & 0xFF);
            return uint32_t(std::lround(b + (t - b) * a));
        };
        return mix(0, 16) << 16 | mix(8, 8) << 8 | mix(16, 0);
    }
    // What lies behind a box of text: the pixel of median luminance in it (the text covers less
    // than half of its box).
    static uint32_t backgroundOf(const qeltest::CEditorImage& image, const qel::CViewRect& box)
    {
        std::vector<uint32_t> pixels;
        for (int y = std::max(0, int(box.y)); y < std::min(image.height, int(box.y + box.height)); ++y)
            for (int x = std::max(0, int(box.x)); x < std::min(image.width, int(box.x + box.width)); ++x)
                pixels.push_back(image.at(x, y));
        if (pixels.empty()) return 0xDEADBEEF;
        std::nth_element(pixels.begin(), pixels.begin() + long(pixels.size() / 2), pixels.end(),
                         [](uint32_t a, uint32_t b) { return luminance(a) < luminance(b); });
        return pixels[pixels.size() / 2];
    }
    void checkText(const qeltest::CEditorImage& image, const qel::CColor* color, const qel::CViewRect& box,
                   const std::string& what, std::vector<std::string>& poor)
    {
        if (!color || box.width < 1.0 || box.height < 1.0) return;
        const uint32_t back = backgroundOf(image, box);
        if (back == 0xDEADBEEF) return;
        const double ratio = contrast(textOver(color, back), back);
        if (ratio >= 4.5) return;
        std::ostringstream line;
        line << what << " " << ratio << ":1 (text " << std::hex << textOver(color, back) << " on " << back << ")";
        poor.push_back(line.str());
    }
    void collect(qel::CObject* o, const qeltest::CEditorImage& image, std::vector<std::string>& poor)
    {
        if (auto* caption = dynamic_cast<qel::CCaption*>(o)) {
            const qel::CViewArea* area = caption->getArea();
            const qel::CCaptionText& t = caption->getCaptionText();
            // Dimmed, disabled controls are meant to recede; a picture alone is no text.
            const bool pictureOnly = t.text.length() > 0 && t.text.charAt(0) == '[' && t.text.findChar(']') == t.text.length() - 1;
            if (area && area->isEffectivelyVisible() && !caption->isDisabledInTree() && !t.text.isEmpty() && !pictureOnly &&
                caption->getColors() && t.textColorSlot >= 0) {
                qel::CViewRect box = caption->getClipRect();
                checkText(image, caption->getColors()->getSlotColor(t.textColorSlot), box,
                          std::string(caption->getFullName().cstr()) + " \"" + t.text.cstr() + "\"", poor);
            }
        }
        if (auto* labels = dynamic_cast<qel::CRulerArea*>(o); labels && labels->getColors()) {
            for (int32_t c = 0; c < labels->captionCount(); ++c) {
                const qel::CCaptionText* t = labels->caption(c);
                if (!t || t->text.isEmpty() || t->textColorSlot < 0) continue;
                const qel::CViewRect box{t->boxX, t->boxY, t->boxWidth, t->boxHeight};
                checkText(image, labels->getColors()->getSlotColor(t->textColorSlot), box,
                          std::string(labels->getFullName().cstr()) + " \"" + t->text.cstr() + "\"", poor);
            }
        }
        for (int i = 0; i < o->childCount(); ++i) {
            qel::CObject* child = o->childAt(i);
            if (auto* v = dynamic_cast<qel::CView*>(child); v && v->getRootViewAsView() == v) continue;
            collect(child, image, poor);
        }
    }
    // Chooses the scheme of the settings window's list row `row`, then closes that window.
    void useScheme(const qel::CStringArray& schemes, int row)
    {
        qel::CWindowRenderer* settings = openSettings();
        ASSERT_NE(settings, nullptr);
        ASSERT_NO_FATAL_FAILURE(chooseScheme(settings, row));
        ASSERT_TRUE(runUntil([&] { return in(settings, kSchemeSelector)->getAttrString("title") == schemes[row]; }));
        ASSERT_EQ(settings->getRootView()->runEvent(qel::CString("close-window")), nullptr);
        ASSERT_TRUE(runUntil([&] { return windowOf("ui:win-settings") == nullptr; }));
    }
    // Runs `check` in each ready-made scheme, chosen from the settings window's list, and gives
    // the user's scheme back at the end: the next editor starts with it.
    void inEveryScheme(const std::function<void(const std::string& name)>& check)
    {
        qel::CWindowRenderer* settings = nullptr;
        qel::CQuickPresetSelector* selector = openSchemeSelector(settings);
        ASSERT_NE(selector, nullptr);
        const qel::CStringArray schemes = selector->presetNames();
        ASSERT_GE(schemes.count(), 6);
        const int before = schemes.indexOf(selector->getAttrString("title"));
        ASSERT_GE(before, 0) << selector->getAttrString("title").cstr();
        ASSERT_EQ(settings->getRootView()->runEvent(qel::CString("close-window")), nullptr);
        ASSERT_TRUE(runUntil([&] { return windowOf("ui:win-settings") == nullptr; }));
        for (int i = 0; i < schemes.count(); ++i) {
            const std::string name = schemes[i].cstr();
            SCOPED_TRACE(name);
            ASSERT_NO_FATAL_FAILURE(useScheme(schemes, i));
            ASSERT_NO_FATAL_FAILURE(check(name));
        }
        ASSERT_NO_FATAL_FAILURE(useScheme(schemes, before));
    }
    // What the screen shows of a list row: its fill (the pixel of median luminance over the
    // right half, which the left-aligned text leaves mostly bare) and the best contrast any pixel
    // of its left half, where the text is, has with that fill.
    struct CRow {
        uint32_t fill = 0;
        double text = 0.0;
    };
    CRow rowOnScreen(qel::CWindowRenderer* w, qel::CTextView* list, int row)
    {
        qel::CError::release(w->updateActualPos(true));
        double wx = 0.0, wy = 0.0;
        w->getActualPos(&wx, &wy);
        const qel::CTextWrapper::CParagraph& p = list->getWrapper()->paragraph(row);
        const qel::CViewRect r = list->getTotalRect();
        const double inset = list->getArea()->getValue(qel::CViewArea::kInnerTop);
        qeltest::CEditorImage image;
        image.width = int(r.width);
        image.height = std::max(1, int(p.height) - 2);
        image.rgb = screenPixels(int(wx + r.x), int(wy + r.y + inset + p.top + 1.0), image.width, image.height);
        CRow seen;
        seen.fill = backgroundOf(image, qel::CViewRect{r.width * 0.5, 0.0, r.width * 0.3, double(image.height)});
        for (int y = 0; y < image.height; ++y)
            for (int x = 0; x < image.width / 2; ++x) seen.text = std::max(seen.text, contrast(image.at(x, y), seen.fill));
        return seen;
    }
    // The list's selected row in the scheme's selected-row colour, the row under the pointer in
    // its highlighted-row colour, both apart from a plain row and their text readable on them.
    void checkRows(qel::CWindowRenderer* w, qel::CTextView* list, const std::string& what)
    {
        SCOPED_TRACE(what);
        ASSERT_TRUE(runUntil([&] { return list->getWrapper() && list->getWrapper()->paragraphCount() > 6; }));
        const int selected = list->getWrapper()->selectedParagraph();
        ASSERT_GE(selected, 0);
        ASSERT_LT(selected, 3);
        const int hovered = selected + 2, plain = selected + 4;
        qel::CError::release(w->updateActualPos(true));
        double wx = 0.0, wy = 0.0;
        w->getActualPos(&wx, &wy);
        const qel::CTextWrapper::CParagraph& h = list->getWrapper()->paragraph(hovered);
        const qel::CViewRect r = list->getTotalRect();
        moveTo(int(wx + r.x + r.width * 0.3),
               int(wy + r.y + list->getArea()->getValue(qel::CViewArea::kInnerTop) + h.top + h.height / 2));
        ASSERT_TRUE(runUntil([&] { return list->getWrapper()->hoverParagraph() == hovered; })) << "the pointer is on a row";
        ASSERT_TRUE(renderTicks(3));
        const CRow chosen = rowOnScreen(w, list, selected), pointed = rowOnScreen(w, list, hovered),
                   bare = rowOnScreen(w, list, plain);
        EXPECT_LT(qeltest::channelDistance(chosen.fill, paletteRgb("ListItem_Active", 255)), 8)
            << std::hex << chosen.fill << " is not the selected-row colour " << paletteRgb("ListItem_Active", 255);
        EXPECT_LT(qeltest::channelDistance(pointed.fill, paletteRgb("ListItem", 255)), 8)
            << std::hex << pointed.fill << " is not the highlighted-row colour " << paletteRgb("ListItem", 255);
        EXPECT_GE(qeltest::channelDistance(chosen.fill, bare.fill), 16) << "the selected row stands out";
        EXPECT_GE(qeltest::channelDistance(pointed.fill, bare.fill), 6) << "the row under the pointer shows";
        EXPECT_GE(chosen.text, 4.5) << "the selected row's text reads";
        EXPECT_GE(pointed.text, 4.5) << "the pointed row's text reads";
    }
};

}  // namespace

TEST_F(CContrast, EveryTextOfTheMainWindowReadsInEveryReadyMadeScheme)
{
    ASSERT_TRUE(startSine());
    ASSERT_TRUE(openEditor());
    inEveryScheme([&](const std::string& name) {
        // The pointer off the window: no hover colours.
        moveTo(1200, 1000);
        ASSERT_TRUE(renderTicks(3));
        ASSERT_TRUE(repaintAll());
        const qeltest::CEditorImage image = grab();
        ASSERT_FALSE(image.empty());
        std::vector<std::string> poor;
        collect(window()->getRootView(), image, poor);
        std::string all;
        for (const std::string& p : poor) all += "\n  " + p;
        EXPECT_TRUE(poor.empty()) << poor.size() << " texts below 4.5:1 in " << name << ":" << all;
    });
}

TEST_F(CContrast, ListsShowTheirSelectedAndPointedRowsInEachReadyMadeSchemesColours)
{
    ASSERT_TRUE(startSine());
    ASSERT_TRUE(openEditor());
    inEveryScheme([&](const std::string&) {
        qel::CWindowRenderer* colours = openFromMain("ui:uicolor-editor");
        ASSERT_NE(colours, nullptr);
        auto* list = dynamic_cast<qel::CTextView*>(in(colours, ".picker.color-selector.list"));
        ASSERT_NE(list, nullptr);
        ASSERT_NO_FATAL_FAILURE(checkRows(colours, list, "the colour editor's colours"));
        ASSERT_EQ(colours->getRootView()->runEvent(qel::CString("close-window")), nullptr);
        ASSERT_TRUE(runUntil([&] { return windowOf("ui:uicolor-editor") == nullptr; }));
        qel::CWindowRenderer* presets = openFromMain("ui:win-preset-manager");
        ASSERT_NE(presets, nullptr);
        auto* manager = dynamic_cast<qel::CPresetManager*>(presets->getRootView());
        ASSERT_NE(manager, nullptr);
        ASSERT_NO_FATAL_FAILURE(checkRows(presets, manager->presetList(), "the preset manager's presets"));
        ASSERT_EQ(presets->getRootView()->runEvent(qel::CString("close-window")), nullptr);
        ASSERT_TRUE(runUntil([&] { return windowOf("ui:win-preset-manager") == nullptr; }));
    });
}
