// Iso-polygon site generation: the area, the sites, the searches per start
// and the points the sites end as.
#include "isochrone/tarnex_isopoly.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "foundation/tarnex_exceptions.h"
#include "foundation/tarnex_random.h"
#include "isochrone/tarnex_bestcost.h"
#include "isochrone/tarnex_isochrone_workers.h"
#include "isochrone/tarnex_setting_scopes.h"
#include "network/tarnex_network.h"
#include "search/tarnex_calc.h"
#include "search/tarnex_spatialsearch.h"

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

struct TGeneration {
    TCalc& calc;
    TNetwork& nw;
    const TIntegerList* NL;
    const TLocationList* LL;
    const TCostArray& Offset;
    int32_t n = 0, m = 0;
    // The sites before they become points; the last m are the start locations'.
    std::vector<TCoordCostSite> sites;
};

// Folds the costs of one start's search into best (the sites before the
// start-location sites): below MaxCost, lowest cost, then lowest start.
void UpdateSiteCosts(const TGeneration& g, int32_t index, const TCalc& c, int32_t base, TBestCostMerge& best) {
    const int32_t start = index + base;
    const double off = g.Offset.empty() ? 0.0 : double(g.Offset[static_cast<size_t>(start)]);
    const float limit = g.calc.MaxCost();
    const size_t count = g.sites.size() - static_cast<size_t>(g.m);
    for (size_t i = 0; i < count; ++i) {
        const TCoordCostSite& s = g.sites[i];
        float cost = s.infotype == 0 ? c.NodeCost(s.Node) : c.CostToLocation(s.Location);
        if (cost >= InfiniteCost) continue;
        if (off != 0) cost = static_cast<float>(double(cost) + off);
        if (cost < limit) best.Offer(i, cost, static_cast<uint16_t>(start));
    }
}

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
    TGeneration g{calc, nw, NL, LL, Offset, 0, 0, {}};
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
    const auto addNode = [&](int32_t node) {
        if (includeLinks && !nodeAllowed[static_cast<size_t>(node)]) return;
        TCoordCostSite s;
        s.Cost = InfiniteCost;
        s.Site = 65535;
        s.infotype = 0;
        s.Node = node;
        s.P = nw.Node2Coordinate_raw(node);
        g.sites.push_back(s);
    };
    std::unique_ptr<TSpatialSearch> ss;
    TIntegerList selectedNodes;
    if (whole) {
        for (int32_t node = 1; node <= nw.NodeCount(); ++node) addNode(node);
    } else {
        ss = std::make_unique<TSpatialSearch>(nw);
        ss->SelectNodesRect(rect, selectedNodes);
        for (const int32_t node : selectedNodes) addNode(node);
    }

    // Link sites, each placed at once on the link's polyline.
    if (addnodes > 0) {
        TIntegerList selected;
        if (!whole) {
            // In link order; a link with an end in the rectangle has that
            // end as a shape point, so it is among them.
            ss->SelectLinksRect(rect, selected);
        }
        const int32_t count = whole ? nw.LinkCount() : selected.Count();
        TFloatPointArrayEx section;
        for (int32_t i = 0; i < count; ++i) {
            const int32_t k = whole ? i + 1 : selected[i];
            if (nw.FLength[static_cast<size_t>(k)] == 0) continue;
            if (includeLinks && !includeLinks->GetBit(k)) continue;
            const float d = Spacing(nw, k, addnodes, addnodesEx, addnodesExLinks);
            if (d <= 0) continue;
            const int32_t pieces = static_cast<int32_t>(std::trunc(double(nw.FLength[static_cast<size_t>(k)]) / double(d)));
            if (pieces < 1) continue;
            nw.GetGISSection_raw(k, section);
            for (int32_t j = 1; j <= pieces; ++j) {
                TCoordCostSite s;
                s.Cost = InfiniteCost;
                s.Site = 65535;
                s.infotype = 1;
                s.Location = {k, double(j) / double(pieces + 1)};
                s.P = nw.SectionLocation2Coordinate(section, s.Location, 0);
                if (!whole && !Inside(rect, s.P)) continue;
                g.sites.push_back(s);
            }
        }
    }

    // Start-location sites last: at their start, reached at their offset.
    for (int32_t j = 0; j < g.m; ++j) {
        TCoordCostSite s;
        s.Site = g.n + j;
        s.Cost = Offset.empty() ? 0.0f : Offset[static_cast<size_t>(g.n + j)];
        s.infotype = 2;
        s.P = starts[static_cast<size_t>(g.n + j)];
        g.sites.push_back(s);
    }

    // A node search runs one link past MaxCost, so that the link sites
    // below MaxCost are reached from both ends of their link.
    if (addnodes > 0 && calc.MaxICost() == 0) calc.CalcMaxLinkCost();
    TMaxCostScope restore(calc);
    if (calc.MaxCost() == 0) calc.SetMaxCost(1e37f);
    const float nodeLimit = calc.MaxCost() + calc.DynCostMargin();

    TBestCostMerge best(g.sites.size());
    // One report per start over all n + m starts; a cancel stops the
    // searches, and the sites keep what the starts searched so far gave.
    calc.SetProgressMaxValue(g.n + g.m);
    calc.SetProgressStart(0);
    calc.SetProgressStop(100);
    int32_t done = ForEachStart(calc, g.n, [&](TCalc& c, int32_t i) {
        c.SearchFromNode((*NL)[i], nodeLimit, smAll, nullptr, 0);
        UpdateSiteCosts(g, i, c, 0, best);
    });
    // The location searches widen their limit by their own margin. After a
    // cancel this run begins nothing.
    done += ForEachStart(
        calc, g.m,
        [&](TCalc& c, int32_t j) {
            c.SearchFromLocation((*LL)[j].loc, calc.MaxCost(), smAll, nullptr, apIgnore, 0);
            UpdateSiteCosts(g, j, c, g.n, best);
        },
        g.n);
    calc.ProgressExecuteZero();
    if (done == g.n + g.m) calc.DropLateCancel();

    const size_t reached = g.sites.size() - static_cast<size_t>(g.m);
    for (size_t i = 0; i < reached; ++i) {
        g.sites[i].Cost = best.Cost(i);
        g.sites[i].Site = best.Start(i);
    }
    if (calc.IsopolyRandomnization()) {
        // Sites that share coordinates would make the Voronoi sweep stumble:
        // a jitter of a millionth of the area keeps them apart.
        TRandom r;
        r.Randomize();
        const double w = rect.xmax - rect.xmin, h = rect.ymax - rect.ymin;
        for (TCoordCostSite& s : g.sites) {
            const double r1 = r.NextDouble(), r2 = r.NextDouble();
            s.P.x += w * (r1 - 0.5) / 1000000;
            s.P.y += h * (r2 - 0.5) / 1000000;
        }
    }
    TCoordCostSiteList& list = result->CoordCostSiteList;
    list.SetCapacity(static_cast<int32_t>(g.sites.size()));
    for (TCoordCostSite& s : g.sites) {
        s.infotype = 2;
        list.Add(s);
    }
    list.Sort();
    return result;
}

}  // namespace tarnex
