// Alpha shapes over seeded road networks that strain the triangulation of
// the roads: lattices a rounding off straight, nodes on one circle, rows of
// nodes on one line, near twins (1 ulp to 1 cm apart), tiny and wide
// extents, in metres and in degrees, one-way roads, starts whose own site
// costs more than a step. Every band is valid, lies in the next larger one,
// and holds its starts (the smallest band that reached 3 sites); without
// islands every piece holds a start. KELVANE_ALPHASHAPE_CASES runs more cases.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "gis/tarnex_init.h"
#include "gis/bindings/alphashape.h"
#include "isochrone/alphashape_roads.h"
#include "isochrone/alphashape_test_util.h"
#include "isochrone/alphashape/tarnex_alphashape.h"
#include "isochrone/tarnex_isopoly.h"
#include "isochrone/tarnex_steplist.h"
#include "search/tarnex_calc.h"
#include "search/tarnex_spatialsearch.h"

using namespace tarnex;
using namespace tarnex::geostest;
using namespace tarnex_test;

namespace {

enum class TKind { Lattice, Circle, Row, Twins };

struct TGenerated {
    roads::TRoads Roads;
    std::string Name;
};

// A network of kind, nodes spacing metres apart, drawn in unit (degrees
// around lat).
TGenerated Generate(std::mt19937& rng, TKind kind, double spacing, bool degrees, double lat) {
    std::uniform_real_distribution<double> u(0, 1);
    std::vector<TFloatPoint> nodes;
    std::vector<std::pair<size_t, size_t>> links;
    const int n = 3 + static_cast<int>(u(rng) * 5);
    switch (kind) {
        case TKind::Lattice:
        case TKind::Twins:
            for (int i = 0; i < n; ++i)
                for (int j = 0; j < n; ++j) {
                    // A rounding off straight: a few ulps of jitter.
                    nodes.push_back({spacing * i * (1 + 1e-15 * u(rng)), spacing * j * (1 + 1e-15 * u(rng))});
                    const size_t at = nodes.size() - 1;
                    if (i > 0) links.push_back({at - static_cast<size_t>(n), at});
                    if (j > 0) links.push_back({at - 1, at});
                }
            if (kind == TKind::Twins) {
                // A twin of a middle node, 1 ulp to 1 cm away, tied to the next one.
                const double gap = std::pow(10.0, -2 - 14 * u(rng)) * spacing;
                const size_t mid = static_cast<size_t>(n * (n / 2) + n / 2);
                nodes.push_back({nodes[mid].x + gap, nodes[mid].y});
                links.push_back({mid + 1, nodes.size() - 1});
            }
            break;
        case TKind::Circle:
            // Nodes on one circle, a ring and spokes to its centre.
            nodes.push_back({0, 0});
            for (int k = 0; k < 2 * n; ++k) {
                const double a = 2 * M_PI * k / (2 * n);
                nodes.push_back({spacing * 2 * std::cos(a), spacing * 2 * std::sin(a)});
                links.push_back({0, nodes.size() - 1});
                if (k > 0) links.push_back({nodes.size() - 2, nodes.size() - 1});
            }
            links.push_back({1, nodes.size() - 1});
            break;
        case TKind::Row:
            // A row on one line, with one branch off it.
            for (int k = 0; k < 3 * n; ++k) {
                nodes.push_back({spacing * k, 0});
                if (k > 0) links.push_back({nodes.size() - 2, nodes.size() - 1});
            }
            nodes.push_back({spacing * n, spacing});
            links.push_back({static_cast<size_t>(n), nodes.size() - 1});
            break;
    }
    TGenerated g;
    roads::TRoads& r = g.Roads;
    const double toDeg = 1 / (roads::EarthKm * 1000 * DegToRad);
    const auto place = [&](const TFloatPoint& m) {
        if (!degrees) return TFloatPoint{1000 + m.x, 2000 + m.y};
        return TFloatPoint{10 + m.x * toDeg / std::cos(lat * DegToRad), lat + m.y * toDeg};
    };
    if (degrees) {
        r.Net.Unit = cuDeg;
        r.Net.Epsg = 4326;
        r.Net.CoordSys = "CoordSys Earth Projection 1, 104";
    } else {
        r.Net.Unit = cuM;
    }
    for (const auto& [a, b] : links) {
        TTestLink l;
        l.Shape = {place(nodes[a]), place(nodes[b])};
        const double roll = u(rng);
        l.Attribute = roll < 0.15 ? 512 : roll < 0.3 ? 1024 : 0;
        const double km = roads::ShapeKm(l.Shape, r.Net.Unit);
        if (!(km > 0)) continue;
        r.Net.Links.push_back(std::move(l));
        r.Cost.push_back(static_cast<float>(km * 3600 / 30));  // 30 km/h
    }
    static const char* names[] = {"lattice", "circle", "row", "twins"};
    g.Name = std::string(names[static_cast<int>(kind)]) + ", " + std::to_string(spacing) + " m apart" +
             (degrees ? ", degrees at " + std::to_string(lat) : ", metres");
    return g;
}

}  // namespace

