/*
 * Holds what reading an audio file shares: integer, GUID and 80-bit float readers on top of
 * readBytes, the format check, and the step from chunk to chunk for 32-bit and Wave64 headers.
 * readWAVEChunkHeader charges header and body to the caller's count of bytes left, moves
 * chunkPosition to the start of the body and returns where the next chunk begins; fitChunkToFile
 * first weighs a size the container has no room for. Errors travel up as CError chains. The copy
 * methods carry format, texts and markers from one object to another, and closeFile drops the
 * texts and markers again.
 */
#include "Other/CWaveFile.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "Core/CError.h"
#include "Core/CNumberFormat.h"
#include "Core/CPosInputStream.h"

namespace qel {

// The first three fields are numbers here and little-endian bytes in a file; readGUID converts
// them, so its result can be compared with these directly.
const CWaveFile::CGUID CWaveFile::kGuidRiff64 = {0x66666972, 0x912E, 0x11CF, {0xA5, 0xD6, 0x28, 0xDB, 0x04, 0xC1, 0x00, 0x00}};
const CWaveFile::CGUID CWaveFile::kGuidWave64 = {0x65766177, 0xACF3, 0x11D3, {0x8C, 0xD1, 0x00, 0xC0, 0x4F, 0x8E, 0xDB, 0x8A}};
const CWaveFile::CGUID CWaveFile::kGuidFmt64 = {0x20746D66, 0xACF3, 0x11D3, {0x8C, 0xD1, 0x00, 0xC0, 0x4F, 0x8E, 0xDB, 0x8A}};
const CWaveFile::CGUID CWaveFile::kGuidData64 = {0x61746164, 0xACF3, 0x11D3, {0x8C, 0xD1, 0x00, 0xC0, 0x4F, 0x8E, 0xDB, 0x8A}};
const CWaveFile::CGUID CWaveFile::kGuidBext64 = {0x74786562, 0xACF3, 0x11D3, {0x8C, 0xD1, 0x00, 0xC0, 0x4F, 0x8E, 0xDB, 0x8A}};
const CWaveFile::CGUID CWaveFile::kGuidSummaryList64 = {0x925F94BC, 0x525A, 0x11D2, {0x86, 0xDC, 0x00, 0xC0, 0x4F, 0x8E, 0xDB, 0x8A}};
const CWaveFile::CGUID CWaveFile::kGuidMarker64 = {0xABF76256, 0x392D, 0x11D2, {0x86, 0xC7, 0x00, 0xC0, 0x4F, 0x8E, 0xDB, 0x8A}};
const CWaveFile::CGUID CWaveFile::kGuidSubFormatPCM = {0x00000001, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
const CWaveFile::CGUID CWaveFile::kGuidSubFormatFloat = {0x00000003, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};

namespace {

CString decimal(int64_t v) { return CString::fromInt(v); }

int64_t rescale(int64_t value, double factor) { return CWaveFile::roundToInt64(double(value) * factor); }

}  // namespace

CString CWaveFile::describeFourCC(uint32_t code)
{
    // Four bytes escaped as \xNN take 16 characters, and the terminator makes 17. The backslash is
    // escaped as well, so that an escape cannot be mistaken for plain text.
    char text[17];
    int n = 0;
    for (int i = 0; i < 4; ++i) {
        const unsigned c = (code >> (8 * i)) & 0xFF;
        if (c >= 0x20 && c < 0x7F && c != '\\')
            text[n++] = char(c);
        else
            n += std::snprintf(text + n, sizeof text - size_t(n), "\\x%02X", c);
    }
    text[n] = 0;
    return CString(text);
}

CString CWaveFile::decimalU64(uint64_t value)
{
    // The largest value, 18446744073709551615, has 20 digits, so it fits with its terminator.
    char text[24];
    std::snprintf(text, sizeof text, "%llu", static_cast<unsigned long long>(value));
    return CString(text);
}

bool CWaveFile::CGUID::operator==(const CGUID& o) const
{
    return data1 == o.data1 && data2 == o.data2 && data3 == o.data3 && std::memcmp(data4, o.data4, 8) == 0;
}

CWaveFile::CWaveFile() = default;

CWaveFile::~CWaveFile()
{
    abandonFile();
    clearCuePoints();
    delete sampler;
    delete broadcastExt;
}

int64_t CWaveFile::roundToInt64(double x)
{
    // Only NaN differs from itself; converting it to an integer would be undefined.
    if (x != x) return 0;
    // Halves go away from zero: 2.5 becomes 3 and -2.5 becomes -3.
    const double r = x >= 0 ? std::floor(x + 0.5) : -std::floor(0.5 - x);
    // 2^63 itself is out of range; the largest double below it is not.
    if (r >= 9223372036854775808.0) return INT64_MAX;
    // Unlike 2^63, -2^63 is a valid result, hence the strict comparison.
    if (r < -9223372036854775808.0) return INT64_MIN;
    return int64_t(r);
}

// ---- Closing and copying ---------------------------------------------------------------------------

void CWaveFile::clearCuePoints()
{
    // The list holds plain pointers to points this object owns, so they are deleted before it
    // forgets them.
    for (int i = 0; i < cuePoints.count(); ++i) delete cuePoint(i);
    cuePoints.clear();
}

CError* CWaveFile::closeFile()
{
    // Only the object's own reader is closed here; a stream supplied by the caller is merely let
    // go. When closing fails, the method returns at once with the stream and all texts and markers
    // still in place.
    if (stream == &fileReader)
        if (CError* e = fileReader.close()) return QEL_PASS(e, CString::empty());
    // A caller's stream may be gone once the file is closed: reading now fails cleanly.
    stream = nullptr;
    name.clear();
    engineer.clear();
    copyright.clear();
    comment.clear();
    software.clear();
    infoStrings.clear();
    clearCuePoints();
    delete sampler;
    sampler = nullptr;
    delete broadcastExt;
    broadcastExt = nullptr;
    return nullptr;
}

void CWaveFile::copyFormat(const CWaveFile& other)
{
    // Copies the description of the samples only: hasFormat and the data size stay as they are.
    isFloat = other.isFloat;
    sampleRate = other.sampleRate;
    channelCount = other.channelCount;
    realBits = other.realBits;
    blockAlign = other.blockAlign;
    physicalBits = other.physicalBits;
    channelMask = other.channelMask;
}

void CWaveFile::copyInfo(const CWaveFile& other)
{
    name.assign(other.name);
    engineer.assign(other.engineer);
    copyright.assign(other.copyright);
    comment.assign(other.comment);
    software.assign(other.software);
    if (&other != this) infoStrings = other.infoStrings;
}

void CWaveFile::copyMarkers(const CWaveFile& other)
{
    // Copying from itself would delete the points before they are read.
    if (&other == this) return;
    // Positions count samples, so they are scaled to stay at the same time: 44100 in a 44100 Hz
    // file becomes 48000 at 48000 Hz. This object's sampleRate must therefore be set before the
    // call; after copyFormat from the same source the factor is about 1 and positions hardly
    // change.
    const double factor = sampleRate * (1.0 / other.sampleRate);
    clearCuePoints();
    cuePoints.grow(other.cuePoints.count());
    for (int i = 0; i < other.cuePoints.count(); ++i) {
        const CCuePoint* src = other.cuePoint(i);
        CCuePoint* p = addCuePoint();
        // Without memory for another point the copy keeps those made so far and goes on with the
        // sampler and broadcast records.
        if (!p) break;
        p->id = src->id;
        p->chunkId = src->chunkId;
        p->label.assign(src->label);
        p->position = rescale(src->position, factor);
        p->blockStart = rescale(src->blockStart, factor);
        p->sampleOffset = rescale(src->sampleOffset, factor);
        p->length = rescale(src->length, factor);
    }
    if (other.sampler) {
        CSampler* s = new CSampler;
        if (s) {
            const CSampler& o = *other.sampler;
            s->manufacturer = o.manufacturer;
            s->product = o.product;
            s->samplePeriod = o.samplePeriod;
            s->unityNote = o.unityNote;
            s->pitchFraction = o.pitchFraction;
            s->smpteFormat = o.smpteFormat;
            s->smpteOffset = o.smpteOffset;
            s->loops.assign(o.loops);
            s->samplerData.assign(o.samplerData);
            for (CSampleLoop& loop : s->loops) {
                loop.start = uint64_t(rescale(int64_t(loop.start), factor));
                loop.end = uint64_t(rescale(int64_t(loop.end), factor));
            }
            // The old record goes only once its successor is filled, and it stays when none could
            // be allocated. A source without a sampler also leaves the present one alone.
            delete sampler;
            sampler = s;
        }
    }
    if (other.broadcastExt) {
        CBroadcastExt* b = new CBroadcastExt;
        if (b) {
            const CBroadcastExt& o = *other.broadcastExt;
            b->description.assign(o.description);
            b->originator.assign(o.originator);
            b->originatorReference.assign(o.originatorReference);
            b->originationDate.assign(o.originationDate);
            b->originationTime.assign(o.originationTime);
            // This too is a count of samples: one hour, 158760000 at 44100 Hz, becomes 172800000
            // at 48000 Hz.
            b->timeReference = roundToInt64(double(o.timeReference) * sampleRate / other.sampleRate);
            b->version = o.version;
            std::memcpy(b->umid, o.umid, sizeof b->umid);
            std::memcpy(b->reserved, o.reserved, sizeof b->reserved);
            b->codingHistory.assign(o.codingHistory);
            delete broadcastExt;
            broadcastExt = b;
        }
    }
}

// ---- Shared reading steps --------------------------------------------------------------------------

CError* CWaveFile::readBytes(void* dest, int32_t n)
{
    // closeFile sets the stream to null, so a read after closing ends here with an error.
    if (!stream)
        return QEL_ERROR(nullptr, CString::empty(), "@qelstr_CWaveFile_readBytes_NoStream No audio file is open.");
    if (CError* e = stream->read(dest, n)) return QEL_PASS(e, CString::empty());
    return nullptr;
}

CError* CWaveFile::readU16(uint32_t& value, bool bigEndian)
{
    uint8_t b[2];
    if (CError* e = readBytes(b, 2)) return QEL_PASS(e, CString::empty());
    // Put together by shifts, so the result does not depend on the machine's own byte order: bytes
    // 12 34 (hex) give 0x1234 big-endian and 0x3412 little-endian.
    value = bigEndian ? uint32_t(b[0]) << 8 | b[1] : uint32_t(b[1]) << 8 | b[0];
    return nullptr;
}

CError* CWaveFile::readU32(uint32_t& value, bool bigEndian)
{
    uint8_t b[4];
    if (CError* e = readBytes(b, 4)) return QEL_PASS(e, CString::empty());
    // Each byte is widened to unsigned before its shift, since a top byte of 0x80 or more would
    // not fit a signed int.
    value = bigEndian ? uint32_t(b[0]) << 24 | uint32_t(b[1]) << 16 | uint32_t(b[2]) << 8 | b[3]
                      : uint32_t(b[3]) << 24 | uint32_t(b[2]) << 16 | uint32_t(b[1]) << 8 | b[0];
    return nullptr;
}

CError* CWaveFile::readU64(uint64_t& value)
{
    // The low half comes first in the file, so the order of these two reads matters.
    uint32_t lo, hi;
    if (CError* e = readU32(lo, false)) return QEL_PASS(e, CString::empty());
    if (CError* e = readU32(hi, false)) return QEL_PASS(e, CString::empty());
    value = uint64_t(hi) << 32 | lo;
    return nullptr;
}

CError* CWaveFile::failDataLeft(int64_t left, const CString& required)
{
    // The requirement arrives as text because a Wave64 size is unsigned and may be too large for a
    // signed 64-bit number.
    return QEL_ERROR(nullptr, CString::empty(),
                     "@qelstr_CWaveFile_checkDataLeft_DataError Data composition error (left %1, required %2).",
                     decimal(left), required);
}

CError* CWaveFile::checkDataLeft(int64_t& left, int64_t required)
{
    // A negative requirement would add to what is left and walk backwards.
    if (left >= required && required >= 0) {
        // The count changes only on success: 100 left and 24 required leaves 76, while 120
        // required fails and keeps the 100 for the message.
        left -= required;
        return nullptr;
    }
    return failDataLeft(left, decimal(required));
}

void CWaveFile::sayChunkOverrun(const CString& chunk, int64_t size)
{
    // The name is empty for a Wave64 chunk that is neither format nor sample data.
    if (chunk.isEmpty())
        sayFailure(QEL_ERROR(nullptr, CString::empty(),
                             "@qelstr_CWaveFile_readWAVEChunkHeader_SomeOverrunWords a chunk claims %1 bytes, more than the "
                             "file holds",
                             decimalU64(uint64_t(size))));
    else
        sayFailure(QEL_ERROR(nullptr, CString::empty(),
                             "@qelstr_CWaveFile_readWAVEChunkHeader_OverrunWords its '%1' chunk claims %2 bytes, more than "
                             "the file holds",
                             chunk, decimalU64(uint64_t(size))));
}

CError* CWaveFile::checkFormat()
{
    // The format fields must be filled in before this call; it only judges them and changes none.
    if (isFloat) {
        if (realBits != 32 && realBits != 64)
            return QEL_ERROR(nullptr, CString::empty(),
                             "@qelstr_CWaveFile_checkFormat_BitDepthIEEEError Unsupported IEEE floating point bit depth '%1'.",
                             decimal(realBits));
        if (realBits != physicalBits)
            return QEL_ERROR(nullptr, CString::empty(),
                             "@qelstr_CWaveFile_checkFormat_BitDepthMismatch Real bit depth '%1' is not equal to physical bit depth '%2'.",
                             decimal(realBits), decimal(physicalBits));
    } else {
        if (physicalBits != 8 && physicalBits != 16 && physicalBits != 24 && physicalBits != 32)
            return QEL_ERROR(nullptr, CString::empty(),
                             "@qelstr_CWaveFile_checkFormat_BitDepthError Unsupported physical bit depth '%1'.",
                             decimal(physicalBits));
        // Fewer real than physical bits are accepted, such as 20 bits stored in 24; the opposite
        // is not.
        if (realBits < 1 || realBits > 32 || realBits > physicalBits)
            return QEL_ERROR(nullptr, CString::empty(),
                             "@qelstr_CWaveFile_checkFormat_RealBitDepthError Unsupported real bit depth '%1' (physical '%2').",
                             decimal(realBits), decimal(physicalBits));
    }
    // A rate of 0, a negative, infinite or not-a-number rate (an AIFF rate is an 80-bit
    // float) would reach every client's arithmetic; above 32 bits it cannot be written.
    if (!(sampleRate > 0.0 && sampleRate <= 4294967295.0)) {
        char text[40];
        CNumberFormat::print(text, sizeof text, "%.17g", sampleRate);
        return QEL_ERROR(nullptr, CString::empty(), "@qelstr_CWaveFile_checkFormat_SampleRateError Unsupported sample rate '%1'.",
                         CString(text));
    }
    // Reached only when all tests have passed; a failure returns earlier and leaves the flag as it
    // was.
    hasFormat = true;
    return nullptr;
}

CError* CWaveFile::readGUID(CGUID& guid)
{
    uint8_t b[16];
    if (CError* e = readBytes(b, 16)) return QEL_PASS(e, CString::empty());
    // The first three fields are little-endian numbers, while the last eight bytes are kept in
    // file order.
    guid.data1 = uint32_t(b[3]) << 24 | uint32_t(b[2]) << 16 | uint32_t(b[1]) << 8 | b[0];
    guid.data2 = uint16_t(b[5] << 8 | b[4]);
    guid.data3 = uint16_t(b[7] << 8 | b[6]);
    std::memcpy(guid.data4, b + 8, 8);
    return nullptr;
}

CError* CWaveFile::readFloat80(double& value)
{
    uint8_t b[10];
    if (CError* e = readBytes(b, 10)) return QEL_PASS(e, CString::empty());
    // The top bit of the first byte is the sign, the other 15 bits the exponent, biased by 16383.
    const int exponent = (b[0] & 0x7F) << 8 | b[1];
    const uint32_t hi = uint32_t(b[2]) << 24 | uint32_t(b[3]) << 16 | uint32_t(b[4]) << 8 | b[5];
    const uint32_t lo = uint32_t(b[6]) << 24 | uint32_t(b[7]) << 16 | uint32_t(b[8]) << 8 | b[9];
    double v;
    if (exponent == 0 && hi == 0 && lo == 0)
        v = 0.0;
    else if (exponent == 0x7FFF)
        v = HUGE_VAL;
    else
        v = std::ldexp(double(hi), exponent - 16414) + std::ldexp(double(lo), exponent - 16446);
    value = (b[0] & 0x80) ? -v : v;
    return nullptr;
}

bool CWaveFile::fitChunkToFile(bool isData, int64_t& left, int64_t& size)
{
    // A body that fits the container needs no adjusting. The steps below measure from
    // chunkPosition, which must already stand at the start of the body.
    if (size <= left) return false;
    // INT64_MAX means that the stream's end is not known, so there is no file length to compare
    // with.
    if (m_streamEnd == INT64_MAX) {
        // Only the container to go by: a recorder stopped before it wrote its sizes.
        if (!isData) return false;
        // The header's own figure is kept here before the size is cut to what the container has
        // left.
        m_claimedDataSize = size;
        size = left;
        return true;
    }
    const int64_t inFile = m_streamEnd - chunkPosition;
    // With 100 bytes left in the container, a body of 500 and 800 bytes up to the file's end, the
    // count left becomes 800 and the size stays 500; the caller's check then takes the body off
    // and leaves 300.
    if (size <= inFile) {
        // The file holds the body: the container's size was written too small.
        m_containerShort = true;
        left = inFile;
        return false;
    }
    // Beyond the file's end too: a file cut short when it is the sample data, else no chunk.
    if (!isData) return false;
    if (inFile > left) m_containerShort = true;
    left = size;
    return true;
}

CError* CWaveFile::readWAVEChunkHeader(int64_t& left, uint64_t& id, int64_t& size, int64_t& next, bool strict)
{
    if (!isWave64) {
        // The header is charged before it is read, so a container with fewer than 8 bytes left
        // fails without touching the stream.
        if (CError* e = checkDataLeft(left, 8)) return QEL_PASS(e, CString::empty());
        uint32_t fourCC, size32;
        if (CError* e = readU32(fourCC, false)) return QEL_PASS(e, CString::empty());
        if (CError* e = readU32(size32, false)) return QEL_PASS(e, CString::empty());
        id = fourCC;
        size = size32;
        // In this mode the size of the sample data comes from dataSize instead of the 32-bit
        // field, so the 'ds64' chunk must have been read before the 'data' header is met.
        if (usesDS64Sizes && fourCC == qelFourCC("data")) {
            if (!hasDS64)
                return QEL_ERROR(nullptr, CString::empty(),
                                 "@qelstr_CWaveFile_readWAVE_DS64ChunkNotFound The required 'ds64' chunk not found when loading sample data.");
            size = dataSize;
        } else if (fourCC == qelFourCC("data") && size32 == 0xFFFFFFFFu && m_streamEnd != INT64_MAX) {
            // Left by a streaming writer: the data runs to the end of the file.
            const int64_t there = m_streamEnd - (chunkPosition + 8);
            // chunkPosition still points at the header, hence the 8 above: with the header at 36
            // and the file's end at 1000, 956 bytes are there. The result is kept between 0 and
            // what the container has left.
            size = there < 0 ? 0 : (there < left ? there : left);
        }
        chunkPosition += 8;
        // Must follow the move of chunkPosition and precede the two uses of size below, as it may
        // change both size and left. A strict walk skips it and takes the sizes as written.
        if (!strict) fitChunkToFile(fourCC == qelFourCC("data"), left, size);
        next = chunkPosition + size;
        if (CError* e = checkDataLeft(left, size)) {
            m_chunkOverran = true;
            sayChunkOverrun(describeFourCC(fourCC), size);
            return QEL_PASS(e, CString::empty());
        }
        // An odd body is followed by one pad byte: a body of 5 bytes moves next on by 6. Only a
        // strict walk insists that the byte is there, so a file ending right after an odd body
        // still passes otherwise.
        if (size & 1) {
            if (strict)
                if (CError* e = checkDataLeft(left, 1)) return QEL_PASS(e, CString::empty());
            next += 1;
        }
        return nullptr;
    }

    // A Wave64 header is a 16-byte GUID followed by a 64-bit size.
    if (CError* e = checkDataLeft(left, 24)) return QEL_PASS(e, CString::empty());
    CGUID guid;
    uint64_t size64;
    if (CError* e = readGUID(guid)) return QEL_PASS(e, CString::empty());
    if (CError* e = readU64(size64)) return QEL_PASS(e, CString::empty());
    // The size counts its own 24-byte header: anything smaller would move the walk
    // backwards or read one chunk forever.
    if (size64 < 24 || size64 > uint64_t(kMaxSize64)) {
        // The upper limit is tested while the size is still unsigned, before it becomes a signed
        // number below.
        m_chunkOverran = true;
        sayFailure(QEL_ERROR(nullptr, CString::empty(),
                             "@qelstr_CWaveFile_readWAVEChunkHeader_SizeWords a chunk's header gives the size %1, which no "
                             "chunk has",
                             decimalU64(size64)));
        return QEL_PASS(failDataLeft(left, decimalU64(size64)), CString::empty());
    }
    chunkPosition += 24;
    size = int64_t(size64) - 24;
    // Sample data running past the file has no pad byte to look for.
    const bool cut = !strict && fitChunkToFile(guid == kGuidData64, left, size);
    next = chunkPosition + size;
    if (CError* e = checkDataLeft(left, size)) {
        m_chunkOverran = true;
        sayChunkOverrun(guid == kGuidFmt64 ? CString("fmt ") : guid == kGuidData64 ? CString("data") : CString(), size);
        return QEL_PASS(e, CString::empty());
    }
    if (size % 8 && !cut) {
        // Wave64 chunks start at multiples of 8. The header's 24 bytes do not alter the remainder,
        // so either size will do: a stored size of 29 means a body of 5 and a pad of 3, and next
        // moves on by 8 in all.
        const int64_t pad = 8 - int64_t(size64 % 8);
        if (CError* e = checkDataLeft(left, pad)) return QEL_PASS(e, CString::empty());
        next += pad;
    }
    // Known GUIDs are mapped to the ids that the 32-bit header yields, so a caller can treat both
    // kinds alike. Any other chunk gets id 0, with size and next still set so that it can be
    // stepped over.
    if (guid == kGuidFmt64)
        id = qelFourCC("fmt ");
    else if (guid == kGuidData64)
        id = qelFourCC("data");
    else if (guid == kGuidBext64)
        id = qelFourCC("bext");
    else if (guid == kGuidSummaryList64)
        id = kIdSummaryList64;
    else if (guid == kGuidMarker64)
        id = kIdMarker64;
    else
        id = 0;
    return nullptr;
}

}  // namespace qel
