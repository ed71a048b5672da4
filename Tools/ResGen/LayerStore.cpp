/*
 * Converts a picture into the form an image layer takes and passes it on with its placement.
 * storeLayer reduces colours to a shade first when the layer has two bytes per pixel.
 */
#include "LayerStore.h"

#include <cmath>

#include "Core/CError.h"
#include "Other/CImageLayer.h"

namespace qeltools {

int shadeOf(const Picture& picture)
{
    // Weighting by alpha keeps faint edge pixels from shifting the result: shade 200 at alpha 255
    // and shade 100 at alpha 51 give 56100 / 306, rounded to 183.
    double sum = 0, weight = 0;
    for (int y = 0; y < picture.height; ++y)
        for (int x = 0; x < picture.width; ++x) {
            const uint8_t* p = picture.at(x, y);
            sum += double(shadeIndex(p)) * p[3];
            weight += p[3];
        }
    return weight > 0 ? int(std::lround(sum / weight)) : 255;
}

bool storeLayer(qel::CImageLayer& layer, int slot, const Picture& picture, int bytesPerPixel,
                const LayerPlacement& place, std::string& error)
{
    Picture source = picture;
    if (bytesPerPixel == 2)
        for (int y = 0; y < source.height; ++y)
            for (int x = 0; x < source.width; ++x) source.at(x, y)[0] = shadeIndex(picture.at(x, y));
    // Must read picture, not source, whose blue bytes may already hold shades.
    const int shade = place.shade >= 0 ? place.shade : shadeOf(picture);
    qel::CError* e = layer.setBitmap(slot, source.bgra.data(), source.width, source.height, 32, place.advance, 2.0,
                                     place.offsetX, place.offsetY, place.extraWidth, place.extraHeight,
                                     place.alignH | place.alignV << 2, bytesPerPixel, true, 0, shade);
    if (!e) return true;
    // The text has to be copied out before the error object is released.
    error = qel::CError::getText(e).cstr();
    qel::CError::release(e);
    return false;
}

}  // namespace qeltools
