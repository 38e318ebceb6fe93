// Generated grids of roads and the sites of runs on them, for the tests of
// the alpha shapes' tiles, memory and cancel.
#pragma once

#include <cmath>
#include <memory>
#include <vector>

#include "foundation/tarnex_angles.h"
#include "isochrone/alphashape_roads.h"
#include "isochrone/tarnex_isopoly.h"
#include "network/tarnex_coordcostsitelist.h"
#include "search/tarnex_calc.h"
#include "search/tarnex_spatialsearch.h"

namespace tarnex_test::roads {

// A grid of side x side nodes block metres apart (a shape point 4 m off the
// middle of each link), at 50 km/h; in metres, or in degrees around lat.
inline TRoads Grid(int side, double block, bool degrees = false, double lat = 0) {
    using namespace tarnex;
    TRoads r;
    const double toDeg = 1 / (EarthKm * 1000 * DegToRad);
    const auto place = [&](double x, double y) {
        if (!degrees) return TFloatPoint{x + 1234.5, y + 2345.5};
        return TFloatPoint{10 + x * toDeg / std::cos(lat * DegToRad), lat + y * toDeg};
    };
    if (degrees) {
        r.Net.Unit = cuDeg;
        r.Net.Epsg = 4326;
        r.Net.CoordSys = "CoordSys Earth Projection 1, 104";
    }
    for (int i = 0; i < side; ++i)
        for (int j = 0; j < side; ++j) {
            const double x = i * block, y = j * block;
            for (const bool east : {true, false}) {
                if ((east && i + 1 == side) || (!east && j + 1 == side)) continue;
                TTestLink l;
                l.Shape = east ? std::vector<TFloatPoint>{place(x, y), place(x + block / 2, y + 4), place(x + block, y)}
                               : std::vector<TFloatPoint>{place(x, y), place(x - 4, y + block / 2), place(x, y + block)};
                r.Net.Links.push_back(std::move(l));
                r.Cost.push_back(static_cast<float>(block * 3.6 / 50));
            }
        }
    return r;
}

// The sites of a run from the places ps (a whole table: one run of every
// start), up to most.
inline std::unique_ptr<tarnex::TPolyGeneration> RunFromMany(tarnex::TCalc& calc, const std::vector<tarnex::TFloatPoint>& ps,
                                                            double most) {
    using namespace tarnex;
    calc.SetCost(0);
    calc.SetCheapest(false);
    calc.SetMaxCost(most);
    TSpatialSearch ss(calc.Network());
    TLocationList start;
    for (const TFloatPoint& p : ps) start.Add4(ss.NearestLocationSimple(p), p);
    return IsoPolyFast(calc, nullptr, &start, {}, 0.05f, 0, 5, nullptr, nullptr);
}

inline std::unique_ptr<tarnex::TPolyGeneration> RunFrom(tarnex::TCalc& calc, const tarnex::TFloatPoint& p, double most) {
    return RunFromMany(calc, {p}, most);
}

}  // namespace tarnex_test::roads
