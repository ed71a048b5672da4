// Feeds arbitrary bytes to the compressed data block reader. The first byte picks
// whether the header checksum is repaired first, so that the fuzzer also reaches the
// inflating stream. A block that reads back is written and read again, and must match.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <zlib.h>

#include "Core/CByteBuffer.h"
#include "Core/CError.h"
#include "Core/CMemoryReader.h"
#include "Core/CWriteSeqBuffer.h"

using namespace qel;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 || size > (1u << 20)) return 0;
    const bool repair = data[0] & 1;
    std::vector<uint8_t> block(data + 1, data + size);
    uint32_t id = 0;
    if (block.size() >= 4) std::memcpy(&id, block.data(), 4);
    if (repair && block.size() >= 12) {
        const uint32_t sum = uint32_t(adler32(1, block.data() + 4, 4));
        std::memcpy(block.data() + 8, &sum, 4);
    }

    // Exactly the input, so that any read beyond it is caught.
    uint8_t* exact = static_cast<uint8_t*>(std::malloc(block.size() ? block.size() : 1));
    if (!block.empty()) std::memcpy(exact, block.data(), block.size());
    CMemoryReader reader(exact, int32_t(block.size()));
    CByteBuffer out;
    CError* e = reader.readCompressedData(out, id);
    if (!e) {
        CWriteSeqBuffer again;
        if (again.writeCompressedData(out, id)) abort();
        CByteBuffer bytes;
        if (again.moveTo(bytes)) abort();
        CMemoryReader back(bytes.data(), bytes.length());
        CByteBuffer check;
        if (back.readCompressedData(check, id)) abort();
        if (check.length() != out.length() || std::memcmp(check.data(), out.data(), size_t(out.length())) != 0)
            abort();
    }
    CError::release(e);
    std::free(exact);
    return 0;
}
