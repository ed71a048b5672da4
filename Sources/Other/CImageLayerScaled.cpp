// CImageLayer at scales other than its own: the geometry of a scaled layer, and the cache of
// resampled run-length copies shared by the image-preparation threads.
#include <atomic>
#include <cmath>

#include "Core/CError.h"
#include "Core/CSpinLock.h"
#include "Other/CImageLayer.h"
#include "Other/CImageTexturePage.h"
#include "Other/CImageTextureProvider.h"
#include "Other/CLanczosResampler.h"

namespace qel {

namespace {

// One lock for every layer's copies, the retired copies and the free workspaces; held for
// list operations only, never while resampling.
constinit CSpinLock s_scaleLock;
constinit CLanczosResampler* s_freeWorkspaces = nullptr;
constinit CImageLayer* s_retired = nullptr;
constinit std::atomic<uint64_t> s_copyGeneration{0};
constinit uint64_t s_useClock = 0;

// A whole number of pixels no int32 arithmetic downstream can overflow.
bool representable(double v) { return v >= -0x1p30 && v <= 0x1p30; }

}  // namespace

CScaledLayerGeometry CImageLayer::getScaledGeometry(double target) const
{
    CScaledLayerGeometry g;
    if (target == scale) {
        g.width = width;
        g.height = height;
        g.offsetX = offsetX;
        g.offsetY = offsetY;
        return g;
    }
    const double a = target * inverseScale;
    if (!(a > 0) || !std::isfinite(a)) return g;
    const double step = 1 / a;
    const double ox = std::floor(offsetX * a), oy = std::floor(offsetY * a);
    double shiftX = ox * step - offsetX, shiftY = oy * step - offsetY;
    const double ew = width - shiftX, eh = height - shiftY;
    // The scaled extent cut to 1/128 pixel, then rounded up to whole pixels.
    const double w = std::ceil(std::trunc(ew * (128 * a)) / 128);
    const double h = std::ceil(std::trunc(eh * (128 * a)) / 128);
    if (!representable(ox) || !representable(oy) || !(w >= 0 && w <= kMaxSize) || !(h >= 0 && h <= kMaxSize)) return g;
    shiftX += 0.5 * step - 0.5;
    shiftY += 0.5 * step - 0.5;
    // Pieces that belong at the right or bottom of their box keep that edge in place.
    const int32_t modeX = alignFlags & 3, modeY = (alignFlags >> 2) & 3;
    if (modeX == 1) shiftX += 0.5 * (w - ew * a) * step;
    if (modeX == 2) shiftX += (w - ew * a) * step;
    if (modeY == 1) shiftY += 0.5 * (h - eh * a) * step;
    if (modeY == 2) shiftY += (h - eh * a) * step;
    g.width = int32_t(w);
    g.height = int32_t(h);
    g.offsetX = int32_t(ox);
    g.offsetY = int32_t(oy);
    g.shiftX = shiftX;
    g.shiftY = shiftY;
    g.step = step;
    return g;
}

CImageLayer* CImageLayer::getScaled(double target)
{
    if (texturePage < 0 || !m_owner || !(target > 0) || !std::isfinite(target)) return this;
    const CImageTexturePage* page = m_owner->getTexturePage(texturePage);
    // Loading checks positions against their pages; a layer that does not fit is drawn as
    // nothing rather than read outside its page.
    if (!page || page->bytesPerPixel != bytesPerPixel || int64_t(pageX) + width > page->width ||
        int64_t(pageY) + height > page->height ||
        int64_t(page->pixels.length()) < int64_t(page->width) * page->height * page->bytesPerPixel)
        return this;

    CLanczosResampler* workspace = nullptr;
    {
        CSpinLock::CGuard guard(s_scaleLock);
        for (int i = 0; i < m_scaledCopies.count(); ++i) {
            auto* copy = static_cast<CImageLayer*>(m_scaledCopies[i]);
            if (copy->scale == target) {
                copy->m_lastUse = ++s_useClock;
                return copy;
            }
        }
        workspace = s_freeWorkspaces;
        if (workspace) s_freeWorkspaces = workspace->next;
    }
    if (!workspace) workspace = new CLanczosResampler();
    CImageLayer* made = workspace ? new CImageLayer(nullptr) : nullptr;

    if (made) {
        const int32_t n = bytesPerPixel;
        const int32_t stride = page->width * n;
        const uint8_t* source = page->data() + (int64_t(pageY) * page->width + pageX) * n;
        CError* error = nullptr;
        if (target == scale) {
            error = made->setBitmap(m_colorSlot, source, width, height, 8 * n, 0.0, -target, offsetX, offsetY, 0, 0,
                                    alignFlags, n, false, stride, shade);
        } else {
            const CScaledLayerGeometry g = getScaledGeometry(target);
            const int64_t bytes = int64_t(g.width) * g.height * n;
            uint8_t* pixels =
                bytes > 0 && bytes <= INT32_MAX ? static_cast<uint8_t*>(CMemPool::alloc(uint64_t(bytes))) : nullptr;
            if (pixels)
                workspace->resample(source, width, height, stride, pixels, -g.step, -g.step, g.shiftX, g.shiftY,
                                    g.width, g.height, 0, n);
            error = made->setBitmap(m_colorSlot, pixels, pixels ? g.width : 0, pixels ? g.height : 0, 8 * n, 0.0,
                                    -target, g.offsetX, g.offsetY, 0, 0, alignFlags, n, false, 0, shade);
            if (pixels) CMemPool::free(pixels);
        }
        // A copy that could not be made holds no pixels and draws nothing.
        CError::release(error);
    }

    CImageLayer* result = made;
    CImageLayer* duplicate = nullptr;
    {
        CSpinLock::CGuard guard(s_scaleLock);
        if (workspace) {
            workspace->next = s_freeWorkspaces;
            s_freeWorkspaces = workspace;
        }
        for (int i = 0; made && i < m_scaledCopies.count(); ++i) {
            auto* copy = static_cast<CImageLayer*>(m_scaledCopies[i]);
            if (copy->scale == target) {
                // Another thread made the same copy meanwhile: everyone uses the first.
                duplicate = made;
                result = copy;
                break;
            }
        }
        if (made && !duplicate) {
            if (m_scaledCopies.count() >= kMaxScaledCopies) {
                int oldest = 0;
                for (int i = 1; i < m_scaledCopies.count(); ++i)
                    if (static_cast<CImageLayer*>(m_scaledCopies[i])->m_lastUse <
                        static_cast<CImageLayer*>(m_scaledCopies[oldest])->m_lastUse)
                        oldest = i;
                // Callers may still hold the oldest copy: it is retired, not freed.
                auto* retired = static_cast<CImageLayer*>(m_scaledCopies[oldest]);
                m_scaledCopies.removeAt(oldest);
                retired->m_retiredFrom = this;
                retired->m_nextRetired = s_retired;
                s_retired = retired;
            }
            m_scaledCopies.append(made);
            if (m_scaledCopies.count() == 0 || m_scaledCopies.last() != made) {
                duplicate = made;  // no room in the list: the layer itself draws nothing
                result = this;
            }
        }
        if (result && result != this) result->m_lastUse = ++s_useClock;
    }
    delete duplicate;
    return result ? result : this;
}

int32_t CImageLayer::scaledCopyCount() const
{
    CSpinLock::CGuard guard(s_scaleLock);
    return m_scaledCopies.count();
}

void CImageLayer::destroyScaledCopies()
{
    CImageLayer* mine = nullptr;
    {
        CSpinLock::CGuard guard(s_scaleLock);
        for (CImageLayer** link = &s_retired; *link;) {
            CImageLayer* r = *link;
            if (r->m_retiredFrom == this) {
                *link = r->m_nextRetired;
                r->m_nextRetired = mine;
                mine = r;
            } else {
                link = &r->m_nextRetired;
            }
        }
    }
    while (mine) {
        CImageLayer* next = mine->m_nextRetired;
        delete mine;
        mine = next;
    }
    if (!m_scaledCopies.isEmpty()) s_copyGeneration.fetch_add(1, std::memory_order_relaxed);
    for (int i = m_scaledCopies.count() - 1; i >= 0; --i) delete static_cast<CImageLayer*>(m_scaledCopies[i]);
    m_scaledCopies.clear();
}

uint64_t CImageLayer::scaledCopyGeneration() { return s_copyGeneration.load(std::memory_order_relaxed); }

int32_t CImageLayer::releaseRetiredCopies()
{
    CImageLayer* list = nullptr;
    {
        CSpinLock::CGuard guard(s_scaleLock);
        list = s_retired;
        s_retired = nullptr;
    }
    if (list) s_copyGeneration.fetch_add(1, std::memory_order_relaxed);
    int32_t count = 0;
    for (; list; ++count) {
        CImageLayer* next = list->m_nextRetired;
        delete list;
        list = next;
    }
    return count;
}

void CImageLayer::releaseScaleCache()
{
    releaseRetiredCopies();
    CLanczosResampler* list = nullptr;
    {
        CSpinLock::CGuard guard(s_scaleLock);
        list = s_freeWorkspaces;
        s_freeWorkspaces = nullptr;
    }
    while (list) {
        CLanczosResampler* next = list->next;
        delete list;
        list = next;
    }
}

}  // namespace qel
