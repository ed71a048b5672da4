// Interoperability with the tools people record and convert with: files that sox, ffmpeg
// and libsndfile write from a known signal are read sample-exactly (libsndfile reads them
// the same), files whose headers misstate their sizes are read as libsndfile and ffmpeg read
// them, and the files this writer makes are read by sox, ffmpeg and libsndfile as this
// reader reads them. The tools are test dependencies: a missing tool fails the test.
#include <gtest/gtest.h>
#include <sndfile.h>

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <random>

#include "WaveFileTestSupport.h"

using namespace qel;
using namespace qeltest;

namespace {

constexpr int kRate = 44100;
constexpr int kFrames = 20000;  // more than one block of the reader

// One sample format in the terms of each tool, together with what makeSignal and decodeRaw need to
// turn its bytes into doubles.
struct Encoding {
    const char* sox;     // sox -e
    const char* ffmpeg;  // ffmpeg raw input format
    int bits;
    bool isFloat;
    bool isUnsigned;
};

const Encoding kU8{"unsigned-integer", "u8", 8, false, true};
const Encoding kS8{"signed-integer", "s8", 8, false, false};
const Encoding kS16{"signed-integer", "s16le", 16, false, false};
const Encoding kS24{"signed-integer", "s24le", 24, false, false};
const Encoding kS32{"signed-integer", "s32le", 32, false, false};
const Encoding kF32{"floating-point", "f32le", 32, true, false};
const Encoding kF64{"floating-point", "f64le", 64, true, false};

// A known signal as little-endian raw bytes, and the values a reader must deliver: full
// scale at both ends first, then noise over the whole range.
struct Signal {
    // Interleaved, frame after frame, while expected is indexed by channel first and frame second.
    std::vector<uint8_t> raw;
    Channels expected;
};

// sox carries samples as 32-bit integers inside, so its float files keep only values on a
// 2^-23 grid exactly; `grid` keeps float signals there.
Signal makeSignal(const Encoding& e, int channels, int frames, bool grid = false)
{
    Signal s;
    s.expected.assign(size_t(channels), std::vector<double>(size_t(frames)));
    // A fixed seed built from width and channel count gives the same noise on each run, so a
    // failure can be repeated.
    std::mt19937_64 rng(uint64_t(e.bits) * 7919 + uint64_t(channels));
    const int bytes = e.bits / 8;
    for (int i = 0; i < frames; ++i) {
        for (int c = 0; c < channels; ++c) {
            double v;
            if (e.isFloat) {
                double x = i == 0 ? -1.0 : (i == 1 ? 1.0 : std::uniform_real_distribution<double>(-1.0, 1.0)(rng));
                // Rounds down to a multiple of 2^-23. Frame 1 also drops one grid step, from 1.0
                // to 1 - 2^-23, because a signed integer scale has no value for +1.0 itself.
                if (grid) x = std::ldexp(std::floor(std::ldexp(x, 23)), -23) - (i == 1 ? std::ldexp(1.0, -23) : 0.0);
                if (e.bits == 32) {
                    const float f = float(x);
                    // Copies the host's own byte order, so the raw data is little-endian as the
                    // tools are told only where the host is little-endian too.
                    s.raw.insert(s.raw.end(), reinterpret_cast<const uint8_t*>(&f), reinterpret_cast<const uint8_t*>(&f) + 4);
                    // The expected value is taken back from the float, not from x: a reader can
                    // deliver no more than the 32 bits that were stored.
                    v = double(f);
                } else {
                    s.raw.insert(s.raw.end(), reinterpret_cast<const uint8_t*>(&x), reinterpret_cast<const uint8_t*>(&x) + 8);
                    v = x;
                }
            } else {
                const int64_t lo = -(int64_t(1) << (e.bits - 1)), hi = (int64_t(1) << (e.bits - 1)) - 1;
                const int64_t k = i == 0 ? lo : (i == 1 ? hi : std::uniform_int_distribution<int64_t>(lo, hi)(rng));
                // Unsigned samples are stored with an offset of 128, so -128 becomes 0 and 127
                // becomes 255. That offset fits 8 bits, and kU8 is the one unsigned encoding here.
                // The sum is done in uint64_t, where a negative k wraps and comes out right.
                const uint64_t stored = uint64_t(k) + (e.isUnsigned ? 128 : 0);
                // Lowest byte first. The sign bits above the sample's width are simply not
                // written.
                for (int b = 0; b < bytes; ++b) s.raw.push_back(uint8_t(stored >> (8 * b)));
                // Scales by 2^(bits - 1), so for 16 bits -32768 becomes exactly -1 and 32767
                // becomes 1 - 2^-15. decodeRaw and readWithLibsndfile land on the same scale,
                // which is what lets the results be compared with ==.
                v = std::ldexp(double(k), -(e.bits - 1));
            }
            s.expected[size_t(c)][size_t(i)] = v;
        }
    }
    return s;
}

// A non-zero exit status, as from a missing tool, fails the test with the command shown. The
// assertion leaves just this function, so the caller carries on and its later checks may fail as
// well.
void run(const std::string& command)
{
    const int rc = std::system((command + " 2>&1").c_str());
    ASSERT_EQ(rc, 0) << command;
}

// Raw data has no header, so rate, channels, byte order, encoding and width must all be spelled
// out. The result ends after the input file; callers append the output options and path.
std::string soxInput(const Encoding& e, int channels, const std::string& raw)
{
    return "sox -t raw -r " + std::to_string(kRate) + " -c " + std::to_string(channels) + " -L -e " + e.sox + " -b " +
           std::to_string(e.bits) + " '" + raw + "'";
}

// ffmpeg applies options to the file that follows them, so the format, rate and channels must
// stand before -i. -nostdin and -y keep it from waiting for an answer when the output exists.
std::string ffmpegInput(const Encoding& e, int channels, const std::string& raw)
{
    return std::string("ffmpeg -nostdin -v error -y -f ") + e.ffmpeg + " -ar " + std::to_string(kRate) + " -ac " +
           std::to_string(channels) + " -i '" + raw + "'";
}

// libsndfile's view of a file, as doubles that must match exactly: integers through its
// left-justified 32-bit reads, floats through its double reads.
Channels readWithLibsndfile(const std::string& path, bool isFloat, SF_INFO* infoOut = nullptr)
{
    // libsndfile wants the structure zeroed before a file is opened for reading.
    SF_INFO info{};
    SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
    EXPECT_NE(f, nullptr) << path << ": " << sf_strerror(nullptr);
    // ASSERT macros need a void function, so the failure is recorded above and an empty result
    // returned, which then fails the channel count check in expectSame.
    if (!f) return {};
    Channels out(size_t(info.channels), std::vector<double>(size_t(info.frames)));
    if (isFloat) {
        // Normalisation is switched off so that the floats come through as stored.
        sf_command(f, SFC_SET_NORM_DOUBLE, nullptr, SF_FALSE);
        std::vector<double> buffer(size_t(info.frames * info.channels));
        EXPECT_EQ(sf_readf_double(f, buffer.data(), info.frames), info.frames);
        // Undoes the interleaving: in a stereo file item 5 is channel 1 of frame 2.
        for (size_t i = 0; i < buffer.size(); ++i) out[i % size_t(info.channels)][i / size_t(info.channels)] = buffer[i];
    } else {
        std::vector<int> buffer(size_t(info.frames * info.channels));
        // libsndfile shifts narrower samples to the top of the int, so a 16-bit 1 arrives as
        // 65536, and 65536 * 2^-31 = 2^-15 is the value makeSignal expects for it.
        EXPECT_EQ(sf_readf_int(f, buffer.data(), info.frames), info.frames);
        for (size_t i = 0; i < buffer.size(); ++i)
            out[i % size_t(info.channels)][i / size_t(info.channels)] = std::ldexp(double(buffer[i]), -31);
    }
    if (infoOut) *infoOut = info;
    sf_close(f);
    return out;
}

// Sample-exact comparison with the first differing frame named.
void expectSame(const Channels& got, const Channels& want, const std::string& what)
{
    // The counts are checked before anything is indexed. Since an ASSERT returns at once, a file
    // that differs throughout reports its first bad sample and not thousands of them.
    ASSERT_EQ(got.size(), want.size()) << what;
    for (size_t c = 0; c < want.size(); ++c) {
        ASSERT_EQ(got[c].size(), want[c].size()) << what << " channel " << c;
        for (size_t i = 0; i < want[c].size(); ++i)
            ASSERT_EQ(got[c][i], want[c][i]) << what << " channel " << c << " frame " << i;
    }
}

// The caller supplies the CWaveFile, so it can go on to check the header fields and metadata the
// same open filled in.
Channels readWithUs(const std::string& path, CWaveFile& f)
{
    EXPECT_EQ(takeMessage(f.openFile(CString(path.c_str()))), "") << path;
    return readAll(f);
}

// Raw bytes of the given encoding decoded like the reader does.
Channels decodeRaw(const std::vector<uint8_t>& raw, const Encoding& e, int channels)
{
    const size_t bytes = size_t(e.bits / 8);
    // Whole frames are counted; bytes left over at the end are dropped by the division.
    const size_t frames = raw.size() / bytes / size_t(channels);
    Channels out(static_cast<size_t>(channels), std::vector<double>(frames));
    for (size_t i = 0; i < frames * size_t(channels); ++i) {
        const uint8_t* p = raw.data() + i * bytes;
        double v;
        if (e.isFloat && e.bits == 32) {
            float f;
            std::memcpy(&f, p, 4);
            v = f;
        } else if (e.isFloat) {
            std::memcpy(&v, p, 8);
        } else {
            uint64_t u = 0;
            for (size_t b = 0; b < bytes; ++b) u |= uint64_t(p[b]) << (8 * b);
            // Signed samples are moved to the top of 64 bits and shifted back down, which spreads
            // the sign: the 16-bit 0xFFFE becomes -2. Unsigned ones just lose their offset, so
            // byte 0 becomes -128.
            int64_t k = e.isUnsigned ? int64_t(u) - 128 : int64_t(u << (64 - 8 * bytes)) >> (64 - 8 * bytes);
            v = std::ldexp(double(k), -(e.bits - 1));
        }
        out[i % size_t(channels)][i / size_t(channels)] = v;
    }
    return out;
}

// One row of the parameterised test: the signal to make, the shell command that converts it, and
// which limits of the tools apply.
struct PeerCase {
    const char* name;
    const Encoding* encoding;
    int channels;
    std::string command;  // with {in} and {out}
    const char* extension;
    bool grid;
    bool libsndfileReads;  // it does not read 64-bit floats in Wave64
};

// GoogleTest finds this by argument-dependent lookup when it prints a parameter, so it has to stay
// in the namespace of PeerCase. Without it the parameter would be shown as raw bytes.
void PrintTo(const PeerCase& c, std::ostream* os) { *os << c.name; }

std::string expand(std::string text, const std::string& in, const std::string& out)
{
    // Replaces each mark wherever it occurs. The search starts over after each replacement, so a
    // path that contained its own mark would keep the loop going for ever.
    for (auto [key, value] : {std::pair<std::string, std::string>{"{in}", in}, {"{out}", out}}) {
        size_t at;
        while ((at = text.find(key)) != std::string::npos) text.replace(at, key.size(), value);
    }
    return text;
}

}  // namespace

