// A generated grid network for the isochrone tests and benchmarks, and the
// multi-source reference search they are checked against.
//
// The grid has Rows x Cols nodes, SpacingKm apart, each joined to its east
// and north neighbour. Links of a row (east-west) take their length and speed
// from the row's stripe, links of a column (north-south) from the column's
// stripe; a seeded share of the links is one-way (half with the digitised
// direction only, half against it); a rectangular lake removes its nodes and
// every link that touches them. Coordinates are planar metres or degrees,
// north or south of the equator. The folder is written with
// tests/support/network_folder.h, so it has every file TNetwork::Open reads.
//
//   tarnex_test::TGridOptions o;
//   o.Rows = o.Cols = 20;                     // 1 km links at 60 km/h
//   tarnex_test::TGridNetwork grid = tarnex_test::MakeGridNetwork(o);
//   auto folder = tarnex_test::WriteNetworkFolder(dir, grid.Net);
//   grid.Number(folder);                      // node numbers of the folder
//   nw.SetDirectory(folder.Directory); nw.Open(true, false, true, 0);
//   grid.ApplyTimes(nw, 0);                   // minutes into time set 0
//   auto ref = tarnex_test::ReferenceMultiSource(
//       tarnex_test::MakeRefGraph(folder, grid.Time), starts, offsets, maxcost);
//
// The reference is a textbook Dijkstra in single precision (a label is the
// predecessor's label plus the link cost, summed as float, the order the
// calculator sums in), run once per start on the graph as written, not as
// the library reads it; the starts are merged in list order: a node takes
// float(cost + offset) when that single value is strictly lower than the one
// it holds, so it ends with the per-node minimum and, on ties, the lowest
// start position.
#pragma once

#include <cmath>
#include <cstdint>
#include <functional>
#include <queue>
#include <random>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "foundation/tarnex_angles.h"
#include "foundation/tarnex_types.h"
#include "network/tarnex_network.h"
#include "search/tarnex_calc.h"
#include "support/network_folder.h"

namespace tarnex_test {

struct TGridOptions {
    int32_t Rows = 10;  // nodes from south to north
    int32_t Cols = 10;  // nodes from west to east
    double SpacingKm = 1.0;
    // Per stripe of StripeWidth rows (columns): the length in km of the
    // east-west links of a row, and of the north-south links of a column
    // (entry stripe % size; empty: SpacingKm), and their speeds in km/h.
    std::vector<double> RowLengthKm, ColLengthKm;
    std::vector<double> RowSpeedKmh{60}, ColSpeedKmh{60};
    int32_t StripeWidth = 1;
    double OneWayShare = 0;  // of the links, drawn with Seed
    uint32_t Seed = 1;
    // The lake: rows LakeRow0..LakeRow1 and columns LakeCol0..LakeCol1
    // (inclusive) have no nodes; none while LakeRow1 < LakeRow0.
    int32_t LakeRow0 = 0, LakeRow1 = -1, LakeCol0 = 0, LakeCol1 = -1;
    // Degrees (EPSG 4326) around (OriginLon, +-OriginLat), else metres.
    bool Degrees = false;
    bool South = false;
    double OriginLon = 7.0, OriginLat = 45.0;
};

struct TGridNetwork {
    TGridOptions Options;
    TTestNetwork Net;  // link i + 1 is Net.Links[i]
    // Per link 1..LinkCount (entry 0 unused): grid position of the from-node,
    // whether it runs east (else north), length in km and time in minutes.
    std::vector<int32_t> Row, Col;
    std::vector<bool> East;
    std::vector<float> Length, Time;
    // Node number of grid position r * Cols + c after Number(); 0 in the lake.
    std::vector<int32_t> Nodes;

    bool InLake(int32_t r, int32_t c) const {
        const TGridOptions& o = Options;
        return r >= o.LakeRow0 && r <= o.LakeRow1 && c >= o.LakeCol0 && c <= o.LakeCol1;
    }
    tarnex::TFloatPoint Point(int32_t r, int32_t c) const {
        const TGridOptions& o = Options;
        if (!o.Degrees) return {c * o.SpacingKm * 1000.0, r * o.SpacingKm * 1000.0};
        const double lat0 = o.South ? -o.OriginLat : o.OriginLat;
        const double dlat = o.SpacingKm / tarnex::EarthRadiusKm * tarnex::RadToDeg;
        const double dlon = dlat / std::cos(lat0 * tarnex::DegToRad);
        return {o.OriginLon + c * dlon, lat0 + r * dlat};
    }
    int32_t NodeAt(int32_t r, int32_t c) const { return Nodes[static_cast<size_t>(r * Options.Cols + c)]; }

