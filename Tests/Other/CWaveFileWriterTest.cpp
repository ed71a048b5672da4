// Writing side of the audio file component: the file layout byte by byte, conversion with
// dither, rounding and clipping, metadata chunks read back, RF64 promotion, and writes that
// fail part-way.
#include <gtest/gtest.h>

#include <dirent.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <map>

#include "WaveFileTestSupport.h"

using namespace qel;
using namespace qeltest;

namespace {

// The block align is derived here from the channel count and container width, so a test that needs
// an inconsistent one must overwrite it afterwards. A nonzero mask makes the writer choose the
// extensible header.
void setFormat(CWaveFile& f, int channels, double rate, int physical, int real, bool isFloat = false, uint64_t mask = 0)
{
    f.channelCount = channels;
    f.sampleRate = rate;
    f.physicalBits = physical;
    f.realBits = real;
    f.isFloat = isFloat;
    f.channelMask = mask;
    // Integer division: 2 channels of 24 bits give 6 bytes a frame, while one channel of 12 bits
    // gives 1, which is why the refusal cases supply their own value.
    f.blockAlign = channels * physical / 8;
}

// Writes the channels to path and returns the error text (empty on success).
std::string writeFile(CWaveFile& f, const std::string& path, const Channels& channels)
{
    // The order is fixed: create, write, finish. An error at any stage returns at once with the
    // file unfinished, and f is left in that state for the caller to inspect or destroy.
    std::string e = takeMessage(f.createFile(CString(path.c_str())));
    if (!e.empty()) return e;
    // The pointers refer to the caller's vectors without copying, so channels must outlive the
    // write call.
    std::vector<const double*> ptrs;
    for (const auto& c : channels) ptrs.push_back(c.data());
    // The first channel's length is taken as the frame count for the whole call, so the other
    // channels must be at least as long. An empty list writes zero frames.
    e = takeMessage(f.writeSamples(ptrs.data(), int32_t(channels.empty() ? 0 : channels[0].size())));
    if (!e.empty()) return e;
    return takeMessage(f.finishFile());
}

// Uses EXPECT because ASSERT cannot be used in a function that returns a value; after a failed
// open the read is still attempted. The file stays open in f, so callers can go on to check its
// fields.
Channels readBack(const std::string& path, CWaveFile& f)
{
    EXPECT_EQ(takeMessage(f.openFile(CString(path.c_str()))), "");
    return readAll(f);
}

// Directory order is unspecified, so callers compare either the count or a list of one name. A
// directory that cannot be opened gives the same empty list as an empty one.
std::vector<std::string> filesIn(const std::string& dir)
{
    std::vector<std::string> names;
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d))
            if (e->d_name[0] != '.') names.push_back(e->d_name);
        closedir(d);
    }
    return names;
}

std::string subDir(const std::string& name)
{
    const std::string dir = tempPath(name);
    // Leftovers of an earlier run are removed first, because the tests count the files here to
    // detect temporary ones. The quotes keep a path with spaces in one piece.
    EXPECT_EQ(std::system(("rm -rf '" + dir + "' && mkdir -p '" + dir + "'").c_str()), 0);
    return dir;
}

// A short mono file at path; its bytes, empty when it could not be written.
std::vector<uint8_t> writeGoodFile(const std::string& path)
{
    CWaveFile good;
    setFormat(good, 1, 44100, 16, 16);
    // 100 frames of 2 bytes after the 80-byte header make 280 bytes, well below the size limits
    // that the failure tests set later.
    if (!writeFile(good, path, {std::vector<double>(100, 0.5)}).empty()) return {};
    return readFileBytes(path);
}

// Files of this process may grow to `bytes`, as on a full disk: writes beyond fail with
// EFBIG instead of a signal. Returns the hard limit, up to which it may be raised again.
rlim_t limitFileSize(rlim_t bytes)
{
    // The default action of SIGXFSZ ends the process. Both this setting and the limit apply to the
    // whole process, so the callers run in a forked child and the other tests keep their normal
    // limits.
    signal(SIGXFSZ, SIG_IGN);
    rlimit limit{};
    getrlimit(RLIMIT_FSIZE, &limit);
    // Only the soft limit changes. An unprivileged process may raise it again up to the hard
    // limit, but could not undo a lowered hard limit.
    limit.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &limit);
    return limit.rlim_max;
}

}  // namespace

