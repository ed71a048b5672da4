// The listened instance side by side with other open analysers: in each pass, VIRN at its
// default program and at every factory program (the editor's seven analysers listened) and,
// through lilv, LSP Spectrum Analyzer x2 and x42's EBU R128, true-peak and correlation meters
// process the same 10 s of stereo pink noise at 48 kHz in blocks of 1024, one after the other;
// only the process and run calls are timed. Prints each one's times real time (the median of
// the interleaved passes, and the middle half of the passes as its spread) and VIRN's ratio to
// LSP x2 + x42 R128 and to all four peers together (peers combined as one chain: 1 / (1/a +
// 1/b ...)), taken pass by pass so that each ratio sets figures of the same moment against each
// other. The default program is measured twice in each pass (as the default and as its program
// number): how far its two medians lie apart shows what the machine's load did to the figures.
// Without lilv or a peer the table says so and shows what it measured. Goals: VIRN's default
// program at 1500x and at least as fast as LSP x2 + x42 R128; every factory program at 1000x.
// Each goal is judged on the figure's range, its middle half widened to the default program's
// two medians' distance where that is wider: met or missed when the whole range lies on one
// side, else the spread is too wide to conclude. With VIRN_PEERS_ONLY set, only the subjects
// whose name holds that text run (e.g. "Mastering", to profile one program alone; the table's
// first row is then no longer the default program).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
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
// A pass takes about half a second; the middle half of 15 is 7 or 8 of them.
constexpr int kPasses = 15;
constexpr double kDefaultGoal = 1500.0;
constexpr double kProgramGoal = 1000.0;
constexpr double kRatioGoal = 1.0;

using Clock = std::chrono::steady_clock;

constexpr double kSignalSeconds = kBlocks * double(kFrames) / kRate;

// A figure over the passes: the median and the middle half of the passes (25th to 75th
// percentile, interpolated); `lo` and `hi` are the range a goal is judged on.
struct Spread {
    double median = 0.0, q25 = 0.0, q75 = 0.0, lo = 0.0, hi = 0.0;
    // The middle half against the median, in per cent.
    double percent() const { return median > 0.0 ? 100.0 * (q75 - q25) / median : 0.0; }
};

double percentile(const std::vector<double>& sorted, double p)
{
    if (sorted.empty()) return 0.0;
    const double at = p * double(sorted.size() - 1);
    const size_t i = size_t(at);
    if (i + 1 >= sorted.size()) return sorted.back();
    return sorted[i] + (at - double(i)) * (sorted[i + 1] - sorted[i]);
}

// `apart`: the default program's two medians' distance, as a share; the range is at least the
// median that far either way.
Spread spreadOf(std::vector<double> values, double apart)
{
    Spread s;
    std::sort(values.begin(), values.end());
    s.median = percentile(values, 0.5);
    s.q25 = percentile(values, 0.25);
    s.q75 = percentile(values, 0.75);
    s.lo = std::min(s.q25, s.median / (1.0 + apart));
    s.hi = std::max(s.q75, s.median * (1.0 + apart));
    return s;
}

struct Subject {
    std::string name;
    // Processes block b, returning the seconds its process calls took.
    std::function<double(int32_t b)> block;
    // Untimed work after a second of audio (an instance's main-thread work).
    std::function<void()> idle;
    std::vector<double> passes;  // seconds per pass
    // Times real time of each pass.
    std::vector<double> rates() const
    {
        std::vector<double> r;
        for (double seconds : passes) r.push_back(seconds > 0.0 ? kSignalSeconds / seconds : 0.0);
        return r;
    }
    Spread realtime(double apart = 0.0) const { return spreadOf(rates(), apart); }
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
    // The subject that measures the default program by its number; -1: none.
    int defaultTwice = -1;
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
        const size_t before = f.subjects.size();
        addInstance(f, p, "VIRN, program " + std::to_string(p) + " \"" + name.cstr() + "\"");
        if (p == f.defaultProgram && f.subjects.size() > before && f.subjects.front().name == "VIRN, default program")
            f.defaultTwice = int(before);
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

void report(benchmark::State& state, const Fixture& f);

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
    report(state, f);
}

