// Stacked process: copies of one definition in a grid of channel groups x stages in series
// ("stack-param") x columns (per channel index with "is-channel-stack"); it feeds the first
// stage and the last stage's copies are its output children. Made where graph construction
// runs, everything else on the audio thread; new stages come whole once their copies exist.
#pragma once

#include "Audio/CAudioChannel.h"
#include "Audio/CAudioProcessBase.h"
#include "Audio/CAudioProcessBuilder.h"

namespace qel {

class CAudioProcessStack : public CAudioProcessBase {
public:
    static constexpr int32_t kMaxIndices = 16;
    // Far above any stack parameter's range; a damaged value cannot make copies without end.
    static constexpr int32_t kMaxStages = 256;

    struct CPortRecord : CCheckedObject {
        int32_t portId = 0;
        CAudioProcessPort* port = nullptr;
        int32_t channelIndices[kMaxIndices] = {};  // in the order they were added
        int32_t channelIndexCount = 0;
        bool isSeen = false;
    };
    struct CCell : CCheckedObject {
        CArray<CAudioProcessLink*, 8> links;  // first stage: one per port record (null without channels)
        CAudioProcessBase* process = nullptr;  // owned
        CAudioProcessBuilder::CProcessRequest* request = nullptr;
        int32_t stage = 0;  // of a prepared cell
    };
    struct CStage : CCheckedObject {
        CArray<CCell*, 8> cells;  // one per column
    };
    struct CGroup : CCheckedObject {
        int32_t group = 0;
        CArray<CPortRecord*, 8> ports;
        int32_t columnOfIndex[kMaxIndices] = {};
        int32_t channelCount = 0;
        int32_t indexUseCount[kMaxIndices] = {};
        int32_t indexOfColumn[kMaxIndices] = {};
        int32_t columnCount = 0;
        CArray<CStage*, 8> stages;
        // Copies made ahead for stages the group does not have yet (while the builder
        // defers): the stages grow only once all they need is there.
        CArray<CCell*, 8> prepared;
    };
    struct CForward {
        CAudioProcessLink* link;
        CAudioChannel** channel;  // one of the stack's port channel pointers
    };

    CAudioProcessStack();
    // Destroys every group with its stages, cells and copies.
    ~CAudioProcessStack() override;

    CError* init() override;
    void reset() override;
    void update() override;
    void process() override;
    void unlinkAll() override;
    void releasePoolBlocks() override;

    // The number of stages the parameter asks of a group: one without a parameter.
    int32_t wantedStages(const CGroup* group) const;

    const CAudioParamStorage* stackValues = nullptr;
    int32_t stackChangedMask = 0;
    CArray<CGroup*, 8> groups;  // owned
    CArray<CAudioProcessBase*, 8> children;  // null-terminated; run order
    CArray<CForward, 4> forwards;  // terminated by a null link

private:
    void syncGroups();
    void syncPorts(CGroup* group);
    void syncStages(CGroup* group);
    bool prepareStages(CGroup* group, int32_t from, int32_t to);
    CCell* takePrepared(CGroup* group, int32_t stage);
    void addChannel(CGroup* group, int32_t index);
    void removeChannel(CGroup* group, int32_t index);
    void createStageProcess(CGroup* group, int32_t stage, CCell* cell);
    int32_t stageInputLinks(const CGroup* group, int32_t stage) const;
    void destroyCell(CCell* cell);
    void destroyGroup(CGroup* group);
    void dropFirstStageLink(CCell* cell, int32_t slot, int32_t portId);
    void installCell(CGroup* group, int32_t stage, int32_t column);
    bool collectDeliveries();
    void rebuildChildren();
    void rebuildForwards();

    bool m_isWaitingForStages = false;
};

}  // namespace qel
