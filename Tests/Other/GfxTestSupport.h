// Helpers of the graphics tests: bitmaps as PNG files (every scene is written under the build
// folder for a person to look at), comparison with checked-in expected images, and reference
// arithmetic written independently of the code under test.
#pragma once

#include <gtest/gtest.h>
#include <png.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "../../Tools/PngWriter.h"
#include "Core/CError.h"
#include "Other/CLinearBitmap.h"
#include "Other/CPolyFill.h"

namespace qeltest {

constexpr uint32_t kBlack = 0xFF000000u;
constexpr uint32_t kGrey = 0xFF404040u;

inline std::string sceneDir()
{
    const std::string dir = QEL_GFX_SCENE_DIR;
    mkdir(dir.c_str(), 0755);
    return dir;
}

// 8-bit RGB; the fourth byte is not shown, so it is not stored.
inline bool writePng(const std::string& path, int width, int height, const std::vector<uint32_t>& pixels)
{
    return qeltools::writePngRgb(path, width, height, pixels.data(), size_t(width));
}

// Pixels with 255 in the fourth byte; false when the file is missing or unreadable.
inline bool readPng(const std::string& path, int& width, int& height, std::vector<uint32_t>& pixels)
{
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) return false;
    image.format = PNG_FORMAT_RGB;
    std::vector<png_byte> rgb(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr)) return false;
    width = int(image.width);
    height = int(image.height);
    pixels.resize(size_t(width) * size_t(height));
    for (size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = 0xFF000000u | uint32_t(rgb[i * 3 + 2]) << 16 | uint32_t(rgb[i * 3 + 1]) << 8 | rgb[i * 3];
    return true;
}

inline std::vector<uint32_t> pixelsOf(const qel::CLinearBitmap& bitmap)
{
    std::vector<uint32_t> out;
    for (int y = 0; y < bitmap.height(); ++y)
        for (int x = 0; x < bitmap.width(); ++x) out.push_back(bitmap.pixel(x, y));
    return out;
}

// Writes the bitmap as <build>/Tests/Scenes/<name>.png.
inline void writeScene(const std::string& name, const qel::CLinearBitmap& bitmap)
{
    EXPECT_TRUE(writePng(sceneDir() + "/" + name + ".png", bitmap.width(), bitmap.height(), pixelsOf(bitmap)))
        << name;
}

// Compares the bitmap's colour bytes with Tests/Other/Expected/<name>.png. With
// QEL_GFX_WRITE_EXPECTED=1 the expected image is written instead (after looking at it).
inline void expectMatchesImage(const std::string& name, const qel::CLinearBitmap& bitmap)
{
    writeScene(name, bitmap);
    const std::string path = std::string(QEL_GFX_EXPECTED_DIR) + "/" + name + ".png";
    if (const char* w = std::getenv("QEL_GFX_WRITE_EXPECTED"); w && std::string(w) == "1") {
        ASSERT_TRUE(writePng(path, bitmap.width(), bitmap.height(), pixelsOf(bitmap)));
        return;
    }
    int width = 0, height = 0;
    std::vector<uint32_t> expected;
    ASSERT_TRUE(readPng(path, width, height, expected)) << "missing expected image " << path;
    ASSERT_EQ(width, bitmap.width());
    ASSERT_EQ(height, bitmap.height());
    int differing = 0;
    std::string first;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const uint32_t a = bitmap.pixel(x, y) & 0xFFFFFF, e = expected[size_t(y) * size_t(width) + size_t(x)] & 0xFFFFFF;
            if (a == e) continue;
            if (differing++ == 0) {
                char text[96];
                std::snprintf(text, sizeof text, "first at (%d, %d): %06X, expected %06X", x, y, a, e);
                first = text;
            }
        }
    }
    EXPECT_EQ(differing, 0) << name << ": " << differing << " pixels differ, " << first << " (see "
                            << sceneDir() << "/" << name << ".png)";
}

// The rounded blend written out in plain integers: d + floor((x·f + 16384) / 32768).
inline int referenceBlend(int d, int s, int f)
{
    const long long p = (long long)(s - d) * f + 16384;
    long long q = p / 32768;
    if (p % 32768 != 0 && p < 0) --q;  // floor
    long long v = d + q;
    return int(v < 0 ? 0 : v > 255 ? 255 : v);
}

inline uint32_t referenceBlendPixel(uint32_t d, uint32_t s, int f)
{
    uint32_t out = 0;
    for (int sh = 0; sh < 32; sh += 8)
        out |= uint32_t(referenceBlend(int(d >> sh & 255), int(s >> sh & 255), f)) << sh;
    return out;
}

inline uint32_t rgbPixel(int r, int g, int b, int a = 255)
{
    return uint32_t(a) << 24 | uint32_t(b) << 16 | uint32_t(g) << 8 | uint32_t(r);
}

inline void fillBitmap(qel::CLinearBitmap& bitmap, uint32_t v)
{
    for (int y = 0; y < bitmap.height(); ++y)
        for (int x = 0; x < bitmap.width(); ++x) bitmap.row(y)[x] = v;
}

// A bitmap of the size, every pixel v.
inline void blank(qel::CLinearBitmap& b, int w, int h, uint32_t v = kBlack)
{
    qel::CError* e = b.resize(w, h, false);
    ASSERT_EQ(e, nullptr);
    fillBitmap(b, v);
}

// Draws the fill tile by tile (each tile its own bitmap, the fill run with the tile's offset)
// and returns the largest difference of a colour byte from `whole`, where the same fill was
// drawn at once on the same background; `where` names the first place of that difference.
inline int worstTileDifference(const qel::CPolyFill& fill, const qel::CLinearBitmap& whole, int tileWidth,
                               int tileHeight, uint32_t background, std::string& where)
{
    int worst = 0;
    for (int ty = 0; ty < whole.height(); ty += tileHeight) {
        for (int tx = 0; tx < whole.width(); tx += tileWidth) {
            qel::CLinearBitmap tile;
            blank(tile, tileWidth, tileHeight, background);
            const int w = std::min(tileWidth, whole.width() - tx), h = std::min(tileHeight, whole.height() - ty);
            fill.run(tile, -tx, -ty, {0, 0, w, h});
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x) {
                    const uint32_t a = tile.pixel(x, y), e = whole.pixel(tx + x, ty + y);
                    for (int sh = 0; sh < 24; sh += 8) {
                        const int d = std::abs(int(a >> sh & 255) - int(e >> sh & 255));
                        if (d <= worst) continue;
                        worst = d;
                        where = std::to_string(tx + x) + "," + std::to_string(ty + y);
                    }
                }
        }
    }
    return worst;
}

}  // namespace qeltest
