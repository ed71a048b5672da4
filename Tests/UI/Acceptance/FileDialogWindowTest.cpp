// The preset manager's file dialogs, with a stand-in chooser first on PATH. A dialog the user
// leaves open while closing the window that asked for it ends with the preset manager (its
// program reaped, its request gone), so the user never answers a dialog whose answer nothing
// would take; a dialog the user has answered is carried out whatever closes right after (the
// preset manager, the editor, the instance). A preset name with a dot in it is saved as a preset
// file that "Load preset" lists, and a bank file loaded twice is one bank.
#include "EditorAcceptanceSupport.h"

#include <fnmatch.h>
#include <sys/wait.h>

#include <fstream>

#include "../../Core/CObjectTestSupport.h"
#include "../FileDialogTestSupport.h"
#include "Audio/CAudioPreset.h"
#include "Audio/CAudioPresetBank.h"
#include "Platform/CDialogProgram.h"
#include "UI/CFileDialog.h"
#include "UI/CPresetManager.h"
#include "UI/CTextView.h"
#include "UI/CTextWrapper.h"
#include "UI/CUserBankStore.h"

namespace {

class CFileDialogWindow : public qeltest::CShippedEditorTest {
protected:
    void SetUp() override
    {
        CShippedEditorTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        chooser.install("zenity");
        // No user banks of an earlier test: what a test loads is all the list shows.
        qel::CAudioPresetBankList none;
        ASSERT_EQ(qel::CUserBankStore::save(qel::CAppData::local(), qel::CString("shared-banks"), none, nullptr), nullptr);
    }
    void TearDown() override
    {
        chooser.release();
        CShippedEditorTest::TearDown();
        chooser.uninstall();
    }
    // The instance's own bank written as a bank file is.
    void writeBankFile(const std::string& path)
    {
        qel::CByteBuffer bank;
        ASSERT_EQ(instance->getStateBankOrPreset(bank, false, false), nullptr);
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bank.data()), bank.length());
        qel::CAudioPresetBank readable;
        ASSERT_EQ(readable.loadFile(qeltest::fromUtf8(path)), nullptr) << "a bank the manager loads";
    }
    // Clicks the first row of a list of the window.
    void clickFirstRow(qel::CWindowRenderer* window, qel::CTextView* list)
    {
        const qel::CViewRect r = list->getTotalRect();
        const qel::CTextWrapper::CParagraph& first = list->getWrapper()->paragraph(0);
        const double inset = list->getAttrString("inner-border").isEmpty() ? 0.0 : 2.0;
        clickAt(window, r.x + r.width / 2, r.y + inset + first.top + first.height / 2);
    }
    // The preset manager opened from the main window, the Session Bank's first program (the
    // current one) chosen in its lists, once `button` takes a click.
    qel::CWindowRenderer* openManagerOnFirstProgram(const char* button)
    {
        qel::CWindowRenderer* window = openFromMain("ui:win-preset-manager");
        auto* manager = window ? dynamic_cast<qel::CPresetManager*>(window->getRootView()) : nullptr;
        qel::CView* b = manager ? in(window, button) : nullptr;
        qel::CTextView* banks = manager ? manager->bankList() : nullptr;
        qel::CTextView* presets = manager ? manager->presetList() : nullptr;
        if (!b || !banks || !presets || !runUntil([&] { return b->getTotalRect().width > 0 && banks->getWrapper()->paragraphCount() > 0; }))
            return nullptr;
        clickFirstRow(window, banks);
        if (!runUntil([&] { return banks->getWrapper()->selectedParagraph() == 0 && presets->getWrapper()->paragraphCount() > 1; }))
            return nullptr;
        clickFirstRow(window, presets);
        return runUntil([&] { return presets->getWrapper()->selectedParagraph() == 0 && !b->getAttrBool("is-disabled"); })
                   ? window
                   : nullptr;
    }
    // Clicks `button` of the window and waits for a new run of the chooser; its process id, 0
    // when none started.
    pid_t clickForDialog(qel::CWindowRenderer* window, const char* button)
    {
        const pid_t before = chooser.pid();
        clickView(window, in(window, button));
        pid_t dialog = 0;
        return runUntil([&] { return (dialog = chooser.pid()) > 0 && dialog != before; }) ? dialog : 0;
    }
    // The user banks as the store holds them, as another instance would read them.
    static int storedBankCount(std::vector<std::string>* names = nullptr)
    {
        qel::CAudioPresetBankList banks;
        bool hasData = false;
        qel::CError* e = qel::CUserBankStore::load(qel::CAppData::local(), qel::CString("shared-banks"), true, banks, &hasData);
        EXPECT_EQ(e, nullptr);
        qel::CError::release(e);
        for (int i = 0; names && i < banks.count(); ++i) names->push_back(banks.bank(i)->name.cstr());
        return banks.count();
    }
    qeltest::CFakeChooser chooser;
};

