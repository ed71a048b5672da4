// A nine-slice frame ("ui:frame-base", "ui:shadow"): corner images, edges repeated along the
// sides and a centre filled with a flat colour or a repeated texture, with an optional gap in
// the top edge for a caption view; also the base of buttons, window frames and the status
// line. UI thread, except `draw`, which render workers run on several tiles at once.
#pragma once

#include "Core/CTarget.h"
#include "UI/CPreparedImageLayers.h"
#include "UI/CView.h"

namespace qel {

class CColor;

class CFrame : public CView {
public:
    // The piece grid: columns left, middle, right and the second top piece (the top edge right
    // of a caption gap, row 0 only); rows top, middle, bottom.
    static constexpr int32_t kColumns = 4;
    static constexpr int32_t kRows = 3;

    CFrame() = default;
    ~CFrame() override = default;

    CError* init() override;
    // Every layout, position or clip change makes the border stale.
    CError* handleViewAreaUpdate(const CViewRect& total, const CViewRect& clip) override;
    bool prepareDraw() override;
    void draw(CRenderJob& job) override;

    // "caption-changed": the caption's title changed, so its gap must be laid out again.
    virtual CError* onCaptionChanged();
    // The pieces' drawing regions, then their image positions; run by prepareDraw when stale.
    virtual void layoutPieces();
    virtual void alignPieces();

    static void registerHandlers(CClassInfo* info);

    // The image each cell draws, counted from the current range; -1 for an unused cell.
    static int32_t pieceImage(int32_t column, int32_t row);
    int32_t getPieceRegion(int32_t column, int32_t row) const { return m_regions[column][row]; }
    int32_t getPieceX(int32_t column, int32_t row) const { return m_positions[column][row][0]; }
    int32_t getPieceY(int32_t column, int32_t row) const { return m_positions[column][row][1]; }
    bool isLaidOut() const { return m_laidOut; }
    bool isLayoutStale() const { return m_layoutStale; }

private:
    bool hasBorderLayout() const { return m_hasBorders || m_hasCornersOnly; }
    bool drawsPiece(int32_t column, int32_t row) const;
    bool preparesPiece(int32_t column, int32_t row) const;

    CTarget<CView*> m_caption;
    CColor* m_centerColor = nullptr;
    int32_t m_centerShade = 0;
    CPreparedImageLayers m_pieces[kColumns][kRows];
    int32_t m_regions[kColumns][kRows] = {};
    int32_t m_positions[kColumns][kRows][2] = {};
    bool m_hasBorders = true;
    bool m_hasCenter = true;
    bool m_hasCornersOnly = false;
    bool m_isFixedFrame = false;
    bool m_laidOut = false;
    bool m_isIgnoreColorOpacity = false;
    bool m_isTexturedBackground = false;
    bool m_layoutStale = true;
    int32_t m_texturedBackgroundOffsetX = 0;
};

}  // namespace qel
