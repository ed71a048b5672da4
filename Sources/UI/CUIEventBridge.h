// The event bridge of the user-interface thread, whichever thread holds the UI lock: `post`
// (any thread) files a copy of the parameters in the process-wide bridge table and asks the
// main loop to run it later on the UI thread, where it reaches the owner's `runBridgedEvent`
// exactly once, in posting order. Construction, `discardPosts` and destruction: UI thread.
#pragma once

#include "Core/CObjectEventBridge.h"
#include "Core/QelDefs.h"

namespace qel {

class CObjectEventBridgeHandler;

class CUIEventBridge : public CObjectEventBridge {
public:
    explicit CUIEventBridge(CObjectEventBridgeHandler* owner);
    // Unregisters the bridge; its waiting posts are discarded, later ones dropped.
    ~CUIEventBridge() override;
    CUIEventBridge(const CUIEventBridge&) = delete;
    CUIEventBridge& operator=(const CUIEventBridge&) = delete;

    // Fails only when no main loop is installed or memory runs out; a post to a bridge that
    // is no longer registered is dropped without error.
    CError* post(const CAttrMap& params) override;
    // The calling thread holds the UI lock (or, while none does, built the bridge's owner).
    bool isBridgeThread(pthread_t recorded) const override;
    // Drops the posts still waiting (the owner is shutting down); later posts run as usual.
    void discardPosts();
    int pendingPosts() const;

    int32_t id() const { return m_id; }
    CObjectEventBridgeHandler* owner() const { return m_owner; }

    // The bridge table is constant-initialised; `releaseProcess` frees it at unload (every
    // bridge is gone by then) and `initProcess` makes it usable again afterwards.
    static CError* initProcess();
    static void releaseProcess();

private:
    static void runPost(void* user, uint64_t arg);

    CObjectEventBridgeHandler* m_owner;
    int32_t m_id = 0;
};

}  // namespace qel
