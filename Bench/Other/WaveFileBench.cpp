// Read and write throughput of 24-bit stereo WAVE files against libsndfile in the same run:
// 60 s at 48 kHz (17 MB), read into doubles and written from doubles in 4096-frame calls,
// the file in the page cache. Each side uses its natural form: per-channel buffers here,
// interleaved frames for libsndfile. Writes go to a fresh path each time (no earlier file
// to protect); the "Replace" variant writes over an existing file, which costs a flush to
// the device before the new file takes the name. Typical use on a shared machine:
// bench_WaveFileBench --benchmark_repetitions=12 --benchmark_enable_random_interleaving=true
#include <benchmark/benchmark.h>
#include <sndfile.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "Core/CError.h"
#include "Other/CWaveFile.h"

namespace {

constexpr int kRate = 48000;
constexpr int kFrames = 60 * kRate;
constexpr int kChunk = 4096;
// Sample data only, without the header: 2 channels of 3 bytes make 6 bytes a frame, so 2,880,000
// frames give 17,280,000 bytes. All the benchmarks report throughput from this figure.
constexpr int64_t kBytes = int64_t(kFrames) * 6;

// The process id keeps the files of two runs at the same time apart.
std::string benchPath(const char* name) { return "/tmp/qel_wavebench_" + std::to_string(getpid()) + "_" + name; }

// A null error means success. Any other is printed and ends the program, so that a failed call
// never yields a timing.
void check(qel::CError* e)
{
    if (!e) return;
    qel::CError::print(e);
    std::abort();
}

// The same samples in both layouts, so that each side encodes equal values without converting
// inside its loop. The peaks of 0.8 and 0.5 stay below full scale, so nothing clips.
struct Signal {
    std::vector<double> left, right, interleaved;
    Signal() : left(kFrames), right(kFrames), interleaved(2 * size_t(kFrames))
    {
        for (int i = 0; i < kFrames; ++i) {
            left[size_t(i)] = 0.8 * std::sin(i * 0.0123);
            right[size_t(i)] = 0.5 * std::sin(i * 0.0311 + 1);
            interleaved[2 * size_t(i)] = left[size_t(i)];
            interleaved[2 * size_t(i) + 1] = right[size_t(i)];
        }
    }
};

// Filled on the first call and then shared by both writers.
const Signal& signal()
{
    static const Signal s;
    return s;
}

void writeOurs(const std::string& path)
{
    qel::CWaveFile f;
    f.channelCount = 2;
    f.sampleRate = kRate;
    f.physicalBits = f.realBits = 24;
    // Bytes per frame: 2 channels × 24 / 8.
    f.blockAlign = 6;
    check(f.createFile(qel::CString(path.c_str())));
    const Signal& s = signal();
    // 2,880,000 frames make 703 full chunks and a last one of 512, which the std::min below cuts
    // to size.
    for (int i = 0; i < kFrames; i += kChunk) {
        const double* ptrs[] = {s.left.data() + i, s.right.data() + i};
        check(f.writeSamples(ptrs, std::min(kChunk, kFrames - i)));
    }
    check(f.finishFile());
}

void writeLibsndfile(const std::string& path)
{
    SF_INFO info{};
    info.samplerate = kRate;
    info.channels = 2;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_24;
    SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
    if (!f) std::abort();
    const Signal& s = signal();
    // The count passed is in frames but the pointer moves in doubles, hence the factor 2 on the
    // offset.
    for (int i = 0; i < kFrames; i += kChunk)
        if (sf_writef_double(f, s.interleaved.data() + 2 * size_t(i), std::min(kChunk, kFrames - i)) <= 0) std::abort();
    sf_close(f);
}

const std::string& sourceFile()
{
    // Written once, by libsndfile, so both readers decode the same file.
    static const std::string path = [] {
        const std::string p = benchPath("source.wav");
        writeLibsndfile(p);
        return p;
    }();
    return path;
}

void BM_ReadQel(benchmark::State& state)
{
    const std::string& path = sourceFile();
    std::vector<double> l(kChunk), r(kChunk);
    double* ptrs[] = {l.data(), r.data()};
    for (auto _ : state) {
        qel::CWaveFile f;
        check(f.openFile(qel::CString(path.c_str())));
        int64_t frames = 0;
        // The comma runs the read and its error check before `got` is tested; a read that gives no
        // frames ends the loop.
        for (int32_t got = 0; check(f.readSamples(ptrs, kChunk, got)), got > 0;) frames += got;
        // A read that stopped early would look fast, so the total must match exactly.
        if (frames != kFrames) std::abort();
        benchmark::DoNotOptimize(l.data());
    }
    state.SetBytesProcessed(state.iterations() * kBytes);
}

void BM_ReadLibsndfile(benchmark::State& state)
{
    const std::string& path = sourceFile();
    // Room for 4096 stereo frames, as sf_readf_double counts frames and not single samples.
    std::vector<double> buffer(2 * kChunk);
    for (auto _ : state) {
        SF_INFO info{};
        SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
        if (!f) std::abort();
        int64_t frames = 0;
        for (sf_count_t got; (got = sf_readf_double(f, buffer.data(), kChunk)) > 0;) frames += got;
        sf_close(f);
        if (frames != kFrames) std::abort();
        benchmark::DoNotOptimize(buffer.data());
    }
    state.SetBytesProcessed(state.iterations() * kBytes);
}

// Both writers share this loop, so their timings differ only in `Write`. The old file is removed
// with the timer paused; on the first pass there may be none, and the result of the removal is
// ignored.
template <void (*Write)(const std::string&)>
void writeFresh(benchmark::State& state, const char* name)
{
    const std::string path = benchPath(name);
    for (auto _ : state) {
        state.PauseTiming();
        std::remove(path.c_str());
        state.ResumeTiming();
        Write(path);
    }
    std::remove(path.c_str());
    state.SetBytesProcessed(state.iterations() * kBytes);
}

void BM_WriteQel(benchmark::State& state) { writeFresh<writeOurs>(state, "qel.wav"); }
void BM_WriteLibsndfile(benchmark::State& state) { writeFresh<writeLibsndfile>(state, "sndfile.wav"); }

void BM_WriteQelReplace(benchmark::State& state)
{
    const std::string path = benchPath("replace.wav");
    // Untimed first write, so that even the first iteration finds a file to replace.
    writeOurs(path);
    for (auto _ : state) writeOurs(path);
    std::remove(path.c_str());
    state.SetBytesProcessed(state.iterations() * kBytes);
}

}  // namespace

// Wall-clock time also counts waiting for the device, which CPU time would leave out.
BENCHMARK(BM_ReadQel)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ReadLibsndfile)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_WriteQel)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_WriteLibsndfile)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_WriteQelReplace)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // Removed only after all the runs, since the read benchmarks and their repetitions share this
    // file.
    std::remove(sourceFile().c_str());
    return 0;
}
