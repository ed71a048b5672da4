// Kernels for curves with one point per pixel column (spectra, response graphs): the curve
// one pixel wide as connected vertical runs, and the gradient area under it or between two
// curves. Stateless; each call draws into one bitmap, whose scratch array holds the row
// table, on the calling thread.
#pragma once

#include "Other/CPolyFill.h"

namespace qel {

class CColumnCurve {
public:
    static void drawColumnCurve(CLinearBitmap& bitmap, const CPolyFill& fill, int32_t dx, int32_t dy,
                                const CPixelRect& clip);
    static void fillColumnGradient(CLinearBitmap& bitmap, const CPolyFill& fill, int32_t dx, int32_t dy,
                                   const CPixelRect& clip);

    // The vertical runs of a column curve: each column reaches half-way to its neighbours'
    // rows, so neighbouring runs touch. Feed the rows in column order; `next` is the row of
    // the following point (its own row for the last one).
    class CRunWalker {
    public:
        // The first column connects to its own row.
        void start(int32_t row)
        {
            m_carryStart = row;
            m_carryLength = 1;
        }
        // The run [start, start + length) of the column whose point lies in `row`.
        void step(int32_t row, int32_t next, int32_t& start, int32_t& length)
        {
            int32_t ownStart, ownEnd;
            if (next == row) {
                ownStart = row;
                ownEnd = row + 1;
                m_nextStart = row;
                m_nextLength = 1;
            } else if (next > row) {
                const int32_t d = (next - row + 1) >> 1;
                ownStart = row;
                ownEnd = row + d;
                m_nextStart = row + d;
                m_nextLength = next - row - d + 1;
            } else {
                const int32_t d = (row - next + 1) >> 1;
                ownStart = row - d + 1;
                ownEnd = row + 1;
                m_nextStart = next;
                m_nextLength = row - next - d + 1;
            }
            const int32_t carryEnd = m_carryStart + m_carryLength;
            start = ownStart < m_carryStart ? ownStart : m_carryStart;
            length = (ownEnd > carryEnd ? ownEnd : carryEnd) - start;
            m_carryStart = m_nextStart;
            m_carryLength = m_nextLength;
        }

    private:
        int32_t m_carryStart = 0;
        int32_t m_carryLength = 1;
        int32_t m_nextStart = 0;
        int32_t m_nextLength = 1;
    };

    // The bitmap row of a point: dy + (y + 0.5) truncated toward zero, held within ±2^28 so
    // that no point can overflow the run arithmetic.
    static int32_t rowOf(double y, int32_t dy);
};

}  // namespace qel
