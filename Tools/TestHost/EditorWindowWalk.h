// Opens every window of the editor once: an instance of the plug-in's code in this process
// plays the host's signal with its editor in a window of the host's own, then each window the
// editor's definition declares is opened from the main window, painted, saved as a PNG and
// closed again, and nothing may be left: no X error, no window or object of the editor's tree,
// no thread. The host's main thread.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace Steinberg {
class FUnknown;
}

namespace host {

struct EditorWindowWalk {
    // A check's outcome and what it checks, as the host reports checks.
    using Check = std::function<void(bool ok, const std::string& what)>;
    // A line to tell (the window saved, the figures).
    using Tell = std::function<void(const std::string& line)>;

    // `templates` gives the type keys of the windows to open, in order, once the plug-in's code
    // has entered this process (its resources are the definition's). Screenshots go to
    // `directory` as "<n>-<name>.png" (the main window first, as "00-main-window.png").
    // Returns whether every check held.
    static bool run(const std::function<std::vector<std::string>()>& templates, const std::string& directory,
                    Steinberg::FUnknown* hostContext, const Check& check, const Tell& tell);
};

}  // namespace host
