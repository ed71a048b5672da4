// Writes kweighting-libebur128.txt: the integrated loudness that libebur128 (the reference
// BS.1770 meter, a test peer) gives the signals of KWeightingSignals.h at each rate, one channel.
// Not part of the build; run once by hand (README.md beside it says how).
#include <ebur128.h>

#include <cstdio>

#include "KWeightingSignals.h"

int main()
{
    int major = 0, minor = 0, patch = 0;
    ebur128_get_version(&major, &minor, &patch);
    std::printf("# Integrated loudness in LUFS by libebur128 %d.%d.%d (EBUR128_MODE_I, one channel, doubles) of the\n"
                "# signals of KWeightingSignals.h; written by make-kweighting-reference.cpp.\n"
                "# rate signal loudness\n",
                major, minor, patch);
    for (double rate : kweighting::rates()) {
        for (const std::string& name : kweighting::signalNames()) {
            const std::vector<double> s = kweighting::signal(name, rate);
            ebur128_state* st = ebur128_init(1, unsigned(rate), EBUR128_MODE_I);
            if (!st) return 1;
            double lufs = 0.0;
            if (ebur128_add_frames_double(st, s.data(), s.size()) != EBUR128_SUCCESS ||
                ebur128_loudness_global(st, &lufs) != EBUR128_SUCCESS)
                return 1;
            ebur128_destroy(&st);
            std::printf("%.0f %s %.6f\n", rate, name.c_str(), lufs);
        }
    }
    return 0;
}