TEST(CWaveFileWriter, LayoutWithoutMetadata)
{
    const std::string dir = subDir("layout");
    const std::string path = dir + "/mono24.wav";
    CWaveFile f;
    setFormat(f, 1, 44100, 24, 24);
    ASSERT_EQ(writeFile(f, path, {{0.5, -0.5, 0.0}}), "");
    const std::vector<uint8_t> b = readFileBytes(path);
    ASSERT_EQ(b.size(), 90u);  // 80 header bytes, 9 sample bytes, one pad byte
    EXPECT_EQ(std::string(b.begin(), b.begin() + 4), "RIFF");
    // The RIFF size leaves out its own 8-byte header: 90 - 8 = 82. The pad byte is counted here,
    // though not in the data chunk's size of 9.
    EXPECT_EQ(getLE32(b, 4), 82u);
    EXPECT_EQ(std::string(b.begin() + 8, b.begin() + 16), "WAVEjunk");
    // The 28 zero bytes hold the place of a "ds64" chunk of the same size, so a file that grows
    // too large can be promoted without moving its samples.
    EXPECT_EQ(getLE32(b, 16), 28u);
    EXPECT_EQ(std::vector<uint8_t>(b.begin() + 20, b.begin() + 48), std::vector<uint8_t>(28, 0));
    // The byte rate is 44100 * 3 = 132300, which is 0x000204CC and so CC 04 02 00 on disk. The
    // block align of 3 and the 24 bits follow it.
    const std::vector<uint8_t> fmt = {'f', 'm', 't', ' ', 16, 0, 0, 0, 1, 0, 1, 0, 0x44, 0xAC, 0, 0,
                                      0xCC, 0x04, 0x02, 0, 3, 0, 24, 0, 'd', 'a', 't', 'a', 9, 0, 0, 0};
    EXPECT_EQ(std::vector<uint8_t>(b.begin() + 48, b.begin() + 80), fmt);
    EXPECT_EQ(b[89], 0);
    // The directory must hold just the finished file, so this also proves that no temporary file
    // is left after finishing.
    EXPECT_EQ(filesIn(dir), std::vector<std::string>{"mono24.wav"});

    CWaveFile r;
    const Channels ch = readBack(path, r);
    ASSERT_EQ(ch[0].size(), 3u);
    // The dither noise reaches up to one step either way and rounding adds up to half a step,
    // hence 1.5 steps of 1/2^23.
    EXPECT_NEAR(ch[0][0], 0.5, 1.5 / 8388608);
    EXPECT_NEAR(ch[0][1], -0.5, 1.5 / 8388608);

    // A speaker mask selects the extensible layout: samples at byte 104.
    CWaveFile g;
    // The format chunk grows from 16 to 40 bytes, which moves the samples from 80 to 104. One
    // frame of two 4-byte floats then ends the file at 112.
    setFormat(g, 2, 48000, 32, 32, true, 3);
    ASSERT_EQ(writeFile(g, path, {{0.25}, {-2.0}}), "");
    const std::vector<uint8_t> e = readFileBytes(path);
    ASSERT_EQ(e.size(), 112u);
    EXPECT_EQ(getLE32(e, 52), 40u);
    EXPECT_EQ(e[56] | e[57] << 8, 0xFFFE);
    // The extension has 22 bytes: valid bits (2), speaker mask (4) and the format GUID (16). Its
    // size field follows the 16 basic bytes that start at offset 56.
    EXPECT_EQ(e[72] | e[73] << 8, 22);
    EXPECT_EQ(e[74] | e[75] << 8, 32);
    EXPECT_EQ(getLE32(e, 76), 3u);
    const std::vector<uint8_t> floatGuid = {3, 0, 0, 0, 0, 0, 0x10, 0, 0x80, 0, 0, 0xAA, 0, 0x38, 0x9B, 0x71};
    EXPECT_EQ(std::vector<uint8_t>(e.begin() + 80, e.begin() + 96), floatGuid);
    EXPECT_EQ(std::string(e.begin() + 96, e.begin() + 100), "data");
    float v[2];
    // Copied out rather than read through a cast pointer, which would break the aliasing rules.
    // The first frame holds the left value and then the right one.
    std::memcpy(v, e.data() + 104, 8);
    EXPECT_EQ(v[0], 0.25f);
    EXPECT_EQ(v[1], -2.0f);  // floats are not clipped
}

