// Records of a shapefile's .dbf marked deleted, as GIS programs leave them
// until the table is packed: the reader skips them, shape and values, and
// says how many it skipped; GDAL/OGR, reading the same files, is the
// reference. Each layer (four points or four lines with an integer ID and a
// name) is written with GDAL's own writer, which marks the records deleted
// when asked not to pack the table.
#include <gdal.h>
#include <gtest/gtest.h>
#include <ogr_api.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "foundation/tarnex_exceptions.h"
#include "gis/tarnex_gisreader.h"
#include "gis/tarnex_init.h"
#include "support/gis_sample_layer.h"

namespace tarnex {
namespace {

namespace fs = std::filesystem;

constexpr int kRecords = 4;

// Writes Path as a layer of four points or lines (record k has ID 10k and
// the name "road k") and marks the records Deleted (numbered from 1) deleted.
void WriteLayer(const std::string& Path, bool Points, const std::set<int>& Deleted) {
    GDALAllRegister();
    GDALDatasetH ds =
        GDALCreate(GDALGetDriverByName("ESRI Shapefile"), Path.c_str(), 0, 0, 0, GDT_Unknown, nullptr);
    ASSERT_NE(ds, nullptr);
    char* keepDeleted[] = {const_cast<char*>("AUTO_REPACK=NO"), nullptr};
    OGRLayerH layer =
        GDALDatasetCreateLayer(ds, "t", nullptr, Points ? wkbPoint : wkbLineString, keepDeleted);
    OGRFieldDefnH id = OGR_Fld_Create("ID", OFTInteger);
    OGR_L_CreateField(layer, id, TRUE);
    OGR_Fld_Destroy(id);
    OGRFieldDefnH name = OGR_Fld_Create("NAME", OFTString);
    OGR_Fld_SetWidth(name, 20);
    OGR_L_CreateField(layer, name, TRUE);
    OGR_Fld_Destroy(name);
    for (int k = 1; k <= kRecords; ++k) {
        OGRFeatureH f = OGR_F_Create(OGR_L_GetLayerDefn(layer));
        OGR_F_SetFieldInteger(f, 0, 10 * k);
        OGR_F_SetFieldString(f, 1, ("road " + std::to_string(k)).c_str());
        OGRGeometryH g = OGR_G_CreateGeometry(Points ? wkbPoint : wkbLineString);
        OGR_G_AddPoint_2D(g, k, 2.0 * k);
        if (!Points) OGR_G_AddPoint_2D(g, k + 0.5, 2.0 * k + 0.25);
        OGR_F_SetGeometryDirectly(f, g);
        ASSERT_EQ(OGR_L_CreateFeature(layer, f), OGRERR_NONE);
        OGR_F_Destroy(f);
    }
    for (int d : Deleted) ASSERT_EQ(OGR_L_DeleteFeature(layer, d - 1), OGRERR_NONE);
    GDALClose(ds);
}

TEST(ShpDeletedRecords, AreSkippedAsGdalSkipsThem) {
    Initialize();
    const std::string dir = gistest::MakeTempDir("tarnex_shpdel");
    const struct {
        const char* Name;
        std::set<int> Deleted;
    } cases[] = {
        {"none", {}},         {"first", {1}},          {"second", {2}},
        {"last", {kRecords}}, {"two_inner", {2, 3}},   {"all", {1, 2, 3, 4}},
    };
    for (bool points : {true, false}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(points ? "points_" : "lines_") + c.Name);
            const std::string shp = dir + "/" + (points ? "p_" : "l_") + c.Name + ".shp";
            WriteLayer(shp, points, c.Deleted);
            const gistest::OgrLayer gdal = gistest::ReadWithOgr(shp);
            ASSERT_TRUE(gdal.Opened) << gdal.Error;
            // The reference skips them too.
            ASSERT_EQ(gdal.Features.size(), kRecords - c.Deleted.size());

            TGISReaderSHP s(shp);
            EXPECT_EQ(s.Count(), kRecords);  // records by number: all of them
            EXPECT_EQ(s.DeletedCount(), static_cast<int32_t>(c.Deleted.size()));
            for (int k = 1; k <= kRecords; ++k) EXPECT_EQ(s.IsDeleted(k), c.Deleted.count(k) == 1) << k;
            size_t read = 0;
            for (TObjectTypes t = s.first(); !s.Eof(); t = s.ReadNext(), ++read) {
                ASSERT_LT(read, gdal.Features.size());
                const gistest::OgrFeature& g = gdal.Features[read];
                ASSERT_EQ(t, points ? otPoint : otPline);
                ASSERT_EQ(g.Parts.size(), 1u);
                if (points)
                    EXPECT_EQ(std::vector<TFloatPoint>{s.P}, g.Parts[0]) << "record " << read;
                else
                    EXPECT_EQ(s.L, g.Parts[0]) << "record " << read;
                ASSERT_EQ(s.FieldValues().size(), 2u);
                // GDAL writes the integer as a number column without decimals.
                EXPECT_EQ(std::to_string(static_cast<int64_t>(std::get<double>(s.FieldValues()[0]))), g.Values[0]);
                EXPECT_EQ(std::get<std::string>(s.FieldValues()[1]), g.Values[1]);
            }
            EXPECT_EQ(read, gdal.Features.size());
        }
    }
    fs::remove_all(dir);
}

}  // namespace
}  // namespace tarnex
