// TBalancedTree<T>: an AVL tree whose nodes live in a TBigArray and refer to
// each other by 32-bit index. It is a growing set of keys that counts repeated
// keys and can number its keys in sort order (CreateID). Descendants supply
// Compare.
#pragma once

#include <algorithm>
#include <cstdint>

#include "foundation/tarnex_memorypool.h"

namespace tarnex {

using TBalanceFactor = int8_t;  // -1..1

template <typename T>
struct TTreeNode {
    T key{};
    int32_t id = 0;         // rank in sort order, set by CreateID
    int32_t ItemCount = 0;  // how often the key was added
    int32_t left = 0;       // node indexes of the children; 0 means none
    int32_t right = 0;
    TBalanceFactor bal = 0;  // height of the right subtree minus height of the left
};

template <typename T>
class TBalancedTree {
public:
    TBalancedTree() : fNodeArray(20) {}
    TBalancedTree(const TBalancedTree&) = delete;
    TBalancedTree& operator=(const TBalancedTree&) = delete;
    virtual ~TBalancedTree() = default;

    // -1, 0 or 1 for A before, equal to, after B. Any other answer makes Add
    // insert nothing and IndexOf stop.
    virtual int32_t Compare(const T& A, const T& B) const = 0;

    // Inserts the key, or counts one more of an equal key.
    virtual void Add(const T& aItem) {
        AddWith(aItem, [this](const T& a, const T& b) { return Compare(a, b); });
    }

    // Node index of the key, -1 when absent.
    int32_t IndexOf(const T& value) const {
        int32_t p = fRoot;
        while (p != 0) {
            const TTreeNode<T>& n = Node(p);
            switch (Compare(n.key, value)) {
                case 0: return p;
                case -1: p = n.right; break;
                case 1: p = n.left; break;
                default: return -1;
            }
        }
        return -1;
    }

    // A copy of the node at node index iindex (1 .. Count()).
    TTreeNode<T> GetItem(int32_t iindex) const { return fNodeArray.GetItem(iindex); }

    // Numbers the nodes 0, 1, ... in sort order.
    virtual void CreateID() {
        FCreateIndex = 0;
        NumberInOrder(fRoot);
    }

    int32_t MaxItemCount() const { return fMaxItemCount; }
    // Number of distinct keys, which is also the last node index handed out.
    int32_t Count() const { return fNextPos; }
    int32_t Root() const { return fRoot; }
    const TBigArray<TTreeNode<T>>& NodeArray() const { return fNodeArray; }

protected:
    // Add with a comparison that must answer as Compare does; a descendant
    // passes its own, which the insertion then calls directly instead of
    // through the virtual slot. Returns the node index of the key (new or
    // counted), 0 when Cmp refused it.
    template <typename Cmp>
    int32_t AddWith(const T& aItem, const Cmp& cmp) {
        bool grew = false;
        int32_t at = 0;
        fRoot = Insert(fRoot, aItem, grew, at, cmp);
        return at;
    }

    // Calls f(node) for every node in sort order.
    template <typename F>
    void ForEachInOrder(F&& f) const {
        WalkInOrder(fRoot, f);
    }

    int32_t fNextPos = 0;
    TBigArray<TTreeNode<T>> fNodeArray;
    int32_t fMaxItemCount = 1;
    int32_t FCreateIndex = 0;
    int32_t fRoot = 0;

private:
    TTreeNode<T>& Node(int32_t i) { return fNodeArray.Ref(i); }
    const TTreeNode<T>& Node(int32_t i) const { return fNodeArray.Item(i); }

    template <typename F>
    void WalkInOrder(int32_t p, F& f) const {
        if (p == 0) return;
        const TTreeNode<T>& n = Node(p);
        WalkInOrder(n.left, f);
        f(n);
        WalkInOrder(n.right, f);
    }

    void NumberInOrder(int32_t p) {
        if (p == 0) return;
        NumberInOrder(Node(p).left);
        Node(p).id = FCreateIndex++;
        NumberInOrder(Node(p).right);
    }

    // AVL insertion below node p; returns the subtree's root, which changes
    // when the subtree is rotated. grew tells the caller the subtree got taller.
    // at receives the node index of x.
    template <typename Cmp>
    int32_t Insert(int32_t p, const T& x, bool& grew, int32_t& at, const Cmp& cmp) {
        if (p == 0) {
            ++fNextPos;
            fNodeArray.SetCapacity(fNextPos + 1);
            TTreeNode<T>& n = Node(fNextPos);
            n.key = x;
            n.ItemCount = 1;
            n.left = n.right = 0;
            n.bal = 0;
            grew = true;
            at = fNextPos;
            if (fRoot == 0) fRoot = fNextPos;
            return fNextPos;
        }
        switch (cmp(x, Node(p).key)) {
            case -1: {
                const int32_t child = Insert(Node(p).left, x, grew, at, cmp);
                Node(p).left = child;
                return grew ? LeftGrew(p, grew) : p;
            }
            case 1: {
                const int32_t child = Insert(Node(p).right, x, grew, at, cmp);
                Node(p).right = child;
                return grew ? RightGrew(p, grew) : p;
            }
            case 0: {
                TTreeNode<T>& n = Node(p);
                ++n.ItemCount;
                fMaxItemCount = std::max(fMaxItemCount, n.ItemCount);
                grew = false;
                at = p;
                return p;
            }
            default: grew = false; return p;
        }
    }

    // Example: adding 3, 2, 1 makes node 3 left-heavy twice; the single right
    // rotation lifts 2 to the top with 1 and 3 as its children.
    int32_t LeftGrew(int32_t p, bool& grew) {
        TTreeNode<T>& n = Node(p);
        if (n.bal == 1) {
            n.bal = 0;
            grew = false;
            return p;
        }
        if (n.bal == 0) {
            n.bal = -1;
            return p;
        }
        grew = false;
        const int32_t p1 = n.left;
        TTreeNode<T>& n1 = Node(p1);
        if (n1.bal == -1) {  // single right rotation
            n.left = n1.right;
            n1.right = p;
            n.bal = 0;
            n1.bal = 0;
            return p1;
        }
        const int32_t p2 = n1.right;  // double rotation: p2 becomes the subtree root
        TTreeNode<T>& n2 = Node(p2);
        n1.right = n2.left;
        n2.left = p1;
        n.left = n2.right;
        n2.right = p;
        n.bal = n2.bal == -1 ? 1 : 0;
        n1.bal = n2.bal == 1 ? -1 : 0;
        n2.bal = 0;
        return p2;
    }

    int32_t RightGrew(int32_t p, bool& grew) {
        TTreeNode<T>& n = Node(p);
        if (n.bal == -1) {
            n.bal = 0;
            grew = false;
            return p;
        }
        if (n.bal == 0) {
            n.bal = 1;
            return p;
        }
        grew = false;
        const int32_t p1 = n.right;
        TTreeNode<T>& n1 = Node(p1);
        if (n1.bal == 1) {  // single left rotation
            n.right = n1.left;
            n1.left = p;
            n.bal = 0;
            n1.bal = 0;
            return p1;
        }
        const int32_t p2 = n1.left;  // double rotation
        TTreeNode<T>& n2 = Node(p2);
        n1.left = n2.right;
        n2.right = p1;
        n.right = n2.left;
        n2.left = p;
        n.bal = n2.bal == 1 ? -1 : 0;
        n1.bal = n2.bal == -1 ? 1 : 0;
        n2.bal = 0;
        return p2;
    }
};

}  // namespace tarnex
