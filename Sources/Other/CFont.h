// A bitmap font: an image set whose image numbers are character codes, plus its vertical
// metrics in user-interface units at scale 1. The ".fnt" data set. Loaded once on one
// thread, then read without locks.
#pragma once

#include "Other/CImageSet.h"

namespace qel {

class CFont : public CImageSet {
public:
    static constexpr uint32_t kTypeId = 0x746E6F66;  // "font"

    uint32_t getTypeId() const override { return kTypeId; }
    // A version other than 1 fails and leaves the font as it was.
    CError* load(CInputStream& stream) override;
    CError* save(COutputStream& stream) override;

    double ascent = 0.0;
    double descent = 0.0;
    // Stored and written back; the text layout does not use it.
    double extra = 0.0;
    // Inline images centre at half this height above the baseline; superscript rises by it.
    double centerHeight = 0.0;
};

}  // namespace qel
