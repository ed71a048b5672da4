/*
 * Reads the list of fonts to generate and renders each listed face with FreeType into a font of
 * one-layer glyph images, at two layer pixels per design unit. The FreeType library starts with
 * the first build and is shared by later ones, while a face is open for one build only. A failed
 * build leaves the glyphs made so far in the font but does not set its metrics, so the caller must
 * not use that font.
 */
#include "FontBuilder.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <fstream>
#include <sstream>

#include "LayerStore.h"
#include "Other/CFont.h"
#include "Other/CImage.h"

namespace qeltools {

namespace {

// The text layout floors every glyph advance to whole pixels (rounding only the last glyph of
// a line), which takes half a pixel per glyph on average; 0.4 design units make that up at
// the common scales and leave text at most a little looser at the large ones.
constexpr double kAdvanceAllowance = 0.4;

}  // namespace

// A list that cannot be opened leaves the output as it was; a bad line ends the reading with the
// earlier entries still in it.
bool readFontList(const std::string& path, std::vector<FontEntry>& out, std::string& error)
{
    std::ifstream in(path);
    if (!in) {
        error = path + ": error: cannot open the font list";
        return false;
    }
    out.clear();
    std::string text;
    for (int number = 1; std::getline(in, text); ++number) {
        if (const size_t hash = text.find('#'); hash != std::string::npos) text.erase(hash);
        std::istringstream fields(text);
        FontEntry entry;
        entry.line = number;
        // A line that is blank or holds just a comment has no first word and is skipped, but still
        // counts in the line numbers.
        if (!(fields >> entry.file)) continue;
        std::string more;
        // Exactly eight fields are accepted: "base a.ttf 12 0 11 3 0 8" passes, while a ninth
        // word, a missing number or a size of zero is an error.
        if (!(fields >> entry.face >> entry.size >> entry.tracking >> entry.ascent >> entry.descent >> entry.extra >>
              entry.centerHeight) ||
            (fields >> more) || entry.size <= 0) {
            error = path + ":" + std::to_string(number) +
                    ": error: expected \"<file> <face> <size> <tracking> <ascent> <descent> <extra> <centre height>\"";
            return false;
        }
        out.push_back(entry);
    }
    return true;
}

FontBuilder::FontBuilder(const std::string& fontDir) : m_fontDir(fontDir) {}

FontBuilder::~FontBuilder()
{
    if (m_library) FT_Done_FreeType(m_library);
}

bool FontBuilder::build(const FontEntry& entry, qel::CFont& font, std::string& error)
{
    // FreeType calls return zero on success, so a non-zero result is the failure here and below.
    if (!m_library && FT_Init_FreeType(&m_library)) {
        error = "error: FreeType cannot start";
        return false;
    }
    const std::string facePath = m_fontDir + "/" + entry.face;
    FT_Face face = nullptr;
    if (FT_New_Face(m_library, facePath.c_str(), 0, &face)) {
        error = facePath + ": error: not a font FreeType can open";
        return false;
    }
    const double scale = 2.0;  // layer pixels per design unit
    // Sizes are in 64ths of a point, and 72 dpi makes a point one pixel. Size 11 becomes 1408, or
    // 22 pixels; adding 0.5 rounds to the nearest unit.
    bool ok = !FT_Set_Char_Size(face, 0, FT_F26Dot6(entry.size * scale * 64.0 + 0.5), 72, 72);
    if (!ok) error = facePath + ": error: cannot be set to size " + std::to_string(entry.size);

    for (int code = 32; ok && code <= 255; ++code) {
        if (!isShippedCode(code)) continue;
        const FT_UInt index = FT_Get_Char_Index(face, FT_ULong(code));
        // Index 0 means the face lacks the character. The steps must run in this order, as the
        // pixel mode is known only after rendering.
        if (!index || FT_Load_Glyph(face, index, FT_LOAD_TARGET_LIGHT) ||
            FT_Render_Glyph(face->glyph, FT_RENDER_MODE_NORMAL) ||
            face->glyph->bitmap.pixel_mode != FT_PIXEL_MODE_GRAY) {
            error = facePath + ": error: no grey glyph for character " + std::to_string(code);
            ok = false;
            break;
        }
        const FT_GlyphSlot g = face->glyph;
        const FT_Bitmap& bm = g->bitmap;
        LayerPlacement place;
        // The linear advance is the unhinted width in 16.16 fixed point. A glyph 12.5 pixels wide
        // with no tracking gets 12.5 + 0.4 * 2 = 13.3 layer pixels.
        place.advance = double(g->linearHoriAdvance) / 65536.0 + (entry.tracking + kAdvanceAllowance) * scale;
        Picture picture;
        if (bm.width == 0 || bm.rows == 0) {
            // A blank glyph still needs a layer: an image without one counts as missing.
            picture = Picture(1, 1);
        } else {
            picture = Picture(int(bm.width), int(bm.rows));
            for (int y = 0; y < picture.height; ++y)
                for (int x = 0; x < picture.width; ++x) {
                    uint8_t* p = picture.at(x, y);
                    // Glyphs are plain white with their coverage in the fourth byte, leaving the
                    // colour to the tint at drawing time.
                    p[0] = p[1] = p[2] = 255;
                    p[3] = bm.buffer[y * bm.pitch + x];
                }
            place.offsetX = g->bitmap_left;
            // FreeType measures the top upwards from the baseline while images count downwards, so
            // a top of 18 becomes an offset of -18.
            place.offsetY = -g->bitmap_top;
        }
        place.shade = 255;
        qel::CImage* image = font.createImage(code);
        qel::CImageLayer* layer = image ? image->addLayer() : nullptr;
        if (!layer || !storeLayer(*layer, 0, picture, 1, place, error)) {
            error = facePath + ": error: glyph " + std::to_string(code) + ": " + error;
            ok = false;
        }
    }
    // Reached on success and on glyph errors alike, since the loop leaves by its flag and never
    // returns directly.
    FT_Done_Face(face);
    if (!ok) return false;
    // The metrics are copied as listed, in design units, without the factor of two used for the
    // glyph pixels.
    font.ascent = entry.ascent;
    font.descent = entry.descent;
    font.extra = entry.extra;
    font.centerHeight = entry.centerHeight;
    return true;
}

}  // namespace qeltools
