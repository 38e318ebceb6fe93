#include "isochrone/tarnex_alphashape_reach.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <unordered_map>

#include "foundation/tarnex_angles.h"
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
    TAlphaShapeFrame frame;
    const TCoordCostSiteList& sites = PG.CoordCostSiteList;
    if (sites.Count() > 0) {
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
                                   double MaxStep, double Near)
    : FFrame(frame) {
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
            entries.push_back({s.Location.link, {std::clamp(s.Location.percent, 0.0, 1.0), s.Cost}});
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
        L.index.assign(L.points.size(), -1);
        for (const TFloatPoint& p : L.points) {
            const TFloatPoint m = frame.Metres(p);
            L.at.push_back(L.shape.empty() ? 0.0 : L.at.back() + std::hypot(m.x - L.shape.back().x, m.y - L.shape.back().y));
            L.shape.push_back(m);
        }
    };
    std::vector<TLink> near;  // links whose known costs are all above MaxStep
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
        (first <= MaxStep ? FReached : near).push_back(std::move(L));
    }

    // What is reached in time: the sites, and the shape points of the links
    // reached (their ends are node sites, or no site at all).
    std::vector<int32_t> nodePoint(N, -1);
    std::vector<TEntry> linkPoints;  // the link sites taken: cost holds the point's index
    const auto noteNode = [&](const TCoordCostSite& s) {
        const int32_t at = static_cast<int32_t>(FPoints.size()) - 1;
        if (s.Node >= 1 && s.Node <= nw.NodeCount()) {
            if (nodePoint[static_cast<size_t>(s.Node)] < 0) nodePoint[static_cast<size_t>(s.Node)] = at;
        } else if (s.Location.link >= 1 && s.Location.link <= nw.LinkCount()) {
            linkPoints.push_back({s.Location.link, {std::clamp(s.Location.percent, 0.0, 1.0), double(at)}});
        }
    };
    // Cells of a quarter of the distance: most answer without a look inside.
    TNearGrid grid(Near / 4);
    std::vector<char> taken(static_cast<size_t>(sites.Count()), 0);
    std::vector<double> roads;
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
        noteNode(s);
        grid.Add(m);
    }
    // The shape points of a link, those within reach of the grid's points
    // when near is set (all of them otherwise), with their costs.
    const auto addShape = [&](TLink& L, bool onlyNear) {
        const int32_t from = nw.Fromnode[static_cast<size_t>(L.link)], to = nw.tonode[static_cast<size_t>(L.link)];
        const size_t last = L.points.size() - 1;
        const double total = L.at.back();
        for (size_t k = 0; k <= last; ++k) {
            const int32_t node = k == 0 ? from : k == last ? to : 0;
            if (node && nodeSite[static_cast<size_t>(node)]) continue;  // the node's own site
            const double cost = L.CostAt(total > 0 ? L.at[k] / total : 0);
            if (onlyNear ? !grid.Near(L.shape[k], Near) : !(cost <= MaxStep)) continue;
            Add(L.points[k], L.shape[k], cost, node ? AlphaShapeNodeSpacing(calc, node) : roadOf(L.link));
            L.index[k] = static_cast<int32_t>(FPoints.size()) - 1;
            if (!onlyNear) grid.Add(L.shape[k]);
        }
    };
    for (TLink& L : FReached) {
        load(L);
        addShape(L, false);
    }
    // Then what lies near it: the other sites, the other shape points of the
    // links reached, and those of the links not reached whose ends are near
    // enough for any of their points to be (a link lies within its length of
    // its ends).
    for (int32_t i = 0; i < sites.Count(); ++i) {
        if (taken[static_cast<size_t>(i)]) continue;
        const TCoordCostSite& s = sites[i];
        const TFloatPoint m = frame.Metres(s.P);
        if (!grid.Near(m, Near)) continue;
        double d = 0;
        if (s.Node >= 1 && s.Node <= nw.NodeCount())
            d = AlphaShapeNodeSpacing(calc, s.Node);
        else if (s.Location.link >= 1 && s.Location.link <= nw.LinkCount())
            d = roadOf(s.Location.link);
        Add(s.P, m, s.Cost, d);
        noteNode(s);
    }
    for (TLink& L : FReached) {
        // Only the points not yet taken: those above MaxStep.
        const int32_t from = nw.Fromnode[static_cast<size_t>(L.link)], to = nw.tonode[static_cast<size_t>(L.link)];
        const size_t last = L.points.size() - 1;
        const double total = L.at.back();
        for (size_t k = 0; k <= last; ++k) {
            const int32_t node = k == 0 ? from : k == last ? to : 0;
            if (node && nodeSite[static_cast<size_t>(node)]) continue;
            const double cost = L.CostAt(total > 0 ? L.at[k] / total : 0);
            if (cost <= MaxStep || !grid.Near(L.shape[k], Near)) continue;
            Add(L.points[k], L.shape[k], cost, node ? AlphaShapeNodeSpacing(calc, node) : roadOf(L.link));
            L.index[k] = static_cast<int32_t>(FPoints.size()) - 1;
        }
    }
    for (TLink& L : near) {
        const int32_t from = nw.Fromnode[static_cast<size_t>(L.link)], to = nw.tonode[static_cast<size_t>(L.link)];
        const double reach = Near + nw.FLength[static_cast<size_t>(L.link)] * 1000.0 * 1.01 + 1;
        if (!grid.Near(frame.Metres(nw.Node2Coordinate_raw(from)), reach) &&
            !grid.Near(frame.Metres(nw.Node2Coordinate_raw(to)), reach))
            continue;
        load(L);
        addShape(L, true);
    }

    // The points along each reached link, and the pieces between them.
    std::sort(linkPoints.begin(), linkPoints.end(), [](const TEntry& a, const TEntry& b) { return a.link < b.link; });
    size_t lp = 0;
    for (TLink& L : FReached) {
        const int32_t ends[2] = {nw.Fromnode[static_cast<size_t>(L.link)], nw.tonode[static_cast<size_t>(L.link)]};
        for (int e = 0; e < 2; ++e) {
            const size_t k = e == 0 ? 0 : L.index.size() - 1;
            if (L.index[k] < 0 && nodeSite[static_cast<size_t>(ends[e])]) L.index[k] = nodePoint[static_cast<size_t>(ends[e])];
        }
        const double total = L.at.back();
        for (size_t k = 0; k < L.points.size(); ++k)
            L.along.push_back({total > 0 ? L.at[k] / total : (k == 0 ? 0.0 : 1.0), L.points[k], L.shape[k], L.index[k]});
        while (lp < linkPoints.size() && linkPoints[lp].link < L.link) ++lp;
        for (; lp < linkPoints.size() && linkPoints[lp].link == L.link; ++lp) {
            const int32_t at = static_cast<int32_t>(linkPoints[lp].k.cost);
            L.along.push_back({linkPoints[lp].k.f, FPoints[static_cast<size_t>(at)], FMetres[static_cast<size_t>(at)], at});
        }
        std::stable_sort(L.along.begin(), L.along.end(),
                         [](const TLink::TAlong& a, const TLink::TAlong& b) { return a.f < b.f; });
        for (size_t k = 0; k + 1 < L.along.size(); ++k) {
            if (L.along[k].point < 0 || L.along[k + 1].point < 0) continue;
            L.along[k].segment = static_cast<int32_t>(FSegments.size() / 2);
            FSegments.push_back(L.along[k].point);
            FSegments.push_back(L.along[k + 1].point);
        }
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

std::vector<std::pair<double, double>> TAlphaShapeReach::TLink::Spans(double s) const {
    std::vector<std::pair<double, double>> spans;
    for (const TKnown& k : known) {
        if (!(k.cost <= s)) continue;
        const double left = s - k.cost;
        // A link of no cost is reached whole from any point of it.
        const auto reach = [left](bool allowed, double cost) { return !allowed ? 0.0 : cost > 0 ? left / cost : 1.0; };
        spans.push_back({std::max(0.0, k.f - reach(backward, costTF)), std::min(1.0, k.f + reach(forward, costFT))});
    }
    std::sort(spans.begin(), spans.end());
    std::vector<std::pair<double, double>> merged;
    for (const auto& sp : spans) {
        if (!merged.empty() && sp.first <= merged.back().second)
            merged.back().second = std::max(merged.back().second, sp.second);
        else
            merged.push_back(sp);
    }
    return merged;
}

std::vector<TAlphaShapeRoad> TAlphaShapeReach::Strips(double s, const int32_t* open, int32_t nopen,
                                                      std::vector<char>& drawn) const {
    drawn.resize(FSegments.size() / 2, 0);
    std::vector<char> isOpen(FSegments.size() / 2, 0);
    for (int32_t g = 0; g < nopen; ++g)
        if (open[g] >= 0 && static_cast<size_t>(open[g]) < isOpen.size()) isOpen[static_cast<size_t>(open[g])] = 1;
    std::vector<TAlphaShapeRoad> out;
    for (const TLink& L : FReached) {
        const std::vector<std::pair<double, double>> spans = L.Spans(s);
        if (spans.empty()) continue;
        for (size_t k = 0; k + 1 < L.along.size(); ++k) {
            const TLink::TAlong &A = L.along[k], &B = L.along[k + 1];
            // The point at fraction f between A and B; theirs at the ends.
            const auto add = [&](double f, TAlphaShapeRoad& road) {
                if (f <= A.f || B.f <= A.f) {
                    road.Metres.push_back(A.m);
                    road.Points.push_back(A.p);
                } else if (f >= B.f) {
                    road.Metres.push_back(B.m);
                    road.Points.push_back(B.p);
                } else {
                    const double t = (f - A.f) / (B.f - A.f);
                    const TFloatPoint m{A.m.x + (B.m.x - A.m.x) * t, A.m.y + (B.m.y - A.m.y) * t};
                    road.Metres.push_back(m);
                    road.Points.push_back(FFrame.Network(m));
                }
            };
            for (const auto& [lo, hi] : spans) {
                const double a = std::max(lo, A.f), b = std::min(hi, B.f);
                // A span that only touches the piece is drawn by its
                // neighbour; a span of one point (a start reached just in
                // time) is drawn once.
                if (a > b || (a == b && (lo < hi || (a == B.f && k + 2 < L.along.size())))) continue;
                // A whole piece between two points is the shape's to hold,
                // unless the shape leaves it open or it was drawn before.
                if (A.segment >= 0) {
                    char& before = drawn[static_cast<size_t>(A.segment)];
                    if (a == A.f && b == B.f && !isOpen[static_cast<size_t>(A.segment)] && !before) continue;
                    before = 1;
                }
                TAlphaShapeRoad road;
                add(a, road);
                add(b, road);
                const double dx = B.m.x - A.m.x, dy = B.m.y - A.m.y, len = std::hypot(dx, dy);
                if (len > 0) road.Along = {dx / len, dy / len};
                out.push_back(std::move(road));
            }
        }
    }
    return out;
}

}  // namespace tarnex
