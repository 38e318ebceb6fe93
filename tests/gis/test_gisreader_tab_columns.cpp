// The TAB reader's records against GDAL's own reading of the same table for
// every MapInfo column type (Char, Integer, SmallInt, Float, Decimal, Date,
// DateTime, Time, Logical), with unset values and deleted records, for line,
// point and region tables in 8-bit charsets. Sequential reading and reading
// by record number must give the same records.
#include <gdal.h>
#include <gtest/gtest.h>
#include <ogr_api.h>
#include <ogr_srs_api.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "gis/tarnex_gisreader.h"
#include "gis/bindings/mitab.h"
#include "gis/tarnex_init.h"
#include "support/gis_sample_layer.h"

namespace tarnex {
namespace {

namespace fs = std::filesystem;

// Record indexes run from 0 to 119, while the ids in the table are one higher: index 4 is the
// record with id 5. The values stored in SMALL depend on this count, since 119 * 251 - 15000 =
// 14869 must still fit in 16 bits.
constexpr int kRecords = 120;
// Must equal the number of enumerators in Col. The enumerators serve as field indexes for GDAL and
// for the reader, so defs in Make and types in the test have to list the columns in the same
// order.
constexpr int kFields = 9;
// Column order; SMALL and LOG are made as Char columns of their byte width
// and turned into SmallInt and Logical afterwards (GDAL creates neither).
enum Col { cName, cInt, cSmall, cFloat, cDec, cDate, cDateTime, cTime, cLog };

// One table to build and compare. The geometry type decides which reading calls the test can
// check, and the charset decides how Sample is stored.
struct Case {
    const char* Label;
    OGRwkbGeometryType Geometry;
    const char* Encoding;  // GDAL's name of the table's charset
    const char* Sample;    // UTF-8 text the charset holds
};

// One record as GDAL reads it, in the reader's terms.
struct Want {
    // Counts from 1, so the record written at index i has i + 1 here. The test passes it unchanged
    // to the reader's calls by record number.
    int64_t Fid = 0;
    std::vector<TFloatPoint> Points;  // lines and points
    TFieldValues Values;
};

// Marks three records, among them the last one, so that reading in order has to end correctly on a
// deleted record. The test relies on there being three when it expects kRecords - 3 records. None
// of them is also unset: 4, 60 and 119 leave 4, 4 and 0 when divided by 7.
bool Deleted(int i) { return i == 4 || i == 60 || i == kRecords - 1; }
bool Unset(int i) { return i % 7 == 3; }

// A folder of its own for each test's tables.
class TabDir : public ::testing::Test {
protected:
    void SetUp() override {
        Initialize();
        ASSERT_TRUE(MitabLoaded());
        Dir = gistest::MakeTempDir("tarnex_tab_tables");
        ASSERT_FALSE(Dir.empty());
    }
    void TearDown() override { fs::remove_all(Dir); }
    std::string Dir;
};

class TabColumns : public TabDir, public ::testing::WithParamInterface<Case> {
protected:

    // Each record gets a shape of its own, so a reader that returns a neighbour's shape is
    // noticed. Lines have 2 to 6 vertices: record 3 has 2 + 3 % 5 = 5. Regions are closed squares
    // with a side of at most 1.5e-4, less than the step of 1.7e-4 in x from one record to the
    // next, so they do not overlap.
    static OGRGeometryH Shape(OGRwkbGeometryType type, int i) {
        const double x = 7.41 + i * 1.7e-4, y = 43.72 + i * 1.1e-4;
        OGRGeometryH g = OGR_G_CreateGeometry(type);
        if (type == wkbPoint) {
            OGR_G_AddPoint_2D(g, x, y);
        } else if (type == wkbLineString) {
            for (int v = 0; v < 2 + i % 5; ++v) OGR_G_AddPoint_2D(g, x + v * 3.1e-5, y - v * 2.3e-5);
        } else {
            OGRGeometryH ring = OGR_G_CreateGeometry(wkbLinearRing);
            const double d = 5e-5 * (1 + i % 3);
            for (const auto& [dx, dy] : {std::pair{0.0, 0.0}, {d, 0.0}, {d, d}, {0.0, d}, {0.0, 0.0}})
                OGR_G_AddPoint_2D(ring, x + dx, y + dy);
            // The polygon takes over the ring, which must not be destroyed here.
            OGR_G_AddGeometryDirectly(g, ring);
        }
        return g;
    }

