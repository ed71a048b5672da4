#include "Audio/CAudioVizDataSpectrum.h"

#include <cstring>

#include "Audio/CAudioStreamIO.h"
#include "Core/CError.h"
#include "Core/CInputStream.h"
#include "Core/CLargeBlockCache.h"
#include "Core/CString.h"

namespace qel {

CAudioVizDataSpectrum::~CAudioVizDataSpectrum()
{
    if (m_bins != m_inline) CLargeBlockCache::free(m_bins, uint64_t(m_capacity) * sizeof(double));
}

bool CAudioVizDataSpectrum::setBinCount(int32_t n) { return resize(n, false); }

bool CAudioVizDataSpectrum::setBinCountKept(int32_t n) { return resize(n, true); }

bool CAudioVizDataSpectrum::resize(int32_t n, bool keptOnly)
{
    if (n < 0 || n > kMaxBins) return false;
    if (n > m_capacity) {
        const uint64_t bytes = uint64_t(n) * sizeof(double);
        auto* storage =
            static_cast<double*>(keptOnly ? CLargeBlockCache::allocKept(bytes) : CLargeBlockCache::alloc(bytes));
        if (!storage) return false;
        if (m_bins != m_inline) CLargeBlockCache::free(m_bins, uint64_t(m_capacity) * sizeof(double));
        m_bins = storage;
        m_capacity = n;
    }
    m_binCount = n;
    return true;
}

CError* CAudioVizDataSpectrum::write(COutputStream& stream) const
{
    CError* e = CAudioVizData::write(stream);
    if (!e) e = CAudioStreamIO::writeInt32(stream, m_binCount);
    if (!e) e = CAudioStreamIO::writeDoubles(stream, m_bins, m_binCount);
    if (!e) e = CAudioStreamIO::writeDouble(stream, sampleRate);
    if (!e) e = CAudioStreamIO::writeInt32(stream, blockSize);
    if (!e) e = CAudioStreamIO::writeInt32(stream, averagingMode);
    if (!e) e = CAudioStreamIO::writeDouble(stream, averagingTime);
    if (!e) e = CAudioStreamIO::writeInt32(stream, window);
    return e ? QEL_PASS(e, CString::empty()) : nullptr;
}

CError* CAudioVizDataSpectrum::read(CInputStream& stream)
{
    if (CError* e = CAudioVizData::read(stream)) return QEL_PASS(e, CString::empty());
    int32_t n = 0;
    if (CError* e = CAudioStreamIO::readInt32(stream, n)) return QEL_PASS(e, CString::empty());
    // The bins and the fixed fields after them must fit in what the stream still holds.
    if (n < 0 || n > kMaxBins || !CAudioStreamIO::mayHold(stream, int64_t(n) * 8 + 28, 1))
        return QEL_ERROR(nullptr, CString::empty(),
                         "@qelstr_CAudioVizDataSpectrum_read_BinCount Invalid spectrum bin count %1.", CString::fromInt(n));
    if (!setBinCount(n))
        return QEL_ERROR(nullptr, CString::empty(),
                         "@qelstr_CAudioVizDataSpectrum_read_NoMemory Out of memory reading %1 spectrum bins.",
                         CString::fromInt(n));
    if (n > 0) {
        auto* bytes = reinterpret_cast<uint8_t*>(m_bins);
        if (CError* e = stream.read(bytes, n * int32_t(sizeof(double)))) return QEL_PASS(e, CString::empty());
        if constexpr (__BYTE_ORDER__ == __ORDER_BIG_ENDIAN__) {
            for (int32_t i = 0; i < n; ++i) {
                uint64_t bits = 0;
                for (int b = 7; b >= 0; --b) bits = (bits << 8) | bytes[i * 8 + b];
                std::memcpy(bytes + i * 8, &bits, 8);
            }
        }
    }
    CError* e = CAudioStreamIO::readDouble(stream, sampleRate);
    if (!e) e = CAudioStreamIO::readInt32(stream, blockSize);
    if (!e) e = CAudioStreamIO::readInt32(stream, averagingMode);
    if (!e) e = CAudioStreamIO::readDouble(stream, averagingTime);
    if (!e) e = CAudioStreamIO::readInt32(stream, window);
    return e ? QEL_PASS(e, CString::empty()) : nullptr;
}

bool CAudioVizDataSpectrum::copyFrom(const CAudioVizData& source)
{
    CAudioVizData::copyFrom(source);
    const auto* spectrum = dynamic_cast<const CAudioVizDataSpectrum*>(&source);
    if (!spectrum) return true;
    // Copies are made on the audio thread too (a record exported and kept for own clients).
    if (!setBinCountKept(spectrum->m_binCount)) return false;
    if (m_binCount) std::memcpy(m_bins, spectrum->m_bins, sizeof(double) * size_t(m_binCount));
    sampleRate = spectrum->sampleRate;
    blockSize = spectrum->blockSize;
    averagingMode = spectrum->averagingMode;
    averagingTime = spectrum->averagingTime;
    window = spectrum->window;
    return true;
}

}  // namespace qel
