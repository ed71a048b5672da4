// First-in-first-out list of command messages between the two ends of the audio/UI protocol:
// each message lives in a node from the memory pool, so queueing and taking never move other
// messages and never grow an array. No lock: its owner guards it (a spin lock held only for
// the link operations); one node is made outside that lock with makeNode.
#pragma once

#include "Core/CByteBuffer.h"

namespace qel {

class CMessageQueue {
public:
    struct CNode;

    CMessageQueue() = default;
    CMessageQueue(const CMessageQueue&) = delete;
    CMessageQueue& operator=(const CMessageQueue&) = delete;
    CMessageQueue(CMessageQueue&& other) noexcept { swap(other); }
    CMessageQueue& operator=(CMessageQueue&& other) noexcept
    {
        swap(other);
        return *this;
    }
    ~CMessageQueue() { clear(); }

    // A node holding the message's bytes (the message is left empty); null when the pool has
    // run out, and the message keeps its bytes then.
    static CNode* makeNode(CByteBuffer& message);
    static void freeNode(CNode* node);

    // Links a node from makeNode at the end; the queue owns it from then on.
    void append(CNode* node);
    // makeNode and append; false when out of memory.
    bool push(CByteBuffer& message);
    // Moves the oldest message into `out` (its old contents discarded); false when empty.
    bool pop(CByteBuffer& out);
    // Unlinks the oldest node (the caller frees it); null when empty.
    CNode* popNode();
    static CByteBuffer& bytesOf(CNode* node);

    int32_t frontSize() const;
    int count() const { return m_count; }
    bool isEmpty() const { return m_count == 0; }
    void clear();
    void swap(CMessageQueue& other) noexcept;

private:
    CNode* m_first = nullptr;
    CNode* m_last = nullptr;
    int m_count = 0;
};

}  // namespace qel
