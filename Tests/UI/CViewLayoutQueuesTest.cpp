// The constraint store: the expression machine, interning, node allocation, propagation
// and the pending lists.
#include <gtest/gtest.h>

#include <cmath>
#include <variant>

#include "UI/CViewLayoutQueues.h"
#include "ViewAreaTestSupport.h"

using namespace qel;
using namespace qeltest;

namespace {

// An expression of constants and opcodes: numbers are interned, markers are opcodes.
struct Op {
    // Wrapping the code in its own type lets program() tell an opcode from a number.
    int32_t code;
};
// Builds a postfix program: each number becomes OP_CONST followed by its index in the store, each
// Op a single code. {3.0, 8.0, ADD} gives five entries: CONST, i, CONST, j, ADD. The indexes mean
// something only in the store q, so the result must be used with that store.
CViewExpr program(CViewLayoutQueues& q, std::initializer_list<std::variant<double, Op>> items)
{
    CViewExpr e;
    for (const auto& item : items) {
        if (const double* v = std::get_if<double>(&item)) {
            e.append(OP_CONST);
            e.append(q.internConstant(*v));
        } else {
            e.append(std::get<Op>(item).code);
        }
    }
    return e;
}

// Pushes each node's value in turn and then applies finalOp: {a, b} with OP_ADD gives REF a REF b
// ADD. A negative finalOp adds no operator, which leaves the program open for the caller to
// extend.
CViewExpr refs(std::initializer_list<int32_t> ids, int32_t finalOp)
{
    CViewExpr e;
    for (int32_t id : ids) {
        e.append(OP_REF);
        e.append(id);
    }
    if (finalOp >= 0) e.append(finalOp);
    return e;
}

// Evaluates a program on a node of its own, which is freed again. A program that fails leaves the
// node's value alone, so the result is then the initial value, chosen to differ from any expected
// one.
double evaluate(CViewLayoutQueues& q, const CViewExpr& e, double initial = -777.0)
{
    const int32_t id = q.allocNode(nullptr, nullptr);
    // Must come before setExpression(): a constant set afterwards would replace the expression.
    q.setConstant(id, initial);
    q.setExpression(id, e);
    const double v = q.getValue(id);
    q.freeNode(id);
    return v;
}

}  // namespace

TEST(CViewLayoutQueues, OpcodesComputeTheirTable)
{
    CViewLayoutQueues q;
    // Operands are pushed in reading order, so SUB on 3 and 8 gives -5. DIV_OR takes dividend,
    // divisor and fallback; CLAMP takes value, low and high; MAX_N takes its values and then their
    // count on top.
    const Op DIV{OP_DIV}, DIV_OR{OP_DIV_OR}, HALF{OP_HALF}, FLOOR{OP_FLOOR}, MAX{OP_MAX}, MAX_N{OP_MAX_N},
        MIN{OP_MIN}, CLAMP{OP_CLAMP}, SUB{OP_SUB}, MUL{OP_MUL}, ADD{OP_ADD}, ROUND{OP_ROUND};
    // Some edges in the table: MAX_N of no values is 0, but with values the result does not drop
    // below -1e20. ROUND takes halves away from zero, so -2.5 gives -3 while -2.4 gives -2. An
    // unknown code is passed over as one entry without an operand.
    struct Case {
        const char* what;
        CViewExpr e;
        double expected;
    } cases[] = {
        {"max of none", program(q, {0.0, MAX_N}), 0.0},
        {"max of three", program(q, {1.0, 5.0, 2.0, 3.0, MAX_N}), 5.0},
        {"max floor", program(q, {-1e21, 1.0, MAX_N}), -1e20},
        {"div-or by zero", program(q, {6.0, 0.0, 9.0, DIV_OR}), 9.0},
        {"div-or", program(q, {6.0, 3.0, 9.0, DIV_OR}), 2.0},
        {"round up", program(q, {2.5, ROUND}), 3.0},
        {"round negative half", program(q, {-2.5, ROUND}), -3.0},
        {"round negative", program(q, {-2.4, ROUND}), -2.0},
        {"div", program(q, {7.0, 2.0, DIV}), 3.5},
        {"half", program(q, {7.0, HALF}), 3.5},
        {"floor", program(q, {-1.5, FLOOR}), -2.0},
        {"max", program(q, {3.0, 4.0, MAX}), 4.0},
        {"min", program(q, {3.0, 4.0, MIN}), 3.0},
        {"clamp low", program(q, {-3.0, 1.0, 8.0, CLAMP}), 1.0},
        {"clamp high", program(q, {30.0, 1.0, 8.0, CLAMP}), 8.0},
        {"sub", program(q, {3.0, 8.0, SUB}), -5.0},
        {"mul", program(q, {3.0, 8.0, MUL}), 24.0},
        {"add", program(q, {3.0, 8.0, ADD}), 11.0},
        {"unknown codes skipped", program(q, {3.0, Op{99}, 8.0, Op{-4}, ADD}), 11.0},
    };
    for (const Case& c : cases) EXPECT_DOUBLE_EQ(evaluate(q, c.e), c.expected) << c.what;
}

