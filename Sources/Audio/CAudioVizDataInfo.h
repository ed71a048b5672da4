// Visualisation record carrying a text and a number. Nothing in the product produces it yet;
// readers accept it. Threads as CAudioVizData.
#pragma once

#include "Audio/CAudioVizData.h"
#include "Core/CString.h"

namespace qel {

class CAudioVizDataInfo : public CAudioVizData {
public:
    CAudioVizDataInfo() : CAudioVizData(kTypeInfo) {}
    ~CAudioVizDataInfo() override = default;

    CError* write(COutputStream& stream) const override;
    CError* read(CInputStream& stream) override;

    CString text;
    int32_t value = 0;

protected:
    bool copyFrom(const CAudioVizData& source) override;
};

}  // namespace qel