// The rows keep pointers to the encodings, which therefore have to be the constants above and not
// temporaries.
std::vector<PeerCase> peerCases()
{
    auto sox = [](const char* name, const Encoding& e, int ch, const std::string& out, const char* ext) {
        // The text in out lands between the input and the output path, where sox expects output
        // options. Float signals are put on the grid here because they pass through sox.
        return PeerCase{name, &e, ch, soxInput(e, ch, "{in}") + " " + out + " '{out}'", ext, e.isFloat, true};
    };
    auto ff = [](const char* name, const Encoding& e, int ch, const std::string& out, const char* ext) {
        // As out stands directly before the quoted path, it may end in a redirection, as the
        // streamed case does with "cat >". The shell then reports the status of cat, so a failure
        // of ffmpeg itself would show when the file is read. Float signals need no grid here.
        return PeerCase{name, &e, ch, ffmpegInput(e, ch, "{in}") + " " + out + " '{out}'", ext, false,
                        !(e.isFloat && e.bits == 64 && std::string(ext) == "w64")};
    };
    return {
        sox("sox wav u8", kU8, 2, "", "wav"),
        sox("sox wav s16", kS16, 2, "", "wav"),
        sox("sox wav s24 (extensible)", kS24, 2, "", "wav"),
        sox("sox wav s32", kS32, 2, "", "wav"),
        sox("sox wav f32", kF32, 2, "", "wav"),
        sox("sox wav f64", kF64, 2, "", "wav"),
        sox("sox w64 s24", kS24, 2, "", "w64"),
        sox("sox w64 f32", kF32, 2, "", "w64"),
        sox("sox aiff s8", kS8, 2, "", "aiff"),
        sox("sox aiff s16", kS16, 1, "", "aiff"),
        sox("sox aiff s24", kS24, 2, "", "aiff"),
        sox("sox aiff s32", kS32, 2, "", "aiff"),
        sox("sox aifc NONE s16", kS16, 2, "-t aifc", "aifc"),
        sox("sox aifc fl32", kF32, 2, "-t aifc", "aifc"),
        sox("sox aifc fl64", kF64, 2, "-t aifc", "aifc"),
        ff("ffmpeg wav u8", kU8, 2, "-c:a pcm_u8", "wav"),
        ff("ffmpeg wav s16", kS16, 2, "-c:a pcm_s16le", "wav"),
        ff("ffmpeg wav s24 6 channels", kS24, 6, "-c:a pcm_s24le", "wav"),
        ff("ffmpeg wav s32", kS32, 2, "-c:a pcm_s32le", "wav"),
        ff("ffmpeg wav f32", kF32, 2, "-c:a pcm_f32le", "wav"),
        ff("ffmpeg wav f64", kF64, 1, "-c:a pcm_f64le", "wav"),
        // Written to a pipe, ffmpeg cannot come back to the header: sizes 0xFFFFFFFF.
        ff("ffmpeg wav streamed s16", kS16, 2, "-c:a pcm_s16le -f wav - | cat >", "wav"),
        ff("ffmpeg rf64 s24", kS24, 2, "-c:a pcm_s24le -rf64 always -f wav", "wav"),
        ff("ffmpeg rf64 f32", kF32, 2, "-c:a pcm_f32le -rf64 always -f wav", "wav"),
        ff("ffmpeg w64 s16", kS16, 2, "-c:a pcm_s16le", "w64"),
        ff("ffmpeg w64 f64", kF64, 2, "-c:a pcm_f64le", "w64"),
        ff("ffmpeg aiff s8", kS8, 2, "-c:a pcm_s8", "aiff"),
        ff("ffmpeg aiff s16", kS16, 2, "-c:a pcm_s16be", "aiff"),
        ff("ffmpeg aiff s24", kS24, 2, "-c:a pcm_s24be", "aiff"),
        ff("ffmpeg aiff s32", kS32, 2, "-c:a pcm_s32be", "aiff"),
        ff("ffmpeg aifc sowt", kS16, 2, "-c:a pcm_s16le", "aiff"),
        ff("ffmpeg aifc fl32", kF32, 2, "-c:a pcm_f32be", "aiff"),
        ff("ffmpeg aifc fl64", kF64, 2, "-c:a pcm_f64be", "aiff"),
    };
}

