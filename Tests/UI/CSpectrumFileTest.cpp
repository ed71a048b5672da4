// Spectrum files and CSV tables: a written file reads back byte for byte, anything that is not
// a sound spectrum file is refused with a message naming it, and CSV levels, frequencies and
// settings rows become the stored spectrum they describe.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>

#include "Core/CFileWriter.h"
#include "../Core/CObjectTestSupport.h"
#include "SpectrumFileTestSupport.h"
#include "UI/CSpectrumFile.h"

using namespace qel;
using namespace qeltest;

namespace {

std::string writeBlock(const std::string& path, const CByteBuffer& block, uint32_t id)
{
    CFileWriter file;
    CError* e = file.open(CString(path.c_str()), false);
    if (!e) e = file.writeCompressedData(block, id);
    if (CError* c = file.close()) e = e ? (CError::release(c), e) : c;
    return errorText(e);
}

std::string csvLines(int levels, const std::string& head = "")
{
    std::string text = head;
    for (int i = 0; i < levels; ++i) text += std::to_string(-i) + "\r\n";
    return text;
}

// Rows that give their frequency, 100 Hz apart from 0 Hz.
std::string placedLines(int levels, const std::string& head = "")
{
    std::string text = head;
    for (int i = 0; i < levels; ++i) text += std::to_string(i * 100) + ";" + std::to_string(-i) + "\r\n";
    return text;
}

}  // namespace

TEST(CSpectrumFile, AWrittenFileReadsBackByteForByte)
{
    const std::string path = spectrumTestPath("curve.aspc");
    const CByteBuffer block = fallingSpectrumBlock();
    ASSERT_EQ(errorText(CSpectrumFile::write(CString(path.c_str()), block)), "");
    CByteBuffer back;
    ASSERT_EQ(errorText(CSpectrumFile::read(CString(path.c_str()), back)), "");
    ASSERT_EQ(back.length(), block.length());
    EXPECT_EQ(std::memcmp(back.data(), block.data(), size_t(block.length())), 0);
}

TEST(CSpectrumFile, WhatIsNoSoundSpectrumFileIsRefusedAndNamed)
{
    const CByteBuffer good = fallingSpectrumBlock();
    const std::string other = spectrumTestPath("preset.cpf");
    ASSERT_EQ(writeBlock(other, good, qelFourCC("aprs")), "");
    const std::string cut = spectrumTestPath("cut.aspc");
    CByteBuffer half;
    half.appendBytes(good.data(), good.length() / 2);
    ASSERT_EQ(writeBlock(cut, half, qelFourCC("aspc")), "");
    const std::string text = spectrumTestPath("text.aspc");
    writeTextFile(text, "no spectrum at all");
    const std::string missing = spectrumTestPath("missing.aspc");
    const struct {
        std::string path, line;
    } cases[] = {{other, "'" + other + "' is no spectrum file ("},
                 {text, "'" + text + "' is no spectrum file ("},
                 {missing, "'" + missing + "' is no spectrum file ("},
                 {cut, "The spectrum in '" + cut + "' is damaged ("}};
    for (const auto& c : cases) {
        CByteBuffer out;
        out.appendBytes("kept", 4);
        // The first line says what is wrong with the file.
        const std::string first = errorText(CSpectrumFile::read(CString(c.path.c_str()), out));
        EXPECT_EQ(first.rfind(c.line, 0), 0u) << first;
        EXPECT_EQ(out.length(), 4) << "nothing delivered";
    }
}

