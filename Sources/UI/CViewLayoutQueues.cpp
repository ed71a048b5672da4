#include "UI/CViewLayoutQueues.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>

#include "Core/CConsole.h"
#include "UI/CViewArea.h"
#include "UI/CViewNumbers.h"

namespace qel {

namespace {

using CN = CViewNumbers;

// Pages are aligned to the nodes' cache lines; the pool's block sits just before.
CValueNode* allocPage(uint64_t bytes)
{
    void* raw = CMemPool::alloc(bytes + 64 + sizeof(void*));
    if (!raw) return nullptr;
    const uintptr_t aligned = (reinterpret_cast<uintptr_t>(raw) + sizeof(void*) + 63) & ~uintptr_t(63);
    reinterpret_cast<void**>(aligned)[-1] = raw;
    return reinterpret_cast<CValueNode*>(aligned);
}

void freePage(CValueNode* page)
{
    CMemPool::free(reinterpret_cast<void**>(page)[-1]);
}

// Views are released last child first, and a node is listed at most once: searching from
// the end finds what a teardown removes at once, even in the long lists of the scale nodes.
template <typename T, int K>
int32_t lastIndexOf(const CArray<T, K>& list, T value)
{
    for (int32_t i = list.count() - 1; i >= 0; --i)
        if (list[i] == value) return i;
    return -1;
}

}  // namespace

CViewLayoutQueues::CViewLayoutQueues() = default;

CViewLayoutQueues::~CViewLayoutQueues()
{
    for (int32_t p = m_pageCount - 1; p >= 0; --p) {
        CValueNode* page = m_pages[p];
        for (int32_t i = 0; i < kPageNodes; ++i) page[i].~CValueNode();
        freePage(page);
    }
    for (CViewAreaList*& list : m_lists) {
        if (!list) continue;
        // Areas outlive their root only by mistake; whatever still points here forgets it.
        for (int32_t s = 0; s < list->slotCount(); ++s)
            if (CViewArea* a = list->at(s)) {
                for (int32_t k = 0; k < kListCount; ++k)
                    if (a->m_pending[k] == list) a->m_pending[k] = nullptr;
            }
        delete list;
        list = nullptr;
    }
}

// --- Nodes -----------------------------------------------------------------------------

bool CViewLayoutQueues::addPage()
{
    if (m_nodeCapacity > INT32_MAX - kPageNodes) return false;
    CValueNode* page = allocPage(uint64_t(kPageNodes) * sizeof(CValueNode));
    if (!page) return false;
    m_pages.append(page);
    if (m_pages.count() != m_pageCount + 1) {
        freePage(page);
        return false;
    }
    const int32_t base = m_nodeCapacity;
    for (int32_t i = 0; i < kPageNodes; ++i) {
        new (&page[i]) CValueNode();
        page[i].nextFree = i + 1 < kPageNodes ? base + i + 1 : m_freeHead;
    }
    ++m_pageCount;
    m_nodeCapacity += kPageNodes;
    m_freeHead = base;
    return true;
}

int32_t CViewLayoutQueues::allocNode(CViewArea* owner, double** value)
{
    if (m_freeHead < 0 && !addPage()) {
        if (value) *value = nullptr;
        return -1;
    }
    const int32_t id = m_freeHead;
    CValueNode& n = node(id);
    m_freeHead = n.nextFree;
    n.nextFree = -1;
    n.value = 0.0;
    n.owner = owner;
    if (value) *value = &n.value;
    return id;
}

void CViewLayoutQueues::freeNode(int32_t id)
{
    if (!isNodeId(id)) return;
    CValueNode& n = node(id);
    // Dependents become constants. The list is dropped as a whole, so each of them leaves
    // only the other nodes it referred to.
    CNodeIdList dependents;
    dependents.assign(n.dependents);
    for (int32_t d : dependents) {
        unlink(d, id);
        node(d).expression.clear();
    }
    unlink(id, -1);
    n.expression.~CViewExpr();
    new (&n.expression) CViewExpr();
    n.dependents.~CNodeIdList();
    new (&n.dependents) CNodeIdList();
    n.value = 0.0;
    n.owner = nullptr;
    n.onPath = false;
    n.nextFree = m_freeHead;
    m_freeHead = id;
}

// Enters `id` in the dependents of every node its expression refers to. The node is in no
// list when this runs, so a repeated reference shows as the list already ending with it.
// Calls `onRef` (node id) and `onConst` (constants index) for each operand of a program.
template <typename OnRef, typename OnConst>
static void forEachOperand(const CViewExpr& e, OnRef onRef, OnConst onConst, int32_t first = 0)
{
    const int32_t* code = e.data();
    const int32_t n = e.count();
    for (int32_t i = first; i + 1 < n; ++i) {
        if (code[i] == OP_REF)
            onRef(code[++i]);
        else if (code[i] == OP_CONST)
            onConst(code[++i]);
    }
}

void CViewLayoutQueues::link(int32_t id, int32_t first)
{
    int32_t* uses = m_constantUses.data();
    const uint32_t constantCount = uint32_t(m_constantUses.count());
    forEachOperand(
        node(id).expression,
        [&](int32_t ref) {
            if (!isNodeId(ref)) return;
            CNodeIdList& deps = node(ref).dependents;
            const int32_t count = deps.count();
            if (count == 0 || deps.data()[count - 1] != id) deps.append(id);
        },
        [&](int32_t k) {
            if (uint32_t(k) < constantCount && uses[k] >= 0) ++uses[k];
        },
        first);
}

void CViewLayoutQueues::unlink(int32_t id, int32_t except)
{
    int32_t* uses = m_constantUses.data();
    const uint32_t constantCount = uint32_t(m_constantUses.count());
    forEachOperand(
        node(id).expression,
        [&](int32_t ref) {
            if (ref == except || !isNodeId(ref)) return;
            CNodeIdList& deps = node(ref).dependents;
            deps.removeAt(lastIndexOf(deps, id));
        },
        [&](int32_t k) {
            if (uint32_t(k) < constantCount && uses[k] > 0) --uses[k];
        });
}

void CViewLayoutQueues::setExpression(int32_t id, const CViewExpr& e)
{
    if (!isNodeId(id)) return;
    CValueNode& n = node(id);
    const int32_t count = e.count();
    if (count > 0 && n.expression.count() == count &&
        std::memcmp(n.expression.data(), e.data(), sizeof(int32_t) * count) == 0)
        return;
    // Most installs replace a constant: nothing to leave.
    if (!n.expression.isEmpty()) unlink(id, -1);
    n.expression.assign(e);
    if (n.expression.isEmpty()) return;
    // Linked while it runs: one walk over the program.
    double v;
    if (!execute<true>(n.expression, id, &v) || !CN::differs(n.value, v)) return;
    n.value = v;
    propagate(id, 1);
}

void CViewLayoutQueues::setConstant(int32_t id, double value)
{
    if (!isNodeId(id)) return;
    CValueNode& n = node(id);
    unlink(id, -1);
    n.expression.clear();
    if (!CN::differs(n.value, value)) return;
    n.value = value;
    propagate(id, 0);
}

void CViewLayoutQueues::clearExpression(int32_t id)
{
    if (!isNodeId(id)) return;
    unlink(id, -1);
    node(id).expression.clear();
}

int32_t CViewLayoutQueues::internConstant(double value)
{
    // Passes intern the same few values (counts, zero) over and over: the scan below
    // walks the whole table.
    uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    InternHit& hit = m_internHits[(bits ^ (bits >> 29) ^ (bits >> 47)) % kInternHits];
    if (hit.used && hit.bits == bits) return hit.index;

    const int32_t n = m_constants.count();
    const bool nan = std::isnan(value);
    for (int32_t i = 0; i < n; ++i) {
        if (m_constantUses[i] < 0) continue;
        const double a = m_constants[i];
        if (nan ? std::isnan(a) : std::fabs(a - value) <= (std::fabs(a) + std::fabs(value)) * 0.0001) {
            hit = InternHit{bits, i, true};
            return i;
        }
    }
    ++m_addedSinceSweep;
    if (!m_freeConstants.isEmpty()) {
        const int32_t i = m_freeConstants.last();
        m_freeConstants.resize(m_freeConstants.count() - 1);
        m_constants[i] = value;
        m_constantUses[i] = 0;
        // A reused entry may come before a remembered one that it now matches first.
        forgetInternHits();
        return i;
    }
    m_constants.append(value);
    m_constantUses.append(0);
    if (m_constants.count() != n + 1 || m_constantUses.count() != n + 1) {
        m_constants.resize(n);
        m_constantUses.resize(n);
        return 0;
    }
    hit = InternHit{bits, n, true};
    return n;
}

void CViewLayoutQueues::forgetInternHits()
{
    for (InternHit& hit : m_internHits) hit.used = false;
}

void CViewLayoutQueues::reclaimConstants()
{
    forgetInternHits();
    m_addedSinceSweep = 0;
    for (int32_t i = 0; i < m_constants.count(); ++i) {
        if (m_constantUses[i] != 0) continue;
        m_constantUses[i] = -1;
        m_freeConstants.append(i);
    }
}

// --- Evaluation ------------------------------------------------------------------------

// With `kLink`, also enters `self` as a dependent of what the program refers to, as `link`
// does: a program that fails is still linked in full.
template <bool kLink>
bool CViewLayoutQueues::execute(const CViewExpr& e, int32_t self, double* result)
{
    // Operands from `next` on are linked before the failure is reported.
    auto fail = [&]([[maybe_unused]] int32_t next) {
        if constexpr (kLink) link(self, next);
        return false;
    };
    const int32_t n = e.count();
    // Only OP_CONST and OP_REF push, and each takes two entries: that bounds the depth.
    const int32_t room = n / 2 + 1;
    if (m_stack.capacity() < room) {
        m_stack.grow(room);
        if (m_stack.capacity() < room) return fail(0);
    }
    const int32_t* code = e.data();
    const double* constants = m_constants.data();
    const uint32_t constantCount = uint32_t(m_constants.count());
    [[maybe_unused]] int32_t* uses = m_constantUses.data();
    [[maybe_unused]] const uint32_t useCount = uint32_t(m_constantUses.count());
    const uint32_t nodeCapacity = uint32_t(m_nodeCapacity);
    CValueNode* const* pages = m_pages.data();
    double* s = m_stack.data();
    int32_t top = 0;  // number of values on the stack
    for (int32_t i = 0; i < n; ++i) {
        const int32_t op = code[i];
        // Most codes are references: they skip the dispatch.
        if (op == OP_REF) {
            if (++i >= n) return false;
            const uint32_t id = uint32_t(code[i]);
            if (id >= nodeCapacity) return fail(i + 1);
            CValueNode& ref = pages[id >> 11][id & 2047];
            if constexpr (kLink) {
                CNodeIdList& deps = ref.dependents;
                const int32_t count = deps.count();
                if (count == 0 || deps.data()[count - 1] != self) deps.append(self);
            }
            s[top++] = ref.value;
            continue;
        }
        switch (op) {
        case OP_CONST: {
            if (++i >= n) return false;
            const uint32_t k = uint32_t(code[i]);
            if constexpr (kLink) {
                if (k < useCount && uses[k] >= 0) ++uses[k];
            }
            if (k >= constantCount) return fail(i + 1);
            s[top++] = constants[k];
            break;
        }
        case OP_HALF:
            if (top < 1) return fail(i + 1);
            s[top - 1] *= 0.5;
            break;
        case OP_FLOOR:
            if (top < 1) return fail(i + 1);
            s[top - 1] = std::floor(s[top - 1]);
            break;
        case OP_ROUND:
            if (top < 1) return fail(i + 1);
            s[top - 1] = roundHalfAway(s[top - 1]);
            break;
        case OP_DIV:
            if (top < 2) return fail(i + 1);
            --top;
            s[top - 1] = s[top - 1] / s[top];
            break;
        case OP_MAX:
            if (top < 2) return fail(i + 1);
            --top;
            if (!(s[top - 1] > s[top])) s[top - 1] = s[top];
            break;
        case OP_MIN:
            if (top < 2) return fail(i + 1);
            --top;
            if (!(s[top - 1] < s[top])) s[top - 1] = s[top];
            break;
        case OP_SUB:
            if (top < 2) return fail(i + 1);
            --top;
            s[top - 1] -= s[top];
            break;
        case OP_MUL:
            if (top < 2) return fail(i + 1);
            --top;
            s[top - 1] *= s[top];
            break;
        case OP_ADD:
            if (top < 2) return fail(i + 1);
            --top;
            s[top - 1] += s[top];
            break;
        case OP_DIV_OR: {
            if (top < 3) return fail(i + 1);
            top -= 2;
            const double b = s[top], c = s[top + 1];
            s[top - 1] = std::fabs(b) > std::fabs(b) * 0.0001 ? s[top - 1] / b : c;
            break;
        }
        case OP_CLAMP: {
            if (top < 3) return fail(i + 1);
            top -= 2;
            const double a = s[top - 1], b = s[top], c = s[top + 1];
            const double lo = a > b ? a : b;
            s[top - 1] = lo < c ? lo : c;
            break;
        }
        case OP_MAX_N: {
            if (top < 1) return fail(i + 1);
            const double c = roundHalfAway(s[--top]);
            // A count below 0, beyond the values present or not a number is no program.
            if (!(c >= 0.0) || c > double(top)) return fail(i + 1);
            const int32_t count = int32_t(c);
            double m = count ? -1e20 : 0.0;
            for (int32_t k = 0; k < count; ++k) {
                const double v = s[--top];
                if (v > m) m = v;
            }
            s[top++] = m;
            break;
        }
        default: break;  // unknown codes have no effect
        }
    }
    if (top != 1) return false;
    *result = s[0];
    return true;
}

// Depth first in dependents order, the owner of each changed node queued once its own
// dependents are done. The walk keeps its path on an explicit stack, so a long chain (the
// items of a long list each placed after the previous one) is followed to its end without
// deep recursion; a node met again on its own path is a cycle, which is cut there.
void CViewLayoutQueues::propagate(int32_t id, int32_t level)
{
    CValueNode& changed = node(id);
    if (changed.dependents.isEmpty()) {  // most nodes: nothing to walk
        CViewArea* owner = changed.owner;
        if (owner && !owner->m_pending[kAreaUpdateList]) queueAreaUpdate(owner);
        return;
    }
    const int32_t base = m_frames.count();
    if (!m_frames.addNew()) return;
    m_frames.last() = Frame{id, 0, level};
    node(id).onPath = true;
    for (int32_t top = base; top >= base;) {
        Frame& frame = m_frames[top];
        CValueNode& n = node(frame.id);
        if (frame.next < n.dependents.count()) {
            const int32_t d = n.dependents.data()[frame.next++];
            const int32_t next = frame.level + 1;
            CValueNode& dn = node(d);
            double v;
            if (!execute<false>(dn.expression, -1, &v) || !CN::differs(dn.value, v)) continue;
            if (dn.onPath) {
                char line[64];
                std::snprintf(line, sizeof line, "Too many recursions (level %i)", int(next));
                CConsole::print(line);
                continue;
            }
            if (!m_frames.addNew()) continue;  // `frame` may have moved: not used below
            dn.value = v;
            dn.onPath = true;
            m_frames[++top] = Frame{d, 0, next};
        } else {
            n.onPath = false;
            CViewArea* owner = n.owner;
            m_frames.resize(top--);
            if (owner && !owner->m_pending[kAreaUpdateList]) queueAreaUpdate(owner);
        }
    }
}

// --- Pending lists ---------------------------------------------------------------------

void CViewLayoutQueues::queue(List list, CViewArea* area)
{
    if (!area || area->m_pending[list]) return;
    if ((list == kLayoutList || list == kPostLayoutList) && area->m_batch[list]) return;
    if (!m_lists[list]) {
        m_lists[list] = new CViewAreaList();
        if (!m_lists[list]) return;
    }
    const int32_t slot = m_lists[list]->append(area);
    if (slot < 0) return;
    area->m_pending[list] = m_lists[list];
    area->m_pendingSlot[list] = slot;
}

void CViewLayoutQueues::queueLayout(CViewArea* area)
{
    queue(kLayoutList, area);
}

void CViewLayoutQueues::queuePostLayout(CViewArea* area)
{
    queue(kPostLayoutList, area);
}

void CViewLayoutQueues::queueRedraw(CViewArea* area)
{
    queue(kRedrawList, area);
}

void CViewLayoutQueues::queueAreaUpdate(CViewArea* area)
{
    queue(kAreaUpdateList, area);
}

bool CViewLayoutQueues::isQueued(const CViewArea* area, List list) const
{
    return area && m_lists[list] && area->m_pending[list] == m_lists[list];
}

void CViewLayoutQueues::removeArea(CViewArea* area)
{
    if (!area) return;
    for (int32_t k = 0; k < kListCount; ++k) {
        CViewAreaList* list = area->m_pending[k];
        if (!list) continue;
        list->removeAt(area->m_pendingSlot[k]);
        area->m_pending[k] = nullptr;
    }
}

CViewAreaList* CViewLayoutQueues::takeList(List list)
{
    CViewAreaList* taken = m_lists[list];
    m_lists[list] = nullptr;
    if (!taken) return nullptr;
    for (int32_t s = 0; s < taken->slotCount(); ++s)
        if (CViewArea* a = taken->at(s)) a->m_pending[list] = nullptr;
    if (taken->isEmpty()) {
        delete taken;
        return nullptr;
    }
    return taken;
}

}  // namespace qel
