// Feeds arbitrary bytes to the block codec's decoder, raw and inside a block read from a
// stream (copied and in place), and runs the same bytes through the encoder: whatever it
// writes must decode to exactly the input. Control byte: bit 0 repairs the block
// header's checksum so that the fuzzer gets past it; the raw decoder's output size
// (below 64 KB, so that runs stay fast) is taken from the next four bytes.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <zlib.h>

#include "Core/CBlockCodec.h"
#include "Core/CByteBuffer.h"
#include "Core/CError.h"
#include "Core/CMemoryReader.h"
#include "Core/CMemoryReaderStatic.h"

using namespace qel;

namespace {

// A heap copy of exactly the given size, so that any access beyond it is caught.
struct Exact {
    explicit Exact(const uint8_t* p, size_t n) : data(static_cast<uint8_t*>(std::malloc(n ? n : 1))), size(n)
    {
        if (n) std::memcpy(data, p, n);
    }
    ~Exact() { std::free(data); }
    uint8_t* data;
    size_t size;
};

void decodeRaw(const uint8_t* stream, size_t len, uint32_t n)
{
    Exact src(stream, len);
    uint8_t* dst = static_cast<uint8_t*>(std::malloc(n ? n : 1));
    const int32_t r = CBlockCodec::decompressORBX(src.data, dst, int32_t(len), int32_t(n));
    std::free(dst);
    if (r != int32_t(n) && (r > -1 || r < -6)) abort();
}

void readBlock(const uint8_t* data, size_t size, bool repair)
{
    std::vector<uint8_t> block(data, data + size);
    if (repair && block.size() >= 16) {
        const uint32_t sum = uint32_t(adler32(1, block.data() + 4, 8));
        std::memcpy(block.data() + 12, &sum, 4);
    }
    uint32_t id = 0;
    if (block.size() >= 4) std::memcpy(&id, block.data(), 4);
    Exact exact(block.data(), block.size());
    CByteBuffer copied, inPlace;
    CMemoryReader a(exact.data, int32_t(exact.size));
    CError* ea = a.readCompressedDataORBX(copied, id);
    CMemoryReaderStatic b(exact.data, int32_t(exact.size));
    CError* eb = b.readCompressedDataORBX(inPlace, id);
    // Both paths must agree on success and on the data.
    if ((ea == nullptr) != (eb == nullptr)) abort();
    if (!ea && (copied.length() != inPlace.length() ||
                std::memcmp(copied.data(), inPlace.data(), size_t(copied.length())) != 0))
        abort();
    CError::release(ea);
    CError::release(eb);
}

void roundTrip(const uint8_t* data, size_t size)
{
    Exact in(data, size);
    std::vector<uint8_t> packed(static_cast<size_t>(CBlockCodec::outputBound(int32_t(size))));
    const int32_t len = CBlockCodec::compressORBX(in.data, int32_t(size), packed.data());
    if (len < 0 || int64_t(len) > CBlockCodec::outputBound(int32_t(size))) abort();
    Exact stream(packed.data(), size_t(len));
    std::vector<uint8_t> back(size + 1);
    if (CBlockCodec::decompressORBX(stream.data, back.data(), len, int32_t(size)) != int32_t(size)) abort();
    if (size && std::memcmp(back.data(), data, size) != 0) abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 5 || size > (1u << 20)) return 0;
    uint32_t n;
    std::memcpy(&n, data + 1, 4);
    n %= (1u << 16);
    decodeRaw(data + 5, size - 5, n);
    readBlock(data + 1, size - 1, data[0] & 1);
    roundTrip(data + 1, size - 1);
    return 0;
}
