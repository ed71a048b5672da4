// The block ring of a delay line: fixed-size sample blocks from the instance's pool, taken on
// demand and kept between blocks of audio, with the write position that runs through them.
// Audio thread of the instance.
#pragma once

#include "Core/CArray.h"
#include "Core/CCheckedObject.h"

namespace qel {

struct CBlockBufferPool;

class CDSPModDelayBase : public CCheckedObject {
public:
    static constexpr int32_t kBlockSize = 1024;

    CDSPModDelayBase() = default;
    // Every block held by a slot goes back to the pool.
    ~CDSPModDelayBase() override;
    CDSPModDelayBase(const CDSPModDelayBase&) = delete;
    CDSPModDelayBase& operator=(const CDSPModDelayBase&) = delete;

    // Releases every block and empties the slots.
    void releaseBlocks();

    CBlockBufferPool* pool = nullptr;
    int32_t blockSize = kBlockSize;
    int32_t crossfadeLength = 0;
    double fillValue = 0.0;  // samples never written read as this
    bool isFirstSampleFill = false;
    int32_t minLength = 0;
    bool isFirstSamplePending = true;
    CArray<double*, 8> slots;  // null where no block is held
    int32_t slotCount = 0;
    int32_t ringLength = 0;
    int32_t writeSlot = 0;
    int32_t writeOffset = 0;
    // Starts at the ring length and stays within one more ring length, so reading at
    // write position - delay never goes below 0.
    int32_t writePosition = 0;
};

}  // namespace qel
