// A place in a text view's text: the top of the line it lies on, the character index in
// that line's paragraph, its x and the x that vertical moves keep. Plain record of the
// user-interface thread.
#pragma once

#include "Core/QelDefs.h"
#include "UI/CViewNumbers.h"

namespace qel {

struct CTextPosition {
    // Line tops of positions that lie on no line.
    static constexpr double kNoLine = -1000.0;
    static constexpr double kNeverPlaced = -1.0;

    double lineTop = kNeverPlaced;
    int32_t index = 0;
    double x = 0.0;
    double desiredX = 0.0;

    // The sentinels: such a position has no line whatever the layout holds.
    bool isUnplaced() const { return lineTop == kNoLine || lineTop == kNeverPlaced; }

    bool operator==(const CTextPosition& o) const
    {
        return index == o.index && !CViewNumbers::differs(lineTop, o.lineTop) && !CViewNumbers::differs(x, o.x);
    }
    bool operator!=(const CTextPosition& o) const { return !(*this == o); }
};

}  // namespace qel
