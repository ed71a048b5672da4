/*
 * Draws every generated font and image set onto one tall sheet and writes it as a PNG. The item
 * list is laid out twice by the same code: a first pass with a sheet that has no bitmap only
 * measures the height, then a bitmap of that height is made and the second pass paints it.
 * Positions must therefore never depend on whether drawing takes place. The sheet carries one clip
 * rectangle between calls, so code that narrows it has to widen it again. The loaded sets own the
 * label fonts and must live through both passes.
 */
#include "ContactSheet.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>

#include "../PngWriter.h"
#include "Core/CError.h"
#include "Core/CString.h"
#include "Other/CColor.h"
#include "Other/CFont.h"
#include "Other/CImage.h"
#include "Other/CImageLayer.h"
#include "Other/CImageSet.h"
#include "Other/CImageTexturePage.h"
#include "Other/CLinearBitmap.h"
#include "Other/CPreparedImage.h"

namespace qeltools {

namespace {

constexpr double kScale = 1.0;
constexpr int kWidth = 1400;
constexpr int kMargin = 16;
constexpr int kGap = 6;
// Ranges longer than this are shown by a few evenly spaced frames.
constexpr int kLongRange = 24;
// Both ends of the range are among the samples, as the step divides by this count less one; it
// must stay at two or more.
constexpr int kRangeSamples = 9;
// Largest width and height of a cell in sheet pixels; the clip cuts off what is longer.
constexpr int kLongest = 260;

struct Palette {
    qel::CColor background, panel, label, slots[6];
    Palette()
    {
        qel::CColor::buildRamp(background, 28, 30, 34);
        qel::CColor::buildRamp(panel, 40, 43, 48);
        qel::CColor::buildGradient(label, 226, 229, 234, 0.5, 1.0, 0.0);
        // Stand-ins for the palette: the view's colour, a light second colour, an accent,
        // label grey, a glow blue, and grey for anything further.
        const int rgb[6][3] = {{104, 112, 124}, {232, 236, 242}, {255, 146, 48},
                               {196, 201, 208}, {86, 172, 255},  {128, 128, 128}};
        for (int i = 0; i < 6; ++i)
            qel::CColor::buildGradient(slots[i], rgb[i][0], rgb[i][1], rgb[i][2], 0.5, 1.0, 0.0);
    }
    // A slot above 5 takes the last colour, grey, and a negative one takes the first.
    const qel::CColor& slot(int k) const { return slots[std::clamp(k, 0, 5)]; }
};

// Converts layer pixels to sheet pixels and drops the fraction: 45 pixels at an inverse scale of
// 0.5 give 22.
int scaled(const qel::CImageLayer& l, int pixels)
{
    return int(l.inverseScale * kScale * pixels);
}
// Only the first layer counts, with its extra width; an image without layers measures 0, which
// callers that divide space or step by it must raise.
int imageWidth(const qel::CImage& im)
{
    return im.layerCount() ? scaled(*im.layer(0), im.layer(0)->width + im.layer(0)->extraWidth) : 0;
}
int imageHeight(const qel::CImage& im)
{
    return im.layerCount() ? scaled(*im.layer(0), im.layer(0)->height + im.layer(0)->extraHeight) : 0;
}

// Drawing surface for both passes. With a null bitmap the painting calls do nothing, while text
// still returns its width.
class Sheet {
public:
    Sheet(const Palette& palette, qel::CLinearBitmap* bitmap) : m_palette(palette), m_bitmap(bitmap) {}

