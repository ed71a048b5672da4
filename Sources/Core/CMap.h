// Ordered map on a red-black tree whose nodes are single pool blocks holding key and value;
// node pointers stay valid until their own node is removed.
// No locking: a map belongs to one thread at a time or is guarded by its owner. Out of memory
// nothing is inserted (null), and a copy is made whole or not at all.
#pragma once

#include <concepts>
#include <cstdint>
#include <new>
#include <type_traits>
#include <utility>

#include "Core/CMemPool.h"
#include "Core/QelDefs.h"

namespace qel {

class CString;

// Key order: a key type with a static compare(a, b) (CString) orders by it; pointers and
// unsigned integers (handles) in unsigned order; signed integers in signed order.
template <typename K>
struct CMapKeyOrder {
    static int compare(const K& a, const K& b)
    {
        if constexpr (requires { { K::compare(a, b) } -> std::convertible_to<int>; }) {
            return K::compare(a, b);
        } else if constexpr (std::is_pointer_v<K>) {
            auto x = reinterpret_cast<uintptr_t>(a), y = reinterpret_cast<uintptr_t>(b);
            return (x > y) - (x < y);
        } else if constexpr (std::is_enum_v<K>) {
            auto x = std::underlying_type_t<K>(a), y = std::underlying_type_t<K>(b);
            return (x > y) - (x < y);
        } else {
            static_assert(std::is_integral_v<K>, "give the key type a static compare(a, b) or an order");
            return (a > b) - (a < b);
        }
    }
    static bool less(const K& a, const K& b)
    {
        if constexpr (std::is_integral_v<K>)
            return a < b;
        else if constexpr (std::is_pointer_v<K>)
            return reinterpret_cast<uintptr_t>(a) < reinterpret_cast<uintptr_t>(b);
        else
            return compare(a, b) < 0;
    }
};

// Value that owns a polymorphic object: the map deletes it with its node. Not copyable,
// so a map of owned objects cannot be copied into a second owner by mistake.
template <typename T>
class COwnedPtr {
public:
    COwnedPtr() = default;
    explicit COwnedPtr(T* object) : m_object(object) {}
    COwnedPtr(const COwnedPtr&) = delete;
    COwnedPtr& operator=(const COwnedPtr&) = delete;
    COwnedPtr(COwnedPtr&& other) noexcept : m_object(other.release()) {}
    COwnedPtr& operator=(COwnedPtr&& other) noexcept
    {
        if (this != &other) reset(other.release());
        return *this;
    }
    ~COwnedPtr() { delete m_object; }

    void reset(T* object = nullptr)
    {
        T* old = m_object;
        m_object = object;
        delete old;
    }
    T* release()
    {
        T* object = m_object;
        m_object = nullptr;
        return object;
    }
    T* get() const { return m_object; }
    T* operator->() const { return m_object; }
    T& operator*() const { return *m_object; }
    explicit operator bool() const { return m_object != nullptr; }

private:
    T* m_object = nullptr;
};

// Whether a copy came out whole: a key or value that holds text (CString) may have come out
// empty when the pool had no block for it, and an empty key would sit out of order.
template <typename T>
bool copiedWhole(const T& copy, const T& source)
{
    if constexpr (requires { { source.length() } -> std::convertible_to<int>; })
        return copy.length() == source.length();
    else if constexpr (requires { { source.count() } -> std::convertible_to<int>; })
        return copy.count() == source.count();
    else
        return true;
}

template <typename K, typename V>
struct CMapNode {
    CMapNode* left;
    CMapNode* right;
    CMapNode* parent;
    int32_t colour;  // kRed or kBlack
    K key;
    V value;

    static constexpr int32_t kBlack = 0;
    static constexpr int32_t kRed = 1;
};

template <typename K, typename V, typename Order = CMapKeyOrder<K>>
class CMap {
public:
    using Node = CMapNode<K, V>;
    static constexpr int32_t kBlack = Node::kBlack;
    static constexpr int32_t kRed = Node::kRed;

