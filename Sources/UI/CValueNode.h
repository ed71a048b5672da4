// One value of a window's layout network: a constant, or a short postfix program over
// constants and other values that the store re-runs whenever one of those changes. Nodes
// live in the pages of `CViewLayoutQueues`; user-interface thread only.
#pragma once

#include "UI/CInlineArray.h"

namespace qel {

class CViewArea;

// A postfix program: opcodes, each of `OP_CONST` and `OP_REF` followed by its operand.
using CViewExpr = CInlineArray<int32_t, 12>;
using CNodeIdList = CInlineArray<int32_t, 3>;

enum : int32_t {
    OP_CONST = 0,   // operand: constants-table index
    OP_DIV = 1,     // a / b, unguarded
    OP_DIV_OR = 2,  // a / b when b is usable, else c
    OP_HALF = 3,
    OP_FLOOR = 4,
    OP_MAX = 5,
    OP_MAX_N = 6,  // count on top, then that many values
    OP_MIN = 7,
    OP_CLAMP = 8,  // min(max(a, b), c)
    OP_SUB = 9,
    OP_MUL = 10,
    OP_ADD = 11,
    OP_ROUND = 12,  // half away from zero
    OP_REF = 13,    // operand: node id
};

// Two cache lines: what propagation touches (value, owner, dependents) in the first, the
// program in the second.
struct alignas(64) CValueNode {
    double value = 0.0;  // first: areas keep its address
    CViewArea* owner = nullptr;
    CNodeIdList dependents;  // each at most once, in link order
    int32_t nextFree = -1;
    bool onPath = false;  // being propagated: reaching it again means a cycle
    CViewExpr expression;
};
static_assert(sizeof(CValueNode) == 128, "a node fills two cache lines");

}  // namespace qel
