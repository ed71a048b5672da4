// What a text wrapper asks of the view that owns it: the window scale its lengths are
// multiplied by, a deferred area update, and redraws (after the view has refreshed its
// highlight regions). Implemented by the text view; user-interface thread only.
#pragma once

namespace qel {

class CTextWrapperOwner {
public:
    virtual ~CTextWrapperOwner() = default;
    // Window pixels per unscaled pixel.
    virtual double getTextWindowScale() const = 0;
    // Queues the view's area for an update after the next layout pass.
    virtual void requestTextAreaUpdate() = 0;
    // A rectangle in view pixels.
    virtual void invalidateTextRect(double x, double y, double width, double height) = 0;
    virtual void invalidateAllText() = 0;
};

}  // namespace qel
