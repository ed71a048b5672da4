// Spectrum files and tables: a spectrum file is one compressed block "aspc" holding a stored
// spectrum (CSpectrumData); a CSV table holds one level in dB per row, optionally after its
// frequency, and settings rows. Each operation yields or takes the stored spectrum as a byte
// block, checked before it is handed on, so a damaged file never becomes a curve. Any thread
// but the audio thread (they read and write files).
#pragma once

#include <atomic>

#include "Core/CByteBuffer.h"
#include "Core/CString.h"

namespace qel {

class CError;

class CSpectrumFile {
public:
    static constexpr int32_t kMinCSVLevels = 16;
    // Twice the bins of the largest analysis block: more rows are no spectrum the display can
    // show, and a table of a million rows would hold the reader for seconds.
    static constexpr int32_t kMaxCSVLevels = 65537;
    static constexpr double kMaxCSVFrequency = 1.0e6;
    // Over twenty times what the export writes for the most levels: a larger file is refused
    // before it is read.
    static constexpr int64_t kMaxCSVBytes = 32'000'000;

    // Writes `block` (a saved CSpectrumData) as the whole file, created or truncated.
    static CError* write(const CString& path, const CByteBuffer& block);
    // The block of a spectrum file; a file that is not one, or whose spectrum does not load,
    // fails with a message naming the file.
    static CError* read(const CString& path, CByteBuffer& out);
    // A CSV table of levels as a stored spectrum. Settings rows (a third or fourth cell)
    // give sample rate, block size, type, averaging time, window and channels; without a rate
    // the largest frequency seen is taken as the upper band edge (rate twice that, 48000 Hz
    // when there is none). When every row gives its frequency, each level is placed there and
    // the bins between them interpolated (a block size not given is chosen to keep the rows
    // apart); otherwise the levels fill the bins in row order. What can be no spectrum table
    // is refused as soon as it shows, with a message naming the file and, where it lies in
    // one, the row: what is no regular file (a folder, a pipe, a device), a file larger than
    // kMaxCSVBytes, UTF-16 or UTF-32 text, a zero byte, a line longer than the line reader's
    // bound, more than kMaxCSVLevels rows of levels or as many without one, a level that is
    // no finite number (inf, NaN, 1e999 dB), a frequency without its level in a table whose
    // rows give frequencies, and, in a table whose rows all give a level after a frequency
    // cell, a row whose frequency is none (empty, no number, above kMaxCSVFrequency). A set
    // `stop` ends the read early: null is returned and `out` is untouched.
    static CError* readCSV(const CString& path, CByteBuffer& out, const std::atomic<bool>* stop = nullptr);
    // Whether a cell's text is what programs write for an infinity or NaN ("inf", "-Infinity",
    // "nan", "1.#INF").
    static bool namesNonFinite(const CString& text);
    // The stored spectrum `block` as a CSV table that readCSV reads back as the same spectrum:
    // its settings row, then each bin's level in dB, after its frequency when the bins are the
    // block size's.
    static CError* writeCSV(const CString& path, const CByteBuffer& block);
    // The failure's message without its final full stop, for a notice that names the file; the
    // record is freed.
    static CString reason(CError* error);

private:
    static double number(const CString& text, bool* ok);
    static CError* checkBlock(const CString& path, const CByteBuffer& block);
};

}  // namespace qel
