// One run over the roads' tiles, worked through in parts of whole rows of
// tiles: a part reads its tiles (and the rows about it, for the costs its
// points share) only for what the run may reach, gives the points costs and
// keeps of its triangles the sides where a band ends, so a run holds its
// bands' edges and one part, whatever the tiles it passes.
#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <limits>
#include <map>
#include <tuple>
#include <unordered_map>
#include <unordered_set>

#include "foundation/tarnex_assignasking.h"
#include "foundation/tarnex_exceptions.h"
#include "foundation/tarnex_keyindex.h"
#include "foundation/tarnex_parallel.h"
#include "foundation/tarnex_trianglesides.h"
#include "isochrone/alphashape/tarnex_alphashape.h"
#include "isochrone/alphashape/tarnex_alphashape_reach.h"
#include "isochrone/alphashape/tarnex_alphashape_roads.h"
#include "isochrone/alphashape/tarnex_alphashape_runroom.h"
#include "isochrone/alphashape/tarnex_alphashape_cellindex.h"
#include "isochrone/alphashape/tarnex_alphashape_rules.h"
#include "isochrone/alphashape/tarnex_alphashape_share.h"
#include "isochrone/alphashape/tarnex_alphashape_starts.h"
#include "isochrone/alphashape/tarnex_alphashape_strips.h"
#include "network/tarnex_coordcostsitelist.h"
#include "network/tarnex_network.h"
#include "search/tarnex_calc.h"

