// Container process: children per child definition, linked by its automatic chain, links,
// bypass and link states; a child's process exists only while a live link uses it and
// junction nodes are never made. Init on the creating thread, everything else on the
// audio thread.
#pragma once

#include "Audio/CAudioProcessBase.h"
#include "Audio/CAudioProcessBuilder.h"
#include "Core/CMap.h"

namespace qel {

class CAudioProcessBypassState;
class CAudioProcessBypassStateDef;
class CAudioProcessLinkState;
class CAudioProcessLinkStateDef;

class CAudioProcess : public CAudioProcessBase {
public:
    struct CChild;
    // A link as counted from the definitions. It is live once wired, which needs both ends'
    // processes: a process still being made, or one that failed, keeps it waiting.
    struct CLinkEntry {
        CChild* source;      // null: the container's input
        int32_t sourcePort;  // group selector from a child; input port of the container
        int32_t destPort;
        int32_t count;
        int32_t prevCount;
        bool isLive;
    };
    using CLinkList = CArray<CLinkEntry, 2>;

    struct CChild : CCheckedObject {
        CString fullName;  // the child process keeps a pointer to it as its name
        bool isNode = false;
        CAudioProcessDefBase* def = nullptr;
        CAudioProcessBase* process = nullptr;  // owned
        CLinkList inputLinks;
        int32_t orderIndex = 0;
        int32_t useCount = 0;  // live links that end or start here
        CAudioProcessBuilder::CProcessRequest* request = nullptr;
        bool isBypassed = false;
        bool isWanted = false;  // a counted link needs it
        bool isCreationFailed = false;  // not tried again until it is no longer wanted
        bool isPlaced = false;
        bool isVisiting = false;
    };

    CAudioProcess();
    // Destroys every child entry with its process (not disconnected first) and the records.
    ~CAudioProcess() override;

    CError* init() override;
    void reset() override;
    // Refreshes the states and rebuilds the links when one changed or a process arrived.
    void update() override;
    void process() override;
    void unlinkAll() override;
    void releasePoolBlocks() override;

    CError* addProcess(CAudioProcessDefBase* definition, const CString& shortName);
    void addBypassState(const CAudioProcessBypassStateDef* declaration);
    void addLinkState(const CAudioProcessLinkStateDef* declaration);
    // Recounts every link and applies the differences: links that stay are not touched,
    // children that stay in use keep their process.
    void rebuildLinks();

    CChild* findChildEntry(const CString& shortName) const
    {
        auto* node = childByName.find(shortName);
        return node ? node->value : nullptr;
    }

    CLinkList outputLinks;  // the links that arrive at the container's own output
    CMap<CString, CChild*> childByName;  // owns the entries
    CArray<CChild*, 8> children;  // in the order they were added
    CArray<CAudioProcessLinkState*, 2> linkStates;  // owned
    CArray<CAudioProcessBypassState*, 4> bypassStates;  // owned
    CMap<int32_t, CAudioProcessBypassState*> bypassStateById;  // a later id replaces
    bool linksDirty = true;
    int32_t outputUseCount = 0;  // live links into the container's own output
    CArray<CAudioProcessBase*, 8> runOrder;  // not owning

private:
    bool isStateOn(int32_t bypassStateId) const;
    bool isActiveStateId(int32_t stateId) const;
    void countLinks();
    void addLink(CLinkList& list, CChild* source, int32_t sourcePort, int32_t destPort);
    void linkThroughNode(CChild* node, CChild* target, int32_t destPort);
    void dropUnfedChildren();
    void applyAdditions(CChild* dest, CLinkList& list);
    void applyRemovals(CChild* dest, CLinkList& list);
    bool ensureProcess(CChild* child);
    void releaseChild(CChild* child);
    void collectDeliveries();
    void computeRunOrder();
    void report(CError* error);

    CArray<CChild*, 8> m_byName;  // children in the order of their short names
    CArray<CChild*, 8> m_chain;   // scratch of the automatic chain
    bool m_sequenceError = false;
};

}  // namespace qel
