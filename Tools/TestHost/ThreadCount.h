// The threads of this process as the kernel lists them, for the test host and the tests that
// check nothing is left running. Any thread.
#pragma once

#include <dirent.h>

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

}  // namespace host