    // Builds the table in two stages: GDAL writes and closes it, then the files are patched for
    // the two column types GDAL does not create. Checks use EXPECT because the ASSERT macros need
    // a function that returns void.
    std::string Make(const Case& c) {
        const std::string path = Dir + "/t.tab";
        GDALDatasetH ds = GDALCreate(GDALGetDriverByName("MapInfo File"), path.c_str(), 0, 0, 0, GDT_Unknown, nullptr);
        OGRSpatialReferenceH srs = OSRNewSpatialReference(nullptr);
        OSRImportFromEPSG(srs, 4326);
        const std::string encoding = std::string("ENCODING=") + c.Encoding;
        const char* const options[] = {encoding.c_str(), nullptr};
        OGRLayerH lyr = GDALDatasetCreateLayer(ds, "t", srs, c.Geometry, const_cast<char**>(options));
        OSRDestroySpatialReference(srs);
        struct Def {
            const char* Name;
            OGRFieldType Type;
            int Width, Precision;
        };
        // The widths of SMALL and LOG are the byte sizes of the types they become, 2 and 1, so the
        // later change of type leaves the record layout as it is. Both stay unset while the
        // features are written and get their values from the patch.
        const Def defs[kFields] = {{"NAME", OFTString, 30, 0}, {"INT", OFTInteger, 0, 0},
                                   {"SMALL", OFTString, 2, 0}, {"FLT", OFTReal, 0, 0},
                                   {"DEC", OFTReal, 10, 3},    {"D", OFTDate, 0, 0},
                                   {"DT", OFTDateTime, 0, 0},  {"T", OFTTime, 0, 0},
                                   {"LOG", OFTString, 1, 0}};
        for (const Def& d : defs) {
            OGRFieldDefnH fd = OGR_Fld_Create(d.Name, d.Type);
            OGR_Fld_SetWidth(fd, d.Width);
            OGR_Fld_SetPrecision(fd, d.Precision);
            EXPECT_EQ(OGR_L_CreateField(lyr, fd, 1), OGRERR_NONE);
            OGR_Fld_Destroy(fd);
        }
        for (int i = 0; i < kRecords; ++i) {
            OGRFeatureH f = OGR_F_Create(OGR_L_GetLayerDefn(lyr));
            // An unset record still gets its shape below; it just has no values, which shows how
            // the reader reports empty columns next to a real geometry.
            if (!Unset(i)) {
                // Three kinds of text: empty for 0, 5, 10, plain ASCII for 1, 6, 11, and the
                // charset's own letters for the rest. An empty text and an unset one both come out
                // as "" in ReadWithOgr.
                const std::string name = i % 5 == 0   ? ""
                                         : i % 5 == 1 ? "Rue " + std::to_string(i)
                                                      : std::string(c.Sample) + " " + std::to_string(i);
                OGR_F_SetFieldString(f, cName, name.c_str());
                OGR_F_SetFieldInteger(f, cInt, i * 7919 - 400000);
                OGR_F_SetFieldDouble(f, cFloat, 0.1 * i - 7.25);
                // Multiples of 1.125 have at most three decimals, so the column's precision of 3
                // holds them without rounding: record 1 stores -48.875.
                OGR_F_SetFieldDouble(f, cDec, 1.125 * i - 50);
                // The day stays at 28 or below, so each combination is a valid date in any month.
                // Record 1 becomes 1991-02-02, which the test checks by hand.
                OGR_F_SetFieldDateTime(f, cDate, 1990 + i % 40, 1 + i % 12, 1 + i % 28, 0, 0, 0, 0);
                // The fraction is a multiple of a quarter second, which a float holds exactly:
                // record 59 gets 59.75 seconds, read back as 59 seconds and 750 milliseconds.
                OGR_F_SetFieldDateTimeEx(f, cDateTime, 2001 + i % 20, 1 + i % 12, 1 + i % 27, i % 24, i % 60,
                                         static_cast<float>(i % 60) + (i % 4) * 0.25f, 0);
                OGR_F_SetFieldDateTime(f, cTime, 0, 0, 0, (i + 5) % 24, (i * 7) % 60, (i * 11) % 60, 0);
            }
            OGR_F_SetGeometryDirectly(f, Shape(c.Geometry, i));
            EXPECT_EQ(OGR_L_CreateFeature(lyr, f), OGRERR_NONE);
            OGR_F_Destroy(f);
        }
        // Deletes after all records are written, so the ids still follow the order of writing and
        // i + 1 names the right record.
        for (int i = 0; i < kRecords; ++i)
            if (Deleted(i)) {
                EXPECT_EQ(OGR_L_DeleteFeature(lyr, i + 1), OGRERR_NONE);
            }
        // Closing writes the table out. The patch works on the files themselves and has to come
        // after this.
        GDALClose(ds);
        MakeSmallIntAndLogical(path);
        return path;
    }

