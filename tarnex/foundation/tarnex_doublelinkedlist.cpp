/*
 * Keeps a deque in a vector whose nodes refer to each other by slot number. usedpos marks the
 * slots in use and is as long as DLarray, so NewSlot grows both together. Push and Pop work at the
 * top, Insert and Remove at the bottom, and each also sets the opposite end when the first node
 * arrives or the last one goes.
 */
#include "foundation/tarnex_doublelinkedlist.h"

#include <limits>

#include "foundation/tarnex_exceptions.h"

namespace tarnex {

namespace {
constexpr int32_t SlotStep = 100;
}

TDoubleLinkedList::TDoubleLinkedList() : DLarray(SlotStep), usedpos(SlotStep) {}

int32_t TDoubleLinkedList::NewSlot() {
    const int64_t slot = usedpos.OpenBit();
    // With slots 0 to 99 used, OpenBit returns 100; both containers grow to 200 and slot 100 is
    // handed out.
    if (slot == usedpos.Size()) {
        if (slot > std::numeric_limits<int32_t>::max() - SlotStep) throw EOutOfRange("Range check error");
        DLarray.resize(static_cast<size_t>(slot + SlotStep));
        usedpos.SetSize(slot + SlotStep);
    }
    usedpos.SetBit2(slot, true);
    return static_cast<int32_t>(slot);
}

void TDoubleLinkedList::Push(int32_t item) {
    const int32_t slot = NewSlot();
    Node(slot) = {item, top, -1};
    if (top != -1)
        Node(top).prev = slot;
    else
        bottom = slot;
    top = slot;
}

void TDoubleLinkedList::Insert(int32_t item) {
    const int32_t slot = NewSlot();
    Node(slot) = {item, -1, bottom};
    if (bottom != -1)
        Node(bottom).next = slot;
    else
        top = slot;
    bottom = slot;
}

int32_t TDoubleLinkedList::Pop() {
    // A stored item of -1 looks the same as an empty list, so Empty() has to tell them apart.
    if (top == -1) return -1;
    const int32_t slot = top;
    top = Node(slot).next;
    if (top != -1)
        Node(top).prev = -1;
    else
        bottom = -1;
    FreeSlot(slot);
    // Freeing only clears the slot's bit, so the item can still be read until NewSlot hands the
    // slot out again.
    return Node(slot).info;
}

void TDoubleLinkedList::Remove() {
    if (bottom == -1) return;
    const int32_t slot = bottom;
    bottom = Node(slot).prev;
    if (bottom != -1)
        Node(bottom).next = -1;
    else
        top = -1;
    FreeSlot(slot);
}

int32_t TDoubleLinkedList::SecondLast() const noexcept {
    // The end is tested first, because -1 is not a slot that Node can read.
    if (top == -1 || Node(top).next == -1) return -1;
    return Node(Node(top).next).info;
}

int32_t TDoubleLinkedList::SecondFirst() const noexcept {
    if (bottom == -1 || Node(bottom).prev == -1) return -1;
    return Node(Node(bottom).prev).info;
}

}  // namespace tarnex
