// The sweep's event queue gives the order of a list kept sorted by y and x
// in which a new event goes before the equal ones already queued: that
// order decides which of several events at one point (cocircular sites)
// the sweep takes first, so the diagrams it builds depend on it.
#include <gtest/gtest.h>

#include <cstdint>
#include <list>
#include <random>
#include <vector>

#include "isochrone/tarnex_voronoi_events.h"

namespace tarnex {
namespace {

// The reference: a plain list, each event inserted before the first one
// that is not earlier than it.
struct ReferenceQueue {
    std::list<PHalfEdge> order;
    void Push(PHalfEdge he) {
        auto it = order.begin();
        while (it != order.end() && (he->YStar > (*it)->YStar ||
                                     (he->YStar == (*it)->YStar && he->Vertex->Coord.x > (*it)->Vertex->Coord.x)))
            ++it;
        order.insert(it, he);
    }
    void Remove(PHalfEdge he) { order.remove(he); }
};

TEST(VoronoiEvents, QueueOrderIsTheSortedListsWithTheLatestOfEqualEventsFirst) {
    for (uint64_t seed = 1; seed <= 20; ++seed) {
        std::mt19937_64 rng(seed);
        // Few distinct coordinates, so that most events tie in y, many in x too.
        const int values = seed % 2 ? 3 : 50;
        std::vector<TSite> vertices(200);
        std::vector<THalfEdge> edges(200);
        for (size_t i = 0; i < edges.size(); ++i) {
            vertices[i].Coord = {static_cast<double>(rng() % values), 0};
            edges[i].Vertex = &vertices[i];
        }
        TVoronoiEvents queue;
        ReferenceQueue reference;
        std::vector<bool> queued(edges.size(), false);
        size_t popped = 0;
        for (int step = 0; step < 3000; ++step) {
            const size_t i = rng() % edges.size();
            const int action = static_cast<int>(rng() % 3);
            if (!queued[i] && action != 2) {
                edges[i].YStar = static_cast<double>(rng() % values);
                queue.Push(&edges[i]);
                reference.Push(&edges[i]);
                queued[i] = true;
            } else if (queued[i] && action == 1) {
                queue.Remove(&edges[i]);
                reference.Remove(&edges[i]);
                queued[i] = false;
            } else if (!reference.order.empty()) {
                ASSERT_FALSE(queue.Empty());
                const PHalfEdge expected = reference.order.front();
                reference.order.pop_front();
                ASSERT_EQ(queue.PopFirst(), expected) << "seed " << seed << " step " << step;
                queued[static_cast<size_t>(expected - edges.data())] = false;
                ++popped;
            }
            ASSERT_EQ(queue.Empty(), reference.order.empty());
        }
        while (!reference.order.empty()) {
            ASSERT_EQ(queue.PopFirst(), reference.order.front()) << "seed " << seed;
            reference.order.pop_front();
        }
        EXPECT_TRUE(queue.Empty());
        EXPECT_GT(popped, 100u);
    }
}

}  // namespace
}  // namespace tarnex