// One test per tool and format, so that they run side by side.
class CWaveFilePeerFile : public ::testing::TestWithParam<PeerCase> {};

TEST_P(CWaveFilePeerFile, ReadSampleExactly)
{
    const PeerCase& c = GetParam();
    const Signal s = makeSignal(*c.encoding, c.channels, kFrames, c.grid);
    const std::string in = tempPath("peer.raw");
    const std::string out = tempPath(std::string("peer.") + c.extension);
    writeFileBytes(in, s.raw);
    // Clears a leftover output first, so that the reader cannot be given an old file when the tool
    // writes none.
    std::remove(out.c_str());
    run(expand(c.command, in, out));
    CWaveFile f;
    expectSame(readWithUs(out, f), s.expected, c.name);
    EXPECT_EQ(f.sampleRate, double(kRate));
    // Reading the file with libsndfile as well checks the expected values independently: if both
    // comparisons fail, the signal or the tool's output is the likelier cause than the reader.
    if (c.libsndfileReads)
        expectSame(readWithLibsndfile(out, c.encoding->isFloat), s.expected, std::string("libsndfile: ") + c.name);
    std::remove(out.c_str());
    std::remove(in.c_str());
}

INSTANTIATE_TEST_SUITE_P(SoxAndFfmpeg, CWaveFilePeerFile, ::testing::ValuesIn(peerCases()),
                         [](const ::testing::TestParamInfo<PeerCase>& param) {
                             // GoogleTest allows letters, digits and underscores in these names
                             // and requires them to be unique. "sox wav s24 (extensible)" becomes
                             // "sox_wav_s24__extensible_", so two names that differ in punctuation
                             // alone would clash.
                             std::string name = param.param.name;
                             for (char& ch : name)
                                 if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                             return name;
                         });

