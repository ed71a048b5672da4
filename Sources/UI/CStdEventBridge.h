// Object of the tree (type key "ui:ui-event-bridge") that owns the user-interface event
// bridge: everything below it receives posted events on the UI thread, the thread that holds
// the UI lock (or, in a program that never takes it, the one that built the object). Built,
// shut down and released on the UI thread.
#pragma once

#include "Core/CObjectEventBridgeHandler.h"

namespace qel {

class CUIEventBridge;

class CStdEventBridge : public CObjectEventBridgeHandler {
public:
    CStdEventBridge();
    ~CStdEventBridge() override;

    // Discards the posts still waiting, then the usual shutdown.
    void uninit() override;

    CUIEventBridge* uiBridge() const { return m_bridge; }

    static void registerHandlers(CClassInfo* info) { CObjectEventBridgeHandler::registerHandlers(info); }

private:
    CUIEventBridge* m_bridge;
};

}  // namespace qel
