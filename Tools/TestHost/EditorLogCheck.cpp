/*
 * Scans the editor's log line by line and returns the lines that report trouble. One scan keeps
 * just the lines that name a broken reference; the other also pairs error locations with the
 * message logged before them. Both rest on the two line tests here, and nothing is kept between
 * calls.
 */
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

bool EditorLogCheck::isErrorLocation(const std::string& line)
{
    // "<source>( <line> )", then nothing or " // <object>"; the source holds no blank.
    const size_t open = line.find("( ");
    // For "CView( 120 ) // button", open is 5, the digits run from 7 up to 10, " )" moves at to 12
    // and " // " follows there.
    if (open == std::string::npos || open == 0 || line.find_first_of(" \t") < open) return false;
    size_t at = open + 2;
    if (at < line.size() && line[at] == '-') ++at;
    const size_t digits = at;
    while (at < line.size() && std::isdigit(static_cast<unsigned char>(line[at]))) ++at;
    if (at == digits || line.compare(at, 2, " )") != 0) return false;
    at += 2;
    return at == line.size() || line.compare(at, 4, " // ") == 0;
}

std::vector<std::string> EditorLogCheck::errors(const std::string& path)
{
    std::vector<std::string> found;
    std::ifstream log(path);
    std::string before;
    bool inError = false;
    for (std::string line; std::getline(log, line); before = line) {
        if (isErrorLocation(line)) {
            // One message can have several location lines, so it is stored only before the first
            // of them; inError stays set until a line of another form comes.
            if (!inError && !before.empty()) found.push_back(before);
            found.push_back(line);
            inError = true;
            continue;
        }
        inError = false;
        if (namesBrokenReference(line)) found.push_back(line);
    }
    return found;
}

}  // namespace host
