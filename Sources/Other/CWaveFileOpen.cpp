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
    CError* e = openStream(input);
    if (!e) return nullptr;
    // A header read that found the end of the file.
    int64_t at = 0;
    if (m_failureWords.isEmpty() && m_streamEnd != INT64_MAX && stream) {
        if (CError* pe = stream->getPosition(at))
            CError::release(pe);
        else if (at >= m_streamEnd)
            sayFailure(QEL_ERROR(nullptr, CString::empty(),
                                 "@qelstr_CWaveFile_openFile_EndsWords it ends inside its headers: the file is cut short"));
    }
    return QEL_PASS(e, CString::empty());
}

CError* CWaveFile::openStream(CPosInputStream& input)
{
    stream = &input;
    isWave64 = hasFormat = hasData = isRF64 = usesDS64Sizes = false;
    isLittleEndian = isUnsigned8 = true;
    // The data chunk's size for RF64 comes from "ds64"; a stale one must not leak in.
    dataSize = 0;
    m_claimedDataSize = 0;
    m_containerShort = false;
    m_soundChunkFrames = 0;
    m_bytesLeftOut = 0;
    m_failureWords.clear();
    // What the file really holds bounds the walk and the data; a stream that cannot tell its
    // size is walked by its headers alone.
    m_streamEnd = INT64_MAX;
    if (CError* e = stream->getSize(m_streamEnd)) {
        CError::release(e);
        m_streamEnd = INT64_MAX;
    }

    uint32_t type;
    if (CError* e = readU32(type, false)) {
        sayFailure(QEL_ERROR(nullptr, CString::empty(), "@qelstr_CWaveFile_openFile_TooShortWords it is too short for an audio file"));
        return QEL_PASS(e, CString::empty());
    }
    m_fileType = type;
    if (type == qelFourCC("RIFF") || type == qelFourCC("RF64")) {
        uint32_t size32;
        if (CError* e = readU32(size32, false)) return QEL_PASS(e, CString::empty());
        m_containerSize = size32;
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
        m_containerSize = size32;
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
            m_containerSize = int64_t(size64);
            int64_t left = int64_t(size64) - 24;
            chunkPosition = 24;
            isWave64 = true;
            if (CError* e = readWAVE(left)) return QEL_PASS(e, CString::empty());
        }
    } else {
        sayFailure(QEL_ERROR(nullptr, CString::empty(),
                             "@qelstr_CWaveFile_openFile_UnrecognizedWords it is no WAVE, RF64, Wave64 or AIFF file"));
        return QEL_ERROR(nullptr, CString::empty(), "@qelstr_CWaveFile_openFile_UnrecognizedFileType Unrecognized file type '%1'.",
                         describeFourCC(type));
    }
    if (!hasFormat || !hasData) {
        sayFailure(!hasData ? QEL_ERROR(nullptr, CString::empty(), "@qelstr_CWaveFile_openFile_NoDataWords it holds no sample data")
                            : QEL_ERROR(nullptr, CString::empty(),
                                        "@qelstr_CWaveFile_openFile_NoFormatWords it does not say how its samples are stored"));
        return QEL_ERROR(nullptr, CString::empty(), "@qelstr_CWaveFile_openFile_InvalidFile File lacks recognized PCM sound data.");
    }
    for (int i = 0; i < cuePoints.count(); ++i) {
        CCuePoint* p = cuePoint(i);
        p->blockStart /= blockAlign;
        p->sampleOffset /= blockAlign;
    }
    // What "COMM" declares, before the frames there replace it.
    const int64_t formatFrames = sampleCount;
    int64_t declared = (m_claimedDataSize > dataSize ? m_claimedDataSize : dataSize) / blockAlign;
    // Cut short: the whole frames that are there.
    if (dataPosition < m_streamEnd && dataSize > m_streamEnd - dataPosition)
        dataSize = (m_streamEnd - dataPosition) / blockAlign * blockAlign;
    else if (dataSize > 0 && dataPosition >= m_streamEnd)
        dataSize = 0;
    sampleCount = dataSize / blockAlign;
    // An "SSND" size beyond the file while every frame "COMM" declares is there: a size written
    // wrong, not a file cut short.
    if (type == qelFourCC("FORM") && declared > sampleCount && formatFrames <= sampleCount) {
        m_soundChunkFrames = declared;
        declared = sampleCount;
    }
    declaredSampleCount = declared;
    if (CError* e = setSamplePos(0)) return QEL_PASS(e, CString::empty());
    return nullptr;
}

void CWaveFile::sayFailure(CError* sentence)
{
    if (m_failureWords.isEmpty()) m_failureWords = sentence->message();
    CError::release(sentence);
}

