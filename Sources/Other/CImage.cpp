/*
 * Keeps an owned list of heap-allocated layers and streams it as a 16-bit count followed by each
 * layer's own data. Pointers from addLayer() stay the image's property and end with clear(),
 * read() or the destructor.
 */
#include "Other/CImage.h"

#include "Core/CError.h"
#include "Core/CInputStream.h"
#include "Core/COutputStream.h"
#include "Core/CString.h"
#include "Other/CImageLayer.h"

namespace qel {

CImage::CImage(CImageTextureProvider* owner) : m_owner(owner) {}

CImage::~CImage() { clear(); }

void CImage::clear()
{
    for (int i = 0; i < m_layers.count(); ++i) delete layer(i);
    m_layers.clear();
}

CImageLayer* CImage::addLayer()
{
    auto* made = new CImageLayer(m_owner);
    if (!made) return nullptr;
    m_layers.append(made);
    // The append reports no failure itself, so the list's last entry shows whether it took the
    // layer.
    if (m_layers.isEmpty() || m_layers.last() != made) {
        delete made;
        return nullptr;
    }
    return made;
}

CError* CImage::read(CInputStream& stream)
{
    clear();
    uint8_t head[2];
    if (CError* e = stream.read(head, 2)) return QEL_PASS(e, CString::empty());
    // The count is signed: bytes 255, 255 give -1, which reads as an image without layers.
    const int32_t count = int16_t(uint16_t(head[0] | head[1] << 8));
    if (count <= 0) return nullptr;
    m_layers.reserve(count);
    for (int32_t i = 0; i < count; ++i) {
        CImageLayer* made = addLayer();
        if (!made)
            return QEL_ERROR(nullptr, CString::empty(), "@qelstr_CImage_read_NoMemory No memory for image layer %1.",
                             CString::fromInt(i));
        if (CError* e = made->read(stream)) {
            // The failing layer holds nothing worth keeping.
            m_layers.removeAt(m_layers.count() - 1);
            // Already off the list, so clear() cannot delete it again; the layers read before it
            // stay.
            delete made;
            return QEL_PASS(e, CString::empty());
        }
    }
    return nullptr;
}

CError* CImage::write(COutputStream& stream) const
{
    const int32_t count = m_layers.count();
    // Low byte first, as read() expects: 300 becomes 44, 1.
    const uint8_t head[2] = {uint8_t(count), uint8_t(count >> 8)};
    if (CError* e = stream.write(head, 2)) return QEL_PASS(e, CString::empty());
    for (int i = 0; i < count; ++i)
        if (CError* e = layer(i)->write(stream)) return QEL_PASS(e, CString::empty());
    return nullptr;
}

}  // namespace qel
