// The file dialog service with a stand-in chooser on PATH: names with blanks, quotes and
// non-ASCII letters pass as single arguments and come back unchanged, the default extension
// is added unless a name ends in one offered, the folder is remembered, a cancel answers
// nothing, the loop goes on while the chooser is open, kdialog is taken when zenity is missing,
// no chooser at all is said, a chooser still open ends, reaped, with the object or the tree that
// asked and with the module, and an answer given is heard whatever goes after it.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include "../Core/AppDataTestSupport.h"
#include "Core/CAppData.h"
#include "Core/CMainLoop.h"
#include "Core/CSystem.h"
#include "FileDialogTestSupport.h"
#include "UIApplicationSupport.h"
#include "UITestSupport.h"

using namespace qel;
using namespace qeltest;

namespace {

class FileDialog : public CUIFixture {
protected:
    void SetUp() override
    {
        startUIApplication();
        CUIFixture::SetUp();
        sandbox.setUp();
        ASSERT_EQ(errorText(CAppData::initProcess()), "");
        registerFileDialogTestTypes();
        requester = add<CAnswerRecorder>(bridge, "fdtest:recorder", "requester");
        ASSERT_NE(requester, nullptr);
        ASSERT_EQ(errorText(requester->setAttr("listen", "on-preset-save on-preset-load on-folder", true)), "");
        ASSERT_EQ(errorText(requester->init()), "");
        folderKey = "fdtest-folder-" + std::to_string(getpid());
    }
    void TearDown() override
    {
        chooser.release();
        runLoopUntil(loop, [] { return CDialogProgram::runningCount() == 0 && CFileDialog::pendingCount() == 0; });
        chooser.uninstall();
        CAppData::releaseProcess();
        sandbox.tearDown();
        CUIFixture::TearDown();
    }
    CFileDialogRequest presetRequest(int32_t mode, const std::string& event)
    {
        CFileDialogRequest r;
        r.mode = mode;
        r.filters[CString("cpf")] = CString("Compressed preset files");
        r.resultEvent = fromUtf8(event);
        r.folderKey = fromUtf8(folderKey);
        return r;
    }
    bool answered(size_t n)
    {
        return runLoopUntil(loop, [&] { return requester->answers.size() >= n && CFileDialog::pendingCount() == 0; });
    }
    // The requester asks for a file to open; the chooser starts, held, with this answer ready.
    // `pid` is that run's, never the last one's.
    void openHeld(const std::string& answer, pid_t& pid)
    {
        chooser.forgetRun();
        chooser.answer({answer});
        chooser.hold();
        const pid_t before = chooser.pid();
        CFileDialogRequest r = presetRequest(CFileDialogRequest::kOpen, "on-preset-load");
        ASSERT_EQ(errorText(CFileDialog::open(requester, r)), "");
        ASSERT_TRUE(runLoopUntil(loop, [&] { return (pid = chooser.pid()) > 0 && pid != before; }));
    }

    CAppDataSandbox sandbox;
    CFakeChooser chooser;
    CAnswerRecorder* requester = nullptr;
    std::string folderKey;
};

}  // namespace

TEST_F(FileDialog, SaveAnswersFolderAndNameAndTheNextDialogStartsInThatFolder)
{
    chooser.install("zenity");
    const std::string folder = chooser.dir + "/out dir ü/";
    chooser.answer({folder + "Mine \"q\" 'ü' $x"});
    CFileDialogRequest r = presetRequest(CFileDialogRequest::kSave, "on-preset-save");
    r.fileName = fromUtf8("Prés/et? \"1\": a|b");
    chooser.hold();
    uint64_t timer = 0;
    int ticks = 0;
    ASSERT_EQ(CMainLoop::installed()->addTimer(
                  0.01, [](void* t) { ++*static_cast<int*>(t); }, &ticks, &timer),
              0);
    ASSERT_EQ(errorText(CFileDialog::open(requester, r)), "");
    EXPECT_EQ(CFileDialog::pendingCount(), 1);
    // The chooser waits for the user; the loop goes on meanwhile.
    EXPECT_TRUE(runLoopUntil(loop, [&] { return ticks >= 20; }));
    EXPECT_TRUE(requester->answers.empty());
    chooser.release();
    ASSERT_TRUE(answered(1));
    CMainLoop::installed()->removeTimer(timer);

    const std::vector<std::string> argv = chooser.argv();
    ASSERT_EQ(argv.size(), 6u);
    EXPECT_EQ(argv[0], chooser.bin + "/zenity");
    EXPECT_EQ(argv[3], "--confirm-overwrite");
    EXPECT_EQ(argv[4], "--filename=Prés et   1 : a b.cpf") << "slash, question mark, quotes and bar become blanks";
    EXPECT_EQ(argv[5], "--file-filter=Compressed preset files (*.cpf) | *.cpf");
    auto& a = requester->answers[0];
    EXPECT_EQ(a["event-name"], "on-preset-save");
    EXPECT_EQ(a["path"], folder);
    EXPECT_EQ(a["filename"], "Mine \"q\" 'ü' $x.cpf") << "the default extension is the filter's";
    EXPECT_EQ(a.count("count"), 0u);

    // The next dialog of the same key starts in the folder just used.
    chooser.forgetRun();
    chooser.answer({folder + "Other.CPF"});
    r.fileName = CString("Next");
    ASSERT_EQ(errorText(CFileDialog::open(requester, r)), "");
    ASSERT_TRUE(answered(2));
    EXPECT_EQ(chooser.argv()[4], "--filename=" + folder + "Next.cpf");
    EXPECT_EQ(requester->answers[1]["filename"], "Other.CPF") << "a name with an extension stays as it is";
}