    CMap() = default;
    // Out of memory the copy is empty.
    CMap(const CMap& other) : m_root(copyTree(other.m_root, nullptr)), m_count(m_root ? other.m_count : 0) {}
    CMap(CMap&& other) noexcept : m_root(other.m_root), m_count(other.m_count)
    {
        other.m_root = nullptr;
        other.m_count = 0;
    }
    // Out of memory the map keeps what it held; assign tells.
    CMap& operator=(const CMap& other)
    {
        assign(other);
        return *this;
    }
    bool assign(const CMap& other)
    {
        if (this == &other) return true;
        CMap copy(other);
        if (copy.m_count != other.m_count) return false;
        swap(copy);
        return true;
    }
    CMap& operator=(CMap&& other) noexcept
    {
        if (this != &other) {
            clear();
            swap(other);
        }
        return *this;
    }
    ~CMap() { destroyNodes(m_root); }

    void swap(CMap& other) noexcept
    {
        std::swap(m_root, other.m_root);
        std::swap(m_count, other.m_count);
    }

    Node* root() const { return m_root; }
    int count() const { return m_count; }
    bool isEmpty() const { return m_count == 0; }

    // Walks down to a leaf with one two-way comparison per level, then tests the one
    // candidate for equality: the same node as a three-way walk that stops early, but
    // with a single, better predicted branch per level (about three times faster on
    // int keys).
    Node* find(const K& key) const
    {
        Node* candidate = lowerBound(key);
        return candidate && !keyLess(key, candidate->key) ? candidate : nullptr;
    }

    // First node whose key is not below / is above the given one, or null.
    Node* lowerBound(const K& key) const
    {
        Node* candidate = nullptr;
        for (Node* n = m_root; n;) {
            if (keyLess(n->key, key)) {
                n = n->right;
            } else {
                candidate = n;
                n = n->left;
            }
        }
        return candidate;
    }
    Node* upperBound(const K& key) const
    {
        Node* candidate = nullptr;
        for (Node* n = m_root; n;) {
            if (keyLess(key, n->key)) {
                candidate = n;
                n = n->left;
            } else {
                n = n->right;
            }
        }
        return candidate;
    }

    // The node for the key; a new node gets a copy of the key and a value-initialised
    // value (empty for class types, zero for plain ones). Null only when out of memory.
    Node* findOrInsert(const K& key, bool* inserted = nullptr)
    {
        // Same walk as find; when the key is absent, the missing child where the walk
        // ended is where it belongs.
        Node* parent = nullptr;
        Node** link = &m_root;
        Node* candidate = nullptr;
        while (*link) {
            parent = *link;
            if (keyLess(parent->key, key)) {
                link = &parent->right;
            } else {
                candidate = parent;
                link = &parent->left;
            }
        }
        if (candidate && !keyLess(key, candidate->key)) {
            if (inserted) *inserted = false;
            return candidate;
        }
        Node* x = static_cast<Node*>(CMemPool::alloc(sizeof(Node)));
        if (QEL_UNLIKELY(!x)) return nullptr;  // out of memory: nothing inserted
        x->left = x->right = nullptr;
        x->parent = parent;
        x->colour = kRed;
        new (&x->key) K(key);
        if (QEL_UNLIKELY(!copiedWhole(x->key, key))) {
            x->key.~K();
            CMemPool::free(x);
            return nullptr;
        }
        new (&x->value) V();
        *link = x;
        insertFixup(x);
        ++m_count;
        if (inserted) *inserted = true;
        return x;
    }

    // The key's value, inserted when absent. Out of memory nothing is inserted and the value
    // is a stand-in of the calling thread's, which nobody keeps: a write into it goes nowhere.
    V& operator[](const K& key)
    {
        if (Node* n = findOrInsert(key)) return n->value;
        return standInValue();
    }

    // Unlinks the node and rebalances; the node stays allocated with its key and value
    // for the caller to free (freeNode).
    void remove(Node* z)
    {
        if (z->left && z->right) swapWithSuccessor(z);
        Node* c = z->right ? z->right : z->left;
        if (z->colour == kBlack) {
            z->colour = c ? c->colour : kBlack;
            removeFixup(z);
        }
        Node* p = z->parent;
        replaceChild(p, z, c);
        if (c) c->parent = p;
        if (!p && c) c->colour = kBlack;
        z->left = z->right = z->parent = nullptr;
        --m_count;
    }
    void removeAndFree(Node* z)
    {
        remove(z);
        freeNode(z);
    }
    bool erase(const K& key)
    {
        Node* n = find(key);
        if (!n) return false;
        removeAndFree(n);
        return true;
    }
    void clear()
    {
        destroyNodes(m_root);
        m_root = nullptr;
        m_count = 0;
    }