// Whether the process has ended, without reaping it: the plug-in's loop has not seen it yet.
bool endedUnseen(pid_t pid)
{
    siginfo_t info{};
    return waitid(P_PID, id_t(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid;
}

}  // namespace

TEST_F(CFileDialogWindow, AFileDialogEndsWithThePresetManagerThatOpenedIt)
{
    ASSERT_TRUE(startSine());
    ASSERT_TRUE(openEditor());
    // A bank file the "Load bank" dialog would answer with: the instance's own bank.
    const std::string bankFile = chooser.dir + "/Left open.cbf";
    {
        qel::CByteBuffer bank;
        ASSERT_EQ(instance->getStateBankOrPreset(bank, false, false), nullptr);
        std::ofstream(bankFile, std::ios::binary).write(reinterpret_cast<const char*>(bank.data()), bank.length());
        qel::CAudioPresetBank readable;
        ASSERT_EQ(readable.loadFile(qeltest::fromUtf8(bankFile)), nullptr) << "a bank the manager loads";
    }
    const std::string presetFile = chooser.dir + "/Left open.cpf";
    const struct {
        const char* what;
        const char* button;
        std::string answer;
    } cases[] = {
        {"Load bank", ".c.banks.buttons.load", bankFile},
        {"Save preset", ".c.presets.buttons.save", presetFile},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        chooser.forgetRun();
        chooser.answer({c.answer});
        chooser.hold();
        qel::CWindowRenderer* window = openFromMain("ui:win-preset-manager");
        ASSERT_NE(window, nullptr);
        auto* manager = dynamic_cast<qel::CPresetManager*>(window->getRootView());
        ASSERT_NE(manager, nullptr);
        const int32_t banksBefore = manager->userBanks().count();
        qel::CView* button = in(window, c.button);
        ASSERT_NE(button, nullptr);
        ASSERT_TRUE(runUntil([&] { return button->getTotalRect().width > 0; }));
        // A preset to save: the Session Bank's first program, chosen in the list.
        qel::CTextView* presets = manager->presetList();
        ASSERT_TRUE(presets && runUntil([&] { return presets->getWrapper()->paragraphCount() > 0; }));
        const qel::CViewRect r = presets->getTotalRect();
        const qel::CTextWrapper::CParagraph& first = presets->getWrapper()->paragraph(0);
        const double inset = presets->getAttrString("inner-border").isEmpty() ? 0.0 : 2.0;
        clickAt(window, r.x + r.width / 2, r.y + inset + first.top + first.height / 2);
        ASSERT_TRUE(runUntil([&] { return !button->getAttrBool("is-disabled"); })) << "the button takes a click";

        const pid_t before = chooser.pid();
        clickView(window, button);
        pid_t dialog = 0;
        ASSERT_TRUE(runUntil([&] { return (dialog = chooser.pid()) > 0 && dialog != before; })) << "the dialog opens";
        ASSERT_FALSE(qeltest::CFakeChooser::reaped(dialog));
        EXPECT_EQ(qel::CFileDialog::pendingCount(), 1);

        // The user closes the preset manager by its close box; the dialog stays on the screen.
        qel::CView* close = in(window, ".title-bar.close");
        ASSERT_NE(close, nullptr);
        clickView(window, close);
        ASSERT_TRUE(runUntil([&] { return windowOf("ui:win-preset-manager") == nullptr; })) << "closed by its box";
        EXPECT_TRUE(runUntil([&] { return qeltest::CFakeChooser::reaped(dialog); })) << "the dialog outlives its window";
        EXPECT_EQ(qel::CDialogProgram::runningCount(), 0);
        EXPECT_EQ(qel::CFileDialog::pendingCount(), 0);

        // The answer the user would have given, had the dialog stayed: it is never taken.
        chooser.release();
        runFor(0.5);
        EXPECT_TRUE(chooser.argv().empty()) << "the dialog answered after its window closed";
        EXPECT_FALSE(std::ifstream(presetFile).good()) << "a preset file written for a window that is gone";
        qel::CWindowRenderer* again = openFromMain("ui:win-preset-manager");
        ASSERT_NE(again, nullptr);
        auto* reopened = dynamic_cast<qel::CPresetManager*>(again->getRootView());
        ASSERT_NE(reopened, nullptr);
        EXPECT_EQ(reopened->userBanks().count(), banksBefore) << "a bank loaded for a window that is gone";
        ASSERT_EQ(qeltest::errorText(again->runEvent(qel::CString("close-window"))), "");
        ASSERT_TRUE(runUntil([&] { return windowOf("ui:win-preset-manager") == nullptr; }));
    }
}

// The user answers "Load bank" or "Save preset" with Return, and at once closes the preset
// manager by its box, or the host closes the editor (and then deletes the instance), before the
// editor has read the chooser's answer: the bank is loaded and the preset written all the same.
TEST_F(CFileDialogWindow, AnAnswerGivenJustBeforeThePresetManagerGoesIsCarriedOut)
{
    ASSERT_TRUE(startSine());
    const std::string presetFile = chooser.dir + "/Answered.cpf";
    enum CClosing { kBox, kEditor, kEditorAndInstance };
    const struct {
        const char* what;
        const char* button;
        bool load;
        CClosing closing;
    } cases[] = {
        {"Load bank, the manager closed", ".c.banks.buttons.load", true, kBox},
        {"Save preset, the manager closed", ".c.presets.buttons.save", false, kBox},
        {"Load bank, the editor closed", ".c.banks.buttons.load", true, kEditor},
        {"Save preset, the editor closed", ".c.presets.buttons.save", false, kEditor},
        {"Save preset, the editor closed and the instance deleted", ".c.presets.buttons.save", false, kEditorAndInstance},
    };
    int run = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (!view) {
            ASSERT_TRUE(openEditor());
        }
        // A file of its own each time: a file loaded again refreshes the bank it made.
        const std::string bankFile = chooser.dir + "/Answered " + std::to_string(++run) + ".cbf";
        ASSERT_NO_FATAL_FAILURE(writeBankFile(bankFile));
        std::remove(presetFile.c_str());
        const int banksBefore = storedBankCount();
        chooser.forgetRun();
        chooser.answer({c.load ? bankFile : presetFile});
        chooser.hold();
        qel::CWindowRenderer* window = openManagerOnFirstProgram(c.button);
        ASSERT_NE(window, nullptr);
        const pid_t dialog = clickForDialog(window, c.button);
        ASSERT_GT(dialog, 0) << "the dialog opens";

        // Return: the chooser prints the file and ends; nothing of the editor runs meanwhile.
        chooser.release();
        for (int i = 0; i < 2000 && !endedUnseen(dialog); ++i) usleep(1000);
        ASSERT_TRUE(endedUnseen(dialog)) << "the chooser answered";
        if (c.closing == kBox) {
            ASSERT_EQ(qeltest::errorText(window->runEvent(qel::CString("close-window"))), "");
            ASSERT_TRUE(runUntil([&] { return windowOf("ui:win-preset-manager") == nullptr; })) << "closed";
        } else {
            if (c.closing == kEditorAndInstance) stopAudio();
            closeEditor();
            if (c.closing == kEditorAndInstance) {
                instance->setComponentHandler(nullptr);
                component->terminate();
                component->release();
                component = nullptr;
                instance = nullptr;
            }
        }
        runFor(0.3);
        EXPECT_TRUE(qeltest::CFakeChooser::reaped(dialog));
        EXPECT_EQ(qel::CDialogProgram::runningCount(), 0);
        EXPECT_EQ(qel::CFileDialog::pendingCount(), 0);
        if (c.load) {
            EXPECT_EQ(storedBankCount(), banksBefore + 1) << "the bank is loaded";
        } else {
            qel::CAudioPreset written;
            EXPECT_EQ(qeltest::errorText(written.loadFile(qeltest::fromUtf8(presetFile))), "") << "the preset is written";
            EXPECT_NE(written.values.count(), 0);
        }
    }
}

