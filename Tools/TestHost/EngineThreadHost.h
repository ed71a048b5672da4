// A host that serves the plug-in's run loop from a thread of its own (the engine thread that
// runs its plug-ins' idle work) while its main thread makes the view with the instance,
// attaches it, tells it sizes, resizes its window without telling it and removes it again, n
// times. Each attach is checked against a fresh view in an ordinary host: the same picture with
// nothing of the host's window left unpainted, the meter type's list and the settings window
// open on a click, no error in the editor's log. The plug-in's code in this process (its
// objects and its log are read). The host's main thread.
#pragma once

#include <functional>
#include <string>

namespace Steinberg {
class FUnknown;
}

namespace host {

struct EngineThreadHost {
    using Check = std::function<void(bool ok, const std::string& what)>;
    using Tell = std::function<void(const std::string& line)>;

    // `attaches` times attached and removed after the first; the pictures go to
    // `screenshot` (the last attach), its "-fresh" and "-resized" siblings, and the editor's log
    // beside them as "-log.txt". Returns whether every check held.
    static bool run(int attaches, const std::string& screenshot, Steinberg::FUnknown* hostContext, const Check& check,
                    const Tell& tell);
};

}  // namespace host
