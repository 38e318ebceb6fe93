// The Oracle import against a recording fake session that answers the
// catalog, count, range, vertex-count and spatial reference statements and
// delivers each row's SDO_GTYPE, SDO_SRID and well-known binary (built byte
// by byte, with Z and measure ordinates). The tests check the statements,
// the name resolution (lower-case names find upper-case tables, quoted
// mixed-case names stay as they are), the error records and the network
// files, which for the Monaco roads must equal the SHP import's.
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

// Scripts an Oracle session, imports from it and compares statements, error records and written
// files with what is expected. TFakeOracle compares names exactly as a catalog does, so the
// importer has to find the right spelling itself, first as given and then in upper case. The
// spelling the catalog returns is then used, quoted, in the later statements. Replies that use the
// fake's fields read them when the statement runs, so a test may set maxVertices or replace a
// reply before it starts an import.
const std::string Wgs84 =
    "GEOGCS [ \"WGS 84\", DATUM [\"World Geodetic System 1984 (EPSG ID 6326)\", SPHEROID [\"WGS 84 (EPSG ID "
    "7030)\", 6378137.0, 298.257223563]], PRIMEM [ \"Greenwich\", 0.000000 ], UNIT [\"Decimal Degree\", "
    "0.0174532925199433]]";

// Returns the name along with the owner, because later statements quote the table as the catalog
// spells it and not as the caller typed it.
const std::string TableQ = "select owner, table_name from all_tables where table_name = ?";
const std::string CatalogQ = "select 1 from all_tables where owner = 'MAPINFO' and table_name = 'MAPINFO_MAPCATALOG'";
// Exactly one row is needed. With two geometry columns the choice would be open, and the importer
// reports that no geometry field was found.
const std::string GeoColumnQ =
    "select column_name from all_tab_columns where owner = ? and table_name = ? and data_type = 'SDO_GEOMETRY'";
const std::string ColumnQ =
    "select column_name, data_type from all_tab_columns where owner = ? and table_name = ? and column_name = ?";
const std::string KeyQ =
    "select c.column_name from all_constraints k join all_cons_columns c on c.owner = k.owner and c.constraint_name "
    "= k.constraint_name where k.constraint_type = 'P' and k.owner = ? and k.table_name = ? order by c.position";
const std::string SrsQ = "select srid, wktext from mdsys.cs_srs where srid = ?";

// One row: SDO_GTYPE, SDO_SRID and the WKB; a null gtype is a NULL geometry.
fakedb::TRow Row(const char* GType, const std::vector<uint8_t>& Wkb, const char* Srid = "4326") {
    // A NULL geometry gives NULL in all three cells, since its attributes and its conversion are
    // NULL too. The Wkb argument is ignored in that case.
    if (!GType) return {TCell(), TCell(), TCell()};
    return {GType, Srid, fakedb::Bytes(Wkb)};
}

