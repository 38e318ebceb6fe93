// Voronoi cells, isochrone bands and service areas against GEOS: each
// written polygon equals the union of GEOS's Voronoi cells (clipped to the
// frame) of the sites it should hold, and is valid.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "foundation/tarnex_exceptions.h"
#include "support/expect_throw.h"
#include "isochrone/voronoi_polygons_util.h"

namespace tarnex {
namespace {

using namespace geostest;

// std::get throws std::bad_variant_access when the attribute holds another type, so these two
// readers also check that the column was written as an integer or as a double.
int32_t IntAt(const TRec& r, size_t i) { return std::get<int32_t>(r.Attr[i]); }
double FloatAt(const TRec& r, size_t i) { return std::get<double>(r.Attr[i]); }
double FrameArea(const TFloatRect& f) { return (f.xmax - f.xmin) * (f.ymax - f.ymin); }

// What a run leaves behind once its writer and builder are gone: the shared pointer keeps the
// records alive, and the frame is the rectangle the GEOS reference cells must be clipped to.
struct BandRun {
    std::shared_ptr<TGISArray> Table;
    TFloatRect Frame;
};

// Runs one polygon layer into memory. The frame is read after execute, from the same builder that
// wrote the records. The steps may be null, as in the vmSimple test, and pg is taken by non-const
// reference, so a caller that needs the sites again passes a copy.
BandRun RunPolys(TPolyGeneration& pg, TVoronoiMode mode, const TStepList* steps, bool doughnut,
                 bool holes = true, bool islands = true) {
    TGISWriterArray w;
    TVoronoi v;
    v.SetPolyGeneration(&pg);
    v.SetGISwriter(&w);
    v.SetMode(mode);
    v.SetStepList(steps);
    v.SetDoughnut(doughnut);
    v.SetIncludeHoles(holes);
    v.SetIncludeIslands(islands);
    v.execute();
    return {w.GISarray, v.Frame()};
}

TEST(VoronoiPolygons, CellsAreTheGeosCellsOfTheReachedSites) {
    Context c;
    auto pg = IsochroneSites(300, 11);
    // Every tenth site unreached: it gets no cell.
    for (int32_t i = 0; i < pg.CoordCostSiteList.Count(); i += 10) pg.CoordCostSiteList.ItemRef(i).Cost = 1e37f;
    BandRun run = RunPolys(pg, vmSimple, nullptr, false);
    const TCoordCostSiteList& L = pg.CoordCostSiteList;
    // The reference cells are clipped to the frame of this very run; another frame would change
    // the outer cells. They lie parallel to the site list: cells[k] belongs to L[k].
    auto cells = GeosCells(c, L, run.Frame);
    int32_t reached = 0;
    // The marker 1e37 lies well above the limit of 1e36, so its rounding to float cannot move a
    // site across it.
    for (const TCoordCostSite& s : L) reached += s.Cost < 1e36;
    ASSERT_EQ(run.Table->RecCount, reached);
    double total = 0;
    int32_t last = 0;
    for (int32_t i = 0; i < run.Table->RecCount; ++i) {
        const TRec& r = run.Table->Rec[static_cast<size_t>(i)];
        // The written id counts from 1, so id 1 is L[0] and cells[0]. Starting last at 0 makes the
        // first check refuse an id of 0, and the strict comparison refuses duplicates.
        const int32_t id = IntAt(r, 0);
        EXPECT_GT(id, last) << "cells in site order";
        last = id;
        // The tolerance below scales with the cost: a site of cost 0 gets a tolerance of 0 and
        // must be written as exactly 0.
        const TCoordCostSite& s = L[id - 1];
        // Costs are written with 15 significant digits.
        EXPECT_NEAR(FloatAt(r, 1), static_cast<double>(s.Cost), 1e-12 * s.Cost);
        // A Voronoi cell clipped to a rectangle is convex, so one ring describes it. The assertion
        // also guards the reads of Coord[0] that follow.
        ASSERT_EQ(r.Coord.size(), 1u);
        EXPECT_LT(SignedArea2(r.Coord[0]), 0) << "clockwise";
        Geom g = RecordGeom(c, r);
        EXPECT_EQ(GEOSisValid_r(c.h, g.get()), 1);
        const double a = Area(c, cells[static_cast<size_t>(id - 1)].get());
        // The symmetric difference compares regions, not vertex lists, so the starting vertex does
        // not matter. The limit is relative to the cell's own area, which keeps the check sharp
        // for small cells.
        EXPECT_LT(SymDiffArea(c, g.get(), cells[static_cast<size_t>(id - 1)].get()), 1e-9 * a) << id;
        total += Area(c, g.get());
    }
    // The cells of all sites tile the frame. Adding GEOS's cells of the unreached sites to the
    // written ones must therefore give the area of the frame again.
    double unreached = 0;
    for (int32_t k = 0; k < L.Count(); ++k)
        if (L[k].Cost > 1e36) unreached += Area(c, cells[static_cast<size_t>(k)].get());
    EXPECT_NEAR(total + unreached, FrameArea(run.Frame), 1e-9 * FrameArea(run.Frame));
}

// One parameter set of the band test; name becomes the suffix of the test's name.
struct BandCase {
    const char* name;
    bool doughnut, holes, islands;
};

class VoronoiBands : public ::testing::TestWithParam<BandCase> {};

TEST_P(VoronoiBands, EachBandIsTheUnionOfItsGeosCells) {
    const BandCase& bc = GetParam();
    Context c;
    auto pg = IsochroneSites(2000, 7);
    TStepList steps;
    for (float s : {10.f, 25.f, 40.f}) steps.Add(s);
    BandRun run = RunPolys(pg, vmIsochrone, &steps, bc.doughnut, bc.holes, bc.islands);
    const TCoordCostSiteList& L = pg.CoordCostSiteList;
    auto cells = GeosCells(c, L, run.Frame);
    const double fa = FrameArea(run.Frame);
    ASSERT_EQ(run.Table->RecCount, 3);
    std::vector<Geom> bands(3);
    for (int32_t i = 0; i < 3; ++i) {
        const TRec& r = run.Table->Rec[static_cast<size_t>(i)];
        const int32_t seq = IntAt(r, 0);
        EXPECT_EQ(seq, 3 - i) << "largest step first";
        // Sequence numbers count from 1 and the steps from 0. With doughnut, seq 3 covers costs
        // above steps[1] = 25 up to steps[2] = 40. The lowest band, and each band without
        // doughnut, uses -1 so that the strict comparison s.Cost > lo still accepts a site of cost
        // 0; the written start of such a band is 0, not -1.
        const double lo = bc.doughnut && seq > 1 ? steps[seq - 2] : -1;
        const double hi = steps[seq - 1];
        EXPECT_DOUBLE_EQ(FloatAt(r, 1), lo < 0 ? 0 : lo);
        EXPECT_DOUBLE_EQ(FloatAt(r, 2), hi);
        int holes = 0;
        Geom g = RecordGeom(c, r, &holes);
        EXPECT_EQ(GEOSisValid_r(c.h, g.get()), 1) << seq;
        if (!bc.holes) {
            EXPECT_EQ(holes, 0);
        }
        if (!bc.islands) {
            // Every written polygon holds a start point.
            for (int k = 0; k < GEOSGetNumGeometries_r(c.h, g.get()); ++k) {
                bool holds = false;
                for (const TFloatPoint& p : pg.StartPoints) {
                    // GEOSContains_r returns 1 for true, 0 for false and 2 on an error, hence the
                    // comparison with 1. A start point on the polygon's boundary would not count
                    // as contained.
                    Geom pt = Own(c, GEOSGeom_createPointFromXY_r(c.h, p.x, p.y));
                    holds |= GEOSContains_r(c.h, GEOSGetGeometryN_r(c.h, g.get(), k), pt.get()) == 1;
                }
                EXPECT_TRUE(holds);
            }
        }
        // Only with both switches on is nothing left out, so only then must the band equal the
        // full union of its cells. The other cases are checked for validity, attributes and the
        // effect of their switch.
        if (bc.holes && bc.islands) {
            Geom ref = UnionOf(c, L, cells, [&](const TCoordCostSite& s) { return s.Cost > lo && s.Cost <= hi; });
            EXPECT_GT(holes, 0) << "the noise leaves unreached pockets";
            EXPECT_LT(SymDiffArea(c, g.get(), ref.get()), 1e-9 * fa) << seq;
        }
        // Stored by sequence number, so bands[0] is the lowest step although it is written last.
        // The move empties g, so it has to come after the checks above.
        bands[static_cast<size_t>(seq - 1)] = std::move(g);
    }
    // Without doughnut each band contains the lower ones, so the bands are disjoint only in this
    // mode.
    if (bc.doughnut) {
        for (int a = 0; a < 3; ++a)
            for (int b = a + 1; b < 3; ++b) {
                // Neighbouring bands share boundary lines, so their intersection need not be
                // empty; what must vanish is its area.
                Geom x = Own(c, GEOSIntersection_r(c.h, bands[a].get(), bands[b].get()));
                EXPECT_LT(Area(c, x.get()), 1e-9 * fa);
            }
        // Every reached site inside exactly the band of its cost.
        std::vector<const GEOSPreparedGeometry*> prepared;
        for (const Geom& b : bands) prepared.push_back(GEOSPrepare_r(c.h, b.get()));
        for (const TCoordCostSite& s : L) {
            Geom pt = Own(c, GEOSGeom_createPointFromXY_r(c.h, s.P.x, s.P.y));
            for (int b = 0; b < 3; ++b) {
                // A cost of 25 with steps 10, 25 and 40 belongs to b = 1, since 25 <= 25 and 25 >
                // 10, and not to b = 2, since 25 > 25 is false. A site above 40 is wanted in no
                // band.
                const bool want = s.Cost <= steps[b] && (b == 0 || s.Cost > steps[b - 1]);
                EXPECT_EQ(GEOSPreparedContains_r(c.h, prepared[b], pt.get()) == 1, want);
            }
        }
        // A prepared geometry refers to its source polygon without owning it, so these are
        // destroyed while bands is still alive.
        for (const GEOSPreparedGeometry* p : prepared) GEOSPreparedGeom_destroy_r(c.h, p);
    }
}

// The generator turns each name into part of the test's name, where gtest accepts only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Modes, VoronoiBands,
                         ::testing::Values(BandCase{"Areas", false, true, true},
                                           BandCase{"Doughnut", true, true, true},
                                           BandCase{"NoHoles", false, false, true},
                                           BandCase{"NoIslands", false, true, false}),
                         [](const auto& i) { return std::string(i.param.name); });

// Whole-number costs on a grid put sites exactly on the steps: a band holds
// the costs up to and including its step, so its boundary closes.
TEST(VoronoiPolygons, GridCostsEqualToAStepBelongToItsBand) {
    Context c;
    TPolyGeneration pg;
    // A placeholder: it is overwritten with the first site's position once the grid has been
    // filled.
    pg.StartPoints.push_back({0.3, 0.2});
    std::mt19937_64 rng(3);
    // With shifts of at most 0.2 either way, neighbouring grid sites stay at least 0.6 apart along
    // their axis, so no two coincide.
    std::uniform_real_distribution<double> u(-0.2, 0.2);
    for (int i = 0; i < 15; ++i)
        for (int j = 0; j < 15; ++j) {
            TCoordCostSite s;
            // Jittered so that no four sites are cocircular.
            s.P = {i + u(rng), j + u(rng)};
            // Small whole numbers are exact in float, so costs of 5, 10 and 20 compare equal to
            // the steps. The costs run from 0 to 28, which leaves sites above the last step
            // outside the bands.
            s.Cost = static_cast<float>(i + j);
            s.Site = 65535;
            pg.CoordCostSiteList.Add(s);
        }
    pg.StartPoints[0] = pg.CoordCostSiteList[0].P;
    TStepList steps;
    for (float s : {5.f, 10.f, 20.f}) steps.Add(s);
    for (bool doughnut : {false, true}) {
        // Each run starts from the untouched sites, and the reference cells are built from the
        // list its own run used.
        TPolyGeneration copy = pg;
        BandRun run = RunPolys(copy, vmIsochrone, &steps, doughnut);
        auto cells = GeosCells(c, copy.CoordCostSiteList, run.Frame);
        ASSERT_EQ(run.Table->RecCount, 3);
        for (int32_t i = 0; i < 3; ++i) {
            const TRec& r = run.Table->Rec[static_cast<size_t>(i)];
            const int32_t seq = IntAt(r, 0);
            // With doughnut the band of step 10 has lo = 5 and holds the costs 6 to 10; the sites
            // of cost exactly 5 stay in the band below.
            const double lo = doughnut && seq > 1 ? steps[seq - 2] : -1, hi = steps[seq - 1];
            Geom g = RecordGeom(c, r);
            Geom ref = UnionOf(c, copy.CoordCostSiteList, cells,
                               [&](const TCoordCostSite& s) { return s.Cost > lo && s.Cost <= hi; });
            EXPECT_EQ(GEOSisValid_r(c.h, g.get()), 1);
            EXPECT_LT(SymDiffArea(c, g.get(), ref.get()), 1e-9 * FrameArea(run.Frame))
                << "doughnut " << doughnut << " step " << hi;
        }
    }
}

TEST(VoronoiPolygons, ServiceAreasAreTheCellsOfTheirSites) {
    Context c;
    auto pg = IsochroneSites(1500, 5);
    // Area of the nearest start point; the far corner belongs to no area.
    for (int32_t k = 0; k < pg.CoordCostSiteList.Count(); ++k) {
        TCoordCostSite& s = pg.CoordCostSiteList.ItemRef(k);
        // The strict comparison below gives a tie to the start point with the lower index.
        int32_t best = 0;
        double bd = 1e300;
        for (int32_t i = 0; i < 3; ++i) {
            const double d = std::hypot(s.P.x - pg.StartPoints[i].x, s.P.y - pg.StartPoints[i].y);
            if (d < bd) bd = d, best = i;
        }
        s.Site = s.P.x > 900 && s.P.y < 100 ? 65535 : best;
    }
    // A site's Site value is the index into this list: area 1 is written as "east". The builder
    // gets its address, so the list must live until execute returns.
    const std::vector<std::string> ids = {"north", "east", "top"};
    TGISWriterArray w;
    TVoronoi v;
    v.SetPolyGeneration(&pg);
    v.SetGISwriter(&w);
    v.SetMode(vmServiceArea);
    v.SetID(&ids);
    v.execute();
    auto cells = GeosCells(c, pg.CoordCostSiteList, v.Frame());
    // Three records, not four: the value 65535 of the corner sites gets no record of its own.
    ASSERT_EQ(w.GISarray->RecCount, 3);
    for (int32_t i = 0; i < 3; ++i) {
        const TRec& r = w.GISarray->Rec[static_cast<size_t>(i)];
        EXPECT_EQ(std::get<std::string>(r.Attr[0]), ids[static_cast<size_t>(i)]);
        Geom g = RecordGeom(c, r);
        Geom ref = UnionOf(c, pg.CoordCostSiteList, cells, [&](const TCoordCostSite& s) { return s.Site == i; });
        EXPECT_EQ(GEOSisValid_r(c.h, g.get()), 1);
        EXPECT_LT(SymDiffArea(c, g.get(), ref.get()), 1e-9 * FrameArea(v.Frame())) << i;
    }
}

TEST(VoronoiPolygons, EmptyStepListWritesTheHeaderOnly) {
    for (bool doughnut : {false, true}) {
        auto pg = IsochroneSites(50, 1);
        TStepList steps;
        BandRun run = RunPolys(pg, vmIsochrone, &steps, doughnut);
        EXPECT_EQ(run.Table->RecCount, 0);
        // The three columns are the sequence number, the start cost and the end cost that the band
        // tests read as Attr[0] to Attr[2].
        EXPECT_EQ(run.Table->Field.size(), 3u);
    }
}

// Sites on one line (or a single site) span no area: the layer is closed
// with its header and no ring, in every polygon mode.
TEST(VoronoiPolygons, SitesSpanningNoAreaGiveAnEmptyClosedLayer) {
    // Each site costs 1.0, within this step, and is put into area 0 below. An empty layer
    // therefore comes from the geometry, not from sites that were left out.
    TStepList steps;
    steps.Add(1.5f);
    for (auto pts : {std::vector<TFloatPoint>{{1, 1}}, std::vector<TFloatPoint>{{0, 0}, {1, 0}, {2, 0}},
                     std::vector<TFloatPoint>{{3, 0}, {3, 1}, {3, 2}}})
        for (TVoronoiMode mode : {vmSimple, vmIsochrone, vmServiceArea}) {
            auto pg = voronoitest::SitesAt(pts, std::vector<float>(pts.size(), 1.0f));
            pg.StartPoints.push_back(pts[0]);
            for (int32_t k = 0; k < pg.CoordCostSiteList.Count(); ++k) pg.CoordCostSiteList.ItemRef(k).Site = 0;
            BandRun run = RunPolys(pg, mode, &steps, false);
            EXPECT_EQ(run.Table->RecCount, 0) << int(mode) << " " << pts.size();
        }
}

}  // namespace
}  // namespace tarnex

