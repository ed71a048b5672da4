// The plug-in library's one ordered list of module steps, across every layer, and its entry
// and exit: the plug-in's entry points (ModuleEntry, bundleEntry, or the first use) enter,
// their exits leave. Calls from any thread are serialised by the initialiser.
#pragma once

#include "Core/CModuleInit.h"

namespace qel {

class CModuleSteps {
public:
    // The first entry sets up the process-wide state in list order and starts the
    // application; later entries only count. True when this call ran the steps.
    static bool enter();
    // The exit balancing the first entry runs the clean-ups in reverse: imports that editors
    // left are waited for first (one still running keeps the module as it is), then the
    // application is finalised, and the memory pool's chunks are freed last.
    static bool exit();

    static const CModuleStep* steps();
    static int stepCount();
};

}  // namespace qel
