// The guide's ogr2ogr examples (data/help), run as the guide has them run
// (GDAL's SQLite dialect over a shapefile), on layers whose road classes
// are mixed: the records come out in the source's order, so that the link
// numbers of the import follow the source's records and ids.
#include <gtest/gtest.h>

#include <gdal.h>
#include <ogr_api.h>

#include <cstdio>
#include <string>
#include <vector>

#include "Kelvane.MainForm.h"
#include "support/test_files.h"

namespace {

using kelvane::HelpFileName;

// The text of the guide's first <pre> block that holds AHas, with the
// entities the guide uses turned back into characters.
std::string Example(const std::string& AHas) {
    const std::string help =
        tarnex::testfiles::ReadFileText(std::string(KELVANE_SOURCE_DIR) + "/data/help/" + HelpFileName);
    for (size_t at = help.find("<pre>"); at != std::string::npos; at = help.find("<pre>", at + 1)) {
        const size_t begin = at + 5, end = help.find("</pre>", begin);
        std::string text = help.substr(begin, end - begin);
        if (text.find(AHas) == std::string::npos) continue;
        for (const auto& [entity, c] : {std::pair{"&amp;", "&"}, {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}})
            for (size_t e = text.find(entity); e != std::string::npos; e = text.find(entity, e + 1))
                text.replace(e, std::string(entity).size(), c);
        return text;
    }
    return {};
}

struct TRoad {
    int Id;
    std::string Class;
    std::string OneWay;
};

// A line layer of the roads, in their order, with the fields id, the class
// and the one-way column under the given names (the two integers when
// ANumbers, else text).
void WriteRoads(const std::string& APath, const std::vector<TRoad>& ARoads, const char* AClassField,
                const char* AOneWayField, bool ANumbers) {
    GDALAllRegister();
    GDALDatasetH ds = GDALCreate(GDALGetDriverByName("ESRI Shapefile"), APath.c_str(), 0, 0, 0, GDT_Unknown, nullptr);
    ASSERT_NE(ds, nullptr);
    const std::string layer = APath.substr(APath.rfind('/') + 1, APath.rfind('.') - APath.rfind('/') - 1);
    OGRLayerH l = GDALDatasetCreateLayer(ds, layer.c_str(), nullptr, wkbLineString, nullptr);
    const std::pair<const char*, OGRFieldType> fields[] = {
        {"id", OFTInteger}, {AClassField, ANumbers ? OFTInteger : OFTString}, {AOneWayField, ANumbers ? OFTInteger : OFTString}};
    for (const auto& [name, type] : fields) {
        OGRFieldDefnH f = OGR_Fld_Create(name, type);
        OGR_L_CreateField(l, f, 1);
        OGR_Fld_Destroy(f);
    }
    for (size_t i = 0; i < ARoads.size(); ++i) {
        OGRFeatureH f = OGR_F_Create(OGR_L_GetLayerDefn(l));
        OGR_F_SetFieldInteger(f, 0, ARoads[i].Id);
        OGR_F_SetFieldString(f, 1, ARoads[i].Class.c_str());
        OGR_F_SetFieldString(f, 2, ARoads[i].OneWay.c_str());
        char wkt[64];
        std::snprintf(wkt, sizeof wkt, "LINESTRING (%zu 0, %zu 1)", i, i);
        char* p = wkt;
        OGRGeometryH g = nullptr;
        OGR_G_CreateFromWkt(&p, nullptr, &g);
        OGR_F_SetGeometryDirectly(f, g);
        EXPECT_EQ(OGR_L_CreateFeature(l, f), OGRERR_NONE);
        OGR_F_Destroy(f);
    }
    GDALClose(ds);
}

// The (id, attribute field) pairs that ASql, in the SQLite dialect, gives
// over the layer in APath, in the order it gives them.
std::vector<std::pair<int, int>> RunExample(const std::string& APath, const std::string& ASql) {
    std::vector<std::pair<int, int>> rows;
    GDALDatasetH ds = GDALOpenEx(APath.c_str(), GDAL_OF_VECTOR, nullptr, nullptr, nullptr);
    if (!ds) return rows;
    if (OGRLayerH l = GDALDatasetExecuteSQL(ds, ASql.c_str(), nullptr, "SQLite")) {
        OGRFeatureDefnH defn = OGR_L_GetLayerDefn(l);
        const int id = OGR_FD_GetFieldIndex(defn, "id"), attrib = OGR_FD_GetFieldIndex(defn, "attrib");
        EXPECT_GE(id, 0);
        EXPECT_GE(attrib, 0);
        OGR_L_ResetReading(l);
        while (OGRFeatureH f = OGR_L_GetNextFeature(l)) {
            if (id >= 0 && attrib >= 0) rows.emplace_back(OGR_F_GetFieldAsInteger(f, id), OGR_F_GetFieldAsInteger(f, attrib));
            OGR_F_Destroy(f);
        }
        GDALDatasetReleaseResultSet(ds, l);
    } else {
        ADD_FAILURE() << CPLGetLastErrorMsg();
    }
    GDALClose(ds);
    return rows;
}

class HelpExamples : public tarnex::testfiles::TempDirTest {};

// The main example keeps the roads for cars, classes mixed along the
// layer, and leaves out a footway: the rest come in the order of their ids.
TEST_F(HelpExamples, TheAttributeFieldExampleKeepsTheSourcesOrder) {
    const std::string sql = Example("FROM streets");
    ASSERT_FALSE(sql.empty()) << "no example reading streets in the guide";
    const std::string path = Path("streets.shp");
    WriteRoads(path,
               {{1, "residential", "no"},
                {2, "primary", "yes"},
                {3, "residential", "-1"},
                {4, "motorway", "yes"},
                {5, "footway", "no"},
                {6, "service", "no"},
                {7, "primary", "no"},
                {8, "residential", "no"}},
               "fclass", "oneway", false);
    const std::vector<std::pair<int, int>> expected = {{1, 12}, {2, 5 + 512}, {3, 12 + 1024}, {4, 1 + 512},
                                                       {6, 14}, {7, 5},       {8, 12}};
    EXPECT_EQ(RunExample(path, sql), expected);
}

// The one-line example for the sample data's ROADCLASS and ONEWAY.
TEST_F(HelpExamples, TheSampleDataExampleKeepsTheSourcesOrder) {
    const std::string line = Example("FROM roads");
    const size_t begin = line.find("-sql \""), end = line.rfind('"');
    ASSERT_TRUE(begin != std::string::npos && end > begin + 6) << line;
    const std::string sql = line.substr(begin + 6, end - begin - 6);
    const std::string path = Path("roads.shp");
    WriteRoads(path, {{1, "3", "0"}, {2, "1", "1"}, {3, "3", "0"}, {4, "0", "1"}, {5, "1", "0"}}, "ROADCLASS",
               "ONEWAY", true);
    const std::vector<std::pair<int, int>> expected = {{1, 3}, {2, 513}, {3, 3}, {4, 512}, {5, 1}};
    EXPECT_EQ(RunExample(path, sql), expected);
}

}  // namespace
