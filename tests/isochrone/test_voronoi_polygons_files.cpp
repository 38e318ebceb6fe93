// Band layers written to files and read back with GDAL: the same polygons
// as in memory, shapefile rings clockwise outside and counter-clockwise for
// holes, and the attribute values in the order the bands are written.
#include <gtest/gtest.h>
#include <ogrsf_frmts.h>

#include <filesystem>
#include <string>

#include "isochrone/isochrone_layer_util.h"
#include "isochrone/voronoi_polygons_util.h"
#include "support/test_files.h"

namespace tarnex {
namespace {

using namespace geostest;

class VoronoiPolygonFiles : public testfiles::TempDirTest {
protected:
    // Runs the builder into the caller's writer. The builder is local, so its frame is copied into
    // the fixture, where each further call overwrites it.
    void Run(TPolyGeneration& pg, TGISWriter& w, const TStepList& steps, TVoronoiMode mode = vmIsochrone) {
        TVoronoi v;
        v.SetPolyGeneration(&pg);
        v.SetGISwriter(&w);
        v.SetMode(mode);
        v.SetStepList(&steps);
        v.SetDoughnut(false);
        v.execute();
        frame_ = v.Frame();
    }
    // Returns the first file in the test's directory with this extension, or an empty string when
    // there is none, which the caller has to check. The order of directory entries is unspecified,
    // so the result is definite only while one file matches.
    std::string Find(const std::string& ext) const {
        for (const auto& e : std::filesystem::directory_iterator(dir_))
            if (e.path().extension() == ext) return e.path().string();
        return {};
    }
    TFloatRect frame_;
};

TEST_F(VoronoiPolygonFiles, LayersReadBackAsWrittenInMemory) {
    Context c;
    TStepList steps;
    for (float s : {10.f, 25.f, 40.f}) steps.Add(s);
    auto base = IsochroneSites(800, 9);
    // Run takes the sites by non-const reference, so the memory run and each file run get their
    // own copy of base and start from equal input.
    TPolyGeneration mem = base;
    TGISWriterArray wa;
    Run(mem, wa, steps);
    ASSERT_EQ(wa.GISarray->RecCount, 3);
    // Taken now, from the memory run, because the file runs below replace frame_.
    const double fa = (frame_.xmax - frame_.xmin) * (frame_.ymax - frame_.ymin);

    struct Case {
        TGISFormat format;
        const char* ext;
    };
    for (const Case& k : {Case{gfSHP, ".shp"}, Case{gfMIF, ".mif"}, Case{gfGeoJSON, ".geojson"}}) {
        // Removes the previous format's files, so that Find sees only what this pass wrote.
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_);
        TPolyGeneration pg = base;
        auto w = TGISWriter::GetGISObject(k.format);
        // The shapefile writer gets a name without extension, the other two get the full file
        // name.
        w->FileName = Path("bands") + (k.format == gfSHP ? "" : k.ext);
        Run(pg, *w, steps);
        // The writer w is still alive here, so execute itself must have completed the file;
        // nothing can be left to the writer's destructor.
        const std::string file = Find(k.ext);
        ASSERT_FALSE(file.empty()) << k.ext;
        const auto features = ReadLayer(file);
        ASSERT_EQ(features.size(), 3u) << k.ext;
        // Features are compared by position with the records in memory: feature 0 has sequence 3
        // and ends at steps[2] = 40, feature 2 has sequence 1 and ends at steps[0] = 10.
        for (size_t i = 0; i < 3; ++i) {
            const OGRFeature& f = *features[i];
            EXPECT_EQ(f.GetFieldAsInteger("Sequence"), 3 - static_cast<int>(i)) << k.ext;
            EXPECT_DOUBLE_EQ(f.GetFieldAsDouble("Cost_end"), steps[2 - static_cast<int>(i)]);
            const OGRGeometry* g = f.GetGeometryRef();
            ASSERT_NE(g, nullptr);
            Geom gg = FromOgr(c, g);
            EXPECT_EQ(GEOSisValid_r(c.h, gg.get()), 1) << k.ext;
            int holes = 0;
            Geom ref = RecordGeom(c, wa.GISarray->Rec[i], &holes);
            // Comparing areas instead of vertices leaves room for another starting vertex and for
            // rounding of the coordinates in the file.
            EXPECT_LT(SymDiffArea(c, gg.get(), ref.get()), 1e-9 * fa) << k.ext;
            // In a shapefile the direction of a ring is what marks it as outer ring or hole, so a
            // ring written the wrong way round would change the polygon's meaning.
            if (k.format == gfSHP) {
                // OGR's interior rings are the holes GEOS sees.
                int ogrHoles = 0;
                const OGRGeometry* flat = g;
                // Captures ogrHoles by reference, so the count runs over all parts of a
                // multipolygon before it is compared with the count from memory.
                auto check = [&](const OGRPolygon* p) {
                    EXPECT_TRUE(p->getExteriorRing()->isClockwise());
                    for (int r = 0; r < p->getNumInteriorRings(); ++r) {
                        EXPECT_FALSE(p->getInteriorRing(r)->isClockwise());
                        ++ogrHoles;
                    }
                };
                // wkbFlatten strips the Z and M flags from the type. OGR returns a polygon for a
                // single outer ring and a multipolygon for several, so both have to be handled.
                if (wkbFlatten(flat->getGeometryType()) == wkbPolygon)
                    check(flat->toPolygon());
                else
                    for (const OGRPolygon* p : *flat->toMultiPolygon()) check(p);
                EXPECT_EQ(ogrHoles, holes);
            }
        }
    }
}

// Steps 5, 10 and 15 with every site within 8: the frames of 15 and 10 come
// first with Sequence 3 and 2, then the band of 5.
TEST_F(VoronoiPolygonFiles, StepsBeyondEverySiteAreTheWholeFrame) {
    // The costs belong to the points by position: the four corners cost 8 and the centre 0, so
    // step 5 reaches only the centre.
    auto pg = voronoitest::SitesAt({{0, 0}, {10, 0}, {0, 10}, {10, 10}, {5, 5}}, {8, 8, 8, 8, 0});
    pg.StartPoints.push_back({5, 5});
    TStepList steps;
    for (float s : {5.f, 10.f, 15.f}) steps.Add(s);
    TGISWriterArray w;
    Run(pg, w, steps);
    ASSERT_EQ(w.GISarray->RecCount, 3);
    // The ring is compared point by point, so this also fixes its form: it starts at the lower
    // left corner, goes up first, runs clockwise and repeats the first point at the end.
    const TFloatPointArray frame = {{frame_.xmin, frame_.ymin}, {frame_.xmin, frame_.ymax},
                                    {frame_.xmax, frame_.ymax}, {frame_.xmax, frame_.ymin},
                                    {frame_.xmin, frame_.ymin}};
    for (int i = 0; i < 2; ++i) {
        const TRec& r = w.GISarray->Rec[static_cast<size_t>(i)];
        EXPECT_EQ(std::get<int32_t>(r.Attr[0]), 3 - i);
        EXPECT_EQ(std::get<double>(r.Attr[1]), 0.0);
        // Gives 15 for the first record and 10 for the second.
        EXPECT_EQ(std::get<double>(r.Attr[2]), 15.0 - 5 * i);
        ASSERT_EQ(r.Coord.size(), 1u);
        EXPECT_EQ(r.Coord[0], frame);
    }
    // The band of 5 is the diamond around the centre site.
    const TRec& r = w.GISarray->Rec[2];
    EXPECT_EQ(std::get<int32_t>(r.Attr[0]), 1);
    Context c;
    Geom g = RecordGeom(c, r);
    // The bisector between the centre and the corner (0,0) is x + y = 5, and the other three
    // mirror it. They bound a diamond with corners (0,5), (5,10), (10,5) and (5,0), whose
    // diagonals of 10 give 10 * 10 / 2 = 50.
    EXPECT_NEAR(Area(c, g.get()), 50.0, 1e-9);
}

}  // namespace
}  // namespace tarnex
