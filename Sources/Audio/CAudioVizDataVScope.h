// Visualisation record of a set of square traces (trace i has traceSizes[i]^2 cells, row
// after row, after the cells of the traces before it). Nothing in the product produces it
// yet; readers accept it. Threads as CAudioVizData.
#pragma once

#include "Audio/CAudioVizData.h"
#include "Core/CArray.h"

namespace qel {

class CAudioVizDataVScope : public CAudioVizData {
public:
    // Counts read from a stream beyond these are refused rather than allocated.
    static constexpr int32_t kMaxCells = 1 << 22;
    static constexpr int32_t kMaxTraces = 1 << 16;

    CAudioVizDataVScope() : CAudioVizData(kTypeVScope) {}
    ~CAudioVizDataVScope() override = default;

    CError* write(COutputStream& stream) const override;
    CError* read(CInputStream& stream) override;

    // Lays the traces out over the cells (it never changes the cells). False when a size is
    // negative or the traces need more cells than there are; no trace is laid out then.
    bool layoutTraces();
    int32_t tracesUsed() const { return m_traceSizesUsed.count(); }
    int32_t traceSizeUsed(int32_t i) const { return m_traceSizesUsed[i]; }
    // First cell of trace i of the last layout.
    const float* traceCells(int32_t i) const { return cells.data() + m_traceStarts[i]; }
    int32_t traceStart(int32_t i) const { return m_traceStarts[i]; }

    CArray<float, 16> cells;
    CIntArray traceSizes;

protected:
    bool copyFrom(const CAudioVizData& source) override;

private:
    // Offsets rather than pointers, so that the layout survives the cells moving.
    CArray<int32_t, 8> m_traceStarts;
    CIntArray m_traceSizesUsed;
};

}  // namespace qel
