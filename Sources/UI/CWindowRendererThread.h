// A render worker of one paint: takes the window's pending tiles one by one and paints them
// beside the UI thread, which waits for it before the tiles are shown. Runs on a pooled
// thread; touches only the tiles it takes and reads the views.
#pragma once

#include "Core/CWorkerThread.h"

namespace qel {

class CWindowRenderer;

class CWindowRendererThread : public CWorkerThread {
public:
    explicit CWindowRendererThread(CWindowRenderer* window) : m_window(window) {}
    ~CWindowRendererThread() override = default;

    // Paints tiles until none is left; never fails.
    CError* run() override;

private:
    CWindowRenderer* m_window;
};

}  // namespace qel
