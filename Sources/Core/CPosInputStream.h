// An input stream with positions and sizes. Used by one thread at a time.
#pragma once

#include "Core/CInputStream.h"
#include "Core/CPosStream.h"

namespace qel {

class CPosInputStream : public virtual CInputStream, public virtual CPosStream {
public:
    ~CPosInputStream() override = default;
};

}  // namespace qel