namespace tarnex {
namespace {

// An in-memory writer whose third ring fails, as a full disk would.
class FailingWriter : public TGISWriterArray {
public:
    bool dropped = false;
    // Notes the call and still forwards it, so the base class discards its records as it would
    // without this override.
    void Drop() override {
        dropped = true;
        TGISWriterArray::Drop();
    }

protected:
    // The count goes up before the test, so two rings reach the base class and the third throws
    // before anything of it is stored. The counter is never reset, hence a new writer for each
    // mode.
    void WriteSection(int32_t Index, const TFloatPointArrayEx& SegList) override {
        if (++sections == 3) throw Exception("disk full");
        TGISWriterArray::WriteSection(Index, SegList);
    }

private:
    int32_t sections = 0;
};

TEST(VoronoiPolygons, AWriterFailureDropsTheOutputInEveryMode) {
    TStepList steps;
    for (float s : {10.f, 25.f, 40.f}) steps.Add(s);
    for (TVoronoiMode mode : {vmSimple, vmIsochrone, vmServiceArea}) {
        auto pg = geostest::IsochroneSites(500, 2);
        // Spreading the sites over areas 0, 1 and 2 gives the service area mode at least three
        // rings to write, enough to reach the failure.
        for (int32_t k = 0; k < pg.CoordCostSiteList.Count(); ++k)
            pg.CoordCostSiteList.ItemRef(k).Site = k % 3;
        FailingWriter w;
        TVoronoi v;
        v.SetPolyGeneration(&pg);
        v.SetGISwriter(&w);
        v.SetMode(mode);
        v.SetStepList(&steps);
        // The writer's own exception must come out of execute with its message unchanged, and Drop
        // must have been called by then.
        ExpectThrowMessage<Exception>([&] { v.execute(); }, "disk full");
        EXPECT_TRUE(w.dropped) << int(mode);
        // Nothing of the two rings written before the failure may remain.
        EXPECT_EQ(w.GISarray->RecCount, 0) << int(mode);
    }
}

}  // namespace
}  // namespace tarnex
