// The editor's visualisation exchange ("ui:viz-exchange"): each timer tick asks the audio side
// for new records with the frame rate it achieves, hands each record to its name's listeners
// (holding back those stamped ahead of the reply's time), tells listeners whose data stopped,
// and keeps the export slot names. User-interface thread only.
#pragma once

#include "Audio/CAudioInterfaceVizProcessor.h"
#include "Core/CMap.h"
#include "Core/CObject.h"
#include "Core/CTarget.h"

namespace qel {

class CAudioInterfaceClient;
class CAudioVizData;
class CVizListener;

class CVizExchange : public CObject, public CAudioInterfaceVizProcessor {
public:
    using CObject::operator new;
    using CObject::operator delete;

    static constexpr double kMaxRate = 144.0;

    CVizExchange();
    ~CVizExchange() override;

    CError* init() override;
    void uninit() override;
    static void registerHandlers(CClassInfo* info);

    CError* attrFps(CAttrValue& value);
    CError* onTimer();
    // One tick at `now` (system clock ticks): idle counting, the rate estimate and the
    // request. The timer's handler passes the current clock.
    void tick(uint64_t now);

    // A listener of one visualisation: slot -1 for this instance's own data, 0..47 for an
    // export slot; group and channel -1 accept any. A listener already registered under the
    // name keeps its first registration.
    void addListener(CVizListener* listener, const CString& name, int32_t slot, int32_t group, int32_t channel);
    void removeListener(CVizListener* listener, const CString& name);

    // ---- Visualisation commands (through the interface client) -------------------------------
    void onStartViz() override { m_active = true; }
    void onStopViz() override { m_active = false; }
    void onClearClient() override;
    CError* onVizData(CInputStream& stream) override;
    CError* onExportSlotNames(CInputStream& stream) override;

    // Data stops counting as missing while the exchange is paused.
    bool isVizActive() const { return m_active && !m_paused; }
    // While no window of the editor can be seen: no ticks' work and no requests after one
    // that asks for the slowest rate (the audio side keeps what it gathers, within its
    // bounds; every analyser keeps measuring), and no listener is told its data stopped.
    // Resuming restarts the rate clock, so the hidden time does not lower the rate asked
    // for; the caller fetches at once with `requestNow` so that listeners are fed before
    // their own timers look.
    void setPaused(bool paused);
    bool isPaused() const { return m_paused; }
    // One request now, at the rate estimated so far.
    void requestNow();
    // Requests sent so far.
    int64_t requestCount() const { return m_requests; }
    // The empty string for a slot without a name.
    CString getExportSlotName(int32_t slot) const;
    double configuredRate() const { return m_fps; }
    double rateEstimate() const { return m_estimate; }
    int32_t inactiveLimit() const { return m_inactiveLimit; }
    int heldBackCount() const;
    CObject* timer() const { return m_timer; }
    uint64_t lastTick() const { return m_lastTick; }

private:
    struct CListenerEntry {
        int32_t id = -1;
        int32_t slot = -1;
        int32_t group = -1;
        int32_t channel = -1;
        int32_t idleTicks = 0;
        bool toldInactive = true;
    };
    using CEntryMap = CMap<CVizListener*, CListenerEntry>;
    // Records held back for one time stamp, in arrival order.
    struct CHeld;
    struct CHeldList {
        CHeld* first = nullptr;
        CHeld* last = nullptr;
    };
    struct CTimeOrder {
        static int compare(double a, double b) { return (a > b) - (a < b); }
        static bool less(double a, double b) { return a < b; }
    };
    using CHeldMap = CMap<double, CHeldList, CTimeOrder>;

    CListenerEntry* findEntry(const CString& name, CVizListener* listener);
    // Hands the record to every listener of the name whose filters it passes. A listener may
    // add or remove listeners from its call: each is looked up again before it is called.
    void dispatchVizData(const CString& name, const CAudioVizData& record);
    void holdBack(const CString& name, CAudioVizData* record);
    void releaseDue(double referenceTime);
    void dropHeldBack();
    static void freeHeldList(CHeldList& list);

    bool m_active = false;
    bool m_paused = false;
    int64_t m_requests = 0;
    CTarget<CAudioInterfaceClient*> m_client;
    double m_fps = 1.0;
    double m_interval1 = 1.0;
    double m_interval2 = 1.0;
    double m_estimate = 1.0;
    uint64_t m_lastTick = 0;
    CObject* m_timer = nullptr;
    CMap<int32_t, CString> m_slotNames;
    CMap<CString, CEntryMap> m_listeners;
    int32_t m_inactiveLimit = 1;
    CHeldMap m_heldBack;
    // Reference time of the last reply; a smaller one means the audio time line restarted.
    double m_lastReference = 0.0;
    bool m_hasReference = false;
};

}  // namespace qel
