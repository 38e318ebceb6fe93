// The blocks of the Monaco roads (the faces of the roads noded where they
// cross, as GEOS polygonizes them) in 15- and 60-minute alpha-shape bands:
// a block under 0.1 km2 whose bounding roads are all reached within the
// step lies in the band, not left as a hole.
#include <gtest/gtest.h>

#include <geos_c.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "foundation/tarnex_angles.h"
#include "gis/bindings/alphashape.h"
#include "gis/tarnex_init.h"
#include "isochrone/alphashape_test_util.h"
#include "isochrone/alphashape/tarnex_alphashape.h"
#include "isochrone/tarnex_isopoly.h"
#include "isochrone/tarnex_steplist.h"
#include "search/tarnex_calc.h"
#include "search/tarnex_spatialsearch.h"
#include "isochrone/alphashape_monaco_test.h"
#include "support/monaco_network.h"

using namespace tarnex;
using namespace tarnex::geostest;
using namespace tarnex_test;

namespace {

// Square metres per square degree at Monaco (the library's sphere).
double SquareMetresPerDegree2(double lat) {
    // One degree of arc on the sphere is about 111 319 m; a degree of longitude shrinks with the
    // cosine of the latitude, so the cosine comes in once. At 43.74 degrees this gives about
    // 8.95e9 m2 per square degree, and 0.1 km2 is about 1.1e-5 square degrees.
    const double m = 6378130.0 * DegToRad;
    return m * m * std::cos(lat * DegToRad);
}

struct TBlock {
    Geom Poly;
    double M2 = 0;
    std::vector<int32_t> Links;  // the links along its boundary
};

// The blocks under maxM2 and the links that bound each.
std::vector<TBlock> Blocks(const Context& c, const TNetwork& nw, double maxM2) {
    // Indexed by link number, so slot 0 stays unused; a null marks a link that was skipped below.
    std::vector<GEOSGeometry*> lines(static_cast<size_t>(nw.LinkCount()) + 1, nullptr);
    std::vector<GEOSGeometry*> all;
    TFloatPointArrayEx section;
    for (int32_t l = 1; l <= nw.LinkCount(); ++l) {
        // The negated comparison drops a length that is not a number as well as zero and negative
        // ones.
        if (nw.Fromnode[static_cast<size_t>(l)] < 1 || !(nw.FLength[static_cast<size_t>(l)] > 0)) continue;
        nw.GetGISSection_raw(l, section);
        if (section.Count < 2) continue;
        GEOSCoordSequence* s = GEOSCoordSeq_create_r(c.h, static_cast<unsigned>(section.Count), 2);
        for (int32_t k = 0; k < section.Count; ++k)
            GEOSCoordSeq_setXY_r(c.h, s, static_cast<unsigned>(k), section.Pnt[static_cast<size_t>(k)].x,
                                 section.Pnt[static_cast<size_t>(k)].y);
        lines[static_cast<size_t>(l)] = GEOSGeom_createLineString_r(c.h, s);
        // The collection takes ownership of its members, so it gets a clone; the original stays
        // for the tree and the boundary test.
        all.push_back(GEOSGeom_clone_r(c.h, lines[static_cast<size_t>(l)]));
    }
    const Geom collection =
        Own(c, GEOSGeom_createCollection_r(c.h, GEOS_MULTILINESTRING, all.data(), static_cast<unsigned>(all.size())));
    // The polygonizer joins lines at their end points only: without this noding, roads crossing in
    // mid-link would not close a face.
    const Geom noded = Own(c, GEOSUnaryUnion_r(c.h, collection.get()));
    const GEOSGeometry* input = noded.get();
    const Geom faces = Own(c, GEOSPolygonize_r(c.h, &input, 1));
    GEOSSTRtree* tree = GEOSSTRtree_create_r(c.h, 10);
    // The link number itself travels as the item pointer. The tree does not own the geometries,
    // which are destroyed after it.
    for (int32_t l = 1; l <= nw.LinkCount(); ++l)
        if (lines[static_cast<size_t>(l)])
            GEOSSTRtree_insert_r(c.h, tree, lines[static_cast<size_t>(l)], reinterpret_cast<void*>(static_cast<intptr_t>(l)));
    std::vector<TBlock> blocks;
    const int n = GEOSGetNumGeometries_r(c.h, faces.get());
    for (int i = 0; i < n; ++i) {
        const GEOSGeometry* f = GEOSGetGeometryN_r(c.h, faces.get(), i);
        double deg2 = 0, ymin = 0, ymax = 0;
        GEOSArea_r(c.h, f, &deg2);
        GEOSGeom_getYMin_r(c.h, f, &ymin);
        GEOSGeom_getYMax_r(c.h, f, &ymax);
        TBlock b;
        // The scale is taken at the face's middle latitude.
        b.M2 = deg2 * SquareMetresPerDegree2((ymin + ymax) / 2);
        if (!(b.M2 < maxM2)) continue;
        // The block itself, without the faces inside it.
        b.Poly = Own(c, GEOSGeom_createPolygon_r(c.h, GEOSGeom_clone_r(c.h, GEOSGetExteriorRing_r(c.h, f)), nullptr, 0));
        // GEOS takes a plain function pointer, so the lambda can capture nothing and gets its
        // state through the data pointer. Links is a reference, so matches go straight into b.
        struct TQuery {
            const Context& c;
            const GEOSGeometry* face;
            std::vector<int32_t>& links;
            const std::vector<GEOSGeometry*>& lines;
        } q{c, f, b.Links, lines};
        const Geom env = Own(c, GEOSEnvelope_r(c.h, f));
        // The tree compares bounding boxes, so it yields candidates; the relate pattern in the
        // callback decides.
        GEOSSTRtree_query_r(
            c.h, tree, env.get(),
            [](void* item, void* data) {
                TQuery& q = *static_cast<TQuery*>(data);
                // The pattern's fourth place asks that the face's boundary and the link's interior
                // share a line (dimension 1). A road that merely touches the boundary at a point,
                // or a dead end inside the block, does not count. The face is tested with its
                // holes, so roads round an inner face must be reached too.
                const int32_t l = static_cast<int32_t>(reinterpret_cast<intptr_t>(item));
                // The link runs along the face's boundary.
                if (GEOSRelatePattern_r(q.c.h, q.face, q.lines[static_cast<size_t>(l)], "***1*****") == 1)
                    q.links.push_back(l);
            },
            &q);
        // A block without links would pass the later all_of test trivially and count as enclosed,
        // so it is dropped.
        if (!b.Links.empty()) blocks.push_back(std::move(b));
    }
    GEOSSTRtree_destroy_r(c.h, tree);
    for (GEOSGeometry* g : lines)
        if (g) GEOSGeom_destroy_r(c.h, g);
    return blocks;
}

// Per link the highest cost of its points (every 10 m) from the start;
// infinity where some point is not reached.
std::vector<float> LinkLastCost(TCalc& calc, const TLocation& start, float maxCost) {
    const TNetwork& nw = calc.Network();
    // Links skipped below for want of a length keep infinity and so never count as reached.
    std::vector<float> last(static_cast<size_t>(nw.LinkCount()) + 1, InfiniteCost);
    calc.PrepareSearch(true);
    calc.SearchFromLocation(start, maxCost, 0, nullptr, apIgnore, 0);
    for (int32_t l = 1; l <= nw.LinkCount(); ++l) {
        const double m = nw.FLength[static_cast<size_t>(l)] * 1000.0;
        if (!(m > 0)) continue;
        // A link of 25 m gives n = 3, hence four points at 0, 1/3, 2/3 and 1; the shortest links
        // still get both ends.
        const int n = std::max(1, static_cast<int>(std::ceil(m / 10)));
        float worst = 0;
        for (int i = 0; i <= n; ++i) worst = std::max(worst, calc.CostToLocation({l, static_cast<double>(i) / n}));
        last[static_cast<size_t>(l)] = worst;
    }
    return last;
}

class AlphaShapeBlocksMonaco : public AlphaShapeMonacoTest {};

}  // namespace