TEST(CWaveFileWriter, DitherRoundingAndClipping)
{
    const std::string path = tempPath("dither.wav");
    const int n = 200000;
    {
        // Silence becomes -1, 0 or +1 with the triangular noise's odds 1/8, 3/4, 1/8; a
        // constant quarter step keeps its level on average.
        CWaveFile f;
        setFormat(f, 2, 44100, 16, 16);
        ASSERT_EQ(writeFile(f, path, {std::vector<double>(n, 0.0), std::vector<double>(n, 0.25 / 32768)}), "");
        CWaveFile r;
        const Channels ch = readBack(path, r);
        std::map<int, int> counts;
        double sum = 0;
        for (int i = 0; i < n; ++i) {
            // Multiplying by 32768 turns a sample back into its 16-bit step number, and lround
            // gives an exact integer key.
            counts[int(std::lround(ch[0][size_t(i)] * 32768))]++;
            sum += ch[1][size_t(i)] * 32768;
        }
        // Checked before the lookups below, because operator[] would insert a missing key. A stray
        // value such as 2 would make a fourth entry.
        ASSERT_EQ(counts.size(), 3u);
        // With 200000 samples the standard deviation of this share is about 0.001, so a tolerance
        // of 0.01 is some ten deviations wide and a random failure is practically impossible.
        EXPECT_NEAR(counts[0] / double(n), 0.75, 0.01);
        EXPECT_NEAR(counts[-1] / double(n), 0.125, 0.01);
        EXPECT_NEAR(counts[1] / double(n), 0.125, 0.01);
        // Plain rounding would turn a quarter step into 0 throughout. The noise makes some samples
        // round up, so the mean comes out at the input level.
        EXPECT_NEAR(sum / n, 0.25, 0.01);
    }
    {
        const double inf = std::numeric_limits<double>::infinity();
        CWaveFile f;
        setFormat(f, 1, 44100, 16, 16);
        // The first four must all give the top code: 1.0 is step 32768, and noise with rounding
        // can lower it to 32767 at the least, which is also the clipping limit.
        const std::vector<double> in = {1.0, 1.5, 1e300, inf, -inf, std::nan(""), -1.0};
        ASSERT_EQ(writeFile(f, path, {in}), "");
        CWaveFile r;
        const Channels ch = readBack(path, r);
        for (int i = 0; i < 4; ++i) EXPECT_EQ(ch[0][size_t(i)], 32767.0 / 32768) << i;
        EXPECT_EQ(ch[0][4], -1.0);
        // Not a number becomes exact zero, without even the one step of noise that silence can
        // receive.
        EXPECT_EQ(ch[0][5], 0.0);
        // Noise can move -32768 up to -32767, or down to where clipping brings it back, so two
        // results are valid.
        EXPECT_TRUE(ch[0][6] == -1.0 || ch[0][6] == -32767.0 / 32768);
    }
    {
        // 20 real bits in a 24-bit container: every value a multiple of 16.
        CWaveFile f;
        // The 20 bits occupy the upper part of the container and leave its lowest four bits zero.
        // The amplitude of 0.9 stays clear of clipping, which would break the error bound below.
        setFormat(f, 1, 44100, 24, 20);
        std::vector<double> in(1000);
        for (size_t i = 0; i < in.size(); ++i) in[i] = std::sin(double(i)) * 0.9;
        ASSERT_EQ(writeFile(f, path, {in}), "");
        CWaveFile r;
        const Channels ch = readBack(path, r);
        EXPECT_EQ(r.realBits, 20);
        EXPECT_EQ(r.physicalBits, 24);
        for (size_t i = 0; i < in.size(); ++i) {
            const double v = ch[0][i] * 8388608;
            EXPECT_EQ(std::fmod(v, 16.0), 0.0);
            // The noise is scaled to the real depth, not the container: 1.5 steps of 1/2^19.
            EXPECT_LE(std::fabs(ch[0][i] - in[i]), 1.5 / 524288);
        }
    }
    {
        CWaveFile f;
        setFormat(f, 1, 44100, 8, 8);
        ASSERT_EQ(writeFile(f, path, {std::vector<double>(64, 0.0)}), "");
        const std::vector<uint8_t> b = readFileBytes(path);
        // 8-bit samples are unsigned with silence at 128, and dither moves that by at most one.
        // The samples start after the 80 header bytes.
        for (size_t i = 80; i < 80 + 64; ++i) EXPECT_TRUE(b[i] >= 127 && b[i] <= 129) << int(b[i]);
    }
    {
        CWaveFile f;
        setFormat(f, 1, 44100, 64, 64, true);
        const std::vector<double> in = {0.1, -3.5, 1e-300};
        ASSERT_EQ(writeFile(f, path, {in}), "");
        CWaveFile r;
        // Compared exactly: 64-bit float output gets no dither, rounding or clipping, so even
        // 1e-300 and -3.5 come back unchanged.
        EXPECT_EQ(readBack(path, r)[0], in);
    }
    std::remove(path.c_str());
}