TEST(CWaveFilePeer, FilesOfLibsndfileWithMetadata)
{
    struct Case {
        const char* name;
        int format;
        const Encoding* encoding;
    };
    const Case cases[] = {
        {"WAV PCM_16", SF_FORMAT_WAV | SF_FORMAT_PCM_16, &kS16},
        {"WAVEX PCM_24", SF_FORMAT_WAVEX | SF_FORMAT_PCM_24, &kS24},
        {"RF64 PCM_32", SF_FORMAT_RF64 | SF_FORMAT_PCM_32, &kS32},
        {"W64 FLOAT", SF_FORMAT_W64 | SF_FORMAT_FLOAT, &kF32},
        {"AIFF PCM_24", SF_FORMAT_AIFF | SF_FORMAT_PCM_24, &kS24},
        {"AIFF DOUBLE", SF_FORMAT_AIFF | SF_FORMAT_DOUBLE, &kF64},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Signal s = makeSignal(*c.encoding, 2, kFrames);
        const std::string path = tempPath("sndfile.bin");
        SF_INFO info{};
        info.samplerate = 48000;
        info.channels = 2;
        info.format = c.format;
        SNDFILE* w = sf_open(path.c_str(), SFM_WRITE, &info);
        ASSERT_NE(w, nullptr) << sf_strerror(nullptr);
        // True for the plain WAV row alone: WAVEX and RF64 have type codes of their own. The cue,
        // instrument and broadcast data below are therefore written and checked for that row only.
        const bool riff = (c.format & SF_FORMAT_TYPEMASK) == SF_FORMAT_WAV;
        sf_set_string(w, SF_STR_TITLE, "Title");
        sf_set_string(w, SF_STR_COMMENT, "Comment");
        sf_set_string(w, SF_STR_ARTIST, "Artist");
        if (riff) {
            SF_CUES cues{};
            cues.cue_count = 2;
            cues.cue_points[0] = SF_CUE_POINT{1, 100, int32_t(qelFourCC("data")), 0, 0, 400, "one"};
            // The second number is the position in frames, the sixth is four times that, as a
            // stereo 16-bit frame has 4 bytes. The check for 5000 below thus shows that the reader
            // took the position and not the 20000.
            cues.cue_points[1] = SF_CUE_POINT{2, 5000, int32_t(qelFourCC("data")), 0, 0, 20000, "two"};
            EXPECT_EQ(sf_command(w, SFC_SET_CUE, &cues, sizeof cues), SF_TRUE);
            SF_INSTRUMENT inst{};
            inst.basenote = 60;
            inst.loop_count = 1;
            inst.loops[0].mode = SF_LOOP_FORWARD;
            inst.loops[0].start = 10;
            inst.loops[0].end = 900;
            inst.loops[0].count = 3;
            EXPECT_EQ(sf_command(w, SFC_SET_INSTRUMENT, &inst, sizeof inst), SF_TRUE);
            // libsndfile accepts new broadcast data only while no audio has been written, so this
            // must come before the samples. The zeroed structure also ends the copied strings.
            SF_BROADCAST_INFO bext{};
            std::strcpy(bext.description, "Broadcast");
            std::strcpy(bext.originator, "Kestrum");
            // The time reference is one 64-bit count split in two: a high word of 1 and a low word
            // of 12345 must be joined to 2^32 + 12345 = 4294979641.
            bext.time_reference_low = 12345;
            bext.time_reference_high = 1;
            bext.version = 1;
            EXPECT_EQ(sf_command(w, SFC_SET_BROADCAST_INFO, &bext, sizeof bext), SF_TRUE);
        }
        if (c.encoding->isFloat) {
            std::vector<double> inter;
            for (int i = 0; i < kFrames; ++i)
                for (int ch = 0; ch < 2; ++ch) inter.push_back(s.expected[size_t(ch)][size_t(i)]);
            ASSERT_EQ(sf_writef_double(w, inter.data(), kFrames), kFrames);
        } else {
            std::vector<int> inter;
            // The reverse of the integer path in readWithLibsndfile: multiplying by 2^31 puts the
            // sample at the top of the int. -1 becomes the smallest int, and the largest value of
            // makeSignal stays below 1, so nothing overflows.
            for (int i = 0; i < kFrames; ++i)
                for (int ch = 0; ch < 2; ++ch) inter.push_back(int(std::ldexp(s.expected[size_t(ch)][size_t(i)], 31)));
            ASSERT_EQ(sf_writef_int(w, inter.data(), kFrames), kFrames);
        }
        // Closing completes the header, so the file can be read back only after this.
        sf_close(w);

        CWaveFile f;
        expectSame(readWithUs(path, f), s.expected, c.name);
        EXPECT_EQ(f.sampleRate, 48000.0);
        // The artist is delivered in engineer for AIFF but as the "IART" info string for WAV. For
        // the WAVEX, RF64 and W64 rows the samples and the rate are all that is checked.
        if ((c.format & SF_FORMAT_TYPEMASK) == SF_FORMAT_AIFF) {
            EXPECT_EQ(utf8(f.name), "Title");
            EXPECT_EQ(utf8(f.comment), "Comment");
            EXPECT_EQ(utf8(f.engineer), "Artist");
        } else if (riff) {
            EXPECT_EQ(utf8(f.name), "Title");
            EXPECT_EQ(utf8(f.comment), "Comment");
            ASSERT_NE(f.infoStrings.find("IART"), nullptr);
            EXPECT_EQ(utf8(f.infoStrings.find("IART")->value), "Artist");
            ASSERT_EQ(f.cuePoints.count(), 2);
            EXPECT_EQ(f.cuePoint(1)->id, 2u);
            EXPECT_EQ(f.cuePoint(1)->position, 5000);
            ASSERT_NE(f.sampler, nullptr);
            EXPECT_EQ(f.sampler->unityNote, 60u);
            ASSERT_EQ(f.sampler->loops.count(), 1);
            EXPECT_EQ(f.sampler->loops[0].start, 10u);
            EXPECT_EQ(f.sampler->loops[0].end, 899u);  // libsndfile stores the last frame of the loop
            EXPECT_EQ(f.sampler->loops[0].playCount, 3u);
            ASSERT_NE(f.broadcastExt, nullptr);
            EXPECT_EQ(utf8(f.broadcastExt->description), "Broadcast");
            EXPECT_EQ(utf8(f.broadcastExt->originator), "Kestrum");
            EXPECT_EQ(f.broadcastExt->timeReference, (int64_t(1) << 32) + 12345);
        }
        std::remove(path.c_str());
    }
}

