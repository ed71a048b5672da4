/*
 * Packs registered layers into shared bitmap pages and reads or writes those pages in compressed
 * form. Adding or removing a layer only changes the list and a change counter; fitLayers does the
 * packing when that counter is nonzero, rebuilding all pages from the layers' staged pixels. It
 * takes one group of equal scale and pixel format at a time, lets CAreaFitter place the bordered
 * rectangles, then copies the pixels and records page and position in each layer. The save here
 * writes the pages as they are, so fitLayers has to run before it.
 */
#include "Other/CImageTexture.h"

#include <cmath>
#include <cstring>

#include "Core/CError.h"
#include "Core/CInputStream.h"
#include "Core/COutputStream.h"
#include "Core/CString.h"
#include "Core/QelBytes.h"
#include "Other/CAreaFitter.h"
#include "Other/CImageLayerData.h"
#include "Other/CImageTexturePage.h"

namespace qel {

namespace {



// Writes the layer's rows into the page with its border: the first row also above it
// twice, the last row below it three times, and every row's first pixel twice before it
// and last pixel three times after it.
void copyPadded(const CImageLayerData& layer, CImageTexturePage& page, int32_t x, int32_t y, uint8_t* rowBuffer)
{
    const int32_t n = page.bytesPerPixel, w = layer.width, h = layer.height;
    // Width of a bordered row in bytes: a layer of 10 pixels with 4 bytes each takes (10 + 2 + 3)
    // * 4 = 60. The row buffer must hold at least that much.
    const int64_t rowBytes = int64_t(w + CImageTexture::kBorderBefore + CImageTexture::kBorderAfter) * n;
    const uint8_t* src = layer.pixelBuffer.data();
    for (int32_t r = 0; r < h; ++r) {
        const uint8_t* line = src + int64_t(r) * w * n;
        uint8_t* out = rowBuffer;
        for (int32_t i = 0; i < CImageTexture::kBorderBefore; ++i, out += n) std::memcpy(out, line, size_t(n));
        std::memcpy(out, line, size_t(w) * n);
        out += int64_t(w) * n;
        for (int32_t i = 0; i < CImageTexture::kBorderAfter; ++i, out += n)
            std::memcpy(out, line + int64_t(w - 1) * n, size_t(n));
        // Page rows, counted from y, that this source row fills. For a height of 3, row 0 fills 0
        // to 2, row 1 fills 3, and row 2 fills 4 to 7, together the 3 + 5 rows reserved. With a
        // height of 1 the single row is first and last at once and fills 0 to 5.
        const int32_t first = r == 0 ? 0 : r + CImageTexture::kBorderBefore;
        const int32_t last = r == h - 1 ? h + CImageTexture::kBorderBefore + CImageTexture::kBorderAfter - 1
                                        : r + CImageTexture::kBorderBefore;
        for (int32_t pr = first; pr <= last; ++pr)
            std::memcpy(page.pixels.data() + (int64_t(y) + pr) * page.stride() + int64_t(x) * n, rowBuffer,
                        size_t(rowBytes));
    }
}

}  // namespace

// Only the pages are deleted; the layer records belong to others.
CImageTexture::~CImageTexture() { clearPages(); }

// Page pointers obtained earlier are invalid afterwards. The layer records keep their old page
// numbers, which is why fitLayers resets them itself.
void CImageTexture::clearPages()
{
    for (int i = 0; i < m_pages.count(); ++i) delete static_cast<CImageTexturePage*>(m_pages[i]);
    m_pages.clear();
}

void CImageTexture::addLayer(CImageLayerData* layer)
{
    m_layers.append(layer);
    // Counts changes to the list since the last fit; only whether it is zero matters.
    ++m_layersAdded;
}

void CImageTexture::removeLayer(CImageLayerData* layer)
{
    // Records leave mostly in the order they came or last first: search from the end.
    for (int i = m_layers.count() - 1; i >= 0; --i) {
        if (m_layers[i] != layer) continue;
        m_layers.removeAt(i);
        // Counts up on removal too, because the pages are out of date either way. A record that is
        // not in the list leaves the counter alone and so does not cause a new fit.
        ++m_layersAdded;
        return;
    }
}

// The counter and the layer list are reset together with the pages, so that a following fitLayers
// finds nothing to do and keeps the loaded pages.
CError* CImageTexture::load(CInputStream& stream)
{
    m_layersAdded = 0;
    m_layers.clear();
    clearPages();
    uint8_t head[14];
    if (CError* e = stream.read(head, 2)) return QEL_PASS(e, CString::empty());
    // The count is a signed 16-bit number; zero or a negative one reads no pages.
    const int32_t count = readS16(head);
    for (int32_t i = 0; i < count; ++i) {
        if (CError* e = stream.read(head, 14)) return QEL_PASS(e, CString::empty());
        auto* page = new CImageTexturePage();
        if (!page)
            return QEL_ERROR(nullptr, CString::empty(),
                             "@qelstr_CImageTexture_load_NoMemory No memory for texture page %1.", CString::fromInt(int64_t(i)));
        // The 14-byte page header holds the scale in bytes 0 to 7, then width, height and bytes
        // per pixel with two bytes each. The scale is copied as the double's raw bytes, just as
        // save writes it.
        std::memcpy(&page->scale, head, 8);
        page->width = readS16(head + 8);
        page->height = readS16(head + 10);
        page->bytesPerPixel = readS16(head + 12);
        CError* error = nullptr;
        // Writing the scale test as !(scale > 0) also catches NaN, for which every ordered
        // comparison is false; infinity needs the separate test.
        if (page->width < 0 || page->height < 0 || !(page->scale > 0) || !std::isfinite(page->scale) ||
            (page->bytesPerPixel != 1 && page->bytesPerPixel != 2 && page->bytesPerPixel != 4))
            error =
                QEL_ERROR(nullptr, CString::empty(),
                          "@qelstr_CImageTexture_load_InvalidPage Invalid texture page %1: %2 x %3 pixels of %4 bytes.",
                          CString::fromInt(int64_t(i)), CString::fromInt(int64_t(page->width)), CString::fromInt(int64_t(page->height)), CString::fromInt(int64_t(page->bytesPerPixel)));
        if (!error) error = stream.readCompressedDataORBX(page->pixels, 0);
        // Computed in 64 bits: the largest header, 32767 x 32767 with 4 bytes per pixel, gives
        // 4294705156, which does not fit in 32 bits. The match matters because drawing relies on
        // width and height, not on the buffer's length.
        const int64_t expected = int64_t(page->width) * page->height * page->bytesPerPixel;
        if (!error && page->pixels.length() != expected)
            error = QEL_ERROR(nullptr, CString::empty(),
                              "@qelstr_CImageTexture_load_PixelCount Texture page %1 holds %2 bytes instead of %3.",
                              CString::fromInt(int64_t(i)), CString::fromInt(int64_t(page->pixels.length())), CString::fromInt(int64_t(expected)));
        if (error) {
            // The page joins m_pages only after all checks, so until then it has to be deleted
            // here.
            delete page;
            return QEL_PASS(error, CString::empty());
        }
        m_pages.append(page);
    }
    return nullptr;
}

CError* CImageTexture::save(COutputStream& stream) const
{
    const int32_t count = m_pages.count();
    uint8_t head[14] = {uint8_t(count), uint8_t(count >> 8)};
    // load reads the count and the sizes as signed 16-bit numbers, so 32767 is the largest value
    // that comes back unchanged. The count is tested before anything is written; a page that is
    // too large is found only after the pages before it are in the stream.
    if (count > 32767)
        return QEL_ERROR(nullptr, CString::empty(),
                         "@qelstr_CImageTexture_save_TooManyPages %1 texture pages are too many to store.", CString::fromInt(int64_t(count)));
    if (CError* e = stream.write(head, 2)) return QEL_PASS(e, CString::empty());
    for (int32_t i = 0; i < count; ++i) {
        const CImageTexturePage* p = page(i);
        if (p->width > 32767 || p->height > 32767)
            return QEL_ERROR(
                nullptr, CString::empty(),
                "@qelstr_CImageTexture_save_PageTooLarge Texture page %1 of %2 x %3 pixels is too large to store.",
                CString::fromInt(int64_t(i)), CString::fromInt(int64_t(p->width)), CString::fromInt(int64_t(p->height)));
        std::memcpy(head, &p->scale, 8);
        const int32_t fields[] = {p->width, p->height, p->bytesPerPixel};
        for (int f = 0; f < 3; ++f) {
            // Low byte first: a width of 1024 (0x0400) becomes 00 04.
            head[8 + 2 * f] = uint8_t(fields[f]);
            head[9 + 2 * f] = uint8_t(fields[f] >> 8);
        }
        if (CError* e = stream.write(head, 14)) return QEL_PASS(e, CString::empty());
        if (CError* e = stream.writeCompressedDataORBX(p->pixels, 0)) return QEL_PASS(e, CString::empty());
    }
    return nullptr;
}

CError* CImageTexture::fitLayers()
{
    // Without changes the pages stay as they are. This keeps loaded pages, whose layers are not in
    // m_layers and could not be packed again.
    if (m_layersAdded == 0) return nullptr;
    clearPages();
    // No record may point to a page that was just deleted, even if a later step fails.
    for (int i = 0; i < m_layers.count(); ++i) static_cast<CImageLayerData*>(m_layers[i])->texturePage = -1;

    // Groups in ascending scale, then ascending bytes per pixel; each group keeps the
    // order in which its layers were registered.
    double lastScale = -1.0;
    // Both start values lie below those of a real layer, so the first pass accepts the smallest
    // scale and format.
    int32_t lastFormat = 0;
    // Each pass picks the smallest pair of scale and format above the last one, without sorting
    // the list. Layers with (2.0, 1), (1.0, 4) and (1.0, 1) give the groups (1.0, 1), (1.0, 4) and
    // (2.0, 1), and the fourth pass finds none and ends the loop.
    for (;;) {
        const CImageLayerData* next = nullptr;
        for (int i = 0; i < m_layers.count(); ++i) {
            const auto* l = static_cast<const CImageLayerData*>(m_layers[i]);
            const bool after = l->scale > lastScale || (l->scale == lastScale && l->bytesPerPixel > lastFormat);
            if (after && (!next || l->scale < next->scale ||
                          (l->scale == next->scale && l->bytesPerPixel < next->bytesPerPixel)))
                next = l;
        }
        if (!next) break;
        lastScale = next->scale;
        lastFormat = next->bytesPerPixel;

        CAreaFitter fitter;
        int64_t widest = 0;
        for (int i = 0; i < m_layers.count(); ++i) {
            auto* l = static_cast<CImageLayerData*>(m_layers[i]);
            // Exact comparison of the doubles is intended: lastScale is a copy of one layer's
            // scale, so at least that layer matches.
            if (l->scale != lastScale || l->bytesPerPixel != lastFormat) continue;
            // copyPadded reads width * height * bytesPerPixel bytes without a check of its own, so
            // the length has to match exactly here.
            if (!l->staged || l->pixelBuffer.length() != int64_t(l->width) * l->height * l->bytesPerPixel)
                return QEL_ERROR(
                    nullptr, CString::empty(),
                    "@qelstr_CImageTexture_fitLayers_NotStaged A layer of %1 x %2 pixels has no pixels to pack.",
                    CString::fromInt(int64_t(l->width)), CString::fromInt(int64_t(l->height)));
            const int32_t w = l->width + kBorderBefore + kBorderAfter;
            // The rectangle includes the border, and the record travels along as payload, to be
            // found again once the fitter has placed it.
            fitter.addRect(l, w, l->height + kBorderBefore + kBorderAfter);
            if (w > widest) widest = w;
        }
        double fill = 0.0;
        if (fitter.rectCount() == 0) continue;
        if (!fitter.fitAreas(kPageSize, kPageSize, 2147483647, 1, kFitBudget, &fill))
            return QEL_ERROR(nullptr, CString::empty(),
                             "@qelstr_CImageTexture_fitLayers_FitFailed %1 layers of %2 bytes per pixel could not be "
                             "packed into texture pages.",
                             CString::fromInt(int64_t(fitter.rectCount())), CString::fromInt(int64_t(lastFormat)));

        // The fitter numbers its areas from 0 for each group. With two pages present from earlier
        // groups, its area 1 becomes page 3.
        const int32_t first = m_pages.count();
        for (int32_t a = 0; a < fitter.areaCount(); ++a) {
            const CAreaFitter::CArea& area = fitter.area(a);
            auto* page = new CImageTexturePage();
            const int64_t bytes = area.area * lastFormat;
            if (page && bytes <= INT32_MAX) {
                page->scale = lastScale;
                page->width = area.width;
                page->height = area.height;
                page->bytesPerPixel = lastFormat;
                page->pixels.resize(int(bytes));
            }
            // The length alone does not settle that the memory is there: a page above kInlineBytes
            // is also refused while its buffer is still inline, before the memset writes all its
            // bytes.
            if (!page || bytes > INT32_MAX || page->pixels.length() != bytes ||
                (bytes > CByteBuffer::kInlineBytes && page->pixels.isInline())) {
                delete page;
                return QEL_ERROR(
                    nullptr, CString::empty(),
                    "@qelstr_CImageTexture_fitLayers_NoMemory No memory for a texture page of %1 x %2 pixels.",
                    CString::fromInt(int64_t(area.width)), CString::fromInt(int64_t(area.height)));
            }
            // Space that no layer covers stays zero, so the stored page has defined contents
            // throughout.
            std::memset(page->pixels.data(), 0, size_t(bytes));
            m_pages.append(page);
        }
        // One buffer serves the whole group, sized for its widest row including the border, as all
        // layers of the group share the same bytes per pixel.
        uint8_t* rowBuffer = static_cast<uint8_t*>(CMemPool::alloc(uint64_t(widest) * lastFormat));
        if (!rowBuffer)
            return QEL_ERROR(nullptr, CString::empty(),
                             "@qelstr_CImageTexture_fitLayers_NoMemory No memory for a texture page of %1 x %2 pixels.",
                             CString::fromInt(int64_t(widest)), CString::fromInt(int64_t(1)));
        for (int32_t i = 0; i < fitter.rectCount(); ++i) {
            const CAreaFitter::CRect& r = fitter.rect(i);
            auto* l = static_cast<CImageLayerData*>(r.payload);
            l->texturePage = first + r.page;
            // The position recorded is that of the layer's own first pixel, inside the border: a
            // rectangle placed at x = 15 gives pageX 17. copyPadded gets the outer corner instead.
            l->pageX = r.x + kBorderBefore;
            l->pageY = r.y + kBorderBefore;
            copyPadded(*l, *static_cast<CImageTexturePage*>(m_pages[first + r.page]), r.x, r.y, rowBuffer);
        }
        CMemPool::free(rowBuffer);
    }
    // Reached only when every group is packed. The error returns above leave the counter nonzero,
    // so the next call starts over from empty pages.
    m_layersAdded = 0;
    return nullptr;
}

}  // namespace qel
