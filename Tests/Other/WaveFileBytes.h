// Byte builder for hand-made audio files: little- and big-endian fields, RIFF, AIFF and
// Wave64 chunks and files, format bodies. Shared by the audio file tests and the fuzz target, so
// it needs nothing but the component.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Other/CWaveFile.h"

namespace qeltest {

struct Bytes {
    std::vector<uint8_t> v;

    Bytes& u8(uint32_t x)
    {
        v.push_back(uint8_t(x));
        return *this;
    }
    Bytes& le16(uint32_t x) { return u8(x).u8(x >> 8); }
    Bytes& le32(uint32_t x) { return le16(x).le16(x >> 16); }
    Bytes& le64(uint64_t x) { return le32(uint32_t(x)).le32(uint32_t(x >> 32)); }
    Bytes& be16(uint32_t x) { return u8(x >> 8).u8(x); }
    Bytes& be32(uint32_t x) { return be16(x >> 16).be16(x); }
    Bytes& id(const char* four) { return raw(four, 4); }
    Bytes& raw(const void* p, size_t n)
    {
        const uint8_t* b = static_cast<const uint8_t*>(p);
        v.insert(v.end(), b, b + n);
        return *this;
    }
    Bytes& add(const Bytes& other) { return raw(other.v.data(), other.v.size()); }
    Bytes& text(const std::string& s) { return raw(s.data(), s.size()); }
    Bytes& zeros(size_t n)
    {
        v.insert(v.end(), n, 0);
        return *this;
    }
    Bytes& guid(const qel::CWaveFile::CGUID& g)
    {
        le32(g.data1).le16(g.data2).le16(g.data3);
        return raw(g.data4, 8);
    }
    size_t size() const { return v.size(); }
};

inline uint32_t fourCC(const char* id)
{
    return uint32_t(uint8_t(id[0])) | uint32_t(uint8_t(id[1])) << 8 | uint32_t(uint8_t(id[2])) << 16 |
           uint32_t(uint8_t(id[3])) << 24;
}

// A RIFF chunk: identifier, little-endian size, body, pad byte after an odd body.
inline Bytes riffChunk(const char* id, const Bytes& body)
{
    Bytes b;
    b.id(id).le32(uint32_t(body.size())).add(body);
    if (body.size() & 1) b.u8(0);
    return b;
}

// An AIFF chunk: identifier, big-endian size, body, pad byte after an odd body.
inline Bytes aiffChunk(const char* id, const Bytes& body)
{
    Bytes b;
    b.id(id).be32(uint32_t(body.size())).add(body);
    if (body.size() & 1) b.u8(0);
    return b;
}

// A Wave64 chunk: GUID, size counting the 24-byte header, body, padding to 8 bytes.
inline Bytes w64Chunk(const qel::CWaveFile::CGUID& g, const Bytes& body)
{
    Bytes b;
    b.guid(g).le64(body.size() + 24).add(body);
    while (b.size() % 8) b.u8(0);
    return b;
}

inline Bytes pcmFormat(uint32_t channels, uint32_t rate, uint32_t bits, uint32_t tag = 1)
{
    const uint32_t align = channels * (bits / 8);
    Bytes b;
    b.le16(tag).le16(channels).le32(rate).le32(rate * align).le16(align).le16(bits);
    return b;
}

inline Bytes riffFile(const Bytes& chunks, const char* type = "RIFF")
{
    Bytes b;
    b.id(type).le32(uint32_t(chunks.size() + 4)).id("WAVE").add(chunks);
    return b;
}

inline Bytes w64File(const Bytes& chunks)
{
    Bytes b;
    b.guid(qel::CWaveFile::kGuidRiff64).le64(chunks.size() + 40).guid(qel::CWaveFile::kGuidWave64).add(chunks);
    return b;
}


// 44100 Hz as an 80-bit extended float.
inline Bytes rate44100()
{
    Bytes b;
    const uint8_t r[10] = {0x40, 0x0E, 0xAC, 0x44, 0, 0, 0, 0, 0, 0};
    return b.raw(r, 10);
}

inline Bytes aiffComm(uint32_t channels, uint32_t frames, uint32_t bits, const char* compression = nullptr)
{
    Bytes b;
    b.be16(channels).be32(frames).be16(bits).add(rate44100());
    if (compression) b.id(compression).u8(0).u8(0);
    return b;
}

inline Bytes aiffFile(const Bytes& chunks, const char* form = "AIFF")
{
    Bytes b;
    b.id("FORM").be32(uint32_t(chunks.size() + 4)).id(form).add(chunks);
    return b;
}

inline Bytes ssnd(const Bytes& samples)
{
    Bytes b;
    b.be32(0).be32(0).add(samples);
    return b;
}

}  // namespace qeltest
