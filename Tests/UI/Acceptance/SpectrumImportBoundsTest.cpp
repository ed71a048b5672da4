// Files dropped on the open editor that are no spectrum table, however they were made: a 200 MB
// line without a line feed, a gigabyte of rows that hold no number, a table saved as UTF-16 and
// a table with a row whose level is missing. Each is refused within two seconds in an error
// window that says why, nothing is imported, the process grows no more than a good table's drop
// makes it grow plus 100 MB, and the editor goes on drawing (no frame later than 100 ms after
// the one before).
#include "EditorAcceptanceSupport.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>

#include "../../Core/CObjectTestSupport.h"
#include "../../Support/ProcessStatusSupport.h"
#include "../SpectrumFileTestSupport.h"
#include "UI/Controls/CSpectrum.h"
#include "UI/Controls/CSpectrumContainer.h"
#include "XdndDragSource.h"

namespace {

using qeltest::CShippedEditorTest;
using qeltest::kSpectrumGraphPath;

const char* const kBoundsContainer = "ui.main-window.c.spectrum.plot.spectrum-area.graph.switched-view";

// The peak the kernel counts (VmHWM) starts again from what the process holds now.
void restartPeak()
{
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
    clear.close();
    ASSERT_TRUE(clear) << "writing /proc/self/clear_refs";
}

// `unit` repeated up to `bytes`, written piece by piece: a file far larger than any buffer.
void writeRepeated(const std::string& path, const std::string& unit, size_t bytes)
{
    std::string piece;
    while (piece.size() < (1u << 20)) piece += unit;
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr) << path;
    for (size_t written = 0; written < bytes; written += piece.size())
        ASSERT_EQ(std::fwrite(piece.data(), 1, piece.size(), f), piece.size()) << path;
    ASSERT_EQ(std::fclose(f), 0) << path;
}

// A table as the display exports one: frequency and level, 2049 rows.
std::string goodTable(int emptyLevelRow = 0)
{
    std::string text = "# frequency (Hz),level (dB)\n";
    for (int i = 0; i < 2049; ++i) {
        const std::string frequency = std::to_string(i * 11.71875);
        text += i + 2 == emptyLevelRow ? frequency + ",\n" : frequency + "," + std::to_string(-30 - i % 17) + "\n";
    }
    return text;
}

class CSpectrumImportBounds : public CShippedEditorTest {
protected:
    int shownImports()
    {
        auto* c = dynamic_cast<qel::CSpectrumContainer*>(object(kBoundsContainer));
        int n = 0;
        for (int i = 0; c && i < c->staticSlotCount(); ++i) {
            qel::CSpectrum* v = c->getStaticSpectrum(i);
            n += v && c->staticSlot(i).visible && v->hasData() ? 1 : 0;
        }
        return n;
    }
    // A file manager's drop of `path` on the middle of the plot; `eachTurn` runs on every turn
    // of the host's loop until the editor has taken it.
    bool drop(const std::string& path, const std::function<void()>& eachTurn)
    {
        Steinberg::ViewRect size;
        view->getSize(&size);
        const qel::CViewRect g = rect(kSpectrumGraphPath);
        qeltest::CFileDrop files(displayName(), host.xid(), int(g.x + g.width / 2), int(g.y + g.height / 2),
                                 size.getWidth() + 100, int(g.y + g.height / 2), path);
        return files.play([&](const std::function<bool()>& done) {
            return runUntil([&] {
                eachTurn();
                return done();
            });
        });
    }
};

}  // namespace

