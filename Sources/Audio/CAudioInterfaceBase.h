// The instance's interface base ("audio:interface-base"): the parameter protocol end plus
// visualisation listening and data, channel counts and sample rate from the wrapper's data
// provider, export slot names, activation broadcasts and host edit gestures. Commands: UI
// thread. Senders: any thread, the audio thread included, except sendSampleRate.
#pragma once

#include "Audio/CAudioVizCollector.h"
#include "Audio/CParamInterfaceBase.h"
#include "Core/COwnedUpdateListener.h"

namespace qel {

class CAudioInterfaceDataProvider;

class CAudioInterfaceBase : public CParamInterfaceBase {
public:
    CAudioInterfaceBase();
    ~CAudioInterfaceBase() override;

    CError* init() override;
    void uninit() override;
    static void registerHandlers(CClassInfo* info);

    // Set by the wrapper when processing starts; without one the answers are 1 internal
    // channel, 1 group, 1 input, 1 output, 0 side-chain channels and 44100 Hz.
    void setDataProvider(CAudioInterfaceDataProvider* provider) { m_provider = provider; }
    CAudioInterfaceDataProvider* dataProvider() const { return m_provider; }
    CAudioVizCollector* vizCollector() const { return m_vizCollector; }

    void beginParamEdit(CAudioParamEntry* entry, int32_t group, int32_t element) override;
    void endParamEdit(CAudioParamEntry* entry, int32_t group, int32_t element) override;

    // ---- Messages sent (client id, -1 = all) ------------------------------------------------
    void sendClearClient();
    void sendStartViz(int32_t clientId);
    void sendStopViz(int32_t clientId);
    void sendInternalChannelCount(int32_t clientId);
    void sendGroupCount(int32_t clientId);
    void sendIOChannelCounts(int32_t clientId);
    // Numbers the message under the message mutex, so that numbers follow queueing order:
    // not for the audio thread.
    void sendSampleRate(int32_t clientId);
    void sendExportSlotNames(int32_t clientId);

    // ---- Commands ---------------------------------------------------------------------------
    virtual CError* onListenViz();
    virtual CError* onUnlistenViz();
    virtual CError* onRequestVizData();
    virtual CError* onRequestExportSlotNames();
    virtual CError* onRequestInternalChannelCount();
    virtual CError* onRequestGroupCount();
    virtual CError* onRequestIOChannelCounts();
    virtual CError* onRequestSampleRate();
    virtual CError* onImportChannelLabels();

    // Tests and diagnostics.
    int vizListenerCount();

    class CExportSlotNameListener : public COwnedUpdateListener<CAudioInterfaceBase> {
    public:
        using COwnedUpdateListener::COwnedUpdateListener;
        ~CExportSlotNameListener() override { listen(nullptr); }
        void onUpdate(const CUpdateInfo*) override
        {
            if (m_owner) m_owner->sendExportSlotNames(-1);
        }
    };

private:
    struct CVizListenerRecord {
        int32_t slot = -1;
        CString name;  // export slots
        CAudioVizCollector::CVizEntry* entry = nullptr;  // own visualisation
    };
    // Reads a client id for the request handlers.
    CError* readClientId(int32_t* clientId);
    void announceRemoval(const CVizListenerRecord& record);

    CAudioInterfaceDataProvider* m_provider = nullptr;
    CAudioVizCollector* m_vizCollector = nullptr;
    CMap<int32_t, CVizListenerRecord> m_vizListeners;
    CExportSlotNameListener* m_exportSlotNameListener = nullptr;
    int32_t m_sampleRateCounter = 0;
};

}  // namespace qel