    // Declares SMALL as SmallInt and LOG as Logical and stores their values.
    static void MakeSmallIntAndLogical(const std::string& tab) {
        // Read and written back in binary so that line ends stay untouched. The inner block closes
        // the input before the same file is opened again and truncated.
        std::string text;
        {
            std::ifstream in(tab, std::ios::binary);
            text.assign(std::istreambuf_iterator<char>(in), {});
        }
        for (const auto& [from, to] : {std::pair{"SMALL Char (2)", "SMALL SmallInt"}, {"LOG Char (1)", "LOG Logical"}}) {
            const size_t at = text.find(from);
            ASSERT_NE(at, std::string::npos) << text;
            text.replace(at, std::strlen(from), to);
        }
        std::ofstream(tab, std::ios::binary | std::ios::trunc) << text;

        std::fstream dat(fs::path(tab).replace_extension(".dat"), std::ios::binary | std::ios::in | std::ios::out);
        unsigned char h[32];
        ASSERT_TRUE(dat.read(reinterpret_cast<char*>(h), 32));
        // Both lengths are stored low byte first; the unsigned buffer keeps bytes above 127 from
        // turning negative.
        const int headerLength = h[8] | (h[9] << 8), recordLength = h[10] | (h[11] << 8);
        int offset[kFields], width[kFields];
        // Starts at 1 because each record begins with its one-byte deletion mark. The offset of
        // SMALL is therefore 1 plus the widths of NAME and INT.
        int at = 1;
        for (int k = 0; k < kFields; ++k) {
            unsigned char f[32];
            ASSERT_TRUE(dat.read(reinterpret_cast<char*>(f), 32));
            offset[k] = at;
            width[k] = f[16];
            at += f[16];
        }
        ASSERT_EQ(width[cSmall], 2);
        ASSERT_EQ(width[cLog], 1);
        // The descriptor of column k starts at 32 * (k + 1), after the 32-byte file header, and
        // its type letter is at byte 11; for LOG that is 32 * 9 + 11 = 299. The seek is also
        // required between reading and writing on the same stream.
        dat.seekp(32 * (cLog + 1) + 11);
        dat.put('L');
        for (int i = 0; i < kRecords; ++i) {
            // Runs from -15000 to 14869, so both signs occur. Unset records store 0, since the two
            // bytes have no value that means empty.
            const int16_t small = Unset(i) ? 0 : static_cast<int16_t>(i * 251 - 15000);
            // Low byte first: -15000 is 0xC568 and is stored as 68 C5.
            const char bytes[2] = {static_cast<char>(small & 0xFF), static_cast<char>((small >> 8) & 0xFF)};
            dat.seekp(headerLength + i * recordLength + offset[cSmall]);
            dat.write(bytes, 2);
            dat.seekp(headerLength + i * recordLength + offset[cLog]);
            dat.put(!Unset(i) && i % 3 == 0 ? 1 : 0);  // a native table's Logical is a byte 0 or 1
        }
        ASSERT_TRUE(dat.good());
    }

