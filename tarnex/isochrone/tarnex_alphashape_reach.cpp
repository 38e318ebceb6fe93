#include "isochrone/tarnex_alphashape_reach.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <unordered_map>

#include "foundation/tarnex_angles.h"
#include "isochrone/tarnex_alphashape.h"
#include "network/tarnex_coordcostsitelist.h"
#include "network/tarnex_network.h"
#include "search/tarnex_calc.h"

namespace tarnex {

namespace {

// Radians per network unit of an angular unit, 0 for a planar one.
double RadiansPerUnit(TCoordinateUnit unit) {
    switch (unit) {
        case cuDeg: return DegToRad;
        case cuGrad: return GradToRad;
        case cuRad: return 1;
        default: return 0;
    }
}

// The links at a node, by number.
template <class F>
void ForEachLinkAt(const TNetwork& nw, int32_t node, F&& f) {
    const int32_t degree = nw.Degree_raw(node);
    for (int32_t k = 1; k <= degree; ++k) f(std::abs(nw.FNodearray[static_cast<size_t>(k)][static_cast<size_t>(node)]));
}

// Whether a car may leave node along link (the adjacency's sign).
bool Leaves(const TNetwork& nw, int32_t node, int32_t link) {
    const int32_t degree = nw.Degree_raw(node);
    for (int32_t k = 1; k <= degree; ++k) {
        const int32_t e = nw.FNodearray[static_cast<size_t>(k)][static_cast<size_t>(node)];
        if (std::abs(e) == link && e > 0) return true;
    }
    return false;
}

double Median(std::vector<double> v) {
    if (v.empty()) return 0;
    const auto mid = v.begin() + static_cast<std::ptrdiff_t>(v.size() / 2);
    std::nth_element(v.begin(), mid, v.end());
    return *mid;
}

}  // namespace

TAlphaShapeFrame AlphaShapeFrameOf(const TNetwork& nw, const TPolyGeneration& PG) {
    // The middle of the network, so that every run on it triangulates the
    // same points in the same metres; the sites' middle where the network
    // has no extent.
    TAlphaShapeFrame frame;
    const TFloatRect& r = nw.MBR();
    const TCoordCostSiteList& sites = PG.CoordCostSiteList;
    if (r.xmax >= r.xmin && r.ymax >= r.ymin && std::isfinite(r.xmin) && std::isfinite(r.ymax)) {
        frame.x0 = (r.xmin + r.xmax) / 2;
        frame.y0 = (r.ymin + r.ymax) / 2;
    } else if (sites.Count() > 0) {
        double ymin = sites[0].P.y, ymax = ymin;
        for (const TCoordCostSite& s : sites) {
            ymin = std::min(ymin, s.P.y);
            ymax = std::max(ymax, s.P.y);
        }
        frame.x0 = (sites.xmin() + sites.xmax()) / 2;
        frame.y0 = (ymin + ymax) / 2;
    }
    const double metresPerUnit = nw.DistFactor() * 1000;
    const double rad = RadiansPerUnit(nw.CoordinateUnit());
    if (rad > 0) {
        frame.sy = metresPerUnit * rad;
        frame.sx = frame.sy * std::max(std::cos(frame.y0 * rad), 1e-6);
    } else {
        frame.sx = frame.sy = metresPerUnit > 0 ? metresPerUnit : 1;
    }
    return frame;
}

double AlphaShapeNodeSpacing(TCalc& calc, int32_t node) {
    const TNetwork& nw = calc.Network();
    const std::vector<float>& chain = calc.RoadChainLengths();
    double d = 0;
    if (node >= 1 && node <= nw.NodeCount())
        ForEachLinkAt(nw, node, [&](int32_t l) {
            if (static_cast<size_t>(l) < chain.size()) d = std::max(d, chain[static_cast<size_t>(l)] * 1000.0);
        });
    return d;
}

namespace {

// Points in square cells, to ask whether a point lies near one of them:
// a cell wholly within the distance answers at once, one wholly beyond it
// is passed over, and only the cells the distance's circle cuts are read.
class TNearGrid {
public:
    explicit TNearGrid(double cell) : FCell(cell > 0 ? cell : 1) {}
    void Add(const TFloatPoint& m) { FCells[KeyOf(Cell(m.x), Cell(m.y))].push_back(m); }
    // Whether a point lies within r of m.
    bool Near(const TFloatPoint& m, double r) const {
        const int64_t rings = static_cast<int64_t>(std::ceil(r / FCell));
        const int64_t cx = Cell(m.x), cy = Cell(m.y);
        for (int64_t i = cx - rings; i <= cx + rings; ++i)
            for (int64_t j = cy - rings; j <= cy + rings; ++j) {
                // The nearest and farthest corners of the cell from m.
                const double x0 = static_cast<double>(i) * FCell, y0 = static_cast<double>(j) * FCell;
                const double nx = std::max({x0 - m.x, 0.0, m.x - (x0 + FCell)});
                const double ny = std::max({y0 - m.y, 0.0, m.y - (y0 + FCell)});
                if (std::hypot(nx, ny) > r) continue;
                const auto it = FCells.find(KeyOf(i, j));
                if (it == FCells.end()) continue;
                const double fx = std::max(std::fabs(m.x - x0), std::fabs(m.x - (x0 + FCell)));
                const double fy = std::max(std::fabs(m.y - y0), std::fabs(m.y - (y0 + FCell)));
                if (std::hypot(fx, fy) <= r) return true;
                for (const TFloatPoint& q : it->second)
                    if (std::hypot(q.x - m.x, q.y - m.y) <= r) return true;
            }
        return false;
    }

private:
    int64_t Cell(double v) const { return static_cast<int64_t>(std::floor(v / FCell)); }
    static uint64_t KeyOf(int64_t i, int64_t j) {
        return (static_cast<uint64_t>(i) << 32) ^ (static_cast<uint64_t>(j) & 0xFFFFFFFFu);
    }
    double FCell;
    std::unordered_map<uint64_t, std::vector<TFloatPoint>> FCells;
};

// Reached points with the road they lie on (a link, or a node for a
// junction's site), to ask whether a point not reached lies close to a
// reached point of a road that crosses its own without a junction there.
class TCrossGrid {
public:
    struct TTag {
        int32_t link = 0, node = 0;  // 0 when not known
    };
    TCrossGrid(const TNetwork& nw, double cell) : FNW(nw), FCell(cell > 0 ? cell : 1) {}
    void Add(const TFloatPoint& m, TTag t) { FCells[KeyOf(Cell(m.x), Cell(m.y))].push_back({m, t}); }
    bool Near(const TFloatPoint& m, double r, TTag t) const {
        const int64_t rings = static_cast<int64_t>(std::ceil(r / FCell));
        const int64_t cx = Cell(m.x), cy = Cell(m.y);
        for (int64_t i = cx - rings; i <= cx + rings; ++i)
            for (int64_t j = cy - rings; j <= cy + rings; ++j) {
                const auto it = FCells.find(KeyOf(i, j));
                if (it == FCells.end()) continue;
                for (const TEntry& e : it->second)
                    if (std::hypot(e.m.x - m.x, e.m.y - m.y) <= r && Crossing(e.t, t)) return true;
            }
        return false;
    }

private:
    struct TEntry {
        TFloatPoint m;
        TTag t;
    };
    bool Ends(int32_t link, int32_t node) const {
        return FNW.Fromnode[static_cast<size_t>(link)] == node || FNW.tonode[static_cast<size_t>(link)] == node;
    }
    // Two roads that cross without meeting: other links with no node in
    // common, or a junction that is no end of the link.
    bool Crossing(TTag a, TTag b) const {
        if (a.link && b.link)
            return a.link != b.link && !Ends(a.link, FNW.Fromnode[static_cast<size_t>(b.link)]) &&
                   !Ends(a.link, FNW.tonode[static_cast<size_t>(b.link)]);
        if (a.link && b.node) return !Ends(a.link, b.node);
        if (a.node && b.link) return !Ends(b.link, a.node);
        return false;
    }
    int64_t Cell(double v) const { return static_cast<int64_t>(std::floor(v / FCell)); }
    static uint64_t KeyOf(int64_t i, int64_t j) {
        return (static_cast<uint64_t>(i) << 32) ^ (static_cast<uint64_t>(j) & 0xFFFFFFFFu);
    }
    const TNetwork& FNW;
    double FCell;
    std::unordered_map<uint64_t, std::vector<TEntry>> FCells;
};

}  // namespace

double TAlphaShapeReach::TLink::CostAt(double f) const {
    double best = std::numeric_limits<double>::infinity();
    for (const TKnown& k : known) {
        if (f >= k.f && forward) best = std::min(best, k.cost + (f - k.f) * costFT);
        if (f <= k.f && backward) best = std::min(best, k.cost + (k.f - f) * costTF);
        if (f == k.f) best = std::min(best, k.cost);
    }
    return best;
}

void TAlphaShapeReach::Add(const TFloatPoint& p, const TFloatPoint& m, double cost, double spacing) {
    FPoints.push_back(p);
    FMetres.push_back(m);
    FCosts.push_back(cost);
    FSpacing.push_back(spacing);
}

TAlphaShapeReach::TAlphaShapeReach(TCalc& calc, const TPolyGeneration& PG, const TAlphaShapeFrame& frame,
                                   double MaxStep, double Near) {
    const TNetwork& nw = calc.Network();
    const std::vector<float>& chain = calc.RoadChainLengths();
    const auto roadOf = [&](int32_t link) {
        return link >= 1 && static_cast<size_t>(link) < chain.size() ? chain[static_cast<size_t>(link)] * 1000.0 : 0.0;
    };
    const TCoordCostSiteList& sites = PG.CoordCostSiteList;
    const size_t N = static_cast<size_t>(nw.NodeCount()) + 1;

    // The sites' costs on their links.
    std::vector<double> nodeCost(N, std::numeric_limits<double>::infinity());
    std::vector<char> nodeSite(N, 0);
    struct TEntry {
        int32_t link;
        TKnown k;
    };
    std::vector<TEntry> entries;
    for (const TCoordCostSite& s : sites) {
        if (s.Node >= 1 && s.Node <= nw.NodeCount()) {
            nodeSite[static_cast<size_t>(s.Node)] = 1;
            nodeCost[static_cast<size_t>(s.Node)] = std::min<double>(nodeCost[static_cast<size_t>(s.Node)], s.Cost);
        } else if (s.Location.link >= 1 && s.Location.link <= nw.LinkCount()) {
            entries.push_back({s.Location.link, {std::clamp(double(s.Location.percent), 0.0, 1.0), s.Cost}});
        }
    }
    std::sort(entries.begin(), entries.end(), [](const TEntry& a, const TEntry& b) { return a.link < b.link; });

    // Links are read once each, in link order: those of a node site and
    // those of a link site.
    std::vector<int32_t> links;
    for (const TEntry& e : entries)
        if (links.empty() || links.back() != e.link) links.push_back(e.link);
    for (int32_t n = 1; n <= nw.NodeCount(); ++n)
        if (nodeSite[static_cast<size_t>(n)]) ForEachLinkAt(nw, n, [&](int32_t l) { links.push_back(l); });
    std::sort(links.begin(), links.end());
    links.erase(std::unique(links.begin(), links.end()), links.end());

    TFloatPointArrayEx section;
    const auto load = [&](TLink& L) {
        nw.GetGISSection_raw(L.link, section);
        L.points.assign(section.Pnt.begin(), section.Pnt.begin() + section.Count);
        L.shape.clear();
        L.at.clear();
        for (const TFloatPoint& p : L.points) {
            const TFloatPoint m = frame.Metres(p);
            L.at.push_back(L.shape.empty() ? 0.0 : L.at.back() + std::hypot(m.x - L.shape.back().x, m.y - L.shape.back().y));
            L.shape.push_back(m);
        }
    };
    std::vector<TLink> reached, near;  // links with a known cost within MaxStep, and the others
    size_t e = 0;
    for (const int32_t l : links) {
        TLink L;
        L.link = l;
        const int32_t from = nw.Fromnode[static_cast<size_t>(l)], to = nw.tonode[static_cast<size_t>(l)];
        while (e < entries.size() && entries[e].link < l) ++e;
        for (; e < entries.size() && entries[e].link == l; ++e) L.known.push_back(entries[e].k);
        if (from < 1 || to < 1) continue;  // a placeholder has no road
        if (nodeSite[static_cast<size_t>(from)]) L.known.push_back({0.0, nodeCost[static_cast<size_t>(from)]});
        if (nodeSite[static_cast<size_t>(to)]) L.known.push_back({1.0, nodeCost[static_cast<size_t>(to)]});
        double first = std::numeric_limits<double>::infinity();
        for (const TKnown& k : L.known) first = std::min(first, k.cost);
        L.forward = calc.IgnoreOneway() || Leaves(nw, from, l);
        L.backward = calc.IgnoreOneway() || Leaves(nw, to, l);
        const float elapsed = first <= MaxStep ? static_cast<float>(first) : 0.0f;
        L.costFT = calc.LinkCostFT(l, elapsed);
        L.costTF = calc.LinkCostTF(l, elapsed);
        (first <= MaxStep ? reached : near).push_back(std::move(L));
    }

    // What is reached in time: the sites, and the shape points of the links
    // reached (their ends are node sites, or no site at all).
    // Cells of a quarter of the distance: most answer without a look inside.
    TNearGrid grid(Near / 4);
    // The reached points also in cells of a ribbon's width: a point not
    // reached that close to one of a road that crosses its own without a
    // junction is left out, so that where a reached road passes over or
    // under one not reached (a bridge, a tunnel) its ribbon stays whole.
    TCrossGrid close(nw, 2 * AlphaShapeRoadHalfWidth);
    const auto tagOf = [&](const TCoordCostSite& s) {
        TCrossGrid::TTag t;
        if (s.Node >= 1 && s.Node <= nw.NodeCount())
            t.node = s.Node;
        else if (s.Location.link >= 1 && s.Location.link <= nw.LinkCount())
            t.link = s.Location.link;
        return t;
    };
    std::vector<char> taken(static_cast<size_t>(sites.Count()), 0);
    for (int32_t i = 0; i < sites.Count(); ++i) {
        const TCoordCostSite& s = sites[i];
        double d = 0;
        if (s.Node >= 1 && s.Node <= nw.NodeCount())
            d = AlphaShapeNodeSpacing(calc, s.Node);
        else if (s.Location.link >= 1 && s.Location.link <= nw.LinkCount())
            d = roadOf(s.Location.link);
        if (!(s.Cost <= MaxStep)) continue;
        taken[static_cast<size_t>(i)] = 1;
        const TFloatPoint m = frame.Metres(s.P);
        Add(s.P, m, s.Cost, d);
        grid.Add(m);
        close.Add(m, tagOf(s));
    }
    // The points of a link's road: its shape points and points between them
    // at most RoadStep apart, each with two points RoadHalfWidth to its
    // sides, so that the triangles between them lay a ribbon along the road
    // (points on one line alone make no area). The ends are their nodes'
    // (the node's own site stands for the end itself). f(p, m, cost,
    // spacing) takes each; keep(m, cost) says whether a road point and its
    // sides are taken.
    const double step = AlphaShapeRoadStep, w = AlphaShapeRoadHalfWidth;
    const auto roadPoints = [&](TLink& L, const auto& keep, const auto& take) {
        const int32_t from = nw.Fromnode[static_cast<size_t>(L.link)], to = nw.tonode[static_cast<size_t>(L.link)];
        const size_t last = L.points.size() - 1;
        const double total = L.at.back();
        const double road = roadOf(L.link);
        for (size_t k = 0; k < last; ++k) {
            const TFloatPoint a = L.shape[k], b = L.shape[k + 1];
            const double len = L.at[k + 1] - L.at[k];
            if (!(len > 0)) continue;
            const double nx = -(b.y - a.y) / len, ny = (b.x - a.x) / len;
            const int pieces = std::max(1, static_cast<int>(std::ceil(len / step)));
            // The points of this segment, its far end only at the link's end.
            const int upto = k + 1 == last ? pieces : pieces - 1;
            for (int j = 0; j <= upto; ++j) {
                const double t = static_cast<double>(j) / pieces;
                const TFloatPoint m{a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t};
                const double cost = L.CostAt(total > 0 ? (L.at[k] + len * t) / total : 0);
                if (!keep(m, cost, L.link)) continue;
                const int32_t node = k == 0 && j == 0 ? from : k + 1 == last && j == pieces ? to : 0;
                const double spacing = node ? AlphaShapeNodeSpacing(calc, node) : road;
                if (!node || !nodeSite[static_cast<size_t>(node)]) {
                    const TFloatPoint p = j == 0 ? L.points[k] : j == pieces ? L.points[k + 1] : frame.Network(m);
                    take(p, m, cost, spacing, L.link);
                }
                for (const double side : {-w, w}) {
                    const TFloatPoint o{m.x + side * nx, m.y + side * ny};
                    take(frame.Network(o), o, cost, spacing, L.link);
                }
            }
        }
    };
    const auto addReached = [&](const TFloatPoint& p, const TFloatPoint& m, double cost, double spacing,
                                int32_t link) {
        Add(p, m, cost, spacing);
        grid.Add(m);
        close.Add(m, {link, 0});
    };
    const auto addPoint = [&](const TFloatPoint& p, const TFloatPoint& m, double cost, double spacing, int32_t) {
        Add(p, m, cost, spacing);
    };
    for (TLink& L : reached) {
        load(L);
        roadPoints(L, [&](const TFloatPoint&, double cost, int32_t) { return cost <= MaxStep; }, addReached);
    }
    // Then what lies near it: the other sites, the other road points of the
    // links reached, and those of the links not reached whose ends are near
    // enough for any of their points to be (a link lies within its length of
    // its ends).
    for (int32_t i = 0; i < sites.Count(); ++i) {
        if (taken[static_cast<size_t>(i)]) continue;
        const TCoordCostSite& s = sites[i];
        const TFloatPoint m = frame.Metres(s.P);
        if (!grid.Near(m, Near) || close.Near(m, 2 * w, tagOf(s))) continue;
        double d = 0;
        if (s.Node >= 1 && s.Node <= nw.NodeCount())
            d = AlphaShapeNodeSpacing(calc, s.Node);
        else if (s.Location.link >= 1 && s.Location.link <= nw.LinkCount())
            d = roadOf(s.Location.link);
        Add(s.P, m, s.Cost, d);
    }
    const auto nearOnly = [&](const TFloatPoint& m, double cost, int32_t link) {
        return !(cost <= MaxStep) && grid.Near(m, Near) && !close.Near(m, 2 * w, {link, 0});
    };
    for (TLink& L : reached) roadPoints(L, nearOnly, addPoint);
    for (TLink& L : near) {
        const int32_t from = nw.Fromnode[static_cast<size_t>(L.link)], to = nw.tonode[static_cast<size_t>(L.link)];
        const double reach = Near + nw.FLength[static_cast<size_t>(L.link)] * 1000.0 * 1.01 + 1;
        if (!grid.Near(frame.Metres(nw.Node2Coordinate_raw(from)), reach) &&
            !grid.Near(frame.Metres(nw.Node2Coordinate_raw(to)), reach))
            continue;
        load(L);
        roadPoints(L, nearOnly, addPoint);
    }

    // A site whose road is not known takes the median road.
    if (std::any_of(FSpacing.begin(), FSpacing.end(), [](double d) { return !(d > 0); })) {
        std::vector<double> all;
        all.reserve(chain.size());
        for (size_t l = 1; l < chain.size(); ++l)
            if (chain[l] > 0) all.push_back(chain[l] * 1000.0);
        const double median = Median(std::move(all));
        for (double& d : FSpacing)
            if (!(d > 0)) d = median;
    }
}

}  // namespace tarnex