// Table GIS.ROADS (key ID, geometry column GEOM) and the mixed-case GIS."Mixed".
struct TFakeOracle {
    fakedb::TRecordingSession s;
    // The keys are spelled as stored. SPEED can be reached from "speed" through the upper-case
    // try, while RoadName is found only when it is given exactly so.
    std::map<std::string, std::string> types = {{"GEOM", "SDO_GEOMETRY"}, {"SPEED", "NUMBER"}, {"NAME", "VARCHAR2"},
                                                {"RoadName", "VARCHAR2"}, {"ZF", "NUMBER"}};
    // The server's answer to the vertex-count query, independent of the rows, so a test can let
    // the two disagree.
    std::string maxVertices = "4";
    TFakeOracle(const std::vector<fakedb::TRow>& Rows, const std::string& Table = "ROADS") {
        // The alias t is needed because Oracle reaches the attributes of an object column, such as
        // SDO_GTYPE, only through a table alias.
        const std::string ref = "\"GIS\".\"" + Table + "\" t";
        // Lower-case "roads" gets no row here, which forces the importer to make its second try
        // with "ROADS". "Mixed" is found at once.
        s.On(TableQ, [](const auto& p) {
            TResult r{{"owner", "table_name"}, {}};
            if (p[0] == "ROADS" || p[0] == "Mixed") r.rows.push_back({"GIS", *p[0]});
            if (p[0] == "TWICE") r.rows = {{"GIS", "TWICE"}, {"OTHER", "TWICE"}};
            return r;
        });
        s.On("select count(*) from " + ref, TResult{{""}, {{std::to_string(Rows.size())}}});
        s.On(CatalogQ, TResult{{""}, {}});
        s.On(GeoColumnQ, TResult{{"column_name"}, {{"GEOM"}}});
        s.On(ColumnQ, [this](const auto& p) {
            TResult r{{"column_name", "data_type"}, {}};
            if (types.count(*p[2])) r.rows.push_back({*p[2], types[*p[2]]});
            return r;
        });
        s.On("select max(SDO_UTIL.GETNUMVERTICES(t.\"GEOM\")) from " + ref,
             [this](const auto&) { return TResult{{""}, {{maxVertices}}}; });
        s.On(KeyQ, TResult{{"column_name"}, {{"ID"}}});
        s.On(SrsQ, [](const auto& p) {
            TResult r{{"srid", "wktext"}, {}};
            if (p[0] == "4326") r.rows.push_back({"4326", Wgs84});
            return r;
        });
        // The geometry arrives in three cells: type, SRID and well-known binary. The row order
        // again comes from the key column, here ID.
        s.On("select t.\"GEOM\".SDO_GTYPE, t.\"GEOM\".SDO_SRID, SDO_UTIL.TO_WKBGEOMETRY(t.\"GEOM\") from " + ref +
                 " order by \"ID\"",
             TResult{{"GEOM.SDO_GTYPE", "GEOM.SDO_SRID", "WKB"}, Rows});
    }
};

// The third vertex has x = 0.0 on purpose: a reader that took zero for a missing ordinate would
// lose it or shift what follows.
const std::vector<TFloatPoint> Four = {{7.41, 43.71}, {7.42, 43.72}, {0.0, 43.70}, {7.44, 43.71}};

class OracleImport : public ImportTest {};