TEST_F(CSpectrumImportBounds, FilesThatCanBeNoSpectrumTableAreRefusedSoonWithoutTheirSizeInMemory)
{
    using namespace qeltest;
    const std::string good = spectrumTestPath("good.csv");
    writeTextFile(good, goodTable());
    const std::string oneLine = spectrumTestPath("one line.csv");
    const std::string noNumbers = spectrumTestPath("no numbers.csv");
    const std::string utf16 = spectrumTestPath("utf-16.csv");
    {
        const std::string text = goodTable();
        std::string units = "\xFF\xFE";
        for (char c : text) units += std::string(1, c) + '\0';
        writeTextFile(utf16, units);
    }
    const std::string emptyLevel = spectrumTestPath("empty level.csv");
    writeTextFile(emptyLevel, goodTable(57));
    const struct {
        const std::string& path;
        std::function<void()> make;  // for the large files, made just before their drop
        std::string message;
        const char* screenshot;
    } cases[] = {
        {oneLine, [&] { writeRepeated(oneLine, "644.53125,-30.25,", 200'000'000); },
         "'" + oneLine + "' is larger than 32 MB, larger than any spectrum table: nothing was imported.",
         "import-refused-one-line.png"},
        {noNumbers, [&] { writeRepeated(noNumbers, "frequency;level;no number here\n", size_t(1) << 30); },
         "'" + noNumbers + "' is larger than 32 MB, larger than any spectrum table: nothing was imported.",
         "import-refused-no-numbers.png"},
        {utf16, {}, "'" + utf16 + "' is UTF-16 text, not the UTF-8 or 8-bit text of a spectrum table: nothing was imported.",
         "import-refused-utf16.png"},
        {emptyLevel, {},
         "Row 57 of '" + emptyLevel + "' gives the frequency '644.531250' but no level: nothing was imported.",
         "import-refused-empty-level.png"},
    };
    ASSERT_TRUE(startSine(1000.0, -20.0));
    ASSERT_TRUE(openEditor());
    ASSERT_TRUE(renderTicks(10));

    // What a good table's drop costs the process, its curve shown.
    const auto nothing = [] {};
    ASSERT_NO_FATAL_FAILURE(restartPeak());
    double before = qeltest::processStatusBytes("VmRSS");
    ASSERT_TRUE(drop(good, nothing)) << "the editor takes the drop";
    ASSERT_TRUE(runUntil([&] { return shownImports() == 1; })) << "a good table is imported";
    const double goodGrowth = qeltest::processStatusBytes("VmHWM") - before;

    const double frameLimit = kInstrumentedBuild ? 1.0 : 0.1;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        if (c.make) {
            ASSERT_NO_FATAL_FAILURE(c.make());
        }
        // The time of every frame from the drop until the refusal has been on screen a while.
        std::vector<double> frames;
        int32_t seen = window()->getRenderCount();
        auto watch = [&] {
            const int32_t now = window()->getRenderCount();
            if (now != seen) frames.push_back(frame.now());
            seen = now;
        };
        ASSERT_NO_FATAL_FAILURE(restartPeak());
        before = qeltest::processStatusBytes("VmRSS");
        const double droppedAt = frame.now();
        frames.push_back(droppedAt);
        ASSERT_TRUE(drop(c.path, watch)) << "the editor takes the drop";
        // Long enough to see how long an unbounded read takes, should it come back; a table
        // taken whole ends the wait at once.
        qel::CWinErrorMessage* error = nullptr;
        ASSERT_TRUE(runUntil(
            [&] {
                watch();
                return (error = errorWindow()) != nullptr || shownImports() > 1;
            },
            300.0));
        ASSERT_NE(error, nullptr) << "the file was imported";
        const double shownAt = frame.now();
        const double growth = qeltest::processStatusBytes("VmHWM") - before;
        ASSERT_TRUE(runUntil([&] {
            watch();
            return frame.now() > shownAt + 0.5;
        }));
        EXPECT_EQ(std::string(error->getAttrString("title-message").cstr()), c.message);
        EXPECT_EQ(shownImports(), 1) << "nothing more imported";
        EXPECT_LT(shownAt - droppedAt, 2.0) << "seconds from the drop to the refusal";
        EXPECT_LT(growth, goodGrowth + 100e6) << "bytes the process grew by; a good table's drop: " << goodGrowth;
        double worst = 0.0;
        for (size_t k = 1; k < frames.size(); ++k) worst = std::max(worst, frames[k] - frames[k - 1]);
        EXPECT_LT(worst, frameLimit) << "the longest time between two frames, of " << frames.size();
        std::printf("%s: refused after %.3f s, the process grew by %.1f MB (a good table's drop: %.1f MB), longest "
                    "frame gap %.3f s\n",
                    c.screenshot, shownAt - droppedAt, growth / 1e6, goodGrowth / 1e6, worst);
        saveScreen(c.screenshot);
        ASSERT_EQ(errorText(error->getWindow()->runEvent(qel::CString("close-window"))), "");
        ASSERT_TRUE(runUntil([&] { return errorWindow() == nullptr; }));
        if (c.make) std::remove(c.path.c_str());
    }
}

