// qel_defc [--stats] <source.xml> <output>: compiles one definition source for embedding. A
// failure prints "file:line: error: ..." and removes the output, so no stale data gets
// embedded. With --stats a line of sizes and counts (against the format limits) follows a
// success.
#include "../ToolUsage.h"
#include <cstdio>
#include <string>
#include <vector>

#include "DefCompiler.h"

int main(int argc, char** argv)
{
    const bool withStats = argc == 4 && std::string(argv[1]) == "--stats";
    const bool help = qeltools::isHelpRequest(argc, argv);
    if (help || (argc != 3 && !withStats)) {
        std::fprintf(help ? stdout : stderr, "usage: %s [--stats] <source.xml> <output>\n", argv[0]);
        return help ? 0 : 2;
    }
    const std::string source = argv[argc - 2], output = argv[argc - 1];
    std::remove(output.c_str());

    std::string text, error;
    std::vector<uint8_t> data;
    qeltools::DefinitionStats stats;
    if (!qeltools::readSourceFile(source, text, error) ||
        !qeltools::compileDefinition(text, source, data, error, &stats) ||
        !qeltools::writeOutputFile(output, data, error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    if (withStats) std::printf("%s\n", qeltools::formatStats(source, stats).c_str());
    return 0;
}
