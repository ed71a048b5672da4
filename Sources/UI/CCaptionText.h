// One line of text laid out as positioned glyph images of a bitmap font, with an optional
// outline and diagonal shadow and inline "[IMG=set#image:colour]" images; the caption view and
// the ruler labels own one each. measure and buildGlyphs on the UI thread; drawGlyphs on
// render workers, several tiles at once (it only reads the glyph list).
#pragma once

#include "Core/CArray.h"
#include "Core/CString.h"

namespace qel {

class CColor;
class CFont;
class CFontObject;
class CImageLayer;
class CView;
struct CPreparedImage;
struct CRenderJob;

class CCaptionText {
public:
    struct CGlyph {
        int32_t x;
        int32_t y;
        CPreparedImage* image;
    };

    int32_t textColorSlot = -1;
    // Negative: no outline and no shadow.
    int32_t outlineColorSlot = -1;
    const CFontObject* font = nullptr;
    // Unscaled pixels (multiplied by the window scale).
    double rightGap = 0.0;
    CString text;
    // 1 right / bottom, 0 centre, anything else left / top.
    int32_t alignH = -1;
    int32_t alignV = -1;
    // The extent of the last measure; layout reads it.
    double textWidth = 0.0;
    double textHeight = 0.0;
    // Window pixels.
    double boxX = 0.0;
    double boxY = 0.0;
    double boxWidth = 0.0;
    double boxHeight = 0.0;
    double rightInset = 0.0;
    double scale = 0.0;
    CArray<CGlyph, 4> glyphs;
    CView* ownerView = nullptr;

    // The text's extent at `scale`; `fineLast` rounds the last advance to 1/1000 pixel.
    void measure(double& width, double& height, bool fineLast);
    // False without a font (nothing to draw).
    bool buildGlyphs();
    void drawGlyphs(CRenderJob& job) const;

    // The face glyphs come from: the regular one, else the first the font has.
    const CFont* face() const;

private:
    // Reads the character or tag at `pos` (the caller steps past it); null for none.
    CImageLayer* nextGlyph(int32_t& pos, CString& colorName) const;
    void addTextGlyphs(const CColor* color, double dx, double dy);
};

}  // namespace qel
