#include "XHostWindow.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace qeltest {

CXHostWindow::~CXHostWindow() { close(); }

bool CXHostWindow::open(const std::string& display, int width, int height)
{
    close();
    Display* d = XOpenDisplay(display.c_str());
    if (!d) return false;
    m_display = d;
    m_window = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, unsigned(width), unsigned(height), 0, 0, 0x000000);
    XMapWindow(d, m_window);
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
    XResizeWindow(static_cast<Display*>(m_display), m_window, unsigned(width), unsigned(height));
    XSync(static_cast<Display*>(m_display), False);
}

void CXHostWindow::move(int x, int y)
{
    if (!m_display || !m_window) return;
    XMoveWindow(static_cast<Display*>(m_display), m_window, x, y);
    XSync(static_cast<Display*>(m_display), False);
}

void CXHostWindow::destroy()
{
    if (!m_display || !m_window) return;
    XDestroyWindow(static_cast<Display*>(m_display), m_window);
    XSync(static_cast<Display*>(m_display), False);
    m_window = 0;
}

void CXHostWindow::close()
{
    destroy();
    if (m_display) XCloseDisplay(static_cast<Display*>(m_display));
    m_display = nullptr;
}

}  // namespace qeltest
