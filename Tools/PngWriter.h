// Writes 8-bit RGB PNG files from 32-bit pixel words (red in the low byte; the fourth byte is
// not shown, so it is not stored): the resource generator's contact sheet and the graphics
// tests' scenes. Host code; any thread.
#pragma once

#include <png.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace qeltools {

// `rowWords`: pixel words from one row to the next.
inline bool writePngRgb(const std::string& path, int width, int height, const uint32_t* pixels, size_t rowWords)
{
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    std::vector<png_byte> line(size_t(width) * 3);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        std::fclose(f);
        return false;
    }
    png_init_io(png, f);
    png_set_IHDR(png, info, png_uint_32(width), png_uint_32(height), 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const uint32_t v = pixels[size_t(y) * rowWords + size_t(x)];
            line[size_t(x) * 3] = png_byte(v);
            line[size_t(x) * 3 + 1] = png_byte(v >> 8);
            line[size_t(x) * 3 + 2] = png_byte(v >> 16);
        }
        png_write_row(png, line.data());
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return std::fclose(f) == 0;
}

}  // namespace qeltools
