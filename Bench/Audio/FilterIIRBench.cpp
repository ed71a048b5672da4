// The IIR filter's audio-thread cost: a cascade of designed band-pass sections run through
// the op table on 512-sample blocks, steady and while every section glides to new
// coefficients, against a plain direct-form loop over the same coefficients; and a few
// elementwise block kernels on a 512-sample block. No goal is set: the figures are reported.
#include <benchmark/benchmark.h>

#include <vector>

#include "Audio/CBlockBufferPool.h"
#include "Audio/CBlockBufferPoolSet.h"
#include "Audio/CDCDAWOpContext.h"
#include "Audio/Filters/CAudioFilterMagnusGen.h"
#include "Audio/Filters/CAudioFilterParams.h"
#include "Audio/Filters/CAudioFilterSectionList.h"
#include "Audio/Filters/CDCDAWBiquad.h"
#include "Audio/Filters/CDCDAWBlockKernels.h"
#include "Audio/Filters/CDCDAWOpTable.h"

namespace {

constexpr int32_t kBlock = 512;
constexpr double kRate = 48000.0;

// b0 b1 b2 a1 a2 of the shipped band-pass at `freq`.
std::vector<double> bandPass(double freq)
{
    // The coefficients arrive as b0 b1 b2 a0 a1 a2. Dividing by a0 in c[3] makes the leading
    // denominator term 1, which is why the returned five leave it out.
    double c[6];
    qel::CAudioFilterMagnusGen::coefficients(3, freq / kRate, 1.0, 1.0, c);
    return {c[0] / c[3], c[1] / c[3], c[2] / c[3], c[4] / c[3], c[5] / c[3]};
}

// A chain of n biquad states sharing one coefficient buffer and one input block. The constructor
// builds the sections, load() rewrites the shared coefficients and block() runs the audio;
// changing the coefficients alone reaches no section until an init or update op is run with them.
struct Cascade {
    explicit Cascade(int32_t n)
    {
        pool = set.getPool(0);
        // 40 bytes hold the five doubles that bandPass() returns.
        coeffs = qel::CBlockBufferPool::acquire(pool, 40);
        for (int32_t j = 0; j < n; ++j) {
            double* s = qel::CBlockBufferPool::acquire(pool, qel::CDCDAWBiquadState::kStateSize);
            // Each pass overwrites coeffs, so the load has to come before this section's init.
            // Centres lie 200 Hz apart: 32 sections reach 6400 Hz, well under the 24 kHz Nyquist
            // limit.
            load(200.0 * (j + 1));
            qel::runOp(&set, qel::CDCDAWOpTable::biquadInit(), 5, kRate, s, coeffs);
            states.push_back(s);
        }
        in = qel::CBlockBufferPool::acquire(pool, kBlock * 8);
        for (int32_t i = 0; i < kBlock; ++i) in[i] = (i % 97) / 97.0 - 0.5;
    }
    ~Cascade()
    {
        // The buffers go back in the destructor's body, while the pool set is still alive; members
        // are destroyed only afterwards.
        for (double* s : states) qel::CBlockBufferPool::release(s);
        qel::CBlockBufferPool::release(coeffs);
        qel::CBlockBufferPool::release(in);
    }
    void load(double freq)
    {
        const std::vector<double> c = bandPass(freq);
        std::copy(c.begin(), c.end(), coeffs);
    }
    // One block through every section, as the IIR module chains them.
    void block()
    {
        double* current = in;
        // False only while current is still the shared input, which must survive for the next
        // block. Four sections acquire four buffers: the loop releases three and the line after it
        // the last, so at least one section is required.
        bool owned = false;
        for (double* s : states) {
            double* next = qel::CBlockBufferPool::acquire(pool, kBlock * 8);
            qel::runOp(&set, qel::CDCDAWOpTable::biquadProcess(), kBlock, 0.0, next, s, current);
            if (owned) qel::CBlockBufferPool::release(current);
            current = next;
            owned = true;
        }
        benchmark::DoNotOptimize(current[kBlock - 1]);
        qel::CBlockBufferPool::release(current);
    }
    qel::CBlockBufferPoolSet set;
    qel::CBlockBufferPool* pool = nullptr;
    double* coeffs = nullptr;
    double* in = nullptr;
    std::vector<double*> states;
};

void BM_CascadeSteady(benchmark::State& state)
{
    Cascade c(int32_t(state.range(0)));
    for (auto _ : state) c.block();
    // An item is one sample through one section: 32 sections give 512 * 32 = 16384 items per
    // iteration, so rates compare across cascade lengths.
    state.SetItemsProcessed(state.iterations() * kBlock * state.range(0));
}

// Every section is kept gliding: an update each block queues the next target.
void BM_CascadeGliding(benchmark::State& state)
{
    Cascade c(int32_t(state.range(0)));
    double freq = 300.0;
    for (auto _ : state) {
        // Rises 1 % per block from 300 Hz, passes 3000 Hz after 232 steps, then jumps back to 300.
        freq = freq > 3000.0 ? 300.0 : freq * 1.01;
        // The timed loop includes one design per block and an update per section, so the gap to
        // the steady figure is more than the glide itself. All sections receive the same target
        // here.
        c.load(freq);
        for (double* s : c.states) qel::runOp(&c.set, qel::CDCDAWOpTable::biquadUpdate(), 5, kRate, s, c.coeffs);
        c.block();
    }
    state.SetItemsProcessed(state.iterations() * kBlock * state.range(0));
}

// The same sections as a plain direct-form II loop, without ops or buffers.
void BM_CascadePlainLoop(benchmark::State& state)
{
    const int32_t n = int32_t(state.range(0));
    std::vector<std::vector<double>> k;
    // Two delay values per section, kept across iterations so that the filters run on as one
    // continuous signal.
    std::vector<double> w(size_t(2 * n), 0.0);
    for (int32_t j = 0; j < n; ++j) k.push_back(bandPass(200.0 * (j + 1)));
    std::vector<double> x(kBlock), y(kBlock);
    for (int32_t i = 0; i < kBlock; ++i) x[size_t(i)] = (i % 97) / 97.0 - 0.5;
    for (auto _ : state) {
        const double* src = x.data();
        for (int32_t j = 0; j < n; ++j) {
            const std::vector<double>& c = k[size_t(j)];
            double w1 = w[size_t(2 * j)], w2 = w[size_t(2 * j + 1)];
            for (int32_t i = 0; i < kBlock; ++i) {
                // From the second section on, src and y are the same array. That works because
                // src[i] is read before y[i] is written.
                const double v = src[i] - c[3] * w1 - c[4] * w2;
                y[size_t(i)] = c[0] * v + c[1] * w1 + c[2] * w2;
                // w2 must take the old w1 before v replaces it.
                w2 = w1;
                w1 = v;
            }
            w[size_t(2 * j)] = w1;
            w[size_t(2 * j + 1)] = w2;
            src = y.data();
        }
        benchmark::DoNotOptimize(y[kBlock - 1]);
    }
    state.SetItemsProcessed(state.iterations() * kBlock * n);
}

void BM_Design(benchmark::State& state)
{
    qel::CAudioFilterMagnusGen gen;
    gen.type = int32_t(state.range(0));
    qel::CMap<qel::CString, int32_t> names;
    // Each name maps to an index into v, so the frequency is v[0], swept by the loop below.
    names["freq"] = 0;
    names["gain"] = 1;
    names["bw"] = 2;
    double v[3] = {1000.0, 2.0, 1.0};
    qel::CAudioFilterValues values{3, v};
    qel::CAudioFilterParams params;
    params.names = &names;
    params.values = &values;
    qel::CBlockBufferPoolSet set;
    qel::CAudioFilterSectionList list;
    for (auto _ : state) {
        v[0] = v[0] > 20000.0 ? 20.0 : v[0] * 1.001;
        gen.design(&list, &params, &set, kRate);
        // Clearing inside the timed loop keeps sections from one design from carrying over into
        // the next.
        list.clear();
    }
}

// The kernel is a template argument called directly, so the figure leaves out the cost of runOp.
// One context with a scalar and three inputs serves every kernel, and the separate output leaves
// the inputs unchanged between iterations.
template <void (*Kernel)(qel::CDCDAWOpContext*)>
void BM_Kernel(benchmark::State& state)
{
    std::vector<double> a(kBlock, 0.25), b(kBlock, -0.5), c(kBlock, 0.75), out(kBlock);
    qel::CDCDAWOpContext ctx;
    ctx.count = kBlock;
    ctx.scalar = 0.5;
    ctx.data[0] = out.data();
    ctx.data[1] = a.data();
    ctx.data[2] = b.data();
    ctx.data[3] = c.data();
    for (auto _ : state) {
        Kernel(&ctx);
        benchmark::DoNotOptimize(out[kBlock - 1]);
    }
    state.SetItemsProcessed(state.iterations() * kBlock);
}

// The three cascade benchmarks take the same section counts so that their rates can be set side by
// side.
BENCHMARK(BM_CascadeSteady)->Arg(1)->Arg(4)->Arg(32);
BENCHMARK(BM_CascadeGliding)->Arg(1)->Arg(4)->Arg(32);
BENCHMARK(BM_CascadePlainLoop)->Arg(1)->Arg(4)->Arg(32);
BENCHMARK(BM_Design)->Arg(0)->Arg(1)->Arg(2)->Arg(3);
BENCHMARK_TEMPLATE(BM_Kernel, qel::CDCDAWBlockKernels::add);
BENCHMARK_TEMPLATE(BM_Kernel, qel::CDCDAWBlockKernels::multiplyAccumulate);
BENCHMARK_TEMPLATE(BM_Kernel, qel::CDCDAWBlockKernels::interpolateEach);
BENCHMARK_TEMPLATE(BM_Kernel, qel::CDCDAWBlockKernels::max3);
BENCHMARK_TEMPLATE(BM_Kernel, qel::CDCDAWBlockKernels::clip);
BENCHMARK_TEMPLATE(BM_Kernel, qel::CDCDAWBlockKernels::squareRoot);

}  // namespace

BENCHMARK_MAIN();