TEST_F(OracleImport, LowerCaseNamesFindTheTableAndEveryRowKeepsItsNumber) {
    TWkb z, zm, multi1, multi2, poly;
    // In ISO well-known binary, 1002 is a line with Z and 3002 a line with Z and M. The last
    // argument is the number of extra ordinates per point, 1 and 2.
    z.Line(1002, Four, 1);
    zm.Line(3002, Four, 2);
    // A multi line is a header of type 5, the number of lines, then each line with its own header.
    // With one part it counts as a plain line; with two it becomes an ecMultiSection error.
    multi1.Header(5);
    multi1.U32(1);
    multi1.Line(2, Four);
    multi2.Header(5);
    multi2.U32(2);
    multi2.Line(2, Four);
    multi2.Line(2, Four);
    poly.Header(3);
    poly.U32(0);
    // Usable and unusable rows share one table, so the numbers in the error list show that each
    // row kept its place. In SDO_GTYPE the first digit is the number of dimensions and the last
    // two are the kind of geometry: 02 line, 03 polygon, 06 multi line.
    const std::vector<fakedb::TRow> rows = {
        Row("2002", WkbLine(Four)),                    // 1: x = 0.0 is a vertex like any other
        Row("3002", z.b),                              // 2
        Row("4402", zm.b),                             // 3
        Row("2006", multi1.b),                         // 4 one line
        Row("2006", multi2.b),                         // 5
        Row("2003", poly.b),                           // 6
        Row(nullptr, {}),                              // 7
        Row("2002", WkbLine({{0.0, 43.7}})),           // 8
        Row("2002", std::vector<uint8_t>(9, 1)),       // 9 damaged
    };
    TFakeOracle f(rows);
    TImportSQL imp;
    imp.SetDirectory(out_);
    imp.ExecuteOracle(f.s, "roads", true, "", "", "", "", "", "");
    EXPECT_EQ(imp.LinkCount(), 9);
    EXPECT_EQ(imp.ImportSource(), isOracle);
    EXPECT_EQ(imp.EPSG(), 4326);
    EXPECT_EQ(imp.CoordinateUnit(), cuDeg);
    // Twice the four vertices the server reported, as each vertex has an x and a y.
    EXPECT_EQ(imp.MaxOrdinateCount(), 8);
    // The detail value goes with the code: 2 lines in row 5, type 3 in row 6, one vertex in row 8
    // and the 9 bytes received in row 9.
    const std::vector<std::tuple<int32_t, TErrorCode, int32_t>> want = {
        {5, ecMultiSection, 2}, {6, ecNotPolyLine, 3}, {7, ecNotGeoCoded, 0}, {8, ecZeroOrOneVertices, 1},
        {9, ecInvalidGeography, 9}};
    const TImportErrorList& e = imp.ImportErrorList();
    // Guards the loop, which indexes want up to the length of the error list.
    ASSERT_EQ(e.Count(), static_cast<int32_t>(want.size()));
    for (int32_t i = 0; i < e.Count(); ++i) {
        EXPECT_EQ(e[i].link, std::get<0>(want[static_cast<size_t>(i)])) << i;
        EXPECT_EQ(e[i].errorcode, std::get<1>(want[static_cast<size_t>(i)])) << i;
        EXPECT_EQ(e[i].value, std::get<2>(want[static_cast<size_t>(i)])) << i;
    }
    TNetwork nw;
    OpenNetwork(nw, out_);
    // The four usable rows hold the same line in different encodings, so they must read alike.
    // Vertices 3 and 4 would be off if a Z or measure ordinate had been taken for a coordinate.
    for (int32_t L = 1; L <= 4; ++L) {
        const TFloatPointArrayEx s = nw.GetGISSection(L);
        ASSERT_EQ(s.Count, 4) << L;
        EXPECT_EQ(s.Pnt[2].x, 0.0) << L;
        EXPECT_EQ(s.Pnt[3].x, 7.44) << L;
    }
    // The lower-case name was tried as given, then in upper case; the
    // statements quote the catalog's names and bind every value.
    const auto& st = f.s.Statements();
    EXPECT_EQ(st[0].params, (std::vector<std::optional<std::string>>{"roads"}));
    EXPECT_EQ(st[1].params, (std::vector<std::optional<std::string>>{"ROADS"}));
    EXPECT_EQ(st.back().params, (std::vector<std::optional<std::string>>{"4326"}));
    // TableQ stands twice for the two spellings tried. No range queries appear because no side
    // column was asked for, and the SRID is looked up last because it comes with the rows.
    const std::vector<std::string> texts = {
        TableQ,
        TableQ,
        "select count(*) from \"GIS\".\"ROADS\" t",
        CatalogQ,
        GeoColumnQ,
        "select max(SDO_UTIL.GETNUMVERTICES(t.\"GEOM\")) from \"GIS\".\"ROADS\" t",
        KeyQ,
        "select t.\"GEOM\".SDO_GTYPE, t.\"GEOM\".SDO_SRID, SDO_UTIL.TO_WKBGEOMETRY(t.\"GEOM\") from "
        "\"GIS\".\"ROADS\" t order by \"ID\"",
        SrsQ};
    EXPECT_EQ(f.s.Texts(), texts);
}

