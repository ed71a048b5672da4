// What the editor tells of settings it cannot read or keep, and of an import it cannot show.
// The user's stored scale (80 %) behind a file or a folder that does not open, in ways that
// stop the superuser too: the editor opens at its default size, says once which settings are at
// their defaults, and the stored file is never written over. A settings folder that is
// read-only, or a disk that is full, while the user changes a setting: said once, and the
// stored item stays as it was. A spectrum imported while memory runs out, or in bytes the
// display cannot take: said by the import, never as damage of a saved state.
#include "EditorAcceptanceSupport.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "../../Core/CObjectTestSupport.h"
#include "../../Support/AllocationFaults.h"
#include "../../Support/ProcessStatusSupport.h"
#include "../../Support/StoredItemSupport.h"
#include "Core/CMemPool.h"
#include "StoredSpectrumState.h"
#include "UI/Controls/CSpectrum.h"
#include "UI/Controls/CSpectrumContainer.h"

namespace settingsnotices {

const char* const kContainer = "ui.main-window.c.spectrum.plot.spectrum-area.graph.switched-view";
const char* const kReadouts = "ui.local-data.large-cursor-readouts";

std::string fileBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

bool isLink(const std::string& path)
{
    struct stat st;
    return lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

class SettingsNotices : public qeltest::CShippedEditorTest {
protected:
    // The local store's folder, without its final '/'.
    static std::string productFolder()
    {
        std::string folder = qel::CAppData::local()->primaryFolder().cstr();
        if (!folder.empty() && folder.back() == '/') folder.pop_back();
        return folder;
    }
    // A setting changed as the settings window changes it, whose handler only logs a save
    // that failed; true once the editor's copy holds the new value.
    bool changeSetting(const char* path, const char* value)
    {
        auto* setting = dynamic_cast<qel::CSharedAttribute*>(object(path));
        if (!setting) return false;
        qel::CError::release(setting->setValue(qel::CString(value)));
        const qel::CString wanted(value);
        return runUntil([&] { return setting->getAttrString(setting->attributeName().cstr()) == wanted; });
    }
    // Every item held from being written read again, as the next process reads them, and
    // what was not told yet forgotten: later tests start from settings written as usual.
    static void readHeldItemsAgain()
    {
        qel::CAppData::local()->readHeldItemsAgain();
        qel::CAppData::CNotices left;
        qel::CAppData::takeNotices(left);
    }
    // What a test put aside goes back in place of whatever it put there, when the test ends.
    struct CPutBack {
        std::string moved, aside;
        ~CPutBack()
        {
            unlink(moved.c_str());
            rename(aside.c_str(), moved.c_str());
            readHeldItemsAgain();
        }
    };
};

// A settings folder that takes no new file, for the superuser too: no permission to write in it,
// or, for the superuser, the file system's immutable mark. Skips when neither holds.
class CReadOnlyFolder {
public:
    explicit CReadOnlyFolder(const std::string& folder) : m_folder(folder)
    {
        if (geteuid() != 0) {
            m_chmod = chmod(folder.c_str(), 0555) == 0;
        } else if ((m_fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY)) >= 0) {
            int flags = 0;
            if (ioctl(m_fd, FS_IOC_GETFLAGS, &flags) == 0) {
                m_flags = flags;
                flags |= FS_IMMUTABLE_FL;
                m_immutable = ioctl(m_fd, FS_IOC_SETFLAGS, &flags) == 0;
            }
        }
        const std::string probe = folder + "/probe";
        const int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT, 0644);
        holds = fd < 0;
        if (fd >= 0) {
            close(fd);
            unlink(probe.c_str());
        }
    }
    ~CReadOnlyFolder()
    {
        if (m_chmod) chmod(m_folder.c_str(), 0755);
        if (m_immutable) ioctl(m_fd, FS_IOC_SETFLAGS, &m_flags);
        if (m_fd >= 0) close(m_fd);
    }
    CReadOnlyFolder(const CReadOnlyFolder&) = delete;
    CReadOnlyFolder& operator=(const CReadOnlyFolder&) = delete;
    bool holds = false;

private:
    std::string m_folder;
    bool m_chmod = false, m_immutable = false;
    int m_fd = -1, m_flags = 0;
};

