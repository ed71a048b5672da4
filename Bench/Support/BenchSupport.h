// What the benchmark programs share: names built from a prefix and an index, the stop of a
// program whose fixture could not be built, and a settings folder that goes with the program.
// Every program also gets a log on standard error (BenchConsole.cpp), so a failure reported
// anywhere is seen. Benchmark code.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "Core/CError.h"
#include "Core/CString.h"
#include "Core/CSystem.h"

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

// A settings folder of the program's own (a private $XDG_CONFIG_HOME and settings root), so that
// a run neither reads nor changes the user's settings; made on the first call and removed with
// what the run wrote into it when the program ends.
inline void useOwnSettingsFolder(const char* prefix)
{
    struct Folder {
        std::string path;
        ~Folder()
        {
            std::error_code ignored;
            std::filesystem::remove_all(path, ignored);
        }
    };
    static Folder folder;
    if (!folder.path.empty()) return;
    std::string tmpl = std::string("/tmp/") + prefix + "-XXXXXX";
    if (!mkdtemp(tmpl.data())) {
        std::fprintf(stderr, "no settings folder in /tmp\n");
        std::exit(1);
    }
    folder.path = tmpl;
    setenv("XDG_CONFIG_HOME", tmpl.c_str(), 1);
    qel::CSystem::setSettingsRoot(qel::CString((tmpl + "/plugins/").c_str()));
}

}  // namespace qelbench
