// A deque of integers whose nodes live in one array and link by slot index.
// Free slots are found through a bit array, lowest first, and the array grows
// 100 slots at a time, so steady pushing and popping allocates nothing. The
// convex-hull step of the isochrone polygons pushes and pops point indexes at
// both ends.
#pragma once

#include <cstdint>
#include <vector>

#include "foundation/tarnex_bitarray.h"

namespace tarnex {

struct TDoubleLinkedListNode {
    int32_t info = 0;
    int32_t next = -1;  // toward the bottom end, -1 for none
    int32_t prev = -1;  // toward the top end, -1 for none
};

class TDoubleLinkedList {
public:
    TDoubleLinkedList();

    // New node at the top end.
    void Push(int32_t item);
    // New node at the bottom end.
    void Insert(int32_t item);
    // Removes the top node and returns its item; -1 when empty.
    int32_t Pop();
    // Removes the bottom node; nothing when empty.
    void Remove();

    // The item at the top end; -1 when empty.
    int32_t Last() const noexcept { return top == -1 ? -1 : Node(top).info; }
    // The item at the bottom end; -1 when empty.
    int32_t First() const noexcept { return bottom == -1 ? -1 : Node(bottom).info; }
    // The item next to the top end; -1 with fewer than two items.
    int32_t SecondLast() const noexcept;
    // The item next to the bottom end; -1 with fewer than two items.
    int32_t SecondFirst() const noexcept;
    bool Empty() const noexcept { return top == -1; }

    // Number of node slots (used and free).
    int32_t Capacity() const noexcept { return static_cast<int32_t>(DLarray.size()); }
    // Slots of the end nodes, -1 when empty.
    int32_t TopSlot() const noexcept { return top; }
    int32_t BottomSlot() const noexcept { return bottom; }

private:
    const TDoubleLinkedListNode& Node(int32_t slot) const noexcept { return DLarray[static_cast<size_t>(slot)]; }
    TDoubleLinkedListNode& Node(int32_t slot) noexcept { return DLarray[static_cast<size_t>(slot)]; }
    // Takes the lowest free slot, growing by 100 slots when all are used.
    int32_t NewSlot();
    void FreeSlot(int32_t slot) { usedpos.SetBit2(slot, false); }

    std::vector<TDoubleLinkedListNode> DLarray;
    TBitArray usedpos;
    int32_t top = -1;
    int32_t bottom = -1;
};

}  // namespace tarnex
