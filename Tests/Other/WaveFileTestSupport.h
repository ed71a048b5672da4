// Helpers of the audio file tests: in-memory files, temporary paths, and reading a whole
// file into per-channel vectors.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "../Core/StreamTestSupport.h"
#include "WaveFileBytes.h"
#include "Core/CMemoryReader.h"
#include "Other/CWaveFile.h"

namespace qeltest {

// Opens an in-memory file; the reader must outlive the object's reading.
struct MemoryFile {
    explicit MemoryFile(const FileBytes& bytes) : data(bytes.v), reader(data.data(), int32_t(data.size())) {}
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
