// The threads of this process as the kernel lists them, for the test host and the tests that
// check nothing is left running. Any thread.
#pragma once

#include <dirent.h>

#include <chrono>
#include <thread>

namespace host {

inline int threadCount()
{
    int count = 0;
    if (DIR* dir = opendir("/proc/self/task")) {
        while (dirent* entry = readdir(dir))
            if (entry->d_name[0] != '.') ++count;
        closedir(dir);
    }
    return count;
}

// The count once threads that were just joined have gone. The kernel wakes a joiner before it
// removes the joined thread from the list, so a check right after a join can still see it.
// Waits at most two seconds for the count to fall to `expected`; a thread really left running
// still shows in the returned count.
inline int threadCountAfterJoins(int expected)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    int count = threadCount();
    while (count > expected && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        count = threadCount();
    }
    return count;
}

// The count once no joined thread is still listed, for a count taken before a check: two reads
// 10 ms apart agree (at most two seconds).
inline int threadCountSettled()
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    int count = threadCount();
    for (;;) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        const int again = threadCount();
        if (again == count || std::chrono::steady_clock::now() >= deadline) return again;
        count = again;
    }
}

}  // namespace host
