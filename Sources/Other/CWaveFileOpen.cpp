// Opening of CWaveFile: container detection and the RIFF/RF64/Wave64 and AIFF/AIFC walks.
#include "Core/CError.h"
#include "Core/CPosInputStream.h"
#include "Other/CWaveFile.h"

namespace qel {

CError* CWaveFile::openFile(const CString& path)
{
    CError* e = fileReader.open(path, false);
    if (!e) {
        e = openFile(static_cast<CPosInputStream&>(fileReader));
        if (e && stream == &fileReader) {
            CError::release(fileReader.close());
            stream = nullptr;
        }
    }
    if (!e) return nullptr;
    QEL_PASS(e, CString::empty());
    return QEL_ERROR(e, CString::empty(), "@qelstr_CWaveFile_openFile_FileError Unable to read audio file '%1'.", path);
}

CError* CWaveFile::openFile(CPosInputStream& input)
{
    stream = &input;
    isWave64 = hasFormat = hasData = isRF64 = usesDS64Sizes = false;
    isLittleEndian = isUnsigned8 = true;
    // The data chunk's size for RF64 comes from "ds64"; a stale one must not leak in.
    dataSize = 0;
    m_claimedDataSize = 0;
    // What the file really holds bounds the walk and the data; a stream that cannot tell its
    // size is walked by its headers alone.
    m_streamEnd = INT64_MAX;
    if (CError* e = stream->getSize(m_streamEnd)) {
        CError::release(e);
        m_streamEnd = INT64_MAX;
    }

    uint32_t type;
    if (CError* e = readU32(type, false)) return QEL_PASS(e, CString::empty());
    if (type == qelFourCC("RIFF") || type == qelFourCC("RF64")) {
        uint32_t size32;
        if (CError* e = readU32(size32, false)) return QEL_PASS(e, CString::empty());
        chunkPosition = 8;
        isRF64 = type == qelFourCC("RF64");
        usesDS64Sizes = isRF64 && size32 == 0xFFFFFFFFu;
        hasDS64 = false;
        int64_t left = size32;
        // A streaming writer that could not come back to the header: the file's own end.
        if (!isRF64 && size32 == 0xFFFFFFFFu && m_streamEnd != INT64_MAX) left = m_streamEnd - 8;
        if (CError* e = readWAVE(left)) return QEL_PASS(e, CString::empty());
    } else if (type == qelFourCC("FORM")) {
        uint32_t size32;
        if (CError* e = readU32(size32, true)) return QEL_PASS(e, CString::empty());
        chunkPosition = 8;
        isLittleEndian = isUnsigned8 = false;
        int64_t left = size32;
        if (CError* e = readAIFF(left)) return QEL_PASS(e, CString::empty());
    } else if (type == qelFourCC("riff")) {
        if (CError* e = stream->setPosition(0)) return QEL_PASS(e, CString::empty());
        CGUID guid;
        if (CError* e = readGUID(guid)) return QEL_PASS(e, CString::empty());
        if (guid == kGuidRiff64) {
            uint64_t size64;
            if (CError* e = readU64(size64)) return QEL_PASS(e, CString::empty());
            if (size64 > uint64_t(kMaxSize64)) return QEL_PASS(failDataLeft(0, decimalU64(size64)), CString::empty());
            int64_t left = int64_t(size64) - 24;
            chunkPosition = 24;
            isWave64 = true;
            if (CError* e = readWAVE(left)) return QEL_PASS(e, CString::empty());
        }
    } else {
        return QEL_ERROR(nullptr, CString::empty(), "@qelstr_CWaveFile_openFile_UnrecognizedFileType Unrecognized file type '%1'.",
                         describeFourCC(type));
    }
    if (!hasFormat || !hasData)
        return QEL_ERROR(nullptr, CString::empty(), "@qelstr_CWaveFile_openFile_InvalidFile File lacks recognized PCM sound data.");
    for (int i = 0; i < cuePoints.count(); ++i) {
        CCuePoint* p = cuePoint(i);
        p->blockStart /= blockAlign;
        p->sampleOffset /= blockAlign;
    }
    declaredSampleCount = (m_claimedDataSize > dataSize ? m_claimedDataSize : dataSize) / blockAlign;
    // Cut short: the whole frames that are there.
    if (dataPosition < m_streamEnd && dataSize > m_streamEnd - dataPosition)
        dataSize = (m_streamEnd - dataPosition) / blockAlign * blockAlign;
    else if (dataSize > 0 && dataPosition >= m_streamEnd)
        dataSize = 0;
    sampleCount = dataSize / blockAlign;
    if (CError* e = setSamplePos(0)) return QEL_PASS(e, CString::empty());
    return nullptr;
}

CError* CWaveFile::makeTruncationWarning() const
{
    if (!isTruncated()) return nullptr;
    return QEL_ERROR(nullptr, CString::empty(),
                     "@qelstr_CWaveFile_openFile_Truncated The sample data ends after %1 of the %2 frames the header declares: the file is cut short.",
                     CString::fromInt(sampleCount), CString::fromInt(declaredSampleCount));
}

bool CWaveFile::endsBeforeHeader(int64_t left) const
{
    const int64_t there = m_streamEnd - chunkPosition;
    return there < left && there < (isWave64 ? 24 : 8);
}

bool CWaveFile::hasHeaderLeft(int64_t left) const
{
    // Eight bytes are a RIFF header with an empty body: a writer that stopped before the first
    // frame leaves its "data" chunk so.
    return (isWave64 ? left > 8 : left >= 8) && !endsBeforeHeader(left);
}

CError* CWaveFile::readWAVE(int64_t& left)
{
    if (isWave64) {
        if (CError* e = checkDataLeft(left, 16)) return QEL_PASS(e, CString::empty());
        CGUID guid;
        if (CError* e = readGUID(guid)) return QEL_PASS(e, CString::empty());
        if (!(guid == kGuidWave64))
            return QEL_ERROR(nullptr, CString::empty(), "@qelstr_CWaveFile_readWAVE_InvalidHeader Invalid WAVE64 header.");
        chunkPosition += 16;
    } else {
        if (CError* e = checkDataLeft(left, 4)) return QEL_PASS(e, CString::empty());
        uint32_t form;
        if (CError* e = readU32(form, false)) return QEL_PASS(e, CString::empty());
        if (form != qelFourCC("WAVE"))
            return QEL_ERROR(nullptr, CString::empty(), "@qelstr_CWaveFile_readWAVE_InvalidHeader Invalid WAVE header ('%1').",
                             describeFourCC(form));
        chunkPosition += 4;
    }

    // The container size that `left` currently counts down from: a second "ds64" replaces
    // the first one's size instead of adding to it.
    int64_t containerSize = left + 4;
    while (hasHeaderLeft(left)) {
        uint64_t id = 0;
        int64_t size, next;
        const bool headerOnly = !isWave64 && left == 8;
        if (CError* e = readWAVEChunkHeader(left, id, size, next, false)) {
            // Eight bytes past the last chunk that are no empty chunk are trailing bytes, as
            // fewer are.
            if (headerOnly && id != qelFourCC("data")) {
                CError::release(e);
                break;
            }
            return QEL_PASS(e, CString::empty());
        }
        CError* e = nullptr;
        if (id == qelFourCC("fmt ")) {
            // The first format is the one the samples were written in: a later chunk (a
            // second one after "data") would reinterpret them.
            if (!hasFormat) e = readWAVEFormat(size);
        } else if (id == qelFourCC("ds64") && !isWave64) {
            int64_t riffSize = 0;
            e = readWAVEds64(size, riffSize, dataSize);
            if (!e) {
                hasDS64 = true;
                if (usesDS64Sizes) {
                    left += riffSize - containerSize;
                    containerSize = riffSize;
                }
            }
        } else if (id == qelFourCC("cue ") && !isWave64) {
            e = readWAVEcue(size);
        } else if (id == qelFourCC("LIST") && !isWave64) {
            e = readWAVELIST(size);
        } else if (id == qelFourCC("smpl") && !isWave64) {
            e = readWAVEsmpl(size);
        } else if (id == qelFourCC("bext")) {
            e = readWAVEbext(size);
        } else if (id == qelFourCC("data")) {
            dataPosition = chunkPosition;
            dataSize = size;
            hasData = true;
        } else if (isWave64 && id == kIdSummaryList64) {
            e = readWAVE64SummaryList(size);
        } else if (isWave64 && id == kIdMarker64) {
            e = readWAVE64Markers(size);
        }
        if (e) return QEL_PASS(e, CString::empty());
        chunkPosition = next;
        // Only when another header follows: the last chunk's pad byte may lie beyond the end.
        if (hasHeaderLeft(left))
            if (CError* pe = stream->setPosition(next)) return QEL_PASS(pe, CString::empty());
    }
    if (usesDS64Sizes && !hasDS64) hasFormat = false;
    return nullptr;
}

CError* CWaveFile::readAIFF(int64_t& left)
{
    if (CError* e = checkDataLeft(left, 4)) return QEL_PASS(e, CString::empty());
    uint32_t form;
    if (CError* e = readU32(form, false)) return QEL_PASS(e, CString::empty());
    if (form != qelFourCC("AIFF") && form != qelFourCC("AIFC"))
        return QEL_ERROR(nullptr, CString::empty(), "@qelstr_CWaveFile_readAIFF_InvalidHeader Invalid AIFF header ('%1').",
                         describeFourCC(form));
    chunkPosition += 4;

    while (left > 8 && !endsBeforeHeader(left)) {
        uint32_t id;
        int64_t size, next;
        if (CError* he = readAIFFChunkHeader(left, id, size, next)) {
            // A broken tail (a last chunk claiming more than the FORM holds) ends the walk
            // with what was found.
            CError::release(he);
            break;
        }
        CError* e = nullptr;
        if (id == qelFourCC("COMM")) {
            if (!hasFormat) e = readAIFFFormat(size, form);
        } else if (id == qelFourCC("NAME")) {
            e = readString(name, int32_t(size < kMaxTextBytes ? size : kMaxTextBytes));
        } else if (id == qelFourCC("AUTH")) {
            e = readString(engineer, int32_t(size < kMaxTextBytes ? size : kMaxTextBytes));
        } else if (id == qelFourCC("(c) ")) {
            e = readString(copyright, int32_t(size < kMaxTextBytes ? size : kMaxTextBytes));
        } else if (id == qelFourCC("ANNO")) {
            e = readString(comment, int32_t(size < kMaxTextBytes ? size : kMaxTextBytes));
        } else if (id == qelFourCC("SSND")) {
            int64_t chunkLeft = size;
            uint32_t offset;
            e = checkDataLeft(chunkLeft, 8);
            if (!e) e = readU32(offset, true);
            if (!e) {
                dataPosition = chunkPosition + 8 + offset;
                dataSize = size - 8 - offset;
                hasData = true;
            }
        }
        if (e) return QEL_PASS(e, CString::empty());
        chunkPosition = next;
        // Only when another header follows: the last chunk's pad byte may lie beyond the end.
        if (left > 8 && !endsBeforeHeader(left))
            if (CError* pe = stream->setPosition(next)) return QEL_PASS(pe, CString::empty());
    }
    return nullptr;
}

}  // namespace qel