TEST(CWaveFilePeer, MetadataOfFfmpeg)
{
    const Signal s = makeSignal(kS24, 2, 1000);
    const std::string in = tempPath("meta.raw");
    const std::string out = tempPath("meta.wav");
    writeFileBytes(in, s.raw);
    // The "bext" chunk checked below is written only because of -write_bext 1. The time reference
    // is a count of samples: 88200 is two seconds at 44100.
    run(ffmpegInput(kS24, 2, in) +
        " -c:a pcm_s24le -write_bext 1 -metadata title=Take -metadata comment=Notes -metadata description=Desc"
        " -metadata originator=Kestrum -metadata time_reference=88200 '" + out + "'");
    CWaveFile f;
    expectSame(readWithUs(out, f), s.expected, "ffmpeg bext");
    EXPECT_EQ(utf8(f.name), "Take");
    EXPECT_EQ(utf8(f.comment), "Notes");
    // Only the start is compared, since the version of the library follows the name.
    EXPECT_TRUE(utf8(f.software).find("Lavf") == 0) << utf8(f.software);
    ASSERT_NE(f.broadcastExt, nullptr);
    EXPECT_EQ(utf8(f.broadcastExt->description), "Desc");
    EXPECT_EQ(utf8(f.broadcastExt->originator), "Kestrum");
    EXPECT_EQ(f.broadcastExt->timeReference, 88200);
    std::remove(in.c_str());
    std::remove(out.c_str());
}

