// The editor's long lists under the user's hands: the colour editor's list of every colour and
// the preset manager's list of a bank of 60 presets scroll by the wheel, by their scroll bar
// and by the keys until the last row can be clicked; the colour chosen there is the one edited,
// a drag over the rows chooses a row without selecting their text, and a second click on the
// selected preset renames it.
#include "EditorAcceptanceSupport.h"

#include "Audio/CAudioPreset.h"
#include "Audio/CAudioPresetBank.h"
#include "Audio/CAudioPresetBankList.h"
#include "UI/CPresetManager.h"
#include "UI/CTextView.h"
#include "UI/CTextWrapper.h"
#include "UI/CUserBankStore.h"
#include "UI/CValueList.h"
#include "UI/CViewArea.h"
#include "UI/Controls/CScrollerBar.h"

namespace {

using qeltest::CShippedEditorTest;

class CScrollingLists : public CShippedEditorTest {
protected:
    void screenOrigin(qel::CWindowRenderer* w, double& x, double& y) const
    {
        qel::CError::release(w->updateActualPos(true));
        w->getActualPos(&x, &y);
    }
    // The screen's y of a row's middle as the list shows it now (a scrolled list's view moves
    // up behind its clip).
    double rowY(qel::CWindowRenderer* w, qel::CTextView* list, int row) const
    {
        double wx = 0.0, wy = 0.0;
        screenOrigin(w, wx, wy);
        const qel::CTextWrapper::CParagraph& p = list->getWrapper()->paragraph(row);
        const double inset = list->getArea()->getValue(qel::CViewArea::kInnerTop);
        return wy + list->getTotalRect().y + inset + p.top + p.height / 2;
    }
    // Whether the row lies wholly in the list's visible part.
    bool rowShown(qel::CWindowRenderer* w, qel::CTextView* list, int row) const
    {
        double wx = 0.0, wy = 0.0;
        screenOrigin(w, wx, wy);
        const qel::CViewRect r = list->getClipRect();
        const double half = list->getWrapper()->paragraph(row).height / 2;
        const double y = rowY(w, list, row);
        return y - half >= wy + r.y - 0.5 && y + half <= wy + r.y + r.height + 0.5;
    }
    // A click on a row, left of the list's scroll bar.
    void clickRow(qel::CWindowRenderer* w, qel::CTextView* list, int row)
    {
        double wx = 0.0, wy = 0.0;
        screenOrigin(w, wx, wy);
        const qel::CViewRect r = list->getClipRect();
        const int x = int(wx + r.x + r.width * 0.3), y = int(rowY(w, list, row));
        moveTo(x, y);
        ASSERT_TRUE(renderTicks(1));
        click(x, y);
        ASSERT_TRUE(renderTicks(2));
    }
    // Wheel turns over the list until it scrolls no further; how many turns moved it.
    int wheelToTheEnd(qel::CWindowRenderer* w, qel::CTextView* list)
    {
        double wx = 0.0, wy = 0.0;
        screenOrigin(w, wx, wy);
        const qel::CViewRect r = list->getClipRect();
        moveTo(int(wx + r.x + r.width / 3), int(wy + r.y + r.height / 2));
        EXPECT_TRUE(renderTicks(1));
        int moved = 0;
        for (int turn = 0; turn < 400; ++turn) {
            const double before = list->getAttrDouble("offset-y");
            button(5, true);
            button(5, false);
            EXPECT_TRUE(renderTicks(1));
            if (list->getAttrDouble("offset-y") == before) break;
            ++moved;
        }
        return moved;
    }
    // A drag of the scroll bar's thumb to the top or the bottom end of its track, in small steps
    // that stay over the bar.
    void dragThumb(qel::CWindowRenderer* w, qel::CTextView* list, bool toTop)
    {
        auto* bar = dynamic_cast<qel::CScrollerBar*>(in(w, (std::string(".") + relative(w, list) + ".scroller-v.bar").c_str()));
        ASSERT_NE(bar, nullptr) << "a scroll bar";
        ASSERT_TRUE(runUntil([&] { return bar->getTotalRect().width > 0 && bar->getTotalRect().height > 0; }))
            << "the bar shows while the rows do not fit";
        double wx = 0.0, wy = 0.0;
        screenOrigin(w, wx, wy);
        const qel::CViewRect b = bar->getTotalRect();
        const qel::CViewRect thumb = bar->hitRect(qel::CScrollerBar::kBody);
        const int x = int(wx + b.x + b.width / 2), y = int(wy + b.y + thumb.y + thumb.height / 2);
        const int end = int(wy + b.y + (toTop ? 1 : b.height - 1));
        moveTo(x, y);
        ASSERT_TRUE(renderTicks(1));
        button(1, true);
        ASSERT_TRUE(renderTicks(1));
        const int steps = std::max(1, std::abs(end - y) / 8);
        for (int i = 1; i <= steps; ++i) {
            moveTo(x, y + (end - y) * i / steps);
            ASSERT_TRUE(renderTicks(1));
        }
        button(1, false);
        ASSERT_TRUE(renderTicks(2));
    }
    // A view's path below its window's root ("picker.color-selector.list").
    static std::string relative(qel::CWindowRenderer* w, const qel::CView* v)
    {
        const std::string root(w->getRootView()->getFullName().cstr()), full(v->getFullName().cstr());
        return full.substr(root.size() + 1);
    }
    void pressKey(qel::CTextView* list, int32_t code)
    {
        qel::CView* focus = list->getWindowSharedData()->getKeyFocusView();
        ASSERT_EQ(focus, list) << "the list has the keys once clicked, not " << (focus ? focus->getFullName().cstr() : "none");
        qel::CAttrMap p;
        p.setInt("keycode", code);
        qel::CError::release(focus->runEvent(qel::CString("key-press"), p));
        ASSERT_TRUE(renderTicks(1));
    }
};

}  // namespace

