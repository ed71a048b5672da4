// Positions and sizes of a stream, 64-bit byte counts from its start. Inherited virtually
// so that a file stream holds one CPosStream through both of its bases. A stream object is
// used by one thread at a time.
#pragma once

#include "Core/QelDefs.h"

namespace qel {

class CError;

class CPosStream {
public:
    virtual ~CPosStream() = default;

    virtual CError* getPosition(int64_t& pos) = 0;
    virtual CError* setPosition(int64_t pos) = 0;
    virtual CError* getSize(int64_t& size) = 0;

    // As getPosition/getSize, accepting only values below 2^31 (a negative value fails
    // too); the output is untouched on failure.
    CError* getPositionInt(int32_t& pos);
    CError* getSizeInt(int32_t& size);
};

}  // namespace qel
