#include "Core/CModuleInit.h"

#include <pthread.h>

#include "Core/CError.h"
#include "Core/CMutex.h"
#include "Core/CSystem.h"

namespace qel {

namespace {

// Constant-initialised: the entry may come before any static constructor of the library.
struct CModuleState {
    pthread_mutex_t mutex = PTHREAD_MUTEX_INITIALIZER;
    int entries = 0;
    const CModuleStep* steps = nullptr;
    // Steps whose init was reached, so whose clean-up is due; after an exit that kept the
    // module, the steps still set up (`steps` stays with them).
    int reached = 0;
    CModuleInit::CStepObserver observer = nullptr;
    void* observerUser = nullptr;
};
constinit CModuleState s_module;

void notify(const char* step, bool init)
{
    if (s_module.observer) s_module.observer(s_module.observerUser, step, init);
}

}  // namespace

bool CModuleInit::enter(const CModuleStep* steps, int count)
{
    CMutexLock lock(s_module.mutex);
    if (s_module.entries++ > 0) return false;
    // Kept by the last exit: the steps up to the one that asked are still set up, and only
    // those after it were released.
    if (s_module.steps != steps) s_module.reached = 0;
    s_module.steps = steps;
    for (int i = s_module.reached; i < count; ++i) {
        const CModuleStep& step = steps[i];
        notify(step.name, true);
        s_module.reached = i + 1;
        if (!step.init) continue;
        // Loading never stops: the failure goes to the log with the step's name.
        if (CError* e = step.init()) CSystem::reportError(QEL_PASS(e, CString(step.name)));
    }
    return true;
}

bool CModuleInit::exit()
{
    CMutexLock lock(s_module.mutex);
    if (s_module.entries == 0) return false;
    if (--s_module.entries > 0) return false;
    for (int i = s_module.reached; i-- > 0;) {
        const CModuleStep& step = s_module.steps[i];
        notify(step.name, false);
        if (step.cleanup && !step.cleanup()) {
            // Something still running may use anything set up so far: releasing it would leave
            // that work on freed memory, so the module stays as it is (the library that asked
            // keeps itself loaded) until an exit finds the work ended.
            s_module.reached = i + 1;
            return true;
        }
    }
    s_module.steps = nullptr;
    s_module.reached = 0;
    return true;
}

int CModuleInit::entryCount()
{
    CMutexLock lock(s_module.mutex);
    return s_module.entries;
}

void CModuleInit::setObserver(CStepObserver observer, void* user)
{
    CMutexLock lock(s_module.mutex);
    s_module.observer = observer;
    s_module.observerUser = user;
}

}  // namespace qel