TEST(CWaveFileWriter, MetadataChunksReadBack)
{
    const std::string path = tempPath("meta.wav");
    CWaveFile f;
    setFormat(f, 2, 48000, 24, 24);
    f.name = "Name";
    f.comment = "abc";
    f.software = "VIRN";
    f.infoStrings.findOrInsert("IART")->value = "Artist";
    CString wide("wide");
    wide.appendCodePoint(0x20AC);
    f.infoStrings.findOrInsert("IGNR")->value = wide;  // 32-bit text: no INFO sub-chunk
    struct Cue {
        uint64_t id;
        int64_t position, length;
        const char* label;
    };
    // The four cues cover a plain marker, a region with a length, a negative position with an
    // empty label, and a position beyond the 1000 frames written below.
    for (const Cue& c : {Cue{1, 100, 0, "marker"}, Cue{2, 200, 50, "region"}, Cue{3, -5, 0, ""}, Cue{4, 999999, 0, "late"}}) {
        CWaveFile::CCuePoint* p = f.addCuePoint();
        p->id = c.id;
        p->position = c.position;
        p->chunkId = qelFourCC("data");
        p->length = c.length;
        p->label = c.label;
        // A frame has 6 bytes here, so an offset of 7 frames is stored as 42 bytes.
        p->sampleOffset = c.id == 1 ? 7 : 0;
    }
    f.sampler = new CWaveFile::CSampler;
    f.sampler->unityNote = 64;
    // The loop's end of 5000 lies beyond the 1000 frames of audio, and is expected back as 999,
    // the last frame.
    f.sampler->loops.append(CWaveFile::CSampleLoop{1, 0, 10, 5000, 0, 2});
    f.sampler->samplerData.assignBytes("xyz", 3);
    f.broadcastExt = new CWaveFile::CBroadcastExt;
    // The description field of the broadcast chunk has room for 256 characters, so the last 44 of
    // these are cut off.
    f.broadcastExt->description = CString(std::string(300, 'd').c_str());
    f.broadcastExt->originator = "Kestrum";
    // Needs more than 32 bits, so a reader or writer that dropped the upper half of the time
    // reference would be noticed.
    f.broadcastExt->timeReference = 0x123456789ll;
    f.broadcastExt->umid[0] = 0x42;
    ASSERT_EQ(writeFile(f, path, {std::vector<double>(1000, 0.1), std::vector<double>(1000, -0.1)}), "");
    // Writing also updates the caller's own record: the history line is built from the format and
    // the software name and stays in f afterwards.
    EXPECT_EQ(utf8(f.broadcastExt->codingHistory), "A=PCM,F=48000,W=24,M=stereo,T=VIRN\r\n");

    CWaveFile r;
    ASSERT_EQ(takeMessage(r.openFile(CString(path.c_str()))), "");
    EXPECT_EQ(r.sampleCount, 1000);
    EXPECT_EQ(utf8(r.name), "Name");
    EXPECT_EQ(utf8(r.comment), "abc");
    EXPECT_EQ(utf8(r.software), "VIRN");
    // Only "IART" is counted: the name, comment and software come back in their own fields, and
    // the wide "IGNR" string was not written.
    ASSERT_EQ(r.infoStrings.count(), 1);
    EXPECT_EQ(utf8(r.infoStrings.find("IART")->value), "Artist");
    ASSERT_EQ(r.cuePoints.count(), 4);
    EXPECT_EQ(r.cuePoint(0)->position, 100);
    EXPECT_EQ(r.cuePoint(0)->sampleOffset, 7);  // bytes on disk, frames again once opened
    EXPECT_EQ(utf8(r.cuePoint(0)->label), "marker");
    EXPECT_EQ(r.cuePoint(1)->length, 50);
    EXPECT_EQ(utf8(r.cuePoint(1)->label), "region");
    EXPECT_EQ(r.cuePoint(2)->position, 0);  // a negative position is written at 0
    EXPECT_EQ(utf8(r.cuePoint(2)->label), "");
    EXPECT_EQ(r.cuePoint(3)->position, 999);  // beyond the end: the last frame
    ASSERT_NE(r.sampler, nullptr);
    EXPECT_EQ(r.sampler->unityNote, 64u);
    ASSERT_EQ(r.sampler->loops.count(), 1);
    EXPECT_EQ(r.sampler->loops[0].end, 999u);
    EXPECT_EQ(r.sampler->loops[0].playCount, 2u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(r.sampler->samplerData.data()), 3), "xyz");
    ASSERT_NE(r.broadcastExt, nullptr);
    EXPECT_EQ(r.broadcastExt->description.length(), 256);
    EXPECT_EQ(utf8(r.broadcastExt->originator), "Kestrum");
    EXPECT_EQ(r.broadcastExt->timeReference, 0x123456789ll);
    EXPECT_EQ(r.broadcastExt->version, 1);
    EXPECT_EQ(r.broadcastExt->umid[0], 0x42);
    EXPECT_EQ(utf8(r.broadcastExt->codingHistory), "A=PCM,F=48000,W=24,M=stereo,T=VIRN\r\n");

    // Sub-chunk sizes: "ICMT" of 3 characters is 12 bytes, "INAM" of 4 is 14 with its pad
    // byte, an empty label 14.
    const std::vector<uint8_t> b = readFileBytes(path);
    // A string with an explicit range keeps the zero bytes, so one search works on both text and
    // binary parts of the file.
    const std::string all(b.begin(), b.end());
    const size_t inam = all.find("INAM");
    ASSERT_NE(inam, std::string::npos);
    // The size counts the terminating zero but not the pad byte: "Name" gives 5, and 8 + 5 + 1 =
    // 14 leads to the next sub-chunk.
    EXPECT_EQ(getLE32(b, inam + 4), 5u);
    EXPECT_EQ(all.substr(inam + 14, 4), "ICMT");
    EXPECT_EQ(getLE32(b, inam + 18), 4u);
    EXPECT_EQ(all.substr(inam + 26, 4), "ISFT");
    // The size 5 is the 4-byte cue id plus the terminating zero of the empty label. The length 14
    // is passed explicitly because the pattern contains zeros.
    const size_t empty = all.find(std::string("labl\x05\0\0\0\x03\0\0\0\0\0", 14));
    EXPECT_NE(empty, std::string::npos);
    const size_t ltxt = all.find("ltxt");
    ASSERT_NE(ltxt, std::string::npos);
    EXPECT_EQ(all.substr(ltxt, 12), std::string("ltxt\x14\0\0\0\x02\0\0\0", 12));
    EXPECT_EQ(all.find("ltxt", ltxt + 1), std::string::npos);  // one region, one ltxt

    // Without regions no "ltxt" is written; a second file from the same record gets a
    // second coding-history line, with the rate rounded half up.
    CWaveFile g;
    setFormat(g, 1, 44100.5, 16, 16);
    g.addCuePoint()->label = "m";
    g.broadcastExt = new CWaveFile::CBroadcastExt;
    ASSERT_EQ(writeFile(g, path, {{0.0}}), "");
    // The same object is used again without a reset, so its history grows with each file. No
    // software name is set, so the lines have no "T=" part.
    ASSERT_EQ(writeFile(g, path, {{0.0}}), "");
    EXPECT_EQ(utf8(g.broadcastExt->codingHistory), "A=PCM,F=44101,W=16,M=mono\r\nA=PCM,F=44101,W=16,M=mono\r\n");
    const std::vector<uint8_t> c = readFileBytes(path);
    EXPECT_EQ(std::string(c.begin(), c.end()).find("ltxt"), std::string::npos);
    std::remove(path.c_str());
}

