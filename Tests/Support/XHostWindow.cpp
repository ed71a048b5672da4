/*
 * Plays a host's window on its own X connection: a top window that may carry a bar, side margins
 * and a strip below, and an inner view inside it. Without any of those the top window itself is
 * the view, so m_window and m_top are then equal and the methods tell the cases apart by that. The
 * frame has to be set before opening, since the windows are laid out there. Changes end in XSync,
 * so the server has handled them before the caller goes on.
 */
#include "XHostWindow.h"

#include <unistd.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace qeltest {

CXHostWindow::~CXHostWindow() { close(); }

bool CXHostWindow::open(const std::string& display, int width, int height, int below, bool shown)
{
    // Reopening first gives up the previous windows and connection, which would otherwise leak
    // when the members are overwritten.
    close();
    Display* d = XOpenDisplay(display.c_str());
    if (!d) return false;
    m_display = d;
    m_below = below > 0 ? below : 0;
    const bool framed = m_above > 0 || m_around > 0;
    // The frame's colours are the window's and its bar's own backgrounds: the server draws them.
    m_top = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, unsigned(width + 2 * m_around),
                                unsigned(height + m_below + m_above + m_around), 0, 0, framed ? 0x505860 : 0x000000);
    XStoreName(d, m_top, "Host window (test)");
    m_window = m_top;
    if (m_above > 0) {
        m_bar = XCreateSimpleWindow(d, m_top, 0, 0, unsigned(width + 2 * m_around), unsigned(m_above), 0, 0, 0x30363C);
        XMapWindow(d, m_bar);
    }
    if (m_below > 0 || framed || m_lateView) {
        // A late view starts at 1 by 1 inside a full-size top window and gets its real size from
        // the first resize.
        const unsigned w = m_lateView ? 1u : unsigned(width), h = m_lateView ? 1u : unsigned(height);
        m_window = XCreateSimpleWindow(d, m_top, m_around, m_above, w, h, 0, 0, m_viewBackground);
        XMapWindow(d, m_window);
    } else {
        XSetWindowBackground(d, m_top, m_viewBackground);
    }
    if (shown) XMapWindow(d, m_top);
    XSync(d, False);
    return true;
}

uint32_t CXHostWindow::pixel(int x, int y) const
{
    // Real results are masked to 24 bits, so this value cannot be mistaken for a colour.
    if (!m_display || !m_window) return 0xDEADBEEF;
    XImage* image = XGetImage(static_cast<Display*>(m_display), m_window, x, y, 1, 1, AllPlanes, ZPixmap);
    if (!image) return 0xDEADBEEF;
    const uint32_t p = uint32_t(XGetPixel(image, 0, 0)) & 0xFFFFFF;
    XDestroyImage(image);
    return p;
}

std::vector<uint32_t> CXHostWindow::grab(int* width, int* height) const
{
    *width = *height = 0;
    if (!m_display || !m_window) return {};
    Display* d = static_cast<Display*>(m_display);
    // The size is asked from the server rather than remembered, so the image matches the window
    // even if something else resized it.
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(d, m_window, &attributes)) return {};
    XImage* image = XGetImage(d, m_window, 0, 0, unsigned(attributes.width), unsigned(attributes.height), AllPlanes,
                              ZPixmap);
    if (!image) return {};
    std::vector<uint32_t> pixels(size_t(image->width) * size_t(image->height));
    for (int y = 0; y < image->height; ++y)
        for (int x = 0; x < image->width; ++x)
            pixels[size_t(y) * size_t(image->width) + size_t(x)] = uint32_t(XGetPixel(image, x, y)) & 0xFFFFFF;
    *width = image->width;
    *height = image->height;
    XDestroyImage(image);
    return pixels;
}

void CXHostWindow::resize(int width, int height)
{
    if (!m_display || !m_window) return;
    Display* d = static_cast<Display*>(m_display);
    // Only a separate top window needs the extra room; when it is the view, the last resize below
    // covers it.
    if (m_window != m_top)
        XResizeWindow(d, m_top, unsigned(width + 2 * m_around), unsigned(height + m_below + m_above + m_around));
    if (m_bar) XResizeWindow(d, m_bar, unsigned(width + 2 * m_around), unsigned(m_above));
    XResizeWindow(d, m_window, unsigned(width), unsigned(height));
    XSync(d, False);
}

