// The PostGIS import: EWKB decoding checked byte by byte without a server,
// then real tables in the private test cluster (scripts/with-postgres), and
// the Monaco roads loaded by GDAL's PostgreSQL driver, which must give the
// same network files as the SHP import of the same roads.
#include <gtest/gtest.h>
#include <libpq-fe.h>

#include <cstring>

#include "import/import_test_util.h"
#include "import/importsql_test_util.h"
#include "import/tarnex_importattributes.h"
#include "import/tarnex_importsql.h"
#include "support/expect_throw.h"
#include "support/postgres_server.h"

namespace tarnex::importtest {
namespace {

TEST(EWKBDecode, LineWithSridAsInTheTextbookValue) {
    // 01 | 02 00 00 20 | E6 10 00 00 | 3 points: a line string in EPSG:4326.
    TWkb w;
    // Header writes the byte-order byte and the 32-bit type word. 0x20000002 is type 2 (line
    // string) with the EWKB flag saying that an SRID follows, so the SRID must be written before
    // the point count.
    w.Header(0x20000002);
    w.U32(4326);
    w.U32(3);
    for (double v : {7.41, 43.73, 7.42, 43.74, 7.43, 43.72}) w.D(v);
    // Checks the helper before the decoder: in little-endian order the top byte of the type word,
    // which holds the SRID flag, is the last of bytes 1 to 4.
    ASSERT_EQ(w.b[4], 0x20);
    TFloatPointArray v;
    const TEWKBLine g = DecodeEWKBLine(w.b, v);
    EXPECT_EQ(g.kind, TEWKBLine::Line);
    EXPECT_TRUE(g.hasSRID);
    EXPECT_EQ(g.srid, 4326);
    // Fatal on purpose, because the lines below index v[2] and would read past the end if fewer
    // points came back.
    ASSERT_EQ(g.points, 3);
    EXPECT_EQ(v[0].x, 7.41);
    EXPECT_EQ(v[0].y, 43.73);
    EXPECT_EQ(v[2].x, 7.43);
    EXPECT_EQ(v[2].y, 43.72);
}

TEST(EWKBDecode, ZAndMAreSkippedInEitherByteOrder) {
    struct Case {
        uint32_t flags;
        // Number of doubles after x and y in each point. It must agree with the flag bits:
        // 0x80000000 adds Z, 0x40000000 adds M, and 0xC0000000 adds both. The last case is plain
        // 2D in big-endian order.
        int extra;
        bool big;
    } cases[] = {{0x80000000u, 1, false}, {0x40000000u, 1, false}, {0xC0000000u, 2, false}, {0xC0000000u, 2, true},
                 {0, 0, true}};
    for (const Case& c : cases) {
        TWkb w;
        w.big = c.big;
        w.Header(c.flags | 2);
        w.U32(2);
        for (int p = 0; p < 2; ++p) {
            w.D(10 + p);
            w.D(20 + p);
            // The filler makes a wrong stride visible. With one extra value the doubles run 10,
            // 20, -99, 11, 21, -99, so a decoder stepping by two would return -99 as the x of the
            // second point.
            for (int e = 0; e < c.extra; ++e) w.D(-99);
        }
        TFloatPointArray v;
        const TEWKBLine g = DecodeEWKBLine(w.b, v);
        ASSERT_EQ(g.kind, TEWKBLine::Line) << std::hex << c.flags;
        EXPECT_FALSE(g.hasSRID);
        // The second point is the one to check, because the first is read correctly even when the
        // extra values are not skipped.
        EXPECT_EQ(v[1].x, 11);
        EXPECT_EQ(v[1].y, 21);
    }
}

TEST(EWKBDecode, MultiLineKindsAndOtherTypes) {
    // Builds a multi line string of two-point lines. The SRID stands once in the outer header,
    // while each inner line repeats the byte order and type without one, so the decoder has to
    // read a header per part.
    auto multi = [](uint32_t lines) {
        TWkb w;
        w.Header(0x20000005);
        w.U32(4326);
        w.U32(lines);
        for (uint32_t l = 0; l < lines; ++l) {
            w.Header(2);
            w.U32(2);
            for (double d : {1.0 + l, 2.0, 3.0, 4.0}) w.D(d);
        }
        return w.b;
    };
    TFloatPointArray v;
    // A multi line string with one part counts as an ordinary line. Its doubles are 1, 2, 3, 4, so
    // the second point is (3, 4).
    TEWKBLine g = DecodeEWKBLine(multi(1), v);
    EXPECT_EQ(g.kind, TEWKBLine::Line);
    EXPECT_EQ(g.points, 2);
    EXPECT_EQ(v[1].y, 4.0);
    // Two parts cannot become one link. The decoder reports the number of parts instead, and the
    // import passes that number on as the value of its ecMultiSection error.
    g = DecodeEWKBLine(multi(2), v);
    EXPECT_EQ(g.kind, TEWKBLine::MultiSection);
    EXPECT_EQ(g.sections, 2);
    for (uint32_t type : {1u, 3u, 6u}) {
        TWkb w;
        w.Header(type);
        // A zero is all that follows the type, which is too short for a point. The type alone must
        // therefore settle the answer, before the length is looked at, or the point would come
        // back as Truncated.
        w.U32(0);
        g = DecodeEWKBLine(w.b, v);
        EXPECT_EQ(g.kind, TEWKBLine::NotPolyLine);
        EXPECT_EQ(g.type, static_cast<int32_t>(type));
    }
}

TEST(EWKBDecode, ShortValuesAreRefusedNotOverread) {
    TWkb w;
    w.Header(0x20000002);
    w.U32(4326);
    w.U32(3);
    for (int i = 0; i < 5; ++i) w.D(i);  // one double short of three points
    TFloatPointArray v;
    EXPECT_EQ(DecodeEWKBLine(w.b, v).kind, TEWKBLine::Truncated);
    // Every cut of the header is refused as well.
    for (size_t n = 0; n < 13; ++n) {
        // The header takes 1 byte for the order and 4 each for type, SRID and count, 13 in all.
        // Lengths 0 to 12 therefore end inside it, and 0 is the empty value.
        std::vector<uint8_t> cut(w.b.begin(), w.b.begin() + static_cast<long>(n));
        EXPECT_EQ(DecodeEWKBLine(cut, v).kind, TEWKBLine::Truncated) << n;
    }
    // A count near 2^31 may not wrap the size check.
    TWkb huge;
    huge.Header(2);
    // This count is 16 below 2^32. Read as a signed 32-bit number it is -16, and -16 points of 16
    // bytes give -256, which a plain "needed > available" comparison would let through although no
    // point follows.
    huge.U32(0xFFFFFFF0u);
    EXPECT_EQ(DecodeEWKBLine(huge.b, v).kind, TEWKBLine::Truncated);
}

TEST(EWKBDecode, VertexLimitIsCheckedBeforeThePoints) {
    // Both sides of the limit, with all their points really present, so that neither value can be
    // refused for being short.
    for (uint32_t n : {65535u, 65536u}) {
        TWkb w;
        w.Header(2);
        w.U32(n);
        for (uint32_t i = 0; i < n; ++i) {
            w.D(i);
            w.D(0);
        }
        // Declared inside the loop so that its size shows what this one call stored, not what the
        // previous round left.
        TFloatPointArray v;
        const TEWKBLine g = DecodeEWKBLine(w.b, v);
        EXPECT_EQ(g.kind, TEWKBLine::Line);
        EXPECT_EQ(g.points, static_cast<int32_t>(n));
        // Above the limit the kind is still Line and the true count is still reported, but the
        // points are not stored. A caller must therefore compare points with the limit before it
        // uses the array.
        EXPECT_EQ(v.size() >= 65535, n == 65535u);
    }
}

TEST(EWKBDecode, HexText) {
    std::vector<uint8_t> b;
    // Digits may be in either case and mixed within a byte. The two refusals below are an odd
    // number of digits, which leaves half a byte, and a character that is no hex digit.
    EXPECT_TRUE(HexToBytes("01aF00", b));
    EXPECT_EQ(b, (std::vector<uint8_t>{1, 0xAF, 0}));
    EXPECT_FALSE(HexToBytes("01a", b));
    EXPECT_FALSE(HexToBytes("0g", b));
}

TEST(ImportSQLFrame, ProgressWindowsAndIndexSetters) {
    // The expected values fit a running sum of the weights in use, as a whole percentage of their
    // total. Here the total is 35+5+5+25 = 70, so the windows end at 35/70 = 50, 40/70 = 57 and
    // 45/70 = 64.
    const TProgressWindows all = ProgressWindows(35, 5, 5, 25, true, true, true);
    EXPECT_EQ(all.records, 50);
    EXPECT_EQ(all.roadnames, 57);
    EXPECT_EQ(all.externids, 64);
    // A step that is switched off adds nothing to the total: 35/(35+25) gives 58. Its window has
    // no width, so externids ends where records ends.
    const TProgressWindows geo = ProgressWindows(35, 5, 5, 25, false, false, true);
    EXPECT_EQ(geo.records, 58);
    EXPECT_EQ(geo.externids, 58);
    EXPECT_EQ(ProgressWindows(75, 5, 5, 10, false, false, true).records, 88);
    // With every later step off, reading the records is the whole job and its window reaches 100.
    EXPECT_EQ(ProgressWindows(75, 5, 5, 10, false, false, false).records, 100);

    TImportSQL imp;
    ExpectThrowMessage<Exception>([&] { imp.SetLimitFileIndex(0); }, "Limit file index should be 1..9");
    ExpectThrowMessage<Exception>([&] { imp.SetLimitFileIndex(-3); }, "Limit file index should be 1..9");
    // The highest index that fits: the limit files carry one digit in their name (limit1.bin),
    // road names carry two (roadname01.bin), hence 1..9 here and 1..99 below.
    imp.SetLimitFileIndex(9);
    ExpectThrowMessage<Exception>([&] { imp.SetLimitFileIndex(10); }, "Limit file index should be 1..9");
    // The refused 10 must leave the earlier 9 in place, so a setter has to check before it stores.
    EXPECT_EQ(imp.LimitFileIndex(), 9);
    ExpectThrowMessage<Exception>([&] { imp.SetRoadNameFileIndex(100); }, "Roadname file index should be 1..99");
    imp.SetRoadNameFileIndex(99);
    EXPECT_EQ(imp.RoadNameFileIndex(), 99);
}

TEST(ImportSQLFrame, UnitOfACoordSysClause) {
    // This clause names no unit, and projection 1 then means degrees. Where a quoted unit is
    // present it decides, whatever its case, as "KM" shows.
    EXPECT_EQ(CoordSysUnit("CoordSys Earth Projection 1, 104"), cuDeg);
    EXPECT_EQ(CoordSysUnit("CoordSys Earth Projection 8, 104, \"m\", 9, 0"), cuM);
    EXPECT_EQ(CoordSysUnit("CoordSys Earth Projection 8, 104, \"KM\", 9"), cuKm);
    EXPECT_EQ(CoordSysUnit("CoordSys NonEarth Units \"survey ft\" Bounds"), cuSurveyft);
    // Metres are the fallback, both for a unit name that is not known and, on the next line, for a
    // name whose closing quote is missing.
    EXPECT_EQ(CoordSysUnit("CoordSys NonEarth Units \"furlong\""), cuM);
    EXPECT_EQ(CoordSysUnit("CoordSys NonEarth Units \"mi"), cuM);
}

// Tables made in the test with plain SQL; each test uses its own names, as
// tests run in parallel against one database.
class PostGISImport : public ImportTest {
protected:
    void SetUp() override {
        ImportTest::SetUp();
        REQUIRE_POSTGRES();
        params_ = *pgtest::TestServer();
        con_ = ConnectPostgreSQL(params_);
        // The suite name is not part of the prefix. Two tests of the same name in PostGISImport
        // and PostGISMonaco would share tables and disturb each other, so keep test names distinct
        // across both.
        prefix_ = std::string("t_") + ::testing::UnitTest::GetInstance()->current_test_info()->name();
        // Lower case lets a name also be used unquoted in SQL, as in nextval('..._seq'), where
        // PostgreSQL folds it. The cast to unsigned char is needed because tolower is undefined
        // for negative values.
        for (char& c : prefix_) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    void TearDown() override {
        // con_ is still empty when SetUp ended before connecting, and TearDown runs even then. The
        // statements run from front to back, so whatever depends on another object must stand
        // before it.
        if (con_)
            for (const std::string& d : drops_) con_->Execute(d);
        ImportTest::TearDown();
    }
    // Creates table Name (quoted as given) from a column list and rows.
    void Table(const std::string& Name, const std::string& Columns, const std::vector<std::string>& Rows,
               const std::string& Schema = "public") {
        const std::string t = QuoteIdentifier(Schema) + "." + QuoteIdentifier(Name);
        // Clears what an aborted earlier run may have left. Without it the CREATE below would fail
        // in a cluster that is used again.
        con_->Execute("DROP TABLE IF EXISTS " + t);
        con_->Execute("CREATE TABLE " + t + " (" + Columns + ")");
        // Put at the front so that objects are dropped in the reverse of the order they were made.
        drops_.insert(drops_.begin(), "DROP TABLE IF EXISTS " + t);
        // Each row is pasted in as the text of a VALUES list, so strings need their own SQL
        // quotes. Rows go in one by one in the given order, which decides the link numbers of a
        // table without a key.
        for (const std::string& r : Rows) con_->Execute("INSERT INTO " + t + " VALUES (" + r + ")");
    }
    void Import(TImportSQL& imp, const std::string& Table, const std::string& ZFrom = "",
                const std::string& ZTo = "") {
        imp.SetDirectory(out_);
        // After the table and the flag that asks for the network come the attribute, road-name,
        // external-id and limit columns, then the two z-level columns. An empty string means that
        // the column is not wanted.
        imp.ExecutePostGIS(params_, Table, true, "", "", "", "", ZFrom, ZTo);
    }
    // Runs an import that should fail and returns its message. A run that succeeds returns "<no
    // exception>", so the comparison in the test still fails. A new importer each time keeps
    // settings from leaking between calls.
    std::string Fails(const std::string& Table, const std::string& Where = "", const std::string& ZFrom = "") {
        TImportSQL imp;
        imp.SetWhereClause(Where);
        return MessageOf<std::exception>([&] { Import(imp, Table, ZFrom); });
    }
    TDbConnectParams params_;
    // The test's own session, apart from the import, which is given params_ and not this
    // connection.
    std::unique_ptr<TDbConnection> con_;
    std::string prefix_;
    // Clean-up statements for TearDown, run in list order. Add to the front what must go before
    // objects already listed, and to the back what nothing depends on.
    std::vector<std::string> drops_;
};

TEST_F(PostGISImport, EveryKindOfRowKeepsItsLinkNumber) {
    const std::string t = prefix_ + "_Mixed";  // capital letter: needs quoting
    // The column has no subtype, otherwise the server would refuse the points and polygons on
    // insert. The serial key numbers the rows 1 to 10 in the order listed, and these become the
    // link numbers.
    Table(t, "id serial primary key, \"Geom\" geometry",
          {"default, 'SRID=4326;LINESTRING(7.40 43.70, 7.41 43.71)'",
           "default, 'SRID=4326;LINESTRING Z(7.41 43.71 5, 7.42 43.72 6, 7.43 43.70 7)'",
           "default, 'SRID=4326;LINESTRINGM(7.43 43.70 1, 7.44 43.71 2)'",
           "default, 'SRID=4326;LINESTRING ZM(7.44 43.71 1 2, 7.45 43.72 3 4)'",
           "default, 'SRID=4326;MULTILINESTRING((7.45 43.72, 7.46 43.73))'",
           "default, 'SRID=4326;MULTILINESTRING((7.46 43.73, 7.47 43.74),(7.5 43.7, 7.6 43.8))'",
           "default, NULL",
           "default, 'SRID=4326;POINT(7.4 43.7)'",
           "default, 'SRID=4326;POLYGON((7.4 43.7, 7.5 43.7, 7.5 43.8, 7.4 43.7))'",
           "default, 'SRID=4326;LINESTRING(7.47 43.74, 7.47 43.74)'"});
    TImportSQL imp;
    Import(imp, t);
    // Rows that cannot be used still take a link number. If they were left out, row 10 would
    // become a lower link and side files written from the same table would no longer line up.
    EXPECT_EQ(imp.LinkCount(), 10);
    EXPECT_EQ(imp.EPSG(), 4326);
    EXPECT_EQ(imp.Srid(), 4326);
    EXPECT_EQ(imp.CoordinateUnit(), cuDeg);
    EXPECT_NE(imp.MainQuery().find("\"" + t + "\""), std::string::npos) << imp.MainQuery();
    const TImportErrorList& e = imp.ImportErrorList();
    std::vector<std::tuple<int32_t, TErrorCode, int32_t>> got;
    for (int32_t i = 0; i < e.Count(); ++i) got.emplace_back(e[i].link, e[i].errorcode, e[i].value);
    // The third number depends on the code: the count of parts for ecMultiSection, and the WKB
    // type for ecNotPolyLine, 1 for a point and 3 for a polygon.
    const std::vector<std::tuple<int32_t, TErrorCode, int32_t>> want = {
        {6, ecMultiSection, 2}, {7, ecNotGeoCoded, 0}, {8, ecNotPolyLine, 1}, {9, ecNotPolyLine, 3},
        {10, ecLoopLink, 0}};
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(std::get<0>(got[i]), std::get<0>(want[i])) << i;
        EXPECT_EQ(std::get<1>(got[i]), std::get<1>(want[i])) << i;
        // The value stored with a loop link is left unchecked, as the link number and the code are
        // what matters here.
        if (std::get<1>(want[i]) != ecLoopLink) {
            EXPECT_EQ(std::get<2>(got[i]), std::get<2>(want[i])) << i;
        }
    }
    TNetwork nw;
    OpenNetwork(nw, out_);
    ASSERT_EQ(nw.LinkCount(), 10);
    // Links 1..5 are the lines (Z and M dropped), in table order.
    const TFloatPointArrayEx l2 = nw.GetGISSection(2);
    ASSERT_EQ(l2.Count, 3);
    EXPECT_EQ(l2.Pnt[1].x, 7.42);
    EXPECT_EQ(l2.Pnt[1].y, 43.72);
    // Lengths are stored as single floats.
    EXPECT_NEAR(nw.LinkLength(5), HaversineKm({7.45, 43.72}, {7.46, 43.73}), 1e-6);
    // Refused rows are present in the network as links of length zero, and so is link 10, whose
    // two points are the same.
    for (int32_t L = 6; L <= 10; ++L) EXPECT_EQ(nw.LinkLength(L), 0.0f) << L;
}

TEST_F(PostGISImport, GeographyColumnAndSecondSchema) {
    con_->Execute("CREATE SCHEMA IF NOT EXISTS kelvane_other");
    const std::string t = prefix_;
    // The table goes into the second schema alone at first, so the import below must find it by
    // its bare name outside public.
    Table(t, "g geography(LineString, 4326)",
          {"'LINESTRING(7.40 43.70, 7.41 43.71)'", "'LINESTRING(7.41 43.71, 7.42 43.70)'"}, "kelvane_other");
    TImportSQL imp;
    Import(imp, t);
    EXPECT_EQ(imp.LinkCount(), 2);
    // Two links make three nodes, because the end of the first line is the start of the second.
    EXPECT_EQ(imp.NodeCount(), 3);
    EXPECT_EQ(imp.CoordinateUnit(), cuDeg);
    EXPECT_EQ(imp.EPSG(), 4326);
    // The same name in a second schema is ambiguous.
    Table(t, "g geography(LineString, 4326)", {"'LINESTRING(7.40 43.70, 7.41 43.71)'"});
    EXPECT_EQ(Fails(t), "Table " + t + " exists in multiple schemas");
    // Given its schema, each of the two is found.
    for (const auto& [schema, links] : {std::pair<std::string, int32_t>{"kelvane_other", 2}, {"public", 1}}) {
        TImportSQL named;
        named.SetDirectory(out_);
        named.ExecutePostGIS(params_, schema, t, true, "", "", "", "", "", "");
        EXPECT_EQ(named.LinkCount(), links) << schema;
        EXPECT_NE(named.MainQuery().find(QuoteIdentifier(schema) + "."), std::string::npos) << named.MainQuery();
    }
    TImportSQL missing;
    missing.SetDirectory(out_);
    EXPECT_EQ(MessageOf<std::exception>(
                  [&] { missing.ExecutePostGIS(params_, "kelvane_none", t, true, "", "", "", "", "", ""); }),
              "Table kelvane_none." + t + " not found in database");
}

TEST_F(PostGISImport, TableAndRecordChecks) {
    const std::string t = prefix_;
    // The two rows hold the outermost permitted z-levels, -9 and 9. Only the second has a speed
    // above 0, which the where clauses below rely on.
    Table(t, "geom geometry(LineString, 4326), speed int, zf int, label text",
          {"'SRID=4326;LINESTRING(7.40 43.70, 7.41 43.71)', 0, -9, 'a'",
           "'SRID=4326;LINESTRING(7.41 43.71, 7.42 43.70)', 30, 9, 'b'"});
    Table(t + "_empty", "geom geometry(LineString, 4326)", {});
    Table(t + "_nogeom", "id int", {"1"});
    EXPECT_EQ(Fails(t + "_none"), "Table " + t + "_none not found in database");
    EXPECT_EQ(Fails(t + "_empty"), "Table " + t + "_empty has no records");
    // An empty table is reported as such even when a clause is set. The clause is blamed only when
    // the table has rows and none of them match, as on the next line.
    EXPECT_EQ(Fails(t + "_empty", "1 = 1"), "Table " + t + "_empty has no records");
    EXPECT_EQ(Fails(t, "speed > 100"), "Table " + t + " has no records, due to where-clause");
    EXPECT_EQ(Fails(t + "_nogeom"), "No geometry/geography field found");
    EXPECT_EQ(Fails(t, "", "nothing"), "Field nothing not found in table");
    // A z-level column must be numeric. The label column exists, so this failure is about its type
    // and not its name.
    EXPECT_EQ(Fails(t, "", "label"), "Field label is wrong type");
    EXPECT_EQ(Fails(t, "speed > 0; drop table x"), "Where clause may not contain ';'");
    // A where clause cannot write: the whole run is read-only.
    con_->Execute("CREATE SEQUENCE IF NOT EXISTS " + QuoteIdentifier(t + "_seq"));
    drops_.push_back("DROP SEQUENCE IF EXISTS " + QuoteIdentifier(t + "_seq"));
    // nextval changes the sequence, which PostgreSQL refuses inside a read-only transaction. The
    // clause itself is well formed, so the message has to come from the server.
    const std::string m = Fails(t, "nextval('" + t + "_seq') > 0");
    EXPECT_NE(m.find("read-only transaction"), std::string::npos) << m;
    TImportSQL none;
    none.SetDirectory(out_);
    // Without the network flag the z-level columns do not count as work: all four side columns are
    // empty, so there is nothing to write.
    ExpectThrowMessage<Exception>(
        [&] { none.ExecutePostGIS(params_, t, false, "", "", "", "", "zf", "zf"); },
        "Nothing to process if all parameters are empty");
    // z-levels -9 and 9 pass, and the where clause selects the rows.
    TImportSQL imp;
    imp.SetWhereClause("speed > 0");
    Import(imp, t, "zf", "zf");
    EXPECT_EQ(imp.LinkCount(), 1);
    // One record and one link, because the clause leaves only the row with speed 30.
    EXPECT_EQ(imp.RecordCount(), 1);
    EXPECT_EQ(imp.ImportSource(), isPostGISZ);
}

TEST_F(PostGISImport, ZLevelRangeAndNulls) {
    const std::string t = prefix_;
    // numeric can hold the -10 that is one below the range. Each column has exactly one bad row,
    // so each message can be traced to one cause.
    Table(t, "geom geometry(LineString, 4326), zf numeric, zn int",
          {"'SRID=4326;LINESTRING(7.40 43.70, 7.41 43.71)', -10, 1",
           "'SRID=4326;LINESTRING(7.41 43.71, 7.42 43.70)', 3, NULL"});
    EXPECT_EQ(Fails(t, "", "zf"), "Field zf has values < -9");
    EXPECT_EQ(Fails(t, "", "zn"), "Field zn has NULL values");
}

TEST_F(PostGISImport, FailedImportLeavesTheFolderAsItWas) {
    // A network from a first table, then a run on a view that the server
    // cannot evaluate: the first network must stay as it was.
    const std::string t = prefix_;
    Table(t, "geom geometry(LineString, 4326)",
          {"'SRID=4326;LINESTRING(7.40 43.70, 7.41 43.71)'", "'SRID=4326;LINESTRING(7.41 43.71, 7.42 43.70)'"});
    TImportSQL first;
    Import(first, t);
    const auto before = testfiles::ReadFileBytes(out_ + "/coord.bin");
    // The first line starts at x = 7.40 and takes the else branch. The second starts at 7.41 and
    // has 2 points, so 1/(2-2) fails. The error thus depends on the data and cannot be found by
    // looking at the columns.
    con_->Execute("CREATE OR REPLACE VIEW " + QuoteIdentifier(t + "_v") +
                  " AS SELECT geom, (case when st_x(st_startpoint(geom)) > 7.405 then 1/(st_npoints(geom)-2) "
                  "else 0 end)::int as z FROM " + QuoteIdentifier(t));
    // At the front, because PostgreSQL will not drop a table while a view still uses it.
    drops_.insert(drops_.begin(), "DROP VIEW IF EXISTS " + QuoteIdentifier(t + "_v"));
    const std::string m = Fails(t + "_v", "", "z");
    EXPECT_NE(m.find("division by zero"), std::string::npos) << m;
    // Comparing the bytes, and not just testing that the file exists, also catches a failed run
    // that replaced the network with a partial one.
    EXPECT_EQ(testfiles::ReadFileBytes(out_ + "/coord.bin"), before);
    EXPECT_FALSE(std::filesystem::exists(out_ + "/coordfrom.bin"));
    TNetwork nw;
    OpenNetwork(nw, out_);
    EXPECT_EQ(nw.LinkCount(), 2);
}

TEST_F(PostGISImport, SideColumnsChecksAndValues) {
    const std::string t = prefix_;
    Table(t, "geom geometry(LineString, 4326), \"RoadName\" text, speed int, ext character(6), extn bigint, "
             "dup int, nul int, big int",
          {"'SRID=4326;LINESTRING(7.40 43.70, 7.41 43.71)', 'Main  ', 30, 'B7', 1, 1, 1, 1",
           "'SRID=4326;LINESTRING(7.41 43.71, 7.42 43.70)', NULL, 255, 'A12', 2, 1, NULL, 300"});
    // The same column as attribute and limit, a mixed-case road-name column,
    // character(n) ids that come back padded.
    TImportSQL imp;
    imp.SetDirectory(out_);
    imp.ExecutePostGIS(params_, t, true, "speed", "RoadName", "ext", "speed", "", "");
    // Attributes take two bytes per link, low byte first, so 30 and 255 become 30 0 and 255 0.
    // Limits take a single byte, which is why 255 is their highest value.
    EXPECT_EQ(testfiles::ReadFileBytes(out_ + "/attribute.bin"), (std::vector<uint8_t>{30, 0, 255, 0}));
    EXPECT_EQ(testfiles::ReadFileBytes(out_ + "/limit1.bin"), (std::vector<uint8_t>{30, 255}));
    const auto idx1 = testfiles::ReadFileBytes(out_ + "/index1.bin");
    // Width 3 measured on the trimmed ids, not the column's 6.
    ASSERT_EQ(idx1.size(), 4u + 2 * 3 * 2);
    EXPECT_EQ(idx1[0], 3);
    EXPECT_EQ(idx1[4], 'B');
    EXPECT_EQ(idx1[8], 0);  // B7 padded with U+0000
    TNetwork nw;
    OpenNetwork(nw, out_);
    EXPECT_EQ(nw.LinkCount(), 2);

    // The network flag is off in these runs, so they work beside the network written above. Only
    // the column under test is named, which ties each message to one check.
    auto fails = [&](const std::string& attribute, const std::string& externalid, const std::string& limit) {
        TImportSQL i;
        i.SetDirectory(out_);
        return MessageOf<std::exception>(
            [&] { i.ExecutePostGIS(params_, t, false, attribute, "", externalid, limit, "", ""); });
    };
    // A missing side column has its own wording, "is missing from table", while geometry and
    // z-level columns give "not found in table".
    EXPECT_EQ(fails("nothing", "", ""), "Field nothing is missing from table");
    EXPECT_EQ(fails("RoadName", "", ""), "Field RoadName is wrong type");
    EXPECT_EQ(fails("", "", "big"), "Field big has values > 255");
    EXPECT_EQ(fails("nul", "", ""), "Field nul has NULL values");
    EXPECT_EQ(fails("", "dup", ""), "Field dup has no unique values");
    EXPECT_EQ(fails("", "nul", ""), "Field nul has NULL values");
    // Every external-id failure is typed, so the caller can retry without it.
    for (const std::string f : {"dup", "nul", "missing", "geom"}) {
        TImportSQL i;
        i.SetDirectory(out_);
        // Four different causes, duplicates, a NULL, an absent column and a wrong type, must all
        // arrive as the same exception type. A caller then does not have to compare messages.
        EXPECT_THROW(i.ExecutePostGIS(params_, t, false, "", "", f, "", "", ""), EExternalIdField) << f;
    }
    // A side-file run writes beside the network and keeps it.
    TImportSQL side;
    side.SetDirectory(out_);
    side.SetLimitFileIndex(3);
    // The dup column is refused as an external id but is fine as a limit, where equal values are
    // normal. Index 3 sends it to limit3.bin and leaves limit1.bin alone.
    side.ExecutePostGIS(params_, t, false, "", "", "extn", "dup", "", "");
    EXPECT_EQ(testfiles::ReadFileBytes(out_ + "/limit3.bin"), (std::vector<uint8_t>{1, 1}));
    // The first byte was 3, the id width, after the text ids above. Integer ids store 0 there, so
    // this also shows that index1.bin was written again.
    EXPECT_EQ(testfiles::ReadFileBytes(out_ + "/index1.bin")[0], 0);
}

TEST_F(PostGISImport, RowsComeInKeyOrderEveryRun) {
    // Inserted out of key order, with a two-column key, one part mixed case.
    const std::string t = prefix_;
    // Each speed spells its key, 11 for part 1 seq 1 and 20 for the single row of part 2, so the
    // order of the limits shows the order of the rows.
    Table(t, "\"Part\" int, seq int, speed int, geom geometry(LineString, 4326), primary key (\"Part\", seq)",
          {"2, 1, 20, 'SRID=4326;LINESTRING(7.42 43.70, 7.43 43.71)'",
           "1, 2, 12, 'SRID=4326;LINESTRING(7.41 43.71, 7.42 43.70)'",
           "1, 1, 11, 'SRID=4326;LINESTRING(7.40 43.70, 7.41 43.71)'"});
    TImportSQL imp;
    imp.SetDirectory(out_);
    imp.ExecutePostGIS(params_, t, true, "", "", "", "speed", "", "");
    // The key columns must be quoted in the clause, since an unquoted Part would be folded to part
    // and not be found.
    EXPECT_NE(imp.MainQuery().find(" order by \"Part\", \"seq\""), std::string::npos) << imp.MainQuery();
    EXPECT_EQ(testfiles::ReadFileBytes(out_ + "/limit1.bin"), (std::vector<uint8_t>{11, 12, 20}));
    TNetwork nw;
    OpenNetwork(nw, out_);
    // Link 1 is the row inserted last and link 3 the row inserted first, so geometry and limits
    // follow the same key order.
    EXPECT_EQ(nw.GetGISSection(1).Pnt[0].x, 7.40);
    EXPECT_EQ(nw.GetGISSection(3).Pnt[0].x, 7.42);
    // Without a key: the physical order, asked for explicitly.
    Table(t + "_nokey", "speed int, geom geometry(LineString, 4326)",
          {"5, 'SRID=4326;LINESTRING(7.40 43.70, 7.41 43.71)'"});
    TImportSQL nokey;
    Import(nokey, t + "_nokey");
    EXPECT_NE(nokey.MainQuery().find(" order by ctid"), std::string::npos) << nokey.MainQuery();
}

TEST_F(PostGISImport, MapCatalogNamesColumnUnitAndKind) {
    // MapInfo's catalog, made here as MapInfo Pro makes it; it stays for the
    // cluster's life, and the rows of other tests' names are never there.
    con_->Execute("CREATE SCHEMA IF NOT EXISTS mapinfo");
    // Created only when absent and not dropped, so each test that adds rows has to delete its own,
    // which the row helper below arranges.
    con_->Execute(
        "CREATE TABLE IF NOT EXISTS mapinfo.mapinfo_mapcatalog (spatialtype double precision, tablename text, "
        "ownername text, spatialcolumn text, coordinatesystem text)");
    const std::string t = prefix_;
    Table(t, "g1 geometry, g2 geometry(LineString, 3857)",
          {"'SRID=4326;LINESTRING(7.40 43.70, 7.41 43.71)', 'SRID=3857;LINESTRING(1000 2000, 1500 2500)'"});
    // All three extra tables hold a plain line. When they are refused, the reason can only be the
    // catalog row and not the data.
    Table(t + "_pt", "g geometry", {"'SRID=4326;LINESTRING(7.40 43.70, 7.41 43.71)'"});
    Table(t + "_pg", "g geometry", {"'SRID=4326;LINESTRING(7.40 43.70, 7.41 43.71)'"});
    Table(t + "_gone", "g geometry", {"'SRID=4326;LINESTRING(7.40 43.70, 7.41 43.71)'"});
    // Adds one catalog row and registers its removal. The types used below are 3.1 for lines, 3.0
    // for points and 3.2 for polygons.
    auto row = [&](const std::string& type, const std::string& name, const std::string& column,
                   const std::string& coordsys) {
        con_->Execute("INSERT INTO mapinfo.mapinfo_mapcatalog VALUES ($1, $2, 'public', $3, $4)",
                      {type, name, column, coordsys});
        drops_.push_back("DELETE FROM mapinfo.mapinfo_mapcatalog WHERE tablename = '" + name + "'");
    };
    // Two geometry columns: only the catalog says which one is the road.
    row("3.1", t, "g2", "Earth Projection 10, 157, \"m\", 0");
    row("3.0", t + "_pt", "g", "Earth Projection 1, 104");
    row("3.2", t + "_pg", "g", "Earth Projection 1, 104");
    row("3.1", t + "_gone", "nothing", "Earth Projection 1, 104");
    TImportSQL imp;
    Import(imp, t);
    // The catalog stores the clause without its first word, which the import puts in front. The
    // unit then comes from the quoted "m".
    EXPECT_EQ(imp.CoordSys(), "CoordSys Earth Projection 10, 157, \"m\", 0");
    EXPECT_EQ(imp.EPSG(), 3857);
    EXPECT_EQ(imp.CoordinateUnit(), cuM);
    TNetwork nw;
    OpenNetwork(nw, out_);
    // 1500 is the second x of g2. Had g1 been taken, it would be 7.41.
    EXPECT_EQ(nw.GetGISSection(1).Pnt[1].x, 1500);
    EXPECT_EQ(Fails(t + "_pt"), "Point data found in table");
    EXPECT_EQ(Fails(t + "_pg"), "Polygon data found in table");
    EXPECT_EQ(Fails(t + "_gone"), "Field nothing not found in table");
}

TEST_F(PostGISImport, CancelReturnsAndKeepsTheFolder) {
    const std::string t = prefix_;
    Table(t, "geom geometry(LineString, 4326), speed int",
          {"'SRID=4326;LINESTRING(7.40 43.70, 7.41 43.71)', 1", "'SRID=4326;LINESTRING(7.41 43.71, 7.42 43.70)', 2",
           "'SRID=4326;LINESTRING(7.42 43.70, 7.43 43.71)', 3"});
    TImportSQL first;
    // Leaves out the third row, so this network has 2 links and the cancelled run would have had
    // 3. The last check of the test uses this difference.
    first.SetWhereClause("speed < 3");
    Import(first, t);
    const auto before = testfiles::ReadFileBytes(out_ + "/coord.bin");
    TImportSQL imp;
    imp.SetDirectory(out_);
    // Cancels at the first progress call. The run then returns normally instead of throwing, so a
    // caller has to ask ImportCancelled to tell it from a finished import.
    imp.SetOnProgress([](void*, int32_t, bool& cancel) { cancel = true; });
    imp.ExecutePostGIS(params_, t, true, "speed", "", "", "", "", "");
    EXPECT_TRUE(imp.ImportCancelled());
    EXPECT_FALSE(imp.NetworkBuilt());
    EXPECT_EQ(testfiles::ReadFileBytes(out_ + "/coord.bin"), before);
    // The attribute column was requested, so a run that wrote side files before it noticed the
    // cancel would leave this file.
    EXPECT_FALSE(std::filesystem::exists(out_ + "/attribute.bin"));
    TNetwork nw;
    OpenNetwork(nw, out_);
    EXPECT_EQ(nw.LinkCount(), 2);
}

// A second session, straight through libpq so the check does not rest on
// the adapter under test, that listens on one channel.
class TListener {
public:
    TListener(const TDbConnectParams& P, const std::string& Channel) {
        // libpq reads both arrays in step up to the null key, so they must stay the same length
        // and in the same order.
        const char* keys[] = {"host", "dbname", "user", nullptr};
        const char* values[] = {P.Server.c_str(), P.Database.c_str(), P.Username.c_str(), nullptr};
        fCon = PQconnectdbParams(keys, values, 0);
        // Not an ASSERT, because GoogleTest's fatal checks return from the function and cannot be
        // used in a constructor. The destructor must call PQfinish even after a failed connection.
        EXPECT_EQ(PQstatus(fCon), CONNECTION_OK) << PQerrorMessage(fCon);
        // Outside a transaction block the statement commits at once, so the session is listening
        // as soon as the constructor returns.
        Exec("LISTEN " + QuoteIdentifier(Channel));
    }
    ~TListener() { PQfinish(fCon); }
    // A copy would share the connection, and both destructors would close it.
    TListener(const TListener&) = delete;
    TListener& operator=(const TListener&) = delete;
    // The notifications that reached this session. A statement first: a
    // session takes in what was committed before it between two statements.
    int Received() {
        Exec("select 1");
        PQconsumeInput(fCon);
        int n = 0;
        // Each call takes one message off the queue, and libpq leaves freeing it to the caller.
        // The result is therefore the number since the last call, not a total.
        while (PGnotify* m = PQnotifies(fCon)) {
            ++n;
            PQfreemem(m);
        }
        return n;
    }

private:
    void Exec(const std::string& Sql) {
        PGresult* r = PQexec(fCon, Sql.c_str());
        // Both results are good: LISTEN returns no rows and gives PGRES_COMMAND_OK, a select gives
        // PGRES_TUPLES_OK.
        EXPECT_TRUE(PQresultStatus(r) == PGRES_COMMAND_OK || PQresultStatus(r) == PGRES_TUPLES_OK)
            << PQerrorMessage(fCon);
        PQclear(r);
    }
    PGconn* fCon = nullptr;
};

TEST_F(PostGISImport, WhereClauseLeavesNothingBehind) {
    // A read-only transaction still lets a function make large objects or
    // send notifications: none of them may outlive the import, whether it
    // succeeds (network or side files only) or fails half way.
    const std::string t = prefix_;
    Table(t, "id int primary key, geom geometry(LineString, 4326), speed int, dup int",
          {"1, 'SRID=4326;LINESTRING(7.40 43.70, 7.41 43.71)', 10, 1",
           "2, 'SRID=4326;LINESTRING(7.41 43.71, 7.42 43.70)', 20, 1"});
    const std::string channel = prefix_;
    TListener listener(params_, channel);
    // Counts the large objects of the whole database, not just this test's. A test running in
    // parallel must not create any, or the comparison below would fail.
    auto objects = [&] {
        auto q = con_->Open("select count(*) from pg_largeobject_metadata");
        q->Next();
        return q->AsInteger(0);
    };
    // The canary sees what is committed.
    con_->Execute("select pg_notify($1, 'control')", {channel});
    // Proves that the listener hears a committed message, without which the zeros below would mean
    // nothing. It also empties the queue before the cases start.
    ASSERT_EQ(listener.Received(), 1);
    // pg_notify returns void, so "is not null" turns the call into a condition that a where clause
    // accepts.
    const std::string notify = "pg_notify('" + channel + "', 'import') is not null";
    const struct {
        std::string where;
        // Passed on as the flag that asks for the network, so false means a run that writes side
        // files only.
        bool geography;
        const char* externalid;  // "dup" makes the run fail after the pass began
    } cases[] = {{"lo_from_bytea(0, 'x'::bytea) > 0", true, ""},
                 {"lo_create(0) > 0", false, ""},
                 {"lo_import('PG_VERSION') > 0", true, ""},
                 {notify, true, ""},
                 {notify, false, ""},
                 {"lo_create(0) > 0", true, "dup"},
                 {notify, true, "dup"}};
    for (const auto& c : cases) {
        const int64_t before = objects();
        TImportSQL imp;
        imp.SetDirectory(out_);
        imp.SetWhereClause(c.where);
        const std::string m = MessageOf<std::exception>(
            [&] { imp.ExecutePostGIS(params_, t, c.geography, "", "", c.externalid, "speed", "", ""); });
        // The cases without an external id must succeed, which shows that the clause really ran
        // and matched rows. The dup cases fail on their two equal ids.
        EXPECT_EQ(m, *c.externalid ? "Field dup has no unique values" : "<no exception>") << c.where;
        EXPECT_EQ(objects(), before) << c.where;
        EXPECT_EQ(listener.Received(), 0) << c.where;
    }
}

TEST_F(PostGISImport, CommentsInTheWhereClauseKeepTheKeyOrder) {
    // Rows stored out of key order: the key order only holds when the
    // "order by" of the main query survives the clause.
    const std::string t = prefix_;
    // The x value encodes the id: id 3 gives 7.40 + 0.03 = 7.43. The speed of each row is ten
    // times its id, so geometry and limits can be checked against each other.
    auto line = [](int id) {
        const std::string x = std::to_string(7.40 + id * 0.01);
        return "'SRID=4326;LINESTRING(" + x + " 43.70, " + x + " 43.71)'";
    };
    Table(t, "id int primary key, speed int, geom geometry(LineString, 4326)",
          {"3, 30, " + line(3), "1, 10, " + line(1), "2, 20, " + line(2)});
    const struct {
        const char* where;
        std::vector<uint8_t> limits;
    } cases[] = {{"speed > 0 -- all rows", {10, 20, 30}},
                 {"speed > 10 -- two rows", {20, 30}},
                 {"-- a note\nspeed > 0", {10, 20, 30}},
                 {"speed > 0\n-- a note\n", {10, 20, 30}},
                 {"speed > 0 /* a closed comment */", {10, 20, 30}}};
    for (const auto& c : cases) {
        TImportSQL imp;
        imp.SetDirectory(out_);
        imp.SetWhereClause(c.where);
        imp.ExecutePostGIS(params_, t, true, "", "", "", "speed", "", "");
        EXPECT_EQ(testfiles::ReadFileBytes(out_ + "/limit1.bin"), c.limits) << c.where;
        TNetwork nw;
        OpenNetwork(nw, out_);
        ASSERT_EQ(nw.LinkCount(), static_cast<int32_t>(c.limits.size())) << c.where;
        // Speed divided by 1000 gives the offset of the row: a first limit of 10 means id 1 and x
        // = 7.41, and 20 means id 2 and x = 7.42.
        EXPECT_NEAR(nw.GetGISSection(1).Pnt[0].x, 7.40 + c.limits[0] / 1000.0, 1e-9) << c.where;
    }
    // An unclosed block comment would swallow the rest of the statement:
    // the server refuses it, and nothing is written.
    std::filesystem::remove(out_ + "/limit1.bin");
    const std::string m = Fails(t, "speed > 0 /* all rows");
    EXPECT_NE(m.find("unterminated /* comment"), std::string::npos) << m;
    EXPECT_FALSE(std::filesystem::exists(out_ + "/limit1.bin"));
}

TEST_F(PostGISImport, NulCharactersAreRefused) {
    // libpq would end the clause or the name at the NUL: "and false" would
    // be dropped and every row imported.
    using namespace std::string_literals;
    const std::string t = prefix_;
    Table(t, "geom geometry(LineString, 4326), speed int",
          {"'SRID=4326;LINESTRING(7.40 43.70, 7.41 43.71)', 1", "'SRID=4326;LINESTRING(7.41 43.71, 7.42 43.70)', 2"});
    // The s suffix keeps the characters after the NUL, where a plain literal would end there. Do
    // not let a digit follow \0, as it would be read as part of the octal escape.
    EXPECT_EQ(Fails(t, "speed > 0\0 and false"s), "Where clause may not contain a NUL character");
    EXPECT_EQ(Fails(t + "\0_other"s), "Table name may not contain a NUL character");
    EXPECT_EQ(Fails(t, "", "speed\0 + 100"s), "Field name may not contain a NUL character");
    TImportSQL side;
    // Side columns are tried in a run of their own, since Fails can pass on only a z-level column.
    side.SetDirectory(out_);
    EXPECT_EQ(MessageOf<Exception>(
                  [&] { side.ExecutePostGIS(params_, t, false, "", "", "", "speed\0x"s, "", ""); }),
              "Field name may not contain a NUL character");
    EXPECT_FALSE(std::filesystem::exists(out_ + "/coord.bin"));
    EXPECT_FALSE(std::filesystem::exists(out_ + "/limit1.bin"));
}

// Monaco loaded by GDAL's PostgreSQL driver (as ogr2ogr does).
class PostGISMonaco : public PostGISImport {
protected:
    void SetUp() override {
        PostGISImport::SetUp();
        // A skip or fatal failure in the base SetUp returns from that function alone, so it has to
        // be tested here before going on without a connection.
        if (IsSkipped() || HasFatalFailure()) return;
        data_ = MonacoDir();
        if (data_.empty()) GTEST_SKIP() << "KELVANE_TEST_DATA is not set: Monaco roads not loaded";
    }
    // Loads the roads shapefile into a table and returns its name, so that a call can stand
    // directly as an argument. Args go last and choose the geometry type.
    std::string Load(const std::string& Name, std::vector<std::string> Args) {
        // The values are not quoted, so a server path, database or user name containing a space
        // would break this string.
        const std::string pg = "PG:host=" + params_.Server + " dbname=" + params_.Database + " user=" +
                               params_.Username;
        std::vector<std::string> args = {"-f", "PostgreSQL", "-nln", Name, "-overwrite", "-lco",
                                         "GEOMETRY_NAME=geom", "-lco", "SPATIAL_INDEX=NONE"};
        args.insert(args.end(), Args.begin(), Args.end());
        // Not an ASSERT, since a fatal check needs a function that returns void. After a failed
        // load the test goes on and the import reports its own error too.
        EXPECT_TRUE(Ogr2Ogr(data_ + "roads.shp", pg, args)) << Name;
        drops_.push_back("DROP TABLE IF EXISTS " + QuoteIdentifier(Name));
        return Name;
    }
    // Imports the same roads both ways and compares counts, unit and file bytes. The SHP result
    // goes to a folder of its own, because both imports use the same file names.
    void ExpectSameNetworkAsShp(const std::string& Table) {
        const std::string shpDir = Path("shp");
        std::filesystem::create_directory(shpDir);
        TImport shp;
        RunImport(shp, shpDir, {data_ + "roads.shp"});
        TImportSQL imp;
        Import(imp, Table);
        EXPECT_EQ(imp.LinkCount(), shp.LinkCount());
        EXPECT_EQ(imp.NodeCount(), shp.NodeCount());
        EXPECT_EQ(imp.CoordinateUnit(), shp.CoordinateUnit());
        EXPECT_EQ(imp.EPSG(), 4326);
        EXPECT_EQ(imp.ImportErrorList().Count(), shp.ImportErrorList().Count());
        for (const char* f :
             {"coord.bin", "link.bin", "node.bin", "length.bin", "coord3.bin", "coord3i.bin", "spatialindex.bin"})
            EXPECT_TRUE(testfiles::ReadFileBytes(shpDir + "/" + f) == testfiles::ReadFileBytes(out_ + "/" + f))
                << f << " differs";
    }
    std::string data_;
};

TEST_F(PostGISMonaco, GeometryTableGivesTheShpNetwork) {
    // Every road becomes a multi line string, here with the one-part values that the decoder must
    // treat as plain lines.
    ExpectSameNetworkAsShp(Load(prefix_, {"-nlt", "PROMOTE_TO_MULTI"}));
}

TEST_F(PostGISMonaco, SideFilesEqualTheDbfImport) {
    const std::string t = Load(prefix_, {"-nlt", "PROMOTE_TO_MULTI"});
    // Reference: the SHP network and the attribute import from roads.dbf.
    const std::string shpDir = Path("shp");
    std::filesystem::create_directory(shpDir);
    TImport shp;
    RunImport(shp, shpDir, {data_ + "roads.shp"});
    TImportAttributes ref;
    ref.SetDirectory(shpDir);
    ref.Add(data_ + "roads.dbf");
    ref.ExecuteAttribute(0, "car", fkDBF);
    ref.ExecuteLimit(0, "maxspeed", fkDBF, 0, 1);
    ref.ExecuteRoadname(0, "name", fkDBF);
    // OSM ids repeat where a way was split: both imports refuse them.
    EXPECT_EQ(MessageOf<Exception>([&] { ref.ExecuteExternalIDint(0, "osm_id", fkDBF, true); }),
              "External ID has duplicate values");

    TImportSQL imp;
    imp.SetDirectory(out_);
    // The retry below uses the same importer, so a refused external id must leave it fit for
    // another run. The folder set above still applies.
    EXPECT_EQ(MessageOf<EExternalIdField>(
                  [&] { imp.ExecutePostGIS(params_, t, true, "car", "name", "osm_id", "maxspeed", "", ""); }),
              "Field osm_id has no unique values");
    imp.ExecutePostGIS(params_, t, true, "car", "name", "", "maxspeed", "", "");
    for (const char* f : {"coord.bin", "link.bin", "attribute.bin", "limit1.bin", "roadname01.bin", "roadnumber01.bin"})
        EXPECT_TRUE(testfiles::ReadFileBytes(shpDir + "/" + f) == testfiles::ReadFileBytes(out_ + "/" + f))
            << f << " differs";
    // A further limit file from the same table, without geometry, lines up too.
    imp.SetLimitFileIndex(2);
    // The network flag is off and car is now read as a limit. At one byte per link, the file size
    // must equal the number of links.
    imp.ExecutePostGIS(params_, t, false, "", "", "", "car", "", "");
    EXPECT_EQ(testfiles::ReadFileBytes(out_ + "/limit2.bin").size(), static_cast<size_t>(shp.LinkCount()));
    TNetwork nw;
    OpenNetwork(nw, out_);
    EXPECT_EQ(nw.LinkCount(), shp.LinkCount());
}

TEST_F(PostGISMonaco, GeographyTableGivesTheShpNetwork) {
    // The generic GEOMETRY type leaves the column without a fixed subtype, so this run covers a
    // geography column that does not announce lines.
    ExpectSameNetworkAsShp(Load(prefix_, {"-lco", "GEOM_TYPE=geography", "-nlt", "GEOMETRY"}));
}

}  // namespace
}  // namespace tarnex::importtest
