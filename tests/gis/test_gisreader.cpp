// The GIS readers on fixtures that GDAL's ogr2ogr (GDALVectorTranslate)
// makes from one small CSV with WKT: the same layer as SHP, MIF/MID and TAB
// reads back equal through our readers. Plus the Shapefile checks against
// damaged files, the MITAB reader's refusals, the TAB header reader and
// the Monaco roads when KELVANE_TEST_DATA is set.
#include "gis/tarnex_gisreader.h"

#include <gdal_utils.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "support/gis_sample_layer.h"
#include "support/test_files.h"
#include "foundation/tarnex_codepage.h"
#include "foundation/tarnex_exceptions.h"
#include "gis/tarnex_init.h"

namespace tarnex {
namespace {

namespace fs = std::filesystem;

// The layer of every fixture: lines, one of two parts; names with umlauts.
const char* const LinesCsv =
    "ID,NAME,LEN,WKT\n"
    "1,Zürich,12.5,\"LINESTRING (7.41 43.73,7.42 43.735,7.43 43.74)\"\n"
    "2,Genève,0.125,\"LINESTRING (7.40 43.72,7.405 43.725)\"\n"
    "3,\"Main St, 5\",1234.5,\"MULTILINESTRING ((1 1,2 1.5),(5 5,6 6))\"\n"
    "4,,-3,\"LINESTRING (-1.5 -2.25,-1 -2,0 0,1 1)\"\n";

// One expected record of the sample layer, compared field by field in ExpectLineRows.
struct Row {
    int Id;
    std::string Name;
    double Len;
    std::vector<TFloatPoint> Line;  // empty for the two-part record
};

// These rows repeat LinesCsv in the same order, so a change to one needs the same change in the
// other. Record 3 has no points here because an empty Line tells ExpectLineRows to expect the
// multi-part error.
const std::vector<Row> LineRows = {
    {1, "Zürich", 12.5, {{7.41, 43.73}, {7.42, 43.735}, {7.43, 43.74}}},
    {2, "Genève", 0.125, {{7.40, 43.72}, {7.405, 43.725}}},
    {3, "Main St, 5", 1234.5, {}},
    {4, "", -3, {{-1.5, -2.25}, {-1, -2}, {0, 0}, {1, 1}}}};

class GISReaders : public ::testing::Test {
protected:
    // A fatal failure here keeps the test body from running, so no test goes on without the MITAB
    // library or a directory.
    void SetUp() override {
        Initialize();
        ASSERT_TRUE(MitabLoaded());
        Dir = gistest::MakeTempDir("tarnex_reader");
        ASSERT_FALSE(Dir.empty());
    }
    // The readers are locals of the test bodies, so they are already destroyed when their files
    // are removed.
    void TearDown() override { fs::remove_all(Dir); }

    // ogr2ogr -f Format Dir/Name.Ext csv [args...]
    std::string Translate(const std::string& csv, const std::string& format, const std::string& file,
                          std::vector<std::string> args) {
        // The source is named after the target with its extension, so lines.shp and lines.mif each
        // get their own CSV.
        const std::string src = Dir + "/" + file + "_src.csv";
        // The temporary stream closes at the end of the statement, so the text is on disk before
        // GDAL opens it.
        std::ofstream(src) << csv;
        // Without this companion file GDAL's CSV driver would take the columns for plain strings.
        // The 30 given here is the width that TabHeaderReader later expects of NAME.
        std::ofstream(Dir + "/" + file + "_src.csvt") << "Integer,String(30),Real,WKT";
        const std::string dst = Dir + "/" + file;
        args.insert(args.begin(), {"-f", format, "-a_srs", "EPSG:4326"});
        std::vector<char*> argv;
        // The pointers lead into the strings of args, so args must not change from here until the
        // options are built.
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        GDALVectorTranslateOptions* opts = GDALVectorTranslateOptionsNew(argv.data(), nullptr);
        // Drops the WKT column from the attributes once it has become the geometry, which leaves
        // the three fields ID, NAME and LEN.
        const char* const open[] = {"KEEP_GEOM_COLUMNS=NO", nullptr};
        GDALDatasetH in = GDALOpenEx(src.c_str(), GDAL_OF_VECTOR, nullptr, open, nullptr);
        // EXPECT and not ASSERT, because a fatal assertion can only be used in a function that
        // returns void.
        EXPECT_NE(in, nullptr);
        int usage = 0;
        GDALDatasetH out = GDALVectorTranslate(dst.c_str(), nullptr, 1, &in, opts, &usage);
        EXPECT_NE(out, nullptr) << CPLGetLastErrorMsg();
        // Closing the output writes it out in full. It has to happen before the path is returned,
        // since the callers open the file at once.
        GDALClose(out);
        GDALClose(in);
        GDALVectorTranslateOptionsFree(opts);
        return dst;
    }

