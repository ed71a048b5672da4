#include "Core/CObjectEventBridgeHandler.h"

#include "Core/CError.h"
#include "Core/CMemPool.h"

namespace qel {

CError* CObjectEventBridgeHandler::runBridgedEvent(CAttrMap& params)
{
    // A listener that has gone hears nothing; one that could not be looked up for want of
    // memory is not taken for gone.
    const uint64_t refused = CMemPool::refusedAllocations();
    CObject* listener = findObject(params.getString("listener"));
    if (!listener && CMemPool::refusedAllocations() != refused)
        return QEL_ERROR(nullptr, getFullName(),
                         "@qelstr_CObjectEventBridgeHandler_runBridgedEvent_NoMemory Out of memory: event '%1' for '%2' "
                         "was dropped.",
                         params.getString("event-name"), params.getString("listener"));
    if (!listener) return nullptr;
    CAttrValue* id = params.findValue("listener-id");
    if (!id || id->getInt() != listener->listenerId()) return nullptr;
    // The procedure name is copied: the handler may change the parameters.
    const CString proc = params.getString("listener-proc");
    CError* e = listener->runEvent(proc, params);
    return e ? QEL_PASS(e, getFullName()) : nullptr;
}

}  // namespace qel