// From the centre and a suburb, 15 and 60 minutes, node sites and link
// points, islands left out: the blocks under 0.1 km2 whose bounding roads
// are all reached within the step lie at least 95 % inside the band (by
// area, all such blocks together).
TEST_F(AlphaShapeBlocksMonaco, BlocksEnclosedByReachedRoadsLieInTheBand) {
    // Declared first so that it outlives the geometries made with its handle.
    Context c;
    const std::vector<TBlock> blocks = Blocks(c, nw, 100000);
    // Guards against passing on a network that yields hardly any blocks.
    ASSERT_GT(blocks.size(), 500u);
    const struct {
        const char* name;
        TFloatPoint p;
    } starts[] = {{"centre", {7.4265, 43.7395}}, {"suburb", {7.4195, 43.7465}}};
    TStepList steps;
    steps.Add(15 * 60);
    steps.Add(60 * 60);
    TCalc calc(nw, false);
    calc.SetCost(0);
    calc.SetCheapest(false);
    calc.SetMaxCost(steps.Max());
    TSpatialSearch ss(nw);
    for (const auto& s : starts) {
        TLocationList one;
        one.Add4(ss.NearestLocationSimple(s.p), s.p);
        // A second calculator with the same cost settings makes the reference costs, apart from
        // the one that makes the bands.
        TCalc ref(nw, false);
        ref.SetCost(0);
        ref.SetCheapest(false);
        // The search runs 1 % past the largest step (3636 against 3600), so costs close to the
        // step are not cut off by the limit.
        const std::vector<float> last = LinkLastCost(ref, one[0].loc, steps.Max() * 1.01f);
        for (const float addnodes : {0.f, 0.05f}) {
            const auto PG = IsoPolyFast(calc, nullptr, &one, {}, addnodes, 0, 5, nullptr, nullptr);
            AlphaShape(calc, "", gfArray, *PG, steps, false);
            for (int32_t r = 0; r < calc.GISarray->RecCount; ++r) {
                const TRec& rec = calc.GISarray->Rec[r];
                // The step comes from the record's 1-based first attribute, not from its position
                // in the table.
                const int32_t k = std::get<int32_t>(rec.Attr[0]) - 1;
                const double step = steps[k];
                const Geom band = RecordGeometry(c, rec);
                ASSERT_TRUE(band);
                // The prepared geometry refers to band without owning it, so it is destroyed
                // before band goes out of scope.
                const GEOSPreparedGeometry* prep = GEOSPrepare_r(c.h, band.get());
                double total = 0, inside = 0;
                int32_t count = 0, whole = 0;
                for (const TBlock& b : blocks) {
                    if (!std::all_of(b.Links.begin(), b.Links.end(),
                                     [&](int32_t l) { return last[static_cast<size_t>(l)] <= step; }))
                        continue;
                    ++count;
                    double share = 1;
                    // The intersection is computed just for blocks not wholly contained; if it
                    // fails, the block counts as outside. The share is a ratio of two areas in the
                    // same units, so it needs no scaling.
                    if (GEOSPreparedContains_r(c.h, prep, b.Poly.get()) != 1) {
                        const Geom in = Own(c, GEOSIntersection_r(c.h, b.Poly.get(), band.get()));
                        share = in ? Area(c, in.get()) / Area(c, b.Poly.get()) : 0;
                    }
                    if (share >= 0.95) ++whole;
                    total += b.M2;
                    // Weighted by area: a block of 1000 m2 half inside and one of 9000 m2 wholly
                    // inside give 9500 / 10000 = 0.95, which just passes.
                    inside += share * b.M2;
                }
                GEOSPreparedGeom_destroy_r(c.h, prep);
                // With no enclosed block the ratio is 1, and the check on count is what fails.
                const double ratio = total > 0 ? inside / total : 1;
                std::printf("[ figures  ] %s, %s, %g min: %d blocks enclosed by reached roads (%.3f km2), "
                            "%.1f %% of their area inside, %d of them at least 95 %% inside\n",
                            s.name, addnodes > 0 ? "link points" : "node sites", step / 60, count, total / 1e6,
                            100 * ratio, whole);
                EXPECT_GT(count, 10) << s.name << ", step " << k + 1;
                EXPECT_GE(ratio, 0.95) << s.name << (addnodes > 0 ? ", link points" : ", node sites") << ", "
                                       << step / 60 << " min";
            }
        }
    }
}
