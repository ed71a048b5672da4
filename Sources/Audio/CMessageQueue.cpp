/*
 * Keeps messages in a singly linked list with head, tail and count, so adding at the end and
 * taking from the front cost the same at any length. push and pop are built from makeNode, append,
 * popNode and freeNode, which a caller can also use singly to keep allocation outside its lock.
 */
#include "Audio/CMessageQueue.h"

#include <new>
#include <utility>

#include "Core/CMemPool.h"

namespace qel {

struct CMessageQueue::CNode {
    CNode* next = nullptr;
    CByteBuffer bytes;
};

CMessageQueue::CNode* CMessageQueue::makeNode(CByteBuffer& message)
{
    // The pool gives raw memory, hence the placement new here and the explicit destructor call in
    // freeNode.
    void* block = CMemPool::alloc(sizeof(CNode));
    if (!block) return nullptr;
    CNode* node = new (block) CNode();
    node->bytes = std::move(message);
    return node;
}

void CMessageQueue::freeNode(CNode* node)
{
    if (!node) return;
    node->~CNode();
    CMemPool::free(node);
}

CByteBuffer& CMessageQueue::bytesOf(CNode* node) { return node->bytes; }

void CMessageQueue::append(CNode* node)
{
    node->next = nullptr;
    if (m_last)
        m_last->next = node;
    else
        m_first = node;
    m_last = node;
    ++m_count;
}

bool CMessageQueue::push(CByteBuffer& message)
{
    CNode* node = makeNode(message);
    if (!node) return false;
    append(node);
    return true;
}

CMessageQueue::CNode* CMessageQueue::popNode()
{
    CNode* node = m_first;
    if (!node) return nullptr;
    m_first = node->next;
    // Taking the last node must clear the tail too, or the next append would link through a freed
    // node.
    if (!m_first) m_last = nullptr;
    --m_count;
    node->next = nullptr;
    return node;
}

bool CMessageQueue::pop(CByteBuffer& out)
{
    CNode* node = popNode();
    if (!node) return false;
    out = std::move(node->bytes);
    freeNode(node);
    return true;
}

int32_t CMessageQueue::frontSize() const { return m_first ? m_first->bytes.length() : 0; }

void CMessageQueue::clear()
{
    while (CNode* node = popNode()) freeNode(node);
}

void CMessageQueue::swap(CMessageQueue& other) noexcept
{
    std::swap(m_first, other.m_first);
    std::swap(m_last, other.m_last);
    std::swap(m_count, other.m_count);
}

}  // namespace qel
