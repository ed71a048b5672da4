// Keeps a resizable editor window in step with its window-size UI parameter ("ui:window-resizer"):
// element 0 the width, element 1 the height in layout units, applied at the next "update-timer"
// tick within the root view's "min-window-*" and "max-window-*" (absent or zero: no maximum) and,
// in a host's window, the room of its screen. UI thread only.
#pragma once

#include "Core/CObject.h"
#include "Core/CTarget.h"
#include "UI/CUIParamUpdateHandler.h"

namespace qel {

class CIntervalTimer;
class CView;

class CWindowResizer : public CObject, public CUIParamUpdateHandler {
public:
    using CObject::operator new;
    using CObject::operator delete;

    CWindowResizer();
    ~CWindowResizer() override;

    CError* init() override;
    // The first sizing: the host's stored "AUWindowWidth" × "AUWindowHeight" when both are
    // given (written back), then the parameter's size.
    CError* initChilds() override;
    // Applies a waiting size.
    virtual CError* onUpdateTimer();
    CError* onIndexedUIParamUpdate(const CUpdate& update) override;

    // Snaps a size in window pixels to whole layout units; applies it now or at the next tick.
    CError* setSize(bool now, bool writeBack, double width, double height);
    // Clamps the size to the root view's limits, fixes its area to it, lays it out and lets the
    // window follow; writes the size back in layout units with `writeBack`.
    CError* applySize(bool writeBack, double width, double height);
    // Applies the parameter's size now, within the limits as they are now (the room of the
    // editor's screen changed).
    CError* followParam();
    // Runs `event` on the window object of the root view.
    CError* sendWindowEvent(const CString& event, CAttrMap* params);

    double getWidth() const { return m_width; }
    double getHeight() const { return m_height; }
    bool isPending() const { return m_pending; }

    static void registerHandlers(CClassInfo* info);

private:
    // Window pixels per layout unit.
    double windowScale();

    double m_width = 0.0;
    double m_height = 0.0;
    bool m_applying = false;
    bool m_pending = false;
    bool m_pendingWriteBack = false;
    int32_t m_sizeSlot = -1;
    CTarget<CView*> m_rootView;
    CTarget<CIntervalTimer*> m_updateTimer;
};

}  // namespace qel
