// Iso-polygon site generation: the area, the sites, the searches per start
// and the points the sites end as.
#include "isochrone/tarnex_isopoly.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <mutex>
#include <unordered_map>
#include <utility>
#include <vector>

#include "foundation/tarnex_exceptions.h"
#include "foundation/tarnex_hugepages.h"
#include "foundation/tarnex_random.h"
#include "isochrone/tarnex_bestcost.h"
#include "isochrone/tarnex_isochrone_workers.h"
#include "isochrone/tarnex_setting_scopes.h"
#include "isochrone/tarnex_sitesort.h"
#include "network/tarnex_network.h"
#include "network/tarnex_linkpoints.h"
#include "search/tarnex_calc.h"
#include "search/tarnex_calc_reach.h"
#include "search/tarnex_spatialsearch.h"
#include "search/tarnex_spatialsearch_geometry.h"

namespace tarnex {

namespace {

constexpr double Pi = 3.14159265358979323846;

// The coordinate range of a full circle for the angular units, 0 otherwise.
double FullCircle(TCoordinateUnit unit) {
    switch (unit) {
        case cuDeg: return 360;
        case cuRad: return 2 * Pi;
        case cuGrad: return 400;
        default: return 0;
    }
}

bool IsEmpty(const TFloatRect& r) { return !(r.xmin <= r.xmax && r.ymin <= r.ymax); }

// Arrays of a few megabytes made afresh for every isochrone.
template <class T>
using TSiteArray = std::vector<T, THugePageAllocator<T>>;

// The sites in the order they are made: the node sites, the link sites,
// then the m start-location sites; each kind in arrays of its own, so that
// a site costs a few bytes until the list is written in its final order.
struct TGeneration {
    TCalc& calc;
    TNetwork& nw;
    const TIntegerList* NL;
    const TLocationList* LL;
    const TCostArray& Offset;
    int32_t n = 0, m = 0;
    TSiteArray<TFloatPoint> P;    // every site's point
    TSiteArray<int32_t> nodes;    // the node of each node site
    TSiteArray<TLocation> links;  // the location of each link site
};

// Folds the costs of one start's search into best (the sites before the
// start-location sites): below MaxCost, lowest cost, then lowest start.
void UpdateSiteCosts(const TGeneration& g, int32_t index, const TCalc& c, int32_t base, TBestCostMerge& best) {
    const int32_t start = index + base;
    const double off = g.Offset.empty() ? 0.0 : double(g.Offset[static_cast<size_t>(start)]);
    const float limit = g.calc.MaxCost();
    const bool once = g.n + g.m == 1;
    const auto offer = [&](size_t i, float cost) {
        if (cost >= InfiniteCost) return;
        if (off != 0) cost = static_cast<float>(double(cost) + off);
        if (!(cost < limit)) return;
        if (once)
            best.OfferOnce(i, cost, static_cast<uint16_t>(start));
        else
            best.Offer(i, cost, static_cast<uint16_t>(start));
    };
    const TCalc::TReachReader reader = c.ReachReader(apIgnore);
    const size_t nodeSites = g.nodes.size();
    for (size_t i = 0; i < nodeSites; ++i) offer(i, reader.NodeCost(g.nodes[i]));
    // A link's sites lie together: what their costs take from the search is
    // read once per link.
    const int32_t origin = c.LinkDyn();
    for (size_t i = 0; i < g.links.size();) {
        const int32_t link = g.links[i].link;
        size_t e = i + 1;
        while (e < g.links.size() && g.links[e].link == link) ++e;
        if (link == origin) {
            for (; i < e; ++i) offer(nodeSites + i, c.CostToLocation(g.links[i]));
            continue;
        }
        const TCalc::TLinkReach reach = reader.Along(link);
        for (; i < e; ++i) offer(nodeSites + i, reach.At(g.links[i].percent));
    }
}

// What the starts' searches reached of each link, least cost + offset each
// way, below MaxCost: merged from the workers under a lock, by link, so it
// holds what was reached rather than a slot for every link.
class TReachMerge {
public:
    // location: the start is LL's item index, else NL's.
    void Add(const TGeneration& g, int32_t index, const TCalc& c, int32_t base, bool location) {
        const int32_t start = index + base;
        const double off = g.Offset.empty() ? 0.0 : double(g.Offset[static_cast<size_t>(start)]);
        const double limit = g.calc.MaxCost();
        std::vector<std::pair<int32_t, float>> entries;
        // Rounded to a single as the sites' costs are (UpdateSiteCosts).
        c.ForEachLinkEntry(c.ReachReader(apIgnore), [&](int32_t link, float cost) {
            const float v = off != 0 ? static_cast<float>(double(cost) + off) : cost;
            if (v < limit) entries.push_back({link, v});
        });
        const std::lock_guard<std::mutex> lock(FLock);
        for (const auto& [link, v] : entries) {
            TEnds& e = FEnds.try_emplace(link > 0 ? link : -link).first->second;
            float& at = link > 0 ? e.from : e.to;
            at = std::min(at, v);
        }
        if (location) {
            const TLocation& loc = (*g.LL)[index].loc;
            // The percent the search started from: a point on a node starts there.
            FStarts.push_back({loc.link, c.PercentDyn(), off, c.DynForward(), c.DynBackward()});
            FEnds.try_emplace(loc.link);
        }
    }

