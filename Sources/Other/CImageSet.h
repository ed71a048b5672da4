// A numbered collection of images with named ranges over the numbers and an optional
// texture holding their layers' pixels: the ".is" data set. Loaded (or built) once on one
// thread, then read without locks by drawing and preparation threads.
#pragma once

#include "Core/CArray.h"
#include "Core/CDataSet.h"
#include "Core/CMap.h"
#include "Core/CString.h"
#include "Other/CImageTextureProvider.h"

namespace qel {

class CImage;
class CImageTexture;

class CImageSet : public CDataSet, public CImageTextureProvider {
public:
    // An image range, both numbers inclusive.
    struct CRange {
        int32_t first = 0;
        int32_t last = -1;
    };
    using CRangeMap = CMap<CString, CRange>;

    static constexpr uint32_t kTypeId = 0x73676D69;  // "imgs"
    static constexpr uint32_t kVersion = 1;
    // Image numbers are character codes in fonts; none beyond the last code point exists.
    static constexpr uint32_t kMaxImageNumber = 0x10FFFF;

    CImageSet() = default;
    CImageSet(const CImageSet&) = delete;
    CImageSet& operator=(const CImageSet&) = delete;
    ~CImageSet() override;

    uint32_t getTypeId() const override { return kTypeId; }
    // Starts from `clear`. A stored set is checked as it is read: image numbers, layer
    // records, run-length blocks and texture positions; the first failure ends the load with
    // the images read before it kept.
    CError* load(CInputStream& stream) override;
    // Packs the layers registered since the last save into the texture first.
    CError* save(COutputStream& stream) override;
    void clear();

    // Stores an image under a number, taking ownership; an image stored there before is
    // released. A number beyond kMaxImageNumber is refused (the image is released).
    bool setImage(int32_t number, CImage* image);
    // A new empty image stored under the number, its layers reaching this set's texture;
    // null when the number is out of range or memory runs out.
    CImage* createImage(int32_t number);
    void setRange(const CString& name, int32_t first, int32_t last);

    int32_t imageCount() const { return m_images.count(); }
    // Null for an empty slot; callers check 0 <= number < imageCount().
    CImage* image(int32_t number) const { return static_cast<CImage*>(m_images[number]); }
    // The first number of the named range; 0 for an unknown name (logged unless empty).
    int32_t getRangeIndex(const CString& name) const;
    const CRangeMap& ranges() const { return m_ranges; }
    const CImageTexture* texture() const { return m_texture; }

    const CImageTexturePage* getTexturePage(int32_t index) const override;
    void addToTexture(CImageLayerData* layer) override;
    void removeFromTexture(CImageLayerData* layer) override;

private:
    CError* readImage(CInputStream& stream);

    CPtrArray m_images;  // owned CImage, null for empty slots
    CRangeMap m_ranges;
    CImageTexture* m_texture = nullptr;
};

}  // namespace qel
