/*
 * Computes the 256 pixel words of a colour's shade table, and copies, loads and saves them. The
 * builders clamp the components to bytes, get the table from ensureShades and overwrite it in
 * place; buildGradient goes through linear RGB, XYZ and L*a*b* and back for each shade. The table
 * is allocated on first need and belongs to one colour, so copies duplicate it and moves hand it
 * over. Where no memory can be had for it the pointer stays null, and shadePixel then answers
 * white.
 */
#include "Other/CColor.h"

#include <cmath>
#include <cstring>
#include <utility>

#include "Core/CError.h"
#include "Core/CInputStream.h"
#include "Core/CMemPool.h"
#include "Core/COutputStream.h"
#include "Core/CString.h"
#include "Other/CPixelBlend.h"

namespace qel {

namespace {

// D65 white and the sRGB matrices in their four-decimal form.
constexpr double kWhiteX = 0.95047;
constexpr double kWhiteZ = 1.08883;
// Each row sums to about the white point (0.9505, 1, 1.089), so equal components give a* and b*
// close to 0 and greys stay grey.
constexpr double kToXYZ[3][3] = {{0.4124, 0.3576, 0.1805}, {0.2126, 0.7152, 0.0722}, {0.0193, 0.1192, 0.9505}};
constexpr double kToRGB[3][3] = {{3.2406, -1.5372, -0.4986}, {-0.9689, 1.8758, 0.0415}, {0.0557, -0.2040, 1.0570}};
constexpr double kEpsilon = 0.008856;

// Decodes an sRGB byte to linear light, with the straight segment near black; compand is the
// opposite direction.
double linearise(int32_t v)
{
    const double c = v / 255.0;
    return c > 0.04045 ? std::pow((c + 0.055) / 1.055, 2.4) : c / 12.92;
}

double compand(double v) { return v > 0.0031308 ? 1.055 * std::pow(v, 1.0 / 2.4) - 0.055 : 12.92 * v; }

// The L*a*b* curve: a cube root, with a straight line below the threshold where the root would
// become too steep. labFInverse undoes it and picks its branch by the cube, which is the value it
// would return.
double labF(double t) { return t > kEpsilon ? std::cbrt(t) : 7.787 * t + 16.0 / 116.0; }

double labFInverse(double f)
{
    const double cube = f * f * f;
    return cube > kEpsilon ? cube : (f - 16.0 / 116.0) / 7.787;
}

int32_t clampByte(int32_t v) { return v < 0 ? 0 : v > 255 ? 255 : v; }

// Shades outside the sRGB range arrive here below 0 or above 1 and are cut off per component.
uint32_t toByte(double v)
{
    if (!(v > 0)) v = 0;  // NaN too
    if (v > 1) v = 1;
    return uint32_t(CPixelBlend::roundClamped(v * 255.0, 0, 255));
}

}  // namespace

CColor::CColor(const CColor& other) : m_opacity(other.m_opacity), m_changeCount(other.m_changeCount)
{
    if (other.m_shades) {
        if (uint32_t* table = ensureShades()) std::memcpy(table, other.m_shades, kShadeCount * 4);
    }
}

CColor& CColor::operator=(const CColor& other)
{
    if (this == &other) return *this;
    if (other.m_shades) {
        // An existing table is reused, so only a colour without one can fail to allocate here; it
        // then stays without shades.
        if (uint32_t* table = ensureShades()) std::memcpy(table, other.m_shades, kShadeCount * 4);
    } else if (m_shades) {
        CMemPool::free(m_shades);
        m_shades = nullptr;
    }
    m_opacity = other.m_opacity;
    m_changeCount = other.m_changeCount;
    return *this;
}

CColor::CColor(CColor&& other) noexcept
    : m_opacity(other.m_opacity), m_shades(std::exchange(other.m_shades, nullptr)), m_changeCount(other.m_changeCount)
{
}

CColor& CColor::operator=(CColor&& other) noexcept
{
    if (this != &other) {
        // The old table is freed before the pointer is replaced, and the self-move test keeps that
        // from freeing the table about to be taken.
        if (m_shades) CMemPool::free(m_shades);
        m_opacity = other.m_opacity;
        m_shades = std::exchange(other.m_shades, nullptr);
        m_changeCount = other.m_changeCount;
    }
    return *this;
}

CColor::~CColor()
{
    if (m_shades) CMemPool::free(m_shades);
}

// New memory is not filled, so a caller has to write all 256 entries before the table is read.
uint32_t* CColor::ensureShades()
{
    if (!m_shades) m_shades = static_cast<uint32_t*>(CMemPool::alloc(kShadeCount * 4));
    return m_shades;
}

// The source must hold 256 words. The change count rises even if no table could be allocated.
void CColor::setShades(const uint32_t* table)
{
    if (uint32_t* shades = ensureShades()) std::memcpy(shades, table, kShadeCount * 4);
    ++m_changeCount;
}

void CColor::hueToRGB(double& red, double& green, double& blue, double hue)
{
    if (!(hue > 0)) hue = 0;  // NaN too
    if (hue > 1) hue = 1;
    const double a = hue * 6.0;
    // The hue circle has six sectors, each with one component at 1, one at 0 and one moving by f.
    // Hue 0.25 gives a = 1.5, sector 1 and f = 0.5, so the result is (0.5, 1, 0).
    const int sector = int(std::floor(a));
    const double f = a - sector;
    switch (sector) {
    case 1: red = 1 - f, green = 1, blue = 0; break;
    case 2: red = 0, green = 1, blue = f; break;
    case 3: red = 0, green = 1 - f, blue = 1; break;
    case 4: red = f, green = 0, blue = 1; break;
    case 5: red = 1, green = 0, blue = 1 - f; break;
    default: red = 1, green = f, blue = 0; break;  // 0, and 6 for hue 1 (f is then 0)
    }
}

void CColor::buildGradient(CColor& color, int32_t red, int32_t green, int32_t blue, double gamma, double opacity,
                           double lightnessShift)
{
    ++color.m_changeCount;
    uint32_t* table = color.ensureShades();
    // Opacity and change count are set even when the table could not be allocated.
    color.m_opacity = opacity;
    if (!table) return;

    const double lin[3] = {linearise(clampByte(red)), linearise(clampByte(green)), linearise(clampByte(blue))};
    double xyz[3];
    for (int r = 0; r < 3; ++r) xyz[r] = kToXYZ[r][0] * lin[0] + kToXYZ[r][1] * lin[1] + kToXYZ[r][2] * lin[2];
    // Y needs no division because the white point's Y is 1.
    const double fx = labF(xyz[0] / kWhiteX), fy = labF(xyz[1]), fz = labF(xyz[2] / kWhiteZ);
    const double lightness = 116.0 * fy - 16.0 + lightnessShift;
    const double aStar = 500.0 * (fx - fy), bStar = 200.0 * (fy - fz);
    // Gamma 0.5 gives exponent 1 and gamma 1 gives 0, where all shades share the full lightness.
    // The square keeps the exponent from going negative, so 1.5 acts like 0.5.
    const double exponent = (2.0 - 2.0 * gamma) * (2.0 - 2.0 * gamma);

    for (int i = 0; i < kShadeCount; ++i) {
        // Shades 0 to 7 use the value of shade 8, so they come out identical and the scale stays
        // above 0.
        const double scale = std::pow((i < 8 ? 8 : i) / 255.0, exponent);
        const double l = scale * lightness;
        // Only the lightness is scaled; a* and b* keep the full colour's values, as fixed offsets
        // from gy.
        const double gy = (l + 16.0) / 116.0, gx = gy + aStar / 500.0, gz = gy - bStar / 200.0;
        // Dark shades take Y from the straight part of the curve: l = 4 gives gy = 0.172, whose
        // cube 0.0051 is under the threshold, so y = 4 / 903.3 = 0.0044.
        const double y = gy * gy * gy > kEpsilon ? gy * gy * gy : l / 903.3;
        const double v[3] = {labFInverse(gx) * kWhiteX, y, labFInverse(gz) * kWhiteZ};
        uint32_t rgb[3];
        for (int c = 0; c < 3; ++c)
            rgb[c] = toByte(compand(kToRGB[c][0] * v[0] + kToRGB[c][1] * v[1] + kToRGB[c][2] * v[2]));
        table[i] = CPixelBlend::rgb(rgb[0], rgb[1], rgb[2]);
    }
}

void CColor::buildRamp(CColor& color, int32_t red, int32_t green, int32_t blue)
{
    ++color.m_changeCount;
    uint32_t* table = color.ensureShades();
    color.m_opacity = 1.0;
    if (!table) return;
    const int32_t c[3] = {clampByte(red), clampByte(green), clampByte(blue)};
    for (int i = 0; i < kShadeCount; ++i) {
        uint32_t v[3];
        // With a component of 200, shade 51 gives 51 / 255 × 200 = 40.
        for (int k = 0; k < 3; ++k) v[k] = uint32_t(CPixelBlend::roundClamped(i / 255.0 * c[k], 0, 255));
        table[i] = CPixelBlend::rgb(v[0], v[1], v[2]);
    }
}

void CColor::buildFlat(CColor& color, int32_t red, int32_t green, int32_t blue)
{
    ++color.m_changeCount;
    uint32_t* table = color.ensureShades();
    if (!table) return;
    const uint32_t v = CPixelBlend::rgb(uint32_t(clampByte(red)), uint32_t(clampByte(green)), uint32_t(clampByte(blue)));
    for (int i = 0; i < kShadeCount; ++i) table[i] = v;
}

CError* CColor::read(CColor& color, CInputStream& stream)
{
    // Everything is read aside first: a stream that fails part-way changes nothing.
    double opacity = 0;
    if (CError* e = stream.read(&opacity, 8)) return QEL_PASS(e, CString::empty());
    uint8_t planes[3 * kShadeCount];
    if (CError* e = stream.read(planes, sizeof planes)) return QEL_PASS(e, CString::empty());
    uint32_t* table = color.ensureShades();
    if (!table)
        return QEL_ERROR(nullptr, CString::empty(), "@qelstr_CColor_read_NoMemory Out of memory for the colour shades.");
    // The planes follow each other: red at 0 to 255, green at 256 to 511, blue at 512 to 767. The
    // order must match write.
    for (int i = 0; i < kShadeCount; ++i)
        table[i] = CPixelBlend::rgb(planes[i], planes[kShadeCount + i], planes[2 * kShadeCount + i]);
    color.m_opacity = opacity;
    return nullptr;
}

CError* CColor::write(const CColor& color, COutputStream& stream)
{
    uint8_t planes[3 * kShadeCount];
    for (int i = 0; i < kShadeCount; ++i) {
        const uint32_t v = color.shadePixel(i);
        // Red is the low byte of the pixel word. The top byte is not stored; read gets it back
        // from CPixelBlend::rgb.
        planes[i] = uint8_t(v);
        planes[kShadeCount + i] = uint8_t(v >> 8);
        planes[2 * kShadeCount + i] = uint8_t(v >> 16);
    }
    if (CError* e = stream.write(&color.m_opacity, 8)) return QEL_PASS(e, CString::empty());
    if (CError* e = stream.write(planes, sizeof planes)) return QEL_PASS(e, CString::empty());
    return nullptr;
}

}  // namespace qel
