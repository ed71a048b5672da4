// The module initialiser: runs one ordered list of set-up steps when the library is entered
// and their clean-ups in reverse order when it is left for the last time, unless a clean-up
// asks that the module stay as it is. Entering and leaving are counted, so nested entry/exit
// pairs and a later new entry work. Any thread may enter or leave; calls are serialised, and a
// step must not enter or leave itself.
#pragma once

#include <type_traits>

#include "Core/QelDefs.h"

namespace qel {

class CError;

// One row of the list. A failing init is logged and the next step runs all the same, and
// every step whose init was reached gets its clean-up, so a clean-up must accept whatever
// part of its state exists (also none).
//
// A clean-up returns false when work it cannot stop still runs on the module's state (a thread
// blocked in a read that the system holds): the exit then releases nothing more, since that
// work may touch anything set up before it, and the module stays set up. Such a step belongs
// at the end of the list, so that its clean-up comes first and nothing is released before it.
struct CModuleStep {
    const char* name;
    CError* (*init)();   // null: nothing to set up
    bool (*cleanup)();   // null: nothing to release; false: the module stays as it is
};

class CModuleInit {
public:
    // The first entry runs every step's init in list order and returns true; later entries
    // only count and return false. After an exit that kept the module, the first entry (with
    // the same list) runs only the inits of the steps whose clean-ups ran.
    static bool enter(const CModuleStep* steps, int count);
    // The exit that balances the first entry runs the clean-ups in reverse order and returns
    // true; other exits only count, and one without an entry does nothing. A clean-up that
    // returns false ends the exit there: it and the steps before it stay set up, and the next
    // such exit asks it again.
    static bool exit();
    static int entryCount();

    // Told of each step just before its init (or clean-up) runs, also of steps that have
    // none. Null stops it. For diagnostics and tests.
    using CStepObserver = void (*)(void* user, const char* step, bool init);
    static void setObserver(CStepObserver observer, void* user);

    // A row from set-up functions returning a CError* or nothing, and clean-up functions
    // returning bool or nothing (nothing: always released); nullptr for none:
    //   CModuleInit::step<&CThread::initProcess, &CThread::releaseProcess>("thread-names")
    template <auto Init, auto Cleanup>
    static constexpr CModuleStep step(const char* name)
    {
        CModuleStep row{name, nullptr, nullptr};
        if constexpr (!std::is_null_pointer_v<decltype(Init)>) row.init = &runInit<Init>;
        if constexpr (!std::is_null_pointer_v<decltype(Cleanup)>) row.cleanup = &runCleanup<Cleanup>;
        return row;
    }

private:
    template <auto F>
    static CError* runInit()
    {
        if constexpr (std::is_void_v<decltype(F())>) {
            F();
            return nullptr;
        } else {
            return F();
        }
    }
    template <auto F>
    static bool runCleanup()
    {
        if constexpr (std::is_void_v<decltype(F())>) {
            F();
            return true;
        } else {
            return F();
        }
    }
};

}  // namespace qel
