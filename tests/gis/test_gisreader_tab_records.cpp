// The TAB reader's records against GDAL's own reading of the same table:
// every coordinate, number and text exactly as OGR hands them out, for a
// line table and a point table of a few hundred records in Windows-1252,
// with deleted records among them.
#include <gdal.h>
#include <gtest/gtest.h>
#include <ogr_api.h>
#include <ogr_srs_api.h>

#include <filesystem>
#include <string>
#include <vector>

#include "foundation/tarnex_codepage.h"
#include "gis/tarnex_gisreader.h"
#include "gis/tarnex_init.h"
#include "support/gis_sample_layer.h"

namespace tarnex {
namespace {

namespace fs = std::filesystem;

// MapInfo numbers its records from 1, so the record made in pass i has the number i + 1 and
// kRecords is also the number of the last one.
constexpr int kRecords = 300;

// One record as OGR reports it. Id is a double although the column is an integer, because the
// reader's value for it is compared as a double too.
struct OgrRecord {
    int64_t Fid = 0;
    std::vector<TFloatPoint> Points;
    double Id = 0, Speed = 0;
    std::string Name;  // UTF-8
};

class TabRecords : public ::testing::TestWithParam<bool> {
protected:
    // Initialize must come before the check that MITAB is loaded. A failed ASSERT here keeps the
    // test body from running, so it never works without the library or the directory.
    void SetUp() override {
        Initialize();
        ASSERT_TRUE(MitabLoaded());
        Dir = gistest::MakeTempDir("tarnex_tab_records");
        ASSERT_FALSE(Dir.empty());
    }
    void TearDown() override { fs::remove_all(Dir); }

    // A table of kRecords lines or points; records 7, 100 and the last deleted.
    std::string Make(bool Lines) {
        const std::string path = Dir + (Lines ? "/lines.tab" : "/points.tab");
        GDALDatasetH ds = GDALCreate(GDALGetDriverByName("MapInfo File"), path.c_str(), 0, 0, 0, GDT_Unknown, nullptr);
        OGRSpatialReferenceH srs = OSRNewSpatialReference(nullptr);
        OSRImportFromEPSG(srs, 4326);
        const char* const options[] = {"ENCODING=CP1252", nullptr};
        OGRLayerH lyr = GDALDatasetCreateLayer(ds, "t", srs, Lines ? wkbLineString : wkbPoint,
                                               const_cast<char**>(options));
        OSRDestroySpatialReference(srs);
        for (const auto& [name, type] :
             {std::pair{"ID", OFTInteger}, std::pair{"NAME", OFTString}, std::pair{"SPEED", OFTReal}}) {
            OGRFieldDefnH fd = OGR_Fld_Create(name, type);
            // Thirty characters leave room for the longest name, "Straße 299 é" with 12, so no
            // text is cut before the comparison.
            if (type == OFTString) OGR_Fld_SetWidth(fd, 30);
            OGR_L_CreateField(lyr, fd, 1);
            OGR_Fld_Destroy(fd);
        }
        for (int i = 0; i < kRecords; ++i) {
            OGRFeatureH f = OGR_F_Create(OGR_L_GetLayerDefn(lyr));
            // Runs from -50 in record 1 to 847 in record 300, so both signs occur.
            OGR_F_SetFieldInteger(f, 0, i * 3 - 50);
            // Records 1, 6, 11 and so on get an empty name. The others carry ß and é, which are
            // two bytes in UTF-8 and one in Windows-1252, so a missing conversion shows up. The
            // temporary string lives until the call returns.
            OGR_F_SetFieldString(f, 1, i % 5 == 0 ? "" : ("Straße " + std::to_string(i) + " é").c_str());
            OGR_F_SetFieldDouble(f, 2, 0.1 * i - 7.25);
            OGRGeometryH g = OGR_G_CreateGeometry(Lines ? wkbLineString : wkbPoint);
            // Lines have 2 to 7 vertices, so neighbouring records differ in length and a wrong
            // offset or count cannot go unnoticed.
            const int n = Lines ? 2 + i % 6 : 1;
            for (int v = 0; v < n; ++v) OGR_G_AddPoint_2D(g, 7.41 + i * 1.7e-4 + v * 3.1e-5, 43.72 - v * 2.3e-5 + i * 1e-6);
            // The feature takes ownership of the geometry here, so g must not be destroyed
            // separately; OGR_F_Destroy below frees both.
            OGR_F_SetGeometryDirectly(f, g);
            EXPECT_EQ(OGR_L_CreateFeature(lyr, f), OGRERR_NONE);
            OGR_F_Destroy(f);
        }
        for (int64_t fid : {7, 100, kRecords}) EXPECT_EQ(OGR_L_DeleteFeature(lyr, fid), OGRERR_NONE);
        // Closing writes out what GDAL still holds. The table must be closed before it is opened
        // again for reading.
        GDALClose(ds);
        return path;
    }

