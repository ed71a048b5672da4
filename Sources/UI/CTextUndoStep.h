// One entry of a text wrapper's undo history: the caret, how many lines lay before the
// caret's line, and copies of every paragraph's display text. User-interface thread only.
#pragma once

#include "Core/CCheckedObject.h"
#include "Core/CStringArray.h"
#include "UI/CTextPosition.h"

namespace qel {

struct CTextUndoStep : public CCheckedObject {
    CTextPosition caret;
    // -1: the caret lay on no line.
    int32_t caretLine = 0;
    CStringArray paragraphTexts;
};

}  // namespace qel
