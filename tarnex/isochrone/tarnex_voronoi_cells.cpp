// vmSimple: the Voronoi cell of every reached site, clipped to the frame and
// coloured by cost.
#include <algorithm>
#include <cmath>

#include "foundation/tarnex_format.h"
#include "foundation/tarnex_functions_geometry.h"
#include "isochrone/tarnex_voronoi.h"
#include "isochrone/tarnex_voronoi_polys.h"

namespace tarnex {

namespace {
// Gathers the corner points of each site's cell, orders them around the site and writes each cell
// as a closed polygon coloured by cost. AddCorner must have taken the cells' other corners before
// WriteCells runs, because WriteCells adds only the four frame corners and the colours need the
// final Zmin and Zmax. Cells share their corner points through the nodes of the XY tree.
constexpr double Unreached = 1e36;
}

// The cost range starts inverted, so the first accepted cost sets both ends.
TVP1::TVP1(TVoronoi& parent) : Zmax(-1e38f), Zmin(1e38f), Parent(parent) {
    Corners.resize(static_cast<size_t>(std::max(parent.Nsites, 0)));
    XY.epsilonx = (parent.XMax - parent.XMin) / 1e12;
    XY.epsilony = (parent.YMax - parent.YMin) / 1e12;
}

void TVP1::AddCorner(int32_t k, double x, double y) {
    const double c = Parent.PG->CoordCostSiteList[k].Cost;
    if (c > Unreached) return;
    // Corners are compared by tree node, not by coordinates, so a repeat is dropped only when
    // insert returns the same node.
    TVXYtree::TTreeNode* node = XY.insert(x, y);
    auto& list = Corners[static_cast<size_t>(k)];
    if (std::find(list.begin(), list.end(), node) == list.end()) {
        list.push_back(node);
        CornerLastMax = std::max(CornerLastMax, static_cast<int32_t>(list.size()) - 1);
    }
    if (c > Zmax) Zmax = c;
    if (c < Zmin) Zmin = c;
}

void TVP1::WriteCells() {
    const TVoronoi& v = Parent;
    const TCoordCostSiteList& L = v.PG->CoordCostSiteList;
    const TFloatPoint frame[4] = {
        {v.PXMin, v.PYMin}, {v.PXMin, v.PYMax}, {v.PXMax, v.PYMax}, {v.PXMax, v.PYMin}};
    // Each frame corner goes to its nearest site, the lowest index on a tie; AddCorner drops it if
    // that site is unreached.
    for (const TFloatPoint& f : frame) {
        int32_t best = -1;
        double bestd = 0;
        for (int32_t i = 0; i < L.Count(); ++i) {
            const double dx = L[i].P.x - f.x, dy = L[i].P.y - f.y;
            const double d = dx * dx + dy * dy;
            if (best < 0 || d < bestd) {
                best = i;
                bestd = d;
            }
        }
        if (best >= 0) AddCorner(best, f.x, f.y);
    }
    for (int32_t k = 0; k < static_cast<int32_t>(Corners.size()); ++k)
        if (!Corners[static_cast<size_t>(k)].empty()) WriteCell(k);
}

void TVP1::WriteCell(int32_t k) {
    auto& list = Corners[static_cast<size_t>(k)];
    // Fewer than three distinct corners enclose nothing; writing the ring
    // would make the writer refuse it and lose every other cell.
    if (list.size() < 3) return;
    const TCoordCostSite& site = Parent.PG->CoordCostSiteList[k];
    std::vector<std::pair<double, TVXYtree::TTreeNode*>> byBearing;
    byBearing.reserve(list.size());
    for (TVXYtree::TTreeNode* n : list)
        byBearing.emplace_back(PlanarBearing(n->info.x - site.P.x, n->info.y - site.P.y), n);
    // A Voronoi cell is convex and holds its site, so bearing order around the site gives its
    // outline without crossings.
    std::stable_sort(byBearing.begin(), byBearing.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });

    TGISWriter& w = *Parent.FGISwriter;
    w.Pen = TMIPen{1, 1, 0};
    const double c = site.Cost;
    // Equal extremes would make the ramp divide by zero.
    if (c >= Unreached || Zmax == Zmin)
        w.Brush.fg_color = 0xFFFFFF;
    else
        w.Brush.fg_color = GetRampColor(static_cast<int32_t>((c - Zmin) * 75 / (Zmax - Zmin)));

    TFloatPointArrayEx2 ring;
    for (const auto& [b, n] : byBearing) ring.Pnt.push_back(n->info);
    ring.Pnt.push_back(byBearing.front().second->info);
    // Last is an index, not a count: four corners give five points and Last 4.
    ring.Last = static_cast<int32_t>(ring.Pnt.size()) - 1;
    w.AddObject(1, false, std::to_string(site.Site) + ',' + FloatToStrInvariant(c * Parent.factor));
    w.AddSection1(0, ring, !IsClockwise(ring));
}

}  // namespace tarnex
