// qel_defc [--stats] <source.xml> <output>: compiles one definition source for embedding. A
// failure prints "file:line: error: ..." and removes the output, so no stale data gets
// embedded. With --stats a line of sizes and counts (against the format limits) follows a
// success.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>

#include "DefCompiler.h"

int main(int argc, char** argv)
{
    const bool withStats = argc == 4 && std::string(argv[1]) == "--stats";
    if (argc != 3 && !withStats) {
        std::fprintf(stderr, "usage: %s [--stats] <source.xml> <output>\n", argv[0]);
        return 2;
    }
    const std::string source = argv[argc - 2], output = argv[argc - 1];
    std::remove(output.c_str());

    std::ifstream in(source, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "%s: error: cannot open the definition source\n", source.c_str());
        return 1;
    }
    std::ostringstream text;
    text << in.rdbuf();
    if (in.bad()) {
        std::fprintf(stderr, "%s: error: cannot read the definition source\n", source.c_str());
        return 1;
    }

    std::vector<uint8_t> data;
    std::string error;
    qeltools::DefinitionStats stats;
    if (!qeltools::compileDefinition(text.str(), source, data, error, &stats)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }

    std::ofstream out(output, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data.data()), std::streamsize(data.size()));
    out.close();
    if (!out) {
        std::fprintf(stderr, "%s: error: cannot write the compiled definition\n", output.c_str());
        std::remove(output.c_str());
        return 1;
    }
    if (withStats) std::printf("%s\n", qeltools::formatStats(source, stats).c_str());
    return 0;
}
