// Values the Shapefile reader cannot convert: the error names the record and
// the field, and a reader told which fields to read passes over the others.
// The points (.shp, .shx) are made by GDAL; the .dbf beside them is written
// byte by byte (MakeDbf) with one malformed value in record 2.
#include <gtest/gtest.h>
#include <ogr_api.h>

#include <filesystem>
#include <string>
#include <variant>

#include "gis/tarnex_gisreader.h"
#include "support/dbf_test_util.h"

namespace tarnex {
namespace {

using namespace dbftest;

class ReaderValues : public DbfTempDir {
protected:
    void SetUp() override {
        DbfTempDir::SetUp();
        Initialize();
    }

    // Three points with the columns ID (N 5) and AVal, AVal of record 2
    // holding ABad; the path of the .shp.
    std::string Layer(const Column& AVal, const std::string& ABad) {
        const std::string shp = Path("p.shp");
        for (const char* ext : {".shp", ".shx", ".dbf"}) std::filesystem::remove(Path(std::string("p") + ext));
        OGRRegisterAll();
        OGRDataSourceH ds = OGR_Dr_CreateDataSource(OGRGetDriverByName("ESRI Shapefile"), shp.c_str(), nullptr);
        EXPECT_NE(ds, nullptr);
        if (!ds) return shp;
        OGRLayerH l = OGR_DS_CreateLayer(ds, "p", nullptr, wkbPoint, nullptr);
        for (int i = 1; i <= 3; ++i) {
            OGRFeatureH f = OGR_F_Create(OGR_L_GetLayerDefn(l));
            OGRGeometryH g = OGR_G_CreateGeometry(wkbPoint);
            OGR_G_SetPoint_2D(g, 0, i, 2 * i);
            OGR_F_SetGeometryDirectly(f, g);
            EXPECT_EQ(OGR_L_CreateFeature(l, f), OGRERR_NONE);
            OGR_F_Destroy(f);
        }
        OGR_DS_Destroy(ds);
        const auto good = [&](int i) { return AVal.Type == 'D' ? std::string("2024010") + char('0' + i) : R(std::to_string(i), AVal.Width); };
        WriteBytes(Path("p.dbf"), MakeDbf({{"ID", 'N', 5}, AVal},
                                          {R("1", 5) + good(1), R("2", 5) + (AVal.Type == 'D' ? L(ABad, 8) : R(ABad, AVal.Width)),
                                           R("3", 5) + good(3)}));
        return shp;
    }
};

struct BadValue {
    const char* Case;
    Column Val;
    const char* Text;
    const char* Reason;
};

const BadValue BadValues[] = {
    {"decimal comma", {"VAL", 'N', 10, 2}, "-2,25", "'-2,25' is not a valid floating point value"},
    {"words in a number", {"VAL", 'N', 9, 0}, "n/a", "'n/a' is not a valid floating point value"},
    {"date not YYYYMMDD", {"VAL", 'D', 8}, "15-03-24", "'15-0' is not a valid integer value"},
};

TEST_F(ReaderValues, AnUnreadableValueNamesItsRecordAndField) {
    for (const BadValue& c : BadValues) {
        SCOPED_TRACE(c.Case);
        const std::string shp = Layer(c.Val, c.Text);
        TGISReaderSHP r(shp);
        EXPECT_EQ(r.first(), otPoint);
        try {
            r.ReadNext();
            ADD_FAILURE() << "record 2 was read";
        } catch (const EFieldValueError& e) {
            EXPECT_EQ(e.Record(), 2);
            EXPECT_EQ(e.Field(), "VAL");
            EXPECT_EQ(e.Reason(), c.Reason);
            EXPECT_EQ(std::string(e.what()), std::string("Record 2, field VAL: ") + c.Reason);
        }
        // Told to read that field, the reader still says so.
        TGISReaderSHP wanted(shp);
        wanted.ReadValuesOf({1});
        wanted.first();
        EXPECT_THROW(wanted.ReadNext(), EFieldValueError);
    }
}

TEST_F(ReaderValues, FieldsNotAskedForAreNotReadAndCannotStopTheReader) {
    for (const BadValue& c : BadValues) {
        SCOPED_TRACE(c.Case);
        TGISReaderSHP r(Layer(c.Val, c.Text));
        r.ReadValuesOf({0});
        int64_t id = 0;
        for (r.first(); !r.Eof(); r.ReadNext()) {
            ++id;
            EXPECT_EQ(r.P.x, id);
            EXPECT_EQ(r.P.y, 2 * id);
            ASSERT_EQ(r.FieldValues().size(), 2u);
            EXPECT_EQ(std::get<double>(r.FieldValues()[0]), id);
            EXPECT_TRUE(std::holds_alternative<std::monostate>(r.FieldValues()[1]));
        }
        EXPECT_EQ(id, 3);
        // No field at all: only the points.
        TGISReaderSHP none(Layer(c.Val, c.Text));
        none.ReadValuesOf({});
        int32_t n = 0;
        for (none.first(); !none.Eof(); none.ReadNext()) ++n;
        EXPECT_EQ(n, 3);
    }
}

}  // namespace
}  // namespace tarnex
