// The receiving end of the X drag-and-drop protocol (XDND, version 5) for one X window: it
// announces the window as aware, accepts drags that offer "text/uri-list" with the copy
// action over the window, and on a drop fetches the list from the source and hands the local
// file paths (with the drop's root position) to its receiver. An embedded window also answers
// for the host's top-level, where sources look, through XdndProxy when the host takes no drops
// itself. UI thread only.
#pragma once

#include <X11/Xlib.h>

#include "Core/CStringArray.h"

namespace qel {

class CX11Display;

class CX11DropTarget {
public:
    // Called with the dropped paths and the names of dropped files that cannot be opened by
    // name (at least one in all; see parseUriList), and the pointer's root position.
    using CDropProc = void (*)(void* context, const CStringArray& paths, const CStringArray& unopenable, int rootX,
                               int rootY);

    CX11DropTarget(CX11Display* display, Window window, CDropProc proc, void* context);
    ~CX11DropTarget();
    CX11DropTarget(const CX11DropTarget&) = delete;
    CX11DropTarget& operator=(const CX11DropTarget&) = delete;

    // True when the event was part of a drag and has been handled.
    bool handleXEvent(const XEvent& event);
    // The host's top-level window whose drags come here (its messages name it), or 0.
    Window proxiedWindow() const { return m_proxied; }

    // The top-level window that drag sources look at for the embedded `window` (the nearest
    // ancestor the window manager manages, else the one below the root), when it takes no drops
    // of its own (neither XdndAware nor XdndProxy); 0 for a top-level window or a host that
    // takes drops.
    static Window proxiedTopLevel(Display* display, Window window);

    // The local paths of a "text/uri-list": "file:" URIs of this host or none, percent
    // escapes decoded into exact UTF-8; comments, other schemes and other hosts are left out.
    // A path that decodes to a NUL or to no exact UTF-8 (a name in Latin-1, say) names no file
    // the system would open by it: it goes to `unopenable` instead, when given, as the user
    // would read it (each byte that is no UTF-8 as a Latin-1 character, a control byte as
    // '?'), so that the drop can say why it was not taken. False when the list found no memory
    // (the paths had before are kept; none of them is cut short).
    static bool parseUriList(const char* text, int length, CStringArray& paths, CStringArray* unopenable = nullptr);
    // The longest list a drop is read with (about 4 MB: tens of thousands of paths).
    static constexpr long kMaxListBytes = long(1) << 22;

private:
    enum : int { kAware, kProxy, kEnter, kPosition, kStatus, kLeave, kDrop, kFinished, kSelection, kActionCopy,
                 kTypeList, kUriList, kDropData, kAtomCount };
    void sendToSource(Atom type, long l1, long l2);
    bool isOverWindow(int rootX, int rootY);
    bool offersUriList(const XClientMessageEvent& enter);
    void finishDrop(bool accepted);

    CX11Display* m_display;
    Window m_window;
    CDropProc m_proc;
    void* m_context;
    Atom m_atoms[kAtomCount] = {};
    Window m_proxied = 0;
    Window m_source = 0;
    Window m_target = 0;  // the window the source addresses: ours or the proxied one
    int m_version = 0;
    bool m_acceptable = false;
    bool m_over = false;
    bool m_awaitingData = false;
    int m_rootX = 0, m_rootY = 0;
};

}  // namespace qel
