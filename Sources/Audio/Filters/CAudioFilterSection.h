// One designed filter section: the ops that run it (none when designed without a pool set),
// its normalised numerator and denominator, and optionally coefficients already packed for
// the ops. Made by a generator's design and owned by the caller's section list; the thread
// that designed it owns it.
#pragma once

#include "Core/CArray.h"
#include "Core/CCheckedObject.h"

namespace qel {

struct CDCDAWFilterOps;

class CAudioFilterSection : public CCheckedObject {
public:
    CAudioFilterSection() = default;
    // Releases the prepared coefficient buffer; the arrays free their own storage.
    ~CAudioFilterSection() override;
    CAudioFilterSection(const CAudioFilterSection&) = delete;
    CAudioFilterSection& operator=(const CAudioFilterSection&) = delete;

    // |H| at `freq` Hz for `sampleRate`: (b0 + b1 z^-1 + ...) / (1 + a1 z^-1 + ...).
    double magnitudeAt(double freq, double sampleRate) const;

    const CDCDAWFilterOps* ops = nullptr;
    CArray<double, 8> numerator;    // b0, b1, b2 divided by a0
    CArray<double, 8> denominator;  // a1, a2 divided by a0; the leading 1 is not stored
    double* prepared = nullptr;     // block buffer, or null
    int32_t preparedCount = 0;
};

// Destroys entries count-1 down to downTo of a section array; null entries are skipped and
// the array itself is left to the caller.
void destroyFilterStates(CAudioFilterSection** sections, int32_t count, int32_t downTo);

}  // namespace qel
