// Owner of the values of a change record read from a stream; the record stays valid while
// the buffer lives. Used by the thread that handles the message.
#pragma once

#include "Audio/CAudioParamData.h"
#include "Core/CArray.h"

namespace qel {

class CAudioParamChangeBuffer {
public:
    CAudioParamChangeBuffer() = default;
    CAudioParamChangeBuffer(const CAudioParamChangeBuffer&) = delete;
    CAudioParamChangeBuffer& operator=(const CAudioParamChangeBuffer&) = delete;

    CAudioParamData data;
    CDoubleArray values;
};

}  // namespace qel
