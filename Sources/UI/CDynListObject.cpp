/*
 * Clears cached slots before sending the event, so consumers that reread during it get fresh
 * slots.
 */
#include "UI/CDynListObject.h"

namespace qel {

CError* CDynListObject::notifyListUpdated()
{
    clearCache();
    if (CError* e = sendEvent(CString("dynamic-list-updated"))) return QEL_PASS(e, getFullName());
    return nullptr;
}

}  // namespace qel
