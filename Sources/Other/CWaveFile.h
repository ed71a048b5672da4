// Audio file component: opens WAVE, RF64, Wave64 and AIFF/AIFC files, keeps their format
// and metadata in plain fields and delivers the frames as doubles per channel; writes
// WAVE files (RF64 once they outgrow 32-bit sizes) from the same fields. Any thread may
// use an object, one thread at a time; an object reads or writes, never both at once.
#pragma once

#include "Core/CArray.h"
#include "Core/CByteBuffer.h"
#include "Core/CFileReader.h"
#include "Core/CFileWriter.h"
#include "Core/CMap.h"
#include "Core/CString.h"
#include "Other/CWaveFileBase.h"

namespace qel {

class COutputStream;
class CPosInputStream;

class CWaveFile : public CWaveFileBase {
public:
    struct CCuePoint : public CCheckedObject {
        uint64_t id = 0;
        int64_t position = 0;
        uint64_t chunkId = 0;
        int64_t blockStart = 0;    // bytes while a file is being opened, frames afterwards
        int64_t sampleOffset = 0;  // likewise
        int64_t length = 0;        // frames; non-zero makes the point a region
        CString label;
    };

    struct CSampleLoop {
        uint64_t cuePointId;
        uint64_t type;
        uint64_t start;  // frame positions, signed when rescaled
        uint64_t end;
        uint64_t fraction;
        uint64_t playCount;
    };

    struct CSampler : public CCheckedObject {
        uint64_t manufacturer = 0;
        uint64_t product = 0;
        uint64_t samplePeriod = 0;
        uint64_t unityNote = 0;
        uint64_t pitchFraction = 0;
        uint64_t smpteFormat = 0;
        uint64_t smpteOffset = 0;
        CArray<CSampleLoop, 1> loops;
        CByteBuffer samplerData;
    };

    struct CBroadcastExt : public CCheckedObject {
        CString description;
        CString originator;
        CString originatorReference;
        CString originationDate;
        CString originationTime;
        int64_t timeReference = 0;
        int32_t version = 0;
        uint8_t umid[64] = {};
        uint8_t reserved[190] = {};
        CString codingHistory;
    };

    // 32-bit and two 16-bit groups (little-endian in files), then 8 bytes as stored.
    struct CGUID {
        uint32_t data1;
        uint16_t data2;
        uint16_t data3;
        uint8_t data4[8];
        bool operator==(const CGUID& o) const;
    };

    // One multiply-xor generator per channel for the writer's dither.
    struct CDitherState {
        uint64_t count;
        uint64_t a;
        uint64_t sum;
    };

    static constexpr int32_t kBlockFrames = 16384;
    // Longest text field read from a file, in bytes.
    static constexpr int64_t kMaxTextBytes = 131072;
    static constexpr uint32_t kMaxLoops = 8192;
    static constexpr uint32_t kMaxSamplerData = 1048576;
    // Most cue points and distinct INFO texts one file may bring: a few bytes of chunk
    // must not turn into gigabytes of records.
    static constexpr int32_t kMaxCuePoints = 65536;
    static constexpr int32_t kMaxInfoStrings = 65536;
    // Largest RIFF size a written file keeps before it becomes RF64. Tests lower it to
    // reach the RF64 layout without writing 4 GB.
    static inline int64_t maxRiffSize = 0xFFFFFFFE;
    // Largest 64-bit size taken from a file: keeps every position sum within 63 bits.
    static constexpr int64_t kMaxSize64 = int64_t(1) << 62;

    static const CGUID kGuidRiff64;
    static const CGUID kGuidWave64;
    static const CGUID kGuidFmt64;
    static const CGUID kGuidData64;
    static const CGUID kGuidBext64;
    static const CGUID kGuidSummaryList64;
    static const CGUID kGuidMarker64;
    static const CGUID kGuidSubFormatPCM;
    static const CGUID kGuidSubFormatFloat;

    // Identifiers handed back for Wave64 chunks that have no four-character code.
    static constexpr uint64_t kIdSummaryList64 = 1;
    static constexpr uint64_t kIdMarker64 = 2;

    CWaveFile();
    CWaveFile(const CWaveFile&) = delete;
    CWaveFile& operator=(const CWaveFile&) = delete;
    // A file being written is abandoned: the target path keeps what it held before.
    ~CWaveFile() override;

    // ---- Model -------------------------------------------------------------------------------------
    CError* closeFile();
    void copyFormat(const CWaveFile& other);
    void copyInfo(const CWaveFile& other);
    void copyMarkers(const CWaveFile& other);
    CError* checkDataLeft(int64_t& left, int64_t required);
    CError* checkFormat();
    CError* readGUID(CGUID& guid);
    CError* readFloat80(double& value);
    // One RIFF/RF64 or Wave64 chunk header; strict counts an odd body's pad byte too.
    CError* readWAVEChunkHeader(int64_t& left, uint64_t& id, int64_t& size, int64_t& next, bool strict);

