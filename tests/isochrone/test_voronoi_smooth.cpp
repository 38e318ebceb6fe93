// Smoothed isochrone bands: every written ring is the unsmoothed run's ring
// smoothed by the step-by-step reference (unless those would not make a
// valid record), with the same records, parts and attributes, for the option
// sets that decide which rings are written.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "isochrone/smooth_reference.h"
#include "isochrone/voronoi_polygons_util.h"

namespace tarnex {
namespace {

struct Options {
    bool doughnut, holes, islands;
};

std::shared_ptr<TGISArray> Bands(TPolyGeneration pg, const TStepList& steps, const Options& o, int passes,
                                 int rounded, int deviation, TCoordinateUnit unit) {
    TGISWriterArray w;
    geostest::WriteBands(pg, steps, {o.doughnut, o.holes, o.islands, passes, rounded, deviation, unit}, w);
    return w.GISarray;
}

TEST(VoronoiSmooth, RingsAreTheUnsmoothedRingsSmoothed) {
    struct Space {
        TPolyGeneration sites;
        TCoordinateUnit unit;
        std::vector<float> steps;
    };
    const Space spaces[] = {{geostest::IsochroneSites(3000, 7), cuM, {10, 25, 40}},
                            {voronoitest::RandomSites(3000, 9, voronoitest::SiteSpace::Degrees), cuDeg, {8, 15, 22}}};
    const Options options[] = {{false, true, true}, {true, true, true}, {false, false, false}, {false, true, false}};
    struct Setting {
        int passes, rounded, deviation;
    };
    const Setting settings[] = {{3, 4, 5}, {5, 6, 15}, {1, 3, 0}, {2, 5, 1}};
    geostest::Context c;
    int64_t rings = 0, unsmoothed = 0;
    for (const Space& sp : spaces) {
        TStepList steps;
        for (float s : sp.steps) steps.Add(s);
        for (const Options& o : options) {
            const auto plain = Bands(sp.sites, steps, o, 0, 0, 0, sp.unit);
            for (const Setting& s : settings) {
                SCOPED_TRACE(testing::Message() << "unit " << static_cast<int>(sp.unit) << " doughnut " << o.doughnut
                                                << " holes " << o.holes << " islands " << o.islands << " smoothing "
                                                << s.passes << "/" << s.rounded << "/" << s.deviation);
                const auto smooth = Bands(sp.sites, steps, o, s.passes, s.rounded, s.deviation, sp.unit);
                ASSERT_EQ(smooth->RecCount, plain->RecCount);
                for (int32_t i = 0; i < plain->RecCount; ++i) {
                    const TGISRecord a = plain->Rec[static_cast<size_t>(i)].ToOwned();
                    const TGISRecord b = smooth->Rec[static_cast<size_t>(i)].ToOwned();
                    EXPECT_TRUE(a.Attr == b.Attr) << "record " << i;
                    ASSERT_EQ(a.Coord.size(), b.Coord.size()) << "record " << i;
                    std::vector<TFloatPointArray> ref;
                    for (const TFloatPointArray& part : a.Coord) {
                        TFloatPointArrayEx2 ring;
                        ring.Pnt = part;
                        ring.Last = static_cast<int32_t>(ring.Pnt.size()) - 1;
                        ref.push_back(smoothtest::ReferenceSmooth(ring, s.passes, s.rounded, s.deviation, sp.unit,
                                                                  false));
                    }
                    // Smoothed rings that would cut into each other leave the
                    // record as it was.
                    if (GEOSisValid_r(c.h, geostest::PartsGeom(c, ref).get()) == 1) {
                        ASSERT_TRUE(b.Coord == ref) << "record " << i;
                        rings += static_cast<int64_t>(ref.size());
                    } else {
                        ASSERT_TRUE(b.Coord == a.Coord) << "record " << i;
                        ++unsmoothed;
                    }
                }
            }
        }
    }
    EXPECT_GT(rings, 200);
    EXPECT_LT(unsmoothed * 20, rings);
}

}  // namespace
}  // namespace tarnex
