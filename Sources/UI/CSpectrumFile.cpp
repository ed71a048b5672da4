#include "UI/CSpectrumFile.h"

#include <cmath>

#include "Audio/CAudioVizDataSpectrum.h"
#include "Core/CArray.h"
#include "Core/CError.h"
#include "Core/CFileReader.h"
#include "Core/CFileWriter.h"
#include "Other/CCSVTable.h"
#include "UI/CSpectrumData.h"

namespace qel {

CError* CSpectrumFile::write(const CString& path, const CByteBuffer& block)
{
    CFileWriter file;
    CError* e = file.open(path, false);
    if (!e) e = file.writeCompressedData(block, CSpectrumData::kTypeId);
    if (CError* closeError = file.close()) {
        if (e)
            CError::release(closeError);
        else
            e = closeError;
    }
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
    CError* e = file.open(path, false);
    if (!e) e = file.readCompressedData(block, CSpectrumData::kTypeId);
    // What the user reads first is what went wrong for them; the reader's words follow.
    if (e)
        return QEL_ERROR(nullptr, CString::empty(), "@qelstr_CSpectrumFile_read_NotSpectrum '%1' is no spectrum file (%2).", path,
                         reason(e));
    if (CError* c = checkBlock(path, block)) return QEL_PASS(c, CString::empty());
    out = block;
    return nullptr;
}

double CSpectrumFile::number(const CString& text, bool* ok)
{
    const CString t = CString::trim(text);
    return t.isWide() ? strToDoubleWide(t.data32(), ok) : strToDouble(t.cstr(), ok);
}

CError* CSpectrumFile::readCSV(const CString& path, CByteBuffer& out)
{
    CCSVTable table;
    if (CError* e = table.readFromFile(path)) return QEL_PASS(e, CString::empty());
    CAudioVizDataSpectrum record;
    CString channels;
    CDoubleArray levels;
    double maxFrequency = 0.0;
    auto cell = [](const CStringArray& row, int i) -> CString { return i < row.count() ? row[i] : CString(); };
    for (int r = 0; r < table.rowCount(); ++r) {
        const CStringArray& row = table.row(r);
        if (!cell(row, 2).isEmpty() || !cell(row, 3).isEmpty()) {
            if (row.count() < 5) continue;
            const int b = row.count() >= 7 ? 2 : 0;
            record.sampleRate = number(cell(row, b), nullptr);
            record.blockSize = cell(row, b + 1).toInt(0);
            record.averagingMode = cell(row, b + 2).toInt(0);
            record.averagingTime = number(cell(row, b + 3), nullptr);
            record.window = cell(row, b + 4).toInt(0);
            if (b + 5 < row.count()) channels = row[b + 5];
            continue;
        }
        const bool withFrequency = !cell(row, 1).isEmpty();
        bool ok = false;
        const double level = number(cell(row, withFrequency ? 1 : 0), &ok);
        if (!ok || !std::isfinite(level)) continue;
        levels.append(std::exp(level * 0.11512925464970228));
        if (withFrequency) {
            bool fok = false;
            const double f = number(cell(row, 0), &fok);
            if (fok && std::isfinite(f) && f > maxFrequency) maxFrequency = f;
        }
    }
    if (levels.count() < kMinCSVLevels)
        return QEL_ERROR(nullptr, CString::empty(), "@qelstr_CSpectrum_readFromCSVFile_ShortFile The CSV file is too short.");
    if (!(record.sampleRate > 0.0) || !std::isfinite(record.sampleRate))
        record.sampleRate = maxFrequency > 0.0 ? 2.0 * maxFrequency : 48000.0;
    if (record.blockSize <= 0) record.blockSize = 2048;
    // A settings cell that reads as no number is as good as none.
    if (!std::isfinite(record.averagingTime)) record.averagingTime = 0.0;
    if (!record.setBinCount(levels.count()))
        return QEL_ERROR(nullptr, CString::empty(), "@qelstr_CSpectrumFile_readCSV_NoMemory No memory for the spectrum.");
    for (int i = 0; i < levels.count(); ++i) record.bins()[i] = levels[i];
    CSpectrumData data;
    data.fromVizData(record, CString(), channels, true);
    CByteBuffer block;
    if (CError* e = data.saveToBuffer(block)) return QEL_PASS(e, CString::empty());
    out = block;
    return nullptr;
}

}  // namespace qel
