// The class every control derives from, and a plain container view in its own right
// ("ui:view"). So far it links the view to the editor's shared window state, its frame
// clock and its colour table; the render tile grid, drawing and the window and popup
// services come with the window system. UI thread only.
#pragma once

#include "UI/CViewBase.h"

namespace qel {

class CViewColors;
class CWindowSharedData;

class CView : public CViewBase {
public:
    CView() = default;
    ~CView() override;

    CError* init() override;
    void detach() override;

    // Marks the tiles under the view; until the tile grid exists there is nothing to mark,
    // and the layout's redraw list carries every change.
    void invalidateChild(const CViewRect& rect, CViewBasePlacement* child) override;
    // Runs pending layout; the hover chain follows once the window tracks the pointer.
    CError* updateMouseOver() override;
    // The editor's frame time.
    double getCurrentTime() override;

    virtual CError* attrColor(CAttrValue& value);

    static void registerHandlers(CClassInfo* info);

    CViewColors* getColors() const { return m_colors; }
    CWindowSharedData* getWindowSharedData() const { return m_windowSharedData; }

private:
    CWindowSharedData* m_windowSharedData = nullptr;
    CViewColors* m_colors = nullptr;
};

}  // namespace qel