// A preset named "dot-test v1.2" saved as the user types it is written as "dot-test v1.2.cpf", the
// name the dialog offered ends in ".cpf" too, and "Load preset" lists the file (its filter takes
// it) and loads it without a word; a name typed with the extension in capitals keeps it.
TEST_F(CFileDialogWindow, APresetNameWithADotIsSavedAsAPresetFileThatLoadLists)
{
    ASSERT_TRUE(startSine());
    ASSERT_TRUE(openEditor());
    qel::CWindowRenderer* window = openManagerOnFirstProgram(".c.presets.buttons.save");
    ASSERT_NE(window, nullptr);
    const struct {
        std::string typed, written;
    } cases[] = {
        {"dot-test v1.2", "dot-test v1.2.cpf"},
        {"Lead 2.0 final", "Lead 2.0 final.cpf"},
        {"Kept.CPF", "Kept.CPF"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        chooser.forgetRun();
        chooser.answer({chooser.dir + "/" + c.typed});
        ASSERT_GT(clickForDialog(window, ".c.presets.buttons.save"), 0) << "the dialog opens";
        const std::string written = chooser.dir + "/" + c.written;
        EXPECT_TRUE(runUntil([&] { return std::ifstream(written).good() && qel::CFileDialog::pendingCount() == 0; }, 20.0))
            << "written as " << c.written;
        EXPECT_FALSE(c.typed != c.written && std::ifstream(chooser.dir + "/" + c.typed).good()) << "written without .cpf";
        bool offered = false;
        for (const std::string& a : chooser.argv())
            if (a.rfind("--filename=", 0) == 0) offered = a.size() > 4 && a.compare(a.size() - 4, 4, ".cpf") == 0;
        EXPECT_TRUE(offered) << "the name offered ends in .cpf";
    }

    // "Load preset": the filter it offers takes the file, which loads as a preset, no error said.
    qel::CView* load = in(window, ".c.presets.buttons.load");
    ASSERT_TRUE(runUntil([&] { return !load->getAttrBool("is-disabled"); })) << "Load takes the current program";
    chooser.forgetRun();
    const std::string dotted = chooser.dir + "/dot-test v1.2.cpf";
    chooser.answer({dotted});
    ASSERT_GT(clickForDialog(window, ".c.presets.buttons.load"), 0) << "the dialog opens";
    ASSERT_TRUE(runUntil([&] { return !chooser.argv().empty() && qel::CFileDialog::pendingCount() == 0; }, 20.0));
    std::string pattern;
    for (const std::string& a : chooser.argv())
        if (a.rfind("--file-filter=", 0) == 0) pattern = a.substr(a.find(" | ") + 3);
    EXPECT_EQ(pattern, "*.cpf");
    EXPECT_EQ(fnmatch(pattern.c_str(), "dot-test v1.2.cpf", 0), 0) << "Load lists the saved preset";
    runFor(0.3);
    EXPECT_EQ(errorWindow(), nullptr) << "loading it says nothing";
    EXPECT_EQ(windowOf("ui:win-message"), nullptr) << "loading it says nothing";
}

// The same bank file loaded twice, through "Load bank", is one bank: listed once, by the file's
// name (the file holds a Session Bank, a name the list's own first entry has), and selected.
TEST_F(CFileDialogWindow, ABankFileLoadedTwiceIsOneBank)
{
    ASSERT_TRUE(startSine());
    ASSERT_TRUE(openEditor());
    const std::string bankFile = chooser.dir + "/VIRN_Session Bank.cbf";
    ASSERT_NO_FATAL_FAILURE(writeBankFile(bankFile));
    {
        qel::CAudioPresetBank file;
        ASSERT_EQ(file.loadFile(qeltest::fromUtf8(bankFile)), nullptr);
        ASSERT_EQ(std::string(file.name.cstr()), "Session Bank") << "what a Session Bank saved to a file holds";
    }
    qel::CWindowRenderer* window = openManagerOnFirstProgram(".c.banks.buttons.load");
    ASSERT_NE(window, nullptr);
    auto* manager = dynamic_cast<qel::CPresetManager*>(window->getRootView());
    const int before = storedBankCount();
    for (int load = 1; load <= 2; ++load) {
        SCOPED_TRACE("load " + std::to_string(load));
        chooser.forgetRun();
        chooser.answer({bankFile});
        ASSERT_GT(clickForDialog(window, ".c.banks.buttons.load"), 0) << "the dialog opens";
        ASSERT_TRUE(runUntil([&] { return !chooser.argv().empty() && qel::CFileDialog::pendingCount() == 0; }, 20.0));
        runFor(0.3);
        std::vector<std::string> names;
        EXPECT_EQ(storedBankCount(&names), before + 1);
        EXPECT_EQ(manager->userBanks().count(), before + 1);
        EXPECT_EQ(std::count(names.begin(), names.end(), std::string("VIRN_Session Bank")), 1);
        EXPECT_EQ(std::count(names.begin(), names.end(), std::string("Session Bank")), 0)
            << "a second Session Bank beside the list's own";
    }
    saveScreen("preset-manager-bank-loaded-twice.png");
}
