// Helpers of the audio file tests: a byte builder for hand-made files, temporary paths,
// and reading a whole file into per-channel vectors.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "../Core/StreamTestSupport.h"
#include "Core/CMemoryReader.h"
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

// Opens an in-memory file; the reader must outlive the object's reading.
struct MemoryFile {
    explicit MemoryFile(const Bytes& bytes) : data(bytes.v), reader(data.data(), int32_t(data.size())) {}
    std::string open(qel::CWaveFile& file) { return takeMessage(file.openFile(reader)); }

    std::vector<uint8_t> data;
    qel::CMemoryReader reader;
};

using Channels = std::vector<std::vector<double>>;

// Every frame from the current position on, read in calls of `step` frames.
inline Channels readAll(qel::CWaveFile& file, std::string* error = nullptr, int32_t step = 4096)
{
    Channels out(size_t(file.channelCount));
    std::vector<std::vector<double>> buffers(out.size(), std::vector<double>(size_t(step)));
    std::vector<double*> ptrs;
    for (auto& b : buffers) ptrs.push_back(b.data());
    for (;;) {
        int32_t got = 0;
        const std::string e = takeMessage(file.readSamples(ptrs.data(), step, got));
        if (!e.empty()) {
            if (error) *error = e;
            break;
        }
        if (got < 0) break;
        for (size_t c = 0; c < out.size(); ++c) out[c].insert(out[c].end(), buffers[c].begin(), buffers[c].begin() + got);
    }
    return out;
}

// A folder of this test process, removed with everything in it when the process ends
// normally (forked children leave with _exit and keep it).
inline std::string tempDir()
{
    struct Folder {
        std::string path = ::testing::TempDir() + "qel_wave_" + std::to_string(getpid());
        Folder()
        {
            if (std::system(("mkdir -p '" + path + "'").c_str()) != 0) path = ::testing::TempDir();
        }
        ~Folder()
        {
            if (path != ::testing::TempDir()) (void)!std::system(("rm -rf '" + path + "'").c_str());
        }
    };
    static const Folder folder;
    return folder.path;
}

inline std::string tempPath(const std::string& name) { return tempDir() + "/" + name; }

inline void writeFileBytes(const std::string& path, const std::vector<uint8_t>& bytes)
{
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

inline std::vector<uint8_t> readFileBytes(const std::string& path)
{
    std::ifstream f(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

inline uint32_t getLE32(const std::vector<uint8_t>& b, size_t at)
{
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}

}  // namespace qeltest
