#include "XHostWindow.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace qeltest {

CXHostWindow::~CXHostWindow() { close(); }

bool CXHostWindow::open(const std::string& display, int width, int height, int below)
{
    close();
    Display* d = XOpenDisplay(display.c_str());
    if (!d) return false;
    m_display = d;
    m_below = below > 0 ? below : 0;
    m_top = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, unsigned(width), unsigned(height + m_below), 0, 0,
                                0x000000);
    m_window = m_top;
    if (m_below > 0) {
        m_window = XCreateSimpleWindow(d, m_top, 0, 0, unsigned(width), unsigned(height), 0, 0, 0x000000);
        XMapWindow(d, m_window);
    }
    XMapWindow(d, m_top);
    XSync(d, False);
    return true;
}

uint32_t CXHostWindow::pixel(int x, int y) const
{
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
    if (m_window != m_top) XResizeWindow(d, m_top, unsigned(width), unsigned(height + m_below));
    XResizeWindow(d, m_window, unsigned(width), unsigned(height));
    XSync(d, False);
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
    XSync(d, False);
    XEvent event;
    while (XCheckWindowEvent(d, m_top, KeyPressMask, &event)) keys.push_back(XLookupKeysym(&event.xkey, 0));
    return keys;
}

void CXHostWindow::destroy()
{
    if (!m_display || !m_top) return;
    XDestroyWindow(static_cast<Display*>(m_display), m_top);
    XSync(static_cast<Display*>(m_display), False);
    m_window = m_top = 0;
}

void CXHostWindow::close()
{
    destroy();
    if (m_display) XCloseDisplay(static_cast<Display*>(m_display));
    m_display = nullptr;
}

}  // namespace qeltest