// Only stores the sizes, with negatives taken as 0; open windows are not rearranged.
void CXHostWindow::setFrame(int above, int around)
{
    m_above = above > 0 ? above : 0;
    m_around = around > 0 ? around : 0;
}

void CXHostWindow::unmap()
{
    if (!m_display || !m_top) return;
    XUnmapWindow(static_cast<Display*>(m_display), m_top);
    XSync(static_cast<Display*>(m_display), False);
}

void CXHostWindow::move(int x, int y)
{
    if (!m_display || !m_top) return;
    XMoveWindow(static_cast<Display*>(m_display), m_top, x, y);
    XSync(static_cast<Display*>(m_display), False);
}

void CXHostWindow::map()
{
    if (!m_display || !m_top) return;
    XMapWindow(static_cast<Display*>(m_display), m_top);
    XSync(static_cast<Display*>(m_display), False);
}

void CXHostWindow::takeFocus()
{
    if (!m_display || !m_top) return;
    Display* d = static_cast<Display*>(m_display);
    // Without this selection the server would not report key presses to this connection, and
    // takeKeyPresses would find none.
    XSelectInput(d, m_top, KeyPressMask);
    XSetInputFocus(d, m_top, RevertToPointerRoot, CurrentTime);
    XSync(d, False);
}

unsigned long CXHostWindow::inputFocus() const
{
    if (!m_display) return 0;
    Window focus = None;
    int revert = 0;
    XGetInputFocus(static_cast<Display*>(m_display), &focus, &revert);
    return focus;
}

std::vector<unsigned long> CXHostWindow::takeKeyPresses()
{
    std::vector<unsigned long> keys;
    if (!m_display || !m_top) return keys;
    Display* d = static_cast<Display*>(m_display);
    // The round trip brings in the events the server has already sent, so the loop below can drain
    // them without waiting. Each key is recorded as its unshifted keysym.
    XSync(d, False);
    XEvent event;
    while (XCheckWindowEvent(d, m_top, KeyPressMask, &event)) keys.push_back(XLookupKeysym(&event.xkey, 0));
    return keys;
}

namespace {

// The window below the root that holds `w` (a window manager's frame, or `w`); 0 when unknown.
Window rootChildOf(Display* d, Window w)
{
    for (int depth = 0; w && depth < 64; ++depth) {
        Window rootWindow = 0, parent = 0, *children = nullptr;
        unsigned int count = 0;
        if (!XQueryTree(d, w, &rootWindow, &parent, &children, &count)) return 0;
        if (children) XFree(children);
        if (parent == rootWindow) return w;
        w = parent;
    }
    return 0;
}

bool isRootChild(Display* d, Window w)
{
    Window rootWindow = 0, parent = 0, *children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(d, DefaultRootWindow(d), &rootWindow, &parent, &children, &count)) return false;
    // Ids are compared without querying the window itself, since it may already be gone and a
    // query on it would raise an X error.
    bool found = false;
    for (unsigned int i = 0; i < count && !found; ++i) found = children[i] == w;
    if (children) XFree(children);
    return found;
}

}  // namespace

void CXHostWindow::destroy()
{
    if (!m_display || !m_top) return;
    Display* d = static_cast<Display*>(m_display);
    // The frame must be found before the window is destroyed, because afterwards there is nothing
    // to climb from. The wait below polls every 5 ms, at most 200 times, so it gives up after
    // about a second.
    const Window frame = rootChildOf(d, m_top);
    XDestroyWindow(d, m_top);
    XSync(d, False);
    // A window manager lets go of the window in its own time (its frame goes then): a window
    // made meanwhile may get the same id, and the manager would take it for the old one.
    if (frame && frame != Window(m_top))
        for (int i = 0; i < 200 && isRootChild(d, frame); ++i) usleep(5000);
    // Destroying the top window also destroyed its children, so the bar and view ids are dropped
    // with it.
    m_window = m_top = m_bar = 0;
}

void CXHostWindow::close()
{
    // The windows go first, as destroying them needs the connection. A second call finds no
    // display and does nothing, so closing by hand before the destructor is fine.
    destroy();
    if (m_display) XCloseDisplay(static_cast<Display*>(m_display));
    m_display = nullptr;
}

}  // namespace qeltest
