#include "UI/CUIEventBridge.h"

#include <new>

#include "Core/CAttrMap.h"
#include "Core/CError.h"
#include "Core/CMainLoop.h"
#include "Core/CMap.h"
#include "Core/CMemPool.h"
#include "Core/CObjectEventBridgeHandler.h"
#include "Core/CSpinLock.h"
#include "Core/CSystem.h"
#include "Core/CUILock.h"

namespace qel {

namespace {

// Each bridge's waiting posts by number; the copies are made outside the spin lock.
struct CBridgeEntry {
    CUIEventBridge* bridge = nullptr;
    CMap<int32_t, COwnedPtr<CAttrMap>> posts;
};
using CBridgeMap = CMap<int32_t, CBridgeEntry>;

struct CBridgeTable {
    CSpinLock lock;
    union {
        CBridgeMap bridges;
    };
    int32_t nextBridgeId = 0;
    uint32_t nextPost = 0;  // wraps; a number is only looked up while its post waits
    bool live = true;

    constexpr CBridgeTable() : bridges() {}
    ~CBridgeTable() {}
};
constinit CBridgeTable s_table;

}  // namespace

CUIEventBridge::CUIEventBridge(CObjectEventBridgeHandler* owner) : m_owner(owner)
{
    CSpinLock::CGuard guard(s_table.lock);
    if (!s_table.live) return;
    m_id = ++s_table.nextBridgeId;
    // Out of memory the bridge is not in the table: its posts are refused as after its end.
    if (auto* node = s_table.bridges.findOrInsert(m_id)) node->value.bridge = this;
}

CUIEventBridge::~CUIEventBridge()
{
    CBridgeEntry gone;  // freed after the lock is released
    {
        CSpinLock::CGuard guard(s_table.lock);
        if (!s_table.live) return;
        if (CBridgeMap::Node* node = s_table.bridges.find(m_id)) {
            gone.posts.swap(node->value.posts);
            s_table.bridges.removeAndFree(node);
        }
    }
}

CError* CUIEventBridge::post(const CAttrMap& params)
{
    CMainLoop* loop = CMainLoop::installed();
    if (!loop)
        return QEL_ERROR(nullptr, CString::empty(), "@qelstr_CUIEventBridge_post_NoMainLoop No main loop to post to.");
    const uint64_t refusedBefore = CMemPool::refusedAllocations();
    CAttrMap* copy = new (std::nothrow) CAttrMap(params);
    // A copy that lost a parameter would arrive as another event (an answer without its file
    // name reads as a cancel).
    if (copy && CMemPool::refusedAllocations() != refusedBefore) {
        delete copy;
        copy = nullptr;
    }
    if (!copy) return QEL_ERROR(nullptr, CString::empty(), "@qelstr_CUIEventBridge_post_Memory Out of memory.");
    uint32_t number = 0;
    bool filed = false, refused = false;
    {
        CSpinLock::CGuard guard(s_table.lock);
        if (s_table.live) {
            if (CBridgeMap::Node* node = s_table.bridges.find(m_id)) {
                number = ++s_table.nextPost;
                if (auto* post = node->value.posts.findOrInsert(int32_t(number))) {
                    post->value.reset(copy);
                    filed = true;
                } else {
                    refused = true;
                }
            }
        }
    }
    if (!filed) {
        delete copy;
        // A bridge that has gone takes nothing; one that found no memory for the post says so.
        if (refused) return QEL_ERROR(nullptr, CString::empty(), "@qelstr_CUIEventBridge_post_Memory Out of memory.");
        return nullptr;
    }
    loop->post(&CUIEventBridge::runPost, nullptr, (uint64_t(uint32_t(m_id)) << 32) | number);
    return nullptr;
}

bool CUIEventBridge::isBridgeThread(pthread_t recorded) const { return CUILock::isUIThread(recorded); }

void CUIEventBridge::runPost(void*, uint64_t arg)
{
    const int32_t bridgeId = int32_t(uint32_t(arg >> 32));
    const int32_t number = int32_t(uint32_t(arg));
    CAttrMap* params = nullptr;
    CUIEventBridge* bridge = nullptr;
    {
        CSpinLock::CGuard guard(s_table.lock);
        if (!s_table.live) return;
        CBridgeMap::Node* node = s_table.bridges.find(bridgeId);
        if (!node) return;
        auto* waiting = node->value.posts.find(number);
        if (!waiting) return;  // discarded meanwhile
        params = waiting->value.release();
        node->value.posts.removeAndFree(waiting);
        bridge = node->value.bridge;
    }
    // The bridge lives on this thread: it cannot go while its post runs.
    if (CError* e = bridge->m_owner->runBridgedEvent(*params)) CSystem::reportError(QEL_PASS(e, CString::empty()));
    delete params;
}

void CUIEventBridge::discardPosts()
{
    CMap<int32_t, COwnedPtr<CAttrMap>> gone;
    CSpinLock::CGuard guard(s_table.lock);
    if (!s_table.live) return;
    if (CBridgeMap::Node* node = s_table.bridges.find(m_id)) gone.swap(node->value.posts);
    // `gone` is destroyed after the guard (declared first), outside the lock.
}

int CUIEventBridge::pendingPosts() const
{
    CSpinLock::CGuard guard(s_table.lock);
    if (!s_table.live) return 0;
    const CBridgeMap::Node* node = s_table.bridges.find(m_id);
    return node ? node->value.posts.count() : 0;
}

CError* CUIEventBridge::initProcess()
{
    CSpinLock::CGuard guard(s_table.lock);
    if (!s_table.live) {
        new (&s_table.bridges) CBridgeMap();
        s_table.live = true;
    }
    return nullptr;
}

void CUIEventBridge::releaseProcess()
{
    CBridgeMap gone;
    {
        CSpinLock::CGuard guard(s_table.lock);
        if (!s_table.live) return;
        gone.swap(s_table.bridges);
        s_table.bridges.~CBridgeMap();
        s_table.live = false;
    }
}

}  // namespace qel
