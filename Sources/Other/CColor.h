// A drawing colour: an opacity and a table of 256 shades of one hue, from black (shade 0) to
// the full colour (shade 255); drawing calls pass a shade index. Built once when a palette
// colour changes, then read by any number of render threads; building and reading a colour
// at the same time is the owner's to prevent.
#pragma once

#include "Core/QelDefs.h"

namespace qel {

class CError;
class CInputStream;
class COutputStream;

class CColor {
public:
    static constexpr int kShadeCount = 256;
    // opacity (8) + red, green and blue planes (3 × 256)
    static constexpr int kStreamBytes = 8 + 3 * kShadeCount;

    CColor() = default;
    // A copy has its own table.
    CColor(const CColor& other);
    CColor& operator=(const CColor& other);
    CColor(CColor&& other) noexcept;
    CColor& operator=(CColor&& other) noexcept;
    ~CColor();

    // Fully saturated colour of a hue (0..1, clamped), components 0..1.
    static void hueToRGB(double& red, double& green, double& blue, double hue);
    // Perceptual shades: the colour's L*a*b* lightness (plus the shift) scaled per shade by
    // (max(i, 8) / 255)^((2 − 2·gamma)²); gamma 0.5 scales linearly.
    static void buildGradient(CColor& color, int32_t red, int32_t green, int32_t blue, double gamma, double opacity,
                              double lightnessShift);
    // Shade i = i/255 of each component, rounded; opacity 1.
    static void buildRamp(CColor& color, int32_t red, int32_t green, int32_t blue);
    // Every shade the same colour; the opacity stays.
    static void buildFlat(CColor& color, int32_t red, int32_t green, int32_t blue);
    // A failed read leaves the colour as it was.
    static CError* read(CColor& color, CInputStream& stream);
    // A colour without shades is written as the white it draws.
    static CError* write(const CColor& color, COutputStream& stream);

    // Shade `index` as a pixel word (red in the low byte, 255 in the top one); white for an
    // index outside 0..255 or a colour without shades, which is what every drawing call
    // puts on the screen for them.
    uint32_t shadePixel(int32_t index) const
    {
        return m_shades && uint32_t(index) < uint32_t(kShadeCount) ? m_shades[index] : 0xFFFFFFFFu;
    }
    // Null until the colour is first built or read.
    const uint32_t* shades() const { return m_shades; }
    double opacity() const { return m_opacity; }
    void setOpacity(double opacity) { m_opacity = opacity; }
    // Copies 256 pixel words in as the shades, a rebuild like the builders'.
    void setShades(const uint32_t* table);
    // Grows with every rebuild of the shades, so users of the table notice a new one.
    int32_t changeCount() const { return m_changeCount; }

private:
    uint32_t* ensureShades();

    double m_opacity = 1.0;
    uint32_t* m_shades = nullptr;  // kShadeCount pixel words from the pool
    int32_t m_changeCount = 0;
};

}  // namespace qel
