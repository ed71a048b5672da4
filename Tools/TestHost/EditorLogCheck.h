// What the walk through the editor's windows reads in the editor's log: the lines that name a
// broken reference of the definitions, which are only logged (no caller gets an error). Any
// thread.
#pragma once

#include <string>
#include <vector>

namespace host {

struct EditorLogCheck {
    // Whether a line of the log names a broken reference.
    static bool namesBrokenReference(const std::string& line);
    // Those lines of the log file at `path`, in the file's order; none when it cannot be read.
    static std::vector<std::string> brokenReferences(const std::string& path);
};

}  // namespace host
