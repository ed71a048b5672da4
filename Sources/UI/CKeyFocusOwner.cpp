#include "UI/CKeyFocusOwner.h"

#include "Core/CMutex.h"

namespace qel {

namespace {

// Recursive: setting the focus clears the previous owner while the lock is held.
pthread_mutex_t g_mutex = QEL_RECURSIVE_MUTEX_INIT;
constinit CWindowRenderer* g_owner = nullptr;

}  // namespace

void CKeyFocusOwner::setFocus(CWindowRenderer* window)
{
    CMutexLock lock(&g_mutex);
    if (g_owner && g_owner != window) releaseFocus(g_owner);
    g_owner = window;
}

void CKeyFocusOwner::releaseFocus(CWindowRenderer* window)
{
    CMutexLock lock(&g_mutex);
    if (g_owner == window) g_owner = nullptr;
}

CWindowRenderer* CKeyFocusOwner::owner()
{
    CMutexLock lock(&g_mutex);
    return g_owner;
}

}  // namespace qel
