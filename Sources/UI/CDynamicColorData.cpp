#include "UI/CDynamicColorData.h"

#include <cmath>
#include <cstdio>
#include <new>

#include "Audio/CAudioStreamIO.h"
#include "Core/CError.h"
#include "Core/CInputStream.h"
#include "Core/CMemPool.h"
#include "Core/COutputStream.h"
#include "Core/CString.h"
#include "Core/QelMath.h"

namespace qel {

namespace {

int32_t channel(int32_t tone, int shift) { return (tone >> shift) & 0xFF; }

int32_t mixTone(int32_t from, int32_t to, double w)
{
    int32_t out = 0;
    for (int shift = 16; shift >= 0; shift -= 8) {
        const double a = channel(from, shift), b = channel(to, shift);
        out |= (int32_t(roundHalfAway(a + (b - a) * w)) & 0xFF) << shift;
    }
    return out;
}

void build(CColor& color, int32_t tone, double contrast, double opacity, double brightness)
{
    CColor::buildGradient(color, channel(tone, 16), channel(tone, 8), channel(tone, 0), contrast, opacity, brightness);
}

}  // namespace

int32_t parseHexColor(const CString& text)
{
    const int n = text.length();
    if (n == 0) return -1;
    uint32_t value = 0;
    for (int i = 0; i < n; ++i) {
        const uint32_t c = text.charAt(i);
        uint32_t digit;
        if (c >= '0' && c <= '9') digit = c - '0';
        else if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
        else return -1;
        value = value << 4 | digit;  // longer texts wrap in 32 bits
    }
    return int32_t(value);
}

CString formatHexColor(int32_t color)
{
    if (color == -1) return CString();
    char text[8];
    std::snprintf(text, sizeof text, "%02x%02x%02x", unsigned(channel(color, 16)), unsigned(channel(color, 8)),
                  unsigned(channel(color, 0)));
    return CString(text);
}

CDynamicColorData::CDynamicColorData(int32_t count, bool hoverable)
{
    setCount(count);
    if (hoverable) {
        m_hoverColor = newColor();
        if (!m_hoverColor) m_complete = false;
    }
}

CDynamicColorData::~CDynamicColorData()
{
    setCount(0);
    freeColor(m_hoverColor);
}

CColor* CDynamicColorData::newColor()
{
    void* block = CMemPool::alloc(sizeof(CColor));
    return block ? new (block) CColor() : nullptr;
}

void CDynamicColorData::freeColor(CColor* color)
{
    if (!color) return;
    color->~CColor();
    CMemPool::free(color);
}

void CDynamicColorData::setCount(int32_t count)
{
    for (CColor* c : m_colors) freeColor(c);
    m_colors.clear();
    m_complete = true;
    for (int32_t i = 0; i < count; ++i) {
        CColor* c = newColor();
        if (!c || !m_colors.addNew()) {
            freeColor(c);
            m_complete = false;
            return;
        }
        m_colors.last() = c;
    }
}

bool CDynamicColorData::update(int32_t newTone, int32_t newTone2, int32_t newTone3, double newBrightness,
                               double newContrast, double newOpacity, double newHoverBrightness)
{
    if (nearlyEqual(brightness, newBrightness) && nearlyEqual(contrast, newContrast) &&
        nearlyEqual(hoverBrightness, newHoverBrightness) && nearlyEqual(opacity, newOpacity) && tone == newTone &&
        tone2 == newTone2 && tone3 == newTone3)
        return false;
    brightness = newBrightness;
    contrast = newContrast;
    hoverBrightness = newHoverBrightness;
    opacity = newOpacity;
    tone = newTone;
    tone2 = newTone2;
    tone3 = newTone3;

    const int32_t n = m_colors.count();
    if (n == 1) {
        build(*m_colors[0], tone, contrast, opacity, brightness);
    } else if (n >= 2) {
        const double step = 1.0 / (n - 1);
        for (int32_t i = 0; i < n; ++i) {
            const double w = i * step;
            int32_t mixed;
            if (tone3 == -1) mixed = mixTone(tone, tone2, w);
            else if (w < 0.5) mixed = mixTone(tone, tone2, 2 * w);
            else mixed = mixTone(tone2, tone3, 2 * (w - 0.5));
            build(*m_colors[i], mixed, contrast, opacity, brightness);
        }
    }
    if (m_hoverColor) build(*m_hoverColor, tone, contrast, opacity, brightness + hoverBrightness);
    return true;
}

CError* CDynamicColorData::read(CInputStream& stream)
{
    int32_t count = 0;
    CError* e = nullptr;
    if (!e) e = CAudioStreamIO::readDouble(stream, brightness);
    if (!e) e = CAudioStreamIO::readDouble(stream, contrast);
    if (!e) e = CAudioStreamIO::readDouble(stream, hoverBrightness);
    if (!e) e = CAudioStreamIO::readDouble(stream, opacity);
    if (!e) e = CAudioStreamIO::readInt32(stream, tone);
    if (!e) e = CAudioStreamIO::readInt32(stream, tone2);
    if (!e) e = CAudioStreamIO::readInt32(stream, tone3);
    if (!e) e = CAudioStreamIO::readInt32(stream, count);
    if (e) return QEL_PASS(e, CString::empty());
    // Each entry takes 776 bytes of the stream: a count the stream cannot hold is damage,
    // not a reason to allocate.
    if (count < 0 || count > int32_t(CInputStream::kMaxCompressedDataSize / CColor::kStreamBytes))
        return QEL_ERROR(nullptr, CString::empty(),
                         "@qelstr_CDynamicColorData_read_BadCount Colour record with an invalid entry count (%1).",
                         CString::fromInt(count));
    setCount(count);
    if (!m_complete)
        return QEL_ERROR(nullptr, CString::empty(), "@qelstr_CDynamicColorData_read_NoMemory Out of memory for the colour entries.");
    for (CColor* c : m_colors)
        if ((e = CColor::read(*c, stream))) return QEL_PASS(e, CString::empty());
    uint8_t hover = 0;
    if ((e = stream.read(&hover, 1))) return QEL_PASS(e, CString::empty());
    freeColor(m_hoverColor);
    m_hoverColor = nullptr;
    if (hover) {
        m_hoverColor = newColor();
        if (!m_hoverColor)
            return QEL_ERROR(nullptr, CString::empty(),
                             "@qelstr_CDynamicColorData_read_NoMemory Out of memory for the colour entries.");
        if ((e = CColor::read(*m_hoverColor, stream))) return QEL_PASS(e, CString::empty());
    }
    return nullptr;
}

CError* CDynamicColorData::write(COutputStream& stream) const
{
    const int32_t count = m_colors.count();
    const uint8_t hover = m_hoverColor ? 1 : 0;
    CError* e = nullptr;
    if (!e) e = CAudioStreamIO::writeDouble(stream, brightness);
    if (!e) e = CAudioStreamIO::writeDouble(stream, contrast);
    if (!e) e = CAudioStreamIO::writeDouble(stream, hoverBrightness);
    if (!e) e = CAudioStreamIO::writeDouble(stream, opacity);
    if (!e) e = CAudioStreamIO::writeInt32(stream, tone);
    if (!e) e = CAudioStreamIO::writeInt32(stream, tone2);
    if (!e) e = CAudioStreamIO::writeInt32(stream, tone3);
    if (!e) e = CAudioStreamIO::writeInt32(stream, count);
    for (int32_t i = 0; !e && i < count; ++i) e = CColor::write(*m_colors[i], stream);
    if (!e) e = stream.write(&hover, 1);
    if (!e && m_hoverColor) e = CColor::write(*m_hoverColor, stream);
    if (e) return QEL_PASS(e, CString::empty());
    return nullptr;
}

}  // namespace qel
