// The log of every benchmark program: each line on standard error, so failures that the
// framework reports (and would otherwise drop) are seen beside the figures.
#include <cstdio>
#include <mutex>

#include "Core/CConsole.h"

namespace {

class CStderrConsole final : public qel::CConsole {
public:
    CStderrConsole() { setSink(this); }
    ~CStderrConsole() override { setSink(nullptr); }
    void clear() override {}
    void writeLine(const char* text) override
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        std::fprintf(stderr, "%s\n", text);
    }

private:
    std::mutex m_mutex;
};

CStderrConsole g_console;

}  // namespace