TEST(CWaveFileWriter, PromotionToRF64)
{
    const std::string path = tempPath("rf64.wav");
    const int64_t saved = CWaveFile::maxRiffSize;
    // The limit is static and shared by every CWaveFile. Lowered to 1000 bytes, it is passed by
    // the 501 * 2 = 1002 sample bytes alone, without a huge file.
    CWaveFile::maxRiffSize = 1000;
    CWaveFile f;
    setFormat(f, 1, 44100, 16, 16);
    f.comment = "x";
    std::vector<double> in(501, 0.5);
    const std::string e = writeFile(f, path, {in});
    // Restored before the first assertion, because a failing ASSERT returns from the test and
    // would leave the low limit to the tests that follow.
    CWaveFile::maxRiffSize = saved;
    ASSERT_EQ(e, "");
    const std::vector<uint8_t> b = readFileBytes(path);
    const uint64_t fileSize = b.size();
    EXPECT_EQ(std::string(b.begin(), b.begin() + 4), "RF64");
    // The 32-bit size fields here and at offset 76 hold all ones, which tells a reader to take the
    // 64-bit values from "ds64".
    EXPECT_EQ(getLE32(b, 4), 0xFFFFFFFFu);
    EXPECT_EQ(std::string(b.begin() + 12, b.begin() + 16), "ds64");
    EXPECT_EQ(getLE32(b, 16), 28u);
    // The "ds64" body starts at 20 with three 64-bit values, low half first: RIFF size, data size
    // at 28 and frame count at 36. The zero at 44 is the count of further table entries.
    EXPECT_EQ(getLE32(b, 20), fileSize - 8);
    EXPECT_EQ(getLE32(b, 24), 0u);
    EXPECT_EQ(getLE32(b, 28), 1002u);  // data bytes, without the pad byte
    EXPECT_EQ(getLE32(b, 36), 501u);
    EXPECT_EQ(getLE32(b, 44), 0u);
    EXPECT_EQ(getLE32(b, 76), 0xFFFFFFFFu);

    CWaveFile r;
    const Channels ch = readBack(path, r);
    EXPECT_TRUE(r.isRF64);
    EXPECT_TRUE(r.usesDS64Sizes);
    EXPECT_EQ(ch[0].size(), 501u);
    EXPECT_EQ(utf8(r.comment), "x");
    std::remove(path.c_str());
}

