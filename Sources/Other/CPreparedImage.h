// One image layer placed at the drawing scale and tinted, ready to be drawn into any tile:
// filled once by CLinearBitmap::prepareImage, then only read by the drawing threads.
#pragma once

#include "Other/CScaledLayerGeometry.h"

namespace qel {

class CImageLayer;
struct CImageTexturePage;

struct CPreparedImage {
    // The layer's placement at the drawing scale.
    CScaledLayerGeometry geometry;
    const uint32_t* shades = nullptr;  // the tint's 256 shades
    // Texture layers are drawn from their run-length copies; a record of one draws nothing.
    const CImageTexturePage* texturePage = nullptr;
    const CImageLayer* layer = nullptr;  // whose run-length block is drawn
    int32_t format = 1;                  // bytes per pixel: 1 coverage, 2 shade and alpha, 4 colour
    // In 1/32768 for run data, in 1/64 (at most 64) for texture pages; 0 draws nothing.
    int32_t opacity = 0;
    bool translucent = false;
};

}  // namespace qel
