// Networks and independent references for the network analyses: a
// fragmented random network (many pieces, placeholder links among the
// links) and the Boost Graph Library's view of an open network.
#pragma once

#include <boost/graph/adjacency_list.hpp>
#include <boost/graph/connected_components.hpp>

#include <cstdint>
#include <map>
#include <random>
#include <vector>

#include "network/tarnex_network.h"
#include "search/search_test_util.h"

namespace tarnex_test {

// Nodes on a jittered grid, each joined to its east and north neighbours
// with probability Density, so that low densities leave many pieces; every
// PlaceholderEvery-th link is a placeholder (no shape, length 0). Lengths
// are the planar lengths times 1 .. 2 (distinct, so shortest paths are
// unique in practice); no one-way, no limits unless asked.
struct TFragmentedOptions {
    int32_t Side = 20;
    double Density = 0.55;
    uint32_t Seed = 1;
    int32_t PlaceholderEvery = 0;
    int32_t LimitFiles = 0;  // limit1: 0 .. 4 per link
};

inline TTestNetwork FragmentedNetwork(const TFragmentedOptions& o) {
    std::mt19937 rng(o.Seed);
    std::uniform_real_distribution<double> u01(0, 1);
    TTestNetwork net;
    net.Unit = tarnex::cuM;
    net.LimitFiles = o.LimitFiles;
    const auto pt = [&](int32_t r, int32_t c) {
        // Jitter from a hash of the position, so both links at a node agree.
        const uint32_t h = static_cast<uint32_t>(r * 7919 + c * 104729 + static_cast<int32_t>(o.Seed) * 31);
        return tarnex::TFloatPoint{c * 100.0 + (h % 37), r * 100.0 + ((h / 37) % 41)};
    };
    int32_t made = 0;
    const auto add = [&](tarnex::TFloatPoint a, tarnex::TFloatPoint b) {
        ++made;
        TTestLink l;
        if (o.PlaceholderEvery > 0 && made % o.PlaceholderEvery == 0) {
            net.Links.push_back(l);  // placeholder
            ++made;
        }
        l.Shape = {a, b};
        l.Length = static_cast<float>(std::hypot(b.x - a.x, b.y - a.y) / 1000.0 * (1 + u01(rng)));
        l.Limits[0] = static_cast<uint8_t>(std::floor(u01(rng) * 5));
        net.Links.push_back(l);
    };
    for (int32_t r = 0; r < o.Side; ++r)
        for (int32_t c = 0; c < o.Side; ++c) {
            if (c + 1 < o.Side && u01(rng) < o.Density) add(pt(r, c), pt(r, c + 1));
            if (r + 1 < o.Side && u01(rng) < o.Density) add(pt(r, c), pt(r + 1, c));
        }
    return net;
}

using TBglGraph = boost::adjacency_list<boost::vecS, boost::vecS, boost::undirectedS>;

// The undirected graph of the links that pass (placeholders never do);
// vertex n - 1 is node n.
template <class Pass>
TBglGraph BglGraph(const tarnex::TNetwork& nw, Pass&& pass) {
    TBglGraph g(static_cast<size_t>(nw.NodeCount()));
    for (int32_t k = 1; k <= nw.LinkCount(); ++k)
        if (nw.FLength[static_cast<size_t>(k)] != 0 && pass(k))
            boost::add_edge(static_cast<size_t>(nw.Fromnode[static_cast<size_t>(k)] - 1),
                            static_cast<size_t>(nw.tonode[static_cast<size_t>(k)] - 1), g);
    return g;
}

// BGL's components renumbered the way the analyses number pieces: in the
// order of their smallest node. Index n is node n (entry 0 unused).
inline std::vector<int32_t> PiecesBySmallestNode(const TBglGraph& g, int32_t& count) {
    std::vector<int> comp(boost::num_vertices(g));
    boost::connected_components(g, comp.data());
    std::map<int, int32_t> renumber;
    std::vector<int32_t> piece(comp.size() + 1, -1);
    for (size_t v = 0; v < comp.size(); ++v) {
        auto [it, added] = renumber.try_emplace(comp[v], static_cast<int32_t>(renumber.size()));
        piece[v + 1] = it->second;
    }
    count = static_cast<int32_t>(renumber.size());
    return piece;
}

// The piece with the most links (the smallest number on equal counts)
// trades places with 0; placeholders keep their 0 and are not counted.
inline void ReferenceLargestGetsZero(const tarnex::TNetwork& nw, std::vector<int32_t>& IA, int32_t highest) {
    if (highest <= 0) return;
    std::vector<int64_t> count(static_cast<size_t>(highest) + 1, 0);
    for (int32_t k = 1; k <= nw.LinkCount(); ++k)
        if (nw.FLength[static_cast<size_t>(k)] != 0) ++count[static_cast<size_t>(IA[static_cast<size_t>(k)])];
    const int32_t best = static_cast<int32_t>(std::max_element(count.begin(), count.end()) - count.begin());
    for (int32_t k = 1; k <= nw.LinkCount(); ++k) {
        if (nw.FLength[static_cast<size_t>(k)] == 0) continue;
        int32_t& v = IA[static_cast<size_t>(k)];
        v = v == best ? 0 : v == 0 ? best : v;
    }
}

}  // namespace tarnex_test
