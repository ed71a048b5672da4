// The calling process's own memory figures, as the kernel counts them, for tests that bound what
// an input may cost. Any thread.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <string>

namespace qeltest {

// A figure of this process's /proc/self/status ("VmHWM", "VmRSS"), in bytes.
inline double processStatusBytes(const char* key)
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

}  // namespace qeltest