    // Reads the node numbers the folder writer gave the grid positions.
    void Number(const TTestNetworkFolder& folder) {
        std::unordered_map<double, std::unordered_map<double, int32_t>> at;
        for (int32_t n = 1; n <= folder.Graph.NodeCount; ++n)
            at[folder.Graph.FX[static_cast<size_t>(n)]][folder.Graph.FY[static_cast<size_t>(n)]] = n;
        Nodes.assign(static_cast<size_t>(Options.Rows) * Options.Cols, 0);
        for (int32_t r = 0; r < Options.Rows; ++r)
            for (int32_t c = 0; c < Options.Cols; ++c) {
                const tarnex::TFloatPoint p = Point(r, c);
                const auto x = at.find(p.x);
                if (x == at.end()) continue;
                const auto y = x->second.find(p.y);
                if (y != x->second.end()) Nodes[static_cast<size_t>(r * Options.Cols + c)] = y->second;
            }
    }

    // Creates time set index (and those below it) and stores every link's time.
    void ApplyTimes(tarnex::TNetwork& nw, int32_t index) const {
        nw.CreateArrayTime(index + 1);
        for (int32_t k = 1; k < static_cast<int32_t>(Time.size()); ++k) nw.SetTime_raw(index, k, Time[static_cast<size_t>(k)]);
    }
};

inline TGridNetwork MakeGridNetwork(const TGridOptions& o) {
    TGridNetwork g;
    g.Options = o;
    g.Net.Unit = o.Degrees ? tarnex::cuDeg : tarnex::cuM;
    if (o.Degrees) {
        g.Net.Epsg = 4326;
        g.Net.CoordSys = "CoordSys Earth Projection 1, 104";
    }
    g.Row.push_back(0);
    g.Col.push_back(0);
    g.East.push_back(false);
    g.Length.push_back(0);
    g.Time.push_back(0);
    std::mt19937 rng(o.Seed);
    std::uniform_real_distribution<double> u01(0, 1);
    const auto stripe = [&](const std::vector<double>& v, int32_t i, double dflt) {
        return v.empty() ? dflt : v[static_cast<size_t>(i / o.StripeWidth) % v.size()];
    };
    const auto add = [&](int32_t r, int32_t c, bool east) {
        const int32_t r2 = east ? r : r + 1, c2 = east ? c + 1 : c;
        if (r2 >= o.Rows || c2 >= o.Cols || g.InLake(r, c) || g.InLake(r2, c2)) return;
        const double len = east ? stripe(o.RowLengthKm, r, o.SpacingKm) : stripe(o.ColLengthKm, c, o.SpacingKm);
        const double kmh = east ? stripe(o.RowSpeedKmh, r, 60) : stripe(o.ColSpeedKmh, c, 60);
        TTestLink l;
        l.Shape = {g.Point(r, c), g.Point(r2, c2)};
        l.Length = static_cast<float>(len);
        // Drawn for every link, so that the share does not change the rest.
        const double u = u01(rng);
        if (u < o.OneWayShare / 2)
            l.Attribute = 512;
        else if (u < o.OneWayShare)
            l.Attribute = 1024;
        g.Net.Links.push_back(l);
        g.Row.push_back(r);
        g.Col.push_back(c);
        g.East.push_back(east);
        g.Length.push_back(l.Length);
        g.Time.push_back(static_cast<float>(double(l.Length) / kmh * 60.0));
    };
    for (int32_t r = 0; r < o.Rows; ++r)
        for (int32_t c = 0; c < o.Cols; ++c) {
            add(r, c, true);
            add(r, c, false);
        }
    return g;
}

// ---- the reference -------------------------------------------------------------

// A graph as written: per link (1-based) its end nodes and the cost of each
// direction, negative for a direction its one-way code closes.
struct TRefGraph {
    int32_t NodeCount = 0;
    std::vector<int32_t> From, To;
    std::vector<float> CostFT, CostTF;
    // Per node the directions that leave it: far node and cost (BuildOut).
    std::vector<std::vector<std::pair<int32_t, float>>> Out;