TEST(CSpectrumFile, CSVTablesGiveTheSpectrumTheyDescribe)
{
    const struct {
        const char* name;
        std::string text;
        int bins;
        double rate;
        int blockSize, mode, window;
        double averaging;
        const char* channels;
    } cases[] = {
        {"plain", csvLines(16), 16, 48000.0, 2048, 0, 0, 0.0, ""},
        {"frequencies", "0;-1\r\n" + std::string("1000,-6\r\n") + csvLines(14), 16, 2000.0, 2048, 0, 0, 0.0, ""},
        {"eight-cell settings", "x;y;44100;4096;2;10;0;L+R\r\n" + csvLines(16), 16, 44100.0, 4096, 2, 0, 10.0, "L+R"},
        {"six-cell settings", "44100;4096;2;10;0;L+R\r\n" + csvLines(16), 16, 44100.0, 4096, 2, 0, 10.0, "L+R"},
        {"seven-cell settings", "1;2;32000;1024;1;5;3\r\n" + csvLines(16), 16, 32000.0, 1024, 1, 3, 5.0, ""},
        {"short settings row ignored", "1;2;3;4\r\n" + csvLines(16), 16, 48000.0, 2048, 0, 0, 0.0, ""},
        {"row without a number dropped", "level\r\n" + csvLines(16), 16, 48000.0, 2048, 0, 0, 0.0, ""},
        {"a frequency beyond any rate is none", "1e300,-1\r\n" + csvLines(15), 16, 48000.0, 2048, 0, 0, 0.0, ""},
        // Bins too few for the rows: the block is chosen as if none were given.
        {"a block too small for its rows", placedLines(16, "48000;16;0;0;0\r\n"), 1025, 48000.0, 2048, 0, 0, 0.0, ""},
        {"a block of the rows' own size kept", placedLines(16, "48000;4096;0;0;0\r\n"), 2049, 48000.0, 4096, 0, 0, 0.0, ""},
        // The mark some programs put before UTF-8 text is not part of the first row.
        {"UTF-8 mark before the settings", "\xEF\xBB\xBF" "44100;4096;2;10;0;L+R\r\n" + csvLines(16), 16, 44100.0, 4096, 2, 0,
         10.0, "L+R"},
        {"levels with a separator behind", [] {
             std::string text;
             for (int i = 0; i < 16; ++i) text += std::to_string(-i) + ";\r\n";
             return text;
         }(), 16, 48000.0, 2048, 0, 0, 0.0, ""},
        {"as many rows without a level as a spectrum has levels", csvLines(16) + [] {
             std::string text;
             for (int i = 0; i < CSpectrumFile::kMaxCSVLevels; ++i) text += "no level\r\n";
             return text;
         }(), 16, 48000.0, 2048, 0, 0, 0.0, ""},
    };
    for (const auto& c : cases) {
        const std::string path = spectrumTestPath(std::string(c.name) + ".csv");
        writeTextFile(path, c.text);
        CByteBuffer block;
        ASSERT_EQ(errorText(CSpectrumFile::readCSV(CString(path.c_str()), block)), "") << c.name;
        CUnpackedSpectrum s;
        ASSERT_TRUE(s.load(block)) << c.name;
        EXPECT_EQ(s.record.binCount(), c.bins) << c.name;
        EXPECT_EQ(s.record.sampleRate, c.rate) << c.name;
        EXPECT_EQ(s.record.blockSize, c.blockSize) << c.name;
        EXPECT_EQ(s.record.averagingMode, c.mode) << c.name;
        EXPECT_EQ(s.record.window, c.window) << c.name;
        EXPECT_DOUBLE_EQ(s.record.averagingTime, c.averaging) << c.name;
        EXPECT_EQ(str(s.channels), c.channels) << c.name;
    }
    // Levels in dB become magnitudes in row order: -6 dB is about half.
    const std::string path = spectrumTestPath("levels.csv");
    writeTextFile(path, "1000,-6\r\n" + csvLines(15));
    CByteBuffer block;
    ASSERT_EQ(errorText(CSpectrumFile::readCSV(CString(path.c_str()), block)), "");
    CUnpackedSpectrum s;
    ASSERT_TRUE(s.load(block));
    EXPECT_NEAR(s.levelDb(0), -6.0, 0.1);
    EXPECT_NEAR(s.levelDb(1), 0.0, 0.1);
    EXPECT_NEAR(s.levelDb(15), -14.0, 0.1);
}

TEST(CSpectrumFile, ACSVTableOfFewerThanSixteenLevelsIsTooShort)
{
    const std::string path = spectrumTestPath("short.csv");
    writeTextFile(path, csvLines(15, "44100;4096;2;10;0;L+R\r\n"));
    CByteBuffer block;
    EXPECT_EQ(errorText(CSpectrumFile::readCSV(CString(path.c_str()), block)),
              "The CSV file '" + path + "' is too short: it has 15 rows of levels, at least 16 are needed.");
    EXPECT_EQ(block.length(), 0);
    EXPECT_NE(errorText(CSpectrumFile::readCSV(CString(spectrumTestPath("none.csv").c_str()), block)), "");
}

