// The control surface's CSV files against a real instance: the bands written to a file load
// back as the same bands in one undo step; a file that cannot be read, or holds no usable row,
// raises the load's error commands and leaves the bands and the undo history as they were;
// the first format (an xy parameter) fills in the band's edges, snaps x to them, keeps one of
// two rows closer than 0.1 and skips rows beyond 20 kHz; with the shipped format 0 nothing is
// touched.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <unistd.h>

#include "ControlSurfaceTestSupport.h"

using namespace qel;
using namespace qeltest;

namespace {

class ControlSurfaceCsv : public ControlSurfaceFixture {
protected:
    void SetUp() override
    {
        surfaceAttrs.push_back({"csv-table-format", "2"});
        for (const char* event : {"error-csv-load", "error-csv-save"})
            surfaceChildren.push_back(command(std::string("on-") + event,
                                              {{"on-event", event}, {"set-attr", "last-error"}, {"set-attr-value", event}}));
        ControlSurfaceFixture::SetUp();
        file = "/tmp/qel-cscsv-" + std::to_string(getpid()) + ".csv";
    }
    void TearDown() override
    {
        std::remove(file.c_str());
        ControlSurfaceFixture::TearDown();
    }
    std::string runFile(const char* handler, const std::string& path)
    {
        CAttrMap m;
        const size_t slash = path.rfind('/');
        m.setString("path", CString(path.substr(0, slash + 1).c_str()));
        m.setString("filename", CString(path.substr(slash + 1).c_str()));
        std::string e = errorText(std::string(handler) == "load" ? surface->onPerformCsvLoad(m) : surface->onPerformCsvSave(m));
        editor.poll();
        return e;
    }
    void writeFile(const std::string& text) { std::ofstream(file, std::ios::binary) << text; }
    std::string readFile()
    {
        std::stringstream s;
        s << std::ifstream(file, std::ios::binary).rdbuf();
        return s.str();
    }
    std::string lastError() { return surface->getAttrString("last-error").cstr(); }
    // Frequency, gain, bandwidth, dynamics and type of each band, as the audio side holds them.
    std::vector<std::vector<double>> bands()
    {
        std::vector<std::vector<double>> out;
        for (int32_t i = 0; i < int32_t(num("cs-count")); ++i)
            out.push_back({num("cs-freq", 0, i), num("cs-gain", 0, i), num("cs-bw", 0, i), num("cs-dyn", 0, i), num("cs-mode", 0, i)});
        return out;
    }
    std::string file;
};

TEST_F(ControlSurfaceCsv, TheBandsWrittenToAFileLoadBackAsOneUndoStep)
{
    setBands({{1000.0, 6.0}, {100.0, -12.5}, {10000.0, 3.0}});
    setElement("cs-bw", 1, 2.5);
    setElement("cs-dyn", 2, 0.25);
    setElement("cs-mode", 0, 4.0);
    editor.poll();
    ASSERT_EQ(runFile("save", file), "");
    EXPECT_EQ(lastError(), "");
    // One row per band, by frequency, every field in the converters' exact form.
    const std::string text = readFile();
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 3) << text;
    EXPECT_LT(text.find("100"), text.find("1000")) << text;
    EXPECT_NE(text.find("-12.5"), std::string::npos) << text;

    const std::vector<std::vector<double>> saved = {
        {100.0, -12.5, 2.5, 0.5, 1.0}, {1000.0, 6.0, 1.0, 0.5, 4.0}, {10000.0, 3.0, 1.0, 0.25, 1.0}};
    setBands({{500.0, 1.0}});
    const size_t before = undoTitles().size();
    ASSERT_EQ(runFile("load", file), "");
    EXPECT_EQ(lastError(), "");
    const std::vector<std::vector<double>> loaded = bands();
    ASSERT_EQ(loaded.size(), saved.size());
    for (size_t i = 0; i < saved.size(); ++i)
        for (size_t k = 0; k < saved[i].size(); ++k) EXPECT_NEAR(loaded[i][k], saved[i][k], 1e-6 * std::max(1.0, saved[i][k])) << i << "," << k;
    ASSERT_EQ(undoTitles().size(), before + 1);
    EXPECT_EQ(undoTitles().back(), "CSV file load (1)");
    ASSERT_EQ(surface->layer(0)->pointCount, 3);
}

