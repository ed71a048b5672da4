// Where a host's window that holds an embedded editor lies, as the user sees it: the window
// the editor is embedded in, what the host's top-level window and the window manager's frame
// around it take on each side of it, and the visible part of the screen that shows most of
// it. A plain value; any thread.
#pragma once

#include "Platform/CFrameInsets.h"
#include "Platform/CScreenRect.h"

namespace qel {

struct CHostWindowPlace {
    // The window the editor is embedded in, in screen points.
    CScreenRect view;
    // The rest of the host's window around it, the window manager's frame included: `host`,
    // the host's own window around the view, and `manager`, the manager's frame around that.
    CFrameInsets frame;
    CFrameInsets host;
    CFrameInsets manager;
    // The work area of the screen that shows most of the host's window (the main screen's
    // while it shows none of it).
    CScreenRect visible;
    // The window manager has framed the host's window, or none runs: `frame` is whole.
    // Before, the window manager's part is not known yet.
    bool framed = false;

    // What stays around a view of width × height once the host has sized its window for it. A
    // host's window larger than the view (not sized yet, a size the host remembers, room for
    // its own controls) is no frame: unless the view has that size, the host's own part right
    // of and below it counts no wider than its part on the left (its borders); the bars left
    // of and above the view and the manager's frame stay whatever the size.
    CFrameInsets frameAround(int32_t width, int32_t height) const
    {
        if (view.width == width && view.height == height) return frame;
        auto atMost = [](int32_t v, int32_t limit) { return v < limit ? v : limit; };
        return CFrameInsets{frame.left, frame.top, manager.right + atMost(host.right, host.left),
                            manager.bottom + atMost(host.bottom, host.left)};
    }
};

}  // namespace qel