TEST_F(CScrollingLists, TheColourEditorsLastColourIsReachedByTheWheelTheBarAndTheKeysAndThenEdited)
{
    ASSERT_TRUE(startSine());
    ASSERT_TRUE(openEditor());
    qel::CWindowRenderer* w = openFromMain("ui:uicolor-editor");
    ASSERT_NE(w, nullptr);
    auto* list = dynamic_cast<qel::CTextView*>(in(w, ".picker.color-selector.list"));
    ASSERT_NE(list, nullptr);
    ASSERT_TRUE(runUntil([&] { return list->getWrapper() && list->getWrapper()->paragraphCount() > 100; }));
    int last = list->getWrapper()->paragraphCount() - 1;
    while (last > 0 && list->getWrapper()->paragraph(last).notAvailable) --last;
    ASSERT_FALSE(rowShown(w, list, last)) << "more colours than the list shows at once";
    auto* colors = dynamic_cast<qel::CValueList*>(object("ui.palette.color-list"));
    ASSERT_NE(colors, nullptr);
    const qel::CStringArray items = colors->labels();
    ASSERT_GT(items.count(), last);
    qel::CStringArray parts;
    items[last].split(';', parts, false, true);
    ASSERT_EQ(parts.count(), 2) << items[last].cstr();
    auto* lastColor = object((std::string("ui.palette.") + parts[1].cstr()).c_str());
    ASSERT_NE(lastColor, nullptr) << parts[1].cstr();

    // The wheel.
    EXPECT_GT(wheelToTheEnd(w, list), 3);
    ASSERT_TRUE(rowShown(w, list, last)) << "the wheel reaches the end";
    clickRow(w, list, last);
    EXPECT_EQ(list->getWrapper()->selectedParagraph(), last);

    // The scroll bar: up to the top, then down to the end again.
    dragThumb(w, list, true);
    EXPECT_EQ(list->getAttrDouble("offset-y"), 0.0) << "the thumb at the top shows the first rows";
    clickRow(w, list, 1);
    ASSERT_EQ(list->getWrapper()->selectedParagraph(), 1);
    dragThumb(w, list, false);
    ASSERT_TRUE(rowShown(w, list, last)) << "the thumb at the bottom shows the last row";
    clickRow(w, list, last);
    ASSERT_EQ(list->getWrapper()->selectedParagraph(), last);

    // The keys, with the list clicked.
    pressKey(list, qel::CTextWrapper::kKeyHome);
    EXPECT_EQ(list->getAttrDouble("offset-y"), 0.0);
    pressKey(list, qel::CTextWrapper::kKeyPageDown);
    const double paged = list->getAttrDouble("offset-y");
    EXPECT_GT(paged, 0.0);
    pressKey(list, qel::CTextWrapper::kKeyDown);
    EXPECT_GT(list->getAttrDouble("offset-y"), paged);
    pressKey(list, qel::CTextWrapper::kKeyEnd);
    EXPECT_TRUE(rowShown(w, list, last));

    // The colour chosen there is the one edited: its brightness slider moves it.
    qel::CView* slider = in(w, ".picker.color-editor.color-frame.brightness-slider.slider");
    qel::CView* tone = in(w, ".picker.color-editor.color-frame.tone-editor");
    ASSERT_TRUE(slider && tone);
    const std::string before(lastColor->getAttrString("brightness").cstr());
    const std::string toneBefore(lastColor->getAttrString("tone").cstr());
    double wx = 0.0, wy = 0.0;
    screenOrigin(w, wx, wy);
    if (tone->getArea() && tone->getArea()->isEffectivelyVisible()) {
        // A click in the saturation and value field.
        qel::CView* field = in(w, ".picker.color-editor.grad-frame.grad");
        const qel::CViewRect f = field->getTotalRect();
        click(int(wx + f.x + f.width * 0.8), int(wy + f.y + f.height * 0.3));
        EXPECT_TRUE(runUntil([&] { return std::string(lastColor->getAttrString("tone").cstr()) != toneBefore; }))
            << parts[1].cstr() << " keeps its tone " << toneBefore;
    } else {
        const qel::CViewRect s = slider->getTotalRect();
        click(int(wx + s.x + s.width * 0.9), int(wy + s.y + s.height / 2));
        EXPECT_TRUE(runUntil([&] { return std::string(lastColor->getAttrString("brightness").cstr()) != before; }))
            << parts[1].cstr() << " keeps its brightness " << before;
    }

    // The edit is one step of the history: the title bar's undo takes it back, and with it the
    // scheme's name (the next editor starts with the scheme this one found).
    clickView(window(), view_("ui.main-window.c.title.history.button-undo"));
    EXPECT_TRUE(runUntil([&] {
        return std::string(lastColor->getAttrString("tone").cstr()) == toneBefore &&
               std::string(lastColor->getAttrString("brightness").cstr()) == before;
    })) << "undone";

    // A drag over the rows chooses the row where it ends and selects no text.
    clickRow(w, list, last);
    pressKey(list, qel::CTextWrapper::kKeyHome);
    const int x = int(wx + list->getClipRect().x + list->getClipRect().width * 0.3);
    moveTo(x, int(rowY(w, list, 3)));
    ASSERT_TRUE(renderTicks(1));
    button(1, true);
    ASSERT_TRUE(renderTicks(1));
    for (int row = 4; row <= 8; ++row) {
        moveTo(x, int(rowY(w, list, row)));
        ASSERT_TRUE(renderTicks(1));
        EXPECT_TRUE(list->getWrapper()->isSelectionEmpty()) << "no text selected at row " << row;
    }
    button(1, false);
    ASSERT_TRUE(renderTicks(2));
    EXPECT_TRUE(list->getWrapper()->isSelectionEmpty());
    EXPECT_EQ(list->getWrapper()->selectedParagraph(), 8);
}

