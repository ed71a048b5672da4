// What a view area reports to its owner: new rectangles after an area update, and the hook
// that runs after a layout drain for areas queued on the post-layout list. The default
// report writes one log line per change for views whose "debug" attribute is set. Called
// by the layout drain on the user-interface thread only.
#pragma once

#include "Core/CError.h"
#include "Core/CString.h"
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

    // "(left top; width x height)", each value to two decimals, halves away from zero.
    static CString formatRect(const CViewRect& r);

    bool isDebug() const { return m_debug; }
    void setDebug(bool debug) { m_debug = debug; }
    // The name the debug lines carry; a copy, so later renaming does not reach it.
    const CString& getDebugName() const { return m_name; }
    void setDebugName(const CString& name) { m_name = name; }

private:
    bool m_debug = false;
    CString m_name;
};

}  // namespace qel
