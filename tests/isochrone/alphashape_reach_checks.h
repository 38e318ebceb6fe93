// How well an isochrone band fits what its starts reach along the roads:
// every link is cut into pieces of a few metres, each piece costed from the
// starts' own searches (TCalc::CostToLocation, the library's cost to a point
// of a link), and the band is asked which pieces it covers.
#pragma once

#include <geos_c.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "foundation/tarnex_integerlist.h"
#include "foundation/tarnex_types.h"
#include "isochrone/geos_test_util.h"
#include "network/tarnex_network.h"
#include "search/tarnex_calc.h"

namespace tarnex::geostest {

// The pieces of the network's links and the cheapest cost from the starts
// to the middle of each.
struct TRoadPieces {
    std::vector<TFloatPoint> At;  // middle of the piece
    std::vector<double> Metres;   // its length
    std::vector<float> Cost;      // InfiniteCost when no start reaches it
    std::vector<TLocation> Loc;   // its middle as a location

    // Pieces of at most PieceM metres; costs from searches of calc (set up
    // as the isochrone's) from each start within MaxCost.
    TRoadPieces(TCalc& calc, const TLocationList& starts, float MaxCost, double PieceM = 5) {
        Cut(calc.Network(), PieceM);
        calc.PrepareSearch(true);
        for (int32_t s = 0; s < starts.Count(); ++s) {
            calc.SearchFromLocation(starts[s].loc, MaxCost, 0, nullptr, apIgnore, 0);
            Fold(calc);
        }
    }
    // The same from start nodes.
    TRoadPieces(TCalc& calc, const TIntegerList& startNodes, float MaxCost, double PieceM = 5) {
        Cut(calc.Network(), PieceM);
        calc.PrepareSearch(true);
        for (int32_t s = 0; s < startNodes.Count(); ++s) {
            calc.SearchFromNode(startNodes[s], MaxCost, smAll, nullptr, 0);
            Fold(calc);
        }
    }

private:
    void Cut(const TNetwork& nw, double PieceM) {
        TFloatPointArrayEx section;
        for (int32_t l = 1; l <= nw.LinkCount(); ++l) {
            const double m = nw.FLength[static_cast<size_t>(l)] * 1000.0;
            if (!(m > 0)) continue;
            nw.GetGISSection_raw(l, section);
            const int n = std::max(1, static_cast<int>(std::ceil(m / PieceM)));
            for (int i = 0; i < n; ++i) {
                const TLocation loc{l, (i + 0.5) / n};
                Loc.push_back(loc);
                At.push_back(nw.SectionLocation2Coordinate(section, loc, 0));
                Metres.push_back(m / n);
            }
        }
        Cost.assign(Loc.size(), InfiniteCost);
    }
    // The last search's costs, where cheaper.
    void Fold(const TCalc& calc) {
        for (size_t i = 0; i < Loc.size(); ++i) Cost[i] = std::min(Cost[i], calc.CostToLocation(Loc[i]));
    }
};

struct TReachFigures {
    double Reached = 0;        // metres of road within the step
    double ReachedInside = 0;  // of which inside the band (or on it)
    double Inside = 0;         // metres of road inside the band
    double OverInside = 0;     // of which over 1.2 x the step or not reached
    double Covered() const { return Reached > 0 ? ReachedInside / Reached : 1; }
    double Over() const { return Inside > 0 ? OverInside / Inside : 0; }
};

inline TReachFigures ReachFigures(const Context& c, const TRoadPieces& roads, const GEOSGeometry* band, double step) {
    TReachFigures f;
    const GEOSPreparedGeometry* prep = band ? GEOSPrepare_r(c.h, band) : nullptr;
    double xmin = 0, ymin = 0, xmax = -1, ymax = -1;
    if (band && GEOSisEmpty_r(c.h, band) != 1) {
        GEOSGeom_getXMin_r(c.h, band, &xmin);
        GEOSGeom_getYMin_r(c.h, band, &ymin);
        GEOSGeom_getXMax_r(c.h, band, &xmax);
        GEOSGeom_getYMax_r(c.h, band, &ymax);
    }
    for (size_t i = 0; i < roads.At.size(); ++i) {
        const TFloatPoint& p = roads.At[i];
        bool inside = false;
        if (prep && p.x >= xmin && p.x <= xmax && p.y >= ymin && p.y <= ymax) {
            Geom q = Own(c, GEOSGeom_createPointFromXY_r(c.h, p.x, p.y));
            inside = GEOSPreparedCovers_r(c.h, prep, q.get()) == 1;
        }
        const bool reached = roads.Cost[i] <= step;
        if (reached) f.Reached += roads.Metres[i];
        if (inside) {
            f.Inside += roads.Metres[i];
            if (reached) f.ReachedInside += roads.Metres[i];
            if (!(roads.Cost[i] <= 1.2 * step)) f.OverInside += roads.Metres[i];
        }
    }
    if (prep) GEOSPreparedGeom_destroy_r(c.h, prep);
    return f;
}

}  // namespace tarnex::geostest