    void BuildOut() {
        Out.assign(static_cast<size_t>(NodeCount) + 1, {});
        for (size_t k = 1; k < From.size(); ++k) {
            if (CostFT[k] >= 0) Out[static_cast<size_t>(From[k])].push_back({To[k], CostFT[k]});
            if (CostTF[k] >= 0) Out[static_cast<size_t>(To[k])].push_back({From[k], CostTF[k]});
        }
    }
};

// From a written folder (its one-way bits) and a cost per link; links of
// length 0 have no nodes and are left out.
inline TRefGraph MakeRefGraph(const TTestNetworkFolder& folder, const std::vector<float>& linkCost) {
    TRefGraph r;
    const tarnex::TNetworkGraph& g = folder.Graph;
    r.NodeCount = g.NodeCount;
    r.From.assign(static_cast<size_t>(g.LinkCount) + 1, 0);
    r.To = r.From;
    r.CostFT.assign(static_cast<size_t>(g.LinkCount) + 1, -1);
    r.CostTF = r.CostFT;
    for (int32_t k = 1; k <= g.LinkCount; ++k) {
        const size_t i = static_cast<size_t>(k);
        if (g.FLength[i] == 0) continue;
        r.From[i] = g.Fromnode[i];
        r.To[i] = g.tonode[i];
        const int code = (folder.Attributes[i] >> 9) & 3;
        if (code == 0 || code == 1) r.CostFT[i] = linkCost[i];
        if (code == 0 || code == 2) r.CostTF[i] = linkCost[i];
    }
    r.BuildOut();
    return r;
}

// Single-precision Dijkstra from start: the cost of every node (1e38 when
// not reached); with maxcost > 0 a node is settled only up to that cost
// (a cost equal to it is settled).
inline std::vector<float> ReferenceDijkstra(const TRefGraph& g, int32_t start, float maxcost = 0) {
    std::vector<float> dist(static_cast<size_t>(g.NodeCount) + 1, tarnex::InfiniteCost);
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
        for (const auto& [v, w] : g.Out[static_cast<size_t>(u)]) {
            const float nd = d + w;
            if (!done[static_cast<size_t>(v)] && nd < dist[static_cast<size_t>(v)]) {
                dist[static_cast<size_t>(v)] = nd;
                pq.push({nd, v});
            }
        }
    }
    for (size_t n = 0; n < dist.size(); ++n)
        if (!done[n]) dist[n] = tarnex::InfiniteCost;
    return dist;
}

struct TMultiSourceResult {
    std::vector<float> BestCost;         // 1..NodeCount; entry 0 is 0
    std::vector<uint16_t> BestFacility;  // 65535: none; entry 0 is 0
};

// Merges one start's costs into best (the rule in the header comment).
inline void MergeReference(TMultiSourceResult& best, const std::vector<float>& cost, int32_t index, float offset) {
    for (size_t n = 1; n < cost.size(); ++n) {
        if (cost[n] >= tarnex::InfiniteCost) continue;
        const float c = static_cast<float>(double(cost[n]) + double(offset));
        if (c < best.BestCost[n]) {
            best.BestCost[n] = c;
            best.BestFacility[n] = static_cast<uint16_t>(index);
        }
    }
}

// One search per start (node numbers), merged; offsets empty means all 0.
inline TMultiSourceResult ReferenceMultiSource(const TRefGraph& g, const std::vector<int32_t>& starts,
                                               const std::vector<float>& offsets, float maxcost = 0) {
    TMultiSourceResult r;
    r.BestCost.assign(static_cast<size_t>(g.NodeCount) + 1, tarnex::InfiniteCost);
    r.BestFacility.assign(r.BestCost.size(), 65535);
    r.BestCost[0] = 0;
    r.BestFacility[0] = 0;
    for (size_t i = 0; i < starts.size(); ++i)
        MergeReference(r, ReferenceDijkstra(g, starts[i], maxcost), static_cast<int32_t>(i),
                       offsets.empty() ? 0.0f : offsets[i]);
    return r;
}

}  // namespace tarnex_test
