// Drives every drawing operation of the pixel core with arbitrary geometry: bitmap sizes
// (now and then one past the 2048-pixel fixed-point range), rectangles, clips and tile offsets
// over the whole int32 range, points, brush widths, opacities and gradient values taken as raw
// doubles (huge, infinite, not a number). Nothing may touch memory outside the bitmaps; the
// sanitizers judge that. The bytes left over are read as a colour stream.
#include <cstdint>
#include <cstring>
#include <vector>

#include "Core/CError.h"
#include "Core/CMemoryReader.h"
#include "Other/CBrush.h"
#include "Other/CColor.h"
#include "Other/CLinearBitmap.h"
#include "Other/CPolyFill.h"

using namespace qel;

namespace {

struct Bytes {
    const uint8_t* p;
    size_t n;
    template <typename T>
    T take()
    {
        T v{};
        const size_t k = n < sizeof(T) ? n : sizeof(T);
        std::memcpy(&v, p, k);
        p += k;
        n -= k;
        return v;
    }
    // Mostly small, sometimes anything.
    int32_t coord()
    {
        const uint8_t mode = take<uint8_t>();
        return mode < 200 ? int32_t(int8_t(take<uint8_t>())) * 2 : take<int32_t>();
    }
    double number()
    {
        const uint8_t mode = take<uint8_t>();
        return mode < 180 ? int8_t(take<uint8_t>()) / 2.0 : take<double>();
    }
    CPixelRect rect() { return CPixelRect{coord(), coord(), coord(), coord()}; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Bytes in{data, size};
    const uint8_t shape = in.take<uint8_t>();
    const int32_t width = shape == 255 ? 2100 : 1 + in.take<uint8_t>() % 48;
    const int32_t height = shape == 254 ? 2100 : 1 + in.take<uint8_t>() % 40;
    CLinearBitmap bitmap, other;
    if (CError* e = bitmap.resize(width, height, true)) {
        CError::release(e);
        return 0;
    }

    CColor color;
    CColor::buildRamp(color, in.take<uint8_t>(), in.take<uint8_t>(), in.take<uint8_t>());
    color.setOpacity(in.number());

    const uint8_t ops = in.take<uint8_t>();
    if (ops & 1) bitmap.fillRect(in.rect(), color, in.coord(), in.number());
    if (ops & 2) bitmap.xorRect(in.rect(), 255, 255, 255, 64);
    if (ops & 4) bitmap.drawHLine(in.coord(), in.coord(), in.coord(), 1, 2, 3, in.coord());
    if (ops & 8) bitmap.drawVLine(in.coord(), in.coord(), in.coord(), 1, 2, 3, in.coord());
    if (ops & 16) {
        CError::release(other.copyRectFrom(bitmap, in.rect()));
        bitmap.blendRectFrom(other, in.rect(), in.number());
        bitmap.blitFrom(other, in.coord(), in.coord(), in.rect());
    }

    const int32_t count = in.take<uint8_t>() % 48;
    std::vector<CPolyPoint> points, second;
    const double x0 = in.number();
    for (int32_t i = 0; i < count; ++i) {
        const bool column = (ops & 32) != 0;
        points.push_back({column ? x0 + i : in.number(), in.number()});
        second.push_back({column ? x0 + i : in.number(), in.number()});
    }
    CPolyFill fill;
    fill.points = points.data();
    fill.secondPoints = second.data();
    fill.count = count;
    fill.color = &color;
    fill.opacity = in.number();
    fill.viewTop = in.number();
    fill.viewHeight = in.number();
    fill.gradientEdge = in.number();
    fill.gradientPeak = in.number();
    fill.gradientSplit = in.number();
    const uint8_t flags = in.take<uint8_t>();
    fill.opacityGradient = flags & 1;
    fill.fadeCurveRun = flags & 2;
    fill.twoCurves = flags & 4;
    fill.shade = in.coord();
    fill.brush = (flags & 8) ? CBrush::getForRadius(in.number()) : nullptr;
    fill.selectKernel((flags & 16) != 0, (flags & 32) != 0, (flags & 64) != 0);
    const int32_t dx = in.coord(), dy = in.coord();
    fill.run(bitmap, dx, dy, in.rect());
    fill.run(bitmap, dx, dy, bitmap.bounds());

    CColor read;
    CMemoryReader reader(in.p, int32_t(in.n));
    CError::release(CColor::read(read, reader));
    return 0;
}
