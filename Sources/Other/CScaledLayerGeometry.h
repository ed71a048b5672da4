// Where an image layer lands when its image is drawn at another scale (whole destination
// pixels), and where the resampler samples it: shifts in source pixels from the layer's first
// pixel to the centre of the first destination pixel, step = source pixels per pixel.
// A plain value; any thread.
#pragma once

#include "Core/QelDefs.h"

namespace qel {

struct CScaledLayerGeometry {
    int32_t width = 0;
    int32_t height = 0;
    int32_t offsetX = 0;
    int32_t offsetY = 0;
    double shiftX = 0.0;
    double shiftY = 0.0;
    double step = 1.0;
};

}  // namespace qel
