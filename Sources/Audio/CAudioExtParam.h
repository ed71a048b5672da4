// A host-visible parameter ("audio:ext-param"): one (group, element) value of an entry mapped
// to the host's normalised range by the parameter's first converter, with its texts and
// default; it keeps the host told of changes made elsewhere. Any thread; `setNormalized`
// with realtime set is the audio thread's non-blocking path.
#pragma once

#include <atomic>

#include "Core/CObject.h"
#include "Core/CUpdateListener.h"

namespace qel {

class CAudioExtParamHostBridge;
class CAudioParamCollector;
class CAudioParamEntry;
class CAudioParamLock;

class CAudioExtParam : public CObject, public CUpdateListener {
public:
    using CObject::operator new;
    using CObject::operator delete;

    static constexpr int kMaxNameLength = 7;
    // Longer whole-step ranges are offered to hosts as continuous values.
    static constexpr double kMaxListSteps = 1024.0;

    CAudioExtParam() = default;
    ~CAudioExtParam() override;

    CError* init() override;
    void uninit() override;
    static void registerHandlers(CClassInfo* info) { CObject::registerHandlers(info); }

    // The host sets the value (clamped into 0..1). With realtime set (timed events on the
    // audio thread) nothing waits: when the entry is busy, the value is kept and applied by
    // `applyPending` at the next block or by the next call.
    void setNormalized(double x, bool realtime = false);
    // Audio thread: applies a value that an earlier real-time call had to keep back.
    void applyPending();
    bool hasPending() const { return m_pending.load(std::memory_order_acquire); }
    // The host's value as this parameter holds it: clamped into 0..1 and, on a list, the
    // nearest entry's own value, so that a value between entries reads back as the entry.
    double snap(double x) const;
    // Steps between the ends of a list's range (entries - 1); 0 for a continuous value. Not
    // on the audio thread (it locks the entry); `snap` uses what it found.
    int32_t stepCount();
    double getDefaultNormalized();
    CString getUnits();
    CString normalizedToText(double x);
    double textToNormalized(const CString& text);
    void onParamUpdate(const CUpdateInfo* update);
    void onUpdate(const CUpdateInfo* update) override { onParamUpdate(update); }

    // Set once by the plug-in shell while it initialises the instance.
    void setHost(CAudioExtParamHostBridge* bridge, int32_t index)
    {
        m_hostBridge = bridge;
        m_hostIndex = index;
    }
    int32_t group() const { return m_group; }
    int32_t element() const { return m_element; }
    const CString& extName() const { return m_extName; }
    CAudioParamCollector* collector() const { return m_collector; }
    CAudioParamEntry* entry() const { return m_entry; }
    int32_t hostIndex() const { return m_hostIndex; }
    CAudioExtParamHostBridge* hostBridge() const { return m_hostBridge; }
    double normalized() const { return m_normalized.load(std::memory_order_relaxed); }

private:
    // With the entry locked.
    double boundValue() const;
    double templateDefault() const;
    void refresh();
    void updateSteps();
    void applyLocked(double clamped, CAudioParamLock* lock);

    int32_t m_group = 0;
    int32_t m_element = 0;
    CString m_extName;
    CAudioParamCollector* m_collector = nullptr;
    CAudioParamEntry* m_entry = nullptr;
    int32_t m_hostIndex = 0;
    CAudioExtParamHostBridge* m_hostBridge = nullptr;
    std::atomic<double> m_normalized{0.0};
    // A real-time value that found the entry busy.
    std::atomic<double> m_pendingValue{0.0};
    std::atomic<bool> m_pending{false};
    // The declaration's list steps, found with the entry locked once it is bound.
    std::atomic<int32_t> m_steps{0};
};

}  // namespace qel
