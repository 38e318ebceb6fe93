// Drive-time and service-area links against references written here or
// taken from independent libraries: a brute force that cuts every link into
// 1,000 pieces and costs each midpoint from both ends with the reference
// search of tests/support/grid_network.h, GEOS for the geometry of every
// piece, analytic lengths on a uniform road, and GDAL reading each layer
// back (SHP, MIF, GeoJSON).
#include <gtest/gtest.h>

#include <gdal.h>
#include <geos_c.h>
#include <ogr_api.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "isochrone/drivetimelinks_test_util.h"
#include "isochrone/tarnex_drivetimelinks.h"

using namespace tarnex;
using namespace tarnex_test;

namespace {

TIntegerList ListOf(const std::vector<int32_t>& v) {
    TIntegerList l;
    for (const int32_t x : v) l.Add(x);
    return l;
}

TStepList StepsOf(const std::vector<float>& v) {
    TStepList s;
    for (const float x : v) s.Add(x);
    return s;
}

// A grid of mixed lengths and speeds, one-ways and a lake.
TGridNetwork MixedGrid(uint32_t seed) {
    // The stripes give links different lengths and speeds, so length, time and drawn length are
    // three separate quantities here. That is why PieceKm has to rescale what it measures.
    TGridOptions o;
    o.Rows = 14;
    o.Cols = 13;
    o.OneWayShare = 0.3;
    o.Seed = seed;
    o.RowLengthKm = {1, 0.6, 1.4};
    o.ColLengthKm = {0.8, 1.2};
    o.RowSpeedKmh = {30, 50, 80};
    o.ColSpeedKmh = {40, 90};
    // Both bounds are inclusive: rows 5 to 6 and columns 4 to 7 lose 2 * 4 = 8 nodes. NodeAt gives
    // 0 for them, so a start taken from this grid must lie outside the lake.
    o.LakeRow0 = 5, o.LakeRow1 = 6, o.LakeCol0 = 4, o.LakeCol1 = 7;
    return MakeGridNetwork(o);
}

// The resolution of the brute force. ExpectSameShares derives its tolerance from the same
// constant, so raising it tightens the comparison as well as slowing it.
constexpr int32_t Pieces = 1000;

// Per (link, band, start) the km the brute force assigns: each midpoint
// takes the cheaper open end that reaches it within the last step.
using TShare = std::map<std::tuple<int32_t, int32_t, int32_t>, double>;

// Needs steps in ascending order and not empty, since the last one is the limit and the band comes
// from a binary search. The costs in best must already contain the start offsets. Bands count from
// 0 here, whereas the written Step counts from 1.
TShare BruteForce(const TRefGraph& ref, const TGridNetwork& grid, const TMultiSourceResult& best,
                  const std::vector<float>& steps) {
    TShare share;
    const double M = steps.back();
    // Links are numbered from 1, so entry 0 is a filler and is passed over.
    for (size_t k = 1; k < ref.From.size(); ++k) {
        if (ref.From[k] == 0) continue;
        const double cF = best.BestCost[static_cast<size_t>(ref.From[k])];
        const double cT = best.BestCost[static_cast<size_t>(ref.To[k])];
        // A negative cost marks a direction closed to traffic. A link can be entered from an end
        // only if that direction is open and some start reached the node there.
        const bool ft = ref.CostFT[k] >= 0 && cF < InfiniteCost, tf = ref.CostTF[k] >= 0 && cT < InfiniteCost;
        for (int32_t i = 0; i < Pieces; ++i) {
            const double f = (i + 0.5) / Pieces;
            // A midpoint is costed from both ends. With cF = 1, cT = 2 and a cost of 2 each way, f
            // = 0.2505 gives a = 1.501 and b = 3.499, so the From end wins. The value 1e300 stands
            // for a closed end and must stay above every limit passed in, including the 1e30 used
            // for a run without a limit.
            const double a = ft ? cF + f * ref.CostFT[k] : 1e300, b = tf ? cT + (1 - f) * ref.CostTF[k] : 1e300;
            const double c = std::min(a, b);
            if (!(c <= M)) continue;
            // Finds the first step not below c, so a cost equal to a step still belongs to the
            // band that ends there. With steps 1.5, 3, 4.5 a cost of 1.5 gives band 0 and a cost
            // of 2 gives band 1. The check against M above keeps the index inside the list.
            const int32_t band = static_cast<int32_t>(std::lower_bound(steps.begin(), steps.end(), c) - steps.begin());
            // On a tie the From end takes the piece. The chosen end is open and reached because c
            // is within M, so the mark for an unreached node never gets into a key.
            const int32_t start = a <= b ? best.BestFacility[static_cast<size_t>(ref.From[k])]
                                         : best.BestFacility[static_cast<size_t>(ref.To[k])];
            // Adds road kilometres, not drawn ones. One start may enter a link from both ends
            // within the same band, and both parts then add up under one key.
            share[{static_cast<int32_t>(k), band, start}] += grid.Length[k] / Pieces;
        }
    }
    return share;
}

// The written length in km of a piece of a straight link.
double PieceKm(const TLinkRecord& r, const TGridNetwork& grid) {
    // Links are drawn at the grid spacing whatever their road length, so the drawn share is scaled
    // by the real length. At a spacing of 1 km, 500 m drawn on a link of 0.6 km count as 0.3 km.
    return PolylineLength(r.Points) / (grid.Options.SpacingKm * 1000.0) * grid.Length[static_cast<size_t>(r.Link)];
}

void ExpectSameShares(const TShare& written, const TShare& brute, const TGridNetwork& grid) {
    int32_t bad = 0;
    // The union of both key sets, so that a share present on one side only is compared with 0
    // instead of being overlooked.
    std::map<std::tuple<int32_t, int32_t, int32_t>, bool> keys;
    for (const auto& [k, v] : written) keys[k] = true;
    for (const auto& [k, v] : brute) keys[k] = true;
    for (const auto& [k, unused] : keys) {
        const double w = written.count(k) ? written.at(k) : 0, b = brute.count(k) ? brute.at(k) : 0;
        // Each end of a share may be off by one piece.
        const double tol = 2.0 * grid.Length[static_cast<size_t>(std::get<0>(k))] / Pieces + 1e-9;
        // Every mismatch is counted but only the first five are printed, which keeps a broad
        // failure readable. On a link of 1 km the tolerance is about 0.002 km.
        if (std::abs(w - b) > tol && ++bad <= 5)
            ADD_FAILURE() << "link " << std::get<0>(k) << " band " << std::get<1>(k) << " start " << std::get<2>(k)
                          << ": written " << w << " km, brute force " << b << " km";
    }
    EXPECT_EQ(bad, 0);
}

// The caller owns the returned geometry and destroys it with the same context. The coordinate
// sequence passes to the line string, so it must not be destroyed here.
GEOSGeometry* Line(GEOSContextHandle_t h, const std::vector<TFloatPoint>& pts) {
    GEOSCoordSequence* s = GEOSCoordSeq_create_r(h, static_cast<unsigned>(pts.size()), 2);
    for (size_t i = 0; i < pts.size(); ++i) GEOSCoordSeq_setXY_r(h, s, static_cast<unsigned>(i), pts[i].x, pts[i].y);
    return GEOSGeom_createLineString_r(h, s);
}

// Ties a GEOS handle to a scope. Geometries made with the handle have to be destroyed before the
// object goes, as the destructor ends the context they belong to.
class GeosContext {
public:
    GeosContext() : h(GEOS_init_r()) {}
    ~GeosContext() { GEOS_finish_r(h); }
    GEOSContextHandle_t h;
};

// Each piece lies on its link: the Hausdorff distance to the part of the
// link between the piece's projected ends is below 1e-9 of the extent.
void ExpectPiecesOnTheirLinks(const std::vector<TLinkRecord>& recs, const TGridNetwork& grid) {
    GeosContext g;
    const double extent = std::max(grid.Options.Rows, grid.Options.Cols) * grid.Options.SpacingKm * 1000.0;
    int32_t bad = 0;
    for (const TLinkRecord& r : recs) {
        // Link numbers start at 1 while the vector of links starts at 0.
        const auto& shape = grid.Net.Links[static_cast<size_t>(r.Link) - 1].Shape;
        GEOSGeometry* link = Line(g.h, shape);
        GEOSGeometry* piece = Line(g.h, r.Points);
        GEOSGeometry* p0 = GEOSGeom_createPointFromXY_r(g.h, r.Points.front().x, r.Points.front().y);
        GEOSGeometry* p1 = GEOSGeom_createPointFromXY_r(g.h, r.Points.back().x, r.Points.back().y);
        const double d0 = GEOSProject_r(g.h, link, p0), d1 = GEOSProject_r(g.h, link, p1);
        // A piece may run against the direction of its link, so the two projected distances are
        // put in order first.
        GEOSGeometry* q0 = GEOSInterpolate_r(g.h, link, std::min(d0, d1));
        GEOSGeometry* q1 = GEOSInterpolate_r(g.h, link, std::max(d0, d1));
        double x0, y0, x1, y1;
        GEOSGeomGetX_r(g.h, q0, &x0);
        GEOSGeomGetY_r(g.h, q0, &y0);
        GEOSGeomGetX_r(g.h, q1, &x1);
        GEOSGeomGetY_r(g.h, q1, &y1);
        // Joining the two points by one segment equals the part of the link between them only
        // because the grid's links are straight. A bent link would need its inner vertices here
        // too.
        GEOSGeometry* sub = Line(g.h, {{x0, y0}, {x1, y1}});
        double hd = 0;
        GEOSHausdorffDistance_r(g.h, piece, sub, &hd);
        if (hd > 1e-9 * extent && ++bad <= 5) ADD_FAILURE() << "link " << r.Link << ": Hausdorff " << hd;
        // Written as a negation so that a length that is not a number fails as well as a zero one.
        if (!(PolylineLength(r.Points) > 0) && ++bad <= 5) ADD_FAILURE() << "link " << r.Link << ": empty piece";
        for (GEOSGeometry* x : {link, piece, p0, p1, q0, q1, sub}) GEOSGeom_destroy_r(g.h, x);
    }
    EXPECT_EQ(bad, 0);
}

// The number of offsets also sets the number of starts, one offset for each. Steps must ascend.
struct TBruteCase {
    uint32_t seed;
    std::vector<float> offsets;
    std::vector<float> steps;  // minutes
};

class DriveTimeLinksBruteForce : public ::testing::TestWithParam<TBruteCase> {};

TEST_P(DriveTimeLinksBruteForce, LengthPerLinkBandAndStartIsTheBruteForces) {
    const TBruteCase& tc = GetParam();
    TOpenDriveGrid g(MixedGrid(tc.seed));
    std::mt19937 rng(tc.seed);
    std::vector<int32_t> starts;
    for (size_t i = 0; i < tc.offsets.size(); ++i) {
        // Node 0 stands for a lake cell, so the draw repeats until it hits a real node. The
        // generator is seeded with the case's seed, which makes the starts repeatable. Nothing
        // keeps two starts from falling on the same node.
        int32_t n = 0;
        while (n == 0) n = g.Grid.Nodes[rng() % g.Grid.Nodes.size()];
        starts.push_back(n);
    }
    TCalc calc(g.nw, false);
    calc.SetTime(0);
    calc.SetFastest(false);
    // With no names given, Center holds the index of the start as text, which is what lets the
    // loop below turn it back into a number.
    IsoLinkDriveTime(calc, "", gfArray, ListOf(starts), tc.offsets, StepsOf(tc.steps), nullptr);
    const std::vector<TLinkRecord> recs = ArrayRecords(calc);
    ASSERT_FALSE(recs.empty());

    TShare written;
    for (const TLinkRecord& r : recs) {
        ASSERT_GE(r.Step, 1);
        ASSERT_LE(r.Step, static_cast<int32_t>(tc.steps.size()));
        // Step counts from 1, so the lower bound of step s is entry s - 2 and the upper one entry
        // s - 1. For steps 1.5, 3, 4.5 a record of step 3 lies between 3 and 4.5.
        const double lo = r.Step == 1 ? 0 : tc.steps[static_cast<size_t>(r.Step) - 2];
        EXPECT_LE(r.Cost1, r.Cost2);
        EXPECT_LE(r.Cost2, tc.steps[static_cast<size_t>(r.Step) - 1] + 1e-5);
        EXPECT_GE(r.Cost2, lo - 1e-5);
        // Shifts Step to the zero-based band of BruteForce. The sum matters because a link can
        // carry several pieces with the same step and start.
        written[{r.Link, r.Step - 1, std::stoi(r.Center)}] += PieceKm(r, g.Grid);
    }
    // Stopping the reference at the last step loses nothing: a node dearer than that could only
    // add midpoints that BruteForce drops anyway.
    const TMultiSourceResult best =
        ReferenceMultiSource(g.RefByTime(), starts, tc.offsets, tc.steps.back());
    ExpectSameShares(written, BruteForce(g.RefByTime(), g.Grid, best, tc.steps), g.Grid);
    ExpectPiecesOnTheirLinks(recs, g.Grid);
}

// The cases go from a single start to several with different offsets, and then to five of which
// three share offset 0 and compete on equal terms.
INSTANTIATE_TEST_SUITE_P(Grids, DriveTimeLinksBruteForce,
                         ::testing::Values(TBruteCase{3, {0}, {1.5f, 3, 4.5f}},
                                           TBruteCase{5, {0, 0.5f, 1.25f}, {1, 2.5f, 4}},
                                           TBruteCase{8, {0, 0, 0, 0.75f, 2}, {0.5f, 1, 1.5f, 3}}));

TEST(DriveTimeLinksAnalytic, UniformRoadGivesEachBandItsWidthOnBothSides) {
    TOpenDriveGrid g(MakePath(10));
    TCalc calc(g.nw, false);
    calc.SetTime(0);
    calc.SetFastest(false);
    // The expected lengths rest on one kilometre a minute and on at least 4.75 km of road to
    // either side of the start. The last band is 4.75 - 2.5 = 2.25 minutes wide, hence 2250 m on
    // each side.
    IsoLinkDriveTime(calc, "", gfArray, ListOf({g.Grid.NodeAt(0, 5)}), {}, StepsOf({1.25f, 2.5f, 4.75f}), nullptr);
    std::map<int32_t, double> band;
    for (const TLinkRecord& r : ArrayRecords(calc)) band[r.Step] += PolylineLength(r.Points);
    EXPECT_NEAR(band[1], 2 * 1250, 1e-6);
    EXPECT_NEAR(band[2], 2 * 1250, 1e-6);
    EXPECT_NEAR(band[3], 2 * 2250, 1e-6);
}

TEST(ServiceAreaLinksGeos, StartsMeetOnlyAtPointsAndCoverWhatTheyReach) {
    TOpenDriveGrid g(MixedGrid(21));
    const std::vector<int32_t> starts{g.Grid.NodeAt(0, 0), g.Grid.NodeAt(13, 12), g.Grid.NodeAt(2, 9),
                                      g.Grid.NodeAt(10, 1)};
    // A limit of 0 means no limit, so the first pass covers all that the starts can reach and the
    // second ends pieces in the middle of links.
    for (const float limit : {0.0f, 3.0f}) {
        TCalc calc(g.nw, false);
        calc.SetTime(0);
        calc.SetFastest(false);
        calc.SetMaxCost(limit);
        IsoLinkServiceArea(calc, "", gfArray, ListOf(starts), {});
        // The call must leave the caller's limit as it was set.
        EXPECT_EQ(calc.MaxCost(), limit);
        const std::vector<TLinkRecord> recs = ArrayRecords(calc);
        ExpectPiecesOnTheirLinks(recs, g.Grid);

        // The brute force with one band up to the limit (or beyond all costs).
        const TMultiSourceResult best = ReferenceMultiSource(g.RefByTime(), starts, {}, limit);
        TShare written;
        for (const TLinkRecord& r : recs) written[{r.Link, 0, std::stoi(r.Center)}] += PieceKm(r, g.Grid);
        // Without a limit, 1e30 lies above any real cost yet below the 1e300 of a closed end, so
        // midpoints that no start reaches are still left out.
        ExpectSameShares(written, BruteForce(g.RefByTime(), g.Grid, best, {limit == 0 ? 1e30f : limit}), g.Grid);

        GeosContext gc;
        // Holds pointers into recs, which therefore must not change while this map is in use.
        std::map<int32_t, std::vector<const TLinkRecord*>> byLink;
        for (const TLinkRecord& r : recs) byLink[r.Link].push_back(&r);
        for (const auto& [link, pieces] : byLink)
            for (size_t i = 0; i < pieces.size(); ++i)
                for (size_t j = i + 1; j < pieces.size(); ++j) {
                    // Only pieces of different starts must not overlap.
                    if (pieces[i]->Center == pieces[j]->Center) continue;
                    GEOSGeometry* a = Line(gc.h, pieces[i]->Points);
                    GEOSGeometry* b = Line(gc.h, pieces[j]->Points);
                    GEOSGeometry* x = GEOSIntersection_r(gc.h, a, b);
                    // Starts at -1 so that a failed length call cannot pass for a length of 0. Two
                    // pieces that touch where the starts meet intersect in a point, whose length
                    // is exactly 0, while an overlap would give a line.
                    double len = -1;
                    GEOSLength_r(gc.h, x, &len);
                    EXPECT_EQ(len, 0) << "link " << link;
                    for (GEOSGeometry* y : {a, b, x}) GEOSGeom_destroy_r(gc.h, y);
                }
    }
}

// ---- every layer read back with GDAL --------------------------------------

struct TOgrField {
    std::string name;
    OGRFieldType type;
};

// Feature i has its texts in values[i], ordered like fields, and its geometry type in geometry[i].
struct TOgrLayer {
    std::vector<TOgrField> fields;
    std::vector<std::vector<std::string>> values;  // per feature, as text
    std::vector<OGRwkbGeometryType> geometry;
};

// The source is a file path or the text of a GeoJSON document, which GDAL opens directly. On
// failure the test is marked failed and an empty layer comes back, so callers assert the sizes
// before they index.
TOgrLayer ReadOgr(const std::string& source) {
    GDALAllRegister();
    TOgrLayer out;
    GDALDatasetH ds = GDALOpenEx(source.c_str(), GDAL_OF_VECTOR | GDAL_OF_READONLY, nullptr, nullptr, nullptr);
    if (!ds) {
        // The source may be a whole document, so the message shows only its beginning.
        ADD_FAILURE() << "GDAL cannot open " << source.substr(0, 200);
        return out;
    }
    // The layer and its definition belong to the dataset. They are not freed here and must not be
    // used after GDALClose.
    OGRLayerH layer = GDALDatasetGetLayer(ds, 0);
    OGRFeatureDefnH def = OGR_L_GetLayerDefn(layer);
    for (int i = 0; i < OGR_FD_GetFieldCount(def); ++i) {
        OGRFieldDefnH f = OGR_FD_GetFieldDefn(def, i);
        out.fields.push_back({OGR_Fld_GetNameRef(f), OGR_Fld_GetType(f)});
    }
    OGR_L_ResetReading(layer);
    while (OGRFeatureH f = OGR_L_GetNextFeature(layer)) {
        std::vector<std::string> v;
        // GDAL may reuse the returned buffer on the next call, so the text is copied into a string
        // at once.
        for (int i = 0; i < OGR_FD_GetFieldCount(def); ++i) v.push_back(OGR_F_GetFieldAsString(f, i));
        out.values.push_back(v);
        OGRGeometryH geom = OGR_F_GetGeometryRef(f);
        // The geometry is borrowed from the feature, so its type is read before the feature is
        // destroyed. Flattening drops any Z or M flag. A feature without geometry becomes
        // wkbUnknown and fails the line string check later.
        out.geometry.push_back(geom ? wkbFlatten(OGR_G_GetGeometryType(geom)) : wkbUnknown);
        OGR_F_Destroy(f);
    }
    GDALClose(ds);
    return out;
}

// Drivers may choose the 32 or the 64 bit type by the width of the field, so either is accepted.
bool IsInteger(OGRFieldType t) { return t == OFTInteger || t == OFTInteger64; }

TEST(DriveTimeLinksGdal, EveryFormatReadsBackWithItsFieldsValuesAndNames) {
    TOpenDriveGrid g(MixedGrid(3));
    TCalc calc(g.nw, false);
    calc.SetTime(0);
    calc.SetFastest(false);
    const TIntegerList NL = ListOf({g.Grid.NodeAt(0, 0), g.Grid.NodeAt(12, 11)});
    // Quotes, a comma and spaces test the quoting of each format. The names go with the starts in
    // NL by position.
    const std::vector<std::string> names{"Depot \"Nord\", Tor 2", "Zentrum"};
    const TStepList steps = StepsOf({2, 4});
    IsoLinkDriveTime(calc, "", gfArray, NL, {}, steps, &names);
    // The array output is the yardstick for the files below, including the order of the records,
    // since they are compared index by index.
    const std::vector<TLinkRecord> expected = ArrayRecords(calc);
    ASSERT_GT(expected.size(), 10u);

    struct TFormat {
        TGISFormat gf;
        const char* ext;
    };
    for (const TFormat f : {TFormat{gfSHP, ".shp"}, TFormat{gfMIF, ".mif"}, TFormat{gfGeoJSON, ""}}) {
        SCOPED_TRACE(f.ext);
        // A GeoJSON writer without a file name hands its document to the caller.
        const std::string file = f.gf == gfGeoJSON ? "" : g.Dir() + "/drivetime";
        IsoLinkDriveTime(calc, file, f.gf, NL, {}, steps, &names);
        // The writers get a base name and the extension is added only for reading. For GeoJSON the
        // document itself is the source.
        const TOgrLayer l = ReadOgr(f.gf == gfGeoJSON ? calc.GeoJSON : file + f.ext);
        ASSERT_EQ(l.values.size(), expected.size());
        ASSERT_EQ(l.fields.size(), 5u);
        const char* fieldNames[] = {"Center", "Link", "Step", "Cost1", "Cost2"};
        for (size_t i = 0; i < 5; ++i) EXPECT_EQ(l.fields[i].name, fieldNames[i]);
        EXPECT_EQ(l.fields[0].type, OFTString);
        EXPECT_TRUE(IsInteger(l.fields[1].type));
        EXPECT_TRUE(IsInteger(l.fields[2].type));
        if (f.gf != gfGeoJSON) {  // GeoJSON types come from the values
            EXPECT_EQ(l.fields[3].type, OFTReal);
            EXPECT_EQ(l.fields[4].type, OFTReal);
        }
        for (size_t i = 0; i < expected.size(); ++i) {
            EXPECT_EQ(l.values[i][0], expected[i].Center) << i;
            EXPECT_EQ(std::stoi(l.values[i][1]), expected[i].Link) << i;
            EXPECT_EQ(std::stoi(l.values[i][2]), expected[i].Step) << i;
            // The costs pass through decimal text in these formats, so they are compared with a
            // tolerance and not bit for bit.
            EXPECT_NEAR(std::stod(l.values[i][3]), expected[i].Cost1, 1e-4) << i;
            EXPECT_NEAR(std::stod(l.values[i][4]), expected[i].Cost2, 1e-4) << i;
            EXPECT_EQ(l.geometry[i], wkbLineString) << i;
        }
    }

    // The service-area and location layers in the same formats.
    calc.SetMaxCost(3);
    for (const TFormat f : {TFormat{gfSHP, ".shp"}, TFormat{gfMIF, ".mif"}, TFormat{gfGeoJSON, ""}}) {
        SCOPED_TRACE(f.ext);
        const std::string file = f.gf == gfGeoJSON ? "" : g.Dir() + "/service";
        // The array run comes first and its records are kept, because the file run that follows
        // uses the same calculator.
        IsoLinkServiceArea(calc, "", gfArray, NL, {});
        const std::vector<TLinkRecord> sa = ArrayRecords(calc);
        IsoLinkServiceArea(calc, file, f.gf, NL, {});
        const TOgrLayer l = ReadOgr(f.gf == gfGeoJSON ? calc.GeoJSON : file + f.ext);
        ASSERT_EQ(l.values.size(), sa.size());
        ASSERT_EQ(l.fields.size(), 2u);
        EXPECT_EQ(l.fields[0].name, "Center");
        EXPECT_EQ(l.fields[1].name, "Link");
        for (size_t i = 0; i < sa.size(); ++i) {
            EXPECT_EQ(l.values[i][0], sa[i].Center);
            EXPECT_EQ(std::stoi(l.values[i][1]), sa[i].Link);
        }

        const std::string dynFile = f.gf == gfGeoJSON ? "" : g.Dir() + "/dyn";
        IsoLinkDriveTimeDyn(calc, "", gfArray, {1, 0.25}, 1, steps);
        const std::vector<TLinkRecord> dyn = ArrayRecords(calc);
        IsoLinkDriveTimeDyn(calc, dynFile, f.gf, {1, 0.25}, 1, steps);
        const TOgrLayer d = ReadOgr(f.gf == gfGeoJSON ? calc.GeoJSON : dynFile + f.ext);
        ASSERT_EQ(d.values.size(), dyn.size());
        ASSERT_EQ(d.fields.size(), 4u);
        EXPECT_EQ(d.fields[0].name, "Link");
        EXPECT_EQ(d.fields[3].name, "Cost2");
        for (size_t i = 0; i < dyn.size(); ++i) {
            // This layer has no Center column, so everything sits one place further left than in
            // the drive-time layer: Step is column 1 and Cost2 column 3.
            EXPECT_EQ(std::stoi(d.values[i][1]), dyn[i].Step);
            EXPECT_NEAR(std::stod(d.values[i][3]), dyn[i].Cost2, 1e-4);
        }
    }
    // The drive-time calls went up to a last step of 4, and the limit of 3 set before the loop has
    // to survive them.
    EXPECT_EQ(calc.MaxCost(), 3);
}

}  // namespace
