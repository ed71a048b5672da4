// The build-time tools' command line: a lone "--help" (or "-h") asks for the usage, which
// then goes to standard output with exit status 0; a wrong command line prints it to
// standard error with status 2.
#pragma once

#include <cstring>

namespace qeltools {

inline bool isHelpRequest(int argc, char** argv)
{
    return argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0);
}

}  // namespace qeltools
