// Binds one module class to a terminal process: every module process of the system is an
// instance. Where the terminal makes its modules decides the thread (see the base).
#pragma once

#include <cstring>
#include <new>

#include "Audio/CAudioProcessTerminalBase.h"
#include "Core/CMemPool.h"

namespace qel {

template <class XModule>
class CAudioProcessTerminal : public CAudioProcessTerminalBase {
public:
    CAudioModule* createModule() override
    {
        void* block = CMemPool::alloc(sizeof(XModule));
        if (!block) return nullptr;
        std::memset(block, 0, sizeof(XModule));
        return new (block) XModule();
    }
};

}  // namespace qel
