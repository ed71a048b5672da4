/*
 * Exercises an ordered map built as a red-black tree, looking at its nodes directly as well as
 * through its lookups. A shared checker walks the whole tree for colours, black heights, parent
 * links, order and count, and the larger tests call it after changing a map. Random operations are
 * compared with std::map, small trees are tried exhaustively, and the remaining tests cover key
 * order, stable node addresses, copying and ownership. Leaks are found through static instance
 * counters, which are shared between tests, so each test that reads them resets them first.
 */
#include "Core/CMap.h"

#include "Core/CCheckedObject.h"
#include "Core/CString.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <iterator>
#include <map>
#include <random>
#include <string>
#include <vector>

using namespace qel;

namespace {

// Checks every red-black and linking invariant of the map; returns the black height.
template <typename M>
int checkSubtree(const typename M::Node* n, const typename M::Node* parent, int& nodes)
{
    // A missing child counts as a black leaf of height 1, which also makes an empty tree valid.
    if (!n) return 1;
    ++nodes;
    EXPECT_EQ(n->parent, parent);
    EXPECT_TRUE(n->colour == M::kRed || n->colour == M::kBlack);
    if (n->colour == M::kRed) {
        EXPECT_FALSE(n->left && n->left->colour == M::kRed) << "red node with red left child";
        EXPECT_FALSE(n->right && n->right->colour == M::kRed) << "red node with red right child";
    }
    int lh = checkSubtree<M>(n->left, n, nodes);
    int rh = checkSubtree<M>(n->right, n, nodes);
    EXPECT_EQ(lh, rh) << "unequal black heights";
    // Both sides are equal here unless a failure was already recorded. For a black root with two
    // red leaves, each leaf returns 1 and the root returns 2.
    return lh + (n->colour == M::kBlack ? 1 : 0);
}

template <typename M>
void checkInvariants(const M& map)
{
    // An empty map has no root to look at; the checks below then expect zero nodes and a null
    // last().
    if (map.root()) {
        EXPECT_EQ(map.root()->colour, M::kBlack);
    }
    int nodes = 0;
    // Passing null as the parent also checks that the root has no parent link.
    checkSubtree<M>(map.root(), nullptr, nodes);
    EXPECT_EQ(nodes, map.count());

    // Forward and backward walks agree and are strictly ordered.
    int walked = 0;
    const typename M::Node* prev = nullptr;
    for (auto& node : map) {
        if (prev) {
            // Strictly less than zero, so two equal neighbouring keys fail just as misordered ones
            // do.
            EXPECT_LT(CMapKeyOrder<std::remove_cvref_t<decltype(node.key)>>::compare(prev->key, node.key), 0);
            EXPECT_EQ(M::prev(&node), prev);
        }
        prev = &node;
        ++walked;
    }
    // After the loop prev is the final node visited, or null when the map is empty, and last()
    // must match in both cases.
    EXPECT_EQ(prev, map.last());
    EXPECT_EQ(walked, map.count());
}

// Key kinds for the randomised test: each maps an int to a key.
struct IntKeys {
    using Key = int32_t;
    static Key make(int v) { return v; }
};
// String order need not follow the order of the integers, so the random test looks keys up one by
// one and does not walk both maps side by side.
struct StringKeys {
    using Key = CString;
    static Key make(int v)
    {
        char text[32];
        std::snprintf(text, sizeof text, "key-%d", v);
        return CString(text);
    }
};

template <typename Kind>
class CMapRandomTest : public ::testing::Test {};
using KeyKinds = ::testing::Types<IntKeys, StringKeys>;
TYPED_TEST_SUITE(CMapRandomTest, KeyKinds);

// Random insertions and removals against a reference; small key range so that removals
// hit, negative values so that signed order matters.
TYPED_TEST(CMapRandomTest, MatchesReferenceAndKeepsInvariants)
{
    using Key = typename TypeParam::Key;
    using M = CMap<Key, int64_t>;
    M map;
    std::map<int, int64_t> ref;
    // The fixed seed makes a failing run repeat the same operations with the same standard
    // library.
    std::mt19937 rng(20240611);
    std::uniform_int_distribution<int> keyDist(-500, 500);

    for (int op = 0; op < 20000; ++op) {
        int k = keyDist(rng);
        Key key = TypeParam::make(k);
        // Two operations in three insert. With 1001 possible keys and 20000 operations, many
        // insertions meet a key that is already there.
        if (rng() % 3 != 0) {
            bool inserted = false;
            typename M::Node* node = map.findOrInsert(key, &inserted);
            ASSERT_NE(node, nullptr);
            EXPECT_EQ(inserted, ref.count(k) == 0);
            if (inserted) {
                // A new node's value must start at zero even though int64_t has no constructor to
                // set it.
                EXPECT_EQ(node->value, 0);
            }
            // The value depends on the operation as well as the key, so a stale value is noticed:
            // operation 10 with key -3 stores 67.
            node->value = int64_t(op) * 7 + k;
            ref[k] = node->value;
        } else {
            typename M::Node* node = map.find(key);
            ASSERT_EQ(node != nullptr, ref.count(k) == 1) << k;
            if (node) {
                EXPECT_EQ(node->value, ref[k]);
                map.removeAndFree(node);
                ref.erase(k);
            }
        }
        ASSERT_EQ(map.count(), int(ref.size()));
        // Checking the whole tree is slow, so it happens after each of the first 500 operations
        // and then at every 53rd.
        if (op % 53 == 0 || op < 500) {
            checkInvariants(map);
            // Stops at the first check that finds damage and names the operation, instead of
            // letting thousands of later failures pile up.
            if (::testing::Test::HasFailure()) FAIL() << "after operation " << op;
        }
    }
    checkInvariants(map);
    for (auto& [k, v] : ref) {
        auto* node = map.find(TypeParam::make(k));
        ASSERT_NE(node, nullptr) << k;
        EXPECT_EQ(node->value, v);
    }

    // Drain in random order down to empty.
    std::vector<int> keys;
    for (auto& kv : ref) keys.push_back(kv.first);
    std::shuffle(keys.begin(), keys.end(), rng);
    for (size_t i = 0; i < keys.size(); ++i) {
        ASSERT_TRUE(map.erase(TypeParam::make(keys[i])));
        // Erasing the same key again must report that nothing was found.
        EXPECT_FALSE(map.erase(TypeParam::make(keys[i])));
        if (i % 17 == 0) checkInvariants(map);
    }
    EXPECT_EQ(map.count(), 0);
    EXPECT_EQ(map.root(), nullptr);
}

TEST(CMap, KeysOneTwoThreeGiveBlackRootWithRedChildren)
{
    CIntPtrMap map;
    // Key 3 arrives as a red child of red 2, which breaks the colour rule. A rotation lifts 2
    // above 1 and recolours, leaving 2 black with two red children.
    for (int k : {1, 2, 3}) map.findOrInsert(k);
    ASSERT_NE(map.root(), nullptr);
    EXPECT_EQ(map.root()->key, 2);
    EXPECT_EQ(map.root()->colour, CIntPtrMap::kBlack);
    ASSERT_NE(map.root()->left, nullptr);
    ASSERT_NE(map.root()->right, nullptr);
    EXPECT_EQ(map.root()->left->key, 1);
    EXPECT_EQ(map.root()->right->key, 3);
    EXPECT_EQ(map.root()->left->colour, CIntPtrMap::kRed);
    EXPECT_EQ(map.root()->right->colour, CIntPtrMap::kRed);
}

TEST(CMap, RemovingRootOfOneNodeMapLeavesItEmpty)
{
    CIntPtrMap map;
    CIntPtrMap::Node* node = map.findOrInsert(42);
    // remove only unlinks the node. It still belongs to the caller, who frees it with freeNode
    // below.
    map.remove(node);
    EXPECT_EQ(map.root(), nullptr);
    EXPECT_EQ(map.count(), 0);
    EXPECT_EQ(map.first(), nullptr);
    CIntPtrMap::freeNode(node);
    EXPECT_EQ(map.find(42), nullptr);
}

// Every removal position of every small tree, built in both directions: covers the root
// with one child, the successor being the right child, and each fix-up case near the root.
TEST(CMap, RemovingEachKeyOfSmallTreesKeepsInvariants)
{
    for (int n = 1; n <= 12; ++n) {
        for (bool ascending : {true, false}) {
            for (int victim = 0; victim < n; ++victim) {
                CMap<int32_t, int32_t> map;
                // Descending order inserts n - 1 first: for n = 3 the keys go in as 2, 1, 0, which
                // leans the tree the other way.
                for (int i = 0; i < n; ++i) map.findOrInsert(ascending ? i : n - 1 - i);
                map.erase(victim);
                checkInvariants(map);
                // Exactly the victim must be missing; a removal that lost a subtree would show
                // here as well.
                for (int i = 0; i < n; ++i) EXPECT_EQ(map.find(i) != nullptr, i != victim);
                if (HasFailure()) FAIL() << n << " keys, " << (ascending ? "ascending" : "descending") << ", removed " << victim;
            }
        }
    }
}

TEST(CMap, FindOrInsertOfExistingKeyReturnsSameNode)
{
    CMap<CString, CString> map;
    auto* a = map.findOrInsert(CString("alpha"));
    a->value = CString("first");
    map.findOrInsert(CString("beta"));
    // Starts as true to prove that the call writes false when the key is already present.
    bool inserted = true;
    auto* again = map.findOrInsert(CString("alpha"), &inserted);
    EXPECT_EQ(again, a);
    EXPECT_FALSE(inserted);
    EXPECT_EQ(map.count(), 2);
    EXPECT_EQ(CString::compare(again->value, CString("first")), 0);
    // A key that is new gets a node whose value is the empty string.
    EXPECT_EQ(CString::compare(map.findOrInsert(CString("gamma"))->value, CString()), 0);
}

// Signed keys in signed order, pointer and handle keys in unsigned order.
TEST(CMap, KeyOrderByKind)
{
    CMap<int32_t, int> ints;
    // The extreme values catch a comparison done by subtraction, which would overflow for pairs
    // such as INT32_MIN and 5.
    for (int32_t k : {5, -1, INT32_MIN, INT32_MAX, 0}) ints.findOrInsert(k);
    std::vector<int32_t> intOrder;
    for (auto& n : ints) intOrder.push_back(n.key);
    EXPECT_EQ(intOrder, (std::vector<int32_t>{INT32_MIN, -1, 0, 5, INT32_MAX}));

    // These addresses are only compared, never dereferenced. Read as signed numbers, high would be
    // -16 and mid the smallest value, so signed order would give mid, high, low instead of the
    // expected low, mid, high.
    void* high = reinterpret_cast<void*>(~uintptr_t(0) - 15);
    void* mid = reinterpret_cast<void*>(uintptr_t(1) << 63);
    void* low = reinterpret_cast<void*>(uintptr_t(16));
    CMap<void*, int> ptrs;
    for (void* k : {mid, high, low}) ptrs.findOrInsert(k);
    std::vector<void*> ptrOrder;
    for (auto& n : ptrs) ptrOrder.push_back(n.key);
    EXPECT_EQ(ptrOrder, (std::vector<void*>{low, mid, high}));

    // lowerBound finds the first key not below its argument and upperBound the first key above it.
    // So -1 gives -1 and 0, while 1, which is absent, gives 5. Past the largest key the answer is
    // null.
    EXPECT_EQ(ints.lowerBound(-1)->key, -1);
    EXPECT_EQ(ints.upperBound(-1)->key, 0);
    EXPECT_EQ(ints.lowerBound(1)->key, 5);
    EXPECT_EQ(ints.upperBound(INT32_MAX), nullptr);
    EXPECT_EQ(ints.lowerBound(INT32_MIN)->key, INT32_MIN);

    // As signed numbers the last key would be -1 and sort before 7, so first() and last() prove
    // that the order is unsigned.
    CMap<uint64_t, int> handles;
    for (uint64_t k : {uint64_t(1) << 63, uint64_t(7), ~uint64_t(0)}) handles.findOrInsert(k);
    EXPECT_EQ(handles.first()->key, 7u);
    EXPECT_EQ(handles.last()->key, ~uint64_t(0));

    CMap<CString, int> strings;
    // The empty string is a valid key. Only a strictly rising order is required, as judged by
    // CString::compare itself.
    for (const char* k : {"b", "a", "ab", ""}) strings.findOrInsert(CString(k));
    const CString* prev = nullptr;
    for (auto& n : strings) {
        if (prev) {
            EXPECT_LT(CString::compare(*prev, n.key), 0);
        }
        prev = &n.key;
    }
    EXPECT_EQ(strings.count(), 4);
}

// Removing a node with two children relinks nodes instead of moving keys between them:
// pointers to every other node keep their key and value.
TEST(CMap, RemovalKeepsOtherNodesInPlace)
{
    CMap<int32_t, int32_t> map;
    std::map<int32_t, CMap<int32_t, int32_t>::Node*> nodes;
    for (int k = 0; k < 200; ++k) {
        // 37 and 200 share no factor, so the 200 steps reach every key from 0 to 199 once, in
        // scattered order: 0, 37, 74, 111, 148, 185, 22 and so on.
        auto* n = map.findOrInsert((k * 37) % 200);
        n->value = n->key * 2;
        nodes[n->key] = n;
    }
    std::mt19937 rng(7);
    for (int i = 0; i < 150; ++i) {
        auto it = nodes.begin();
        std::advance(it, rng() % nodes.size());
        auto* n = it->second;
        // Has to be read before the removal, which frees the node.
        bool twoChildren = n->left && n->right;
        map.removeAndFree(n);
        // The freed node must leave the reference before the loop below, which reads the value of
        // every node still listed.
        nodes.erase(it);
        for (auto& [k, node] : nodes) {
            ASSERT_EQ(map.find(k), node) << "after removing a node with " << (twoChildren ? 2 : 1) << "+ children";
            ASSERT_EQ(node->value, k * 2);
        }
    }
    checkInvariants(map);
}

// Counts live instances so that leaks and double destruction both show.
struct Tracked {
    // live falls back to zero only if each construction is matched by a destruction. destroyed
    // only grows, so it also shows temporaries that come and go unnoticed by live.
    static inline int live = 0;
    static inline int destroyed = 0;
    int v = 0;
    Tracked() { ++live; }
    // Written out because the implicit copy constructor would not count, and the copies'
    // destructors would then push live below zero.
    Tracked(const Tracked& o) : v(o.v) { ++live; }
    Tracked& operator=(const Tracked& o) = default;
    ~Tracked()
    {
        --live;
        ++destroyed;
    }
};

TEST(CMap, CopyTreeGivesEqualIndependentMap)
{
    Tracked::live = 0;
    {
        CMap<CString, Tracked> original;
        for (int i = 0; i < 100; ++i) original.findOrInsert(StringKeys::make(i))->value.v = i;
        // Takes out 34 keys (0, 3, up to 99) and leaves 66, so original and copy together hold 132
        // values. The removals also give a shape that inserting the surviving keys in order need
        // not reproduce.
        for (int i = 0; i < 100; i += 3) original.erase(StringKeys::make(i));

        CMap<CString, Tracked> copy(original);
        checkInvariants(copy);
        ASSERT_FALSE(HasFailure());
        ASSERT_EQ(copy.count(), original.count());
        EXPECT_EQ(Tracked::live, 2 * original.count());
        // Same shape, colours, keys and values, but distinct nodes.
        auto* a = original.first();
        auto* b = copy.first();
        // Steps through both trees in key order. The loop ends when either runs out, so both
        // pointers must be null afterwards for the lengths to match.
        for (; a && b; a = original.next(a), b = copy.next(b)) {
            EXPECT_NE(a, b);
            EXPECT_EQ(CString::compare(a->key, b->key), 0);
            EXPECT_EQ(a->value.v, b->value.v);
            EXPECT_EQ(a->colour, b->colour);
            EXPECT_EQ(a->left == nullptr, b->left == nullptr);
            EXPECT_EQ(a->right == nullptr, b->right == nullptr);
            EXPECT_EQ(a->parent == nullptr, b->parent == nullptr);
        }
        EXPECT_EQ(a, nullptr);
        EXPECT_EQ(b, nullptr);

        // Keys 1 and 2 both survived the removals above. Changing one and erasing the other in the
        // copy must not show in the original.
        copy.findOrInsert(StringKeys::make(1))->value.v = -1;
        copy.erase(StringKeys::make(2));
        EXPECT_EQ(original.find(StringKeys::make(1))->value.v, 1);
        EXPECT_NE(original.find(StringKeys::make(2)), nullptr);

        // Would damage the copy if the two maps shared any node.
        original.clear();
        EXPECT_EQ(original.count(), 0);
        checkInvariants(copy);
        EXPECT_EQ(copy.find(StringKeys::make(1))->value.v, -1);

        CMap<CString, Tracked> assigned;
        // Assignment has to replace the old contents, so this key must not survive it.
        assigned.findOrInsert(CString("x"));
        assigned = copy;
        EXPECT_EQ(assigned.count(), copy.count());
        EXPECT_EQ(assigned.find(CString("x")), nullptr);
    }
    EXPECT_EQ(Tracked::live, 0);
}

TEST(CMap, DestroyNodesFreesEveryKeyValueAndBlock)
{
    Tracked::live = 0;
    Tracked::destroyed = 0;
    using M = CMap<int32_t, Tracked>;
    {
        M map;
        for (int i = 0; i < 500; ++i) map.findOrInsert(i * 3);
        EXPECT_EQ(Tracked::live, 500);
        // Key 30 comes from i = 10, and 31 * 3 below from i = 31; both are multiples of 3 and
        // therefore present.
        M::Node* n = map.find(30);
        map.remove(n);
        EXPECT_EQ(Tracked::live, 500);  // remove leaves the freeing to the caller
        M::freeNode(n);
        EXPECT_EQ(Tracked::live, 499);
        EXPECT_TRUE(map.erase(31 * 3));
        EXPECT_EQ(Tracked::live, 498);
        // An exact count: just the two removed values were destroyed, so neither inserting nor
        // removing makes temporary values.
        EXPECT_EQ(Tracked::destroyed, 2);

        map.clear();
        EXPECT_EQ(Tracked::live, 0);
        EXPECT_EQ(map.root(), nullptr);
        EXPECT_EQ(map.count(), 0);

        // Left filled on purpose, so that its destructor does the freeing. Its 10 values and the
        // earlier 500 make the final total of 510.
        M other;
        for (int i = 0; i < 10; ++i) other.findOrInsert(i);
        EXPECT_EQ(Tracked::live, 10);
    }
    EXPECT_EQ(Tracked::live, 0);
    EXPECT_EQ(Tracked::destroyed, 510);
}

// Owned polymorphic objects and owned maps are freed with their nodes.
struct Shape : CCheckedObject {
    static inline int live = 0;
    Shape() { ++live; }
    ~Shape() override { --live; }
};
// Declares its own live, which hides the inherited one, so creating a Square raises both counters.
// Deleting it through a Shape pointer lowers both because the destructor is virtual.
struct Square : Shape {
    static inline int live = 0;
    Square() { ++live; }
    ~Square() override { --live; }
};

TEST(CMap, OwnedObjectsAndInnerMapsAreFreed)
{
    Shape::live = Square::live = 0;
    Tracked::live = 0;
    {
        CMap<int32_t, COwnedPtr<Shape>> shapes;
        // Indexing a missing key inserts a node with an empty owner, and reset hands it the new
        // object. Odd keys get a Square, so there are 20 shapes, 10 of them squares.
        for (int i = 0; i < 20; ++i) shapes[i].reset(i % 2 ? new Square : new Shape);
        EXPECT_EQ(Shape::live, 20);
        EXPECT_EQ(Square::live, 10);
        // Key 1 holds a Square; erasing its node must delete the object through the owner.
        shapes.erase(1);
        EXPECT_EQ(Square::live, 9);

        CMap<int32_t, CMap<CString, Tracked>> nested;
        for (int i = 0; i < 5; ++i)
            for (int j = 0; j < 5; ++j) nested[i][StringKeys::make(j)].v = i * j;
        // Five inner maps hold five values each, and the value at 3 and 4 is 12. Destroying the
        // outer map has to free the inner ones with their contents, which the last check confirms.
        EXPECT_EQ(Tracked::live, 25);
        EXPECT_EQ(nested.find(3)->value.find(StringKeys::make(4))->value.v, 12);
    }
    EXPECT_EQ(Shape::live, 0);
    EXPECT_EQ(Square::live, 0);
    EXPECT_EQ(Tracked::live, 0);
}

}  // namespace
