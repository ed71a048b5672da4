// An image set's texture: pages of packed layer pixels, stored compressed inside the set,
// and the layers registered for packing when the set is next saved. Built on the loading
// or building thread, then only read (pages) by drawing and preparation threads.
#pragma once

#include "Core/CArray.h"
#include "Core/CCheckedObject.h"

namespace qel {

class CError;
class CInputStream;
class COutputStream;
struct CImageLayerData;
struct CImageTexturePage;

class CImageTexture : public CCheckedObject {
public:
    static constexpr int32_t kPageSize = 1024;
    static constexpr int32_t kFitBudget = 15000;
    // Repeated edge pixels around a packed layer: 2 before it, 3 after it, on each axis.
    static constexpr int32_t kBorderBefore = 2;
    static constexpr int32_t kBorderAfter = 3;

    CImageTexture() = default;
    CImageTexture(const CImageTexture&) = delete;
    CImageTexture& operator=(const CImageTexture&) = delete;
    ~CImageTexture() override;

    // Replaces the pages by stored ones; forgets the registered layers. A page whose size,
    // format or pixel count is inconsistent fails; the pages read before it stay.
    CError* load(CInputStream& stream);
    CError* save(COutputStream& stream) const;
    // When layers were registered since the last fit, packs every registered layer anew:
    // grouped by scale and format, each group onto pages of its own. Fails when a group
    // cannot be packed; its layers then have no page, and the next call tries again.
    CError* fitLayers();
    void clearPages();

    // Registers a record with staged pixels; a record is registered once (a layer takes its
    // record out before it stages it again). Removing one also makes the next fit pack anew,
    // so that its pixels leave the pages.
    void addLayer(CImageLayerData* layer);
    void removeLayer(CImageLayerData* layer);
    int32_t layerCount() const { return m_layers.count(); }
    int32_t pageCount() const { return m_pages.count(); }
    const CImageTexturePage* page(int32_t index) const
    {
        return index >= 0 && index < m_pages.count() ? static_cast<const CImageTexturePage*>(m_pages[index]) : nullptr;
    }

private:
    int32_t m_layersAdded = 0;
    CPtrArray m_layers;  // CImageLayerData, not owned
    CPtrArray m_pages;   // owned CImageTexturePage
};

}  // namespace qel
