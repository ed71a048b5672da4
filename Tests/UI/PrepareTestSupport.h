// Texture layers of the paint tests' image set for the prepare-pass tests, and a check that a
// prepared record matches a preparation made directly from the layer's copy for its scale.
#pragma once

#include "Other/CImageLayer.h"
#include "Other/CImageSet.h"
#include "Other/CLinearBitmap.h"
#include "Other/CPreparedImage.h"
#include "PaintTestSupport.h"
#include "UI/Resources/CImageSetObject.h"

namespace qeltest {

// Loads the paint tests' image set into the object tree, gathers its texture layers and builds the
// reference that a prepared record is compared with. SetUp has to run the paint fixture's first,
// since that registers types and fills the palette. Tests then pass a record and its layer to
// differs.
class CPrepareFixture : public CPaintFixture {
protected:
    void SetUp() override
    {
        CPaintFixture::SetUp();
        ASSERT_EQ(build(DefNode::object("imageset", "is", {{"file", writeTestImageSet("prepare-pass")}})), "");
        qel::CImageSet* set = at<qel::CImageSetObject>("is")->imageSet();
        ASSERT_NE(set, nullptr);
        for (int i = 0; i < set->imageCount(); ++i)
            if (qel::CImage* image = set->image(i))
                for (int l = 0; l < image->layerCount(); ++l)
                    if (image->layer(l)->texturePage >= 0) layers.push_back(image->layer(l));
        // Image 0 is saved outside the texture, so images 1, 2 (two layers) and 3 give 1 + 2 + 1 =
        // 4.
        ASSERT_EQ(layers.size(), 4u);
        white = paletteColor("White", 255, 255, 255);
    }

    // Returns the first group of fields that differs, or an empty string on a match; the
    // comparison is exact, without tolerance.
    static std::string differs(const qel::CPreparedImage& got, qel::CImageLayer* layer, const qel::CColor& color,
                               double opacity, double scale)
    {
        qel::CPreparedImage want;
        qel::CImageLayer* copy = layer->getScaled(scale);
        qel::CLinearBitmap::prepareImage(want, copy ? *copy : *layer, color, false, opacity, scale);
        if (got.layer != want.layer) return "layer";
        if (got.opacity != want.opacity || got.format != want.format || got.shades != want.shades) return "look";
        const qel::CScaledLayerGeometry &a = got.geometry, &b = want.geometry;
        if (a.width != b.width || a.height != b.height || a.offsetX != b.offsetX || a.offsetY != b.offsetY ||
            a.shiftX != b.shiftX || a.shiftY != b.shiftY || a.step != b.step)
            return "geometry";
        return "";
    }

    // Borrowed from the set held by "is", in image order, then layer order.
    std::vector<qel::CImageLayer*> layers;
    qel::CColor* white = nullptr;
};

}  // namespace qeltest
