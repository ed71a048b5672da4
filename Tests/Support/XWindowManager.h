// A window manager on a test's private X server, as a user's desktop has one: openbox, which
// frames the host's window, reparents and places every window it manages on its own time and
// publishes the work area, and a desktop's panel beside it if asked. Started for a scope and
// stopped with it (or with the process, like the server), with a home of its own in the test
// program's settings folder. Skips cleanly where openbox is not installed. The test's main thread.
#pragma once

#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "XvfbServer.h"

namespace qeltest {

class CXWindowManager {
public:
    ~CXWindowManager() { stop(); }

    // Starts the manager on `display` and waits until it manages the screen; false with the
    // reason in `why` otherwise.
    bool start(const std::string& display, std::string& why)
    {
        if (!onPath("openbox")) {
            why = "openbox is not installed (Tools/install-deps.sh tests installs it)";
            return false;
        }
        Display* d = XOpenDisplay(display.c_str());
        if (!d) {
            why = "the test's X server cannot be reached";
            return false;
        }
        // A manager that ran before left its announcement behind.
        XDeleteProperty(d, DefaultRootWindow(d), XInternAtom(d, "_NET_SUPPORTING_WM_CHECK", False));
        XSync(d, False);
        // Openbox writes its log and session files under the home and cache folders: it gets a
        // private one inside the test program's own settings folder, which goes with the program.
        const char* settings = getenv("XDG_CONFIG_HOME");
        if (!settings || !*settings) {
            why = "no private folder for the window manager (XDG_CONFIG_HOME is unset)";
            XCloseDisplay(d);
            return false;
        }
        const std::string home = std::string(settings) + "/window-manager";
        const std::string cache = home + "/cache";
        mkdir(home.c_str(), 0700);
        mkdir(cache.c_str(), 0700);
        const pid_t parent = getpid();
        m_pid = fork();
        if (m_pid == 0) {
            if (prctl(PR_SET_PDEATHSIG, SIGTERM) != 0 || getppid() != parent) _exit(127);
            setenv("DISPLAY", display.c_str(), 1);
            setenv("HOME", home.c_str(), 1);
            setenv("XDG_CACHE_HOME", cache.c_str(), 1);
            setenv("XDG_DATA_HOME", home.c_str(), 1);
            setenv("XDG_STATE_HOME", home.c_str(), 1);
            freopen("/dev/null", "w", stdout);
            freopen("/dev/null", "w", stderr);
            execlp("openbox", "openbox", "--sm-disable", static_cast<char*>(nullptr));
            _exit(127);
        }
        const bool managing = m_pid > 0 && announced(d) && manages(d);
        XCloseDisplay(d);
        if (!managing) {
            why = "openbox did not take the screen";
            stop();
        }
        return managing;
    }

    // A panel along the top of the screen, `height` pixels high, as a desktop has one: a dock
    // window whose strut the manager leaves out of the work area. True once the work area
    // says so.
    bool addPanel(const std::string& display, int height)
    {
        m_panelDisplay = XOpenDisplay(display.c_str());
        if (!m_panelDisplay) return false;
        Display* d = m_panelDisplay;
        const int width = XDisplayWidth(d, XDefaultScreen(d));
        const Window panel = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, unsigned(width), unsigned(height), 0, 0,
                                                 0x1C2024);
        // Where it was made (WM_NORMAL_HINTS: the user's position and size): a manager places a
        // window that does not say so where it likes. Written whole, as Xutil's macros must stay
        // out of the tests' unity files.
        long hints[18] = {};
        hints[0] = 1 | 2;  // USPosition | USSize
        hints[3] = width;
        hints[4] = height;
        XChangeProperty(d, panel, XA_WM_NORMAL_HINTS, XA_WM_SIZE_HINTS, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(hints), 18);
        const Atom dock = XInternAtom(d, "_NET_WM_WINDOW_TYPE_DOCK", False);
        XChangeProperty(d, panel, XInternAtom(d, "_NET_WM_WINDOW_TYPE", False), XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(&dock), 1);
        const long strut[4] = {0, 0, height, 0};
        const long partial[12] = {0, 0, height, 0, 0, 0, 0, 0, 0, width - 1, 0, 0};
        XChangeProperty(d, panel, XInternAtom(d, "_NET_WM_STRUT", False), XA_CARDINAL, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(strut), 4);
        XChangeProperty(d, panel, XInternAtom(d, "_NET_WM_STRUT_PARTIAL", False), XA_CARDINAL, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(partial), 12);
        XMapWindow(d, panel);
        XSync(d, False);
        const Atom workarea = XInternAtom(d, "_NET_WORKAREA", False);
        for (int i = 0; i < 1000; ++i) {
            Atom type = None;
            int format = 0;
            unsigned long count = 0, after = 0;
            unsigned char* data = nullptr;
            long top = -1;
            if (XGetWindowProperty(d, DefaultRootWindow(d), workarea, 0, 4, False, XA_CARDINAL, &type, &format, &count,
                                   &after, &data) == Success &&
                data && format == 32 && count >= 4)
                top = reinterpret_cast<const long*>(data)[1];
            if (data) XFree(data);
            if (top == height) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }

    // Ends the manager; the windows it framed go back to the root window.
    void stop()
    {
        if (m_panelDisplay) XCloseDisplay(m_panelDisplay);
        m_panelDisplay = nullptr;
        if (m_pid <= 0) return;
        kill(m_pid, SIGTERM);
        int status = 0;
        waitpid(m_pid, &status, 0);
        m_pid = 0;
    }

private:
    // Until a manager announces itself on the root window (_NET_SUPPORTING_WM_CHECK), at most
    // ten seconds.
    static bool announced(Display* d)
    {
        const Atom check = XInternAtom(d, "_NET_SUPPORTING_WM_CHECK", False);
        for (int i = 0; i < 1000; ++i) {
            Atom type = None;
            int format = 0;
            unsigned long count = 0, after = 0;
            unsigned char* data = nullptr;
            const bool found = XGetWindowProperty(d, DefaultRootWindow(d), check, 0, 1, False, AnyPropertyType, &type,
                                                  &format, &count, &after, &data) == Success &&
                               type != None;
            if (data) XFree(data);
            if (found) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }

    // Until a window mapped now is framed and shown, at most ten seconds: the manager announces
    // itself before it takes new windows, and drops the requests it got while it started, so
    // the window asks again now and then.
    static bool manages(Display* d)
    {
        const Window probe = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 10, 10, 0, 0, 0);
        bool framed = false;
        for (int i = 0; i < 1000 && !framed; ++i) {
            if (i % 20 == 0) {
                XMapWindow(d, probe);
                XSync(d, False);
            }
            Window rootWindow = 0, parent = 0, *children = nullptr;
            unsigned int count = 0;
            XWindowAttributes a;
            framed = XQueryTree(d, probe, &rootWindow, &parent, &children, &count) && parent != rootWindow &&
                     XGetWindowAttributes(d, probe, &a) && a.map_state == IsViewable;
            if (children) XFree(children);
            if (!framed) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        XDestroyWindow(d, probe);
        XSync(d, False);
        return framed;
    }

    pid_t m_pid = 0;
    Display* m_panelDisplay = nullptr;
};

}  // namespace qeltest
