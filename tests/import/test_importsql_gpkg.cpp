// The GeoPackage import: small GeoPackage files written in the test with
// sqlite3 (the three gpkg_ tables and a line table whose blobs are built
// byte by byte), then the Monaco roads, which must give the same network and
// side files as the SHP import of the same roads.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>

#include "import/import_test_util.h"
#include "import/importsql_test_util.h"
#include "import/tarnex_importattributes.h"
#include "import/tarnex_importsql.h"
#include "support/expect_throw.h"

namespace tarnex::importtest {
namespace {

// The definition stored with srs 4326. It contains double quotes but no single quote, so the
// constructor can paste it into an SQL literal as it stands.
const char* const Wgs84 =
    "GEOGCS[\"WGS 84\",DATUM[\"WGS_1984\",SPHEROID[\"WGS 84\",6378137,298.257223563]],PRIMEM[\"Greenwich\",0],"
    "UNIT[\"degree\",0.0174532925199433]]";

// A GeoPackage with one line table "roads" (geometry column geom, srs 4326)
// and the columns speed, name, ext and zf; rows added with bound values.
class TGpkg {
public:
    // Creates the file and its three gpkg_ tables, so the path must not hold a GeoPackage yet: a
    // second "create table" would fail. The checks are EXPECT because ASSERT returns from the
    // function, which a constructor does not allow.
    explicit TGpkg(const std::string& File) {
        EXPECT_EQ(sqlite3_open(File.c_str(), &fDb), SQLITE_OK);
        Exec("create table gpkg_spatial_ref_sys (srs_name text, srs_id integer primary key, organization text, "
             "organization_coordsys_id integer, definition text, description text)");
        Exec("create table gpkg_contents (table_name text primary key, data_type text, identifier text, "
             "description text, last_change datetime, min_x double, min_y double, max_x double, max_y double, "
             "srs_id integer)");
        Exec("create table gpkg_geometry_columns (table_name text, column_name text, geometry_type_name text, "
             "srs_id integer, z tinyint, m tinyint)");
        // The row for srs 0 exists but defines no usable system, so a table with that id gets past
        // the lookup and fails on its coordinates.
        Exec("insert into gpkg_spatial_ref_sys values ('undefined', 0, 'NONE', 0, 'undefined', '')");
        Exec(std::string("insert into gpkg_spatial_ref_sys values ('WGS 84', 4326, 'EPSG', 4326, '") + Wgs84 +
             "', '')");
    }
    // The connection stays open while the tests import from the same file. That works because each
    // statement commits by itself, and the close succeeds because Row finalizes its statement.
    ~TGpkg() { sqlite3_close(fDb); }
    // SQLite allocates the error text, so it must be given back with sqlite3_free, which accepts
    // the null left by a successful call.
    void Exec(const std::string& Sql) {
        char* err = nullptr;
        EXPECT_EQ(sqlite3_exec(fDb, Sql.c_str(), nullptr, nullptr, &err), SQLITE_OK) << (err ? err : "") << Sql;
        sqlite3_free(err);
    }
    // A feature table registered in gpkg_contents and gpkg_geometry_columns.
    void Table(const std::string& Name, int Srs = 4326, bool Registered = true) {
        // The fid counts up from 1 in the order of the Row calls. The import reads by that key, so
        // the nth row added becomes link n, which the tests rely on when they name links.
        Exec("create table \"" + Name +
             "\" (fid integer primary key autoincrement, geom blob, speed mediumint, name text(20), ext text, "
             "zf integer, big integer)");
        Exec("insert into gpkg_contents (table_name, data_type, srs_id) values ('" + Name + "', 'features', " +
             std::to_string(Srs) + ")");
        // Without this entry the table is listed in gpkg_contents but has no known geometry
        // column.
        if (Registered)
            Exec("insert into gpkg_geometry_columns values ('" + Name + "', 'geom', 'LINESTRING', " +
                 std::to_string(Srs) + ", 0, 0)");
    }
    // One row; a null Blob is NULL geometry.
    void Row(const std::string& Table, const std::vector<uint8_t>* Blob, int Speed = 1, const char* Name = "a",
             const char* Ext = "x", int Zf = 0, int64_t Big = 1) {
        sqlite3_stmt* st = nullptr;
        // A table name cannot be bound as a parameter, so it is quoted into the text; the six
        // values are bound. A failing ASSERT leaves only Row, not the test that called it.
        ASSERT_EQ(sqlite3_prepare_v2(fDb,
                                     ("insert into \"" + Table +
                                      "\" (geom, speed, name, ext, zf, big) values (?, ?, ?, ?, ?, ?)")
                                         .c_str(),
                                     -1, &st, nullptr),
                  SQLITE_OK);
        // SQLITE_TRANSIENT makes SQLite copy the bytes, so the caller's vector need not outlive
        // the call.
        if (Blob)
            sqlite3_bind_blob(st, 1, Blob->data(), static_cast<int>(Blob->size()), SQLITE_TRANSIENT);
        else
            sqlite3_bind_null(st, 1);
        sqlite3_bind_int(st, 2, Speed);
        sqlite3_bind_text(st, 3, Name, -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(st, 4, Ext, -1, SQLITE_TRANSIENT);
        sqlite3_bind_int(st, 5, Zf);
        // Bound as 64 bits, so that ids above the 32-bit range reach the table unchanged.
        sqlite3_bind_int64(st, 6, Big);
        EXPECT_EQ(sqlite3_step(st), SQLITE_DONE);
        sqlite3_finalize(st);
    }

private:
    sqlite3* fDb = nullptr;
};

// A GeoPackage blob of one line; the default flags mean a little-endian header without an
// envelope.
std::vector<uint8_t> Line(std::vector<TFloatPoint> P, uint8_t Flags = 0x01) { return GpkgBlob(WkbLine(P), Flags); }

// Only sets the path of the test file. Each test creates the file itself through a TGpkg on file_
// before it imports.
class GeoPackageImport : public ImportTest {
protected:
    void SetUp() override {
        ImportTest::SetUp();
        file_ = Path("t.gpkg");
    }
    // Runs one import with a new importer and returns the text of its exception, so no setting
    // carries over from an earlier failure. It catches by std::exception, so only the message is
    // compared, not the type. The road name and the last Z field are always left empty.
    std::string Fails(const std::string& Table, bool geography = true, const std::string& attribute = "",
                      const std::string& externalid = "", const std::string& limit = "",
                      const std::string& ZFrom = "") {
        TImportSQL imp;
        imp.SetDirectory(out_);
        return MessageOf<std::exception>(
            [&] { imp.ExecuteGeoPackage(file_, Table, geography, attribute, "", externalid, limit, ZFrom, ""); });
    }
    std::string file_;
};

TEST_F(GeoPackageImport, OddBlobsKeepTheirLinkNumbers) {
    TGpkg g(file_);
    g.Table("roads");
    TWkb multi1, multi2, z;
    multi1.Header(5);
    multi1.U32(1);
    multi1.Line(2, {{7.44, 43.70}, {7.45, 43.71}});
    multi2.Header(5);
    multi2.U32(2);
    multi2.Line(2, {{7.40, 43.70}, {7.41, 43.71}});
    multi2.Line(2, {{7.42, 43.70}, {7.43, 43.71}});
    z.Line(1002, {{7.45, 43.71}, {7.46, 43.72}}, 1);
    TWkb bigEndian;
    bigEndian.big = true;
    bigEndian.Line(2, {{7.46, 43.72}, {7.47, 43.73}});
    // A good line of two points has 8 + 9 + 2 * 16 = 49 bytes. Row 14 drops the last 9, and its
    // error must report the 40 that remain.
    const std::vector<uint8_t> good = Line({{7.47, 43.73}, {7.48, 43.74}});
    const std::vector<uint8_t> blobs[] = {
        Line({{7.40, 43.70}, {7.41, 43.71}}, 0x01),            // 1 no envelope
        Line({{7.41, 43.71}, {7.42, 43.72}}, 0x03),            // 2 envelope kind 1
        Line({{7.42, 43.72}, {7.43, 43.73}}, 0x05),            // 3 kind 2
        Line({{7.43, 43.73}, {7.44, 43.74}}, 0x07),            // 4 kind 3
        Line({{7.44, 43.74}, {7.44, 43.70}}, 0x09),            // 5 kind 4
        GpkgBlob(multi1.b, 0x01),                              // 6 multi line of one line
        GpkgBlob(z.b, 0x01),                                   // 7 line Z
        GpkgBlob(bigEndian.b, 0x00),                           // 8 big-endian header and WKB
        Line({{7.40, 43.70}, {7.41, 43.71}}, 0x0B),            // 9 envelope kind 5
        Line({{7.40, 43.70}, {7.41, 43.71}}, 0x11),            // 10 empty geometry flag
        GpkgBlob(multi2.b, 0x01),                              // 11 two lines
        Line({}),                                              // 12 no points
        Line({{7.40, 43.70}}),                                 // 13 one point
        std::vector<uint8_t>(good.begin(), good.end() - 9),   // 14 truncated
    };
    // The rows go in by array order, so the numbers noted beside the blobs are the link numbers
    // expected below.
    for (const auto& b : blobs) g.Row("roads", &b);
    g.Row("roads", nullptr);  // 15 NULL
    TImportSQL imp;
    imp.SetDirectory(out_);
    imp.SetCoordSys("CoordSys Earth Projection 8, 104, \"m\", 9, 0");  // replaced by the table's own
    imp.ExecuteGeoPackage(file_, "roads", true, "", "", "", "", "", "");
    EXPECT_EQ(imp.LinkCount(), 15);
    EXPECT_EQ(imp.EPSG(), 4326);
    EXPECT_EQ(imp.CoordinateUnit(), cuDeg);
    // The unit "m" occurs only in the system set by hand, so its absence shows that none of that
    // system is left.
    EXPECT_EQ(imp.CoordSys().find("\"m\""), std::string::npos) << imp.CoordSys();
    EXPECT_EQ(imp.ImportSource(), isGeoPackage);
    const std::vector<std::tuple<int32_t, TErrorCode, int32_t>> want = {
        {9, ecInvalidGeography, 0}, {10, ecInvalidGeography, 0}, {11, ecMultiSection, 2},
        {12, ecZeroOrOneVertices, 0}, {13, ecLoopLink, 0}, {14, ecInvalidGeography, static_cast<int32_t>(good.size() - 9)},
        {15, ecNotGeoCoded, 0}};
    const TImportErrorList& e = imp.ImportErrorList();
    // Asserted, because the loop below indexes want by the position in the error list.
    ASSERT_EQ(e.Count(), static_cast<int32_t>(want.size()));
    for (int32_t i = 0; i < e.Count(); ++i) {
        EXPECT_EQ(e[i].link, std::get<0>(want[static_cast<size_t>(i)])) << i;
        EXPECT_EQ(e[i].errorcode, std::get<1>(want[static_cast<size_t>(i)])) << i;
        EXPECT_EQ(e[i].value, std::get<2>(want[static_cast<size_t>(i)])) << i;
    }
    TNetwork nw;
    OpenNetwork(nw, out_);
    ASSERT_EQ(nw.LinkCount(), 15);
    // Each envelope skipped by its size; Z dropped; the big-endian line read as such.
    const double first[] = {7.40, 7.41, 7.42, 7.43, 7.44, 7.44, 7.45, 7.46};
    for (int32_t L = 1; L <= 8; ++L) {
        const TFloatPointArrayEx s = nw.GetGISSection(L);
        ASSERT_EQ(s.Count, 2) << L;
        EXPECT_EQ(s.Pnt[0].x, first[L - 1]) << L;
    }
    EXPECT_EQ(nw.GetGISSection(8).Pnt[1].y, 43.73);
    // A refused row still takes its link number and stays in the network with length 0; otherwise
    // the links after it would no longer match their rows.
    for (int32_t L = 9; L <= 15; ++L) EXPECT_EQ(nw.LinkLength(L), 0.0f) << L;

    // With loops allowed the one-point line is too short instead.
    TImportSQL loops;
    loops.SetDirectory(out_);
    loops.SetAllowLoops(true);
    loops.ExecuteGeoPackage(file_, "roads", true, "", "", "", "", "", "");
    // Without this flag the loop would pass silently if link 13 had no error at all.
    bool found = false;
    for (int32_t i = 0; i < loops.ImportErrorList().Count(); ++i)
        if (loops.ImportErrorList()[i].link == 13) {
            found = true;
            EXPECT_EQ(loops.ImportErrorList()[i].errorcode, ecZeroOrOneVertices);
            EXPECT_EQ(loops.ImportErrorList()[i].value, 1);
        }
    EXPECT_TRUE(found);
}

TEST_F(GeoPackageImport, LinesOverTheVertexLimitAreRejected) {
    TGpkg g(file_);
    g.Table("roads");
    // Steps of 1e-6 keep the x values apart, from 7.0 up to 7.065535. The blob with 65536 points
    // is built before pop_back brings the line down to the 65535 that are allowed.
    std::vector<TFloatPoint> p(65536);
    for (size_t i = 0; i < p.size(); ++i) p[i] = {7.0 + 1e-6 * static_cast<double>(i), 43.7};
    const std::vector<uint8_t> big = Line(p);
    p.pop_back();
    const std::vector<uint8_t> most = Line(p);
    // The refused line goes in first, so link 2 also shows that the import carries on after a line
    // that is too long.
    g.Row("roads", &big);
    g.Row("roads", &most);
    TImportSQL imp;
    imp.SetDirectory(out_);
    imp.ExecuteGeoPackage(file_, "roads", true, "", "", "", "", "", "");
    ASSERT_EQ(imp.ImportErrorList().Count(), 1);
    EXPECT_EQ(imp.ImportErrorList()[0].link, 1);
    EXPECT_EQ(imp.ImportErrorList()[0].errorcode, ecTooManyVertices);
    EXPECT_EQ(imp.ImportErrorList()[0].value, 65536);
    TNetwork nw;
    OpenNetwork(nw, out_);
    EXPECT_EQ(nw.GetGISSection(2).Count, 65535);
}

TEST_F(GeoPackageImport, TableLookupsBindTheName) {
    TGpkg g(file_);
    g.Table("roads");
    g.Table("nogeom", 4326, false);
    g.Table("local", 0);
    const std::vector<uint8_t> b = Line({{7.40, 43.70}, {7.41, 43.71}});
    // Each table gets one good row, so the failures below come from the lookups and not from an
    // empty table.
    for (const char* t : {"roads", "nogeom", "local"}) g.Row(t, &b);
    // Made by hand, without rows and without an entry in gpkg_geometry_columns. The expected
    // message is the one about records, so the rows are counted before the geometry column is
    // looked up.
    g.Exec("create table empty (fid integer primary key, geom blob)");
    g.Exec("insert into gpkg_contents (table_name, data_type, srs_id) values ('empty', 'features', 4326)");
    // Names of gpkg_contents' own columns: a double-quoted word would be read
    // as that column and match every row.
    for (const std::string t : {"table_name", "data_type", "identifier", "srs_id", "roads\" or \"1\"=\"1"})
        EXPECT_EQ(Fails(t), "Table " + t + " not found in database");
    EXPECT_EQ(Fails("nogeom"), "No geometry field found");
    EXPECT_EQ(Fails("local"), "Undefined coordinate in DistFactor");
    EXPECT_EQ(Fails("empty"), "Table empty has no records");
    EXPECT_EQ(Fails("roads", true, "", "", "", "nothing"), "Field nothing not found in table");
    EXPECT_EQ(Fails("roads", false, "nothing"), "Field nothing is missing from table");
    // Geometry is off and no column is named, which leaves the import nothing to write.
    EXPECT_EQ(Fails("roads", false, "", "", ""), "Nothing to process if all parameters are empty");
    // A missing file is an error and stays missing (read-only, never created).
    TImportSQL imp;
    imp.SetDirectory(out_);
    const std::string missing = Path("missing.gpkg");
    const std::string m = MessageOf<EDatabaseError>(
        [&] { imp.ExecuteGeoPackage(missing, "roads", true, "", "", "", "", "", ""); });
    EXPECT_NE(m.find("cannot open"), std::string::npos) << m;
    EXPECT_FALSE(std::filesystem::exists(missing));
    // The where clause selects rows but cannot chain a second statement.
    imp.SetWhereClause("speed > 5");
    EXPECT_EQ(MessageOf<Exception>([&] { imp.ExecuteGeoPackage(file_, "roads", true, "", "", "", "", "", ""); }),
              "Table roads has no records, due to where-clause");
    imp.SetWhereClause("1 = 1; delete from roads");
    EXPECT_EQ(MessageOf<Exception>([&] { imp.ExecuteGeoPackage(file_, "roads", true, "", "", "", "", "", ""); }),
              "Where clause may not contain ';'");
}

TEST_F(GeoPackageImport, SideColumnsAndChecks) {
    TGpkg g(file_);
    g.Table("roads");
    const std::vector<uint8_t> b1 = Line({{7.40, 43.70}, {7.41, 43.71}}), b2 = Line({{7.41, 43.71}, {7.42, 43.70}});
    // Text ids A1 and a1 differ: SQLite compares text case-sensitively.
    g.Row("roads", &b1, 30, "  Main ", "A1", -9, 2147483648LL);
    g.Row("roads", &b2, 255, "Main", "a1", 9, 5);
    TImportSQL imp;
    imp.SetDirectory(out_);
    // speed is both attribute and limit, and zf is both Z fields, so the query below must name
    // each of them once and still feed two uses.
    imp.ExecuteGeoPackage(file_, "roads", true, "speed", "name", "ext", "speed", "zf", "zf");
    EXPECT_EQ(imp.ImportSource(), isGeoPackageZ);
    // Each column once, in key order.
    EXPECT_EQ(imp.MainQuery(), "select \"geom\", \"speed\", \"name\", \"ext\", \"zf\" from \"roads\" order by \"fid\"");
    // The attribute takes two bytes a link with the low byte first, the limit only one; that is
    // why 255 is the largest speed a limit can take.
    EXPECT_EQ(testfiles::ReadFileBytes(out_ + "/attribute.bin"), (std::vector<uint8_t>{30, 0, 255, 0}));
    EXPECT_EQ(testfiles::ReadFileBytes(out_ + "/limit1.bin"), (std::vector<uint8_t>{30, 255}));
    // Names trimmed: both rows carry the one name.
    EXPECT_EQ(testfiles::ReadFileBytes(out_ + "/roadnumber01.bin"), (std::vector<uint8_t>{1, 0, 0, 0, 1, 0, 0, 0}));
    EXPECT_EQ(testfiles::ReadFileBytes(out_ + "/roadname01.bin").size(), 8u);
    const auto idx1 = testfiles::ReadFileBytes(out_ + "/index1.bin");
    // 4 leading bytes, then 2 ids of 2 characters at 2 bytes each, 12 in all. The ids therefore
    // start at 4 and 8. The first byte is 2 for these text ids and 255 for the integer ids of the
    // next import.
    ASSERT_EQ(idx1.size(), 4u + 2 * 2 * 2);
    EXPECT_EQ(idx1[0], 2);
    EXPECT_EQ(idx1[4], 'A');
    EXPECT_EQ(idx1[8], 'a');
    // A further limit file without geometry; 64-bit ids.
    TImportSQL side;
    // This run writes to the same directory, so index1.bin is replaced by the one for the integer
    // ids, while the limit goes to the file numbered 4.
    side.SetDirectory(out_);
    side.SetLimitFileIndex(4);
    side.ExecuteGeoPackage(file_, "roads", false, "", "", "big", "speed", "", "");
    EXPECT_EQ(testfiles::ReadFileBytes(out_ + "/limit4.bin"), (std::vector<uint8_t>{30, 255}));
    EXPECT_EQ(testfiles::ReadFileBytes(out_ + "/index1.bin")[0], 255);
    EXPECT_FALSE(std::filesystem::exists(out_ + "/coordfrom.bin"));

    // One row that breaks every check at once: speed 256, zf 10, and an ext and a big that row 2
    // already has. Each call below names a single column, so each message belongs to one check.
    g.Row("roads", &b2, 256, "x", "a1", 10, 5);
    EXPECT_EQ(Fails("roads", false, "", "ext"), "Field ext has duplicate values");
    EXPECT_EQ(Fails("roads", false, "", "big"), "Field big has duplicate values");
    EXPECT_EQ(Fails("roads", false, "", "", "speed"), "Field speed has values > 255");
    EXPECT_EQ(Fails("roads", true, "", "", "", "zf"), "Field zf has values > 9");
    EXPECT_EQ(Fails("roads", false, "", "geom"), "Field geom is wrong type");
    // The type matters here as well: a bad id column raises its own exception, which Fails would
    // not tell apart.
    EXPECT_THROW(
        {
            TImportSQL i;
            i.SetDirectory(out_);
            i.ExecuteGeoPackage(file_, "roads", false, "", "", "ext", "", "", "");
        },
        EExternalIdField);
}

TEST_F(GeoPackageImport, RowsComeInKeyOrderWhateverIndexTheWhereClauseUses) {
    TGpkg g(file_);
    g.Table("roads");
    // With this index SQLite may answer "speed > 5" in the order 10, 20, 30. The rows are added as
    // 30, 10, 20, so only an explicit order by the key gives the bytes expected below.
    g.Exec("create index roads_speed on roads (speed)");
    const std::vector<uint8_t> b = Line({{7.40, 43.70}, {7.41, 43.71}});
    for (int speed : {30, 10, 20}) g.Row("roads", &b, speed);
    // A comment that runs to the end of its line must not reach the key order.
    for (const char* where : {"speed > 5", "speed > 5 -- all rows", "-- a note\nspeed > 5", "speed > 5\n-- note\n"}) {
        TImportSQL imp;
        imp.SetDirectory(out_);
        imp.SetWhereClause(where);
        imp.ExecuteGeoPackage(file_, "roads", false, "", "", "", "speed", "", "");
        EXPECT_EQ(testfiles::ReadFileBytes(out_ + "/limit1.bin"), (std::vector<uint8_t>{30, 10, 20})) << where;
    }
    // SQLite ends an unclosed block comment at the end of the text, which
    // would take the key order with it: the statement must fail instead.
    std::filesystem::remove(out_ + "/limit1.bin");
    TImportSQL imp;
    imp.SetDirectory(out_);
    imp.SetWhereClause("speed > 5 /* all rows");
    const std::string m =
        MessageOf<EDatabaseError>([&] { imp.ExecuteGeoPackage(file_, "roads", false, "", "", "", "speed", "", ""); });
    EXPECT_NE(m.find("incomplete input"), std::string::npos) << m;
    EXPECT_FALSE(std::filesystem::exists(out_ + "/limit1.bin"));
}

TEST_F(GeoPackageImport, NulCharactersAreRefused) {
    TGpkg g(file_);
    g.Table("roads");
    const std::vector<uint8_t> b = Line({{7.40, 43.70}, {7.41, 43.71}});
    g.Row("roads", &b, 30);
    // Each case brings its own table, where clause, attribute and Z field together with the
    // message it must produce. A std::string can carry a NUL, but SQL text passed on as a C string
    // would end there.
    for (const TNulCase& c : NulCases("roads", "speed", "zf")) {
        TImportSQL imp;
        imp.SetDirectory(out_);
        imp.SetWhereClause(c.where);
        EXPECT_EQ(MessageOf<Exception>(
                      [&] { imp.ExecuteGeoPackage(file_, c.table, true, c.attribute, "", "", "", c.zfrom, ""); }),
                  c.message);
    }
    // Geometry was asked for in each case, so the absent file shows that the refusal comes before
    // any coordinates are written.
    EXPECT_FALSE(std::filesystem::exists(out_ + "/coord.bin"));
}

class GeoPackageMonaco : public ImportTest {
protected:
    void SetUp() override {
        ImportTest::SetUp();
        // An empty path means the data is not there. Skipping in SetUp also keeps the test body
        // from running; otherwise the path is put straight in front of the file names.
        data_ = MonacoDir();
        if (data_.empty()) GTEST_SKIP() << "KELVANE_TEST_DATA is not set: Monaco roads not found";
    }
    std::string data_;
};

TEST_F(GeoPackageMonaco, RoadsGiveTheShpNetworkAndSideFiles) {
    // Both imports write files with the same names, so the SHP result needs a directory of its own
    // to be compared with.
    const std::string shpDir = Path("shp");
    std::filesystem::create_directory(shpDir);
    TImport shp;
    RunImport(shp, shpDir, {data_ + "roads.shp"});
    // The SHP route writes its side files in separate steps from the DBF; the GeoPackage import
    // below produces the same four files in one call.
    TImportAttributes ref;
    ref.SetDirectory(shpDir);
    ref.Add(data_ + "roads.dbf");
    ref.ExecuteAttribute(0, "car", fkDBF);
    ref.ExecuteLimit(0, "maxspeed", fkDBF, 0, 1);
    ref.ExecuteRoadname(0, "name", fkDBF);

    TImportSQL imp;
    imp.SetDirectory(out_);
    imp.ExecuteGeoPackage(data_ + "roads.gpkg", "roads", true, "car", "name", "", "maxspeed", "", "");
    EXPECT_EQ(imp.LinkCount(), shp.LinkCount());
    // The fixed number guards the comparison: two imports that both lost the same roads would
    // still agree with each other.
    EXPECT_EQ(imp.LinkCount(), 5344);
    EXPECT_EQ(imp.NodeCount(), shp.NodeCount());
    EXPECT_EQ(imp.CoordinateUnit(), shp.CoordinateUnit());
    EXPECT_EQ(imp.EPSG(), 4326);
    EXPECT_EQ(imp.ImportErrorList().Count(), shp.ImportErrorList().Count());
    ExpectSameNetworkFiles(shpDir, out_);
    // Compared inside EXPECT_TRUE, so that a difference prints the file name and not thousands of
    // bytes.
    for (const char* f : {"attribute.bin", "limit1.bin", "roadname01.bin", "roadnumber01.bin"})
        EXPECT_TRUE(testfiles::ReadFileBytes(shpDir + "/" + f) == testfiles::ReadFileBytes(out_ + "/" + f))
            << f << " differs";
    // OSM ids repeat where a way was split.
    TImportSQL dup;
    dup.SetDirectory(out_);
    EXPECT_EQ(MessageOf<EExternalIdField>(
                  [&] { dup.ExecuteGeoPackage(data_ + "roads.gpkg", "roads", false, "", "", "osm_id", "", "", ""); }),
              "Field osm_id has duplicate values");
    // Opened after the failed import into the same directory, so this also shows that the refused
    // id column left the network in place.
    TNetwork nw;
    OpenNetwork(nw, out_);
    EXPECT_EQ(nw.LinkCount(), 5344);
}

}  // namespace
}  // namespace tarnex::importtest