    static void freeNode(Node* n)
    {
        n->value.~V();
        n->key.~K();
        CMemPool::free(n);
    }
    // Frees a subtree, children first; the owner clears root and count.
    static void destroyNodes(Node* n)
    {
        if (!n) return;
        destroyNodes(n->left);
        destroyNodes(n->right);
        freeNode(n);
    }
    // New nodes with copied keys and values and the same colours, linked to parent; null when
    // the subtree could not be copied whole (nothing of it is left then).
    static Node* copyTree(const Node* n, Node* parent)
    {
        if (!n) return nullptr;
        Node* copy = static_cast<Node*>(CMemPool::alloc(sizeof(Node)));
        if (QEL_UNLIKELY(!copy)) return nullptr;
        copy->parent = parent;
        copy->colour = n->colour;
        copy->left = copy->right = nullptr;
        new (&copy->key) K(n->key);
        new (&copy->value) V(n->value);
        bool whole = copiedWhole(copy->key, n->key) && copiedWhole(copy->value, n->value);
        if (whole && n->left) whole = (copy->left = copyTree(n->left, copy)) != nullptr;
        if (whole && n->right) whole = (copy->right = copyTree(n->right, copy)) != nullptr;
        if (QEL_UNLIKELY(!whole)) {
            destroyNodes(copy);
            return nullptr;
        }
        return copy;
    }

    // In-order walk: first(), then next() until null.
    Node* first() const { return m_root ? leftmost(m_root) : nullptr; }
    Node* last() const { return m_root ? rightmost(m_root) : nullptr; }
    static Node* next(const Node* n)
    {
        if (n->right) return leftmost(n->right);
        while (n->parent && n == n->parent->right) n = n->parent;
        return n->parent;
    }
    static Node* prev(const Node* n)
    {
        if (n->left) return rightmost(n->left);
        while (n->parent && n == n->parent->left) n = n->parent;
        return n->parent;
    }

    // Range-for yields nodes in key order. Removing the current node invalidates the
    // iterator; take next() first.
    class Iterator {
    public:
        explicit Iterator(Node* n) : m_node(n) {}
        Node& operator*() const { return *m_node; }
        Node* operator->() const { return m_node; }
        Iterator& operator++()
        {
            m_node = CMap::next(m_node);
            return *this;
        }
        bool operator==(const Iterator& o) const { return m_node == o.m_node; }
        bool operator!=(const Iterator& o) const { return m_node != o.m_node; }

    private:
        Node* m_node;
    };
    Iterator begin() const { return Iterator(first()); }
    Iterator end() const { return Iterator(nullptr); }

private:
    // Made afresh in a room of the pool's for the calling thread (what was there before goes
    // then); a text keeps its storage inline.
    static V& standInValue()
    {
        static_assert(sizeof(V) <= CMemPool::kStandInBytes && alignof(V) <= 16, "a stand-in value fits the pool's room");
        V* v = new (CMemPool::standInRoom([](void* p) { static_cast<V*>(p)->~V(); })) V();
        if constexpr (requires { v->keepInline(); }) v->keepInline();
        return *v;
    }

    // An order may give a cheaper less() beside compare().
    static bool keyLess(const K& a, const K& b)
    {
        if constexpr (requires { { Order::less(a, b) } -> std::convertible_to<bool>; })
            return Order::less(a, b);
        else
            return Order::compare(a, b) < 0;
    }
    static bool isRed(const Node* n) { return n && n->colour == kRed; }
    static Node* leftmost(Node* n)
    {
        while (n->left) n = n->left;
        return n;
    }
    static Node* leftmost(const Node* n) { return leftmost(const_cast<Node*>(n)); }
    static Node* rightmost(Node* n)
    {
        while (n->right) n = n->right;
        return n;
    }
    static Node* rightmost(const Node* n) { return rightmost(const_cast<Node*>(n)); }

