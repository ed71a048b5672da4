// Log sink that keeps the most recent lines (at most 250) in memory for a program to show.
// `clear` and `writeLine` may be called from any thread that logs; a recursive mutex
// serialises them. The thread part only idles until stopped.
#pragma once

#include <pthread.h>

#include "Core/CConsole.h"
#include "Core/CStringArray.h"
#include "Core/CThread.h"

namespace qel {

class CConsoleWindow : public CConsole, public CThread {
public:
    static constexpr int kMaxLines = 250;

    explicit CConsoleWindow(int32_t value = 0);
    ~CConsoleWindow() override;

    // Both bases come from the pool's root class: say which allocation to use.
    static void* operator new(std::size_t size) noexcept { return CMemPool::alloc(size); }
    static void operator delete(void* block) noexcept
    {
        if (block) CMemPool::free(block);
    }

    void clear() override;
    void writeLine(const char* text) override;
    CError* run() override;

    int32_t value() const { return m_value; }
    int lineCount();
    // A copy of line i (oldest first), empty when out of range.
    CString line(int i);

private:
    int32_t m_value;
    pthread_mutex_t m_mutex;
    CStringArray m_lines;
};

}  // namespace qel
