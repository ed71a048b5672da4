// The receiving end of the X drag-and-drop protocol (XDND, version 5) for one X window: it
// announces the window as aware, accepts drags that offer "text/uri-list" with the copy
// action, and on a drop fetches the list from the source and hands the local file paths
// (with the drop's root position) to its receiver. UI thread only.
#pragma once

#include <X11/Xlib.h>

#include "Core/CStringArray.h"

namespace qel {

class CX11Display;

class CX11DropTarget {
public:
    // Called with the dropped paths (at least one) and the pointer's root position.
    using CDropProc = void (*)(void* context, const CStringArray& paths, int rootX, int rootY);

    CX11DropTarget(CX11Display* display, Window window, CDropProc proc, void* context);
    ~CX11DropTarget();
    CX11DropTarget(const CX11DropTarget&) = delete;
    CX11DropTarget& operator=(const CX11DropTarget&) = delete;

    // True when the event was part of a drag and has been handled.
    bool handleXEvent(const XEvent& event);

    // The local paths of a "text/uri-list": "file:" URIs of this host or none, percent
    // escapes decoded; comments, other schemes and other hosts are left out.
    static void parseUriList(const char* text, int length, CStringArray& paths);

private:
    enum : int { kAware, kEnter, kPosition, kStatus, kLeave, kDrop, kFinished, kSelection, kActionCopy,
                 kTypeList, kUriList, kDropData, kAtomCount };
    void sendToSource(Atom type, long l1, long l2);
    bool offersUriList(const XClientMessageEvent& enter);
    void finishDrop(bool accepted);

    CX11Display* m_display;
    Window m_window;
    CDropProc m_proc;
    void* m_context;
    Atom m_atoms[kAtomCount] = {};
    Window m_source = 0;
    int m_version = 0;
    bool m_acceptable = false;
    bool m_awaitingData = false;
    int m_rootX = 0, m_rootY = 0;
};

}  // namespace qel
