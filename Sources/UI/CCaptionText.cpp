/*
 * Lays out one line of text as positioned bitmap glyphs and draws them. measure and addTextGlyphs
 * both walk the text with nextGlyph and have to agree on the advances, or aligned text would miss
 * its measured extent. buildGlyphs relies on textWidth and textHeight already holding the result
 * of measure, which itself writes only to its arguments. It stacks the outline, shadow and text
 * passes into one glyph list, and drawGlyphs paints that list in order, shifted to the tile.
 */
#include "UI/CCaptionText.h"

#include <cmath>
#include <cstdio>

#include "Core/CConsole.h"
#include "Other/CFont.h"
#include "Other/CImage.h"
#include "Other/CImageLayer.h"
#include "Other/CLinearBitmap.h"
#include "UI/CDynamicPalette.h"
#include "UI/CRenderJob.h"
#include "UI/CView.h"
#include "UI/CViewColors.h"
#include "UI/CViewNumbers.h"
#include "UI/Resources/CFontObject.h"
#include "UI/Resources/CImageSetObject.h"

namespace qel {

namespace {

// To 1/128 pixel first, so that sums of fractional advances land where the wrapper's do.
double snap(double v) { return CViewNumbers::snapPixel(v); }

CImageLayer* firstLayerOf(CImage* image) { return image && image->layerCount() > 0 ? image->layer(0) : nullptr; }

bool isImageTag(const CString& text, int32_t pos)
{
    // Keeps the four lookups below inside the text when a '[' stands near its end.
    if (pos + 4 >= text.length()) return false;
    return text.charAt(pos + 1) == 'I' && text.charAt(pos + 2) == 'M' && text.charAt(pos + 3) == 'G' &&
           text.charAt(pos + 4) == '=';
}

}  // namespace

const CFont* CCaptionText::face() const
{
    if (!font) return nullptr;
    if (const CFont* regular = font->face(CFontObject::kRegular)) return regular;
    for (int32_t i = 0; i < CFontObject::kFaceCount; ++i)
        if (const CFont* f = font->face(i)) return f;
    return nullptr;
}

// Leaves `pos` on the last character it used, so the caller's ++pos steps past a whole tag. A
// colour name that is not empty tells the callers that the layer is an inline image, which they
// size and place differently from a character.
CImageLayer* CCaptionText::nextGlyph(int32_t& pos, CString& colorName) const
{
    const uint32_t c = text.charAt(pos);
    if (c != '[') {
        colorName.clear();
        const CFont* f = face();
        if (!f) return nullptr;
        const int32_t count = f->imageCount();
        // The character code is the image index. A code beyond the font's images, or one whose
        // image has no layer, falls back to image 164 when the font has that many.
        if (c < uint32_t(count))
            if (CImageLayer* layer = firstLayerOf(f->image(int32_t(c)))) return layer;
        return count > 164 ? firstLayerOf(f->image(164)) : nullptr;
    }
    if (isImageTag(text, pos)) {
        // With "[IMG=a#b:c]" at pos 0, f is 6, g is 8 and close is 10, which gives set "a", image
        // "b" and colour "c". Without the ':' part the colour is "Text".
        const int32_t f = text.findChar('#', pos + 5);
        const int32_t close = f >= 0 ? text.findChar(']', f + 1) : -1;
        // A ':' only belongs to the tag when it comes before the tag's ']'; one further on
        // would swallow the text up to a later ']'.
        int32_t g = f >= 0 ? text.findChar(':', f + 1) : -1;
        if (g > close) g = -1;
        if (f >= 0 && close >= 0) {
            if (g >= 0)
                colorName = CString::substring(text, g + 1, close - g - 1);
            else
                colorName = "Text";
            const CString setPath = CString::substring(text, pos + 5, f - pos - 5);
            const int32_t nameEnd = g >= 0 ? g : close;
            const CString imageName = CString::substring(text, f + 1, nameEnd - f - 1);
            pos = close;
            return firstLayerOf(CImageSetObject::findImage(setPath, imageName, true));
        }
    }
    // Reached by a '[' that starts no image tag and by a tag lacking its '#' or ']'. The text is
    // reported, and the walk skips to the next ']' or to the end of the text, drawing nothing for
    // that stretch.
    CString narrow;
    narrow.toNarrow(text);
    char line[1024];
    std::snprintf(line, sizeof line, "Errors in caption: %s", narrow.cstr());
    CConsole::print(line);
    const int32_t close = text.findChar(']', pos + 1);
    pos = close >= 0 ? close : text.length() - 1;
    colorName.clear();
    return nullptr;
}

void CCaptionText::measure(double& width, double& height, bool fineLast)
{
    width = 0.0;
    height = 0.0;
    const CFont* f = face();
    if (!f || text.isEmpty()) return;
    // The last character's advance is rounded to whole pixels, or to thousandths with `fineLast`:
    // 7.3456 becomes 7 or 7.346.
    const double k = fineLast ? 1000.0 : 1.0;
    height = scale * f->ascent + scale * f->descent;
    CString colorName;
    for (int32_t pos = 0; pos < text.length(); ++pos) {
        CImageLayer* layer = nextGlyph(pos, colorName);
        if (!layer) continue;
        // The layer's own scale is divided out, so a layer 20 pixels wide with scale 2 takes 10
        // pixels at window scale 1. A scale of zero or below counts as 1.
        const double layerScale = layer->scale > 0.0 ? layer->scale : 1.0;
        double advance;
        if (!colorName.isEmpty()) {
            advance = roundHalfAway((layer->offsetX + layer->width) * scale / layerScale);
            // An inline image taller than the font's line raises the height; a lower one leaves it
            // alone.
            height = std::max(height, (layer->offsetY + layer->height) * scale / layerScale);
        } else {
            advance = scale * layer->advance / layerScale;
            // Characters before the last are cut to whole pixels, 7.9 to 7, so each one starts a
            // whole number of pixels after the one before. addTextGlyphs repeats this rule.
            advance = pos == text.length() - 1 ? roundHalfAway(advance * k) / k : std::floor(advance);
        }
        width += advance;
    }
}

bool CCaptionText::buildGlyphs()
{
    if (!face()) return false;
    glyphs.clear();
    if (text.isEmpty()) return true;
    // Outline and shadow go into the list before the text, because drawGlyphs paints in list order
    // and the text has to end up on top.
    if (outlineColorSlot >= 0) {
        CViewColors* colors = ownerView ? ownerView->getColors() : nullptr;
        const CColor* c = colors ? colors->getSlotColor(outlineColorSlot) : nullptr;
        static const double kOutline[4][2] = {{-1, 0}, {0, -1}, {1, 0}, {0, 1}};
        for (const auto& o : kOutline) addTextGlyphs(c, o[0], o[1]);
        // The shadow: round(scale) copies reaching 0.75 scaled pixels down and right.
        const int32_t n = int32_t(roundHalfAway(scale));
        // At scale 2 there are two copies, shifted by 0.75 and 1.5 pixels.
        for (int32_t i = 1; i <= n; ++i) {
            const double d = (scale * 0.75) * (double(i) / n);
            addTextGlyphs(c, d, d);
        }
    }
    addTextGlyphs(nullptr, 0.0, 0.0);
    return true;
}

// Appends one pass over the whole text, shifted by (dx, dy). A null `color` lets each glyph find
// its own: the text slot, or the palette colour its tag names.
void CCaptionText::addTextGlyphs(const CColor* color, double dx, double dy)
{
    const CFont* f = face();
    if (!f) return;
    double x = boxX;
    if (alignH == 1)
        x += (boxWidth - textWidth) - rightGap * scale - rightInset;
    else if (alignH == 0)
        x += std::max(0.0, (boxWidth - textWidth) * 0.5);
    x += dx;
    double top = boxY;
    if (alignV == 1)
        top += boxHeight - textHeight;
    else if (alignV == 0)
        top += (boxHeight - textHeight) * 0.5;
    const double a = f->ascent * scale, e = scale * f->descent;
    // Height beyond ascent plus descent, which a tall inline image adds, is split evenly above and
    // below the line: ascent 12, descent 4 and height 20 put the baseline 14 below the top.
    const double baseline = snap(top + dy + a + (textHeight - a - e) * 0.5);

    CViewColors* colors = ownerView ? ownerView->getColors() : nullptr;
    CString colorName;
    for (int32_t pos = 0; pos < text.length(); ++pos) {
        CImageLayer* layer = nextGlyph(pos, colorName);
        if (!layer) continue;
        CGlyph* g = glyphs.addNew();
        if (!g) return;
        g->x = int32_t(snap(x));
        // Stays null when there is no owner view to prepare an image; drawGlyphs passes over such
        // entries.
        g->image = nullptr;
        const CColor* c = color;
        if (!c) {
            if (colorName.isEmpty() || colorName.equalsCStr("Text"))
                c = colors ? colors->getSlotColor(textColorSlot) : nullptr;
            else if (CDynamicPalette* palette = colors ? colors->getPalette() : nullptr)
                c = palette->getColor(colorName, 0.0);
        }
        const double layerScale = layer->scale > 0.0 ? layer->scale : 1.0;
        double advance;
        if (!colorName.isEmpty()) {
            // Inline images sit in the middle of the box whatever the text's alignment.
            g->y = int32_t(snap(boxY + boxHeight * 0.5 - (layer->offsetY + layer->height) * scale / layerScale * 0.5));
            advance = roundHalfAway((layer->offsetX + layer->width) * scale / layerScale);
        } else {
            g->y = int32_t(baseline);
            advance = scale * layer->advance / layerScale;
            advance = pos == text.length() - 1 ? roundHalfAway(advance) : std::floor(advance);
        }
        // A disabled caption reads in the palette's disabled text colour, glyphs and inline images alike.
        if (ownerView) ownerView->prepareImageLayer(&g->image, layer, c, true, false, 1.0);
        x += advance;
    }
}

void CCaptionText::drawGlyphs(CRenderJob& job) const
{
    if (!job.target) return;
    // Glyph positions are in window pixels and the target holds one tile, so the tile's corner is
    // subtracted.
    for (const CGlyph& g : glyphs)
        if (g.image) job.target->drawImage(*g.image, g.x - job.tileRect.x, g.y - job.tileRect.y, job.repaintRect);
}

}  // namespace qel