    static std::vector<OgrRecord> ReadWithOgr(const std::string& path) {
        std::vector<OgrRecord> out;
        GDALDatasetH ds = GDALOpenEx(path.c_str(), GDAL_OF_VECTOR | GDAL_OF_READONLY, nullptr, nullptr, nullptr);
        OGRLayerH lyr = GDALDatasetGetLayer(ds, 0);
        // The features come without the deleted records, and the caller owns each one, hence the
        // destroy at the end of the loop body.
        while (OGRFeatureH f = OGR_L_GetNextFeature(lyr)) {
            OgrRecord r;
            r.Fid = OGR_F_GetFID(f);
            if (OGRGeometryH g = OGR_F_GetGeometryRef(f))
                for (int i = 0; i < OGR_G_GetPointCount(g); ++i) r.Points.push_back({OGR_G_GetX(g, i), OGR_G_GetY(g, i)});
            r.Id = OGR_F_GetFieldAsDouble(f, 0);
            r.Name = OGR_F_GetFieldAsString(f, 1);
            r.Speed = OGR_F_GetFieldAsDouble(f, 2);
            out.push_back(std::move(r));
            OGR_F_Destroy(f);
        }
        GDALClose(ds);
        return out;
    }

    std::string Dir;
};

TEST_P(TabRecords, EqualGdalsOwnReading) {
    const bool lines = GetParam();
    const std::string path = Make(lines);
    const std::vector<OgrRecord> want = ReadWithOgr(path);
    // 300 records less 3 deleted leave 297. Without this check a failed creation or reading could
    // leave an empty list to compare against.
    ASSERT_EQ(want.size(), static_cast<size_t>(kRecords - 3));

    TGISReaderMITAB r(path);
    // Count includes the deleted records: 300, not the 297 that the loop below visits.
    EXPECT_EQ(r.Count(), kRecords);
    size_t i = 0;
    for (TObjectTypes k = r.first(); !r.Eof(); k = r.ReadNext(), ++i) {
        // Ends the test if the reader hands out more records than OGR, before want is indexed past
        // its end.
        ASSERT_LT(i, want.size());
        const OgrRecord& w = want[i];
        SCOPED_TRACE(w.Fid);
        EXPECT_EQ(k, lines ? otPline : otPoint);
        if (lines) {
            ASSERT_EQ(r.L.size(), w.Points.size());
            for (size_t v = 0; v < w.Points.size(); ++v) {
                // Exact equality, not EXPECT_NEAR: the reader has to arrive at the same double as
                // GDAL, down to the last bit.
                EXPECT_EQ(r.L[v].x, w.Points[v].x);
                EXPECT_EQ(r.L[v].y, w.Points[v].y);
            }
        } else {
            EXPECT_EQ(r.P.x, w.Points.at(0).x);
            EXPECT_EQ(r.P.y, w.Points.at(0).y);
        }
        // std::get throws if the variant holds another type, so these lines check the type of the
        // value as well as the value.
        EXPECT_EQ(std::get<double>(r.FieldValues()[0]), w.Id);
        EXPECT_EQ(std::get<std::string>(r.FieldValues()[1]), w.Name);
        EXPECT_EQ(std::get<double>(r.FieldValues()[2]), w.Speed);
        // By number the same record.
        if (lines) EXPECT_EQ(r.ReadPline(static_cast<int32_t>(w.Fid)).size(), w.Points.size());
        else EXPECT_EQ(r.ReadPoint(static_cast<int32_t>(w.Fid)).x, w.Points.at(0).x);
        EXPECT_FALSE(r.IsDeleted(static_cast<int32_t>(w.Fid)));
    }
    // Catches a reader that stops too early, which the checks inside the loop cannot see.
    EXPECT_EQ(i, want.size());
    EXPECT_TRUE(r.IsDeleted(7));
    EXPECT_TRUE(r.IsDeleted(100));
}

// Bool() runs the test with false and true; the lambda turns the flag into a readable suffix of
// the test name.
INSTANTIATE_TEST_SUITE_P(LinesAndPoints, TabRecords, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Lines" : "Points"; });

}  // namespace
}  // namespace tarnex
