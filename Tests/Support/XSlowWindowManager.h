// A window manager of the test's own on its private X server, for what openbox does not do on
// demand: answer late, or never. It frames a top-level window a client maps (a title bar and
// borders around it, its frame's extents and WM_STATE on it) only `frameDelay` seconds after
// the map request, tells the frame it would put around a window not shown yet
// (_NET_REQUEST_FRAME_EXTENTS) `answerDelay` seconds after the question, places a frame where
// told or in the middle of the work area, and grows or shrinks a framed window in place. A
// negative delay: never. Runs on a thread of its own with a connection of its own, whose
// errors (a window gone between two requests) never end the test. Start and stop on the
// test's main thread.
#pragma once

#include <poll.h>
#include <unistd.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "Platform/CX11ErrorTrap.h"

namespace qeltest {

class CXSlowWindowManager {
public:
    struct Options {
        int title = 22;
        int border = 2;
        double frameDelay = 0.3;
        double answerDelay = 0.5;
        // Where a frame's top-left corner goes; -1: the middle of the work area.
        int x = -1, y = -1;
        // A desktop panel's height along the top, left out of the work area.
        int panel = 0;
        // Called on the manager's thread as each question of a frame arrives.
        std::function<void()> onQuestion;
    };

    CXSlowWindowManager() = default;
    ~CXSlowWindowManager() { stop(); }
    CXSlowWindowManager(const CXSlowWindowManager&) = delete;
    CXSlowWindowManager& operator=(const CXSlowWindowManager&) = delete;

    // Takes the screen of `display` (no other manager may run); false with the reason in `why`.
    bool start(const std::string& display, const Options& options, std::string& why)
    {
        stop();
        m_options = options;
        m_d = XOpenDisplay(display.c_str());
        if (!m_d) {
            why = "the test's X server cannot be reached";
            return false;
        }
        qel::CX11ErrorTrap::enterDisplay(m_d, true);
        const Window root = DefaultRootWindow(m_d);
        {
            qel::CX11ErrorTrap trap(m_d);
            XSelectInput(m_d, root, SubstructureRedirectMask | SubstructureNotifyMask);
            if (trap.sync() != 0) {
                why = "another window manager has the screen";
                close();
                return false;
            }
        }
        auto atom = [this](const char* name) { return XInternAtom(m_d, name, False); };
        m_extents = atom("_NET_FRAME_EXTENTS");
        m_request = atom("_NET_REQUEST_FRAME_EXTENTS");
        m_wmState = atom("WM_STATE");
        m_width = XDisplayWidth(m_d, DefaultScreen(m_d));
        m_height = XDisplayHeight(m_d, DefaultScreen(m_d));
        m_check = XCreateSimpleWindow(m_d, root, -10, -10, 1, 1, 0, 0, 0);
        const Atom checkAtom = atom("_NET_SUPPORTING_WM_CHECK");
        XChangeProperty(m_d, m_check, checkAtom, XA_WINDOW, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(&m_check), 1);
        XChangeProperty(m_d, root, checkAtom, XA_WINDOW, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(&m_check), 1);
        const Atom supported[] = {checkAtom, m_request, m_extents, atom("_NET_WORKAREA")};
        XChangeProperty(m_d, root, atom("_NET_SUPPORTED"), XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(supported), 4);
        const long work[4] = {0, m_options.panel, m_width, m_height - m_options.panel};
        XChangeProperty(m_d, root, atom("_NET_WORKAREA"), XA_CARDINAL, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(work), 4);
        XSync(m_d, False);
        if (pipe(m_wake) != 0) {
            why = "no pipe";
            close();
            return false;
        }
        m_stop = false;
        m_thread = std::thread([this] { run(); });
        return true;
    }

