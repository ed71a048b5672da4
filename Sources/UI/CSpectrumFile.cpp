#include "UI/CSpectrumFile.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <utility>

#include "Audio/CAudioVizDataSpectrum.h"
#include "Core/CArray.h"
#include "Core/CError.h"
#include "Core/CFileReader.h"
#include "Core/CFileWriter.h"
#include "Core/CMemPool.h"
#include "Core/CNumberFormat.h"
#include "Core/CStringArray.h"
#include "Core/CTextReaderLine.h"
#include "Other/CCSVTable.h"
#include "UI/CSpectrumData.h"

namespace qel {

namespace {

constexpr int32_t kReadBufferSize = 16384;
// The first bytes of a table looked at for its encoding.
constexpr int32_t kHeadBytes = 512;
// dB to the natural logarithm of a magnitude: a level's magnitude is exp(level × this).
constexpr double kDecibelsToLog = 0.11512925464970228;

// The first failure of writing a file, its closing included (the file is closed in any case).
CError* closeAfter(CFileWriter& file, CError* e)
{
    if (CError* closeError = file.close()) {
        if (e)
            CError::release(closeError);
        else
            e = closeError;
    }
    return e;
}

}  // namespace

CError* CSpectrumFile::write(const CString& path, const CByteBuffer& block)
{
    CFileWriter file;
    CError* e = file.open(path, false);
    if (!e) e = file.writeCompressedData(block, CSpectrumData::kTypeId);
    e = closeAfter(file, e);
    return e ? QEL_PASS(e, CString::empty()) : nullptr;
}

CString CSpectrumFile::reason(CError* error)
{
    CString text;
    CError::takeText(error, text, false);
    text = CString::trim(text);
    if (text.length() > 0 && text.charAt(text.length() - 1) == '.') text = CString::substring(text, 0, text.length() - 1);
    return text;
}

CError* CSpectrumFile::checkBlock(const CString& path, const CByteBuffer& block)
{
    CSpectrumData data;
    if (CError* e = data.loadFromBuffer(block))
        return QEL_ERROR(nullptr, CString::empty(), "@qelstr_CSpectrumFile_checkBlock_Damaged The spectrum in '%1' is damaged (%2).",
                         path, reason(e));
    if (data.binCount() < 2)
        return QEL_ERROR(nullptr, CString::empty(), "@qelstr_CSpectrumFile_checkBlock_Empty The spectrum in '%1' has no levels.", path);
    return nullptr;
}

CError* CSpectrumFile::read(const CString& path, CByteBuffer& out)
{
    CFileReader file;
    CByteBuffer block;
    file.setRegularOnly(true);
    CError* e = file.open(path, false);
    // A folder, a pipe or a device is said to be one, in the reader's words.
    if (e && file.isNoFile()) return QEL_PASS(e, CString::empty());
    if (!e) e = file.readCompressedData(block, CSpectrumData::kTypeId);
    // What the user reads first is what went wrong for them; the reader's words follow.
    if (e)
        return QEL_ERROR(nullptr, CString::empty(), "@qelstr_CSpectrumFile_read_NotSpectrum '%1' is no spectrum file (%2).", path,
                         reason(e));
    if (CError* c = checkBlock(path, block)) return QEL_PASS(c, CString::empty());
    out = std::move(block);
    return nullptr;
}

double CSpectrumFile::number(const CString& text, bool* ok)
{
    const CString t = CString::trim(text);
    return t.isWide() ? strToDoubleWide(t.data32(), ok) : strToDouble(t.cstr(), ok);
}

namespace {

// The rows' levels at each bin's frequency: linear in dB over the logarithm of the frequency
// between two rows (over the frequency itself from 0 Hz), the end rows' levels beyond them.
void placeLevels(const CDoubleArray& frequencies, const CDoubleArray& levels, double sampleRate, int32_t blockSize,
                 double* bins, int32_t binCount)
{
    const int32_t n = frequencies.count();
    int32_t at = 0;
    for (int32_t k = 0; k < binCount; ++k) {
        const double f = k * sampleRate / blockSize;
        while (at + 1 < n && frequencies[at + 1] <= f) ++at;
        double level;
        if (f <= frequencies[0]) {
            level = levels[0];
        } else if (at + 1 >= n) {
            level = levels[n - 1];
        } else {
            const double f0 = frequencies[at], f1 = frequencies[at + 1];
            const double t = f0 > 0.0 ? std::log(f / f0) / std::log(f1 / f0) : (f - f0) / (f1 - f0);
            level = levels[at] + (levels[at + 1] - levels[at]) * t;
        }
        bins[k] = std::exp(level * kDecibelsToLog);
    }
}

// The smallest analysis block, from 2048 samples up to the largest the analysers use, whose bins
// are no wider than half the closest two frequencies: every row of the table keeps its own bins.
int32_t blockSizeFor(const CDoubleArray& frequencies, double sampleRate)
{
    double gap = 0.0;
    for (int32_t i = 1; i < frequencies.count(); ++i) {
        const double d = frequencies[i] - frequencies[i - 1];
        if (d > 0.0 && (gap == 0.0 || d < gap)) gap = d;
    }
    int32_t size = 2048;
    while (size < 65536 && gap > 0.0 && sampleRate / size > gap / 2.0) size *= 2;
    return size;
}

void appendNumber(CString& line, const char* format, double value)
{
    char text[64];
    CNumberFormat::print(text, sizeof text, format, value);
    line.appendCStr(text);
}

enum CTextKind { kText8, kTextUTF8Marked, kTextUTF16, kTextUTF32 };

// A cell as a message quotes it: its start, when it is long enough to fill the error window.
CString quotedCell(const CString& text)
{
    constexpr int32_t kShown = 40;
    CString t = CString::trim(text);
    if (t.length() <= kShown) return t;
    t = CString::substring(t, 0, kShown);
    t.appendCStr("...");
    return t;
}

// What the first bytes of a file say of its text: a byte-order mark, else the zeros that
// 16-bit or 32-bit units of Latin text hold beside each character.
CTextKind textKindOf(const uint8_t* b, int32_t n)
{
    if (n >= 4 && ((b[0] == 0xFF && b[1] == 0xFE && b[2] == 0 && b[3] == 0) ||
                   (b[0] == 0 && b[1] == 0 && b[2] == 0xFE && b[3] == 0xFF)))
        return kTextUTF32;
    if (n >= 2 && ((b[0] == 0xFF && b[1] == 0xFE) || (b[0] == 0xFE && b[1] == 0xFF))) return kTextUTF16;
    if (n >= 3 && b[0] == 0xEF && b[1] == 0xBB && b[2] == 0xBF) return kTextUTF8Marked;
    const int32_t quarter = n / 4;
    if (quarter == 0) return kText8;
    int32_t zeros[4] = {};
    for (int32_t i = 0; i < quarter * 4; ++i) zeros[i & 3] += b[i] == 0;
    // The top byte of a 32-bit unit is always zero, the one below it for most characters.
    if ((zeros[3] == quarter && 2 * zeros[2] >= quarter && zeros[0] == 0) ||
        (zeros[0] == quarter && 2 * zeros[1] >= quarter && zeros[3] == 0))
        return kTextUTF32;
    // A 16-bit unit's high byte is zero for Latin characters, its low byte for none of them.
    if ((zeros[0] + zeros[2] == 0 && zeros[1] + zeros[3] >= quarter) ||
        (zeros[1] + zeros[3] == 0 && zeros[0] + zeros[2] >= quarter))
        return kTextUTF16;
    return kText8;
}

}  // namespace

bool CSpectrumFile::namesNonFinite(const CString& text)
{
    // What C libraries and spreadsheets write for infinities and NaN, with or without a sign.
    const CString t = CString::toLower(CString::trim(text));
    const int skip = t.length() > 0 && (t.charAt(0) == '+' || t.charAt(0) == '-') ? 1 : 0;
    const CString word = CString::substring(t, skip);
    return word == "inf" || word == "infinity" || word == "nan" || word == "1.#inf" || word == "1.#qnan" || word == "1.#ind";
}

CError* CSpectrumFile::readCSV(const CString& path, CByteBuffer& out, const std::atomic<bool>* stop)
{
    // A table read without room for every level would give another spectrum than the file's.
    const uint64_t refusedBefore = CMemPool::refusedAllocations();
    // Line by line, as CCSVTable reads a file, but keeping only the numbers: a table far longer
    // than a spectrum is refused after its first rows, not after all of them are in memory.
    const auto noMemory = [&path] {
        return QEL_ERROR(nullptr, CString::empty(),
                         "@qelstr_CSpectrumFile_readCSV_NoMemory Out of memory while reading '%1': nothing was imported.", path);
    };
    CTextReaderLine reader;
    // A folder, a pipe or a device dropped under a table's name is refused before it is read.
    reader.file().setRegularOnly(true);
    if (CError* e = reader.open(path, CTextReaderLine::kEncoding8, kReadBufferSize)) return QEL_PASS(e, CString::empty());
    // What can be told before reading a row: the file's size and encoding.
    CFileReader& file = reader.file();
    int64_t size = 0;
    uint8_t head[kHeadBytes];
    int32_t headBytes = kHeadBytes;
    if (CError* e = file.getSize(size)) return QEL_PASS(e, CString::empty());
    if (size > kMaxCSVBytes)
        return QEL_ERROR(nullptr, CString::empty(),
                         "@qelstr_CSpectrumFile_readCSV_TooLarge '%1' is larger than %2 MB, larger than any spectrum table: "
                         "nothing was imported.",
                         path, CString::fromInt(int32_t(kMaxCSVBytes / 1'000'000)));
    if (CError* e = file.readSome(head, &headBytes)) return QEL_PASS(e, CString::empty());
    if (CError* e = file.setPosition(0)) return QEL_PASS(e, CString::empty());
    const CTextKind kind = textKindOf(head, headBytes);
    if (kind == kTextUTF16 || kind == kTextUTF32)
        return QEL_ERROR(nullptr, CString::empty(),
                         "@qelstr_CSpectrumFile_readCSV_WideText '%1' is %2 text, not the UTF-8 or 8-bit text of a spectrum "
                         "table: nothing was imported.",
                         path, CString(kind == kTextUTF16 ? "UTF-16" : "UTF-32"));
    CAudioVizDataSpectrum record;
    CString channels;
    // Every level in row order, and apart the rows that give their frequency.
    CDoubleArray levels, placedFrequencies, placedLevels;
    double maxFrequency = 0.0;
    bool blockSizeGiven = false;
    int32_t rowsWithoutLevel = 0;
    // Rows whose level follows their frequency, and the first row that gives a number and
    // an empty cell behind it: in a table of such rows, a frequency without its level.
    int32_t levelsAfterFrequency = 0;
    int32_t missingLevelRow = 0;
    CString missingLevelFrequency;
    // Rows whose level stands alone, and the first row whose level follows a frequency cell
    // that gives no frequency to place it at (empty, no number, beyond any audio rate): in a
    // table whose other rows place their levels, taking it in row order would move every level
    // to another bin, and leaving it out unsaid would show another table than the file's.
    int32_t levelsAlone = 0;
    int32_t unplacedRow = 0;
    CString unplacedText;
    enum { kNoFrequency, kNotFrequency, kBeyond } unplacedKind = kNoFrequency;
    auto cell = [](const CStringArray& row, int i) -> CString { return i < row.count() ? row[i] : CString(); };
    CString line;
    CStringArray row;
    for (int32_t rowNumber = 1;; ++rowNumber) {
        if (stop && stop->load(std::memory_order_acquire)) return nullptr;
        int32_t terminator = 0;
        if (CError* e = reader.readLine(line, terminator)) {
            if (!reader.lineReader()->lineTooLong()) return QEL_PASS(e, CString::empty());
            CError::release(e);
            return QEL_ERROR(nullptr, CString::empty(),
                             "@qelstr_CSpectrumFile_readCSV_LineTooLong Row %1 of '%2' is longer than %3 characters, longer "
                             "than any row of a spectrum table: nothing was imported.",
                             CString::fromInt(rowNumber), path, CString::fromInt(reader.lineReader()->maxLength()));
        }
        // Text holds no zero: what does is no table (whatever the reader made of it).
        if (terminator == 0 && reader.lineReader()->stoppedAtZero())
            return QEL_ERROR(nullptr, CString::empty(),
                             "@qelstr_CSpectrumFile_readCSV_ZeroByte Row %1 of '%2' holds a zero byte, which no text "
                             "holds: nothing was imported.",
                             CString::fromInt(rowNumber), path);
        // A last line without a line feed is a row too; only an empty remainder is not.
        if (terminator == 0 && line.isEmpty()) break;
        if (rowNumber == 1 && kind == kTextUTF8Marked) line = CString::substring(line, 3);
        row.clear();
        if (!CCSVTable::parseLine(line, row)) return noMemory();
        if (!cell(row, 2).isEmpty() || !cell(row, 3).isEmpty()) {
            if (row.count() >= 5) {
                const int b = row.count() >= 7 ? 2 : 0;
                record.sampleRate = number(cell(row, b), nullptr);
                record.blockSize = cell(row, b + 1).toInt(0);
                record.averagingMode = cell(row, b + 2).toInt(0);
                record.averagingTime = number(cell(row, b + 3), nullptr);
                record.window = cell(row, b + 4).toInt(0);
                if (b + 5 < row.count()) channels = row[b + 5];
                blockSizeGiven = record.blockSize > 0;
            }
            ++rowsWithoutLevel;
        } else {
            const bool withFrequency = !cell(row, 1).isEmpty();
            const CString& levelText = cell(row, withFrequency ? 1 : 0);
            bool ok = false;
            const double level = number(levelText, &ok);
            if (ok && withFrequency) ++levelsAfterFrequency;
            if (ok && !withFrequency && row.count() >= 2 && missingLevelRow == 0) {
                missingLevelRow = rowNumber;
                missingLevelFrequency = quotedCell(levelText);
            }
            // Taken for a level, it would draw a spike at its row's place in the table.
            if (missingLevelRow > 0 && levelsAfterFrequency > 0)
                return QEL_ERROR(nullptr, CString::empty(),
                                 "@qelstr_CSpectrumFile_readCSV_NoLevel Row %1 of '%2' gives the frequency '%3' but no "
                                 "level: nothing was imported.",
                                 CString::fromInt(missingLevelRow), path, missingLevelFrequency);
            // A level beyond any number would draw as a spike to the top or a hole to the
            // bottom, and leaving its row out would move every later level to another bin.
            if ((ok && (!std::isfinite(level) || !std::isfinite(std::exp(level * kDecibelsToLog)))) ||
                (!ok && namesNonFinite(levelText)))
                return QEL_ERROR(nullptr, CString::empty(),
                                 "@qelstr_CSpectrumFile_readCSV_NotFinite Row %1 of '%2' gives the level '%3', which is "
                                 "no finite level in dB: nothing was imported.",
                                 CString::fromInt(rowNumber), path, quotedCell(levelText));
            if (ok) {
                levels.append(level);
                if (withFrequency) {
                    bool fok = false;
                    const double f = number(cell(row, 0), &fok);
                    // Beyond any audio rate a number is no frequency of this table.
                    if (fok && std::isfinite(f) && f >= 0.0 && f <= kMaxCSVFrequency) {
                        if (f > maxFrequency) maxFrequency = f;
                        placedFrequencies.append(f);
                        placedLevels.append(level);
                    } else if (unplacedRow == 0) {
                        unplacedRow = rowNumber;
                        unplacedText = quotedCell(cell(row, 0));
                        unplacedKind = unplacedText.isEmpty()                        ? kNoFrequency
                                       : fok && std::isfinite(f) && f > kMaxCSVFrequency ? kBeyond
                                                                                     : kNotFrequency;
                        if (unplacedKind == kNoFrequency) unplacedText = quotedCell(levelText);
                    }
                } else {
                    ++levelsAlone;
                }
                if (levels.count() > kMaxCSVLevels)
                    return QEL_ERROR(nullptr, CString::empty(),
                                     "@qelstr_CSpectrumFile_readCSV_TooLong '%1' has more than %2 rows of levels, more than "
                                     "a spectrum holds: nothing was imported.",
                                     path, CString::fromInt(kMaxCSVLevels));
            } else {
                ++rowsWithoutLevel;
            }
        }
        if (rowsWithoutLevel > kMaxCSVLevels)
            return QEL_ERROR(nullptr, CString::empty(),
                             "@qelstr_CSpectrumFile_readCSV_NoLevels '%1' has more than %2 rows without a level, more than "
                             "any spectrum table: nothing was imported.",
                             path, CString::fromInt(kMaxCSVLevels));
        if (terminator == 0) break;
    }
    if (CMemPool::refusedAllocations() != refusedBefore) return noMemory();
    // A table of frequencies and levels with a row whose frequency is none (a table that mixes
    // levels alone with levels after frequencies is read in row order, as one of levels).
    if (unplacedRow > 0 && levelsAlone == 0 && placedFrequencies.count() > 0) {
        const CString at = CString::fromInt(unplacedRow);
        switch (unplacedKind) {
        case kNoFrequency:
            return QEL_ERROR(nullptr, CString::empty(),
                             "@qelstr_CSpectrumFile_readCSV_NoFrequency Row %1 of '%2' gives the level '%3' but no "
                             "frequency, where the other rows give both: nothing was imported.",
                             at, path, unplacedText);
        case kBeyond:
            return QEL_ERROR(nullptr, CString::empty(),
                             "@qelstr_CSpectrumFile_readCSV_Beyond Row %1 of '%2' gives the frequency '%3', above the "
                             "%4 Hz a spectrum table may give: nothing was imported.",
                             at, path, unplacedText, CString::fromInt(int64_t(kMaxCSVFrequency)));
        default:
            return QEL_ERROR(nullptr, CString::empty(),
                             "@qelstr_CSpectrumFile_readCSV_NotFrequency Row %1 of '%2' gives the frequency '%3', which "
                             "is no frequency in Hz: nothing was imported.",
                             at, path, unplacedText);
        }
    }
    // A table whose every row gives its frequency is shown at those frequencies; otherwise the
    // levels fill the bins in row order.
    const bool placed = placedFrequencies.count() == levels.count() && levels.count() >= 2 && maxFrequency > 0.0;
    const int32_t count = placed ? placedLevels.count() : levels.count();
    if (count < kMinCSVLevels)
        return QEL_ERROR(nullptr, CString::empty(),
                         "@qelstr_CSpectrum_readFromCSVFile_ShortFile The CSV file '%1' is too short: it has %2 rows of "
                         "levels, at least %3 are needed.",
                         path, CString::fromInt(count), CString::fromInt(kMinCSVLevels));
    if (!(record.sampleRate > 0.0) || !std::isfinite(record.sampleRate))
        record.sampleRate = maxFrequency > 0.0 ? 2.0 * maxFrequency : 48000.0;
    // A settings cell that reads as no number is as good as none.
    if (!std::isfinite(record.averagingTime)) record.averagingTime = 0.0;
    if (placed) {
        // In frequency order; rows of one frequency keep their file order.
        for (int32_t i = 1; i < placedFrequencies.count(); ++i)
            for (int32_t j = i; j > 0 && placedFrequencies[j - 1] > placedFrequencies[j]; --j) {
                std::swap(placedFrequencies[j - 1], placedFrequencies[j]);
                std::swap(placedLevels[j - 1], placedLevels[j]);
            }
        // A given block whose bins are fewer than the least a table has is chosen as if none were.
        if (!blockSizeGiven || record.blockSize / 2 + 1 < kMinCSVLevels || record.blockSize > 65536)
            record.blockSize = blockSizeFor(placedFrequencies, record.sampleRate);
        const int32_t bins = record.blockSize / 2 + 1;
        if (!record.setBinCount(bins)) return noMemory();
        placeLevels(placedFrequencies, placedLevels, record.sampleRate, record.blockSize, record.bins(), bins);
    } else {
        if (record.blockSize <= 0) record.blockSize = 2048;
        if (!record.setBinCount(levels.count())) return noMemory();
        for (int i = 0; i < levels.count(); ++i) record.bins()[i] = std::exp(levels[i] * kDecibelsToLog);
    }
    CSpectrumData data;
    if (!data.fromVizData(record, CString(), channels, true)) return noMemory();
    CByteBuffer block;
    if (CError* e = data.saveToBuffer(block)) return QEL_PASS(e, CString::empty());
    out = std::move(block);
    return nullptr;
}

CError* CSpectrumFile::writeCSV(const CString& path, const CByteBuffer& block)
{
    const uint64_t refusedBefore = CMemPool::refusedAllocations();
    CSpectrumData data;
    if (CError* e = data.loadFromBuffer(block)) return QEL_PASS(e, CString::empty());
    CAudioVizDataSpectrum record;
    CString name, channels;
    if (!data.toVizData(record, name, channels))
        return QEL_ERROR(nullptr, CString::empty(), "@qelstr_CSpectrumFile_writeCSV_NoSpectrumMemory No memory for the spectrum.");
    // The settings row and one row per bin, as the reader places them again.
    CString text("# VIRN spectrum\n# sample rate (Hz),block size,type,averaging time (s),window,channels\n");
    appendNumber(text, "%.10g", data.sampleRate);
    text.appendChar(',');
    text.append(CString::fromInt(data.blockSize));
    text.appendChar(',');
    text.append(CString::fromInt(data.mode));
    text.appendChar(',');
    appendNumber(text, "%.10g", data.averagingTime);
    text.appendChar(',');
    text.append(CString::fromInt(data.windowType));
    text.appendCStr(",\"");
    text.append(CString::replaceAll(channels, CString("\""), CString("\"\"")));
    // Each bin at its frequency when the bins are the block's; other bins (a table read in row
    // order) as levels alone, which the reader puts back in the same bins: at the block's
    // frequencies it would spread them over another band.
    const bool atFrequencies = data.blockSize > 0 && record.binCount() == data.blockSize / 2 + 1;
    text.appendCStr(atFrequencies ? "\"\n# frequency (Hz),level (dB)\n" : "\"\n# level (dB)\n");
    const double binWidth = atFrequencies ? data.sampleRate / data.blockSize : 0.0;
    for (int32_t k = 0; k < record.binCount(); ++k) {
        const double m = record.bins()[k];
        // Silence as the stored spectrum's floor, not as minus infinity.
        const double level = m > 0.0 && std::isfinite(m) ? std::max(20.0 * std::log10(m), data.rangeMin()) : data.rangeMin();
        if (atFrequencies) {
            appendNumber(text, "%.10g", k * binWidth);
            text.appendChar(',');
        }
        appendNumber(text, "%.4f", level);
        text.appendChar('\n');
    }
    CByteBuffer utf8;
    // A table cut short where memory ran out must not replace the file.
    if (!text.toUTF8(utf8) || CMemPool::refusedAllocations() != refusedBefore)
        return QEL_ERROR(nullptr, CString::empty(), "@qelstr_CSpectrumFile_writeCSV_NoMemory No memory for the table.");
    CFileWriter file;
    CError* e = file.open(path, false);
    if (!e) e = file.write(utf8.data(), utf8.length() > 0 ? utf8.length() - 1 : 0);
    e = closeAfter(file, e);
    return e ? QEL_PASS(e, CString::empty()) : nullptr;
}

}  // namespace qel
