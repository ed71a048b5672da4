// One page of an image set's texture: a bitmap of 1, 2 or 4 bytes per pixel into which
// many layers are packed, rows from the top. Built on the loading thread, then only read.
#pragma once

#include "Core/CByteBuffer.h"
#include "Core/CCheckedObject.h"

namespace qel {

struct CImageTexturePage {
    double scale = 2.0;
    int32_t width = 0;
    int32_t height = 0;
    int32_t bytesPerPixel = 1;
    CByteBuffer pixels;  // width × height × bytesPerPixel bytes

    const uint8_t* data() const { return pixels.data(); }
    int32_t stride() const { return width * bytesPerPixel; }

    static void* operator new(std::size_t size) noexcept { return CMemPool::alloc(size); }
    static void operator delete(void* block) noexcept
    {
        if (block) CMemPool::free(block);
    }
};

}  // namespace qel