    // The image's layers with their top-left box corner at (x, y); a 4-byte layer keeps its colours.
    void image(const qel::CImage& im, int x, int y, const qel::CColor* tint = nullptr)
    {
        for (int i = 0; i < im.layerCount(); ++i) layer(*im.layer(i), x, y, tint);
    }
    void layer(qel::CImageLayer& l, int x, int y, const qel::CColor* tint = nullptr)
    {
        if (!m_bitmap) return;
        qel::CImageLayer* scaledLayer = l.getScaled(kScale);
        qel::CPreparedImage rec;
        // A given tint overrides the layer's own colour slot; text relies on this to colour its
        // glyphs.
        const qel::CColor& color = tint ? *tint : m_palette.slot(l.colorSlot());
        qel::CLinearBitmap::prepareImage(rec, *scaledLayer, color, false, 1.0, kScale);
        m_bitmap->drawImage(rec, x, y, m_clip);
    }
    // Text on a baseline with the layout's advance rule; returns the width.
    int text(const qel::CFont& font, const std::string& s, int x, int baseline, const qel::CColor& color)
    {
        double pen = x;
        for (size_t i = 0; i < s.size(); ++i) {
            // Each byte is one character code. Without the unsigned cast, codes from 128 up could
            // turn negative and miss their glyph.
            int code = uint8_t(s[i]);
            // A code the font lacks is replaced by 164; when that is missing too, the character is
            // skipped and takes no width.
            if (code >= font.imageCount() || !font.image(code)) code = 164;
            if (code >= font.imageCount() || !font.image(code)) continue;
            const qel::CImage& g = *font.image(code);
            image(g, int(pen), baseline, &color);
            const double a = g.layer(0)->advance * g.layer(0)->inverseScale * kScale;
            // An advance of 13.8 at an inverse scale of 0.5 is 6.9 pixels: the pen moves 6 inside
            // the string but 7 after its last character. Every glyph image needs a layer here, as
            // the advance is read from it.
            pen += i + 1 == s.size() ? std::round(a) : std::floor(a);
        }
        return int(pen) - x;
    }
    void fill(int x, int y, int w, int h, const qel::CColor& c, int shade)
    {
        // The clip rectangle is not applied to fills, so callers must pass a rectangle that
        // already fits.
        if (m_bitmap) m_bitmap->fillRect(qel::CPixelRect{x, y, w, h}, c, shade, 1.0);
    }
    void clip(const qel::CPixelRect& r) { m_clip = r; }
    bool drawing() const { return m_bitmap != nullptr; }

private:
    const Palette& m_palette;
    qel::CLinearBitmap* m_bitmap;
    // Wide enough to count as no clip on a sheet of this width; code that has set a clip puts
    // these same values back.
    qel::CPixelRect m_clip{0, 0, 1 << 20, 1 << 20};
};

// True when the image's first layer covers nothing (the hollow middle of outline frames).
bool isBlank(const qel::CImageSet& set, const qel::CImage& im)
{
    // An image without layers is blank, but one whose texture page is not available counts as
    // filled, since its pixels cannot be checked.
    if (!im.layerCount()) return true;
    const qel::CImageLayer& l = *im.layer(0);
    const qel::CImageTexturePage* page = set.getTexturePage(l.texturePage);
    if (!page) return false;
    const int bpp = page->bytesPerPixel;
    for (int y = 0; y < l.height; ++y)
        for (int x = 0; x < l.width; ++x) {
            const uint8_t* p =
                page->data() + size_t(l.pageY + y) * size_t(page->stride()) + size_t(l.pageX + x) * size_t(bpp);
            // The last byte of a pixel is its coverage, whether the page has one byte per pixel or
            // four. A single non-zero value settles the answer.
            if (p[bpp - 1]) return false;
        }
    return true;
}

// A knob put together from its set at value v, the way the knob control layers its frames.
void drawKnob(Sheet& sheet, const qel::CImageSet& set, double v, int x, int y)
{
    // A missing name yields the empty range 0 to -1 along with false.
    auto range = [&](const char* name, int& first, int& last) {
        const auto* node = set.ranges().find(qel::CString(name));
        first = node ? node->value.first : 0;
        last = node ? node->value.last : -1;
        return node != nullptr;
    };
    // Maps a fraction to the nearest frame of a range: 0.5 in frames 10 to 40 gives 25. A missing
    // range gives -1, which the draw step below ignores, so optional parts of a knob simply stay
    // out.
    auto frame = [&](const char* name, double f) {
        int first, last;
        if (!range(name, first, last)) return -1;
        return int(std::lround(first + (last - first) * std::clamp(f, 0.0, 1.0)));
    };
    auto draw = [&](int n) {
        if (n >= 0 && n < set.imageCount() && set.image(n) && set.image(n)->layerCount()) {
            sheet.layer(*set.image(n)->layer(0), x, y);
        }
    };
    int first, last;
    // The range names a set holds decide which of the two knob styles is assembled; a set with
    // neither draws nothing. Within a style the calls run from back to front, so their order
    // matters.
    if (range("KnobTeeth", first, last)) {
        int pf, pl;
        range("KnobPointer", pf, pl);
        draw(frame("KnobStatic", 0));
        // The teeth turn with the pointer but have fewer distinct frames, so the pointer's step
        // wraps around their count. With pointer frames 0 to 60, seven teeth frames and v at 0.5,
        // step 30 leaves 2, the third teeth frame.
        draw(first + int(std::lround((pl - pf) * v)) % (last - first + 1));
        draw(frame("KnobPointer", v));
        draw(frame("KnobStaticColor", 0));
        draw(frame("KnobLight", v));
    } else if (range("BG", first, last)) {
        // The value becomes a whole step from 0 to 270, so that all the moving parts below agree
        // on one position.
        const double u = std::round(v * 270);
        draw(frame("Hairlines", 0));
        draw(first);
        // The base repeats every ten steps. At v = 0.25, u is 68, and 113 modulo 10 is 3, so the
        // frame a third of the way through the range is drawn.
        draw(frame("Base", std::fmod(u + 45, 10) / 9));
        draw(frame("LED", u / 270));
        draw(frame("Indicator", u / 270));
    }
}

// A frame of nine pieces assembled at w × h the way frames lay them out: corners, repeated
// edges and the centre filled with the bottom-right corner's tint at its shade.
void drawFrame(Sheet& sheet, const qel::CImageSet& set, int first, int x, int y, int w, int h, const Palette& pal)
{
    auto piece = [&](int k) { return first + k < set.imageCount() ? set.image(first + k) : nullptr; };
    // An incomplete frame is skipped whole, so the code below can use all nine pieces without
    // checks.
    for (int k = 0; k < 9; ++k)
        if (!piece(k) || !piece(k)->layerCount()) return;
    // Pieces 0 to 3 are the bottom, left, right and top edges, 4 to 7 the bottom-left,
    // bottom-right, top-left and top-right corners, and 8 is the middle. Each border is as thick
    // as the larger of its two corners.
    const int L = std::max(imageWidth(*piece(6)), imageWidth(*piece(4)));
    const int R = std::max(imageWidth(*piece(7)), imageWidth(*piece(5)));
    const int T = std::max(imageHeight(*piece(6)), imageHeight(*piece(7)));
    const int B = std::max(imageHeight(*piece(4)), imageHeight(*piece(5)));
    const qel::CImageLayer& tintLayer = *piece(5)->layer(0);
    // Frames with an empty middle are meant to be used without the centre fill.
    if (!isBlank(set, *piece(8)))
        sheet.fill(x + L, y + T, w - L - R, h - T - B, pal.slot(tintLayer.colorSlot()), tintLayer.shade);
    // Repeats a piece along the chosen axes; on the other axis the step is the full length, giving
    // one copy. A top edge 134 wide with a 50-pixel piece gets copies at 0, 50 and 100, the last
    // clipped to 34. The minimum size of 1 keeps the loops from standing still on an empty piece.
    auto tiled = [&](int k, int rx, int ry, int rw, int rh, bool across, bool down) {
        const int pw = std::max(1, imageWidth(*piece(k))), ph = std::max(1, imageHeight(*piece(k)));
        sheet.clip(qel::CPixelRect{rx, ry, rw, rh});
        for (int yy = ry; yy < ry + rh; yy += down ? ph : rh)
            for (int xx = rx; xx < rx + rw; xx += across ? pw : rw) sheet.image(*piece(k), xx, yy);
        sheet.clip(qel::CPixelRect{0, 0, 1 << 20, 1 << 20});
    };
    tiled(3, x + L, y, w - L - R, T, true, false);
    tiled(0, x + L, y + h - B, w - L - R, B, true, false);
    tiled(1, x, y + T, L, h - T - B, false, true);
    // Right-hand and bottom pieces sit against the far edge of their cell.
    tiled(2, x + w - R, y + T, R, h - T - B, false, true);
    // Corners go on after the edges and are placed by their own size, so a corner smaller than its
    // border still touches the outer edge.
    sheet.image(*piece(6), x, y);
    sheet.image(*piece(7), x + w - imageWidth(*piece(7)), y);
    sheet.image(*piece(4), x, y + h - imageHeight(*piece(4)));
    sheet.image(*piece(5), x + w - imageWidth(*piece(5)), y + h - imageHeight(*piece(5)));
}

// Lays the sheet out (and draws it when the sheet has a bitmap); returns the height used.
int layout(Sheet& sheet, const std::vector<SheetItem>& items, const std::vector<std::unique_ptr<qel::CImageSet>>& sets,
           const qel::CFont& labelFont, const qel::CFont& numberFont, const Palette& pal)
{
    int y = kMargin;
    for (size_t i = 0; i < items.size(); ++i) {
        const SheetItem& item = items[i];
        const qel::CImageSet& set = *sets[i];
        y += 16;
        sheet.text(labelFont, item.name + (item.isFont ? ".fnt" : ".is"), kMargin, y, pal.label);
        y += 8;
        if (item.isFont) {
            // The cast holds because the loader creates a font object exactly for the items marked
            // as fonts.
            const qel::CFont& font = static_cast<const qel::CFont&>(set);
            std::string ascii, latin;
            for (int c = 32; c <= 126; ++c) ascii += char(c);
            for (int c = 161; c <= 255; ++c) latin += char(c);
            const std::string lines[] = {"Spectrum -12.5 dB  1.25 kHz  LUFS  True peak  Correlation +0.98", ascii,
                                         latin};
            for (const std::string& s : lines) {
                // The line's full height is added first, and the baseline then lies the descent
                // above its bottom. Ascent 11.2 and descent 3.1 move y by 15 and put the baseline
                // 4 higher.
                y += int(std::ceil(font.ascent + font.descent));
                sheet.text(font, s, kMargin, y - int(std::ceil(font.descent)), pal.label);
            }
            y += kGap;
            continue;
        }
        // Which images of long ranges are left out.
        std::vector<bool> shown(size_t(std::max(set.imageCount(), 0)), true);
        // Images outside long ranges stay shown. Ranges are handled in turn, so a later long range
        // can hide a sample picked by an earlier one it overlaps.
        for (const auto& range : set.ranges()) {
            const int first = range.value.first, last = range.value.last;
            if (last - first + 1 <= kLongRange) continue;
            for (int n = first; n <= last && n < set.imageCount(); ++n) shown[size_t(n)] = false;
            for (int s = 0; s < kRangeSamples; ++s) {
                // A range from 0 to 100 keeps 0, 13, 25, 38, 50, 63, 75, 88 and 100.
                const int n = first + int(std::lround(double(last - first) * s / (kRangeSamples - 1)));
                if (n < set.imageCount()) shown[size_t(n)] = true;
            }
        }
        int x = kMargin, rowHeight = 0;
        for (int n = 0; n < set.imageCount(); ++n) {
            const qel::CImage* im = set.image(n);
            if (!im || !shown[size_t(n)]) continue;
            // Long strips (groove middles, rules) show their first part.
            const int w = std::min(std::max(imageWidth(*im), 8), kLongest);
            const int h = std::min(std::max(imageHeight(*im), 4), kLongest);
            // Narrow images still get a cell of 28 pixels, which leaves room for the number below.
            const int cellW = std::max(w, 22) + kGap;
            // A new row starts only when the current one already holds a cell, so no empty row can
            // arise.
            if (x + cellW > kWidth - kMargin && x > kMargin) {
                x = kMargin;
                y += rowHeight + kGap;
                rowHeight = 0;
            }
            sheet.fill(x, y, w, h, pal.panel, 255);
            sheet.clip(qel::CPixelRect{x, y, w, h});
            // Images placed around their drawing point (negative offsets) show from the cell's middle.
            int ox = 0, oy = 0;
            // A 40-pixel cell moves such an image right by 20, so the part left of its drawing
            // point is not clipped away.
            if (im->layerCount() && im->layer(0)->offsetX < 0) ox = w / 2;
            if (im->layerCount() && im->layer(0)->offsetY < 0) oy = h / 2;
            sheet.image(*im, x + ox, y + oy);
            sheet.clip(qel::CPixelRect{0, 0, 1 << 20, 1 << 20});
            sheet.text(numberFont, std::to_string(n), x, y + h + 9, pal.label);
            // The 11 extra rows cover the number, whose baseline lies 9 below the cell.
            rowHeight = std::max(rowHeight, h + 11);
            x += cellW;
        }
        y += rowHeight + kGap;
        if (!item.frames.empty()) {
            // Each frame at the size of its corners alone and at a larger size.
            x = kMargin;
            for (int first : item.frames) {
                const qel::CImage* tl = first + 6 < set.imageCount() ? set.image(first + 6) : nullptr;
                const qel::CImage* br = first + 5 < set.imageCount() ? set.image(first + 5) : nullptr;
                // Without both corners a nominal 16 is used for spacing only, since the frame is
                // then not drawn.
                const int cw = tl && br ? imageWidth(*tl) + imageWidth(*br) : 16;
                const int ch = tl && br ? imageHeight(*tl) + imageHeight(*br) : 16;
                if (x + cw + 150 + 3 * kGap > kWidth - kMargin) {
                    x = kMargin;
                    y += 56 + kGap;
                }
                drawFrame(sheet, set, first, x, y, cw, ch, pal);
                x += cw + kGap;
                drawFrame(sheet, set, first, x, y, 150, 56, pal);
                x += 150 + 3 * kGap;
            }
            y += 56 + kGap;
        }
        if (set.ranges().find(qel::CString("KnobTeeth")) || set.ranges().find(qel::CString("BG"))) {
            x = kMargin;
            // The first image gives the side of the square for every knob.
            const int size = set.imageCount() > 0 && set.image(0) ? imageWidth(*set.image(0)) : 0;
            for (double v : {0.0, 0.1, 0.25, 0.5, 0.75, 0.9, 1.0}) {
                sheet.fill(x, y, size, size, pal.panel, 255);
                drawKnob(sheet, set, v, x, y);
                x += size + kGap;
            }
            y += size + kGap;
        }
    }
    return y + kMargin;
}

}  // namespace

bool drawContactSheet(const std::vector<SheetItem>& items, const std::string& pngPath, std::string& error)
{
    std::vector<std::unique_ptr<qel::CImageSet>> sets;
    const qel::CFont* labelFont = nullptr;
    const qel::CFont* numberFont = nullptr;
    for (const SheetItem& item : items) {
        std::unique_ptr<qel::CImageSet> set(item.isFont ? new qel::CFont : new qel::CImageSet);
        if (!set) {
            error = item.path + ": error: out of memory";
            return false;
        }
        // The message is copied into the error text before the error object is released.
        if (qel::CError* e = set->loadFromResource(qel::CString(item.path.c_str()))) {
            error = item.path + ": error: does not read back: " + qel::CError::getText(e).cstr();
            qel::CError::release(e);
            return false;
        }
        // These pointers stay valid while the vector grows, because it moves the owning pointers
        // and not the fonts.
        if (item.isFont && item.name == "base") labelFont = static_cast<const qel::CFont*>(set.get());
        if (item.isFont && item.name == "micro-sm") numberFont = static_cast<const qel::CFont*>(set.get());
        // Sets are kept in the order of the items; the layout pairs them by index.
        sets.push_back(std::move(set));
    }
    if (!labelFont || !numberFont) {
        error = pngPath + ": error: the sheet writes with the fonts \"base\" and \"micro-sm\"";
        return false;
    }
    Palette palette;
    // Measuring pass: its result must match what the painting pass uses, so both get the same
    // arguments.
    Sheet measure(palette, nullptr);
    const int height = layout(measure, items, sets, *labelFont, *numberFont, palette);
    qel::CLinearBitmap bitmap;
    if (qel::CError* e = bitmap.resize(kWidth, height, true)) {
        qel::CError::release(e);
        error = pngPath + ": error: no memory for a sheet of " + std::to_string(height) + " rows";
        return false;
    }
    Sheet sheet(palette, &bitmap);
    sheet.fill(0, 0, kWidth, height, palette.background, 255);
    layout(sheet, items, sets, *labelFont, *numberFont, palette);
    // The label font pointers dangle from here on, so nothing may be drawn after this.
    sets.clear();
    qel::CImageLayer::releaseScaleCache();
    // The stride is in bytes and a pixel takes four, so the writer receives the row length in
    // pixels.
    if (!writePngRgb(pngPath, bitmap.width(), bitmap.height(), bitmap.row(0), size_t(bitmap.stride() / 4))) {
        error = pngPath + ": error: cannot be written";
        return false;
    }
    return true;
}

}  // namespace qeltools