    // Ends the manager: its announcement goes, and the windows it framed go back to the root.
    void stop()
    {
        if (m_thread.joinable()) {
            m_stop = true;
            const char byte = 0;
            (void)!write(m_wake[1], &byte, 1);
            m_thread.join();
        }
        if (m_wake[0] >= 0) {
            ::close(m_wake[0]);
            ::close(m_wake[1]);
            m_wake[0] = m_wake[1] = -1;
        }
        if (!m_d) return;
        const Window root = DefaultRootWindow(m_d);
        for (const char* name : {"_NET_SUPPORTING_WM_CHECK", "_NET_SUPPORTED", "_NET_WORKAREA"})
            XDeleteProperty(m_d, root, XInternAtom(m_d, name, False));
        close();
    }

    // Questions of a frame (_NET_REQUEST_FRAME_EXTENTS) heard so far, answered or not.
    int questions() const { return m_questions.load(); }
    // Windows framed so far.
    int framed() const { return m_framedCount.load(); }

private:
    struct Client {
        Window window = None;
        Window frame = None;
        int x = 0, y = 0, width = 0, height = 0;  // the frame's place and the window's size
    };
    struct Job {
        double due;
        bool answer;  // else: frame the window
        Window window;
    };

    static double now()
    {
        return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
    }

    void close()
    {
        if (!m_d) return;
        // The save set puts the framed windows back on the root.
        XCloseDisplay(m_d);
        qel::CX11ErrorTrap::leaveDisplay(m_d);
        m_d = nullptr;
        m_clients.clear();
        m_jobs.clear();
    }

    Client* client(Window w)
    {
        for (Client& c : m_clients)
            if (c.window == w) return &c;
        return nullptr;
    }

    void run()
    {
        while (!m_stop.load()) {
            double wait = 0.1;
            for (const Job& j : m_jobs) wait = std::min(wait, std::max(0.0, j.due - now()));
            pollfd fds[2] = {{ConnectionNumber(m_d), POLLIN, 0}, {m_wake[0], POLLIN, 0}};
            poll(fds, 2, int(wait * 1000.0) + 1);
            while (XPending(m_d)) {
                XEvent e;
                XNextEvent(m_d, &e);
                handle(e);
            }
            const double t = now();
            std::vector<Job> due;
            for (auto it = m_jobs.begin(); it != m_jobs.end();) {
                if (it->due <= t) {
                    due.push_back(*it);
                    it = m_jobs.erase(it);
                } else {
                    ++it;
                }
            }
            for (const Job& j : due) j.answer ? answer(j.window) : frame(j.window);
            XFlush(m_d);
        }
    }

    void handle(XEvent& e)
    {
        switch (e.type) {
        case MapRequest: {
            const Window w = e.xmaprequest.window;
            if (Client* c = client(w)) {
                if (c->frame != None) {
                    XMapWindow(m_d, w);
                    XMapWindow(m_d, c->frame);
                }
                return;
            }
            m_clients.push_back(Client{w});
            if (m_options.frameDelay >= 0.0) m_jobs.push_back(Job{now() + m_options.frameDelay, false, w});
            return;
        }
        case ConfigureRequest: {
            const XConfigureRequestEvent& r = e.xconfigurerequest;
            Client* c = client(r.window);
            if (!c || c->frame == None) {
                XWindowChanges changes{};
                changes.x = r.x;
                changes.y = r.y;
                changes.width = r.width;
                changes.height = r.height;
                changes.border_width = r.border_width;
                XConfigureWindow(m_d, r.window, unsigned(r.value_mask & (CWX | CWY | CWWidth | CWHeight | CWBorderWidth)),
                                 &changes);
                return;
            }
            // In place: the frame's corner stays unless the window asks to move.
            if (r.value_mask & CWWidth) c->width = r.width;
            if (r.value_mask & CWHeight) c->height = r.height;
            if (r.value_mask & CWX) c->x = r.x;
            if (r.value_mask & CWY) c->y = r.y;
            XResizeWindow(m_d, c->window, unsigned(c->width), unsigned(c->height));
            XMoveResizeWindow(m_d, c->frame, c->x, c->y, unsigned(c->width + 2 * m_options.border),
                              unsigned(c->height + m_options.title + m_options.border));
            tellPlace(*c);
            return;
        }
        case ClientMessage:
            if (e.xclient.message_type == m_request) {
                if (m_options.onQuestion) m_options.onQuestion();
                ++m_questions;
                if (m_options.answerDelay >= 0.0) m_jobs.push_back(Job{now() + m_options.answerDelay, true, e.xclient.window});
            }
            return;
        case UnmapNotify:
            if (Client* c = client(e.xunmap.window))
                if (c->frame != None && e.xunmap.event == c->frame) XUnmapWindow(m_d, c->frame);
            return;
        case DestroyNotify:
            for (auto it = m_clients.begin(); it != m_clients.end(); ++it)
                if (it->window == e.xdestroywindow.window) {
                    if (it->frame != None) XDestroyWindow(m_d, it->frame);
                    m_clients.erase(it);
                    return;
                }
            return;
        default:
            return;
        }
    }

