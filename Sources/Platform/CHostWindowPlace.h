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
    // The rest of the host's window around it, the window manager's frame included.
    CFrameInsets frame;
    // The work area of the screen that shows most of the host's window (the main screen's
    // while it shows none of it).
    CScreenRect visible;
    // The window manager has framed the host's window, or none runs: `frame` is whole.
    // Before, the window manager's part is not known yet.
    bool framed = false;
};

}  // namespace qel
