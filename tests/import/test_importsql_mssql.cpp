// The SQL Server import against a recording fake session: the catalog rows,
// counts, ranges and spatial reference rows a server would give, and
// geometry values serialized byte by byte (importsql_test_util.h, with Z and
// M arrays). The tests check the statements sent, the error records and the
// network files, which for the Monaco roads must equal the SHP import's.
#include <gtest/gtest.h>

#include <filesystem>

#include "import/import_test_util.h"
#include "import/importsql_test_util.h"
#include "import/tarnex_importsql.h"
#include "support/expect_throw.h"
#include "support/recording_session.h"

namespace tarnex::importtest {
namespace {

using fakedb::TCell;
using fakedb::TResult;

// Scripts a SQL Server session reply by reply, runs imports against it and checks what was sent,
// what was refused and what was written. TFakeServer ties its replies to exact statement texts, so
// a change in the wording of the importer's SQL has to be made here too. A test may call On again
// for a text that is already registered, and the later reply then holds. Several replies are
// functions that look at the bound parameters or at the fake's fields when the statement runs,
// which lets a test change the server between two imports.
const std::string Wgs84 =
    "GEOGCS[\"WGS 84\", DATUM[\"World Geodetic System 1984\", ELLIPSOID[\"WGS 84\", 6378137, 298.257223563]], "
    "PRIMEM[\"Greenwich\", 0], UNIT[\"Degree\", 0.0174532925199433]]";

// Asks for the schema by bare table name, so the number of rows decides: none means not found, one
// gives the schema to use, two or more is refused as ambiguous.
const std::string TableQ = "select table_schema from information_schema.tables where table_name = ?";
// Only the presence of a row matters. Without one the importer looks for the spatial column
// through GeoColumnQ; with one it can read CatalogRowQ.
const std::string CatalogQ =
    "select 1 from information_schema.tables where table_schema = 'mapinfo' and table_name = 'mapinfo_mapcatalog'";
const std::string CatalogRowQ =
    "select spatialtype, spatialcolumn, coordinatesystem from mapinfo.mapinfo_mapcatalog where tablename = ?";
const std::string GeoColumnQ =
    "select data_type, column_name from information_schema.columns where table_schema = ? and table_name = ? and "
    "data_type in ('geography', 'geometry') order by ordinal_position";
// The column name is the third parameter, which is why the fake's reply reads p[2]. No row means
// that the column does not exist.
const std::string ColumnQ =
    "select data_type from information_schema.columns where table_schema = ? and table_name = ? and column_name = ?";
// The key column found here becomes the "order by" of the main query. Link numbers follow the row
// order, so without it they would depend on the order in which the server happens to deliver rows.
const std::string KeyQ =
    "select k.column_name from information_schema.table_constraints c join information_schema.key_column_usage k "
    "on k.constraint_schema = c.constraint_schema and k.constraint_name = c.constraint_name where "
    "c.constraint_type = 'PRIMARY KEY' and c.table_schema = ? and c.table_name = ? order by k.ordinal_position";
// Sent after the main query, because the SRID to bind is taken from the geometry values and is not
// known earlier.
const std::string SrsQ =
    "select well_known_text, authorized_spatial_reference_id from sys.spatial_reference_systems where "
    "spatial_reference_id = ?";

// One table "roads" in schema "dbo" with key "id", a geometry (or geography)
// column "geom" and the numeric column speed; Rows are the main query's.
struct TFakeServer {
    fakedb::TRecordingSession s;
    // Column name to catalog type. The replies look here at the time of the call, so a test can
    // add or remove a column after construction. They hold a pointer to this object, so a copied
    // TFakeServer would still answer from the original's map.
    std::map<std::string, std::string> types = {{"geom", "geometry"}, {"speed", "int"}, {"name", "nvarchar"},
                                                {"zf", "smallint"}, {"ext", "varchar"}};
    // Main is the text of the row query that Rows answers. The default fits an import of the
    // geometry alone; a test with side columns or a where clause must register its own texts.
    explicit TFakeServer(const std::vector<fakedb::TRow>& Rows, bool Geography = false,
                         const std::string& Main = "select [geom] from [dbo].[roads] order by [id]") {
        if (Geography) types["geom"] = "geography";
        // Receives the bound parameters. "roads" lives in one schema and "twice" in two, and
        // another name gives no row, so the three outcomes of the lookup can be reached by table
        // name.
        s.On(TableQ, [](const auto& p) {
            TResult r{{"table_schema"}, {}};
            if (p[0] == "roads") r.rows.push_back({"dbo"});
            if (p[0] == "twice") r.rows = {{"dbo"}, {"other"}};
            return r;
        });
        // The count has to agree with the rows delivered later, so both come from the same
        // argument. This text has no where clause; filtered imports need a count of their own.
        s.On("select count(*) from [dbo].[roads]", TResult{{""}, {{std::to_string(Rows.size())}}});
        s.On(CatalogQ, TResult{{""}, {}});
        s.On(GeoColumnQ, [this](const auto&) {
            return TResult{{"data_type", "column_name"}, {{types["geom"], "geom"}}};
        });
        // The count test comes before the subscript because operator[] would add a missing name
        // with an empty type, and the column would then seem to exist.
        s.On(ColumnQ, [this](const auto& p) {
            TResult r{{"data_type"}, {}};
            if (types.count(*p[2])) r.rows.push_back({types[*p[2]]});
            return r;
        });
        s.On(KeyQ, TResult{{"column_name"}, {{"id"}}});
        // 4326 is the one SRID this server knows. Another SRID gets a reply without rows.
        s.On(SrsQ, [](const auto& p) {
            TResult r{{"well_known_text", "authorized_spatial_reference_id"}, {}};
            if (p[0] == "4326") r.rows.push_back({Wgs84, "4326"});
            return r;
        });
        s.On(Main, TResult{{"geom"}, Rows});
    }
};

// Wraps each serialized value as a row with a single cell, the shape of the default main query.
// NULL rows or side columns have to be added by the test itself.
std::vector<fakedb::TRow> Rows(const std::vector<std::vector<uint8_t>>& Values) {
    std::vector<fakedb::TRow> r;
    for (const auto& v : Values) r.push_back({fakedb::Bytes(v)});
    return r;
}

class MSSQLImport : public ImportTest {
protected:
    // Runs a geometry-only import into the test's output directory: the flag asks for coordinates,
    // and the six empty strings leave out the side columns.
    void Import(TImportSQL& imp, TFakeServer& f, const std::string& Table = "roads") {
        imp.SetDirectory(out_);
        imp.ExecuteMSSQL(f.s, Table, true, "", "", "", "", "", "");
    }
};

TEST_F(MSSQLImport, StatementsOfAFullRun) {
    TMSSQLValue v;
    // The unfiltered main text given here is not the one that gets sent, since this run sets a
    // where clause. The replies that count are the filtered ones registered below.
    TFakeServer f({}, false, "select [geom], [speed], [name], [ext], [zf] from [dbo].[roads] order by [id]");
    // The end of a is the start of b, so the two links meet in one point.
    const std::vector<uint8_t> a = v.Build({{7.40, 43.70}, {7.41, 43.71}}), b = v.Build({{7.41, 43.71}, {7.42, 43.70}});
    f.s.On("select count(*) from [dbo].[roads] where (speed > 0\n)", TResult{{""}, {{"2"}}});
    // speed serves as attribute and as limit but stands in the select list once. The cells cover a
    // name with blanks around it, a NULL name and a negative number.
    f.s.On("select [geom], [speed], [name], [ext], [zf] from [dbo].[roads] where (speed > 0\n) order by [id]",
           TResult{{"geom", "speed", "name", "ext", "zf"},
                   {{fakedb::Bytes(a), "30", " Main ", "B7", "-9"}, {fakedb::Bytes(b), "255", TCell(), "A12", "9"}}});
    // The third figure, count(*) minus count(column), is the number of NULLs, because
    // count(column) leaves them out. Here it is 0 for both columns, with ranges -9 to 9 and 30 to
    // 255.
    for (const char* c : {"zf", "speed"})
        f.s.On(std::string("select min([") + c + "]), max([" + c + "]), count(*) - count([" + c +
                   "]) from [dbo].[roads] where (speed > 0\n)",
               TResult{{"", "", ""}, {{c[0] == 'z' ? "-9" : "30", c[0] == 'z' ? "9" : "255", "0"}}});
    // Distinct, non-NULL and total counts are all 2, so the external ids are unique and complete.
    // The smallest and largest follow text order, in which A12 comes before B7.
    f.s.On("select count(distinct [ext]), count([ext]), count(*), min([ext]), max([ext]) from [dbo].[roads] where "
           "(speed > 0\n)",
           TResult{{"", "", "", "", ""}, {{"2", "2", "2", "A12", "B7"}}});
    TImportSQL imp;
    imp.SetDirectory(out_);
    imp.SetWhereClause("speed > 0");
    imp.ExecuteMSSQL(f.s, "roads", true, "speed", "name", "ext", "speed", "zf", "");
    // The order is part of the check: table, row count, spatial column, then the side columns with
    // zf first, then key, rows and SRID. speed is looked up and measured twice, once as attribute
    // and once as limit. For name only the type is asked, for ext also the uniqueness counts.
    const std::vector<std::string> want = {
        TableQ,
        "select count(*) from [dbo].[roads] where (speed > 0\n)",
        CatalogQ,
        GeoColumnQ,
        ColumnQ,
        "select min([zf]), max([zf]), count(*) - count([zf]) from [dbo].[roads] where (speed > 0\n)",
        ColumnQ,
        "select min([speed]), max([speed]), count(*) - count([speed]) from [dbo].[roads] where (speed > 0\n)",
        ColumnQ,
        ColumnQ,
        "select count(distinct [ext]), count([ext]), count(*), min([ext]), max([ext]) from [dbo].[roads] where "
        "(speed > 0\n)",
        ColumnQ,
        "select min([speed]), max([speed]), count(*) - count([speed]) from [dbo].[roads] where (speed > 0\n)",
        KeyQ,
        "select [geom], [speed], [name], [ext], [zf] from [dbo].[roads] where (speed > 0\n) order by [id]",
        SrsQ};
    EXPECT_EQ(f.s.Texts(), want);
    // Every value travels bound: the names of table and columns, the SRID.
    EXPECT_EQ(f.s.Statements()[0].params, (std::vector<std::optional<std::string>>{"roads"}));
    // Index 4 is the first ColumnQ, which shows that zf is checked before the other side columns.
    EXPECT_EQ(f.s.Statements()[4].params, (std::vector<std::optional<std::string>>{"dbo", "roads", "zf"}));
    EXPECT_EQ(f.s.Statements().back().params, (std::vector<std::optional<std::string>>{"4326"}));
    EXPECT_EQ(imp.ImportSource(), isMSsqlZ);
    EXPECT_EQ(imp.EPSG(), 4326);
    EXPECT_EQ(imp.CoordinateUnit(), cuDeg);
    // Attributes take two bytes each, low byte first: 30 gives 30, 0 and 255 gives 255, 0. Limits
    // take a single byte, so the same numbers give 30, 255 in the next file.
    EXPECT_EQ(testfiles::ReadFileBytes(out_ + "/attribute.bin"), (std::vector<uint8_t>{30, 0, 255, 0}));
    EXPECT_EQ(testfiles::ReadFileBytes(out_ + "/limit1.bin"), (std::vector<uint8_t>{30, 255}));
    EXPECT_EQ(testfiles::ReadFileBytes(out_ + "/index1.bin")[0], 3);
    TNetwork nw;
    OpenNetwork(nw, out_);
    EXPECT_EQ(nw.LinkCount(), 2);
}

// A row that cannot be used still takes up its link number and leaves an error record. If such
// rows were dropped, the links behind them would move up and no longer match the table's order.
TEST_F(MSSQLImport, RowsOfEveryKindKeepTheirLinkNumbers) {
    const std::vector<TFloatPoint> two = {{7.40, 43.70}, {7.41, 43.71}}, four = {{7.41, 43.71}, {7.42, 43.72},
                                                                               {7.43, 43.70}, {7.44, 43.71}};
    // Starts from a fresh TMSSQLValue for each row, so that a flag set for one row cannot leak
    // into the next.
    auto value = [](auto change, const std::vector<TFloatPoint>& P) {
        TMSSQLValue m;
        change(m);
        return m.Build(P);
    };
    // 65536 points are one more than an unsigned 16-bit number can hold. The error record must
    // still carry the full count, not a wrapped 0.
    std::vector<TFloatPoint> many(65536, TFloatPoint{7.5, 43.7});
    // Rows 7 and 10 both hold one point but differ in the flag byte, and so end in different
    // errors: ecSinglePoint for the flagged one, ecZeroOrOneVertices with the count 1 for the
    // other.
    std::vector<std::vector<uint8_t>> values = {
        value([](TMSSQLValue&) {}, two),                                         // 1
        value([](TMSSQLValue& m) { m.z = true; }, four),                         // 2 Z array skipped
        value([](TMSSQLValue& m) { m.z = m.m = true; }, four),                   // 3 Z and M
        value([](TMSSQLValue& m) { m.singleSegment = true; m.m = true; }, two),  // 4
        value([](TMSSQLValue& m) { m.shapeType = 5; }, four),                    // 5 multi line of one
        value([](TMSSQLValue& m) { m.valid = false; }, two),                     // 6
        value([](TMSSQLValue& m) { m.extraFlags = 0x08; }, {{7.4, 43.7}}),       // 7
        value([](TMSSQLValue& m) { m.figures = 2; m.z = true; }, four),          // 8
        value([](TMSSQLValue&) {}, many),                                        // 9
        value([](TMSSQLValue&) {}, {{7.4, 43.7}}),                               // 10
    };
    // Takes row 3, index 2, and cuts off its last 20 bytes, so the value ends before the arrays it
    // announces. The shortened copy is complete before push_back may move the vector's storage, so
    // reading values[2] here is in order.
    values.push_back(std::vector<uint8_t>(values[2].begin(), values[2].end() - 20));  // 11 truncated
    std::vector<fakedb::TRow> rows = Rows(values);
    rows.push_back({TCell()});  // 12 NULL
    TFakeServer f(rows);
    TImportSQL imp;
    Import(imp, f);
    EXPECT_EQ(imp.LinkCount(), 12);
    EXPECT_EQ(imp.Srid(), 4326);
    // Link number, error code and detail value. What the detail means depends on the code: 2
    // figures for row 8, 65536 points for row 9, and for the cut row 11 the number of bytes
    // received. Rows 6 and 11 share a code and are told apart by it.
    const std::vector<std::tuple<int32_t, TErrorCode, int32_t>> want = {
        {6, ecInvalidGeography, 0}, {7, ecSinglePoint, 0},       {8, ecMultiSection, 2},
        {9, ecTooManyVertices, 65536}, {10, ecZeroOrOneVertices, 1},
        {11, ecInvalidGeography, static_cast<int32_t>(values[2].size() - 20)}, {12, ecNotGeoCoded, 0}};
    const TImportErrorList& e = imp.ImportErrorList();
    // Must be an ASSERT: the loop runs to e.Count() and indexes want, so a longer error list would
    // read past its end.
    ASSERT_EQ(e.Count(), static_cast<int32_t>(want.size()));
    for (int32_t i = 0; i < e.Count(); ++i) {
        EXPECT_EQ(e[i].link, std::get<0>(want[static_cast<size_t>(i)])) << i;
        EXPECT_EQ(e[i].errorcode, std::get<1>(want[static_cast<size_t>(i)])) << i;
        EXPECT_EQ(e[i].value, std::get<2>(want[static_cast<size_t>(i)])) << i;
    }
    TNetwork nw;
    OpenNetwork(nw, out_);
    // These rows carry Z, Z with M, or a collection around the line. The third vertex is compared
    // because a reader that took an extra ordinate for a coordinate would have drifted by then.
    for (int32_t L : {2, 3, 5}) {
        const TFloatPointArrayEx s = nw.GetGISSection(L);
        ASSERT_EQ(s.Count, 4) << L;
        EXPECT_EQ(s.Pnt[2].x, 7.43) << L;
        EXPECT_EQ(s.Pnt[2].y, 43.70) << L;
    }
    EXPECT_EQ(nw.GetGISSection(4).Pnt[1].y, 43.71);
}

TEST_F(MSSQLImport, TableAndColumnFailures) {
    TMSSQLValue v;
    TFakeServer f(Rows({v.Build({{7.40, 43.70}, {7.41, 43.71}})}));
    // Returns the message of the failure, or "<no exception>" when the import goes through. Each
    // call takes a new importer but the same session, so changes made to f between calls take
    // effect.
    auto fails = [&](const std::string& Table, bool geography = true, const std::string& attribute = "",
                     const std::string& externalid = "") {
        TImportSQL imp;
        imp.SetDirectory(out_);
        return MessageOf<std::exception>(
            [&] { imp.ExecuteMSSQL(f.s, Table, geography, attribute, "", externalid, "", "", ""); });
    };
    EXPECT_EQ(fails("nothing"), "Table nothing not found in database");
    EXPECT_EQ(fails("twice"), "Table twice exists in multiple schemas");
    EXPECT_EQ(fails("roads", false, "missing"), "Field missing is missing from table");
    // An nvarchar column cannot serve as attribute, and on the next line a geometry column cannot
    // serve as external id.
    EXPECT_EQ(fails("roads", false, "name"), "Field name is wrong type");
    EXPECT_EQ(fails("roads", false, "", "geom"), "Field geom is wrong type");
    // A name that would end the bracket is doubled, not obeyed.
    f.types["a]b"] = "int";
    // The name a]b is written [a]]b]: a closing bracket within a bracketed name is doubled. The
    // replies are registered under the doubled spelling, so the import succeeds only if it is sent
    // that way.
    f.s.On("select min([a]]b]), max([a]]b]), count(*) - count([a]]b]) from [dbo].[roads]",
           TResult{{"", "", ""}, {{"1", "1", "0"}}});
    // With the geography flag off, the main query selects the side column alone, without [geom].
    f.s.On("select [a]]b] from [dbo].[roads] order by [id]", TResult{{"a]b"}, {{"1"}}});
    EXPECT_EQ(fails("roads", false, "a]b"), "<no exception>");
    EXPECT_EQ(testfiles::ReadFileBytes(out_ + "/attribute.bin"), (std::vector<uint8_t>{1, 0}));
    // A table name by itself is not enough: with neither coordinates nor a side column asked for,
    // the import is refused.
    EXPECT_EQ(fails("roads", false, "", ""), "Nothing to process if all parameters are empty");
    f.types.erase("geom");
    // Erasing the type is not enough, because the constructor's reply subscripts the map and would
    // list "geom" again with an empty type. The reply itself is replaced by one without rows.
    f.s.On(GeoColumnQ, TResult{{"data_type", "column_name"}, {}});
    EXPECT_EQ(fails("roads"), "No geometry field found");
}

TEST_F(MSSQLImport, WhereClauseIsClosedOnALineOfItsOwn) {
    TMSSQLValue v;
    const std::vector<fakedb::TRow> rows = {{fakedb::Bytes(v.Build({{7.40, 43.70}, {7.41, 43.71}})), "1"},
                                            {fakedb::Bytes(v.Build({{7.41, 43.71}, {7.42, 43.70}})), "1"}};
    // A "--" comment runs to the end of its line, so the newline before the closing bracket keeps
    // the bracket out of it. The fake does not parse SQL; for both clauses the test checks the
    // text that is sent.
    for (const std::string where : {"speed > 0 -- all rows", "speed > 0 /* all rows"}) {
        const std::string w = " where (" + where + "\n)";
        TFakeServer f({});
        f.s.On("select [geom], [speed] from [dbo].[roads]" + w + " order by [id]", TResult{{"geom", "speed"}, rows});
        f.s.On("select count(*) from [dbo].[roads]" + w, TResult{{""}, {{"2"}}});
        f.s.On("select min([speed]), max([speed]), count(*) - count([speed]) from [dbo].[roads]" + w,
               TResult{{"", "", ""}, {{"1", "1", "0"}}});
        TImportSQL imp;
        imp.SetDirectory(out_);
        imp.SetWhereClause(where);
        imp.ExecuteMSSQL(f.s, "roads", true, "", "", "", "speed", "", "");
        EXPECT_EQ(imp.LinkCount(), 2) << where;
        // Three statements carry the clause: the row count, the range of speed and the main query.
        EXPECT_EQ(StatementsClosingTheClause(f.s.Texts(), where), 3) << where;
    }
}

TEST_F(MSSQLImport, NulCharactersAreRefusedBeforeAnyStatement) {
    TMSSQLValue v;
    TFakeServer f(Rows({v.Build({{7.40, 43.70}, {7.41, 43.71}})}));
    TOdbcConnectParams p;
    // No such driver exists, so an entry point that tried to connect first would report an ODBC
    // failure instead of the expected message.
    p.Driver = "NoSuchDriver";
    for (const TNulCase& c : NulCases("roads", "speed", "zf")) {
        TImportSQL imp;
        imp.SetDirectory(out_);
        imp.SetWhereClause(c.where);
        EXPECT_EQ(MessageOf<Exception>(
                      [&] { imp.ExecuteMSSQL(f.s, c.table, true, c.attribute, "", "", "", c.zfrom, ""); }),
                  c.message);
        // Through a connection too: refused before the driver is asked.
        EXPECT_EQ(MessageOf<Exception>(
                      [&] { imp.ExecuteMSSQL(p, c.table, true, c.attribute, "", "", "", c.zfrom, ""); }),
                  c.message);
        EXPECT_EQ(MessageOf<Exception>([&] {
                      imp.ExecuteMSSQL2("Driver=NoSuchDriver", c.table, true, c.attribute, "", "", "", c.zfrom, "");
                  }),
                  c.message);
    }
    // One session served every case, so an empty list shows that none of them got as far as the
    // table lookup.
    EXPECT_TRUE(f.s.Texts().empty());
}

TEST_F(MSSQLImport, MapCatalogNamesColumnAndKind) {
    // Latitude first in the stored geography value.
    TMSSQLValue v;
    v.geography = true;
    TFakeServer f(Rows({v.Build({{7.40, 43.70}, {7.41, 43.71}})}), true);
    // Captured by reference in the reply below. Changing it later turns the same table into one
    // with point data for the second import.
    std::string type = "18.1";
    f.s.On(CatalogQ, TResult{{""}, {{"1"}}});
    f.s.On(CatalogRowQ, [&](const auto& p) {
        TResult r{{"spatialtype", "spatialcolumn", "coordinatesystem"}, {}};
        if (p[0] == "roads") r.rows.push_back({type, "geom", "Earth Projection 1, 104"});
        return r;
    });
    TImportSQL imp;
    Import(imp, f);
    EXPECT_EQ(imp.CoordSys(), "CoordSys Earth Projection 1, 104");
    TNetwork nw;
    OpenNetwork(nw, out_);
    // The value stores 43.70 before 7.40, so x must come out as 7.40. A reader that forgot to swap
    // would give 43.70 here.
    EXPECT_EQ(nw.GetGISSection(1).Pnt[0].x, 7.40);
    EXPECT_EQ(nw.GetGISSection(1).Pnt[0].y, 43.70);
    type = "13.0";
    TImportSQL pt;
    EXPECT_EQ(MessageOf<Exception>([&] { Import(pt, f); }), "Point data found in table");
}

TEST_F(MSSQLImport, OdbcFailuresNameNoPassword) {
    TOdbcConnectParams p;
    p.Driver = "NoSuchDriver";
    p.Connection.Server = "localhost";
    p.Connection.Username = "sa";
    p.Connection.Password = "pa}ss;word";
    // The password's brace and semicolon stay inside its braces.
    EXPECT_EQ(OdbcConnectionString(p), "Driver=NoSuchDriver;Server=localhost;UID=sa;PWD={pa}}ss;word};");
    TImportSQL imp;
    imp.SetDirectory(out_);
    const std::string m = MessageOf<EDatabaseError>(
        [&] { imp.ExecuteMSSQL(p, "roads", true, "", "", "", "", "", ""); });
    EXPECT_EQ(m.rfind("ODBC: cannot connect", 0), 0u) << m;
    // Searches for the tail of the password, so a message that quoted only the part behind the
    // semicolon would be caught as well.
    EXPECT_EQ(m.find("word"), std::string::npos) << m;
    // Arguments are checked before anything is opened.
    EXPECT_EQ(MessageOf<Exception>([&] { imp.ExecuteMSSQL(p, "roads", false, "", "", "", "", "", ""); }),
              "Nothing to process if all parameters are empty");
}

class MSSQLMonaco : public ImportTest {
protected:
    // The base SetUp must run first. The path is joined to "roads.shp" without a separator, so
    // MonacoDir has to supply it with one at the end.
    void SetUp() override {
        ImportTest::SetUp();
        data_ = MonacoDir();
        if (data_.empty()) GTEST_SKIP() << "KELVANE_TEST_DATA is not set: Monaco roads not found";
    }
    std::string data_;
};

TEST_F(MSSQLMonaco, GeometryAndGeographyTablesGiveTheShpNetwork) {
    const std::string shpDir = Path("shp");
    std::filesystem::create_directory(shpDir);
    TImport shp;
    RunImport(shp, shpDir, {data_ + "roads.shp"});
    const auto lines = ReadRawLines(data_ + "roads.shp");
    // Stops the test if the data set is not the expected one; an empty list would otherwise make
    // the comparison below meaningless.
    ASSERT_EQ(lines.size(), 5344u);
    for (bool geography : {false, true}) {
        std::vector<std::vector<uint8_t>> values;
        for (size_t i = 0; i < lines.size(); ++i) {
            // Every third value with Z, every fifth with M, two-point lines in the short form.
            TMSSQLValue m;
            m.geography = geography;
            m.z = i % 3 == 0;
            m.m = i % 5 == 0;
            m.singleSegment = lines[i].size() == 2 && i % 2 == 0;
            values.push_back(m.Build(lines[i]));
        }
        TFakeServer f(Rows(values), geography);
        TImportSQL imp;
        imp.SetDirectory(out_);
        imp.ExecuteMSSQL(f.s, "roads", true, "", "", "", "", "", "");
        // The counts come before the file comparison because a wrong count says more about the
        // cause than differing bytes do.
        EXPECT_EQ(imp.LinkCount(), shp.LinkCount());
        EXPECT_EQ(imp.NodeCount(), shp.NodeCount());
        EXPECT_EQ(imp.CoordinateUnit(), shp.CoordinateUnit());
        EXPECT_EQ(imp.ImportErrorList().Count(), shp.ImportErrorList().Count());
        ExpectSameNetworkFiles(shpDir, out_);
    }
}

// A schema given: the table of that schema, even where the bare name is in
// several schemas (which stays refused).
TEST_F(MSSQLImport, AGivenSchemaAddressesThatSchemasTable) {
    TMSSQLValue v;
    TFakeServer f(Rows({v.Build({{7.40, 43.70}, {7.41, 43.71}})}));
    const std::string InSchemaQ =
        "select table_schema from information_schema.tables where table_schema = ? and table_name = ?";
    // Both parameters must match, schema first and table second, so swapped bindings would find
    // nothing.
    f.s.On(InSchemaQ, [](const auto& p) {
        TResult r{{"table_schema"}, {}};
        if (p[0] == "dbo" && p[1] == "roads") r.rows.push_back({"dbo"});
        return r;
    });
    // Makes the bare name ambiguous for the rest of the test. The import with a schema can then
    // succeed only by asking InSchemaQ.
    f.s.On(TableQ, TResult{{"table_schema"}, {{"dbo"}, {"other"}}});
    TImportSQL bare;
    bare.SetDirectory(out_);
    EXPECT_EQ(MessageOf<Exception>([&] { bare.ExecuteMSSQL(f.s, "roads", true, "", "", "", "", "", ""); }),
              "Table roads exists in multiple schemas");
    TImportSQL imp;
    imp.SetDirectory(out_);
    imp.ExecuteMSSQL(f.s, "dbo", "roads", true, "", "", "", "", "", "");
    EXPECT_EQ(imp.LinkCount(), 1);
    EXPECT_EQ(imp.TableSchema(), "dbo");
    EXPECT_EQ(MessageOf<Exception>([&] { imp.ExecuteMSSQL(f.s, "sales", "roads", true, "", "", "", "", "", ""); }),
              "Table sales.roads not found in database");
    // The failed lookup is the last statement sent: the importer neither falls back to the bare
    // name nor goes on with the import.
    EXPECT_EQ(f.s.Statements().back().sql, InSchemaQ);
}

}  // namespace
}  // namespace tarnex::importtest
