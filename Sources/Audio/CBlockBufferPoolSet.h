// An instance's block-buffer pool rows (row 0 feeds the graph), the filter code's free list
// of operation contexts and its workspaces by key. Created and destroyed by the plug-in
// shell; used on the instance's audio thread (the filter designers may own a set of their
// own on the user-interface thread).
#pragma once

#include "Audio/CBlockBufferPool.h"
#include "Audio/CDCDAWContextWorkspace.h"
#include "Core/CArray.h"
#include "Core/CCheckedObject.h"
#include "Core/CMap.h"

namespace qel {

class CDCDAWOpContext;

class CBlockBufferPoolSet : public CCheckedObject {
public:
    CBlockBufferPoolSet() = default;
    // Workspaces, operation contexts, then every row from the last to the first with the
    // buffers on its lists.
    ~CBlockBufferPoolSet() override;
    CBlockBufferPoolSet(const CBlockBufferPoolSet&) = delete;
    CBlockBufferPoolSet& operator=(const CBlockBufferPoolSet&) = delete;

    // Row n, made with empty lists on its first request; rows between the old count and n
    // stay null until asked for. Null when out of memory or n is negative.
    CBlockBufferPool* getPool(int32_t n);
    int32_t rowCount() const { return m_rows.count(); }
    CBlockBufferPool* rowAt(int32_t n) const { return n >= 0 && n < m_rows.count() ? m_rows[n] : nullptr; }

    // A kept operation context, or null when the list is empty (the caller makes one).
    CDCDAWOpContext* popOpContext();
    // Takes the context over until the set is destroyed.
    void pushOpContext(CDCDAWOpContext* context);

    CDCDAWContextWorkspace* findWorkspace(int32_t key) const;
    // Takes the workspace over; one already stored under the key is destroyed.
    void setWorkspace(int32_t key, CDCDAWContextWorkspace* workspace);

private:
    CArray<CBlockBufferPool*, 8> m_rows;
    CDCDAWOpContext* m_freeContexts = nullptr;
    CMap<int32_t, COwnedPtr<CDCDAWContextWorkspace>> m_workspaces;
};

}  // namespace qel
