// A point exactly on a junction is the junction: reached as soon as the node
// is, and left as the node is left, whichever link it was placed on and
// whatever that link's one-way code (a ramp that ends at a two-way street).
#include <gtest/gtest.h>

#include "gis/tarnex_init.h"
#include "isochrone/tarnex_isocost.h"
#include "isochrone/tarnex_matrix.h"
#include "network/tarnex_locationlist.h"
#include "search/junction_fixture.h"
#include "search/tarnex_calc.h"

using namespace tarnex;
using namespace tarnex_test;

// From the street's start A the point at J costs the street's length to J,
// and the route arrives along the street; from A's own point on the street too.
TEST(LocationAtJunction, ReachedAsSoonAsTheNodeIs) {
    Initialize();
    ForEachJunctionCalc([&](TJunction& f, TCalc& calc) {
        calc.IsoCost(f.A);
        EXPECT_FLOAT_EQ(calc.NodeCost(f.J), 0.1f);
        EXPECT_FLOAT_EQ(calc.CostToLocation(f.AtJ()), 0.1f);
        IsoCostDyn(calc, {f.StreetAJ, 0.0});
        EXPECT_FLOAT_EQ(calc.CostToLocation(f.AtJ()), 0.1f);
        TRoute route;
        EXPECT_FLOAT_EQ(calc.RouteFindDyn(f.AtJ(), route), 0.1f);
        ASSERT_FALSE(route.links.empty());
        EXPECT_EQ(std::abs(route.links.front()), f.StreetAJ);
        EXPECT_EQ(std::abs(route.links.back()), f.Ramp);
        // The route's length: the parts of its first and last links, the
        // links between whole.
        const auto len = [&](int32_t l) { return double(f.Nw.FLength[static_cast<size_t>(std::abs(l))]); };
        const size_t n = route.links.size();
        ASSERT_GE(n, 2u);
        double along = len(route.links[0]) * (route.links[0] < 0 ? route.percent1 : 1 - route.percent1) +
                       len(route.links[n - 1]) * (route.links[n - 1] < 0 ? 1 - route.percent2 : route.percent2);
        for (size_t i = 1; i + 1 < n; ++i) along += len(route.links[i]);
        EXPECT_NEAR(along, 0.1, 1e-6) << "the route drives the street only";
        // The dead end R is reached only along the ramp, where it runs from R.
        EXPECT_EQ(calc.NodeCost(f.R) < InfiniteCost, false);
    });
}

// A search from the point at J gives every node and point what the search
// from J gives, and a matrix between such points and points on the street
// agrees with searches from the nodes.
TEST(LocationAtJunction, StartsAsTheNodeDoes) {
    Initialize();
    ForEachJunctionCalc([&](TJunction& f, TCalc& calc) {
        const std::vector<TLocation> points = {f.AtJ(), {f.StreetAJ, 0.5}, {f.StreetJB, 0.25}, {f.Ramp, 0.5}};
        calc.IsoCost(f.J);
        std::vector<float> nodes, at;
        for (int32_t n = 1; n <= f.Nw.NodeCount(); ++n) nodes.push_back(calc.NodeCost(n));
        for (const TLocation& p : points) at.push_back(calc.CostToLocation(p));
        EXPECT_FLOAT_EQ(at[0], 0);
        IsoCostDyn(calc, f.AtJ());
        for (int32_t n = 1; n <= f.Nw.NodeCount(); ++n)
            EXPECT_FLOAT_EQ(calc.NodeCost(n), nodes[static_cast<size_t>(n - 1)]) << "node " << n;
        for (size_t i = 0; i < points.size(); ++i)
            EXPECT_FLOAT_EQ(calc.CostToLocation(points[i]), at[i]) << "point " << i;

        // The matrix both ways, against searches from the nodes and the
        // street's points.
        TLocationList LL;
        for (const TLocation& p : points) LL.Add4(p, f.Nw.Location2Coordinate_raw(p, 0));
        const TMatrix mx = MatrixDyn2(calc, LL, LL);
        ASSERT_EQ(mx.size(), points.size());
        for (size_t i = 0; i < points.size(); ++i) {
            if (i == 0) {
                calc.IsoCost(f.J);
            } else {
                IsoCostDyn(calc, points[i]);
            }
            for (size_t j = 0; j < points.size(); ++j)
                EXPECT_FLOAT_EQ(mx[i][j], calc.CostToLocation(points[j])) << i << " -> " << j;
        }
        // The street's point reaches J at the street's part to it.
        EXPECT_FLOAT_EQ(mx[1][0], 0.05f);
        EXPECT_FLOAT_EQ(mx[0][1], 0.05f);
        EXPECT_FLOAT_EQ(mx[2][0], 0.05f);
    });
}
