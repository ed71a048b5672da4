// The shipped editor's presets under the user's hands, with a stand-in chooser first on PATH
// answering the file dialogs: the title bar's preset popup (factory presets and the host's
// programs), the spectrum mode's selector following a choice, the preset manager adding and
// renaming a bank, saving a preset to a file and loading it back, refusing a damaged file with
// a message, and asking before it deletes; a new bank's or preset's rename box showing its whole
// name.
#include "EditorAcceptanceSupport.h"

#include <fstream>

#include "../FileDialogTestSupport.h"
#include "Audio/CAudioPreset.h"
#include "Audio/VST/CAudioWrapperVST3ProgramParameter.h"
#include "Other/CImage.h"
#include "Other/CImageLayer.h"
#include "UI/CPresetManager.h"
#include "UI/CQuickPresetSelector.h"
#include "UI/CUserBankStore.h"
#include "UI/CTextView.h"
#include "UI/CTextWrapper.h"
#include "UI/CViewArea.h"
#include "UI/Resources/CImageSetObject.h"

namespace {

using qeltest::CShippedEditorTest;

const char* const kPresetPopup = "ui.main-window.c.title.presets.preset-popup";
const char* const kManage = "ui.main-window.c.title.presets.manager";
const char* const kModeSelector = "ui.main-window.c.spectrum.header.mode.selector";
const char* const kProgramName = "ui.main-window.c.title.program";

std::string utf8(const qel::CString& s)
{
    qel::CByteBuffer b;
    s.toUTF8(b);
    return reinterpret_cast<const char*>(b.data());
}

class CPresetManagement : public CShippedEditorTest {
protected:
    void SetUp() override
    {
        CShippedEditorTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        chooser.install("zenity");
    }
    void TearDown() override
    {
        CShippedEditorTest::TearDown();
        chooser.uninstall();
    }
    // Every object of a kind in the editor's trees (its windows are children of the root).
    template <class T>
    std::vector<T*> all()
    {
        std::vector<T*> found;
        std::function<void(qel::CObject*)> walk = [&](qel::CObject* o) {
            if (auto* t = dynamic_cast<T*>(o)) found.push_back(t);
            for (int i = 0; i < o->childCount(); ++i) walk(o->childAt(i));
        };
        if (ui()) walk(ui());
        return found;
    }
    static std::string shownText(qel::CTextView* v)
    {
        qel::CTextWrapper* w = v->getWrapper();
        return w->paragraphCount() > 0 ? utf8(w->paragraph(0).text) : std::string();
    }
    static std::vector<std::string> rows(qel::CTextView* list)
    {
        std::vector<std::string> out;
        qel::CTextWrapper* w = list->getWrapper();
        for (int i = 0; i < w->paragraphCount(); ++i) out.push_back(utf8(w->paragraph(i).text));
        return out;
    }
    // A list of a popup window that shows `text` among its rows; a sub-list names the row
    // of the list that opened it.
    qel::CTextView* popupList(const char* text, int parentRow = -1)
    {
        qel::CTextView* found = nullptr;
        runUntil([&] {
            for (qel::CTextView* v : all<qel::CTextView>()) {
                qel::CView* root = v->getRootViewAsView();
                if (!root || root->getAttrString("window-tag") != "ui:window-app-popup-list") continue;
                if (v->getAttrInt("dynamic-list-parent-item") != parentRow) continue;
                for (const std::string& r : rows(v))
                    if (r == text) found = v;
            }
            return found != nullptr;
        });
        return found;
    }
    // Whether every popup list has gone (a choice closes them).
    bool popupsGone()
    {
        return runUntil([&] {
            for (qel::CTextView* v : all<qel::CTextView>()) {
                qel::CView* root = v->getRootViewAsView();
                if (root && root->getAttrString("window-tag") == "ui:window-app-popup-list") return false;
            }
            return true;
        });
    }
    int rowOf(qel::CTextView* list, const char* text)
    {
        const std::vector<std::string> r = rows(list);
        for (size_t i = 0; i < r.size(); ++i)
            if (r[i] == text) return int(i);
        return -1;
    }
    // A click in the middle of a row of a list in any of the editor's windows.
    void clickRow(qel::CTextView* list, int row)
    {
        ASSERT_GE(row, 0);
        const qel::CViewRect r = list->getTotalRect();
        const qel::CTextWrapper::CParagraph& p = list->getWrapper()->paragraph(row);
        qel::CObject* w = list->getWindow();
        const double inset = list->getAttrString("inner-border").isEmpty() ? 0.0 : 2.0;
        click(int(w->getAttrDouble("actual-x") + r.x + r.width / 2),
              int(w->getAttrDouble("actual-y") + r.y + inset + p.top + p.height / 2));
    }
    void clickView(qel::CView* v)
    {
        const qel::CViewRect r = v->getTotalRect();
        qel::CObject* w = v->getWindow();
        click(int(w->getAttrDouble("actual-x") + r.x + r.width / 2), int(w->getAttrDouble("actual-y") + r.y + r.height / 2));
    }
    void clickOn(const char* path)
    {
        const qel::CViewRect r = rect(path);
        click(int(r.x + r.width / 2), int(r.y + r.height / 2));
    }
    qel::CView* in(qel::CObject* root, const char* path) { return dynamic_cast<qel::CView*>(root->findObject(qel::CString(path))); }
    // The open window made from a template, if any.
    qel::CView* windowOf(const char* tag)
    {
        for (qel::CView* v : all<qel::CView>())
            if (v->getRootViewAsView() == v && v->getAttrString("window-tag") == tag && v->getWindow()) return v;
        return nullptr;
    }
    int32_t program() const
    {
        qel::CAudioWrapperVST3ProgramParameter* p = instance->programParameter();
        return p->programOf(instance->getParamNormalized(p->getInfo().id));
    }
    double slope()
    {
        auto* bridge = dynamic_cast<qel::CParamBridge*>(object("ui.spectrum-slope-bridge"));
        qel::CUIParamValue v;
        bridge->getValues(0, 0, v);
        return v[0];
    }

