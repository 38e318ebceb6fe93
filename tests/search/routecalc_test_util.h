// Checks for the route calculator's tests: a route is travelled link by link
// as the network allows and costs what the calculator returned; and the
// reference for routes between locations: the start and end links are split
// at the locations into virtual nodes (costs p x c and (1 - p) x c) and a
// textbook Dijkstra runs on the result.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <queue>
#include <string>
#include <utility>
#include <vector>

#include "network/tarnex_network.h"
#include "search/search_test_util.h"
#include "search/tarnex_routecalc.h"

namespace tarnex_test {

// The cost of signed link l (whole) in the calculator's criterion.
inline float SignedLinkCost(const tarnex::TCalc& calc, int32_t l) {
    return l > 0 ? calc.LinkCostFT(l, 0) : calc.LinkCostTF(-l, 0);
}

inline bool MayTravel(const tarnex::TNetwork& nw, int32_t signedLink, bool ignoreOneway) {
    if (ignoreOneway) return true;
    const int code = nw.OneWayGet_raw(std::abs(signedLink));
    return signedLink > 0 ? (code == 0 || code == 1) : (code == 0 || code == 2);
}

inline bool Near(double a, double b) { return std::abs(a - b) <= 1e-5 * std::max(1.0, std::abs(b)); }

// "" when route is a valid route between nodes n1 and n2 whose cost is cost;
// turn, when given, prices the move from signed link a onto signed link b.
inline std::string CheckNodeRoute(const tarnex::TCalc& calc, const tarnex::TRoute& route, int32_t n1, int32_t n2,
                                  float cost, const std::function<float(int32_t, int32_t)>& turn = {}) {
    const tarnex::TNetwork& nw = calc.Network();
    if (route.nodes.size() != route.links.size() + 1) return "node count is not link count + 1";
    if (route.nodes.front() != n1 || route.nodes.back() != n2) return "does not run from n1 to n2";
    double sum = 0;
    for (size_t i = 0; i < route.links.size(); ++i) {
        const int32_t l = route.links[i], k = std::abs(l);
        const int32_t from = l > 0 ? nw.Fromnode[size_t(k)] : nw.tonode[size_t(k)];
        const int32_t to = l > 0 ? nw.tonode[size_t(k)] : nw.Fromnode[size_t(k)];
        if (from != route.nodes[i] || to != route.nodes[i + 1]) return "link " + std::to_string(l) + " does not join its nodes";
        if (!MayTravel(nw, l, calc.IgnoreOneway())) return "link " + std::to_string(l) + " travelled against its one-way";
        sum += SignedLinkCost(calc, l);
        if (turn && i > 0) sum += turn(route.links[i - 1], l);
    }
    if (!Near(sum, double(cost))) return "re-summed cost " + std::to_string(sum) + " is not " + std::to_string(cost);
    return "";
}

// The node a location stands on when it lies at an end of a link that is no
// loop and no side is asked for, else 0: a route starts or ends there as at
// the node.
inline int32_t LocationNode(const tarnex::TNetwork& nw, const tarnex::TLocation& loc, tarnex::TApproach a) {
    const int32_t f = nw.Fromnode[size_t(loc.link)], t = nw.tonode[size_t(loc.link)];
    if (a != tarnex::apIgnore || f == t) return 0;
    return loc.percent <= 0 ? f : loc.percent >= 1 ? t : 0;
}

// "" when route is a valid route from loc1 to loc2 whose cost is cost. An
// end on a node (LocationNode) may have its link's part of no length, into
// the node at the start and out of it at the end, which is not travelled.
inline std::string CheckLocationRoute(const tarnex::TCalc& calc, const tarnex::TRoute& route,
                                      const tarnex::TLocation& loc1, const tarnex::TLocation& loc2, float cost,
                                      tarnex::TApproach a1 = tarnex::apIgnore, tarnex::TApproach a2 = tarnex::apIgnore) {
    const tarnex::TNetwork& nw = calc.Network();
    if (route.percent1 != loc1.percent || route.percent2 != loc2.percent) return "percents differ";
    if (route.links.empty()) return "no links";
    if (std::abs(route.links.front()) != loc1.link || std::abs(route.links.back()) != loc2.link)
        return "does not start on loc1's link and end on loc2's";
    const int32_t node1 = LocationNode(nw, loc1, a1), node2 = LocationNode(nw, loc2, a2);
    const auto endOf = [&](int32_t l) { return l > 0 ? nw.tonode[size_t(l)] : nw.Fromnode[size_t(-l)]; };
    const auto startOf = [&](int32_t l) { return l > 0 ? nw.Fromnode[size_t(l)] : nw.tonode[size_t(-l)]; };
    for (size_t i = 0; i < route.links.size(); ++i) {
        const int32_t l = route.links[i];
        const bool zero = route.links.size() > 1 && ((i == 0 && node1 != 0 && endOf(l) == node1) ||
                                                     (i + 1 == route.links.size() && node2 != 0 && startOf(l) == node2));
        if (!zero && !MayTravel(nw, l, calc.IgnoreOneway()))
            return "link " + std::to_string(l) + " travelled against its one-way";
    }
    double sum = 0;
    if (route.links.size() == 1) {
        if (!route.nodes.empty()) return "a one-link route has nodes";
        const int32_t l = route.links[0];
        if ((l > 0) != (loc2.percent > loc1.percent)) return "one-link route signed wrongly";
        sum = std::abs(loc2.percent - loc1.percent) * SignedLinkCost(calc, l);
    } else {
        if (route.nodes.size() + 1 != route.links.size()) return "node count is not link count - 1";
        for (size_t i = 0; i + 1 < route.links.size(); ++i) {
            const int32_t a = route.links[i], b = route.links[i + 1];
            const int32_t exitA = a > 0 ? nw.tonode[size_t(a)] : nw.Fromnode[size_t(-a)];
            const int32_t entryB = b > 0 ? nw.Fromnode[size_t(b)] : nw.tonode[size_t(-b)];
            if (exitA != route.nodes[i] || entryB != route.nodes[i]) return "links do not meet at node " + std::to_string(i);
        }
        const int32_t first = route.links.front(), last = route.links.back();
        sum += (first > 0 ? 1 - loc1.percent : loc1.percent) * SignedLinkCost(calc, first);
        for (size_t i = 1; i + 1 < route.links.size(); ++i) sum += SignedLinkCost(calc, route.links[i]);
        sum += (last > 0 ? loc2.percent : 1 - loc2.percent) * SignedLinkCost(calc, last);
    }
    if (std::abs(sum - cost) > 1e-4 * std::max(1.0, double(cost)))
        return "re-summed cost " + std::to_string(sum) + " is not " + std::to_string(cost);
    return "";
}

// Textbook Dijkstra over the network's nodes and two virtual nodes: the
// start location (edges to T1 and F1 for the allowed ways of leaving it) and
// the end location (edges from F2 and T2 for the allowed arrivals), plus the
// straight run along the link when both lie on the same one. One-way codes
// (unless ignored) and approach sides decide which edges exist. -1 when the
// end cannot be reached.
inline double ReferenceLocationCost(const tarnex::TCalc& calc, const tarnex::TLocation& loc1,
                                    const tarnex::TLocation& loc2, tarnex::TApproach a1, tarnex::TApproach a2) {
    const tarnex::TNetwork& nw = calc.Network();
    const int32_t N = nw.NodeCount(), O = N + 1, D = N + 2;
    std::vector<std::vector<std::pair<int32_t, double>>> adj(static_cast<size_t>(N) + 3);
    const bool ign = calc.IgnoreOneway();
    for (int32_t k = 1; k <= nw.LinkCount(); ++k) {
        if (nw.FLength[size_t(k)] == 0) continue;
        const int32_t f = nw.Fromnode[size_t(k)], t = nw.tonode[size_t(k)];
        if (MayTravel(nw, k, ign)) adj[size_t(f)].push_back({t, calc.LinkCostFT(k, 0)});
        if (MayTravel(nw, -k, ign)) adj[size_t(t)].push_back({f, calc.LinkCostTF(k, 0)});
    }
    const int32_t L1 = loc1.link, L2 = loc2.link;
    const double p1 = loc1.percent, p2 = loc2.percent;
    // An end on a node is that node: joined to it at no cost, whatever its
    // link allows.
    const int32_t node1 = LocationNode(nw, loc1, a1), node2 = LocationNode(nw, loc2, a2);
    if (node1 != 0) adj[size_t(O)].push_back({node1, 0.0});
    if (node2 != 0) adj[size_t(node2)].push_back({D, 0.0});
    const bool leaveF = node1 == 0 && MayTravel(nw, L1, ign) && a1 != tarnex::apReverse;
    const bool leaveB = node1 == 0 && MayTravel(nw, -L1, ign) && a1 != tarnex::apForward;
    const bool arriveF = node2 == 0 && MayTravel(nw, L2, ign) && a2 != tarnex::apReverse;
    const bool arriveB = node2 == 0 && MayTravel(nw, -L2, ign) && a2 != tarnex::apForward;
    if (leaveF) adj[size_t(O)].push_back({nw.tonode[size_t(L1)], (1 - p1) * calc.LinkCostFT(L1, 0)});
    if (leaveB) adj[size_t(O)].push_back({nw.Fromnode[size_t(L1)], p1 * calc.LinkCostTF(L1, 0)});
    if (arriveF) adj[size_t(nw.Fromnode[size_t(L2)])].push_back({D, p2 * calc.LinkCostFT(L2, 0)});
    if (arriveB) adj[size_t(nw.tonode[size_t(L2)])].push_back({D, (1 - p2) * calc.LinkCostTF(L2, 0)});
    if (L1 == L2 && p2 >= p1 && leaveF && arriveF) adj[size_t(O)].push_back({D, (p2 - p1) * calc.LinkCostFT(L1, 0)});
    if (L1 == L2 && p1 >= p2 && leaveB && arriveB) adj[size_t(O)].push_back({D, (p1 - p2) * calc.LinkCostTF(L1, 0)});
    std::vector<double> dist(adj.size(), 1e300);
    using Q = std::pair<double, int32_t>;
    std::priority_queue<Q, std::vector<Q>, std::greater<Q>> pq;
    dist[size_t(O)] = 0;
    pq.push({0, O});
    while (!pq.empty()) {
        const auto [d, u] = pq.top();
        pq.pop();
        if (d > dist[size_t(u)]) continue;
        if (u == D) return d;
        for (const auto& [v, c] : adj[size_t(u)])
            if (d + c < dist[size_t(v)]) {
                dist[size_t(v)] = d + c;
                pq.push({d + c, v});
            }
    }
    return -1;
}

}  // namespace tarnex_test
