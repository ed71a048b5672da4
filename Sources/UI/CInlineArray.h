// A growable array whose inline room counts as capacity from the start, so appends stay
// inline up to it (a plain CArray grows its capacity 0, 1, 2, 4, ... and leaves the inline
// storage early: one with 3 inline elements allocates at its 3rd). Same threading as CArray.
#pragma once

#include "Core/CArray.h"

namespace qel {

template <typename T, int K>
class CInlineArray : public CArray<T, K> {
public:
    CInlineArray() { this->setCapacity(K); }
    CInlineArray(const CInlineArray& other) : CInlineArray() { this->assign(other); }
    CInlineArray& operator=(const CInlineArray& other)
    {
        this->assign(other);
        return *this;
    }
};

}  // namespace qel
