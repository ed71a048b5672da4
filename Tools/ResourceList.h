// The resource list (Data/Resources.list) as the build-time tools read it: one resource per
// line, "<kind> <name> <source>" with kind "file", "def", "gen" or "gfx"; blank lines and lines
// starting with '#' are skipped; names hold no blanks. Host tool code.
#pragma once

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace qeltools {

struct ResourceListEntry {
    std::string kind, name, source;
    int line = 0;
};

// "<list>:<line>: error: ..." on failure.
inline bool readResourceList(const std::string& path, std::vector<ResourceListEntry>& entries, std::string& error)
{
    std::ifstream in(path);
    if (!in) {
        error = path + ": error: cannot open the resource list";
        return false;
    }
    std::string line;
    for (int number = 1; std::getline(in, line); ++number) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        std::istringstream fields(line);
        ResourceListEntry e;
        e.line = number;
        if (!(fields >> e.kind) || e.kind[0] == '#') continue;
        std::string extra;
        if (!(fields >> e.name >> e.source) || (fields >> extra) ||
            (e.kind != "file" && e.kind != "def" && e.kind != "gen" && e.kind != "gfx")) {
            error = path + ":" + std::to_string(number) + ": error: expected \"file|def|gen|gfx <name> <source>\"";
            return false;
        }
        entries.push_back(std::move(e));
    }
    return true;
}

}  // namespace qeltools