    // Into PG, sorted by link, with each link's cost each way as calc prices it.
    void Fill(const TCalc& calc, TPolyGeneration& PG) {
        PG.HasLinkReach = true;
        PG.LinkReach.clear();
        PG.LinkReach.reserve(FEnds.size());
        for (const auto& [link, e] : FEnds) {
            TLinkReachCost r;
            r.link = link;
            r.FromCost = e.from;
            r.ToCost = e.to;
            r.CostFT = calc.LinkCostFT(link, 0);
            r.CostTF = calc.LinkCostTF(link, 0);
            PG.LinkReach.push_back(r);
        }
        std::sort(PG.LinkReach.begin(), PG.LinkReach.end(),
                  [](const TLinkReachCost& a, const TLinkReachCost& b) { return a.link < b.link; });
        PG.LinkStarts = FStarts;
        std::stable_sort(PG.LinkStarts.begin(), PG.LinkStarts.end(),
                         [](const TLinkStartCost& a, const TLinkStartCost& b) { return a.link < b.link; });
    }

private:
    struct TEnds {
        float from = std::numeric_limits<float>::infinity();
        float to = std::numeric_limits<float>::infinity();
    };
    std::mutex FLock;
    std::unordered_map<int32_t, TEnds> FEnds;
    std::vector<TLinkStartCost> FStarts;
};

void CheckInput(const TGeneration& g, float addnodes, float addnodesEx, float buffer, const TBitArray* includeLinks,
                const TBitArray* addnodesExLinks) {
    const float maxcost = g.calc.MaxCost();
    if (g.n + g.m == 0) throw EOutOfRange("Both lists can not be empty");
    if (g.n + g.m > 65535) throw EOutOfRange("Lists are too long, max 65535 elements in total");
    if (!(addnodes >= 0)) throw EOutOfRange("AddNodes should be >= 0");
    if (!(addnodesEx >= 0)) throw EOutOfRange("AddNodesEx should be >= 0");
    if (addnodes < addnodesEx) throw EOutOfRange("AddNodes should be >= AddNodesEx");
    if (addnodesEx > 0 && !addnodesExLinks) throw EOutOfRange("AddNodesExLinks should be specified if AddNodesEx>0");
    if (!(maxcost >= 0)) throw EOutOfRange("Maxcost should be >= 0");
    if (!(buffer >= 0)) throw EOutOfRange("Buffer should be >= 0");
    if (buffer != 0 && maxcost == 0) throw EOutOfRange("When Buffer <> 0, Maxcost should be > 0");
    if (!g.Offset.empty() && g.Offset.size() != static_cast<size_t>(g.n + g.m))
        throw EOutOfRange("NodeList+LocationList && offset need to be of the same length");
    for (const float o : g.Offset)
        if (!(o >= 0)) throw EOutOfRange("Offset values need to >= 0");
    const int64_t linkBits = int64_t(g.nw.LinkCount()) + 1;
    if (includeLinks && includeLinks->Size() != linkBits) throw Exception("IncludeLinks has wrong size");
    if (addnodesExLinks && addnodesExLinks->Size() != linkBits) throw Exception("AddNodesExLinks has wrong size");
}

// The spacing of the points on link k (0: none).
float Spacing(const TNetwork& nw, int32_t k, float addnodes, float addnodesEx, const TBitArray* addnodesExLinks) {
    const float L = nw.FLength[static_cast<size_t>(k)];
    if (addnodesExLinks) {
        if (addnodesExLinks->GetBit(k)) return L > addnodesEx && addnodesEx > 0 ? addnodesEx : 0;
        return L > addnodes ? addnodes : 0;
    }
    return L > addnodes ? addnodes : 0;
}

bool Inside(const TFloatRect& r, const TFloatPoint& p) {
    return p.x >= r.xmin && p.x <= r.xmax && p.y >= r.ymin && p.y <= r.ymax;
}

// Whether r takes in at least half of the extent ext (all of it when ext
// has no area).
bool CoversMostOf(const TFloatRect& r, const TFloatRect& ext) {
    if (r.xmin <= ext.xmin && r.ymin <= ext.ymin && r.xmax >= ext.xmax && r.ymax >= ext.ymax) return true;
    const double w = std::min(r.xmax, ext.xmax) - std::max(r.xmin, ext.xmin);
    const double h = std::min(r.ymax, ext.ymax) - std::max(r.ymin, ext.ymin);
    const double area = (ext.xmax - ext.xmin) * (ext.ymax - ext.ymin);
    return w > 0 && h > 0 && area > 0 && w * h >= area / 2;
}

bool Contains(const TFloatRect& r, const TFloatRect& box) {
    return box.xmin >= r.xmin && box.xmax <= r.xmax && box.ymin >= r.ymin && box.ymax <= r.ymax;
}

// Whether a point of the polyline lies in r, as the spatial index selects
// links in a rectangle.
bool AnyPointIn(const TFloatRect& r, const TFloatPointArrayEx& section, double halfTurn) {
    for (int32_t i = 0; i < section.Count; ++i)
        if (PointInRect(r, section.Pnt[static_cast<size_t>(i)], halfTurn)) return true;
    return false;
}

}  // namespace

TFloatRect GrowSiteRect(TFloatRect Rect, const TFloatPointArray& Starts, double R, TCoordinateUnit Unit,
                        double DistFactor) {
    const double circle = FullCircle(Unit);
    double dx, dy;
    if (circle > 0) {
        // A degree of longitude shrinks with the cosine of the latitude; the
        // rectangle must be wide enough where it is narrowest, at the
        // latitude nearest a pole that it reaches (south of the equator
        // that is the southern edge); near a pole every longitude counts.
        const double toDeg = 360 / circle;
        dy = R / 40000 * circle;
        double poleward = 0;
        for (const TFloatPoint& p : Starts) poleward = std::max(poleward, std::abs(p.y) * toDeg + dy * toDeg);
        if (!IsEmpty(Rect)) poleward = std::max({poleward, std::abs(Rect.ymin) * toDeg, std::abs(Rect.ymax) * toDeg});
        const double c = poleward >= 90 ? 0 : std::cos(poleward * Pi / 180);
        dx = c > 0 ? std::min(dy / c, circle) : circle;
        if (!(dx <= circle)) dx = circle;  // NaN or infinite reach
    } else {
        dx = dy = R / DistFactor;
    }
    for (const TFloatPoint& p : Starts) {
        Rect.xmin = std::min(Rect.xmin, p.x - dx);
        Rect.xmax = std::max(Rect.xmax, p.x + dx);
        Rect.ymin = std::min(Rect.ymin, p.y - dy);
        Rect.ymax = std::max(Rect.ymax, p.y + dy);
    }
    if (circle > 0) {
        Rect.xmin = std::max(Rect.xmin, -circle / 2);
        Rect.xmax = std::min(Rect.xmax, circle / 2);
        Rect.ymin = std::max(Rect.ymin, -circle / 4);
        Rect.ymax = std::min(Rect.ymax, circle / 4);
    }
    return Rect;
}

std::unique_ptr<TPolyGeneration> IsoPoly(TCalc& calc, const TIntegerList* NL, const TLocationList* LL,
                                         const TCostArray& Offset, float addnodes, float addnodesEx,
                                         const TFloatRect& MBR, const TBitArray* includeLinks,
                                         const TBitArray* addnodesExLinks) {
    return IsoPolyGenerate(calc, NL, LL, Offset, addnodes, addnodesEx, 0, MBR, includeLinks, addnodesExLinks);
}

std::unique_ptr<TPolyGeneration> IsoPolyFast(TCalc& calc, const TIntegerList* NL, const TLocationList* LL,
                                             const TCostArray& Offset, float addnodes, float addnodesEx, float buffer,
                                             const TBitArray* includeLinks, const TBitArray* addnodesExLinks) {
    const TFloatRect empty{InfiniteCost, InfiniteCost, -InfiniteCost, -InfiniteCost};
    return IsoPolyGenerate(calc, NL, LL, Offset, addnodes, addnodesEx, buffer, empty, includeLinks, addnodesExLinks);
}

std::unique_ptr<TPolyGeneration> IsoPolyGenerate(TCalc& calc, const TIntegerList* NL, const TLocationList* LL,
                                                 const TCostArray& Offset, float addnodes, float addnodesEx,
                                                 float buffer, const TFloatRect& MBR, const TBitArray* includeLinks,
                                                 const TBitArray* addnodesExLinks) {
    calc.PrepareSearch(calc.Threads() < 2);
    TNetwork& nw = calc.Network();
    TGeneration g{calc, nw, NL, LL, Offset, 0, 0, {}, {}, {}};
    g.n = NL ? NL->Count() : 0;
    g.m = LL ? LL->Count() : 0;
    if (g.n > 0) nw.CheckNodeList(*NL);
    if (g.m > 0) nw.CheckLocationList(*LL);
    CheckInput(g, addnodes, addnodesEx, buffer, includeLinks, addnodesExLinks);

    auto result = std::make_unique<TPolyGeneration>();
    TFloatPointArray& starts = result->StartPoints;
    starts.reserve(static_cast<size_t>(g.n + g.m));
    for (int32_t i = 0; i < g.n; ++i) starts.push_back(nw.Node2Coordinate_raw((*NL)[i]));
    for (int32_t j = 0; j < g.m; ++j) starts.push_back(nw.Location2Coordinate_raw((*LL)[j].loc, 0));

    // The area.
    const bool whole = MBR.xmin == 0 && MBR.ymin == 0 && MBR.xmax == 0 && MBR.ymax == 0;
    TFloatRect rect{0, 0, 0, 0};
    if (!whole) {
        nw.UpdateAlphas();
        const float alpha = calc.RouteCriteria() == rcTime   ? nw.TimeAlpha()
                            : calc.RouteCriteria() == rcCost ? nw.CostAlpha()
                                                             : nw.LengthAlpha();
        const float R = alpha > 0 ? calc.MaxCost() / alpha + buffer : std::numeric_limits<float>::infinity();
        rect = GrowSiteRect(MBR, starts, R, nw.CoordinateUnit(), nw.DistFactor());
        // Nothing lies far outside the network's extent; keeping the area
        // near it also keeps an unbounded reach finite for the spatial index.
        const TFloatRect& ext = nw.MBR();
        const double pad = 1 + std::max(ext.xmax - ext.xmin, ext.ymax - ext.ymin);
        rect = {std::max(rect.xmin, ext.xmin - pad), std::max(rect.ymin, ext.ymin - pad),
                std::min(rect.xmax, ext.xmax + pad), std::min(rect.ymax, ext.ymax + pad)};
    }

    // Node sites: every node, or those in the rectangle; with includeLinks
    // only the ends of included links and the start nodes.
    std::vector<bool> nodeAllowed;
    if (includeLinks) {
        nodeAllowed.assign(static_cast<size_t>(nw.NodeCount()) + 1, false);
        for (int32_t k = 1; k <= nw.LinkCount(); ++k)
            if (includeLinks->GetBit(k) && nw.FLength[static_cast<size_t>(k)] != 0) {
                nodeAllowed[static_cast<size_t>(nw.Fromnode[static_cast<size_t>(k)])] = true;
                nodeAllowed[static_cast<size_t>(nw.tonode[static_cast<size_t>(k)])] = true;
            }
        for (int32_t i = 0; i < g.n; ++i) nodeAllowed[static_cast<size_t>((*NL)[i])] = true;
    }
    // Over an area that takes in most of the network, nodes and links are
    // taken in turn and tested as the spatial index tests them (a node, or a
    // shape point of a link, inside the rectangle) rather than found through
    // the index: the links are tested on the polylines that placing their
    // points reads anyway, and with half the extent or more inside, few are
    // read in vain. The index's order of the nodes matters only where sites
    // share a point (see the end).
    const bool scan = whole || CoversMostOf(rect, nw.MBR());
    const double halfTurn = HalfTurn(nw.CoordinateUnit());
    std::unique_ptr<TSpatialSearch> ss;
    TIntegerList selectedNodes;
    if (!scan) {
        ss = std::make_unique<TSpatialSearch>(nw);
        ss->SelectNodesRect(rect, selectedNodes);
    }
    const int32_t nodeCount = scan ? nw.NodeCount() : selectedNodes.Count();
    g.nodes.reserve(static_cast<size_t>(nodeCount));
    for (int32_t i = 0; i < nodeCount; ++i) {
        const int32_t node = scan ? i + 1 : selectedNodes[i];
        if (includeLinks && !nodeAllowed[static_cast<size_t>(node)]) continue;
        if (scan && !whole && !PointInRect(rect, nw.Node2Coordinate_raw(node), halfTurn)) continue;
        g.nodes.push_back(node);
    }

    // Link sites, from the links with a shape point in the rectangle, in link
    // order (a link with an end in the rectangle has that end as a shape
    // point, so it is among them).
    TIntegerList selected;
    if (addnodes > 0 && !scan) ss->SelectLinksRect(rect, selected);
    const int32_t linkCount = addnodes <= 0 ? 0 : scan ? nw.LinkCount() : selected.Count();
    const auto pointsOn = [&](int32_t k) -> int32_t {
        if (nw.FLength[static_cast<size_t>(k)] == 0) return 0;
        if (includeLinks && !includeLinks->GetBit(k)) return 0;
        const float d = Spacing(nw, k, addnodes, addnodesEx, addnodesExLinks);
        if (d <= 0) return 0;
        return static_cast<int32_t>(std::trunc(double(nw.FLength[static_cast<size_t>(k)]) / double(d)));
    };
    size_t most = g.nodes.size() + static_cast<size_t>(g.m);
    for (int32_t i = 0; i < linkCount; ++i) most += static_cast<size_t>(std::max(pointsOn(scan ? i + 1 : selected[i]), 0));
    g.P.reserve(most);
    for (const int32_t node : g.nodes) g.P.push_back(nw.Node2Coordinate_raw(node));
    g.links.reserve(most - g.P.size() - static_cast<size_t>(g.m));
    // Each link's points: kept with the network since an earlier run, or
    // placed now in one walk along its polyline. A link whose polyline's box
    // lies inside the rectangle has its shape points inside, unread. Other
    // threads may read the network at the same time: the loop is one pass
    // of the store, which locks once for all links, and the points placed
    // here are kept when it is over.
    TLinkPointStore::TPass linkPoints(nw.LinkPoints(), nw);
    TFloatPointArrayEx section;
    for (int32_t i = 0; i < linkCount; ++i) {
        const int32_t k = scan ? i + 1 : selected[i];
        const int32_t pieces = pointsOn(k);
        if (pieces < 1) continue;
        const TLinkPointStore::TLinkPoints on = linkPoints.Get(k, pieces, section);
        if (scan && !whole && !Contains(rect, on.Box)) {
            if (!on.SectionRead) nw.GetGISSection_raw(k, section);
            if (!AnyPointIn(rect, section, halfTurn)) continue;
        }
        for (int32_t j = 1; j <= pieces; ++j) {
            const TFloatPoint p = on.Points[static_cast<size_t>(j) - 1];
            if (!whole && !Inside(rect, p)) continue;
            g.P.push_back(p);
            g.links.push_back({k, double(j) / double(pieces + 1)});
        }
    }
    linkPoints.Keep();

    // Start-location sites last, at their start.
    for (int32_t j = 0; j < g.m; ++j) g.P.push_back(starts[static_cast<size_t>(g.n + j)]);

    // A node search runs one link past MaxCost, so that the link sites
    // below MaxCost are reached from both ends of their link.
    if (addnodes > 0 && calc.MaxICost() == 0) calc.CalcMaxLinkCost();
    TMaxCostScope restore(calc);
    if (calc.MaxCost() == 0) calc.SetMaxCost(1e37f);
    const float nodeLimit = calc.MaxCost() + calc.DynCostMargin();

    const size_t reached = g.nodes.size() + g.links.size();
    TBestCostMerge best(reached);
    // One report per start over all n + m starts; a cancel stops the
    // searches, and the sites keep what the starts searched so far gave.
    calc.SetProgressMaxValue(g.n + g.m);
    calc.SetProgressStart(0);
    calc.SetProgressStop(100);
    TReachMerge reach;
    int32_t done = ForEachStart(calc, g.n, [&](TCalc& c, int32_t i) {
        c.SearchFromNode((*NL)[i], nodeLimit, smAll, nullptr, 0);
        UpdateSiteCosts(g, i, c, 0, best);
        reach.Add(g, i, c, 0, false);
    });
    // The location searches widen their limit by their own margin. After a
    // cancel this run begins nothing.
    done += ForEachStart(
        calc, g.m,
        [&](TCalc& c, int32_t j) {
            c.SearchFromLocation((*LL)[j].loc, calc.MaxCost(), smAll, nullptr, apIgnore, 0);
            UpdateSiteCosts(g, j, c, g.n, best);
            reach.Add(g, j, c, g.n, true);
        },
        g.n);
    reach.Fill(calc, *result);
    calc.ProgressExecuteZero();
    if (done == g.n + g.m) calc.DropLateCancel();

    if (calc.IsopolyRandomnization()) {
        // Sites that share coordinates would make the Voronoi sweep stumble:
        // a jitter of a millionth of the area keeps them apart.
        TRandom r;
        r.Randomize();
        const double w = rect.xmax - rect.xmin, h = rect.ymax - rect.ymin;
        for (TFloatPoint& p : g.P) {
            const double r1 = r.NextDouble(), r2 = r.NextDouble();
            p.x += w * (r1 - 0.5) / 1000000;
            p.y += h * (r2 - 0.5) / 1000000;
        }
    }

    // The list, in its sorted order (y, then x).
    const size_t nodeSites = g.nodes.size();
    // Every field written where the site lands in the list: a site built
    // apart and copied costs more than the writing.
    // The arrays' own pointers, held by the lambda: a store to a site can
    // then not make the compiler read them again for every site.
    const TFloatPoint* const points = g.P.data();
    const int32_t* const nodes = g.nodes.data();
    const TLocation* const links = g.links.data();
    const auto fill = [&, points, nodes, links](size_t k, TCoordCostSite& s) {
        s.P = points[k];
        s.infotype = TCoordCostSite{}.infotype;
        if (k < reached) {
            s.Cost = best.Cost(k);
            s.Site = best.Start(k);
            if (k < nodeSites) {
                s.Node = nodes[k];
                s.Location = {};
            } else {
                s.Node = 0;
                s.Location = links[k - nodeSites];
            }
        } else {
            const int32_t start = g.n + static_cast<int32_t>(k - reached);
            s.Site = start;
            s.Cost = Offset.empty() ? 0.0f : Offset[static_cast<size_t>(start)];
            s.Node = 0;
            // The start's place on its link stays known, as a link site's
            // does, for the polygon builders that follow the roads.
            s.Location = (*LL)[static_cast<int32_t>(k - reached)].loc;
        }
    };
    TCoordCostSiteList& list = result->CoordCostSiteList;
    if (!WriteSortedSites(list, g.P, fill)) {
        // Sites share a point: their order is the list's own sort's, from the
        // order the sites were always made in, the node sites in the spatial
        // index's walk order.
        std::vector<size_t> made;
        made.reserve(g.P.size());
        if (scan && !whole) {
            std::vector<int32_t> at(static_cast<size_t>(nw.NodeCount()) + 1, -1);
            for (size_t k = 0; k < nodeSites; ++k) at[static_cast<size_t>(g.nodes[k])] = static_cast<int32_t>(k);
            TSpatialSearch index(nw);
            index.SelectNodesRect(rect, selectedNodes);
            for (const int32_t node : selectedNodes)
                if (at[static_cast<size_t>(node)] >= 0) made.push_back(static_cast<size_t>(at[static_cast<size_t>(node)]));
        } else {
            for (size_t k = 0; k < nodeSites; ++k) made.push_back(k);
        }
        for (size_t k = nodeSites; k < g.P.size(); ++k) made.push_back(k);
        list.SetCapacity(static_cast<int32_t>(made.size()));
        for (const size_t k : made) {
            TCoordCostSite s;
            fill(k, s);
            list.Add(s);
        }
        list.Sort();
    }
    return result;
}

}  // namespace tarnex
