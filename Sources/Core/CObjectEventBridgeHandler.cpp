#include "Core/CObjectEventBridgeHandler.h"

namespace qel {

CError* CObjectEventBridgeHandler::runBridgedEvent(CAttrMap& params)
{
    CObject* listener = findObject(params.getString("listener"));
    if (!listener) return nullptr;
    CAttrValue* id = params.findValue("listener-id");
    if (!id || id->getInt() != listener->listenerId()) return nullptr;
    // The procedure name is copied: the handler may change the parameters.
    const CString proc = params.getString("listener-proc");
    CError* e = listener->runEvent(proc, params);
    return e ? QEL_PASS(e, getFullName()) : nullptr;
}

}  // namespace qel
