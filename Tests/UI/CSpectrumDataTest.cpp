// Stored spectra ("aspc"): the 12-bit level coding and packing, the stream layout written
// byte for byte and read back, the old layout and unknown versions, and streams that end early
// or claim more bins than any analysis makes.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "../Core/CObjectTestSupport.h"
#include "Audio/CAudioVizDataSpectrum.h"
#include "Core/CByteBuffer.h"
#include "Core/CMemoryReader.h"
#include "Core/CWriteSeqBuffer.h"
#include "UI/CSpectrumData.h"

using namespace qel;
using namespace qeltest;

namespace {

using SpecBytes = std::vector<uint8_t>;

double specDb(double v) { return 20.0 * std::log10(v); }

SpecBytes specSaved(CSpectrumData& data)
{
    CWriteSeqBuffer out;
    EXPECT_EQ(errorText(data.save(out)), "");
    SpecBytes b(size_t(out.getSize()));
    out.copyTo(b.data());
    return b;
}

std::string specLoaded(CSpectrumData& data, const SpecBytes& b)
{
    CMemoryReader reader(b.data(), int32_t(b.size()));
    return errorText(data.load(reader));
}

void specPut32(SpecBytes& b, uint32_t v)
{
    for (int i = 0; i < 4; ++i) b.push_back(uint8_t(v >> (8 * i)));
}
void specPut64(SpecBytes& b, double d)
{
    uint64_t v;
    std::memcpy(&v, &d, 8);
    for (int i = 0; i < 8; ++i) b.push_back(uint8_t(v >> (8 * i)));
}
void specPutString(SpecBytes& b, const std::string& s)
{
    specPut32(b, uint32_t(s.size()));
    b.insert(b.end(), s.begin(), s.end());
}

// A stream of the stored layout; `extended` adds the grave accent, window type and range.
SpecBytes specStream(const std::string& name, const SpecBytes& packed, uint32_t bins, bool extended, uint32_t version = 1)
{
    SpecBytes b;
    specPut32(b, version);
    specPut64(b, 48000.0);
    specPut32(b, 4096);
    specPut32(b, 2);
    specPut64(b, 12.5);
    specPutString(b, extended ? "`" + name : name);
    specPutString(b, "L+R");
    specPut32(b, bins);
    b.insert(b.end(), packed.begin(), packed.end());
    if (extended) {
        specPut32(b, 1);
        specPut64(b, -200.0);
        specPut64(b, 10.0);
    }
    return b;
}

}  // namespace

TEST(SpectrumData, LevelsCodeToTwelveBitsAndPackThreeBytesPerPair)
{
    CSpectrumData d;
    const struct {
        double level;
        int32_t code;
        double back;
    } kCodes[] = {
        {-6.0, 3762, -6.021978}, {0.0, 3839, -0.004884}, {20.0, 4095, 20.0}, {19.92, 4094, 19.921856}, {-400.0, 0, -300.0}, {99.0, 4095, 20.0},
    };
    for (const auto& k : kCodes) {
        EXPECT_EQ(d.encode(k.level), k.code) << k.level;
        EXPECT_NEAR(d.decode(k.code), k.back, 1e-6) << k.level;
    }

    CAudioVizDataSpectrum r;
    ASSERT_TRUE(r.setBinCount(3));
    r.bins()[0] = 1.0;
    r.bins()[1] = 0.0;
    r.bins()[2] = 0.5;
    d.fromVizData(r, CString("Stereo"), CString("L+R"), true);
    EXPECT_EQ(d.code(0), 3839) << "a magnitude of 1 is 0 dB";
    EXPECT_EQ(d.code(1), 0) << "a magnitude of 0 is the bottom";
    EXPECT_EQ(d.packed().length(), 5);

    ASSERT_TRUE(r.setBinCount(2));
    d.fromVizData(r, CString(), CString(), true);
    d.setCode(0, 0x123);
    d.setCode(1, 0xABC);
    const uint8_t* p = d.packed().data();
    EXPECT_EQ((SpecBytes{p[0], p[1], p[2]}), (SpecBytes{0x23, 0xC1, 0xAB}));
    EXPECT_EQ(CSpectrumData::packedSize(1), 2);
    EXPECT_EQ(CSpectrumData::packedSize(1025), 1538);
}

