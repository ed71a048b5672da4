// What every object fed by level-meter listeners implements beside its CObject or CView base
// (meter views, the filter-response calculator): the combination modes and record filters a
// listener follows, the list of its listener children, and the notifications they send.
// User-interface thread only.
#pragma once

#include "Core/CArray.h"
#include "Core/CCheckedObject.h"
#include "Core/CError.h"

namespace qel {

class CLevelMeterListener;
class CObject;
class CString;

class CLevelMeterListenerOwner : public CCheckedObject {
public:
    enum ComboMode : int32_t { kSum = 0, kMax = 1, kMin = 2, kAvg = 3, kRms = 4 };

    CLevelMeterListenerOwner() = default;
    CLevelMeterListenerOwner(const CLevelMeterListenerOwner&) = delete;
    CLevelMeterListenerOwner& operator=(const CLevelMeterListenerOwner&) = delete;
    ~CLevelMeterListenerOwner() override = default;

    // ---- Told by the listeners (a listener index is its position in the list) ----------------
    // A batch of changes is complete: recompute what the owner shows.
    virtual CError* updateValues() { return nullptr; }
    // Band values changed; band -1: all of them (reset).
    virtual void onMeterValues(int32_t, int32_t, double) {}
    // A channel slot's combined values changed; slot -1: all of them (reset).
    virtual void onMeterValue(int32_t, int32_t, double) {}
    // A record as it came (listeners in raw mode): listener, slot, time, level, peak.
    virtual void onMeterValuesDirect(int32_t, int32_t, double, double, double) {}
    virtual bool isInverted() { return false; }
    virtual bool isMultibandDisplay() { return false; }
    // Listeners keep per-channel values linear instead of in decibels.
    virtual bool isRawData() { return false; }
    virtual bool isAcceptingOtherGroups() { return m_acceptOtherGroups; }
    virtual bool isZeroBase() { return false; }
    virtual void onChannelCountChanged(int32_t) {}
    virtual void onChannelGroupsChanged() {}

    // Reads "combo-mode", "combo-mode-peak" and, with "use-channel-routing", the channel lists
    // of `object` (the owner's own object), then attaches every direct listener child in
    // child order. The derived class calls it from its initChilds.
    CError* initOwner(CObject* object);

    // Combines `count` values by a combo mode; false (and `resetValue`) for no values.
    static bool combineValues(const double* values, int32_t count, int32_t mode, double resetValue, double* out);
    // "sum", "max", "min", "avg" or "rms", case-sensitive; -1 for anything else.
    static int32_t parseComboMode(const CString& text);

    int32_t listenerCount() const { return m_listeners.count(); }
    CLevelMeterListener* listenerAt(int32_t i) const { return static_cast<CLevelMeterListener*>(m_listeners[i]); }
    CLevelMeterListener* firstListener() const { return m_listeners.isEmpty() ? nullptr : listenerAt(0); }

    int32_t comboMode() const { return m_comboMode; }
    int32_t comboModePeak() const { return m_comboModePeak; }
    // Record position a listener accepts (stored as band 0); -1 accepts every position.
    int32_t positionFilter() const { return m_positionFilter; }
    bool isLayoutChanged() const { return m_layoutChanged; }
    void setLayoutChanged(bool changed) { m_layoutChanged = changed; }

protected:
    int32_t m_positionFilter = -1;
    bool m_acceptOtherGroups = false;
    bool m_layoutChanged = true;
    int32_t m_comboMode = kSum;
    int32_t m_comboModePeak = kMax;

private:
    CPtrArray m_listeners;  // children of the owner's object, not owned here
};

}  // namespace qel
