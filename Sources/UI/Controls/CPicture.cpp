/*
 * Reads alignment, crop and tiling settings once, works out at each area update where the image
 * sits, and hands the image's prepared layers to the render job. The area update writes the image
 * position and the crop region, prepareDraw then fills the layers and decides whether a tinted
 * texture is kept, and draw uses both results.
 */
#include "UI/Controls/CPicture.h"

#include "Other/CImage.h"
#include "Other/CImageLayer.h"
#include "UI/CViewArea.h"

namespace qel {

CError* CPicture::init()
{
    if (CError* e = CView::init()) return QEL_PASS(e, getFullName());
    const CString& h = getAttrString("pic-alignment-h");
    const CString& v = getAttrString("pic-alignment-v");
    // Left and top are -1, centre is 0, right and bottom are 1; a missing or unknown word falls to
    // -1.
    m_alignH = h == "center" ? 0 : (h == "right" ? 1 : -1);
    m_alignV = v == "center" ? 0 : (v == "bottom" ? 1 : -1);
    m_alignTarget.init(this, CString(), CString(), nullptr, CString("pic-alignment-target"));

    m_cropLeft = m_cropTop = m_cropRight = m_cropBottom = 0.0;
    m_crop = getAttrString("crop") != "0";
    m_tilingX = getAttrBool("is-tiling-x");
    m_tilingY = getAttrBool("is-tiling-y");
    // Without a crop, region 1 serves both alignment and drawing; with one, the index from
    // addRegion takes its place.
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
        // With a scale of 2, a crop of 10 on the left and 5 on the right, a view 200 wide gives l
        // = 20 and a width of 200 - 20 - 10 = 170.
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
    // A kept texture needs tiling both ways and an image of exactly one layer that lies on a
    // texture page. In other cases m_keeps is false and draw goes straight to the prepared layers.
    const bool tiled = m_tilingX && m_tilingY && CKeptTextureSlot::keeps();
    const CImage* image = tiled ? getImage(0, true) : nullptr;
    m_keeps = image && image->layerCount() == 1 && image->layer(0)->texturePage >= 0;
    m_kept.reset(m_keeps);
    return true;
}

void CPicture::draw(CRenderJob& job)
{
    if (m_prepared.layerCount <= 0) return;
    // A null from forFrame is no error: the picture is then drawn from its layers as if nothing
    // were kept.
    if (m_keeps)
        if (const CTintedTexture* texture = m_kept.forFrame(m_prepared)) {
            drawKeptTexture(job, *texture, m_imageX, m_imageY, m_region);
            return;
        }
    drawPreparedImage(job, m_prepared, m_imageX, m_imageY, m_region, m_tilingX, m_tilingY);
}

CError* CPicture::updateCompactSize()
{
    // Both start at 0, and the cast below cuts fractions off, so 20.7 is published as 20.
    double w = 0.0, h = 0.0;
    getImageSize(0, true, &w, &h, false);
    if (CError* e = setAttrDouble(CString("compact-width"), double(int32_t(w)))) return QEL_PASS(e, getFullName());
    if (CError* e = setAttrDouble(CString("compact-height"), double(int32_t(h)))) return QEL_PASS(e, getFullName());
    return nullptr;
}

}  // namespace qel
