// The object that closes windows once every affected root view agreed; views answer its
// "pre-close-window" with "confirm-close-window" or "deny-close-window" ("queue-id",
// "window"). So far a stand-in that only takes the close requests; the window system's
// closer asks the views and closes. UI thread only.
#pragma once

#include "Core/CObject.h"
#include "Core/CStringArray.h"

namespace qel {

class CWindowCloser : public CObject {
public:
    // Closes `windows` (full names, in closing order) on behalf of `requester`.
    virtual CError* queueClose(const CString& requester, const CStringArray& windows)
    {
        (void)requester;
        (void)windows;
        return nullptr;
    }
};

}  // namespace qel
