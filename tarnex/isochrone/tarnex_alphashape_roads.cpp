#include "isochrone/tarnex_alphashape_roads.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <unordered_map>

#include "foundation/tarnex_angles.h"
#include "foundation/tarnex_exceptions.h"
#include "isochrone/tarnex_alphashape.h"
#include "isochrone/tarnex_alphashape_reach.h"
#include "isochrone/tarnex_alphashape_rules.h"
#include "network/tarnex_coordcostsitelist.h"
#include "network/tarnex_network.h"
#include "search/tarnex_calc.h"

namespace tarnex {

namespace {

constexpr double Unreached = std::numeric_limits<double>::infinity();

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

bool Placeholder(const TNetwork& nw, int32_t link) {
    return nw.Fromnode[static_cast<size_t>(link)] < 1 || nw.tonode[static_cast<size_t>(link)] < 1;
}

// Cells of a square grid, keyed by their column and row.
uint64_t CellKey(int64_t i, int64_t j) { return (static_cast<uint64_t>(i) << 32) ^ (static_cast<uint64_t>(j) & 0xFFFFFFFFu); }

}  // namespace

TAlphaShapeFrame AlphaShapeFrameOf(const TNetwork& nw) {
    // The middle of the network, so that every run on it sees the same
    // metres.
    TAlphaShapeFrame frame;
    const TFloatRect& r = nw.MBR();
    if (r.xmax >= r.xmin && r.ymax >= r.ymin && std::isfinite(r.xmin) && std::isfinite(r.xmax) &&
        std::isfinite(r.ymin) && std::isfinite(r.ymax)) {
        frame.x0 = (r.xmin + r.xmax) / 2;
        frame.y0 = (r.ymin + r.ymax) / 2;
    }
    const double metresPerUnit = nw.DistFactor() * 1000;
    const double rad = RadiansPerUnit(nw.CoordinateUnit());
    if (rad > 0) {
        frame.sy = metresPerUnit > 0 ? metresPerUnit * rad : 1;
        frame.sx = frame.sy * std::max(std::cos(frame.y0 * rad), 1e-6);
    } else {
        frame.sx = frame.sy = metresPerUnit > 0 ? metresPerUnit : 1;
    }
    return frame;
}

double AlphaShapeNodeSpacing(const TNetwork& nw, const std::vector<float>& chain, int32_t node) {
    double d = 0;
    if (node >= 1 && node <= nw.NodeCount())
        ForEachLinkAt(nw, node, [&](int32_t l) {
            if (static_cast<size_t>(l) < chain.size()) d = std::max(d, chain[static_cast<size_t>(l)] * 1000.0);
        });
    return d;
}

TAlphaShapeRoads::TAlphaShapeRoads(const TNetwork& nw) : FFrame(AlphaShapeFrameOf(nw)) {
    FProcs = AlphaShapeMeshProcsOf();
    if (!FProcs.Create || !FProcs.Free || !FProcs.Steps || !FProcs.TriangleAt)
        throw Exception("AlphaShape dll is not loaded.");
    const std::vector<float> chain = nw.RoadChainLengths();
    const int32_t N = nw.NodeCount(), L = nw.LinkCount();
    // A point closer than AlphaShapeWeld to one taken before takes its place
    // (the library takes equal points as one): the points to the sides of a
    // shape point that hardly bends, or of roads that meet at a narrow
    // angle, would otherwise make slivers, triangles of a huge circumradius
    // that leave a crack across the ribbon.
    std::unordered_map<uint64_t, std::vector<int32_t>> welds;
    std::vector<TAlphaShapePointOwner> owner;  // per point, whose it is
    const auto weldCell = [](double v) { return static_cast<int64_t>(std::floor(v / AlphaShapeWeld)); };
    const auto add = [&](const TFloatPoint& p, const TFloatPoint& m, double bound, TAlphaShapePointOwner who) {
        const int64_t cx = weldCell(m.x), cy = weldCell(m.y);
        int32_t onto = -1;
        double best = AlphaShapeWeld;
        for (int64_t x = cx - 1; x <= cx + 1; ++x)
            for (int64_t y = cy - 1; y <= cy + 1; ++y) {
                const auto it = welds.find(CellKey(x, y));
                if (it == welds.end()) continue;
                for (const int32_t j : it->second) {
                    const TFloatPoint q = FMetres[static_cast<size_t>(j)];
                    const double d = std::hypot(q.x - m.x, q.y - m.y);
                    if (d < best) {
                        best = d;
                        onto = j;
                    }
                }
            }
        if (onto >= 0) {
            FPoints.push_back(FPoints[static_cast<size_t>(onto)]);
            FMetres.push_back(FMetres[static_cast<size_t>(onto)]);
        } else {
            welds[CellKey(cx, cy)].push_back(static_cast<int32_t>(FPoints.size()));
            FPoints.push_back(p);
            FMetres.push_back(m);
        }
        FBounds.push_back(bound);
        owner.push_back(who);
    };
    const std::vector<TAlphaShapeLinkBounds> bounds = AlphaShapeAllLinkBounds(nw, chain);
    for (int32_t n = 1; n <= N; ++n) {
        const TFloatPoint p = nw.Node2Coordinate_raw(n);
        add(p, FFrame.Metres(p), AlphaShapeNodeBound(nw, bounds, n), {0, n});
    }

    FLinkFirst.assign(static_cast<size_t>(L) + 2, 0);
    FFraction.assign(FPoints.size(), 0);
    TFloatPointArrayEx section;
    TFloatPointArray shape;
    std::vector<double> at;
    const double w = AlphaShapeRoadHalfWidth;
    // The links' shapes in metres, and where they cross.
    TAlphaShapeRibbons ribbons;
    const auto shapeOf = [&](int32_t l) {
        nw.GetGISSection_raw(l, section);
        shape.clear();
        at.clear();
        for (int32_t k = 0; k < section.Count; ++k) {
            const TFloatPoint m = FFrame.Metres(section.Pnt[static_cast<size_t>(k)]);
            at.push_back(shape.empty() ? 0.0 : at.back() + std::hypot(m.x - shape.back().x, m.y - shape.back().y));
            shape.push_back(m);
        }
    };
    for (int32_t l = 1; l <= L; ++l) {
        if (Placeholder(nw, l)) continue;
        shapeOf(l);
        if (shape.size() >= 2) ribbons.AddLink(l, shape);
    }
    ribbons.Index();
    std::vector<double> cuts;
    for (int32_t l = 1; l <= L; ++l) {
        FLinkFirst[static_cast<size_t>(l)] = static_cast<int32_t>(FPoints.size());
        if (Placeholder(nw, l)) continue;
        shapeOf(l);
        if (shape.size() < 2) continue;
        const double spacing = static_cast<size_t>(l) < chain.size() ? chain[static_cast<size_t>(l)] * 1000.0 : 0;
        const double step = AlphaShapeRoadStepOf(AlphaShapeRadiusOf(spacing));
        const double total = at.back();
        const TAlphaShapeLinkBounds& bound = bounds[static_cast<size_t>(l)];
        const std::vector<double> crossings = ribbons.CrossingsOn(l);
        const size_t last = shape.size() - 1;
        for (size_t k = 0; k < last; ++k) {
            const TFloatPoint a = shape[k], b = shape[k + 1];
            const double len = at[k + 1] - at[k];
            if (!(len > 0)) continue;
            const double nx = -(b.y - a.y) / len, ny = (b.x - a.x) / len;
            // The segment in parts between the places other roads cross it.
            cuts.assign(1, at[k]);
            for (const double c : crossings)
                if (c > at[k] && c < at[k + 1]) cuts.push_back(c);
            cuts.push_back(at[k + 1]);
            for (size_t part = 0; part + 1 < cuts.size(); ++part) {
                const bool lastPart = part + 2 == cuts.size();
                const double from = cuts[part], plen = cuts[part + 1] - cuts[part];
                const int pieces = std::max(1, static_cast<int>(std::ceil(plen / step)));
                for (int j = 0; j <= pieces; ++j) {
                    // A part's end is the next part's start.
                    if (j == pieces && !lastPart) break;
                    const double along = from + plen * j / pieces;
                    const double t = (along - at[k]) / len;
                    const TFloatPoint m{a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t};
                    const float f = static_cast<float>(total > 0 ? along / total : 0);
                    const auto take = [&](const TFloatPoint& q, int side) {
                        add(FFrame.Network(q), q, AlphaShapeLinkPointBound(bound, side, along, total - along), {l, 0});
                        FFraction.push_back(f);
                    };
                    // A segment's ends get points to its sides as its
                    // middle does, so a shape point gets those of both its
                    // segments, as a node between two links does. The point
                    // itself is its node's at the link's ends, and the next
                    // segment's at a shape point.
                    if (!(j == pieces && lastPart) && !(k == 0 && part == 0 && j == 0)) take(m, 0);
                    take({m.x - w * nx, m.y - w * ny}, -1);
                    take({m.x + w * nx, m.y + w * ny}, 1);
                }
            }
        }
    }
    FLinkFirst[static_cast<size_t>(L) + 1] = static_cast<int32_t>(FPoints.size());
    FFeet = ribbons.Feet(nw, FMetres, owner);
    // Feet by the link whose ribbon they lie in, so a run visits only those
    // of the links it reached.
    std::stable_sort(FFeet.begin(), FFeet.end(),
                     [](const TAlphaShapeRibbonFoot& a, const TAlphaShapeRibbonFoot& b) { return a.Link < b.Link; });
    FFeetFirst.assign(static_cast<size_t>(L) + 2, 0);
    for (const TAlphaShapeRibbonFoot& foot : FFeet)
        if (foot.Link >= 1 && foot.Link <= L) ++FFeetFirst[static_cast<size_t>(foot.Link) + 1];
    for (size_t l = 1; l < FFeetFirst.size(); ++l) FFeetFirst[l] += FFeetFirst[l - 1];
    if (FPoints.size() > static_cast<size_t>(std::numeric_limits<int32_t>::max() / 2))
        throw Exception("Too many road points for an alpha shape");

    // The points each point takes the cost of: those close by on its own
    // road or on a road joined to it at a node (AlphaShapePointsShare).
    const double reach = AlphaShapeJoinShare();
    std::unordered_map<uint64_t, std::vector<int32_t>> cells;
    const auto cell = [&](double v) { return static_cast<int64_t>(std::floor(v / reach)); };
    for (size_t i = 0; i < FMetres.size(); ++i)
        cells[CellKey(cell(FMetres[i].x), cell(FMetres[i].y))].push_back(static_cast<int32_t>(i));
    std::vector<std::pair<int32_t, int32_t>> pairs;
    for (size_t i = 0; i < FMetres.size(); ++i) {
        const TFloatPoint m = FMetres[i];
        const int64_t cx = cell(m.x), cy = cell(m.y);
        for (int64_t x = cx - 1; x <= cx + 1; ++x)
            for (int64_t y = cy - 1; y <= cy + 1; ++y) {
                const auto it = cells.find(CellKey(x, y));
                if (it == cells.end()) continue;
                for (const int32_t j : it->second) {
                    if (static_cast<size_t>(j) == i) continue;
                    const TFloatPoint q = FMetres[static_cast<size_t>(j)];
                    if (std::hypot(q.x - m.x, q.y - m.y) > reach) continue;
                    if (AlphaShapePointsShare(nw, owner[i], owner[static_cast<size_t>(j)]))
                        pairs.push_back({static_cast<int32_t>(i), j});
                }
            }
    }
    std::sort(pairs.begin(), pairs.end());
    FPartnerFirst.assign(FMetres.size() + 1, 0);
    FPartners.reserve(pairs.size());
    for (const auto& [i, j] : pairs) {
        ++FPartnerFirst[static_cast<size_t>(i) + 1];
        FPartners.push_back(j);
    }
    for (size_t i = 0; i < FMetres.size(); ++i) FPartnerFirst[i + 1] += FPartnerFirst[i];

    FMesh = FProcs.Create(reinterpret_cast<const double*>(FMetres.data()), FBounds.data(),
                          static_cast<int32_t>(FMetres.size()));
    if (!FMesh) throw Exception("The alpha-shape library cannot triangulate the roads");
}

TAlphaShapeRoads::~TAlphaShapeRoads() {
    if (FMesh) FProcs.Free(FMesh);
}

std::shared_ptr<const TAlphaShapeRoads> TAlphaShapeRoads::Of(TNetwork& nw) {
    return nw.Derived<TAlphaShapeRoads>([&] { return new TAlphaShapeRoads(nw); });
}

void TAlphaShapeRoads::ReachCosts(const TNetwork& nw, const TPolyGeneration& PG, std::vector<double>& own,
                                  std::vector<int32_t>& touched) const {
    const int32_t L = nw.LinkCount();
    const auto lower = [&](int32_t i, double c) {
        double& o = own[static_cast<size_t>(i)];
        if (!(c < o)) return;
        if (o == Unreached) touched.push_back(i);
        o = c;
    };
    std::vector<std::pair<int32_t, double>> ends;  // node, cost
    ForEachLinkReach(PG, [&](const TLinkReachView& v) {
        const int32_t l = v.Link();
        if (l < 1 || l > L || Placeholder(nw, l)) return;
        for (int32_t i = FLinkFirst[static_cast<size_t>(l)]; i < FLinkFirst[static_cast<size_t>(l) + 1]; ++i)
            lower(i, v.At(FFraction[static_cast<size_t>(i)]));
        ends.push_back({nw.Fromnode[static_cast<size_t>(l)], v.At(0)});
        ends.push_back({nw.tonode[static_cast<size_t>(l)], v.At(1)});
    });
    // A node costs what its cheapest reached link costs there. The links the
    // run did not take from it keep their ribbon's ends beside the node, so
    // that the reached road stays whole across the junction: those points lie
    // on the reached road, within its half width of the node.
    std::sort(ends.begin(), ends.end());
    for (size_t k = 0; k < ends.size();) {
        const int32_t node = ends[k].first;
        const double c = ends[k].second;  // the least, sorted first
        for (; k < ends.size() && ends[k].first == node; ++k) {
        }
        if (!(c < Unreached)) continue;
        lower(node - 1, c);
        const TFloatPoint at = FMetres[static_cast<size_t>(node - 1)];
        ForEachLinkAt(nw, node, [&](int32_t l) {
            const int32_t first = FLinkFirst[static_cast<size_t>(l)], last = FLinkFirst[static_cast<size_t>(l) + 1];
            if (first >= last) return;
            // The points of the link's end group at this node, as far as they
            // share the end's fraction.
            const bool fromEnd = nw.Fromnode[static_cast<size_t>(l)] == node;
            const bool toEnd = nw.tonode[static_cast<size_t>(l)] == node;
            const auto near = [&](int32_t i) {
                const TFloatPoint m = FMetres[static_cast<size_t>(i)];
                if (std::hypot(m.x - at.x, m.y - at.y) <= AlphaShapeRoadHalfWidth * (1 + 1e-9) + AlphaShapeWeld)
                    lower(i, c);
            };
            if (fromEnd)
                for (int32_t i = first; i < last && FFraction[static_cast<size_t>(i)] == FFraction[static_cast<size_t>(first)]; ++i)
                    near(i);
            if (toEnd)
                for (int32_t i = last - 1; i >= first && FFraction[static_cast<size_t>(i)] == FFraction[static_cast<size_t>(last) - 1]; --i)
                    near(i);
        });
    }
}

std::vector<double> TAlphaShapeRoads::Costs(TCalc& calc, const TPolyGeneration& PG) const {
    const TNetwork& nw = calc.Network();
    const TCoordCostSiteList& sites = PG.CoordCostSiteList;
    const int32_t N = nw.NodeCount(), L = nw.LinkCount();
    std::vector<double> own(FPoints.size(), Unreached);
    std::vector<int32_t> touched;
    if (PG.HasLinkReach) ReachCosts(nw, PG, own, touched);

    // The sites' costs: a node's at its point, a link site's on its link.
    struct TKnown {
        int32_t link;
        double f, cost;
    };
    std::vector<TKnown> known;
    for (const TCoordCostSite& s : sites) {
        if (PG.HasLinkReach) break;
        if (s.Node >= 1 && s.Node <= N) {
            double& c = own[static_cast<size_t>(s.Node - 1)];
            c = std::min<double>(c, s.Cost);
        } else if (s.Location.link >= 1 && s.Location.link <= L) {
            known.push_back({s.Location.link, std::clamp(double(s.Location.percent), 0.0, 1.0), s.Cost});
        }
    }
    std::sort(known.begin(), known.end(), [](const TKnown& a, const TKnown& b) { return a.link < b.link; });

    // Along each link from what is known on it, in the directions a car may
    // travel it.
    std::vector<TKnown> on;
    // How each reached link is costed along, for the points in its ribbon.
    struct TAlong {
        std::vector<TKnown> on;
        bool forward, backward;
        double costFT, costTF;
    };
    std::unordered_map<int32_t, TAlong> along;
    const auto costAt = [](const TAlong& a, double f) {
        double best = Unreached;
        for (const TKnown& k : a.on) {
            if (f == k.f) best = std::min(best, k.cost);
            if (f > k.f && a.forward) best = std::min(best, k.cost + (f - k.f) * a.costFT);
            if (f < k.f && a.backward) best = std::min(best, k.cost + (k.f - f) * a.costTF);
        }
        return best;
    };
    size_t e = 0;
    for (int32_t l = 1; l <= (PG.HasLinkReach ? 0 : L); ++l) {
        on.clear();
        while (e < known.size() && known[e].link < l) ++e;
        for (; e < known.size() && known[e].link == l; ++e) on.push_back(known[e]);
        if (Placeholder(nw, l)) continue;
        const int32_t from = nw.Fromnode[static_cast<size_t>(l)], to = nw.tonode[static_cast<size_t>(l)];
        if (own[static_cast<size_t>(from - 1)] < Unreached) on.push_back({l, 0.0, own[static_cast<size_t>(from - 1)]});
        if (own[static_cast<size_t>(to - 1)] < Unreached) on.push_back({l, 1.0, own[static_cast<size_t>(to - 1)]});
        if (on.empty()) continue;
        double first = Unreached;
        for (const TKnown& k : on) first = std::min(first, k.cost);
        const bool forward = calc.IgnoreOneway() || Leaves(nw, from, l);
        const bool backward = calc.IgnoreOneway() || Leaves(nw, to, l);
        const float elapsed = static_cast<float>(first);
        const double costFT = calc.LinkCostFT(l, elapsed), costTF = calc.LinkCostTF(l, elapsed);
        const TAlong& a = along.emplace(l, TAlong{on, forward, backward, costFT, costTF}).first->second;
        for (int32_t i = FLinkFirst[static_cast<size_t>(l)]; i < FLinkFirst[static_cast<size_t>(l) + 1]; ++i)
            own[static_cast<size_t>(i)] = costAt(a, FFraction[static_cast<size_t>(i)]);
    }

    // Each point takes the least cost of the points around it (its partners
    // are its own road's and the joined roads', each the other's). A run
    // that recorded its reach hands each reached point's cost on to its
    // partners; the others cost nothing to visit.
    std::vector<double> cost(own);
    if (PG.HasLinkReach) {
        for (const int32_t i : touched)
            for (int32_t p = FPartnerFirst[static_cast<size_t>(i)]; p < FPartnerFirst[static_cast<size_t>(i) + 1]; ++p) {
                double& c = cost[static_cast<size_t>(FPartners[static_cast<size_t>(p)])];
                c = std::min(c, own[static_cast<size_t>(i)]);
            }
    } else {
        for (size_t i = 0; i < own.size(); ++i)
            for (int32_t p = FPartnerFirst[i]; p < FPartnerFirst[i + 1]; ++p)
                cost[i] = std::min(cost[i], own[static_cast<size_t>(FPartners[static_cast<size_t>(p)])]);
    }
    // Points in the ribbon of a reached road that passes over or under.
    if (PG.HasLinkReach) {
        ForEachLinkReach(PG, [&](const TLinkReachView& v) {
            const int32_t l = v.Link();
            if (l < 1 || l > L) return;
            for (int32_t k = FFeetFirst[static_cast<size_t>(l)]; k < FFeetFirst[static_cast<size_t>(l) + 1]; ++k) {
                const TAlphaShapeRibbonFoot& foot = FFeet[static_cast<size_t>(k)];
                double& c = cost[static_cast<size_t>(foot.Point)];
                c = std::min(c, v.At(foot.Fraction));
            }
        });
    } else {
        for (const TAlphaShapeRibbonFoot& foot : FFeet) {
            const auto it = along.find(foot.Link);
            if (it != along.end())
                cost[static_cast<size_t>(foot.Point)] = std::min(cost[static_cast<size_t>(foot.Point)], costAt(it->second, foot.Fraction));
        }
    }

    // Each start's triangle at the start's cost: the site that stands at the
    // start (its location on a link, or its node).
    std::map<std::pair<double, double>, double> at;
    for (const TFloatPoint& s : PG.StartPoints) at.emplace(std::make_pair(s.x, s.y), Unreached);
    for (const TCoordCostSite& s : sites) {
        const auto it = at.find({s.P.x, s.P.y});
        if (it != at.end()) it->second = std::min<double>(it->second, s.Cost);
    }
    // Sites moved a little apart (IsopolyRandomnization): the start's own
    // site within a metre of it.
    std::map<std::pair<double, double>, double> near;
    for (const auto& [p, c] : at)
        if (!(c < Unreached)) near.emplace(p, Unreached);
    const int32_t starts = static_cast<int32_t>(PG.StartPoints.size());
    if (!near.empty())
        for (const TCoordCostSite& s : sites) {
            if (s.Site < 0 || s.Site >= starts) continue;
            const TFloatPoint& p = PG.StartPoints[static_cast<size_t>(s.Site)];
            const auto it = near.find({p.x, p.y});
            const TFloatPoint a = FFrame.Metres(p), b = FFrame.Metres(s.P);
            if (it != near.end() && std::hypot(a.x - b.x, a.y - b.y) <= 1) it->second = std::min<double>(it->second, s.Cost);
        }
    for (const auto& [p, c] : near) at[p] = c;
    for (const auto& [p, c] : at) {
        if (!(c < Unreached)) continue;
        const TFloatPoint m = FFrame.Metres({p.first, p.second});
        int32_t corners[6];
        const int32_t found = FProcs.TriangleAt(FMesh, m.x, m.y, corners);
        for (int32_t k = 0; k < 3 * found; ++k)
            cost[static_cast<size_t>(corners[k])] = std::min(cost[static_cast<size_t>(corners[k])], c);
    }
    return cost;
}

}  // namespace tarnex
