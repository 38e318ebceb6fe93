/*
 * Checks the SHP and TAB file parsers, with GDAL/OGR as the independent reference reader. The
 * comparison tests write a small file set with ogr2ogr, or take the Monaco files from a data
 * folder, put a table over it, scan it and compare fields, type texts, record count and coordinate
 * system with OGR's answer. Scan has to come before the fields and count are looked at, and Open
 * before the walk with Eof and Next. The other tests pin the type texts, the time stamp check and
 * the treatment of damaged or absent files, where Scan logs and returns while reading records may
 * throw.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <thread>

#include "Kelvane.Connection.h"
#include "Kelvane.FileParser.h"
#include "Kelvane.Text.h"
#include "app_test_support.h"
#include "gdal_fixtures.h"
#include "support/test_files.h"

using namespace kelvane;
using namespace kelvane_test;
using tarnex::testfiles::ReadFileText;
using tarnex::testfiles::WriteFileText;
namespace fs = std::filesystem;

namespace {

// The type text a field of this OGR type should show. A dBase number
// without decimals (OGR's Integer) is a decimal column of the DBF; a MapInfo
// integer is binary.
std::string ExpectedTypeText(const tarnex::gistest::OgrField& f, bool dbf) {
    switch (f.Type) {
        case OFTString: return "Char(" + std::to_string(f.Width) + ")";
        case OFTInteger64:
            // For a DBF the 64-bit case falls through to the decimal text, so a column 12 wide
            // gives "Decimal(12,0)". For a TAB the empty text matches what GISFieldTypeStr returns
            // for gfInt64.
            if (!dbf) return "";
            [[fallthrough]];
        case OFTInteger: return dbf ? "Decimal(" + std::to_string(f.Width) + ",0)" : "Integer";
        case OFTReal:
            // A real of width 10 and precision 2 gives "Decimal(10,2)"; with precision 0 the width
            // is dropped and the text is plain "Float".
            return f.Precision > 0 ? "Decimal(" + std::to_string(f.Width) + "," + std::to_string(f.Precision) + ")"
                                   : "Float";
        case OFTDate: return "Date";
        default: return "?";
    }
}

// The shape-type text for OGR's layer geometry type.
std::string ExpectedShpType(OGRwkbGeometryType t) {
    // A shapefile has one polyline type and one polygon type however many parts a record has, so
    // OGR's single and multi geometries map to the same text. The 25D types are the ones with Z.
    switch (t) {
        case wkbPoint: return "Point";
        case wkbLineString: case wkbMultiLineString: return "PolyLine";
        case wkbPolygon: case wkbMultiPolygon: return "Polygon";
        case wkbLineString25D: case wkbMultiLineString25D: return "PolyLineZ";
        case wkbLineStringM: case wkbMultiLineStringM: return "PolyLineM";
        case wkbPoint25D: return "PointZ";
        default: return "?";
    }
}

class FileParserTest : public AppTest {
protected:
    void SetUp() override {
        AppTest::SetUp();
        AppFolder();  // the log's folder
    }
    // A table of a folder over dir/name.
    std::unique_ptr<TKelvaneTable> Table(const std::string& folder, const std::string& name) {
        // The table type is derived from the name alone: ".tab" is four characters with its dot
        // and ends in b, in either case, while ".shp" ends in p and falls to ttSHPFile. The choice
        // matters because the tests downcast the parser to the class that belongs to this type.
        auto t = std::make_unique<TKelvaneTable>(link_, name);
        t->FilePath = folder;
        t->TableType = fs::path(name).extension().string().size() == 4 &&
                               (name.back() == 'b' || name.back() == 'B')
                           ? ttTABFile
                           : ttSHPFile;
        return t;
    }
    // The sample roads as SHP and TAB in dir/<sub>, with GDAL's extra args.
    std::string MakeSample(const std::string& sub, const std::string& driver, const std::string& file,
                           std::vector<std::string> args = {}) {
        const std::string folder = Path(sub);
        fs::create_directories(folder);
        const std::string csv = WriteCsv(dir_.string(), "roads_src", SampleRoadsCsv, SampleRoadsCsvt);
        // These options follow the caller's own. -a_srs assigns WGS 84 without moving any
        // coordinate, since the CSV names no system, and -nln gives the layer the file's stem as
        // its name.
        args.insert(args.end(), {"-a_srs", "EPSG:4326", "-nln", fs::path(file).stem().string()});
        const std::string err = Ogr2Ogr(csv, folder + "/" + file, driver, args);
        // EXPECT rather than ASSERT, because gtest's ASSERT macros return without a value and do
        // not compile in a function that returns a string.
        EXPECT_EQ(err, "");
        return folder;
    }
    // The parser's scan agrees with OGR on the same file.
    void ExpectAgreesWithOgr(TKelvaneTable& t) {
        const OgrSummary ogr = OgrInfo(t.FileName());
        // An ASSERT here leaves only this helper; the calling test runs on with its own checks
        // after the failure is recorded.
        ASSERT_TRUE(ogr.Opened) << t.FileName();
        // The parser is scanned directly, because the table's own Scan does nothing while the link
        // has no connection.
        t.FileParser()->Scan();
        const bool dbf = t.TableType == ttSHPFile;
        // Fatal on purpose: the loop below indexes OGR's fields with the table's field count and
        // would run past their end if the counts differed.
        ASSERT_EQ(t.Fields().size(), ogr.Layer.Fields.size()) << t.FileName();
        for (size_t i = 0; i < t.Fields().size(); ++i) {
            const TKelvaneField& f = *t.Fields()[i];
            const auto& o = ogr.Layer.Fields[i];
            EXPECT_EQ(f.Number, static_cast<int32_t>(i));
            // dBase keeps names in upper case.
            EXPECT_TRUE(SameTextNoCase(f.Name, o.Name)) << f.Name << " " << o.Name;
            // A MapInfo integer is binary: its width is its byte count.
            if (dbf || o.Type == OFTString || o.Type == OFTReal) {
                EXPECT_EQ(f.Width, o.Width) << o.Name;
            }
            EXPECT_EQ(f.FieldTypeStr, ExpectedTypeText(o, dbf)) << o.Name << " " << o.TypeName;
            if (o.Type == OFTReal) {
                EXPECT_EQ(f.Decimals, o.Precision) << o.Name;
            }
        }
        EXPECT_EQ(t.RecordCount(false), ogr.FeatureCount);
    }

    // Shared by the tables a test creates. It is left unconnected throughout, so these tests
    // exercise the parsers without a real connection behind them.
    std::shared_ptr<TConnectionLink> link_ = std::make_shared<TConnectionLink>();
};

}  // namespace

TEST(FileParserTexts, TypeTables) {
    // The tens of a code tell the variant: 3, 13 and 23 are the plain, Z and M polyline. 2 and 99
    // are no shape types and must give an empty text instead of a failure.
    const std::pair<int, const char*> shp[] = {
        {0, "Null Shape"}, {1, "Point"},     {3, "PolyLine"},     {5, "Polygon"},   {8, "MultiPoint"},
        {11, "PointZ"},    {13, "PolyLineZ"}, {15, "PolygonZ"},   {18, "MultiPointZ"}, {21, "PointM"},
        {23, "PolyLineM"}, {25, "PolygonM"}, {28, "MultiPointM"}, {31, "MultiPatch"}, {2, ""}, {99, ""}};
    for (const auto& [code, text] : shp) EXPECT_EQ(SHPTypeStr(static_cast<uint8_t>(code)), text) << code;
    EXPECT_EQ(TABTypeStr(tarnex::toMixedTypes), "Error / Mixed Types");
    EXPECT_EQ(TABTypeStr(tarnex::toPoints), "Points");
    EXPECT_EQ(TABTypeStr(tarnex::toLines), "Lines");
    EXPECT_EQ(TABTypeStr(tarnex::toRegions), "Regions");
    using namespace tarnex;
    EXPECT_EQ(GISFieldTypeStr(gfChar, 40, 0), "Char(40)");
    EXPECT_EQ(GISFieldTypeStr(gfInteger, 9, 0), "Integer");
    EXPECT_EQ(GISFieldTypeStr(gfSmallInt, 4, 0), "Smallint");
    EXPECT_EQ(GISFieldTypeStr(gfDecimal, 10, 2), "Decimal(10,2)");
    EXPECT_EQ(GISFieldTypeStr(gfFloat, 8, 0), "Float");
    EXPECT_EQ(GISFieldTypeStr(gfDate, 8, 0), "Date");
    EXPECT_EQ(GISFieldTypeStr(gfLogical, 1, 0), "Logical");
    EXPECT_EQ(GISFieldTypeStr(gfTime, 0, 0), "Time");
    EXPECT_EQ(GISFieldTypeStr(gfDateTime, 0, 0), "DateTime");
    EXPECT_EQ(GISFieldTypeStr(gfInt64, 8, 0), "");
}

TEST_F(FileParserTest, SampleShapefileAgreesWithOgr) {
    const std::string folder = MakeSample("shp", "ESRI Shapefile", "roads.shp");
    auto t = Table(folder, "roads.shp");
    ExpectAgreesWithOgr(*t);
    // The cast is unchecked and relies on Table having chosen ttSHPFile from the ".shp" name.
    auto* p = static_cast<TKelvaneFileParserSHP*>(t->FileParser());
    EXPECT_EQ(p->TypeStr(), ExpectedShpType(OgrInfo(t->FileName()).GeomType));
    // The literal is needed beside the comparison with OGR: it pins the sample's real type, so the
    // test does not depend on the mapping in ExpectedShpType alone.
    EXPECT_EQ(p->TypeStr(), "PolyLine");
    EXPECT_TRUE(p->IsPolyLine());
    EXPECT_TRUE(p->GoodForPointInput());
    EXPECT_EQ(t->ObjectType(), totLine);
    // The .prj's first line, which OGR reads as WGS 84.
    const std::string prj = ReadFileText(folder + "/roads.prj");
    // When the .prj has no line break, find_first_of gives npos and substr takes the whole text,
    // so the expectation holds for one line as well as for several.
    EXPECT_EQ(p->PRJ(), prj.substr(0, prj.find_first_of("\r\n")));
    EXPECT_EQ(OgrInfo(t->FileName()).Epsg, 4326);
}

TEST_F(FileParserTest, SampleTabAgreesWithOgr) {
    const std::string folder = MakeSample("tab", "MapInfo File", "roads.tab");
    auto t = Table(folder, "roads.tab");
    ExpectAgreesWithOgr(*t);
    auto* p = static_cast<TKelvaneFileParserTAB*>(t->FileParser());
    EXPECT_EQ(p->TypeStr(), "Lines");
    EXPECT_TRUE(p->IsPolyLine());
    EXPECT_TRUE(p->GoodForPointInput());
    EXPECT_EQ(t->ObjectType(), totLine);
    const OgrSummary ogr = OgrInfo(t->FileName());
    // OGR's text comes without the leading keyword that the parser keeps, so it is put in front
    // before comparing.
    EXPECT_EQ(p->CoordSys(), "CoordSys " + ogr.MICoordSys);
}

TEST_F(FileParserTest, PolyLineZAndMAreNotPolylines) {
    for (const auto& [dim, text] : {std::pair<std::string, std::string>{"XYZ", "PolyLineZ"}, {"XYM", "PolyLineM"}}) {
        // The dimension doubles as the folder name, which keeps the XYZ and XYM file sets apart
        // although both are called roads.shp.
        const std::string folder = MakeSample(dim, "ESRI Shapefile", "roads.shp", {"-dim", dim});
        auto t = Table(folder, "roads.shp");
        ExpectAgreesWithOgr(*t);
        EXPECT_EQ(ExpectedShpType(OgrInfo(t->FileName()).GeomType), text);
        EXPECT_EQ(t->FileParser()->TypeStr(), text);
        // Z and M lines are still line objects, as the next check shows, but IsPolyLine accepts
        // only the plain type. Code that needs just "a line" has to ask ObjectType.
        EXPECT_FALSE(t->FileParser()->IsPolyLine());
        EXPECT_EQ(t->ObjectType(), totLine);
    }
}

TEST_F(FileParserTest, PointsAndPrjOfSeveralLines) {
    const std::string folder = Path("pts");
    fs::create_directories(folder);
    const std::string csv = WriteCsv(dir_.string(), "pts_src", "WKT,ID\n\"POINT (1 2)\",7\n\"POINT (3 4)\",8\n",
                                     "WKT,Integer(5)\n");
    ASSERT_EQ(Ogr2Ogr(csv, folder + "/pts.shp", "ESRI Shapefile", {"-nln", "pts"}), "");
    // Replaces whatever .prj the conversion left. With CR LF after the first line, PRJ must return
    // that line without either character and ignore the second.
    WriteFileText(folder + "/pts.prj", "PROJCS[\"first\"]\r\nsecond line\r\n");
    auto t = Table(folder, "pts.shp");
    ExpectAgreesWithOgr(*t);
    auto* p = static_cast<TKelvaneFileParserSHP*>(t->FileParser());
    EXPECT_EQ(p->TypeStr(), "Point");
    EXPECT_EQ(p->PRJ(), "PROJCS[\"first\"]");
    EXPECT_EQ(t->ObjectType(), totPoint);
    // Walk the records.
    t->Open();
    std::vector<std::pair<double, std::string>> seen;
    while (!t->Eof()) {
        // The column was written as ID and is asked for as "id", so this also covers the lookup
        // ignoring case. The values come back without the padding of the five-wide DBF column:
        // "7", not "    7".
        seen.emplace_back(t->FieldP().x, t->GetFieldByName("id").AsString());
        t->Next();
    }
    t->Close();
    EXPECT_EQ(seen, (std::vector<std::pair<double, std::string>>{{1, "7"}, {3, "8"}}));
}

TEST_F(FileParserTest, RecordsReadAsOgrReadsThem) {
    const std::string folder = MakeSample("walk", "ESRI Shapefile", "roads.shp");
    auto t = Table(folder, "roads.shp");
    t->Scan();  // no connection: nothing happens
    t->FileParser()->Scan();
    const OgrSummary ogr = OgrInfo(t->FileName());
    EXPECT_TRUE(std::holds_alternative<std::monostate>(t->FileParser()->FieldByIndex(0)));  // not open
    // Eof is false before Open too, so a false Eof does not mean that a record can be read.
    EXPECT_FALSE(t->FileParser()->Eof());
    t->Open();
    size_t i = 0;
    for (; !t->Eof(); t->Next(), ++i) {
        // Stops the test if the parser yields more records than OGR; the count after the loop
        // catches the opposite, a walk that ends early.
        ASSERT_LT(i, ogr.Layer.Features.size());
        const auto& f = ogr.Layer.Features[i];
        for (size_t k = 0; k < t->Fields().size(); ++k) {
            const TKelvaneField& v = t->GetFieldByName(t->Fields()[k]->Name);
            // Reals are compared as numbers because the two readers may write the same value
            // differently, such as 1.5 and 1.50. Index k pairs both field lists, so it depends on
            // the parser keeping OGR's field order.
            if (ogr.Layer.Fields[k].Type == OFTReal) {
                EXPECT_EQ(v.AsFloat(), std::stod(f.Values[k])) << i << " " << k;
            } else {
                EXPECT_EQ(v.AsString(), f.Values[k]) << i << " " << k;
            }
        }
        const auto line = t->FileParser()->FieldL();
        // The sample roads have one part each, so FieldL is held against part 0. The sizes must
        // match before the loop indexes both.
        ASSERT_EQ(line.size(), f.Parts.at(0).size());
        for (size_t k = 0; k < line.size(); ++k) EXPECT_EQ(line[k].x, f.Parts[0][k].x);
        // An index beyond the last field yields the empty variant even on an open table; it does
        // not throw.
        EXPECT_TRUE(std::holds_alternative<std::monostate>(t->FileParser()->FieldByIndex(99)));
    }
    EXPECT_EQ(i, ogr.Layer.Features.size());
    t->Close();
}

TEST_F(FileParserTest, MonacoRoadsAgreeWithOgr) {
    const char* data = std::getenv("KELVANE_TEST_DATA");
    // An unset variable, an empty one and a folder without the SHP file all skip the test, so it
    // can run on machines that lack the data.
    if (!data || !*data || !fs::exists(fs::path(data) / "monaco" / "roads.shp"))
        GTEST_SKIP() << "KELVANE_TEST_DATA with monaco/ is not set";
    const std::string folder = (fs::path(data) / "monaco").string();
    auto shp = Table(folder, "roads.shp");
    ExpectAgreesWithOgr(*shp);
    // A fixed count beside the comparison with OGR, so a data set that was swapped or cut short is
    // noticed even when both readers agree on it.
    EXPECT_EQ(shp->RecordCount(false), 5344);
    EXPECT_EQ(shp->FileParser()->TypeStr(), ExpectedShpType(OgrInfo(shp->FileName()).GeomType));
    const std::string prj = ReadFileText(folder + "/roads.prj");
    EXPECT_EQ(static_cast<TKelvaneFileParserSHP*>(shp->FileParser())->PRJ(), prj.substr(0, prj.find_first_of("\r\n")));
    auto tab = Table(folder, "roads.tab");
    ExpectAgreesWithOgr(*tab);
    EXPECT_EQ(tab->FileParser()->TypeStr(), "Lines");
    EXPECT_EQ(tab->FileParser()->CoordSys(), "CoordSys " + OgrInfo(tab->FileName()).MICoordSys);
}

TEST_F(FileParserTest, TimeStampOfTheFileSet) {
    const std::string folder = MakeSample("ts", "ESRI Shapefile", "roads.shp");
    // Both calls give the same folder. The different stems, roads and lines, keep the two file
    // sets separate, so removing a part of one cannot affect the check of the other.
    const std::string tabFolder = MakeSample("ts", "MapInfo File", "lines.tab");
    auto t = Table(folder, "roads.shp");
    auto tab = Table(tabFolder, "lines.tab");
    // The files were written moments ago, so an hour either way leaves ample room for clock and
    // file system resolution. The check is true when the set is no newer than the given time.
    const auto later = std::chrono::system_clock::now() + std::chrono::hours(1);
    const auto earlier = std::chrono::system_clock::now() - std::chrono::hours(1);
    EXPECT_TRUE(t->FileParser()->CheckTimeStamp(later));
    EXPECT_FALSE(t->FileParser()->CheckTimeStamp(earlier));
    EXPECT_TRUE(tab->FileParser()->CheckTimeStamp(later));
    EXPECT_FALSE(tab->FileParser()->CheckTimeStamp(earlier));
    // Sibling names in another letter case still count.
    fs::rename(folder + "/roads.dbf", folder + "/roads.DBF");
    EXPECT_TRUE(t->FileParser()->CheckTimeStamp(later));
    fs::remove(folder + "/roads.shx");
    // A missing part makes the check false even for a time later than all the remaining files; the
    // .id of the TAB set is treated the same way below.
    EXPECT_FALSE(t->FileParser()->CheckTimeStamp(later));
    fs::remove(tabFolder + "/lines.id");
    EXPECT_FALSE(tab->FileParser()->CheckTimeStamp(later));
}

// Truncated and damaged files: the scan logs its message, keeps what it
// read, and never crashes.
TEST_F(FileParserTest, DamagedFilesAreLoggedNotFatal) {
    struct Case {
        const char* file;  // the part to damage
        size_t keep;       // bytes kept (a cut), or
        bool garbage;      // replaced by garbage
    } cases[] = {
        {"roads.shp", 50, false}, {"roads.shx", 20, false}, {"roads.shx", 0, true}, {"roads.dbf", 40, false},
        {"roads.dbf", 0, true},   {"roads.prj", 0, true},   {"roads.tab", 10, false}, {"roads.map", 100, false},
        {"roads.map", 0, true},   {"roads.dat", 20, false}, {"roads.dat", 0, true},
    };
    int n = 0;
    for (const Case& c : cases) {
        // A fresh folder for each case, bad0, bad1 and so on, so that the damage done by one case
        // cannot reach the next.
        const std::string sub = "bad" + std::to_string(n++);
        const bool isTab = fs::path(c.file).extension() == ".tab" || fs::path(c.file).extension() == ".map" ||
                           fs::path(c.file).extension() == ".dat";
        const std::string folder = MakeSample(sub, isTab ? "MapInfo File" : "ESRI Shapefile",
                                              isTab ? "roads.tab" : "roads.shp");
        const std::string victim = folder + "/" + c.file;
        std::string bytes = ReadFileText(victim);
        // Garbage keeps the file's length, or takes 64 bytes if the file was empty, so the damage
        // lies in the content and not in the size. The keep value is ignored in that case.
        bytes = c.garbage ? std::string(bytes.size() ? bytes.size() : 64, '\xA5') : bytes.substr(0, c.keep);
        WriteFileText(victim, bytes);
        auto t = Table(folder, isTab ? "roads.tab" : "roads.shp");
        // Stands outside the try block: an exception that escapes Scan fails the test, whereas one
        // from Open or Next below is accepted.
        t->FileParser()->Scan();
        // Record reading raises instead.
        try {
            t->Open();
            while (!t->Eof()) t->Next();
        } catch (const std::exception&) {
        }
    }
    ShutdownLog();
    const std::string log = LogText();
    // Asks for at least one error line from each parser over the whole run, not one per case,
    // since the cases are not each required to log an error.
    EXPECT_NE(log.find("ERROR    : SHP Scan: "), std::string::npos) << log;
    EXPECT_NE(log.find("ERROR    : TAB Scan: "), std::string::npos) << log;
}

TEST_F(FileParserTest, AScanOfAVanishedFileIsLogged) {
    // The folder "gone" is not created, so the SHP and the TAB scan both meet a path that does not
    // exist.
    auto t = Table(Path("gone"), "roads.shp");
    t->FileParser()->Scan();
    auto u = Table(Path("gone"), "roads.tab");
    u->FileParser()->Scan();
    // A failed scan leaves an empty table, with no fields and a count of 0, rather than one in an
    // undefined state.
    EXPECT_TRUE(t->Fields().empty());
    EXPECT_EQ(t->RecordCount(false), 0);
    ShutdownLog();
    const std::string log = LogText();
    EXPECT_NE(log.find("ERROR    : SHP Scan: Cannot open file \"" + Path("gone") + "/roads.shp\""), std::string::npos)
        << log;
    EXPECT_NE(log.find("ERROR    : TAB Scan: "), std::string::npos) << log;
}
