// Polymorphic root of the framework's classes. Instances live in the memory pool: `new`
// and `delete` of any derived class go through CMemPool. Usable from any thread.
#pragma once

#include <new>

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
    // The same for code written for any type (`new (std::nothrow) T`).
    static void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return CMemPool::alloc(size); }
    static void operator delete(void* block, const std::nothrow_t&) noexcept
    {
        if (block) CMemPool::free(block);
    }
};

}  // namespace qel
