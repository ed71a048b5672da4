#include "UI/Controls/CPicture.h"

#include "Other/CImage.h"
#include "Other/CImageLayer.h"
#include "UI/CViewArea.h"

namespace qel {

namespace {

std::atomic<bool> s_keepsTextures{true};

}  // namespace

void CPicture::setKeepsTextures(bool on) { s_keepsTextures.store(on, std::memory_order_relaxed); }

CError* CPicture::init()
{
    if (CError* e = CView::init()) return QEL_PASS(e, getFullName());
    const CString& h = getAttrString("pic-alignment-h");
    const CString& v = getAttrString("pic-alignment-v");
    m_alignH = h == "center" ? 0 : (h == "right" ? 1 : -1);
    m_alignV = v == "center" ? 0 : (v == "bottom" ? 1 : -1);
    m_alignTarget.init(this, CString(), CString(), nullptr, CString("pic-alignment-target"));

    m_cropLeft = m_cropTop = m_cropRight = m_cropBottom = 0.0;
    m_crop = getAttrString("crop") != "0";
    m_tilingX = getAttrBool("is-tiling-x");
    m_tilingY = getAttrBool("is-tiling-y");
    m_region = 1;
    if (m_crop) {
        parseBorder(getAttrString("crop"), &m_cropLeft, &m_cropTop, &m_cropRight, &m_cropBottom, false, false);
        m_region = addRegion();
        if (m_region < 0)
            return QEL_ERROR(nullptr, getFullName(), "@qelstr_CPicture_init_NoMemory Out of memory creating the view.");
    }
    return nullptr;
}

CError* CPicture::handleViewAreaUpdate(const CViewRect& total, const CViewRect& clip)
{
    if (CError* e = CView::handleViewAreaUpdate(total, clip)) return QEL_PASS(e, getFullName());
    if (m_crop) {
        const double s = getArea() ? getArea()->getTotalScale() : 1.0;
        const double l = m_cropLeft * s, t = m_cropTop * s;
        setRegionRect(m_region, CViewRect{l, t, total.width - l - m_cropRight * s, total.height - t - m_cropBottom * s});
    }
    // A target has no region of our crop's index: it aligns in its whole rectangle.
    CView* target = m_alignTarget.resolve();
    if (target)
        target->getAlignedImageCoords(0, true, m_alignH, m_alignV, 1, &m_imageX, &m_imageY);
    else
        getAlignedImageCoords(0, true, m_alignH, m_alignV, m_region, &m_imageX, &m_imageY);
    return nullptr;
}

bool CPicture::prepareDraw()
{
    prepareImage(m_prepared, 0, true, false, nullptr, 1.0);
    // Only the shipped sets' texture layers: their scaled copies never change while they
    // live, and the copy generation tells when one may have gone.
    const bool keeps = m_tilingX && m_tilingY && s_keepsTextures.load(std::memory_order_relaxed);
    const CImage* image = keeps ? getImage(0, true) : nullptr;
    m_texturable = image && image->layerCount() == 1 && image->layer(0)->texturePage >= 0 && m_prepared.layerCount == 1;
    // The record is finished by the window's prepare pass, after this: the first draw checks it.
    m_textureState.store(m_texturable ? 0 : 2, std::memory_order_release);
    return true;
}

const CTintedTexture* CPicture::textureForFrame()
{
    int32_t state = m_textureState.load(std::memory_order_acquire);
    if (state == 0) {
        CSpinLock::CGuard guard(m_textureLock);
        state = m_textureState.load(std::memory_order_relaxed);
        if (state == 0) {
            const CPreparedImage* record = m_prepared.layers.count() > 0 ? m_prepared.layers[0] : nullptr;
            int32_t w = 0, h = 0;
            if (record) CTintedTexture::drawnSize(*record, &w, &h);
            // Copies that abut: the record drawn at each repeat sets every pixel once.
            const bool abutting = w > 0 && w == m_prepared.width && h == m_prepared.height &&
                                  record->geometry.offsetX == 0 && record->geometry.offsetY == 0;
            state = abutting && m_texture.update(*record) ? 1 : 2;
            m_textureState.store(state, std::memory_order_release);
        }
    }
    return state == 1 ? &m_texture : nullptr;
}

void CPicture::draw(CRenderJob& job)
{
    if (m_prepared.layerCount <= 0) return;
    if (m_texturable)
        if (const CTintedTexture* texture = textureForFrame()) {
            drawKeptTexture(job, *texture, m_imageX, m_imageY, m_region);
            return;
        }
    drawPreparedImage(job, m_prepared, m_imageX, m_imageY, m_region, m_tilingX, m_tilingY);
}

CError* CPicture::updateCompactSize()
{
    double w = 0.0, h = 0.0;
    getImageSize(0, true, &w, &h, false);
    if (CError* e = setAttrDouble(CString("compact-width"), double(int32_t(w)))) return QEL_PASS(e, getFullName());
    if (CError* e = setAttrDouble(CString("compact-height"), double(int32_t(h)))) return QEL_PASS(e, getFullName());
    return nullptr;
}

}  // namespace qel
