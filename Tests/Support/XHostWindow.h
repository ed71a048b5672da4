// A host's window for the editor tests: a top-level X window on a connection of its own, as
// a host owns the window it embeds an editor in, and what the server shows of it. Its own
// header keeps Xlib's macros out of the tests that include it. One thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qeltest {

class CXHostWindow {
public:
    CXHostWindow() = default;
    ~CXHostWindow();
    CXHostWindow(const CXHostWindow&) = delete;
    CXHostWindow& operator=(const CXHostWindow&) = delete;

    // A mapped black window of width × height at the top-left of `display`'s screen.
    bool open(const std::string& display, int width, int height);
    // The window id, as a host hands it to an editor.
    unsigned long xid() const { return m_window; }
    void* parent() const { return reinterpret_cast<void*>(static_cast<uintptr_t>(m_window)); }
    // What the server shows at (x, y), as 0xRRGGBB.
    uint32_t pixel(int x, int y) const;
    // The whole window as the server shows it, row by row as 0xRRGGBB; empty when it cannot
    // be read.
    std::vector<uint32_t> grab(int* width, int* height) const;
    // The host follows a size the editor asked for.
    void resize(int width, int height);
    // The user moves the host's window on the screen.
    void move(int x, int y);
    // The host tears its window down (the editor's windows inside go with it).
    void destroy();
    void close();

private:
    void* m_display = nullptr;
    unsigned long m_window = 0;
};

}  // namespace qeltest
