// What an object that follows UI parameters implements (next to CObject or CView): its UI
// parameter children register here, report their presence and hand over value changes.
// Non-indexed by default; declaring a slot makes it match children to named slots, compute
// activity itself and, as a view, disable itself. User-interface thread only.
#pragma once

#include "Core/CCheckedObject.h"
#include "Core/CError.h"
#include "Core/CMap.h"
#include "Core/CString.h"

namespace qel {

class CObject;
class CUIParam;

class CUIParamUpdateHandler : public CCheckedObject {
public:
    // What an indexed handler is told of a change: absolute element numbers of the mirrored
    // parameter; a count of 0 means every element from `first` on, (0, 0) a full refresh.
    struct CUpdate {
        int32_t first = 0;
        int32_t count = 0;
        CUIParam* param = nullptr;
        int32_t slot = -1;
    };

    struct CSlot {
        bool required = true;
        CString path;
        CUIParam* param = nullptr;  // not owned: a child of the handler object
    };

    CUIParamUpdateHandler() = default;
    CUIParamUpdateHandler(const CUIParamUpdateHandler&) = delete;
    CUIParamUpdateHandler& operator=(const CUIParamUpdateHandler&) = delete;
    ~CUIParamUpdateHandler() override = default;

    // ---- Overridden by the handlers -------------------------------------------------------
    virtual void onUIParamRegister(CUIParam* param);
    virtual void onUIParamActivate(CUIParam* param);
    virtual void onUIParamDeactivate(CUIParam* param);
    virtual CError* updateParamState(CUIParam* param, int32_t first, int32_t count);
    virtual CError* onIndexedUIParamUpdate(const CUpdate& update);
    virtual CError* onUIParamActivityChange(bool active);

    // ---- Called by the derived class while it initialises, before its children register --
    // Declares the next slot for the UI parameter at `path` (relative to the handler object)
    // and enters indexed mode; returns the slot index (0, 1, 2 ... in declaration order).
    int32_t addUIParam(const CString& path, bool required);

    // ---- Called by the UI parameters ------------------------------------------------------
    CError* registerUIParam(CUIParam* param);
    // A UI parameter that goes away leaves its slot empty again.
    void unregisterUIParam(CUIParam* param);
    CError* checkUIParamActivity();
    CError* notifyUIParamActivate(CUIParam* param);
    CError* notifyUIParamDeactivate(CUIParam* param);
    CError* handleUIParam(CUIParam* param, int32_t first, int32_t count);

    // ---- State ------------------------------------------------------------------------------
    bool isUIParamActive() const { return m_active; }
    bool isIndexed() const { return m_indexed; }
    // The UI parameter bound to a slot, null when none is.
    CUIParam* slotParam(int32_t slot) const;
    const CMap<int32_t, CSlot>& slots() const { return m_slots; }

    void setTrace(bool trace) { m_trace = trace; }
    void setDisableWhenAbsent(bool on) { m_disableWhenAbsent = on; }
    void setDisableWhenInactive(bool on) { m_disableWhenInactive = on; }
    void setAbsentAllowed(bool on) { m_absentAllowed = on; }

private:
    CObject* handlerObject();
    void trace(const char* format, ...) const;

    bool m_active = false;
    bool m_trace = false;
    bool m_disableWhenAbsent = true;
    bool m_disableWhenInactive = true;
    bool m_absentAllowed = false;
    bool m_indexed = false;
    int32_t m_slotCount = 0;
    CMap<int32_t, CSlot> m_slots;
};

}  // namespace qel