TEST_F(OracleImport, SideColumnsNamedAsTheCatalogStoresThem) {
    // "Mixed" and "RoadName" were created quoted: found as given. speed was
    // not: found as SPEED. Messages name the columns as the caller did.
    TFakeOracle f({}, "Mixed");
    const std::string ref = "\"GIS\".\"Mixed\" t";
    // Replaces the count of 0 that the constructor derived from its empty row list; it has to
    // agree with the two rows registered below.
    f.s.On("select count(*) from " + ref, TResult{{""}, {{"2"}}});
    f.s.On("select min(\"SPEED\"), max(\"SPEED\"), count(*) - count(\"SPEED\") from " + ref,
           TResult{{"", "", ""}, {{"5", "300", "0"}}});
    // Without coordinates the geometry column is left out. SPEED stands in its stored spelling
    // although the caller writes "speed", and the second name is NULL.
    f.s.On("select \"SPEED\", \"RoadName\" from " + ref + " order by \"ID\"",
           TResult{{"SPEED", "RoadName"}, {{"5", "  Rue  "}, {"300", TCell()}}});
    TImportSQL imp;
    imp.SetDirectory(out_);
    imp.ExecuteOracle(f.s, "Mixed", false, "speed", "RoadName", "", "", "", "");
    // Two bytes per value, low byte first: 5 gives 5, 0 and 300 gives 44, 1, since 1 * 256 + 44 =
    // 300.
    EXPECT_EQ(testfiles::ReadFileBytes(out_ + "/attribute.bin"), (std::vector<uint8_t>{5, 0, 44, 1}));
    // The empty name and "Rue" (trimmed), three characters wide.
    EXPECT_EQ(testfiles::ReadFileBytes(out_ + "/roadname01.bin").size(), 2u * 2 * 3);
    // An import with the geography flag off must not leave coordinate files behind.
    EXPECT_FALSE(std::filesystem::exists(out_ + "/coordfrom.bin"));
    auto fails = [&](const std::string& Table, const std::string& attribute, const std::string& limit = "",
                     bool geography = false) {
        TImportSQL i;
        i.SetDirectory(out_);
        return MessageOf<std::exception>(
            [&] { i.ExecuteOracle(f.s, Table, geography, attribute, "", "", limit, "", ""); });
    };
    EXPECT_EQ(fails("Mixed", "nothing"), "Field nothing is missing from table");
    EXPECT_EQ(fails("Mixed", "RoadName"), "Field RoadName is wrong type");
    // The same column passed as attribute above, but a limit has to fit into one byte and the
    // largest speed is 300.
    EXPECT_EQ(fails("Mixed", "", "speed"), "Field speed has values > 255");
    // Unlike the column messages, this one shows the upper-case spelling, the last one that was
    // tried.
    EXPECT_EQ(fails("nothing", "speed"), "Table NOTHING not found in database");
    EXPECT_EQ(fails("twice", "speed"), "Table TWICE exists in multiple schemas");
    // From here on the table has two geometry columns, and the import refuses to choose between
    // them.
    f.s.On(GeoColumnQ, TResult{{"column_name"}, {{"GEOM"}, {"GEOM2"}}});
    EXPECT_EQ(fails("Mixed", "", "", true), "No geometry field found");
    TImportSQL none;
    none.SetDirectory(out_);
    // Default parameters name neither a driver nor a data source. This has to end in a message of
    // its own, raised as EDatabaseError.
    EXPECT_EQ(MessageOf<EDatabaseError>([&] { none.ExecuteOracle(TOdbcConnectParams{}, "roads", true, "", "", "", "", "", ""); }),
              "Oracle is not available: no Oracle ODBC driver or data source given");
}

TEST_F(OracleImport, WhereClauseIsClosedOnALineOfItsOwn) {
    const std::vector<fakedb::TRow> rows = {Row("2002", WkbLine(Four)), Row("2002", WkbLine(Four))};
    const std::string ref = "\"GIS\".\"ROADS\" t";
    for (const std::string where : {"SPEED > 0 -- all rows", "SPEED > 0 /* all rows"}) {
        const std::string w = " where (" + where + "\n)";
        // A new fake for each clause, so that the statements counted below belong to one import
        // only.
        TFakeOracle f(rows);
        f.s.On("select count(*) from " + ref + w, TResult{{""}, {{"2"}}});
        // The vertex count must carry the filter as well, otherwise the maximum would come from
        // rows that are not imported.
        f.s.On("select max(SDO_UTIL.GETNUMVERTICES(t.\"GEOM\")) from " + ref + w, TResult{{""}, {{"4"}}});
        f.s.On("select t.\"GEOM\".SDO_GTYPE, t.\"GEOM\".SDO_SRID, SDO_UTIL.TO_WKBGEOMETRY(t.\"GEOM\") from " + ref +
                   w + " order by \"ID\"",
               TResult{{"GEOM.SDO_GTYPE", "GEOM.SDO_SRID", "WKB"}, rows});
        TImportSQL imp;
        imp.SetDirectory(out_);
        imp.SetWhereClause(where);
        imp.ExecuteOracle(f.s, "ROADS", true, "", "", "", "", "", "");
        EXPECT_EQ(imp.LinkCount(), 2) << where;
        // Row count, vertex count and main query are the three statements that carry the clause.
        EXPECT_EQ(StatementsClosingTheClause(f.s.Texts(), where), 3) << where;
    }
}

