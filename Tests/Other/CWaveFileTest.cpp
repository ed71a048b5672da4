// Reading side of the audio file component, on hand-made files in memory: the chunk
// layouts, decoding, positioning, metadata, and files that lie about their sizes.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "WaveFileTestSupport.h"

using namespace qel;
using namespace qeltest;

namespace {

// Frame i carries i on the left and -i on the right, so a decoded value tells both its frame and
// its channel. Past frame 32767 the 16 bits wrap, which is why the tests compare with int16_t(i):
// frame 39999 reads as -25537.
FileBytes stereo16Data(int frames)
{
    FileBytes b;
    for (int i = 0; i < frames; ++i) b.le16(uint32_t(i)).le16(uint32_t(-i));
    return b;
}

// The header takes 44 bytes: 12 for RIFF, size and form, 24 for the format chunk and 8 for the
// data chunk's id and size. Each frame adds 4 bytes. Tests that cut or patch the file by byte
// offset depend on this layout.
FileBytes simpleWave(int frames = 4)
{
    FileBytes chunks;
    chunks.add(riffChunk("fmt ", pcmFormat(2, 44100, 16))).add(riffChunk("data", stereo16Data(frames)));
    return riffFile(chunks);
}

// A positioned stream of `size` bytes whose first bytes are given and whose rest reads
// as zeros, without holding them: files of many gigabytes for the size arithmetic; or, not
// `sized`, a stream that cannot tell how long it is.
class SparseStream : public CPosInputStream {
public:
    SparseStream(std::vector<uint8_t> head, int64_t size) : m_head(std::move(head)), m_size(size) {}
    CError* read(void* dest, int32_t n) override
    {
        // A read that would pass the end fails as a whole and leaves the position where it was;
        // nothing is delivered in part. The limit is m_size even when sized is false, so a stream
        // of unknown size still ends.
        if (n < 0 || m_pos + n > m_size)
            return QEL_ERROR(nullptr, CString::empty(), "@qelstr_Test_read_EOF Sparse stream ends.");
        uint8_t* d = static_cast<uint8_t*>(dest);
        // Bytes past the given head are made up as zeros, so a file of more than 4 GB costs only
        // the memory of its header.
        for (int32_t i = 0; i < n; ++i, ++m_pos) d[i] = m_pos < int64_t(m_head.size()) ? m_head[size_t(m_pos)] : 0;
        return nullptr;
    }
    CError* getPosition(int64_t& pos) override
    {
        pos = m_pos;
        return nullptr;
    }
    CError* setPosition(int64_t pos) override
    {
        // Any position is taken without a range check, also one beyond the end; only the next read
        // of at least one byte there reports the error.
        m_pos = pos;
        return nullptr;
    }
    CError* getSize(int64_t& size) override
    {
        if (!sized) return QEL_ERROR(nullptr, CString::empty(), "@qelstr_Test_getSize_Unknown The size is not known.");
        size = m_size;
        return nullptr;
    }
    std::vector<uint8_t> m_head;
    int64_t m_size;
    int64_t m_pos = 0;
    bool sized = true;  // false: a stream that cannot tell its size
};

}  // namespace

// ---- Model: extended floats, format check, copies --------------------------------------------------

