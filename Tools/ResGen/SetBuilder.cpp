/*
 * Turns a parsed manifest into the images, layers and named ranges of an image set. build walks
 * the entries in order and hands plain images and sequence frames to addImage and nine-piece
 * frames to addFrame; both have the raster render each layer source and pass the cut pixels to
 * storeLayer. Ranges come last because they are checked against the numbers collected from all
 * entries. A failure stops the build with a message, and what was already added stays in the set.
 */
#include "SetBuilder.h"

#include <cmath>
#include <set>

#include "Core/CString.h"
#include "LayerStore.h"
#include "Other/CImage.h"
#include "Other/CImageSet.h"

namespace qeltools {

namespace {

std::string where(const SetManifest& m, const SetEntry& e)
{
    return m.path + ":" + std::to_string(e.line) + ": ";
}

// Design units to layer pixels. Offsets and frame edges go through this rounding, so they share
// the pixel grid of the rendered picture.
int px(double units)
{
    return int(std::lround(units * SvgRaster::kScale));
}

}  // namespace

bool SetBuilder::boxOf(const SetEntry& e, const LayerSource& layer, UnitBox& box, std::string& error)
{
    if (e.hasBox) {
        box = e.box;
        return true;
    }
    return m_raster.documentSize(layer.file, box, error);
}

bool SetBuilder::addImage(const SetManifest& m, const SetEntry& e, int number, const SvgVars& vars, qel::CImageSet& set,
                          std::string& error)
{
    qel::CImage* image = set.createImage(number);
    if (!image) {
        error = where(m, e) + "error: image " + std::to_string(number) + " cannot be made";
        return false;
    }
    for (const LayerSource& source : e.layers) {
        UnitBox box;
        Picture picture;
        // The raster's message names the SVG file; the prefix added below tells which manifest
        // line asked for it.
        if (!boxOf(e, source, box, error) || !m_raster.render(source.file, source.id, vars, box, picture, error)) {
            error = where(m, e) + error;
            return false;
        }
        PixelBox keep{0, 0, picture.width, picture.height};
        if (e.trim) {
            keep = picture.opaqueBounds();
            // An image without a layer counts as missing: a frame that shows nothing keeps one
            // transparent pixel.
            if (keep.empty()) keep = PixelBox{0, 0, 1, 1};
        }
        LayerPlacement place;
        // Trimming must not move the art: if the kept pixels start at column 6 and the origin is
        // at pixel 10, the offset is -4. The extra size restores the untrimmed box, so a picture
        // 40 wide cut to 30 gets an extra width of 10.
        place.offsetX = keep.x - px(e.originX);
        place.offsetY = keep.y - px(e.originY);
        place.extraWidth = picture.width - keep.width;
        place.extraHeight = picture.height - keep.height;
        place.alignH = e.alignH;
        place.alignV = e.alignV;
        place.shade = e.shade;
        qel::CImageLayer* layer = image->addLayer();
        if (!layer || !storeLayer(*layer, source.slot, picture.crop(keep), m.bytesPerPixel, place, error)) {
            error = where(m, e) + "error: image " + std::to_string(number) + ": " + error;
            return false;
        }
    }
    return true;
}

bool SetBuilder::addFrame(const SetManifest& m, const SetEntry& e, qel::CImageSet& set, std::string& error)
{
    // Pieces in the frame's order: bottom, left, right and top edge, bottom-left,
    // bottom-right, top-left and top-right corner, centre.
    const int L = px(e.edges[0]), T = px(e.edges[1]), R = px(e.edges[2]), B = px(e.edges[3]);
    const int S = px(kStripLength);
    qel::CImage* images[9];
    // The nine images are made once, before the layer loop, because each source adds one layer to
    // every piece.
    for (int k = 0; k < 9; ++k) {
        images[k] = set.createImage(e.first + k);
        if (!images[k]) {
            error = where(m, e) + "error: image " + std::to_string(e.first + k) + " cannot be made";
            return false;
        }
    }
    // Declared outside the loop so that the first layer's middle pixel settles the shade for the
    // later layers too. A shade given in the manifest takes precedence, and a transparent middle
    // gives 255.
    int centreShade = e.shade;
    for (const LayerSource& source : e.layers) {
        UnitBox box;
        Picture picture;
        if (!boxOf(e, source, box, error) || !m_raster.render(source.file, source.id, {}, box, picture, error)) {
            error = where(m, e) + error;
            return false;
        }
        const int W = picture.width, H = picture.height;
        // The strips are cut from between the corners, so with left and right edges of 8 units the
        // art must be at least 8 + 8 + 20 = 36 units wide.
        if (W < L + R + S || H < T + B + S) {
            error = where(m, e) + "error: a frame must be at least its edges plus " +
                    std::to_string(int(kStripLength)) + " units wide and high";
            return false;
        }
        if (centreShade < 0) centreShade = picture.alpha(W / 2, H / 2) ? shadeIndex(picture.at(W / 2, H / 2)) : 255;
        // Centres the strip in the space between the edges: W 100, L and R 10 and S 40 give mx =
        // 10 + 40 / 2 = 30, so the strip covers columns 30 to 69.
        const int mx = L + (W - L - R - S) / 2, my = T + (H - T - B - S) / 2;
        // The row index is added to e.first to get the image number, so the rows must keep the
        // order given at the top. Alignment 2 ties a piece to the right or bottom side, 0 to the
        // left or top.
        const struct {
            PixelBox box;
            int alignH, alignV;
        } pieces[9] = {
            {{mx, H - B, S, B}, 0, 2}, {{0, my, L, S}, 0, 0},    {{W - R, my, R, S}, 2, 0},
            {{mx, 0, S, T}, 0, 0},     {{0, H - B, L, B}, 0, 2}, {{W - R, H - B, R, B}, 2, 2},
            {{0, 0, L, T}, 0, 0},      {{W - R, 0, R, T}, 2, 0}, {{mx, my, S, S}, 0, 0},
        };
        for (int k = 0; k < 9; ++k) {
            LayerPlacement place;
            place.alignH = pieces[k].alignH;
            place.alignV = pieces[k].alignV;
            // A frame fills its centre in the tint of the bottom-right corner at that corner's
            // shade: every piece carries the shade of the frame's middle.
            place.shade = centreShade;
            qel::CImageLayer* layer = images[k]->addLayer();
            if (!layer ||
                !storeLayer(*layer, source.slot, picture.crop(pieces[k].box), m.bytesPerPixel, place, error)) {
                error = where(m, e) + "error: frame piece " + std::to_string(e.first + k) + ": " + error;
                return false;
            }
        }
    }
    return true;
}

bool SetBuilder::build(const SetManifest& m, qel::CImageSet& set, std::string& error)
{
    std::set<int> numbers;
    for (const SetEntry& e : m.entries) {
        // Covers all numbers an entry takes, including the nine of a frame, before any of its
        // images is created.
        for (int n = e.first; n <= e.last; ++n)
            if (!numbers.insert(n).second) {
                error = where(m, e) + "error: image " + std::to_string(n) + " is defined twice";
                return false;
            }
        switch (e.kind) {
            case SetEntry::Kind::Image:
                if (!addImage(m, e, e.first, {}, set, error)) return false;
                break;
            case SetEntry::Kind::Frame9:
                if (!addFrame(m, e, set, error)) return false;
                break;
            case SetEntry::Kind::Sequence:
                for (int n = e.first; n <= e.last; ++n) {
                    // Runs from 0 on the first frame to 1 on the last, both included: in a
                    // sequence 0 to 4, frame 1 has t = 0.25, and a variable from 0 to 90 becomes
                    // 22.5. A sequence of one frame uses the start values and avoids dividing by
                    // zero.
                    const double t = e.last > e.first ? double(n - e.first) / double(e.last - e.first) : 0.0;
                    SvgVars vars;
                    for (const auto& v : e.vars) vars.emplace_back(v.name, v.from + (v.to - v.from) * t);
                    if (!addImage(m, e, n, vars, set, error)) return false;
                }
                break;
        }
    }
    // A range is set only once each number in it is known to exist; it may span images from
    // several entries.
    for (const SetRange& r : m.ranges) {
        for (int n = r.first; n <= r.last; ++n)
            if (!numbers.count(n)) {
                error = m.path + ":" + std::to_string(r.line) + ": error: range \"" + r.name + "\" holds image " +
                        std::to_string(n) + ", which is not defined";
                return false;
            }
        set.setRange(qel::CString(r.name.c_str()), r.first, r.last);
    }
    return true;
}

}  // namespace qeltools