TEST(SpectrumData, WritesTheExtendedLayoutByteForByteAndReadsItBack)
{
    CAudioVizDataSpectrum r;
    ASSERT_TRUE(r.setBinCount(3));
    r.bins()[0] = 20.0;   // dB, coded 4095
    r.bins()[1] = -300.0; // 0
    r.bins()[2] = 0.0;    // 3839
    r.sampleRate = 48000.0;
    r.blockSize = 4096;
    r.averagingMode = 2;
    r.averagingTime = 12.5;
    r.window = 1;
    CSpectrumData d;
    d.fromVizData(r, CString("`Mid"), CString("L+R"), false);
    SpecBytes expected = specStream("`Mid", {0xFF, 0x0F, 0x00, 0xFF, 0x0E}, 3, true);
    // The range of a packed record is -300 .. 20 dB.
    expected.resize(expected.size() - 16);
    specPut64(expected, -300.0);
    specPut64(expected, 20.0);
    const SpecBytes bytes = specSaved(d);
    EXPECT_EQ(bytes, expected);

    CSpectrumData back;
    ASSERT_EQ(specLoaded(back, bytes), "");
    EXPECT_EQ(str(back.name), "`Mid") << "a name starting with the mark keeps it";
    EXPECT_EQ(back.windowType, 1);
    EXPECT_EQ(specSaved(back), bytes);

    // Unpacked to magnitudes within half a code step.
    CAudioVizDataSpectrum out;
    CString name, channels;
    ASSERT_TRUE(back.toVizData(out, name, channels));
    EXPECT_EQ(out.sourceSlot, -1);
    EXPECT_EQ(out.blockSize, 4096);
    EXPECT_EQ(str(channels), "L+R");
    EXPECT_NEAR(specDb(out.bins()[2]), 0.0, 320.0 / 4095 / 2);
}

TEST(SpectrumData, TheOldLayoutAndOtherVersionsLoadWithTheirDefaults)
{
    CSpectrumData d;
    ASSERT_EQ(specLoaded(d, specStream("Mono", {0x00, 0x00}, 1, false)), "");
    EXPECT_EQ(str(d.name), "Mono");
    EXPECT_EQ(d.windowType, 0);
    EXPECT_EQ(d.rangeMin(), -180.0);
    EXPECT_EQ(d.rangeMax(), 20.0);

    ASSERT_EQ(specLoaded(d, specStream("", {0x00, 0x00}, 1, true)), "");
    EXPECT_EQ(str(d.name), "") << "a lone mark is an empty name";
    EXPECT_EQ(d.rangeMin(), -200.0);

    ASSERT_EQ(specLoaded(d, specStream("x", {}, 0, true, 2)), "") << "another version is no failure";
    EXPECT_EQ(d.sampleRate, 44100.0);
    EXPECT_EQ(d.binCount(), 1025);
    EXPECT_EQ(d.packed().length(), 1538);
    EXPECT_EQ(str(d.channels), "L+R");
    EXPECT_EQ(d.decode(d.code(7)), -300.0);
}

TEST(SpectrumData, ShortStreamsAndImpossibleBinCountsFail)
{
    const SpecBytes whole = specStream("Stereo", {1, 2, 3, 4, 5}, 3, true);
    for (size_t n = 0; n < whole.size(); ++n) {
        CSpectrumData d;
        EXPECT_NE(specLoaded(d, SpecBytes(whole.begin(), whole.begin() + long(n))), "") << n;
    }
    CSpectrumData d;
    EXPECT_NE(specLoaded(d, specStream("Stereo", {}, 0x7FFFFFFF, true)), "") << "refused before anything is sized";
    EXPECT_NE(specLoaded(d, specStream("Stereo", {}, 0xFFFFFFFF, true)), "");
}

// A stored spectrum comes with states, presets and files: a rate that is no positive finite
// number (the curve takes it for positions and indices), or a time or level range that is not
// finite, is refused with a line that says which.
TEST(SpectrumData, NumbersThatAreNoUsableNumbersAreRefused)
{
    const double nan = std::nan(""), inf = HUGE_VAL;
    // Offsets in the extended stream of the name "Stereo": rate at 4, time at 20, range at the end.
    const SpecBytes whole = specStream("Stereo", {1, 2, 3}, 2, true);
    auto with = [&](size_t at, double v) {
        SpecBytes b = whole;
        std::memcpy(b.data() + at, &v, 8);
        return b;
    };
    const size_t rangeMin = whole.size() - 16, rangeMax = whole.size() - 8;
    const struct {
        const char* what;
        SpecBytes bytes;
        const char* message;
    } cases[] = {
        {"NaN rate", with(4, nan), "The stored spectrum's sample rate is not a usable number."},
        {"infinite rate", with(4, inf), "The stored spectrum's sample rate is not a usable number."},
        {"zero rate", with(4, 0.0), "The stored spectrum's sample rate is not a usable number."},
        {"negative rate", with(4, -48000.0), "The stored spectrum's sample rate is not a usable number."},
        {"NaN time", with(20, nan), "The stored spectrum's averaging time is not a usable number."},
        {"infinite range", with(rangeMin, -inf), "The stored spectrum's level range is not a usable number."},
        {"NaN range", with(rangeMax, nan), "The stored spectrum's level range is not a usable number."},
    };
    for (const auto& c : cases) {
        CSpectrumData d;
        EXPECT_EQ(specLoaded(d, c.bytes), c.message) << c.what;
    }
    CSpectrumData sound;
    EXPECT_EQ(specLoaded(sound, whole), "");
}