namespace {

// Third-octave bands from 20 Hz to 20 kHz at -20 dB, -50 dB at 1 kHz.
std::string thirdOctaveNotch()
{
    const double bands[] = {20,   25,   31.5, 40,   50,   63,   80,    100,   125,   160,   200,   250,   315,   400,   500, 630,
                            800,  1000, 1250, 1600, 2000, 2500, 3150, 4000, 5000, 6300, 8000, 10000, 12500, 16000, 20000};
    std::string text = "# frequency (Hz), level (dB)\r\n";
    for (double f : bands) text += std::to_string(f) + "," + (f == 1000 ? "-50" : "-20") + "\r\n";
    return text;
}

}  // namespace

TEST(CSpectrumFile, ATableOfFrequenciesShowsEachLevelAtItsFrequency)
{
    const std::string path = spectrumTestPath("notch.csv");
    writeTextFile(path, thirdOctaveNotch());
    CByteBuffer block;
    ASSERT_EQ(errorText(CSpectrumFile::readCSV(CString(path.c_str()), block)), "");
    CUnpackedSpectrum s;
    ASSERT_TRUE(s.load(block));
    EXPECT_EQ(s.record.sampleRate, 40000.0) << "the highest band is the upper edge";
    // Bins narrow enough for 20 and 25 Hz to keep apart.
    const double binWidth = s.record.sampleRate / s.record.blockSize;
    EXPECT_LE(binWidth, 2.5);
    EXPECT_EQ(s.record.binCount(), s.record.blockSize / 2 + 1);
    auto at = [&](double f) { return s.levelDb(int(std::lround(f / binWidth))); };
    EXPECT_NEAR(at(1000.0), -50.0, 0.2) << "the notch at 1 kHz";
    EXPECT_NEAR(at(800.0), -20.0, 0.2);
    EXPECT_NEAR(at(1250.0), -20.0, 0.2);
    EXPECT_NEAR(at(11000.0), -20.0, 0.2) << "nothing near 11 kHz";
    // Half way in octaves between 800 Hz and 1 kHz: half way in dB.
    EXPECT_NEAR(at(std::sqrt(800.0 * 1000.0)), -35.0, 0.5);
    EXPECT_NEAR(at(5.0), -20.0, 0.2) << "below the lowest band its level";

    // Fewer rows than the least a table takes: the message says how many it needs.
    const std::string few = spectrumTestPath("few.csv");
    writeTextFile(few, "31.5,-3\r\n63,-3\r\n125,-3\r\n250,-3\r\n");
    EXPECT_EQ(errorText(CSpectrumFile::readCSV(CString(few.c_str()), block)),
              "The CSV file '" + few + "' is too short: it has 4 rows of levels, at least 16 are needed.");
}

// Exactly: every level comes back to its code. The bins of a table read in row order (fewer
// than the block's) come back in the same bins, not spread at the block's frequencies.
TEST(CSpectrumFile, AWrittenTableReadsBackAsTheSameSpectrum)
{
    for (const int bins : {33, 20}) {
        SCOPED_TRACE(bins);
        const CByteBuffer block = fallingSpectrumBlock(bins);
        const std::string path = spectrumTestPath("x.csv");
        ASSERT_EQ(errorText(CSpectrumFile::writeCSV(CString(path.c_str()), block)), "");
        CByteBuffer back;
        ASSERT_EQ(errorText(CSpectrumFile::readCSV(CString(path.c_str()), back)), "");
        CUnpackedSpectrum a, b;
        ASSERT_TRUE(a.load(block));
        ASSERT_TRUE(b.load(back));
        EXPECT_EQ(b.record.sampleRate, a.record.sampleRate);
        EXPECT_EQ(b.record.blockSize, a.record.blockSize);
        EXPECT_EQ(b.record.averagingMode, a.record.averagingMode);
        EXPECT_EQ(str(b.channels), "L+R");
        ASSERT_EQ(b.record.binCount(), a.record.binCount());
        for (int k = 0; k < a.record.binCount(); ++k) EXPECT_EQ(b.levelDb(k), a.levelDb(k)) << "bin " << k;
    }
}

