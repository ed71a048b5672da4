// One image of a view prepared for the current frame: its size in window pixels and one
// prepared record per layer, drawn in order. Owned by the control that shows the image; the
// records belong to the window shared data's pool and live for the frame. Filled on the UI
// thread, read by render workers.
#pragma once

#include "Core/CArray.h"
#include "Other/CPreparedImage.h"

namespace qel {

struct CPreparedImageLayers {
    int32_t width = 0;
    int32_t height = 0;
    int32_t layerCount = 0;
    CArray<CPreparedImage*, 8> layers;
};

}  // namespace qel
