// Binary min-heaps on a 32-bit float key: the open lists of the node-mode and
// turn-mode path searches.
//
// The heap is 1-based (slot 0 unused, children of slot i at 2i and 2i + 1)
// over an array that grows by 20 % and never shrinks, so Clear between
// searches keeps the memory. The concrete heap names itself as Derived and
// supplies Key and EmptyItem, which inline into the sift loops.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace tarnex {

namespace pq_detail {
// maxitems after one growth step: Round(maxitems * 1.2), halves to even.
int32_t GrownMaxItems(int32_t maxitems);
}  // namespace pq_detail

template <class T, class Derived>
class TPQbase {
public:
    TPQbase() { GrowStep(); }  // 10,000 grown once: room for 12,000 items

    void Clear() noexcept { bottom = 0; }
    bool Empty() const noexcept { return bottom == 0; }
    int32_t Count() const noexcept { return bottom; }
    int32_t MaxItems() const noexcept { return maxitems; }

    // Sifts up past parents with a strictly greater key: a new item stays
    // below a parent with an equal key.
    void Enq(const T& newitem) {
        if (bottom == maxitems) GrowStep();
        const double k = KeyOf(newitem);
        int32_t i = bottom + 1;
        while (i > 1 && k < KeyOf(heapitems[static_cast<size_t>(i / 2)])) {
            heapitems[static_cast<size_t>(i)] = heapitems[static_cast<size_t>(i / 2)];
            i /= 2;
        }
        heapitems[static_cast<size_t>(i)] = newitem;
        ++bottom;
    }

    // The item with the smallest key, EmptyItem when the heap is empty. The
    // last item moves down from the root toward the smaller child (the right
    // one on a tie) while its key is strictly greater.
    T Deq() {
        if (bottom == 0) return Derived::EmptyItem();
        T Result = heapitems[1];
        const T Moving = heapitems[static_cast<size_t>(bottom)];
        --bottom;
        const double k = KeyOf(Moving);
        int32_t hole = 1;
        T* const h = heapitems.data();
        for (int32_t child = 2; child <= bottom; child = 2 * hole) {
            double kc = KeyOf(h[child]);
            if (child < bottom) {
                const double kr = KeyOf(h[child + 1]);
                if (kc >= kr) {
                    ++child;
                    kc = kr;
                }
            }
            if (!(k > kc)) break;
            h[hole] = h[child];
            hole = child;
        }
        heapitems[static_cast<size_t>(hole)] = Moving;
        return Result;
    }

protected:
    // Keys compare after widening to double, as the searches expect.
    static double KeyOf(const T& item) noexcept { return static_cast<double>(Derived::Key(item)); }

    std::vector<T> heapitems;  // maxitems + 1 slots
    int32_t bottom = 0;
    int32_t maxitems = 10000;

private:
    void GrowStep() {
        maxitems = pq_detail::GrownMaxItems(maxitems);
        heapitems.resize(static_cast<size_t>(maxitems) + 1);
    }
};

struct TPQitem {
    int32_t FromNode = 0;
    int32_t ToNode = 0;
    int32_t link = 0;
    float cost = 0;
    float sortvar = 0;
};

struct TPQturnitem {
    int32_t FromLink = 0;
    int32_t Node = 0;
    int32_t ToLink = 0;
    int32_t NextNode = 0;
    float cost = 0;
    float sortvar = 0;
};

// Open list of the node-mode search.
class TPQ final : public TPQbase<TPQitem, TPQ> {
public:
    static TPQitem EmptyItem() noexcept { return TPQitem{}; }  // FromNode 0, cost 0
    static float Key(const TPQitem& item) noexcept { return item.sortvar; }
};

// Open list of the turn-mode search.
class TPQturn final : public TPQbase<TPQturnitem, TPQturn> {
public:
    static TPQturnitem EmptyItem() noexcept { return TPQturnitem{}; }  // ToLink 0
    static float Key(const TPQturnitem& item) noexcept { return item.sortvar; }
};

}  // namespace tarnex
