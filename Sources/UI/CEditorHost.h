// What the host's window of the editor can do for the user interface: the plug-in shell
// implements it for the editor it attached and hands it to the tree as the root's pointer
// attribute "EditorHost". UI thread.
#pragma once

#include <cstdint>

namespace qel {

class CEditorHost {
public:
    // Whether the editor at `scale` fits: kNotOnScreen where the host's window at that scale
    // (the host's frame and the window manager's included) is larger than the work area of the
    // screen that shows it; kNotInPlace where it is not, but grown from where it stands (its
    // top-left corner kept) it would reach past that work area. The scale the editor shows
    // always fits.
    enum class CScaleFit { kFits, kNotOnScreen, kNotInPlace };
    virtual CScaleFit scaleFit(double scale) = 0;
    // Why the editor shows another scale than `stored`, the user's: it does not fit on the
    // screen, or not where the host's window stands; the host refused its size and keeps its
    // window at the scale shown; the host kept its size when the scale was chosen, and the next
    // opening shows it; or the editor opened at a scale the room it could count on held, and
    // the user's fits now that the host's window is known.
    enum class CScaleShown { kNotOnScreen, kNotInPlace, kHostKeepsSize, kNextOpening, kFitsNow };
    virtual CScaleShown whyNotShown(double stored) = 0;
    // Asks the host to show the open editor at `scale`: true when the host took the new size
    // at once (the tree's "VisualScale" is `scale` then; its windows still need to take it);
    // false when it keeps its own or answers with another (the editor stays at the scale its
    // window holds), or answers later: then the windows are rescaled once it took the size.
    virtual bool applyScale(double scale) = 0;
    // The largest size of the editor's window its screen holds, in points; false when not known.
    virtual bool sizeLimit(double* width, double* height) = 0;
    // A frame of the editor's main window begins: the host's window is asked for the last size
    // the editor wanted since the previous one, so a host hears of at most one size a frame.
    virtual void onFrame() = 0;
    // The host shows the editor (again): the room its window leaves on its screen is measured
    // at the next frame.
    virtual void onHostWindowShown() = 0;
    // The host's window that holds the editor took this size without the host telling the
    // editor (no onSize): the editor follows it as it follows a size the host gives.
    virtual void hostWindowResized(int32_t width, int32_t height) = 0;

protected:
    ~CEditorHost() = default;
};

}  // namespace qel
