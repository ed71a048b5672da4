// The X window an editor window draws into: made inside the host's window (the embedded
// editor, announced with _XEMBED_INFO) or inside one of our own windows, and bound to its
// window object. It turns X notifications into that object's named events ("paint",
// "close-window", "update-visibility", "update-host-size", and the input: "mouse-button",
// "mouse-xbutton", "mouse-move", "mouse-wheel", "mouse-exit", "key-press", and "drop-files"
// once enabled) and shows finished tile bitmaps through a shared-memory image (MIT-SHM; plain
// image requests without it), converting the bitmaps' byte order to the visual's. UI thread.
#pragma once

#include "Core/CCheckedObject.h"
#include "Other/CBitmapSurface.h"

namespace qel {

class CAttrMap;
class CError;
class CObject;

class CX11ContentView : public CCheckedObject, public CBitmapSurface {
public:
    // A view of width × height points at the top-left corner of the X window `parent`,
    // mapped at once. `embedded`: the parent is the host's (its owner may destroy it first).
    static CError* create(CX11ContentView** out, unsigned long parent, int32_t width, int32_t height, bool embedded);
    // Destroys the X window (errors trapped: the host may have destroyed it already).
    ~CX11ContentView() override;
    CX11ContentView(const CX11ContentView&) = delete;
    CX11ContentView& operator=(const CX11ContentView&) = delete;

    // Binds the view to the window object that receives its events.
    void bind(CObject* owner);
    // The window object closes the native side itself from now on: the view no longer raises
    // "close-window" when its X window goes.
    void setDontNeedDestroyOwner();

    unsigned long xid() const;
    int32_t width() const { return m_width; }
    int32_t height() const { return m_height; }
    // Points per pixel of the X screen: always 1.
    double backingScaleFactor() const { return 1.0; }
    // The X window went away without us (the host destroyed its window).
    bool isDestroyed() const;
    // Whether the user can see a view in the host's window: it and every window above it
    // mapped, and not wholly covered. A change raises "update-visibility" ("is-visible" 0 or
    // 1, and "is-viewable": mapped, covered or not) on the window object; a view inside our
    // own window counts as shown.
    bool isShown() const;

    // Takes files dropped on the view (XDND) and raises "drop-files" with their paths.
    void setDropFilesEnabled(bool enabled);

    void setFrameSize(int32_t width, int32_t height);
    // Asks for a "paint" of the whole view or of a rectangle (points, top-left origin) on a
    // later turn of the loop; requests until then add up. The "paint" says "is-exposed" 1
    // when the server exposed part of the area (its pixels are lost and must all be shown).
    void setNeedsDisplay();
    void setNeedsDisplayInRect(int32_t x, int32_t y, int32_t width, int32_t height);
    // The view's top-left corner in screen points; false when it cannot be read.
    bool getScreenOrigin(double* x, double* y);

    // Tiles keep their own memory: the view converts their pixels while it shows them.
    uint8_t* createPixels(int32_t width, int32_t height, void** handle) override;
    void destroyPixels(void* handle, uint8_t* pixels) override;
    void drawPixels(void* handle, const CLinearBitmap& bitmap, const CPixelRect& source, const CPixelRect& dest) override;
    // Ends the draws of one paint: the server has read every image before the next paint
    // writes the shared memory again.
    void finishDraw();

    bool usesSharedMemory() const;

    // ---- Input -----------------------------------------------------------------------------
    // Presses of one button closer together than this (milliseconds of the server's clock)
    // and this many pixels count as one multiple click.
    static constexpr int32_t kMultiClickMs = 400;
    static constexpr int32_t kMultiClickDistance = 4;
    // The framework's key code for an X keysym: the special keys (0xE001 Escape ... 0xE00E
    // Down, 0xE002 Insert), else the character's first UTF-16 unit, 0 for none.
    static int32_t frameworkKeyCode(unsigned long keysym);
    // Which view's window holds keyboard input, if any window does; installed by the window
    // layer. Keys reaching another view go to that one.
    using CKeyOwnerProc = CX11ContentView* (*)(bool* anyOwner);
    static void setKeyOwnerProc(CKeyOwnerProc proc);
    // Whether one of our windows holds keyboard input: the views take key events from the
    // server only meanwhile, so that keys otherwise reach the host's window.
    static void setKeysWanted(bool wanted);
    // The view takes the server's keyboard focus (its window takes the keys now), or, when it
    // still has it, gives it back to the window that had it before one of our views took it
    // (the host's; else the top-level window the view lives in, else PointerRoot).
    void makeFirstResponder();
    void resignFirstResponder();

private:
    struct CState;
    CX11ContentView() = default;
    void runOwnerEvent(const char* name, CAttrMap* params);

    CState* m_state = nullptr;
    CObject* m_owner = nullptr;
    bool m_needDestroyOwner = false;
    int32_t m_width = 0;
    int32_t m_height = 0;
};

}  // namespace qel
