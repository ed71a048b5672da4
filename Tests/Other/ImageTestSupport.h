// Helpers of the image tests: byte builders for stored records, an independent decoder of
// run-length blocks, a texture provider with hand-made pages, and data-set round trips.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "../Core/StreamTestSupport.h"
#include "Core/CConsole.h"
#include "Core/CMemoryReader.h"
#include "Core/CMemoryReaderStatic.h"
#include "Other/CImageLayer.h"
#include "Other/CImageTexturePage.h"
#include "Other/CImageTextureProvider.h"

namespace qeltest {

// The 36 bytes of a stored layer-data record up to its texture page field.
struct RecordHead {
    double scale = 2.0;
    int width = 0, height = 0, offsetX = 0, offsetY = 0, extraWidth = 0, extraHeight = 0, alignFlags = 0, shade = 128;
    double advance = 0.0;
    int bytesPerPixel = 1, texturePage = -1;
    Bytes bytes() const
    {
        return cat({f64(scale), le16(width), le16(height), le16(offsetX), le16(offsetY), le16(extraWidth),
                    le16(extraHeight), le16(alignFlags), le16(shade), f64(advance), le16(bytesPerPixel),
                    le16(texturePage)});
    }
};

// One decoded pixel as stored: 4-byte layers (c0, c1, c2, alpha) in drawing order, 2-byte
// layers (shade, alpha, 0, 0), coverage masks (alpha, 0, 0, 0); transparent pixels all 0.
using Pixel = std::array<uint8_t, 4>;

// Decodes a block by the stored layout alone; fails the test on anything malformed.
inline std::vector<Pixel> decodeRuns(const uint8_t* block, int width, int height, int bpp)
{
    std::vector<Pixel> out(size_t(width) * size_t(height), Pixel{0, 0, 0, 0});
    EXPECT_EQ(block[0] | block[1] << 8, height);
    const int opaque = bpp == 4 ? 4 : bpp - 1;
    for (int y = 0; y < height; ++y) {
        uint32_t offset;
        std::memcpy(&offset, block + 2 + 4 * y, 4);
        if (!offset) continue;
        const uint8_t* p = block + offset;
        int x = 0;
        while (x < width) {
            uint32_t code = *p++;
            if (code & 4) code |= uint32_t(*p++) << 8;
            const int n = int(code >> 3), type = int(code & 3);
            EXPECT_GT(n, 0);
            EXPECT_LE(x + n, width);
            if (n <= 0 || x + n > width) return out;
            for (int i = 0; i < n; ++i) {
                Pixel& px = out[size_t(y) * width + x + i];
                const uint8_t* src = type == 1 ? p + i * bpp : type == 2 ? p + i * opaque : p;
                if (type == 0) continue;
                if (bpp == 4) px = {src[0], src[1], src[2], type == 1 ? src[3] : uint8_t(255)};
                if (bpp == 2) px = {src[0], type == 1 ? src[1] : uint8_t(255), 0, 0};
                if (bpp == 1) px = {type == 1 ? src[0] : uint8_t(255), 0, 0, 0};
            }
            p += type == 1 ? n * bpp : type == 2 ? n * opaque : type == 3 ? opaque : 0;
            x += n;
        }
    }
    return out;
}

inline std::vector<Pixel> decodeLayer(const qel::CImageLayerData& layer)
{
    EXPECT_NE(layer.runData(), nullptr);
    if (!layer.runData()) return {};
    return decodeRuns(layer.runData(), layer.width, layer.height, layer.bytesPerPixel);
}

// A provider whose pages the test fills by hand.
class TestPages : public qel::CImageTextureProvider {
public:
    ~TestPages() override
    {
        for (qel::CImageTexturePage* p : pages) delete p;
    }
    qel::CImageTexturePage* addPage(int width, int height, int bpp, double scale = 2.0)
    {
        auto* p = new qel::CImageTexturePage();
        p->scale = scale;
        p->width = width;
        p->height = height;
        p->bytesPerPixel = bpp;
        p->pixels.resize(width * height * bpp);
        std::memset(p->pixels.data(), 0, size_t(width * height * bpp));
        pages.push_back(p);
        return p;
    }
    const qel::CImageTexturePage* getTexturePage(int32_t index) const override
    {
        return index >= 0 && size_t(index) < pages.size() ? pages[size_t(index)] : nullptr;
    }
    void addToTexture(qel::CImageLayerData* layer) override { added.push_back(layer); }
    void removeFromTexture(qel::CImageLayerData* layer) override { removed.push_back(layer); }

    std::vector<qel::CImageTexturePage*> pages;
    std::vector<qel::CImageLayerData*> added;
    std::vector<qel::CImageLayerData*> removed;
};

// Log lines written while it is installed.
class LogCapture : public qel::CConsole {
public:
    LogCapture() : m_previous(qel::CConsole::sink()) { qel::CConsole::setSink(this); }
    ~LogCapture() override { qel::CConsole::setSink(m_previous); }
    void clear() override { lines.clear(); }
    void writeLine(const char* text) override { lines.push_back(text); }
    std::vector<std::string> lines;

private:
    qel::CConsole* m_previous;
};

// Saves any data set into bytes; fails the test on an error.
template <class T>
Bytes saved(T& set)
{
    VectorOutput out;
    qel::CError* e = set.save(out);
    EXPECT_EQ(e, nullptr) << takeMessage(e);
    return out.bytes;
}

// Loads from a copy-reading stream; returns the message (empty on success).
template <class T>
std::string loadCopied(T& set, const Bytes& bytes)
{
    qel::CMemoryReader in(bytes.data(), int32_t(bytes.size()));
    return takeMessage(set.load(in));
}

// Loads in place: the bytes must outlive the set.
template <class T>
std::string loadInPlace(T& set, const Bytes& bytes)
{
    qel::CMemoryReaderStatic in(bytes.data(), int32_t(bytes.size()));
    return takeMessage(set.load(in));
}

}  // namespace qeltest
