// qel_defc [--stats] [--depfile <file>] <source.xml> <output>: compiles one definition source
// for embedding. A failure prints "file:line: error: ..." and removes the output, so no stale
// data gets embedded. With --stats a line of sizes and counts (against the format limits)
// follows a success; with --depfile the sources it included are written there as the
// output's dependencies, so the build compiles again when one of them changes.
#include "../ToolUsage.h"
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "DefCompiler.h"

namespace {

// Make's rule syntax: spaces in names are escaped.
std::string escaped(const std::string& path)
{
    std::string out;
    for (char c : path) {
        if (c == ' ' || c == '#') out += '\\';
        if (c == '$') out += '$';
        out += c;
    }
    return out;
}

}  // namespace

int main(int argc, char** argv)
{
    bool withStats = false;
    std::string depfile;
    int at = 1;
    const bool help = qeltools::isHelpRequest(argc, argv);
    for (; at < argc; ++at) {
        const std::string option = argv[at];
        if (option == "--stats")
            withStats = true;
        else if (option == "--depfile" && at + 1 < argc)
            depfile = argv[++at];
        else
            break;
    }
    if (help || argc - at != 2) {
        std::fprintf(help ? stdout : stderr, "usage: %s [--stats] [--depfile <file>] <source.xml> <output>\n",
                     argv[0]);
        return help ? 0 : 2;
    }
    const std::string source = argv[at], output = argv[at + 1];
    std::remove(output.c_str());

    std::string text, error;
    std::vector<uint8_t> data;
    std::vector<std::string> included;
    qeltools::DefinitionStats stats;
    if (!qeltools::readSourceFile(source, text, error) ||
        !qeltools::compileDefinition(text, source, data, error, &stats, &included) ||
        !qeltools::writeOutputFile(output, data, error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    if (!depfile.empty()) {
        std::ofstream deps(depfile, std::ios::trunc);
        deps << escaped(output) << ":";
        for (const std::string& file : included) deps << " \\\n  " << escaped(file);
        deps << "\n";
        deps.close();
        if (!deps) {
            std::fprintf(stderr, "%s: error: cannot write the dependencies\n", depfile.c_str());
            std::remove(output.c_str());
            return 1;
        }
    }
    if (withStats) std::printf("%s\n", qeltools::formatStats(source, stats).c_str());
    return 0;
}
