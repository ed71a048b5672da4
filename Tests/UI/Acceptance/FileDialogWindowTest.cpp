// A file dialog the user leaves open while closing the window that asked for it: "Load bank" and
// "Save preset" of the preset manager, with a stand-in chooser first on PATH. The dialog ends
// with the preset manager (its program reaped, its request gone), so the user never answers a
// dialog whose answer nothing would take.
#include "EditorAcceptanceSupport.h"

#include <fstream>

#include "../../Core/CObjectTestSupport.h"
#include "../FileDialogTestSupport.h"
#include "Audio/CAudioPresetBank.h"
#include "Platform/CDialogProgram.h"
#include "UI/CFileDialog.h"
#include "UI/CPresetManager.h"
#include "UI/CTextView.h"
#include "UI/CTextWrapper.h"

namespace {

class CFileDialogWindow : public qeltest::CShippedEditorTest {
protected:
    void SetUp() override
    {
        CShippedEditorTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        chooser.install("zenity");
    }
    void TearDown() override
    {
        chooser.release();
        CShippedEditorTest::TearDown();
        chooser.uninstall();
    }
    qeltest::CFakeChooser chooser;
};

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