    // The preset manager, opened from the title bar, once its bank list holds `bank`.
    qel::CPresetManager* openManager(const char* bank)
    {
        clickOn(kManage);
        qel::CPresetManager* manager = nullptr;
        runUntil([&] {
            auto found = all<qel::CPresetManager>();
            manager = found.empty() ? nullptr : found[0];
            return manager && manager->getWindow() && manager->bankList() && rowOf(manager->bankList(), bank) >= 0;
        });
        return manager && manager->bankList() && rowOf(manager->bankList(), bank) >= 0 ? manager : nullptr;
    }

    qeltest::CFakeChooser chooser;
};

TEST_F(CPresetManagement, PopupManagerFilesAndConfirmationsWorkOnTheInstance)
{
    ASSERT_TRUE(startSine());
    ASSERT_TRUE(openEditor());
    auto* mode = dynamic_cast<qel::CQuickPresetSelector*>(object(kModeSelector));
    ASSERT_NE(mode, nullptr);

    // The title bar's popup: the session bank and the factory bank, which holds the nine programs.
    clickOn(kPresetPopup);
    qel::CTextView* top = popupList("Factory ROM");
    ASSERT_NE(top, nullptr);
    EXPECT_EQ(rows(top), (std::vector<std::string>{"Session Bank", "Factory ROM"}));
    {
        // Each bank's sub-list arrow has a column of its own beside the longest name.
        qel::CImage* arrow = qel::CImageSetObject::findImage(qel::CString("is.button"), qel::CString("DynListArrow"), false);
        ASSERT_TRUE(arrow && arrow->layerCount() > 0);
        const qel::CImageLayer& l = *arrow->layer(0);
        const double arrowWidth = (l.width + l.offsetX) / (l.scale > 0.0 ? l.scale : 1.0) * top->getTextWindowScale();
        double text = 0.0, height = 0.0;
        top->getWrapper()->getTextSize(text, height);
        const qel::CViewArea* area = top->getArea();
        const double inner = top->getTotalRect().width - area->getValue(qel::CViewArea::kInnerLeft) -
                             area->getValue(qel::CViewArea::kInnerRight);
        EXPECT_GE(inner, text + arrowWidth) << "the arrows would overprint the names";
    }
    clickRow(top, 1);
    qel::CTextView* factory = popupList("Mastering", 1);
    ASSERT_NE(factory, nullptr);
    EXPECT_EQ(rows(factory).size(), 9u);
    clickRow(factory, rowOf(factory, "Mastering"));
    EXPECT_TRUE(runUntil([&] { return slope() == 3.0; })) << "the factory program's values are active: " << slope();
    EXPECT_TRUE(runUntil([&] { return mode->getAttrString("title") == "Mastering"; }))
        << "the spectrum mode's title follows: " << utf8(mode->getAttrString("title"));
    auto* name = dynamic_cast<qel::CTextView*>(object(kProgramName));
    ASSERT_NE(name, nullptr);
    EXPECT_TRUE(runUntil([&] { return shownText(name) == "Mastering"; })) << "the title bar names the program: " << shownText(name);
    const qel::CViewRect shown = name->getTotalRect();
    EXPECT_GT(shown.width, 60.0) << "room for the name beside the title bar's buttons";

    // A program of the session bank is the host's program parameter.
    ASSERT_TRUE(popupsGone());
    clickOn(kPresetPopup);
    top = popupList("Session Bank");
    ASSERT_NE(top, nullptr);
    clickRow(top, 0);
    qel::CTextView* session = popupList("Loudness", 0);
    ASSERT_NE(session, nullptr);
    const std::vector<std::string> programs = rows(session);
    ASSERT_GT(programs.size(), 2u);
    const std::string third = programs[2];
    clickRow(session, 2);
    EXPECT_TRUE(runUntil([&] { return program() == 2; })) << program();
    EXPECT_TRUE(runUntil([&] { return !third.empty() && shownText(name) == third; })) << shownText(name);

    // The manager: "Add" makes a bank and opens its rename box; the typed name is stored.
    ASSERT_TRUE(popupsGone());
    qel::CPresetManager* manager = openManager("Factory ROM");
    ASSERT_NE(manager, nullptr);
    EXPECT_EQ(rows(manager->bankList()), (std::vector<std::string>{"Session Bank", "Factory ROM"}));
    clickView(in(manager, ".c.banks.buttons.add"));
    ASSERT_TRUE(runUntil([&] { return manager->userBanks().count() == 1 && manager->bankList()->findChild("temp-editbox"); }))
        << "a bank and its rename box";
    key(XK_M, {XK_Shift_L});
    for (KeySym k : {XK_i, XK_n, XK_e}) key(k);
    key(XK_Return);
    ASSERT_TRUE(runUntil([&] { return manager->userBanks().count() == 1 && manager->userBanks().bank(0)->name == "Mine"; }));
    EXPECT_TRUE(runUntil([&] { return rows(manager->bankList()).size() == 3 && rows(manager->bankList())[2] == "Mine"; }));
    // The store is the machine's, not the editor's: what another instance reads from its file
    // holds the bank.
    {
        qel::CAudioPresetBankList fromFile;
        bool hasData = false;
        qel::CError* e = qel::CUserBankStore::load(qel::CUserBankStore::storeFor(manager->getAttrBool("is-global-data")),
                                                   manager->getAttrString("store-name"), true, fromFile, &hasData);
        EXPECT_EQ(e, nullptr);
        qel::CError::release(e);
        ASSERT_TRUE(hasData);
        ASSERT_EQ(fromFile.count(), 1);
        EXPECT_EQ(std::string(fromFile.bank(0)->name.cstr()), "Mine");
    }
    // Every list on the store follows: the title bar's popup lists the new bank too.
    clickOn(kPresetPopup);
    EXPECT_NE(popupList("Mine"), nullptr);
    clickOn(kPresetPopup);
    ASSERT_TRUE(popupsGone());

    // "Save" of a factory preset writes a preset file the preset reader takes.
    qel::CTextView* banks = manager->bankList();
    qel::CTextView* presets = manager->presetList();
    clickRow(banks, 1);
    ASSERT_TRUE(runUntil([&] { return rowOf(presets, "Mastering") >= 0; }));
    clickRow(presets, rowOf(presets, "Mastering"));
    ASSERT_TRUE(runUntil([&] { return presets->getWrapper()->selectedParagraph() == rowOf(presets, "Mastering"); }));
    const std::string saved = chooser.dir + "/Saved mode.cpf";
    chooser.answer({saved});
    clickView(in(manager, ".c.presets.buttons.save"));
    qel::CAudioPreset read;
    EXPECT_TRUE(runUntil([&] {
        std::ifstream f(saved, std::ios::binary);
        return f.good() && read.loadFile(qeltest::fromUtf8(saved)) == nullptr;
    }, 20.0)) << "an \"aprs\" block";
    EXPECT_EQ(utf8(read.name), "VIRN:Mastering");
    EXPECT_NE(read.values.count(), 0);
    EXPECT_EQ(chooser.argv().back(), "--title=Save preset") << "the chooser's window says what it is for";

    // "Load" in the session bank activates the file's values in the current program.
    clickRow(banks, 0);
    ASSERT_TRUE(runUntil([&] { return presets->getWrapper()->paragraphCount() == 9; }));
    clickRow(presets, program());
    ASSERT_TRUE(setParamText("ui.spectrum-slope-bridge", "0"));
    ASSERT_TRUE(runUntil([&] { return slope() == 0.0; }));
    qel::CView* load = in(manager, ".c.presets.buttons.load");
    ASSERT_TRUE(runUntil([&] { return !load->getAttrBool("is-disabled"); })) << "enabled on the current program";
    chooser.answer({saved});
    clickView(load);
    EXPECT_TRUE(runUntil([&] { return slope() == 3.0; }, 20.0)) << slope();
    EXPECT_EQ(chooser.argv().back(), "--title=Load preset");

    // A damaged file: a clear message and nothing changes.
    ASSERT_TRUE(setParamText("ui.spectrum-slope-bridge", "0"));
    ASSERT_TRUE(runUntil([&] { return slope() == 0.0; }));
    const std::string damaged = chooser.dir + "/damaged.cpf";
    std::ofstream(damaged, std::ios::binary) << "aprs\x10\0\0\0garbage, not a preset";
    ASSERT_TRUE(runUntil([&] { return !load->getAttrBool("is-disabled"); })) << "enabled again after the change";
    chooser.answer({damaged});
    clickView(load);
    qel::CView* message = nullptr;
    // The chooser is another process: on a loaded machine it can take seconds to answer.
    ASSERT_TRUE(runUntil([&] { return (message = windowOf("ui:win-message")) != nullptr; }, 20.0)) << "a message";
    EXPECT_EQ(utf8(message->getAttrString("title")), "Preset file load");
    EXPECT_EQ(utf8(message->getAttrString("title-message")), "Unsupported file or file read error.");
    runFor(0.2);
    EXPECT_EQ(slope(), 0.0) << "the values stay";
    ASSERT_TRUE(runUntil([&] { return in(message, ".buttons.close")->getTotalRect().width > 0; }));
    clickView(in(message, ".buttons.close"));
    ASSERT_TRUE(runUntil([&] { return windowOf("ui:win-message") == nullptr; }));

    // The new bank's empty list says how to fill it, until it holds a preset. Deleting asks first.
    clickRow(banks, 2);
    ASSERT_TRUE(runUntil([&] { return banks->getWrapper()->selectedParagraph() == 2; }));
    qel::CView* empty = in(manager, ".c.presets.frame.empty-hint");
    ASSERT_NE(empty, nullptr);
    auto emptyShown = [&] { return empty->getArea() && empty->getArea()->isEffectivelyVisible(); };
    EXPECT_TRUE(runUntil(emptyShown)) << "an empty bank says how to fill it";
    EXPECT_EQ(utf8(empty->getAttrString("title")), "No presets in this bank yet: Add keeps the current settings as one.");
    clickView(in(manager, ".c.presets.buttons.add"));
    ASSERT_TRUE(runUntil([&] { return manager->userBanks().bank(0)->count() == 1 && presets->findChild("temp-editbox"); }))
        << "the current state as a preset of \"Mine\", its rename box open";
    EXPECT_FALSE(emptyShown()) << "the hint goes with the first preset";
    key(XK_Return);
    ASSERT_TRUE(runUntil([&] { return presets->getWrapper()->selectedParagraph() == 0 && !presets->findChild("temp-editbox"); }));
    clickView(in(manager, ".c.presets.buttons.delete"));
    qel::CView* question = nullptr;
    ASSERT_TRUE(runUntil([&] { return (question = windowOf("ui:win-confirmation")) != nullptr; })) << "a question";
    EXPECT_EQ(utf8(question->getAttrString("title")), "Delete preset?");
    EXPECT_EQ(manager->userBanks().bank(0)->count(), 1) << "nothing deleted before the answer";
    ASSERT_TRUE(runUntil([&] { return in(question, ".buttons.confirm")->getTotalRect().width > 0; }));
    clickView(in(question, ".buttons.confirm"));
    EXPECT_TRUE(runUntil([&] { return manager->userBanks().bank(0)->count() == 0; })) << "deleted once confirmed";

    // More banks than the title bar's popup shows at once (16): the list stops at 16 rows, its
    // scroll bar opens and the wheel brings the rest into view.
    {
        qel::CAudioPresetBankList many;
        for (int i = 1; i <= 20; ++i) many.addBank()->name = qel::CString(("Bank " + std::to_string(i)).c_str());
        qel::CError* e = qel::CUserBankStore::save(qel::CUserBankStore::storeFor(manager->getAttrBool("is-global-data")),
                                                   manager->getAttrString("store-name"), many, nullptr);
        ASSERT_EQ(e, nullptr);
    }
    ASSERT_TRUE(runUntil([&] { return windowOf("ui:win-confirmation") == nullptr; })) << "the question closes";
    clickOn(kPresetPopup);
    qel::CTextView* longList = popupList("Bank 20");
    ASSERT_NE(longList, nullptr);
    ASSERT_EQ(rows(longList).size(), 22u);
    // The height the count allows (the text view's own rule from its font), not the 22 rows'.
    const double limit = longList->getAttrDouble("max-text-height");
    ASSERT_GT(limit, 0.0) << "the count reaches the list";
    double textWidth = 0.0, textHeight = 0.0;
    longList->getWrapper()->getTextSize(textWidth, textHeight);
    EXPECT_TRUE(runUntil([&] { return std::fabs(longList->getClipRect().height - limit) <= 1.0; }))
        << longList->getClipRect().height << " px high, the count allows " << limit;
    EXPECT_LT(limit, textHeight - 40.0);
    EXPECT_LT(longList->getAttrDouble("ratio-y"), 0.8);
    qel::CView* bar = in(longList, ".scroller-v");
    ASSERT_NE(bar, nullptr);
    EXPECT_TRUE(runUntil([&] { return bar->getTotalRect().width > 0; })) << "the scroll bar shows";
    EXPECT_DOUBLE_EQ(longList->getAttrDouble("offset-y"), 0.0);
    qel::CObject* popup = longList->getWindow();
    const qel::CViewRect r = longList->getTotalRect();
    moveTo(int(popup->getAttrDouble("actual-x") + r.x + r.width / 2), int(popup->getAttrDouble("actual-y") + r.y + r.height / 2));
    runFor(0.1);
    button(5, true);
    button(5, false);
    EXPECT_TRUE(runUntil([&] { return longList->getAttrDouble("offset-y") > 0.0; })) << "a wheel turn scrolls the rows";
    clickOn(kPresetPopup);
    EXPECT_TRUE(popupsGone());
}


// A screen the editor fits at 200 % (1700 × 1100); it never opens larger than its screen.
class CPresetManagementOnALargeScreen : public CPresetManagement {
protected:
    const char* screen() const override { return "1920x1200x24"; }
};

// A bank or preset just added opens its rename box over its row: the box shows the whole name,
// its first letter too, at 100 % and 200 %, and leaves the list's scroll bar free.
TEST_F(CPresetManagementOnALargeScreen, ANewBankAndANewPresetShowTheirWholeNameInTheRenameBox)
{
    ASSERT_TRUE(startSine());
    for (const char* scale : {"1.0", "2.0"}) {
        SCOPED_TRACE(std::string("scale ") + scale);
        ASSERT_TRUE(openAtScale(scale));
        qel::CPresetManager* manager = openManager("Factory ROM");
        ASSERT_NE(manager, nullptr);
        // More banks than the list shows at once: its scroll bar is open beside the new one.
        // The stored banks go when the test ends: later tests of this program find the
        // Factory ROM where a user's first look finds it.
        qel::CAppData* store = qel::CUserBankStore::storeFor(manager->getAttrBool("is-global-data"));
        const qel::CString storeName = manager->getAttrString("store-name");
        struct ForgetBanks {
            qel::CAppData* store;
            qel::CString name;
            ~ForgetBanks() { qel::CError::release(qel::CUserBankStore::save(store, name, qel::CAudioPresetBankList(), nullptr)); }
        } forget{store, storeName};
        {
            qel::CAudioPresetBankList many;
            for (int i = 1; i <= 30; ++i) many.addBank()->name = qel::CString(("Bank " + std::to_string(i)).c_str());
            qel::CError* e = qel::CUserBankStore::save(store, storeName, many, nullptr);
            ASSERT_EQ(e, nullptr);
        }
        ASSERT_TRUE(runUntil([&] { return rowOf(manager->bankList(), "Bank 30") >= 0; }));
        for (const char* list : {"banks", "presets"}) {
            SCOPED_TRACE(list);
            qel::CTextView* rows = std::string(list) == "banks" ? manager->bankList() : manager->presetList();
            clickView(in(manager, (std::string(".c.") + list + ".buttons.add").c_str()));
            qel::CObject* box = nullptr;
            ASSERT_TRUE(runUntil([&] { return (box = rows->findChild(qel::CString("temp-editbox"))) != nullptr; }))
                << "the rename box opens";
            auto* readout = dynamic_cast<qel::CTextView*>(box->findChild(qel::CString("readout")));
            ASSERT_NE(readout, nullptr);
            const int32_t row = rows->getWrapper()->selectedParagraph();
            ASSERT_GE(row, 0);
            const std::string name = utf8(rows->getWrapper()->paragraph(row).text);
            EXPECT_EQ(shownText(readout), name);
            // The room the box's text has, inside its borders and its ancestors' clips, against
            // the text as it is drawn.
            double width = 0.0, room = 0.0;
            const bool whole = runUntil([&] {
                double height = 0.0;
                readout->getWrapper()->getTextSize(width, height);
                const qel::CViewArea* area = readout->getArea();
                if (!area) return false;
                const double inner = readout->getTotalRect().width - area->getValue(qel::CViewArea::kInnerLeft) -
                                     area->getValue(qel::CViewArea::kInnerRight);
                room = std::min(inner, readout->getClipRect().width);
                return width > 0.0 && width <= room + 1.0;
            });
            EXPECT_TRUE(whole) << "\"" << name << "\" is " << width << " px wide in " << room << " px";
            // Beside the list's scroll bar, not over it.
            auto* bar = dynamic_cast<qel::CView*>(rows->findChild(qel::CString("scroller-v")));
            ASSERT_NE(bar, nullptr);
            const qel::CViewRect b = bar->getTotalRect(), edit = dynamic_cast<qel::CView*>(box)->getTotalRect();
            if (std::string(list) == "banks") {
                EXPECT_GT(b.width, 0.0) << "the bar shows";
            }
            if (b.width > 0.0) {
                EXPECT_LE(edit.x + edit.width, b.x + 0.5) << "the box covers the scroll bar";
            }
            key(XK_Return);
            ASSERT_TRUE(runUntil([&] { return rows->findChild(qel::CString("temp-editbox")) == nullptr; }));
        }
        closeEditor();
    }
}

}  // namespace