// The two medians of the default program apart, as a share of the lower; 0 without the second.
double defaultApart(const Fixture& f)
{
    if (f.defaultTwice < 0) return 0.0;
    const double a = f.subjects.front().realtime().median, b = f.subjects[size_t(f.defaultTwice)].realtime().median;
    return std::min(a, b) > 0.0 ? std::fabs(a - b) / std::min(a, b) : 0.0;
}

// The subjects run one after the other on the same audio, pass by pass: times real time.
std::vector<double> chainedRates(const Fixture& f, const std::vector<int>& subjects)
{
    std::vector<double> rates;
    for (size_t p = 0; p < f.subjects.front().passes.size(); ++p) {
        double seconds = 0.0;
        for (int s : subjects) seconds += f.subjects[size_t(s)].passes[p];
        rates.push_back(seconds > 0.0 ? kSignalSeconds / seconds : 0.0);
    }
    return rates;
}

// VIRN's default program against the subjects chained, pass by pass.
std::vector<double> ratios(const Fixture& f, const std::vector<int>& subjects)
{
    const std::vector<double> virn = f.subjects.front().rates(), peers = chainedRates(f, subjects);
    std::vector<double> r;
    for (size_t p = 0; p < virn.size(); ++p) r.push_back(peers[p] > 0.0 ? virn[p] / peers[p] : 0.0);
    return r;
}

std::vector<int> measuredPeers(const Fixture& f, int count)
{
    std::vector<int> subjects;
    for (int k = 0; k < count; ++k)
        if (f.peerSubjects[k] >= 0) subjects.push_back(f.peerSubjects[k]);
    return subjects;
}

// The first subject is the default program unless VIRN_PEERS_ONLY left it out.
bool hasDefault(const Fixture& f) { return !f.subjects.empty() && f.subjects.front().name == "VIRN, default program"; }
bool hasThePair(const Fixture& f) { return hasDefault(f) && f.peerSubjects[0] >= 0 && f.peerSubjects[1] >= 0; }

// The lowest median of VIRN's programs (the default's second measurement included).
const Subject* slowestProgram(const Fixture& f)
{
    const Subject* slowest = nullptr;
    for (const Subject& s : f.subjects)
        if (s.name.rfind("VIRN", 0) == 0 && (!slowest || s.realtime().median < slowest->realtime().median)) slowest = &s;
    return slowest;
}

// The figures a summary reads, each with its range (`_lo`, `_hi`) as the goals are judged on it.
void report(benchmark::State& state, const Fixture& f)
{
    const double apart = defaultApart(f);
    const auto put = [&state](const std::string& name, const Spread& s) {
        state.counters[name] = s.median;
        state.counters[name + "_lo"] = s.lo;
        state.counters[name + "_hi"] = s.hi;
    };
    if (hasDefault(f)) put("VIRN_default_x_realtime", f.subjects.front().realtime(apart));
    if (const Subject* slowest = slowestProgram(f)) put("slowest_program_x_realtime", slowest->realtime(apart));
    if (hasThePair(f)) put("ratio_to_LSPx2_R128", spreadOf(ratios(f, {f.peerSubjects[0], f.peerSubjects[1]}), apart));
    if (f.defaultTwice >= 0) state.counters["default_measured_twice_apart_pct"] = 100.0 * apart;
}

// "met", "missed" or "the spread is too wide to conclude", for a figure that should reach `goal`.
const char* verdict(const Spread& s, double goal)
{
    if (s.lo >= goal) return "met";
    if (s.hi < goal) return "missed";
    return "the spread is too wide to conclude";
}

void printRow(const char* name, const Spread& s, const char* format)
{
    char median[32], q25[32], q75[32];
    std::snprintf(median, sizeof median, format, s.median);
    std::snprintf(q25, sizeof q25, format, s.q25);
    std::snprintf(q75, sizeof q75, format, s.q75);
    std::printf("| %-44s | %12s | %15s | %6.0f %% |\n", name, median, (std::string(q25) + "-" + q75).c_str(), s.percent());
}

