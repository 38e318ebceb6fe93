// TCalc: trees and centres picked out of the whole network: the spanning
// tree grown from the cheapest link, a greedy Steiner tree, the shortest-path
// tree to a list of nodes as a layer, the centre node of weighted nodes and
// the middle of an approximate diameter.
#include <algorithm>
#include <functional>
#include <queue>
#include <string>
#include <vector>

#include "foundation/tarnex_exceptions.h"
#include "network/tarnex_network.h"
#include "network/tarnex_network_exportframe.h"
#include "search/tarnex_calc.h"
#include "search/tarnex_mstlist.h"
#include "search/tarnex_spatialsearch_walk.h"

namespace tarnex {

// The tree takes, again and again, the first link of the cost-sorted list
// that has exactly one end in the tree; a link with both ends in the tree
// would close a cycle and is dropped. Rescanning the list after every link
// costs O(n^2); a heap of list positions of the links touching the tree
// gives the same first link at O(log n): every link with an end in the tree
// is in the heap, and the smallest position wins.
//
// Placeholder links (length 0, no nodes) have no place in a tree and are
// left out of the list, so that their cost of 0 cannot make one the start.
void TCalc::MST(TBitArray& links) {
    FNW->CheckOpen();
    const TNetwork& nw = *FNW;
    const int32_t L = nw.LinkCount();
    TMSTList list;
    for (int32_t k = 1; k <= L; ++k) {
        const auto lk = static_cast<size_t>(k);
        if (nw.FLength[lk] == 0) continue;
        list.Add({k, nw.Fromnode[lk], nw.tonode[lk], LinkCostFT(k, 0)});
    }
    list.Sort();
    links.SetSize(static_cast<int64_t>(L) + 1);
    links.SetAllFalse();
    if (list.Count() == 0) return;

    std::vector<int32_t> position(static_cast<size_t>(L) + 1, -1);
    for (int32_t i = 0; i < list.Count(); ++i) position[static_cast<size_t>(list[i].link)] = i;
    std::vector<uint8_t> inTree(static_cast<size_t>(nw.NodeCount()) + 1, 0);
    std::priority_queue<int32_t, std::vector<int32_t>, std::greater<>> heap;
    const auto join = [&](int32_t node) {
        if (inTree[static_cast<size_t>(node)]) return;
        inTree[static_cast<size_t>(node)] = 1;
        const int32_t d = nw.Degree_raw(node);
        for (int32_t i = 1; i <= d; ++i) {
            const int32_t p = position[static_cast<size_t>(nw.Node2Link(node, i))];
            if (p >= 0) heap.push(p);
        }
    };
    const auto take = [&](const TMST& m) {
        links.SetBit(m.link, true);
        join(m.node1);
        join(m.node2);
    };
    take(list[0]);
    while (!heap.empty()) {
        const TMST& m = list[heap.top()];
        heap.pop();
        if (links.GetBit(m.link)) continue;
        if (inTree[static_cast<size_t>(m.node1)] && inTree[static_cast<size_t>(m.node2)]) continue;
        take(m);
    }
}

void TCalc::SteinerTree(const TIntegerList& nodes, TBitArray& links) {
    PrepareSearch(true);
    const bool oneway = FIgnoreOneWay;
    TScopeExit restore{[&] {
        FIgnoreOneWay = oneway;
        ProgressExecuteZero();
    }};
    FIgnoreOneWay = true;
    SetProgressMaxValue(nodes.Count() - 1);
    SetProgressStart(0);
    SetProgressStop(100);

    TIntegerList T;
    T.SetAllowDuplicates(false);
    TIntegerList R;
    for (int32_t i = 0; i < nodes.Count(); ++i) R.Add(nodes[i]);
    links.SetSize(static_cast<int64_t>(FNW->LinkCount()) + 1);
    links.SetAllFalse();

    for (int32_t pass = 0; pass < nodes.Count() - 1; ++pass) {
        float best = InfiniteCost;
        int32_t bestK = -1, bestIndex = -1;
        TRoute route;
        for (int32_t k = 0; k < R.Count(); ++k) {
            const TIntegerList& target = pass == 0 ? R : T;
            const int32_t i = Nearest(R[k], target);
            if (i < 0) throw Exception("Element " + std::to_string(k) + " is not connected");
            const float c = NodeCost(target[i]);
            if (c < best) {
                best = c;
                bestK = k;
                bestIndex = i;
                route = RouteFind(target[i]);
            }
        }
        if (bestK < 0) break;  // every candidate cost InfiniteCost: nothing to join
        if (pass == 0) {
            T.Add(R[bestK]);
            T.Add(R[bestIndex]);
            R.Delete(std::max(bestK, bestIndex));
            R.Delete(std::min(bestK, bestIndex));
        } else {
            T.Add(R[bestK]);
            T.Add(route.nodes.back());
            R.Delete(bestK);
        }
        for (size_t n = 1; n + 1 < route.nodes.size(); ++n)
            if (FNW->Degree_raw(route.nodes[n]) > 2) T.Add(route.nodes[n]);
        for (const int32_t l : route.links) links.SetBit(std::abs(l), true);
        ProgressExecute(pass);
    }
}

void TCalc::Tree(const std::string& filename, TGISFormat GF, int32_t node, const TIntegerList& NL) {
    IsoCostList(node, NL);
    const int32_t L = FNW->LinkCount();
    TBitArray marked(static_cast<int64_t>(L) + 1);
    for (int32_t i = 0; i < NL.Count(); ++i) marked.SetFromTRoute(BuildRoute(NL[i]));

    TExportFrame frame(*FNW, filename, GF);
    TGISWriter& w = frame.W();
    w.StartHeader(1, otPline);
    w.AddField("LinkID", gfInteger, 0, 0);
    TFloatPointArrayEx polyline;
    for (int32_t k = 1; k <= L; ++k) {
        if (!marked.GetBit(k)) continue;
        w.AddObject(1, false, std::to_string(k));
        FNW->GetGISSection_raw(k, polyline);
        w.AddSection(0, polyline);
    }
    frame.Finish();
}

// Only a node that every weighted node reaches can be the centre: a sum
// that leaves out unreached weighted nodes would favour the badly connected
// nodes. A weighted node reaches itself at cost 0, so with one weighted node
// that node is the centre.
int32_t TCalc::CenterNode(const TCostArray& nodeweights) {
    PrepareSearch(true);
    const int32_t N = FNW->NodeCount();
    if (nodeweights.size() != static_cast<size_t>(N) + 1)
        throw Exception("Length of nodeweights must match TNetwork.NodeCount+1");
    std::vector<double> sum(static_cast<size_t>(N) + 1, 0);
    std::vector<int32_t> reachedBy(static_cast<size_t>(N) + 1, 0);
    int32_t weighted = 0;
    for (int32_t i = 1; i <= N; ++i) {
        const float w = nodeweights[static_cast<size_t>(i)];
        if (!(w > 0)) continue;
        ++weighted;
        SearchFromNode(i, 0, smAll, nullptr, 0);
        for (int32_t j = 1; j <= N; ++j) {
            const float c = NodeCost(j);
            if (c < 1e35f) {
                sum[static_cast<size_t>(j)] += static_cast<double>(w) * c;
                ++reachedBy[static_cast<size_t>(j)];
            }
        }
    }
    int32_t centre = 0;
    for (int32_t j = 1; j <= N; ++j) {
        if (weighted == 0 || reachedBy[static_cast<size_t>(j)] != weighted) continue;
        if (centre == 0 || sum[static_cast<size_t>(j)] < sum[static_cast<size_t>(centre)]) centre = j;
    }
    return centre;
}

namespace {
// The farthest node the last search settled (the first on equal costs), 0
// when it settled none but the start.
int32_t Farthest(const TCalc& calc, int32_t N, float& cost) {
    int32_t node = 0;
    cost = 0;
    for (int32_t j = 1; j <= N; ++j) {
        const float c = calc.NodeCost(j);
        if (c < InfiniteCost && c > cost) {
            cost = c;
            node = j;
        }
    }
    return node;
}
}  // namespace

// The walk along the route prices each link the way the search did (its
// direction, the time reached so far), so that the running total meets the
// route's cost a and the middle falls where the search put it, for every
// criterion and time-slot setting.
TLocation TCalc::CenterLocation1() {
    PrepareSearch(true);
    TLocation result{0, 0};
    const int32_t N = FNW->NodeCount();
    if (N == 0) return result;
    float a = 0;
    SearchFromNode(1, 0, smAll, nullptr, 0);
    const int32_t b = Farthest(*this, N, a);
    if (b == 0) return result;
    SearchFromNode(b, 0, smAll, nullptr, 0);
    const int32_t b2 = Farthest(*this, N, a);
    if (b2 == 0) return result;
    const TRoute route = RouteFind(b2);
    const double half = a / 2.0;
    double total = 0;
    for (const int32_t l : route.links) {
        const int32_t k = std::abs(l);
        const double c = l > 0 ? LinkCostFT(k, static_cast<float>(total)) : LinkCostTF(k, static_cast<float>(total));
        const double after = total + c;
        if (after > half) {
            const double h = c > 0 ? (half - total) / c : 0;
            result.link = k;
            result.percent = l > 0 ? h : 1 - h;
            return result;
        }
        total = after;
    }
    return result;
}

}  // namespace tarnex
