// Reads arbitrary bytes as an image set or a font, in place (as embedded resources are read)
// or copied (as files are), then prepares and draws every layer that loaded, at its own scale
// and through scaled copies, and saves the set again. A load may fail anywhere; whatever it
// kept must draw inside its data and the bitmap. The first byte picks the format and reader.
#include <cstdint>

#include "Core/CError.h"
#include "Core/CMemoryReader.h"
#include "Core/CMemoryReaderStatic.h"
#include "Core/CWriteSeqBuffer.h"
#include "Other/CColor.h"
#include "Other/CFont.h"
#include "Other/CImage.h"
#include "Other/CImageLayer.h"
#include "Other/CLinearBitmap.h"
#include "Other/CPreparedImage.h"

using namespace qel;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 || size > (1u << 24)) return 0;
    const uint8_t mode = data[0];
    ++data;
    --size;
    CImageSet* set = (mode & 1) ? new CFont() : new CImageSet();
    if (mode & 2) {
        CMemoryReaderStatic in(data, int32_t(size));
        CError::release(set->load(in));
    } else {
        CMemoryReader in(data, int32_t(size));
        CError::release(set->load(in));
    }

    CLinearBitmap bitmap;
    CError::release(bitmap.resize(48, 40, true));
    CColor tint;
    CColor::buildRamp(tint, 200, 100, 50);
    const double scales[] = {2.0, 1.25, 3.0};
    const int32_t images = set->imageCount() < 200 ? set->imageCount() : 200;
    for (int32_t n = 0; n < images; ++n) {
        CImage* image = set->image(n);
        if (!image) continue;
        for (int32_t i = 0; i < image->layerCount() && i < 8; ++i) {
            CImageLayer* layer = image->layer(i);
            for (double scale : scales) {
                CImageLayer* copy = layer->getScaled(scale);
                CPreparedImage record;
                CLinearBitmap::prepareImage(record, *copy, tint, (n & 1) != 0, (n & 2) ? 0.6 : 1.0, scale);
                bitmap.drawImage(record, (n * 7) % 40 - 20, (i * 5) % 30 - 10, CPixelRect{3, 2, 40, 33});
            }
        }
    }
    CWriteSeqBuffer out;
    CError::release(set->save(out));
    delete set;
    CImageLayer::releaseRetiredCopies();
    return 0;
}
