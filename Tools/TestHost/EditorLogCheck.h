// What the test host reads in the editor's log: the lines that name a broken reference of the
// definitions, which are only logged (no caller gets an error), and the errors the editor logged
// (each record's message and location lines). Any thread.
#pragma once

#include <string>
#include <vector>

namespace host {

struct EditorLogCheck {
    // Whether a line of the log names a broken reference.
    static bool namesBrokenReference(const std::string& line);
    // Those lines of the log file at `path`, in the file's order; none when it cannot be read.
    static std::vector<std::string> brokenReferences(const std::string& path);
    // Whether a line is an error record's location line: the source without its extension, the
    // line number in "( )", and " // " with the object when there is one.
    static bool isErrorLocation(const std::string& line);
    // Every error in the log at `path` (its message, the line before its first location, and its
    // location lines) and every broken reference, in the file's order; none when it cannot be read.
    static std::vector<std::string> errors(const std::string& path);
};

}  // namespace host
