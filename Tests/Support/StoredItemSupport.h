// A stored item of any declared size for the tests and benchmarks of the application-data
// stores: a sound header over a zlib stream of noise, written piece by piece. Any thread.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace qeltest {

// An item file whose header is sound and declares `bytes` of data, followed by a zlib stream
// of that many bytes of noise (in stored blocks: noise does not compress). Every byte decodes;
// only the size is wrong for an item of its kind: what a damaged or forged item looks like to a
// reader that trusts its header. False when the file could not be written.
inline bool writeNoiseItem(const std::string& path, uint32_t id, uint32_t bytes)
{
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    bool ok = true;
    auto le32 = [](uint8_t* at, uint32_t v) {
        for (int k = 0; k < 4; ++k) at[k] = uint8_t(v >> (8 * k));
    };
    uint8_t head[14];
    le32(head, id);
    le32(head + 4, bytes);
    le32(head + 8, uint32_t(adler32(1, head + 4, 4)));
    head[12] = 0x78;
    head[13] = 0x01;
    ok = std::fwrite(head, 1, sizeof head, f) == sizeof head;
    uint64_t state = 0x9E3779B97F4A7C15ull;
    uLong check = adler32(0, nullptr, 0);
    std::vector<uint8_t> block(5 + 65535);
    for (uint32_t done = 0; ok;) {
        const uint32_t n = bytes - done < 65535 ? bytes - done : 65535;
        const bool last = done + n == bytes;
        block[0] = last ? 1 : 0;
        block[1] = uint8_t(n);
        block[2] = uint8_t(n >> 8);
        block[3] = uint8_t(~n);
        block[4] = uint8_t(~n >> 8);
        for (uint32_t i = 0; i < n; i += 8) {
            state ^= state << 13;
            state ^= state >> 7;
            state ^= state << 17;
            for (uint32_t k = 0; k < 8 && i + k < n; ++k) block[5 + i + k] = uint8_t(state >> (8 * k));
        }
        check = adler32(check, block.data() + 5, n);
        ok = std::fwrite(block.data(), 1, 5 + n, f) == 5 + n;
        done += n;
        if (last) break;
    }
    const uint8_t trailer[4] = {uint8_t(check >> 24), uint8_t(check >> 16), uint8_t(check >> 8), uint8_t(check)};
    ok = ok && std::fwrite(trailer, 1, 4, f) == 4;
    return std::fclose(f) == 0 && ok;
}

}  // namespace qeltest