void printGoal(const char* what, const Spread& s, double goal, const char* format)
{
    char lo[32], hi[32];
    std::snprintf(lo, sizeof lo, format, s.lo);
    std::snprintf(hi, sizeof hi, format, s.hi);
    std::printf("  %s: %s (range %s-%s)\n", what, verdict(s, goal), lo, hi);
}

void printTable(const Fixture& f)
{
    if (f.subjects.empty() || f.subjects.front().passes.empty()) return;
    const size_t passes = f.subjects.front().passes.size();
    std::printf("\nSide by side: %.2f s of stereo pink noise (-12 dBFS) at 48 kHz in blocks of %d, only the process calls "
                "timed, in %zu interleaved passes: the median, the middle half of the passes (25th to 75th percentile) "
                "and its width against the median\n",
                kSignalSeconds, kFrames, passes);
    std::printf("| %-44s | %12s | %15s | %8s |\n|%s|%s|%s|%s|\n", "", "x real time", "middle half", "spread",
                std::string(46, '-').c_str(), std::string(14, '-').c_str(), std::string(17, '-').c_str(),
                std::string(10, '-').c_str());
    for (const Subject& s : f.subjects) printRow(s.name.c_str(), s.realtime(), "%.0f");
    for (const std::string& m : f.missing) std::printf("not measured: %s\n", m.c_str());
    std::printf("VIRN's default program is program %d\n", f.defaultProgram);
    const double apart = defaultApart(f);
    if (f.defaultTwice >= 0)
        std::printf("The default program, measured twice in each pass, reads %.0f and %.0f x real time: %.0f %% apart, "
                    "what the machine's load did to the figures%s\n",
                    f.subjects.front().realtime().median, f.subjects[size_t(f.defaultTwice)].realtime().median, 100.0 * apart,
                    apart > 0.05 ? " (over 5 %: a figure closer than that to its goal cannot be judged)" : "");
    const bool pair = hasThePair(f);
    if (pair) {
        const std::vector<int> two = {f.peerSubjects[0], f.peerSubjects[1]};
        printRow("LSP x2 + x42 R128, together", spreadOf(chainedRates(f, two), 0.0), "%.0f");
        printRow("VIRN default / (LSP x2 + x42 R128)", spreadOf(ratios(f, two), 0.0), "%.2f");
        const std::vector<int> all = measuredPeers(f, 4);
        if (all.size() == 4) {
            printRow("LSP x2 + x42 R128 + dBTP + COR, together", spreadOf(chainedRates(f, all), 0.0), "%.0f");
            printRow("VIRN default / (all four peers)", spreadOf(ratios(f, all), 0.0), "%.2f");
        }
    } else if (hasDefault(f)) {
        std::printf("without LSP x2 and x42 R128 there is no ratio: VIRN's figures alone\n");
    }
    std::printf("Goals, each judged on its figure's middle half%s: met or missed when the whole range lies on one "
                "side of the goal\n",
                apart > 0.0 ? ", or the median give or take the default program's two measurements' distance where wider"
                            : "");
    if (hasDefault(f)) {
        printGoal("VIRN's default program at 1500x real time or more", f.subjects.front().realtime(apart), kDefaultGoal, "%.0f");
        if (pair)
            printGoal("VIRN's default program at least as fast as LSP x2 + x42 R128 (ratio 1.0 or more)",
                      spreadOf(ratios(f, {f.peerSubjects[0], f.peerSubjects[1]}), apart), kRatioGoal, "%.2f");
    }
    for (const Subject& s : f.subjects)
        if (s.name.rfind("VIRN, program", 0) == 0)
            printGoal((s.name.substr(6) + " at 1000x real time or more").c_str(), s.realtime(apart), kProgramGoal, "%.0f");
}

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    // VIRN_PEERS_PASSES: another number of passes (more, for a profile of the timed part).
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
