// The .dbf tables of a shapefile import as their writers meant them: each
// input's records are addressed within its own table, so a table cut short
// costs only its own last values, and records marked deleted become no
// link while the side files read from the same tables stay in step with the
// links. Layers are made with ogr2ogr from CSV with WKT (fields WKT 0, zf 1,
// zt 2); the damage and the deletion marks are patched into the .dbf bytes.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "foundation/tarnex_exceptions.h"
#include "import/import_test_util.h"
#include "import/tarnex_importattributes.h"
#include "network/tarnex_network.h"
#include "support/expect_throw.h"

namespace tarnex::importtest {
namespace {

uint16_t DbfUInt16(const std::string& Bytes, size_t Pos) {
    return static_cast<uint16_t>(static_cast<uint8_t>(Bytes[Pos]) | static_cast<uint8_t>(Bytes[Pos + 1]) << 8);
}

// Cuts the .dbf after Records whole records and Extra bytes of the next.
void CutDbf(const std::string& Dbf, int Records, int Extra) {
    std::string b = testfiles::ReadFileText(Dbf);
    b.resize(DbfUInt16(b, 8) + static_cast<size_t>(Records) * DbfUInt16(b, 10) + static_cast<size_t>(Extra));
    testfiles::WriteFileText(Dbf, b);
}

// Marks record Record (from 1) of the .dbf deleted, as dBase programs do.
void MarkDeleted(const std::string& Dbf, int Record) {
    std::string b = testfiles::ReadFileText(Dbf);
    b[DbfUInt16(b, 8) + static_cast<size_t>(Record - 1) * DbfUInt16(b, 10)] = '*';
    testfiles::WriteFileText(Dbf, b);
}

// The link's line is Ref's; a line with z-levels has its ends moved by
// less than 1e-7 degrees.
void ExpectSection(const TNetwork& Nw, int32_t Link, const TRefLine& Ref) {
    const TFloatPointArrayEx s = Nw.GetGISSection(Link);
    ASSERT_EQ(static_cast<size_t>(s.Count), Ref.pts.size()) << "link " << Link;
    for (size_t k = 0; k < Ref.pts.size(); ++k) {
        EXPECT_NEAR(s.Pnt[k].x, Ref.pts[k].x, 1e-7) << "link " << Link;
        EXPECT_NEAR(s.Pnt[k].y, Ref.pts[k].y, 1e-7) << "link " << Link;
    }
}

class ShpImportTables : public ImportTest {
protected:
    std::string Dbf(const std::string& Name) { return Path(Name + ".dbf"); }
};

// Three inputs, the middle one's table cut in its second record: that line
// reads level 0, and the third input's lines keep their own levels. At
// (1,1) link 2 ends on level 0, link 4 starts on level 1 and link 5 on
// level 0, so links 2 and 5 meet there and link 4 does not.
TEST_F(ShpImportTables, ZLevelsOfEachInputComeFromItsOwnTableWhenAnEarlierOneIsCutShort) {
    const std::string a = MakeLineLayer(dir_.string(), "a", "shp", {"LINESTRING (10 10,11 11)"}, {{0, 0}});
    const std::string b =
        MakeLineLayer(dir_.string(), "b", "shp", {"LINESTRING (0 0,1 1)", "LINESTRING (5 5,6 6)"}, {{0, 0}, {0, 0}});
    const std::string c =
        MakeLineLayer(dir_.string(), "c", "shp", {"LINESTRING (1 1,1 2)", "LINESTRING (1 1,2 1)"}, {{1, 0}, {0, 0}});
    CutDbf(Dbf("b"), 1, 3);
    TImport imp;
    RunImport(imp, out_, {a, b, c}, [](TImport& i) {
        i.SetZFromField(1);
        i.SetZToField(2);
    });
    ASSERT_EQ(imp.LinkCount(), 5);
    EXPECT_EQ(imp.NodeCount(), 9);
    EXPECT_EQ(imp.MaxDegree(), 2);
    TNetwork nw;
    OpenNetwork(nw, out_);
    EXPECT_EQ(nw.Link2FromNode(5), nw.Link2ToNode(2));
    EXPECT_NE(nw.Link2FromNode(4), nw.Link2ToNode(2));
    ASSERT_EQ(imp.InputDamage().size(), 1u);
    imp.CreateReport();
    const std::string r = testfiles::ReadFileText(out_ + "/network_report.txt");
    EXPECT_NE(r.find("\r\nTable file " + Dbf("b") + " is damaged: 2 records of "), std::string::npos) << r;
    EXPECT_NE(r.find("; missing records read as 0\r\n"), std::string::npos) << r;
}

// The side files are read from the same tables record by record across the
// inputs, where a table cut short would move every later value onto the
// wrong link: each step refuses it, naming the table, and writes nothing.
TEST_F(ShpImportTables, SideFilesRefuseATableCutShortInTheMiddle) {
    const std::string a = MakeLineLayer(dir_.string(), "a", "shp", {"LINESTRING (10 10,11 11)"}, {{1, 1}});
    const std::string b =
        MakeLineLayer(dir_.string(), "b", "shp", {"LINESTRING (0 0,1 1)", "LINESTRING (5 5,6 6)"}, {{2, 2}, {3, 3}});
    const std::string c = MakeLineLayer(dir_.string(), "c", "shp", {"LINESTRING (1 1,1 2)"}, {{4, 4}});
    TImport lines;
    RunImport(lines, out_, {a, b, c});
    CutDbf(Dbf("b"), 1, 3);
    const struct {
        const char* Name;
        std::function<void(TImportAttributes&)> Step;
        const char* File;
    } steps[] = {
        {"attribute", [](TImportAttributes& i) { i.ExecuteAttribute(1, "zf", fkDBF); }, "attribute.bin"},
        {"external id int", [](TImportAttributes& i) { i.ExecuteExternalIDint(1, "zf", fkDBF, false); }, "index1.bin"},
        {"external id text", [](TImportAttributes& i) { i.ExecuteExternalIDstring(0, "WKT", fkDBF); }, "index1.bin"},
        {"road name", [](TImportAttributes& i) { i.ExecuteRoadname(0, "WKT", fkDBF); }, "roadname01.bin"},
        {"limit", [](TImportAttributes& i) { i.ExecuteLimit(2, "zt", fkDBF, 0, 1); }, "limit1.bin"},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.Name);
        TImportAttributes imp;
        imp.SetDirectory(out_);
        imp.AddFiles({Dbf("a"), Dbf("b"), Dbf("c")});
        try {
            s.Step(imp);
            ADD_FAILURE() << "the step ran";
        } catch (const Exception& e) {
            EXPECT_EQ(std::string(e.what()).rfind("Table file " + Dbf("b") + " is damaged: ", 0), 0u) << e.what();
        }
        EXPECT_FALSE(std::filesystem::exists(out_ + "/" + s.File));
    }
}

// A record marked deleted keeps its link number without a line (as a
// deleted object of a native table does), its values unread: its z-level
// of 10 would stop the import. The links that remain are GDAL's features,
// which skip it too, and the attribute and external-id files read from the
// same tables give every remaining link its own record's values.
TEST_F(ShpImportTables, ADeletedRecordBecomesNoLinkAndTheSideFilesStayInStep) {
    const std::vector<std::string> wa = {"LINESTRING (0 0,1 0)", "LINESTRING (1 0,2 0)"};
    const std::vector<std::string> wb = {"LINESTRING (2 0,3 0)", "LINESTRING (3 0,4 0)", "LINESTRING (4 0,5 0)"};
    const std::string a = MakeLineLayer(dir_.string(), "a", "shp", wa, {{1, 1}, {2, 2}});
    const std::string b = MakeLineLayer(dir_.string(), "b", "shp", wb, {{3, 3}, {10, 0}, {5, 5}});
    MarkDeleted(Dbf("b"), 2);
    std::vector<TRefLine> ref = ReadOgrLines(a);
    const std::vector<TRefLine> refB = ReadOgrLines(b);
    ASSERT_EQ(refB.size(), 2u);  // GDAL skips the deleted record
    ref.insert(ref.end(), refB.begin(), refB.end());
    const int32_t liveLinks[] = {1, 2, 3, 5};
    const std::vector<std::string> idText = {wa[0], wa[1], wb[0], wb[1], wb[2]};
    for (bool zlevels : {true, false}) {
        SCOPED_TRACE(zlevels ? "with z-levels" : "without z-levels");
        std::filesystem::remove_all(out_);
        std::filesystem::create_directory(out_);
        TImport imp;
        RunImport(imp, out_, {a, b}, [&](TImport& i) {
            if (!zlevels) return;
            i.SetZFromField(1);
            i.SetZToField(2);
        });
        ASSERT_EQ(imp.LinkCount(), 5);
        ASSERT_EQ(imp.ImportErrorList().Count(), 1);
        const TImportError& e = imp.ImportErrorList()[0];
        EXPECT_EQ(e.errorcode, ecDeleted);
        EXPECT_EQ(e.link, 4);
        EXPECT_EQ(e.fileindex, 1);
        EXPECT_EQ(e.linklocal, 2);
        imp.CreateReport();
        EXPECT_NE(testfiles::ReadFileText(out_ + "/network_report.txt").find("\r\n(0) Object 4 is deleted\r\n"),
                  std::string::npos);

        TImportAttributes side;
        side.SetDirectory(out_);
        side.AddFiles({Dbf("a"), Dbf("b")});
        side.ExecuteAttribute(1, "zf", fkDBF);
        side.ExecuteExternalIDstring(0, "WKT", fkDBF);
        TNetwork nw;
        nw.SetDirectory(out_);
        nw.Open(true, false, true, 1);
        ASSERT_EQ(nw.LinkCount(), 5);
        EXPECT_EQ(nw.Fromnode[4], 0);  // a placeholder, no line
        EXPECT_EQ(nw.tonode[4], 0);
        for (size_t k = 0; k < ref.size(); ++k) {
            const int32_t link = liveLinks[k];
            ExpectSection(nw, link, ref[k]);
            EXPECT_EQ(nw.AttributeGet(link), link) << "link " << link;  // zf is the link's number
            EXPECT_EQ(nw.ExternalID2Link(idText[static_cast<size_t>(link - 1)]), link);
        }
    }
}

}  // namespace
}  // namespace tarnex::importtest
