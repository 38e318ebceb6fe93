// Networks for the search tests, and the independent references the
// calculator is checked against: a textbook Dijkstra over the link arrays
// (node labels) and a Dijkstra over the line graph (links as nodes, for turn
// mode), both in single precision and applying the same filters from the
// network's own data (one-way bits, skip list, limits, areas, turns).
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <queue>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "network/network_test_util.h"
#include "network/tarnex_arealist.h"
#include "network/tarnex_network.h"
#include "network/tarnex_turn.h"
#include "search/tarnex_calc.h"
#include "support/test_files.h"

namespace tarnex_test {

// A network of the given links that writes its attributes (and that many
// limit files).
inline TTestNetwork Drawn(std::vector<TTestLink> links, int limitFiles = 0) {
    TTestNetwork net;
    net.WriteAttributes = true;
    net.LimitFiles = limitFiles;
    net.Links = std::move(links);
    return net;
}

// A network folder in a private temporary folder, opened with attributes,
// shapes and (when asked) the spatial index; removed with the object.
class TOpenNetwork {
public:
    explicit TOpenNetwork(const TTestNetwork& net, bool spatialIndex = false) {
        dir_ = tarnex::testfiles::MakeTempDir("tarnex_search");
        TTestNetwork n = net;
        n.WriteSpatialIndex = spatialIndex;
        n.WriteExternalIds = false;
        folder_ = WriteNetworkFolder(dir_, n);
        nw.SetDirectory(folder_.Directory);
        nw.Open(net.WriteAttributes, true, spatialIndex, 0);
    }
    ~TOpenNetwork() {
        nw.Close();
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }
    TOpenNetwork(const TOpenNetwork&) = delete;
    TOpenNetwork& operator=(const TOpenNetwork&) = delete;

    int32_t Node(double x, double y) const { return NodeAt(nw, x, y); }
    const std::string& Directory() const { return folder_.Directory; }

