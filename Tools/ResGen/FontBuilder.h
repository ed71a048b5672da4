// Builds the bitmap fonts from the font list (Gfx/Fonts/fonts.list): every glyph of the
// shipped character range rendered with FreeType at twice its design size, grey
// anti-aliased, placed by offsets from the pen on the baseline. Host tool code, one thread.
#pragma once

#include <string>
#include <vector>

typedef struct FT_LibraryRec_* FT_Library;

namespace qel {
class CFont;
}

namespace qeltools {

struct FontEntry {
    std::string file;     // "base.fnt"
    std::string face;     // font file name in the font folder
    double size = 0;      // em size, design units
    double tracking = 0;  // added to every advance, design units
    double ascent = 0, descent = 0, extra = 0, centerHeight = 0;
    int line = 0;
};

bool readFontList(const std::string& path, std::vector<FontEntry>& out, std::string& error);

class FontBuilder {
public:
    // Character codes of the shipped glyphs: printable ASCII and the printable upper half of
    // Latin-1, 190 in all; 164 is the text layout's replacement glyph.
    static bool isShippedCode(int code) { return (code >= 32 && code <= 126) || (code >= 161 && code <= 255); }

    explicit FontBuilder(const std::string& fontDir);
    FontBuilder(const FontBuilder&) = delete;
    FontBuilder& operator=(const FontBuilder&) = delete;
    ~FontBuilder();

    bool build(const FontEntry& entry, qel::CFont& font, std::string& error);

private:
    std::string m_fontDir;
    FT_Library m_library = nullptr;
};

}  // namespace qeltools