TEST_F(CScrollingLists, APresetBankOfSixtyPresetsScrollsToItsLastWhichASecondClickRenames)
{
    qel::CAudioPresetBankList banks;
    qel::CAudioPresetBank* bank = banks.addBank();
    bank->name = qel::CString("Sixty");
    for (int i = 1; i <= 60; ++i) bank->addPreset()->name = qel::CString(("VIRN:Preset " + std::to_string(i)).c_str());
    ASSERT_EQ(qel::CUserBankStore::save(qel::CUserBankStore::storeFor(false), qel::CString("shared-banks"), banks, nullptr),
              nullptr);
    ASSERT_TRUE(startSine());
    ASSERT_TRUE(openEditor());
    qel::CWindowRenderer* w = openFromMain("ui:win-preset-manager");
    ASSERT_NE(w, nullptr);
    auto* manager = dynamic_cast<qel::CPresetManager*>(w->getRootView());
    ASSERT_NE(manager, nullptr);
    ASSERT_TRUE(runUntil([&] { return manager->bankList() && manager->bankList()->getWrapper()->paragraphCount() == 3; }));
    clickRow(w, manager->bankList(), 2);
    qel::CTextView* presets = manager->presetList();
    ASSERT_TRUE(runUntil([&] { return presets->getWrapper()->paragraphCount() == 60; }));
    EXPECT_FALSE(rowShown(w, presets, 59));
    EXPECT_GT(wheelToTheEnd(w, presets), 3);
    ASSERT_TRUE(rowShown(w, presets, 59)) << "the wheel reaches the last preset";
    clickRow(w, presets, 59);
    EXPECT_EQ(presets->getWrapper()->selectedParagraph(), 59);
    // A second click on the selected preset, not a double click, renames it, as its hint says.
    runFor(0.8);
    clickRow(w, presets, 59);
    ASSERT_TRUE(runUntil([&] { return presets->findChild("temp-editbox") != nullptr; }, 3.0))
        << "a click on the selected preset opens its rename box";
    key(XK_L, {XK_Shift_L});
    for (KeySym k : {XK_a, XK_s, XK_t}) key(k);
    key(XK_Return);
    EXPECT_TRUE(runUntil([&] { return std::string(presets->getWrapper()->paragraph(59).text.cstr()) == "Last"; }))
        << presets->getWrapper()->paragraph(59).text.cstr();
    dragThumb(w, presets, true);
    EXPECT_EQ(presets->getAttrDouble("offset-y"), 0.0);
    dragThumb(w, presets, false);
    EXPECT_TRUE(rowShown(w, presets, 59)) << "so does the bar";
    ASSERT_EQ(qel::CUserBankStore::save(qel::CUserBankStore::storeFor(false), qel::CString("shared-banks"),
                                        qel::CAudioPresetBankList(), nullptr),
              nullptr);
}
