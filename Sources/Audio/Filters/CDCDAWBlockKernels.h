// Elementwise kernels over blocks of doubles, in the op-context calling form: d0 is the
// output, d1..d4 the inputs, count the elements and scalar the constant s. Two doubles per
// vector instruction, four elements a step; short blocks, and outputs that overlap an input
// where a vector step would read what it already wrote, take the element loop, so in-place
// calls give the element loop's result. Any thread; no allocation.
#pragma once

#include "Core/QelDefs.h"

namespace qel {

class CDCDAWOpContext;

class CDCDAWBlockKernels {
public:
    static void copy(CDCDAWOpContext* c);              // d1
    static void addConstant(CDCDAWOpContext* c);       // d1 + s
    static void addFirstInPlace(CDCDAWOpContext* c);   // d0 + d1[0]
    static void add(CDCDAWOpContext* c);               // d1 + d2
    static void addInPlace(CDCDAWOpContext* c);        // d0 + d1
    static void add3(CDCDAWOpContext* c);              // d1 + d2 + d3
    static void add4(CDCDAWOpContext* c);              // d1 + d2 + d3 + d4
    static void scaleAdd(CDCDAWOpContext* c);          // d1 s + d2
    static void scaleAccumulate(CDCDAWOpContext* c);   // d0 + d1 s
    static void subtract(CDCDAWOpContext* c);          // d1 - d2
    static void max(CDCDAWOpContext* c);               // larger of d1, d2
    static void maxInPlace(CDCDAWOpContext* c);        // d1 when greater than d0, else d0
    static void max3(CDCDAWOpContext* c);
    static void max4(CDCDAWOpContext* c);
    static void min(CDCDAWOpContext* c);               // smaller of d1, d2
    static void min3(CDCDAWOpContext* c);
    static void min4(CDCDAWOpContext* c);
    static void interpolate(CDCDAWOpContext* c);       // (d1 - d2) s + d2
    static void weightedSum(CDCDAWOpContext* c);       // d1 d3[0] + d2 d3[1]
    static void interpolateEach(CDCDAWOpContext* c);   // (d1 - d2) d3 + d2
    static void interpolateEachScale(CDCDAWOpContext* c);  // ((d1 - d2) d3 + d2) s
    static void addScale(CDCDAWOpContext* c);          // (d1 + d2) s
    static void add3Scale(CDCDAWOpContext* c);         // (d1 + d2 + d3) s
    static void scale(CDCDAWOpContext* c);             // d1 s
    static void scaleInPlace(CDCDAWOpContext* c);      // d0 s
    static void multiply(CDCDAWOpContext* c);          // d1 d2
    static void multiplyInPlace(CDCDAWOpContext* c);   // d0 d1
    static void multiplyAccumulate(CDCDAWOpContext* c);  // d0 + d1 d2
    static void divide(CDCDAWOpContext* c);            // d1 / d2
    static void absolute(CDCDAWOpContext* c);          // d1 without its sign bit
    static void squareRoot(CDCDAWOpContext* c);        // sqrt(d1)
    static void clear(CDCDAWOpContext* c);             // 0
    static void fill(CDCDAWOpContext* c);              // s
    static void fillFirst(CDCDAWOpContext* c);         // d1[0]
    static void clip(CDCDAWOpContext* c);              // s above s or NaN, -s below -s
};

}  // namespace qel
