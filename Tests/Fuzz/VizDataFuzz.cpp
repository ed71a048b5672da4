// Feeds arbitrary bytes to the viz-data stream reader as the user interface reads a reply:
// block time, then groups (count, name, framed records) until a count of 0. A record that
// reads must write back to the same bytes and read again; a read that fails must leave the
// caller's record in place; a trace layout must stay inside its cells.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "Audio/CAudioStreamIO.h"
#include "Audio/CAudioVizData.h"
#include "Audio/CAudioVizDataVScope.h"
#include "Core/CError.h"
#include "Core/CMemoryReader.h"
#include "Core/CString.h"
#include "Core/CWriteSeqBuffer.h"

using namespace qel;

namespace {

std::vector<uint8_t> framedBytes(const CAudioVizData& record)
{
    CWriteSeqBuffer out;
    if (CError* e = CAudioVizData::writeFramed(out, record)) {
        CError::release(e);
        abort();
    }
    std::vector<uint8_t> bytes(size_t(out.getSize()));
    out.copyTo(bytes.data());
    return bytes;
}

void checkRecord(const CAudioVizData& record)
{
    if (const auto* scope = dynamic_cast<const CAudioVizDataVScope*>(&record)) {
        for (int32_t i = 0; i < scope->tracesUsed(); ++i) {
            const int64_t size = scope->traceSizeUsed(i);
            if (size < 0 || scope->traceStart(i) + size * size > scope->cells.count()) abort();
        }
    }
    const std::vector<uint8_t> first = framedBytes(record);
    CMemoryReader reader(first.data(), int32_t(first.size()));
    CAudioVizData* again = nullptr;
    if (CError* e = CAudioVizData::readRecord(reader, again)) {
        CError::release(e);
        abort();
    }
    if (!again || again->typeCode != record.typeCode || reader.position() != int32_t(first.size())) abort();
    if (framedBytes(*again) != first) abort();
    delete again;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 20)) return 0;
    // Exactly the input, so that any read beyond it is caught.
    uint8_t* exact = static_cast<uint8_t*>(std::malloc(size ? size : 1));
    if (size) std::memcpy(exact, data, size);
    CMemoryReader reader(exact, int32_t(size));

    double time = 0.0;
    CError* e = CAudioStreamIO::readDouble(reader, time);
    CAudioVizData* kept = CAudioVizData::create(CAudioVizData::kTypeMeter);
    while (!e) {
        int32_t n = 0;
        if ((e = CAudioStreamIO::readInt32(reader, n)) || n == 0) break;
        CString name;
        if ((e = reader.readString(name))) break;
        for (int32_t i = 0; i < n && !e; ++i) {
            CAudioVizData* slot = kept;
            e = CAudioVizData::readRecord(reader, slot);
            if (e) {
                if (slot != kept) abort();
                break;
            }
            if (slot) checkRecord(*slot);
            kept = slot ? slot : CAudioVizData::create(CAudioVizData::kTypeMeter);
        }
    }
    CError::release(e);
    delete kept;
    std::free(exact);
    return 0;
}
