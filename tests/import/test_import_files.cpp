// TImport over small layers made in the test with ogr2ogr from CSV with WKT
// (SHP, MIF, TAB of the same lines) and over hand-written MIF text: file
// kinds, rejected objects, z-levels, damaged files, the report, and that a
// failed, cancelled or empty import leaves the folder's network as it was.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include "foundation/tarnex_exceptions.h"
#include "import/import_test_util.h"
#include "network/tarnex_configfile.h"
#include "support/expect_throw.h"

namespace tarnex::importtest {
namespace {

// Runs whole imports from small layers to a network on disk and checks both ends: what the TImport
// object reports and what TNetwork reads back from the folder. The fixture tests build their
// input, hand it to RunImport, directly or through Import, and pass options such as z-level fields
// or a progress callback in the setup function. Several tests of failing runs first import these
// four lines, so that a link count of 4 afterwards shows the old network is still there. The last
// test needs no files and checks the error phrases alone.
const std::vector<std::string> kLines = {
    "LINESTRING (7.40 43.70,7.41 43.71,7.42 43.70)", "LINESTRING (7.42 43.70,7.43 43.72,7.44 43.71)",
    "LINESTRING (7.41 43.71,7.415 43.73,7.43 43.72)", "LINESTRING (7.44 43.71,7.45 43.70,7.46 43.69,7.47 43.70)"};

class FileImport : public ImportTest {
protected:
    // Imports into the output folder and returns the importer's link count.
    int32_t Import(const std::vector<std::string>& files, const std::function<void(TImport&)>& setup = {}) {
        // A new importer per call means that settings made by setup do not carry over to the next
        // import of the same test.
        TImport imp;
        RunImport(imp, out_, files, setup);
        // Rejected objects are part of this count, since they keep their link numbers; it is the
        // number of objects read, not of usable links.
        return imp.LinkCount();
    }
    // Reads the count back from the folder instead of asking an importer, so it still answers
    // after an import has thrown or was cancelled.
    int32_t OpenLinkCount() {
        TNetwork nw;
        OpenNetwork(nw, out_);
        return nw.LinkCount();
    }
};

TEST_F(FileImport, TabAndTheShapefileOgrMakesOfItGiveTheSameNetwork) {
    const std::string tab = MakeLineLayer(dir_.string(), "roads", "tab", kLines);
    const std::string shp = dir_.string() + "/fromtab.shp";
    ASSERT_TRUE(Ogr2Ogr(tab, shp, {"-f", "ESRI Shapefile"}));
    // Each import gets a folder of its own because both networks are opened and compared side by
    // side below.
    std::filesystem::create_directory(Path("a"));
    std::filesystem::create_directory(Path("b"));
    TImport a, b;
    RunImport(a, Path("a"), {tab});
    RunImport(b, Path("b"), {shp});
    TNetwork na, nb;
    OpenNetwork(na, Path("a"));
    OpenNetwork(nb, Path("b"));
    ASSERT_EQ(na.LinkCount(), 4);
    ASSERT_EQ(nb.LinkCount(), 4);
    ASSERT_EQ(na.NodeCount(), nb.NodeCount());
    EXPECT_EQ(na.NodeCount(), 6);
    // Links are numbered from 1 in the order of the input, while the points of a section count
    // from 0.
    for (int32_t L = 1; L <= 4; ++L) {
        const TFloatPointArrayEx sa = na.GetGISSection(L), sb = nb.GetGISSection(L);
        ASSERT_EQ(sa.Count, sb.Count);
        for (int32_t k = 0; k < sa.Count; ++k) {
            EXPECT_NEAR(sa.Pnt[k].x, sb.Pnt[k].x, 1e-9);
            EXPECT_NEAR(sa.Pnt[k].y, sb.Pnt[k].y, 1e-9);
        }
        EXPECT_EQ(na.Fromnode[L], nb.Fromnode[L]);
        EXPECT_EQ(na.tonode[L], nb.tonode[L]);
    }
    // The three formats of the same lines agree on the network.
    for (const std::string kind : {"shp", "mif"}) {
        const std::string f = MakeLineLayer(dir_.string(), "roads_" + kind, kind, kLines);
        std::filesystem::create_directory(Path(kind));
        TImport c;
        RunImport(c, Path(kind), {f});
        TNetwork nc;
        OpenNetwork(nc, Path(kind));
        ASSERT_EQ(nc.LinkCount(), 4) << kind;
        EXPECT_EQ(nc.NodeCount(), 6) << kind;
        // The tolerance is relative to the length, one part in a million, so it holds for short
        // and long links alike.
        for (int32_t L = 1; L <= 4; ++L) EXPECT_NEAR(nc.LinkLength(L), na.LinkLength(L), 1e-6 * na.LinkLength(L)) << kind;
    }
}

TEST_F(FileImport, FileKindsAreCheckedBeforeReading) {
    const std::string shp = MakeLineLayer(dir_.string(), "r", "shp", kLines);
    const std::string mif = MakeLineLayer(dir_.string(), "r", "mif", kLines);
    testfiles::WriteFileText(Path("x.txt"), "x");
    testfiles::WriteFileText(Path("lonely.tab"), "!table\n");
    // Pairs a file list with the message it must raise. The list with x.txt beside a shapefile
    // expects the message about mixed types, so that check wins over the one for unknown types.
    struct Case {
        std::vector<std::string> files;
        std::string message;
    };
    const std::vector<Case> cases = {
        {{shp, mif}, "Only a single type of files are allowed"},
        {{shp, Path("x.txt")}, "Only a single type of files are allowed"},
        {{Path("x.txt")}, "Only MIF/SHP/TAB files are allowed in the list"},
        {{Path("lonely.tab")}, "TAB file has no MAP component"},
        {{}, "No input files to import"},
    };
    for (const Case& c : cases) ExpectThrowMessage<Exception>([&] { Import(c.files); }, c.message);
    // All five refusals used the same output folder, so one look at the end covers them: none of
    // them may have left network files behind.
    EXPECT_FALSE(std::filesystem::exists(out_ + "/coordfrom.bin"));
    EXPECT_FALSE(std::filesystem::exists(out_ + "/link.bin"));
}

TEST_F(FileImport, ShapefileRejectsNullAndMultiPartRecordsButKeepsTheirNumbers) {
    // The empty string gives a record without geometry. With the two-part record before it,
    // objects 2 and 3 are rejected and objects 1 and 4 are good.
    const std::string shp = MakeLineLayer(dir_.string(), "m", "shp",
                                          {kLines[0], "MULTILINESTRING ((0 0,1 1),(2 2,3 3))", "", kLines[1]});
    TImport imp;
    RunImport(imp, out_, {shp});
    ASSERT_EQ(imp.ImportErrorList().Count(), 2);
    // The value that goes with ecMultiSection is the number of parts, here 2; it equals the link
    // number of this object by chance.
    EXPECT_EQ(imp.ImportErrorList()[0].errorcode, ecMultiSection);
    EXPECT_EQ(imp.ImportErrorList()[0].value, 2);
    EXPECT_EQ(imp.ImportErrorList()[0].link, 2);
    EXPECT_EQ(imp.ImportErrorList()[1].errorcode, ecNotGeoCoded);
    EXPECT_EQ(imp.ImportErrorList()[1].link, 3);
    TNetwork nw;
    OpenNetwork(nw, out_);
    // Rejected records stay in the network as links of length 0. Without these placeholders the
    // fourth record would become link 2 and link numbers would no longer match the record numbers
    // of the input.
    EXPECT_EQ(nw.LinkCount(), 4);
    EXPECT_EQ(nw.LinkLength(2), 0.0f);
    EXPECT_GT(nw.LinkLength(4), 0.0f);
}

TEST_F(FileImport, PointShapefileIsRefusedAndTheOldNetworkStays) {
    Import({MakeLineLayer(dir_.string(), "ok", "shp", kLines)});
    // Turns the four lines into their start points, which gives a well-formed shapefile of the
    // wrong geometry type.
    ASSERT_TRUE(Ogr2Ogr(dir_.string() + "/ok.shp", Path("pts.shp"), {"-f", "ESRI Shapefile", "-dialect", "SQLite",
                                                                       "-sql", "SELECT ST_StartPoint(geometry) FROM ok"}));
    ExpectThrowMessage<Exception>([&] { Import({Path("pts.shp")}); },
                                  "Only polyline SHP files are supported in translator");
    EXPECT_EQ(OpenLinkCount(), 4);
    // A refused import must also clear away its staging folder, not just keep the old network
    // files.
    EXPECT_FALSE(std::filesystem::exists(out_ + "/" + ImportStagingFolder));
}

TEST_F(FileImport, DamagedShxOffsetIsAnErrorNamingTheFileAndNothingChanges) {
    const std::string shp = MakeLineLayer(dir_.string(), "d", "shp", kLines);
    Import({shp});
    // Record 2's offset (big-endian 16-bit words) now points far beyond the .shp.
    auto shx = testfiles::ReadFileBytes(dir_.string() + "/d.shx");
    // The index has a 100-byte header and 8 bytes per record, so record 2 starts at 100 + 8 = 108.
    // This is the high byte of its offset.
    shx[108] = 0x7f;
    testfiles::WriteFileBytes(dir_.string() + "/d.shx", shx);
    std::filesystem::create_directory(Path("other"));
    ExpectThrowNaming<EReadError>([&] { Import({shp}); }, dir_.string() + "/d.shx");
    // A point count larger than the record: the .shp is named.
    Import({MakeLineLayer(dir_.string(), "e", "shp", kLines)});
    auto bytes = testfiles::ReadFileBytes(dir_.string() + "/e.shp");
    // Skips the 100-byte file header, the 8-byte record header, then shape type (4), box (32) and
    // part count (4). The count is little-endian, so these two bytes turn 3 points into 255, or
    // 4080 bytes of coordinates that the record does not hold.
    bytes[100 + 8 + 40] = 0xff;  // first record's point count
    bytes[100 + 8 + 41] = 0x00;
    testfiles::WriteFileBytes(dir_.string() + "/e.shp", bytes);
    ExpectThrowNaming<EReadError>([&] { Import({dir_.string() + "/e.shp"}); }, dir_.string() + "/e.shp");
    // The network now in the folder comes from the good import of layer e, made just before its
    // file was damaged.
    EXPECT_EQ(OpenLinkCount(), 4);
}

// Bytes after the last entry of the .shx are no record (GDAL reads the four
// lines too): the import counts the whole entries within the length the
// header gives, as the shapefile reader does.
TEST_F(FileImport, BytesAfterTheLastIndexEntryAreNoRecord) {
    const std::string shp = MakeLineLayer(dir_.string(), "t", "shp", kLines);
    const std::string shx = dir_.string() + "/t.shx";
    // Twelve bytes hold one more whole 8-byte entry and a half, so a count taken from the file
    // size would find 5 records instead of 4.
    testfiles::WriteFileText(shx, testfiles::ReadFileText(shx) + std::string(12, '\0'));
    EXPECT_EQ(Import({shp}), 4);
    EXPECT_EQ(OpenLinkCount(), 4);
}

TEST_F(FileImport, ZLevelsComeFromTwoFieldsAndAreChecked) {
    // Fields: WKT 0, zf 1, zt 2. Two lines cross at (1,1) but on levels 0 and 1.
    const std::string shp = MakeLineLayer(dir_.string(), "z", "shp",
                                          {"LINESTRING (0 0,1 1)", "LINESTRING (1 1,2 0)", "LINESTRING (1 1,1 2)"},
                                          {{0, 0}, {0, 0}, {1, 0}});
    TImport imp;
    RunImport(imp, out_, {shp}, [](TImport& i) {
        i.SetZFromField(1);
        i.SetZToField(2);
    });
    // A node is a place together with its level. (1,1) becomes two nodes, one at level 0 joining
    // the first two lines and one at level 1 for the third; with the three outer ends that makes
    // 5, and no node has more than 2 links.
    EXPECT_EQ(imp.NodeCount(), 5);
    EXPECT_EQ(imp.MaxDegree(), 2);
    // Level 10 is the first value above the allowed range.
    const std::string bad = MakeLineLayer(dir_.string(), "zb", "shp", {"LINESTRING (0 0,1 1)"}, {{10, 0}});
    ExpectThrowMessage<EOutOfRange>([&] { Import({bad}, [](TImport& i) { i.SetZFromField(1), i.SetZToField(2); }); },
                                    "Z-levels of out range (-9..9)");
    // The same layer with its bad level now fails on field 3, which does not exist: field numbers
    // are checked before any level is read.
    ExpectThrowMessage<Exception>([&] { Import({bad}, [](TImport& i) { i.SetZFromField(1), i.SetZToField(3); }); },
                                  "Invalid fields for Z-levels defined");
}

// A .dbf cut short in its last record (an interrupted copy): its whole
// records give their z-levels, the last line reads level 0 and meets the
// others at (1,1), and the report says what was wrong.
TEST_F(FileImport, ZLevelsOfADbfCutShortComeFromItsWholeRecordsAndTheReportSaysSo) {
    const std::string shp = MakeLineLayer(dir_.string(), "zcut", "shp",
                                          {"LINESTRING (0 0,1 1)", "LINESTRING (1 1,2 0)", "LINESTRING (1 1,1 2)"},
                                          {{0, 0}, {0, 0}, {1, 0}});
    const std::string dbf = dir_.string() + "/zcut.dbf";
    std::string bytes = testfiles::ReadFileText(dbf);
    // Reads a little-endian 16-bit number. The casts to uint8_t matter, because a char above 127
    // could be negative and would spoil the upper bits.
    const auto u16 = [&](size_t p) { return static_cast<uint8_t>(bytes[p]) | static_cast<uint8_t>(bytes[p + 1]) << 8; };
    // Bytes 8 and 10 of a .dbf hold the header length and the record length. The file keeps the
    // header, two whole records and 3 bytes of the third.
    bytes.resize(static_cast<size_t>(u16(8) + 2 * u16(10) + 3));
    testfiles::WriteFileText(dbf, bytes);
    TImport imp;
    RunImport(imp, out_, {shp}, [](TImport& i) {
        i.SetZFromField(1);
        i.SetZToField(2);
    });
    EXPECT_EQ(imp.LinkCount(), 3);
    // The third line loses its level 1 and reads 0, so (1,1) is one node with three links.
    // Together with the three outer ends that makes 4, against 5 with the whole table.
    EXPECT_EQ(imp.NodeCount(), 4);
    EXPECT_EQ(imp.MaxDegree(), 3);
    ASSERT_EQ(imp.InputDamage().size(), 1u);
    imp.CreateReport();
    const std::string r = testfiles::ReadFileText(out_ + "/network_report.txt");
    // The text is checked in two pieces because the record and header sizes between them depend on
    // how the table was written.
    EXPECT_NE(r.find("Z-level information extracted from field 1 and 2\r\nTable file " + dbf +
                     " is damaged: 3 records of "),
              std::string::npos)
        << r;
    EXPECT_NE(r.find("; missing records read as 0\r\n\r\nLoop links"), std::string::npos) << r;
}

TEST_F(FileImport, AllRejectedInputWritesTheReportAndEndsWithAnError) {
    Import({MakeLineLayer(dir_.string(), "ok", "shp", kLines)});
    // The first object has no geometry; the second starts and ends at the same point, which is
    // reported as a loop link and not as a single point.
    const std::string shp = MakeLineLayer(dir_.string(), "bad", "shp", {"", "LINESTRING (1 1,1 1)"});
    TImport imp;
    ExpectThrowMessage<Exception>([&] { RunImport(imp, out_, {shp}); },
                                  "No network created: the input holds no valid (poly)line object");
    EXPECT_EQ(OpenLinkCount(), 4);  // the folder's network is untouched
    const std::string report = testfiles::ReadFileText(out_ + "/network_report.txt");
    EXPECT_NE(report.find("+++ Error-report +++\r\n(1) Object 1 is not geocoded\r\n(5) Object 2 is a loop link\r\n"
                          "+++ Error-report +++\r\n"),
              std::string::npos);
    // With no accepted link the average must print as zero and not as the result of a division by
    // zero.
    EXPECT_NE(report.find("Average per link:        0.000 km\r\n"), std::string::npos);
    EXPECT_NE(report.find("No network created: every object was rejected\r\n"), std::string::npos);
}

TEST_F(FileImport, EmptyInputWritesTheReportAndEndsWithAnError) {
    const std::string shp = MakeLineLayer(dir_.string(), "empty", "shp", {});
    TImport imp;
    ExpectThrowMessage<Exception>([&] { RunImport(imp, out_, {shp}); },
                                  "No network created: the input holds no valid (poly)line object");
    const std::string report = testfiles::ReadFileText(out_ + "/network_report.txt");
    // The exception is the same as for input whose objects were all rejected; the report tells the
    // two cases apart by its last line.
    EXPECT_NE(report.find("Links in database: 0\r\nNodes created: 0\r\nNo network created: the input holds no objects\r\n"),
              std::string::npos)
        << report;
    EXPECT_FALSE(std::filesystem::exists(out_ + "/coord3.bin"));
}

TEST_F(FileImport, CancelLeavesTheFolderAsItWas) {
    Import({MakeLineLayer(dir_.string(), "ok", "shp", kLines)});
    // Two links instead of four, so a network replaced in spite of the cancel would show up as a
    // count of 2.
    const std::string shp = MakeLineLayer(dir_.string(), "two", "shp", {kLines[0], kLines[1]});
    for (int at : {10, 60, 80}) {  // while reading, building, indexing
        TImport imp;
        RunImport(imp, out_, {shp}, [at](TImport& i) {
            i.SetOnProgress([at](void*, int32_t p, bool& cancel) {
                // Compares with >= because progress may jump past the exact percentage.
                if (p >= at) cancel = true;
            });
        });
        // A cancel does not throw: RunImport returns normally and the caller has to ask
        // ImportCancelled or NetworkBuilt.
        EXPECT_TRUE(imp.ImportCancelled()) << at;
        EXPECT_FALSE(imp.NetworkBuilt()) << at;
        EXPECT_EQ(OpenLinkCount(), 4) << at;
    }
}

TEST_F(FileImport, SecondImportIntoALockedFolderIsRefused) {
    const std::string shp = MakeLineLayer(dir_.string(), "ok", "shp", kLines);
    const std::string lock = out_ + "/" + ImportLockFileName;
    const int fd = ::open(lock.c_str(), O_CREAT | O_RDWR, 0644);
    ASSERT_GE(fd, 0);
    // An flock lock belongs to the open file, not to the process, so the importer's own open of
    // the lock file is refused even though the test runs in the same process.
    ASSERT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
    ExpectThrowMessage<Exception>([&] { Import({shp}); }, "Another import is writing into this folder");
    ::close(fd);
    // Closing the descriptor freed the lock but left the lock file in place. A leftover file alone
    // must not block an import.
    EXPECT_EQ(Import({shp}), 4);
}

TEST_F(FileImport, ReportListsSettingsErrorsAndStatistics) {
    const std::string shp = MakeLineLayer(dir_.string(), "r", "shp", {kLines[0], "", kLines[1]});
    TImport imp;
    RunImport(imp, out_, {shp});
    imp.CreateReport();
    const std::string r = testfiles::ReadFileText(out_ + "/network_report.txt");
    const std::string expected =
        "Coordinate unit: Degrees (2)\r\n\r\nInput files:\r\n" + shp +
        "\r\n\r\nNo Z-level modification\r\n\r\nLoop links were not allowed\r\n\r\nCoordinate system(s):\r\n"
        "CoordSys Earth Projection 1, 104\r\n";
    EXPECT_NE(r.find(expected), std::string::npos) << r;
    EXPECT_NE(r.find("+++ Error-report +++\r\n(1) Object 2 is not geocoded\r\n+++ Error-report +++\r\n"), std::string::npos);
    EXPECT_NE(r.find("\r\nMaximum degree: 2\r\n"), std::string::npos);
    // The rejected object 2 still counts as a link. The two good lines share (7.42,43.70), which
    // gives 3 nodes and the maximum degree of 2.
    EXPECT_NE(r.find("\r\nLinks in database: 3\r\nNodes created: 3\r\n"), std::string::npos);
    char total[64];
    std::snprintf(total, sizeof total, "Total length of streets: %.3f km\r\n", imp.TotalLength());
    EXPECT_NE(r.find(total), std::string::npos);
    // rfind with position 0 matches at the very start of the text only, so nothing may stand
    // before this heading.
    EXPECT_EQ(r.rfind("*********************************************\r\n\r\nReport for creation of network with Tarnex 4.42\r\n", 0), 0u);
}

TEST_F(FileImport, VertexLimitIs65535) {
    // Lines of 65535 and 65536 points along the equator, one millionth of a
    // degree apart.
    auto line = [](int n, double y) {
        // std::to_string writes six decimals, just enough for a step of one millionth: the last x
        // of the first line is 0.065534. A smaller step would make neighbouring points equal.
        std::string w = "LINESTRING (";
        for (int i = 0; i < n; ++i) w += (i ? "," : "") + std::to_string(i * 1e-6) + " " + std::to_string(y);
        return w + ")";
    };
    const std::string shp = MakeLineLayer(dir_.string(), "v", "shp", {line(65535, 0), line(65536, 1)});
    TImport imp;
    RunImport(imp, out_, {shp});
    ASSERT_EQ(imp.ImportErrorList().Count(), 1);
    EXPECT_EQ(imp.ImportErrorList()[0].errorcode, ecTooManyVertices);
    // The value is the count that was found, which the report prints beside the limit.
    EXPECT_EQ(imp.ImportErrorList()[0].value, 65536);
    EXPECT_EQ(imp.ImportErrorList()[0].link, 2);
    TNetwork nw;
    OpenNetwork(nw, out_);
    EXPECT_EQ(nw.GetGISSection(1).Count, 65535);
}

TEST_F(FileImport, TwoHundredFiftySixthLinkEndAtANodeStopsTheImport) {
    Import({MakeLineLayer(dir_.string(), "ok", "shp", kLines)});
    std::vector<std::string> star;
    // The 256 lines fan out from (1,1) by 0.0245 radians each. The last angle is 255 * 0.0245 =
    // 6.2475, just under a full turn, so no two outer ends fall together and (1,1) is the one
    // crowded node.
    for (int i = 0; i < 256; ++i)
        star.push_back("LINESTRING (1 1," + std::to_string(1 + std::cos(i * 0.0245)) + " " +
                       std::to_string(1 + std::sin(i * 0.0245)) + ")");
    const std::string shp = MakeLineLayer(dir_.string(), "star", "shp", star);
    ExpectThrowMessage<ETooManyLinksAtNode>([&] { Import({shp}); }, "Too many links at 1, 1");
    EXPECT_EQ(OpenLinkCount(), 4);
    // One line fewer gives exactly 255 link ends at the node, the highest number allowed.
    star.pop_back();
    EXPECT_EQ(Import({MakeLineLayer(dir_.string(), "star255", "shp", star)}), 255);
}

// Phrases begin with a space because the report puts "Object" and the number in front. The last
// member is the value: ecNotPolyLine names a type only when it is not 0, while the section and
// vertex phrases print it as a number.
TEST(ImportErrorPhrase, EveryCodeHasItsReportText) {
    const std::vector<std::pair<TImportError, std::string>> cases = {
        {{0, 1, 1, ecDeleted, 0}, " is deleted"},
        {{0, 1, 1, ecNotGeoCoded, 0}, " is not geocoded"},
        {{0, 1, 1, ecNotPolyLine, 0}, " is not a (poly)line"},
        {{0, 1, 1, ecNotPolyLine, 5}, " is not a (poly)line, but type 5"},
        {{0, 1, 1, ecMultiSection, 3}, " has 3 sections"},
        {{0, 1, 1, ecZeroOrOneVertices, 1}, " has only 1 vertices"},
        {{0, 1, 1, ecLoopLink, 0}, " is a loop link"},
        {{0, 1, 1, ecTooManyVertices, 65536}, " has 65536 vertices (max 65535)"},
        {{0, 1, 1, ecInvalidGeography, 0}, " has invalid geography (MS SQL)"},
        {{0, 1, 1, ecSinglePoint, 0}, " is a single point"},
    };
    for (const auto& [e, text] : cases) EXPECT_EQ(ImportErrorPhrase(e), text);
}

}  // namespace
}  // namespace tarnex::importtest