// A program must end with exactly one value on the stack. In all other cases the node keeps its
// old value, here the -777 from evaluate().
TEST(CViewLayoutQueues, ProgramsThatDoNotLeaveOneValueChangeNothing)
{
    CViewLayoutQueues q;
    const Op ADD{OP_ADD}, MAX_N{OP_MAX_N}, CLAMP{OP_CLAMP};
    // In "count beyond the values" the top value 2 is taken as the count, but just one value lies
    // below it.
    struct Case {
        const char* what;
        CViewExpr e;
    } cases[] = {
        {"two values left", program(q, {1.0, 2.0})},
        {"operator on an empty stack", program(q, {ADD})},
        {"too few operands", program(q, {1.0, 2.0, CLAMP})},
        {"negative count", program(q, {1.0, -1.0, MAX_N})},
        {"count beyond the values", program(q, {1.0, 2.0, MAX_N})},
        {"constant without operand", CViewExpr()},
    };
    // Appended by hand because program() always writes an index after OP_CONST. The index 5 must
    // stay in step with the position of the last case.
    cases[5].e.append(OP_CONST);
    for (const Case& c : cases) EXPECT_EQ(evaluate(q, c.e), -777.0) << c.what;
    // 1 << 20 is 1048576, far beyond the ids this store has handed out.
    CViewExpr badRef = refs({1 << 20}, -1);
    EXPECT_EQ(evaluate(q, badRef), -777.0) << "reference to no node";

    // A program that fails is still linked in full: what it refers to after the failing
    // code lists it too, and its constants stay in use, until it is replaced.
    const int32_t a = q.allocNode(nullptr, nullptr), b = q.allocNode(nullptr, nullptr);
    const int32_t x = q.allocNode(nullptr, nullptr);
    // At the ADD the stack holds only a, so evaluation stops there. The codes appended below are
    // never computed but are still scanned for links.
    CViewExpr failing = refs({a}, OP_ADD);  // an operator short of an operand
    const int32_t three = q.internConstant(3.0);
    for (int32_t code : {int32_t(OP_REF), b, int32_t(OP_CONST), three, int32_t(OP_REF), a}) failing.append(code);
    q.setExpression(x, failing);
    ASSERT_EQ(q.findNode(b)->dependents.count(), 1);
    EXPECT_EQ(q.findNode(b)->dependents[0], x);
    EXPECT_EQ(q.findNode(a)->dependents.count(), 1) << "listed once however often referenced";
    // Frees the constants that no expression uses. The failing program must count as a user, or
    // its index would later refer to another number.
    q.reclaimConstants();
    EXPECT_NE(q.internConstant(1234.5), three) << "the failing program still uses 3";
    // Replacing the program with a constant removes the node from the dependents of everything it
    // referred to.
    q.setConstant(x, 1.0);
    EXPECT_EQ(q.findNode(a)->dependents.count(), 0);
    EXPECT_EQ(q.findNode(b)->dependents.count(), 0);
}