TEST(CWaveFileWriter, RefusesBadFormatsAndCallsOutOfOrder)
{
    const std::string dir = subDir("refuse");
    struct Case {
        int channels, physical, real, align;
        bool isFloat;
        double rate;
        std::string message;
    };
    // Each case expects its own message, which shows that the intended check refused it. The
    // 12-bit case has an align of 2, so that it gets past the block-align check.
    const Case cases[] = {
        {0, 16, 16, 0, false, 44100, "Unsupported format for writing (channels 0, block align 0)."},
        {257, 8, 8, 257, false, 44100, "Unsupported format for writing (channels 257, block align 257)."},
        {2, 16, 16, 3, false, 44100, "Unsupported format for writing (channels 2, block align 3)."},
        {1, 12, 12, 2, false, 44100, "Unsupported physical bit depth '12'."},
        {1, 16, 16, 2, false, 0, "Unsupported sample rate '0'."},
        {1, 24, 24, 3, true, 44100, "Unsupported IEEE floating point bit depth '24'."},
    };
    for (const Case& c : cases) {
        CWaveFile f;
        setFormat(f, c.channels, c.rate, c.physical, c.real, c.isFloat);
        f.blockAlign = c.align;
        EXPECT_EQ(takeMessage(f.createFile(CString((dir + "/bad.wav").c_str()))), c.message);
    }
    // The format is checked before anything is created, so a refused call leaves not even a
    // temporary file.
    EXPECT_TRUE(filesIn(dir).empty());

    CWaveFile f;
    const double s = 0;
    const double* ptrs[] = {&s};
    EXPECT_EQ(takeMessage(f.writeSamples(ptrs, 1)), "No audio file is open for writing.");
    EXPECT_EQ(takeMessage(f.finishFile()), "No audio file is open for writing.");
    // Zero frames succeed even with no file open, unlike the one-frame call above.
    EXPECT_EQ(takeMessage(f.writeSamples(ptrs, 0)), "");
    setFormat(f, 1, 44100, 16, 16);
    EXPECT_NE(takeMessage(f.createFile("/nonexistent-folder/x.wav")), "");
    // A failed create must leave the writer closed, so that later samples are refused rather than
    // lost.
    EXPECT_EQ(takeMessage(f.writeSamples(ptrs, 1)), "No audio file is open for writing.");

    // Destroying a writer before it finished leaves nothing behind.
    {
        CWaveFile g;
        setFormat(g, 1, 44100, 16, 16);
        ASSERT_EQ(takeMessage(g.createFile(CString((dir + "/abandoned.wav").c_str()))), "");
        ASSERT_EQ(takeMessage(g.writeSamples(ptrs, 1)), "");
        // The one file is the temporary one, which exists from creation until the writer finishes
        // or is destroyed.
        EXPECT_EQ(filesIn(dir).size(), 1u);
    }
    EXPECT_TRUE(filesIn(dir).empty());
}

