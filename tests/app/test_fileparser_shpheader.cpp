// A folder connection's .shp whose main header is not a shapefile's: the
// scan logs it as every scan failure is logged and leaves a table of no
// type, without fields or records, fit neither for point input nor for an
// import. Shapefiles with unusual but legal headers stay usable.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>

#include "Kelvane.Connection.Folder.h"
#include "Kelvane.FileParser.h"
#include "app_test_support.h"
#include "gdal_fixtures.h"
#include "support/test_files.h"

using namespace kelvane;
using namespace kelvane_test;
using tarnex::testfiles::ReadFileText;
using tarnex::testfiles::WriteFileText;
namespace fs = std::filesystem;

namespace {

using tarnex::testfiles::BigEndian;
using tarnex::testfiles::Little;
void Patch(const std::string& AFile, size_t APos, const std::string& ABytes) {
    std::string bytes = ReadFileText(AFile);
    bytes.replace(APos, ABytes.size(), ABytes);
    WriteFileText(AFile, bytes);
}

class ShpHeaderTest : public AppTest {
protected:
    void SetUp() override {
        AppTest::SetUp();
        AppFolder();  // the log's folder
    }
    // dir/<sub>/roads.shp (.shx, .dbf, .prj, .cpg): the three sample roads,
    // written by GDAL; AEmpty keeps none of them (a header-only .shp).
    std::string MakeRoads(const std::string& ASub, bool AEmpty) {
        const std::string folder = Path(ASub);
        fs::create_directories(folder);
        const std::string csv = WriteCsv(dir_.string(), "roads_src", SampleRoadsCsv, SampleRoadsCsvt);
        std::vector<std::string> args = {"-nln", "roads", "-nlt", "LINESTRING"};
        if (AEmpty) args.insert(args.end(), {"-where", "ID < 0"});
        EXPECT_EQ(Ogr2Ogr(csv, folder + "/roads.shp", "ESRI Shapefile", args), "");
        return folder;
    }
    // Opens AConn on AFolder and scans its one table; nullptr, after a
    // failure, when the folder does not hold exactly one.
    TKelvaneTable* ScanOnlyTable(TKelvaneConnectionFolder& AConn, const std::string& AFolder) {
        AConn.SetPath(AFolder);
        AConn.Open();
        EXPECT_EQ(AConn.Tables().size(), 1u);
        if (AConn.Tables().size() != 1) return nullptr;
        TKelvaneTable& t = *AConn.Tables()[0];
        AConn.Scan(t);
        return &t;
    }
    // The log written so far; the next line logged starts a new one.
    std::string TakeLog() {
        ShutdownLog();
        const std::string log = fs::exists(AppFolder() + "/Kelvane2.log") ? LogText() : std::string();
        fs::remove(AppFolder() + "/Kelvane2.log");
        return log;
    }
};

TEST_F(ShpHeaderTest, AFileWithoutAShapefileHeaderIsLoggedAndNotUsable) {
    struct TCase {
        const char* Name;
        bool Empty;  // a layer without records
        // Damages (or keeps) the files of folder/roads.shp.
        std::function<void(const std::string& AShp, const std::string& AShx)> Change;
        // "" for a usable table, else what the log says after the file name.
        std::function<std::string(const std::string& AShp)> Reason;
        const char* Type;  // of a usable table
    };
    const auto size = [](const std::string& f) { return static_cast<int64_t>(fs::file_size(f)); };
    const TCase cases[] = {
        // GDAL's file: its length field counts 16-bit words.
        {"valid", false, [](auto&, auto&) {}, nullptr, "PolyLine"},
        // Bytes after the length the header gives are no record's.
        {"valid_bytes_after_its_length", false,
         [](const std::string& shp, auto&) { WriteFileText(shp, ReadFileText(shp) + std::string(6, '\0')); }, nullptr,
         "PolyLine"},
        {"valid_null_shapes_none", true,
         [](const std::string& shp, const std::string& shx) {
             Patch(shp, 32, Little(0));
             Patch(shx, 32, Little(0));
         },
         nullptr, "Null Shape"},
        // 300 bytes from a fixed seed, so the run can be repeated.
        {"random", false,
         [](const std::string& shp, auto&) {
             std::mt19937 gen(20240611);
             std::string bytes(300, '\0');
             for (char& c : bytes) c = static_cast<char>(gen() & 0xFF);
             WriteFileText(shp, bytes);
         },
         [](auto&) { return std::string("is not a shapefile: its file code is "); }, nullptr},
        {"file_code", false, [](const std::string& shp, auto&) { Patch(shp, 0, BigEndian(9993)); },
         [](auto&) { return std::string("is not a shapefile: its file code is 9993, not 9994"); }, nullptr},
        {"file_code_little_endian", false, [](const std::string& shp, auto&) { Patch(shp, 0, Little(9994)); },
         [](auto&) { return std::string("is not a shapefile: its file code is 170328064, not 9994"); }, nullptr},
        // Other writers' versions and lengths: GDAL reads past them, and so do we.
        {"version", false, [](const std::string& shp, auto&) { Patch(shp, 28, Little(1001)); }, nullptr, "PolyLine"},
        {"length_in_bytes", false,
         [&](const std::string& shp, auto&) { Patch(shp, 24, BigEndian(static_cast<int32_t>(size(shp)))); }, nullptr,
         "PolyLine"},
        {"length_zero", false, [](const std::string& shp, auto&) { Patch(shp, 24, BigEndian(0)); }, nullptr,
         "PolyLine"},
        // The index's length gives the records: bytes after them are none.
        {"index_bytes_after_its_records", false,
         [](auto&, const std::string& shx) { WriteFileText(shx, ReadFileText(shx) + std::string(8, '\0')); }, nullptr,
         "PolyLine"},
        {"shape_type", false, [](const std::string& shp, auto&) { Patch(shp, 32, Little(2)); },
         [](auto&) { return std::string("is not a shapefile: its shape type 2 is unknown"); }, nullptr},
        // Its low byte is a polyline's.
        {"shape_type_wide", false, [](const std::string& shp, auto&) { Patch(shp, 32, Little(0x103)); },
         [](auto&) { return std::string("is not a shapefile: its shape type 259 is unknown"); }, nullptr},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const std::string folder = MakeRoads(c.Name, c.Empty);
        const std::string shp = folder + "/roads.shp";
        const std::string shx = folder + "/roads.shx";
        c.Change(shp, shx);

        TKelvaneConnectionFolder conn;
        TKelvaneTable* table = ScanOnlyTable(conn, folder);
        ASSERT_TRUE(table);
        TKelvaneTable& t = *table;
        TKelvaneFileParser& p = *t.FileParser();
        const std::string log = TakeLog();
        if (!c.Reason) {
            EXPECT_EQ(log.find("SHP Scan: "), std::string::npos) << log;
            EXPECT_EQ(p.TypeStr(), c.Type);
            EXPECT_EQ(t.RecordCount(false), c.Empty ? 0 : 3);
            EXPECT_EQ(t.Fields().size(), OgrInfo(shp).Layer.Fields.size());
            EXPECT_FALSE(t.Fields().empty());
            EXPECT_TRUE(p.GoodForPointInput());
            continue;
        }
        EXPECT_NE(log.find("ERROR    : SHP Scan: \"" + shp + "\" " + c.Reason(shp)), std::string::npos) << log;
        EXPECT_EQ(p.TypeStr(), "");
        EXPECT_EQ(t.RecordCount(false), 0);
        EXPECT_TRUE(t.Fields().empty());
        EXPECT_FALSE(p.GoodForPointInput());
        EXPECT_FALSE(p.IsPolyLine());
        EXPECT_EQ(t.ObjectType(), totOther);
    }
}

// The record count comes from the .shx: its header is checked as well.
TEST_F(ShpHeaderTest, AnIndexWithoutAShapefileHeaderIsLogged) {
    const std::string folder = MakeRoads("shx", false);
    const std::string shx = folder + "/roads.shx";
    Patch(shx, 0, std::string(100, '\x5A'));
    TKelvaneConnectionFolder conn;
    TKelvaneTable* t = ScanOnlyTable(conn, folder);
    ASSERT_TRUE(t);
    EXPECT_EQ(t->RecordCount(false), 0);
    ShutdownLog();
    EXPECT_NE(LogText().find("ERROR    : SHP Scan: \"" + shx + "\" is not a shapefile: its file code is 1515870810"),
              std::string::npos)
        << LogText();
}

// A .dbf that promises more than it holds (a copy cut short, a miscounted
// header) leaves the table usable: the scan logs a warning naming the .dbf,
// and the table keeps its shapes and its fields (none when their layout
// does not fit the record, as GDAL reads it).
TEST_F(ShpHeaderTest, ADamagedDbfIsLoggedAndTheTableStaysUsable) {
    const auto u16 = [](const std::string& b, size_t p) {
        return static_cast<uint8_t>(b[p]) | static_cast<uint8_t>(b[p + 1]) << 8;
    };
    const struct {
        const char* Name;
        std::function<void(std::string&)> Change;
        const char* Logged;
        bool Fields;
    } cases[] = {
        {"count_one_more", [](std::string& b) { b.replace(4, 4, Little(4)); }, "4 records of", true},
        {"last_record_cut", [&](std::string& b) { b.resize(u16(b, 8) + 2 * u16(b, 10) + 5); }, "3 records of", true},
        {"record_length_less", [&](std::string& b) { b[10] = static_cast<char>(b[10] - 3); }, "ends at byte", false},
        // A sound table with fewer records than shapes, or one whose header
        // counts none before its records: the last shapes read empty too.
        {"a_record_short",
         [&](std::string& b) {
             b.resize(u16(b, 8) + 2 * u16(b, 10));
             b += '\x1A';
             b.replace(4, 4, Little(2));
         },
         "is damaged: it has 2 records for the 3 shapes of roads.shp; the records it does not hold read as empty",
         true},
        {"count_0", [](std::string& b) { b.replace(4, 4, Little(0)); },
         "is damaged: its header counts 0 records, but 3 whole records follow it; it has 0 records for the 3 shapes "
         "of roads.shp; the records it does not hold read as empty",
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        const std::string folder = MakeRoads(c.Name, false);
        const std::string dbf = folder + "/roads.dbf";
        std::string bytes = ReadFileText(dbf);
        c.Change(bytes);
        WriteFileText(dbf, bytes);
        TKelvaneConnectionFolder conn;
        TKelvaneTable* table = ScanOnlyTable(conn, folder);
        ASSERT_TRUE(table);
        TKelvaneTable& t = *table;
        const std::string log = TakeLog();
        EXPECT_NE(log.find("SHP Scan: Table file " + dbf + " is damaged: "), std::string::npos) << log;
        EXPECT_NE(log.find(c.Logged), std::string::npos) << log;
        EXPECT_EQ(log.find("ERROR"), std::string::npos) << log;
        EXPECT_EQ(t.FileParser()->TypeStr(), "PolyLine");
        EXPECT_EQ(t.RecordCount(false), 3);
        EXPECT_EQ(t.Fields().size(), c.Fields ? OgrInfo(folder + "/roads.shp").Layer.Fields.size() : 0u);
        EXPECT_TRUE(t.FileParser()->GoodForPointInput());
    }
}

// A table that was read once and is damaged afterwards keeps nothing of the
// earlier scan.
TEST_F(ShpHeaderTest, ARescanOfAFileDamagedSinceKeepsNothingOfTheFirstScan) {
    const std::string folder = MakeRoads("later", false);
    TKelvaneConnectionFolder conn;
    conn.SetPath(folder);
    conn.Open();
    TKelvaneTable& t = *conn.Tables()[0];
    conn.Scan(t);
    ASSERT_EQ(t.RecordCount(false), 3);
    ASSERT_EQ(t.FileParser()->TypeStr(), "PolyLine");
    Patch(folder + "/roads.shp", 0, BigEndian(9993));
    t.Scanned = false;
    conn.Scan(t);
    EXPECT_EQ(t.RecordCount(false), 0);
    EXPECT_TRUE(t.Fields().empty());
    EXPECT_EQ(t.FileParser()->TypeStr(), "");
    EXPECT_FALSE(t.FileParser()->GoodForPointInput());
    EXPECT_FALSE(t.FileParser()->IsPolyLine());
}

// Records marked deleted in the .dbf (another program deleted them and did
// not pack the table) are left out of the scan's count and of the walk that
// points tables and imports make, as GDAL leaves them out; the scan logs how
// many it skipped.
TEST_F(ShpHeaderTest, RecordsMarkedDeletedAreLeftOutOfTheCountAndTheWalk) {
    const struct {
        const char* Name;
        std::vector<int> Deleted;  // record numbers from 1
    } cases[] = {{"deleted_none", {}}, {"deleted_second", {2}}, {"deleted_first_and_last", {1, 3}},
                 {"deleted_all", {1, 2, 3}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        const std::string folder = MakeRoads(c.Name, false);
        const std::string dbf = folder + "/roads.dbf";
        std::string bytes = ReadFileText(dbf);
        const auto u16 = [&](size_t p) { return static_cast<uint8_t>(bytes[p]) | static_cast<uint8_t>(bytes[p + 1]) << 8; };
        for (int r : c.Deleted) bytes[u16(8) + static_cast<size_t>(r - 1) * u16(10)] = '*';
        WriteFileText(dbf, bytes);
        const OgrSummary ogr = OgrInfo(folder + "/roads.shp");
        ASSERT_EQ(ogr.Layer.Features.size(), 3 - c.Deleted.size());  // the reference skips them

        TKelvaneConnectionFolder conn;
        TKelvaneTable* table = ScanOnlyTable(conn, folder);
        ASSERT_TRUE(table);
        TKelvaneTable& t = *table;
        const std::string log = TakeLog();
        EXPECT_EQ(t.RecordCount(false), static_cast<int32_t>(ogr.Layer.Features.size()));
        const std::string skipped = std::to_string(c.Deleted.size()) + " records marked deleted in " + folder +
                                    "/roads.shp are skipped";
        EXPECT_EQ(log.find("SHP Scan: " + skipped) != std::string::npos, !c.Deleted.empty()) << log;
        const int id = ogr.Layer.FieldIndex("ID");
        ASSERT_GE(id, 0);
        t.Open();
        size_t i = 0;
        for (; !t.Eof(); t.Next(), ++i) {
            ASSERT_LT(i, ogr.Layer.Features.size());
            EXPECT_EQ(t.GetFieldByName("ID").AsString(), ogr.Layer.Features[i].Values[static_cast<size_t>(id)]);
            EXPECT_EQ(t.FileParser()->FieldL().size(), ogr.Layer.Features[i].Parts.at(0).size());
        }
        EXPECT_EQ(i, ogr.Layer.Features.size());
        t.Close();
    }
}

}  // namespace
