// Hands arbitrary audio files to the offline spectrum analysis, as a user imports a recording:
// the file is opened by the audio-file reader and analysed with the settings the first two
// bytes choose. The analysis either refuses (the file or the settings) or gives a stored
// spectrum that loads again, of the block size's bins, with the file's rate and finite levels.
// Input: a settings byte (bits 0-3 the block size's order, 1 .. 12; bits 4-6 the window;
// bit 7 the peak type), an overlap byte (0 .. 255 for 0 .. 0.996), then the file's bytes.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "Audio/CAudioVizDataSpectrum.h"
#include "Core/CByteBuffer.h"
#include "Core/CError.h"
#include "Core/CMemoryReader.h"
#include "FuzzInstanceSupport.h"
#include "Other/CWaveFile.h"
#include "UI/CSpectrumData.h"
#include "UI/CSpectrumFileAnalysis.h"

using namespace qel;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2 || size > (1u << 20)) return 0;
    CSpectrumFileAnalysis analysis;
    const int order = 1 + (data[0] & 0x0F) % 12;
    analysis.blockSize = 1 << order;
    analysis.windowType = (data[0] >> 4) & 7;
    analysis.mode = (data[0] & 0x80) ? 1 : 2;
    analysis.overlap = data[1] / 256.0;

    // Exactly the file, so that any read beyond it is caught.
    const size_t n = size - 2;
    uint8_t* exact = static_cast<uint8_t*>(std::malloc(n ? n : 1));
    if (n) std::memcpy(exact, data + 2, n);
    CMemoryReader reader(exact, int32_t(n));
    CWaveFile wave;
    CError* e = wave.openFile(reader);
    // Wide files cost the analysis a ring per channel: a few suffice to reach every path.
    if (!e && wave.channelCount <= 16) {
        CByteBuffer block;
        bool stopped = false;
        e = analysis.run(wave, block, stopped);
        if (!e) {
            if (stopped) fuzzsupport::fail("a run without a stop flag stopped");
            CSpectrumData stored;
            fuzzsupport::check(stored.loadFromBuffer(block), "an analysis does not load as a stored spectrum");
            if (stored.binCount() != analysis.blockSize / 2 + 1) fuzzsupport::fail("an analysis of the wrong size");
            if (stored.sampleRate != wave.sampleRate || !std::isfinite(stored.averagingTime))
                fuzzsupport::fail("an analysis with another rate or a time that is no number");
            CAudioVizDataSpectrum record;
            CString group, channels;
            if (stored.toVizData(record, group, channels))
                for (int32_t i = 0; i < record.binCount(); ++i)
                    if (!std::isfinite(record.bins()[i])) fuzzsupport::fail("an analysed level is no number");
        }
    }
    CError::release(e);
    std::free(exact);
    return 0;
}
