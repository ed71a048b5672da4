// Event bridge for tests: `post` (any thread) queues a copy of the parameters; `drain` runs the
// waiting posts on the calling thread, which plays the bridge's thread.
#pragma once

#include <pthread.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "Core/CAttrMap.h"
#include "Core/CError.h"
#include "Core/CObjectEventBridge.h"
#include "Core/CObjectEventBridgeHandler.h"

namespace qeltest {

class CTestEventBridge : public qel::CObjectEventBridge {
public:
    explicit CTestEventBridge(qel::CObjectEventBridgeHandler* owner) : m_owner(owner) {}
    ~CTestEventBridge() override
    {
        for (qel::CAttrMap* m : m_queue) delete m;
    }

    qel::CError* post(const qel::CAttrMap& params) override
    {
        auto* copy = new qel::CAttrMap(params);
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_queue.push_back(copy);
        }
        m_cv.notify_all();
        return nullptr;
    }

    // Runs every waiting post; the first line of each error is kept in errors().
    int drain()
    {
        int n = 0;
        for (;;) {
            qel::CAttrMap* m = nullptr;
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                if (m_queue.empty()) return n;
                m = m_queue.front();
                m_queue.pop_front();
            }
            if (qel::CError* e = m_owner->runBridgedEvent(*m)) {
                qel::CString text;
                qel::CError::takeText(e, text, false);
                m_errors.push_back(text.cstr());
            }
            delete m;
            ++n;
        }
    }

    int pending()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return int(m_queue.size());
    }

    bool waitForPosts(int count, std::chrono::milliseconds timeout = std::chrono::milliseconds(5000))
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_cv.wait_for(lock, timeout, [&] { return int(m_queue.size()) >= count; });
    }

    // Parameters of the waiting posts, in order (copies).
    std::vector<qel::CAttrMap> snapshot()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        std::vector<qel::CAttrMap> out;
        for (qel::CAttrMap* m : m_queue) out.push_back(*m);
        return out;
    }

    const std::vector<std::string>& errors() const { return m_errors; }

private:
    qel::CObjectEventBridgeHandler* m_owner;
    std::mutex m_mutex;
    std::condition_variable m_cv;
    std::deque<qel::CAttrMap*> m_queue;
    std::vector<std::string> m_errors;
};

// A bridge object bound to the thread that constructs it (or to the one given later).
class CTestBridgeObject : public qel::CObjectEventBridgeHandler {
public:
    CTestBridgeObject() : m_bridge(this) { setEventBridge(&m_bridge, pthread_self()); }
    void bindThread(pthread_t thread) { setEventBridge(&m_bridge, thread); }
    CTestEventBridge& bridge() { return m_bridge; }

private:
    CTestEventBridge m_bridge;
};

}  // namespace qeltest
