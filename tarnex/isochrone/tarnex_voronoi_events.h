// The sweep's pending circle events, earliest first: by the y of the
// circle's top, then by the vertex's x, and of equal ones the latest queued
// first. An indexed binary heap: every half-edge knows its slot, so queuing
// and cancelling an event cost log n however many events share one y (on a
// lattice a whole row's do).
#pragma once

#include <cstdint>
#include <vector>

#include "isochrone/tarnex_voronoi_sub.h"

namespace tarnex {

class TVoronoiEvents {
public:
    void Clear() noexcept;
    void Release() noexcept;
    bool Empty() const noexcept { return FHeap.empty(); }
    // The earliest event; the queue must not be empty.
    PHalfEdge First() const noexcept { return FHeap.front().He; }
    // he's event (its Vertex and YStar set) joins the queue.
    void Push(PHalfEdge he);
    // he, queued, leaves the queue.
    void Remove(PHalfEdge he) noexcept;
    PHalfEdge PopFirst() noexcept;

private:
    // The order's keys live in the heap itself: comparisons then read no
    // half-edge or vertex.
    struct TEntry {
        double Y, X;
        uint64_t Serial;
        PHalfEdge He;
    };
    static bool Before(const TEntry& a, const TEntry& b) noexcept;
    void Place(size_t slot, const TEntry& e) noexcept;
    void SiftUp(size_t slot) noexcept;
    void SiftDown(size_t slot) noexcept;

    std::vector<TEntry> FHeap;
    uint64_t FSerial = 0;
};

}  // namespace tarnex
