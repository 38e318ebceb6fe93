#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <limits>
#include <set>
#include <string>
#include <vector>

#include "gis/tarnex_giswriter_array.h"
#include "isochrone/isochrone_layer_util.h"
#include "isochrone/isochrone_test_util.h"
#include "isochrone/tarnex_drivetime.h"
#include "isochrone/tarnex_steplist.h"
#include "support/expect_throw.h"
#include "support/gis_output_formats.h"
#include "support/gis_sample_layer.h"
#include "support/test_files.h"

using namespace tarnex;
using namespace tarnex::geostest;
using namespace tarnex_test;

namespace {

TStepList Steps(std::initializer_list<float> v) {
    TStepList s;
    for (float x : v) s.Add(x);
    return s;
}

// A 21 x 21 grid of 1 km links; optionally with one-ways and stripes of
// speeds, so that the reached areas are not diamonds.
TGridOptions Grid(bool irregular) {
    TGridOptions o;
    o.Rows = o.Cols = 21;
    if (irregular) {
        o.RowSpeedKmh = {60, 30, 45};
        o.ColSpeedKmh = {40, 60};
        o.OneWayShare = 0.15;
        o.Seed = 3;
    }
    return o;
}

class DriveTimeCalc : public ::testing::Test {
protected:
    void Open(const TGridOptions& o) {
        g = std::make_unique<TOpenGrid>(o);
        dir = testfiles::MakeTempDir("tarnex_drivetime");
        ASSERT_FALSE(dir.empty());
        calc = std::make_unique<TCalc>(g->nw, false);
        calc->SetTime(0);
        calc->SetFastest(false);
        start = g->Grid.NodeAt(10, 10);
        for (int32_t k = 1; k <= g->nw.LinkCount() && loc.link == 0; ++k)
            if (g->nw.Link2FromNode(k) == start && g->nw.OneWayGet_raw(k) == 0) loc = {k, 0};
        ASSERT_NE(loc.link, 0);
    }
    void TearDown() override {
        if (!dir.empty()) std::filesystem::remove_all(dir);
    }
    std::string Out(const std::string& name) const { return dir + "/" + name; }
    // The node points the reference search reaches within s.
    TFloatPointArray Reached(const std::vector<float>& cost, double s) const {
        TFloatPointArray pts;
        for (int32_t n = 1; n < static_cast<int32_t>(cost.size()); ++n)
            if (cost[n] <= s) pts.push_back(g->nw.Node2Coordinate(n));
        return pts;
    }

    std::unique_ptr<TOpenGrid> g;
    std::unique_ptr<TCalc> calc;
    std::string dir;
    int32_t start = 0;
    TLocation loc;
};

Geom ConvexHullOf(const Context& c, const TFloatPointArray& pts) {
    Geom mp = MultiPoint(c, pts);
    return Own(c, GEOSConvexHull_r(c.h, mp.get()));
}

}  // namespace