namespace {

double boundsSecondsNow()
{
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// Lets a reader that waits in a named pipe for its writer go, `after` seconds from now: a pipe
// that held the editor's import would otherwise hold the test for ever.
class CPipeRelease {
public:
    CPipeRelease(const std::string& pipe, double after)
        : m_thread([this, pipe, after] {
              const double until = boundsSecondsNow() + after;
              while (!m_done && boundsSecondsNow() < until) usleep(1000);
              while (!m_done) {
                  const int fd = open(pipe.c_str(), O_WRONLY | O_NONBLOCK);
                  if (fd >= 0) close(fd);
                  usleep(1000);
              }
          })
    {
    }
    ~CPipeRelease()
    {
        m_done = true;
        m_thread.join();
    }
    CPipeRelease(const CPipeRelease&) = delete;
    CPipeRelease& operator=(const CPipeRelease&) = delete;

private:
    std::atomic<bool> m_done{false};
    std::thread m_thread;
};

}  // namespace

// Files no import can open, dropped by a file manager on the open editor: a named pipe nobody
// writes to, a folder named like a table, a table whose name is Latin-1 (no UTF-8 text) and a
// link to /dev/zero. Each is refused within two seconds in a window that names it and says why;
// the editor closes within a second right after the pipe's drop (its import once waited in the
// pipe for ever, and so did the editor's close); and a table dropped after them is imported.
TEST_F(CSpectrumImportBounds, WhatIsNoFileToOpenIsRefusedAtOnceNamedAndHoldsNothing)
{
    using namespace qeltest;
    const std::string pipe = spectrumTestPath("pipe.csv");
    ASSERT_EQ(mkfifo(pipe.c_str(), 0644), 0);
    const std::string folder = spectrumTestPath("folder.csv");
    ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
    const std::string latin1 = spectrumTestPath("\xE9t\xE9.csv");
    writeTextFile(latin1, goodTable());
    const std::string zeros = spectrumTestPath("zeros.csv");
    ASSERT_EQ(symlink("/dev/zero", zeros.c_str()), 0);
    const std::string after = spectrumTestPath("after.csv");
    writeTextFile(after, goodTable());
    // The Latin-1 name as the window shows it.
    const std::string latin1Shown = spectrumTestPath("\xC3\xA9t\xC3\xA9.csv");
    ASSERT_TRUE(startSine(1000.0, -20.0));
    ASSERT_TRUE(openEditor());
    ASSERT_TRUE(renderTicks(10));
    const auto nothing = [] {};
    auto refusal = [&] {
        qel::CWinErrorMessage* error = nullptr;
        runUntil([&] { return (error = errorWindow()) != nullptr; }, 2.0);
        return error;
    };
    auto closeRefusal = [&](qel::CWinErrorMessage* error) {
        ASSERT_EQ(errorText(error->getWindow()->runEvent(qel::CString("close-window"))), "");
        ASSERT_TRUE(runUntil([&] { return errorWindow() == nullptr; }));
    };
    {
        SCOPED_TRACE(pipe);
        CPipeRelease release(pipe, 5.0);
        ASSERT_TRUE(drop(pipe, nothing)) << "the editor takes the drop";
        qel::CWinErrorMessage* error = refusal();
        EXPECT_NE(error, nullptr) << "refused within two seconds";
        if (error) {
            EXPECT_EQ(std::string(error->getAttrString("title-message").cstr()), "'" + pipe + "' is a named pipe, not a file.");
            saveScreen("import-refused-pipe.png");
            ASSERT_NO_FATAL_FAILURE(closeRefusal(error));
        }
        // Closing the editor right after: nothing of the drop holds it.
        const double closing = boundsSecondsNow();
        closeEditor();
        EXPECT_LT(boundsSecondsNow() - closing, 1.0) << "seconds the editor took to close";
    }
    ASSERT_TRUE(openEditor());
    ASSERT_TRUE(renderTicks(10));
    const struct {
        const std::string& path;
        std::string message;
        const char* screenshot;
    } cases[] = {
        {folder, "'" + folder + "' is a folder, not a file.", nullptr},
        {latin1,
         "'" + latin1Shown + "' was not imported: its name is not UTF-8 text (shown here as Latin-1), and files are opened "
         "by UTF-8 names only.",
         "import-refused-latin1-name.png"},
        {zeros, "'" + zeros + "' is a device, not a file.", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const bool taken = drop(c.path, nothing);
        EXPECT_TRUE(taken) << "the editor takes the drop, to say why it imports nothing";
        if (!taken) continue;
        qel::CWinErrorMessage* error = refusal();
        EXPECT_NE(error, nullptr) << "refused within two seconds";
        if (!error) continue;
        qel::CByteBuffer said;
        error->getAttrString("title-message").toUTF8(said);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(said.data())), c.message);
        if (c.screenshot) saveScreen(c.screenshot);
        ASSERT_NO_FATAL_FAILURE(closeRefusal(error));
    }
    EXPECT_EQ(shownImports(), 0) << "nothing imported";
    ASSERT_TRUE(drop(after, nothing));
    EXPECT_TRUE(runUntil([&] { return shownImports() == 1; })) << "a table dropped after them is imported";
    EXPECT_EQ(errorWindow(), nullptr) << "said: " << (errorWindow() ? errorWindow()->getAttrString("title-message").cstr() : "");
    const double closing = boundsSecondsNow();
    closeEditor();
    EXPECT_LT(boundsSecondsNow() - closing, 1.0) << "seconds the editor took to close";
}
