// The walk through the editor's windows fails on what the editor only logs: every line that says
// something of the definitions was not found (a colour, a target, an event handler), and a null
// reference used; the editor's other lines (windows opened, timings) pass.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "EditorLogCheck.h"

TEST(EditorLogCheck, EveryNotFoundLineOfTheEditorsLogIsABrokenReference)
{
    // Lines as the editor writes them, each with the object that logged it.
    const std::vector<std::string> broken = {
        "Color not found: 'PanelListItem' // ui.palette",
        "Target object not found: ui.range-gone (attr: min-max) // ui.main-window.c.spectrum.plot.ruler-level",
        "Event handler 'on-gone' not found in listenObject(). // ui.main-window.c.meters",
        "Z-index target not found: ^^gone // ui.main-window.c.controls",
        "NULL pointer usage detected! // ui.main-window.c.spectrum",
    };
    const std::vector<std::string> fine = {
        "Initializing application...",
        "loadXMLData \"UserInterface.xml\" init time: 0.0815 s @ 0.1918 s",
        "Open window on: 2.3525 s // ui.main-window.popup-1.window-renderer",
        "First render time: 0.0478 s @ 5.9503 s // ui.main-window.popup-12.window-renderer",
        "Owner: ui.main-window.c.spectrum.plot.ruler-level",
    };
    const std::string path = ::testing::TempDir() + "editor-log-check.txt";
    {
        std::ofstream log(path);
        for (size_t i = 0; i < fine.size(); ++i) log << fine[i] << "\n" << (i < broken.size() ? broken[i] + "\n" : "");
    }
    EXPECT_EQ(host::EditorLogCheck::brokenReferences(path), broken);
    std::remove(path.c_str());

    // A log the walk cannot read holds nothing to report.
    EXPECT_TRUE(host::EditorLogCheck::brokenReferences(path).empty());
}

TEST(EditorLogCheck, AnErrorIsItsMessageAndItsLocationLines)
{
    const std::vector<std::string> lines = {
        "Open window on: 2.3525 s // ui.main-window.popup-1.window-renderer",
        "Unable to locate a suitable event bridge.",
        "Sources/UI/CWindowRenderer( 136 ) // ui.main-window.c.meters.meter-out.type.selector.object0.popup-1.window-renderer",
        "Sources/Core/CObject( 267 )",
        "First render time: 0.0478 s @ 5.9503 s // ui.main-window.popup-12.window-renderer",
        "Color not found: 'PanelListItem' // ui.palette",
        "Owner: ui.main-window.c.spectrum( 3 )",
    };
    EXPECT_TRUE(host::EditorLogCheck::isErrorLocation(lines[2]));
    EXPECT_TRUE(host::EditorLogCheck::isErrorLocation(lines[3]));
    EXPECT_FALSE(host::EditorLogCheck::isErrorLocation(lines[0]));
    EXPECT_FALSE(host::EditorLogCheck::isErrorLocation(lines[6])) << "words before the location";
    const std::string path = ::testing::TempDir() + "editor-log-errors.txt";
    {
        std::ofstream log(path);
        for (const std::string& l : lines) log << l << "\n";
    }
    EXPECT_EQ(host::EditorLogCheck::errors(path),
              (std::vector<std::string>{lines[1], lines[2], lines[3], lines[5]}));
    std::remove(path.c_str());
}