// Rows and containers of many children give long maxima: the stack grows for them.
TEST(CViewLayoutQueues, LongMaximaEvaluateBeyondTheInlineStack)
{
    CViewLayoutQueues q;
    // The values and their count make n + 1 entries on the stack, so 255 and 256 give 256 and 257,
    // and the larger sizes go well past that.
    for (int n : {255, 256, 600, 3000}) {
        CViewExpr e;
        for (int i = 0; i < n; ++i) {
            e.append(OP_CONST);
            // The values run through 0 to 96, so every size here has the maximum 96, and the store
            // holds few distinct constants however long the program is.
            e.append(q.internConstant(double(i % 97)));
        }
        e.append(OP_CONST);
        // The count goes in last because MAX_N takes it from the top of the stack.
        e.append(q.internConstant(double(n)));
        e.append(OP_MAX_N);
        EXPECT_EQ(evaluate(q, e), 96.0) << n;
    }
}

// Kept as the layout relies on it: generous relative tolerance, first match wins.
TEST(CViewLayoutQueues, InterningSharesConstantsWithinARelativeTenThousandth)
{
    CViewLayoutQueues q;
    // The tolerance scales with the value: 100.005 is off by 0.00005 of 100 and shares the entry,
    // 100.03 is off by 0.0003 and gets its own.
    const int32_t hundred = q.internConstant(100.0);
    EXPECT_EQ(q.internConstant(100.005), hundred);
    EXPECT_EQ(q.getConstant(hundred), 100.0) << "the first value stays";
    const int32_t half = q.internConstant(0.5);
    EXPECT_EQ(q.internConstant(0.50004), half);
    EXPECT_NE(q.internConstant(100.03), hundred);
    // Near zero a relative tolerance shrinks to almost nothing, so even 0.00001 is a new constant.
    const int32_t zero = q.internConstant(0.0);
    EXPECT_EQ(q.internConstant(0.0), zero);
    EXPECT_NE(q.internConstant(0.00001), zero);
    const int32_t before = q.getConstantCount();
    // Not-a-number never compares equal to itself, so a plain comparison would add an entry on
    // every call. The count below allows one for both calls.
    EXPECT_EQ(q.internConstant(NAN), q.internConstant(NAN)) << "not-a-number does not pile up";
    EXPECT_EQ(q.getConstantCount(), before + 1);
}

// Repeated values are answered without a scan: the answer must still be the first match
// once a freed entry before it is reused with a value that the query also matches.
TEST(CViewLayoutQueues, InterningAnswersTheFirstMatchWhenFreedEntriesAreReused)
{
    CViewLayoutQueues q;
    EXPECT_EQ(q.internConstant(1000.0), 0);
    const int32_t two = q.internConstant(2.0);
    const int32_t user = q.allocNode(nullptr, nullptr);
    // Makes 2 a constant in use, so that it survives the reclaim while 1000 at index 0 does not.
    q.setExpression(user, program(q, {2.0}));
    q.reclaimConstants();  // 1000 is used by nothing: its entry becomes free

    // 2.0004 is off by 0.0002 of 2 and matches; 2.0008 is off by 0.0004 and does not.
    EXPECT_EQ(q.internConstant(2.0004), two);
    EXPECT_EQ(q.internConstant(2.0004), two) << "asked again, nothing changed";
    EXPECT_EQ(q.internConstant(2.0008), 0) << "too far from 2: takes the free entry";
    // The answer remembered for 2.0004 was the entry of 2. Filling index 0 puts a match ahead of
    // it, so the remembered answer must no longer be used.
    EXPECT_EQ(q.internConstant(2.0004), 0) << "2.0008 now comes first and is within reach";
    EXPECT_EQ(q.internConstant(2.0), two);

    const int32_t count = q.getConstantCount();
    q.reclaimConstants();  // frees 2.0008 again (2.0 stays in use)
    EXPECT_EQ(q.internConstant(2.0004), two) << "a freed entry no longer answers";
    EXPECT_EQ(q.internConstant(5.0), 0) << "the free entry is taken";
    // Index 0 now holds 5, so with no free entry left the constant is added at the end, whose
    // index is the old count.
    EXPECT_EQ(q.internConstant(2.0008), count) << "and not taken twice";
    EXPECT_EQ(q.getValue(user), 2.0);
}

