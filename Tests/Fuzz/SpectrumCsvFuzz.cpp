// Hands arbitrary CSV text to the spectrum import, as a table a user picks or drops: a level per
// row (after its frequency or alone) and settings rows. The import either refuses the file or
// gives a stored spectrum that loads again, with a positive finite rate, finite numbers and
// between its minimum and its maximum of levels, every one a finite level.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>

#include "Audio/CAudioVizDataSpectrum.h"
#include "Core/CByteBuffer.h"
#include "Core/CError.h"
#include "FuzzInstanceSupport.h"
#include "UI/CSpectrumData.h"
#include "UI/CSpectrumFile.h"

using namespace qel;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 20)) return 0;
    static const std::string path = fuzzsupport::runFolder() + "/spectrum.csv";
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) fuzzsupport::fail("writing the table");
    if (size) std::fwrite(data, 1, size, f);
    std::fclose(f);

    CByteBuffer block;
    if (CError* e = CSpectrumFile::readCSV(CString(path.c_str()), block)) {
        CError::release(e);
        return 0;
    }
    CSpectrumData stored;
    fuzzsupport::check(stored.loadFromBuffer(block), "an imported table does not load as a stored spectrum");
    if (!(stored.sampleRate > 0.0) || !std::isfinite(stored.sampleRate) || !std::isfinite(stored.averagingTime))
        fuzzsupport::fail("an imported table has a rate or time that is no number");
    if (stored.binCount() < CSpectrumFile::kMinCSVLevels) fuzzsupport::fail("an imported table has too few levels");
    if (stored.binCount() > CSpectrumFile::kMaxCSVLevels) fuzzsupport::fail("an imported table has more levels than a spectrum holds");
    CAudioVizDataSpectrum record;
    CString group, channels;
    if (!stored.toVizData(record, group, channels)) return 0;
    for (int32_t i = 0; i < record.binCount(); ++i)
        if (!std::isfinite(record.bins()[i])) fuzzsupport::fail("an imported level is no number");
    return 0;
}