    std::string Dir;
};

// Readers may deliver the same column as an integer or as a double, so both are accepted. For
// anything else the NaN also fails the caller's equality check, as it equals nothing.
double AsNumber(const TFieldValue& v) {
    if (auto i = std::get_if<int64_t>(&v)) return static_cast<double>(*i);
    if (auto d = std::get_if<double>(&v)) return *d;
    ADD_FAILURE() << "not a number";
    return NAN;
}

std::string AsText(const TFieldValue& v) {
    if (auto s = std::get_if<std::string>(&v)) {
        // Trailing blanks are dropped so that a text padded to its column width compares equal to
        // the unpadded one.
        std::string t = *s;
        while (!t.empty() && t.back() == ' ') t.pop_back();
        return t;
    }
    ADD_FAILURE() << "not a text";
    return "";
}

// A tolerance of 0 asks for identical coordinates. The size check comes first and leaves this
// helper on a mismatch, so the loop cannot index past the shorter list.
void ExpectLine(const TFloatPointArray& got, const std::vector<TFloatPoint>& want, double tol) {
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) {
        EXPECT_NEAR(got[i].x, want[i].x, tol) << i;
        EXPECT_NEAR(got[i].y, want[i].y, tol) << i;
    }
}

// Reads the whole layer forward and checks it against LineRows.
void ExpectLineRows(TGISReader& r, double tol) {
    ASSERT_EQ(r.FieldCount(), 3);
    EXPECT_EQ(r.FieldInfo()[0].Name, "ID");
    EXPECT_EQ(r.FieldInfo()[1].Name, "NAME");
    EXPECT_EQ(r.FieldInfo()[1].FieldType, gfChar);
    // A dBase N(10,0) column is a Decimal, MapInfo's an Integer.
    EXPECT_TRUE(r.FieldInfo()[0].FieldType == gfInteger || r.FieldInfo()[0].FieldType == gfDecimal);
    size_t i = 0;
    // The loop tests Eof after each read, so k always belongs to the current record. The counter
    // is in the loop header so that the multi-part record, which leaves by continue, is counted
    // too.
    for (TObjectTypes k = r.first(); !r.Eof(); k = r.ReadNext(), ++i) {
        // Stops a reader that delivers too many records before LineRows is indexed past its end.
        ASSERT_LT(i, LineRows.size());
        const Row& row = LineRows[i];
        EXPECT_EQ(k, otPline) << i;
        if (row.Line.empty()) {
            // A two-part line is still reported as a polyline, but with an error code and no
            // points. It does not end the pass: record 4 has to follow normally.
            EXPECT_EQ(r.ErrorCode(), greMultiPart);
            EXPECT_TRUE(r.L.empty());
            continue;  // values are not read for a multi-part record (SHP)
        }
        EXPECT_EQ(r.ErrorCode(), greOK);
        ExpectLine(r.L, row.Line, tol);
        EXPECT_EQ(AsNumber(r.FieldValues()[0]), row.Id);
        EXPECT_EQ(AsText(r.FieldValues()[1]), row.Name) << i;
        EXPECT_DOUBLE_EQ(AsNumber(r.FieldValues()[2]), row.Len);
    }
    // Catches a reader that ends too early, which the checks inside the loop cannot see.
    EXPECT_EQ(i, LineRows.size());
    // Reading on after the end is allowed and leaves the reader at the end.
    EXPECT_EQ(r.ReadNext(), otNone);
    EXPECT_TRUE(r.Eof());
}

TEST_F(GISReaders, SameLayerReadsEqualAsShpMifAndTab) {
    const std::string shp = Translate(LinesCsv, "ESRI Shapefile", "lines.shp", {"-nlt", "MULTILINESTRING"});
    const std::string mif = Translate(LinesCsv, "MapInfo File", "lines.mif", {"-lco", "ENCODING=CP1252"});
    const std::string tab = Translate(LinesCsv, "MapInfo File", "lines.tab", {"-lco", "ENCODING=CP1252"});

    TGISReaderSHP s(shp);
    EXPECT_EQ(s.ObjectType(), otPline);
    EXPECT_EQ(s.ShapeType(), 3);
    EXPECT_EQ(s.Count(), 4);
    EXPECT_TRUE(s.KnownCodePage());
    // Shapefiles store coordinates as doubles, so they must come back exactly. MIF holds them as
    // decimal text and TAB as scaled integers, hence the small tolerances for those two below.
    ExpectLineRows(s, 0);

    TGISReaderMIF m(mif);
    EXPECT_EQ(m.Coordsys(), "Coordsys Earth Projection 1, 104");
    EXPECT_EQ(m.Codepage(), 1252);
    ExpectLineRows(m, 1e-9);

    TGISReaderMITAB t(tab);
    EXPECT_EQ(t.Count(), 4);
    EXPECT_EQ(t.Codepage(), 1252);
    ExpectLineRows(t, 1e-3);

    // By index: the same records, and the bounds are checked.
    ExpectLine(s.ReadPline(4), LineRows[3].Line, 0);
    // Record numbers start at 1 while LineRows starts at 0, so record 2 is compared with
    // LineRows[1].
    ExpectLine(t.ReadPline(2), LineRows[1].Line, 1e-3);
    EXPECT_TRUE(t.ReadPline(3).empty());
    EXPECT_EQ(t.ErrorCode(), greMultiPart);
    // The numbers just outside the valid range of 1 to 4.
    for (int32_t bad : {0, 5}) {
        try {
            s.ReadPline(bad);
            FAIL() << bad;
        } catch (const EOutOfRange& e) {
            EXPECT_STREQ(e.what(), "Range check error");
        }
        EXPECT_THROW(t.ReadPoint(bad), EOutOfRange);
    }
    // A point asked of a line layer.
    EXPECT_EQ(s.ReadPoint(1), (TFloatPoint{0, 0}));
    // The returned point (0, 0) could also be a real one, so only the error code tells a wrong
    // type from a valid record.
    EXPECT_EQ(s.ErrorCode(), greWrongType);
    EXPECT_EQ(t.ReadPoint(1), (TFloatPoint{0, 0}));
    EXPECT_EQ(t.ErrorCode(), greWrongType);
    EXPECT_FALSE(t.IsDeleted(2));
}

// first() goes back to the first record whatever the driver underneath
// does: after a full pass, and in the middle of one.
TEST_F(GISReaders, EveryReaderRestartsOnFirst) {
    const std::string shp = Translate(LinesCsv, "ESRI Shapefile", "again.shp", {"-nlt", "MULTILINESTRING"});
    const std::string mif = Translate(LinesCsv, "MapInfo File", "again.mif", {"-lco", "ENCODING=CP1252"});
    const std::string tab = Translate(LinesCsv, "MapInfo File", "again.tab", {"-lco", "ENCODING=CP1252"});
    TGISReaderSHP s(shp);
    TGISReaderMIF m(mif);
    TGISReaderMITAB t(tab);
    // The readers are held by reference to the base class, so the same steps run against each of
    // them through the common interface.
    const struct {
        const char* name;
        TGISReader& reader;
        double tol;
    } cases[] = {{"SHP", s, 0}, {"MIF", m, 1e-9}, {"TAB", t, 1e-3}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The second pass starts with the reader at its end, so it only succeeds if first() also
        // clears the end state.
        ExpectLineRows(c.reader, c.tol);
        ExpectLineRows(c.reader, c.tol);
        // Leaves the reader on record 2, then goes back. The ID checked below shows that the field
        // values are those of record 1 again, and the full pass shows that reading continues
        // properly from there.
        c.reader.first();
        c.reader.ReadNext();
        ASSERT_EQ(c.reader.first(), otPline);
        EXPECT_EQ(AsNumber(c.reader.FieldValues()[0]), LineRows[0].Id);
        ExpectLineRows(c.reader, c.tol);
    }
}

TEST_F(GISReaders, PointLayers) {
    const std::string csv =
        "ID,NAME,LEN,WKT\n1,a,1.5,\"POINT (7.5 43.25)\"\n2,b,2.5,\"POINT (-1 -2)\"\n";
    const std::string shp = Translate(csv, "ESRI Shapefile", "pts.shp", {});
    const std::string tab = Translate(csv, "MapInfo File", "pts.tab", {});
    TGISReaderSHP s(shp);
    TGISReaderMITAB t(tab);
    // Both readers have to give the same results through the base class. The tolerance leaves room
    // for the rounding of TAB coordinates.
    for (TGISReader* r : {static_cast<TGISReader*>(&s), static_cast<TGISReader*>(&t)}) {
        EXPECT_EQ(r->first(), otPoint);
        EXPECT_NEAR(r->P.x, 7.5, 1e-6);
        EXPECT_NEAR(r->P.y, 43.25, 1e-6);
        EXPECT_EQ(AsText(r->FieldValues()[1]), "a");
        EXPECT_EQ(r->ReadNext(), otPoint);
        EXPECT_NEAR(r->P.x, -1, 1e-6);
        EXPECT_EQ(r->ReadNext(), otNone);
        EXPECT_TRUE(r->Eof());
    }
    EXPECT_NEAR(s.ReadPoint(2).y, -2, 0);
    // The reverse of the wrong-type case for lines: a line asked of a point layer comes back empty
    // with greWrongType.
    EXPECT_TRUE(s.ReadPline(1).empty());
    EXPECT_EQ(s.ErrorCode(), greWrongType);
    EXPECT_TRUE(t.ReadPline(1).empty());
    EXPECT_EQ(t.ErrorCode(), greWrongType);
}

// The table's charset decodes its texts, not the ANSI code page.
TEST_F(GISReaders, TabTextsAreDecodedWithTheTablesCharset) {
    const std::string csv = "ID,NAME,LEN,WKT\n1,Москва,1,\"POINT (37.6 55.75)\"\n2,Київ,2,\"POINT (30.5 50.45)\"\n";
    const std::string tab = Translate(csv, "MapInfo File", "cyr.tab", {"-lco", "ENCODING=CP1251"});
    // Makes the check meaningful: Cyrillic does not exist in 1252, so a reader that decoded with
    // the ANSI code page could not produce these names.
    ASSERT_EQ(AnsiCodePage(), 1252);
    TGISReaderMITAB t(tab);
    EXPECT_EQ(t.Codepage(), 1251);
    t.first();
    EXPECT_EQ(AsText(t.FieldValues()[1]), "Москва");
    t.ReadNext();
    EXPECT_EQ(AsText(t.FieldValues()[1]), "Київ");

    // Hebrew texts keep their last letter (GDAL's own decoding of CP1255
    // loses it).
    const std::string heb = "ID,NAME,LEN,WKT\n1,שלום,1,\"POINT (35.2 31.8)\"\n2,Tel אביב,2,\"POINT (34.8 32.1)\"\n";
    TGISReaderMITAB h(Translate(heb, "MapInfo File", "heb.tab", {"-lco", "ENCODING=CP1255"}));
    EXPECT_EQ(h.Codepage(), 1255);
    h.first();
    EXPECT_EQ(AsText(h.FieldValues()[1]), "שלום");
    h.ReadNext();
    EXPECT_EQ(AsText(h.FieldValues()[1]), "Tel אביב");
}

TEST_F(GISReaders, DeletedRecordsAreSkippedAndReported) {
    const std::string tab = Translate(LinesCsv, "MapInfo File", "del.tab", {});
    {
        // The dataset is opened for update and closed again within this block, so the deletions
        // are in the file before the reader opens it.
        GDALDatasetH ds = GDALOpenEx(tab.c_str(), GDAL_OF_VECTOR | GDAL_OF_UPDATE, nullptr, nullptr, nullptr);
        ASSERT_EQ(OGR_L_DeleteFeature(GDALDatasetGetLayer(ds, 0), 1), OGRERR_NONE);
        ASSERT_EQ(OGR_L_DeleteFeature(GDALDatasetGetLayer(ds, 0), 3), OGRERR_NONE);
        GDALClose(ds);
    }
    TGISReaderMITAB t(tab);
    EXPECT_TRUE(t.IsDeleted(1));
    EXPECT_FALSE(t.IsDeleted(2));
    EXPECT_TRUE(t.IsDeleted(3));
    std::vector<double> ids;
    // Record 1 is among the deleted ones, so first() itself has to skip ahead to record 2, and
    // ReadNext has to step over record 3.
    for (t.first(); !t.Eof(); t.ReadNext()) ids.push_back(AsNumber(t.FieldValues()[0]));
    EXPECT_EQ(ids, (std::vector<double>{2, 4}));
}

TEST_F(GISReaders, MitabReaderRefusals) {
    const std::string mif = Translate(LinesCsv, "MapInfo File", "r.mif", {});
    try {
        // The reader for TAB files is given a MIF, which the same library could otherwise read,
        // and has to refuse it.
        TGISReaderMITAB t(mif);
        FAIL();
    } catch (const Exception& e) {
        EXPECT_STREQ(e.what(), "Error Message");
    }
    const std::string tab = Translate(LinesCsv, "MapInfo File", "r.tab", {});
    // Overwrites two bytes of the .map file in place. Opening for both input and output keeps the
    // rest of the file, and the stream is closed on return, before a reader opens the table.
    auto patch = [&](int64_t pos, uint16_t v) {
        std::fstream f(Dir + "/r.map", std::ios::in | std::ios::out | std::ios::binary);
        f.seekp(pos);
        f.write(reinterpret_cast<const char*>(&v), 2);
    };
    // The reader takes the block size from this position, so 1024 brings the refusal that names
    // 512.
    patch(262, 1024);
    try {
        TGISReaderMITAB t(tab);
        FAIL();
    } catch (const Exception& e) {
        EXPECT_STREQ(e.what(), "Only TAB files with blocksize 512 are supported");
    }
    // The header reader still opens such a table and reports the problem as a plain answer instead
    // of raising.
    EXPECT_FALSE(TGISReaderTAB(tab).CompatibleWithMITAB());
    // The block size patched above is still 1024, yet the message is now a different one: the
    // check for classic files comes before the one for the block size.
    patch(260, 300);
    try {
        TGISReaderMITAB t(tab);
        FAIL();
    } catch (const Exception& e) {
        EXPECT_STREQ(e.what(), "Only classic TAB files are supported");
    }
    // A file the library cannot open is reported, never read.
    EXPECT_THROW(TGISReaderMIF(Dir + "/nothing.mif"), EFOpenError);
}

TEST_F(GISReaders, MifByteOrderMarks) {
    // Writes a minimal MIF with one column and no objects. Only the bytes put in front differ
    // between the cases, so a refusal can only come from them.
    const auto write = [&](const std::string& name, const std::string& head) {
        std::ofstream(Dir + "/" + name, std::ios::binary) << head << "Version 300\nColumns 1\n  A Integer\nData\n";
        return Dir + "/" + name;
    };
    try {
        TGISReaderMIF r(write("u8.mif", "\xEF\xBB\xBF"));
        FAIL();
    } catch (const Exception& e) {
        EXPECT_STREQ(e.what(), "UTF-8 encoded MIF files are not supported");
    }
    try {
        TGISReaderMIF r(write("u16.MIF", "\xFF\xFE"));
        FAIL();
    } catch (const Exception& e) {
        EXPECT_STREQ(e.what(), "UTF-16 encoded MIF files are not supported");
    }
    // FE FF passes the test; what follows is the library's to judge.
    try {
        TGISReaderMIF r(write("be.mif", "\xFE\xFF"));
    } catch (const Exception& e) {
        // "encoded MIF" is common to both refusals above, so neither may appear. Opening without
        // an exception is accepted as well.
        EXPECT_EQ(std::string(e.what()).find("encoded MIF"), std::string::npos);
    }
    // Without a mark the same text opens. A layer with no objects gives otNone and Eof straight
    // from first().
    TGISReaderMIF plain(write("plain.mif", ""));
    EXPECT_EQ(plain.FieldCount(), 1);
    EXPECT_EQ(plain.first(), otNone);
    EXPECT_TRUE(plain.Eof());
}

TEST_F(GISReaders, TabHeaderReader) {
    const std::string lines = Translate(LinesCsv, "MapInfo File", "h.tab", {});
    TGISReaderTAB h(lines);
    EXPECT_TRUE(h.CompatibleWithMITAB());
    EXPECT_EQ(h.TABObjectType(), toLines);
    // Only the start is compared, so the clause may go on after the datum.
    EXPECT_EQ(h.CoordSys().rfind("CoordSys Earth Projection 1, 104", 0), 0u) << h.CoordSys();
    EXPECT_EQ(h.Count(), 4);
    ASSERT_EQ(h.FieldCount(), 3);
    EXPECT_EQ(h.FieldInfo()[1].Name, "NAME");
    EXPECT_EQ(h.FieldInfo()[1].Width, 30);
    try {
        // This reader knows the header only; asking it for a record raises instead of returning
        // otNone.
        h.ReadNext();
        FAIL();
    } catch (const Exception& e) {
        EXPECT_STREQ(e.what(), "Abstract Error");
    }
    const std::string csv = "ID,NAME,LEN,WKT\n1,a,1,\"POINT (1 2)\"\n2,b,2,\"LINESTRING (0 0,1 1)\"\n";
    // One point and one line in the same table are enough to make its type mixed.
    EXPECT_EQ(TGISReaderTAB(Translate(csv, "MapInfo File", "mixed.tab", {})).TABObjectType(), toMixedTypes);
    const std::string pts = "ID,NAME,LEN,WKT\n1,a,1,\"POINT (1 2)\"\n";
    EXPECT_EQ(TGISReaderTAB(Translate(pts, "MapInfo File", "p.tab", {})).TABObjectType(), toPoints);
    EXPECT_THROW(TGISReaderTAB(Dir + "/none.tab"), EFOpenError);
}

// --- Shapefiles with damage -------------------------------------------------------

class ShpDamage : public GISReaders {
protected:
    std::string Shp;
    void SetUp() override {
        // The base has to come first: it initializes the library and creates Dir, which Translate
        // needs. Every test thus damages a fresh copy of its own.
        GISReaders::SetUp();
        Shp = Translate(LinesCsv, "ESRI Shapefile", "d.shp", {"-nlt", "MULTILINESTRING"});
    }
    // Overwrites bytes of d.shp, d.shx or d.dbf in place. As long as pos and bytes stay within the
    // file its size does not change, which matters because the record count comes from the size of
    // the .shx.
    void Patch(const std::string& ext, int64_t pos, const std::string& bytes) {
        std::fstream f(Dir + "/d" + ext, std::ios::in | std::ios::out | std::ios::binary);
        f.seekp(pos);
        f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
    static std::string BigEndian(int32_t v) { return testfiles::BigEndian(v); }
    static std::string Little(int32_t v) { return testfiles::Little(v); }
    // Offset of record n in the .shp, from the .shx.
    int64_t Offset(int n) {
        std::ifstream f(Dir + "/d.shx", std::ios::binary);
        // The index has a header of 100 bytes and then 8 bytes per record, with n counted from 1:
        // the entry of record 4 starts at byte 124.
        f.seekg(100 + 8 * (n - 1));
        unsigned char b[4];
        f.read(reinterpret_cast<char*>(b), 4);
        // The offset is stored big-endian in 16-bit words, hence the factor 2: a stored 50 means
        // byte 100, right after the main header.
        return 2 * ((int64_t{b[0]} << 24) | (b[1] << 16) | (b[2] << 8) | b[3]);
    }
};

TEST_F(ShpDamage, CountComesFromTheShxSize) {
    // Four entries of 8 bytes after the header of 100 make 132 bytes, from which the reader has to
    // work out its count of 4.
    EXPECT_EQ(fs::file_size(Dir + "/d.shx"), 100u + 8 * 4);
    TGISReaderSHP s(Shp);
    EXPECT_EQ(s.Count(), 4);
}

TEST_F(ShpDamage, OffsetOutsideTheFileRaises) {
    // Byte 108 is the entry of record 2. The value is in words, so it points to byte 536870912,
    // far behind the end of the file.
    Patch(".shx", 100 + 8, BigEndian(1 << 28));
    TGISReaderSHP s(Shp);
    // The damage is found when record 2 is read, not on opening, so record 1 stays readable.
    EXPECT_NO_THROW(s.ReadPline(1));
    EXPECT_THROW(s.ReadPline(2), EReadError);
    Patch(".shx", 100 + 8, BigEndian(-5));
    // A new reader is opened after each patch, so the result does not depend on what the first one
    // has already loaded.
    TGISReaderSHP s2(Shp);
    EXPECT_THROW(s2.ReadPline(2), EReadError);
}

TEST_F(ShpDamage, PointCountBeyondTheRecordRaises) {
    const int64_t b = Offset(4);
    // The point count lies 48 bytes into the record, after the record header (8), shape type (4),
    // bounding box (32) and part count (4). Record 4 really holds 4 points.
    Patch(".shp", b + 48, Little(1000000));
    TGISReaderSHP s(Shp);
    try {
        s.ReadPline(4);
        FAIL();
    } catch (const EReadError& e) {
        EXPECT_STREQ(e.what(), "Shapefile record 4 is damaged: more points than the record holds");
    }
    // A negative count must be refused too and not pass as smaller than the limit.
    Patch(".shp", b + 48, Little(-1));
    TGISReaderSHP s2(Shp);
    EXPECT_THROW(s2.ReadPline(4), EReadError);
}

TEST_F(ShpDamage, RecordLengthBeyondTheFileRaises) {
    // Byte 4 of the record header is the content length in big-endian words, so this claims
    // 2097152 bytes.
    Patch(".shp", Offset(4) + 4, BigEndian(1 << 20));
    TGISReaderSHP s(Shp);
    EXPECT_THROW(s.ReadPline(4), EReadError);
    EXPECT_NO_THROW(s.ReadPline(1));
}

// Nothing of a file is read before its main header (and its index's) is a
// shapefile's.
TEST_F(ShpDamage, AHeaderThatIsNoShapefilesRaisesBeforeAnythingIsRead) {
    // Each case damages one header field. The second writes the right file code in the wrong byte
    // order: 9994 is 0x270A, and its little-endian bytes 0A 27 00 00 read as big-endian give
    // 170328064. The last gives a length in words, so 1048576 becomes the 2097152 bytes of the
    // message.
    const struct {
        const char* Ext;
        int64_t Pos;
        std::string Bytes;
        const char* Why;
    } cases[] = {
        {".shp", 0, BigEndian(9995), "its file code is 9995, not 9994"},
        {".shx", 0, Little(9994), "its file code is 170328064, not 9994"},
        {".shp", 32, Little(4), "its shape type 4 is unknown"},
        {".shx", 24, BigEndian(1 << 20), "its header gives a length of 2097152 bytes, the file holds 132"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Why);
        const std::string file = Dir + "/d" + c.Ext;
        const std::string kept = testfiles::ReadFileText(file);
        Patch(c.Ext, c.Pos, c.Bytes);
        try {
            TGISReaderSHP s(Shp);
            // Does not leave the test, so the file is still restored below for the next case.
            ADD_FAILURE() << "opened";
        } catch (const EReadError& e) {
            // The message has to name the damaged file itself, which is the .shx in two of the
            // cases, although the reader was given the .shp.
            EXPECT_EQ(std::string(e.what()), "\"" + file + "\" is not a shapefile: " + c.Why);
        }
        testfiles::WriteFileText(file, kept);
        // Opening the restored file shows that the patch alone caused the refusal and that the
        // next case starts from a good file.
        EXPECT_EQ(TGISReaderSHP(Shp).Count(), 4);
    }
}

TEST_F(ShpDamage, KnownCodePageNeedsCpgOrLanguageDriver) {
    // With the .cpg gone and the language driver byte at offset 29 of the .dbf set to zero,
    // nothing tells the code page any more. Each source is then put back alone.
    fs::remove(Dir + "/d.cpg");
    Patch(".dbf", 29, std::string(1, '\0'));
    EXPECT_FALSE(TGISReaderSHP(Shp).KnownCodePage());
    Patch(".dbf", 29, std::string(1, '\x57'));
    EXPECT_TRUE(TGISReaderSHP(Shp).KnownCodePage());
    Patch(".dbf", 29, std::string(1, '\0'));
    // The driver byte is zero again, so only this file can give the answer. Its name is in
    // capitals, unlike d.shp, so the lookup has to ignore case.
    std::ofstream(Dir + "/D.CPG") << "UTF-8";
    EXPECT_TRUE(TGISReaderSHP(Shp).KnownCodePage());
}

// --- Monaco roads -----------------------------------------------------------------

TEST(GISReadersMonaco, RoadsAgreeAcrossFormats) {
    const char* data = std::getenv("KELVANE_TEST_DATA");
    // Only the .shp is looked for; the .tab and .mif are expected beside it, and the test fails
    // rather than skips without them.
    if (!data || !*data || !fs::exists(std::string(data) + "/monaco/roads.shp"))
        GTEST_SKIP() << "KELVANE_TEST_DATA with monaco/roads.* is not available";
    // This test does not use the GISReaders fixture, so it has to initialize the library itself.
    Initialize();
    const std::string base = std::string(data) + "/monaco/roads";
    TGISReaderSHP s(base + ".shp");
    TGISReaderMITAB t(base + ".tab");
    TGISReaderMIF m(base + ".mif");
    EXPECT_EQ(s.Count(), 5344);
    EXPECT_EQ(t.Count(), 5344);
    // Finds the name column whatever the case of its title, as the formats need not agree on it.
    // The result is -1 when there is none, which the assertions below catch before it is used as
    // an index.
    const auto nameIndex = [](const TGISReader& r) {
        for (int32_t k = 0; k < r.FieldCount(); ++k) {
            std::string n = r.FieldInfo()[k].Name;
            for (char& c : n) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            if (n == "NAME") return k;
        }
        return -1;
    };
    const int32_t ns = nameIndex(s), nt = nameIndex(t), nm = nameIndex(m);
    ASSERT_GE(ns, 0);
    ASSERT_GE(nt, 0);
    ASSERT_GE(nm, 0);
    int32_t records = 0, nonAscii = 0;
    TObjectTypes ks = s.first(), kt = t.first(), km = m.first();
    // The three readers advance in step, led by the shapefile. Fatal assertions stop at the first
    // difference, because after a slip every later record would differ too.
    for (; !s.Eof(); ks = s.ReadNext(), kt = t.ReadNext(), km = m.ReadNext(), ++records) {
        ASSERT_FALSE(t.Eof());
        ASSERT_FALSE(m.Eof());
        ASSERT_EQ(ks, otPline);
        ASSERT_EQ(kt, otPline);
        ASSERT_EQ(km, otPline);
        ASSERT_EQ(s.L.size(), t.L.size()) << records;
        ASSERT_EQ(s.L.size(), m.L.size()) << records;
        for (size_t i = 0; i < s.L.size(); ++i) {
            ASSERT_NEAR(s.L[i].x, t.L[i].x, 1e-6);
            ASSERT_NEAR(s.L[i].y, t.L[i].y, 1e-6);
            ASSERT_NEAR(s.L[i].x, m.L[i].x, 1e-6);
        }
        const std::string name = AsText(s.FieldValues()[ns]);
        ASSERT_EQ(AsText(t.FieldValues()[nt]), name) << records;
        ASSERT_EQ(AsText(m.FieldValues()[nm]), name) << records;
        // Counts bytes from 0x80 up, so an accented letter in UTF-8 adds more than one. The loop
        // variable is unsigned because a signed char would never reach 0x80.
        for (unsigned char c : name) nonAscii += c >= 0x80;
    }
    EXPECT_EQ(records, 5344);
    // The loop ends with the shapefile, so this checks that the TAB has no further records.
    EXPECT_TRUE(t.Eof() || t.ReadNext() == otNone);
    // With plain ASCII names the comparison across formats would say nothing about decoding.
    EXPECT_GT(nonAscii, 0) << "the names hold accented letters";
}

}  // namespace
}  // namespace tarnex