// Ids are handed out in sequence and storage grows by 2048 nodes at a time. Value addresses must
// stay valid as it grows, because callers may hold them.
TEST(CViewLayoutQueues, NodesComeFromPagesAndFreedIdsReturnFirst)
{
    CViewLayoutQueues q;
    EXPECT_EQ(q.getNodeCapacity(), 0);
    double* first = nullptr;
    // The second argument receives the address of the node's value and may be null when it is not
    // wanted.
    EXPECT_EQ(q.allocNode(nullptr, &first), 0);
    EXPECT_EQ(q.getNodeCapacity(), 2048);
    for (int i = 1; i < 2048; ++i) ASSERT_EQ(q.allocNode(nullptr, nullptr), i);
    EXPECT_EQ(q.allocNode(nullptr, nullptr), 2048);
    EXPECT_EQ(q.getNodeCapacity(), 4096);
    q.setConstant(0, 42.0);
    EXPECT_EQ(*first, 42.0) << "page 0 did not move when page 1 was added";
    // Freed ids come back last in, first out: 9 before 5. Only when both are used up does the
    // sequence go on with 2049.
    q.freeNode(5);
    q.freeNode(9);
    EXPECT_EQ(q.allocNode(nullptr, nullptr), 9);
    EXPECT_EQ(q.allocNode(nullptr, nullptr), 5);
    EXPECT_EQ(q.allocNode(nullptr, nullptr), 2049);
}

// Uses the store of a real area tree, because a changed node queues the area that owns it. Each
// process() call empties the update list, so a later isQueued() answers for the latest change
// only.
TEST(CViewLayoutQueues, ChangesPropagateAndQueueTheOwner)
{
    CAreaTree tree;
    CViewArea* root = tree.root();
    CViewArea* owner = tree.add(root, "owner", CViewArea::kPlacementNone);
    ASSERT_EQ(tree.process(), nullptr);
    CViewLayoutQueues& q = *tree.store();
    const int32_t a = q.allocNode(nullptr, nullptr), b = q.allocNode(nullptr, nullptr);
    // Only the sum has an owner; a and b have none, so the queueing seen below comes from
    // propagation to the sum.
    const int32_t sum = q.allocNode(owner, nullptr);
    q.setConstant(a, 2.0);
    q.setConstant(b, 3.0);
    q.setExpression(sum, refs({a, b}, OP_ADD));
    EXPECT_EQ(q.getValue(sum), 5.0);
    EXPECT_TRUE(q.isQueued(owner, CViewLayoutQueues::kAreaUpdateList));
    ASSERT_EQ(tree.process(), nullptr);

    q.setConstant(a, 4.0);
    EXPECT_EQ(q.getValue(sum), 7.0);
    EXPECT_TRUE(q.isQueued(owner, CViewLayoutQueues::kAreaUpdateList));
    ASSERT_EQ(tree.process(), nullptr);

    q.setExpression(sum, refs({a, b}, OP_ADD));
    q.setConstant(b, 3.0);
    EXPECT_FALSE(q.hasPending(CViewLayoutQueues::kAreaUpdateList))
        << "an identical expression and an unchanged constant queue nothing";

    // setConstant with the current value still drops the expression.
    q.setConstant(sum, 7.0);
    // The sum no longer depends on a, so it stays at 7 instead of becoming 13.
    q.setConstant(a, 10.0);
    EXPECT_EQ(q.getValue(sum), 7.0);
    EXPECT_EQ(q.findNode(a)->dependents.count(), 0);

    // This program leaves three values and fails, but it still links a and b. Replacing it must
    // not list the sum a second time.
    q.setExpression(sum, refs({a, a, b}, -1));
    q.setExpression(sum, refs({a, b}, OP_ADD));
    EXPECT_EQ(q.findNode(a)->dependents.count(), 1) << "listed once however often referenced";

    // Freeing a referenced node turns its dependents into constants with their last value.
    q.freeNode(a);
    // a was 10 and b is 3, so the last value was 13, and it is kept without the expression. The
    // link to b is dropped as well.
    EXPECT_EQ(q.getValue(sum), 13.0);
    EXPECT_TRUE(q.findNode(sum)->expression.isEmpty());
    EXPECT_EQ(q.findNode(b)->dependents.count(), 0);
}

