/*
 * Lets a bitmap's pixels live in memory made by a CBitmapSurface and paints the tile to a view.
 * resize takes the pixels from the surface and attaches them to the base class, which draws into
 * them without owning them; with no surface set, the base allocates its own. Surface memory has to
 * go back to the surface that made it, so release runs before the surface or the size changes.
 * drawToView works in view coordinates and converts to bitmap ones by the tile's origin.
 */
#include "Other/CLinearBitmapDC.h"

#include <cmath>
#include <cstring>

#include "Core/CError.h"
#include "Core/CString.h"
#include "Core/QelMath.h"
#include "Other/CBitmapSurface.h"

namespace qel {

namespace {

// Plain division would round negatives towards zero: with g = 4, -5 goes to -8 here, not -4.
int64_t floorTo(int64_t v, int64_t g) { return (v >= 0 ? v / g : -((-v + g - 1) / g)) * g; }
int64_t ceilTo(int64_t v, int64_t g) { return -floorTo(-v, g); }

}  // namespace

CLinearBitmapDC::~CLinearBitmapDC()
{
    release();
}

void CLinearBitmapDC::freeSurfacePixels()
{
    uint8_t* pixels = m_surfacePixels;
    void* handle = m_handle;
    m_surfacePixels = nullptr;
    m_handle = nullptr;
    // The base lets go of the pixels before the surface destroys them.
    releasePixels();
    if (pixels && m_surface) m_surface->destroyPixels(handle, pixels);
}

void CLinearBitmapDC::release()
{
    freeSurfacePixels();
    releasePixels();
}

void CLinearBitmapDC::setSurface(CBitmapSurface* surface)
{
    if (surface == m_surface) return;
    // The size drops to 0 as well, so the next resize takes memory from the new surface even at
    // the old size.
    release();
    m_surface = surface;
}

CError* CLinearBitmapDC::resize(int32_t width, int32_t height, bool clear)
{
    if (width == this->width() && height == this->height()) return nullptr;
    release();
    if (!m_surface) return CLinearBitmap::resize(width, height, clear);
    if (width <= 0 || height <= 0) return nullptr;
    void* handle = nullptr;
    uint8_t* pixels = width <= INT32_MAX / 4 ? m_surface->createPixels(width, height, &handle) : nullptr;
    if (!pixels)
        return QEL_ERROR(nullptr, CString::empty(),
                         "@qelstr_CLinearBitmapDC_resize_NoSurface No window memory for a tile of %1 x %2 pixels.",
                         CString::fromInt(width), CString::fromInt(height));
    attachPixels(pixels, width, height);
    m_surfacePixels = pixels;
    m_handle = handle;
    if (clear) std::memset(pixels, 0, size_t(width) * 4 * size_t(height));
    return nullptr;
}

void CLinearBitmapDC::drawToView(CBitmapSurface* view, const CPixelRect& dirty)
{
    if (!view || !pixels()) return;
    const CPixelRect& t = m_tileRect;
    const int64_t l0 = dirty.x > t.x ? dirty.x : t.x;
    const int64_t t0 = dirty.y > t.y ? dirty.y : t.y;
    const int64_t r0 = int64_t(dirty.x) + dirty.width < int64_t(t.x) + t.width ? int64_t(dirty.x) + dirty.width
                                                                                 : int64_t(t.x) + t.width;
    const int64_t b0 = int64_t(dirty.y) + dirty.height < int64_t(t.y) + t.height ? int64_t(dirty.y) + dirty.height
                                                                                   : int64_t(t.y) + t.height;
    if (dirty.isEmpty() || l0 >= r0 || t0 >= b0) return;

    // A scaled window shows whole groups of pixels, so a rectangle starts and ends on them.
    const int64_t g = m_gridStep > 0 ? m_gridStep : 1;
    const int64_t left = floorTo(l0, g), top = floorTo(t0, g), right = ceilTo(r0, g), bottom = ceilTo(b0, g);
    // Rounding to groups can reach past the tile, hence the clip: with a step of 4, columns 5 to
    // 10 grow to 4 to 12.
    const CPixelRect source =
        CPixelRect::clipTo(CPixelRect{int32_t(left - t.x), int32_t(top - t.y), int32_t(right - left), int32_t(bottom - top)},
                           width(), height());
    if (source.isEmpty()) return;
    const int32_t x = t.x + source.x, y = t.y + source.y;
    CPixelRect dest{x, y, source.width, source.height};
    // At scale 1.5 an x of 150 lands on 100.
    if (m_scale != 1.0 && m_scale > 0.0) {
        dest = CPixelRect{int32_t(roundHalfAway(x / m_scale)), int32_t(roundHalfAway(y / m_scale)), int32_t(roundHalfAway(source.width / m_scale)),
                          int32_t(roundHalfAway(source.height / m_scale))};
    }
    // The handle came from m_surface, so a different view gets null in its place.
    view->drawPixels(view == m_surface ? m_handle : nullptr, *this, source, dest);
}

}  // namespace qel
