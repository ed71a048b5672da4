/*
 * Sends each log line first to the installed sink and then to the log file, which is opened on
 * demand and kept open. The file state is guarded by g_logMutex, while the sink is called outside
 * it, so lines from several threads may come in a different order in the two places.
 */
#include "Core/CConsole.h"

#include <atomic>
#include <cstdio>
#include <cstring>

#include "Core/CMutex.h"
#include "Core/CString.h"

#ifndef QEL_LOG_PATH
#define QEL_LOG_PATH ""
#endif

namespace qel {

namespace {

std::atomic<CConsole*> g_sink{nullptr};

// Constant-initialised so the log works from any static constructor.
pthread_mutex_t g_logMutex = QEL_RECURSIVE_MUTEX_INIT;
char g_logPath[1024] = QEL_LOG_PATH;
bool g_truncateNext = true;
FILE* g_logFile = nullptr;


}  // namespace

void CConsole::setSink(CConsole* sink) { g_sink.store(sink, std::memory_order_release); }

CConsole* CConsole::sink() { return g_sink.load(std::memory_order_acquire); }

void CConsole::setLogPath(const char* path)
{
    CMutexLock lock(g_logMutex);
    if (g_logFile) {
        std::fclose(g_logFile);
        // Must be nulled: the next print would otherwise close the same stream a second time.
        g_logFile = nullptr;
    }
    std::snprintf(g_logPath, sizeof g_logPath, "%s", path ? path : "");
    g_truncateNext = true;
}

void CConsole::print(const char* text, bool newline)
{
    if (CConsole* s = sink()) s->writeLine(text);

    CMutexLock lock(g_logMutex);
    if (g_logPath[0] == 0) return;
    if (g_truncateNext || !g_logFile) {
        if (g_logFile) std::fclose(g_logFile);
        // The truncate flag is cleared even if opening fails, so the next print tries again in
        // append mode.
        g_logFile = std::fopen(g_logPath, g_truncateNext ? "wb" : "ab");
        g_truncateNext = false;
    }
    // A log that cannot be opened or written is ignored.
    if (!g_logFile) return;
    std::fputs(text, g_logFile);
    if (newline) std::fputc('\n', g_logFile);
    // Flushed per line, so the lines already printed are not lost in the stream's buffer if the
    // process crashes.
    std::fflush(g_logFile);
}

void CConsole::printNamed(const CString& text, const CString& fullName)
{
    CString line(text);
    if (!fullName.isEmpty()) {
        line.appendCStr(" // ");
        line.append(fullName);
    }
    CString narrow;
    narrow.toNarrow(line);
    print(narrow.cstr());
}

void CConsole::restart()
{
    if (CConsole* s = sink()) s->clear();
    CMutexLock lock(g_logMutex);
    // The old file content stays until the next print reopens the file with "wb".
    g_truncateNext = true;
}

}  // namespace qel
