/*
 * Owns one instance's lazily made buffer pools, a recycled chain of operation contexts and the
 * workspaces stored by key, and frees all three on destruction. A popped context belongs to the
 * caller until it is pushed back, so one that never returns is not freed here.
 */
#include "Audio/CBlockBufferPoolSet.h"

#include "Audio/CDCDAWContextWorkspace.h"
#include "Audio/CDCDAWOpContext.h"

namespace qel {

CBlockBufferPoolSet::~CBlockBufferPoolSet()
{
    m_workspaces.clear();
    while (CDCDAWOpContext* c = m_freeContexts) {
        // The link is read before the delete because it lives inside the context.
        m_freeContexts = c->nextFree;
        delete c;
    }
    for (int32_t i = m_rows.count() - 1; i >= 0; --i) CBlockBufferPool::destroy(m_rows[i]);
}

CBlockBufferPool* CBlockBufferPoolSet::getPool(int32_t n)
{
    if (n < 0) return nullptr;
    if (n >= m_rows.count()) {
        m_rows.resize(n + 1);  // new rows are zeroed: null until asked for
        if (m_rows.count() <= n) return nullptr;
    }
    if (!m_rows[n]) m_rows[n] = CBlockBufferPool::create();
    return m_rows[n];
}

CDCDAWOpContext* CBlockBufferPoolSet::popOpContext()
{
    CDCDAWOpContext* c = m_freeContexts;
    if (c) {
        m_freeContexts = c->nextFree;
        c->nextFree = nullptr;
    }
    return c;
}

void CBlockBufferPoolSet::pushOpContext(CDCDAWOpContext* context)
{
    if (!context) return;
    context->nextFree = m_freeContexts;
    m_freeContexts = context;
}

CDCDAWContextWorkspace* CBlockBufferPoolSet::findWorkspace(int32_t key) const
{
    auto* node = m_workspaces.find(key);
    return node ? node->value.get() : nullptr;
}

void CBlockBufferPoolSet::setWorkspace(int32_t key, CDCDAWContextWorkspace* workspace)
{
    auto* node = m_workspaces.findOrInsert(key);
    // The set has already taken the workspace over, so a failed insert must delete it or it would
    // leak.
    if (!node) {
        delete workspace;
        return;
    }
    node->value.reset(workspace);
}

}  // namespace qel
