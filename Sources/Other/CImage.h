// An image: a stack of layers drawn first to last (an image-set entry, a font glyph, or an
// image built at run time). Built and read on the thread that loads or builds it; drawing
// threads only read it.
#pragma once

#include "Core/CArray.h"
#include "Core/CCheckedObject.h"

namespace qel {

class CError;
class CImageLayer;
class CImageTextureProvider;
class CInputStream;
class COutputStream;

class CImage : public CCheckedObject {
public:
    // The layers the image creates reach their pixels through `owner` (the image set).
    explicit CImage(CImageTextureProvider* owner = nullptr);
    CImage(const CImage&) = delete;
    CImage& operator=(const CImage&) = delete;
    ~CImage() override;

    // Replaces the layers by those of a stored image. On failure the layers read before
    // the failing one stay.
    CError* read(CInputStream& stream);
    CError* write(COutputStream& stream) const;
    void clear();

    // A new empty layer on top, owned by the image; null when memory runs out.
    CImageLayer* addLayer();
    int32_t layerCount() const { return m_layers.count(); }
    CImageLayer* layer(int32_t index) const { return static_cast<CImageLayer*>(m_layers[index]); }
    CImageTextureProvider* owner() const { return m_owner; }

private:
    CImageTextureProvider* m_owner;
    CPtrArray m_layers;  // owned CImageLayer
};

}  // namespace qel
