// What a view area reports to its owner: new rectangles after an area update, and the hook
// that runs after a layout drain for areas queued on the post-layout list. Called by the
// layout drain on the user-interface thread only.
#pragma once

#include "Core/CError.h"
#include "UI/CViewRect.h"

namespace qel {

class CViewAreaUpdateHandler {
public:
    CViewAreaUpdateHandler() = default;
    CViewAreaUpdateHandler(const CViewAreaUpdateHandler&) = delete;
    CViewAreaUpdateHandler& operator=(const CViewAreaUpdateHandler&) = delete;
    virtual ~CViewAreaUpdateHandler() = default;

    // `total` is where the content lies (grown by the spread), `clip` the part that may be
    // drawn. An error stops the drain that called it.
    virtual CError* handleViewAreaUpdate(const CViewRect& total, const CViewRect& clip);
    virtual CError* handlePostLayout();
};

}  // namespace qel
