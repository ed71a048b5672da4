// Shared by the tests of routines with vector forms chosen at load: each form the processor
// runs, and the one chosen, in turn; the ones it lacks are named as skipped.
#pragma once

#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <vector>

#include "Core/CVectorForms.h"

namespace qeltest {

// Guard words around a row under test: a form that writes past its row changes them.
constexpr int32_t kRowGuard = 20;
constexpr uint32_t kUntouched = 0x5A5A5A5Au;

// Every length up to `upTo` (each tail the vector loops can leave) and the longer ones given.
inline std::vector<int32_t> rowLengths(int32_t upTo, std::initializer_list<int32_t> longer)
{
    std::vector<int32_t> lengths;
    for (int32_t n = 0; n <= upTo; ++n) lengths.push_back(n);
    lengths.insert(lengths.end(), longer);
    return lengths;
}

// Calls check(name, form) for every form the processor has and for `chosen`; returns how many ran.
template <typename Proc, typename Check>
int forEachVectorForm(const qel::CVectorForms<Proc>& forms, Proc chosen, const Check& check)
{
    int ran = 0;
    for (int i = 0; i < qel::CVectorForms<Proc>::kCount; ++i) {
        if (!forms.forms[i]) {
            std::printf("[ SKIPPED  ] %s: the processor lacks it or the routine has none\n", qel::CVectorForms<Proc>::kNames[i]);
            continue;
        }
        check(qel::CVectorForms<Proc>::kNames[i], forms.forms[i]);
        ++ran;
    }
    check("chosen", chosen);
    return ran + 1;
}

}  // namespace qeltest
