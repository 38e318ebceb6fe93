// TVoronoi's settings, checks and the outputs of the triangulation and
// Voronoi-line modes on small site sets built in the tests; every written
// file is read back with GDAL.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <limits>
#include <numbers>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "foundation/tarnex_exceptions.h"
#include "gis/tarnex_giswriter_array.h"
#include "isochrone/tarnex_voronoi.h"
#include "support/expect_throw.h"
#include "support/gis_sample_layer.h"
#include "support/test_files.h"
#include "support/voronoi_sites.h"

namespace tarnex {
namespace {

using voronoitest::RunInMemory;
using voronoitest::SitesAt;

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr double Inf = std::numeric_limits<double>::infinity();

// std::get throws when the attribute holds another type, so a column written with the wrong type
// fails the test instead of being converted.
int32_t IntAt(const TRec& r, size_t i) { return std::get<int32_t>(r.Attr[i]); }
double FloatAt(const TRec& r, size_t i) { return std::get<double>(r.Attr[i]); }

// The loop is bounded by RecCount, the table's own count of its records, and one NaN or infinite
// coordinate in any part is enough to fail.
bool AllFinite(const TGISArray& t) {
    for (int32_t i = 0; i < t.RecCount; ++i)
        for (const auto& part : t.Rec[static_cast<size_t>(i)].Coord)
            for (const TFloatPoint& p : part)
                if (!std::isfinite(p.x) || !std::isfinite(p.y)) return false;
    return true;
}

// Fixture for the tests that write files, each working in the temporary directory that TempDirTest
// provides.
class VoronoiFiles : public testfiles::TempDirTest {
protected:
    // Runs the sites into a shapefile and reads it back with GDAL.
    gistest::OgrLayer RunToShapefile(TPolyGeneration& pg, TVoronoiMode mode,
                                     const std::string& name, bool slope = false) {
        // The writer gets the path without an extension, while the reader below adds .shp to the
        // same path.
        auto w = TGISWriter::GetGISObject(gfSHP);
        w->FileName = Path(name);
        TVoronoi v;
        v.SetPolyGeneration(&pg);
        v.SetGISwriter(w.get());
        v.SetMode(mode);
        v.SetSlope(slope);
        v.execute();
        // The writer is still alive here, so GDAL can read the layer only if execute has already
        // completed and closed the files, not the writer's destructor.
        return gistest::ReadWithOgr(Path(name + ".shp"));
    }
    // Looks at the whole directory, so a stray companion file such as a .dbf counts as output too.
    bool NothingWritten() const { return std::filesystem::is_empty(dir_); }
};

// --- Settings and checks ----------------------------------------------------

TEST(Voronoi, CreateSetsTheDefaults) {
    // The default mode is vmIsochrone but there is no step list, so an object left at these
    // defaults is refused by execute even after sites and a writer are set.
    TVoronoi v;
    EXPECT_EQ(v.PolyGeneration(), nullptr);
    EXPECT_EQ(v.GISwriter(), nullptr);
    EXPECT_EQ(v.Mode(), vmIsochrone);
    EXPECT_EQ(v.StepList(), nullptr);
    EXPECT_TRUE(v.Doughnut());
    EXPECT_TRUE(v.IncludeHoles());
    EXPECT_TRUE(v.IncludeIslands());
    EXPECT_FALSE(v.MilesOutput());
    EXPECT_FALSE(v.Slope());
    EXPECT_EQ(v.Zfieldname(), "Cost");
    EXPECT_EQ(v.ID(), nullptr);
    EXPECT_EQ(v.Passes(), 0);
    EXPECT_EQ(v.Rounded(), 0);
    EXPECT_EQ(v.Deviation(), 0);
    EXPECT_EQ(v.Coord(), cuUnknown);
}

// A set is taken whole or not at all. The cases sit on both sides of each limit: passes 1 to 5,
// rounded 3 to 6 and deviation 0 to 15, or all three 0. With 0 passes, {0, 3, 5} and {0, 0, 1} are
// refused.
TEST(Voronoi, SetSmoothingTakesOnlyValidSets) {
    struct Case {
        int passes, rounded, deviation;
        bool taken;
    };
    const std::vector<Case> cases = {
        {1, 3, 0, true},   {5, 6, 15, true},  {0, 0, 0, true},   {6, 3, 5, false},
        {0, 3, 5, false},  {1, 2, 5, false},  {1, 7, 5, false},  {1, 3, 16, false},
        {1, 3, -1, false}, {0, 0, 1, false},
    };
    for (const Case& c : cases) {
        TVoronoi v;
        // A valid set goes in first whose values appear in none of the cases. A refused call must
        // leave all four of them, the unit included, and the accepted {0, 0, 0} can be told from
        // an object that was never set.
        v.SetSmoothing(2, 4, 7, cuKm);
        v.SetSmoothing(c.passes, c.rounded, c.deviation, cuDeg);
        const bool taken = v.Passes() == c.passes && v.Rounded() == c.rounded &&
                           v.Deviation() == c.deviation && v.Coord() == cuDeg;
        const bool kept = v.Passes() == 2 && v.Rounded() == 4 && v.Deviation() == 7 && v.Coord() == cuKm;
        EXPECT_TRUE(c.taken ? taken : kept) << c.passes << " " << c.rounded << " " << c.deviation;
    }
}

TEST_F(VoronoiFiles, ChecksRaiseBeforeAnythingIsWritten) {
    struct Case {
        const char* name;
        bool withSites, withWriter;
        TVoronoiMode mode;
        std::string message;
    };
    // The row that lacks both sites and writer expects the message about the sites, which fixes
    // the order of these two checks.
    const std::vector<Case> cases = {
        {"no sites", false, true, vmTriangulationLine, "PG need to be defined"},
        {"no sites and no writer", false, false, vmSimpleLine, "PG need to be defined"},
        {"no writer", true, false, vmSimpleLine, "GISwriter need to be defined"},
        {"isochrones without steps", true, true, vmIsochrone,
         "Steplist need to be defined for vmIsochrone"},
    };
    TStepList steps;
    steps.Add(5);
    for (const Case& c : cases) {
        auto pg = SitesAt({{0, 0}, {1, 0}, {0, 1}});
        auto w = TGISWriter::GetGISObject(gfSHP);
        w->FileName = Path("out");
        TVoronoi v;
        v.SetMode(c.mode);
        if (c.withSites) v.SetPolyGeneration(&pg);
        if (c.withWriter) v.SetGISwriter(w.get());
        ExpectThrowMessage<Exception>([&] { v.execute(); }, c.message);
        EXPECT_TRUE(NothingWritten()) << c.name;
    }
}

// The message counts sites from 0 in the order given, so the bad second entry is site 1. The IDs
// in written records start at 1 instead and follow the sorted order.
TEST_F(VoronoiFiles, SitesWithoutFiniteCoordinatesAreRefusedBeforeTheSweep) {
    struct Case {
        TFloatPoint bad;
        std::string message;
    };
    const std::vector<Case> cases = {
        {{NaN, 1}, "Site 1 has a coordinate that is not a finite number"},
        {{1, NaN}, "Site 1 has a coordinate that is not a finite number"},
        {{Inf, 1}, "Site 1 has a coordinate that is not a finite number"},
        {{1, -Inf}, "Site 1 has a coordinate that is not a finite number"},
    };
    for (const Case& c : cases) {
        auto pg = SitesAt({{0, 0}, c.bad, {3, 3}});
        auto w = TGISWriter::GetGISObject(gfSHP);
        w->FileName = Path("out");
        TVoronoi v;
        v.SetMode(vmSimpleLine);
        v.SetPolyGeneration(&pg);
        v.SetGISwriter(w.get());
        ExpectThrowMessage<Exception>([&] { v.execute(); }, c.message);
        EXPECT_TRUE(NothingWritten());
        EXPECT_EQ(pg.CoordCostSiteList.Count(), 3);  // nothing removed
    }
    // Finite sites whose frame would overflow.
    auto pg = SitesAt({{-1.7e308, 0}, {1.7e308, 1}});
    TGISWriterArray w;
    TVoronoi v;
    v.SetMode(vmSimpleLine);
    v.SetPolyGeneration(&pg);
    v.SetGISwriter(&w);
    // Each coordinate fits in a double, but the width is 1.7e308 + 1.7e308 = 3.4e308, beyond the
    // largest double of about 1.8e308.
    ExpectThrowMessage<Exception>([&] { v.execute(); },
                                  "The sites span more than the coordinate range can hold");
    // An empty field list shows that the refusal comes before the header is handed to the writer.
    EXPECT_TRUE(w.GISarray->Field.empty());
}

TEST(Voronoi, DoughnutIsSwitchedOffOutsideIsochrones) {
    auto pg = SitesAt({{0, 0}, {1, 0}, {0, 1}});
    TGISWriterArray w;
    TVoronoi v;
    v.SetPolyGeneration(&pg);
    v.SetGISwriter(&w);
    v.SetMode(vmTriangulationLine);
    // Setting the mode leaves the flag alone; it is execute that clears it. The flag stays cleared
    // after the run, so code that reuses the object for isochrones cannot count on the default.
    ASSERT_TRUE(v.Doughnut());
    v.execute();
    EXPECT_FALSE(v.Doughnut());
}

TEST(Voronoi, HeadersByMode) {
    struct Case {
        TVoronoiMode mode;
        bool slope;
        TObjectTypes ot;
        std::vector<std::pair<std::string, TGISField>> fields;
    };
    // Slope comes last, so switching it on does not move the other fields: it is field 3 for lines
    // and field 4 for triangles, the positions the slope tests read. The simple lines get no Slope
    // field even when slope is on.
    const std::vector<Case> cases = {
        {vmTriangulationLine, false, otPline, {{"Z", gfFloat}, {"ID1", gfInteger}, {"ID2", gfInteger}}},
        {vmTriangulationLine, true, otPline,
         {{"Z", gfFloat}, {"ID1", gfInteger}, {"ID2", gfInteger}, {"Slope", gfFloat}}},
        {vmTriangulationSimple, false, otRegion,
         {{"Z", gfFloat}, {"ID1", gfInteger}, {"ID2", gfInteger}, {"ID3", gfInteger}}},
        {vmTriangulationSimple, true, otRegion,
         {{"Z", gfFloat}, {"ID1", gfInteger}, {"ID2", gfInteger}, {"ID3", gfInteger}, {"Slope", gfFloat}}},
        // The simple lines name their cost field "Cost" whatever Zfieldname says.
        {vmSimpleLine, true, otPline, {{"ID1", gfInteger}, {"ID2", gfInteger}, {"Cost", gfFloat}}},
    };
    for (const Case& c : cases) {
        auto pg = SitesAt({{0, 0}, {1, 0}, {0, 1}});
        TGISWriterArray w;
        TVoronoi v;
        v.SetPolyGeneration(&pg);
        v.SetGISwriter(&w);
        v.SetMode(c.mode);
        v.SetSlope(c.slope);
        v.SetZfieldname("Z");
        v.execute();
        const TGISArray& t = *w.GISarray;
        EXPECT_EQ(t.OT, c.ot);
        ASSERT_EQ(t.Field.size(), c.fields.size());
        for (size_t i = 0; i < c.fields.size(); ++i) {
            EXPECT_EQ(t.Field[i].Name, c.fields[i].first);
            EXPECT_EQ(t.Field[i].FieldType, c.fields[i].second);
        }
    }
}

// --- Outputs ----------------------------------------------------------------

TEST(Voronoi, ThreeSitesGiveOneTriangleAndItsEdges) {
    // Sites listed out of order: sorting by y, then x numbers them
    // (0,0) 1, (4,0) 2, (0,3) 3.
    auto pg = SitesAt({{0, 3}, {4, 0}, {0, 0}}, {6, 4, 2});
    auto lines = RunInMemory(pg, vmTriangulationLine);
    ASSERT_EQ(lines.Table->RecCount, 3);
    EXPECT_EQ(lines.Edges, 3);
    EXPECT_EQ(lines.Vertices, 1);
    // In creation order: the bisector of the first two sites comes first.
    const TRec& first = lines.Table->Rec[0];
    EXPECT_EQ(first.Coord[0], (TFloatPointArray{{0, 0}, {4, 0}}));
    // The costs travel with their sites through the sort: (0,0) has 2 and (4,0) has 4, so their
    // edge carries the mean, (2 + 4) / 2 = 3.
    EXPECT_EQ(FloatAt(first, 0), 3.0);
    EXPECT_EQ(IntAt(first, 1), 1);
    EXPECT_EQ(IntAt(first, 2), 2);

    // Each mode starts from freshly built sites, because a run sorts the list it is given in
    // place.
    auto pg2 = SitesAt({{0, 3}, {4, 0}, {0, 0}}, {6, 4, 2});
    auto tri = RunInMemory(pg2, vmTriangulationSimple);
    ASSERT_EQ(tri.Table->RecCount, 1);
    const TRec& r = tri.Table->Rec[0];
    // A triangle carries the mean cost of its three corners: (6 + 4 + 2) / 3 = 4.
    EXPECT_EQ(FloatAt(r, 0), 4.0);
    // Clockwise: (0,0) -> (0,3) -> (4,0) -> (0,0), whatever order the sweep gives.
    std::vector<int32_t> ids = {IntAt(r, 1), IntAt(r, 2), IntAt(r, 3)};
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(ids, (std::vector<int32_t>{1, 2, 3}));
    const TFloatPointArray& ring = r.Coord[0];
    ASSERT_EQ(ring.size(), 4u);
    // The shoelace sum gives twice the signed area, negative for a clockwise ring. For legs of 4
    // and 3 the only term that is not zero is 0 * 0 - 4 * 3 = -12. The ring has four points
    // because the first is repeated at the end.
    double area2 = 0;
    for (size_t i = 0; i + 1 < ring.size(); ++i) area2 += ring[i].x * ring[i + 1].y - ring[i + 1].x * ring[i].y;
    EXPECT_EQ(area2, -12.0);

    // The Voronoi lines: the frame, then three half-lines from the
    // circumcentre (2, 1.5) to the frame.
    auto pg3 = SitesAt({{0, 3}, {4, 0}, {0, 0}}, {6, 4, 2});
    auto vl = RunInMemory(pg3, vmSimpleLine);
    // The frame is the bounding box of the sites widened on each side by a thousandth of its
    // extent: 4 / 1000 = 0.004 in x and 3 / 1000 = 0.003 in y.
    EXPECT_EQ(vl.Frame.xmin, -0.004);
    EXPECT_EQ(vl.Frame.xmax, 4.004);
    EXPECT_EQ(vl.Frame.ymin, -0.003);
    EXPECT_EQ(vl.Frame.ymax, 3.003);
    ASSERT_EQ(vl.Table->RecCount, 7);
    // Records 0 to 3 are the sides of the frame, so the Voronoi lines start at 4. Either end may
    // be the circumcentre, as the direction of a line is not fixed.
    for (int i = 4; i < 7; ++i) {
        const TRec& l = vl.Table->Rec[static_cast<size_t>(i)];
        const bool fromVertex = l.Coord[0][0] == TFloatPoint{2, 1.5} || l.Coord[0][1] == TFloatPoint{2, 1.5};
        EXPECT_TRUE(fromVertex) << i;
        // IDs count from 1 in the sorted list, hence the - 1. The lookup works because pg3 holds
        // the list as the run left it.
        const double expected = (pg3.CoordCostSiteList[IntAt(l, 0) - 1].Cost +
                                 pg3.CoordCostSiteList[IntAt(l, 1) - 1].Cost) / 2.0;
        EXPECT_EQ(FloatAt(l, 2), expected);
    }
}

TEST(Voronoi, SlopesMatchABruteForcePlaneFit) {
    // 300 random sites with costs 0..30: every triangle's inclination is the
    // angle of the least-squares plane through its corners (solved here by
    // Gaussian elimination of the normal equations); every line's slope the
    // rise of the cost over the distance.
    auto pg = voronoitest::RandomSites(300, 77, voronoitest::SiteSpace::Planar);
    for (auto& s : pg.CoordCostSiteList) const_cast<TCoordCostSite&>(s).P.x /= 1000;  // km
    for (auto& s : pg.CoordCostSiteList) const_cast<TCoordCostSite&>(s).P.y /= 1000;
    const auto tri = RunInMemory(pg, vmTriangulationSimple, true);
    // A full triangulation of 300 points with h of them on the hull has 2 * 300 - 2 - h = 598 - h
    // triangles. The bound keeps the loop below from passing on an empty or badly cut table.
    ASSERT_GT(tri.Table->RecCount, 500);
    for (int32_t i = 0; i < tri.Table->RecCount; ++i) {
        const TRec& r = tri.Table->Rec[static_cast<size_t>(i)];
        double m[3][4] = {};
        // Each corner adds the outer product of its row (x, y, 1) to the left 3 by 3 block and the
        // row times its cost to the last column. The unknowns are then the rise per unit of x, the
        // rise per unit of y and a constant. Three corners that are not in line fix the plane
        // exactly, so the fit passes through them.
        for (int k = 1; k <= 3; ++k) {
            const auto& s = pg.CoordCostSiteList[IntAt(r, static_cast<size_t>(k)) - 1];
            const double row[3] = {s.P.x, s.P.y, 1};
            for (int a = 0; a < 3; ++a) {
                for (int b = 0; b < 3; ++b) m[a][b] += row[a] * row[b];
                m[a][3] += row[a] * s.Cost;
            }
        }
        // Each column is cleared from the rows above as well as below the pivot, so the block ends
        // up diagonal and needs no back substitution. Taking the largest remaining entry as the
        // pivot avoids dividing by a tiny one.
        for (int c = 0; c < 3; ++c) {
            int pivot = c;
            for (int a = c + 1; a < 3; ++a)
                if (std::fabs(m[a][c]) > std::fabs(m[pivot][c])) pivot = a;
            // Swaps two whole rows, the right-hand side in column 3 included.
            std::swap(m[c], m[pivot]);
            for (int a = 0; a < 3; ++a) {
                if (a == c) continue;
                const double f = m[a][c] / m[c][c];
                for (int b = c; b < 4; ++b) m[a][b] -= f * m[c][b];
            }
        }
        // With the block diagonal, each unknown is its right-hand side over its diagonal entry.
        // The inclination is the arctangent of the gradient's length: a gradient of (3, 4) has
        // length 5 and gives about 78.7 degrees.
        const double gx = m[0][3] / m[0][0], gy = m[1][3] / m[1][1];
        const double expected = std::atan(std::hypot(gx, gy)) * 180 / std::numbers::pi;
        ASSERT_NEAR(FloatAt(r, 4), expected, 1e-6) << "triangle " << i;
    }
    // This run takes the list as the first one left it, and its IDs are again looked up in pg
    // after the run.
    const auto lines = RunInMemory(pg, vmTriangulationLine, true);
    for (int32_t i = 0; i < lines.Table->RecCount; ++i) {
        const TRec& r = lines.Table->Rec[static_cast<size_t>(i)];
        const auto& a = pg.CoordCostSiteList[IntAt(r, 1) - 1];
        const auto& b = pg.CoordCostSiteList[IntAt(r, 2) - 1];
        // The costs are floats; widening one of them first makes the subtraction run in double,
        // without rounding the rise to a float.
        const double rise = std::fabs(double(b.Cost) - a.Cost);
        const double expected =
            std::atan2(rise, std::hypot(b.P.x - a.P.x, b.P.y - a.P.y)) * 180 / std::numbers::pi;
        ASSERT_NEAR(FloatAt(r, 3), expected, 1e-9) << "line " << i;
    }
}

TEST(Voronoi, SlopesOfSitesTooCloseForTheirSquaresAreLevel) {
    // 1e-170 squared underflows to 0: at equal costs the slope's quotient
    // is 0 / 0. The triangle's normal vanishes the same way.
    const std::vector<TFloatPoint> pts = {{0, 0}, {1e-170, 0}, {0, 1e-170}};
    auto pg = SitesAt(pts, {3, 3, 3});
    const auto lines = RunInMemory(pg, vmTriangulationLine, true);
    ASSERT_EQ(lines.Table->RecCount, 3);
    // NaN compares unequal to everything, itself included, so this exact comparison also catches a
    // 0 / 0 that was let through.
    for (int32_t i = 0; i < 3; ++i) EXPECT_EQ(FloatAt(lines.Table->Rec[static_cast<size_t>(i)], 3), 0.0);
    auto pg2 = SitesAt(pts, {3, 3, 3});
    const auto tri = RunInMemory(pg2, vmTriangulationSimple, true);
    ASSERT_EQ(tri.Table->RecCount, 1);
    EXPECT_EQ(FloatAt(tri.Table->Rec[0], 4), 0.0);
}

TEST(Voronoi, MilesDivideTheLineCostsButNotTheTriangulation) {
    const std::vector<TFloatPoint> pts = {{0, 0}, {10, 0}, {0, 10}, {10, 10}, {5, 4}};
    const std::vector<float> costs = {1, 2, 3, 4, 5};
    for (TVoronoiMode mode : {vmTriangulationLine, vmTriangulationSimple, vmSimpleLine}) {
        auto km = SitesAt(pts, costs);
        auto mi = SitesAt(pts, costs);
        const auto a = RunInMemory(km, mode);
        const auto b = RunInMemory(mi, mode, false, true);
        ASSERT_EQ(a.Table->RecCount, b.Table->RecCount);
        // The simple lines write ID1 and ID2 before the cost, while both triangulation modes put
        // the cost first.
        const size_t costField = mode == vmSimpleLine ? 2 : 0;
        for (int32_t i = 0; i < a.Table->RecCount; ++i) {
            const double ca = FloatAt(a.Table->Rec[static_cast<size_t>(i)], costField);
            const double cb = FloatAt(b.Table->Rec[static_cast<size_t>(i)], costField);
            // Attribute texts carry 15 significant digits.
            if (mode == vmSimpleLine)
                EXPECT_NEAR(cb, ca / 1.609344, 1e-14 * ca);
            else
                EXPECT_EQ(cb, ca);
        }
    }
}

TEST(Voronoi, SimpleLinesBesideUnreachedSites) {
    // (5,5) is unreached between four reached corners; the lines between
    // two unreached sites ((5,5) and (5,-5)) are not written.
    const std::vector<TFloatPoint> pts = {{0, 0}, {10, 0}, {0, 10}, {10, 10}, {5, 5}, {5, -5}};
    auto pg = SitesAt(pts, {2, 4, 6, 8, 1e38f, 1e38f});
    const auto run = RunInMemory(pg, vmSimpleLine);
    const TGISArray& t = *run.Table;
    int beside = 0;
    for (int32_t i = 4; i < t.RecCount; ++i) {
        const TRec& r = t.Rec[static_cast<size_t>(i)];
        const int32_t id1 = IntAt(r, 0), id2 = IntAt(r, 1);
        ASSERT_FALSE(id1 == 0 && id2 == 0);
        // An ID of 0 marks the unreached side of a line. Such a line takes the reached site's cost
        // alone: between (5,5) and the corner with cost 2 it carries 2, where a mean with 1e38
        // would drown the real cost.
        if (id1 == 0 || id2 == 0) {
            ++beside;
            const int32_t reached = id1 == 0 ? id2 : id1;
            EXPECT_LT(pg.CoordCostSiteList[reached - 1].Cost, 1e36f);
            EXPECT_EQ(FloatAt(r, 2), pg.CoordCostSiteList[reached - 1].Cost);
        } else {
            EXPECT_EQ(FloatAt(r, 2), (double(pg.CoordCostSiteList[id1 - 1].Cost) +
                                      pg.CoordCostSiteList[id2 - 1].Cost) / 2);
        }
    }
    // (5,5) borders all four corners; (5,-5) borders (0,0) and (10,0).
    EXPECT_EQ(beside, 6);
}

// --- Degenerate inputs --------------------------------------------------------

struct Degenerate {
    const char* name;
    std::vector<TFloatPoint> sites;
    // Sites left in the run once equal ones are merged, such as 3 of the 5 given in the duplicates
    // case.
    int32_t nsites;
    int32_t lines;      // vmTriangulationLine records
    int32_t triangles;  // vmTriangulationSimple records
    int32_t voronoi;    // vmSimpleLine records, -1 when not fixed here
    // The Voronoi modes refuse sites whose differences their arithmetic
    // cannot hold; the triangulations take them.
    bool voronoiRefused = false;
};

// Test names show the case's name rather than its bytes.
void PrintTo(const Degenerate& c, std::ostream* os) { *os << c.name; }

// Unit-spaced points, n by n. Lattice(4) has 16 points and 9 squares: 12 horizontal and 12
// vertical edges plus one diagonal in each square give 33 lines, and two halves of each square
// give 18 triangles.
std::vector<TFloatPoint> Lattice(int n) {
    std::vector<TFloatPoint> pts;
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) pts.push_back({double(x), double(y)});
    return pts;
}

// The simple-line counts include the four frame lines. Four sites in a row have three bisectors,
// each written twice, so 4 + 3 * 2 = 10 records, while the triangulation writes each of the three
// edges once. The duplicates case has one vertex with three half-lines: 4 + 3 = 7.
const std::vector<Degenerate>& DegenerateCases() {
    static const std::vector<Degenerate> cases = {
        // The frame of one site has no extent: four zero-length frame lines.
        {"one_site", {{5, 5}}, 1, 0, 0, 4},
        // One edge without ends, handed over twice.
        {"two_sites", {{0, 0}, {10, 10}}, 2, 1, 0, 6},
        // Parallel bisectors: no vertex, every edge twice.
        {"horizontal_line", {{3, 0}, {0, 0}, {2, 0}, {1, 0}}, 4, 3, 0, 10},
        {"vertical_line", {{0, 3}, {0, 0}, {0, 2}, {0, 1}}, 4, 3, 0, 10},
        // One of the three equal sites remains.
        {"duplicates", {{0, 0}, {0, 0}, {10, 0}, {0, 0}, {0, 10}}, 3, 3, 1, 7},
        // Co-circular quadruples: each square splits into two triangles.
        {"square_lattice", Lattice(4), 16, 33, 18, -1},
        // The circumcentre lies 5e8 below: far outside, but finite.
        {"near_parallel_far_vertex", {{0, 0}, {2, 0}, {1, 1e-9}}, 3, 3, 1, -1},
        // Bisectors so close to parallel that they meet beyond the doubles:
        // a difference of 1e-310 is subnormal.
        {"near_parallel_no_vertex", {{0, 0}, {2, 0}, {1, 1e-310}}, 3, 2, 0, -1, true},
    };
    return cases;
}

class VoronoiDegenerate : public VoronoiFiles, public ::testing::WithParamInterface<Degenerate> {};

TEST_P(VoronoiDegenerate, RunsAndWritesWhatGdalReads) {
    const Degenerate& c = GetParam();
    const std::vector<std::pair<TVoronoiMode, int32_t>> modes = {
        {vmTriangulationLine, c.lines}, {vmTriangulationSimple, c.triangles}, {vmSimpleLine, c.voronoi}};
    for (const auto& [mode, expected] : modes) {
        auto pg = SitesAt(c.sites);
        if (mode == vmSimpleLine && c.voronoiRefused) {
            // Only the Voronoi lines are refused here; the same sites still go through both
            // triangulation modes in this loop.
            EXPECT_THROW(RunInMemory(pg, mode), EOutOfRange);
            continue;
        }
        const auto run = RunInMemory(pg, mode);
        EXPECT_EQ(run.Nsites, c.nsites);
        if (expected >= 0) {
            EXPECT_EQ(run.Table->RecCount, expected) << "mode " << int(mode);
        }
        EXPECT_TRUE(AllFinite(*run.Table)) << "mode " << int(mode);

        auto pg2 = SitesAt(c.sites);
        // The mode is part of the file name, so the outputs of one case do not overwrite each
        // other in the shared temporary directory.
        const std::string name = "m" + std::to_string(int(mode));
        const auto layer = RunToShapefile(pg2, mode, name);
        ASSERT_TRUE(layer.Opened) << layer.Error;
        // A shapefile stores coordinates as 64-bit doubles, so the parts read back can be compared
        // exactly with those of the in-memory run. The zero-length frame lines of one_site have to
        // survive the trip too.
        ASSERT_EQ(static_cast<int32_t>(layer.Features.size()), run.Table->RecCount);
        for (size_t i = 0; i < layer.Features.size(); ++i)
            EXPECT_EQ(layer.Features[i].Parts, run.Table->Rec[i].Coord) << "mode " << int(mode) << " record " << i;
    }
}

// GoogleTest builds the test names from these, so a new case needs a unique name made of letters,
// digits and underscores only.
INSTANTIATE_TEST_SUITE_P(Sites, VoronoiDegenerate, ::testing::ValuesIn(DegenerateCases()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Voronoi, LatticeVoronoiLinesLieOnTheMidLines) {
    auto pg = SitesAt(Lattice(4));
    const auto run = RunInMemory(pg, vmSimpleLine);
    double length = 0;
    for (int32_t i = 4; i < run.Table->RecCount; ++i) {
        const auto& l = run.Table->Rec[static_cast<size_t>(i)].Coord[0];
        // Tests for a coordinate halfway between two integers. For x = 1.5, round(1.0) = 1 and 1.5
        // - 1 - 0.5 = 0, which passes; for x = 2, round(1.5) = 2 and the result is -0.5, which
        // fails.
        const bool vertical = l[0].x == l[1].x && std::fabs(l[0].x - std::round(l[0].x - 0.5) - 0.5) < 1e-12;
        const bool horizontal = l[0].y == l[1].y && std::fabs(l[0].y - std::round(l[0].y - 0.5) - 0.5) < 1e-12;
        EXPECT_TRUE(vertical || horizontal) << i;
        // Adding up lengths makes the check independent of how the mid-lines are cut into records.
        // Zero-length lines, which can arise where four sites lie on one circle, add nothing.
        length += std::hypot(l[1].x - l[0].x, l[1].y - l[0].y);
    }
    // Three vertical and three horizontal mid-lines across the frame (3.006).
    EXPECT_NEAR(length, 6 * 3.006, 1e-9);
}

TEST(Voronoi, DuplicatesKeepOneSiteWithItsOwnCost) {
    auto pg = SitesAt({{0, 0}, {0, 0}, {10, 0}, {0, 0}}, {1, 2, 5, 3});
    const auto run = RunInMemory(pg, vmTriangulationLine);
    ASSERT_EQ(run.Table->RecCount, 1);
    ASSERT_EQ(pg.CoordCostSiteList.Count(), 2);
    // Which of the three equal sites stays is left open, but the line must use that site's cost: a
    // kept cost of 2 gives (2 + 5) / 2 = 3.5. The kept site is at index 0 because (0,0) sorts
    // before (10,0).
    const float kept = pg.CoordCostSiteList[0].Cost;
    EXPECT_TRUE(kept == 1 || kept == 2 || kept == 3);
    EXPECT_EQ(FloatAt(run.Table->Rec[0], 0), (double(kept) + 5) / 2);
}

// Sites are near twins when their differences in x and in y are within the
// merge distance (the largest coordinate times 2^-44), also across rows,
// where x + that distance rounds and can take in a site just beyond it.
TEST(Voronoi, NearTwinsAreSitesWhoseDifferencesLieWithinTheMergeDistance) {
    // The merge distance comes to about 2.8e-7, so the 1e-7 between the two rows is always within
    // it and the difference in x alone decides.
    const double y = 5000000, yTop = y + 1e-7, tol = yTop * 0x1p-44;
    // Near 500005 neighbouring doubles are 2^-34, about 5.8e-11, apart, so x + tol generally has
    // to be rounded. The loop moves x up one double at a time until that rounding goes upwards.
    double x = 500005.01537837693;
    while (!((x + tol) - x > tol)) x = std::nextafter(x, Inf);
    const double beyond = x + tol;  // rounds up: tol and a little from x
    // Steps down to the first double whose distance from x is no longer above tol. The two
    // candidates thus straddle the limit as closely as doubles allow.
    double within = beyond;
    while (within - x > tol) within = std::nextafter(within, 0.0);
    // The site beyond the limit stays separate and leaves two sites; the one within it is merged
    // and leaves one.
    for (const auto& [other, kept] : {std::pair{beyond, 2}, std::pair{within, 1}}) {
        auto pg = SitesAt({{x, y}, {other, yTop}}, {1, 2});
        RunInMemory(pg, vmSimpleLine);
        EXPECT_EQ(pg.CoordCostSiteList.Count(), kept) << "apart by " << other - x << ", merge distance " << tol;
    }
}

TEST_F(VoronoiFiles, NoSitesWriteAClosedLayerWithItsHeaderOnly) {
    for (TVoronoiMode mode : {vmTriangulationLine, vmTriangulationSimple, vmSimpleLine}) {
        TPolyGeneration pg;
        // An empty site list is a valid input, unlike a missing TPolyGeneration, which execute
        // refuses. Even vmSimpleLine writes no frame lines here, since there are no sites to
        // frame.
        const auto run = RunInMemory(pg, mode);
        EXPECT_EQ(run.Table->RecCount, 0);
        EXPECT_FALSE(run.Table->Field.empty());
        TPolyGeneration pg2;
        const std::string name = "empty" + std::to_string(int(mode));
        const auto layer = RunToShapefile(pg2, mode, name);
        ASSERT_TRUE(layer.Opened) << layer.Error;
        EXPECT_TRUE(layer.Features.empty());
        EXPECT_EQ(layer.Fields.size(), run.Table->Field.size());
    }
}

TEST_F(VoronoiFiles, TrianglesAndSlopesReadBackWithGdal) {
    auto pg = voronoitest::RandomSites(200, 5, voronoitest::SiteSpace::Degrees);
    const auto layer = RunToShapefile(pg, vmTriangulationSimple, "tri", true);
    ASSERT_TRUE(layer.Opened) << layer.Error;
    // The same count, seed and space must give the same sites again, or the record by record
    // comparison below would mean nothing.
    auto pg2 = voronoitest::RandomSites(200, 5, voronoitest::SiteSpace::Degrees);
    const auto run = RunInMemory(pg2, vmTriangulationSimple, true);
    ASSERT_EQ(static_cast<int32_t>(layer.Features.size()), run.Table->RecCount);
    ASSERT_EQ(layer.FieldIndex("Slope"), 4);
    for (size_t i = 0; i < layer.Features.size(); ++i) {
        EXPECT_EQ(layer.Features[i].GeomTypeName, "POLYGON");
        EXPECT_EQ(layer.Features[i].Parts, run.Table->Rec[i].Coord);
        // GDAL hands the attributes over as text here. The .dbf file holds numbers as decimal
        // text, so the slope is compared within a tolerance while the ID must match exactly.
        EXPECT_EQ(std::stoi(layer.Features[i].Values[1]), IntAt(run.Table->Rec[i], 1));
        EXPECT_NEAR(std::stod(layer.Features[i].Values[4]), FloatAt(run.Table->Rec[i], 4), 1e-6);
    }
}

// --- Failures during the sweep and repeated runs -------------------------------

// An in-memory writer that fails at a given object and records a drop.
class FailingWriter : public TGISWriterArray {
public:
    // failAt counts from 1: with 100, the first 99 objects reach the base class and the hundredth
    // throws.
    explicit FailingWriter(int failAt) : failAt_(failAt) {}
    void AddObject(int32_t NumParts, bool multiPolygon, const std::string& Attrib) override {
        // The throw comes before the base call, so the failing object is never stored. The counter
        // keeps rising, so the writer fails once only.
        if (++objects_ == failAt_) throw EWriteError("disk full");
        TGISWriterArray::AddObject(NumParts, multiPolygon, Attrib);
    }
    // The flag records that the call came, and the base class still does the actual dropping; the
    // test then expects an empty table.
    void Drop() override {
        dropped = true;
        TGISWriterArray::Drop();
    }
    bool dropped = false;

private:
    int failAt_;
    int objects_ = 0;
};

TEST(Voronoi, AWriterFailureDropsTheOutputAndTheObjectRunsAgain) {
    for (TVoronoiMode mode : {vmTriangulationLine, vmTriangulationSimple, vmSimpleLine}) {
        // With 2000 sites each mode has far more than 100 objects to write, so the failure falls
        // in the middle of the output.
        auto pg = voronoitest::RandomSites(2000, 3, voronoitest::SiteSpace::Planar);
        FailingWriter w(100);
        TVoronoi v;
        v.SetPolyGeneration(&pg);
        v.SetGISwriter(&w);
        v.SetMode(mode);
        ExpectThrowMessage<EWriteError>([&] { v.execute(); }, "disk full");
        EXPECT_TRUE(w.dropped);
        EXPECT_EQ(w.GISarray->RecCount, 0);

        // The same object runs again and gives what a fresh one gives.
        TGISWriterArray again;
        // pg has already been through the failed run, so the match with fresh sites also shows
        // that a broken-off run leaves both the object and its site list fit for another.
        v.SetGISwriter(&again);
        v.execute();
        auto pg2 = voronoitest::RandomSites(2000, 3, voronoitest::SiteSpace::Planar);
        const auto fresh = RunInMemory(pg2, mode);
        ASSERT_EQ(again.GISarray->RecCount, fresh.Table->RecCount);
        for (int32_t i = 0; i < fresh.Table->RecCount; ++i)
            ASSERT_EQ(again.GISarray->Rec[static_cast<size_t>(i)].Coord,
                      fresh.Table->Rec[static_cast<size_t>(i)].Coord);
    }
}

TEST(Voronoi, RecordsKeptBeyondTheWriterReadAsTheTableOfTheSameRun) {
    std::vector<TGISRecord> kept;
    {
        auto pg = voronoitest::RandomSites(2000, 5, voronoitest::SiteSpace::Planar);
        TGISWriterArray w;
        TVoronoi v;
        v.SetPolyGeneration(&pg);
        v.SetGISwriter(&w);
        v.SetMode(vmTriangulationSimple);
        v.execute();
        // The records must own their attributes and coordinates. Any reference into the table
        // would dangle once the block ends, and the comparisons below would read freed memory.
        kept = w.GISarray->OwnedRecords();
    }  // the writer and its table are gone
    auto pg = voronoitest::RandomSites(2000, 5, voronoitest::SiteSpace::Planar);
    const auto live = RunInMemory(pg, vmTriangulationSimple);
    ASSERT_EQ(kept.size(), static_cast<size_t>(live.Table->RecCount));
    for (size_t i = 0; i < kept.size(); ++i) {
        ASSERT_EQ(live.Table->Rec[i].Attr, kept[i].Attr) << i;
        ASSERT_EQ(live.Table->Rec[i].Coord, kept[i].Coord) << i;
    }
}

TEST_F(VoronoiFiles, AFailureDuringTheSweepRemovesTheFile) {
    auto pg = voronoitest::RandomSites(5000, 9, voronoitest::SiteSpace::Planar);
    auto w = TGISWriter::GetGISObject(gfSHP);
    w->FileName = Path("lines");
    TVoronoi v;
    v.SetPolyGeneration(&pg);
    v.SetGISwriter(w.get());
    v.SetMode(vmSimpleLine);
    // An exception thrown by the progress callback is a way to stop a run: it has to leave execute
    // unchanged and take the half-written output with it.
    v.SetOnProgress([](void*, int32_t percent) {
        if (percent >= 50) throw Exception("stopped");
    });
    ExpectThrowMessage<Exception>([&] { v.execute(); }, "stopped");
    // The writer still exists at this point, so the files must have been removed by execute itself
    // and not by the writer's destructor.
    EXPECT_FALSE(std::filesystem::exists(Path("lines.shp")));
    EXPECT_FALSE(std::filesystem::exists(Path("lines.dbf")));
}

TEST(Voronoi, ProgressRunsFromZeroOverTheSitesBackToZero) {
    auto pg = voronoitest::RandomSites(3000, 11, voronoitest::SiteSpace::Planar);
    TGISWriterArray w;
    TVoronoi v;
    v.SetPolyGeneration(&pg);
    v.SetGISwriter(&w);
    v.SetMode(vmTriangulationLine);
    std::vector<int32_t> seen;
    v.SetOnProgress([&](void*, int32_t percent) { seen.push_back(percent); });
    v.execute();
    // Three entries are the least that can hold the opening 0, the 100 and the closing 0, and they
    // keep the index size() - 2 below valid.
    ASSERT_GE(seen.size(), 3u);
    EXPECT_EQ(seen.front(), 0);
    EXPECT_EQ(seen.back(), 0);
    EXPECT_EQ(seen[seen.size() - 2], 100);
    // The last entry is left out because the return to 0 is the one step down; up to there the
    // percentage may repeat but not fall.
    for (size_t i = 1; i + 1 < seen.size(); ++i) EXPECT_GE(seen[i], seen[i - 1]);
}

}  // namespace
}  // namespace tarnex