TEST_F(FileDialog, ACancelAnswersNothingAndKeepsTheRememberedFolder)
{
    chooser.install("zenity");
    chooser.answer({"/first/pick.cpf"});
    CFileDialogRequest r = presetRequest(CFileDialogRequest::kOpen, "on-preset-load");
    ASSERT_EQ(errorText(CFileDialog::open(requester, r)), "");
    ASSERT_TRUE(answered(1));
    EXPECT_EQ(requester->answers[0]["path"], "/first/");
    EXPECT_EQ(requester->answers[0]["filename"], "pick.cpf");

    for (int status : {1, 5}) {
        chooser.forgetRun();
        chooser.answer({"/elsewhere/ignored.cpf"}, status);
        ASSERT_EQ(errorText(CFileDialog::open(requester, r)), "");
        EXPECT_TRUE(runLoopUntil(loop, [] { return CFileDialog::pendingCount() == 0; }));
        EXPECT_EQ(requester->answers.size(), 1u) << "status " << status;
        EXPECT_EQ(chooser.argv().back(), "--file-filter=Compressed preset files (*.cpf) | *.cpf");
    }
    chooser.forgetRun();
    chooser.answer({});
    ASSERT_EQ(errorText(CFileDialog::open(requester, r)), "");
    EXPECT_TRUE(runLoopUntil(loop, [] { return CFileDialog::pendingCount() == 0; }));
    EXPECT_EQ(requester->answers.size(), 1u) << "an empty answer is a cancel";
    EXPECT_EQ(chooser.argv()[2], "--filename=/first/") << "the cancels left the folder as it was";
}

TEST_F(FileDialog, SeveralFilesAnswerNumberedNamesAndFoldersTheirOwnPath)
{
    chooser.install("zenity");
    chooser.answer({"/a b/x.cpf", "/a b/y", "/a b/Ünïcödé z.cpf"});
    CFileDialogRequest r = presetRequest(CFileDialogRequest::kOpen, "on-preset-load");
    r.isMultiSelect = true;
    ASSERT_EQ(errorText(CFileDialog::open(requester, r)), "");
    ASSERT_TRUE(answered(1));
    auto& a = requester->answers[0];
    EXPECT_EQ(a["path"], "/a b/");
    EXPECT_EQ(a["count"], "3");
    EXPECT_EQ(a["0"], "x.cpf");
    EXPECT_EQ(a["1"], "y.cpf");
    EXPECT_EQ(a["2"], "Ünïcödé z.cpf");

    chooser.answer({"/some/folder"});
    CFileDialogRequest f = presetRequest(CFileDialogRequest::kFolder, "on-folder");
    f.folderKey = CString();
    ASSERT_EQ(errorText(CFileDialog::open(requester, f)), "");
    ASSERT_TRUE(answered(2));
    EXPECT_EQ(requester->answers[1]["path"], "/some/folder");
    EXPECT_EQ(requester->answers[1]["filename"], "");
}

