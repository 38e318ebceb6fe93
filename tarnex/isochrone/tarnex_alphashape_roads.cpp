/*
 * Builds the triangle mesh of a run from the network's roads, with a cost at each corner. Run
 * first collects what the search knows as costs of nodes and along links, then fetches from the
 * shared cache the tiles near the reached roads, making those not kept. Points of these tiles
 * become members, members that coincide become one place, and costs spread from reached points to
 * near ones on joined roads and in ribbons. The triangles around the starts get the starts' costs,
 * and last the triangles whose three corners are reached within the largest step form the mesh.
 */
#include "isochrone/tarnex_alphashape_roads.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <unordered_map>

#include "foundation/tarnex_angles.h"
#include "foundation/tarnex_exceptions.h"
#include "isochrone/tarnex_alphashape.h"
#include "isochrone/tarnex_alphashape_rules.h"
#include "network/tarnex_coordcostsitelist.h"
#include "network/tarnex_network.h"
#include "search/tarnex_calc.h"
#include "search/tarnex_spatialsearch_geometry.h"

namespace tarnex {

namespace {

constexpr double Unreached = std::numeric_limits<double>::infinity();

// Whether a car may leave node along link (the adjacency's sign).
bool Leaves(const TNetwork& nw, int32_t node, int32_t link) {
    // Slots count from 1. The search goes on past a negative entry, since a link with both ends at
    // this node may be listed with either sign.
    const int32_t degree = nw.Degree_raw(node);
    for (int32_t k = 1; k <= degree; ++k) {
        const int32_t e = nw.FNodearray[static_cast<size_t>(k)][static_cast<size_t>(node)];
        if (std::abs(e) == link && e > 0) return true;
    }
    return false;
}

// Such a link lacks a node at one end, so callers skip it before they use its ends as indexes.
bool Placeholder(const TNetwork& nw, int32_t link) {
    return nw.Fromnode[static_cast<size_t>(link)] < 1 || nw.tonode[static_cast<size_t>(link)] < 1;
}

// The mask keeps a negative j from spilling into the half that holds i: without it, j = -1 would
// flip all the upper bits.
uint64_t CellKey(int64_t i, int64_t j) { return (static_cast<uint64_t>(i) << 32) ^ (static_cast<uint64_t>(j) & 0xFFFFFFFFu); }

// The farthest a point takes a cost from a road reached (metres): across a
// junction, or in the ribbon of a road that passes over or under.
double MostShare() { return std::max(AlphaShapeJoinShare(), AlphaShapeCrossShare()); }

// A cost known at a fraction of a link, driven on from there.
struct TKnown {
    double f, cost;
    bool forward, backward;
};

// What the run knows of one link.
struct TLinkCosts {
    std::vector<TKnown> known;
    double costFT = 0, costTF = 0;
    // At a known fraction its cost holds whatever the directions; elsewhere a known cost counts
    // only on the side it may be driven to. With 4 at fraction 0 forward, 6 at 1 backward and 10
    // for the link each way, 0.5 costs min(9, 11) = 9. A link with nothing known gives infinity.
    double Cost(double f) const {
        double best = Unreached;
        for (const TKnown& k : known) {
            if (f == k.f) best = std::min(best, k.cost);
            if (f > k.f && k.forward) best = std::min(best, k.cost + (f - k.f) * costFT);
            if (f < k.f && k.backward) best = std::min(best, k.cost + (k.f - f) * costTF);
        }
        return best;
    }
};

}  // namespace

TAlphaShapeFrame AlphaShapeFrameOf(const TNetwork& nw) {
    TAlphaShapeFrame frame;
    const TFloatRect& r = nw.MBR();
    // An empty or non-finite rectangle keeps the frame's default centre, so no NaN reaches the
    // scales below.
    if (r.xmax >= r.xmin && r.ymax >= r.ymin && std::isfinite(r.xmin) && std::isfinite(r.xmax) &&
        std::isfinite(r.ymin) && std::isfinite(r.ymax)) {
        frame.x0 = (r.xmin + r.xmax) / 2;
        frame.y0 = (r.ymin + r.ymax) / 2;
    }
    const double metresPerUnit = nw.DistFactor() * 1000;
    const double rad = IsAngularUnit(nw.CoordinateUnit()) ? RadiansPerUnit(nw.CoordinateUnit()) : 0;
    if (rad > 0) {
        frame.sy = metresPerUnit > 0 ? metresPerUnit * rad : 1;
        // A degree of longitude shrinks with the cosine of the latitude, so at 60 degrees sx is
        // half of sy. The floor keeps sx above zero at the poles.
        frame.sx = frame.sy * std::max(std::cos(frame.y0 * rad), 1e-6);
    } else {
        frame.sx = frame.sy = metresPerUnit > 0 ? metresPerUnit : 1;
    }
    return frame;
}

TAlphaShapeRoads::TAlphaShapeRoads(const TNetwork& nw) : FTiling(nw), FCache(AlphaShapeTileBudget) {}

std::shared_ptr<const TAlphaShapeRoads> TAlphaShapeRoads::Of(TNetwork& nw) {
    return nw.Derived<TAlphaShapeRoads>([&] { return new TAlphaShapeRoads(nw); }, true);
}

// The counters are loaded one after another, so while another thread makes tiles they may not
// belong to the same moment.
TAlphaShapeRoadsCounts TAlphaShapeRoads::Counts() const {
    return {FTilesMade.load(), FPointsMade.load(), FTrianglesKept.load()};
}

// most is the largest cost that counts as reached. When poll returns true the run comes back early
// with Stopped set, without points or triangles and with a null mesh.
TAlphaShapeRoadsRun TAlphaShapeRoads::Run(TCalc& calc, const TPolyGeneration& PG, double most,
                                          const std::function<bool(double)>& poll) const {
    const TAlphaShapeMeshProcs procs = AlphaShapeMeshProcsOf();
    if (!procs.CreateOfTriangles || !procs.Free || !procs.TriangleAt || !procs.Steps)
        throw Exception("AlphaShape dll is not loaded.");
    TAlphaShapeRoadsRun run;
    // The library's own Free is set as the deleter at once, so that early returns too hand back a
    // well-formed, empty mesh.
    run.Mesh = {nullptr, procs.Free};
    const TNetwork& nw = calc.Network();
    const TAlphaShapePlane& plane = FTiling.Plane();
    const TCoordCostSiteList& sites = PG.CoordCostSiteList;
    const int32_t N = nw.NodeCount(), L = nw.LinkCount();

    // What is known: the nodes' costs, and per link the costs along it.
    std::unordered_map<int32_t, double> nodeCost;
    // Ordered by link number, so the fallback origin and the order in which places are numbered do
    // not depend on hashing.
    std::map<int32_t, TLinkCosts> links;
    const auto lowerNode = [&](int32_t n, double c) {
        // Drops infinity and NaN, so a node absent from nodeCost is one that was not reached.
        if (!(c < Unreached)) return;
        auto [it, fresh] = nodeCost.emplace(n, c);
        if (!fresh) it->second = std::min(it->second, c);
    };
    for (const TCoordCostSite& s : sites)
        if (s.Node >= 1 && s.Node <= N) lowerNode(s.Node, s.Cost);
    if (PG.HasLinkReach) {
        for (const TLinkReachCost& r : PG.LinkReach) {
            if (r.link < 1 || r.link > L || Placeholder(nw, r.link)) continue;
            lowerNode(nw.Fromnode[static_cast<size_t>(r.link)], r.FromCost);
            lowerNode(nw.tonode[static_cast<size_t>(r.link)], r.ToCost);
            // Kept also when not entered in time: a start on it drives it.
            TLinkCosts& c = links[r.link];
            c.costFT = r.CostFT;
            c.costTF = r.CostTF;
            // From the from-node a cost is carried forward only, from the to-node backward only.
            // An end beyond most adds nothing.
            if (r.FromCost <= most) c.known.push_back({0.0, r.FromCost, true, false});
            if (r.ToCost <= most) c.known.push_back({1.0, r.ToCost, false, true});
        }
        for (const TLinkStartCost& s : PG.LinkStarts) {
            if (s.link < 1 || s.link > L || Placeholder(nw, s.link) || !(s.cost <= most)) continue;
            // Looked up before links[s.link], which would itself create the entry and hide that
            // the link was new.
            const auto it = links.find(s.link);
            TLinkCosts& c = links[s.link];
            if (it == links.end()) {
                // A start whose link the search recorded nowhere else.
                const float elapsed = static_cast<float>(s.cost);
                c.costFT = calc.LinkCostFT(s.link, elapsed);
                c.costTF = calc.LinkCostTF(s.link, elapsed);
            }
            c.known.push_back({std::clamp(s.percent, 0.0, 1.0), s.cost, s.forward, s.backward});
        }
    } else {
        // Spread from the sites: a link site on its link, a node's cost on
        // every link there, in the directions a car may travel the link.
        std::map<int32_t, std::vector<std::pair<double, double>>> on;
        for (const TCoordCostSite& s : sites)
            if (!(s.Node >= 1 && s.Node <= N) && s.Location.link >= 1 && s.Location.link <= L && s.Cost <= most)
                on[s.Location.link].push_back({std::clamp(double(s.Location.percent), 0.0, 1.0), s.Cost});
        for (const auto& [n, c] : nodeCost) {
            if (!(c <= most)) continue;
            const int32_t degree = nw.Degree_raw(n);
            // The bare index is deliberate: it creates an empty entry, so that the loop below
            // visits the link and adds the costs of its end nodes.
            for (int32_t k = 1; k <= degree; ++k) on[std::abs(nw.FNodearray[static_cast<size_t>(k)][static_cast<size_t>(n)])];
        }
        for (auto& [l, list] : on) {
            if (l < 1 || l > L || Placeholder(nw, l)) continue;
            const int32_t from = nw.Fromnode[static_cast<size_t>(l)], to = nw.tonode[static_cast<size_t>(l)];
            if (const auto it = nodeCost.find(from); it != nodeCost.end()) list.push_back({0.0, it->second});
            if (const auto it = nodeCost.find(to); it != nodeCost.end()) list.push_back({1.0, it->second});
            if (list.empty()) continue;
            // The least cost known on the link is the elapsed cost at which its travel costs are
            // asked for.
            double first = Unreached;
            for (const auto& k : list) first = std::min(first, k.second);
            const bool forward = calc.IgnoreOneway() || Leaves(nw, from, l);
            const bool backward = calc.IgnoreOneway() || Leaves(nw, to, l);
            TLinkCosts& c = links[l];
            const float elapsed = static_cast<float>(first);
            c.costFT = calc.LinkCostFT(l, elapsed);
            c.costTF = calc.LinkCostTF(l, elapsed);
            for (const auto& [f, cost] : list) c.known.push_back({f, cost, forward, backward});
        }
    }

    // The run's origin: its first start, else the first link reached.
    TFloatPointArrayEx section;
    // Local coordinates are taken from this origin, which keeps them small and puts the seam of
    // the world far from the run.
    TFloatPoint origin{0, 0};
    if (!PG.StartPoints.empty()) {
        origin = plane.Plane(PG.StartPoints[0]);
    } else if (!links.empty()) {
        origin = plane.Plane(nw.Node2Coordinate_raw(nw.Fromnode[static_cast<size_t>(links.begin()->first)]));
    } else if (!nodeCost.empty()) {
        origin = plane.Plane(nw.Node2Coordinate_raw(nodeCost.begin()->first));
    }

    // The tiles that may hold a triangle of reached corners: every corner
    // lies within the share of a point reached along a link, and the
    // circumcentre within the corners' least bound of them; so within the
    // widest bound of the roads there of the reach, the cap at most.
    std::vector<std::pair<TFloatPoint, TFloatPoint>> reached;
    // An inverted box, so the first extend sets all four sides.
    TFloatRect box{INFINITY, INFINITY, -INFINITY, -INFINITY};
    // Puts x on the copy of the world nearest the origin, so the box does not span the world when
    // the run crosses the seam.
    const auto unwrap = [&](const TFloatPoint& p) {
        const TFloatPoint q = plane.Plane(p);
        return TFloatPoint{origin.x + plane.Wrap(q.x - origin.x), q.y};
    };
    const auto extend = [&](const TFloatPoint& q) {
        box = {std::min(box.xmin, q.x), std::min(box.ymin, q.y), std::max(box.xmax, q.x), std::max(box.ymax, q.y)};
    };
    for (const auto& [l, c] : links) {
        if (c.known.empty()) continue;
        nw.GetGISSection_raw(l, section);
        for (int32_t k = 0; k + 1 < section.Count; ++k) {
            reached.push_back({unwrap(section.Pnt[static_cast<size_t>(k)]), unwrap(section.Pnt[static_cast<size_t>(k) + 1])});
            extend(reached.back().first);
            extend(reached.back().second);
        }
    }
    for (const auto& [n, c] : nodeCost)
        if (c <= most) {
            const TFloatPoint q = unwrap(nw.Node2Coordinate_raw(n));
            reached.push_back({q, q});
            extend(q);
        }
    std::vector<TAlphaShapeTileId> want;
    if (!reached.empty()) {
        // Metres divided by the scale are plane units, so the least scale over the box gives the
        // widest margin. The extra metre leaves room for rounding.
        const double s = FTiling.LeastScale(box.ymin, box.ymax);
        const double margin =
            FTiling.WidestBound({box.xmin - (MostShare() + 1) / s, box.ymin - (MostShare() + 1) / s,
                                 box.xmax + (MostShare() + 1) / s, box.ymax + (MostShare() + 1) / s}) +
            MostShare() + 1;
        for (const auto& [a, b] : reached) FTiling.TilesNear(a, b, margin, want);
    }
    // Around a start, the triangle that holds it.
    for (const TFloatPoint& s : PG.StartPoints) {
        // Asked for apart from the reached roads, so a start has its tiles even when it reached
        // nothing.
        const TFloatPoint q = plane.Plane(s);
        FTiling.TilesNear(q, q, AlphaShapeSpacingCap + 1, want);
    }
    // Neighbouring segments ask for the same tiles; without this a tile would be made and read
    // several times.
    std::sort(want.begin(), want.end());
    want.erase(std::unique(want.begin(), want.end()), want.end());

    // The tiles, made where none is kept yet: those of one block of
    // AlphaShapeTileBlock x AlphaShapeTileBlock tiles over one triangulation,
    // which reads the roads about them once.
    std::vector<std::vector<TAlphaShapeTileId>> blocks;
    {
        const auto blockOf = [](const TAlphaShapeTileId& t) {
            // Division rounded down, also below zero. With blocks of 4, -1 and -4 give -1 and -5
            // gives -2, where plain division would put -1 and 1 in the same block.
            const auto down = [](int32_t v) { return v >= 0 ? v / AlphaShapeTileBlock : -((-v - 1) / AlphaShapeTileBlock) - 1; };
            return std::make_pair(down(t.j), down(t.i));
        };
        std::map<std::pair<int32_t, int32_t>, std::vector<TAlphaShapeTileId>> byBlock;
        for (const TAlphaShapeTileId& t : want) byBlock[blockOf(t)].push_back(t);
        for (auto& [b, ids] : byBlock) blocks.push_back(std::move(ids));
    }
    // Holds the tiles for the rest of the run: members points into their Points, which must not
    // vanish if the cache drops a tile meanwhile.
    std::vector<std::shared_ptr<const TAlphaShapeTile>> tiles;
    const double total = static_cast<double>(want.size());
    bool making = false;  // asked only once a tile had to be made
    for (const std::vector<TAlphaShapeTileId>& block : blocks) {
        const double done = static_cast<double>(tiles.size()) / total;
        if (making && poll && poll(done)) {
            run.Stopped = true;
            return run;
        }
        bool stopped = false;
        // Stays true once poll has said so, so poll is not asked again and cannot take the stop
        // back.
        const auto stop = [&] {
            stopped = stopped || (poll && poll(done));
            return stopped;
        };
        const auto got = FCache.GetMany(block, [&](const std::vector<TAlphaShapeTileId>& missing) {
            making = true;
            auto made = FTiling.MakeMany(missing, stop);
            for (const auto& tile : made) {
                FTilesMade.fetch_add(1);
                FPointsMade.fetch_add(static_cast<int64_t>(tile->Points.size()));
                FTrianglesKept.fetch_add(static_cast<int64_t>(tile->Radii.size()));
            }
            return made;
        });
        // stopped is tested as well, because a stop in the middle of the making may still leave
        // some tiles in got.
        if (got.empty() || stopped) {
            run.Stopped = true;
            return run;
        }
        tiles.insert(tiles.end(), got.begin(), got.end());
    }
    if (making && poll && poll(1.0)) {
        run.Stopped = true;
        return run;
    }
    run.Tiles = static_cast<int32_t>(tiles.size());

    // The points that may get a cost: those of the links reached, of the
    // links and nodes at their ends (a cost is shared only along a road and
    // across the junctions it meets), and those in the ribbon of a link
    // reached. The other points of the tiles are never read.
    std::vector<int32_t> reachedLinks, nearLinks, nearNodes;
    for (const auto& [l, c] : links) {
        if (c.known.empty()) continue;
        reachedLinks.push_back(l);
        // Both ends are taken whatever their own cost, since a start inside the link may have
        // reached it without reaching either node.
        nearNodes.push_back(nw.Fromnode[static_cast<size_t>(l)]);
        nearNodes.push_back(nw.tonode[static_cast<size_t>(l)]);
    }
    for (const auto& [n, c] : nodeCost)
        if (c <= most) nearNodes.push_back(n);
    std::sort(nearNodes.begin(), nearNodes.end());
    nearNodes.erase(std::unique(nearNodes.begin(), nearNodes.end()), nearNodes.end());
    // Adds the links that meet at these nodes, reached or not: their points near the junction may
    // take a cost from the road reached.
    nearLinks = reachedLinks;
    for (const int32_t n : nearNodes) {
        if (n < 1 || n > N) continue;
        const int32_t degree = nw.Degree_raw(n);
        for (int32_t k = 1; k <= degree; ++k)
            nearLinks.push_back(std::abs(nw.FNodearray[static_cast<size_t>(k)][static_cast<size_t>(n)]));
    }
    std::sort(nearLinks.begin(), nearLinks.end());
    nearLinks.erase(std::unique(nearLinks.begin(), nearLinks.end()), nearLinks.end());

    std::unordered_map<uint64_t, uint32_t> memberOf;
    std::vector<const TAlphaShapeRoadPoint*> members;
    const auto addMember = [&](const TAlphaShapeRoadPoint& p) {
        // A point may turn up in several tiles and by several of the ways below. The first is
        // kept, and memberOf gives its index in members.
        if (memberOf.emplace(p.Key, static_cast<uint32_t>(members.size())).second) members.push_back(&p);
    };
    const auto addRange = [&](std::pair<const TAlphaShapeRoadPoint*, const TAlphaShapeRoadPoint*> r) {
        for (const TAlphaShapeRoadPoint* p = r.first; p != r.second; ++p) addMember(*p);
    };
    for (const auto& tile : tiles) {
        for (const int32_t n : nearNodes) addRange(tile->PointsOf(0, n));
        for (const int32_t l : nearLinks) addRange(tile->PointsOf(l, 0));
        for (const int32_t l : reachedLinks) {
            // The feet on a link name points of other roads in its ribbon by key. A foot whose
            // point is not in this tile is passed over.
            const auto [first, last] = tile->FeetOf(l);
            for (const auto* f = first; f != last; ++f)
                if (const TAlphaShapeRoadPoint* p = tile->PointOf(f->Key)) addMember(*p);
        }
    }
    run.Members = members.size();

    // Their places.
    std::unordered_map<uint64_t, int32_t> placeOf;
    // Points with the same Rep share one place, with the coordinates of the first one added. Keys,
    // Local, Points, Bounds and Costs must grow together, as a place's number indexes all of them.
    // Costs are filled in later.
    const auto addPlace = [&](const TAlphaShapeRoadPoint& p) {
        const auto [it, fresh] = placeOf.emplace(p.Rep, static_cast<int32_t>(run.Keys.size()));
        if (!fresh) return it->second;
        const double dx = plane.Wrap(p.Q.x - origin.x);
        run.Keys.push_back(p.Rep);
        run.Local.push_back({dx, p.Q.y - origin.y});
        TFloatPoint at = p.P;
        if (plane.Angular) {
            // East-west the short way from the origin.
            const double lon = plane.Network({origin.x + dx, p.Q.y}).x;
            // A full turn in network units. With the origin at 179 degrees and a point at -179,
            // lon is 181, so at.x moves by one turn to 181.
            const double turn = 2 * M_PI / plane.Radians;
            at.x += turn * std::round((lon - at.x) / turn);
        }
        run.Points.push_back(at);
        run.Bounds.push_back(p.PlaceBound);
        run.Costs.push_back(Unreached);
        return it->second;
    };
    std::vector<int32_t> place(members.size());
    for (size_t i = 0; i < members.size(); ++i) place[i] = addPlace(*members[i]);

    // Each point's own cost.
    std::vector<double> own(members.size(), Unreached);
    for (size_t i = 0; i < members.size(); ++i) {
        const TAlphaShapeRoadPoint& p = *members[i];
        if (p.Node > 0) {
            if (const auto it = nodeCost.find(p.Node); it != nodeCost.end()) own[i] = it->second;
        } else if (const auto it = links.find(p.Link); it != links.end()) {
            own[i] = it->second.Cost(p.Fraction);
        }
    }
    // Each takes the least cost of the points close by on its own road or
    // on a road joined to it at a node (AlphaShapePointsShare): only the
    // points reached give theirs.
    std::vector<double> cost(own);
    {
        const double share = AlphaShapeJoinShare();
        // A cell is as wide as the share at the origin's latitude, so near the origin a point need
        // look only at the cells next to its own.
        const double cell = share / plane.Scale(origin.y);  // plane units about the origin
        const auto col = [&](double v) { return static_cast<int64_t>(std::floor(v / cell)); };
        std::unordered_map<uint64_t, std::vector<uint32_t>> cells;
        for (size_t i = 0; i < members.size(); ++i) {
            const TFloatPoint& m = run.Local[static_cast<size_t>(place[i])];
            cells[CellKey(col(m.x), col(m.y))].push_back(static_cast<uint32_t>(i));
        }
        for (size_t j = 0; j < members.size(); ++j) {
            // Only points reached within most give their cost; the comparison also rejects NaN.
            if (!(own[j] <= most)) continue;
            const TFloatPoint& m = run.Local[static_cast<size_t>(place[j])];
            const TAlphaShapeRoadPoint& pj = *members[j];
            // Metres by the plane's scale at the point.
            const double s = plane.Scale(pj.Q.y);
            // Away from the origin the scale differs. Where it is 0.8 of the origin's, the share
            // spans 1.25 cells, so two rings are searched.
            const int64_t rings = static_cast<int64_t>(std::ceil(share / s / cell));
            const int64_t cx = col(m.x), cy = col(m.y);
            const TAlphaShapePointOwner oj{pj.Link, pj.Node};
            for (int64_t x = cx - rings; x <= cx + rings; ++x)
                for (int64_t y = cy - rings; y <= cy + rings; ++y) {
                    const auto it = cells.find(CellKey(x, y));
                    if (it == cells.end()) continue;
                    for (const uint32_t i : it->second) {
                        // Cheap tests come first: the network is asked whether the roads join only
                        // if the cost would fall and the point is near enough.
                        if (i == j || !(own[j] < cost[i])) continue;
                        const TFloatPoint& q = run.Local[static_cast<size_t>(place[i])];
                        if (std::hypot(q.x - m.x, q.y - m.y) * s > share) continue;
                        if (AlphaShapePointsShare(nw, {members[i]->Link, members[i]->Node}, oj)) cost[i] = own[j];
                    }
                }
        }
    }
    // Points in the ribbon of a reached road that passes over or under.
    for (const auto& tile : tiles)
        for (const int32_t l : reachedLinks) {
            const TLinkCosts& along = links.find(l)->second;
            const auto [first, last] = tile->FeetOf(l);
            for (const auto* f = first; f != last; ++f) {
                const auto m = memberOf.find(f->Key);
                if (m == memberOf.end()) continue;
                double& c = cost[m->second];
                // The road's cost at the foot, not at an end of the link. Taking the least makes
                // it harmless that neighbouring tiles may list the same foot.
                c = std::min(c, along.Cost(f->Fraction));
            }
        }
    // A place: the least cost of its points.
    for (size_t i = 0; i < members.size(); ++i) {
        const size_t at = static_cast<size_t>(place[i]);
        run.Costs[at] = std::min(run.Costs[at], cost[i]);
        // Counts points, not places, and also those whose cost lies above most.
        if (cost[i] < Unreached) ++run.Costed;
    }

    // t holds three indexes into xy for each radius in r, and bounds has one value for each point
    // of xy. The caller owns the mesh returned and must free it through procs.Free.
    const auto meshOf = [&](const std::vector<int32_t>& t, const std::vector<double>& r, const TFloatPointArray& xy,
                            const std::vector<double>& bounds) {
        TAlphaShapeMeshOpaque* m =
            procs.CreateOfTriangles(reinterpret_cast<const double*>(xy.data()), bounds.data(),
                                    static_cast<int32_t>(xy.size()), t.data(), r.data(), static_cast<int32_t>(r.size()));
        if (!m) throw Exception("The alpha-shape library cannot triangulate the roads");
        return m;
    };

    // Each start's triangle at the start's cost: the site that stands at the
    // start (its location on a link, or its node).
    std::map<std::pair<double, double>, double> at;
    // Keyed by the exact coordinates, so starts at the same place become one entry.
    for (const TFloatPoint& s : PG.StartPoints) at.emplace(std::make_pair(s.x, s.y), Unreached);
    for (const TCoordCostSite& s : sites) {
        const auto it = at.find({s.P.x, s.P.y});
        if (it != at.end()) it->second = std::min<double>(it->second, s.Cost);
    }
    // Sites moved a little apart (IsopolyRandomnization): the start's own
    // site within a metre of it.
    const auto groundMetres = [&](const TFloatPoint& a, const TFloatPoint& b) {
        const TFloatPoint p = plane.Plane(a), q = plane.Plane(b);
        return std::hypot(plane.Wrap(q.x - p.x), q.y - p.y) * plane.Scale((p.y + q.y) / 2);
    };
    std::map<std::pair<double, double>, double> near;
    // Only starts without a site at their exact coordinates go on to the looser match below.
    for (const auto& [p, c] : at)
        if (!(c < Unreached)) near.emplace(p, Unreached);
    const int32_t starts = static_cast<int32_t>(PG.StartPoints.size());
    if (!near.empty())
        for (const TCoordCostSite& s : sites) {
            // Site is used as an index into StartPoints, so sites outside that range are skipped.
            if (s.Site < 0 || s.Site >= starts) continue;
            const TFloatPoint& p = PG.StartPoints[static_cast<size_t>(s.Site)];
            const auto it = near.find({p.x, p.y});
            if (it != near.end() && groundMetres(p, s.P) <= 1) it->second = std::min<double>(it->second, s.Cost);
        }
    for (const auto& [p, c] : near) at[p] = c;
    // A start on a road point is looked for at the point's nudged place, so
    // that every triangle around it is seen.
    std::map<std::pair<double, double>, size_t> onPoint;
    // Keyed by the point's own coordinates but leading to its place. Key == Rep picks the point
    // that stands for the place.
    for (size_t i = 0; i < members.size(); ++i) {
        const TAlphaShapeRoadPoint& p = *members[i];
        if (p.Key == p.Rep && at.count({p.P.x, p.P.y})) onPoint.emplace(std::make_pair(p.P.x, p.P.y), place[i]);
    }
    std::vector<std::pair<TFloatPoint, double>> forced;
    for (const auto& [p, c] : at) {
        // A start that no site matched has no cost to give, so it forces no triangle.
        if (!(c < Unreached)) continue;
        const TFloatPoint q = plane.Plane({p.first, p.second});
        TFloatPoint l{plane.Wrap(q.x - origin.x), q.y - origin.y};
        if (const auto it = onPoint.find(p); it != onPoint.end()) l = run.Local[it->second];
        forced.push_back({l, c});
    }
    if (!forced.empty()) {
        // Looked for among the triangles whose box holds a start: every
        // triangle the start lies in or on, its corners given places.
        std::vector<int32_t> near3;
        std::vector<double> nearR;
        std::vector<uint32_t> ids;
        for (const auto& tile : tiles) {
            ids.clear();
            for (const auto& f : forced) {
                // From coordinates about the run's origin to those about the tile's middle, again
                // the short way round.
                const TFloatPoint l{plane.Wrap(origin.x + f.first.x - tile->Middle.x), origin.y + f.first.y - tile->Middle.y};
                tile->TrianglesNear(l, ids);
            }
            std::sort(ids.begin(), ids.end());
            // Starts close together find the same triangles; without this one would enter the mesh
            // of the starts twice.
            ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
            for (const uint32_t t : ids) {
                int32_t v[3];
                bool all = true;
                for (size_t k = 0; k < 3 && all; ++k) {
                    const uint64_t key = tile->Corners[3 * t + k];
                    if (const auto it = placeOf.find(key); it != placeOf.end()) {
                        v[k] = it->second;
                    } else if (const TAlphaShapeRoadPoint* p = tile->PointOf(key)) {
                        // A corner that is no member gets a place now, with infinite cost, so the
                        // run's arrays may still grow in this loop.
                        v[k] = addPlace(*p);
                    } else {
                        all = false;
                    }
                }
                if (!all) continue;
                // Taken only after all three corners have places, because addPlace may move Local
                // and leave earlier references dangling.
                const TFloatPoint& a = run.Local[static_cast<size_t>(v[0])];
                const TFloatPoint& b = run.Local[static_cast<size_t>(v[1])];
                const TFloatPoint& c = run.Local[static_cast<size_t>(v[2])];
                // A little slack, so a start on the edge of a box is not lost to rounding. The
                // exact test is left to TriangleAt.
                const double e = 1e-6;
                const bool holds = std::any_of(forced.begin(), forced.end(), [&](const auto& f) {
                    const TFloatPoint& l = f.first;
                    return l.x >= std::min({a.x, b.x, c.x}) - e && l.x <= std::max({a.x, b.x, c.x}) + e &&
                           l.y >= std::min({a.y, b.y, c.y}) - e && l.y <= std::max({a.y, b.y, c.y}) + e;
                });
                if (!holds) continue;
                near3.insert(near3.end(), v, v + 3);
                nearR.push_back(tile->Radii[t]);
            }
        }
        // A mesh for this lookup alone, over all places so that the corners it returns are place
        // numbers. It is freed at the end of this block.
        const std::unique_ptr<TAlphaShapeMeshOpaque, void (*)(TAlphaShapeMeshOpaque*)> starts(
            meshOf(near3, nearR, run.Local, run.Bounds), procs.Free);
        for (const auto& [l, c] : forced) {
            // Room for two triangles, as for a start on a shared edge: found = 2 fills six
            // corners.
            int32_t corners[6];
            const int32_t found = procs.TriangleAt(starts.get(), l.x, l.y, corners);
            for (int32_t k = 0; k < 3 * found; ++k)
                run.Costs[static_cast<size_t>(corners[k])] = std::min(run.Costs[static_cast<size_t>(corners[k])], c);
        }
    }

    // The mesh of the triangles reached within the largest step, on their
    // places only: each found from its least corner.
    std::vector<int32_t> index(run.Keys.size(), -1);
    const size_t places = run.Keys.size();
    for (const auto& tile : tiles)
        for (size_t at0 = 0; at0 < places; ++at0) {
            if (!(run.Costs[at0] <= most)) continue;
            const auto [first, last] = tile->TrianglesFrom(run.Keys[at0]);
            for (uint32_t t = first; t < last; ++t) {
                int32_t v[3] = {static_cast<int32_t>(at0), -1, -1};
                for (size_t k = 1; k < 3; ++k) {
                    const auto it = placeOf.find(tile->Corners[3 * t + k]);
                    // One corner unknown or beyond most drops the triangle, so a triangle in the
                    // mesh has all three corners reached.
                    if (it != placeOf.end() && run.Costs[static_cast<size_t>(it->second)] <= most) v[k] = it->second;
                }
                if (v[1] < 0 || v[2] < 0) continue;
                for (int k = 0; k < 3; ++k) {
                    int32_t& at = index[static_cast<size_t>(v[k])];
                    // Mesh points are numbered as they are first met, so the mesh arrays leave out
                    // places that no triangle uses. The four arrays grow together and share that
                    // number.
                    if (at < 0) {
                        at = static_cast<int32_t>(run.MeshPoints.size());
                        run.MeshPoints.push_back(run.Points[static_cast<size_t>(v[k])]);
                        run.MeshLocal.push_back(run.Local[static_cast<size_t>(v[k])]);
                        run.MeshCosts.push_back(run.Costs[static_cast<size_t>(v[k])]);
                        run.MeshBounds.push_back(run.Bounds[static_cast<size_t>(v[k])]);
                    }
                    run.Triangles.push_back(at);
                }
                // One radius for three entries of Triangles, the layout meshOf hands to the
                // library.
                run.Radii.push_back(tile->Radii[t]);
            }
        }
    run.Mesh.reset(meshOf(run.Triangles, run.Radii, run.MeshLocal, run.MeshBounds));
    return run;
}

}  // namespace tarnex
