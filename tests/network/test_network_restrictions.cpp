// The from/to node tree, the restriction layer and the z-level table, the
// layers read back with GDAL/OGR.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/tarnex_exceptions.h"
#include "gis/fieldnames_test_util.h"
#include "network/network_export_test_util.h"
#include "network/network_geometry_test_util.h"
#include "network/tarnex_fromtonode.h"
#include "network/tarnex_turn.h"
#include "support/test_files.h"

using namespace tarnex;
using namespace tarnex_test;

namespace {

// Several external nodes may fall on one network node, for example at a bridge. CreateZ gives such
// external nodes the levels 1, 2 and so on in order of their ids, and a lone one gets 0.
TEST(FromToNodeTree, SharedNetworkNodesNumberTheirExternalNodes) {
    struct Case {
        std::string name;
        std::vector<std::pair<int32_t, int32_t>> pairs;  // (network node, external id)
        std::vector<std::pair<int32_t, int>> z;          // (external id, z-level)
    };
    // In "first node keeps the id", 100 is added under node 5 and then under node 9. It stays with
    // 5, which therefore has 100 and 102 and numbers them 1 and 2. An id that was never added,
    // such as 999, reads as 0 and does not throw.
    const std::vector<Case> cases = {
        {"two share", {{5, 100}, {5, 101}, {7, 200}}, {{100, 1}, {101, 2}, {200, 0}}},
        {"by id order", {{5, 101}, {5, 100}}, {{100, 1}, {101, 2}}},
        {"first node keeps the id", {{5, 100}, {9, 100}, {5, 102}}, {{100, 1}, {102, 2}}},
        // Each shared network node counts from 1, so levels stay in -9..9.
        {"counted per node", {{5, 100}, {5, 101}, {8, 300}, {8, 301}}, {{100, 1}, {101, 2}, {300, 1}, {301, 2}}},
        {"never added", {{5, 100}}, {{100, 0}, {999, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TFromToNodeTree t;
        for (const auto& [n, e] : c.pairs) t.Add(n, e);
        // Levels are worked out here for everything added so far, so it has to come after the Add
        // calls and before GetZ.
        t.CreateZ();
        for (const auto& [e, z] : c.z) EXPECT_EQ(t.GetZ(e), z) << e;
    }
    TFromToNodeTree full;
    // Nine external nodes on one network node use up the levels: 1000 gets 1 and 1008 gets 9. The
    // tenth, added below, has no level left and makes CreateZ throw.
    for (int32_t e = 0; e < 9; ++e) full.Add(3, 1000 + e);
    full.CreateZ();
    EXPECT_EQ(full.GetZ(1008), 9);
    full.Add(3, 2000);
    ExpectFailure([&] { full.CreateZ(); }, "EOutOfRange", "Network node 3 is shared by more than 9 external nodes");
}

// Links 1-7 and 9 in a row along y = 0, 100 m each; link 8 leaves the end
// of link 3 northwards. Link 4 is one-way, link 6 closed; link 9 has the
// value 20 in limit7.bin.
TTestNetwork Row() {
    TTestNetwork net;
    for (int i = 0; i < 7; ++i) net.Links.push_back(Straight(i * 100, 0, i * 100 + 100, 0));
    net.Links.push_back(Straight(300, 0, 300, 100));
    net.Links.push_back(Straight(700, 0, 800, 0));
    // Links counts from 0, so index 3 is link 4. Limits does the same, so Limits[6] belongs to
    // limit file 7.
    net.Links[3].Attribute = 512;
    net.Links[5].Attribute = 1536;
    net.Links[8].Limits[6] = 20;
    net.LimitFiles = 7;
    return net;
}

class RestrictionExport : public NetworkExportTest {};

TEST_F(RestrictionExport, RecordsInTypeOrderWithMidpointsAndPens) {
    auto nw = Open(Row());
    nw->OpenLimit(7, 1, false);
    // A turn from link 3 to link 8 in turn set 0 with value 5. It is exported as type 1, while the
    // restriction over three links below becomes type 2, its unused link places filled with 0.
    nw->TurnRestriction(0, 3, 8, 5);
    nw->TurnRestrictionComplex(0, 1, 2, 3, 0, 0, 0, -1);
    // A record has room for the midpoints of six links, so a restriction over seven cannot be
    // written and is skipped.
    TTurnRestriction seven;
    for (int32_t l = 1; l <= 7; ++l) seven.links.Add(l);
    seven.value = -1;
    nw->FTurnList[0]->Add(seven);
    // The red and blue bytes of these colours are the other way round in MIF: t's 16711680 comes
    // out as 255, and f's 255 as 16711680.
    const TMIPen f{2, 2, 255}, r{2, 2, 65280}, t{3, 2, 16711680};
    nw->ExportQVXRestrictions(Path("qvx"), gfMIF, 0, f, r, t);

    const OgrLayer l = ReadWithOgr(Path("qvx.mif"));
    ASSERT_TRUE(l.Opened) << l.Error;
    // Four fields for id, type, value and link list, then an X and a Y for each of six links: 4 +
    // 6 * 2 = 16.
    ASSERT_EQ(l.Fields.size(), 16u);
    EXPECT_EQ(l.Fields[0].Name, "RestrictionID");
    EXPECT_EQ(l.Fields[15].Name, "Link6Y");
    // Midpoints come from the stored single-precision lengths: within 1e-5 m.
    auto nums = [](const OgrFeature& f) {
        std::vector<TFloatPoint> v;
        for (size_t i = 4; i + 1 < f.Values.size(); i += 2) v.push_back({std::stod(f.Values[i]), std::stod(f.Values[i + 1])});
        return v;
    };
    // The value goes through a number and back, so that "5" and "5.000000" compare equal.
    auto head = [](const OgrFeature& f) {
        return f.Values[0] + "|" + f.Values[1] + "|" + std::to_string(std::stod(f.Values[2])) + "|" + f.Values[3];
    };
    // By last link: 1-2-3 (type 2), the seven-link one skipped, 3-8 (type 1);
    // then one-way link 4, the limit on link 9 (type 7 + 8), closed link 6.
    ASSERT_EQ(l.Features.size(), 5u);
    EXPECT_EQ(head(l.Features[0]), "1|2|" + std::to_string(-1.0) + "|1,2,3");
    EXPECT_TRUE(PointsNear({{50, 0}, {150, 0}, {250, 0}, {0, 0}, {0, 0}, {0, 0}}, nums(l.Features[0]), 1e-5));
    // The line runs from the middle of link 1 to the middle of link 3 in three parts that join: 50
    // to 90, 90 to 200 and 200 to 250. The first part stops 10 m short of the node at 100, and the
    // last has an extra point 10 m past the node at 200.
    ASSERT_EQ(l.Features[0].Parts.size(), 3u);
    EXPECT_TRUE(PointsNear({{50, 0}, {90, 0}}, l.Features[0].Parts[0], 1e-5));
    EXPECT_TRUE(PointsNear({{90, 0}, {100, 0}, {200, 0}}, l.Features[0].Parts[1], 1e-5));
    EXPECT_TRUE(PointsNear({{200, 0}, {210, 0}, {250, 0}}, l.Features[0].Parts[2], 1e-5));

    EXPECT_EQ(head(l.Features[1]), "2|1|" + std::to_string(5.0) + "|3,8");
    EXPECT_TRUE(PointsNear({{250, 0}, {300, 50}, {0, 0}, {0, 0}, {0, 0}, {0, 0}}, nums(l.Features[1]), 1e-5));
    // A simple turn goes straight from midpoint to midpoint and does not pass through the shared
    // node (300,0).
    EXPECT_TRUE(PointsNear({{250, 0}, {300, 50}}, l.Features[1].Parts[0], 1e-5));

    EXPECT_EQ(head(l.Features[2]), "3|8|" + std::to_string(512.0) + "|4");
    EXPECT_TRUE(PointsNear({{350, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}}, nums(l.Features[2]), 1e-5));
    // A one-way link is drawn over its full length, from 300 to 400, while its coordinate fields
    // hold the midpoint, 350.
    EXPECT_TRUE(PointsNear({{300, 0}, {400, 0}}, l.Features[2].Parts[0], 1e-5));

    EXPECT_EQ(head(l.Features[3]), "4|15|" + std::to_string(20.0) + "|9");
    // The limit record has its attributes but no line.
    EXPECT_EQ(l.Features[3].GeomType, wkbNone);
    EXPECT_EQ(head(l.Features[4]), "5|14|" + std::to_string(1536.0) + "|6");
    // Link 6 runs from 500 to 600, so its midpoint is 550.
    EXPECT_NEAR(nums(l.Features[4])[0].x, 550, 1e-5);

    const std::string mif = testfiles::ReadFileText(Path("qvx.mif"));
    EXPECT_NE(mif.find("Pen(3,2,255)"), std::string::npos);       // turns: blue in MIF's order
    EXPECT_NE(mif.find("Pen(2,2,16711680)"), std::string::npos);  // one-way from the from-node: red
}

// dBase names hold 10 bytes: the three "Restriction..." fields must stay
// apart, named as GDAL's shapefile driver names them, and every value must
// stay in its column (the MIF layer, whose names are whole, tells which).
TEST_F(RestrictionExport, ShortenedShapefileNamesStayApartAndKeepTheirValues) {
    auto nw = Open(Row());
    nw->OpenLimit(7, 1, false);
    nw->TurnRestriction(0, 3, 8, 5);
    nw->TurnRestrictionComplex(0, 1, 2, 3, 0, 0, 0, -1);
    const TMIPen pen;
    nw->ExportQVXRestrictions(Path("r"), gfSHP, 0, pen, pen, pen);
    nw->ExportQVXRestrictions(Path("r"), gfMIF, 0, pen, pen, pen);
    const OgrLayer shp = ReadWithOgr(Path("r.shp"));
    const OgrLayer mif = ReadWithOgr(Path("r.mif"));
    ASSERT_TRUE(shp.Opened) << shp.Error;
    ASSERT_TRUE(mif.Opened) << mif.Error;
    ASSERT_EQ(shp.Fields.size(), mif.Fields.size());
    std::vector<std::string> whole, shortened;
    for (const auto& f : mif.Fields) whole.push_back(f.Name);
    for (const auto& f : shp.Fields) shortened.push_back(f.Name);
    // GDAL shortens the same whole names in a file of its own, and its result is the expected one.
    EXPECT_EQ(shortened, gistest::GdalFieldNames("ESRI Shapefile", Path("gdal.shp"), whole));
    EXPECT_EQ(shortened[0], "Restrictio");
    // The suffix must fit within the ten bytes too, so the name is cut to eight letters before
    // "_1" is added.
    EXPECT_EQ(shortened[1], "Restrict_1");
    EXPECT_EQ(shortened[2], "Restrict_2");
    ASSERT_EQ(shp.Features.size(), mif.Features.size());
    ASSERT_EQ(shp.Features.size(), 5u);
    for (size_t i = 0; i < shp.Features.size(); ++i)
        for (size_t c = 0; c < whole.size(); ++c) {
            const std::string& a = shp.Features[i].Values[c];
            const std::string& b = mif.Features[i].Values[c];
            // Column 3 is the link list, which is text: read as a number, "1,2,3" would stop after
            // the 1 and differences further on would be missed. The other columns are numbers that
            // the two formats may write differently.
            if (c == 3)
                EXPECT_EQ(a, b) << "record " << i << " " << whole[c];
            else
                EXPECT_NEAR(std::stod(a), std::stod(b), 1e-6) << "record " << i << " " << whole[c];
        }
}

TEST_F(RestrictionExport, PlaceholderLinksAndBadIndexesLeaveNoFile) {
    TTestNetwork net = Row();
    net.Links.push_back(TTestLink{});  // 10: a placeholder
    auto nw = Open(net);
    // Added straight to the turn list and not through TurnRestriction, so that the export is where
    // link 10 gets rejected.
    nw->FTurnList[0]->AddSimple(9, 10, -1);
    const TMIPen pen;
    ExpectFailure([&] { nw->ExportQVXRestrictions(Path("q"), gfSHP, 0, pen, pen, pen); }, "Exception",
                  "Link 10 is a non-valid link");
    EXPECT_FALSE(Exists(Path("q.shp")));
    // The network has one turn set, so index 1 is already too high. As with the placeholder, the
    // failure must leave no output file.
    ExpectFailure([&] { nw->ExportQVXRestrictions(Path("q"), gfSHP, 1, pen, pen, pen); }, "EOutOfRange",
                  "Turn index must be between 0 and 0");
    EXPECT_FALSE(Exists(Path("q.shp")));
}

TEST_F(RestrictionExport, ZLevelsOfExternalNodesSharingANetworkNode) {
    auto nw = Open(Row());
    // External node ids per link end; links 3, 4 and 8 meet at (300, 0),
    // where the data has two nodes (a bridge): 40001 for 3 and 4, 40002 for 8.
    std::string text;
    const std::vector<std::pair<int, int>> ids = {{10, 11}, {11, 12}, {12, 40001}, {40001, 14}, {14, 15},
                                                  {15, 16}, {16, 17}, {40002, 18}, {17, 19}};
    // One line per link in order of link id: the external id at its from-node, then the one at its
    // to-node.
    for (const auto& [a, b] : ids) text += std::to_string(a) + "," + std::to_string(b) + "\r\n";
    testfiles::WriteFileText(Path("ids.csv"), text);
    nw->ExternalNodeId2ZLevels(Path("ids.csv"), Path("z"), gfDBF);
    const OgrLayer l = ReadWithOgr(Path("z.dbf"));
    ASSERT_TRUE(l.Opened) << l.Error;
    EXPECT_EQ(FieldNames(l), (std::vector<std::string>{"ZFrom", "ZTo"}));
    ASSERT_EQ(l.Features.size(), 9u);
    std::vector<std::string> rows;
    for (const auto& f : l.Features) rows.push_back(f.Values[0] + "," + f.Values[1]);
    // One row per link. 40001 and 40002 share the network node at (300,0) and get levels 1 and 2,
    // so link 3 ends at 1, link 4 starts at 1 and link 8 starts at 2. The other ends have one
    // external node each and stay 0.
    EXPECT_EQ(rows, (std::vector<std::string>{"0,0", "0,0", "0,1", "1,0", "0,0", "0,0", "0,0", "2,0", "0,0"}));

    // Drops the last line, which leaves eight lines for nine links.
    testfiles::WriteFileText(Path("short.csv"), text.substr(0, text.rfind("17,19")));
    ExpectFailure([&] { nw->ExternalNodeId2ZLevels(Path("short.csv"), Path("z2"), gfDBF); }, "Exception",
                  "Invalid number of links in input file");
    ExpectFailure([&] { nw->ExternalNodeId2ZLevels(Path("none.csv"), Path("z2"), gfDBF); }, "Exception",
                  "Input file is missing");
    // Covers both failures above, since they were given the same output name.
    EXPECT_FALSE(Exists(Path("z2.dbf")));
}

}  // namespace