// The writer's files through the peers: each must decode to exactly what this reader
// decodes from them, and integers must lie within the dither's reach of the input.
TEST(CWaveFilePeer, OurFilesReadBySoxAndLibsndfile)
{
    struct Case {
        const char* name;
        const Encoding* encoding;
        // physical is the width of the stored container, real the number of valid bits in it, as
        // in the row with 20 bits in 24.
        int physical, real;
        uint64_t mask;
        bool soxReads = true;  // sox reads no file whose valid bits are fewer than its container's
    };
    const Case cases[] = {
        {"u8", &kU8, 8, 8, 0},           {"s16", &kS16, 16, 16, 0},       {"s24", &kS24, 24, 24, 0},
        {"s24 extensible", &kS24, 24, 24, 3}, {"20 in 24", &kS24, 24, 20, 0, false}, {"s32", &kS32, 32, 32, 0},
        {"f32", &kF32, 32, 32, 0},       {"f64", &kF64, 64, 64, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Channels in(2, std::vector<double>(kFrames));
        // Floats on sox's exact grid; integers anywhere, full scale included.
        const bool grid = c.encoding->isFloat;
        for (int i = 0; i < kFrames; ++i) {
            in[0][size_t(i)] = 0.9 * std::sin(i * 0.01);
            // Every hundredth frame of the second channel is at full scale. Integer rows get 1.0,
            // one step more than the format can hold, to exercise the clamping; float rows get the
            // highest grid value below it.
            in[1][size_t(i)] = i % 100 == 0 ? (grid ? 1.0 - std::ldexp(1.0, -23) : 1.0) : -0.7 * std::cos(i * 0.003);
            if (grid)
                for (auto& ch : in) ch[size_t(i)] = std::ldexp(std::round(std::ldexp(ch[size_t(i)], 23)), -23);
        }
        const std::string path = tempPath("ours.wav");
        CWaveFile w;
        w.channelCount = 2;
        w.sampleRate = kRate;
        w.physicalBits = c.physical;
        w.realBits = c.real;
        w.isFloat = c.encoding->isFloat;
        w.channelMask = c.mask;
        // Bytes per frame, from the container width: 2 * 24 / 8 = 6, also for the 20-bit row.
        w.blockAlign = 2 * c.physical / 8;
        w.name = "Ours";
        w.broadcastExt = new CWaveFile::CBroadcastExt;
        w.broadcastExt->description = "Described";
        w.broadcastExt->timeReference = 96000;
        w.sampler = new CWaveFile::CSampler;
        w.sampler->unityNote = 62;
        w.sampler->loops.append(CWaveFile::CSampleLoop{0, 0, 100, 1100, 0, 0});
        w.addCuePoint()->position = 1234;
        w.cuePoint(0)->chunkId = qelFourCC("data");
        w.cuePoint(0)->id = 1;
        // writeSamples takes one pointer per channel, not interleaved data. The format fields and
        // metadata are all set before createFile, and finishFile has to come last, before anyone
        // reads the file.
        std::vector<const double*> ptrs = {in[0].data(), in[1].data()};
        ASSERT_EQ(takeMessage(w.createFile(CString(path.c_str()))), "");
        ASSERT_EQ(takeMessage(w.writeSamples(ptrs.data(), kFrames)), "");
        ASSERT_EQ(takeMessage(w.finishFile()), "");

        CWaveFile r;
        // Dither makes the stored integers differ from the input, so what this reader decodes
        // becomes the reference for the peers, and is itself held against the input within a
        // tolerance.
        const Channels ours = readWithUs(path, r);
        // One and a half steps of the valid bits: 1.5 * 2^-15 for 16 bits, 1.5 * 2^-19 for 20 in
        // 24. Floats get no tolerance at all.
        const double step = c.encoding->isFloat ? 0.0 : std::ldexp(1.5, -(c.real - 1));
        for (size_t ch = 0; ch < 2; ++ch)
            for (size_t i = 0; i < size_t(kFrames); ++i) {
                const double want = c.encoding->bits == 32 && c.encoding->isFloat ? double(float(in[ch][i])) : in[ch][i];
                // An input of 1.0 is clamped to 1 - 2^-(real - 1), which is already one step away,
                // so those samples are allowed one step more.
                ASSERT_LE(std::fabs(ours[ch][i] - want), step + (want >= 1.0 ? std::ldexp(1.0, -(c.real - 1)) : 0.0))
                    << ch << "/" << i;
            }

        const std::string raw = tempPath("ours.raw");
        if (c.soxReads) {
            // The raw output has the encoding of the file itself, so sox has nothing to convert
            // and the bytes can be compared exactly.
            run("sox '" + path + "' -t raw -L -e " + c.encoding->sox + " -b " + std::to_string(c.encoding->bits) + " '" + raw + "'");
            expectSame(decodeRaw(readFileBytes(raw), *c.encoding, 2), ours, std::string("sox: ") + c.name);
        }
        SF_INFO info{};
        expectSame(readWithLibsndfile(path, c.encoding->isFloat, &info), ours, std::string("libsndfile: ") + c.name);
        EXPECT_EQ(info.samplerate, kRate);

        // readWithLibsndfile has closed its handle, so the file is opened again for the metadata.
        SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
        ASSERT_NE(f, nullptr);
        // The result is null when the file has no title. The pointer belongs to the open file and
        // must be used before sf_close.
        const char* title = sf_get_string(f, SF_STR_TITLE);
        EXPECT_STREQ(title ? title : "", "Ours");
        SF_CUES cues{};
        EXPECT_EQ(sf_command(f, SFC_GET_CUE, &cues, sizeof cues), SF_TRUE);
        EXPECT_EQ(cues.cue_count, 1u);
        EXPECT_EQ(cues.cue_points[0].position, 1234u);
        SF_INSTRUMENT inst{};
        EXPECT_EQ(sf_command(f, SFC_GET_INSTRUMENT, &inst, sizeof inst), SF_TRUE);
        EXPECT_EQ(inst.basenote, 62);
        EXPECT_EQ(inst.loops[0].start, 100u);
        SF_BROADCAST_INFO bext{};
        EXPECT_EQ(sf_command(f, SFC_GET_BROADCAST_INFO, &bext, sizeof bext), SF_TRUE);
        // The description is a field of 256 characters that need not end in a zero. Copying it by
        // length first makes it a terminated string.
        EXPECT_STREQ(std::string(bext.description, 256).c_str(), "Described");
        EXPECT_EQ(bext.time_reference_low, 96000u);
        sf_close(f);
        std::remove(raw.c_str());
        std::remove(path.c_str());
    }
}

// Files whose headers misstate their sizes, read as libsndfile and ffmpeg read them, frame for
// frame, each with the one warning that says what was wrong: a RIFF or FORM size too small
// for the chunks the file holds (passed over, the chunk after the data read too), a data chunk
// smaller than the data after it (the rest left out), a data chunk longer than the file (what
// is there; an AIFF "SSND" size beyond a whole file is no file cut short).
TEST(CWaveFilePeer, MisstatedSizesReadAsLibsndfileAndFfmpegReadThem)
{
    // Frames of sample data really present in each file, whatever its headers claim. At 4 bytes a
    // frame that is 4000 bytes.
    constexpr int kThere = 1000;
    const auto frames = [](int n, bool bigEndian) {
        FileBytes b;
        for (int i = 0; i < n; ++i) {
            // The values rise to 6993 on the left and fall to -4995 on the right, so both fit 16
            // bits, and a shifted or swapped frame shows.
            const uint32_t l = uint32_t(i * 7), r = uint32_t(-i * 5);
            bigEndian ? b.be16(l).be16(r) : b.le16(l).le16(r);
        }
        return b;
    };
    const FileBytes fmt = riffChunk("fmt ", pcmFormat(2, 44100, 16));
    FileBytes info;
    info.id("INFO").add(riffChunk("ISFT", FileBytes().text("after the data")));
    FileBytes riffSmall;
    // The RIFF size of 100 ends inside the data chunk. The LIST chunk after it must still be
    // found, which the software string proves.
    riffSmall.id("RIFF").le32(100).id("WAVE").add(fmt).add(riffChunk("data", frames(kThere, false))).add(riffChunk("LIST", info));
    // The chunk claims 600 frames, 2400 bytes, of the 4000 that follow; the remaining 1600 are the
    // number in the expected warning.
    FileBytes dataSmall = riffFile(FileBytes().add(fmt).id("data").le32(4 * 600).add(frames(kThere, false)));
    FileBytes riffThenCut;
    // Two wrong sizes at once: the RIFF size stops at 800 frames and the data chunk claims 3000.
    // The 1000 frames up to the end of the file are what must be read.
    riffThenCut.id("RIFF").le32(36 + 4 * 800).id("WAVE").add(fmt).id("data").le32(4 * 3000).add(frames(kThere, false));
    const auto aiff = [&](uint32_t commFrames, uint32_t ssndFrames, uint32_t formSize) {
        FileBytes chunks;
        // The size of an SSND chunk includes 8 bytes of offset and block size ahead of the
        // samples.
        chunks.add(aiffChunk("COMM", aiffComm(2, commFrames, 16))).id("SSND").be32(8 + 4 * ssndFrames).add(ssnd(frames(kThere, true)));
        FileBytes file = aiffFile(chunks);
        // Bytes 4 to 7 hold the FORM size, highest byte first. A formSize of 0 keeps the size that
        // aiffFile wrote.
        if (formSize) file.v[4] = uint8_t(formSize >> 24), file.v[5] = uint8_t(formSize >> 16), file.v[6] = uint8_t(formSize >> 8),
                      file.v[7] = uint8_t(formSize);
        return file;
    };
    const std::string riffShort = "The RIFF size of %1 bytes ends before the chunks it holds: they are read as far as the file holds them.";
    // The text must contain %1: without it find returns npos and replace throws.
    const auto with = [](std::string text, int64_t n) { return text.replace(text.find("%1"), 2, std::to_string(n)); };
    struct Case {
        const char* what;
        FileBytes file;
        const char* extension;
        int frames;
        std::string warning;
        const char* software;
    };
    // The two long AIFF rows differ only in the frame count of COMM. If it agrees with the 1000
    // frames present, the file is whole and just the SSND size is wrong; if it says 2000 as well,
    // the file was cut short.
    const Case cases[] = {
        {"RIFF size too small", riffSmall, "wav", kThere, with(riffShort, 100), "after the data"},
        {"data chunk smaller than the data after it", dataSmall, "wav", 600,
         "The 1600 bytes after the sample data form no chunk: they are left out.", ""},
        {"data chunk longer than the file, RIFF size ending first", riffThenCut, "wav", kThere,
         "The sample data ends after 1000 of the 3000 frames the header declares: the file is cut short. " +
             with(riffShort, 36 + 4 * 800),
         ""},
        {"AIFF SSND longer than the file", aiff(kThere, 2 * kThere, 0), "aiff", kThere,
         "The 'SSND' chunk claims 2000 frames, more than the file holds: its 1000 frames are read.", ""},
        {"AIFF cut short", aiff(2 * kThere, 2 * kThere, 0), "aiff", kThere,
         "The sample data ends after 1000 of the 2000 frames the header declares: the file is cut short.", ""},
        {"AIFF FORM size too small", aiff(kThere, kThere, 100), "aiff", kThere,
         "The FORM size of 100 bytes ends before the chunks it holds: they are read as far as the file holds them.", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = tempPath(std::string("misstated.") + c.extension), raw = tempPath("misstated.raw");
        writeFileBytes(path, c.file.v);
        CWaveFile f;
        const Channels ours = readWithUs(path, f);
        ASSERT_EQ(ours.size(), 2u);
        EXPECT_EQ(ours[0].size(), size_t(c.frames));
        EXPECT_EQ(takeMessage(f.makeOpenWarning()), c.warning);
        EXPECT_EQ(utf8(f.software), c.software);
        expectSame(readWithLibsndfile(path, false), ours, "libsndfile");
        // ffmpeg is asked for little-endian output for the AIFF rows too, so one decoding with
        // kS16 serves both byte orders.
        run("ffmpeg -nostdin -v error -y -i '" + path + "' -f s16le '" + raw + "'");
        expectSame(decodeRaw(readFileBytes(raw), kS16, 2), ours, "ffmpeg");
        std::remove(raw.c_str());
        std::remove(path.c_str());
    }
}

// No "bext" here: libsndfile 1.2 refuses RF64 files that carry one (sox and ffmpeg read
// them), and it reports no sampler data of RF64 files; both are checked in the RIFF files
// above.
TEST(CWaveFilePeer, OurRF64ReadByPeers)
{
    const std::string path = tempPath("ours64.wav");
    // The limit is static and so shared by all CWaveFile objects; it has to be put back before any
    // other file is written.
    const int64_t saved = CWaveFile::maxRiffSize;
    CWaveFile::maxRiffSize = 4096;  // RF64 without writing 4 GB
    Channels in(2, std::vector<double>(kFrames));
    for (int i = 0; i < kFrames; ++i) {
        // Multiples of 2^-23 below 1 fit a float's 24-bit significand, and halving them for the
        // other channel changes just the exponent. Both channels are thus stored without rounding
        // and can be compared with the input exactly.
        in[0][size_t(i)] = std::ldexp(std::round(std::ldexp(0.99 * std::sin(i * 0.02), 23)), -23);
        in[1][size_t(i)] = -in[0][size_t(i)] / 2;
    }
    CWaveFile w;
    w.channelCount = 2;
    w.sampleRate = 48000;
    w.physicalBits = w.realBits = 32;
    w.isFloat = true;
    w.blockAlign = 8;
    w.comment = "rf64";
    std::vector<const double*> ptrs = {in[0].data(), in[1].data()};
    // The messages are collected instead of asserted on the spot: an ASSERT here would return with
    // the limit still at 4096 and change the files of later tests.
    std::string e = takeMessage(w.createFile(CString(path.c_str())));
    if (e.empty()) e = takeMessage(w.writeSamples(ptrs.data(), kFrames));
    if (e.empty()) e = takeMessage(w.finishFile());
    CWaveFile::maxRiffSize = saved;
    ASSERT_EQ(e, "");
    const std::vector<uint8_t> bytes = readFileBytes(path);
    ASSERT_GE(bytes.size(), 4u);
    // Shows that the lowered limit took effect: 20000 frames of 8 bytes are 160000 bytes, well
    // past 4096. Otherwise the comparisons below would pass on a plain RIFF file.
    ASSERT_EQ(std::string(bytes.begin(), bytes.begin() + 4), "RF64");

    CWaveFile r;
    const Channels ours = readWithUs(path, r);
    expectSame(ours, in, "this reader");
    SF_INFO info{};
    expectSame(readWithLibsndfile(path, true, &info), ours, "libsndfile RF64");
    const std::string raw = tempPath("ours64.raw");
    run("ffmpeg -nostdin -v error -y -i '" + path + "' -f f32le '" + raw + "'");
    expectSame(decodeRaw(readFileBytes(raw), kF32, 2), ours, "ffmpeg RF64");
    // Writes over the raw file ffmpeg made, whose comparison is finished by then.
    run("sox '" + path + "' -t raw -L -e floating-point -b 32 '" + raw + "'");
    expectSame(decodeRaw(readFileBytes(raw), kF32, 2), ours, "sox RF64");

    SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
    ASSERT_NE(f, nullptr);
    const char* comment = sf_get_string(f, SF_STR_COMMENT);
    EXPECT_STREQ(comment ? comment : "", "rf64");
    sf_close(f);
    std::remove(raw.c_str());
    std::remove(path.c_str());
}
