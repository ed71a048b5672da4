// Metadata chunks of CWaveFile: "cue ", "LIST" (INFO, adtl), "smpl", "bext", the Wave64
// summary and marker lists, and the texts they carry.
#include <cstring>

#include "Core/CError.h"
#include "Core/CInputStream.h"
#include "Core/CPosInputStream.h"
#include "Other/CWaveFile.h"

namespace qel {

namespace {

// Undoes qelFourCC, lowest byte first: 0x54465349 becomes "ISFT", the form setInfoString compares
// with.
CString fourCCText(uint32_t id)
{
    const char text[5] = {char(id & 0xFF), char(id >> 8 & 0xFF), char(id >> 16 & 0xFF), char(id >> 24 & 0xFF), 0};
    return CString(text, 4);
}

CError* noMemory() { return QEL_ERROR(nullptr, CString::empty(), "@qelstr_CWaveFile_alloc_NoMemory Out of memory."); }

CError* tooLong(const char* message, int64_t length)
{
    return QEL_ERROR(nullptr, CString::empty(), CString(message), CString::fromInt(length));
}

}  // namespace

// The list owns the new point, and callers fill it in afterwards, so a read that fails later can
// leave a partly filled point behind. The limit on points is not applied here but in
// readCuePointCount.
CWaveFile::CCuePoint* CWaveFile::addCuePoint()
{
    CCuePoint* p = new CCuePoint;
    if (!p) return nullptr;
    const int before = cuePoints.count();
    cuePoints.append(p);
    // An unchanged count is the sign that append could not store the pointer; the point then
    // belongs to nobody and must be freed here.
    if (cuePoints.count() == before) {
        delete p;
        return nullptr;
    }
    return p;
}

// With duplicate ids the first point in list order wins, so labels and lengths reach that one
// alone.
CWaveFile::CCuePoint* CWaveFile::findCuePoint(uint64_t id) const
{
    for (int i = 0; i < cuePoints.count(); ++i)
        if (cuePoint(i)->id == id) return cuePoint(i);
    return nullptr;
}

// Fixed-width text fields are filled up with zeros: a 32-byte field holding "abc" is cut to length
// 3. A text without a zero keeps its full length.
void CWaveFile::trimAtZero(CString& text)
{
    for (int i = 0; i < text.length(); ++i) {
        if (text.charAt(i) == 0) {
            text.resize(i, true);
            return;
        }
    }
}

// Reports nothing, neither a missing sampler nor a failed resize; readWAVEsmpl compares the
// resulting count with the one it asked for.
void CWaveFile::setLoopCount(int32_t count)
{
    if (!sampler) return;
    sampler->loops.resize(count);
}

// Starting from a new buffer drops the earlier contents before the resize.
void CWaveFile::resetSamplerData(int32_t bytes)
{
    if (!sampler) return;
    sampler->samplerData = CByteBuffer();
    sampler->samplerData.resize(bytes);
}

// Five identifiers have fields of their own, and the others go into infoStrings. Both ways end in
// the same assign, so a repeated identifier replaces the earlier text. A null from findOrInsert is
// a failure as well, reported as out of memory.
CError* CWaveFile::setInfoString(const CString& id, const CString& value)
{
    CString* target = nullptr;
    if (id == "ISFT")
        target = &software;
    else if (id == "ICMT")
        target = &comment;
    else if (id == "ICOP")
        target = &copyright;
    else if (id == "IENG")
        target = &engineer;
    else if (id == "INAM")
        target = &name;
    if (!target) {
        CStringMap::Node* node = infoStrings.find(id);
        if (!node) {
            // Tested only after the lookup has missed: with 65536 texts stored, a known identifier
            // can still be updated, while a new one fails and is reported as number 65537.
            if (infoStrings.count() >= kMaxInfoStrings)
                return QEL_ERROR(nullptr, CString::empty(),
                                 "@qelstr_CWaveFile_setInfoString_TooManyStrings Invalid or unsupported number of textual strings detected (c=%1).",
                                 CString::fromInt(int32_t(infoStrings.count() + 1)));
            node = infoStrings.findOrInsert(id);
            if (!node) return QEL_PASS(noMemory(), CString::empty());
        }
        target = &node->value;
    }
    target->assign(value);
    return nullptr;
}

// Consumes exactly count bytes even when a zero ends the text early, so the next field is read
// from the right place.
CError* CWaveFile::readString(CString& target, int32_t count)
{
    if (count < 0) count = 0;
    target.clear();
    if (!target.resize(count, false))
        return QEL_ERROR(nullptr, CString::empty(), "@qelstr_CWaveFile_readString_NoMemory Out of memory for a text of %1 bytes.",
                         CString::fromInt(count));
    if (count > 0) {
        if (CError* e = readBytes(target.data8(), count)) {
            // A failed read must not leave a half-filled text behind.
            target.clear();
            return QEL_PASS(e, CString::empty());
        }
    }
    trimAtZero(target);
    return nullptr;
}

// The limit is tested on the 64-bit size, before it is narrowed for readString. size is a copy,
// which lets readWAVEbext pass left for both arguments: lowering left does not change the length
// to be read.
CError* CWaveFile::readBWFString(CString& target, int64_t size, int64_t& left)
{
    if (size == 0) {
        target.clear();
        return nullptr;
    }
    if (size > kMaxTextBytes || size < 0)
        return tooLong("@qelstr_CWaveFile_readBWFString_StringTooLong Invalid or unsupported textual string detected (l=%1).", size);
    if (CError* e = checkDataLeft(left, size)) return QEL_PASS(e, CString::empty());
    if (CError* e = readString(target, int32_t(size))) return QEL_PASS(e, CString::empty());
    return nullptr;
}

// count is in bytes, not characters. The bytes are all read before any decoding, so stopping at a
// zero unit does not shift the fields that follow. target keeps its old text when a check or the
// read fails.
CError* CWaveFile::readUnicodeString(CString& target, int64_t count, int64_t& left)
{
    if (count > kMaxTextBytes || count < 0)
        return tooLong("@qelstr_CWaveFile_readUnicodeString_StringTooLong Invalid or unsupported textual string detected (l=%1).", count);
    if (CError* e = checkDataLeft(left, count)) return QEL_PASS(e, CString::empty());
    CByteBuffer bytes;
    bytes.resize(int32_t(count));
    if (count > 0)
        if (CError* e = readBytes(bytes.data(), int32_t(count))) return QEL_PASS(e, CString::empty());
    target.clear();
    const uint8_t* p = bytes.data();
    // Little-endian 16-bit units: 41 00 42 00 00 00 gives "AB" and stops at the third unit. The i
    // + 1 bound leaves out the last byte of an odd count.
    for (int64_t i = 0; i + 1 < count; i += 2) {
        const uint32_t unit = uint32_t(p[i]) | uint32_t(p[i + 1]) << 8;
        if (unit == 0) break;
        target.appendCodePoint(unit);
    }
    return nullptr;
}

CError* CWaveFile::readCuePointCount(int64_t& left, uint32_t& count)
{
    if (CError* e = checkDataLeft(left, 4)) return QEL_PASS(e, CString::empty());
    if (CError* e = readU32(count, false)) return QEL_PASS(e, CString::empty());
    // The limit covers the points already in the list too: with 60000 held, a claim of 6000 is
    // refused. Testing here, ahead of the callers' loops, means no record is created for an
    // excessive claim. The sum is done in 64 bits so that it cannot wrap.
    if (count > uint32_t(kMaxCuePoints) || cuePoints.count() + int64_t(count) > kMaxCuePoints)
        return QEL_ERROR(nullptr, CString::empty(),
                         "@qelstr_CWaveFile_readCuePointCount_TooManyCuePoints Invalid or unsupported number of cue points detected (c=%1).",
                         decimalU64(cuePoints.count() + uint64_t(count)));
    return nullptr;
}

// The count that opens the chunk is followed by records of 24 bytes, six 32-bit fields each.
// Points are added to those already present, not put in their place.
CError* CWaveFile::readWAVEcue(int64_t size)
{
    int64_t left = size;
    uint32_t count;
    if (CError* e = readCuePointCount(left, count)) return QEL_PASS(e, CString::empty());
    for (uint32_t i = 0; i < count; ++i) {
        if (CError* e = checkDataLeft(left, 24)) return QEL_PASS(e, CString::empty());
        uint8_t b[24];
        if (CError* e = readBytes(b, 24)) return QEL_PASS(e, CString::empty());
        uint32_t f[6];
        // Copies the fields in the machine's own byte order, so the code relies on a little-endian
        // host, whereas readU32 is told the order.
        std::memcpy(f, b, 24);
        // The whole record has been consumed by now, so skipping a point that refers to another
        // chunk keeps the next one aligned.
        if (f[2] != qelFourCC("data")) continue;
        CCuePoint* p = addCuePoint();
        if (!p) return QEL_PASS(noMemory(), CString::empty());
        p->id = f[0];
        p->position = f[1];
        p->chunkId = f[2];
        // The fourth field, f[3], is not kept. Widening from unsigned keeps offsets of 2^31 and
        // more positive.
        p->blockStart = f[4];
        p->sampleOffset = f[5];
    }
    return nullptr;
}

// Handles both list types with one walk over the sub-chunks; a list of another type is left alone
// without an error. chunkPosition moves along with the walk, so a caller that needs the position
// after the list has to keep its own.
CError* CWaveFile::readWAVELIST(int64_t size)
{
    int64_t left = size;
    if (CError* e = checkDataLeft(left, 4)) return QEL_PASS(e, CString::empty());
    uint32_t type;
    if (CError* e = readU32(type, false)) return QEL_PASS(e, CString::empty());
    const bool info = type == qelFourCC("INFO");
    if (!info && type != qelFourCC("adtl")) return nullptr;
    // Sub-chunk headers begin after the 4-byte list type, and the walk counts its positions from
    // there.
    chunkPosition += 4;
    if (left < 9) return nullptr;
    // A header takes 8 bytes, so 8 or fewer left cannot hold one with a body.
    while (left > 8) {
        uint64_t id;
        int64_t subSize, next;
        if (CError* e = readWAVEChunkHeader(left, id, subSize, next, true)) return QEL_PASS(e, CString::empty());
        if (info) {
            // Must precede the cast below: a size past 32 bits would be narrowed to a wrong
            // length.
            if (subSize > kMaxTextBytes)
                return tooLong("@qelstr_CWaveFile_readWAVELIST_StringTooLong Invalid or unsupported textual string detected (l=%1).", subSize);
            CString text;
            if (CError* e = readString(text, int32_t(subSize))) return QEL_PASS(e, CString::empty());
            if (CError* e = setInfoString(fourCCText(uint32_t(id)), text)) return QEL_PASS(e, CString::empty());
        } else if (id == qelFourCC("labl")) {
            if (CError* e = readWAVEListADTLlabl(subSize)) return QEL_PASS(e, CString::empty());
        } else if (id == qelFourCC("ltxt")) {
            if (CError* e = readWAVEListADTLltxt(subSize)) return QEL_PASS(e, CString::empty());
        }
        chunkPosition = next;
        // Seeking, instead of trusting where the reads stopped, steps over pad bytes, unknown
        // sub-chunks and bodies that were read only in part. It is left out when no further header
        // will be read.
        if (left > 8)
            if (CError* e = stream->setPosition(next)) return QEL_PASS(e, CString::empty());
    }
    return nullptr;
}

// Takes effect only if the point is already in cuePoints; a label for an unknown id is dropped
// without an error. A later label for the same point replaces the earlier one.
CError* CWaveFile::readWAVEListADTLlabl(int64_t size)
{
    int64_t left = size;
    if (CError* e = checkDataLeft(left, 4)) return QEL_PASS(e, CString::empty());
    // left no longer includes the id here, so a text of 0 or 1 bytes leaves the label as it was.
    if (left < 2) return nullptr;
    uint32_t id;
    if (CError* e = readU32(id, false)) return QEL_PASS(e, CString::empty());
    CCuePoint* p = findCuePoint(id);
    if (!p) return nullptr;
    // A body of 12 bytes holds 4 for the id and 8 of text, terminating zero included; readString
    // cuts at that zero.
    const int64_t length = size - 4;
    if (length > kMaxTextBytes)
        return tooLong("@qelstr_CWaveFile_readWAVEListADTLlabl_StringTooLong Invalid or unsupported textual string detected (l=%1).", length);
    if (CError* e = readString(p->label, int32_t(length))) return QEL_PASS(e, CString::empty());
    return nullptr;
}

// Turns an existing point into a region by giving it a length. Only the first 12 bytes are used,
// but at least 14 must be there; other purposes and unknown ids are passed over.
CError* CWaveFile::readWAVEListADTLltxt(int64_t size)
{
    int64_t left = size;
    if (CError* e = checkDataLeft(left, 12)) return QEL_PASS(e, CString::empty());
    if (left < 2) return nullptr;
    uint32_t id, length, purpose;
    if (CError* e = readU32(id, false)) return QEL_PASS(e, CString::empty());
    if (CError* e = readU32(length, false)) return QEL_PASS(e, CString::empty());
    if (CError* e = readU32(purpose, false)) return QEL_PASS(e, CString::empty());
    if (purpose != qelFourCC("rgn ")) return nullptr;
    if (CCuePoint* p = findCuePoint(id)) p->length = length;
    return nullptr;
}

// The chunk starts with nine 32-bit values (36 bytes), then come the loops and then the sampler's
// own data. A later chunk replaces the sampler of an earlier one, except when it is too short for
// those nine values. A failure further on leaves the new sampler in place, partly filled.
CError* CWaveFile::readWAVEsmpl(int64_t size)
{
    int64_t left = size;
    if (CError* e = checkDataLeft(left, 36)) return QEL_PASS(e, CString::empty());
    delete sampler;
    sampler = new CSampler;
    if (!sampler) return QEL_PASS(noMemory(), CString::empty());
    uint32_t h[9];
    for (uint32_t& v : h)
        if (CError* e = readU32(v, false)) return QEL_PASS(e, CString::empty());
    sampler->manufacturer = h[0];
    sampler->product = h[1];
    sampler->samplePeriod = h[2];
    sampler->unityNote = h[3];
    sampler->pitchFraction = h[4];
    sampler->smpteFormat = h[5];
    sampler->smpteOffset = h[6];
    const uint32_t loopCount = h[7], dataLength = h[8];
    // Compared unsigned: a count of 2^31 or more is as unsupported as 8193.
    if (loopCount > kMaxLoops)
        return QEL_ERROR(nullptr, CString::empty(),
                         "@qelstr_CWaveFile_readWAVEsmpl_TooManyLoops Invalid or unsupported number of sample loops detected (c=%1).",
                         decimalU64(loopCount));
    if (dataLength > kMaxSamplerData)
        return QEL_ERROR(nullptr, CString::empty(),
                         "@qelstr_CWaveFile_readWAVEsmpl_SamplerDataTooLong Invalid or unsupported sampler data detected (l=%1).",
                         decimalU64(dataLength));
    // A loop is six 32-bit values, 24 bytes. Claiming them all at once, before the array is sized,
    // keeps a false count from allocating records the chunk cannot hold; the largest count allowed
    // needs 8192 * 24 = 196608 bytes.
    if (CError* e = checkDataLeft(left, 24 * int64_t(loopCount))) return QEL_PASS(e, CString::empty());
    setLoopCount(int32_t(loopCount));
    // setLoopCount returns nothing, so a count that differs is how a failed allocation is noticed.
    if (sampler->loops.count() != int32_t(loopCount))
        return QEL_PASS(noMemory(), CString::empty());
    for (CSampleLoop& loop : sampler->loops) {
        uint32_t f[6];
        for (uint32_t& v : f)
            if (CError* e = readU32(v, false)) return QEL_PASS(e, CString::empty());
        loop = CSampleLoop{f[0], f[1], f[2], f[3], f[4], f[5]};
    }
    if (dataLength >= 1) {
        if (CError* e = checkDataLeft(left, dataLength)) return QEL_PASS(e, CString::empty());
        resetSamplerData(int32_t(dataLength));
        if (CError* e = readBytes(sampler->samplerData.data(), int32_t(dataLength))) return QEL_PASS(e, CString::empty());
    }
    return nullptr;
}

// The reads follow the order of the fields in the chunk. The fixed part takes 338 bytes of text
// and 264 of numbers and raw bytes, 602 in total; the remainder is the coding history, so a chunk
// of 700 bytes has 98 of it. The old record is freed before anything is checked, so even a chunk
// that is too short discards it.
CError* CWaveFile::readWAVEbext(int64_t size)
{
    int64_t left = size;
    delete broadcastExt;
    broadcastExt = new CBroadcastExt;
    if (!broadcastExt) return QEL_PASS(noMemory(), CString::empty());
    CBroadcastExt& b = *broadcastExt;
    if (CError* e = readBWFString(b.description, 256, left)) return QEL_PASS(e, CString::empty());
    if (CError* e = readBWFString(b.originator, 32, left)) return QEL_PASS(e, CString::empty());
    if (CError* e = readBWFString(b.originatorReference, 32, left)) return QEL_PASS(e, CString::empty());
    if (CError* e = readBWFString(b.originationDate, 10, left)) return QEL_PASS(e, CString::empty());
    if (CError* e = readBWFString(b.originationTime, 8, left)) return QEL_PASS(e, CString::empty());
    if (CError* e = checkDataLeft(left, 8)) return QEL_PASS(e, CString::empty());
    uint64_t reference;
    if (CError* e = readU64(reference)) return QEL_PASS(e, CString::empty());
    // The unsigned value is kept in a signed field, so 2^63 and above would appear negative.
    b.timeReference = int64_t(reference);
    if (CError* e = checkDataLeft(left, 2)) return QEL_PASS(e, CString::empty());
    uint32_t version;
    if (CError* e = readU16(version, false)) return QEL_PASS(e, CString::empty());
    b.version = int32_t(version);
    if (CError* e = checkDataLeft(left, 64)) return QEL_PASS(e, CString::empty());
    if (CError* e = readBytes(b.umid, 64)) return QEL_PASS(e, CString::empty());
    if (CError* e = checkDataLeft(left, 190)) return QEL_PASS(e, CString::empty());
    if (CError* e = readBytes(b.reserved, 190)) return QEL_PASS(e, CString::empty());
    // The whole count, not its low 32 bits: a 4 GB history must not pass as a short one.
    if (CError* e = readBWFString(b.codingHistory, left, left)) return QEL_PASS(e, CString::empty());
    return nullptr;
}

// Entries consist of an identifier, a length in bytes and the text in 16-bit units. They end up in
// the same fields and map as the INFO texts of a WAVE file.
CError* CWaveFile::readWAVE64SummaryList(int64_t size)
{
    int64_t left = size;
    if (CError* e = checkDataLeft(left, 4)) return QEL_PASS(e, CString::empty());
    uint32_t count;
    if (CError* e = readU32(count, false)) return QEL_PASS(e, CString::empty());
    // The count has no limit of its own: an entry claims at least 8 bytes, so a count that is too
    // high fails once the chunk runs out.
    for (uint32_t i = 0; i < count; ++i) {
        if (CError* e = checkDataLeft(left, 8)) return QEL_PASS(e, CString::empty());
        uint32_t id, length;
        if (CError* e = readU32(id, false)) return QEL_PASS(e, CString::empty());
        if (CError* e = readU32(length, false)) return QEL_PASS(e, CString::empty());
        CString text;
        if (CError* e = readUnicodeString(text, length, left)) return QEL_PASS(e, CString::empty());
        if (CError* e = setInfoString(fourCCText(id), text)) return QEL_PASS(e, CString::empty());
    }
    return nullptr;
}

CError* CWaveFile::readWAVE64Markers(int64_t size)
{
    int64_t left = size;
    uint32_t count;
    if (CError* e = readCuePointCount(left, count)) return QEL_PASS(e, CString::empty());
    for (uint32_t i = 0; i < count; ++i) {
        // The fixed part is 4 + 4 + 8 + 8 + 4 + 4 = 32 bytes, with the name right behind it. The
        // two unused fields are read only to step over them.
        if (CError* e = checkDataLeft(left, 32)) return QEL_PASS(e, CString::empty());
        uint32_t id, unused, nameLength;
        uint64_t position, length;
        if (CError* e = readU32(id, false)) return QEL_PASS(e, CString::empty());
        if (CError* e = readU32(unused, false)) return QEL_PASS(e, CString::empty());
        if (CError* e = readU64(position)) return QEL_PASS(e, CString::empty());
        if (CError* e = readU64(length)) return QEL_PASS(e, CString::empty());
        if (CError* e = readU32(nameLength, false)) return QEL_PASS(e, CString::empty());
        if (CError* e = readU32(unused, false)) return QEL_PASS(e, CString::empty());
        CCuePoint* p = addCuePoint();
        if (!p) return QEL_PASS(noMemory(), CString::empty());
        p->id = id;
        p->position = int64_t(position);
        // Markers name no chunk, so they get the one id that readWAVEcue accepts, and points from
        // either source look alike.
        p->chunkId = qelFourCC("data");
        // A length of 2^63 or more turns negative as a signed number and is stored as 0, which
        // makes the marker a plain point instead of a region.
        p->length = int64_t(length) > 0 ? int64_t(length) : 0;
        // nameLength counts bytes, as readUnicodeString expects. If this read fails, the point
        // stays in the list without its label.
        if (CError* e = readUnicodeString(p->label, nameLength, left)) return QEL_PASS(e, CString::empty());
    }
    return nullptr;
}

}  // namespace qel
