// An output stream with positions and sizes. Used by one thread at a time.
#pragma once

#include "Core/COutputStream.h"
#include "Core/CPosStream.h"

namespace qel {

class CPosOutputStream : public virtual COutputStream, public virtual CPosStream {
public:
    ~CPosOutputStream() override = default;
};

}  // namespace qel
