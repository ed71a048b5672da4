#include "UI/CStdEventBridge.h"

#include "UI/CUIEventBridge.h"

namespace qel {

CStdEventBridge::CStdEventBridge() : m_bridge(new CUIEventBridge(this))
{
    // A bridge that could not be made leaves the object without one: posts then go to the
    // next bridge above, if any.
    setEventBridge(m_bridge, pthread_self());
}

CStdEventBridge::~CStdEventBridge()
{
    setEventBridge(nullptr, pthread_self());
    delete m_bridge;
}

void CStdEventBridge::uninit()
{
    if (m_bridge) m_bridge->discardPosts();
    CObjectEventBridgeHandler::uninit();
}

}  // namespace qel