    // What GDAL reads, in the reader's value types: numbers as doubles (0
    // when unset), texts in UTF-8, dates and times as their parts (empty
    // when unset), Logical as true for "T".
    static std::vector<Want> ReadWithOgr(const std::string& path) {
        // This list is what the reader is measured against. If the table does not open it stays
        // empty, and the size check in the test then ends the run.
        std::vector<Want> out;
        GDALDatasetH ds = GDALOpenEx(path.c_str(), GDAL_OF_VECTOR | GDAL_OF_READONLY, nullptr, nullptr, nullptr);
        EXPECT_NE(ds, nullptr);
        if (!ds) return out;
        OGRLayerH lyr = GDALDatasetGetLayer(ds, 0);
        EXPECT_EQ(OGR_FD_GetFieldCount(OGR_L_GetLayerDefn(lyr)), kFields);
        while (OGRFeatureH f = OGR_L_GetNextFeature(lyr)) {
            Want w;
            w.Fid = OGR_F_GetFID(f);
            OGRGeometryH g = OGR_F_GetGeometryRef(f);
            // A region leaves Points empty, because the reader gives no points for it and reports
            // otNone.
            if (g && wkbFlatten(OGR_G_GetGeometryType(g)) != wkbPolygon)
                for (int i = 0; i < OGR_G_GetPointCount(g); ++i) w.Points.push_back({OGR_G_GetX(g, i), OGR_G_GetY(g, i)});
            for (int k = 0; k < kFields; ++k) {
                const bool set = OGR_F_IsFieldSetAndNotNull(f, k);
                int y = 0, mo = 0, d = 0, hh = 0, mi = 0, tz = 0;
                float s = 0;
                if (set && (k == cDate || k == cDateTime || k == cTime))
                    OGR_F_GetFieldAsDateTimeEx(f, k, &y, &mo, &d, &hh, &mi, &s, &tz);
                // Rounds the fraction instead of cutting it, so a float slightly below a whole
                // millisecond does not lose one.
                const int whole = static_cast<int>(s), ms = static_cast<int>(std::lround((s - whole) * 1000));
                switch (k) {
                    case cName: w.Values.emplace_back(std::string(set ? OGR_F_GetFieldAsString(f, k) : "")); break;
                    case cLog: w.Values.emplace_back(set && std::string(OGR_F_GetFieldAsString(f, k)) == "T"); break;
                    case cDate:
                        if (set) w.Values.emplace_back(TGISDate{y, mo, d});
                        else w.Values.emplace_back();
                        break;
                    case cDateTime:
                        if (set) w.Values.emplace_back(TGISDateTime{{y, mo, d}, {hh, mi, whole, ms}});
                        else w.Values.emplace_back();
                        break;
                    case cTime:
                        if (set) w.Values.emplace_back(TGISTime{hh, mi, whole, ms});
                        else w.Values.emplace_back();
                        break;
                    default: w.Values.emplace_back(set ? OGR_F_GetFieldAsDouble(f, k) : 0.0);
                }
            }
            out.push_back(std::move(w));
            OGR_F_Destroy(f);
        }
        GDALClose(ds);
        return out;
    }
};

TEST_P(TabColumns, EqualGdalsOwnReadingForEveryColumnType) {
    const Case& c = GetParam();
    const std::string path = Make(c);
    const std::vector<Want> want = ReadWithOgr(path);
    // The three records that Deleted names are missing; a wrong count here would shift the
    // comparisons by position below.
    ASSERT_EQ(want.size(), static_cast<size_t>(kRecords - 3));
    // The patched columns hold what was stored.
    EXPECT_EQ(want[0].Values[cLog], TFieldValue(true));
    // Record 0 is divisible by 3 and stores true, record 1 is not and stores false. Checking these
    // against fixed values keeps a failed patch from passing just because GDAL and the reader
    // agree on it.
    EXPECT_EQ(want[1].Values[cLog], TFieldValue(false));
    EXPECT_EQ(want[1].Values[cSmall], TFieldValue(251.0 - 15000));
    EXPECT_EQ(want[1].Values[cDate], TFieldValue(TGISDate{1991, 2, 2}));
    // Regions are expected as otNone, but their records are still visited and their values
    // compared.
    const TObjectTypes kind = c.Geometry == wkbPoint ? otPoint : c.Geometry == wkbLineString ? otPline : otNone;

    TGISReaderMITAB r(path);
    ASSERT_EQ(r.FieldCount(), kFields);
    const TGISField types[kFields] = {gfChar, gfInteger, gfSmallInt, gfFloat, gfDecimal,
                                      gfDate, gfDateTime, gfTime,    gfLogical};
    for (int k = 0; k < kFields; ++k) EXPECT_EQ(r.FieldInfo()[k].FieldType, types[k]) << k;
    // Counts deleted records too: 120 here, although reading in order gives 117.
    EXPECT_EQ(r.Count(), kRecords);

    const auto readInOrder = [&] {
        size_t i = 0;
        for (TObjectTypes k = r.first(); !r.Eof(); k = r.ReadNext(), ++i) {
            // Guards want[i] if the reader returns a deleted record too many. A failure leaves the
            // lambda, not the test.
            ASSERT_LT(i, want.size());
            const Want& w = want[i];
            SCOPED_TRACE(w.Fid);
            EXPECT_EQ(k, kind);
            if (kind == otPline) {
                EXPECT_EQ(r.L, w.Points);
            }
            if (kind == otPoint) {
                EXPECT_EQ(r.P, w.Points.at(0));
            }
            EXPECT_EQ(r.FieldValues(), w.Values);
        }
        EXPECT_EQ(i, want.size());
    };
    // In order, by record number, and in order again in the same reader.
    readInOrder();
    // FieldValues must belong to the record just read by number. Regions have no such call here,
    // so for them this pass checks the deletion mark alone.
    for (const Want& w : want) {
        SCOPED_TRACE(w.Fid);
        const int32_t id = static_cast<int32_t>(w.Fid);
        EXPECT_FALSE(r.IsDeleted(id));
        if (kind == otPline) {
            EXPECT_EQ(r.ReadPline(id), w.Points);
        }
        if (kind == otPoint) {
            EXPECT_EQ(r.ReadPoint(id), w.Points.at(0));
        }
        if (kind != otNone) {
            EXPECT_EQ(r.FieldValues(), w.Values);
        }
    }
    // Reading by number must not disturb a later pass: first() has to start again at the
    // beginning.
    readInOrder();
    for (int d = 0; d < kRecords; ++d)
        if (Deleted(d)) {
            EXPECT_TRUE(r.IsDeleted(d + 1)) << d + 1;
        }
}

// This shape is given as text, with the style string that decides what kind of object the driver
// stores.
struct Shape {
    const char* Wkt;
    const char* Style;  // "" for the driver's own
};

// A table of the shapes with one integer column N numbering them from 1.
void WriteShapes(const std::string& path, const std::vector<Shape>& shapes) {
    GDALDatasetH ds = GDALCreate(GDALGetDriverByName("MapInfo File"), path.c_str(), 0, 0, 0, GDT_Unknown, nullptr);
    ASSERT_NE(ds, nullptr);
    OGRSpatialReferenceH srs = OSRNewSpatialReference(nullptr);
    OSRImportFromEPSG(srs, 4326);
    // With no fixed geometry type the layer accepts points, lines and polygons side by side.
    OGRLayerH lyr = GDALDatasetCreateLayer(ds, "t", srs, wkbUnknown, nullptr);
    OSRDestroySpatialReference(srs);
    OGRFieldDefnH fd = OGR_Fld_Create("N", OFTInteger);
    OGR_L_CreateField(lyr, fd, 1);
    OGR_Fld_Destroy(fd);
    int n = 0;
    for (const Shape& s : shapes) {
        OGRFeatureH f = OGR_F_Create(OGR_L_GetLayerDefn(lyr));
        OGR_F_SetFieldInteger(f, 0, ++n);
        OGRGeometryH g = nullptr;
        // The parser moves this pointer past the text it has read, so it gets a variable of its
        // own.
        char* text = const_cast<char*>(s.Wkt);
        EXPECT_EQ(OGR_G_CreateFromWkt(&text, nullptr, &g), OGRERR_NONE);
        OGR_F_SetGeometryDirectly(f, g);
        if (*s.Style) OGR_F_SetStyleString(f, s.Style);
        EXPECT_EQ(OGR_L_CreateFeature(lyr, f), OGRERR_NONE);
        OGR_F_Destroy(f);
    }
    GDALClose(ds);
}

// A text object (a point with a label style) is no point; the points
// around it are.
TEST_F(TabDir, TextObjectsAreNotPoints) {
    const std::string path = Dir + "/t.tab";
    WriteShapes(path, {{"POINT (7.42 43.73)", ""},
                       {"POINT (7.421 43.73)", "LABEL(t:\"Monaco\",s:12pt)"},
                       {"POINT (7.422 43.73)", ""}});
    // The text object is not skipped: its record comes back as otNone with its value 2. Read by
    // number as a point it gives 0, 0 and sets the error code.
    TGISReaderMITAB r(path);
    std::vector<TObjectTypes> kinds;
    std::vector<double> values;
    for (TObjectTypes k = r.first(); !r.Eof(); k = r.ReadNext()) {
        kinds.push_back(k);
        values.push_back(std::get<double>(r.FieldValues()[0]));
    }
    EXPECT_EQ(kinds, (std::vector<TObjectTypes>{otPoint, otNone, otPoint}));
    EXPECT_EQ(values, (std::vector<double>{1, 2, 3}));
    EXPECT_EQ(r.ReadPoint(2), (TFloatPoint{0, 0}));
    EXPECT_EQ(r.ErrorCode(), greWrongType);
}

// The binding's call for all points of a part against its calls for one
// vertex, for a point, a line and the rings of a polygon.
TEST_F(TabDir, VerticesInOneCallEqualTheSingleVertexCalls) {
    const std::string path = Dir + "/t.tab";
    WriteShapes(path, {{"POINT (7.42 43.73)", ""},
                       {"LINESTRING (7.41 43.72,7.415 43.725,7.42 43.721)", ""},
                       {"POLYGON ((7.4 43.7,7.43 43.7,7.43 43.74,7.4 43.7),"
                        "(7.41 43.71,7.42 43.71,7.42 43.72,7.41 43.71))", ""}});
    const mitab_handle d = mitab_c_open(path);
    ASSERT_NE(d, 0);
    const std::vector<int32_t> partsWanted = {1, 1, 2};
    // Starts with a leftover point and is reused for each part, so a call that appends instead of
    // replacing shows up as a difference.
    std::vector<TFloatPoint> points{{1, 2}};
    size_t n = 0;
    // The id -1 both starts the walk and marks its end.
    for (int32_t id = mitab_c_next_feature_id(d, -1); id != -1; id = mitab_c_next_feature_id(d, id), ++n) {
        const mitab_handle f = mitab_c_read_feature(d, id);
        ASSERT_NE(f, 0);
        ASSERT_LT(n, partsWanted.size());
        ASSERT_EQ(mitab_c_get_parts(f), partsWanted[n]) << id;
        for (int32_t part = 0; part < mitab_c_get_parts(f); ++part) {
            std::vector<TFloatPoint> one;
            for (int32_t v = 0; v < mitab_c_get_vertex_count(f, part); ++v)
                one.push_back({mitab_c_get_vertex_x(f, part, v), mitab_c_get_vertex_y(f, part, v)});
            EXPECT_GE(one.size(), 1u);
            EXPECT_EQ(mitab_c_get_vertices(f, part, points), static_cast<int32_t>(one.size()));
            EXPECT_EQ(points, one) << id << " " << part;
        }
        // A part number one past the last must return 0 and also empty the list, not leave the
        // previous part in it.
        EXPECT_EQ(mitab_c_get_vertices(f, mitab_c_get_parts(f), points), 0);
        EXPECT_TRUE(points.empty());
        mitab_c_destroy_feature(f);
    }
    // Without this, a walk that ended early would pass.
    EXPECT_EQ(n, partsWanted.size());
    mitab_c_close(d);
}

// The label becomes part of the test's name, so it must be unique and made of letters, digits or
// underscores.
INSTANTIATE_TEST_SUITE_P(Tables, TabColumns,
                         ::testing::Values(Case{"Lines1252", wkbLineString, "CP1252", "Straße é"},
                                           Case{"Points1251", wkbPoint, "CP1251", "Улица ж"},
                                           Case{"Regions1250", wkbPolygon, "CP1250", "Náměstí ř"}),
                         [](const auto& info) { return std::string(info.param.Label); });

}  // namespace
}  // namespace tarnex
