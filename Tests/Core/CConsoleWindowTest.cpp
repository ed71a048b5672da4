// Console window sink: keeps the last 250 lines, takes lines from many threads through the
// log, and stops its idle thread on destruction.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "Core/CConsole.h"
#include "Core/CConsoleWindow.h"

using namespace qel;

TEST(CConsoleWindowTest, KeepsTheLast250Lines)
{
    CConsoleWindow* window = new CConsoleWindow(7);
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->value(), 7);
    EXPECT_EQ(std::string(window->name().cstr()), "console");
    ASSERT_EQ(window->runThread(), nullptr);
    EXPECT_TRUE(window->isRunning());

    for (int k = 1; k <= 251; ++k) window->writeLine(("line " + std::to_string(k)).c_str());
    ASSERT_EQ(window->lineCount(), 250);
    EXPECT_EQ(std::string(window->line(0).cstr()), "line 2");
    EXPECT_EQ(std::string(window->line(249).cstr()), "line 251");
    EXPECT_TRUE(window->line(250).isEmpty());

    window->clear();
    EXPECT_EQ(window->lineCount(), 0);
    delete window;  // stops and joins the idle thread
}

TEST(CConsoleWindowTest, InstalledSinkTakesLogLinesFromManyThreads)
{
    CConsoleWindow window;
    CConsole* previous = CConsole::sink();
    CConsole::setSink(&window);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([t] {
            for (int k = 0; k < 100; ++k) CConsole::print(("t" + std::to_string(t) + " " + std::to_string(k)).c_str());
        });
    for (auto& th : threads) th.join();
    CConsole::restart();  // clears the sink
    EXPECT_EQ(window.lineCount(), 0);
    CConsole::print("after restart");
    CConsole::setSink(previous);
    ASSERT_EQ(window.lineCount(), 1);
    EXPECT_EQ(std::string(window.line(0).cstr()), "after restart");
}
