// What one own palette colour was built from and the gradient entries built from it; the
// palette owns the records and keeps them in its cache between editor starts, so a colour
// whose settings did not change starts built. User-interface thread only.
#pragma once

#include "Core/CArray.h"
#include "Core/CCheckedObject.h"
#include "Other/CColor.h"

namespace qel {

class CError;
class CInputStream;
class COutputStream;
class CString;

// Colour values are 0xRRGGBB; -1 is "no tone" and draws as white where it is used anyway.
// Text form: hex digits only (either case, no prefix or sign); anything else is -1.
int32_t parseHexColor(const CString& text);
// Six lower-case digits; -1 gives empty text.
CString formatHexColor(int32_t color);

class CDynamicColorData : public CCheckedObject {
public:
    // `count` entries (below 1 gives none) and a hover colour when asked for; the settings
    // start as values no colour has, so the first update builds.
    CDynamicColorData(int32_t count, bool hoverable);
    ~CDynamicColorData() override;
    CDynamicColorData(const CDynamicColorData&) = delete;
    CDynamicColorData& operator=(const CDynamicColorData&) = delete;

    // Rebuilds the entries (and the hover colour) unless every setting equals the stored one;
    // true when it rebuilt. Up to three tones spread over the entries.
    bool update(int32_t tone, int32_t tone2, int32_t tone3, double brightness, double contrast, double opacity,
                double hoverBrightness);

    // Record form of the palette cache. A failed read keeps what was read before the failure.
    CError* read(CInputStream& stream);
    CError* write(COutputStream& stream) const;

    int32_t count() const { return m_colors.count(); }
    // Entry `index`, checked by the caller.
    CColor* color(int32_t index) const { return m_colors[index]; }
    CColor* hoverColor() const { return m_hoverColor; }
    // False when an entry could not be allocated: the record then holds fewer entries.
    bool isComplete() const { return m_complete; }

    double brightness = -1.0;
    double contrast = -1.0;
    double hoverBrightness = 0.0;
    double opacity = -1.0;
    int32_t tone = -1;
    int32_t tone2 = -1;
    int32_t tone3 = -1;

private:
    static CColor* newColor();
    static void freeColor(CColor* color);
    void setCount(int32_t count);

    CArray<CColor*, 1> m_colors;
    CColor* m_hoverColor = nullptr;
    bool m_complete = true;
};

}  // namespace qel
