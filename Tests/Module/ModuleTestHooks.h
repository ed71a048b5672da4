// What the module test library reports to the test that loads it: its entry point takes a
// pointer to these hooks as its context. Plain C types only, since the library and the test
// share no code.
#pragma once

extern "C" {

struct QelModuleTestHooks {
    void* user;
    // Each module step, just before its set-up (init 1) or its clean-up (init 0) runs.
    void (*step)(void* user, const char* name, int init);
    // Each line written to the log.
    void (*log)(void* user, const char* line);
    // After an entry: facts about the loaded state, each a key and a value text.
    void (*probe)(void* user, const char* key, const char* value);
};

// The library's exports besides GetPluginFactory: the plug-in's entry and exit, and an import
// whose read the system holds (started and left as a closing editor leaves it, let go, what
// it found of the module then, and whether it has been deleted).
using QelModuleEntryProc = bool (*)(void* hooks);
using QelModuleExitProc = bool (*)();
using QelModuleHoldImportProc = bool (*)(const char* path);
using QelModuleReleaseImportProc = void (*)();
using QelModuleImportFoundProc = const char* (*)();
using QelModuleImportDeletedProc = bool (*)();
}
