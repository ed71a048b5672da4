// The listened instance side by side with other open analysers: in each pass, VIRN at its
// default program and at every factory program (the editor's seven analysers listened) and,
// through lilv, LSP Spectrum Analyzer x2 and x42's EBU R128, true-peak and correlation meters
// process the same 10 s of stereo pink noise at 48 kHz in blocks of 1024, one after the other;
// only the process and run calls are timed. Prints each one's times real time (median of the
// interleaved passes) and VIRN's ratio to LSP x2 + x42 R128 and to all four peers together
// (peers combined as one chain: 1 / (1/a + 1/b ...)). Without lilv or a peer the table says
// so and shows what it measured. Goals: VIRN's default program at 1500x and at least as fast
// as LSP x2 + x42 R128; every factory program at 1000x. With VIRN_PEERS_ONLY set, only the
// subjects whose name holds that text run (e.g. "Mastering", to profile one program alone; the
// table's first row is then no longer the default program).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Audio/CAudioParamRegistry.h"
#include "SignalGenerator.h"
#include "WrapperBenchInstance.h"
#ifdef QEL_BENCH_LILV
#include "LV2Peer.h"
#endif

namespace {

constexpr double kRate = 48000.0;
constexpr int32_t kFrames = 1024;
constexpr int32_t kBlocks = 10 * 48000 / kFrames;
constexpr int kPasses = 5;

using Clock = std::chrono::steady_clock;

struct Subject {
    std::string name;
    // Processes block b, returning the seconds its process calls took.
    std::function<double(int32_t b)> block;
    // Untimed work after a second of audio (an instance's main-thread work).
    std::function<void()> idle;
    std::vector<double> passes;  // seconds per pass
    double median() const
    {
        std::vector<double> v = passes;
        std::sort(v.begin(), v.end());
        return v.empty() ? 0.0 : v[v.size() / 2];
    }
    double realtime() const { return median() > 0.0 ? kBlocks * double(kFrames) / kRate / median() : 0.0; }
};

struct Fixture {
    std::vector<float> left, right;
    std::vector<float> outLeft = std::vector<float>(kFrames), outRight = std::vector<float>(kFrames);
    std::vector<std::unique_ptr<qelbench::CBenchWrapper>> instances;
#ifdef QEL_BENCH_LILV
    std::vector<std::unique_ptr<qelbench::CLV2Peer>> peers;
#endif
    std::vector<Subject> subjects;
    // The subject of each peer in kPeers' order, -1 for one not measured.
    int peerSubjects[4] = {-1, -1, -1, -1};
    std::vector<std::string> missing;  // peers not measured, with why
    int defaultProgram = -1;
};

Fixture* g_fixture = nullptr;

void makeSignal(Fixture& f)
{
    // One generator's samples alternate between the channels: alike in spectrum, not equal.
    host::SignalGenerator pink("pink", 0.0, -12.0, kRate);
    f.left.resize(size_t(kBlocks) * kFrames);
    f.right.resize(f.left.size());
    for (size_t i = 0; i < f.left.size(); ++i) {
        f.left[i] = float(pink.next());
        f.right[i] = float(pink.next());
    }
}

// Whether VIRN_PEERS_ONLY, when set, keeps the subject of this name.
bool wanted(const std::string& name)
{
    const char* only = std::getenv("VIRN_PEERS_ONLY");
    return !only || !*only || name.find(only) != std::string::npos;
}

void addInstance(Fixture& f, int program, const std::string& name)
{
    f.instances.push_back(qelbench::makeInstance());
    qelbench::CBenchWrapper* w = f.instances.back().get();
    qelbench::listenAsTheEditor(*w);
    if (program >= 0) w->registry()->setCurrentProgram(program, nullptr);
    // The default instance is made all the same: it names the programs.
    if (!wanted(name)) return;
    Subject s;
    s.name = name;
    s.block = [w, &f](int32_t b) {
        void* inputs[2] = {f.left.data() + size_t(b) * kFrames, f.right.data() + size_t(b) * kFrames};
        void* outputs[2] = {f.outLeft.data(), f.outRight.data()};
        const auto start = Clock::now();
        w->processBlock(inputs, outputs, kFrames);
        return std::chrono::duration<double>(Clock::now() - start).count();
    };
    s.idle = [w] { w->idle(); };
    f.subjects.push_back(std::move(s));
}

const std::pair<const char*, const char*> kPeers[] = {
    {"LSP Spectrum Analyzer x2", "http://lsp-plug.in/plugins/lv2/spectrum_analyzer_x2"},
    {"x42 EBU R128 meter", "http://gareus.org/oss/lv2/meters#EBUr128"},
    {"x42 true-peak meter (dBTP stereo)", "http://gareus.org/oss/lv2/meters#dBTPstereo"},
    {"x42 correlation meter", "http://gareus.org/oss/lv2/meters#COR"}};

void addPeers(Fixture& f)
{
#ifdef QEL_BENCH_LILV
    for (int k = 0; k < 4; ++k) {
        const auto& [name, uri] = kPeers[k];
        if (!wanted(name)) continue;
        auto peer = std::make_unique<qelbench::CLV2Peer>();
        std::string why;
        if (!peer->open(uri, kRate, kFrames, why)) {
            f.missing.push_back(std::string(name) + ": " + why);
            continue;
        }
        qelbench::CLV2Peer* p = peer.get();
        f.peers.push_back(std::move(peer));
        Subject s;
        s.name = name;
        s.block = [p, &f](int32_t b) {
            p->connectInputs(f.left.data() + size_t(b) * kFrames, f.right.data() + size_t(b) * kFrames);
            p->prepareRun();
            const auto start = Clock::now();
            p->run(kFrames);
            return std::chrono::duration<double>(Clock::now() - start).count();
        };
        s.idle = [] {};
        f.peerSubjects[k] = int(f.subjects.size());
        f.subjects.push_back(std::move(s));
    }
#else
    for (const auto& peer : kPeers) f.missing.push_back(std::string(peer.first) + ": built without lilv");
#endif
}

Fixture& fixture()
{
    if (g_fixture) return *g_fixture;
    g_fixture = new Fixture();
    Fixture& f = *g_fixture;
    makeSignal(f);
    qelbench::enterModule();
    addInstance(f, -1, "VIRN, default program");
    f.defaultProgram = f.instances.back()->registry()->getCurrentProgram();
    const int32_t programs = f.instances.back()->registry()->getProgramCount();
    for (int32_t p = 0; p < programs; ++p) {
        qel::CString prefix, name;
        qel::CAudioParamRegistry::splitPresetName(f.instances.back()->registry()->getPresetName(p), prefix, name);
        addInstance(f, p, "VIRN, program " + std::to_string(p) + " \"" + name.cstr() + "\"");
    }
    addPeers(f);
    return f;
}

// Every subject through the whole signal once, in turn; `timed` keeps the pass's figures.
void pass(Fixture& f, bool timed)
{
    for (Subject& s : f.subjects) {
        double seconds = 0.0;
        for (int32_t b = 0; b < kBlocks; ++b) {
            seconds += s.block(b);
            if ((b + 1) % 47 == 0) s.idle();
        }
        s.idle();
        if (timed) s.passes.push_back(seconds);
    }
}

void BM_SideBySidePasses(benchmark::State& state)
{
    Fixture& f = fixture();
    // The instances make their analysers in their main-thread work: a pass first, untimed.
    pass(f, false);
    for (auto _ : state) {
        const auto start = Clock::now();
        pass(f, true);
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
    }
    state.counters["VIRN_default_x_realtime"] = f.subjects.front().realtime();
}

// 1 / (1/a + 1/b ...): the rate of the subjects run one after the other on the same audio.
double chained(const std::vector<double>& rates)
{
    double inverse = 0.0;
    for (double r : rates) {
        if (r <= 0.0) return 0.0;
        inverse += 1.0 / r;
    }
    return inverse > 0.0 ? 1.0 / inverse : 0.0;
}

void printTable(const Fixture& f)
{
    if (f.subjects.empty() || f.subjects.front().passes.empty()) return;
    std::printf("\nSide by side: %.2f s of stereo pink noise (-12 dBFS) at 48 kHz in blocks of %d, only the process calls "
                "timed; medians of %zu interleaved passes\n",
                kBlocks * double(kFrames) / kRate, kFrames, f.subjects.front().passes.size());
    std::printf("| %-44s | %12s |\n|%s|%s|\n", "", "x real time", std::string(46, '-').c_str(), std::string(14, '-').c_str());
    for (size_t i = 0; i < f.subjects.size(); ++i) {
        const Subject& s = f.subjects[i];
        std::printf("| %-44s | %12.0f |\n", s.name.c_str(), s.realtime());
    }
    for (const std::string& m : f.missing) std::printf("not measured: %s\n", m.c_str());
    const double virn = f.subjects.front().realtime();
    std::printf("VIRN's default program is program %d\n", f.defaultProgram);
    std::vector<double> peers;
    for (int subject : f.peerSubjects)
        if (subject >= 0) peers.push_back(f.subjects[size_t(subject)].realtime());
    if (f.peerSubjects[0] < 0 || f.peerSubjects[1] < 0) {
        std::printf("without LSP x2 and x42 R128 there is no ratio: VIRN's figures alone\n");
        return;
    }
    const double pair = chained({peers[0], peers[1]});
    std::printf("| %-44s | %12.0f |\n", "LSP x2 + x42 R128, together", pair);
    std::printf("VIRN default / (LSP x2 + x42 R128): %.2f\n", pair > 0.0 ? virn / pair : 0.0);
    if (peers.size() == 4) {
        const double all = chained(peers);
        std::printf("| %-44s | %12.0f |\n", "LSP x2 + x42 R128 + dBTP + COR, together", all);
        std::printf("VIRN default / (LSP x2 + x42 R128 + dBTP + COR): %.2f\n", all > 0.0 ? virn / all : 0.0);
    }
}

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    // VIRN_PEERS_PASSES: more passes than the five, for a profile of the timed part.
    const char* passes = std::getenv("VIRN_PEERS_PASSES");
    const int count = passes && std::atoi(passes) > 0 ? std::atoi(passes) : kPasses;
    benchmark::RegisterBenchmark("BM_SideBySidePasses", BM_SideBySidePasses)
        ->Iterations(count)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (g_fixture) printTable(*g_fixture);
    delete g_fixture;
    return 0;
}
