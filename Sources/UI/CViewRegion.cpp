#include "UI/CViewRegion.h"

namespace qel {

namespace {

// One axis: the start and length of the region within the clip span, in tile coordinates.
// 64 bits, so that no rectangle a caller passes can wrap.
bool clipAxis(int64_t start, int64_t length, int64_t origin, int64_t clipStart, int64_t clipLength, int64_t* outStart,
              int64_t* outLength)
{
    const int64_t local = start - origin;
    const int64_t d = local - clipStart;
    int64_t cut = 0;
    if (d < 0) {
        cut = -d;
        if (length <= cut) return false;
    }
    const int64_t over = length - clipLength + d;
    if (over > 0) {
        length -= over;
        if (length <= 0) return false;
    }
    if (length - cut <= 0) return false;
    *outStart = local + cut;
    *outLength = length - cut;
    return true;
}

}  // namespace

bool CViewRegion::clipToTile(const CViewRegion& region, int32_t tileX, int32_t tileY, const CPixelRect& clip,
                             CPixelRect* out)
{
    const CPixelRect& r = region.clipped;
    int64_t x = 0, y = 0, w = 0, h = 0;
    if (!clipAxis(r.x, r.width, tileX, clip.x, clip.width, &x, &w)) return false;
    if (!clipAxis(r.y, r.height, tileY, clip.y, clip.height, &y, &h)) return false;
    *out = CPixelRect{int32_t(x), int32_t(y), int32_t(w), int32_t(h)};
    return true;
}

}  // namespace qel