    tarnex::TNetwork nw;

private:
    std::string dir_;
    TTestNetworkFolder folder_;
};

// Options of a generated network. Nodes stand on a jittered square grid;
// each links to a few near neighbours, so that searches with a cost limit
// stay in a few spatial-index cells, plus some parallel and long links.
struct TRandomNetworkOptions {
    int32_t Nodes = 1000;
    uint32_t Seed = 1;
    double OneWayShare = 0.2;   // of links: half from-to only, half to-from only
    double ClosedShare = 0.02;  // one-way code 3
    double AreaShare = 0;       // links flagged no-drive-through, in clusters
    double UTurnFlagShare = 0.2;
    int LimitFiles = 0;         // limit1 (threshold 0..4), limit2 (bits 0..7)
    bool IntegerLengths = false;  // many equal costs: ties in the queue
};

inline TTestNetwork RandomNetwork(const TRandomNetworkOptions& opts) {
    std::mt19937 rng(opts.Seed);
    std::uniform_real_distribution<double> u01(0, 1);
    const int32_t W = static_cast<int32_t>(std::ceil(std::sqrt(double(opts.Nodes))));
    std::vector<tarnex::TFloatPoint> pts;
    for (int32_t i = 0; i < opts.Nodes; ++i)
        pts.push_back({(i % W) * 100.0 + std::floor(u01(rng) * 40), (i / W) * 100.0 + std::floor(u01(rng) * 40)});
    TTestNetwork net;
    net.Unit = tarnex::cuM;
    net.WriteAttributes = true;
    net.LimitFiles = opts.LimitFiles;
    const auto addLink = [&](int32_t a, int32_t b) {
        if (a == b) return;
        TTestLink l;
        l.Shape = {pts[static_cast<size_t>(a)], pts[static_cast<size_t>(b)]};
        const double d = std::hypot(l.Shape[1].x - l.Shape[0].x, l.Shape[1].y - l.Shape[0].y) / 1000.0;
        l.Length = opts.IntegerLengths ? static_cast<float>(1 + std::floor(u01(rng) * 3))
                                       : static_cast<float>(d * (1 + u01(rng)));
        const double r = u01(rng);
        if (r < opts.ClosedShare)
            l.Attribute |= 1536;
        else if (r < opts.ClosedShare + opts.OneWayShare / 2)
            l.Attribute |= 512;
        else if (r < opts.ClosedShare + opts.OneWayShare)
            l.Attribute |= 1024;
        if (u01(rng) < opts.UTurnFlagShare) l.Attribute |= (u01(rng) < 0.5 ? 8192 : 16384);
        l.Limits[0] = static_cast<uint8_t>(std::floor(u01(rng) * 5));
        l.Limits[1] = static_cast<uint8_t>(1u << static_cast<int>(std::floor(u01(rng) * 8)));
        net.Links.push_back(l);
    };
    for (int32_t i = 0; i < opts.Nodes; ++i) {
        const int32_t x = i % W;
        if (x + 1 < W && i + 1 < opts.Nodes && u01(rng) < 0.9) addLink(i, i + 1);
        if (i + W < opts.Nodes && u01(rng) < 0.9) addLink(i, i + W);
        if (x + 1 < W && i + W + 1 < opts.Nodes && u01(rng) < 0.3) addLink(i, i + W + 1);
        if (u01(rng) < 0.03 && i + 1 < opts.Nodes && x + 1 < W) addLink(i + 1, i);  // parallel, reversed
        if (u01(rng) < 0.01) addLink(i, static_cast<int32_t>(u01(rng) * opts.Nodes));
    }
    // Areas: links whose midpoint lies in a few random squares.
    if (opts.AreaShare > 0) {
        const int squares = std::max(1, static_cast<int>(opts.AreaShare * opts.Nodes / 20));
        for (int s = 0; s < squares; ++s) {
            const double cx = u01(rng) * W * 100, cy = u01(rng) * W * 100;
            for (TTestLink& l : net.Links) {
                const double mx = (l.Shape[0].x + l.Shape[1].x) / 2, my = (l.Shape[0].y + l.Shape[1].y) / 2;
                if (std::abs(mx - cx) < 220 && std::abs(my - cy) < 220) l.Attribute |= 256;
            }
        }
    }
    return net;
}

// Filters both references apply, read from the network's own data.
struct TRefOptions {
    bool IgnoreOneway = false;
    const tarnex::TBitArray* Skip = nullptr;
    std::array<uint8_t, 10> Limits{};  // the vehicle's values [1..9]
    bool NoDriveThrough = false;
    bool UTurnAllowed = false;
    bool TurnCosts = false;
    int32_t TurnSet = 0;
    tarnex::TRouteCriteria Criterion = tarnex::rcDist;
};

inline bool RefLinkPasses(const tarnex::TNetwork& nw, const TRefOptions& o, int32_t k) {
    if (o.Skip && o.Skip->GetBit(k)) return false;
    for (int32_t i = 1; i <= nw.FlimitX; ++i) {
        const uint8_t v = nw.FlimitA[static_cast<size_t>(i)][static_cast<size_t>(k)], s = o.Limits[static_cast<size_t>(i)];
        if (nw.FlimitBP[static_cast<size_t>(i)] ? (s & v) != 0 : (v != 0 && v < s)) return false;
    }
    return true;
}

// Whether the one-way code lets the link be left from node.
inline bool RefMayLeave(const tarnex::TNetwork& nw, const TRefOptions& o, int32_t k, int32_t node) {
    if (o.IgnoreOneway) return true;
    const int code = (nw.Fattribute[static_cast<size_t>(k)] >> 9) & 3;
    if (code == 3) return false;
    return nw.Fromnode[static_cast<size_t>(k)] == node ? code != 2 : code != 1;
}

// Per node, the links at it (from the link arrays, not the adjacency).
inline std::vector<std::vector<int32_t>> RefLinksAtNodes(const tarnex::TNetwork& nw) {
    std::vector<std::vector<int32_t>> at(static_cast<size_t>(nw.NodeCount()) + 1);
    for (int32_t k = 1; k <= nw.LinkCount(); ++k) {
        if (nw.FLength[static_cast<size_t>(k)] == 0) continue;
        at[static_cast<size_t>(nw.Fromnode[static_cast<size_t>(k)])].push_back(k);
        at[static_cast<size_t>(nw.tonode[static_cast<size_t>(k)])].push_back(k);
    }
    return at;
}

// Textbook Dijkstra with a binary heap and lazy deletion; cost per link
// direction from cost(k, forward). Node mode's area rule: from a start in
// area A, the exit direction of a link of another area is closed.
inline std::vector<float> ReferenceNodeDijkstra(const tarnex::TNetwork& nw, int32_t start, const TRefOptions& o,
                                                const std::function<float(int32_t, bool)>& cost,
                                                float maxcost = 0) {
    const auto at = RefLinksAtNodes(nw);
    const int32_t area = o.NoDriveThrough ? nw.NodeArea(start) : 0;
    std::vector<bool> exitFT(static_cast<size_t>(nw.LinkCount()) + 1, false), exitTF = exitFT;
    if (o.NoDriveThrough)
        for (int32_t i = 0; i < nw.AreaList().Count(); ++i) {
            const auto& it = nw.AreaList().Item(i);
            if (it.areaID == area) continue;
            exitFT[static_cast<size_t>(it.link)] = it.exitFT;
            exitTF[static_cast<size_t>(it.link)] = it.exitTF;
        }
    std::vector<float> dist(static_cast<size_t>(nw.NodeCount()) + 1, tarnex::InfiniteCost);
    std::vector<bool> done(dist.size(), false);
    using Q = std::pair<float, int32_t>;
    std::priority_queue<Q, std::vector<Q>, std::greater<Q>> pq;
    dist[static_cast<size_t>(start)] = 0;
    pq.push({0.0f, start});
    while (!pq.empty()) {
        const auto [d, u] = pq.top();
        pq.pop();
        if (done[static_cast<size_t>(u)]) continue;
        if (maxcost > 0 && d > maxcost) break;
        done[static_cast<size_t>(u)] = true;
        for (const int32_t k : at[static_cast<size_t>(u)]) {
            const bool ft = nw.Fromnode[static_cast<size_t>(k)] == u;
            if (!RefMayLeave(nw, o, k, u) || !RefLinkPasses(nw, o, k)) continue;
            if (ft ? exitFT[static_cast<size_t>(k)] : exitTF[static_cast<size_t>(k)]) continue;
            const int32_t v = ft ? nw.tonode[static_cast<size_t>(k)] : nw.Fromnode[static_cast<size_t>(k)];
            const float nd = d + cost(k, ft);
            if (nd < dist[static_cast<size_t>(v)] && !done[static_cast<size_t>(v)]) {
                dist[static_cast<size_t>(v)] = nd;
                pq.push({nd, v});
            }
        }
    }
    for (size_t n = 1; n < dist.size(); ++n)
        if (!done[n]) dist[n] = tarnex::InfiniteCost;
    return dist;
}

// Dijkstra over link directions: state 2k (k travelled from-to, at its
// to-node) and 2k + 1 (to-from, at its from-node). Moves follow the filters,
// the U-turn rule, two-link turn restrictions of set o.TurnSet and, with
// areas, "a foreign area may be entered but not left". Returns the node
// costs: the start 0, other nodes the cheapest arrival.
// linkCosts, when given, receives the cost of each state (2k, 2k + 1).
inline std::vector<float> ReferenceLineGraphDijkstra(const tarnex::TNetwork& nw, int32_t start,
                                                     const TRefOptions& o,
                                                     const std::function<float(int32_t, bool)>& cost,
                                                     std::vector<float>* linkCosts = nullptr) {
    const auto at = RefLinksAtNodes(nw);
    const int32_t L = nw.LinkCount();
    const int32_t area = o.NoDriveThrough ? nw.NodeArea(start) : 0;
    const auto foreign = [&](int32_t k) {
        if (!o.NoDriveThrough) return false;
        const int32_t a = nw.AreaList().GetArea(k);
        return a != 0 && a != area;
    };
    const auto turnValue = [&](int32_t a, int32_t k) -> float {
        if (!o.TurnCosts || a == 0) return 0;
        tarnex::TIntegerList ids;
        const auto& tr = *nw.FTurnList[static_cast<size_t>(o.TurnSet)];
        if (!tr.GetList(k, ids)) return 0;
        for (int32_t i = 0; i < ids.Count(); ++i) {
            const auto& r = tr.GetTR(ids[i]);
            if (r.links.Count() == 2 && r.links[0] == a && r.links[1] == k) {
                const float t = r.value;
                return o.Criterion == tarnex::rcDist && t > 0 ? 0 : t;
            }
        }
        return 0;
    };
    const auto uturnOK = [&](int32_t a, bool arrivedAtTo) {
        if (nw.FCDS.GetBit(a)) return true;
        if (!o.UTurnAllowed) return false;
        return !nw.AttributeGetBit_raw(a, arrivedAtTo ? 14 : 13);
    };
    std::vector<float> dist(2 * static_cast<size_t>(L) + 2, tarnex::InfiniteCost);
    std::vector<bool> done(dist.size(), false);
    using Q = std::pair<float, int32_t>;
    std::priority_queue<Q, std::vector<Q>, std::greater<Q>> pq;
    const auto expand = [&](int32_t node, int32_t a, bool arrivedAtTo, float c) {
        for (const int32_t k : at[static_cast<size_t>(node)]) {
            if (!RefMayLeave(nw, o, k, node) || !RefLinkPasses(nw, o, k)) continue;
            if (k == a && !uturnOK(a, arrivedAtTo)) continue;
            if (a != 0 && foreign(a) && !foreign(k)) continue;
            const float t = turnValue(a, k);
            if (t < 0) continue;
            const bool ft = nw.Fromnode[static_cast<size_t>(k)] == node;
            const int32_t s = 2 * k + (ft ? 0 : 1);
            const float nd = (t + c) + cost(k, ft);
            if (nd < dist[static_cast<size_t>(s)] && !done[static_cast<size_t>(s)]) {
                dist[static_cast<size_t>(s)] = nd;
                pq.push({nd, s});
            }
        }
    };
    expand(start, 0, false, 0);
    while (!pq.empty()) {
        const auto [d, s] = pq.top();
        pq.pop();
        if (done[static_cast<size_t>(s)]) continue;
        done[static_cast<size_t>(s)] = true;
        const int32_t k = s / 2;
        const bool ft = s % 2 == 0;
        const int32_t node = ft ? nw.tonode[static_cast<size_t>(k)] : nw.Fromnode[static_cast<size_t>(k)];
        expand(node, k, ft, d);
    }
    std::vector<float> nodeCost(static_cast<size_t>(nw.NodeCount()) + 1, tarnex::InfiniteCost);
    for (int32_t k = 1; k <= L; ++k) {
        if (nw.FLength[static_cast<size_t>(k)] == 0) continue;
        const size_t to = static_cast<size_t>(nw.tonode[static_cast<size_t>(k)]);
        const size_t from = static_cast<size_t>(nw.Fromnode[static_cast<size_t>(k)]);
        if (done[2 * static_cast<size_t>(k)]) nodeCost[to] = std::min(nodeCost[to], dist[2 * static_cast<size_t>(k)]);
        if (done[2 * static_cast<size_t>(k) + 1]) nodeCost[from] = std::min(nodeCost[from], dist[2 * static_cast<size_t>(k) + 1]);
    }
    nodeCost[static_cast<size_t>(start)] = 0;
    if (linkCosts) {
        *linkCosts = dist;
        for (size_t i = 0; i < dist.size(); ++i)
            if (!done[i]) (*linkCosts)[i] = tarnex::InfiniteCost;
    }
    return nodeCost;
}

}  // namespace tarnex_test
