// Smoothed isochrone bands: the same records and attributes as unsmoothed,
// valid, and smoothed, for the option sets that decide which rings are
// written. What the smoothed rings must keep of the bands' meaning is
// checked in test_voronoi_smooth_meaning.cpp.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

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

// Smoothing keeps the records and their attributes and writes valid
// records; where costs grow with the distance it smooths: most records'
// rings change, and with corner cutting alone (no thinning) they gain points.
TEST(VoronoiSmooth, SmoothedBandsKeepTheirRecordsAndAreSmoothed) {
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
                int changed = 0, grown = 0;
                for (int32_t i = 0; i < plain->RecCount; ++i) {
                    const TGISRecord a = plain->Rec[static_cast<size_t>(i)].ToOwned();
                    const TGISRecord b = smooth->Rec[static_cast<size_t>(i)].ToOwned();
                    EXPECT_TRUE(a.Attr == b.Attr) << "record " << i;
                    EXPECT_EQ(GEOSisValid_r(c.h, geostest::PartsGeom(c, b.Coord).get()), 1) << "record " << i;
                    size_t na = 0, nb = 0;
                    for (const auto& part : a.Coord) na += part.size();
                    for (const auto& part : b.Coord) nb += part.size();
                    changed += !(a.Coord == b.Coord);
                    grown += nb > na;
                }
                // Records that are the whole frame stay as they are.
                int framed = 0;
                for (int32_t i = 0; i < plain->RecCount; ++i)
                    framed += plain->Rec[static_cast<size_t>(i)].ToOwned().Coord.size() == 1 &&
                              plain->Rec[static_cast<size_t>(i)].ToOwned().Coord[0].size() == 5;
                // Costs that grow with the distance give long level lines;
                // random costs give level lines that meet at almost every
                // vertex, which stays where it is.
                if (sp.unit != cuM) continue;
                EXPECT_GE(2 * changed, plain->RecCount - framed);
                if (s.deviation == 0) {
                    EXPECT_GE(2 * grown, plain->RecCount - framed);
                }
            }
        }
    }
}

}  // namespace
}  // namespace tarnex