// A level that is no finite number (as programs write infinities and NaN, or a number beyond
// any double or any magnitude) is not left out of the table: leaving its row out would move
// every later level to another bin. The table is refused, naming the row and what it holds.
TEST(CSpectrumFile, ATableWithALevelThatIsNoFiniteNumberIsRefusedNamingItsRow)
{
    // Written out in 401 digits: quoted whole, it would fill the error window.
    const std::string huge = "1" + std::string(400, '0');
    const std::string hugeShown = huge.substr(0, 40) + "...";
    const struct {
        const char* level;
        const char* shown;  // as the message quotes it
    } cases[] = {{"inf", "inf"},   {"-Infinity", "-Infinity"}, {"NaN", "NaN"},         {"1e999", "1e999"},
                 {"-1e999", "-1e999"}, {"1e300", "1e300"},     {" \"1.#INF\" ", "1.#INF"}, {"\"nan\"", "nan"},
                 {huge.c_str(), hugeShown.c_str()}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.level);
        for (const bool withFrequency : {false, true}) {
            const std::string path = spectrumTestPath("nonfinite.csv");
            std::string text = "# a table with one bad level\r\n";
            for (int i = 0; i < 20; ++i) {
                const std::string level = i == 7 ? c.level : std::to_string(-i);
                text += withFrequency ? std::to_string(100 * (i + 1)) + "," + level + "\r\n" : level + "\r\n";
            }
            writeTextFile(path, text);
            CByteBuffer block;
            block.appendBytes("kept", 4);
            EXPECT_EQ(errorText(CSpectrumFile::readCSV(CString(path.c_str()), block)),
                      "Row 9 of '" + path + "' gives the level '" + c.shown + "', which is no finite level in dB: nothing was imported.");
            EXPECT_EQ(block.length(), 4) << "nothing delivered";
        }
    }
    // A word that is no number still marks a row without a level (a heading), as before.
    const std::string path = spectrumTestPath("heading.csv");
    writeTextFile(path, "frequency,level\r\n" + placedLines(16));
    CByteBuffer block;
    EXPECT_EQ(errorText(CSpectrumFile::readCSV(CString(path.c_str()), block)), "");
}

// A spectrum holds at most kMaxCSVLevels levels; a table with more is refused, and one of a
// million rows is refused after its first rows rather than read whole into memory.
TEST(CSpectrumFile, ATableOfMoreLevelsThanASpectrumHoldsIsRefused)
{
    const std::string most = spectrumTestPath("most.csv");
    writeTextFile(most, csvLines(CSpectrumFile::kMaxCSVLevels, "# level (dB)\r\n"));
    CByteBuffer block;
    ASSERT_EQ(errorText(CSpectrumFile::readCSV(CString(most.c_str()), block)), "");
    CUnpackedSpectrum s;
    ASSERT_TRUE(s.load(block));
    EXPECT_EQ(s.record.binCount(), CSpectrumFile::kMaxCSVLevels);

    const std::string tooMany = spectrumTestPath("too many.csv");
    writeTextFile(tooMany, csvLines(CSpectrumFile::kMaxCSVLevels + 1));
    const std::string million = spectrumTestPath("million.csv");
    {
        std::string text;
        text.reserve(19'000'000);
        for (int i = 0; i < 1'000'000; ++i) text += std::to_string(20.0 + i * 0.02) + "," + std::to_string(-30 - i % 40) + "\n";
        writeTextFile(million, text);
    }
    for (const std::string& path : {tooMany, million}) {
        CByteBuffer out;
        EXPECT_EQ(errorText(CSpectrumFile::readCSV(CString(path.c_str()), out)),
                  "'" + path + "' has more than 65537 rows of levels, more than a spectrum holds: nothing was imported.");
        EXPECT_TRUE(out.isEmpty());
    }
}

