// A host's window for the editor tests: a top-level X window on a connection of its own, as
// a host owns the window it embeds an editor in, and what the server shows of it. Like a
// toolkit's socket, the editor may live in a child window of it with room for the host's own
// controls below, or inside a frame the host draws around it (a bar above, borders around).
// Its own header keeps Xlib's macros out of the tests that include it. One thread.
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

    // A mapped black window of width × height at the top-left of `display`'s screen. With
    // `below` > 0 the editor goes into a child window (the host's socket) of that size at the
    // top of a top-level window `below` pixels taller. Without `shown`, the host maps it later
    // (`map`).
    bool open(const std::string& display, int width, int height, int below = 0, bool shown = true);
    // Windows opened from now on hold the editor in a frame of the host's own: a bar `above`
    // pixels high over it and borders `around` pixels wide beside and below it (0, 0: none).
    void setFrame(int above, int around);
    // Windows opened from now on hold the editor in a child window of their own that is made
    // 1 × 1 and sized only by `resize`, as hosts do that size it from the view once the view is
    // in; the top-level window has the size `open` is given meanwhile.
    void setLateView(bool late) { m_lateView = late; }
    // What the server shows in the editor's window where the editor paints nothing (0xRRGGBB;
    // black unless set), from the next `open`.
    void setViewBackground(uint32_t rgb) { m_viewBackground = rgb; }
    // The window id the editor goes into, as a host hands it to an editor.
    unsigned long xid() const { return m_window; }
    void* parent() const { return reinterpret_cast<void*>(static_cast<uintptr_t>(m_window)); }
    // The host's top-level window (the same as `xid` without a socket).
    unsigned long topLevel() const { return m_top; }
    // What the server shows at (x, y), as 0xRRGGBB.
    uint32_t pixel(int x, int y) const;
    // The whole window the editor lives in as the server shows it, row by row as 0xRRGGBB;
    // empty when it cannot be read.
    std::vector<uint32_t> grab(int* width, int* height) const;
    // The host follows a size the editor asked for.
    void resize(int width, int height);
    // The user moves the host's window on the screen.
    void move(int x, int y);
    // The host hides its top-level window (as hosts close a plug-in's window) and shows it
    // again.
    void unmap();
    void map();

    // ---- The host's keyboard --------------------------------------------------------------
    // The top-level window takes the keyboard focus and hears key presses from now on.
    void takeFocus();
    // The window that has the server's keyboard focus now (None, PointerRoot or a window).
    unsigned long inputFocus() const;
    // Key presses the top-level window received since the last call, as keysyms.
    std::vector<unsigned long> takeKeyPresses();

    // The host tears its window down (the editor's windows inside go with it).
    void destroy();
    void close();

private:
    void* m_display = nullptr;
    unsigned long m_window = 0;
    unsigned long m_top = 0;
    int m_below = 0;
    int m_above = 0;
    int m_around = 0;
    unsigned long m_bar = 0;
    bool m_lateView = false;
    uint32_t m_viewBackground = 0x000000;
};

}  // namespace qeltest