TEST_F(FileDialog, KdialogServesWhenZenityIsMissingAndWithoutEitherTheUserIsTold)
{
    chooser.install("kdialog", true);
    chooser.answer({"/k/d.cpf"});
    CFileDialogRequest r = presetRequest(CFileDialogRequest::kSave, "on-preset-save");
    r.fileName = CString("Name");
    r.folderKey = CString();
    ASSERT_EQ(errorText(CFileDialog::open(requester, r)), "");
    ASSERT_TRUE(answered(1));
    EXPECT_EQ(chooser.argv(), (std::vector<std::string>{chooser.bin + "/kdialog", "--getsavefilename", "Name.cpf",
                                                         "Compressed preset files (*.cpf)"}));
    EXPECT_EQ(requester->answers[0]["filename"], "d.cpf");
    chooser.uninstall();

    chooser.install(nullptr, true);
    const int32_t next = CFileDialog::nextId();
    EXPECT_EQ(errorText(CFileDialog::open(requester, r)), "No file dialog is available: install zenity or kdialog.");
    EXPECT_EQ(CFileDialog::pendingCount(), 0);
    EXPECT_EQ(CFileDialog::nextId(), next) << "nothing was filed";
}

TEST_F(FileDialog, AnAnswerForARequesterThatWentIsDropped)
{
    chooser.install("zenity");
    chooser.answer({"/x/y.cpf"});
    chooser.hold();
    CFileDialogRequest r = presetRequest(CFileDialogRequest::kOpen, "on-preset-load");
    r.folderKey = CString();
    ASSERT_EQ(errorText(CFileDialog::open(requester, r)), "");
    runLoopUntil(loop, [] { return CDialogProgram::runningCount() == 1; });
    requester->release();
    requester = nullptr;
    chooser.release();
    EXPECT_TRUE(runLoopUntil(loop, [] { return CFileDialog::pendingCount() == 0; }));
}

// A chooser left open ends when the tree that asked goes (the editor closes) or the module
// ends: at once, reaped, with anything it started, even when it ignores being asked to end;
// the answer it would have given reaches nobody.
TEST_F(FileDialog, AChooserEndsWithTheTreeThatAskedAndWithTheModule)
{
    chooser.install("zenity");
    struct Case {
        const char* what;
        bool deaf;
        bool moduleEnds;
    };
    for (const Case& c : {Case{"the tree goes", false, false}, Case{"the module ends", false, true},
                          Case{"a deaf chooser, the tree goes", true, false}}) {
        SCOPED_TRACE(c.what);
        chooser.deaf(c.deaf);
        pid_t pid = 0;
        ASSERT_NO_FATAL_FAILURE(openHeld("/x/never.cpf", pid));
        ASSERT_FALSE(CFakeChooser::reaped(pid));
        if (c.moduleEnds) {
            CDialogProgram::releaseProcess();
            // What the next start of the module does.
            ASSERT_EQ(errorText(CFileDialog::initGlobals()), "");
        } else {
            CFileDialog::closeTree(requester->getTreeId());
        }
        EXPECT_TRUE(CFakeChooser::reaped(pid)) << "the chooser outlives its asker";
        EXPECT_EQ(CDialogProgram::runningCount(), 0);
        EXPECT_EQ(CFileDialog::pendingCount(), 0);
        chooser.release();
        runLoopUntil(loop, [] { return false; }, 0.3);
        EXPECT_TRUE(chooser.argv().empty()) << "the chooser answered after it was ended";
        EXPECT_TRUE(requester->answers.empty());
    }
    chooser.deaf(false);
}

// Two objects of one tree each with a chooser open; one of them goes (its window closes): its
// chooser ends, reaped, and answers nothing, while the other's stays and answers its asker.
TEST_F(FileDialog, AChooserEndsWithTheObjectThatAskedAndNoOther)
{
    chooser.install("zenity");
    auto* other = add<CAnswerRecorder>(bridge, "fdtest:recorder", "other");
    ASSERT_NE(other, nullptr);
    ASSERT_EQ(errorText(other->setAttr("listen", "on-preset-load", true)), "");
    ASSERT_EQ(errorText(other->init()), "");
    chooser.answer({"/x/kept.cpf"});
    chooser.hold();
    CFileDialogRequest r = presetRequest(CFileDialogRequest::kOpen, "on-preset-load");
    r.folderKey = CString();
    ASSERT_EQ(errorText(CFileDialog::open(requester, r)), "");
    pid_t going = 0;
    ASSERT_TRUE(runLoopUntil(loop, [&] { return (going = chooser.pid()) > 0; }));
    ASSERT_EQ(errorText(CFileDialog::open(other, r)), "");
    pid_t staying = 0;
    ASSERT_TRUE(runLoopUntil(loop, [&] { return (staying = chooser.pid()) > 0 && staying != going; }));

    CFileDialog::closeRequester(requester);
    EXPECT_TRUE(CFakeChooser::reaped(going)) << "the chooser outlives the object that asked";
    EXPECT_FALSE(CFakeChooser::reaped(staying)) << "another object's chooser ended with it";
    EXPECT_EQ(CDialogProgram::runningCount(), 1);
    EXPECT_EQ(CFileDialog::pendingCount(), 1);

    chooser.release();
    ASSERT_TRUE(runLoopUntil(loop, [&] { return other->answers.size() == 1 && CFileDialog::pendingCount() == 0; }));
    EXPECT_EQ(other->answers[0]["filename"], "kept.cpf");
    runLoopUntil(loop, [] { return false; }, 0.2);
    EXPECT_TRUE(requester->answers.empty());
}

