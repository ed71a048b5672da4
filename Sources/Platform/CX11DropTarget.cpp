#include "Platform/CX11DropTarget.h"

#include <X11/Xatom.h>

#include <climits>
#include <cstring>

#include "Core/CByteBuffer.h"
#include "Core/CError.h"
#include "Core/CMemPool.h"
#include "Platform/CX11Display.h"
#include "Platform/CX11ErrorTrap.h"

namespace qel {

namespace {

constexpr long kXdndVersion = 5;

const char* const kDndAtomNames[] = {"XdndAware",      "XdndProxy",    "XdndEnter",     "XdndPosition",
                                     "XdndStatus",     "XdndLeave",    "XdndDrop",      "XdndFinished",
                                     "XdndSelection",  "XdndActionCopy", "XdndTypeList", "text/uri-list",
                                     "QEL_XDND_DATA"};

// The window a one-window property names, or 0.
Window windowProperty(Display* d, Window window, Atom property)
{
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    Window value = 0;
    if (XGetWindowProperty(d, window, property, 0, 1, False, XA_WINDOW, &type, &format, &count, &after, &data) ==
            Success &&
        data && type == XA_WINDOW && format == 32 && count == 1)
        value = Window(*reinterpret_cast<const unsigned long*>(data));
    if (data) XFree(data);
    return value;
}

void setWindowProperty(Display* d, Window window, Atom property, Window value)
{
    const unsigned long v = value;
    XChangeProperty(d, window, property, XA_WINDOW, 32, PropModeReplace, reinterpret_cast<const unsigned char*>(&v), 1);
}

int hexValue(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

CX11DropTarget::CX11DropTarget(CX11Display* display, Window window, CDropProc proc, void* context)
    : m_display(display), m_window(window), m_proc(proc), m_context(context)
{
    Display* d = display->display();
    XInternAtoms(d, const_cast<char**>(kDndAtomNames), kAtomCount, False, m_atoms);
    const long version = kXdndVersion;
    XChangeProperty(d, window, m_atoms[kAware], XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&version), 1);
    // Sources look for XdndAware on top-level windows only (or follow their XdndProxy): an editor
    // inside a host's window is found through a proxy on that window, which names this one and
    // which this one names too, as the protocol asks of a proxy. A top-level of our own takes
    // its events elsewhere and is left alone.
    CX11ErrorTrap trap(d);
    const Window top = proxiedTopLevel(d, window);
    if (top && !display->findTarget(top)) {
        setWindowProperty(d, window, m_atoms[kProxy], window);
        setWindowProperty(d, top, m_atoms[kProxy], window);
        if (trap.sync() == 0) m_proxied = top;
    }
}

CX11DropTarget::~CX11DropTarget()
{
    Display* d = m_display->display();
    // Either window may be gone already; a proxy the host has changed since is the host's.
    CX11ErrorTrap trap(d);
    if (m_proxied && windowProperty(d, m_proxied, m_atoms[kProxy]) == m_window)
        XDeleteProperty(d, m_proxied, m_atoms[kProxy]);
    XDeleteProperty(d, m_window, m_atoms[kProxy]);
    XDeleteProperty(d, m_window, m_atoms[kAware]);
    trap.sync();
}

Window CX11DropTarget::proxiedTopLevel(Display* display, Window window)
{
    const Atom wmState = XInternAtom(display, "WM_STATE", True);
    Window top = window;
    for (;;) {
        Window root = 0, parent = 0, *children = nullptr;
        unsigned int count = 0;
        if (!XQueryTree(display, top, &root, &parent, &children, &count)) return 0;
        if (children) XFree(children);
        if (parent == 0 || parent == root) break;
        top = parent;
        if (CX11Display::hasProperty(display, top, wmState)) break;
    }
    if (top == window) return 0;
    const Atom aware = XInternAtom(display, "XdndAware", True), proxy = XInternAtom(display, "XdndProxy", True);
    if (CX11Display::hasProperty(display, top, aware) || CX11Display::hasProperty(display, top, proxy)) return 0;
    return top;
}

bool CX11DropTarget::isOverWindow(int rootX, int rootY)
{
    Display* d = m_display->display();
    CX11ErrorTrap trap(d);
    Window root = 0, child = 0;
    int x = 0, y = 0, wx = 0, wy = 0;
    unsigned int width = 0, height = 0, border = 0, depth = 0;
    const bool ok = XGetGeometry(d, m_window, &root, &wx, &wy, &width, &height, &border, &depth) &&
                    XTranslateCoordinates(d, root, m_window, rootX, rootY, &x, &y, &child);
    return trap.sync() == 0 && ok && x >= 0 && y >= 0 && x < int(width) && y < int(height);
}

void CX11DropTarget::sendToSource(Atom type, long l1, long l2)
{
    if (!m_source) return;
    XEvent reply{};
    reply.xclient.type = ClientMessage;
    reply.xclient.display = m_display->display();
    reply.xclient.window = m_source;
    reply.xclient.message_type = type;
    reply.xclient.format = 32;
    reply.xclient.data.l[0] = long(m_target);
    reply.xclient.data.l[1] = l1;
    reply.xclient.data.l[2] = type == m_atoms[kFinished] ? l2 : 0;
    reply.xclient.data.l[3] = 0;  // an empty rectangle: every move is reported
    reply.xclient.data.l[4] = type == m_atoms[kStatus] ? l2 : 0;
    // The source may be gone already.
    CX11ErrorTrap trap(m_display->display());
    XSendEvent(m_display->display(), m_source, False, NoEventMask, &reply);
    trap.sync();
}

bool CX11DropTarget::offersUriList(const XClientMessageEvent& enter)
{
    const Atom uriList = m_atoms[kUriList];
    if (!(enter.data.l[1] & 1)) {
        for (int i = 2; i <= 4; ++i)
            if (Atom(enter.data.l[i]) == uriList) return true;
        return false;
    }
    // More than three types: the source lists them on its window.
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    bool found = false;
    CX11ErrorTrap trap(m_display->display());
    if (XGetWindowProperty(m_display->display(), m_source, m_atoms[kTypeList], 0, 1024, False, XA_ATOM, &type, &format,
                           &count, &after, &data) == Success &&
        data && format == 32) {
        const auto* atoms = reinterpret_cast<const Atom*>(data);
        for (unsigned long i = 0; i < count && !found; ++i) found = atoms[i] == uriList;
    }
    if (data) XFree(data);
    trap.sync();
    return found;
}

void CX11DropTarget::finishDrop(bool accepted)
{
    sendToSource(m_atoms[kFinished], accepted ? 1 : 0, accepted ? long(m_atoms[kActionCopy]) : 0);
    m_source = 0;
    m_acceptable = m_awaitingData = m_over = false;
}

bool CX11DropTarget::handleXEvent(const XEvent& event)
{
    if (event.type == SelectionNotify) {
        const XSelectionEvent& s = event.xselection;
        if (s.requestor != m_window || s.selection != m_atoms[kSelection] || !m_awaitingData) return false;
        CStringArray paths, unopenable;
        bool whole = true;
        if (s.property != None) {
            Atom type = None;
            int format = 0;
            unsigned long count = 0, after = 0;
            unsigned char* data = nullptr;
            // The whole list or none of it: a list cut short would end in part of a path, which
            // may name another file.
            if (XGetWindowProperty(m_display->display(), m_window, s.property, 0, kMaxListBytes / 4, True,
                                   AnyPropertyType, &type, &format, &count, &after, &data) == Success &&
                data && format == 8 && after == 0 && count <= unsigned(INT32_MAX))
                whole = parseUriList(reinterpret_cast<const char*>(data), int(count), paths, &unopenable);
            else if (data || after != 0)
                whole = false;
            if (data) XFree(data);
            XDeleteProperty(m_display->display(), m_window, s.property);
        }
        if (!whole) {
            // Nothing of a list read in part is handed on.
            paths.clear();
            unopenable.clear();
            CError::report(QEL_ERROR(nullptr, CString::empty(),
                                     "@qelstr_CX11DropTarget_handleXEvent_Unread The dropped files could not be read "
                                     "(out of memory, or a list of more than %1 bytes).",
                                     CString::fromInt(int64_t(kMaxListBytes))));
        }
        const int x = m_rootX, y = m_rootY;
        // A file that cannot be opened by its name is taken too, to be told why.
        const bool taken = !paths.isEmpty() || !unopenable.isEmpty();
        finishDrop(taken);
        // The receiver may close the window: nothing of this object is used after the call.
        if (taken) m_proc(m_context, paths, unopenable, x, y);
        return true;
    }
    if (event.type != ClientMessage || event.xclient.format != 32) return false;
    const XClientMessageEvent& m = event.xclient;
    const Atom type = m.message_type;
    if (type == m_atoms[kEnter]) {
        m_source = Window(m.data.l[0]);
        m_target = m.window;
        m_version = int((unsigned long)(m.data.l[1]) >> 24);
        m_acceptable = m_version >= 3 && offersUriList(m);
        m_awaitingData = m_over = false;
        return true;
    }
    if (Window(m.data.l[0]) != m_source || !m_source) return type == m_atoms[kPosition] || type == m_atoms[kLeave] || type == m_atoms[kDrop];
    if (type == m_atoms[kPosition]) {
        m_rootX = int((unsigned long)(m.data.l[2]) >> 16);
        m_rootY = int(m.data.l[2] & 0xFFFF);
        // Through a proxy the pointer may be anywhere over the host's window.
        m_over = m_acceptable && isOverWindow(m_rootX, m_rootY);
        sendToSource(m_atoms[kStatus], m_over ? 1 : 0, m_over ? long(m_atoms[kActionCopy]) : 0);
        return true;
    }
    if (type == m_atoms[kLeave]) {
        m_source = 0;
        m_acceptable = m_awaitingData = m_over = false;
        return true;
    }
    if (type == m_atoms[kDrop]) {
        if (!m_over) {
            finishDrop(false);
            return true;
        }
        m_awaitingData = true;
        XConvertSelection(m_display->display(), m_atoms[kSelection], m_atoms[kUriList], m_atoms[kDropData], m_window,
                          Time(m.data.l[2]));
        m_display->flush();
        return true;
    }
    return false;
}

namespace {

// The bytes as a user reads them: UTF-8 where they are, each other byte as its Latin-1
// character, a control byte as '?'. False when out of memory.
bool readableName(const CByteBuffer& bytes, CString& name)
{
    const auto* b = reinterpret_cast<const uint8_t*>(bytes.data());
    const int n = bytes.length();
    for (int i = 0; i < n;) {
        uint32_t c = b[i];
        int length = c >= 0xF0 && c < 0xF5 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 && c < 0xE0 ? 2 : 1;
        if (c >= 0xF5) length = 1;
        if (length > 1) {
            uint32_t code = c & (0x7F >> length);
            for (int k = 1; k < length; ++k) {
                if (i + k >= n || (b[i + k] & 0xC0) != 0x80) {
                    length = 1;
                    break;
                }
                code = code << 6 | (b[i + k] & 0x3F);
            }
            // Overlong forms, surrogates and code points beyond Unicode are no UTF-8.
            const uint32_t least = length == 3 ? 0x800 : length == 4 ? 0x10000 : 0x80;
            if (length > 1 && (code < least || code > 0x10FFFF || (code >= 0xD800 && code < 0xE000))) length = 1;
            if (length > 1) c = code;
        }
        if (c < 0x20 || c == 0x7F || (c >= 0x80 && c < 0xA0)) c = '?';
        if (!name.appendCodePoint(c)) return false;
        i += length;
    }
    return true;
}

}  // namespace

bool CX11DropTarget::parseUriList(const char* text, int length, CStringArray& paths, CStringArray* unopenable)
{
    int start = 0;
    while (start < length) {
        int end = start;
        while (end < length && text[end] != '\n' && text[end] != '\r') ++end;
        const char* line = text + start;
        const int n = end - start;
        start = end + 1;
        if (n == 0 || line[0] == '#' || n < 6 || std::strncmp(line, "file:", 5) != 0) continue;
        int at = 5;
        if (n >= 7 && line[5] == '/' && line[6] == '/') {
            // "file://host/path": only this host, named "localhost" or left empty.
            at = 7;
            int slash = at;
            while (slash < n && line[slash] != '/') ++slash;
            const int hostLength = slash - at;
            if (hostLength != 0 && !(hostLength == 9 && std::strncmp(line + at, "localhost", 9) == 0)) continue;
            at = slash;
        }
        if (at >= n || line[at] != '/') continue;
        // Percent escapes make bytes of UTF-8. A byte that found no memory would leave a path
        // that names another file: the list is not taken.
        CByteBuffer bytes;
        for (int i = at; i < n; ++i) {
            char c = line[i];
            if (c == '%' && i + 2 < n && hexValue(line[i + 1]) >= 0 && hexValue(line[i + 2]) >= 0) {
                c = char(hexValue(line[i + 1]) * 16 + hexValue(line[i + 2]));
                i += 2;
            }
            if (!bytes.appendBytes(&c, 1)) return false;
        }
        // Bytes that are not exactly UTF-8 (an escaped NUL, an overlong sequence) would name
        // another file than the one dropped: the system reads a path only up to a NUL.
        CString path;
        const uint64_t refused = CMemPool::refusedAllocations();
        if (path.setUTF8Exactly(bytes.data(), bytes.length())) {
            const int before = paths.count();
            paths.add(path);
            if (paths.count() == before) return false;
        } else if (CMemPool::refusedAllocations() != refused) {
            return false;
        } else if (unopenable) {
            CString name;
            if (!readableName(bytes, name)) return false;
            const int before = unopenable->count();
            unopenable->add(name);
            if (unopenable->count() == before || CMemPool::refusedAllocations() != refused) return false;
        }
    }
    return true;
}

}  // namespace qel
