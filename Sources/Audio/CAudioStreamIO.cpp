#include "Audio/CAudioStreamIO.h"

#include <cstring>

#include "Core/CByteBuffer.h"
#include "Core/CError.h"
#include "Core/CFileWriter.h"
#include "Core/CInputStream.h"
#include "Core/COutputStream.h"
#include "Core/CPosStream.h"
#include "Core/CResourceReader.h"
#include "Core/CString.h"

namespace qel {

namespace {

// Doubles written per call when saving, so a large group costs few stream calls.
constexpr int kDoubleChunk = 64;
// The first read step of an untrusted double count; later steps follow what arrived.
constexpr int64_t kFirstDoubleStep = 1024;

}  // namespace

CError* CAudioStreamIO::writeInt32(COutputStream& stream, int32_t value)
{
    const uint32_t v = uint32_t(value);
    const uint8_t bytes[4] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
    return stream.write(bytes, 4);
}

CError* CAudioStreamIO::writeDoubles(COutputStream& stream, const double* values, int64_t count)
{
    uint8_t bytes[kDoubleChunk * 8];
    int64_t done = 0;
    while (done < count) {
        const int n = count - done < kDoubleChunk ? int(count - done) : kDoubleChunk;
        for (int i = 0; i < n; ++i) {
            uint64_t bits;
            std::memcpy(&bits, values + done + i, 8);
            for (int b = 0; b < 8; ++b) bytes[i * 8 + b] = uint8_t(bits >> (8 * b));
        }
        if (CError* e = stream.write(bytes, n * 8)) return e;
        done += n;
    }
    return nullptr;
}

CError* CAudioStreamIO::readInt32(CInputStream& stream, int32_t& value)
{
    uint8_t b[4];
    if (CError* e = stream.read(b, 4)) return e;
    value = int32_t(uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24);
    return nullptr;
}

CError* CAudioStreamIO::writeDouble(COutputStream& stream, double value) { return writeDoubles(stream, &value, 1); }

CError* CAudioStreamIO::readDouble(CInputStream& stream, double& value)
{
    uint8_t b[8];
    if (CError* e = stream.read(b, 8)) return e;
    uint64_t bits = 0;
    for (int i = 7; i >= 0; --i) bits = (bits << 8) | b[i];
    std::memcpy(&value, &bits, 8);
    return nullptr;
}

int64_t CAudioStreamIO::remaining(CInputStream& stream)
{
    CPosStream* pos = dynamic_cast<CPosStream*>(&stream);
    if (!pos) return -1;
    int64_t at = 0, size = 0;
    if (CError* e = pos->getPosition(at)) {
        CError::release(e);
        return -1;
    }
    if (CError* e = pos->getSize(size)) {
        CError::release(e);
        return -1;
    }
    return size > at ? size - at : 0;
}

bool CAudioStreamIO::mayHold(CInputStream& stream, int64_t count, int64_t minBytes)
{
    const int64_t left = remaining(stream);
    if (left < 0) return true;
    return count <= left / (minBytes > 0 ? minBytes : 1);
}

CError* CAudioStreamIO::checkEnd(CInputStream& stream)
{
    const int64_t left = remaining(stream);
    if (left <= 0) return nullptr;
    return QEL_ERROR(nullptr, CString::empty(),
                     "@qelstr_CAudioStreamIO_checkEnd_Trailing Trailing data after the block's contents (%1 bytes).",
                     CString::fromInt(left));
}

CError* CAudioStreamIO::readDoubles(CInputStream& stream, CDoubleArray& out, int64_t count)
{
    if (count <= 0) return nullptr;
    if (!mayHold(stream, count, 8) || int64_t(out.count()) + count > INT32_MAX / 8)
        return QEL_ERROR(nullptr, CString::empty(),
                         "@qelstr_CAudioStreamIO_readDoubles_TooMany %1 values do not fit in the data that remains.",
                         CString::fromInt(int64_t(count)));
    int64_t have = 0;
    while (have < count) {
        int64_t step = have < kFirstDoubleStep ? kFirstDoubleStep : have;
        if (step > count - have) step = count - have;
        const int base = out.count();
        out.resize(base + int(step));
        if (out.count() != base + int(step))
            return QEL_ERROR(nullptr, CString::empty(),
                             "@qelstr_CAudioStreamIO_readDoubles_NoMemory Out of memory reading %1 values.",
                             CString::fromInt(int64_t(count)));
        uint8_t* dest = reinterpret_cast<uint8_t*>(out.data() + base);
        if (CError* e = stream.read(dest, int32_t(step * 8))) return e;
        // Little-endian on the wire; reorder in place on a big-endian host.
        if constexpr (__BYTE_ORDER__ == __ORDER_BIG_ENDIAN__) {
            for (int64_t i = 0; i < step; ++i) {
                uint64_t bits = 0;
                for (int b = 7; b >= 0; --b) bits = (bits << 8) | dest[i * 8 + b];
                std::memcpy(dest + i * 8, &bits, 8);
            }
        }
        have += step;
    }
    return nullptr;
}

CError* CAudioStreamIO::readContainer(const CString& name, uint32_t id, CByteBuffer& out)
{
    CResourceReader reader;
    if (CError* e = reader.open(name)) return QEL_PASS(e, CString::empty());
    if (CError* e = reader.readCompressedData(out, id)) return QEL_PASS(e, CString::empty());
    return nullptr;
}

CError* CAudioStreamIO::writeContainer(const CString& path, uint32_t id, const CByteBuffer& bytes)
{
    CFileWriter writer;
    if (CError* e = writer.open(path)) return QEL_PASS(e, CString::empty());
    if (CError* e = writer.writeCompressedData(bytes, id)) return QEL_PASS(e, CString::empty());
    if (CError* e = writer.close()) return QEL_PASS(e, CString::empty());
    return nullptr;
}

}  // namespace qel
