// Feeds arbitrary bytes to the stored-spectrum reader. A data set that loads must save, load
// again and save to the same bytes, and unpack into a record of its bin count with finite
// magnitudes; a stream that claims more bins than it holds must fail without sizing for them.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "Audio/CAudioVizDataSpectrum.h"
#include "Core/CError.h"
#include "Core/CMemoryReader.h"
#include "Core/CString.h"
#include "Core/CWriteSeqBuffer.h"
#include "UI/CSpectrumData.h"

using namespace qel;

namespace {

std::vector<uint8_t> savedBytes(CSpectrumData& data)
{
    CWriteSeqBuffer out;
    if (CError* e = data.save(out)) {
        CError::release(e);
        abort();
    }
    std::vector<uint8_t> bytes(size_t(out.getSize()));
    out.copyTo(bytes.data());
    return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 20)) return 0;
    // Exactly the input, so that any read beyond it is caught.
    uint8_t* exact = static_cast<uint8_t*>(std::malloc(size ? size : 1));
    if (size) std::memcpy(exact, data, size);
    CMemoryReader reader(exact, int32_t(size));
    CSpectrumData loaded;
    if (CError* e = loaded.load(reader)) {
        CError::release(e);
        std::free(exact);
        return 0;
    }
    if (loaded.packed().length() != CSpectrumData::packedSize(loaded.binCount())) abort();
    const std::vector<uint8_t> first = savedBytes(loaded);
    CMemoryReader again(first.data(), int32_t(first.size()));
    CSpectrumData reloaded;
    if (CError* e = reloaded.load(again)) {
        CError::release(e);
        abort();
    }
    if (again.position() != int32_t(first.size()) || savedBytes(reloaded) != first) abort();

    CAudioVizDataSpectrum record;
    CString name, channels;
    if (reloaded.toVizData(record, name, channels)) {
        if (record.binCount() != reloaded.binCount()) abort();
        for (int32_t i = 0; i < record.binCount(); ++i)
            if (!std::isfinite(record.bins()[i]) || record.bins()[i] < 0.0) abort();
    }
    std::free(exact);
    return 0;
}