    void setExtents(Window w)
    {
        const long sides[4] = {m_options.border, m_options.border, m_options.title, m_options.border};
        XChangeProperty(m_d, w, m_extents, XA_CARDINAL, 32, PropModeReplace, reinterpret_cast<const unsigned char*>(sides),
                        4);
    }

    void answer(Window w)
    {
        qel::CX11ErrorTrap trap(m_d);
        setExtents(w);
    }

    void frame(Window w)
    {
        Client* c = client(w);
        if (!c) return;
        qel::CX11ErrorTrap trap(m_d);
        XWindowAttributes a;
        if (!XGetWindowAttributes(m_d, w, &a)) return;
        c->width = a.width;
        c->height = a.height;
        const int fw = a.width + 2 * m_options.border, fh = a.height + m_options.title + m_options.border;
        const int workHeight = m_height - m_options.panel;
        c->x = m_options.x >= 0 ? m_options.x : std::max(0, (m_width - fw) / 2);
        c->y = m_options.y >= 0 ? m_options.y : m_options.panel + std::max(0, (workHeight - fh) / 2);
        c->frame = XCreateSimpleWindow(m_d, DefaultRootWindow(m_d), c->x, c->y, unsigned(fw), unsigned(fh), 0, 0,
                                       0x3A4048);
        XSelectInput(m_d, c->frame, SubstructureRedirectMask | SubstructureNotifyMask);
        XAddToSaveSet(m_d, w);
        XReparentWindow(m_d, w, c->frame, m_options.border, m_options.title);
        setExtents(w);
        const long state[2] = {1, None};
        XChangeProperty(m_d, w, m_wmState, m_wmState, 32, PropModeReplace, reinterpret_cast<const unsigned char*>(state),
                        2);
        XMapWindow(m_d, w);
        XMapWindow(m_d, c->frame);
        tellPlace(*c);
        if (trap.sync() == 0) ++m_framedCount;
    }

    // The window hears where it is on the root, as managers tell a window they moved.
    void tellPlace(const Client& c)
    {
        XEvent e{};
        e.xconfigure.type = ConfigureNotify;
        e.xconfigure.event = e.xconfigure.window = c.window;
        e.xconfigure.x = c.x + m_options.border;
        e.xconfigure.y = c.y + m_options.title;
        e.xconfigure.width = c.width;
        e.xconfigure.height = c.height;
        XSendEvent(m_d, c.window, False, StructureNotifyMask, &e);
    }

    Options m_options;
    Display* m_d = nullptr;
    Window m_check = None;
    Atom m_extents = None, m_request = None, m_wmState = None;
    int m_width = 0, m_height = 0;
    int m_wake[2] = {-1, -1};
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_questions{0};
    std::atomic<int> m_framedCount{0};
    std::vector<Client> m_clients;
    std::vector<Job> m_jobs;
};

}  // namespace qeltest
