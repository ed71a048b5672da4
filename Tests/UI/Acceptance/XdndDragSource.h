// The source side of an XDND drag as a file manager plays it, for the acceptance tests: a window
// of its own on the test's connection that enters a target window, passes over a point the
// target must refuse, moves to one it accepts, drops a "text/uri-list" and answers the target's
// request for it. The host's main thread (the test's).
#pragma once

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <string>

namespace qeltest {

// It finds its target as sources do: the window's XdndProxy when the proxy names itself, and
// XdndAware there.
class CDragSource {
public:
    explicit CDragSource(Display* d) : m_d(d)
    {
        m_window = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 1, 1, 0, 0, 0);
        m_uriList = atom("text/uri-list");
    }
    ~CDragSource() { XDestroyWindow(m_d, m_window); }
    Atom atom(const char* name) { return XInternAtom(m_d, name, False); }
    Window windowProperty(Window w, const char* name)
    {
        Atom type = None;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        Window value = 0;
        if (XGetWindowProperty(m_d, w, atom(name), 0, 1, False, XA_WINDOW, &type, &format, &count, &after, &data) ==
                Success &&
            data && count == 1)
            value = Window(*reinterpret_cast<unsigned long*>(data));
        if (data) XFree(data);
        return value;
    }
    // The window the messages for `target` go to; 0 when it takes no drops.
    Window receiver(Window target)
    {
        Window to = target;
        if (Window proxy = windowProperty(target, "XdndProxy"); proxy && windowProperty(proxy, "XdndProxy") == proxy)
            to = proxy;
        Atom type = None;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        XGetWindowProperty(m_d, to, atom("XdndAware"), 0, 1, False, XA_ATOM, &type, &format, &count, &after, &data);
        const bool aware = data && count == 1 && *reinterpret_cast<unsigned long*>(data) >= 5;
        if (data) XFree(data);
        return aware ? to : 0;
    }
    void send(Window to, Window target, const char* type, long l1, long l2, long l3, long l4)
    {
        XEvent e{};
        e.xclient.type = ClientMessage;
        e.xclient.window = target;
        e.xclient.message_type = atom(type);
        e.xclient.format = 32;
        e.xclient.data.l[0] = long(m_window);
        e.xclient.data.l[1] = l1;
        e.xclient.data.l[2] = l2;
        e.xclient.data.l[3] = l3;
        e.xclient.data.l[4] = l4;
        XSendEvent(m_d, to, False, NoEventMask, &e);
        XFlush(m_d);
    }
    // Enter `target`, pass over (offX, offY) on the root, which the target must refuse, move to
    // (x, y) and drop `uris`; `pump` runs the editor's loop until its argument holds. True when
    // the target refused the first point, accepted the second and finished the drop, each
    // answer naming `target`.
    template <class Pump>
    bool drop(Window target, int offX, int offY, int x, int y, const std::string& uris, Pump pump)
    {
        const Window to = receiver(target);
        if (!to) return false;
        XSetSelectionOwner(m_d, atom("XdndSelection"), m_window, CurrentTime);
        send(to, target, "XdndEnter", 5L << 24, long(m_uriList), 0, 0);
        const long copy = long(atom("XdndActionCopy"));
        send(to, target, "XdndPosition", 0, (long(offX) << 16) | offY, CurrentTime, copy);
        if (!pump([&] { return poll(uris) && m_status >= 0; }) || m_status != 0 || m_answeredFor != target) return false;
        m_status = -1;
        send(to, target, "XdndPosition", 0, (long(x) << 16) | y, CurrentTime, copy);
        if (!pump([&] { return poll(uris) && m_status >= 0; })) return false;
        if (m_status != 1 || m_answeredFor != target) return false;
        send(to, target, "XdndDrop", 0, CurrentTime, 0, 0);
        return pump([&] { return poll(uris) && m_finished; }) && m_finishedAccepted && m_answeredFor == target;
    }

private:
    // Answers the target's requests; true once nothing is pending.
    bool poll(const std::string& uris)
    {
        while (XPending(m_d)) {
            XEvent e;
            XNextEvent(m_d, &e);
            if (e.type == ClientMessage && e.xclient.message_type == atom("XdndStatus")) {
                m_status = e.xclient.data.l[1] & 1;
                m_answeredFor = Window(e.xclient.data.l[0]);
            }
            if (e.type == ClientMessage && e.xclient.message_type == atom("XdndFinished")) {
                m_finished = true;
                m_finishedAccepted = e.xclient.data.l[1] & 1;
                m_answeredFor = Window(e.xclient.data.l[0]);
            }
            if (e.type == SelectionRequest) {
                const XSelectionRequestEvent& r = e.xselectionrequest;
                XEvent n{};
                n.xselection.type = SelectionNotify;
                n.xselection.requestor = r.requestor;
                n.xselection.selection = r.selection;
                n.xselection.target = r.target;
                n.xselection.time = r.time;
                n.xselection.property = None;
                if (r.target == m_uriList) {
                    XChangeProperty(m_d, r.requestor, r.property, m_uriList, 8, PropModeReplace,
                                    reinterpret_cast<const unsigned char*>(uris.data()), int(uris.size()));
                    n.xselection.property = r.property;
                }
                XSendEvent(m_d, r.requestor, False, NoEventMask, &n);
                XFlush(m_d);
            }
        }
        return true;
    }

    Display* m_d;
    Window m_window = 0;
    Atom m_uriList = None;
    int m_status = -1;
    Window m_answeredFor = 0;
    bool m_finished = false;
    bool m_finishedAccepted = false;
};

// A file manager's drop of the file `path` on the point (x, y) of the window `target` (its
// pixels), from a client of its own on `display`, passing over (offX, offY) of the window
// first, which the target must refuse. Everything is made when the drop is made, so that
// playing it asks for no memory of the test's own.
class CFileDrop {
public:
    CFileDrop(const std::string& display, unsigned long target, int x, int y, int offX, int offY, const std::string& path)
        : m_target(Window(target))
    {
        m_display = XOpenDisplay(display.c_str());
        if (!m_display) return;
        Window child = 0;
        XTranslateCoordinates(m_display, m_target, DefaultRootWindow(m_display), x, y, &m_x, &m_y, &child);
        XTranslateCoordinates(m_display, m_target, DefaultRootWindow(m_display), offX, offY, &m_offX, &m_offY, &child);
        m_uris = "file://";
        for (char c : path) m_uris += c == ' ' ? std::string("%20") : std::string(1, c);
        m_uris += "\r\n";
        m_source = new CDragSource(m_display);
    }
    ~CFileDrop()
    {
        delete m_source;
        if (m_display) XCloseDisplay(m_display);
    }
    CFileDrop(const CFileDrop&) = delete;
    CFileDrop& operator=(const CFileDrop&) = delete;

    // `pump` runs the editor's loop until its argument holds; true when the target took the drop.
    template <class Pump>
    bool play(Pump pump)
    {
        return m_source && m_source->drop(m_target, m_offX, m_offY, m_x, m_y, m_uris, pump);
    }

private:
    Display* m_display = nullptr;
    CDragSource* m_source = nullptr;
    Window m_target;
    int m_x = 0, m_y = 0, m_offX = 0, m_offY = 0;
    std::string m_uris;
};

}  // namespace qeltest
