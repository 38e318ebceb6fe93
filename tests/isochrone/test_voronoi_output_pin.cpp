// The exact output of every Voronoi mode on seeded sites, as digests of the
// in-memory table (values and coordinates to the bit) and of the written
// shapefile bytes. The construction's layout and the writers may be made
// faster, but never by one bit of output: these digests were taken from the
// straightforward text-through-the-writer implementation, and taken again
// when every Voronoi vertex came to be written at the one position the sweep
// found for it (the same records, rings and points; coordinates moved by
// rounding only, at most 1.6e-12 on these 0..1000 sites), and again when that
// position became the centre of the vertex's three sites' circle rounded once
// (again the same records, rings and point counts; coordinates moved by at
// most 1.6e-12), and again when that centre came to be taken in doubles
// where their error bound allows (the same records, rings and point counts
// in every mode and band set; coordinates moved by at most 4.6e-13, a few
// units in the last place).
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <variant>
#include <vector>

#include "isochrone/voronoi_polygons_util.h"
#include "support/test_files.h"
#include "support/voronoi_sites.h"

namespace tarnex {
namespace {

// FNV-1a over bytes.
struct Digest {
    uint64_t h = 14695981039346656037ull;
    void Bytes(const void* p, size_t n) {
        const auto* b = static_cast<const unsigned char*>(p);
        for (size_t i = 0; i < n; ++i) h = (h ^ b[i]) * 1099511628211ull;
    }
    template <typename T>
    void Value(const T& v) {
        Bytes(&v, sizeof v);
    }
};

uint64_t TableDigest(const TGISArray& t) {
    Digest d;
    d.Value(t.RecCount);
    d.Value(t.MBR);
    for (const TFieldInfo& f : t.Field) {
        d.Value(static_cast<int32_t>(f.FieldType));
        d.Bytes(f.Name.data(), f.Name.size());
    }
    for (int32_t i = 0; i < t.RecCount; ++i) {
        const TRec& r = t.Rec[static_cast<size_t>(i)];
        for (const TGISValue& v : r.Attr) {
            d.Value(static_cast<int32_t>(v.index()));
            if (const auto* x = std::get_if<double>(&v)) d.Value(std::bit_cast<uint64_t>(*x));
            if (const auto* x = std::get_if<int32_t>(&v)) d.Value(*x);
            if (const auto* x = std::get_if<std::string>(&v)) d.Bytes(x->data(), x->size());
        }
        d.Value(r.Coord.size());
        for (const TFloatPointArray& part : r.Coord) {
            d.Value(part.size());
            for (const TFloatPoint& p : part) d.Value(p);
        }
    }
    return d.h;
}

uint64_t FileDigest(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // A table's header carries the day it was written.
    if (path.ends_with(".dbf") && bytes.size() > 4) std::memset(bytes.data() + 1, 0, 3);
    Digest d;
    d.Value(bytes.size());
    d.Bytes(bytes.data(), bytes.size());
    return d.h;
}

// The digest of the shapefile written at base (.shp, .shx and .dbf).
void ShapefileDigest(const std::string& base, uint64_t& h) {
    Digest all;
    for (const char* ext : {".shp", ".shx", ".dbf"}) {
        const std::string file = base + ext;
        ASSERT_TRUE(std::filesystem::exists(file)) << ext;
        all.Value(FileDigest(file));
    }
    h = all.h;
}

struct PinCase {
    const char* name;
    TVoronoiMode mode;
    bool slope;
    uint64_t table;  // the in-memory table
    uint64_t shp;    // .shp, .shx and .dbf
};

class VoronoiOutputPin : public testfiles::TempDirTest, public ::testing::WithParamInterface<PinCase> {
protected:
    // 3,000 sites with costs by distance to three starts; the service areas
    // number them by their nearest start.
    static TPolyGeneration Sites() {
        TPolyGeneration pg = geostest::IsochroneSites(3000, 23);
        TCoordCostSiteList& L = pg.CoordCostSiteList;
        for (int32_t i = 0; i < L.Count(); ++i) {
            TCoordCostSite& s = L.ItemRef(i);
            double best = 1e300;
            for (int32_t k = 0; k < 3; ++k) {
                const TFloatPoint& p = pg.StartPoints[static_cast<size_t>(k)];
                const double d = std::hypot(s.P.x - p.x, s.P.y - p.y);
                if (d < best) best = d, s.Site = k;
            }
        }
        return pg;
    }
    void Run(TGISWriter& w, const TStepList& steps) {
        TPolyGeneration pg = Sites();
        TVoronoi v;
        v.SetPolyGeneration(&pg);
        v.SetGISwriter(&w);
        v.SetMode(GetParam().mode);
        v.SetSlope(GetParam().slope);
        v.SetStepList(&steps);
        v.SetDoughnut(false);
        v.execute();
    }
};

TEST_P(VoronoiOutputPin, TableAndShapefileStayBitEqual) {
    TStepList steps;
    for (float s : {10.f, 25.f, 40.f}) steps.Add(s);
    TGISWriterArray wa;
    Run(wa, steps);
    ASSERT_GT(wa.GISarray->RecCount, 0);
    EXPECT_EQ(TableDigest(*wa.GISarray), GetParam().table) << std::hex << TableDigest(*wa.GISarray);

    auto w = TGISWriter::GetGISObject(gfSHP);
    w->FileName = Path("out");
    Run(*w, steps);
    uint64_t shp = 0;
    ASSERT_NO_FATAL_FAILURE(ShapefileDigest(Path("out"), shp));
    EXPECT_EQ(shp, GetParam().shp) << std::hex << shp;
}

INSTANTIATE_TEST_SUITE_P(
    Modes, VoronoiOutputPin,
    ::testing::Values(PinCase{"TriangulationLine", vmTriangulationLine, false,
                              16943864007353930984ull, 6177621021058961941ull},
                      PinCase{"TriangulationLineSlope", vmTriangulationLine, true,
                              16980754161570158933ull, 17740419489112049025ull},
                      PinCase{"TriangulationSimple", vmTriangulationSimple, true,
                              16726551535593725216ull, 9733813449844501921ull},
                      PinCase{"SimpleLine", vmSimpleLine, false,
                              9200955459012066516ull, 2204986055926990642ull},
                      PinCase{"Simple", vmSimple, false,
                              5643974584384195364ull, 11998366184958236404ull},
                      PinCase{"Isochrone", vmIsochrone, false,
                              187450293139918890ull, 423490519711724880ull},
                      PinCase{"ServiceArea", vmServiceArea, false,
                              16794664006134940734ull, 11319418263029672938ull}),
    [](const auto& info) { return std::string(info.param.name); });


// The isochrone bands under every option set that decides which rings are
// written, unsmoothed and smoothed, on sites whose noisy costs give bands
// with holes and islands: ring assembly, nesting and smoothing pinned to the
// bit, in the table and in the shapefile. (The smoothed digests were taken
// again when band boundaries came to be smoothed once for all bands, and
// when the vertices' circle centres came to be taken in doubles where their
// error bound allows.)
struct BandCase {
    const char* name;
    bool doughnut, holes, islands;
    int32_t passes, rounded, deviation;
    uint64_t table;
    uint64_t shp;
};

class VoronoiBandsPin : public testfiles::TempDirTest, public ::testing::WithParamInterface<BandCase> {
protected:
    void Run(TGISWriter& w) {
        const BandCase& c = GetParam();
        TStepList steps;
        for (float s : {10.f, 25.f, 40.f}) steps.Add(s);
        TPolyGeneration pg = geostest::IsochroneSites(4000, 31);
        geostest::WriteBands(pg, steps, {c.doughnut, c.holes, c.islands, c.passes, c.rounded, c.deviation, cuM}, w);
    }
};

TEST_P(VoronoiBandsPin, TableAndShapefileStayBitEqual) {
    TGISWriterArray wa;
    Run(wa);
    ASSERT_GT(wa.GISarray->RecCount, 0);
    EXPECT_EQ(TableDigest(*wa.GISarray), GetParam().table) << std::hex << TableDigest(*wa.GISarray);

    auto w = TGISWriter::GetGISObject(gfSHP);
    w->FileName = Path("bands");
    Run(*w);
    uint64_t shp = 0;
    ASSERT_NO_FATAL_FAILURE(ShapefileDigest(Path("bands"), shp));
    EXPECT_EQ(shp, GetParam().shp) << std::hex << shp;
}

INSTANTIATE_TEST_SUITE_P(
    Bands, VoronoiBandsPin,
    ::testing::Values(BandCase{"Plain", false, true, true, 0, 0, 0, 17883014326407233914ull, 16593966353924621534ull},
                      BandCase{"Plain_3_4_5", false, true, true, 3, 4, 5, 16913328406054253831ull, 1802505002527289680ull},
                      BandCase{"Plain_5_6_15", false, true, true, 5, 6, 15, 3110683610112645559ull, 233668922355737924ull},
                      BandCase{"Doughnut", true, true, true, 0, 0, 0, 12695789095542159605ull, 8703721559317224136ull},
                      BandCase{"Doughnut_3_4_5", true, true, true, 3, 4, 5, 9633687982739071553ull, 15860208614521869973ull},
                      BandCase{"Doughnut_5_6_15", true, true, true, 5, 6, 15, 14500758408323516398ull, 9705453504385629758ull},
                      BandCase{"Outlines", false, false, false, 0, 0, 0, 697502347154335672ull, 2239586970689312950ull},
                      BandCase{"Outlines_3_4_5", false, false, false, 3, 4, 5, 12831177067011174794ull, 867566032329966215ull},
                      BandCase{"Outlines_5_6_15", false, false, false, 5, 6, 15, 15037275358160121924ull, 10966504575346439062ull}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tarnex