// Long chains (the items of a long list, each placed after the one before) are followed to
// their end; only a cycle is cut, once, where the walk meets a node already on its path.
TEST(CViewLayoutQueues, LongChainsPropagateToTheirEndAndCyclesAreCut)
{
    CCaptureConsole console;
    CViewLayoutQueues q;
    const int32_t kChain = 5000;
    std::vector<int32_t> ids;
    ids.push_back(q.allocNode(nullptr, nullptr));
    const Op ADD{OP_ADD};
    for (int i = 1; i < kChain; ++i) {
        ids.push_back(q.allocNode(nullptr, nullptr));
        // Each node is the one before plus 1: REF previous, CONST 1, ADD. The first node starts at
        // 0, so node i has the value i.
        CViewExpr e = refs({ids[size_t(i) - 1]}, -1);
        CViewExpr one = program(q, {1.0, ADD});
        for (int32_t v : one) e.append(v);
        q.setExpression(ids.back(), e);
    }
    EXPECT_EQ(q.getValue(ids.back()), double(kChain - 1));
    q.setConstant(ids[0], 100.0);
    // One change at the head has to pass through all 5000 nodes: 100 + 4999 = 5099.
    EXPECT_EQ(q.getValue(ids.back()), 100.0 + kChain - 1);
    EXPECT_TRUE(console.lines.empty());

    const int32_t x = q.allocNode(nullptr, nullptr), y = q.allocNode(nullptr, nullptr);
    CViewExpr xPlus = refs({x}, -1), yPlus = refs({y}, -1);
    for (int32_t v : program(q, {1.0, ADD})) {
        xPlus.append(v);
        yPlus.append(v);
    }
    q.setExpression(y, xPlus);
    // Closes the cycle. y was 1 from x at 0; now x becomes 2, which makes y 3, and y leads back to
    // x, which is already on the path. The walk stops there, so x stays 2.
    q.setExpression(x, yPlus);
    EXPECT_EQ(q.getValue(x), 2.0);
    EXPECT_EQ(q.getValue(y), 3.0);
    ASSERT_EQ(console.lines.size(), 1u);
    EXPECT_EQ(console.lines[0], "Too many recursions (level 3)");
}

// A list holds an area once, in the order of the first request, and must not keep an area that has
// been removed.
TEST(CViewLayoutQueues, QueuesListAnAreaOnceAndForgetRemovedAreas)
{
    CAreaTree tree;
    CViewArea* root = tree.root();
    CViewArea* a = tree.add(root, "a", CViewArea::kTop);
    CViewArea* b = tree.add(root, "b", CViewArea::kTop);
    ASSERT_EQ(tree.process(), nullptr);
    CViewLayoutQueues& q = *tree.store();
    // Clears the redraw requests left by the first layout so that the counts below start from
    // nothing.
    CViewLayoutQueues::releaseList(q.takeList(CViewLayoutQueues::kRedrawList));
    q.queueRedraw(a);
    q.queueRedraw(a);
    q.queueRedraw(b);
    q.removeArea(root);  // in no list: nothing happens
    // Taking a list hands it to the caller, who must give it back through releaseList().
    CViewAreaList* list = q.takeList(CViewLayoutQueues::kRedrawList);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->count(), 2);
    EXPECT_EQ(list->at(list->firstSlot()), a);
    CViewLayoutQueues::releaseList(list);
    EXPECT_FALSE(q.hasPending(CViewLayoutQueues::kRedrawList)) << "requests after a take start a new list";

    q.queueRedraw(a);
    q.queuePostLayout(a);
    q.queueRedraw(b);
    // The area waits in two lists and must leave both. It was the only entry for post layout, so
    // that list no longer counts as pending, while the redraw list keeps b.
    q.removeArea(a);
    EXPECT_FALSE(q.hasPending(CViewLayoutQueues::kPostLayoutList));
    list = q.takeList(CViewLayoutQueues::kRedrawList);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->count(), 1);
    EXPECT_EQ(list->at(list->firstSlot()), b);
    CViewLayoutQueues::releaseList(list);
}
