/*
 * Reads and writes a font as a four-byte version, the base class's images and four doubles; load()
 * and save() must keep the same order and sizes.
 */
#include "Other/CFont.h"

#include <cmath>
#include <cstring>

#include "Core/CError.h"
#include "Core/CInputStream.h"
#include "Core/COutputStream.h"

namespace qel {

CError* CFont::load(CInputStream& stream)
{
    uint8_t version[4];
    if (CError* e = stream.read(version, 4)) return QEL_PASS(e, CString::empty());
    // Assembled low byte first, whatever the machine's byte order: 1, 0, 0, 0 gives 1.
    const uint32_t v =
        uint32_t(version[0]) | uint32_t(version[1]) << 8 | uint32_t(version[2]) << 16 | uint32_t(version[3]) << 24;
    if (v != kVersion)
        return QEL_ERROR(nullptr, CString::empty(), "@qelstr_CFont_load_UnknownVersion Unknown font version %1.",
                         CString::fromInt(int64_t(v)));
    if (CError* e = CImageSet::load(stream)) return QEL_PASS(e, CString::empty());
    // Held in a local array until all four are read and found finite, so a failure here leaves the
    // old metrics in place, though the images have already been loaded.
    double metrics[4];
    if (CError* e = stream.read(metrics, sizeof metrics)) return QEL_PASS(e, CString::empty());
    // The metrics size every line of text.
    for (double m : metrics)
        if (!std::isfinite(m))
            return QEL_ERROR(nullptr, CString::empty(), "@qelstr_CFont_load_InvalidMetrics Invalid font metrics.");
    ascent = metrics[0];
    descent = metrics[1];
    extra = metrics[2];
    centerHeight = metrics[3];
    return nullptr;
}

CError* CFont::save(COutputStream& stream)
{
    // Writes only the low byte of kVersion, which suffices while it is below 256.
    const uint8_t version[4] = {uint8_t(kVersion), 0, 0, 0};
    if (CError* e = stream.write(version, 4)) return QEL_PASS(e, CString::empty());
    if (CError* e = CImageSet::save(stream)) return QEL_PASS(e, CString::empty());
    const double metrics[4] = {ascent, descent, extra, centerHeight};
    if (CError* e = stream.write(metrics, sizeof metrics)) return QEL_PASS(e, CString::empty());
    return nullptr;
}

}  // namespace qel
