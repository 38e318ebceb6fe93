#include "isochrone/tarnex_voronoi_events.h"

namespace tarnex {

void TVoronoiEvents::Clear() noexcept {
    FHeap.clear();
    FSerial = 0;
}

void TVoronoiEvents::Release() noexcept {
    std::vector<TEntry>().swap(FHeap);
    FSerial = 0;
}

bool TVoronoiEvents::Before(const TEntry& a, const TEntry& b) noexcept {
    if (a.Y != b.Y) return a.Y < b.Y;
    if (a.X != b.X) return a.X < b.X;
    return a.Serial > b.Serial;
}

void TVoronoiEvents::Place(size_t slot, const TEntry& e) noexcept {
    FHeap[slot] = e;
    e.He->PQSlot = slot;
}

void TVoronoiEvents::SiftUp(size_t slot) noexcept {
    const TEntry e = FHeap[slot];
    while (slot > 0) {
        const size_t parent = (slot - 1) / 2;
        if (!Before(e, FHeap[parent])) break;
        Place(slot, FHeap[parent]);
        slot = parent;
    }
    Place(slot, e);
}

void TVoronoiEvents::SiftDown(size_t slot) noexcept {
    const TEntry e = FHeap[slot];
    const size_t n = FHeap.size();
    for (;;) {
        size_t child = 2 * slot + 1;
        if (child >= n) break;
        if (child + 1 < n && Before(FHeap[child + 1], FHeap[child])) ++child;
        if (!Before(FHeap[child], e)) break;
        Place(slot, FHeap[child]);
        slot = child;
    }
    Place(slot, e);
}

void TVoronoiEvents::Push(PHalfEdge he) {
    FHeap.push_back({he->YStar, he->Vertex->Coord.x, ++FSerial, he});
    SiftUp(FHeap.size() - 1);
}

void TVoronoiEvents::Remove(PHalfEdge he) noexcept {
    const size_t slot = he->PQSlot;
    const TEntry last = FHeap.back();
    FHeap.pop_back();
    if (last.He == he) return;
    Place(slot, last);
    // The moved entry can belong above or below its new slot.
    if (slot > 0 && Before(last, FHeap[(slot - 1) / 2]))
        SiftUp(slot);
    else
        SiftDown(slot);
}

PHalfEdge TVoronoiEvents::PopFirst() noexcept {
    const PHalfEdge first = First();
    const TEntry last = FHeap.back();
    FHeap.pop_back();
    const size_t n = FHeap.size();
    if (n == 0) return first;
    // The hole at the top sinks along the earlier children to a leaf, and
    // the last entry, which mostly belongs near the bottom, rises from
    // there: about half the comparisons of sifting it down from the top.
    size_t slot = 0;
    for (size_t child = 1; child < n; child = 2 * slot + 1) {
        if (child + 1 < n && Before(FHeap[child + 1], FHeap[child])) ++child;
        Place(slot, FHeap[child]);
        slot = child;
    }
    FHeap[slot] = last;
    SiftUp(slot);
    return first;
}

}  // namespace tarnex