    // ---- Format chunks -----------------------------------------------------------------------------
    CError* readWAVEFormat(int64_t size);
    CError* readWAVEds64(int64_t size, int64_t& riffSize, int64_t& dataSizeOut);
    CError* readAIFFChunkHeader(int64_t& left, uint32_t& id, int64_t& size, int64_t& next);
    CError* readAIFFFormat(int64_t size, uint32_t formType);

    // ---- Metadata chunks ---------------------------------------------------------------------------
    CError* readWAVEcue(int64_t size);
    CError* readWAVELIST(int64_t size);
    CError* readWAVEListADTLlabl(int64_t size);
    CError* readWAVEListADTLltxt(int64_t size);
    CError* readWAVEsmpl(int64_t size);
    CError* readWAVEbext(int64_t size);
    CError* readWAVE64SummaryList(int64_t size);
    CError* readWAVE64Markers(int64_t size);
    CError* readString(CString& target, int32_t count);
    CError* readBWFString(CString& target, int64_t size, int64_t& left);
    CError* readUnicodeString(CString& target, int64_t count, int64_t& left);
    // Fails only when a new identifier would pass kMaxInfoStrings.
    CError* setInfoString(const CString& id, const CString& value);
    CCuePoint* addCuePoint();
    static void trimAtZero(CString& text);
    void setLoopCount(int32_t count);
    void resetSamplerData(int32_t bytes);

    // ---- Opening -----------------------------------------------------------------------------------
    // Failures carry a last line naming the file. Sizes are read as libsndfile and ffmpeg read
    // them, and what they got wrong is told by makeOpenWarning: a file that ends before its
    // sample data does opens with the whole frames that are there; a container size (RIFF,
    // RF64, Wave64, FORM) smaller than the chunks the file holds is passed over; bytes after the
    // sample data that form no chunk are left out; a RIFF or "data" size of 0xFFFFFFFF, as
    // streaming writers leave it, runs to the end of the file.
    CError* openFile(const CString& path);
    // The stream stays the caller's and must outlive the reading.
    CError* openFile(CPosInputStream& input);
    // One message telling in turn what the headers of the file opened last got wrong (a file
    // cut short, with the frames there and declared, among them); null when nothing.
    CError* makeOpenWarning() const;
    bool hasOpenWarning() const { return isTruncated() || m_soundChunkFrames > 0 || m_containerShort || m_bytesLeftOut > 0; }
    // After a failed openFile: what is wrong with the file in a user's words, without its
    // name ("its 'fmt ' chunk claims 4294967280 bytes, more than the file holds"); empty where
    // the failure's own message says it best (an unsupported format, say).
    const CString& openFailureWords() const { return m_failureWords; }
    bool isTruncated() const { return declaredSampleCount > sampleCount; }
    // A four-character code as its characters, other bytes as \xHH.
    static CString describeFourCC(uint32_t code);
    CError* readWAVE(int64_t& left);
    CError* readAIFF(int64_t& left);

    // ---- Reading samples ---------------------------------------------------------------------------
    CError* setSamplePos(int64_t position);
    CError* readSamples(double* const* channels, int32_t n, int32_t& read) override;
    CError* skipSamples(int32_t n, int32_t& skipped);

    // ---- Writing -----------------------------------------------------------------------------------
    // Writes into a temporary file beside the path; only a successful finishFile puts it
    // in the path's place, so a failed or abandoned write never replaces a good file.
    CError* createFile(const CString& path);
    CError* writeSamples(const double* const* channels, int32_t count);
    // A failure keeps the file open for another attempt; destruction abandons it.
    CError* finishFile();
    bool isWriting() const { return fileWriter.isOpen(); }
    CError* writeWAVEFormat(COutputStream& out, bool forceExtensible);
    CError* writeWAVEbext(COutputStream& out, const CBroadcastExt& ext);
    void makeCodingHistory(CBroadcastExt& ext);
    CError* writeWAVELISTString(COutputStream& out, const CString& key, const CString& text);
    CError* writeBWFString(COutputStream& out, const CString& text, int32_t width);
    CError* writeGUID(COutputStream& out, const CGUID& guid);
    CError* writeZeros(COutputStream& out, int32_t count);
    void initDither();
    void convertSamples(int32_t channel, const double* source, uint8_t* frameStart, int32_t count);
    // convertSamples of two neighbouring channels at once; the same bytes and dither.
    void convertChannelPair(int32_t channel, const double* const* sources, uint8_t* frameStart, int32_t count);

    // round() of the model: half away from zero, saturated to 64 bits, NaN to 0.
    static int64_t roundToInt64(double x);