// What can be no spectrum table is refused as soon as that shows, saying why and, where the
// fault lies in a row, which row: the file's size, encoding, a zero byte, a row longer than any
// table's, more rows without a level than any table has, and a frequency whose level is missing
// in a table that gives frequencies (taken for a level, it drew a spike).
TEST(CSpectrumFile, FilesThatCanBeNoSpectrumTableAreRefusedSayingWhy)
{
    auto utf16 = [](const std::string& text, bool bigEndian, bool mark) {
        std::string out = mark ? (bigEndian ? "\xFE\xFF" : "\xFF\xFE") : "";
        for (char c : text) out += bigEndian ? std::string(1, '\0') + c : std::string(1, c) + '\0';
        return out;
    };
    auto utf32 = [](const std::string& text, bool mark) {
        std::string out = mark ? std::string("\xFF\xFE\0\0", 4) : "";
        for (char c : text) out += std::string(1, c) + std::string(3, '\0');
        return out;
    };
    std::string noLevels = csvLines(16);
    for (int i = 0; i <= CSpectrumFile::kMaxCSVLevels; ++i) noLevels += "frequency;level\r\n";
    std::string missingAfter = placedLines(20);
    missingAfter.replace(missingAfter.find("900;-9"), 6, "900;");
    // 200 rows of frequency and level with one whose frequency is none: taken in row order the
    // whole table drew another curve, without a word.
    auto oneOddFrequency = [](const std::string& odd) {
        std::string text = "# frequency (Hz),level (dB)\n";
        for (int i = 0; i < 200; ++i)
            text += (i == 120 ? odd : std::to_string(20 * (i + 1))) + "," + std::to_string(-30.0 - i * 0.05) + "\n";
        return text;
    };
    const struct {
        const char* name;
        std::string text;
        int64_t sparseSize;  // instead of the text: a file of zeros this long, without its blocks on disk
        const char* message;  // {} stands for the file's path
    } cases[] = {
        {"larger than any table", "", CSpectrumFile::kMaxCSVBytes + 1,
         "'{}' is larger than 32 MB, larger than any spectrum table: nothing was imported."},
        {"as large as a table may be, but zeros", "", CSpectrumFile::kMaxCSVBytes,
         "Row 1 of '{}' holds a zero byte, which no text holds: nothing was imported."},
        {"UTF-16 with its mark", utf16(csvLines(16), false, true), 0,
         "'{}' is UTF-16 text, not the UTF-8 or 8-bit text of a spectrum table: nothing was imported."},
        {"UTF-16 big-endian with its mark", utf16(csvLines(16), true, true), 0,
         "'{}' is UTF-16 text, not the UTF-8 or 8-bit text of a spectrum table: nothing was imported."},
        {"UTF-16 without a mark", utf16(placedLines(16), false, false), 0,
         "'{}' is UTF-16 text, not the UTF-8 or 8-bit text of a spectrum table: nothing was imported."},
        {"UTF-32 with its mark", utf32(csvLines(16), true), 0,
         "'{}' is UTF-32 text, not the UTF-8 or 8-bit text of a spectrum table: nothing was imported."},
        {"UTF-32 without a mark", utf32(csvLines(16), false), 0,
         "'{}' is UTF-32 text, not the UTF-8 or 8-bit text of a spectrum table: nothing was imported."},
        {"a zero byte in a row", csvLines(19) + std::string("-3\0-4\r\n", 7) + csvLines(5), 0,
         "Row 20 of '{}' holds a zero byte, which no text holds: nothing was imported."},
        {"a row longer than any table's", csvLines(16) + std::string(size_t(1) << 20, '7') + "1\r\n", 0,
         "Row 17 of '{}' is longer than 1048576 characters, longer than any row of a spectrum table: nothing was imported."},
        {"more rows without a level than a spectrum has levels", noLevels, 0,
         "'{}' has more than 65537 rows without a level, more than any spectrum table: nothing was imported."},
        {"a frequency without its level among rows that give both", missingAfter, 0,
         "Row 10 of '{}' gives the frequency '900' but no level: nothing was imported."},
        {"a frequency without its level before rows that give both", "# levels\r\n 50 , \r\n" + placedLines(20), 0,
         "Row 2 of '{}' gives the frequency '50' but no level: nothing was imported."},
        {"an empty frequency among rows that give both", oneOddFrequency(""), 0,
         "Row 122 of '{}' gives the level '-36.000000' but no frequency, where the other rows give both: nothing was "
         "imported."},
        {"a frequency beyond any audio rate among rows that give both", oneOddFrequency("2e6"), 0,
         "Row 122 of '{}' gives the frequency '2e6', above the 1000000 Hz a spectrum table may give: nothing was imported."},
        {"a frequency that is no number among rows that give both", oneOddFrequency("1 kHz"), 0,
         "Row 122 of '{}' gives the frequency '1 kHz', which is no frequency in Hz: nothing was imported."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = spectrumTestPath("refused.csv");
        writeTextFile(path, c.text);
        if (c.sparseSize > 0) {
            ASSERT_EQ(truncate(path.c_str(), c.sparseSize), 0);
        }
        CByteBuffer block;
        block.appendBytes("kept", 4);
        std::string message = c.message;
        message.replace(message.find("{}"), 2, path);
        EXPECT_EQ(errorText(CSpectrumFile::readCSV(CString(path.c_str()), block)), message);
        EXPECT_EQ(block.length(), 4) << "nothing delivered";
    }
}
