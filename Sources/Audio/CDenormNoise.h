// Anti-denormal noise: an integer generator whose every 64-bit step gives four samples in
// [-2^-42, 2^-42 - 2^-57] (about -253 dBFS), exact in double precision. Silence made of it
// keeps filters out of denormal numbers. A state belongs to one thread; `seed` takes the
// process-wide instance counter under its spin lock, so every seeded state differs.
#pragma once

#include "Core/QelDefs.h"

namespace qel {

struct CDenormNoise {
    static constexpr double kAmplitude = 0x1p-42;

    uint64_t x = 0;
    uint64_t a = 0;
    uint64_t b = 0;

    // The next value of the process-wide counter as x, a = b = 0, five steps discarded.
    void seed();
    void seedFrom(uint64_t value);
    // One step; returns the output word.
    uint64_t step();
    // One step per started group of four samples; the rest of the last group is dropped.
    void fill(double* out, int32_t count);
    // out[i] = in[i] + noise[i]; in and out may be the same.
    void addToDoubles(const double* in, double* out, int32_t count);
    // Floats: returns whether every input sample was finite (then so is every output), told
    // from the loads the steps' chain leaves time for.
    bool addToFloats(const float* in, double* out, int32_t count);

    static double sampleOf(uint64_t word, int32_t k)
    {
        return double((word >> (16 * k)) & 0xFFFFu) * 0x1p-57 - kAmplitude;
    }
};

}  // namespace qel
