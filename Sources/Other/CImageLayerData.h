// The pixel record of an image layer at one UI scale: geometry, format, and the pixels as
// a run-length block (owned, or read in place from a resource) or as a texture position.
// A plain record; it belongs to the thread that builds or loads its image.
#pragma once

#include "Core/CByteBuffer.h"
#include "Core/QelDefs.h"

namespace qel {

class CError;
class CInputStream;
class COutputStream;

struct CImageLayerData {
    // Bytes of one stored record up to and including the texture page field.
    static constexpr int32_t kFixedBytes = 36;

    double scale = 1.0;
    double inverseScale = 1.0;
    int32_t width = 0;
    int32_t height = 0;
    int32_t offsetX = 0;
    int32_t offsetY = 0;
    int32_t extraWidth = 0;
    int32_t extraHeight = 0;
    int32_t alignFlags = 0;
    int32_t shade = 128;
    double advance = 0.0;
    int32_t bytesPerPixel = 1;
    CByteBuffer pixelBuffer;
    const uint8_t* pixelPointer = nullptr;  // run-length block used in place; null = pixelBuffer
    int32_t texturePage = -1;
    int32_t pageX = 0;
    int32_t pageY = 0;
    // The pixel buffer holds the uncompressed pixels handed to the texture, not a run-length
    // block: such a record is drawn only from its packed page and cannot be written unpacked.
    bool staged = false;

    // Reads one stored record. All or nothing: on failure the record is unchanged. The
    // geometry and the run-length block are checked, so that drawing stays inside the block.
    CError* read(CInputStream& stream);
    CError* write(COutputStream& stream) const;
    static CError* skip(CInputStream& stream);

    // The run-length block, or null when the record holds none (texture pixels, staging).
    const uint8_t* runData() const
    {
        if (texturePage >= 0 || staged) return nullptr;
        if (pixelPointer) return pixelPointer;
        return pixelBuffer.length() > 0 ? pixelBuffer.data() : nullptr;
    }
    // Bytes stored per opaque pixel: a coverage mask stores none, a shade layer its shade.
    static int32_t opaqueSize(int32_t bytesPerPixel) { return bytesPerPixel == 4 ? 4 : bytesPerPixel - 1; }
    // The run code at p in a checked block: its pixel count and type (0 clear, 1 pixels with
    // alpha, 2 opaque pixels, 3 one opaque pixel repeated); p moves on to the run's payload.
    static void readRun(const uint8_t*& p, int32_t& count, int32_t& type)
    {
        uint32_t code = *p++;
        if (code & 4) code |= uint32_t(*p++) << 8;
        count = int32_t(code >> 3);
        type = int32_t(code & 3);
    }

    // Null when the block is one the drawing code may walk: a row count equal to height,
    // every row's offset inside the block, every row's runs covering exactly `width` pixels
    // with their payloads inside the block.
    static CError* checkRunBlock(const uint8_t* block, int64_t length, int32_t width, int32_t height,
                                 int32_t bytesPerPixel);
};

}  // namespace qel
