// Isochrones from and to a point exactly on a junction, placed on a one-way
// ramp that ends there: the same as from and to the junction's node.
#include <gtest/gtest.h>

#include <map>
#include <utility>

#include "gis/tarnex_init.h"
#include "isochrone/tarnex_isocost.h"
#include "isochrone/tarnex_isopoly.h"
#include "network/tarnex_locationlist.h"
#include "search/junction_fixture.h"
#include "search/tarnex_calc.h"

using namespace tarnex;
using namespace tarnex_test;

namespace {

// The sites' costs by point, the start's own site left out.
std::map<std::pair<double, double>, float> SiteCosts(const TPolyGeneration& PG) {
    std::map<std::pair<double, double>, float> m;
    for (const TCoordCostSite& s : PG.CoordCostSiteList)
        if (s.Node != 0 || s.Location.link != 0) {
            auto [it, fresh] = m.emplace(std::make_pair(s.P.x, s.P.y), s.Cost);
            if (!fresh) it->second = std::min(it->second, s.Cost);
        }
    return m;
}

}  // namespace

TEST(IsochroneAtJunction, FromAndToThePointAsFromAndToTheNode) {
    Initialize();
    ForEachJunctionCalc([&](TJunction& f, TCalc& calc) {
        calc.SetMaxCost(0.5f);
        TIntegerList NL;
        NL.Add(f.J);
        TLocationList LL;
        LL.Add4(f.AtJ(), f.Nw.Location2Coordinate_raw(f.AtJ(), 0));
        const auto fromNode = IsoPolyFast(calc, &NL, nullptr, {}, 0.03f, 0, 0, nullptr, nullptr);
        const auto fromPoint = IsoPolyFast(calc, nullptr, &LL, {}, 0.03f, 0, 0, nullptr, nullptr);
        const auto a = SiteCosts(*fromNode), b = SiteCosts(*fromPoint);
        ASSERT_EQ(a.size(), b.size());
        for (const auto& [p, cost] : a) {
            const auto it = b.find(p);
            ASSERT_NE(it, b.end());
            EXPECT_FLOAT_EQ(it->second, cost) << p.first << " " << p.second;
        }
        EXPECT_FLOAT_EQ(a.at({300, 0}), 0.2f);
        // To the point: a list search from the street's start stops at it.
        IsoCostListDyn(calc, {f.StreetAJ, 0.0}, LL);
        EXPECT_FLOAT_EQ(calc.CostToLocation(f.AtJ()), 0.1f);
    });
}