TEST(CWaveFileModel, Float80DecodesRatesSignsAndInfinity)
{
    // The bytes are big-endian: a sign bit, a 15-bit exponent biased by 16383, then a 64-bit
    // mantissa whose top bit is the integer part. For 44100 the exponent is 0x400E - 0x3FFF = 15,
    // so the mantissa's top 16 bits, 0xAC44, are the integer 44100 itself. An exponent of all ones
    // is expected to give infinity with the sign kept, even when the mantissa is not zero.
    struct Case {
        std::vector<uint8_t> bytes;
        double value;
    };
    const double inf = std::numeric_limits<double>::infinity();
    const Case cases[] = {
        {{0x40, 0x0E, 0xAC, 0x44, 0, 0, 0, 0, 0, 0}, 44100.0},
        {{0x40, 0x0E, 0xBB, 0x80, 0, 0, 0, 0, 0, 0}, 48000.0},
        {{0x3F, 0xFF, 0x80, 0, 0, 0, 0, 0, 0, 0}, 1.0},
        {{0xBF, 0xFF, 0x80, 0, 0, 0, 0, 0, 0, 0}, -1.0},
        {{0x3F, 0xFF, 0xC0, 0, 0, 0, 0, 0, 0, 1}, 1.5 + std::ldexp(1.0, -63)},
        {{0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 0.0},
        {{0x7F, 0xFF, 0x12, 0, 0, 0, 0, 0, 0, 0}, inf},
        {{0xFF, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0}, -inf},
    };
    for (const Case& c : cases) {
        CMemoryReader reader(c.bytes.data(), 10);
        CWaveFile file;
        // Setting the stream by hand runs one parsing method alone, without the container walk of
        // openFile. The object holds only a pointer, so the reader is declared first and outlives
        // it.
        file.stream = &reader;
        // No case expects -7, so a call that reports success without writing its result is caught.
        double v = -7;
        ASSERT_EQ(takeMessage(file.readFloat80(v)), "");
        EXPECT_EQ(v, c.value);
    }
    // One byte less than the ten an extended float needs: the call must report the short read
    // instead of decoding what it got.
    CMemoryReader shortReader(cases[0].bytes.data(), 9);
    CWaveFile file;
    file.stream = &shortReader;
    double v;
    EXPECT_NE(takeMessage(file.readFloat80(v)), "");
}

TEST(CWaveFileModel, CheckFormatJudgesDepthsAndRate)
{
    // The rules behind the table: integer samples need a supported physical depth and a real depth
    // from 1 up to it, so 20 in 24 passes and 17 in 16 does not. Float samples take 64 but not 24
    // bits, and both depths must be equal. The rate must be finite and above zero.
    struct Case {
        bool isFloat;
        int physical, real;
        double rate;
        const char* message;
    };
    const Case cases[] = {
        {false, 16, 16, 44100, ""},
        {false, 24, 20, 44100, ""},
        {false, 8, 1, 8000, ""},
        {true, 64, 64, 96000, ""},
        {false, 12, 12, 44100, "Unsupported physical bit depth '12'."},
        {false, 16, 17, 44100, "Unsupported real bit depth '17' (physical '16')."},
        {false, 16, 0, 44100, "Unsupported real bit depth '0' (physical '16')."},
        {true, 24, 24, 44100, "Unsupported IEEE floating point bit depth '24'."},
        {true, 64, 32, 44100, "Real bit depth '32' is not equal to physical bit depth '64'."},
        {false, 16, 16, 0, "Unsupported sample rate '0'."},
        {false, 16, 16, -44100, "Unsupported sample rate '-44100'."},
        {false, 16, 16, std::numeric_limits<double>::infinity(), "Unsupported sample rate 'inf'."},
        {false, 16, 16, std::nan(""), "Unsupported sample rate 'nan'."},
    };
    for (const Case& c : cases) {
        CWaveFile f;
        f.isFloat = c.isFloat;
        f.physicalBits = c.physical;
        f.realBits = c.real;
        f.sampleRate = c.rate;
        EXPECT_EQ(takeMessage(f.checkFormat()), c.message) << c.physical << "/" << c.real;
        // hasFormat has to follow the verdict: it is set exactly when the check returned no error.
        EXPECT_EQ(f.hasFormat, std::string(c.message).empty());
    }
}

// Positions and lengths are counted in frames, so copying between files of different rates
// multiplies them by 48000 / 44100. One second at 44100 becomes frame 48000, the length 22050
// becomes 24000, and the time reference 441000 becomes 480000.
TEST(CWaveFileModel, CopyMarkersRescalesAndKeepsRecordsIndependent)
{
    CWaveFile src;
    src.sampleRate = 44100;
    CWaveFile::CCuePoint* p = src.addCuePoint();
    p->id = 7;
    p->position = 44100;
    p->length = 22050;
    p->label = "verse";
    src.sampler = new CWaveFile::CSampler;
    src.sampler->unityNote = 60;
    src.sampler->loops.append(CWaveFile::CSampleLoop{1, 0, 1, 1, 0, 0});
    src.broadcastExt = new CWaveFile::CBroadcastExt;
    src.broadcastExt->timeReference = 441000;
    src.broadcastExt->description = "take 3";

    CWaveFile dst;
    dst.sampleRate = 48000;
    // This point must be gone after the copy: the source's points replace the destination's list
    // and are not appended to it.
    CWaveFile::CCuePoint* old = dst.addCuePoint();
    old->id = 99;
    dst.copyMarkers(src);
    ASSERT_EQ(dst.cuePoints.count(), 1);
    EXPECT_EQ(dst.cuePoint(0)->id, 7u);
    EXPECT_EQ(dst.cuePoint(0)->position, 48000);
    EXPECT_EQ(dst.cuePoint(0)->length, 24000);
    EXPECT_EQ(utf8(dst.cuePoint(0)->label), "verse");
    // A different address shows that the sampler record was duplicated. With a shared one, a
    // change made through either file would show up in the other.
    ASSERT_NE(dst.sampler, src.sampler);
    EXPECT_EQ(dst.sampler->loops[0].start, 1u);  // 48000/44100 rounds to 1
    EXPECT_EQ(dst.sampler->loops[0].end, 1u);
    EXPECT_EQ(dst.sampler->unityNote, 60u);
    EXPECT_EQ(dst.broadcastExt->timeReference, 480000);
    EXPECT_EQ(utf8(dst.broadcastExt->description), "take 3");

    // A source without a rate (never opened) must not make the rescale undefined.
    CWaveFile empty;
    // The missing rate drives the scaled position out of the int64_t range, and the largest value
    // is expected. It is the same saturation that -1e300 shows at the lower end a few lines below.
    empty.addCuePoint()->position = 5;
    dst.copyMarkers(empty);
    EXPECT_EQ(dst.cuePoint(0)->position, INT64_MAX);
    EXPECT_EQ(dst.sampler->unityNote, 60u);  // no sampler in the source: ours stays

    // Halves round away from zero on both sides, NaN becomes 0, and values outside the range stop
    // at its ends. A plain cast would be undefined for the last two kinds.
    EXPECT_EQ(CWaveFile::roundToInt64(2.5), 3);
    EXPECT_EQ(CWaveFile::roundToInt64(-2.5), -3);
    EXPECT_EQ(CWaveFile::roundToInt64(std::nan("")), 0);
    EXPECT_EQ(CWaveFile::roundToInt64(-1e300), INT64_MIN);
}

TEST(CWaveFileModel, CopyInfoAndCloseFile)
{
    CWaveFile src;
    src.name = "n";
    src.software = "s";
    src.infoStrings.findOrInsert("IART")->value = "artist";
    CWaveFile dst;
    // A text that only the destination has. The count of 1 after copyInfo shows that the map is
    // replaced and not merged.
    dst.infoStrings.findOrInsert("IGNR")->value = "gone";
    dst.copyInfo(src);
    EXPECT_EQ(utf8(dst.name), "n");
    EXPECT_EQ(utf8(dst.software), "s");
    ASSERT_EQ(dst.infoStrings.count(), 1);
    EXPECT_EQ(utf8(dst.infoStrings.find("IART")->value), "artist");

    MemoryFile mem(simpleWave());
    ASSERT_EQ(mem.open(dst), "");
    // The opened file has no markers of its own, so a cue point and a sampler are put in by hand
    // to give closeFile something to clear.
    dst.addCuePoint();
    dst.sampler = new CWaveFile::CSampler;
    ASSERT_EQ(takeMessage(dst.closeFile()), "");
    EXPECT_TRUE(dst.name.isEmpty());
    EXPECT_EQ(dst.infoStrings.count(), 0);
    EXPECT_EQ(dst.cuePoints.count(), 0);
    EXPECT_EQ(dst.sampler, nullptr);
    EXPECT_EQ(dst.channelCount, 2);  // the format stays
}

// ---- Format chunks ---------------------------------------------------------------------------------

TEST(CWaveFileFormat, FmtChunkCases)
{
    // A complete 40-byte extensible format: 16 common bytes, the extension size 22, then valid
    // bits, channel mask and subformat GUID. The block align of 8 bytes for 2 channels gives 8 * 8
    // / 2 = 32 physical bits.
    FileBytes ext40;
    ext40.le16(0xFFFE).le16(2).le32(48000).le32(384000).le16(8).le16(32).le16(22).le16(32).le32(3).guid(
        CWaveFile::kGuidSubFormatFloat);
    // The extensible tag with an extension size of 0: there is no GUID to tell integers from
    // floats, so the format has to be refused.
    FileBytes ext18;
    ext18.le16(0xFFFE).le16(2).le32(48000).le32(0).le16(8).le16(32).le16(0);
    FileBytes extOther;
    extOther.le16(0xFFFE).le16(1).le32(48000).le32(0).le16(2).le16(16).le16(22).le16(16).le32(4).guid(
        CWaveFile::kGuidWave64);
    // The bits field is 0, yet the block align of 2 bytes for 1 channel still gives 2 * 8 / 1 = 16
    // physical bits. The table expects 16 and 0, which shows that the two depths come from
    // separate fields.
    FileBytes ext0bits;
    ext0bits.le16(0xFFFE).le16(1).le32(48000).le32(0).le16(2).le16(0);
    FileBytes short14 = pcmFormat(1, 44100, 16);
    // Fourteen bytes end just before the bits field. Everything up to the block align is parsed,
    // then 2 bytes are required with 0 left, so the physical depth is known while the real depth
    // stays 0.
    short14.v.resize(14);

    struct Case {
        const char* what;
        FileBytes body;
        std::string message;
        int channels, physical, real;
        bool isFloat;
        uint64_t mask;
    };
    // The expected fields of failing cases describe how far parsing got before it stopped. For tag
    // 2 the physical depth is already set and the real depth is not; for 12 bits in 8 both are
    // set, because only the final check refuses them.
    const Case cases[] = {
        {"plain 16", pcmFormat(2, 44100, 16), "", 2, 16, 16, false, 0},
        {"256 channels", pcmFormat(256, 44100, 8), "", 256, 8, 8, false, 0},
        {"float 64", pcmFormat(1, 44100, 64, 3), "", 1, 64, 64, true, 0},
        {"extensible float", ext40, "", 2, 32, 32, true, 3},
        {"0 channels", pcmFormat(0, 44100, 16), "Unsupported channel count '0'.", 0, 0, 0, false, 0},
        {"257 channels", pcmFormat(257, 44100, 8), "Unsupported channel count '257'.", 257, 0, 0, false, 0},
        {"tag 2", pcmFormat(1, 44100, 16, 2), "Unsupported format tag '2'.", 1, 16, 0, false, 0},
        {"14 bytes", short14, "Data composition error (left 0, required 2).", 1, 16, 0, false, 0},
        {"extension 0", ext18, "Unsupported extensible WAVE format (block size '0').", 2, 32, 32, false, 0},
        {"other GUID", extOther, "Unsupported extensible WAVE format.", 1, 16, 16, false, 4},
        {"0 bits", ext0bits, "Unsupported extensible WAVE format.", 1, 16, 0, false, 0},
        {"12 bits in 8", pcmFormat(1, 44100, 12), "Unsupported real bit depth '12' (physical '8').", 1, 8, 12, false, 0},
    };
    for (const Case& c : cases) {
        CMemoryReader reader(c.body.v.data(), int32_t(c.body.size()));
        CWaveFile f;
        f.stream = &reader;
        EXPECT_EQ(takeMessage(f.readWAVEFormat(int64_t(c.body.size()))), c.message) << c.what;
        EXPECT_EQ(f.channelCount, c.channels) << c.what;
        // A refused channel count ends parsing before the depths are known, so only the count
        // itself is compared. It is stored before it is judged, hence the 257 in the table.
        if (!c.message.empty() && c.physical == 0) continue;
        EXPECT_EQ(f.physicalBits, c.physical) << c.what;
        EXPECT_EQ(f.realBits, c.real) << c.what;
        EXPECT_EQ(f.isFloat, c.isFloat) << c.what;
        EXPECT_EQ(f.channelMask, c.mask) << c.what;
    }
}

TEST(CWaveFileFormat, AiffCommCases)
{
    struct Case {
        const char* what;
        FileBytes body;
        const char* form;
        std::string message;
        bool isFloat, little;
    };
    FileBytes inf = aiffComm(1, 10, 16);
    // The sample rate starts at byte 8, after 2 bytes of channels, 4 of frame count and 2 of bits.
    // An exponent field of 0x7FFF turns it into infinity, which the rate check must refuse.
    inf.v[8] = 0x7F;
    inf.v[9] = 0xFF;
    FileBytes short16 = aiffComm(1, 10, 16);
    // The common part of COMM is 2 + 4 + 2 + 10 = 18 bytes. The message counts all 16 bytes as
    // left, so the size is judged before any field is read, unlike the short "fmt " chunk, which
    // is read up to where it ends.
    short16.v.resize(16);
    const Case cases[] = {
        {"aiff 24", aiffComm(2, 10, 24), "AIFF", "", false, false},
        {"aifc NONE", aiffComm(2, 10, 16, "NONE"), "AIFC", "", false, false},
        {"aifc sowt", aiffComm(2, 10, 16, "sowt"), "AIFC", "", false, true},
        {"aifc fl32", aiffComm(2, 10, 32, "fl32"), "AIFC", "", true, false},
        {"aifc FL32", aiffComm(2, 10, 32, "FL32"), "AIFC", "", true, false},
        {"aifc fl64", aiffComm(2, 10, 64, "fl64"), "AIFC", "", true, false},
        {"aifc FL64", aiffComm(2, 10, 64, "FL64"), "AIFC", "", true, false},
        {"aifc ulaw", aiffComm(2, 10, 16, "ulaw"), "AIFC", "Unsupported AIFF file format.", false, false},
        {"12 bits", aiffComm(1, 10, 12), "AIFF", "Unsupported AIFF file format, bits 12.", false, false},
        {"64-bit integers", aiffComm(1, 10, 64), "AIFF", "Unsupported physical bit depth '64'.", false, false},
        {"0 channels", aiffComm(0, 10, 16), "AIFF", "Unsupported channel count '0'.", false, false},
        {"16 bytes", short16, "AIFF", "Data composition error (left 16, required 18).", false, false},
        {"infinite rate", inf, "AIFF", "Unsupported sample rate 'inf'.", false, false},
    };
    for (const Case& c : cases) {
        CMemoryReader reader(c.body.v.data(), int32_t(c.body.size()));
        CWaveFile f;
        f.stream = &reader;
        // AIFF samples are big-endian unless the compression type says otherwise. The method is
        // called directly here, so the test sets that starting state itself; "sowt" is the one
        // case in the table that turns it to little-endian.
        f.isLittleEndian = false;
        EXPECT_EQ(takeMessage(f.readAIFFFormat(int64_t(c.body.size()), fourCC(c.form))), c.message)
            << c.what;
        if (!c.message.empty()) continue;
        EXPECT_EQ(f.sampleRate, 44100.0) << c.what;
        EXPECT_EQ(f.isFloat, c.isFloat) << c.what;
        EXPECT_EQ(f.isLittleEndian, c.little) << c.what;
        // COMM has no block align field, so it has to be computed: 24 bits and 2 channels give 6
        // bytes a frame.
        EXPECT_EQ(f.blockAlign, f.physicalBits * f.channelCount / 8) << c.what;
    }
}

// ---- Opening ---------------------------------------------------------------------------------------

TEST(CWaveFileOpen, ContainerCases)
{
    const FileBytes fmt = riffChunk("fmt ", pcmFormat(2, 44100, 16));
    const FileBytes data = riffChunk("data", stereo16Data(5));
    FileBytes badFmt = riffChunk("fmt ", pcmFormat(1, 44100, 16, 2));
    FileBytes tiny;
    // The RIFF size has to cover at least the 4 bytes of the form type. A size of 3 is therefore a
    // composition error, while 4 is a well-formed container that merely has no chunks.
    tiny.id("RIFF").le32(3).id("WAVE");
    FileBytes size4;
    size4.id("RIFF").le32(4).id("WAVE");
    FileBytes trailing = riffFile(FileBytes().add(fmt).add(data).zeros(8));
    FileBytes oversize;
    // This chunk claims 1000 bytes where 4 remain, and no data chunk has been found yet, so
    // opening must fail. The trailing-byte cases below differ in that the samples are already
    // known when the odd bytes are met.
    oversize.add(fmt).id("junk").le32(1000).zeros(4);
    FileBytes oddLast;
    oddLast.add(fmt).add(data).id("note").le32(3).text("abc");  // no pad byte inside the size
    // Eight bytes that claim a body the container does not hold are trailing bytes too.
    FileBytes trailingHeader = riffFile(FileBytes().add(fmt).add(data).id("junk").le32(100));
    FileBytes wrongForm = riffFile(FileBytes().add(fmt).add(data));
    // The form type stands at byte 8, behind the "RIFF" id and the size.
    std::memcpy(wrongForm.v.data() + 8, "WAVX", 4);

    struct Case {
        const char* what;
        FileBytes file;
        std::string message;
        int64_t frames;
    };
    const Case cases[] = {
        {"plain", riffFile(FileBytes().add(fmt).add(data)), "", 5},
        {"data before fmt", riffFile(FileBytes().add(data).add(fmt)), "", 5},
        {"8 trailing bytes", trailing, "", 5},
        {"8 trailing bytes naming a body", trailingHeader, "", 5},
        {"empty data chunk last", riffFile(FileBytes().add(fmt).id("data").le32(0)), "", 0},
        {"odd last chunk without pad", riffFile(oddLast), "", 5},
        {"empty", FileBytes(), "Premature end of memory resource while reading (pos 0, count 4, size 0).", 0},
        {"unknown type", FileBytes().id("OggS").zeros(8), "Unrecognized file type 'OggS'.", 0},
        {"unprintable type", FileBytes().u8(0).u8(0x9F).id("\\ab").zeros(8), "Unrecognized file type '\\x00\\x9F\\x5Ca'.", 0},
        {"no data", riffFile(fmt), "File lacks recognized PCM sound data.", 0},
        {"bad format", riffFile(FileBytes().add(badFmt).add(data)), "Unsupported format tag '2'.", 0},
        {"RIFF size 3", tiny, "Data composition error (left 3, required 4).", 0},
        {"RIFF size 4", size4, "File lacks recognized PCM sound data.", 0},
        {"chunk beyond RIFF", riffFile(oversize), "Data composition error (left 4, required 1000).", 0},
        {"form not WAVE", wrongForm, "Invalid WAVE header ('WAVX').", 0},
        {"riff without GUID", FileBytes().id("riff").zeros(40), "File lacks recognized PCM sound data.", 0},
        {"AIFF without chunks", aiffFile(FileBytes()), "File lacks recognized PCM sound data.", 0},
        {"FORM not AIFF", FileBytes().id("FORM").be32(4).id("XXXX"), "Invalid AIFF header ('XXXX').", 0},
    };
    for (const Case& c : cases) {
        CWaveFile f;
        MemoryFile mem(c.file);
        EXPECT_EQ(mem.open(f), c.message) << c.what;
        // The frames column means something only for files that open; in failing cases its 0 is a
        // filler.
        if (c.message.empty()) {
            EXPECT_EQ(f.sampleCount, c.frames) << c.what;
        }
    }
}

// The samples are in the first format a file gives: a second one (after "data", or a second
// COMM) would read them as something else, 6 channels at 7 Hz for 228 s.
TEST(CWaveFileOpen, TheFirstFormatIsTheOneTheSamplesAreIn)
{
    const FileBytes fmt = riffChunk("fmt ", pcmFormat(2, 44100, 16));
    // Read as 6 channels of 8 bits, the same 24 data bytes would make 4 frames instead of 6, so
    // the frame count also tells which format was used.
    const FileBytes other = riffChunk("fmt ", pcmFormat(6, 7, 8));
    const FileBytes data = riffChunk("data", stereo16Data(6));
    const FileBytes wave64 = w64File(FileBytes()
                                         .add(w64Chunk(CWaveFile::kGuidFmt64, pcmFormat(2, 44100, 16)))
                                         .add(w64Chunk(CWaveFile::kGuidData64, stereo16Data(6)))
                                         .add(w64Chunk(CWaveFile::kGuidFmt64, pcmFormat(6, 7, 8))));
    const FileBytes aiff = aiffFile(FileBytes()
                                        .add(aiffChunk("COMM", aiffComm(2, 6, 16)))
                                        .add(aiffChunk("SSND", ssnd(FileBytes().zeros(24))))
                                        .add(aiffChunk("COMM", aiffComm(6, 1, 8))));
    struct Case {
        const char* what;
        FileBytes file;
    };
    for (const Case& c : {Case{"second fmt after data", riffFile(FileBytes().add(fmt).add(data).add(other))},
                          Case{"second fmt before data", riffFile(FileBytes().add(fmt).add(other).add(data))},
                          Case{"Wave64 second fmt", wave64}, Case{"AIFF second COMM", aiff}}) {
        CWaveFile f;
        MemoryFile mem(c.file);
        ASSERT_EQ(mem.open(f), "") << c.what;
        EXPECT_EQ(f.channelCount, 2) << c.what;
        EXPECT_EQ(f.sampleRate, 44100.0) << c.what;
        EXPECT_EQ(f.physicalBits, 16) << c.what;
        EXPECT_EQ(f.sampleCount, 6) << c.what;
    }
}

TEST(CWaveFileOpen, Wave64AndRF64Layouts)
{
    // Wave64: fmt (24 + 16), an odd-sized unknown chunk padded to 8, data of 5 stereo frames.
    FileBytes chunks = w64Chunk(CWaveFile::kGuidFmt64, pcmFormat(2, 48000, 16));
    // The odd body makes the chunk 24 + 3 = 27 bytes long, and the next one starts at 32. A walk
    // that forgot the padding would look for the data chunk's GUID 5 bytes too early.
    chunks.add(w64Chunk(CWaveFile::CGUID{1, 2, 3, {}}, FileBytes().text("xyz")));
    chunks.add(w64Chunk(CWaveFile::kGuidData64, stereo16Data(5)));
    {
        CWaveFile f;
        MemoryFile mem(w64File(chunks));
        ASSERT_EQ(mem.open(f), "");
        EXPECT_TRUE(f.isWave64);
        EXPECT_EQ(f.sampleRate, 48000.0);
        EXPECT_EQ(f.sampleCount, 5);
        const Channels ch = readAll(f);
        EXPECT_EQ(ch[0][3], 3.0 / 32768);
        EXPECT_EQ(ch[1][3], -3.0 / 32768);
    }
    {
        FileBytes wrongWave = w64File(chunks);
        // The form GUID starts at byte 24, after the 16-byte file GUID and the 8-byte size. One
        // flipped bit is enough to make it a different GUID.
        wrongWave.v[24] ^= 1;
        CWaveFile f;
        MemoryFile mem(wrongWave);
        EXPECT_EQ(mem.open(f), "Invalid WAVE64 header.");
    }
    {
        // 9 to 23 bytes after the last chunk do not fit a Wave64 header.
        FileBytes tail = chunks;
        tail.zeros(16);
        CWaveFile f;
        MemoryFile mem(w64File(tail));
        EXPECT_EQ(mem.open(f), "Data composition error (left 16, required 24).");
    }

    // RF64 with size 0xFFFFFFFF: the data size comes from ds64 even when "data" holds a real one.
    FileBytes ds64;
    // The fields are container size, data size, frame count and table length. 80 is what the
    // container would hold with 8 bytes of samples: 4 + 36 + 24 + 8 + 8. The data chunk itself
    // says 20 bytes, or 5 frames, so the expected 2 frames can only come from the 8 given here.
    ds64.le64(80).le64(8).le64(2).le32(0);
    FileBytes rf;
    rf.id("RF64").le32(0xFFFFFFFF).id("WAVE");
    rf.add(riffChunk("ds64", ds64)).add(riffChunk("fmt ", pcmFormat(2, 44100, 16)));
    rf.id("data").le32(20).add(stereo16Data(5));
    {
        CWaveFile f;
        MemoryFile mem(rf);
        ASSERT_EQ(mem.open(f), "");
        EXPECT_TRUE(f.isRF64);
        EXPECT_TRUE(f.usesDS64Sizes);
        EXPECT_EQ(f.sampleCount, 2);
    }
    {
        // With 0xFFFFFFFF as the container size, ds64 has to come before the data chunk. Here it
        // follows, so its sizes are not known when the data chunk is met, and opening fails at
        // that point.
        FileBytes early;
        early.id("RF64").le32(0xFFFFFFFF).id("WAVE").add(riffChunk("fmt ", pcmFormat(2, 44100, 16)));
        early.id("data").le32(20).add(stereo16Data(5)).add(riffChunk("ds64", ds64));
        CWaveFile f;
        MemoryFile mem(early);
        EXPECT_EQ(mem.open(f), "The required 'ds64' chunk not found when loading sample data.");
    }
    {
        // Without a data chunk the missing ds64 is not what gets reported: it is asked for only
        // when there are samples to size.
        FileBytes none;
        none.id("RF64").le32(0xFFFFFFFF).id("WAVE").add(riffChunk("fmt ", pcmFormat(2, 44100, 16)));
        CWaveFile f;
        MemoryFile mem(none);
        EXPECT_EQ(mem.open(f), "File lacks recognized PCM sound data.");
    }
}

TEST(CWaveFileOpen, AiffLayouts)
{
    FileBytes samples;
    // The two ends of the 16-bit range and the smallest step. A swapped byte order would change
    // each of the three values.
    samples.be16(0x7FFF).be16(0x8000).be16(1);
    {
        // An odd-sized chunk before COMM, and a last chunk claiming more than the FORM holds.
        FileBytes chunks;
        chunks.add(aiffChunk("MARK", FileBytes().text("abc"))).add(aiffChunk("COMM", aiffComm(1, 999, 16)));
        chunks.add(aiffChunk("SSND", ssnd(samples))).id("APPL").be32(5000).zeros(4);
        CWaveFile f;
        MemoryFile mem(aiffFile(chunks));
        ASSERT_EQ(mem.open(f), "");
        EXPECT_FALSE(f.isLittleEndian);
        EXPECT_EQ(f.sampleCount, 3);  // from the data, not from COMM
        const Channels ch = readAll(f);
        EXPECT_EQ(ch[0], (std::vector<double>{32767.0 / 32768, -1.0, 1.0 / 32768}));
    }
    {
        FileBytes offsetTooLarge;
        // The offset field says that the samples start 100 bytes into a block of only 6. That
        // leaves 6 - 100 = -94 bytes, or -47 frames of 2 bytes, the number in the message. Even
        // the initial move to frame 0 is refused then.
        offsetTooLarge.be32(100).be32(0).add(samples);
        FileBytes chunks;
        chunks.add(aiffChunk("COMM", aiffComm(1, 3, 16))).add(aiffChunk("SSND", offsetTooLarge));
        CWaveFile f;
        MemoryFile mem(aiffFile(chunks));
        EXPECT_EQ(mem.open(f), "Changing read position (0) beyond available sample data (-47) is not allowed.");
    }
}

// ---- Samples ---------------------------------------------------------------------------------------

TEST(CWaveFileSamples, DecodingPerFormat)
{
    struct Case {
        const char* what;
        FileBytes file;
        std::vector<double> first;  // channel 0
    };
    auto wave = [](const FileBytes& fmt, const FileBytes& data) { return riffFile(FileBytes().add(riffChunk("fmt ", fmt)).add(riffChunk("data", data))); };
    FileBytes fmt20 = pcmFormat(1, 44100, 24);
    // Byte 14 is the low byte of the bits field. Only the real depth drops to 20; the block align
    // still says 3 bytes. Samples are scaled by the full 24-bit range, so the stored 16 is
    // expected as 16 / 8388608.
    fmt20.v[14] = 20;
    const float f32 = -0.25f;
    const double f64 = 0.1;
    // The WAVE float cases copy the host's bytes as they lie, which presumes a little-endian host.
    // For the big-endian AIFC case the bit pattern is first moved into an integer, which can then
    // be written with its high byte first.
    FileBytes be32f;
    uint32_t fb;
    std::memcpy(&fb, &f32, 4);
    be32f.be32(fb);
    // Eight-bit WAVE samples are unsigned around 128, so 128 is silence, 0 is -1 and 255 is
    // 127/128. Eight-bit AIFF samples are signed, so 0x80 is -1 there. Integers are divided by the
    // magnitude of their most negative value, which is why -1 can be reached and +1 cannot.
    const Case cases[] = {
        {"24 LE", wave(pcmFormat(1, 44100, 24), FileBytes().u8(0xFF).u8(0xFF).u8(0x7F).u8(0).u8(0).u8(0x80)),
         {8388607.0 / 8388608, -1.0}},
        {"20 in 24", wave(fmt20, FileBytes().u8(0x10).u8(0).u8(0)), {16.0 / 8388608}},
        {"8 unsigned", wave(pcmFormat(1, 44100, 8), FileBytes().u8(128).u8(0).u8(255)), {0.0, -1.0, 127.0 / 128}},
        {"32 LE", wave(pcmFormat(1, 44100, 32), FileBytes().le32(0x80000000u).le32(1)), {-1.0, 1.0 / 2147483648.0}},
        {"float 32", wave(pcmFormat(1, 44100, 32, 3), FileBytes().raw(&f32, 4)), {-0.25}},
        {"float 64", wave(pcmFormat(1, 44100, 64, 3), FileBytes().raw(&f64, 8)), {0.1}},
        {"AIFF 8 signed", aiffFile(FileBytes().add(aiffChunk("COMM", aiffComm(1, 2, 8))).add(aiffChunk("SSND", ssnd(FileBytes().u8(0x80).u8(0x7F))))),
         {-1.0, 127.0 / 128}},
        {"AIFF 24 BE", aiffFile(FileBytes().add(aiffChunk("COMM", aiffComm(1, 1, 24))).add(aiffChunk("SSND", ssnd(FileBytes().u8(0x80).u8(0).u8(1))))),
         {-8388607.0 / 8388608}},
        {"AIFC sowt 16", aiffFile(FileBytes().add(aiffChunk("COMM", aiffComm(1, 1, 16, "sowt"))).add(aiffChunk("SSND", ssnd(FileBytes().le16(0x7FFF)))), "AIFC"),
         {32767.0 / 32768}},
        {"AIFC fl32", aiffFile(FileBytes().add(aiffChunk("COMM", aiffComm(1, 1, 32, "fl32"))).add(aiffChunk("SSND", ssnd(be32f))), "AIFC"),
         {-0.25}},
    };
    for (const Case& c : cases) {
        CWaveFile f;
        MemoryFile mem(c.file);
        ASSERT_EQ(mem.open(f), "") << c.what;
        // Exact comparison is meant: dividing by a power of two loses nothing in a double, and
        // 64-bit floats have to pass through unchanged. Comparing whole vectors checks the number
        // of frames as well.
        EXPECT_EQ(readAll(f)[0], c.first) << c.what;
    }
}

TEST(CWaveFileSamples, PositioningEndAndBlockBoundaries)
{
    // A block holds 16384 frames, so 40000 frames are two full blocks and 7232 more.
    const int frames = 40000;  // more than two block loads
    CWaveFile f;
    MemoryFile mem(simpleWave(frames));
    ASSERT_EQ(mem.open(f), "");
    ASSERT_EQ(f.sampleCount, frames);

    // One call larger than a block is served across block loads.
    std::vector<double> l(frames), r(frames);
    double* ptrs[] = {l.data(), r.data()};
    int32_t got = 0;
    ASSERT_EQ(takeMessage(f.readSamples(ptrs, 20000, got)), "");
    EXPECT_EQ(got, 20000);
    // Frames 16383 and 16384 lie on the two sides of the first block boundary, where a wrong carry
    // between loads would repeat or lose a frame.
    for (int i : {0, 16383, 16384, 19999}) {
        EXPECT_EQ(l[size_t(i)], double(int16_t(i)) / 32768);
        EXPECT_EQ(r[size_t(i)], double(int16_t(-i)) / 32768);
    }

    // Skipping starts where the last read ended: 20000 frames read and 100 skipped make frame
    // 20100 the next one.
    int32_t skipped = 0;
    ASSERT_EQ(takeMessage(f.skipSamples(100, skipped)), "");
    EXPECT_EQ(skipped, 100);
    ASSERT_EQ(takeMessage(f.readSamples(ptrs, 1, got)), "");
    EXPECT_EQ(l[0], double(int16_t(20100)) / 32768);

    // Near the end a request for 100 frames gives the 30 that are left. Only the call after that
    // reports the end, with a count of -1 and no error. At the end even a request for 0 frames
    // gives -1, while elsewhere it gives 0, as the last part of this test shows.
    ASSERT_EQ(takeMessage(f.setSamplePos(frames - 30)), "");
    ASSERT_EQ(takeMessage(f.readSamples(ptrs, 100, got)), "");
    EXPECT_EQ(got, 30);
    EXPECT_EQ(l[29], double(int16_t(frames - 1)) / 32768);
    ASSERT_EQ(takeMessage(f.readSamples(ptrs, 100, got)), "");
    EXPECT_EQ(got, -1);
    ASSERT_EQ(takeMessage(f.readSamples(ptrs, 0, got)), "");
    EXPECT_EQ(got, -1);
    ASSERT_EQ(takeMessage(f.skipSamples(5, skipped)), "");
    EXPECT_EQ(skipped, -1);

    // The position right behind the last frame is valid, so 40000 is accepted and 40001 is not.
    ASSERT_EQ(takeMessage(f.setSamplePos(frames)), "");
    // A marker value: a read that reports the end must leave the caller's buffer alone.
    l[0] = 42;
    ASSERT_EQ(takeMessage(f.readSamples(ptrs, 10, got)), "");
    EXPECT_EQ(got, -1);
    EXPECT_EQ(l[0], 42);
    EXPECT_EQ(takeMessage(f.setSamplePos(frames + 1)),
              "Changing read position (40001) beyond available sample data (40000) is not allowed.");
    EXPECT_EQ(takeMessage(f.setSamplePos(-1)), "Changing read position (-1) beyond available sample data (40000) is not allowed.");

    ASSERT_EQ(takeMessage(f.setSamplePos(1)), "");
    ASSERT_EQ(takeMessage(f.readSamples(ptrs, 0, got)), "");
    EXPECT_EQ(got, 0);
    ASSERT_EQ(takeMessage(f.readSamples(ptrs, 1, got)), "");
    EXPECT_EQ(r[0], -1.0 / 32768);
}

TEST(CWaveFileSamples, SkipAcrossMoreThanTwoGigabytes)
{
    // 256 channels of 64-bit floats: 2048 bytes a frame, so 2^21 frames pass 2^32 bytes.
    FileBytes fmt = pcmFormat(256, 48000, 64, 3);
    FileBytes head;
    head.id("RF64").le32(0xFFFFFFFF).id("WAVE");
    const int64_t frames = int64_t(1) << 21;
    const int64_t bytes = frames * 2048;
    FileBytes ds64;
    // The container size counts the data and 72 bytes around it: 4 for the form type, 36 for this
    // chunk, 24 for the format chunk and 8 for the data header. The 32-bit sizes hold 0xFFFFFFFF,
    // so the real ones are found only here.
    ds64.le64(uint64_t(bytes + 72)).le64(uint64_t(bytes)).le64(uint64_t(frames)).le32(0);
    head.add(riffChunk("ds64", ds64)).add(riffChunk("fmt ", fmt)).id("data").le32(0xFFFFFFFF);
    const int64_t dataStart = int64_t(head.size());
    SparseStream stream(head.v, dataStart + bytes);
    CWaveFile f;
    ASSERT_EQ(takeMessage(f.openFile(stream)), "");
    EXPECT_EQ(f.sampleCount, frames);
    int32_t skipped = 0;
    // The frame count fits in int32_t, but 2097151 * 2048 = 4294965248 bytes do not. The product
    // has to be formed in 64 bits, or the stream would end up somewhere else than just before the
    // last frame.
    ASSERT_EQ(takeMessage(f.skipSamples(int32_t(frames - 1), skipped)), "");
    EXPECT_EQ(skipped, frames - 1);
    int64_t pos = 0;
    ASSERT_EQ(takeMessage(stream.getPosition(pos)), "");
    EXPECT_EQ(pos, dataStart + (frames - 1) * 2048);
}

TEST(CWaveFileUntrusted, BroadcastHistoryOfFourGigabytesIsNotTakenAsShort)
{
    // A Wave64 "bext" whose history is 2^32 + 10 bytes: its low 32 bits alone would pass as
    // a 10-byte history.
    const uint64_t body = 602 + (uint64_t(1) << 32) + 10;
    FileBytes head = w64Chunk(CWaveFile::kGuidFmt64, pcmFormat(1, 44100, 16));
    // A Wave64 chunk size includes its own header of 24 bytes, a 16-byte GUID and an 8-byte size,
    // unlike a RIFF chunk size, which counts the body alone.
    head.guid(CWaveFile::kGuidBext64).le64(body + 24);
    const int64_t size = int64_t(head.size() + 40 + body + 6);  // up to the next 8-byte boundary
    FileBytes file;
    file.guid(CWaveFile::kGuidRiff64).le64(uint64_t(size)).guid(CWaveFile::kGuidWave64).add(head);
    SparseStream stream(file.v, size);
    CWaveFile f;
    EXPECT_EQ(takeMessage(f.openFile(stream)), "Invalid or unsupported textual string detected (l=4294967306).");
}

// ---- Metadata --------------------------------------------------------------------------------------

namespace {

// One 24-byte record. The two trailing offsets are in bytes, and the reader is expected to turn
// them into frames.
FileBytes cuePoint(uint32_t id, uint32_t position, const char* chunk = "data", uint32_t blockStart = 0, uint32_t offset = 0)
{
    FileBytes b;
    b.le32(id).le32(position).id(chunk).le32(0).le32(blockStart).le32(offset);
    return b;
}

FileBytes cueChunk(const std::vector<FileBytes>& points)
{
    FileBytes body;
    body.le32(uint32_t(points.size()));
    for (const FileBytes& p : points) body.add(p);
    return riffChunk("cue ", body);
}

FileBytes listChunk(const char* type, const FileBytes& subs) { return riffChunk("LIST", FileBytes().id(type).add(subs)); }

// No terminator is added: a test that wants one puts it into the text, because both the body size
// and the end of the text matter to the reader.
FileBytes labl(uint32_t id, const std::string& text)
{
    FileBytes body;
    body.le32(id).text(text);
    return riffChunk("labl", body);
}

// The metadata stands between format and data, so the block align of 4 is already known when cue
// offsets are converted.
FileBytes waveWith(const FileBytes& meta)
{
    FileBytes chunks;
    chunks.add(riffChunk("fmt ", pcmFormat(2, 44100, 16))).add(meta).add(riffChunk("data", stereo16Data(100)));
    return riffFile(chunks);
}

}  // namespace

TEST(CWaveFileMeta, CuePointsLabelsAndRegions)
{
    FileBytes ltxt;
    // Only a text record with the purpose "rgn " gives its cue point a length, so point 2 becomes
    // a region of 500 frames. The "note" record for point 1 has the same layout, and its 77 must
    // not be taken.
    ltxt.le32(2).le32(500).id("rgn ").zeros(8).text("t");
    FileBytes ltxtOther;
    ltxtOther.le32(1).le32(77).id("note").zeros(8).text("t");
    FileBytes adtl;
    // The text ends at its first zero, so the "xx" behind it is dropped. The second label shows
    // the smallest body that counts, 6 bytes with one character and its terminator.
    adtl.add(labl(1, std::string("intro\0xx", 8))).add(labl(2, std::string("A\0", 2))).add(labl(3, "B"));
    adtl.add(riffChunk("ltxt", ltxt)).add(riffChunk("ltxt", ltxtOther)).add(labl(9, "nobody"));
    adtl.add(riffChunk("note", FileBytes().le32(1).text("ignored")));
    FileBytes meta;
    // This list comes before any cue point exists, so there is nothing to attach its label to;
    // point 1 must still end up with the later "intro".
    meta.add(listChunk("adtl", labl(1, "too early")));
    meta.add(cueChunk({cuePoint(1, 10, "data", 8, 4), cuePoint(2, 20), cuePoint(3, 30), cuePoint(4, 40, "slnt"), cuePoint(2, 50)}));
    meta.add(listChunk("adtl", adtl));
    CWaveFile f;
    MemoryFile mem(waveWith(meta));
    ASSERT_EQ(mem.open(f), "");
    ASSERT_EQ(f.cuePoints.count(), 4);  // the "slnt" point is dropped
    EXPECT_EQ(utf8(f.cuePoint(0)->label), "intro");
    EXPECT_EQ(f.cuePoint(0)->blockStart, 2);    // 8 bytes / block align 4
    EXPECT_EQ(f.cuePoint(0)->sampleOffset, 1);  // 4 bytes
    EXPECT_EQ(f.cuePoint(0)->length, 0);
    EXPECT_EQ(utf8(f.cuePoint(1)->label), "A");
    EXPECT_EQ(f.cuePoint(1)->length, 500);
    EXPECT_EQ(utf8(f.cuePoint(2)->label), "");  // a 5-byte labl is ignored
    EXPECT_EQ(f.cuePoint(3)->id, 2u);           // same id: only the first gets label and length
    EXPECT_EQ(f.cuePoint(3)->position, 50);
    EXPECT_EQ(utf8(f.cuePoint(3)->label), "");
    EXPECT_EQ(f.cuePoint(3)->length, 0);

    // Opening again without closing appends the second file's points.
    MemoryFile again(waveWith(cueChunk({cuePoint(5, 1)})));
    // The 4 points kept from the first file and 1 from the second make 5. A caller that wants only
    // the new file's markers has to close the object first.
    ASSERT_EQ(again.open(f), "");
    EXPECT_EQ(f.cuePoints.count(), 5);
}

TEST(CWaveFileMeta, InfoTexts)
{
    FileBytes subs;
    // INAM, ICMT and ISFT have members of their own, and other ids go into the map under their id.
    // Ids are case-sensitive, so "inam" is just another map entry. Zeros at the end are cut off,
    // and of two ISFT texts the later one wins.
    subs.add(riffChunk("INAM", FileBytes().text(std::string("abc\0\0", 5))));
    subs.add(riffChunk("ICMT", FileBytes().text("odd")));
    subs.add(riffChunk("IART", FileBytes().text("artist")));
    subs.add(riffChunk("inam", FileBytes().text("lower")));
    subs.add(riffChunk("ISFT", FileBytes().text("first"))).add(riffChunk("ISFT", FileBytes().text("second")));
    CWaveFile f;
    // The list of unknown type follows the INFO list as a chunk of its own and has to be skipped
    // whole, so that the data chunk behind it is still found.
    MemoryFile mem(waveWith(listChunk("INFO", subs).add(listChunk("XYZW", FileBytes().zeros(20)))));
    ASSERT_EQ(mem.open(f), "");
    EXPECT_EQ(utf8(f.name), "abc");
    EXPECT_EQ(utf8(f.comment), "odd");
    EXPECT_EQ(utf8(f.software), "second");
    ASSERT_EQ(f.infoStrings.count(), 2);
    EXPECT_EQ(utf8(f.infoStrings.find("IART")->value), "artist");
    EXPECT_EQ(utf8(f.infoStrings.find("inam")->value), "lower");

    // The two sizes lie on either side of the limit: 131072 bytes are still accepted, and one more
    // is refused with an error instead of being shortened.
    for (size_t n : {size_t(131072), size_t(131073)}) {
        CWaveFile g;
        MemoryFile big(waveWith(listChunk("INFO", riffChunk("ICMT", FileBytes().zeros(n)))));
        EXPECT_EQ(big.open(g), n == 131072 ? "" : "Invalid or unsupported textual string detected (l=131073).");
    }
}

TEST(CWaveFileMeta, SamplerChunk)
{
    // The first two arguments are the counts that the header claims, the last two the bytes that
    // are really written. Keeping them apart allows a chunk that promises more than it holds.
    auto smpl = [](uint32_t loops, uint32_t dataLength, size_t loopBytes, size_t dataBytes) {
        FileBytes b;
        b.le32(1).le32(2).le32(22676).le32(60).le32(0x80000000u).le32(0).le32(0).le32(loops).le32(dataLength);
        for (size_t i = 0; i < loopBytes / 24; ++i) b.le32(uint32_t(i)).le32(0).le32(100).le32(200).le32(0).le32(3);
        b.zeros(loopBytes % 24);
        for (size_t i = 0; i < dataBytes; ++i) b.u8(uint32_t(i));
        return riffChunk("smpl", b);
    };
    {
        CWaveFile f;
        MemoryFile mem(waveWith(smpl(2, 3, 48, 3)));
        ASSERT_EQ(mem.open(f), "");
        ASSERT_NE(f.sampler, nullptr);
        EXPECT_EQ(f.sampler->unityNote, 60u);
        EXPECT_EQ(f.sampler->pitchFraction, 0x80000000u);
        ASSERT_EQ(f.sampler->loops.count(), 2);
        EXPECT_EQ(f.sampler->loops[1].cuePointId, 1u);
        EXPECT_EQ(f.sampler->loops[1].end, 200u);
        EXPECT_EQ(f.sampler->loops[1].playCount, 3u);
        EXPECT_EQ(f.sampler->samplerData.length(), 3);
        EXPECT_EQ(f.sampler->samplerData.data()[2], 2);
    }
    struct Case {
        uint32_t loops, data;
        size_t loopBytes, dataBytes;
        std::string message;
    };
    // The limits are judged from the counts alone: 8193 loops are refused by number although no
    // loop bytes follow. 0x80000000 would be negative as a signed count and must not slip under
    // the limit. Three loops are an allowed number but need 3 * 24 = 72 bytes, and 48 are there.
    const Case cases[] = {
        {8192, 0, 8192 * 24, 0, ""},
        {8193, 0, 0, 0, "Invalid or unsupported number of sample loops detected (c=8193)."},
        {0x80000000u, 0, 0, 0, "Invalid or unsupported number of sample loops detected (c=2147483648)."},
        {0, 1048577, 0, 0, "Invalid or unsupported sampler data detected (l=1048577)."},
        {3, 0, 48, 0, "Data composition error (left 48, required 72)."},
    };
    for (const Case& c : cases) {
        CWaveFile f;
        MemoryFile mem(waveWith(smpl(c.loops, c.data, c.loopBytes, c.dataBytes)));
        EXPECT_EQ(mem.open(f), c.message) << c.loops;
    }
}

TEST(CWaveFileMeta, BroadcastExtension)
{
    // The text fields have fixed widths and are filled up with zeros: 256 for the description, 32
    // each for originator and reference, 10 for the date and 8 for the time. The history has no
    // width of its own and takes whatever the chunk holds after 602 bytes.
    auto bext = [](const std::string& description, const std::string& history) {
        FileBytes b;
        b.text(description).zeros(256 - description.size()).text("orig").zeros(28).text("ref").zeros(29);
        b.text("2026-12-12").text("08:57:23").le32(0x89ABCDEF).le32(1).le16(2);
        for (int i = 0; i < 64; ++i) b.u8(uint32_t(i));
        b.zeros(190).text(history);
        return riffChunk("bext", b);
    };
    {
        CWaveFile f;
        // A description that fills its field has no terminator. Its length must come out as 256,
        // without running on into the originator.
        MemoryFile mem(waveWith(bext(std::string(256, 'd'), "A=PCM,F=44100\r\n")));
        ASSERT_EQ(mem.open(f), "");
        ASSERT_NE(f.broadcastExt, nullptr);
        const CWaveFile::CBroadcastExt& b = *f.broadcastExt;
        EXPECT_EQ(b.description.length(), 256);
        EXPECT_EQ(utf8(b.originator), "orig");
        EXPECT_EQ(utf8(b.originatorReference), "ref");
        EXPECT_EQ(utf8(b.originationDate), "2026-12-12");
        EXPECT_EQ(utf8(b.originationTime), "08:57:23");
        // The time is stored as two 32-bit halves, the low one first: 1 * 2^32 + 0x89ABCDEF. The
        // low half has its top bit set, so extending it as a signed number would spoil the high
        // half.
        EXPECT_EQ(b.timeReference, 0x189ABCDEFll);
        EXPECT_EQ(b.version, 2);
        EXPECT_EQ(b.umid[63], 63);
        EXPECT_EQ(utf8(b.codingHistory), "A=PCM,F=44100\r\n");
    }
    {
        CWaveFile f;
        MemoryFile mem(waveWith(bext("short", "")));
        ASSERT_EQ(mem.open(f), "");
        EXPECT_EQ(utf8(f.broadcastExt->description), "short");
        EXPECT_TRUE(f.broadcastExt->codingHistory.isEmpty());
    }
    {
        CWaveFile f;
        MemoryFile mem(waveWith(bext("x", std::string(131073, 'h'))));
        EXPECT_EQ(mem.open(f), "Invalid or unsupported textual string detected (l=131073).");
    }
}

TEST(CWaveFileMeta, Wave64SummaryAndMarkers)
{
    auto utf16 = [](const std::vector<uint16_t>& units) {
        FileBytes b;
        for (uint16_t u : units) b.le16(u);
        return b;
    };
    FileBytes summary;
    // Both units fit in 8 bits, so the text is expected in narrow form. The second text contains
    // 0x20AC and has to stay wide; it also ends at its zero unit, which leaves 4 of the 6 units.
    const FileBytes t1 = utf16({0x41, 0xE9});
    const FileBytes t2 = utf16({0x41, 0xE9, 0x20AC, 0xFF21, 0, 0x42});
    summary.le32(3).id("INAM").le32(uint32_t(t1.size())).add(t1).id("ICMT").le32(uint32_t(t2.size())).add(t2);
    summary.id("IART").le32(3).u8('X').u8(0).u8('Y');  // odd count: the last byte is ignored
    FileBytes markers;
    const FileBytes name = utf16({'M', '1'});
    markers.le32(2);
    // A marker is an id, 4 unused bytes, a 64-bit position and length, the name's size in bytes, 4
    // more unused bytes and the name. A negative length is taken as 0, which makes the marker a
    // plain point.
    markers.le32(7).le32(0).le64(1000).le64(uint64_t(-5)).le32(uint32_t(name.size())).le32(0).add(name);
    markers.le32(8).le32(0).le64(2000).le64(300).le32(0).le32(0);
    FileBytes chunks = w64Chunk(CWaveFile::kGuidFmt64, pcmFormat(1, 44100, 16));
    chunks.add(w64Chunk(CWaveFile::kGuidSummaryList64, summary)).add(w64Chunk(CWaveFile::kGuidMarker64, markers));
    chunks.add(w64Chunk(CWaveFile::kGuidData64, FileBytes().zeros(8)));
    CWaveFile f;
    MemoryFile mem(w64File(chunks));
    ASSERT_EQ(mem.open(f), "");
    EXPECT_FALSE(f.name.isWide());
    EXPECT_EQ(utf8(f.name), "A\xC3\xA9");
    EXPECT_TRUE(f.comment.isWide());
    ASSERT_EQ(f.comment.length(), 4);
    EXPECT_EQ(f.comment.charAt(2), 0x20ACu);
    EXPECT_EQ(f.comment.charAt(3), 0xFF21u);
    EXPECT_EQ(utf8(f.infoStrings.find("IART")->value), "X");
    ASSERT_EQ(f.cuePoints.count(), 2);
    EXPECT_EQ(f.cuePoint(0)->id, 7u);
    EXPECT_EQ(f.cuePoint(0)->position, 1000);
    EXPECT_EQ(f.cuePoint(0)->length, 0);  // -5
    EXPECT_EQ(utf8(f.cuePoint(0)->label), "M1");
    EXPECT_EQ(f.cuePoint(1)->length, 300);
    // The marker record in the file names no chunk, so the reader is expected to fill in "data"
    // itself.
    EXPECT_EQ(f.cuePoint(1)->chunkId, qelFourCC("data"));
}

// ---- Sizes a file may lie about --------------------------------------------------------------------

TEST(CWaveFileUntrusted, LyingSizesFailWithoutHangingOrAllocating)
{
    struct Case {
        const char* what;
        FileBytes file;
        std::string message;
    };
    // A Wave64 chunk whose size (0) does not even cover its header used to walk backwards.
    FileBytes w64Zero = w64Chunk(CWaveFile::kGuidFmt64, pcmFormat(1, 44100, 16));
    w64Zero.guid(CWaveFile::CGUID{1, 2, 3, {}}).le64(0).zeros(64);
    FileBytes w64Huge = w64Chunk(CWaveFile::kGuidFmt64, pcmFormat(1, 44100, 16));
    // The size is 2^64 - 16, which would be -16 in a signed 64-bit number. It has to be refused as
    // the huge value it is, and the message prints it unsigned.
    w64Huge.guid(CWaveFile::kGuidData64).le64(0xFFFFFFFFFFFFFFF0ull);
    FileBytes hugeW64Container;
    hugeW64Container.guid(CWaveFile::kGuidRiff64).le64(0x8000000000000000ull).guid(CWaveFile::kGuidWave64);
    FileBytes ds64Huge;
    // The largest int64_t value: adding even the 8 bytes of the RIFF header to it would overflow,
    // so it must be compared with what is there before it is used in a sum.
    ds64Huge.le64(0x7FFFFFFFFFFFFFFFull).le64(8).le64(2).le32(0);
    FileBytes rfHuge;
    rfHuge.id("RF64").le32(0xFFFFFFFF).id("WAVE").add(riffChunk("ds64", ds64Huge));
    // Two ds64 chunks: the second replaces the container size instead of adding to it, so
    // the oversized chunk after them is caught (before the data: after it, it would be left out).
    FileBytes ds64a;
    // The container ends at 8 + 200 = 208. The body of the junk chunk starts at 12 + 36 + 36 + 24
    // + 8 = 116, which leaves the 92 bytes named in the message. Had the second size been added to
    // the first, that number would be larger.
    ds64a.le64(200).le64(8).le64(2).le32(0);
    FileBytes rfTwice;
    rfTwice.id("RF64").le32(0xFFFFFFFF).id("WAVE").add(riffChunk("ds64", ds64a)).add(riffChunk("ds64", ds64a));
    rfTwice.add(riffChunk("fmt ", pcmFormat(2, 44100, 16))).id("junk").le32(1000);
    rfTwice.id("data").le32(8).add(stereo16Data(2));
    FileBytes cueMany;
    // The chunk holds nothing but its count, so the count has to be refused before any record is
    // read or any space is set aside for it.
    cueMany.le32(65537);
    FileBytes markersMany;
    markersMany.le32(0xFFFFFFFF);
    FileBytes w64Markers = w64Chunk(CWaveFile::kGuidFmt64, pcmFormat(1, 44100, 16));
    w64Markers.add(w64Chunk(CWaveFile::kGuidMarker64, markersMany));
    FileBytes labelLong;
    // The 4-byte cue id is not part of the text, so the length reported is 131073. The case also
    // supplies cue point 1, so that the label has a point to belong to.
    labelLong.le32(1).zeros(131073);
    FileBytes summaryLong;
    summaryLong.le32(1).id("INAM").le32(0xFFFFFFF0u);
    FileBytes w64Summary = w64Chunk(CWaveFile::kGuidFmt64, pcmFormat(1, 44100, 16));
    w64Summary.add(w64Chunk(CWaveFile::kGuidSummaryList64, summaryLong));
    FileBytes zeroRate = pcmFormat(1, 0, 16);

    const Case cases[] = {
        {"Wave64 chunk size 0", w64File(w64Zero), "Data composition error (left 64, required 0)."},
        {"Wave64 chunk size near 2^64", w64File(w64Huge), "Data composition error (left 0, required 18446744073709551600)."},
        {"Wave64 container size 2^63", hugeW64Container, "Data composition error (left 0, required 9223372036854775808)."},
        {"ds64 size 2^63-1", rfHuge, "Data composition error (left 12, required 9223372036854775807)."},
        {"two ds64 chunks", rfTwice, "Data composition error (left 92, required 1000)."},
        {"65537 cue points", waveWith(riffChunk("cue ", cueMany)), "Invalid or unsupported number of cue points detected (c=65537)."},
        {"2^32-1 markers", w64File(w64Markers), "Invalid or unsupported number of cue points detected (c=4294967295)."},
        {"long label", waveWith(FileBytes().add(cueChunk({cuePoint(1, 0)})).add(listChunk("adtl", riffChunk("labl", labelLong)))),
         "Invalid or unsupported textual string detected (l=131073)."},
        {"long UTF-16 text", w64File(w64Summary), "Invalid or unsupported textual string detected (l=4294967280)."},
        {"rate 0", riffFile(FileBytes().add(riffChunk("fmt ", zeroRate)).add(riffChunk("data", FileBytes().zeros(4)))),
         "Unsupported sample rate '0'."},
    };
    for (const Case& c : cases) {
        CWaveFile f;
        MemoryFile mem(c.file);
        EXPECT_EQ(mem.open(f), c.message) << c.what;
    }
}

TEST(CWaveFileUntrusted, TooManyInfoTextsAndLongAiffTexts)
{
    FileBytes subs;
    // Each subchunk is an empty text under an id of its own, because a repeated id would only
    // reuse its entry in the map. Two more than the limit are written, and the message names
    // 65537, so reading stops at the first one too many.
    for (uint32_t i = 0; i < uint32_t(CWaveFile::kMaxInfoStrings) + 2; ++i) subs.le32(0x10000 + i).le32(0);
    CWaveFile f;
    MemoryFile mem(waveWith(listChunk("INFO", subs)));
    EXPECT_EQ(mem.open(f), "Invalid or unsupported number of textual strings detected (c=65537).");

    // An AIFF text has no limit of its own: it is kept up to the common limit and the
    // rest skipped, so a long annotation does not cost the audio.
    std::string anno(200000, 'a');
    FileBytes chunks;
    chunks.add(aiffChunk("COMM", aiffComm(1, 1, 16))).add(aiffChunk("ANNO", FileBytes().text(anno)));
    // The title stands behind the long annotation, so it is found only if the skipped rest of that
    // text was counted correctly.
    chunks.add(aiffChunk("NAME", FileBytes().text("title"))).add(aiffChunk("SSND", ssnd(FileBytes().be16(1))));
    CWaveFile g;
    MemoryFile aiff(aiffFile(chunks));
    ASSERT_EQ(aiff.open(g), "");
    EXPECT_EQ(g.comment.length(), 131072);
    EXPECT_EQ(utf8(g.name), "title");
    EXPECT_EQ(g.sampleCount, 1);
}

// A file that ends before its data does opens with every whole frame that is there, in one
// block or across several, and says by how much it was cut.
TEST(CWaveFileOpen, CutShortReadsEveryWholeFrameThere)
{
    struct Case {
        int frames;       // declared
        size_t cutBytes;  // taken off the end
        int64_t there;
    };
    // Taking off 100 bytes removes exactly 25 frames of 4 bytes. Taking off 4002 removes 1000 and
    // a half, and the broken frame does not count, which leaves 18999. Of the last file a single
    // data byte remains, so it opens with no frame at all.
    const Case cases[] = {{1000, 100, 975}, {20000, 4002, 18999}, {20000, 79999, 0}};
    for (const Case& c : cases) {
        FileBytes file = simpleWave(c.frames);
        // Only the end is cut; the sizes in the header still describe the whole file, and that is
        // where declaredSampleCount gets its number.
        file.v.resize(file.size() - c.cutBytes);
        CWaveFile f;
        MemoryFile mem(file);
        ASSERT_EQ(mem.open(f), "") << c.frames;
        EXPECT_EQ(f.sampleCount, c.there);
        EXPECT_EQ(f.declaredSampleCount, c.frames);
        EXPECT_TRUE(f.isTruncated());
        EXPECT_EQ(takeMessage(f.makeOpenWarning()),
                  "The sample data ends after " + std::to_string(c.there) + " of the " + std::to_string(c.frames) +
                      " frames the header declares: the file is cut short.");
        std::string error;
        // Reading 512 frames at a time makes the 18999 frames cross a block boundary, so the short
        // last block is covered too.
        const Channels ch = readAll(f, &error, 512);
        EXPECT_EQ(error, "");
        ASSERT_EQ(ch[0].size(), size_t(c.there));
        for (int64_t i = 0; i < c.there; ++i) ASSERT_EQ(ch[1][size_t(i)], double(int16_t(-i)) / 32768) << i;
    }
    CWaveFile whole;
    MemoryFile mem(simpleWave(10));
    ASSERT_EQ(mem.open(whole), "");
    EXPECT_FALSE(whole.isTruncated());
    EXPECT_EQ(whole.makeOpenWarning(), nullptr);
}

// A recorder that stopped before it wrote its sizes leaves a "data" chunk that claims more
// than the file holds: what is there is read, as of a file cut short, also where the RIFF size
// ends first (the data runs to the file's end). A stream that cannot tell its size has only the
// container to go by.
TEST(CWaveFileOpen, ADataChunkLongerThanTheFileIsCutShort)
{
    struct Case {
        const char* what;
        FileBytes file;
        bool sized;
        int64_t there;
        int64_t declared;
        std::string alsoSaid;
    };
    FileBytes riff;
    riff.add(riffChunk("fmt ", pcmFormat(2, 44100, 16))).id("data").le32(4 * 1000).add(stereo16Data(200));
    // The RIFF size says less than the file holds.
    FileBytes shortRiff = riffFile(riff);
    // These are frames 200 to 249 of the same ramp, added after the RIFF size was fixed at 4 + 24
    // + 8 + 800 = 836. A reader that goes on to the file's end sees the values continue without a
    // break.
    shortRiff.raw(stereo16Data(250).v.data() + 800, 200);
    FileBytes odd = riffFile(FileBytes().add(riffChunk("fmt ", pcmFormat(1, 44100, 8))).id("data").le32(1001).zeros(77));
    FileBytes w64 = w64Chunk(CWaveFile::kGuidFmt64, pcmFormat(2, 44100, 16));
    w64.guid(CWaveFile::kGuidData64).le64(24 + 4 * 1000).add(stereo16Data(120));
    const Case cases[] = {
        {"RIFF", riffFile(riff), true, 200, 1000, ""},
        {"RIFF that ends before the file", shortRiff, true, 250, 1000,
         " The RIFF size of 836 bytes ends before the chunks it holds: they are read as far as the file holds them."},
        {"RIFF that ends before an unsized stream", shortRiff, false, 200, 1000, ""},
        {"odd size", odd, true, 77, 1001, ""},
        {"Wave64", w64File(w64), true, 120, 1000, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CWaveFile f;
        SparseStream stream(c.file.v, int64_t(c.file.size()));
        // Without a known stream size the reader cannot tell that more bytes follow the container.
        // The same file then gives 200 frames instead of 250, and the warning about the RIFF size
        // is left out.
        stream.sized = c.sized;
        ASSERT_EQ(takeMessage(f.openFile(stream)), "");
        EXPECT_EQ(f.sampleCount, c.there);
        EXPECT_EQ(f.declaredSampleCount, c.declared);
        EXPECT_EQ(takeMessage(f.makeOpenWarning()), "The sample data ends after " + std::to_string(c.there) + " of the " +
                                                          std::to_string(c.declared) +
                                                          " frames the header declares: the file is cut short." + c.alsoSaid);
        const Channels ch = readAll(f);
        ASSERT_EQ(ch[0].size(), size_t(c.there));
        // The mono case holds zeros instead of the ramp, so only stereo files can be checked by
        // their last value.
        if (f.channelCount == 2) {
            EXPECT_EQ(ch[1].back(), double(int16_t(-(c.there - 1))) / 32768);
        }
    }
}

// Streaming writers leave 0xFFFFFFFF in the RIFF and "data" sizes: both run to the end of
// the file, where a part of a frame is left out.
TEST(CWaveFileOpen, SizesOfAStreamRunToTheEndOfTheFile)
{
    FileBytes list;
    list.id("INFO").add(riffChunk("ISFT", FileBytes().text("streamer")));
    FileBytes head;
    head.id("RIFF").le32(0xFFFFFFFF).id("WAVE").add(riffChunk("fmt ", pcmFormat(2, 44100, 16)));
    // The list has to stand before the data: a data chunk that runs to the end of the file leaves
    // no room for a chunk behind it.
    head.add(riffChunk("LIST", list));
    for (bool dataStreamed : {true, false}) {
        FileBytes file = head;
        // In the second round only the RIFF size is open, and the data chunk states its true 20
        // bytes. Both rounds must give the same 5 frames.
        file.id("data").le32(dataStreamed ? 0xFFFFFFFF : 20).add(stereo16Data(5));
        // Three bytes are less than one 4-byte frame. They are dropped without a warning, because
        // an open size declares no frame count that could be missed.
        if (dataStreamed) file.zeros(3);
        CWaveFile f;
        MemoryFile mem(file);
        ASSERT_EQ(mem.open(f), "") << dataStreamed;
        EXPECT_EQ(utf8(f.software), "streamer");
        EXPECT_EQ(f.sampleCount, 5);
        EXPECT_FALSE(f.isTruncated());
        const Channels ch = readAll(f);
        ASSERT_EQ(ch[0].size(), 5u);
        EXPECT_EQ(ch[0][4], 4.0 / 32768);
    }
}

// A file cut while it is read: the block being loaded delivers its whole frames, then the end.
TEST(CWaveFileUntrusted, FileCutWhileReadEndsWithItsLastWholeFrame)
{
    const std::string path = tempPath("cut-later.wav");
    // A real file is needed here, because it has to shrink on disk while the object still has it
    // open.
    writeFileBytes(path, simpleWave(40000).v);
    CWaveFile f;
    ASSERT_EQ(takeMessage(f.openFile(CString(path.c_str()))), "");
    std::string error;
    double left[1000], right[1000];
    double* ptrs[] = {left, right};
    int32_t got = 0;
    // This read loads the first block before the cut, so the frames up to 16384 come from memory
    // and the loss shows only when the second block is loaded.
    ASSERT_EQ(takeMessage(f.readSamples(ptrs, 1000, got)), "");
    ASSERT_EQ(got, 1000);
    // Cut inside the second block (16384 frames each), half-way through a frame.
    ASSERT_EQ(truncate(path.c_str(), 44 + 4 * 20000 + 2), 0);
    const Channels rest = readAll(f, &error, 1000);
    EXPECT_EQ(error, "");
    ASSERT_EQ(rest[0].size(), 19000u);
    EXPECT_EQ(rest[0].back(), 19999.0 / 32768);
    EXPECT_EQ(f.sampleCount, 20000);
    EXPECT_TRUE(f.isTruncated());
    std::remove(path.c_str());
}

TEST(CWaveFileUntrusted, FailuresNameTheFileAndUnopenedObjectRefuses)
{
    const std::string path = tempPath("truncated.wav");
    const std::string text = tempPath("notes.txt");
    writeFileBytes(text, FileBytes().text("This is not audio.").v);
    CWaveFile t;
    CError* te = t.openFile(CString(text.c_str()));
    ASSERT_NE(te, nullptr);
    // The text is copied into a string before the error is released. It must hold both the cause
    // and the outer line with the path, since the cause alone does not say which file failed.
    const std::string lines = utf8(CError::getText(te));
    CError::release(te);
    EXPECT_NE(lines.find("Unrecognized file type 'This'."), std::string::npos) << lines;
    EXPECT_NE(lines.find("Unable to read audio file '" + text + "'."), std::string::npos) << lines;
    std::remove(text.c_str());

    // A header that lies about a chunk gives the header's error and a line naming the file (a
    // data chunk that claims too much is a file cut short instead).
    FileBytes bad = simpleWave(10);
    // The format chunk's size is at bytes 16 to 19, low byte first, so a 1 in byte 18 adds 65536.
    bad.v[18] = 1;  // the format chunk claims 64 KB more than the RIFF holds
    writeFileBytes(path, bad.v);
    CWaveFile g;
    CError* e = g.openFile(CString(path.c_str()));
    ASSERT_NE(e, nullptr);
    const std::string all = utf8(CError::getText(e));
    CError::release(e);
    EXPECT_NE(all.find("Data composition error"), std::string::npos) << all;
    EXPECT_NE(all.find("Unable to read audio file '" + path + "'."), std::string::npos) << all;
    // A failed open must not keep the file open; the object is still alive here, so its destructor
    // cannot have closed it.
    EXPECT_FALSE(g.fileReader.isOpen());
    std::remove(path.c_str());

    // An object that never opened anything has no stream to read from. Both calls must say so in
    // an error, not through the -1 that stands for the end of the samples.
    CWaveFile none;
    double buffer[4];
    double* ptrs[] = {buffer};
    int32_t got = 0;
    EXPECT_EQ(takeMessage(none.readSamples(ptrs, 4, got)), "No audio file is open.");
    EXPECT_EQ(takeMessage(none.skipSamples(4, got)), "No audio file is open.");
}