// A write that runs out of room (the file size limit stands in for a full disk) must leave
// the good file that the path held, and a later attempt writes the waiting block once.
TEST(CWaveFileWriter, FailedWriteKeepsGoodFileAndRetries)
{
    const std::string dir = subDir("failing");
    const std::string path = dir + "/take.wav";
    const std::vector<uint8_t> before = writeGoodFile(path);
    ASSERT_FALSE(before.empty());

    // The child keeps the lowered limit to itself. It leaves through _exit with a different code
    // for each step, so the parent's check of the status shows where it failed.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The test depends on one block not fitting: with 6-byte frames after 80 header bytes,
        // 40000 bytes hold 6653 frames at most.
        const rlim_t hard = limitFileSize(40000);
        CWaveFile f;
        setFormat(f, 2, 44100, 24, 24, false);
        const int frames = 3 * CWaveFile::kBlockFrames + 10;
        std::vector<double> l(static_cast<size_t>(frames)), r(static_cast<size_t>(frames));
        for (int i = 0; i < frames; ++i) {
            l[size_t(i)] = double(i % 1000) / 1000;
            r[size_t(i)] = -l[size_t(i)];
        }
        const double* ptrs[] = {l.data(), r.data()};
        if (!takeMessage(f.createFile(CString(path.c_str()))).empty()) _exit(10);
        const std::string failed = takeMessage(f.writeSamples(ptrs, CWaveFile::kBlockFrames + 5));
        if (failed.find("Unable to write to file") == std::string::npos) _exit(11);
        // The failed block counts as not written and stays whole in the buffer. The 5 frames after
        // it were not taken in, so the caller must send them again.
        if (f.framePosition != 0 || f.bufferIndex != CWaveFile::kBlockFrames) _exit(12);
        // Abandoned: the good file stays, no temporary file stays.
        {
            CWaveFile g;
            setFormat(g, 2, 44100, 24, 24);
            if (!takeMessage(g.createFile(CString(path.c_str()))).empty()) _exit(13);
            // One full block is enough to fail here, because the buffer is written out as soon as
            // it fills and not at the next call.
            if (takeMessage(g.writeSamples(ptrs, CWaveFile::kBlockFrames)).empty()) _exit(14);
        }
        if (filesIn(dir).size() != 2) _exit(15);  // the good file and f's temporary one

        limitFileSize(hard);
        // The waiting block goes out once, then this call's frames after it.
        const double* rest[] = {l.data() + CWaveFile::kBlockFrames, r.data() + CWaveFile::kBlockFrames};
        // Starts right after the waiting block and so includes the 5 refused frames. Starting 5
        // frames later would lose them, and starting at 0 would store the first block twice.
        if (!takeMessage(f.writeSamples(rest, frames - CWaveFile::kBlockFrames)).empty()) _exit(16);
        if (!takeMessage(f.finishFile()).empty()) _exit(17);
        CWaveFile back;
        if (!takeMessage(back.openFile(CString(path.c_str()))).empty()) _exit(18);
        // The total is 3 blocks and 10 frames, so finishing must also write out a partly filled
        // last block.
        if (back.sampleCount != frames) _exit(19);
        const Channels ch = readAll(back);
        for (int i = 0; i < frames; ++i)
            if (std::fabs(ch[0][size_t(i)] - l[size_t(i)]) > 1.5 / 8388608 || std::fabs(ch[1][size_t(i)] - r[size_t(i)]) > 1.5 / 8388608)
                _exit(20);
        _exit(filesIn(dir).size() == 1 ? 0 : 21);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // The exit code is only meaningful after a normal exit; a child ended by a signal fails here
    // instead.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    // The child replaced the file only at its successful finish.
    EXPECT_NE(readFileBytes(path), before);
}

TEST(CWaveFileWriter, FailedFirstAttemptLeavesTheOldFileInPlace)
{
    const std::string dir = subDir("keep");
    const std::string path = dir + "/keep.wav";
    const std::vector<uint8_t> before = writeGoodFile(path);
    ASSERT_FALSE(before.empty());
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // 5000 frames of 2 bytes need 10000 bytes, ten times the limit. The error may come from
        // writing or from finishing, and writeFile reports either.
        limitFileSize(1000);
        CWaveFile f;
        setFormat(f, 1, 44100, 16, 16);
        std::vector<double> in(5000, 0.25);
        const std::string e = writeFile(f, path, {in});
        _exit(e.empty() ? 1 : 0);  // the object goes with the process: nothing may finish it
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    // Only the path's own bytes are compared: _exit runs no destructors, so the child's temporary
    // file may still be in the directory.
    EXPECT_EQ(readFileBytes(path), before);
}