// A name to save under gets the extension unless it ends in one the dialog offers, in any case:
// a dot inside a name is no extension. The name offered in the chooser carries it too. A file
// chosen to open is taken as named, but for a name without any extension.
TEST_F(FileDialog, ANameGetsTheExtensionUnlessItEndsInOneOffered)
{
    chooser.install("zenity");
    const struct {
        int32_t mode;
        const char* chosen;
        const char* answered;
    } cases[] = {
        {CFileDialogRequest::kSave, "dot-test v1.2", "dot-test v1.2.cpf"},
        {CFileDialogRequest::kSave, "Lead.CPF", "Lead.CPF"},
        {CFileDialogRequest::kSave, "notes.txt", "notes.txt.cpf"},
        {CFileDialogRequest::kSave, "a.cpf.bak", "a.cpf.bak.cpf"},
        {CFileDialogRequest::kSave, "Both.CSV", "Both.CSV"},
        {CFileDialogRequest::kOpen, "legacy v1.2", "legacy v1.2"},
        {CFileDialogRequest::kOpen, "bare", "bare.cpf"},
    };
    size_t n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.chosen);
        chooser.forgetRun();
        chooser.answer({std::string("/p/") + c.chosen});
        CFileDialogRequest r = presetRequest(c.mode, c.mode == CFileDialogRequest::kSave ? "on-preset-save" : "on-preset-load");
        r.folderKey = CString();
        r.filters[CString("csv")] = CString("Comma-separated values file");
        r.fileName = fromUtf8(c.chosen);
        ASSERT_EQ(errorText(CFileDialog::open(requester, r)), "");
        ASSERT_TRUE(answered(++n));
        EXPECT_EQ(requester->answers.back()["filename"], c.answered);
        if (c.mode == CFileDialogRequest::kSave) {
            EXPECT_EQ(chooser.argv()[4], std::string("--filename=") + c.answered) << "the name offered";
        }
    }
}

// The user answers and what asked goes at once, before the loop has read the answer (the chooser
// has ended, or has printed the file and is ending): an object about to go hears it before it
// goes; a window that closes or an editor that hides without that leaves it to be heard on the
// loop's next turn, not dropped with the dialogs still open.
TEST_F(FileDialog, AnAnswerGivenIsHeardWhateverGoesAfterIt)
{
    chooser.install("zenity");
    enum CGoes { kAboutToGo, kRequesterCloses, kTreeHides };
    const struct {
        const char* what;
        CGoes goes;
        bool ending;
    } cases[] = {
        {"about to go", kAboutToGo, false},
        {"its window closes", kRequesterCloses, false},
        {"the editor hides", kTreeHides, false},
        {"its window closes while the chooser ends", kRequesterCloses, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const size_t heard = requester->answers.size();
        chooser.linger(c.ending);
        pid_t pid = 0;
        ASSERT_NO_FATAL_FAILURE(openHeld("/x/answered.cpf", pid));
        chooser.release();
        siginfo_t info{};
        auto ended = [&] { return waitid(P_PID, id_t(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid; };
        for (int i = 0; i < 2000 && !(c.ending ? chooser.printed() : ended()); ++i) usleep(1000);
        if (c.ending) {
            ASSERT_TRUE(chooser.printed()) << "the chooser printed its answer, unread";
        } else {
            ASSERT_TRUE(ended()) << "the chooser answered, unread";
        }
        if (c.goes == kAboutToGo) {
            CFileDialog::deliverAnswersNow(requester);
            ASSERT_EQ(requester->answers.size(), heard + 1) << "heard before it goes";
        } else if (c.goes == kRequesterCloses) {
            CFileDialog::closeRequester(requester);
        } else {
            CFileDialog::closeTree(requester->getTreeId());
        }
        EXPECT_TRUE(CFakeChooser::reaped(pid));
        EXPECT_EQ(CDialogProgram::runningCount(), 0);
        ASSERT_TRUE(answered(heard + 1));
        EXPECT_EQ(requester->answers.back()["filename"], "answered.cpf");
        runLoopUntil(loop, [] { return false; }, 0.1);
        EXPECT_EQ(requester->answers.size(), heard + 1) << "heard once";
    }
    chooser.linger(false);
}
