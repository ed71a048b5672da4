// Output stream that collects everything written to it in memory, in a chain of blocks
// that never moves data already written: a 1 KB first block inside the object, then
// 2 KB blocks, then 32 KB blocks. One thread uses a buffer at a time.
#pragma once

#include "Core/CArray.h"
#include "Core/COutputStream.h"
#include "Core/CQelMemAllocator.h"

namespace qel {

class CWriteSeqBuffer : public CQelMemAllocator, public COutputStream {
public:
    static constexpr int32_t kFirstBlockSize = 1024;
    static constexpr int32_t kSmallBlockSize = 2048;
    static constexpr int32_t kLargeBlockSize = 32768;
    // Blocks in the list before growth switches from small to large blocks.
    static constexpr int kSmallBlockLimit = 6;

    struct Block {
        uint8_t* data;
        int32_t length;  // bytes held; for the last block, its capacity
    };

    CWriteSeqBuffer();
    CWriteSeqBuffer(const CWriteSeqBuffer&) = delete;
    CWriteSeqBuffer& operator=(const CWriteSeqBuffer&) = delete;
    ~CWriteSeqBuffer() override;

    // Fails only when memory runs out or the total would pass 2 GB; nothing is
    // appended then.
    CError* write(const void* src, int32_t n) override;
    CError* writeTextUTF8(const char* text, bool addZero) override;
    CError* writeTextUTF8(const uint32_t* text, bool addZero) override;

    // Total bytes written.
    int32_t getSize() const;
    // Frees all blocks but the first; the buffer is empty again.
    void clear();
    // The byte buffer receives all bytes (old contents discarded); this buffer is then
    // empty. Fails, leaving both unchanged, when the byte buffer cannot grow.
    CError* moveTo(CByteBuffer& out);
    // One `write` per block, in order; this buffer is unchanged.
    CError* writeTo(COutputStream& stream) const;
    // Copies all bytes to dest (at least getSize() bytes).
    void copyTo(void* dest) const;
    void printToStdout() const;

    int blockCount() const { return m_blocks.count(); }
    const Block& block(int i) const { return m_blocks[i]; }
    // Bytes held by block i (the last block's fill included).
    int32_t blockFill(int i) const;

private:
    // Closes the current block at its fill and opens one of at least `need` bytes.
    bool openBlock(int32_t need);

    int32_t m_blockSize = kFirstBlockSize;
    int32_t m_free = kFirstBlockSize;
    uint8_t* m_pos;
    CArray<Block, 8> m_blocks;
    int32_t m_filledBefore = 0;  // sum of the lengths of all blocks but the last
    uint8_t m_first[kFirstBlockSize];
};

}  // namespace qel
