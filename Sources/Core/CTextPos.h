// Where a character of a text file stands: line and column from 1, and the file's name
// (owned by the reader that filled the record). Plain data, used with its reader's thread.
#pragma once

#include "Core/QelDefs.h"

namespace qel {

class CString;

struct CTextPos {
    int32_t line = 0;
    int32_t column = 0;
    const CString* name = nullptr;
};

}  // namespace qel