namespace tarnex {

namespace {

constexpr double Unreached = std::numeric_limits<double>::infinity();
// The run's room a part works in, per byte of its own tiles: their places,
// members and triangles with the tables made of them (about 3 on generated
// grids at 900 s, 2.4 on Monaco).
constexpr double PartRoomPerTileByte = 2.5;

uint64_t TileKey(const TAlphaShapeTileId& t) { return AlphaShapeCellKey(t.i, t.j); }

// The farthest a point takes a cost from a road reached (metres): across a
// junction.
double MostShare() { return AlphaShapeJoinShare(); }

// How far from a road its points may be kept by a tile (metres): a tile
// keeps its own points and the corners of its triangles, whose circles are
// under the cap.
double TileReach() { return AlphaShapeSpacingCap + 2; }

// A node's cost: the search's, or that of the end of a link reached along
// it (a node the search did not list, at the far end of a link it drove).
double NodeCostOf(const TNetwork& nw, const TAlphaShapeReach& reach, int32_t node) {
    double c = reach.NodeCost(node);
    const int32_t degree = nw.Degree_raw(node);
    for (int32_t k = 1; k <= degree; ++k) {
        const int32_t l = std::abs(nw.FNodearray[static_cast<size_t>(k)][static_cast<size_t>(node)]);
        c = std::min(c, reach.LinkCost(l, nw.Fromnode[static_cast<size_t>(l)] == node ? 0.0 : 1.0));
    }
    return c;
}

// The points whose own costs, and the triangles whose steps, a thread
// finds at a time.
constexpr size_t RunMembers = 8192, RunTriangles = 8192;

// Asks for a cancel now and then in a loop: every Every calls.
class TAsker {
public:
    explicit TAsker(const TAlphaShapeRunPoll& poll) : FPoll(poll) {}
    bool Now() {
        FStopped = FStopped || (FPoll.ask && FPoll.ask());
        return FStopped;
    }
    bool Often() { return ++FCount % Every == 0 ? Now() : FStopped; }
    bool Stopped() const { return FStopped; }

private:
    static constexpr uint32_t Every = 4096;
    const TAlphaShapeRunPoll& FPoll;
    uint32_t FCount = 0;
    bool FStopped = false;
};

// The tiles that may hold a triangle of reached corners: every corner lies
// within the share of a point reached along a link (a piece), and the
// circumcentre within the corners' least bound of them; so within the
// widest bound of the roads about the tiles near what was reached (the cap
// at most), found tile by tile so that a run reads the bounds of what it
// reaches only. The tiles' widest bounds are found on several threads at
// once, a batch at a time, and what is kept per link for them stays within
// its budget (keep). False when ask said stop.
bool WantedTiles(const TAlphaShapeTiling& tiling, const std::vector<std::pair<TFloatPoint, TFloatPoint>>& pieces,
                 std::vector<TAlphaShapeTileId>& want, TAsker& ask, const std::function<void()>& keep) {
    const auto unique = [](std::vector<TAlphaShapeTileId>& v) {
        std::sort(v.begin(), v.end());
        v.erase(std::unique(v.begin(), v.end()), v.end());
    };
    // The tiles listed for the pieces by tilesOf(piece, out), once each,
    // the pieces in runs on several threads: the pieces of a road mostly
    // lie near the same tiles as the one before, and a run's list is made
    // unique now and then, so that it stays about as long as its tiles.
    const auto list = [&](const auto& tilesOf, std::vector<TAlphaShapeTileId>& all) {
        constexpr size_t RunPieces = 4096;
        const size_t runs = (pieces.size() + RunPieces - 1) / RunPieces;
        std::vector<std::vector<TAlphaShapeTileId>> lists(runs);
        if (!ParallelEach(
                runs,
                [&](size_t r, const TParallelAsk&) {
                    std::vector<TAlphaShapeTileId>& to = lists[r];
                    std::vector<TAlphaShapeTileId> tiles, last;
                    size_t kept = 0;
                    for (size_t i = r * RunPieces; i < std::min(pieces.size(), (r + 1) * RunPieces); ++i) {
                        tiles.clear();
                        tilesOf(pieces[i], tiles);
                        if (tiles == last) continue;
                        to.insert(to.end(), tiles.begin(), tiles.end());
                        std::swap(last, tiles);
                        if (to.size() > 2 * kept + 4096) {
                            unique(to);
                            kept = to.size();
                        }
                    }
                    unique(to);
                },
                [&] { return ask.Now(); }))
            return false;
        for (const std::vector<TAlphaShapeTileId>& l : lists) all.insert(all.end(), l.begin(), l.end());
        unique(all);
        return true;
    };
    using TPiece = std::pair<TFloatPoint, TFloatPoint>;
    std::vector<TAlphaShapeTileId> about;
    if (!list([&](const TPiece& p, std::vector<TAlphaShapeTileId>& out) { tiling.TilesNear(p.first, p.second, MostShare() + 1, out); },
              about))
        return false;
    std::vector<double> widest(about.size());
    constexpr size_t Batch = 256;
    for (size_t from = 0; from < about.size(); from += Batch) {
        const size_t n = std::min(Batch, about.size() - from);
        if (!ParallelEach(
                n, [&](size_t k, const TParallelAsk&) { widest[from + k] = tiling.WidestNear(about[from + k]); },
                [&] { return ask.Now(); }))
            return false;
        keep();
    }
    const auto widestAt = [&](const TAlphaShapeTileId& t) {
        return widest[static_cast<size_t>(std::lower_bound(about.begin(), about.end(), t) - about.begin())];
    };
    return list(
               [&](const TPiece& p, std::vector<TAlphaShapeTileId>& out) {
                   tiling.TilesNear(p.first, p.second, MostShare() + 1, out);
                   double w = 0;
                   for (const TAlphaShapeTileId& t : out) w = std::max(w, widestAt(t));
                   out.clear();
                   tiling.TilesNear(p.first, p.second, w + MostShare() + 1, out);
               },
               want) &&
           !ask.Now();
}

// What a tile is asked for: the links (and whether each is reached), the
// nodes and the starts about it.
struct TTileAsks {
    std::vector<int32_t> links;  // a link not reached negated
    std::vector<int32_t> nodes;
};

using TTri = TAlphaShapeRunRoom::TTri;
using TExtract = TAlphaShapeRunRoom::TExtract;
using TTileMarks = TAlphaShapeRunRoom::TTileMarks;
using TPlaces = TAlphaShapeRunRoom::TPlaces;

// Reads a tile for the run; placeOf(rep point) gives the run's place of a
// Rep point, made when first met.
// A point is a member through the tile it lies in, so that the tiles that
// hold it as a corner of their triangles do not list it again: every tile
// about a point the run may reach is read.
// A plane rectangle points are read within (east-west the short way).
struct TAbout {
    TFloatPoint middle;
    double halfWidth = INFINITY, halfHeight = INFINITY;
    bool Holds(const TAlphaShapePlane& plane, const TFloatPoint& q) const {
        return std::fabs(plane.Wrap(q.x - middle.x)) <= halfWidth && std::fabs(q.y - middle.y) <= halfHeight;
    }
};

// The triangles are read with triangles; the points only within about.
template <class TPlaceOf>
void ReadTile(const TAlphaShapeTile& tile, const TAlphaShapeTileId& id, const TAlphaShapeTiling& tiling,
              const TTileAsks& asks, bool triangles, const TAbout& about, TPlaceOf&& placeOf, TExtract& x,
              TTileMarks& marks, TAlphaShapeRoadSides& sides) {
    const TAlphaShapePlane& plane = tiling.Plane();
    marks.Start(tile.Points.size());
    const auto mark = [&](uint32_t at) {
        uint32_t& place = marks.placeAt[at];
        if (place == TKeyIndex::Missing) {
            place = placeOf(tile.Points[at]);
            marks.listed.push_back(at);
        }
        return place;
    };
    // The member of the tile's point at, or NotOwn when the point lies in
    // another tile.
    constexpr uint32_t NotOwn = TKeyIndex::Missing - 1;
    const auto member = [&](uint32_t at) {
        uint32_t& m = marks.memberAt[at];
        if (m == TKeyIndex::Missing) {
            const TAlphaShapeRoadPoint& p = tile.Points[at];
            if (!(tiling.TileOf(p.Q) == id)) return NotOwn;
            m = static_cast<uint32_t>(x.members.size());
            const uint32_t place = mark(p.RepAt);
            x.members.push_back({place, p.Link, p.Node, p.Fraction});
        }
        return m;
    };
    const auto take = [&](const TAlphaShapeRoadPoint* first, const TAlphaShapeRoadPoint* last) {
        for (const TAlphaShapeRoadPoint* p = first; p != last; ++p) {
            if (!about.Holds(plane, p->Q)) continue;
            sides.Weld(p->Key, p->Rep);
            member(static_cast<uint32_t>(p - tile.Points.data()));
            mark(p->RepAt);
        }
    };
    for (const int32_t n : asks.nodes) {
        const auto [a, b] = tile.PointsOf(0, n);
        take(a, b);
    }
    for (const int32_t l : asks.links) {
        const auto [a, b] = tile.PointsOf(std::abs(l), 0);
        take(a, b);
    }
    if (!triangles) return;
    const auto corners = [&](uint32_t t) {
        return TTri{{marks.placeAt[tile.Corners[3 * t]], marks.placeAt[tile.Corners[3 * t + 1]],
                     marks.placeAt[tile.Corners[3 * t + 2]]},
                    tile.Radii[t]};
    };
    // The triangles among them.
    const uint32_t count = static_cast<uint32_t>(tile.Radii.size());
    const auto all = [&](uint32_t t) {
        return marks.Has(tile.Corners[3 * t]) && marks.Has(tile.Corners[3 * t + 1]) && marks.Has(tile.Corners[3 * t + 2]);
    };
    if (marks.listed.size() * 8 >= count) {
        // Most of the tile: one pass over its triangles beats a search for
        // each corner's.
        for (uint32_t t = 0; t < count; ++t)
            if (all(t)) x.tris.push_back(corners(t));
    } else {
        // Each found from its least corner.
        for (const uint32_t at : marks.listed) {
            const auto [first, last] = tile.TrianglesFrom(tile.Points[at].Key);
            for (uint32_t t = first; t < last; ++t)
                if (all(t)) x.tris.push_back(corners(t));
        }
    }
}

}  // namespace

TAlphaShapeRoadsRun TAlphaShapeRoads::Run(TCalc& calc, const TPolyGeneration& PG, const std::vector<double>& steps,
                                          const TAlphaShapeRunPoll& poll, const TAlphaShapeRunOptions& options) const {
    if (steps.empty() || !std::is_sorted(steps.begin(), steps.end()))
        throw Exception("An alpha-shape run needs its steps in ascending order");
    const double most = steps.back();
    const int32_t nsteps = static_cast<int32_t>(steps.size());
    TAlphaShapeRoadsRun run(nsteps);
    TAsker ask(poll);
    const auto stopped = [&] {
        run.Stopped = true;
        return std::move(run);
    };
    const auto asked = [&] { return ask.Now(); };
    const TNetwork& nw = calc.Network();
    const TAlphaShapePlane& plane = FTiling.Plane();
    const TCoordCostSiteList& sites = PG.CoordCostSiteList;
    const int32_t N = nw.NodeCount();
    // What is kept per link for the tiles' bounds stays within its share of
    // the budget, and the tiles kept make room for it.
    const auto trimKept = [&] {
        FTiling.TrimKept(AlphaShapeLinkKeptBudget(FCache.Budget()));
        FCache.SetKeptBesides(FTiling.KeptBytes() + FRoomBytes.load());
    };

    TAlphaShapeReach reach = AlphaShapeReachOf(calc, PG, most, [&] { return ask.Now(); });
    if (reach.Stopped) return stopped();
    std::vector<int32_t> reachedLinks = reach.ReachedLinks();
    if (ask.Now()) return stopped();
    // The run's origin: its first start, else the least link or node reached.
    TFloatPoint origin{0, 0};
    if (!PG.StartPoints.empty()) {
        origin = plane.Plane(PG.StartPoints[0]);
    } else if (!reach.LinkList().empty()) {
        int32_t least = std::numeric_limits<int32_t>::max();
        for (const int32_t l : reach.LinkList()) least = std::min(least, l);
        origin = plane.Plane(nw.Node2Coordinate_raw(nw.Fromnode[static_cast<size_t>(least)]));
    } else if (!reach.NodeList().empty()) {
        int32_t least = std::numeric_limits<int32_t>::max();
        for (const auto& [n, c] : reach.NodeList()) least = std::min(least, n);
        origin = plane.Plane(nw.Node2Coordinate_raw(least));
    }
    const auto unwrap = [&](const TFloatPoint& p) {
        const TFloatPoint q = plane.Plane(p);
        return TFloatPoint{origin.x + plane.Wrap(q.x - origin.x), q.y};
    };

    // The points that may get a cost: those of the links reached, of the
    // links and nodes at their ends (a cost is shared only along a road and
    // across the junctions it meets), and those in the ribbon of a link
    // reached.
    std::vector<int32_t> nearNodes, nearLinks = reachedLinks;
    for (const int32_t l : reachedLinks) {
        nearNodes.push_back(nw.Fromnode[static_cast<size_t>(l)]);
        nearNodes.push_back(nw.tonode[static_cast<size_t>(l)]);
    }
    for (const auto& [n, c] : reach.NodeList())
        if (c <= most) nearNodes.push_back(n);
    std::sort(nearNodes.begin(), nearNodes.end());
    nearNodes.erase(std::unique(nearNodes.begin(), nearNodes.end()), nearNodes.end());
    for (const int32_t n : nearNodes) {
        if (n < 1 || n > N) continue;
        const int32_t degree = nw.Degree_raw(n);
        for (int32_t k = 1; k <= degree; ++k)
            nearLinks.push_back(std::abs(nw.FNodearray[static_cast<size_t>(k)][static_cast<size_t>(n)]));
    }
    std::sort(nearLinks.begin(), nearLinks.end());
    nearLinks.erase(std::unique(nearLinks.begin(), nearLinks.end()), nearLinks.end());

    // The boxes of the near links in the plane (unwrapped about the origin).
    std::vector<std::pair<TFloatPoint, TFloatPoint>> linkBox(nearLinks.size());
    const auto extend = [](TFloatRect& r, const TFloatPoint& q) {
        r = {std::min(r.xmin, q.x), std::min(r.ymin, q.y), std::max(r.xmax, q.x), std::max(r.ymax, q.y)};
    };
    // The pieces of road reached (plane segments), for the tiles the run
    // wants (WantedTiles).
    std::vector<std::pair<TFloatPoint, TFloatPoint>> pieces;
    const auto addReached = [&](const TFloatPoint& a, const TFloatPoint& b) { pieces.push_back({a, b}); };
    // The links in runs on several threads, each with pieces of its own.
    constexpr size_t RunLinks = 2048;
    using TPiece = std::pair<TFloatPoint, TFloatPoint>;
    const auto pieceRun = [&](size_t first, size_t last, std::vector<TPiece>& mine) {
        TFloatPointArrayEx section;
        std::vector<TFloatPoint> shape;
        std::vector<double> along;
        const auto addPiece = [&](const TFloatPoint& a, const TFloatPoint& b) { mine.push_back({a, b}); };
        for (size_t i = first; i < last; ++i) {
            const int32_t l = nearLinks[i];
            nw.GetGISSection_raw(l, section);
            const bool isReached = std::binary_search(reachedLinks.begin(), reachedLinks.end(), l);
            TFloatRect b{INFINITY, INFINITY, -INFINITY, -INFINITY};
            shape.clear();
            along.clear();
            for (int32_t k = 0; k < section.Count; ++k) {
                const TFloatPoint q = unwrap(section.Pnt[static_cast<size_t>(k)]);
                extend(b, q);
                along.push_back(shape.empty() ? 0
                                              : along.back() + std::hypot(q.x - shape.back().x, q.y - shape.back().y) *
                                                                   plane.Scale((q.y + shape.back().y) / 2));
                shape.push_back(q);
            }
            linkBox[i] = {{b.xmin, b.ymin}, {b.xmax, b.ymax}};
            if (!isReached) continue;
            // Only the stretches reached within the largest step (costs taken
            // as linear along a segment): a long road reached at one end asks
            // for the tiles about that end, not along all of it.
            const double total = along.empty() ? 0 : along.back();
            const auto costAt = [&](size_t k) { return reach.LinkCost(l, total > 0 ? along[k] / total : 0); };
            double c0 = shape.empty() ? Unreached : costAt(0);
            for (size_t k = 1; k < shape.size(); ++k) {
                const double c1 = costAt(k);
                const TFloatPoint a = shape[k - 1], e = shape[k];
                const auto at = [&](double t) { return TFloatPoint{a.x + (e.x - a.x) * t, a.y + (e.y - a.y) * t}; };
                const auto cut = [&](double from, double to) {
                    return std::isfinite(to) && to != from ? std::clamp((most - from) / (to - from), 0.0, 1.0) : 1.0;
                };
                if (c0 <= most && c1 <= most)
                    addPiece(a, e);
                else if (c0 <= most)
                    addPiece(a, at(cut(c0, c1)));
                else if (c1 <= most)
                    addPiece(at(1 - cut(c1, c0)), e);
                else if (std::isfinite(c0) || std::isfinite(c1)) {
                    // Perhaps reached inside, from a start on it: the samples
                    // reached, and one to either side.
                    const size_t n = std::clamp<size_t>(static_cast<size_t>((along[k] - along[k - 1]) / 8), 1, 256);
                    size_t lo = n + 1, hi = 0;
                    for (size_t j = 0; j <= n; ++j) {
                        const double f = total > 0 ? (along[k - 1] + (along[k] - along[k - 1]) * static_cast<double>(j) /
                                                                         static_cast<double>(n)) / total
                                                   : 0;
                        if (reach.LinkCost(l, f) <= most) {
                            lo = std::min(lo, j);
                            hi = j;
                        }
                    }
                    if (lo <= hi)
                        addPiece(at(static_cast<double>(lo > 0 ? lo - 1 : 0) / static_cast<double>(n)),
                                   at(static_cast<double>(std::min(hi + 1, n)) / static_cast<double>(n)));
                }
                c0 = c1;
            }
        }
    };
    if (!ParallelGather<TPiece>(nearLinks.size(), RunLinks, pieceRun, pieces, [&] { return ask.Now(); })) return stopped();
    for (const auto& [n, c] : reach.NodeList())
        if (c <= most) {
            if (ask.Often()) return stopped();
            const TFloatPoint q = unwrap(nw.Node2Coordinate_raw(n));
            addReached(q, q);
        }
    if (ask.Stopped()) return stopped();
    std::vector<TAlphaShapeTileId> want;
    if (!WantedTiles(FTiling, pieces, want, ask, trimKept)) return stopped();
    pieces = {};
    if (ask.Now()) return stopped();

    // What each tile is asked for: the links and nodes whose points it may
    // keep, and the starts whose triangles it may own.
    std::unordered_map<uint64_t, TTileAsks> asks;
    for (const TAlphaShapeTileId& t : want) asks.emplace(TileKey(t), TTileAsks{});
    std::vector<TAlphaShapeTileId> around;
    const auto askNear = [&](const TFloatPoint& a, const TFloatPoint& b, double margin, const auto& add) {
        around.clear();
        FTiling.TilesNear(a, b, margin, around);
        std::sort(around.begin(), around.end());
        around.erase(std::unique(around.begin(), around.end()), around.end());
        for (const TAlphaShapeTileId& t : around)
            if (const auto it = asks.find(TileKey(t)); it != asks.end()) add(it->second);
    };
    for (size_t i = 0; i < nearLinks.size(); ++i) {
        if (ask.Often()) return stopped();
        const int32_t l = nearLinks[i];
        const bool isReached = std::binary_search(reachedLinks.begin(), reachedLinks.end(), l);
        askNear(linkBox[i].first, linkBox[i].second, TileReach(), [&](TTileAsks& a) { a.links.push_back(isReached ? l : -l); });
    }
    linkBox = {};
    for (const int32_t n : nearNodes) {
        if (ask.Often()) return stopped();
        if (n < 1 || n > N) continue;
        const TFloatPoint q = unwrap(nw.Node2Coordinate_raw(n));
        askNear(q, q, TileReach(), [&](TTileAsks& a) { a.nodes.push_back(n); });
    }
    // The asks stay for the whole run, the lists they were made from not.
    for (auto& [key, a] : asks) {
        if (ask.Often()) return stopped();
        a.links.shrink_to_fit();
        a.nodes.shrink_to_fit();
    }
    reachedLinks = {};
    nearNodes = {};
    nearLinks = {};

    // Each start's cost: the site that stands at the start (its location on
    // a link, or its node).
    const int32_t starts = static_cast<int32_t>(PG.StartPoints.size());
    std::vector<double> startCost(static_cast<size_t>(starts), Unreached);
    {
        std::map<std::pair<double, double>, std::vector<int32_t>> startAt;
        for (int32_t s = 0; s < starts; ++s) {
            const TFloatPoint& p = PG.StartPoints[static_cast<size_t>(s)];
            startAt[{p.x, p.y}].push_back(s);
        }
        for (const TCoordCostSite& s : sites) {
            const auto it = startAt.find({s.P.x, s.P.y});
            if (it == startAt.end()) continue;
            for (const int32_t k : it->second) startCost[static_cast<size_t>(k)] = std::min<double>(startCost[static_cast<size_t>(k)], s.Cost);
        }
        // Sites moved a little apart (IsopolyRandomnization): the start's
        // own site within a metre of it.
        const auto groundMetres = [&](const TFloatPoint& a, const TFloatPoint& b) {
            const TFloatPoint p = plane.Plane(a), q = plane.Plane(b);
            return std::hypot(plane.Wrap(q.x - p.x), q.y - p.y) * plane.Scale((p.y + q.y) / 2);
        };
        std::vector<double> nearCost(static_cast<size_t>(starts), Unreached);
        for (const TCoordCostSite& s : sites) {
            if (s.Site < 0 || s.Site >= starts) continue;
            const TFloatPoint& p = PG.StartPoints[static_cast<size_t>(s.Site)];
            if (startCost[static_cast<size_t>(s.Site)] < Unreached || !(groundMetres(p, s.P) <= 1)) continue;
            double& c = nearCost[static_cast<size_t>(s.Site)];
            c = std::min<double>(c, s.Cost);
        }
        // Every start at the same place takes the same cost.
        for (auto& [p, list] : startAt) {
            double c = Unreached;
            for (const int32_t k : list) c = std::min({c, startCost[static_cast<size_t>(k)], nearCost[static_cast<size_t>(k)]});
            for (const int32_t k : list) startCost[static_cast<size_t>(k)] = c;
        }
    }
    if (ask.Now()) return stopped();

    // The tiles the run holds: taken from the cache or made, a block of
    // block x block at a time (made together where none is kept yet, over
    // one triangulation that reads the roads about them once).
    // AlphaShapeTileBlock, or more for a run whose tiles fit the budget well
    // (the window read beyond a block's tiles is shared by more of them).
    int32_t block = AlphaShapeTileBlock;
    std::unordered_map<uint64_t, std::shared_ptr<const TAlphaShapeTile>> held;
    TAlphaShapeTileCache::TRunScope scope(FCache);
    scope.Wants(want);
    // What the run holds besides its tiles, which the tiles kept make room
    // for: the reach, the tiles' asks, the bands' edges so far (and what the
    // network keeps per link, trimKept).
    size_t asksBytes = 0;
    for (const auto& [key, a] : asks)
        asksBytes += 64 + sizeof(TTileAsks) + 4 * (a.links.capacity() + a.nodes.capacity());
    const auto holdsBesides = [&](size_t part) {
        scope.HoldsBesides(reach.Bytes() + asksBytes + run.Boundary.Bytes() + part);
    };
    holdsBesides(0);
    // A part's tiles with those about it: a third of the cache's room for
    // tiles (what the part takes of them in the run's room, PartRoomPerTileByte
    // times its own tiles' bytes, comes on top and out of that room).
    // A run whose tiles the cache cannot all keep works in parts of a fifth:
    // what a part takes in the run's room comes out of the cache's, so the
    // smaller parts leave more of the run's tiles kept for the next run (on
    // the 20,000 km grid at 900 s, 64 tiles made again of 112 rather than 80).
    bool tilesPassRoom = false;
    const auto partBytes = [&] {
        return options.PartBytes > 0 ? options.PartBytes : std::max<size_t>(scope.Room() / (tilesPassRoom ? 5 : 3), 1);
    };
    const double total = static_cast<double>(want.size());
    size_t done = 0;
    std::atomic<bool> making{false};  // positions are reported only once a tile had to be made
    const auto pollMaking = [&](double share) {
        if (making && poll.making) return poll.making(std::min(share, 1.0));
        return ask.Now();
    };
    const auto blockOf = [&](const TAlphaShapeTileId& t) {
        const auto down = [&](int32_t v) { return v >= 0 ? v / block : -((-v - 1) / block) - 1; };
        return std::make_pair(down(t.j), down(t.i));
    };
    size_t tileBytes = 0;  // of the tiles the run held, each time it took one
    // Makes tiles the cache does not keep, counted for the network's figures.
    const auto makeMany = [&](const std::vector<TAlphaShapeTileId>& missing, const std::function<bool()>& stop) {
        making = true;
        auto made = FTiling.MakeMany(missing, stop);
        for (const auto& tile : made) {
            FTilesMade.fetch_add(1);
            FPointsMade.fetch_add(static_cast<int64_t>(tile->Points.size()));
            FTrianglesKept.fetch_add(static_cast<int64_t>(tile->Radii.size()));
        }
        return made;
    };
    // Holds the tiles of ids (those not held yet); false when stopped.
    const auto hold = [&](const std::vector<TAlphaShapeTileId>& ids) {
        std::map<std::pair<int32_t, int32_t>, std::vector<TAlphaShapeTileId>> byBlock;
        for (const TAlphaShapeTileId& t : ids)
            if (!held.count(TileKey(t))) byBlock[blockOf(t)].push_back(t);
        for (const auto& [b, block] : byBlock) {
            if (pollMaking(static_cast<double>(done) / total)) return false;
            bool halted = false;
            const double share = std::min(static_cast<double>(done) / total, 1.0);
            const auto stop = [&] {
                halted = halted || (poll.making ? poll.making(share) : ask.Now());
                return halted;
            };
            const auto got = FCache.GetMany(
                block,
                [&](const std::vector<TAlphaShapeTileId>& missing) { return makeMany(missing, stop); },
                scope.Id());
            if (got.empty() || halted) return false;
            for (size_t k = 0; k < block.size(); ++k) {
                held[TileKey(block[k])] = got[k];
                tileBytes += got[k]->Bytes();
                ++done;
            }
            trimKept();
        }
        return true;
    };
    // Holds the tiles of ids, blocks of side x side made on several threads
    // at once; false when stopped. Progress and cancels are asked on this
    // thread, for the makings.
    const auto holdTogether = [&](const std::vector<TAlphaShapeTileId>& ids, int32_t side) {
        const auto down = [&](int32_t v) { return v >= 0 ? v / side : -((-v - 1) / side) - 1; };
        std::map<std::pair<int32_t, int32_t>, std::vector<TAlphaShapeTileId>> byBlock;
        for (const TAlphaShapeTileId& t : ids)
            if (!held.count(TileKey(t))) byBlock[{down(t.j), down(t.i)}].push_back(t);
        std::vector<std::vector<TAlphaShapeTileId>> blocks;
        for (auto& [b, ts] : byBlock) blocks.push_back(std::move(ts));
        std::vector<std::vector<std::shared_ptr<const TAlphaShapeTile>>> got(blocks.size());
        // The share done moves by the questions answered, not by the tiles
        // the threads have made so far: a run reports as often whatever the
        // threads did when (towards the blocks' tiles, never reaching them).
        size_t inBlocks = 0, answered = 0;
        for (const auto& b : blocks) inBlocks += b.size();
        const bool whole = ParallelEach(
            blocks.size(),
            [&](size_t b, const TParallelAsk& halt) {
                got[b] = FCache.GetMany(
                    blocks[b],
                    [&](const std::vector<TAlphaShapeTileId>& missing) { return makeMany(missing, halt); },
                    scope.Id());
            },
            [&] {
                const double a = static_cast<double>(++answered);
                return pollMaking((static_cast<double>(done) +
                                   static_cast<double>(inBlocks) * a / (a + 4.0 * static_cast<double>(blocks.size()))) /
                                  total);
            });
        if (!whole) return false;
        for (size_t b = 0; b < blocks.size(); ++b) {
            if (got[b].size() != blocks[b].size()) return false;
            for (size_t k = 0; k < blocks[b].size(); ++k) {
                held[TileKey(blocks[b][k])] = got[b][k];
                tileBytes += got[b][k]->Bytes();
                ++done;
            }
        }
        trimKept();
        return true;
    };
    // The run needs the tile no more: the cache may let it go.
    const auto release = [&](const TAlphaShapeTileId& t) {
        if (held.erase(TileKey(t)) > 0) scope.Release(t);
    };

    // The parts: strips of columns of tiles (all of them unless a row with
    // the rows about it passes the part's memory), worked down a few rows at
    // a time. A part takes the triangles of its own tiles; its points take
    // their costs from the points of its tiles and of the tiles about it
    // within the reach of a triangle and a share, so every corner of its
    // triangles has the cost the whole run would give it.
    std::map<int32_t, std::vector<TAlphaShapeTileId>> rowTiles;  // each row's by column
    int32_t imin = std::numeric_limits<int32_t>::max(), imax = std::numeric_limits<int32_t>::min();
    for (const TAlphaShapeTileId& t : want) {
        rowTiles[t.j].push_back(t);
        imin = std::min(imin, t.i);
        imax = std::max(imax, t.i);
    }
    int32_t halo = 1;  // tiles about a part, each way
    if (!want.empty()) {
        const TFloatRect first = FTiling.Rect(want.front()), last = FTiling.Rect(want.back());
        const double side = first.ymax - first.ymin;
        const double least = FTiling.LeastScale(first.ymin - 2 * side, last.ymax + 2 * side);
        halo = std::max(1, static_cast<int32_t>(std::ceil((TileReach() + MostShare() + 1) / (side * least))));
    }
    // The tiles wanted in columns i0..i1 and rows j0..j1.
    const auto tilesIn = [&](int32_t i0, int32_t i1, int32_t j0, int32_t j1) {
        std::vector<TAlphaShapeTileId> ids;
        for (auto it = rowTiles.lower_bound(j0); it != rowTiles.end() && it->first <= j1; ++it)
            for (const TAlphaShapeTileId& t : it->second)
                if (t.i >= i0 && t.i <= i1) ids.push_back(t);
        return ids;
    };
    // How many of those tiles the cache keeps.
    const auto cachedIn = [&](int32_t i0, int32_t i1, int32_t j0, int32_t j1) {
        int32_t kept = 0;
        for (const TAlphaShapeTileId& t : tilesIn(i0, i1, j0, j1)) kept += FCache.Has(t) ? 1 : 0;
        return kept;
    };
    // The strips' columns: whole rows, unless a row with the rows about it,
    // and the room the row's own tiles are worked in, pass nine tenths of
    // the cache's room (by the tiles' mean size: the cache's, else a middle
    // tile's); then as wide as fits that, at least four halos. (The strips
    // of a reach round the 180th meridian stay whole rows.)
    std::vector<std::pair<int32_t, int32_t>> strips;
    double wantBytes = 0;  // of all the tiles the run takes, by their mean
    if (!want.empty()) {
        const int32_t columns = imax - imin + 1;
        const bool wraps = plane.Angular && (FTiling.Rect({imax, 0}).xmax - FTiling.Rect({imin, 0}).xmin) > plane.World / 2;
        double mean = FCache.Count() > 0 ? static_cast<double>(FCache.Bytes()) / static_cast<double>(FCache.Count()) : 0;
        if (!(mean > 0)) {
            // A tile in the middle (those at the edges of the reach hold
            // less), held for its part.
            const TAlphaShapeTileId middle = want[want.size() / 2];
            if (!hold({middle})) return stopped();
            mean = static_cast<double>(held.at(TileKey(middle))->Bytes());
        }
        mean = std::max(mean, 1.0);
        wantBytes = mean * static_cast<double>(want.size());
        tilesPassRoom = wantBytes > static_cast<double>(scope.Room());
        // Larger blocks where the run's tiles and their room take at most
        // half the cache's budget, while a block's window (its tiles with
        // those about them, and the making's own tables, some three times
        // their bytes) takes at most a quarter.
        const double budget = static_cast<double>(FCache.Budget());
        if (wantBytes * (1 + PartRoomPerTileByte) <= budget / 2)
            block = std::clamp(static_cast<int32_t>(std::sqrt(budget / 4 / (3 * mean))), AlphaShapeTileBlock,
                               AlphaShapeTileBlockMost);
        // Tiles that all fit are made up front, blocks side by side.
        // On several threads small blocks keep them all busy.
        if (!tilesPassRoom &&
            !holdTogether(want, ParallelThreadsFor(want.size()) >= 4 ? AlphaShapeTileBlock : block))
            return stopped();
        int32_t width = columns;
        const double perColumn = (1 + 2 * halo + PartRoomPerTileByte) * mean;
        const double strip = 0.9 * static_cast<double>(scope.Room());
        if (!wraps && static_cast<double>(columns) * perColumn > strip) {
            // At least four halos wide: the columns about a strip are read
            // again by the next, at most half as many again.
            width = std::max(4 * halo, static_cast<int32_t>((strip - 2 * halo * (1 + 2 * halo) * mean) / perColumn));
            const int32_t count = (columns + width - 1) / width;
            width = (columns + count - 1) / count;
        }
        for (int32_t i0 = imin; i0 <= imax; i0 += width) strips.push_back({i0, std::min(imax, i0 + width - 1)});
        // From the end whose tiles the cache holds, as the rows of a strip:
        // a run again after one that needed more than the budget then takes
        // first what the last one kept, not what it let go first.
        constexpr int32_t AllRows = std::numeric_limits<int32_t>::max();
        const auto cached = [&](const std::pair<int32_t, int32_t>& strip) {
            return cachedIn(strip.first, strip.second, -AllRows, AllRows);
        };
        if (strips.size() > 1 && cached(strips.back()) > cached(strips.front())) std::reverse(strips.begin(), strips.end());
    }
    // Rows are worked down (down 1) or up (-1) a strip.
    int32_t down = 1;
    // The room the run works in: the one the roads keep, else a new one;
    // given back as the run ends, however it ends.
    struct TRoomLease {
        const TAlphaShapeRoads& roads;
        const size_t& tileBytes;
        std::unique_ptr<TAlphaShapeRunRoom> room;
        ~TRoomLease() { roads.GiveBackRoom(std::move(room), tileBytes); }
    } lease{*this, tileBytes, TakeRoom()};
    TAlphaShapeRunRoom& room = *lease.room;
    TExtract& x = room.x;
    TTileMarks& marks = room.marks;
    TPlaces& places = room.places;
    TKeyIndex& placeOf = room.placeOf;
    TKeyIndex keptAt;  // KeepPlaces: the run's place of a key
    const auto addPlace = [&](const TAlphaShapeRoadPoint& p) {
        const auto [index, fresh] = placeOf.Emplace(p.Rep, static_cast<uint32_t>(places.Size()));
        if (!fresh) return index;
        const double dx = plane.Wrap(p.Q.x - origin.x);
        places.keys.push_back(p.Rep);
        places.local.push_back({dx, p.Q.y - origin.y});
        TFloatPoint at = p.P;
        if (plane.Angular && dx != p.Q.x - origin.x) {
            // East-west the short way from the origin (a point the plane
            // took round the world).
            const double lon = plane.Network({origin.x + dx, p.Q.y}).x;
            const double turn = 2 * M_PI / plane.Radians;
            at.x += turn * std::round((lon - at.x) / turn);
        }
        places.points.push_back(at);
        places.bounds.push_back(p.PlaceBound);
        places.costs.push_back(Unreached);
        return index;
    };
    for (const std::pair<int32_t, int32_t>& strip : strips) {
        const int32_t c0 = strip.first, c1 = strip.second;
        const int32_t h0 = c0 == imin ? c0 : c0 - halo, h1 = c1 == imax ? c1 : c1 + halo;  // with the columns about
        ++run.Strips;
        // The strip's rows, from the end whose tiles the cache holds (those a
        // run that needed more than the budget used last).
        std::vector<int32_t> rows;
        for (const auto& [j, ts] : rowTiles)
            if (std::any_of(ts.begin(), ts.end(), [&](const TAlphaShapeTileId& t) { return t.i >= c0 && t.i <= c1; }))
                rows.push_back(j);
        // The tiles kept in the first rows of a part from an end.
        const auto cachedFrom = [&](int32_t j0, int32_t j1) { return cachedIn(h0, h1, j0, j1); };
        if (rows.size() > 1 && cachedFrom(rows.back() - 2 * halo, rows.back()) > cachedFrom(rows.front(), rows.front() + 2 * halo))
            std::reverse(rows.begin(), rows.end());
        down = rows.size() > 1 && rows[1] < rows[0] ? -1 : 1;
        // A row's tiles, and those of the other row of its blocks when that
        // comes later: a block's tiles are made together.
        const auto holdRow = [&](int32_t j) {
            std::vector<TAlphaShapeTileId> ids = tilesIn(h0, h1, j, j);
            const int32_t base = blockOf({0, j}).first * block;
            for (int32_t k = base; k < base + block; ++k)
                if ((k - j) * down > 0) {
                    const std::vector<TAlphaShapeTileId> more = tilesIn(h0, h1, k, k);
                    ids.insert(ids.end(), more.begin(), more.end());
                }
            return hold(ids);
        };
        for (size_t r = 0; r < rows.size();) {
            // The part's rows: while they and the rows about them fit.
            holdsBesides(0);
            const size_t partRoom = partBytes();
            size_t e = r;
            size_t bytes = 0;
            do {
                if (!holdRow(rows[e])) return stopped();
                for (const TAlphaShapeTileId& t : tilesIn(h0, h1, rows[e], rows[e])) bytes += held.at(TileKey(t))->Bytes();
                ++e;
            } while (e < rows.size() &&
                     static_cast<double>(bytes) * (1 + 2.0 * halo / static_cast<double>(e - r)) < static_cast<double>(partRoom));
            const int32_t jlo = std::min(rows[r], rows[e - 1]), jhi = std::max(rows[r], rows[e - 1]);
            const std::vector<TAlphaShapeTileId> read = tilesIn(h0, h1, jlo - halo, jhi + halo);
            if (!hold(read)) return stopped();
            ++run.Parts;
            const auto inPart = [&](const TAlphaShapeTileId& t) { return t.i >= c0 && t.i <= c1 && t.j >= jlo && t.j <= jhi; };

            // The part's points and triangles.
            places.Clear();
            x.Clear();
            size_t work = 0;
            {
                size_t more = 0, moreTris = 0, ownPoints = 0;
                for (const TAlphaShapeTileId& t : read) {
                    const TAlphaShapeTile& tile = *held.at(TileKey(t));
                    more += tile.Points.size();
                    if (inPart(t)) {
                        moreTris += tile.Radii.size();
                        ownPoints += tile.Points.size();
                    }
                }
                // Most points of the part's own tiles, a few of those about
                // it: the tables grow past that by doubling.
                const size_t likely = ownPoints + (more - ownPoints) / 4;
                // What the part takes in the run's room: per point its
                // member, place, key and costs; per triangle its corners,
                // step and sides.
                work = likely * 160 + moreTris * 56;
                // A room much larger than that (left by a larger part) is let
                // go: it would keep tiles out of the cache.
                if (room.Bytes() > 2 * work) room = TAlphaShapeRunRoom{};
                x.members.reserve(likely);
                x.tris.reserve(moreTris);
                places.Reserve(likely);
                if (!placeOf.ReserveAsking(likely, asked)) return stopped();
                // The tiles kept make room for it.
                holdsBesides(std::max(work, room.Bytes()));
            }
            // The points of the tiles about the part within a triangle's reach
            // of it (the widest bound about it) and a share.
            TAbout about;
            {
                const TFloatRect a = FTiling.Rect({c0, jlo}), b = FTiling.Rect({c1, jhi});
                double widest = 0;
                for (const TAlphaShapeTileId& t : read) {
                    widest = std::max(widest, FTiling.WidestNear(t));
                    if (ask.Now()) return stopped();
                }
                trimKept();
                const double margin = (widest + MostShare() + 1) / FTiling.LeastScale(a.ymin - (a.ymax - a.ymin), b.ymax + (a.ymax - a.ymin));
                about.middle = {a.xmin + (b.xmax - a.xmin) / 2, (a.ymin + b.ymax) / 2};
                about.halfWidth = (b.xmax - a.xmin) / 2 + margin;
                about.halfHeight = (b.ymax - a.ymin) / 2 + margin;
            }
            for (const TAlphaShapeTileId& t : read) {
                if (ask.Now()) return stopped();
                ReadTile(*held.at(TileKey(t)), t, FTiling, asks[TileKey(t)], inPart(t), inPart(t) ? TAbout{} : about,
                         addPlace, x, marks, run.Sides);
            }
            // A part of a run whose tiles and room pass the budget lets go of
            // what each step took once the step is done, so that the next
            // fills that memory: the room holds the largest step, not all.
            // Otherwise it is kept for the next part and run, which would pay
            // for fresh pages.
            const bool wide = wantBytes + static_cast<double>(work) > static_cast<double>(FCache.Budget());
            if (wide) {
                placeOf.Clear();
                marks = TTileMarks{};
            }
            // Tiles no later part of the strip reads go back to the cache alone.
            for (const TAlphaShapeTileId& t : read)
                if (e == rows.size() || (t.j - rows[e]) * down < -halo) release(t);
            run.Members += x.members.size();

            const std::vector<TAlphaShapeMember>& members = x.members;
            // Each point's own cost.
            std::vector<double>& own = room.own;
            if (!AssignAsking(own, members.size(), Unreached, asked)) return stopped();
            if (!ParallelRuns(
                    members.size(), RunMembers,
                    [&](size_t first, size_t last, const TParallelAsk&) {
                        for (size_t i = first; i < last; ++i) {
                            const TAlphaShapeMember& p = members[i];
                            own[i] = p.node > 0 ? NodeCostOf(nw, reach, p.node) : reach.LinkCost(p.link, p.fraction);
                        }
                    },
                    asked))
                return stopped();
            // Each takes the least cost of the points close by on its own road
            // or on a road joined to it at a node: only the points reached give
            // theirs.
            std::vector<double>& cost = room.cost;
            if (!AlphaShapeShareCosts(nw, plane, origin.y, most, members, places.local, own, cost,
                                      [&] { return ask.Now(); }, room.share))
                return stopped();
            // A place: the least cost of its points.
            for (size_t i = 0; i < members.size(); ++i) {
                if (ask.Often()) return stopped();
                const size_t at = members[i].place;
                places.costs[at] = std::min(places.costs[at], cost[i]);
            }
            if (wide) {
                own = {};
                cost = {};
                x.members = {};
                room.share = {};
            } else {
                own.clear();
                cost.clear();
                x.members.clear();
            }
            if (ask.Now()) return stopped();

            // The part's triangles reached within the largest step and kept
            // (their radius below every corner's bound), counter-clockwise, and
            // the step each joins the bands at.
            std::vector<int32_t>& corners = room.corners;
            std::vector<int32_t>& level = room.level;
            corners.clear();
            level.clear();
            const auto bound = [&](uint32_t p) { return places.bounds[p] > 0 ? places.bounds[p] : 0.0; };
            // In runs side by side: each run's kept triangles counted, then
            // written in their place, in the triangles' order.
            const auto keeps = [&](const TTri& t, std::array<uint32_t, 3>& v, double& c) {
                v = t.v;
                c = std::max({places.costs[v[0]], places.costs[v[1]], places.costs[v[2]]});
                return c <= most && t.radius < std::min({bound(v[0]), bound(v[1]), bound(v[2])});
            };
            std::vector<size_t> keptFrom((x.tris.size() + RunTriangles - 1) / RunTriangles + 1, 0);
            if (!ParallelRuns(
                    x.tris.size(), RunTriangles,
                    [&](size_t first, size_t last, const TParallelAsk&) {
                        std::array<uint32_t, 3> v;
                        double c;
                        size_t n = 0;
                        for (size_t i = first; i < last; ++i) n += keeps(x.tris[i], v, c) ? 1 : 0;
                        keptFrom[first / RunTriangles + 1] = n;
                    },
                    asked))
                return stopped();
            for (size_t r = 1; r < keptFrom.size(); ++r) keptFrom[r] += keptFrom[r - 1];
            corners.resize(3 * keptFrom.back());
            level.resize(keptFrom.back());
            if (!ParallelRuns(
                    x.tris.size(), RunTriangles,
                    [&](size_t first, size_t last, const TParallelAsk&) {
                        size_t at = keptFrom[first / RunTriangles];
                        std::array<uint32_t, 3> v;
                        double c;
                        for (size_t i = first; i < last; ++i) {
                            if (!keeps(x.tris[i], v, c)) continue;
                            if (AlphaShapeSide(places.local[v[0]], places.local[v[1]], places.local[v[2]]) < 0) std::swap(v[1], v[2]);
                            for (size_t k = 0; k < 3; ++k) corners[3 * at + k] = static_cast<int32_t>(v[k]);
                            level[at] = static_cast<int32_t>(std::lower_bound(steps.begin(), steps.end(), c) - steps.begin());
                            ++at;
                        }
                    },
                    asked))
                return stopped();
            if (wide)
                x.tris = {};
            else
                x.tris.clear();
            run.Triangles += level.size();
            for (size_t p = 0; p < places.Size(); ++p)
                if (places.costs[p] < Unreached) ++run.Costed;
            // The triangle across each side of each, -1 where the part has none.
            std::vector<int32_t>& across = room.across;
            if (!LinkTriangleSides(
                    places.Size(), level.size(), [&](size_t t, size_t k) { return corners[3 * t + k]; }, across, asked, room.sides))
                return stopped();
            std::vector<int32_t>& pointAt = room.pointAt;
            if (!AssignAsking(pointAt, places.Size(), -1, asked)) return stopped();
            const auto pointOf = [&](int32_t p) {
                int32_t& at = pointAt[static_cast<size_t>(p)];
                if (at < 0) at = run.Boundary.PointOf(places.keys[static_cast<size_t>(p)], places.points[static_cast<size_t>(p)]);
                return at;
            };
            // The sides that may be roads on several threads.
            if (!run.Sides.CoverMany(
                    level.size(),
                    [&](size_t first, size_t last, const std::function<void(const TAlphaShapeRoadSides::TCover&)>& add) {
                        for (size_t t = first; t < last; ++t)
                            for (size_t k = 0; k < 3; ++k) {
                                const uint64_t ka = places.keys[static_cast<size_t>(corners[3 * t + k])];
                                const uint64_t kb = places.keys[static_cast<size_t>(corners[3 * t + (k + 1) % 3])];
                                if (AlphaShapeMayBeRoadSide(ka, kb)) add({ka, kb, level[t]});
                            }
                    },
                    asked))
                return stopped();
            for (size_t t = 0; t < level.size(); ++t) {
                if (ask.Often()) return stopped();
                for (size_t k = 0; k < 3; ++k) {
                    const int32_t a = corners[3 * t + k], b = corners[3 * t + (k + 1) % 3];
                    const int32_t n = across[3 * t + k];
                    if (n >= 0) {
                        if (level[t] < level[static_cast<size_t>(n)]) run.Boundary.Add(pointOf(a), pointOf(b), level[t], level[static_cast<size_t>(n)]);
                    } else {
                        run.Boundary.AddOpen(places.keys[static_cast<size_t>(a)], places.keys[static_cast<size_t>(b)], pointOf(a), pointOf(b), level[t]);
                    }
                }
            }
            if (options.KeepPlaces)
                for (size_t p = 0; p < places.Size(); ++p) {
                    const auto [at, fresh] = keptAt.Emplace(places.keys[p], static_cast<uint32_t>(run.Keys.size()));
                    if (fresh) {
                        run.Keys.push_back(places.keys[p]);
                        run.Local.push_back(places.local[p]);
                        run.Points.push_back(places.points[p]);
                        run.Bounds.push_back(places.bounds[p]);
                        run.Costs.push_back(places.costs[p]);
                    } else {
                        run.Costs[at] = std::min(run.Costs[at], places.costs[p]);
                    }
                }
            // What the part freed stays in the heap for the next part: given
            // back to the system, it cost a third more time in fresh pages.
            r = e;
        }
    }
    if (pollMaking(1.0)) return stopped();
    run.Tiles = static_cast<int32_t>(want.size());
    run.Boundary.Close();
    // The reached roads, sampled for the strips; each start lies in its
    // band, also off the roads.
    run.Roads = std::make_unique<TAlphaShapeStrips>(nw, FTiling, origin, steps, std::move(reach));
    if (!run.Roads->Sample(run.Sides, asked)) return stopped();
    for (int32_t s = 0; s < starts; ++s) run.Roads->AddStart(PG.StartPoints[static_cast<size_t>(s)], startCost[static_cast<size_t>(s)]);
    return run;
}

}  // namespace tarnex