// Bad input is refused with the Part's messages before anything is written.
TEST_F(DriveTimeCalc, BadInputBeforeSearchAndWriter) {
    Open(Grid(false));
    const TStepList none, three = Steps({1, 2, 3});
    struct Row {
        std::string name;
        const TStepList* steps;
        double angle;
        TLocation where;
        std::string message;
    };
    const std::vector<Row> rows = {
        {"no step list", nullptr, 0, loc, "Steps can not be empty"},
        {"an empty step list", &none, 0, loc, "Steps can not be empty"},
        {"angle below 0", &three, -0.5, loc, "Angle must be in 0 to 45 range"},
        {"angle above 45", &three, 45.5, loc, "Angle must be in 0 to 45 range"},
        {"angle not a number", &three, std::numeric_limits<double>::quiet_NaN(), loc, "Angle must be in 0 to 45 range"},
        {"no such link", &three, 0, {0, 0.5}, "Link-ID must be >=1: 0"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(MessageOf([&] { DriveTimeSimpleDyn(*calc, Out("bad"), gfSHP, r.where, r.steps, r.angle, false, false); }),
                  r.message);
        EXPECT_FALSE(std::filesystem::exists(Out("bad.shp")));
    }
}

// Angle 0, no smoothing: each step's region is GEOS's convex hull of the
// nodes a reference Dijkstra reaches within the step; with an angle the
// regions are valid, inside the hull and made of reached nodes.
TEST_F(DriveTimeCalc, HullsOfTheReachedNodes) {
    Open(Grid(true));
    const std::vector<float> ref = ReferenceDijkstra(g->RefByTime(), start);
    const TStepList steps = Steps({2, 4, 6.5f});
    Context c;
    for (double angle : {0.0, 10.0, 30.0, 45.0}) {
        SCOPED_TRACE(angle);
        const std::string name = "hull" + std::to_string(static_cast<int>(angle));
        DriveTimeSimpleDyn(*calc, Out(name), gfSHP, loc, &steps, angle, false, false);
        const auto f = ReadLayer(Out(name) + ".shp");
        ASSERT_EQ(f.size(), 3u);
        for (size_t k = 0; k < f.size(); ++k) {
            EXPECT_EQ(f[k]->GetFieldAsInteger("Sequence"), static_cast<int>(k) + 1);
            EXPECT_EQ(f[k]->GetFieldAsDouble("Cost_start"), 0);
            EXPECT_EQ(f[k]->GetFieldAsDouble("Cost_end"), steps[static_cast<int32_t>(k)]);
            const TFloatPointArray pts = Reached(ref, steps[static_cast<int32_t>(k)]);
            Geom got = FromOgr(c, f[k]->GetGeometryRef());
            Geom hull = ConvexHullOf(c, pts);
            const double area = Area(c, hull.get());
            if (angle == 0) {
                EXPECT_LT(SymDiffArea(c, got.get(), hull.get()), 1e-12 * area);
                continue;
            }
            EXPECT_EQ(GEOSisValid_r(c.h, got.get()), 1);
            EXPECT_LE(Area(c, got.get()), area * (1 + 1e-12));
            std::set<std::pair<double, double>> own;
            for (const TFloatPoint& p : pts) own.insert({p.x, p.y});
            const OGRLinearRing* ring = f[k]->GetGeometryRef()->toPolygon()->getExteriorRing();
            for (int i = 0; i < ring->getNumPoints(); ++i) EXPECT_TRUE(own.count({ring->getX(i), ring->getY(i)}));
        }
    }
}

// With IncludeLinks the hull also takes the reached parts of links: on a
// plain grid at 1 minute per km, within 2.5 minutes every link leaving a node
// at cost 2 is reached for half its length.
TEST_F(DriveTimeCalc, IncludeLinksAddsTheReachedLinkParts) {
    Open(Grid(false));
    const TStepList steps = Steps({2.5f});
    DriveTimeSimpleDyn(*calc, Out("links"), gfSHP, loc, &steps, 0, false, true);
    const std::vector<float> ref = ReferenceDijkstra(g->RefByTime(), start);
    TFloatPointArray pts = Reached(ref, 2.5);
    for (int32_t k = 1; k <= g->nw.LinkCount(); ++k) {
        const float a = ref[g->nw.Link2FromNode(k)], d = ref[g->nw.Link2ToNode(k)];
        const TFloatPoint A = g->nw.Node2Coordinate(g->nw.Link2FromNode(k)), D = g->nw.Node2Coordinate(g->nw.Link2ToNode(k));
        for (auto [c, P, Q] : {std::tuple{a, A, D}, std::tuple{d, D, A}})
            if (c <= 2.5 && c + 1 > 2.5) {
                const double t = 2.5 - c;  // km along the 1 km link
                pts.push_back({P.x + (Q.x - P.x) * t, P.y + (Q.y - P.y) * t});
            }
    }
    Context c;
    const auto f = ReadLayer(Out("links") + ".shp");
    ASSERT_EQ(f.size(), 1u);
    Geom got = FromOgr(c, f[0]->GetGeometryRef());
    Geom hull = ConvexHullOf(c, pts);
    EXPECT_LT(SymDiffArea(c, got.get(), hull.get()), 1e-9 * Area(c, hull.get()));
    // 2.5 km east of the start is a corner now, not 2 km.
    EXPECT_NEAR(Area(c, got.get()), 2 * 2.5e3 * 2.5e3, 1e-3);
}

// Doughnut regions read back with GDAL: the first has Cost_start 0 and no
// hole, each later one the region before as its hole, reversed.
TEST_F(DriveTimeCalc, DoughnutHolesAreThePreviousRings) {
    Open(Grid(true));
    const TStepList steps = Steps({2, 4, 6});
    DriveTimeSimpleDyn(*calc, Out("plain"), gfSHP, loc, &steps, 20, false, false);
    DriveTimeSimpleDyn(*calc, Out("ring"), gfSHP, loc, &steps, 20, true, false);
    const auto plain = ReadLayer(Out("plain") + ".shp");
    const auto ring = ReadLayer(Out("ring") + ".shp");
    ASSERT_EQ(plain.size(), 3u);
    ASSERT_EQ(ring.size(), 3u);
    EXPECT_EQ(ring[0]->GetFieldAsDouble("Cost_start"), 0);
    EXPECT_EQ(ring[0]->GetGeometryRef()->toPolygon()->getNumInteriorRings(), 0);
    for (size_t k = 1; k < 3; ++k) {
        EXPECT_EQ(ring[k]->GetFieldAsDouble("Cost_start"), steps[static_cast<int32_t>(k) - 1]);
        const OGRPolygon* p = ring[k]->GetGeometryRef()->toPolygon();
        ASSERT_EQ(p->getNumInteriorRings(), 1);
        const OGRLinearRing* hole = p->getInteriorRing(0);
        const OGRLinearRing* prev = plain[k - 1]->GetGeometryRef()->toPolygon()->getExteriorRing();
        ASSERT_EQ(hole->getNumPoints(), prev->getNumPoints());
        std::vector<std::pair<double, double>> a, b;
        for (int i = 0; i < hole->getNumPoints(); ++i) a.push_back({hole->getX(i), hole->getY(i)});
        for (int i = prev->getNumPoints() - 1; i >= 0; --i) b.push_back({prev->getX(i), prev->getY(i)});
        // The same ring the other way round (OGR may start it elsewhere).
        std::set<std::pair<double, double>> sa(a.begin(), a.end()), sb(b.begin(), b.end());
        EXPECT_EQ(sa, sb);
        EXPECT_NE(hole->isClockwise(), prev->isClockwise());
        EXPECT_TRUE(plain[k]->GetGeometryRef()->Contains(plain[k - 1]->GetGeometryRef()));
    }
}

// A step reaching fewer than three points writes nothing; when no step has
// a polygon the writer is dropped and no file stays behind.
TEST_F(DriveTimeCalc, StepsWithoutPolygons) {
    Open(Grid(false));
    const TStepList tiny = Steps({0.5f});
    DriveTimeSimpleDyn(*calc, Out("tiny"), gfSHP, loc, &tiny, 0, false, false);
    EXPECT_FALSE(std::filesystem::exists(Out("tiny.shp")));
    const TStepList mixed = Steps({0.5f, 3});
    DriveTimeSimpleDyn(*calc, Out("mixed"), gfSHP, loc, &mixed, 0, true, false);
    const auto f = ReadLayer(Out("mixed") + ".shp");
    ASSERT_EQ(f.size(), 1u);
    EXPECT_EQ(f[0]->GetFieldAsInteger("Sequence"), 2);
    EXPECT_EQ(f[0]->GetFieldAsDouble("Cost_start"), 0);
    EXPECT_EQ(f[0]->GetGeometryRef()->toPolygon()->getNumInteriorRings(), 0);
}

// In every output format the hulls of a run stay, and a run without any
// polygon leaves none of its files (nor anyone else's) behind.
TEST_F(DriveTimeCalc, EveryFormatKeepsHullsAndDropsAnEmptyRun) {
    Open(Grid(false));
    const TStepList tiny = Steps({0.5f}), two = Steps({3, 5});
    for (const TGISFormat GF : gistest::AllGISFormats) {
        if (GF == gfGPX) continue;  // GPX refuses region layers
        SCOPED_TRACE(gistest::FormatName(GF));
        const std::string sub = Out(gistest::FormatName(GF));
        std::filesystem::create_directories(sub);
        testfiles::WriteFileText(sub + "/none.txt", "kept");
        const std::set<std::string> other = {"none.txt"};
        DriveTimeSimpleDyn(*calc, sub + "/none", GF, loc, &tiny, 0, false, false);
        EXPECT_EQ(gistest::FilesIn(sub), other);
        if (GF == gfArray) {
            EXPECT_EQ(calc->GISarray->RecCount, 0);
        }

        DriveTimeSimpleDyn(*calc, sub + "/hulls", GF, loc, &two, 0, false, false);
        EXPECT_TRUE(gistest::FilesIn(sub).count("none.txt"));
        if (GF == gfArray) {
            EXPECT_EQ(calc->GISarray->RecCount, 2);
            continue;
        }
        const auto read = gistest::ReadWithOgr(gistest::ReadableFile(GF, sub + "/hulls"),
                                               gistest::ReadableLayer(GF, otRegion));
        ASSERT_TRUE(read.Opened) << read.Error;
        EXPECT_EQ(read.Features.size(), 2u);
    }
}

// By distance in miles the costs are written in miles, the steps compared in km.
TEST_F(DriveTimeCalc, MilesOutputByDistance) {
    Open(Grid(false));
    calc->SetShortest(false);
    calc->SetDistanceUnit(duMiles);
    const TStepList steps = Steps({2, 3});
    DriveTimeSimpleDyn(*calc, Out("miles"), gfSHP, loc, &steps, 0, true, false);
    const auto f = ReadLayer(Out("miles") + ".shp");
    ASSERT_EQ(f.size(), 2u);
    // The DBF keeps the values to its field's decimals.
    EXPECT_NEAR(f[1]->GetFieldAsDouble("Cost_start"), 2 / 1.609344, 1e-7);
    EXPECT_NEAR(f[1]->GetFieldAsDouble("Cost_end"), 3 / 1.609344, 1e-7);
    Context c;
    EXPECT_NEAR(Area(c, FromOgr(c, f[0]->GetGeometryRef()).get()), 2 * 2e3 * 2e3, 1e-3);
}

// Smoothing with the calculator's settings: rounded corners inside the hull.
TEST_F(DriveTimeCalc, SmoothedWithTheCalculatorsSettings) {
    Open(Grid(false));
    const TStepList steps = Steps({3});
    DriveTimeSimpleDyn(*calc, Out("sharp"), gfSHP, loc, &steps, 0, false, false);
    calc->SetSmoothing(2, 4, 0);
    DriveTimeSimpleDyn(*calc, Out("smooth"), gfSHP, loc, &steps, 0, false, false);
    const auto sharp = ReadLayer(Out("sharp") + ".shp");
    const auto f = ReadLayer(Out("smooth") + ".shp");
    ASSERT_EQ(f.size(), 1u);
    ASSERT_EQ(sharp.size(), 1u);
    const int n = sharp[0]->GetGeometryRef()->toPolygon()->getExteriorRing()->getNumPoints();
    const OGRLinearRing* r = f[0]->GetGeometryRef()->toPolygon()->getExteriorRing();
    EXPECT_EQ(r->getNumPoints(), (n - 1) * 4 + 1);  // two passes of corner cutting
    Context c;
    const double area = Area(c, FromOgr(c, f[0]->GetGeometryRef()).get());
    EXPECT_LT(area, 2 * 3e3 * 3e3);
    EXPECT_GT(area, 0.7 * 2 * 3e3 * 3e3);
}
