// What the benchmark programs share: names built from a prefix and an index, and the stop of
// a program whose fixture could not be built. Every program also gets a log on standard
// error (BenchConsole.cpp), so a failure reported anywhere is seen. Benchmark code.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>

#include "Core/CError.h"

namespace qelbench {

// "prefix" + index, built by appending: GCC 12 warns falsely (-Wrestrict, -Wstringop-overflow)
// on `"literal" + std::to_string(i)` once it is inlined in a Release build.
inline std::string indexedName(const char* prefix, int index)
{
    std::string name(prefix);
    name.append(std::to_string(index));
    return name;
}

// A fixture that could not be built measures nothing: its failure goes to the log and the
// program ends with status 1 instead of timing (or crashing on) what is missing.
inline void check(qel::CError* error, const char* what)
{
    if (!error) return;
    std::fprintf(stderr, "%s failed:\n", what);
    qel::CError::report(error);
    std::exit(1);
}

template <class T>
T* require(T* object, const char* what)
{
    if (!object) {
        std::fprintf(stderr, "%s: not found\n", what);
        std::exit(1);
    }
    return object;
}

}  // namespace qelbench
