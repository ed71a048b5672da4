// Files for the spectrum import and analysis tests: a private folder that goes with the test
// program, WAVE files of sines written through the audio-file writer, and a stored spectrum
// unpacked into levels for checking.
#pragma once

#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "Audio/CAudioVizDataSpectrum.h"
#include "Core/CError.h"
#include "Other/CWaveFile.h"
#include "UI/CSpectrumData.h"

namespace qeltest {

inline std::string spectrumTestDir()
{
    struct Folder {
        std::string path;
        Folder()
        {
            char pattern[] = "/tmp/qel-spectrum-XXXXXX";
            if (mkdtemp(pattern)) path = pattern;
        }
        ~Folder()
        {
            if (!path.empty() && std::system(("rm -rf '" + path + "'").c_str()) != 0) path.clear();
        }
    };
    static Folder folder;
    return folder.path;
}

inline std::string spectrumTestPath(const std::string& name) { return spectrumTestDir() + "/" + name; }

// A mono 16-bit WAVE file of 4800 frames of a 1 kHz tone at 48 kHz, as a recorder writes it,
// with its RIFF, "fmt " and "data" sizes as given (36 + 9600, 16 and 9600 are the true ones).
inline std::string waveBytesWithSizes(uint32_t riffSize, uint32_t formatSize, uint32_t dataSize)
{
    std::string b;
    auto le = [&b](uint32_t v, int n) {
        for (int i = 0; i < n; ++i) b += char((v >> (8 * i)) & 0xFF);
    };
    b += "RIFF";
    le(riffSize, 4);
    b += "WAVEfmt ";
    le(formatSize, 4);
    le(1, 2);
    le(1, 2);
    le(48000, 4);
    le(96000, 4);
    le(2, 2);
    le(16, 2);
    b += "data";
    le(dataSize, 4);
    for (int i = 0; i < 4800; ++i) le(uint32_t(int16_t(8000.0 * std::sin(2.0 * M_PI * 1000.0 * i / 48000.0))), 2);
    return b;
}

inline void writeTextFile(const std::string& path, const std::string& text)
{
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
}

// channels[c] is called per sample index for channel c; 24-bit PCM.
template <class F>
std::string writeWave(const std::string& path, int channels, double rate, int64_t frames, F sample)
{
    qel::CWaveFile w;
    w.channelCount = channels;
    w.sampleRate = rate;
    w.physicalBits = 24;
    w.realBits = 24;
    w.isFloat = false;
    w.blockAlign = channels * 3;
    auto text = [](qel::CError* e) {
        qel::CString t;
        qel::CError::takeText(e, t, false);
        return std::string(t.cstr());
    };
    if (std::string e = text(w.createFile(qel::CString(path.c_str()))); !e.empty()) return e;
    // In chunks, so that a long file needs no more memory than a short one.
    constexpr int64_t kChunk = 65536;
    std::vector<std::vector<double>> data(size_t(channels), std::vector<double>(size_t(std::min(frames, kChunk)), 0.0));
    std::vector<const double*> ptrs;
    for (int c = 0; c < channels; ++c) ptrs.push_back(data[size_t(c)].data());
    for (int64_t first = 0; first < frames; first += kChunk) {
        const int64_t n = std::min(kChunk, frames - first);
        for (int c = 0; c < channels; ++c)
            for (int64_t i = 0; i < n; ++i) data[size_t(c)][size_t(i)] = sample(c, first + i);
        if (std::string e = text(w.writeSamples(ptrs.data(), int32_t(n))); !e.empty()) return e;
    }
    return text(w.finishFile());
}

// A saved stored spectrum ("Stereo", "L+R", averaged) of a 64-sample block at 44.1 kHz, its
// 33 bins by default: bin i at -i × dbPerBin dB.
inline qel::CByteBuffer fallingSpectrumBlock(int bins = 33, double dbPerBin = 1.0, double averagingTime = 0.0)
{
    qel::CAudioVizDataSpectrum record;
    EXPECT_TRUE(record.setBinCount(bins));
    for (int i = 0; i < bins; ++i) record.bins()[i] = std::pow(10.0, -i * dbPerBin / 20.0);
    record.sampleRate = 44100.0;
    record.blockSize = 64;
    record.averagingMode = 2;
    record.averagingTime = averagingTime;
    qel::CSpectrumData data;
    data.fromVizData(record, qel::CString("Stereo"), qel::CString("L+R"), true);
    qel::CByteBuffer block;
    if (qel::CError* e = data.saveToBuffer(block)) {
        qel::CString text;
        qel::CError::takeText(e, text, false);
        ADD_FAILURE() << text.cstr();
    }
    return block;
}

// A stored spectrum as its record (magnitudes), name and channel text.
struct CUnpackedSpectrum {
    qel::CSpectrumData data;
    qel::CAudioVizDataSpectrum record;
    qel::CString name, channels;
    bool load(const qel::CByteBuffer& block)
    {
        qel::CError* e = data.loadFromBuffer(block);
        if (e) {
            qel::CError::release(e);
            return false;
        }
        return data.toVizData(record, name, channels);
    }
    int peakBin() const
    {
        int best = 0;
        for (int i = 1; i < record.binCount(); ++i)
            if (record.bins()[i] > record.bins()[best]) best = i;
        return best;
    }
    double levelDb(int bin) const { return 20.0 * std::log10(record.bins()[bin]); }
};

}  // namespace qeltest