namespace {

using CPresetFilesWithoutChooser = CPresetManagement;

}  // namespace

// Without zenity or kdialog on the machine, the preset manager's Load and Save say in an error
// window what to install, instead of doing nothing.
TEST_F(CPresetFilesWithoutChooser, LoadAndSaveSayWhatToInstall)
{
    chooser.uninstall();
    ASSERT_NO_FATAL_FAILURE(chooser.install(nullptr, true));
    ASSERT_TRUE(openEditor());
    qel::CPresetManager* manager = openManager("Factory ROM");
    ASSERT_NE(manager, nullptr);
    clickRow(manager->bankList(), rowOf(manager->bankList(), "Factory ROM"));
    ASSERT_TRUE(runUntil([&] { return rowOf(manager->presetList(), "Mastering") >= 0; }));
    clickRow(manager->presetList(), rowOf(manager->presetList(), "Mastering"));
    for (const char* button : {".c.banks.buttons.load", ".c.presets.buttons.save"}) {
        SCOPED_TRACE(button);
        qel::CView* b = in(manager, button);
        ASSERT_NE(b, nullptr);
        ASSERT_TRUE(runUntil([&] { return !b->getAttrBool("is-disabled"); }));
        clickView(b);
        qel::CView* error = nullptr;
        ASSERT_TRUE(runUntil([&] { return (error = windowOf("ui:win-error-message")) != nullptr; })) << "an error window";
        EXPECT_EQ(utf8(error->getAttrString("title-message")), "No file dialog is available: install zenity or kdialog.");
        qel::CView* close = in(error, ".title-bar.close");
        ASSERT_NE(close, nullptr);
        ASSERT_TRUE(runUntil([&] { return close->getTotalRect().width > 0; }));
        clickView(close);
        ASSERT_TRUE(runUntil([&] { return windowOf("ui:win-error-message") == nullptr; })) << "closed by its box";
    }
}

// The spectrum panel's MODE drop-down lists the ready-made spectrum modes, and a row chosen there
// is the group's mode.
TEST_F(CPresetManagement, TheModeDropDownListsTheSpectrumModesAndTakesAChoice)
{
    ASSERT_TRUE(startSine());
    ASSERT_TRUE(openEditor());
    auto* mode = dynamic_cast<qel::CQuickPresetSelector*>(object(kModeSelector));
    ASSERT_NE(mode, nullptr);
    clickOn(kModeSelector);
    qel::CTextView* list = popupList("Default");
    ASSERT_NE(list, nullptr) << "the list holds the modes";
    const std::vector<std::string> modes = rows(list);
    ASSERT_GE(modes.size(), 3u);
    const std::string other = modes[1];
    clickRow(list, 1);
    EXPECT_TRUE(runUntil([&] { return utf8(mode->getAttrString("title")) == other; }))
        << "the chosen mode is the group's: " << utf8(mode->getAttrString("title"));
    EXPECT_TRUE(popupsGone());
}
