// Polymorphic root of the framework's classes. Instances live in the memory pool: `new`
// and `delete` of any derived class go through CMemPool. Usable from any thread.
#pragma once

#include "Core/CMemPool.h"

namespace qel {

class CCheckedObject {
public:
    CCheckedObject() = default;
    CCheckedObject(const CCheckedObject&) = default;
    CCheckedObject& operator=(const CCheckedObject&) = default;
    virtual ~CCheckedObject() = default;

    // noexcept: a pool that has run out of memory yields null and the new-expression
    // then constructs nothing.
    static void* operator new(std::size_t size) noexcept { return CMemPool::alloc(size); }
    static void operator delete(void* block) noexcept
    {
        if (block) CMemPool::free(block);
    }
    static void* operator new(std::size_t, void* where) noexcept { return where; }
    static void operator delete(void*, void*) noexcept {}
};

}  // namespace qel
