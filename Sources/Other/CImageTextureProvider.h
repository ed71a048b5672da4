// What an image layer needs of the image set that holds its texture: the packed pages to
// draw from and a place to stage pixels for packing. Implemented by image sets; pages are
// read by any thread once the set is loaded, staging happens on the thread building the set.
#pragma once

#include "Core/QelDefs.h"

namespace qel {

struct CImageLayerData;
struct CImageTexturePage;

class CImageTextureProvider {
public:
    virtual ~CImageTextureProvider() = default;

    // Null when there is no page of that number.
    virtual const CImageTexturePage* getTexturePage(int32_t index) const = 0;
    // Registers a record whose staged pixels the next fit packs. Called once per staging:
    // a record staged again is removed first.
    virtual void addToTexture(CImageLayerData* layer) = 0;
    // A record that is destroyed or re-encoded leaves the texture, so that no fit reads it.
    virtual void removeFromTexture(CImageLayerData* layer) = 0;
};

}  // namespace qel
