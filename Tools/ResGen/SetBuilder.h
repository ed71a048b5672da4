// Builds one image set from its manifest: renders every layer's SVG element, cuts frames
// into their nine pieces, stages the layers for the texture and checks that every named
// range is covered by images. Host tool code, one thread.
#pragma once

#include <string>

#include "SetManifest.h"
#include "SvgRaster.h"

namespace qel {
class CImageSet;
}

namespace qeltools {

class SetBuilder {
public:
    // Length of the edge pieces and side of the centre piece of a frame, design units:
    // 20 units cover whole pixels at every total scale the editor offers (0.8 to 1.75 times
    // backing scales 1 and 2), so that repeated pieces meet without overlap or gap.
    static constexpr double kStripLength = 20.0;

    explicit SetBuilder(SvgRaster& raster) : m_raster(raster) {}
    bool build(const SetManifest& manifest, qel::CImageSet& set, std::string& error);

private:
    bool addImage(const SetManifest& m, const SetEntry& e, int number, const SvgVars& vars, qel::CImageSet& set,
                  std::string& error);
    bool addFrame(const SetManifest& m, const SetEntry& e, qel::CImageSet& set, std::string& error);
    bool boxOf(const SetEntry& e, const LayerSource& layer, UnitBox& box, std::string& error);

    SvgRaster& m_raster;
};

}  // namespace qeltools
