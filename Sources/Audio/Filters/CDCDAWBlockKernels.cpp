#include "Audio/Filters/CDCDAWBlockKernels.h"

#include <emmintrin.h>

#include <cmath>
#include <cstdint>
#include <utility>

#include "Audio/CDCDAWOpContext.h"

namespace qel {

namespace {

using V = __m128d;
constexpr int32_t kStep = 4;          // elements per vector step
constexpr int32_t kMinVectorCount = 8;

// Per-lane operations with the element loop's exact semantics (max/min pick the first
// operand only when it compares greater/smaller, as the plain expressions do).
inline double plus(double a, double b) { return a + b; }
inline V plus(V a, V b) { return _mm_add_pd(a, b); }
inline double minus(double a, double b) { return a - b; }
inline V minus(V a, V b) { return _mm_sub_pd(a, b); }
inline double times(double a, double b) { return a * b; }
inline V times(V a, V b) { return _mm_mul_pd(a, b); }
inline double over(double a, double b) { return a / b; }
inline V over(V a, V b) { return _mm_div_pd(a, b); }
inline double larger(double a, double b) { return a > b ? a : b; }
inline V larger(V a, V b) { return _mm_max_pd(a, b); }
inline double smaller(double a, double b) { return a < b ? a : b; }
inline V smaller(V a, V b) { return _mm_min_pd(a, b); }
inline double root(double a) { return std::sqrt(a); }
inline V root(V a) { return _mm_sqrt_pd(a); }
inline double magnitude(double a) { return std::fabs(a); }
inline V magnitude(V a) { return _mm_andnot_pd(_mm_set1_pd(-0.0), a); }
inline double clipTo(double a, double s)
{
    if (a > s || std::isnan(a)) return s;
    return a < -s ? -s : a;
}
inline V clipTo(V a, V s)
{
    const V low = _mm_cmplt_pd(a, _mm_sub_pd(_mm_setzero_pd(), s));
    V r = _mm_or_pd(_mm_and_pd(low, _mm_sub_pd(_mm_setzero_pd(), s)), _mm_andnot_pd(low, a));
    const V high = _mm_cmpnle_pd(a, s);  // also true for NaN
    return _mm_or_pd(_mm_and_pd(high, s), _mm_andnot_pd(high, r));
}

template <class T>
T splat(double x);
template <>
inline double splat<double>(double x)
{
    return x;
}
template <>
inline V splat<V>(double x)
{
    return _mm_set1_pd(x);
}

inline double load(const double* p, double) { return *p; }
inline V load(const double* p, V) { return _mm_loadu_pd(p); }
inline void store(double* p, double x) { *p = x; }
inline void store(double* p, V x) { _mm_storeu_pd(p, x); }

// A vector step reads four elements of an input before it writes four of the output: that
// differs from the element loop only when the output starts 1 to 3 elements after the input.
inline bool stepSafe(const double* out, const double* in)
{
    const auto o = reinterpret_cast<uintptr_t>(out);
    const auto i = reinterpret_cast<uintptr_t>(in);
    return !(o > i && o - i < kStep * sizeof(double));
}

// Inputs read whole (first elements, weights) must not lie in what the kernel writes.
inline bool outside(const double* out, int32_t n, const double* p, int32_t k)
{
    const auto o = reinterpret_cast<uintptr_t>(out);
    const auto a = reinterpret_cast<uintptr_t>(p);
    return a + k * sizeof(double) <= o || a >= o + uint64_t(n) * sizeof(double);
}

// out[i] = f(in[0][i], ..., in[N-1][i]) for i < n; `broadcastSafe` false forces the
// element loop.
template <size_t N, class F>
void map(double* out, const double* const (&in)[N], int32_t n, bool broadcastSafe, F f)
{
    if (n <= 0 || !out) return;
    for (const double* p : in)
        if (!p) return;
    int32_t i = 0;
    bool vector = n >= kMinVectorCount && broadcastSafe;
    for (const double* p : in) vector = vector && stepSafe(out, p);
    auto at = [&]<class T, size_t... k>(T tag, int32_t j, std::index_sequence<k...>) {
        return f(load(in[k] + j, tag)...);
    };
    if (vector) {
        for (; i + kStep <= n; i += kStep) {
            const V lo = at(V(), i, std::make_index_sequence<N>());
            const V hi = at(V(), i + 2, std::make_index_sequence<N>());
            store(out + i, lo);
            store(out + i + 2, hi);
        }
    }
    for (; i < n; ++i) store(out + i, at(0.0, i, std::make_index_sequence<N>()));
}

void fillWith(double* out, int32_t n, double value)
{
    if (!out) return;
    int32_t i = 0;
    const V v = _mm_set1_pd(value);
    for (; i + kStep <= n; i += kStep) {
        _mm_storeu_pd(out + i, v);
        _mm_storeu_pd(out + i + 2, v);
    }
    for (; i < n; ++i) out[i] = value;
}

template <size_t N, class F>
void map(CDCDAWOpContext* c, const double* const (&in)[N], F f, bool broadcastSafe = true)
{
    map(c->data[0], in, c->count, broadcastSafe, f);
}

}  // namespace

using K = CDCDAWBlockKernels;

void K::copy(CDCDAWOpContext* c)
{
    map(c, {c->data[1]}, [](auto a) { return a; });
}

void K::addConstant(CDCDAWOpContext* c)
{
    const double s = c->scalar;
    map(c, {c->data[1]}, [s](auto a) { return plus(a, splat<decltype(a)>(s)); });
}

void K::addFirstInPlace(CDCDAWOpContext* c)
{
    const double* d1 = c->data[1];
    if (!d1) return;
    // d1[0] is read at every element, as the element loop does when it lies in the output.
    map(c, {c->data[0]}, [d1](auto a) { return plus(a, splat<decltype(a)>(d1[0])); },
        outside(c->data[0], c->count, d1, 1));
}

void K::add(CDCDAWOpContext* c)
{
    map(c, {c->data[1], c->data[2]}, [](auto a, auto b) { return plus(a, b); });
}

void K::addInPlace(CDCDAWOpContext* c)
{
    map(c, {c->data[0], c->data[1]}, [](auto a, auto b) { return plus(a, b); });
}

void K::add3(CDCDAWOpContext* c)
{
    map(c, {c->data[1], c->data[2], c->data[3]}, [](auto a, auto b, auto d) { return plus(plus(a, b), d); });
}

void K::add4(CDCDAWOpContext* c)
{
    map(c, {c->data[1], c->data[2], c->data[3], c->data[4]},
        [](auto a, auto b, auto d, auto e) { return plus(plus(plus(a, b), d), e); });
}

void K::scaleAdd(CDCDAWOpContext* c)
{
    const double s = c->scalar;
    map(c, {c->data[1], c->data[2]}, [s](auto a, auto b) { return plus(times(a, splat<decltype(a)>(s)), b); });
}

void K::scaleAccumulate(CDCDAWOpContext* c)
{
    const double s = c->scalar;
    map(c, {c->data[0], c->data[1]}, [s](auto a, auto b) { return plus(a, times(b, splat<decltype(a)>(s))); });
}

void K::subtract(CDCDAWOpContext* c)
{
    map(c, {c->data[1], c->data[2]}, [](auto a, auto b) { return minus(a, b); });
}

void K::max(CDCDAWOpContext* c)
{
    map(c, {c->data[1], c->data[2]}, [](auto a, auto b) { return larger(a, b); });
}

void K::maxInPlace(CDCDAWOpContext* c)
{
    map(c, {c->data[1], c->data[0]}, [](auto a, auto b) { return larger(a, b); });
}

void K::max3(CDCDAWOpContext* c)
{
    map(c, {c->data[1], c->data[2], c->data[3]}, [](auto a, auto b, auto d) { return larger(larger(a, b), d); });
}

void K::max4(CDCDAWOpContext* c)
{
    map(c, {c->data[1], c->data[2], c->data[3], c->data[4]},
        [](auto a, auto b, auto d, auto e) { return larger(larger(larger(a, b), d), e); });
}

void K::min(CDCDAWOpContext* c)
{
    map(c, {c->data[1], c->data[2]}, [](auto a, auto b) { return smaller(a, b); });
}

void K::min3(CDCDAWOpContext* c)
{
    map(c, {c->data[1], c->data[2], c->data[3]}, [](auto a, auto b, auto d) { return smaller(smaller(a, b), d); });
}

void K::min4(CDCDAWOpContext* c)
{
    map(c, {c->data[1], c->data[2], c->data[3], c->data[4]},
        [](auto a, auto b, auto d, auto e) { return smaller(smaller(smaller(a, b), d), e); });
}

void K::interpolate(CDCDAWOpContext* c)
{
    const double s = c->scalar;
    map(c, {c->data[1], c->data[2]},
        [s](auto a, auto b) { return plus(times(minus(a, b), splat<decltype(a)>(s)), b); });
}

void K::weightedSum(CDCDAWOpContext* c)
{
    const double* w = c->data[3];
    if (!w) return;
    map(c, {c->data[1], c->data[2]},
        [w](auto a, auto b) {
            using T = decltype(a);
            return plus(times(a, splat<T>(w[0])), times(b, splat<T>(w[1])));
        },
        outside(c->data[0], c->count, w, 2));
}

void K::interpolateEach(CDCDAWOpContext* c)
{
    map(c, {c->data[1], c->data[2], c->data[3]}, [](auto a, auto b, auto t) { return plus(times(minus(a, b), t), b); });
}

void K::interpolateEachScale(CDCDAWOpContext* c)
{
    const double s = c->scalar;
    map(c, {c->data[1], c->data[2], c->data[3]},
        [s](auto a, auto b, auto t) { return times(plus(times(minus(a, b), t), b), splat<decltype(a)>(s)); });
}

void K::addScale(CDCDAWOpContext* c)
{
    const double s = c->scalar;
    map(c, {c->data[1], c->data[2]}, [s](auto a, auto b) { return times(plus(a, b), splat<decltype(a)>(s)); });
}

void K::add3Scale(CDCDAWOpContext* c)
{
    const double s = c->scalar;
    map(c, {c->data[1], c->data[2], c->data[3]},
        [s](auto a, auto b, auto d) { return times(plus(plus(a, b), d), splat<decltype(a)>(s)); });
}

void K::scale(CDCDAWOpContext* c)
{
    const double s = c->scalar;
    map(c, {c->data[1]}, [s](auto a) { return times(a, splat<decltype(a)>(s)); });
}

void K::scaleInPlace(CDCDAWOpContext* c)
{
    const double s = c->scalar;
    map(c, {c->data[0]}, [s](auto a) { return times(a, splat<decltype(a)>(s)); });
}

void K::multiply(CDCDAWOpContext* c)
{
    map(c, {c->data[1], c->data[2]}, [](auto a, auto b) { return times(a, b); });
}

void K::multiplyInPlace(CDCDAWOpContext* c)
{
    map(c, {c->data[0], c->data[1]}, [](auto a, auto b) { return times(a, b); });
}

void K::multiplyAccumulate(CDCDAWOpContext* c)
{
    map(c, {c->data[0], c->data[1], c->data[2]}, [](auto a, auto b, auto d) { return plus(a, times(b, d)); });
}

void K::divide(CDCDAWOpContext* c)
{
    map(c, {c->data[1], c->data[2]}, [](auto a, auto b) { return over(a, b); });
}

void K::absolute(CDCDAWOpContext* c)
{
    map(c, {c->data[1]}, [](auto a) { return magnitude(a); });
}

void K::squareRoot(CDCDAWOpContext* c)
{
    map(c, {c->data[1]}, [](auto a) { return root(a); });
}

void K::clear(CDCDAWOpContext* c) { fillWith(c->data[0], c->count, 0.0); }

void K::fill(CDCDAWOpContext* c) { fillWith(c->data[0], c->count, c->scalar); }

void K::fillFirst(CDCDAWOpContext* c)
{
    double* out = c->data[0];
    const double* d1 = c->data[1];
    if (!out || !d1) return;
    if (outside(out, c->count, d1, 1)) {
        fillWith(out, c->count, d1[0]);
        return;
    }
    // d1[0] lies in the output: once written, later elements take the new value.
    for (int32_t i = 0; i < c->count; ++i) out[i] = d1[0];
}

void K::clip(CDCDAWOpContext* c)
{
    const double s = c->scalar;
    map(c, {c->data[1]}, [s](auto a) { return clipTo(a, splat<decltype(a)>(s)); });
}

}  // namespace qel