CError* CWaveFile::makeOpenWarning() const
{
    CString text;
    const auto say = [&text](CError* sentence) {
        if (text.length() > 0) text.appendCStr(" ");
        text.append(sentence->message());
        CError::release(sentence);
    };
    if (isTruncated())
        say(QEL_ERROR(nullptr, CString::empty(),
                      "@qelstr_CWaveFile_openFile_Truncated The sample data ends after %1 of the %2 frames the header declares: the file is cut short.",
                      CString::fromInt(sampleCount), CString::fromInt(declaredSampleCount)));
    if (m_soundChunkFrames > 0)
        say(QEL_ERROR(nullptr, CString::empty(),
                      "@qelstr_CWaveFile_openFile_SoundChunkSize The 'SSND' chunk claims %1 frames, more than the file holds: its %2 frames are read.",
                      CString::fromInt(m_soundChunkFrames), CString::fromInt(sampleCount)));
    if (m_containerShort) {
        const char* container = m_fileType == qelFourCC("FORM") ? "FORM" : isWave64 ? "Wave64" : isRF64 ? "RF64" : "RIFF";
        say(QEL_ERROR(nullptr, CString::empty(),
                      "@qelstr_CWaveFile_openFile_ContainerSize The %1 size of %2 bytes ends before the chunks it holds: they are read as far as the file holds them.",
                      CString(container), CString::fromInt(m_containerSize)));
    }
    if (m_bytesLeftOut > 0)
        say(QEL_ERROR(nullptr, CString::empty(),
                      "@qelstr_CWaveFile_openFile_BytesLeftOut The %1 bytes after the sample data form no chunk: they are left out.",
                      CString::fromInt(m_bytesLeftOut)));
    if (text.length() == 0) return nullptr;
    return QEL_ERROR(nullptr, CString::empty(), "@qelstr_CWaveFile_openFile_Warning %1", text);
}

void CWaveFile::leaveOut(int64_t headerAt, int64_t left)
{
    const int64_t inFile = m_streamEnd - headerAt;
    m_bytesLeftOut = inFile < left ? inFile : left;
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
    // A container that cannot even hold its form type.
    const auto tooSmall = [this](CError* e) {
        sayFailure(QEL_ERROR(nullptr, CString::empty(),
                             "@qelstr_CWaveFile_readWAVE_TooSmallWords its %1 header gives a size of %2 bytes, too small "
                             "for what the file holds",
                             CString(isWave64 ? "Wave64" : isRF64 ? "RF64" : "RIFF"), decimalU64(uint64_t(m_containerSize))));
        return QEL_PASS(e, CString::empty());
    };
    if (isWave64) {
        if (CError* e = checkDataLeft(left, 16)) return tooSmall(e);
        CGUID guid;
        if (CError* e = readGUID(guid)) return QEL_PASS(e, CString::empty());
        if (!(guid == kGuidWave64))
            return QEL_ERROR(nullptr, CString::empty(), "@qelstr_CWaveFile_readWAVE_InvalidHeader Invalid WAVE64 header.");
        chunkPosition += 16;
    } else {
        if (CError* e = checkDataLeft(left, 4)) return tooSmall(e);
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
        const int64_t headerAt = chunkPosition, leftAtHeader = left;
        m_chunkOverran = false;
        if (CError* e = readWAVEChunkHeader(left, id, size, next, false)) {
            // Eight bytes past the last chunk that are no empty chunk are trailing bytes, as
            // fewer are.
            if (headerOnly && id != qelFourCC("data")) {
                CError::release(e);
                break;
            }
            // After the sample data, a chunk that neither the container nor the file holds is
            // no chunk (the rest of a data chunk whose size was written too small, say): the
            // walk ends there and those bytes are left out.
            if (hasData && m_chunkOverran) {
                CError::release(e);
                leaveOut(headerAt, leftAtHeader);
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
                    m_containerSize = riffSize;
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
    if (CError* e = checkDataLeft(left, 4)) {
        sayFailure(QEL_ERROR(nullptr, CString::empty(),
                             "@qelstr_CWaveFile_readWAVE_TooSmallWords its %1 header gives a size of %2 bytes, too small "
                             "for what the file holds",
                             CString("FORM"), decimalU64(uint64_t(m_containerSize))));
        return QEL_PASS(e, CString::empty());
    }
    uint32_t form;
    if (CError* e = readU32(form, false)) return QEL_PASS(e, CString::empty());
    if (form != qelFourCC("AIFF") && form != qelFourCC("AIFC"))
        return QEL_ERROR(nullptr, CString::empty(), "@qelstr_CWaveFile_readAIFF_InvalidHeader Invalid AIFF header ('%1').",
                         describeFourCC(form));
    chunkPosition += 4;

    while (left > 8 && !endsBeforeHeader(left)) {
        uint32_t id;
        int64_t size, next;
        const int64_t headerAt = chunkPosition, leftAtHeader = left;
        if (CError* he = readAIFFChunkHeader(left, id, size, next)) {
            // A broken tail (a last chunk claiming more than the FORM and the file hold) ends
            // the walk with what was found; after the sample data, it is left out.
            CError::release(he);
            if (hasData) leaveOut(headerAt, leftAtHeader);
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
                if (m_claimedDataSize > 0) m_claimedDataSize -= 8 + int64_t(offset);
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