    // ---- Fields ------------------------------------------------------------------------------------
    double sampleRate = 0.0;
    int32_t channelCount = 0;
    int64_t sampleCount = 0;
    // Frames the header declares; more than sampleCount when the file is cut short.
    int64_t declaredSampleCount = 0;
    bool isFloat = false;
    int32_t blockAlign = 0;
    int32_t physicalBits = 0;
    int32_t realBits = 0;
    uint64_t channelMask = 0;
    CString name;
    CString engineer;
    CString copyright;
    CString comment;
    CString software;
    CStringMap infoStrings;
    CPtrArray cuePoints;  // owned CCuePoint
    CSampler* sampler = nullptr;
    CBroadcastExt* broadcastExt = nullptr;
    int64_t dataPosition = 0;
    int64_t dataSize = 0;
    bool isLittleEndian = true;
    bool isUnsigned8 = true;
    bool hasFormat = false;
    bool hasData = false;
    bool isRF64 = false;
    bool usesDS64Sizes = false;
    bool hasDS64 = false;
    bool isWave64 = false;
    CFileReader fileReader;
    CPosInputStream* stream = nullptr;
    int64_t chunkPosition = 0;
    int64_t framePosition = 0;
    CByteBuffer blockBuffer;
    int32_t bufferedFrames = 0;
    int32_t bufferIndex = 0;
    CFileWriter fileWriter;
    CArray<CDitherState, 2> ditherStates;
    int32_t ditherStateCount = 0;
    double ditherScale = 0.0;
    int32_t ditherShift = 0;

    CCuePoint* cuePoint(int i) const { return static_cast<CCuePoint*>(cuePoints[i]); }

private:
    CError* readBytes(void* dest, int32_t n);
    CError* readU16(uint32_t& value, bool bigEndian);
    CError* readU32(uint32_t& value, bool bigEndian);
    CError* readU64(uint64_t& value);
    CError* failDataLeft(int64_t left, const CString& required);
    // Records the bytes from a chunk header at `headerAt` to the end of its container (`left`
    // bytes on) or of the file, whichever comes first, as left out.
    void leaveOut(int64_t headerAt, int64_t left);
    // True when the file ends before the next chunk header the container still claims.
    bool endsBeforeHeader(int64_t left) const;
    // Whether another chunk header is to be read with `left` bytes of the container.
    bool hasHeaderLeft(int64_t left) const;
    // A top-level chunk whose body runs past its container's `left` bytes: where the file holds
    // it, the container's size was written too small and `left` becomes the file's rest; sample
    // data (`isData`) beyond the file's end keeps its claim (openFile reads what is there) and
    // true. Without the stream's size, sample data is cut to the container instead.
    bool fitChunkToFile(bool isData, int64_t& left, int64_t& size);
    // Up to n bytes into dest until the stream ends; `got` the count.
    CError* readUpTo(uint8_t* dest, int32_t n, int32_t& got);
    static CString decimalU64(uint64_t value);
    // The 32-bit count that opens "cue " and the Wave64 marker list, held to kMaxCuePoints.
    CError* readCuePointCount(int64_t& left, uint32_t& count);
    void clearCuePoints();
    CCuePoint* findCuePoint(uint64_t id) const;
    CError* writeBlockBuffer(int32_t frames);
    CError* finishTail();
    void abandonFile();

    // Size of the stream being read, or INT64_MAX when it cannot tell.
    int64_t m_streamEnd = INT64_MAX;
    // What a "data" chunk cut to its container claimed; 0 when none was.
    int64_t m_claimedDataSize = 0;
    // The file's first four bytes and its container's size as written (RF64: as "ds64" says).
    uint32_t m_fileType = 0;
    int64_t m_containerSize = 0;
    // What the file opened last got wrong: its container's size, a sound chunk claiming more
    // frames (m_soundChunkFrames) than a whole AIFF file holds, the bytes after the sample data
    // that formed no chunk. m_chunkOverran: the last chunk header read claimed a body that
    // neither its container nor the file holds.
    bool m_containerShort = false;
    int64_t m_soundChunkFrames = 0;
    int64_t m_bytesLeftOut = 0;
    bool m_chunkOverran = false;
    CString m_failureWords;
    // Keeps the first failure's words (the sentence's message); the record is freed.
    void sayFailure(CError* sentence);
    void sayChunkOverrun(const CString& chunk, int64_t size);
    // openFile on a stream, without the words for a file that ends in its headers.
    CError* openStream(CPosInputStream& input);
    // Where the file being written goes once finished, and where it is written until then.
    CString m_targetPath;
    CString m_tempPath;
    // A full block whose write failed waits in the buffer for the next attempt.
    bool m_blockPending = false;
};

}  // namespace qel
