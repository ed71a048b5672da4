// Byte builder for hand-made audio files: little- and big-endian fields, RIFF, AIFF and
// Wave64 chunks and files, format bodies. Shared by the audio file tests and the fuzz target, so
// it needs nothing but the component.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Other/CWaveFile.h"

namespace qeltest {

struct FileBytes {
    std::vector<uint8_t> v;

    FileBytes& u8(uint32_t x)
    {
        v.push_back(uint8_t(x));
        return *this;
    }
    FileBytes& le16(uint32_t x) { return u8(x).u8(x >> 8); }
    FileBytes& le32(uint32_t x) { return le16(x).le16(x >> 16); }
    FileBytes& le64(uint64_t x) { return le32(uint32_t(x)).le32(uint32_t(x >> 32)); }
    FileBytes& be16(uint32_t x) { return u8(x >> 8).u8(x); }
    FileBytes& be32(uint32_t x) { return be16(x >> 16).be16(x); }
    FileBytes& id(const char* four) { return raw(four, 4); }
    FileBytes& raw(const void* p, size_t n)
    {
        const uint8_t* b = static_cast<const uint8_t*>(p);
        v.insert(v.end(), b, b + n);
        return *this;
    }
    FileBytes& add(const FileBytes& other) { return raw(other.v.data(), other.v.size()); }
    FileBytes& text(const std::string& s) { return raw(s.data(), s.size()); }
    FileBytes& zeros(size_t n)
    {
        v.insert(v.end(), n, 0);
        return *this;
    }
    FileBytes& guid(const qel::CWaveFile::CGUID& g)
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
inline FileBytes riffChunk(const char* id, const FileBytes& body)
{
    FileBytes b;
    b.id(id).le32(uint32_t(body.size())).add(body);
    if (body.size() & 1) b.u8(0);
    return b;
}

// An AIFF chunk: identifier, big-endian size, body, pad byte after an odd body.
inline FileBytes aiffChunk(const char* id, const FileBytes& body)
{
    FileBytes b;
    b.id(id).be32(uint32_t(body.size())).add(body);
    if (body.size() & 1) b.u8(0);
    return b;
}

// A Wave64 chunk: GUID, size counting the 24-byte header, body, padding to 8 bytes.
inline FileBytes w64Chunk(const qel::CWaveFile::CGUID& g, const FileBytes& body)
{
    FileBytes b;
    b.guid(g).le64(body.size() + 24).add(body);
    while (b.size() % 8) b.u8(0);
    return b;
}

inline FileBytes pcmFormat(uint32_t channels, uint32_t rate, uint32_t bits, uint32_t tag = 1)
{
    const uint32_t align = channels * (bits / 8);
    FileBytes b;
    b.le16(tag).le16(channels).le32(rate).le32(rate * align).le16(align).le16(bits);
    return b;
}

inline FileBytes riffFile(const FileBytes& chunks, const char* type = "RIFF")
{
    FileBytes b;
    b.id(type).le32(uint32_t(chunks.size() + 4)).id("WAVE").add(chunks);
    return b;
}

inline FileBytes w64File(const FileBytes& chunks)
{
    FileBytes b;
    b.guid(qel::CWaveFile::kGuidRiff64).le64(chunks.size() + 40).guid(qel::CWaveFile::kGuidWave64).add(chunks);
    return b;
}


// 44100 Hz as an 80-bit extended float.
inline FileBytes rate44100()
{
    FileBytes b;
    const uint8_t r[10] = {0x40, 0x0E, 0xAC, 0x44, 0, 0, 0, 0, 0, 0};
    return b.raw(r, 10);
}

inline FileBytes aiffComm(uint32_t channels, uint32_t frames, uint32_t bits, const char* compression = nullptr)
{
    FileBytes b;
    b.be16(channels).be32(frames).be16(bits).add(rate44100());
    if (compression) b.id(compression).u8(0).u8(0);
    return b;
}

inline FileBytes aiffFile(const FileBytes& chunks, const char* form = "AIFF")
{
    FileBytes b;
    b.id("FORM").be32(uint32_t(chunks.size() + 4)).id(form).add(chunks);
    return b;
}

inline FileBytes ssnd(const FileBytes& samples)
{
    FileBytes b;
    b.be32(0).be32(0).add(samples);
    return b;
}

}  // namespace qeltest
