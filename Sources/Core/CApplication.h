// The framework application: starts the process-wide state once per loaded library (type
// registry from the creator tables, resource map, shared tree) and makes the roots of the
// instance and editor trees. Start-up and `finalize` run on the loading thread before and
// after every other use; `initRootObject` may run on any host thread.
#pragma once

#include "Core/CCheckedObject.h"
#include "Core/CString.h"

namespace qel {

class CError;
class CObject;

class CApplication : public CCheckedObject {
public:
    CApplication() = default;
    CApplication(const CApplication&) = delete;
    CApplication& operator=(const CApplication&) = delete;

    // Registers creator tables 1 to 8 and the embedded resources, then builds the shared
    // tree from "SharedData.xml". Every failure is logged and start-up goes on, so the
    // result is always null.
    CError* init();
    // Logs and frees the application object (clearing the application pointer).
    void finalize();

    // The shared root, published before anything is loaded into it so that "shared::"
    // paths resolve during the build. An empty name only initialises the root.
    static CError* initSharedObject(const CString& name);
    // A new root with a listener registry of its own, for a plug-in instance or an editor.
    // `out` is written only on success; on failure the root is released.
    static CError* initRootObject(CObject** out, const CString& name);
    // Releases the shared tree and clears the shared root (unloading; tests).
    static void releaseSharedObject();

    // The application start of the module initialiser: selects the FFT variant, resets the
    // file dialog's state, finds the bundle, then makes the application object and runs
    // `init`. An error from `init` finalises the object again and is returned.
    static CError* initApplication();
    static CApplication* application();
    // The unload clean-up of the application start: `finalize` when the object exists.
    static void finalizeApplication();

    // Resets the file dialog's process-wide state; installed by the layer that owns the file
    // dialog once it exists. Until then the start-up step does nothing.
    using CFileDialogReset = CError* (*)();
    static void setFileDialogReset(CFileDialogReset reset);

    // Seconds since the library was loaded (the module initialiser's load time), for timing
    // lines in the log.
    static double secondsSinceLoad();
};

}  // namespace qel
