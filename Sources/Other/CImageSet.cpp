/*
 * Keeps images in an array indexed by their number, next to a map of named ranges and an optional
 * texture, and moves the whole set to and from a stream. The stream order is version, ranges,
 * texture flag, texture, images; the texture precedes the images because readImage checks layer
 * positions against pages that must already be loaded. Layers reach the texture through the
 * provider calls, which create it on first use. Saving fits the registered layers first, since
 * that assigns the page positions. Errors are returned as CError pointers, null meaning success.
 */
#include "Other/CImageSet.h"

#include "Core/CConsole.h"
#include "Core/CError.h"
#include "Core/CInputStream.h"
#include "Core/COutputStream.h"
#include "Other/CImage.h"
#include "Other/CImageLayer.h"
#include "Other/CImageTexture.h"
#include "Other/CImageTexturePage.h"

namespace qel {

namespace {

// Assembles the value from bytes, lowest first, so the format does not depend on the host's byte
// order: 01 02 00 00 gives 0x0201 = 513. On a failed read the value keeps what it held before.
CError* readU32(CInputStream& stream, uint32_t& value)
{
    uint8_t b[4];
    if (CError* e = stream.read(b, 4)) return e;
    // Each byte is widened to unsigned before its shift; a top byte of 0x80 or more shifted as a
    // signed int would reach the sign bit.
    value = uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
    return nullptr;
}

// The counterpart of readU32: 513 is written as 01 02 00 00.
CError* writeU32(COutputStream& stream, uint32_t value)
{
    const uint8_t b[4] = {uint8_t(value), uint8_t(value >> 8), uint8_t(value >> 16), uint8_t(value >> 24)};
    return stream.write(b, 4);
}


}  // namespace

CImageSet::~CImageSet() { clear(); }

void CImageSet::clear()
{
    // The texture goes first, so that the layers released after it need not leave it one
    // by one.
    delete m_texture;
    // Must be null before the images are deleted: a layer that calls removeFromTexture while it is
    // released then finds no texture instead of a deleted one.
    m_texture = nullptr;
    for (int i = 0; i < m_images.count(); ++i) delete image(i);
    m_images.clear();
    m_ranges.clear();
}

// The image belongs to the set from the call on, even when false is returned, so a caller must not
// delete or use it after a failure. Storing a null image empties the slot.
bool CImageSet::setImage(int32_t number, CImage* image)
{
    if (number < 0 || uint32_t(number) > kMaxImageNumber) {
        delete image;
        return false;
    }
    if (number >= m_images.count()) {
        // The array reaches up to the highest number stored: number 5 in an empty set makes six
        // slots. Whether the growth succeeded is seen from the capacity, before the resize relies
        // on it.
        m_images.grow(number + 1);
        if (m_images.capacity() <= number) {
            delete image;
            return false;
        }
        m_images.resize(number + 1);  // new slots null
    }
    delete this->image(number);
    m_images[number] = image;
    return true;
}

CImage* CImageSet::createImage(int32_t number)
{
    auto* made = new CImage(this);
    // A refused image has already been deleted by setImage, so only null is returned here.
    return made && setImage(number, made) ? made : nullptr;
}

// A name that is already present gets the new numbers, so with duplicate names in a stored set the
// last one counts. The numbers are stored as given, without a check that images exist for them.
void CImageSet::setRange(const CString& name, int32_t first, int32_t last)
{
    if (auto* node = m_ranges.findOrInsert(name)) node->value = CRange{first, last};
}

// The result 0 is ambiguous: it stands for an unknown name as well as for a range that starts at
// image 0.
int32_t CImageSet::getRangeIndex(const CString& name) const
{
    if (const auto* node = m_ranges.find(name)) return node->value.first;
    if (!name.isEmpty()) {
        CString narrow;
        narrow.toNarrow(name);
        CString line("Range not found <");
        line.append(narrow);
        line.appendCStr(">");
        CConsole::print(line.cstr(), true);
    }
    return 0;
}

const CImageTexturePage* CImageSet::getTexturePage(int32_t index) const
{
    // The texture checks the index itself, so a negative or too large one also gives null.
    return m_texture ? m_texture->page(index) : nullptr;
}

void CImageSet::addToTexture(CImageLayerData* layer)
{
    // Created on the first registration, so a set whose layers stage no pixels is saved without a
    // texture.
    if (!m_texture) m_texture = new CImageTexture();
    if (m_texture) m_texture->addLayer(layer);
}

void CImageSet::removeFromTexture(CImageLayerData* layer)
{
    if (m_texture) m_texture->removeLayer(layer);
}

// Reads one numbered image. The new image is owned here until setImage takes it, so each failure
// before that call deletes it and the one after it does not. A number that occurs twice replaces
// the earlier image.
CError* CImageSet::readImage(CInputStream& stream)
{
    uint32_t number = 0;
    if (CError* e = readU32(stream, number)) return QEL_PASS(e, CString::empty());
    // Numbers index the image array.
    if (number > kMaxImageNumber)
        return QEL_ERROR(nullptr, CString::empty(),
                         "@qelstr_CImageSet_load_InvalidNumber Image number %1 is out of range.", CString::fromInt(int64_t(number)));
    auto* made = new CImage(this);
    if (!made)
        return QEL_ERROR(nullptr, CString::empty(), "@qelstr_CImageSet_load_NoMemory No memory for image %1.",
                         CString::fromInt(int64_t(number)));
    if (CError* e = made->read(stream)) {
        delete made;
        return QEL_PASS(e, CString::empty());
    }
    // Texture layers are drawn from their page; a position outside it would read beyond it.
    for (int32_t i = 0; i < made->layerCount(); ++i) {
        const CImageLayer* l = made->layer(i);
        // A negative page number marks a layer that has no place in the texture, so there is
        // nothing to check.
        if (l->texturePage < 0) continue;
        const CImageTexturePage* page = getTexturePage(l->texturePage);
        // The sums are formed in 64 bits so that large stored values cannot wrap past the test.
        // With a page 1024 wide, pageX 1000 and width 30 give 1030 and are refused, while width 24
        // just fits.
        if (!page || page->bytesPerPixel != l->bytesPerPixel || int64_t(l->pageX) + l->width > page->width ||
            int64_t(l->pageY) + l->height > page->height) {
            // Copied for the message because the layer goes away with the image.
            const int32_t pageIndex = l->texturePage;
            delete made;
            return QEL_ERROR(nullptr, CString::empty(),
                             "@qelstr_CImageSet_load_InvalidTexturePosition Image %1, layer %2 lies outside texture "
                             "page %3 or has another pixel format.",
                             CString::fromInt(int64_t(number)), CString::fromInt(int64_t(i)), CString::fromInt(int64_t(pageIndex)));
        }
    }
    if (!setImage(int32_t(number), made))
        return QEL_ERROR(nullptr, CString::empty(), "@qelstr_CImageSet_load_NoMemory No memory for image %1.",
                         CString::fromInt(int64_t(number)));
    return nullptr;
}

CError* CImageSet::load(CInputStream& stream)
{
    clear();
    uint32_t version = 0;
    if (CError* e = readU32(stream, version)) return QEL_PASS(e, CString::empty());
    if (version != kVersion)
        return QEL_ERROR(nullptr, CString::empty(),
                         "@qelstr_CImageSet_load_UnknownVersion Unknown image set version %1.", CString::fromInt(int64_t(version)));
    uint32_t count = 0;
    if (CError* e = readU32(stream, count)) return QEL_PASS(e, CString::empty());
    for (int32_t i = 0; i < int32_t(count); ++i) {
        CString name;
        uint32_t first = 0, last = 0;
        if (CError* e = stream.readString(name)) return QEL_PASS(e, CString::empty());
        if (CError* e = readU32(stream, first)) return QEL_PASS(e, CString::empty());
        if (CError* e = readU32(stream, last)) return QEL_PASS(e, CString::empty());
        setRange(name, int32_t(first), int32_t(last));
    }
    uint8_t flag[2];
    if (CError* e = stream.read(flag, 2)) return QEL_PASS(e, CString::empty());
    // Either byte being nonzero announces a texture; save writes 1 or 0 followed by 0.
    if (flag[0] | flag[1]) {
        delete m_texture;
        m_texture = new CImageTexture();
        if (!m_texture)
            return QEL_ERROR(nullptr, CString::empty(),
                             "@qelstr_CImageSet_load_NoTextureMemory No memory for the texture.");
        if (CError* e = m_texture->load(stream)) return QEL_PASS(e, CString::empty());
    }
    if (CError* e = readU32(stream, count)) return QEL_PASS(e, CString::empty());
    for (int32_t i = 0; i < int32_t(count); ++i)
        if (CError* e = readImage(stream)) return QEL_PASS(e, CString::empty());
    return nullptr;
}

CError* CImageSet::save(COutputStream& stream)
{
    if (CError* e = writeU32(stream, kVersion)) return QEL_PASS(e, CString::empty());
    if (CError* e = writeU32(stream, uint32_t(m_ranges.count()))) return QEL_PASS(e, CString::empty());
    for (const auto& node : m_ranges) {
        if (CError* e = stream.writeString(node.key)) return QEL_PASS(e, CString::empty());
        // Negative numbers survive the round trip: -1 is written as 0xFFFFFFFF and turns back into
        // -1 when load casts it.
        if (CError* e = writeU32(stream, uint32_t(node.value.first))) return QEL_PASS(e, CString::empty());
        if (CError* e = writeU32(stream, uint32_t(node.value.last))) return QEL_PASS(e, CString::empty());
    }
    const uint8_t flag[2] = {uint8_t(m_texture ? 1 : 0), 0};
    if (CError* e = stream.write(flag, 2)) return QEL_PASS(e, CString::empty());
    if (m_texture) {
        // Fitting rewrites the page number and position in the layer records, so it has to happen
        // before the pages and the images are written.
        if (CError* e = m_texture->fitLayers()) return QEL_PASS(e, CString::empty());
        if (CError* e = m_texture->save(stream)) return QEL_PASS(e, CString::empty());
    }
    // Empty slots are not stored, so the count covers the filled ones only and each image carries
    // its number. Images in slots 2 and 5 give a count of 2 and the numbers 2 and 5; loading them
    // makes six slots again.
    uint32_t used = 0;
    for (int i = 0; i < m_images.count(); ++i) used += image(i) ? 1 : 0;
    if (CError* e = writeU32(stream, used)) return QEL_PASS(e, CString::empty());
    for (int i = 0; i < m_images.count(); ++i) {
        if (!image(i)) continue;
        if (CError* e = writeU32(stream, uint32_t(i))) return QEL_PASS(e, CString::empty());
        if (CError* e = image(i)->write(stream)) return QEL_PASS(e, CString::empty());
    }
    return nullptr;
}

}  // namespace qel
