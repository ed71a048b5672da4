// A window's layout context: the store of value nodes that holds every position and size of
// its views (constants and postfix expressions, kept consistent by propagation), and the
// four lists of areas waiting for layout, post-layout, redraw and area-update work. Created
// and destroyed by the window's root area; user-interface thread only, no locks.
#pragma once

#include "Core/CArray.h"
#include "Core/CCheckedObject.h"
#include "UI/CValueNode.h"
#include "UI/CViewAreaList.h"

namespace qel {

class CViewArea;

class CViewLayoutQueues : public CCheckedObject {
public:
    enum List : int32_t { kLayoutList = 0, kPostLayoutList = 1, kRedrawList = 2, kAreaUpdateList = 3, kListCount = 4 };
    static constexpr int32_t kPageNodes = 2048;

    CViewLayoutQueues();
    ~CViewLayoutQueues() override;
    CViewLayoutQueues(const CViewLayoutQueues&) = delete;
    CViewLayoutQueues& operator=(const CViewLayoutQueues&) = delete;

    // --- Nodes ---------------------------------------------------------------------------
    // A fresh constant 0 owned by `owner`; the value's address stays valid until the
    // context is destroyed. -1 (and no address) only when memory ran out.
    int32_t allocNode(CViewArea* owner, double** value);
    // Nodes that refer to it keep their last values as constants; the id is handed out next.
    void freeNode(int32_t id);
    // Installs a copy of `e` and evaluates it; an expression equal to the current one
    // changes nothing.
    void setExpression(int32_t id, const CViewExpr& e);
    void setConstant(int32_t id, double value);
    // The node keeps its value as a constant; nothing is re-evaluated or queued.
    void clearExpression(int32_t id);
    // Index of the first entry within a relative 0.0001 of `value`, added when none is.
    int32_t internConstant(double value);
    // Entries no expression uses any more become free for later constants. Runs only where
    // no caller holds an index it has not installed yet: at the start of an outermost drain,
    // once enough constants were added since the last sweep.
    void reclaimConstants();

    double getValue(int32_t id) const { return node(id).value; }
    const CValueNode* findNode(int32_t id) const { return isNodeId(id) ? &node(id) : nullptr; }
    int32_t getNodeCapacity() const { return m_nodeCapacity; }
    // Size of the table, free entries included.
    int32_t getConstantCount() const { return m_constants.count(); }
    double getConstant(int32_t index) const { return m_constants[index]; }
    static constexpr int32_t kReclaimStep = 128;

    // --- Pending lists -------------------------------------------------------------------
    // An area is listed at most once per list. Layout and post-layout requests for an area
    // that waits in a drain batch of that kind are dropped: the running drain covers them.
    void queueLayout(CViewArea* area);
    void queuePostLayout(CViewArea* area);
    void queueRedraw(CViewArea* area);
    void queueAreaUpdate(CViewArea* area);
    // From the pending lists (batches being drained are left to the area's own references).
    void removeArea(CViewArea* area);

    bool hasPending(List list) const { return m_lists[list] && !m_lists[list]->isEmpty(); }
    bool isQueued(const CViewArea* area, List list) const;
    // Detaches a pending list: later requests start a new one. The caller owns the result
    // (null when nothing waits) and hands it back with `releaseList`.
    CViewAreaList* takeList(List list);
    static void releaseList(CViewAreaList* list) { delete list; }

private:
    friend class CViewArea;

    struct Frame {
        int32_t id;
        int32_t next;
        int32_t level;
    };
    // A recent `internConstant` answer for exactly these bits. It stays right while no entry
    // is freed or reused: entries added later come after it.
    struct InternHit {
        uint64_t bits;
        int32_t index;
        bool used;
    };
    static constexpr int32_t kInternHits = 16;

    bool isNodeId(int32_t id) const { return id >= 0 && id < m_nodeCapacity; }
    CValueNode& node(int32_t id) { return m_pages[id >> 11][id & 2047]; }
    const CValueNode& node(int32_t id) const { return m_pages[id >> 11][id & 2047]; }
    bool addPage();
    // From code `first` of the program on.
    void link(int32_t id, int32_t first = 0);
    void unlink(int32_t id, int32_t except);
    // Runs a program; false when it does not leave exactly one value. With `kLink` it also
    // does the work of `link` for node `self` in the same walk.
    template <bool kLink>
    bool execute(const CViewExpr& e, int32_t self, double* result);
    // Re-evaluates the dependents of a node whose value was just stored, depth first.
    void propagate(int32_t id, int32_t level);
    void queue(List list, CViewArea* area);
    void forgetInternHits();

    CArray<double, 8> m_constants;
    CArray<int32_t, 8> m_constantUses;  // expressions using each entry; -1 for a free entry
    CArray<int32_t, 8> m_freeConstants;
    int32_t m_addedSinceSweep = 0;
    InternHit m_internHits[kInternHits] = {};
    int32_t m_freeHead = -1;
    CViewAreaList* m_lists[kListCount] = {};
    int32_t m_nodeCapacity = 0;
    int32_t m_pageCount = 0;
    CArray<CValueNode*, 8> m_pages;
    CArray<double, 256> m_stack;
    CArray<Frame, 64> m_frames;
    // The programs of the inline row being built: kept between passes, so that long rows
    // build without allocating. Only `CViewArea::buildRow` uses them, and it calls out to
    // nothing that could build another row meanwhile.
    CViewExpr m_rowScratch[4];
    int32_t m_drainDepth = 0;  // nested and re-entrant drains running
};

}  // namespace qel
