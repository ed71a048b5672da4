// The editor's interface client ("audio:interface-client"): the parameter protocol end plus the
// audio side's channel counts, group count, sample rate and group names, visualisation
// listening for the exchange, and the "import-channel-labels" event turned into the command.
// User-interface thread only.
#pragma once

#include "Audio/CAudioParamInfo.h"
#include "Audio/CAudioParamStorage.h"
#include "Audio/CParamInterfaceClient.h"
#include "Audio/CParamInterfaceParamListener.h"

namespace qel {

class CAudioInterfaceVizProcessor;

class CAudioInterfaceClient : public CParamInterfaceClient {
public:
    CAudioInterfaceClient();
    ~CAudioInterfaceClient() override;

    CError* init() override;
    void uninit() override;
    static void registerHandlers(CClassInfo* info);

    // ---- Requests (answers arrive at the connector's next poll) -------------------------------
    void requestInternalChannelCount();
    void requestGroupCount();
    void requestIOChannelCounts();
    void requestSampleRate();
    void requestVizData(double frameRate);
    void requestExportSlotNames();
    // Slot -1: this instance's own visualisation of that name; 0..47: the one another instance
    // exports in that slot. Returns the listener id.
    int32_t listenViz(int32_t slot, const CString& name);
    void unlistenViz(int32_t listenerId);
    // The visualisation exchange; the visualisation commands are dropped while there is none.
    void setVizProcessor(CAudioInterfaceVizProcessor* processor) { m_vizProcessor = processor; }
    CAudioInterfaceVizProcessor* vizProcessor() const { return m_vizProcessor; }

    // The display name of a channel group: from the group-names parameter, or the group's
    // number counted from 1 while the parameter has no description.
    CString getGroupName(int32_t group) const;

    int32_t internalChannelCount() const { return m_internalChannels; }
    int32_t groupCount() const { return m_groupCount; }
    int32_t inputChannelCount() const { return m_inputChannels; }
    int32_t outputChannelCount() const { return m_outputChannels; }
    int32_t sidechainChannelCount() const { return m_sidechainChannels; }
    double sampleRate() const { return m_sampleRate; }
    int vizListenerCount() const { return m_vizListeners.count(); }

    // ---- Incoming commands and the user-interface event -----------------------------------------
    virtual CError* onClearClient();
    virtual CError* onStartViz();
    virtual CError* onStopViz();
    virtual CError* onUpdateInternalChannelCount();
    virtual CError* onUpdateGroupCount();
    virtual CError* onUpdateIOChannelCounts();
    virtual CError* onUpdateSampleRate();
    virtual CError* onVizData();
    virtual CError* onExportSlotNames();
    virtual CError* importChannelLabels();

    class CGroupNamesParamListener : public CParamInterfaceParamListener {
    public:
        explicit CGroupNamesParamListener(CAudioInterfaceClient* owner) : m_owner(owner) {}
        CError* onParamInfo(CInputStream& stream) override;
        void onParamData(const CAudioParamChange& change) override;

    private:
        CAudioInterfaceClient* m_owner;
    };

private:
    struct CVizListenerRecord {
        int32_t slot = -1;
        CString name;
    };
    void sendClientRequest(const char* command);
    // Reads an int32 into `field` and raises the event of the command's name.
    CError* updateCount(int32_t* field, const char* event);

    int32_t m_vizCounter = 0;
    CMap<int32_t, CVizListenerRecord> m_vizListeners;
    CAudioInterfaceVizProcessor* m_vizProcessor = nullptr;
    int32_t m_internalChannels = 2;
    int32_t m_groupCount = 2;
    int32_t m_inputChannels = 2;
    int32_t m_outputChannels = 2;
    int32_t m_sidechainChannels = 0;
    double m_sampleRate = 44100.0;
    int32_t m_lastSampleRateNumber = 0;
    COwnedPtr<CAudioParamInfo> m_groupNamesInfo;
    CAudioParamStorage m_groupNames;
    CGroupNamesParamListener m_groupNamesListener;
};

}  // namespace qel
