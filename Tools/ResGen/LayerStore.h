// Hands a picture to an image layer the way every shipped layer is stored: staged for its
// set's texture at layer scale 2, in 1 (coverage), 2 (shade and alpha) or 4 (colour and
// alpha) bytes per pixel. Host tool code.
#pragma once

#include <string>

#include "Picture.h"

namespace qel {
class CImageLayer;
}

namespace qeltools {

struct LayerPlacement {
    int offsetX = 0, offsetY = 0;         // of the pixels in the image's box, layer pixels
    int extraWidth = 0, extraHeight = 0;  // box size minus pixel size
    int alignH = 0, alignV = 0;
    double advance = 0;  // glyphs only, layer pixels
    int shade = -1;      // -1: the picture's own (see shadeOf)
};

// The shade index a 2-byte layer stores for a pixel: the colour's luma, so that art drawn in
// greys maps grey level to shade.
inline uint8_t shadeIndex(const uint8_t* bgra)
{
    return uint8_t((19u * bgra[0] + 183u * bgra[1] + 54u * bgra[2] + 128u) >> 8);
}

// The coverage-weighted mean shade of the picture; 255 for a transparent one.
int shadeOf(const Picture& picture);

// Fails with a message when the layer refuses the pixels.
bool storeLayer(qel::CImageLayer& layer, int slot, const Picture& picture, int bytesPerPixel,
                const LayerPlacement& place, std::string& error);

}  // namespace qeltools