TEST_F(OracleImport, NulCharactersAreRefusedBeforeAnyStatement) {
    TFakeOracle f({Row("2002", WkbLine(Four))});
    TOdbcConnectParams p;
    // With a driver that does not exist, a check made only after connecting would show up as an
    // ODBC error in place of the expected message.
    p.Driver = "NoSuchDriver";
    for (const TNulCase& c : NulCases("ROADS", "SPEED", "ZF")) {
        TImportSQL imp;
        imp.SetDirectory(out_);
        imp.SetWhereClause(c.where);
        EXPECT_EQ(MessageOf<Exception>(
                      [&] { imp.ExecuteOracle(f.s, c.table, true, c.attribute, "", "", "", c.zfrom, ""); }),
                  c.message);
        // Through a connection too: refused before the driver is asked.
        EXPECT_EQ(MessageOf<Exception>(
                      [&] { imp.ExecuteOracle(p, c.table, true, c.attribute, "", "", "", c.zfrom, ""); }),
                  c.message);
        // The variant that takes a finished connection string must make the same check before it
        // connects.
        EXPECT_EQ(MessageOf<Exception>([&] {
                      imp.ExecuteOracle2("Driver=NoSuchDriver", c.table, true, c.attribute, "", "", "", c.zfrom, "");
                  }),
                  c.message);
    }
    // Checked after all cases, so not even the table lookup was sent for one of them.
    EXPECT_TRUE(f.s.Texts().empty());
}

TEST_F(OracleImport, MaximumOrdinateCountBelongsToEachImport) {
    // Two importers, two tables: each keeps its own maximum, and a row longer
    // than the maximum the server reported (the table changed in between) is
    // read whole from its own count.
    const std::vector<TFloatPoint> six = {{7.40, 43.70}, {7.41, 43.71}, {7.42, 43.70},
                                          {7.43, 43.71}, {7.44, 43.70}, {7.45, 43.71}};
    TFakeOracle small({Row("2002", WkbLine(six))});
    // Reports fewer vertices than the six the row holds, as if the line had grown after the count
    // was taken.
    small.maxVertices = "2";
    TFakeOracle large({Row("2002", WkbLine(six))});
    // Far more than the row needs, and twice 70000 is beyond 16 bits, so the ordinate count needs
    // a wider type.
    large.maxVertices = "70000";
    TImportSQL a, b;
    a.SetDirectory(out_);
    a.ExecuteOracle(small.s, "ROADS", true, "", "", "", "", "", "");
    const std::string other = Path("other");
    std::filesystem::create_directory(other);
    b.SetDirectory(other);
    b.ExecuteOracle(large.s, "ROADS", true, "", "", "", "", "", "");
    // Read after b has finished: 2 vertices give 4 ordinates and 70000 give 140000. A maximum
    // shared between importers would show b's number in both.
    EXPECT_EQ(a.MaxOrdinateCount(), 4);
    EXPECT_EQ(b.MaxOrdinateCount(), 140000);
    TNetwork nw;
    OpenNetwork(nw, out_);
    // Opens the network of a, whose reported maximum was too small: all six vertices must still be
    // there.
    EXPECT_EQ(nw.GetGISSection(1).Count, 6);
}

class OracleMonaco : public ImportTest {
protected:
    void SetUp() override {
        ImportTest::SetUp();
        data_ = MonacoDir();
        // Without the data directory the tests of this fixture are skipped rather than failed.
        if (data_.empty()) GTEST_SKIP() << "KELVANE_TEST_DATA is not set: Monaco roads not found";
    }
    std::string data_;
};

