#include "EditorLogCheck.h"

#include <cctype>
#include <fstream>

namespace host {

bool EditorLogCheck::namesBrokenReference(const std::string& line)
{
    // Whatever was not found (a colour, a target, a handler, a font): its users got a stand-in.
    std::string lower(line);
    for (char& c : lower) c = char(std::tolower(static_cast<unsigned char>(c)));
    return lower.find("not found") != std::string::npos || line.find("NULL pointer usage detected") != std::string::npos;
}

std::vector<std::string> EditorLogCheck::brokenReferences(const std::string& path)
{
    std::vector<std::string> found;
    std::ifstream log(path);
    for (std::string line; std::getline(log, line);)
        if (namesBrokenReference(line)) found.push_back(line);
    return found;
}

}  // namespace host