    void replaceChild(Node* parent, Node* old, Node* replacement)
    {
        if (!parent)
            m_root = replacement;
        else if (parent->left == old)
            parent->left = replacement;
        else
            parent->right = replacement;
    }

    void rotateLeft(Node* x)
    {
        Node* y = x->right;
        x->right = y->left;
        if (y->left) y->left->parent = x;
        y->parent = x->parent;
        replaceChild(x->parent, x, y);
        y->left = x;
        x->parent = y;
    }
    void rotateRight(Node* x)
    {
        Node* y = x->left;
        x->left = y->right;
        if (y->right) y->right->parent = x;
        y->parent = x->parent;
        replaceChild(x->parent, x, y);
        y->right = x;
        x->parent = y;
    }

    void insertFixup(Node* x)
    {
        for (;;) {
            Node* p = x->parent;
            if (!p) {
                x->colour = kBlack;
                return;
            }
            if (p->colour == kBlack) return;
            Node* g = p->parent;  // a red node is never the root
            bool parentIsLeft = p == g->left;
            Node* u = parentIsLeft ? g->right : g->left;
            if (isRed(u)) {
                p->colour = kBlack;
                u->colour = kBlack;
                g->colour = kRed;
                x = g;
                continue;
            }
            if (parentIsLeft && x == p->right) {
                rotateLeft(p);
                x = p;
                p = x->parent;
            } else if (!parentIsLeft && x == p->left) {
                rotateRight(p);
                x = p;
                p = x->parent;
            }
            p->colour = kBlack;
            g->colour = kRed;
            if (parentIsLeft)
                rotateRight(g);
            else
                rotateLeft(g);
            return;
        }
    }

    // Moves z to the place of its in-order successor y and y to z's, swapping colours,
    // so that z has at most one child. Nodes are relinked rather than their keys and
    // values swapped, which keeps every other node pointer valid.
    void swapWithSuccessor(Node* z)
    {
        Node* y = leftmost(z->right);
        Node* zp = z->parent;
        Node* zl = z->left;
        Node* zr = z->right;
        Node* yp = y->parent;
        Node* yr = y->right;

        replaceChild(zp, z, y);
        y->parent = zp;
        y->left = zl;
        zl->parent = y;
        if (yp == z) {
            y->right = z;
            z->parent = y;
        } else {
            y->right = zr;
            zr->parent = y;
            yp->left = z;
            z->parent = yp;
        }
        z->left = nullptr;
        z->right = yr;
        if (yr) yr->parent = z;
        std::swap(z->colour, y->colour);
    }

    // Runs with n still linked; n's side of its parent is one black short.
    void removeFixup(Node* n)
    {
        while (Node* p = n->parent) {
            bool nIsLeft = n == p->left;
            Node* s = nIsLeft ? p->right : p->left;
            if (s->colour == kRed) {
                p->colour = kRed;
                s->colour = kBlack;
                if (nIsLeft)
                    rotateLeft(p);
                else
                    rotateRight(p);
                s = nIsLeft ? p->right : p->left;
            }
            Node* nearChild = nIsLeft ? s->left : s->right;
            Node* farChild = nIsLeft ? s->right : s->left;
            if (!isRed(nearChild) && !isRed(farChild)) {
                s->colour = kRed;
                if (p->colour == kBlack) {
                    n = p;
                    continue;
                }
                p->colour = kBlack;
                return;
            }
            if (!isRed(farChild)) {
                s->colour = kRed;
                nearChild->colour = kBlack;
                if (nIsLeft)
                    rotateRight(s);
                else
                    rotateLeft(s);
                s = nIsLeft ? p->right : p->left;
                farChild = nIsLeft ? s->right : s->left;
            }
            s->colour = p->colour;
            p->colour = kBlack;
            farChild->colour = kBlack;
            if (nIsLeft)
                rotateLeft(p);
            else
                rotateRight(p);
            return;
        }
    }

    Node* m_root = nullptr;
    int32_t m_count = 0;
};

using CIntPtrMap = CMap<int32_t, void*>;
using CStringMap = CMap<CString, CString>;
using CStringPtrMap = CMap<CString, void*>;

}  // namespace qel
