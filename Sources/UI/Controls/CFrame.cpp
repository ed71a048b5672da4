#include "UI/Controls/CFrame.h"

#include <algorithm>

#include "UI/CViewArea.h"
#include "UI/CViewColors.h"
#include "UI/CViewNumbers.h"

namespace qel {

namespace {

// Images of the range per cell: 0 bottom edge, 1 left edge, 2 right edge, 3 top edge, 4 to 7
// the bottom-left, bottom-right, top-left and top-right corners, 8 the centre texture.
constexpr int32_t kPieceImages[CFrame::kColumns][CFrame::kRows] = {{6, 1, 4}, {3, 8, 0}, {7, 2, 5}, {3, -1, -1}};
// The image whose first layer gives the centre colour: the bottom-right corner.
constexpr int32_t kTintImage = 5;

bool isCorner(int32_t column, int32_t row) { return (column == 0 || column == 2) && (row == 0 || row == 2); }

}  // namespace

void CFrame::registerHandlers(CClassInfo* info)
{
    CView::registerHandlers(info);
    QEL_VIEW_EVENT_HANDLER(info, "caption-changed", CFrame, onCaptionChanged);
}

int32_t CFrame::pieceImage(int32_t column, int32_t row)
{
    return column >= 0 && column < kColumns && row >= 0 && row < kRows ? kPieceImages[column][row] : -1;
}

// ---- Set-up --------------------------------------------------------------------------------

CError* CFrame::init()
{
    if (CError* e = CView::init()) return QEL_PASS(e, getFullName());
    m_caption.init(this, CString(), CString(), nullptr, CString("path-caption"));
    m_caption.listenEvent(CString("title-changed"), CString("caption-changed"));

    m_hasBorders = getAttrBool("has-borders");
    m_hasCenter = getAttrBool("has-center");
    m_hasCornersOnly = getAttrBool("has-corners-only");
    m_isFixedFrame = getAttrBool("is-fixed-frame");
    m_isIgnoreColorOpacity = getAttrBool("is-ignore-color-opacity");
    m_isTexturedBackground = getAttrBool("is-textured-background");
    m_texturedBackgroundOffsetX = getAttrInt("textured-background-offset-x");
    m_layoutStale = true;
    m_laidOut = false;

    if (hasBorderLayout()) {
        for (int32_t c = 0; c < kColumns; ++c)
            for (int32_t r = 0; r < kRows; ++r) {
                m_regions[c][r] = addRegion();
                if (m_regions[c][r] < 0)
                    return QEL_ERROR(nullptr, getFullName(), "@qelstr_CFrame_init_NoMemory Out of memory creating the view.");
            }
    }

    const CString& second = getAttrString("second-layer-color");
    CViewColors* colors = getColors();
    if (!second.isEmpty() && colors && !sharesColors()) {
        colors->setSlotPath(0, CString());
        CString path("/");
        path.append(second);
        colors->setSlotPath(1, path);
    }
    return nullptr;
}

CError* CFrame::handleViewAreaUpdate(const CViewRect& total, const CViewRect& clip)
{
    if (CError* e = CView::handleViewAreaUpdate(total, clip)) return QEL_PASS(e, getFullName());
    m_layoutStale = true;
    return nullptr;
}

CError* CFrame::onCaptionChanged()
{
    m_layoutStale = true;
    invalidate();
    return nullptr;
}

// ---- Layout --------------------------------------------------------------------------------

void CFrame::layoutPieces()
{
    m_laidOut = false;
    const CViewRect& total = getTotalRect();
    const CViewRect& visible = getClipRect();
    const double W = m_isFixedFrame ? visible.width : total.width;
    const double H = m_isFixedFrame ? visible.height : total.height;
    if (W < 0.1 || H < 0.1) return;

    double w6 = 0, h6 = 0, w4 = 0, h4 = 0, w7 = 0, h7 = 0, w5 = 0, h5 = 0;
    getImageSize(6, true, &w6, &h6, true);
    getImageSize(4, true, &w4, &h4, true);
    getImageSize(7, true, &w7, &h7, true);
    getImageSize(5, true, &w5, &h5, true);
    double L = std::max(w6, w4), R = std::max(w7, w5), T = std::max(h6, h7), B = std::max(h4, h5);
    if (L + R > W) {
        const double excess = (L + R - W) / 2.0;
        L -= excess;
        R -= excess;
    }
    if (T + B > H) {
        const double excess = (T + B - H) / 2.0;
        T -= excess;
        B -= excess;
    }
    const double dx = m_isFixedFrame ? visible.x - total.x : 0.0;
    const double dy = m_isFixedFrame ? visible.y - total.y : 0.0;
    const double widths[3] = {L, W - L - R, R}, heights[3] = {T, H - T - B, B};
    const double xs[3] = {0.0, L, W - R}, ys[3] = {0.0, T, H - B};

    for (int32_t c = 0; c < 3; ++c)
        for (int32_t r = 0; r < 3; ++r) {
            CViewRect rect;
            if (widths[c] > 0.1 && heights[r] > 0.1) {
                rect = CViewRect{xs[c] + dx, ys[r] + dy, widths[c], heights[r]};
                if (c == 0 && r == 0) m_laidOut = true;
            }
            if (c == 1 && r == 0) {
                CViewRect second;
                CView* caption = m_caption.resolve();
                if (caption && !caption->getAttrString("title").isEmpty()) {
                    const double g = 5.0 * (getArea() ? getArea()->getTotalScale() : 1.0);
                    const double wc = caption->getTotalRect().width;
                    const double width = widths[c] / 2.0 - wc / 2.0 - g;
                    if (width > 0.1 && heights[r] > 0.1) {
                        rect = CViewRect{xs[c] + dx, ys[r] + dy, width, heights[r]};
                        second = CViewRect{rect.x + width + wc + 2.0 * g, rect.y, width, rect.height};
                    } else {
                        rect = CViewRect{};
                    }
                }
                setRegionRect(m_regions[3][0], second);
            }
            setRegionRect(m_regions[c][r], rect);
        }
}

void CFrame::alignPieces()
{
    const double scale = getArea() ? getArea()->getTotalScale() : 1.0;
    const int32_t shift = CViewNumbers::roundToInt(m_texturedBackgroundOffsetX * scale);
    for (int32_t c = 0; c < kColumns; ++c)
        for (int32_t r = 0; r < kRows; ++r) {
            const int32_t image = kPieceImages[c][r];
            // A missing image keeps its old position, which already carries the shift.
            if (image < 0 || !getImage(image, true)) continue;
            int32_t* p = m_positions[c][r];
            getAlignedImageCoords(image, true, c == 2 ? 1 : -1, r == 2 ? 1 : -1, m_regions[c][r], &p[0], &p[1]);
            if (c == 1 || c == 3) p[0] += shift;
        }
}

// ---- Drawing -------------------------------------------------------------------------------

bool CFrame::drawsPiece(int32_t column, int32_t row) const
{
    if (kPieceImages[column][row] < 0) return false;
    if (isCorner(column, row)) return true;
    if (m_hasCornersOnly) return false;
    return column != 1 || row != 1 || m_isTexturedBackground;
}

bool CFrame::preparesPiece(int32_t column, int32_t row) const
{
    if (kPieceImages[column][row] < 0) return false;
    return column != 1 || row != 1 || m_isTexturedBackground;
}

bool CFrame::prepareDraw()
{
    if (!hasBorderLayout()) {
        getImageTint(kTintImage, true, &m_centerColor, &m_centerShade);
        if (m_centerColor && fillsOpaquely(m_centerColor)) setOpaqueRegion(1);
        return m_centerColor != nullptr;
    }
    if (m_layoutStale) {
        m_layoutStale = false;
        layoutPieces();
        alignPieces();
    }
    if (!m_laidOut) return true;
    m_centerColor = nullptr;
    m_centerShade = 0;
    if (m_hasCenter && !m_isTexturedBackground) getImageTint(kTintImage, true, &m_centerColor, &m_centerShade);
    // The pieces drawn after the fill lie over it: the centre shows nothing of what is beneath.
    if (m_centerColor && fillsOpaquely(m_centerColor)) setOpaqueRegion(m_regions[1][1]);
    for (int32_t c = 0; c < kColumns; ++c)
        for (int32_t r = 0; r < kRows; ++r) {
            if (preparesPiece(c, r))
                prepareImage(m_pieces[c][r], kPieceImages[c][r], true, m_isIgnoreColorOpacity, nullptr, 1.0);
            else
                m_pieces[c][r].layerCount = 0;
        }
    return true;
}

void CFrame::draw(CRenderJob& job)
{
    if (!hasBorderLayout()) {
        if (m_centerColor) fillRegion(job, 1, m_centerColor, m_centerShade);
        return;
    }
    if (!m_laidOut) return;
    if (m_centerColor) fillRegion(job, m_regions[1][1], m_centerColor, m_centerShade);
    for (int32_t c = 0; c < kColumns; ++c)
        for (int32_t r = 0; r < kRows; ++r)
            if (drawsPiece(c, r))
                drawPreparedImage(job, m_pieces[c][r], m_positions[c][r][0], m_positions[c][r][1], m_regions[c][r],
                                  c == 1 || c == 3, r == 1);
}

}  // namespace qel
