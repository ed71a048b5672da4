// Format and size chunks of CWaveFile: "fmt ", "ds64", the AIFF chunk header and "COMM".

#include "Core/CError.h"
#include "Core/CInputStream.h"
#include "Other/CWaveFile.h"

namespace qel {

// Fields are stored as they are read, so a call that fails halfway leaves the earlier ones
// changed. left starts as the body size, and checkDataLeft claims bytes from it ahead of the
// reads; whatever follows the last known field stays unread.
CError* CWaveFile::readWAVEFormat(int64_t size)
{
    int64_t left = size;
    if (CError* e = checkDataLeft(left, 14)) return QEL_PASS(e, CString::empty());
    uint32_t tag, channels, rate, byteRate, align;
    if (CError* e = readU16(tag, false)) return QEL_PASS(e, CString::empty());
    if (CError* e = readU16(channels, false)) return QEL_PASS(e, CString::empty());
    channelCount = int32_t(channels);
    // Zero has to be turned away before physicalBits is computed below, because that divides by
    // the channel count.
    if (channels == 0 || channels > 256)
        return QEL_ERROR(nullptr, CString::empty(), "@qelstr_CWaveFile_readWAVEFormat_ChannelCountError Unsupported channel count '%1'.",
                         CString::fromInt(int32_t(channels)));
    if (CError* e = readU32(rate, false)) return QEL_PASS(e, CString::empty());
    sampleRate = double(rate);
    if (CError* e = readU32(byteRate, false)) return QEL_PASS(e, CString::empty());
    if (CError* e = readU16(align, false)) return QEL_PASS(e, CString::empty());
    blockAlign = int32_t(align);
    // The stored width comes from the frame size, not from the bit field: 2 channels with an align
    // of 6 give 6 * 8 / 2 = 24 bits. realBits, set below, can be smaller, such as 20 valid bits in
    // those 24.
    physicalBits = blockAlign * 8 / channelCount;

    uint32_t bits;
    switch (tag) {
        case 1:
        case 3:
            // Integer PCM (1) and IEEE float (3) need 14 + 2 = 16 bytes. Neither carries a channel
            // mask, so the field is cleared lest an earlier value linger.
            if (CError* e = checkDataLeft(left, 2)) return QEL_PASS(e, CString::empty());
            isFloat = tag == 3;
            channelMask = 0;
            if (CError* e = readU16(bits, false)) return QEL_PASS(e, CString::empty());
            realBits = int32_t(bits);
            break;
        case 0xFFFE: {
            if (CError* e = checkDataLeft(left, 2)) return QEL_PASS(e, CString::empty());
            if (CError* e = readU16(bits, false)) return QEL_PASS(e, CString::empty());
            realBits = int32_t(bits);
            // The width read here serves only this test; the valid bits of the extension replace
            // it in realBits.
            if (bits == 0)
                return QEL_ERROR(nullptr, CString::empty(), "@qelstr_CWaveFile_readWAVEFormat_WaveExtError Unsupported extensible WAVE format.");
            uint32_t extSize, valid, mask;
            if (CError* e = checkDataLeft(left, 2)) return QEL_PASS(e, CString::empty());
            if (CError* e = readU16(extSize, false)) return QEL_PASS(e, CString::empty());
            // The extension must offer 22 bytes: 2 for the valid bits, 4 for the mask and 16 for
            // the GUID. A usable body is therefore at least 16 + 2 + 22 = 40 bytes long.
            if (extSize <= 21)
                return QEL_ERROR(nullptr, CString::empty(),
                                 "@qelstr_CWaveFile_readWAVEFormat_WaveExtErrorSize Unsupported extensible WAVE format (block size '%1').",
                                 CString::fromInt(int32_t(extSize)));
            if (CError* e = checkDataLeft(left, 22)) return QEL_PASS(e, CString::empty());
            if (CError* e = readU16(valid, false)) return QEL_PASS(e, CString::empty());
            realBits = int32_t(valid);
            if (CError* e = readU32(mask, false)) return QEL_PASS(e, CString::empty());
            channelMask = mask;
            CGUID guid;
            if (CError* e = readGUID(guid)) return QEL_PASS(e, CString::empty());
            // The GUID does here what the tag does in the plain layouts: it selects integer or
            // float samples.
            if (guid == kGuidSubFormatPCM)
                isFloat = false;
            else if (guid == kGuidSubFormatFloat)
                isFloat = true;
            else
                return QEL_ERROR(nullptr, CString::empty(), "@qelstr_CWaveFile_readWAVEFormat_WaveExtFmtError Unsupported extensible WAVE format.");
            break;
        }
        default:
            return QEL_ERROR(nullptr, CString::empty(), "@qelstr_CWaveFile_readWAVEFormat_TagError Unsupported format tag '%1'.",
                             CString::fromInt(int32_t(tag)));
    }
    // checkFormat gets no arguments and judges the fields themselves, so it can only run once both
    // branches have filled them.
    if (CError* e = checkFormat()) return QEL_PASS(e, CString::empty());
    return nullptr;
}

// Takes just the first two 64-bit values and leaves the rest of the body unread. The two results
// are assigned only on success, so after a failure the caller's variables hold what they held
// before.
CError* CWaveFile::readWAVEds64(int64_t size, int64_t& riffSize, int64_t& dataSizeOut)
{
    int64_t left = size;
    if (CError* e = checkDataLeft(left, 16)) return QEL_PASS(e, CString::empty());
    uint64_t riff, data;
    if (CError* e = readU64(riff)) return QEL_PASS(e, CString::empty());
    if (CError* e = readU64(data)) return QEL_PASS(e, CString::empty());
    // Sizes beyond 2^62 would turn negative or overflow the position sums of the walk.
    if (riff > uint64_t(kMaxSize64) || data > uint64_t(kMaxSize64)) {
        // The larger value is the one reported, printed as unsigned so that 2^63 and above do not
        // show a minus sign.
        return QEL_PASS(failDataLeft(left, decimalU64(riff > data ? riff : data)), CString::empty());
    }
    riffSize = int64_t(riff);
    dataSizeOut = int64_t(data);
    return nullptr;
}

// Expects chunkPosition at the header and leaves it at the body. The identifier is read
// little-endian to match qelFourCC, which keeps the first character in the low byte, while the
// size is big-endian as AIFF stores its numbers.
CError* CWaveFile::readAIFFChunkHeader(int64_t& left, uint32_t& id, int64_t& size, int64_t& next)
{
    if (CError* e = checkDataLeft(left, 8)) return QEL_PASS(e, CString::empty());
    uint32_t size32;
    if (CError* e = readU32(id, false)) return QEL_PASS(e, CString::empty());
    if (CError* e = readU32(size32, true)) return QEL_PASS(e, CString::empty());
    size = size32;
    chunkPosition += 8;
    // Bodies are padded to an even length: one of 5 bytes starting at 20 gives 20 + 5 + 1 = 26.
    // This uses the size as claimed, before fitChunkToFile can cut it.
    next = chunkPosition + size + (size & 1);
    // Has to come before the check, since it may widen left to the file's rest or shorten sample
    // data to the container.
    fitChunkToFile(id == qelFourCC("SSND"), left, size);
    if (CError* e = checkDataLeft(left, size)) {
        sayChunkOverrun(describeFourCC(id), size);
        return QEL_PASS(e, CString::empty());
    }
    return nullptr;
}

// The 18 bytes are 2 for channels, 4 for frames, 2 for bits and 10 for the 80-bit sample rate.
// Unlike the WAVE counterpart, this also sets sampleCount.
CError* CWaveFile::readAIFFFormat(int64_t size, uint32_t formType)
{
    int64_t left = size;
    if (CError* e = checkDataLeft(left, 18)) return QEL_PASS(e, CString::empty());
    uint32_t channels, frames, bits;
    if (CError* e = readU16(channels, true)) return QEL_PASS(e, CString::empty());
    channelCount = int32_t(channels);
    if (channels == 0 || channels > 256)
        return QEL_ERROR(nullptr, CString::empty(), "@qelstr_CWaveFile_readAIFFFormat_ChannelCountError Unsupported channel count '%1'.",
                         CString::fromInt(int32_t(channels)));
    if (CError* e = readU32(frames, true)) return QEL_PASS(e, CString::empty());
    sampleCount = frames;
    if (CError* e = readU16(bits, true)) return QEL_PASS(e, CString::empty());
    realBits = int32_t(bits);
    if (CError* e = readFloat80(sampleRate)) return QEL_PASS(e, CString::empty());
    if (bits != 8 && bits != 16 && bits != 24 && bits != 32 && bits != 64)
        return QEL_ERROR(nullptr, CString::empty(), "@qelstr_CWaveFile_readAIFFFormat_UnsupportedBitFormat Unsupported AIFF file format, bits %1.",
                         CString::fromInt(int32_t(bits)));
    physicalBits = int32_t(bits);
    // Here the frame size follows from the width, the reverse of WAVE: 24 bits * 2 channels / 8 =
    // 6 bytes. The widths let through are multiples of 8, so the division leaves no remainder.
    blockAlign = physicalBits * channelCount / 8;
    isFloat = false;
    channelMask = 0;
    if (formType == qelFourCC("AIFC")) {
        if (CError* e = checkDataLeft(left, 4)) return QEL_PASS(e, CString::empty());
        uint32_t compression;
        if (CError* e = readU32(compression, false)) return QEL_PASS(e, CString::empty());
        // "sowt" marks samples in swapped byte order. The flag is flipped, not set, so the caller
        // must have given isLittleEndian the container's order first, and a second call without a
        // reset would flip it back.
        if (compression == qelFourCC("sowt"))
            isLittleEndian = !isLittleEndian;
        // "FL64" is the upper-case twin of "fl64", as "FL32" is of "fl32"; common writers use it.
        else if (compression == qelFourCC("fl32") || compression == qelFourCC("FL32") || compression == qelFourCC("fl64") ||
                 compression == qelFourCC("FL64"))
            isFloat = true;
        else if (compression != qelFourCC("NONE"))
            return QEL_ERROR(nullptr, CString::empty(), "@qelstr_CWaveFile_readAIFFFormat_UnsupportedFormat Unsupported AIFF file format.");
    }
    if (CError* e = checkFormat()) return QEL_PASS(e, CString::empty());
    return nullptr;
}

}  // namespace qel
