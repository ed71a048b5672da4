#include "Audio/CAudioVizDataVScope.h"

#include <cstring>

#include "Audio/CAudioStreamIO.h"
#include "Core/CError.h"
#include "Core/CInputStream.h"
#include "Core/COutputStream.h"
#include "Core/CString.h"

namespace qel {

namespace {

// 4-byte little-endian items: cells as their bit patterns, trace sizes as int32.
template <typename T>
CError* writeItems(COutputStream& stream, const T* items, int32_t count)
{
    static_assert(sizeof(T) == 4);
    uint8_t bytes[256];
    int32_t done = 0;
    while (done < count) {
        const int32_t n = count - done < 64 ? count - done : 64;
        for (int32_t i = 0; i < n; ++i) {
            uint32_t bits;
            std::memcpy(&bits, items + done + i, 4);
            for (int b = 0; b < 4; ++b) bytes[i * 4 + b] = uint8_t(bits >> (8 * b));
        }
        if (CError* e = stream.write(bytes, n * 4)) return e;
        done += n;
    }
    return nullptr;
}

template <typename T, int K>
CError* readItems(CInputStream& stream, CArray<T, K>& out, int32_t count)
{
    static_assert(sizeof(T) == 4);
    out.resize(count);
    if (out.count() != count)
        return QEL_ERROR(nullptr, CString::empty(), "@qelstr_CAudioVizDataVScope_read_NoMemory Out of memory reading %1 items.",
                         CString::fromInt(count));
    auto* bytes = reinterpret_cast<uint8_t*>(out.data());
    if (CError* e = stream.read(bytes, count * 4)) return e;
    if constexpr (__BYTE_ORDER__ == __ORDER_BIG_ENDIAN__) {
        for (int32_t i = 0; i < count; ++i) {
            const uint32_t bits = uint32_t(bytes[i * 4]) | uint32_t(bytes[i * 4 + 1]) << 8 |
                                  uint32_t(bytes[i * 4 + 2]) << 16 | uint32_t(bytes[i * 4 + 3]) << 24;
            std::memcpy(bytes + i * 4, &bits, 4);
        }
    }
    return nullptr;
}

}  // namespace

CError* CAudioVizDataVScope::write(COutputStream& stream) const
{
    CError* e = CAudioVizData::write(stream);
    if (!e) e = CAudioStreamIO::writeInt32(stream, cells.count());
    if (!e) e = writeItems(stream, cells.data(), cells.count());
    if (!e) e = CAudioStreamIO::writeInt32(stream, traceSizes.count());
    if (!e) e = writeItems(stream, traceSizes.data(), traceSizes.count());
    return e ? QEL_PASS(e, CString::empty()) : nullptr;
}

CError* CAudioVizDataVScope::read(CInputStream& stream)
{
    if (CError* e = CAudioVizData::read(stream)) return QEL_PASS(e, CString::empty());
    int32_t n = 0;
    if (CError* e = CAudioStreamIO::readInt32(stream, n)) return QEL_PASS(e, CString::empty());
    // The cells and the trace count after them must fit in what the stream still holds.
    if (n < 0 || n > kMaxCells || !CAudioStreamIO::mayHold(stream, int64_t(n) * 4 + 4, 1))
        return QEL_ERROR(nullptr, CString::empty(), "@qelstr_CAudioVizDataVScope_read_CellCount Invalid cell count %1.",
                         CString::fromInt(n));
    if (CError* e = readItems(stream, cells, n)) return QEL_PASS(e, CString::empty());
    int32_t m = 0;
    if (CError* e = CAudioStreamIO::readInt32(stream, m)) return QEL_PASS(e, CString::empty());
    if (m < 0 || m > kMaxTraces || !CAudioStreamIO::mayHold(stream, int64_t(m) * 4, 1))
        return QEL_ERROR(nullptr, CString::empty(), "@qelstr_CAudioVizDataVScope_read_TraceCount Invalid trace count %1.",
                         CString::fromInt(m));
    if (CError* e = readItems(stream, traceSizes, m)) return QEL_PASS(e, CString::empty());
    if (!layoutTraces())
        return QEL_ERROR(nullptr, CString::empty(),
                         "@qelstr_CAudioVizDataVScope_read_TraceSizes The sizes of %1 traces do not fit in %2 cells.",
                         CString::fromInt(m), CString::fromInt(n));
    return nullptr;
}

bool CAudioVizDataVScope::layoutTraces()
{
    m_traceStarts.clear();
    m_traceSizesUsed.clear();
    const int32_t m = traceSizes.count();
    int64_t total = 0;
    for (int32_t i = 0; i < m; ++i) {
        const int64_t size = traceSizes[i];
        if (size < 0) return false;
        total += size * size;
        if (total > cells.count()) return false;
    }
    m_traceStarts.resize(m);
    m_traceSizesUsed.assign(traceSizes);
    if (m_traceStarts.count() != m || m_traceSizesUsed.count() != m) {
        m_traceStarts.clear();
        m_traceSizesUsed.clear();
        return false;
    }
    int32_t start = 0;
    for (int32_t i = 0; i < m; ++i) {
        m_traceStarts[i] = start;
        start += traceSizes[i] * traceSizes[i];
    }
    return true;
}

bool CAudioVizDataVScope::copyFrom(const CAudioVizData& source)
{
    CAudioVizData::copyFrom(source);
    const auto* scope = dynamic_cast<const CAudioVizDataVScope*>(&source);
    if (!scope) return true;
    cells.assign(scope->cells);
    traceSizes.assign(scope->traceSizes);
    if (cells.count() != scope->cells.count() || traceSizes.count() != scope->traceSizes.count()) return false;
    layoutTraces();
    return true;
}

}  // namespace qel
