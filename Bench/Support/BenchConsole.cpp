// The log of every benchmark program: each line on standard error, so failures that the
// framework reports (and would otherwise drop) are seen beside the figures. The framework's
// start-up timing lines ("... init time: ... s @ ... s", "Open window on: ...") are held back: a benchmark
// that makes thousands of instances or editors would print thousands of them around its table.
#include <cstdio>
#include <cstring>
#include <mutex>

#include "Core/CConsole.h"

namespace {

bool isTimingLine(const char* text)
{
    return std::strncmp(text, "Initializing application...", 27) == 0 ||
           std::strncmp(text, "Open window on: ", 16) == 0 ||
           (std::strstr(text, " time") && std::strstr(text, " s @ "));
}

class CStderrConsole final : public qel::CConsole {
public:
    CStderrConsole() { setSink(this); }
    ~CStderrConsole() override
    {
        setSink(nullptr);
        if (m_heldBack > 0) std::fprintf(stderr, "(%ld start-up timing lines of the log not shown)\n", m_heldBack);
    }
    void clear() override {}
    void writeLine(const char* text) override
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        if (isTimingLine(text)) {
            ++m_heldBack;
            return;
        }
        std::fprintf(stderr, "%s\n", text);
    }

private:
    std::mutex m_mutex;
    long m_heldBack = 0;
};

CStderrConsole g_console;

}  // namespace