TEST_F(ControlSurfaceCsv, AFileThatCannotBeReadOrHoldsNoBandIsRefusedAndChangesNothing)
{
    setBands({{1000.0, 6.0}, {100.0, -12.5}});
    const std::vector<std::vector<double>> kept = bands();
    const size_t steps = undoTitles().size();
    const struct {
        const char* name;
        const char* text;  // null: no such file
    } kCases[] = {
        {"missing", nullptr},
        {"garbage", "\x01\x02 this is; no, table\r\nat all\r\n"},
        {"short rows", "1000\r\n2000;3\r\n"},
        {"out of range", "5;1;1\r\n100000;1;1\r\n"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(errorText(surface->setAttr(CString("last-error"), CString(), true)), "");
        std::remove(file.c_str());
        if (c.text) writeFile(c.text);
        ASSERT_EQ(runFile("load", file), "");
        EXPECT_EQ(lastError(), "error-csv-load");
        EXPECT_EQ(bands(), kept);
        EXPECT_EQ(undoTitles().size(), steps);
    }
    // A folder cannot be written as a file.
    ASSERT_EQ(errorText(surface->setAttr(CString("last-error"), CString(), true)), "");
    ASSERT_EQ(runFile("save", "/tmp/"), "");
    EXPECT_EQ(lastError(), "error-csv-save");
}

TEST_F(ControlSurfaceCsv, ThreeCellRowsTakeTheDefaultDynamicsAndTheShippedFormatTouchesNoFile)
{
    writeFile("1000,0,1\r\n2000;-3;0.5 # a comment\r\n");
    ASSERT_EQ(runFile("load", file), "");
    EXPECT_EQ(lastError(), "");
    ASSERT_EQ(bands().size(), 2u);
    EXPECT_NEAR(num("cs-freq", 0, 1), 2000.0, 1e-6);
    EXPECT_NEAR(num("cs-gain", 0, 1), -3.0, 1e-9);
    EXPECT_NEAR(num("cs-bw", 0, 1), 0.5, 1e-9);
    EXPECT_NEAR(num("cs-dyn", 0, 0), 0.5, 1e-9) << "the dynamics parameter's default";

    ASSERT_EQ(errorText(surface->setAttr(CString("csv-table-format"), CString("0"), true)), "");
    writeFile("500;1;1\r\n");
    ASSERT_EQ(runFile("load", file), "");
    EXPECT_EQ(bands().size(), 2u);
    std::remove(file.c_str());
    ASSERT_EQ(runFile("save", file), "");
    EXPECT_FALSE(std::ifstream(file).good());
}

// The first format on a layer of one xy parameter (frequency, gain) and a count.
class ControlSurfaceCsvXY : public ControlSurfaceCsv {
protected:
    void SetUp() override
    {
        layerParams = {uiParam("ui-param-count", {{"bridge", "ui.cs-count-bridge"}}),
                       uiParam("ui-param-xy", {{"bridge", "ui.bands-bridge"}})};
        moreBridges = {"bands"};
        ControlSurfaceCsv::SetUp();
        ASSERT_EQ(errorText(surface->setAttr(CString("csv-table-format"), CString("1"), true)), "");
    }
    // The points as the audio side holds them: (x, y) of each element of group 0.
    std::vector<std::pair<double, double>> points()
    {
        std::vector<std::pair<double, double>> out;
        std::string all = dumpValues("bands");
        std::stringstream group0(all.substr(0, all.find(';')));
        for (std::string element; std::getline(group0, element, ',');) {
            std::stringstream xy(element);
            double x = 0.0, y = 0.0;
            xy >> x >> y;
            out.emplace_back(x, y);
        }
        return out;
    }
};

TEST_F(ControlSurfaceCsvXY, TheFirstFormatSpansTwentyHertzToTwentyKilohertz)
{
    const struct {
        const char* name;
        const char* text;
        std::vector<std::pair<double, double>> points;
    } kCases[] = {
        {"one row gets both edges", "1000;-3.5\r\n", {{20.0, 0.0}, {1000.0, -3.5}, {20000.0, 0.0}}},
        {"rows at the edges snap to them", "20000.005;3\r\n1000;2\r\n19.995;1\r\n",
         {{20.0, 1.0}, {1000.0, 2.0}, {20000.0, 3.0}}},
        {"of two rows closer than 0.1 the higher stays", "1000.05;2\r\n1000;1\r\n",
         {{20.0, 0.0}, {1000.05, 2.0}, {20000.0, 0.0}}},
        {"beyond 20 kHz is skipped", "25000;1\r\n500;4\r\n", {{20.0, 0.0}, {500.0, 4.0}, {20000.0, 0.0}}},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        writeFile(c.text);
        ASSERT_EQ(runFile("load", file), "");
        EXPECT_EQ(lastError(), "");
        EXPECT_EQ(num("cs-count"), double(c.points.size()));
        const std::vector<std::pair<double, double>> got = points();
        ASSERT_EQ(got.size(), c.points.size());
        for (size_t i = 0; i < c.points.size(); ++i) {
            EXPECT_NEAR(got[i].first, c.points[i].first, 1e-6 * c.points[i].first) << i;
            EXPECT_NEAR(got[i].second, c.points[i].second, 1e-9) << i;
        }
    }
    // Saved as x and y rows by frequency, they load back as they were.
    const std::vector<std::pair<double, double>> saved = points();
    ASSERT_EQ(runFile("save", file), "");
    EXPECT_EQ(lastError(), "");
    const std::string text = readFile();
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 3) << text;
    EXPECT_LT(text.find("500"), text.find("20000")) << text;
    const std::string copy = file + ".saved";
    std::rename(file.c_str(), copy.c_str());
    writeFile("1000;1\r\n");
    ASSERT_EQ(runFile("load", file), "");
    ASSERT_EQ(runFile("load", copy), "");
    std::remove(copy.c_str());
    EXPECT_EQ(lastError(), "");
    const std::vector<std::pair<double, double>> loaded = points();
    ASSERT_EQ(loaded.size(), saved.size());
    for (size_t i = 0; i < saved.size(); ++i) {
        EXPECT_NEAR(loaded[i].first, saved[i].first, 1e-3) << i;
        EXPECT_NEAR(loaded[i].second, saved[i].second, 1e-6) << i;
    }
}

}  // namespace
