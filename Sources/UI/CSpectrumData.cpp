#include "UI/CSpectrumData.h"

#include <cmath>
#include <cstring>

#include "Audio/CAudioStreamIO.h"
#include "Audio/CAudioVizDataSpectrum.h"
#include "Core/CError.h"
#include "Core/COutputStream.h"
#include "Core/QelMath.h"

namespace qel {

namespace {

constexpr uint32_t kExtendedMark = 0x60;  // the grave accent before an extended layout's name

CError* readU32(CInputStream& stream, int32_t& out) { return CAudioStreamIO::readInt32(stream, out); }

}  // namespace

CSpectrumData::CSpectrumData() { setDefaults(); }

void CSpectrumData::setDefaults()
{
    sampleRate = 44100.0;
    blockSize = 2048;
    mode = 0;
    windowType = 0;
    averagingTime = 0.5;
    name = "Stereo";
    channels = "L+R";
    setRange(-300.0, 20.0);
    setBinCount(blockSize / 2 + 1);
}

void CSpectrumData::setRange(double minimum, double maximum)
{
    m_rangeMin = minimum;
    m_rangeMax = maximum;
    m_codeScale = kMaxCode / (maximum - minimum);
    m_codeStep = (maximum - minimum) / kMaxCode;
}

bool CSpectrumData::setBinCount(int32_t n)
{
    const bool had = m_packed.resize(packedSize(n));
    if (!had) m_packed.clear();
    m_binCount = had ? n : 0;
    std::memset(m_packed.data(), 0, size_t(m_packed.length()));
    return had;
}

int32_t CSpectrumData::encode(double level) const
{
    const double c = roundHalfAway((level - m_rangeMin) * m_codeScale);
    // Not-a-number (an empty range, a NaN level) codes as the bottom.
    return c >= kMaxCode ? kMaxCode : (c > 0.0 ? int32_t(c) : 0);
}

int32_t CSpectrumData::code(int32_t bin) const
{
    const uint8_t* p = m_packed.data() + bin / 2 * 3;
    return bin % 2 ? (p[1] >> 4) | (p[2] << 4) : p[0] | (p[1] & 0x0F) << 8;
}

void CSpectrumData::setCode(int32_t bin, int32_t c)
{
    uint8_t* p = m_packed.data() + bin / 2 * 3;
    if (bin % 2) {
        p[1] = uint8_t((p[1] & 0x0F) | (c & 0x0F) << 4);
        p[2] = uint8_t(c >> 4);
    } else {
        p[0] = uint8_t(c);
        p[1] = uint8_t((p[1] & 0xF0) | (c >> 8 & 0x0F));
    }
}

CError* CSpectrumData::readPacked(CInputStream& stream, int32_t bytes)
{
    m_packed.clear();
    uint8_t chunk[4096];
    while (m_packed.length() < bytes) {
        const int32_t n = bytes - m_packed.length() < int32_t(sizeof chunk) ? bytes - m_packed.length() : int32_t(sizeof chunk);
        if (CError* e = stream.read(chunk, n)) return QEL_PASS(e, CString::empty());
        if (!m_packed.appendBytes(chunk, n))
            return QEL_ERROR(nullptr, CString::empty(), "@qelstr_CSpectrumData_load_NoMemory No memory for %1 stored levels.",
                             CString::fromInt(m_binCount));
    }
    return nullptr;
}

CError* CSpectrumData::load(CInputStream& stream)
{
    int32_t version = 0;
    if (CError* e = readU32(stream, version)) return QEL_PASS(e, CString::empty());
    if (uint32_t(version) != kVersion) {
        setDefaults();
        if (m_binCount != blockSize / 2 + 1)
            return QEL_ERROR(nullptr, CString::empty(), "@qelstr_CSpectrumData_load_NoMemory No memory for %1 stored levels.",
                             CString::fromInt(blockSize / 2 + 1));
        return nullptr;
    }
    int32_t value = 0;
    if (CError* e = CAudioStreamIO::readDouble(stream, sampleRate)) return QEL_PASS(e, CString::empty());
    if (CError* e = readU32(stream, blockSize)) return QEL_PASS(e, CString::empty());
    if (CError* e = readU32(stream, mode)) return QEL_PASS(e, CString::empty());
    if (CError* e = CAudioStreamIO::readDouble(stream, averagingTime)) return QEL_PASS(e, CString::empty());
    if (CError* e = stream.readString(name)) return QEL_PASS(e, CString::empty());
    const bool extended = name.length() > 0 && name.charAt(0) == kExtendedMark;
    if (extended) name = CString::substring(name, 1);
    if (CError* e = stream.readString(channels)) return QEL_PASS(e, CString::empty());
    if (CError* e = readU32(stream, value)) return QEL_PASS(e, CString::empty());
    // A count beyond the largest analysis is refused before anything is sized by it.
    if (value < 0 || value > CAudioVizDataSpectrum::kMaxBins)
        return QEL_ERROR(nullptr, CString::empty(),
                         "@qelstr_CSpectrumData_load_TooManyBins The stored spectrum claims %1 bins.",
                         CString::fromInt(int64_t(uint32_t(value))));
    m_binCount = value;
    if (CError* e = readPacked(stream, packedSize(value))) return QEL_PASS(e, CString::empty());
    double minimum = -180.0, maximum = 20.0;
    windowType = 0;
    if (extended) {
        if (CError* e = readU32(stream, windowType)) return QEL_PASS(e, CString::empty());
        if (CError* e = CAudioStreamIO::readDouble(stream, minimum)) return QEL_PASS(e, CString::empty());
        if (CError* e = CAudioStreamIO::readDouble(stream, maximum)) return QEL_PASS(e, CString::empty());
    }
    // Numbers that reach the curve's arithmetic and its index conversions: a rate that is no
    // positive finite number, or a time or level range that is not finite, is damage.
    const char* bad = !(sampleRate > 0.0 && std::isfinite(sampleRate)) ? "sample rate"
                      : !std::isfinite(averagingTime)                 ? "averaging time"
                      : !(std::isfinite(minimum) && std::isfinite(maximum)) ? "level range"
                                                                             : nullptr;
    if (bad)
        return QEL_ERROR(nullptr, CString::empty(),
                         "@qelstr_CSpectrumData_load_BadNumber The stored spectrum's %1 is not a usable number.", CString(bad));
    setRange(minimum, maximum);
    return nullptr;
}

CError* CSpectrumData::save(COutputStream& stream)
{
    CString stored("`");
    if (!stored.append(name))
        return QEL_ERROR(nullptr, CString::empty(), "@qelstr_CSpectrumData_save_NoMemory No memory for the spectrum's name.");
    CError* e = CAudioStreamIO::writeInt32(stream, int32_t(kVersion));
    if (!e) e = CAudioStreamIO::writeDouble(stream, sampleRate);
    if (!e) e = CAudioStreamIO::writeInt32(stream, blockSize);
    if (!e) e = CAudioStreamIO::writeInt32(stream, mode);
    if (!e) e = CAudioStreamIO::writeDouble(stream, averagingTime);
    if (!e) e = stream.writeString(stored);
    if (!e) e = stream.writeString(channels);
    if (!e) e = CAudioStreamIO::writeInt32(stream, m_binCount);
    if (!e && m_packed.length()) e = stream.write(m_packed.data(), m_packed.length());
    if (!e) e = CAudioStreamIO::writeInt32(stream, windowType);
    if (!e) e = CAudioStreamIO::writeDouble(stream, m_rangeMin);
    if (!e) e = CAudioStreamIO::writeDouble(stream, m_rangeMax);
    return e ? QEL_PASS(e, CString::empty()) : nullptr;
}

bool CSpectrumData::fromVizData(const CAudioVizDataSpectrum& record, const CString& groupName,
                                const CString& channelText, bool linear)
{
    sampleRate = record.sampleRate;
    blockSize = record.blockSize;
    mode = record.averagingMode;
    windowType = record.window;
    averagingTime = record.averagingTime;
    setRange(-300.0, 20.0);
    const int32_t n = record.binCount();
    if (!name.assign(groupName) || !channels.assign(channelText) || !setBinCount(n)) {
        setBinCount(0);
        return false;
    }
    const double* bins = record.bins();
    for (int32_t i = 0; i < n; ++i) {
        const double v = bins[i];
        if (linear) {
            setCode(i, v > 0.0 ? encode(std::log(v) * 8.685889638065035) : 0);
        } else {
            setCode(i, encode(v));
        }
    }
    return true;
}

bool CSpectrumData::toVizData(CAudioVizDataSpectrum& record, CString& groupName, CString& channelText) const
{
    if (!record.setBinCount(m_binCount)) return false;
    record.channel = 0;
    record.group = 0;
    record.position = 0;
    record.time = 0.0;
    record.sourceSlot = -1;
    record.sampleRate = sampleRate;
    record.blockSize = blockSize;
    record.averagingMode = mode;
    record.window = windowType;
    record.averagingTime = averagingTime;
    if (!groupName.assign(name) || !channelText.assign(channels)) return false;
    double* bins = record.bins();
    for (int32_t i = 0; i < m_binCount; ++i) {
        const double v = std::exp(decode(code(i)) * 0.11512925464970229);
        // A stored range that is not finite gives silence, not not-a-number.
        bins[i] = std::isfinite(v) ? v : 0.0;
    }
    return true;
}

}  // namespace qel