// A disk with no room left for this process: no file grows (the signal that would end the
// process is ignored, so that the write fails as on a full disk).
class CFullDisk {
public:
    CFullDisk()
    {
        getrlimit(RLIMIT_FSIZE, &m_limit);
        m_signal = signal(SIGXFSZ, SIG_IGN);
        const rlimit none{0, m_limit.rlim_max};
        holds = setrlimit(RLIMIT_FSIZE, &none) == 0;
    }
    ~CFullDisk()
    {
        setrlimit(RLIMIT_FSIZE, &m_limit);
        signal(SIGXFSZ, m_signal);
    }
    CFullDisk(const CFullDisk&) = delete;
    CFullDisk& operator=(const CFullDisk&) = delete;
    bool holds = false;

private:
    rlimit m_limit{};
    sighandler_t m_signal = SIG_DFL;
};

// The stored 80 % behind a loop of links in the place of its file, or of the product's whole
// settings folder: the editor opens at 850 × 550 and says once that the scale is at its default
// and its file is left as it is; choosing 90 % in the settings window does not write over it.
TEST_F(SettingsNotices, ASettingWhoseFileDoesNotOpenIsToldOnceAndNeverWrittenOver)
{
    const std::string folder = productFolder();
    const std::string item = folder + "/ui-scale";
    const struct {
        const char* what;
        std::string moved;  // what is put aside, and the loop put in its place
        const char* loop;   // the loop's target: itself
        std::string kept;   // the item's file once put aside
    } cases[] = {
        {"the item's file", item, "ui-scale", item + ".kept"},
        {"the product's folder", folder, "VIRN", folder + ".kept/ui-scale"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(openAtScale("0.8"));
        Steinberg::ViewRect r;
        ASSERT_EQ(view->getSize(&r), Steinberg::kResultOk);
        ASSERT_EQ(r.getWidth(), 680) << "the stored scale is the user's";
        closeEditor();
        const std::string stored = fileBytes(item);
        ASSERT_FALSE(stored.empty());
        const std::string aside = c.moved + ".kept";
        ASSERT_EQ(rename(c.moved.c_str(), aside.c_str()), 0);
        ASSERT_EQ(symlink(c.loop, c.moved.c_str()), 0);
        const CPutBack putBack{c.moved, aside};
        // As the next process would: the store reads the file again.
        qel::CAppData::local()->forget(qel::CString("ui-scale"));

        std::string message;
        qel::CWinErrorMessage* w = nullptr;
        ASSERT_NO_FATAL_FAILURE(openAtDefaultSize(message, w));
        const std::string said = "Settings whose files could not be opened are at their defaults, and their files are left "
                                 "as they are: ";
        EXPECT_EQ(message.rfind(said, 0), 0u) << message;
        EXPECT_NE(message.find("ui scale"), std::string::npos) << message;
        saveScreen(std::string("unopened-setting-") + (c.loop[0] == 'u' ? "file" : "folder") + ".png");
        ASSERT_NO_FATAL_FAILURE(closeErrorWindow(w));

        // The user chooses 90 %: the editor takes it, the stored file stays as it was. (Other
        // settings of a folder that does not open cannot be saved either, and are said so.)
        auto noRepeat = [&] {
            ASSERT_TRUE(renderTicks(10));
            if (qel::CWinErrorMessage* again = errorWindow()) {
                const std::string text = again->getAttrString("title-message").cstr();
                EXPECT_EQ(text.find("ui scale"), std::string::npos) << "told again: " << text;
                ASSERT_NO_FATAL_FAILURE(closeErrorWindow(again));
            }
        };
        qel::CWindowRenderer* settings = openSettings();
        ASSERT_NE(settings, nullptr);
        ASSERT_NO_FATAL_FAILURE(noRepeat());
        qel::CView* step = in(settings, ".body.scale.row.ui-scale-selector2.step-90");
        ASSERT_NE(step, nullptr);
        clickView(settings, step);
        EXPECT_TRUE(runUntil([&] { return window()->getVisualScale() == 0.9; })) << window()->getVisualScale();
        EXPECT_TRUE(isLink(c.moved)) << "the loop was written over";
        EXPECT_EQ(fileBytes(c.kept), stored);
        ASSERT_NO_FATAL_FAILURE(noRepeat());
        closeEditor();
        ASSERT_TRUE(openEditor() && renderTicks(10));
        if (qel::CWinErrorMessage* again = errorWindow()) {
            const std::string text = again->getAttrString("title-message").cstr();
            EXPECT_EQ(text.find(said), std::string::npos) << "told again: " << text;
            ASSERT_NO_FATAL_FAILURE(closeErrorWindow(again));
        }
        closeEditor();
        EXPECT_TRUE(isLink(c.moved));
        EXPECT_EQ(fileBytes(c.kept), stored);
    }
}

// The stored scale in a "ui-scale" item whose header declares 100 MiB, over 100 MiB of noise
// that decodes (it was unpacked whole inside initialize: 2.8 s and 238 MB, and in one run of four
// nothing was said): a new instance's initialize unpacks none of it and its peak grows by less
// than 10 MB; the editor opens at its default size and says once that the scale is at its
// default with its file left as it is; choosing 90 % does not write over a byte of it.
TEST_F(SettingsNotices, AStoredSettingThatWouldUnpackTo100MiBIsNotUnpackedToldOnceAndKept)
{
    const std::string item = productFolder() + "/ui-scale";
    ASSERT_TRUE(openAtScale("0.8"));
    closeEditor();
    const std::string aside = item + ".intact";
    ASSERT_EQ(rename(item.c_str(), aside.c_str()), 0);
    const CPutBack putBack{item, aside};
    ASSERT_TRUE(qeltest::writeNoiseItem(item, qel::qelFourCC("dstr"), 100u << 20));
    const std::string stored = fileBytes(item);
    ASSERT_GT(stored.size(), size_t(100u << 20));
    // As the next process would: the store reads the file again.
    qel::CAppData::local()->forget(qel::CString("ui-scale"));

    // A new instance, as a host makes one.
    {
        std::ofstream clear("/proc/self/clear_refs");
        clear << "5";
    }
    const double before = qeltest::processStatusBytes("VmRSS");
    Steinberg::Vst::HostApplication app;
    Steinberg::Vst::IComponent* other = nullptr;
    ASSERT_EQ(host::createComponent(&app, &other), nullptr);
    const double growth = qeltest::processStatusBytes("VmHWM") - before;
    other->terminate();
    other->release();
    EXPECT_LT(growth, 10e6) << "bytes the process grew by at its peak while the instance initialised";

    std::string message;
    qel::CWinErrorMessage* w = nullptr;
    ASSERT_NO_FATAL_FAILURE(openAtDefaultSize(message, w));
    EXPECT_EQ(message, "Settings whose files could not be opened are at their defaults, and their files are left as they "
                       "are: ui scale.");
    saveScreen("oversized-setting.png");
    ASSERT_NO_FATAL_FAILURE(closeErrorWindow(w));

    qel::CWindowRenderer* settings = openSettings();
    ASSERT_NE(settings, nullptr);
    qel::CView* step = in(settings, ".body.scale.row.ui-scale-selector2.step-90");
    ASSERT_NE(step, nullptr);
    clickView(settings, step);
    EXPECT_TRUE(runUntil([&] { return window()->getVisualScale() == 0.9; })) << window()->getVisualScale();
    ASSERT_TRUE(renderTicks(10));
    EXPECT_EQ(errorWindow(), nullptr) << "told again: " << (errorWindow() ? errorWindow()->getAttrString("title-message").cstr() : "");
    closeEditor();
    ASSERT_TRUE(openEditor() && renderTicks(10));
    EXPECT_EQ(errorWindow(), nullptr) << "told again: " << (errorWindow() ? errorWindow()->getAttrString("title-message").cstr() : "");
    closeEditor();
    EXPECT_TRUE(fileBytes(item) == stored) << "the item was written over";
}

// The user changes a setting ("Large cursor readouts") while the settings folder is read-only,
// and while the disk is full: the editor says once that it could not be saved, whatever is
// changed after, and the stored item stays as it was; once saving works the change is stored.
TEST_F(SettingsNotices, ASettingThatCannotBeSavedIsToldOnceAndTheStoredOneStays)
{
    ASSERT_TRUE(openEditor());
    const std::string item = productFolder() + "/large-cursor-readouts";
    const struct {
        const char* what;
        bool readOnly;
    } cases[] = {{"a read-only folder", true}, {"a full disk", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(setSetting(kReadouts, "1"));
        const std::string stored = fileBytes(item);
        ASSERT_FALSE(stored.empty()) << "stored as usual";
        {
            std::unique_ptr<CReadOnlyFolder> readOnly;
            std::unique_ptr<CFullDisk> full;
            if (c.readOnly)
                readOnly = std::make_unique<CReadOnlyFolder>(productFolder());
            else
                full = std::make_unique<CFullDisk>();
            if (readOnly ? !readOnly->holds : !full->holds) GTEST_SKIP() << "this machine cannot make " << c.what;

            ASSERT_TRUE(changeSetting(kReadouts, "0"));
            qel::CWinErrorMessage* w = nullptr;
            const std::string message = errorMessage(&w);
            EXPECT_EQ(message, "Settings could not be saved, and their changes last only until the host closes: large "
                               "cursor readouts.\nThe settings folder '" + productFolder() + "/' could not be written to.");
            // (No file grows on a full disk, a picture's neither.)
            if (c.readOnly) saveScreen("unsaved-setting.png");
            ASSERT_NO_FATAL_FAILURE(closeErrorWindow(w));
            EXPECT_EQ(fileBytes(item), stored);
            // More changes while saving fails: the user knows.
            ASSERT_TRUE(changeSetting(kReadouts, "1"));
            ASSERT_TRUE(changeSetting(kReadouts, "0"));
            EXPECT_TRUE(renderTicks(10));
            EXPECT_EQ(errorWindow(), nullptr) << "told again";
            EXPECT_EQ(fileBytes(item), stored);
        }
        // Saving works again: the change is stored.
        ASSERT_TRUE(setSetting(kReadouts, "0"));
        EXPECT_NE(fileBytes(item), stored);
        EXPECT_TRUE(renderTicks(5));
        EXPECT_EQ(errorWindow(), nullptr);
    }
}

// A dropped file's spectrum, once read, put on the display in bytes the display cannot take,
// or while memory runs out: it is shown, or the import says why by the file's name; the display
// says nothing of a damaged saved state (there is none), and no import is lost unsaid.
TEST_F(SettingsNotices, AnImportTheDisplayCannotTakeIsSaidAsTheImportsNeverAsDamage)
{
    ASSERT_TRUE(openEditor());
    auto* container = dynamic_cast<qel::CSpectrumContainer*>(object(kContainer));
    ASSERT_NE(container, nullptr);
    const qel::CByteBuffer block = qeltest::storedSpectrumBlock();
    const qel::CString name("dropped tone");
    auto shown = [&](int32_t slot) {
        const qel::CSpectrum* v = slot >= 0 ? container->getStaticSpectrum(slot) : nullptr;
        return v && container->staticSlot(slot).visible && v->hasData();
    };
    // What the display said in a window of its own since the last look ("" for nothing).
    auto displaySaid = [&]() -> std::string {
        runFor(0.05);
        qel::CWinErrorMessage* w = errorWindow();
        if (!w) return "";
        const std::string said = w->getAttrString("title-message").cstr();
        qel::CError::release(w->getWindow()->runEvent(qel::CString("close-window")));
        runUntil([&] { return errorWindow() == nullptr; });
        return said;
    };

    // Bytes the display cannot take: the whole block but its last levels.
    {
        qel::CByteBuffer cut;
        cut.assignBytes(block.data(), block.length() / 2);
        int32_t slot = -1;
        const std::string said = qeltest::errorText(container->importToStaticSlot(cut, name, &slot));
        EXPECT_EQ(said.rfind("'dropped tone' could not be shown: ", 0), 0u) << said;
        EXPECT_EQ(displaySaid(), "");
        EXPECT_EQ(slot, -1);
        for (int32_t i = 0; i < container->staticSlotCount(); ++i) EXPECT_FALSE(shown(i)) << i;
        // Nor kept in the instance's state, once the audio side has the change.
        qel::CAudioParamEntry* data =
            instance->collector()->getParam(qel::CString((std::string(qeltest::kStoredSpectra) + "data").c_str()));
        ASSERT_NE(data, nullptr);
        EXPECT_TRUE(runUntil([&] {
            qel::CAudioParamLock lock(data, nullptr);
            for (int32_t i = 0; i < data->values().elementCount(0); ++i)
                if (data->values().getRaw(0, i).length() > 0) return false;
            return true;
        })) << "the bytes stay in the state";
    }

    // Memory running out while the import is made: shown, or said by the import.
    uint64_t allocations = 0;
    {
        qeltest::CFailEveryNth none(uint64_t(1) << 62);
        int32_t slot = -1;
        ASSERT_EQ(qeltest::errorText(container->importToStaticSlot(block, name, &slot)), "");
        allocations = qel::CMemPool::countedAllocations();
    }
    ASSERT_EQ(qeltest::errorText(container->clearStaticSlots()), "");
    for (uint64_t n = 1; n <= allocations + 1; ++n) {
        SCOPED_TRACE("every " + std::to_string(n) + "th allocation failing while importing");
        int32_t slot = -1;
        qel::CError* e = nullptr;
        {
            qeltest::CFailEveryNth faults(n);
            e = container->importToStaticSlot(block, name, &slot);
        }
        // (A message written while memory failed may have lost its words: the failure is
        // there all the same.)
        const bool failed = e != nullptr;
        const std::string said = qeltest::errorText(e);
        if (!failed) {
            EXPECT_TRUE(shown(slot)) << "an import neither shown nor said";
        } else if (!said.empty()) {
            EXPECT_NE(said.find("memory"), std::string::npos) << said;
        }
        EXPECT_EQ(displaySaid(), "");
        ASSERT_EQ(qeltest::errorText(container->clearStaticSlots()), "");
    }
}

}  // namespace settingsnotices
