/*
 * Drains the window's render jobs on the calling thread, then reports success.
 */
#include "UI/CWindowRendererThread.h"

#include "UI/CWindowRenderer.h"

namespace qel {

CError* CWindowRendererThread::run()
{
    while (m_window->takeRenderJob()) {
    }
    return nullptr;
}

}  // namespace qel