TEST(AlphaShapeRoadsGenerated, SeededNetworksGiveValidNestedBandsHoldingTheirStarts) {
    Initialize();
    ASSERT_TRUE(AlphaShapeInit());
    const char* more = std::getenv("KELVANE_ALPHASHAPE_CASES");
    const int cases = more ? std::atoi(more) : 120;
    Context c;
    int32_t bandsChecked = 0;
    for (int seed = 1; seed <= cases; ++seed) {
        std::mt19937 rng(static_cast<uint32_t>(seed));
        std::uniform_real_distribution<double> u(0, 1);
        const TKind kind = static_cast<TKind>(seed % 4);
        const double spacing = std::pow(10.0, -1 + 4 * u(rng));  // 0.1 m to 1 km
        const bool degrees = seed % 3 == 0;
        const TGenerated g = Generate(rng, kind, spacing, degrees, 70 * u(rng));
        SCOPED_TRACE("seed " + std::to_string(seed) + ": " + g.Name);
        roads::TOpenRoads open(g.Roads);
        TCalc calc(open.Nw, false);
        calc.SetCost(0);
        calc.SetCheapest(false);
        // Steps as a share of the time across the network.
        const double across = 3 * 5 * spacing * 3.6 / 30;
        TStepList steps;
        for (const double f : {0.05, 0.3, 1.0}) steps.Add(static_cast<float>(across * f * (0.5 + u(rng))));
        calc.SetMaxCost(steps.Max());
        TSpatialSearch ss(open.Nw);
        TLocationList starts;
        std::vector<float> offsets;
        const TFloatRect& box = open.Nw.MBR();
        for (int k = 1 + static_cast<int>(u(rng) * 3); k > 0; --k) {
            const TFloatPoint p{box.xmin + (box.xmax - box.xmin) * u(rng), box.ymin + (box.ymax - box.ymin) * u(rng)};
            starts.Add4(ss.NearestLocationSimple(p), p);
            // Now and then a start whose own site costs more than the first step.
            offsets.push_back(u(rng) < 0.2 ? static_cast<float>(steps[0] * 1.5) : 0.0f);
        }
        const bool islands = seed % 2 == 0;
        const float addnodes = u(rng) < 0.5 ? 0.0f : static_cast<float>(spacing / 1000 / 2);
        const auto PG = IsoPolyFast(calc, nullptr, &starts, offsets, addnodes, 0, 5, nullptr, nullptr);
        AlphaShape(calc, "", gfArray, *PG, steps, islands);
        std::vector<Geom> bands(static_cast<size_t>(steps.Count()));
        for (int32_t r = 0; r < calc.GISarray->RecCount; ++r) {
            const TRec& rec = calc.GISarray->Rec[r];
            bands[static_cast<size_t>(std::get<int32_t>(rec.Attr[0]) - 1)] = RecordGeometry(c, rec);
        }
        const GEOSGeometry* smaller = nullptr;
        for (size_t k = 0; k < bands.size(); ++k) {
            if (!bands[k]) continue;
            SCOPED_TRACE("step " + std::to_string(k + 1));
            const GEOSGeometry* band = bands[k].get();
            EXPECT_EQ(InvalidReason(c, band), "");
            if (smaller) {
                EXPECT_LT(OutsideShare(c, smaller, band), NestedWithin);
            }
            if (!islands) {
                const Geom holding = PiecesHolding(c, band, PG->StartPoints);
                EXPECT_LT(SymDiffArea(c, band, holding.get()), 1e-9 * Area(c, band) + 1e-30);
            }
            // Each start whose own site is reached within the step lies in
            // the band once the band has an area.
            for (int32_t s = 0; s < starts.Count(); ++s)
                if (offsets[static_cast<size_t>(s)] <= steps[static_cast<int32_t>(k)] && Area(c, band) > 0) {
                    const TFloatPoint p = PG->StartPoints[static_cast<size_t>(s)];
                    Geom q = Own(c, GEOSGeom_createPointFromXY_r(c.h, p.x, p.y));
                    double d = INFINITY;
                    GEOSDistance_r(c.h, band, q.get(), &d);
                    EXPECT_LE(d, degrees ? 1e-9 : 1e-6) << "start " << s << " outside its band";
                }
            smaller = band;
            ++bandsChecked;
        }
    }
    EXPECT_GT(bandsChecked, cases);
}