TEST_F(OracleMonaco, RoadsGiveTheShpNetwork) {
    const std::string shpDir = Path("shp");
    std::filesystem::create_directory(shpDir);
    TImport shp;
    RunImport(shp, shpDir, {data_ + "roads.shp"});
    const auto lines = ReadRawLines(data_ + "roads.shp");
    std::vector<fakedb::TRow> rows;
    // Longest line of the data set. It becomes the server's vertex count, so the reported maximum
    // fits the rows.
    size_t most = 0;
    for (size_t i = 0; i < lines.size(); ++i) {
        // Every fourth line three-dimensional, as SDO_GTYPE 3002 with Z in its WKB.
        TWkb w;
        // The SDO_GTYPE passed to Row below has to follow the same condition, or type and binary
        // would contradict each other.
        if (i % 4 == 0)
            w.Line(1002, lines[i], 1);
        else
            w.Line(2, lines[i]);
        rows.push_back(Row(i % 4 == 0 ? "3002" : "2002", w.b));
        most = std::max(most, lines[i].size());
    }
    TFakeOracle f(rows);
    f.maxVertices = std::to_string(most);
    TImportSQL imp;
    imp.SetDirectory(out_);
    imp.ExecuteOracle(f.s, "roads", true, "", "", "", "", "", "");
    EXPECT_EQ(imp.LinkCount(), shp.LinkCount());
    EXPECT_EQ(imp.NodeCount(), shp.NodeCount());
    EXPECT_EQ(imp.CoordinateUnit(), shp.CoordinateUnit());
    EXPECT_EQ(imp.ImportErrorList().Count(), shp.ImportErrorList().Count());
    // Two ordinates per vertex even though every fourth line has a Z: the extra dimension is not
    // counted.
    EXPECT_EQ(imp.MaxOrdinateCount(), static_cast<int64_t>(2 * most));
    // The SHP network has no heights from these lines, so equal files also show that the added Z
    // values left no trace.
    ExpectSameNetworkFiles(shpDir, out_);
}

// An owner given: the table is taken from that schema (as spelled, else in
// upper case), even where the bare name is in several schemas.
TEST_F(OracleImport, AGivenOwnerAddressesThatSchemasTable) {
    TFakeOracle f({Row("2002", WkbLine(Four))});
    const std::string OwnerQ = "select owner, table_name from all_tables where owner = ? and table_name = ?";
    // Matches only when owner and table are both in upper case, so "gis" with "roads" needs the
    // second try.
    f.s.On(OwnerQ, [](const auto& p) {
        TResult r{{"owner", "table_name"}, {}};
        if (p[0] == "GIS" && p[1] == "ROADS") r.rows.push_back({"GIS", "ROADS"});
        return r;
    });
    // The bare name is now in two schemas, so an import that ignored the given owner would be
    // refused.
    f.s.On(TableQ, TResult{{"owner", "table_name"}, {{"GIS", "ROADS"}, {"OTHER", "ROADS"}}});
    TImportSQL bare;
    bare.SetDirectory(out_);
    EXPECT_EQ(MessageOf<Exception>([&] { bare.ExecuteOracle(f.s, "roads", true, "", "", "", "", "", ""); }),
              "Table ROADS exists in multiple schemas");
    TImportSQL imp;
    imp.SetDirectory(out_);
    imp.ExecuteOracle(f.s, "gis", "roads", true, "", "", "", "", "", "");
    EXPECT_EQ(imp.LinkCount(), 1);
    // The importer keeps the owner as the catalog spells it, not the "gis" it was given.
    EXPECT_EQ(imp.TableSchema(), "GIS");
    const auto& st = f.s.Statements();
    // Number of statements so far, taken as a value before the failing call, so the next ones can
    // be found by index.
    const size_t first = st.size();
    EXPECT_EQ(MessageOf<Exception>([&] { imp.ExecuteOracle(f.s, "nobody", "roads", true, "", "", "", "", "", ""); }),
              "Table NOBODY.ROADS not found in database");
    // Exactly two more statements: the pair as spelled, then both names in upper case. There is no
    // search by bare name afterwards.
    ASSERT_EQ(f.s.Statements().size(), first + 2);
    EXPECT_EQ(f.s.Statements()[first].params, (std::vector<std::optional<std::string>>{"nobody", "roads"}));
    EXPECT_EQ(f.s.Statements()[first + 1].params, (std::vector<std::optional<std::string>>{"NOBODY", "ROADS"}));
}

}  // namespace
}  // namespace tarnex::importtest