// Two channels converted side by side give the bytes that one channel at a time gives, for
// every integer width and byte order, with the generators carrying on between calls (on a
// processor with AVX2 the side-by-side loop is the wide one).
TEST(CWaveFileWriter, ChannelPairsConvertLikeSingleChannels)
{
    for (int bits : {8, 16, 24, 32}) {
        for (bool little : {true, false}) {
            CWaveFile a, b;
            for (CWaveFile* f : {&a, &b}) {
                // At 24 bits the real depth is 20, so the case where container and real width
                // differ is covered too.
                setFormat(*f, 3, 44100, bits, bits == 24 ? 20 : bits);
                f->isLittleEndian = little;
                f->isUnsigned8 = little;
                // No file is created in this test, so the generators must be set up by hand before
                // converting.
                f->initDither();
            }
            // Both writers need the same starting states, since the outputs can match byte for
            // byte only if each channel gets the same noise in both.
            for (int c = 0; c < 3; ++c) b.ditherStates[c] = a.ditherStates[c];
            std::vector<double> l(300), r(300);
            for (size_t i = 0; i < l.size(); ++i) {
                // An amplitude of 1.2 drives some samples into clipping, and the other channel has
                // one value that is not a number, so both special paths are compared as well.
                l[i] = std::sin(double(i)) * 1.2;
                r[i] = i == 7 ? std::nan("") : std::cos(double(i) * 0.3);
            }
            std::vector<uint8_t> pa(size_t(a.blockAlign) * 300), pb(pa.size());
            // An odd first call: the wide loop takes frames two at a time and leaves one over.
            for (const auto& [start, n] : {std::pair<int, int>{0, 151}, std::pair<int, int>{151, 149}}) {
                const double* pair[] = {l.data() + start, r.data() + start};
                // The pair fills channels 1 and 2 of three. Channel 0 is left at zero in both
                // buffers, so a write outside the pair's own bytes would show up in the
                // comparison.
                a.convertChannelPair(1, pair, pa.data() + start * a.blockAlign, n);
                b.convertSamples(1, pair[0], pb.data() + start * b.blockAlign, n);
                b.convertSamples(2, pair[1], pb.data() + start * b.blockAlign, n);
            }
            EXPECT_EQ(pa, pb) << bits << (little ? " LE" : " BE");
        }
    }
}

// The 4 GB boundary itself, with real files of 4,294,967,302 and 4,294,967,304 bytes: about
// 8.6 GB of disk and a minute, so only with QEL_WAVE_BIG_FILES=1.
TEST(CWaveFileWriter, RF64AtTheRealBoundary)
{
    if (!std::getenv("QEL_WAVE_BIG_FILES")) GTEST_SKIP() << "set QEL_WAVE_BIG_FILES=1 to write 4 GB files";
    const std::vector<double> silence(1 << 20, 0.0);
    // The even count gives 80 + 4294967222 bytes and a RIFF size of 0xFFFFFFFE, which still fits.
    // One more frame also needs a pad byte, and the size reaches 2^32.
    for (int64_t frames : {int64_t(4294967222), int64_t(4294967223)}) {
        const std::string path = tempPath("big.wav");
        {
            CWaveFile f;
            setFormat(f, 1, 8000, 8, 8);
            ASSERT_EQ(takeMessage(f.createFile(CString(path.c_str()))), "");
            for (int64_t done = 0; done < frames;) {
                // The last piece is shorter than the silence buffer, and the minimum is taken in
                // 64 bits before narrowing.
                const int32_t n = int32_t(std::min<int64_t>(int64_t(silence.size()), frames - done));
                const double* ptrs[] = {silence.data()};
                ASSERT_EQ(takeMessage(f.writeSamples(ptrs, n)), "");
                done += n;
            }
            ASSERT_EQ(takeMessage(f.finishFile()), "");
        }
        FILE* file = std::fopen(path.c_str(), "rb");
        ASSERT_NE(file, nullptr);
        uint8_t head[80];
        ASSERT_EQ(std::fread(head, 1, 80, file), 80u);
        std::fseek(file, 0, SEEK_END);
        const int64_t size = int64_t(ftello(file));
        std::fclose(file);
        const std::vector<uint8_t> h(head, head + 80);
        const bool rf64 = frames % 2 == 1;
        EXPECT_EQ(size, rf64 ? 4294967304 : 4294967302);
        EXPECT_EQ(std::string(h.begin(), h.begin() + 4), rf64 ? "RF64" : "RIFF");
        EXPECT_EQ(getLE32(h, 4), rf64 ? 0xFFFFFFFFu : 0xFFFFFFFEu);
        EXPECT_EQ(getLE32(h, 76), rf64 ? 0xFFFFFFFFu : uint32_t(frames));

        CWaveFile r;
        ASSERT_EQ(takeMessage(r.openFile(CString(path.c_str()))), "");
        EXPECT_EQ(r.sampleCount, frames);
        // Three frames before the end, a request for 8 must return 3: neither the pad byte nor
        // anything after it may be taken for audio.
        ASSERT_EQ(takeMessage(r.setSamplePos(frames - 3)), "");
        double last[8];
        double* ptrs[] = {last};
        int32_t got = 0;
        ASSERT_EQ(takeMessage(r.readSamples(ptrs, 8, got)), "");
        EXPECT_EQ(got, 3);
        // One step at 8 bits is 1/128, the most that dither can add to silence.
        EXPECT_LE(std::fabs(last[2]), 1.0 / 128);
        ASSERT_EQ(takeMessage(r.closeFile()), "");
        std::remove(path.c_str());
    }
}
