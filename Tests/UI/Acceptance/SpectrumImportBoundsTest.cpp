// Files dropped on the open editor that are no spectrum table, however they were made: a 200 MB
// line without a line feed, a gigabyte of rows that hold no number, a table saved as UTF-16 and
// a table with a row whose level is missing. Each is refused within two seconds in an error
// window that says why, nothing is imported, the process grows no more than a good table's drop
// makes it grow plus 100 MB, and the editor goes on drawing (no frame later than 100 ms after
// the one before).
#include "EditorAcceptanceSupport.h"

#include <cstdio>
#include <fstream>
#include <string>

#include "../../Core/CObjectTestSupport.h"
#include "../SpectrumFileTestSupport.h"
#include "UI/Controls/CSpectrum.h"
#include "UI/Controls/CSpectrumContainer.h"
#include "XdndDragSource.h"

namespace {

using qeltest::CShippedEditorTest;
using qeltest::kSpectrumGraphPath;

const char* const kBoundsContainer = "ui.main-window.c.spectrum.plot.spectrum-area.graph.switched-view";

// A figure of this process's /proc/self/status ("VmHWM", "VmRSS"), in bytes.
double statusBytes(const char* key)
{
    std::ifstream status("/proc/self/status");
    std::string name;
    double kb = 0.0;
    while (status >> name) {
        if (name == std::string(key) + ":") {
            status >> kb;
            return kb * 1024.0;
        }
        status.ignore(1 << 12, '\n');
    }
    ADD_FAILURE() << key << " is not in /proc/self/status";
    return 0.0;
}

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
    double before = statusBytes("VmRSS");
    ASSERT_TRUE(drop(good, nothing)) << "the editor takes the drop";
    ASSERT_TRUE(runUntil([&] { return shownImports() == 1; })) << "a good table is imported";
    const double goodGrowth = statusBytes("VmHWM") - before;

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
        before = statusBytes("VmRSS");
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
        const double growth = statusBytes("VmHWM") - before;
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
