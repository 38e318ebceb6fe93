// The network's GIS exports, each layer read back with GDAL/OGR.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "foundation/tarnex_exceptions.h"
#include "foundation/tarnex_integerlist.h"
#include "gis/tarnex_giswriter_array.h"
#include "network/network_export_test_util.h"
#include "network/network_geometry_test_util.h"
#include "network/tarnex_coordcostsitelist.h"
#include "network/tarnex_locationlist.h"
#include "network/tarnex_traffic.h"
#include "support/test_files.h"

using namespace tarnex;
using namespace tarnex_test;

namespace {

// Five links in metres: link 1 (road class 9, one-way from its from-node)
// ends in a dead end, links 2 and 3 leave node (100, 0), link 4 continues
// link 3 and link 5 bends up at (400, 0).
TTestNetwork FiveLinks() {
    TTestNetwork net;
    // Links are numbered from 1 in list order. The word of link 4 fills the derived fields that
    // link 1 leaves at zero: 0x60 gives hierarchy 3, 0x0100 no drive through, and 0x7800 the four
    // bits 11 to 14, while its one-way bits 512 and 1024 stay clear.
    net.Links = {Straight(0, 0, 100, 0, 521), Polyline({{100, 0}, {100, 100}, {200, 100}}), Straight(100, 0, 200, 0),
                 Straight(200, 0, 300, 0, 0x7800 | 0x0100 | 0x60 | 3), Polyline({{300, 0}, {400, 0}, {400, 100}})};
    return net;
}

// The fields the link layer derives from the attribute word, by hand.
std::vector<std::string> WordFields(uint16_t w) {
    // The one-way value is masked but not shifted, so it reads 0, 512 or 1024 where its neighbours
    // read 0 or 1. For 521 the list starts 521, 9, 0, 0, 512. The order has to follow the layer's
    // columns from Attribute to SearchLink.
    return {std::to_string(w),           std::to_string(w & 31),         std::to_string((w >> 5) & 7),
            std::to_string((w >> 8) & 1), std::to_string(w & 1536),       std::to_string((w >> 11) & 1),
            std::to_string((w >> 12) & 1), std::to_string((w >> 13) & 1), std::to_string((w >> 14) & 1),
            std::to_string((w >> 15) & 1)};
}

std::vector<TFloatPoint> Pts(std::initializer_list<TFloatPoint> p) { return p; }

// Adds nothing to the base but a suite name. Googletest builds a new fixture object for each test,
// so members changed in one test do not reach the next.
class NetworkExport : public NetworkExportTest {};

// Builds the expected record from the link's position, the opened network's node arrays and the
// hand-decoded word, then compares it with what OGR reads from disk.
TEST_F(NetworkExport, LinksToShapefileCarryEveryFieldAndShape) {
    const TTestNetwork net = FiveLinks();
    auto nw = Open(net);
    // The name has no extension; the writer adds .shp. The three null pointers mean no split
    // locations, no link selection and no node groups to join.
    nw->ExportLinks(Path("links"), gfSHP, nullptr, nullptr, nullptr);

    const OgrLayer l = ReadWithOgr(Path("links.shp"));
    ASSERT_TRUE(l.Opened) << l.Error;
    // A DBF column name holds at most ten characters, which is why NoDriveThr stops where it does.
    // The order matters too, since the values below are compared by position.
    EXPECT_EQ(FieldNames(l), (std::vector<std::string>{"ID", "FromNode", "ToNode", "CulDeSac", "Attribute",
                                                        "RoadClass", "Hierarchy", "NoDriveThr", "Oneway",
                                                        "RoundAbout", "NonDrive", "UturnFrom", "UturnTo",
                                                        "SearchLink"}));
    // An assertion rather than an expectation, because the loop indexes five features and would
    // run past the end of a shorter list.
    ASSERT_EQ(l.Features.size(), 5u);
    for (size_t k = 0; k < 5; ++k) {
        SCOPED_TRACE(k + 1);
        const OgrFeature& f = l.Features[k];
        // Link numbers run from 1 while the feature list and net.Links run from 0, so feature k,
        // net.Links[k] and entry k + 1 of the network's arrays belong together.
        const int32_t link = static_cast<int32_t>(k) + 1;
        EXPECT_EQ(f.GeomType, wkbLineString);
        std::vector<std::string> expected = {std::to_string(link), std::to_string(nw->Fromnode[k + 1]),
                                             std::to_string(nw->tonode[k + 1]), nw->CulDeSac(link) ? "1" : "0"};
        // Four values are in place already, and the ten from the word bring the record to the
        // fourteen columns checked above.
        for (const auto& v : WordFields(net.Links[k].Attribute)) expected.push_back(v);
        EXPECT_EQ(f.Values, expected);
        ASSERT_EQ(f.Parts.size(), 1u);
        // Tolerance 0 works because a shapefile stores coordinates as doubles, so nothing is
        // rounded on the way out and back.
        EXPECT_TRUE(PointsNear(net.Links[k].Shape, f.Parts[0], 0));
    }
    // The worked case: road class 9, one-way from the from-node, no dead end.
    EXPECT_EQ(Value(l, l.Features[0], "Oneway"), "512");
    // 521 & 31 is 9. The literals here do not pass through WordFields, so a wrong mask there
    // cannot hide behind an equal error in the export.
    EXPECT_EQ(Value(l, l.Features[0], "RoadClass"), "9");
}

// Covers the two formats that can stay in memory: gfArray fills the table behind GISarray(), and
// GeoJSON with an empty file name fills the text behind GeoJSON().
TEST_F(NetworkExport, ArrayFormatFillsTheNetworksTableAndGeoJsonKeepsItsText) {
    auto nw = Open(FiveLinks());
    nw->ExportLinks("", gfArray, nullptr, nullptr, nullptr);
    ASSERT_EQ(nw->GISarray().RecCount, 5);
    // std::get also pins the stored type: an ID held as something other than int32_t would throw
    // instead of comparing equal.
    EXPECT_EQ(std::get<int32_t>(nw->GISarray().Rec[0].Attr[0]), 1);
    EXPECT_EQ(nw->GISarray().Field.size(), 14u);

    // Without a file name the GeoJSON document stays in the network.
    nw->ExportLinks("", gfGeoJSON, nullptr, nullptr, nullptr);
    // OGR is given a file here, so the text kept in memory is written out first.
    testfiles::WriteFileText(Path("kept.geojson"), nw->GeoJSON());
    const OgrLayer l = ReadWithOgr(Path("kept.geojson"));
    ASSERT_TRUE(l.Opened) << l.Error;
    ASSERT_EQ(l.Features.size(), 5u);
    EXPECT_EQ(Value(l, l.Features[4], "ID"), "5");
}

// A link with n split items comes out as n + 1 records, numbered from 1 by ID_sub, with the
// fractions where each piece starts and stops.
TEST_F(NetworkExport, SplitLocationsCutALinkAtTheirOwnPoints) {
    auto nw = Open(FiveLinks());
    TLocationList LL;
    // The points are computed first and stored with the items, so the exact comparisons below can
    // use the same values the export was given.
    const TFloatPoint p3 = nw->Location2Coordinate({5, 0.3}, 0), p6 = nw->Location2Coordinate({5, 0.6}, 0);
    LL.Add4({5, 0.3}, p3);
    LL.Add4({5, 0.6}, p6);
    nw->ExportLinks(Path("split"), gfSHP, &LL, nullptr, nullptr);

    const OgrLayer l = ReadWithOgr(Path("split.shp"));
    ASSERT_TRUE(l.Opened) << l.Error;
    // Four uncut links and three pieces of link 5.
    ASSERT_EQ(l.Features.size(), 7u);
    auto piece = [&](const OgrFeature& f) {
        return std::vector<double>{std::stod(Value(l, f, "ID_sub")), std::stod(Value(l, f, "ID_start")),
                                   std::stod(Value(l, f, "ID_stop"))};
    };
    // An uncut link keeps ID_sub 0 and the whole range from 0 to 1, which tells it apart from a
    // first piece, numbered 1.
    for (size_t k = 0; k < 4; ++k) EXPECT_EQ(piece(l.Features[k]), (std::vector<double>{0, 0, 1}));
    const std::vector<std::vector<double>> pieces = {{1, 0, 0.3}, {2, 0.3, 0.6}, {3, 0.6, 1}};
    for (size_t k = 0; k < 3; ++k) {
        EXPECT_EQ(Value(l, l.Features[4 + k], "ID"), "5");
        EXPECT_EQ(piece(l.Features[4 + k]), pieces[k]);
    }
    // Link 5 is 200 m long: 0.3 is 60 m along the first leg, 0.6 the bend
    // plus 20 m up. The cut ends are exactly the items' points.
    EXPECT_TRUE(PointsNear(Pts({{300, 0}, p3}), l.Features[4].Parts[0], 0));
    // The bend at (400, 0) lies at fraction 0.5, between the two cuts, so the middle piece has to
    // keep it as an inner vertex.
    EXPECT_TRUE(PointsNear(Pts({p3, {400, 0}, p6}), l.Features[5].Parts[0], 0));
    EXPECT_TRUE(PointsNear(Pts({p6, {400, 100}}), l.Features[6].Parts[0], 0));
    // The comparisons above hold wherever p3 and p6 lie; this one ties them to the places worked
    // out by hand. It needs a tolerance because the points are computed from the link's length.
    EXPECT_TRUE(PointsNear(Pts({{360, 0}, {400, 20}}), Pts({p3, p6}), 1e-4));
}

// The first item belongs to a link that is left out. It has to be passed over, or the item on link
// 5 would not be reached and that link would come out whole.
TEST_F(NetworkExport, ItemsOnSkippedLinksDoNotHoldUpLaterSplits) {
    auto nw = Open(FiveLinks());
    TLocationList LL;
    LL.Add4({2, 0.5}, nw->Location2Coordinate({2, 0.5}, 0));  // link 2 is not selected
    LL.Add4({5, 0.5}, nw->Location2Coordinate({5, 0.5}, 0));
    // Bits are addressed by link number, so the array needs one more than the link count; bit 0
    // stays unused.
    TBitArray BA(nw->LinkCount() + 1);
    for (int32_t i : {1, 3, 4, 5}) BA.SetBit(i, true);
    nw->ExportLinks(Path("sel"), gfSHP, &LL, &BA, nullptr);
    const OgrLayer l = ReadWithOgr(Path("sel.shp"));
    ASSERT_TRUE(l.Opened) << l.Error;
    std::vector<std::string> ids;
    for (const auto& f : l.Features) ids.push_back(Value(l, f, "ID") + "/" + Value(l, f, "ID_sub"));
    // Link 2 is absent, the links without items carry sub-number 0, and one item on link 5 makes
    // two pieces.
    EXPECT_EQ(ids, (std::vector<std::string>{"1/0", "3/0", "4/0", "5/1", "5/2"}));
}

// Three lists with one fault each. The check has to come before the layer is created, as the
// missing file at the end shows.
TEST_F(NetworkExport, SplitListsAreCheckedBeforeAFileIsMade) {
    auto nw = Open(FiveLinks());
    TLocationList unsorted, range, percent;
    // The order fault is reported at the second item, index 1, the first that is smaller than its
    // predecessor. The empty points do not matter, as the call fails before they are drawn.
    unsorted.Add4({5, 0.6}, {});
    unsorted.Add4({5, 0.3}, {});
    range.Add4({6, 0.5}, {});
    percent.Add4({2, 1.5}, {});
    // Each row holds a label, the call, the expected exception class and the full message. The
    // fraction 1.5 is printed with two decimals.
    ExpectFailures({
        {"order", [&] { nw->ExportLinks(Path("s"), gfSHP, &unsorted, nullptr, nullptr); }, "Exception",
         "Locationlist is not sorted by link and percent at index 1"},
        {"link", [&] { nw->ExportLinks(Path("s"), gfSHP, &range, nullptr, nullptr); }, "EOutOfRange",
         "Location (link) at index 0 in list, 6, must be between 1 and 5"},
        {"percent", [&] { nw->ExportLinks(Path("s"), gfSHP, &percent, nullptr, nullptr); }, "EOutOfRange",
         "Location (percentage) at index 0 in list, 1.50, must be between 0 and 1"},
    });
    EXPECT_FALSE(Exists(Path("s.shp")));
}

// Percent -2 puts the item's point in front of the link's first point and percent -1 puts it
// behind the last. Such items lengthen a line without cutting it.
TEST_F(NetworkExport, EndMarkersAreDrawnInFrontAndBehind) {
    auto nw = Open(FiveLinks());
    TLocationList LL;
    LL.Add4({4, -2}, {200, 0});  // the link's own first point: no marker
    // The list has to be sorted by link and percent, and -2 before -1 keeps that order.
    LL.Add4({5, -2}, {300, -10});
    LL.Add4({5, -1}, {410, 100});
    nw->ExportLinks(Path("mark"), gfSHP, &LL, nullptr, nullptr);
    const OgrLayer l = ReadWithOgr(Path("mark.shp"));
    ASSERT_TRUE(l.Opened) << l.Error;
    // Still one record per link, since markers do not split. Link 5 does get ID_sub 1 instead of
    // 0, while link 4, whose marker equals its own first point, keeps 0.
    ASSERT_EQ(l.Features.size(), 5u);
    EXPECT_EQ(Value(l, l.Features[3], "ID_sub"), "0");
    EXPECT_EQ(Value(l, l.Features[4], "ID_sub"), "1");
    EXPECT_TRUE(PointsNear(Pts({{300, -10}, {300, 0}, {400, 0}, {400, 100}, {410, 100}}), l.Features[4].Parts[0], 0));
}

// Nodes of one group are drawn at the mean of their coordinates, here (200, 0) and (300, 0),
// giving (250, 0). Link ends at these nodes move there; other vertices stay.
TEST_F(NetworkExport, JoinedNodesAreDrawnAtTheirMeanPoint) {
    auto nw = Open(FiveLinks());
    TIntegerLists groups;
    auto g = std::make_shared<TIntegerList>();
    // Nodes are found by coordinate, so the test does not depend on how the network numbers them.
    g->Add(NodeAt(*nw, 200, 0));
    g->Add(NodeAt(*nw, 300, 0));
    groups.Add(g);
    nw->ExportLinks(Path("join"), gfSHP, nullptr, nullptr, &groups);
    const OgrLayer l = ReadWithOgr(Path("join.shp"));
    ASSERT_TRUE(l.Opened) << l.Error;
    EXPECT_TRUE(PointsNear(Pts({{100, 0}, {250, 0}}), l.Features[2].Parts[0], 0));
    // Link 4 has both its ends in the group and shrinks to two equal points. It is still written,
    // so the record count and the order of the later links hold.
    EXPECT_TRUE(PointsNear(Pts({{250, 0}, {250, 0}}), l.Features[3].Parts[0], 0));
    EXPECT_TRUE(PointsNear(Pts({{250, 0}, {400, 0}, {400, 100}}), l.Features[4].Parts[0], 0));
}

TEST_F(NetworkExport, JoinGroupsAreCheckedAndProgressEndsAtZero) {
    auto nw = Open(FiveLinks());
    TIntegerLists groups;
    auto g = std::make_shared<TIntegerList>();
    g->Add(1);
    // The network has six nodes, so 99 is refused before a layer is started. The valid 1 ahead of
    // it shows that later members of a group are checked too.
    g->Add(99);
    groups.Add(g);
    ExpectFailure([&] { nw->ExportLinks(Path("join"), gfSHP, nullptr, nullptr, &groups); }, "EOutOfRange",
                  "Node-ID must be =<6: 99");
    EXPECT_FALSE(Exists(Path("join.shp")));

    std::vector<int32_t> percents;
    nw->SetOnProgress([&](void*, int32_t p, bool&) { percents.push_back(p); });
    nw->ExportLinks(Path("links"), gfSHP, nullptr, nullptr, nullptr);
    // Guards the index below, which looks at the last but one report.
    ASSERT_GE(percents.size(), 2u);
    EXPECT_EQ(percents[percents.size() - 2], 100);  // after link 5 of 5
    EXPECT_EQ(percents.back(), 0);
}

// Optional data adds columns behind the fourteen fixed ones, in the order external ID, limit, road
// name.
TEST_F(NetworkExport, ExternalIdsLimitsAndRoadNamesKeepTheirValues) {
    TTestNetwork net = FiveLinks();
    // Index 2 is link 3 and limit 0 is the column Limit1; its value is looked for in the third
    // record below.
    net.Links[2].Limits[0] = 200;  // above one digit
    net.LimitFiles = 1;
    auto nw = Open(net, true);
    nw->OpenLimit(1, 1, false);
    const std::string longName(128, 'x');
    // One name per link in link order. The quotation marks and the 128 characters test that text
    // is neither altered nor cut short.
    WriteRoadNames(folder_, 3, {"Rue \"Grimaldi\"", longName, "Quai", "A", "B"});
    nw->OpenRoadName(3, false);
    nw->ExportLinks(Path("full"), gfSHP, nullptr, nullptr, nullptr);

    const OgrLayer l = ReadWithOgr(Path("full.shp"));
    ASSERT_TRUE(l.Opened) << l.Error;
    ASSERT_EQ(l.Fields.size(), 17u);
    EXPECT_EQ(l.Fields[14].Name, "ExternalID");
    // OGR chooses between its two integer types by the width of the DBF column, so either one is
    // accepted.
    EXPECT_TRUE(l.Fields[14].Type == OFTInteger || l.Fields[14].Type == OFTInteger64) << l.Fields[14].TypeName;
    EXPECT_EQ(l.Fields[15].Name, "Limit1");
    EXPECT_EQ(l.Fields[16].Name, "Roadname3");
    // A narrower column would truncate the long name compared below.
    EXPECT_GE(l.Fields[16].Width, 128);
    ASSERT_EQ(l.Features.size(), 5u);
    EXPECT_EQ(Value(l, l.Features[0], "ExternalID"), "1001");
    EXPECT_EQ(Value(l, l.Features[4], "ExternalID"), "1005");
    EXPECT_EQ(Value(l, l.Features[2], "Limit1"), "200");
    EXPECT_EQ(Value(l, l.Features[0], "Roadname3"), "Rue \"Grimaldi\"");
    EXPECT_EQ(Value(l, l.Features[1], "Roadname3"), longName);
}

TEST_F(NetworkExport, TextExternalIdsWithQuotesSurviveTheRoundTrip) {
    auto nw = Open(FiveLinks());
    // These index files are written after the network was first opened, so it is closed and opened
    // again to pick them up.
    WriteExternalIdIndexFiles(folder_.Directory, std::vector<std::string>{"a\"1", "b2", "c3", "d4", "e5"}, 4);
    nw->Close();
    OpenIn(*nw, folder_, true, false, 1);
    nw->ExportLinks(Path("ext"), gfGeoJSON, nullptr, nullptr, nullptr);
    const OgrLayer l = ReadWithOgr(Path("ext.geojson"));
    ASSERT_TRUE(l.Opened) << l.Error;
    // A quotation mark has to be escaped inside a JSON string; without that the document would not
    // parse or the ID would change.
    EXPECT_EQ(Value(l, l.Features[0], "ExternalID"), "a\"1");
    EXPECT_EQ(Value(l, l.Features[4], "ExternalID"), "e5");
}

// Writes a record for each pair of successive, different points of a link, and replaces the single
// one-way value by two columns of 0 or 1.
TEST_F(NetworkExport, FullSplitWritesEverySegmentOnceAndSkipsRepeatedPoints) {
    TTestNetwork net = FiveLinks();
    // Link 6 begins with the same point twice, so it has two segments of which one has no length.
    net.Links.push_back(Polyline({{400, 100}, {400, 100}, {400, 200}}));
    auto nw = Open(net);
    nw->ExportLinksFullSplit(Path("seg"), gfSHP, nullptr);
    const OgrLayer l = ReadWithOgr(Path("seg.shp"));
    ASSERT_TRUE(l.Opened) << l.Error;
    EXPECT_EQ(FieldNames(l)[7], "OnewayFT");
    EXPECT_EQ(FieldNames(l)[8], "OnewayTF");
    std::vector<std::string> ids;
    for (const auto& f : l.Features) ids.push_back(Value(l, f, "ID") + "/" + Value(l, f, "ID_sub"));
    // Numbering starts at 1 even for a link of one segment, unlike the 0 of an uncut link in
    // ExportLinks. The zero-length segment uses up no number: link 6 has just 6/1.
    EXPECT_EQ(ids, (std::vector<std::string>{"1/1", "2/1", "2/2", "3/1", "4/1", "5/1", "5/2", "6/1"}));
    EXPECT_TRUE(PointsNear(Pts({{400, 100}, {400, 200}}), l.Features[7].Parts[0], 0));
    // The word of link 1 has 512 set and 1024 clear, which gives 1 for the direction from its
    // from-node and 0 for the other.
    EXPECT_EQ(Value(l, l.Features[0], "OnewayFT"), "1");
    EXPECT_EQ(Value(l, l.Features[0], "OnewayTF"), "0");
}

TEST_F(NetworkExport, NodesGetTheirDegreeSymbol) {
    // A star of six links around (0, 0) and a path of two through (20, 0).
    TTestNetwork net;
    for (int k = 0; k < 6; ++k) net.Links.push_back(Straight(0, 0, 10 * std::cos(k), 10 * std::sin(k)));
    // This end has to be exactly (10, 0), where the next link starts. The shared node then has
    // degree 2.
    net.Links[0] = Straight(0, 0, 10, 0);
    net.Links.push_back(Straight(10, 0, 20, 0));
    auto nw = Open(net);
    nw->ExportNodes(Path("nodes"), gfMIF);
    // Symbols are compared in the raw text; geometry and attributes are read through OGR further
    // down.
    const std::string mif = testfiles::ReadFileText(Path("nodes.mif"));
    // MIF writes colours as red * 65536 + green * 256 + blue: the library's
    // 16776960 (green and blue), 0 and 255 (red) read as these.
    EXPECT_NE(mif.find("Symbol(34,65535,7)"), std::string::npos);     // degree 6
    EXPECT_NE(mif.find("Symbol(34,0,5)"), std::string::npos);         // degree 2
    EXPECT_NE(mif.find("Symbol(34,16711680,10)"), std::string::npos);  // dead ends
    const OgrLayer l = ReadWithOgr(Path("nodes.mif"));
    ASSERT_TRUE(l.Opened) << l.Error;
    ASSERT_EQ(static_cast<int32_t>(l.Features.size()), nw->NodeCount());
    for (int32_t n = 1; n <= nw->NodeCount(); ++n) {
        // Records follow the node numbers, which start at 1.
        const OgrFeature& f = l.Features[static_cast<size_t>(n) - 1];
        EXPECT_EQ(f.GeomType, wkbPoint);
        EXPECT_EQ(f.Values, (std::vector<std::string>{std::to_string(n), std::to_string(nw->Degree(n))}));
        // MIF stores coordinates as decimal text, hence a small tolerance instead of 0.
        EXPECT_TRUE(PointsNear(Pts({nw->Node2Coordinate(n)}), f.Parts[0], 1e-9));
    }
}

// The refused lists and the accepted ones use the same file names. The absence checks therefore
// have to come before the good exports.
TEST_F(NetworkExport, NodeAndLocationListsAreCheckedBeforeAFileIsMade) {
    auto nw = Open(FiveLinks());
    TIntegerList NL;
    NL.Add(2);
    NL.Add(99);
    ExpectFailure([&] { nw->ExportNodeList(Path("nl"), gfSHP, NL); }, "EOutOfRange",
                  "Node at index 1 in list, 99, must be between 1 and 6");
    EXPECT_FALSE(Exists(Path("nl.shp")));
    TLocationList LL;
    LL.Add4({7, 0.5}, {1, 1});
    ExpectFailure([&] { nw->ExportLocationList(Path("ll"), gfSHP, LL); }, "EOutOfRange",
                  "Location (link) at index 0 in list, 7, must be between 1 and 5");
    EXPECT_FALSE(Exists(Path("ll.shp")));

    // Removes index 1, the bad number 99, and leaves node 2 alone in the list.
    NL.Delete(1);
    nw->ExportNodeList(Path("nl"), gfSHP, NL);
    const OgrLayer ln = ReadWithOgr(Path("nl.shp"));
    ASSERT_EQ(ln.Features.size(), 1u);
    EXPECT_EQ(ln.Features[0].Values, std::vector<std::string>{"2"});
    EXPECT_TRUE(PointsNear(Pts({nw->Node2Coordinate(2)}), ln.Features[0].Parts[0], 0));

    TLocationList good;
    good.Add4({5, 0.25}, {12.5, 7.25});  // the stored point, not the location's
    nw->ExportLocationList(Path("ll"), gfSHP, good);
    const OgrLayer ll = ReadWithOgr(Path("ll.shp"));
    ASSERT_EQ(ll.Features.size(), 1u);
    EXPECT_EQ(ll.Features[0].Values[0], "5");
    EXPECT_EQ(std::stod(ll.Features[0].Values[1]), 0.25);
    EXPECT_TRUE(PointsNear(Pts({{12.5, 7.25}}), ll.Features[0].Parts[0], 0));
}

// One call writes two layers, with _StartPoints and _CoordCostSite added to the given name. The
// formats refused here are the array and GeoJSON.
TEST_F(NetworkExport, PolyGenerationWritesTwoPointLayers) {
    auto nw = Open(FiveLinks());
    TPolyGeneration poly;
    poly.StartPoints = {{1, 2}, {3, 4}};
    TCoordCostSite s;
    s.Cost = 2.5f;
    s.Site = 1;
    s.P = {7, 8};
    poly.CoordCostSiteList.Add(s);
    ExpectFailure([&] { nw->ExportPolyGeneration(Path("poly"), gfGeoJSON, poly); }, "Exception",
                  "Array/GeoJSON format is not possible in ExportPolyGeneration");
    EXPECT_FALSE(Exists(Path("poly_StartPoints.geojson")));
    EXPECT_THROW(nw->ExportPolyGeneration(Path("poly"), gfArray, poly), Exception);

    nw->ExportPolyGeneration(Path("poly"), gfSHP, poly);
    const OgrLayer a = ReadWithOgr(Path("poly_StartPoints.shp"));
    ASSERT_EQ(a.Features.size(), 2u);
    // The attribute is the position in the list counted from 0, so the second start point carries
    // 1.
    EXPECT_EQ(a.Features[1].Values, std::vector<std::string>{"1"});
    EXPECT_TRUE(PointsNear(Pts({{3, 4}}), a.Features[1].Parts[0], 0));
    const OgrLayer b = ReadWithOgr(Path("poly_CoordCostSite.shp"));
    ASSERT_EQ(b.Features.size(), 1u);
    EXPECT_EQ(b.Features[0].Values[0], "0");
    // 2.5 has an exact binary form, so the single-precision cost survives the text column
    // unchanged.
    EXPECT_EQ(std::stod(b.Features[0].Values[1]), 2.5);
    EXPECT_EQ(b.Features[0].Values[2], "1");
    EXPECT_TRUE(PointsNear(Pts({{7, 8}}), b.Features[0].Parts[0], 0));
}

// The last argument chooses the shape: true draws one line from origin to destination, false
// writes two points marked O and D.
TEST_F(NetworkExport, TrafficAsLinesAndAsOriginDestinationPoints) {
    auto nw = Open(FiveLinks());
    TTrafficList TL;
    TL.Add({{0, 0}, {100, 50}, 0.1f});
    nw->ExportTrafficList(Path("tl"), gfGeoJSON, TL, true);
    const OgrLayer l = ReadWithOgr(Path("tl.geojson"));
    ASSERT_EQ(l.Features.size(), 1u);
    EXPECT_EQ(l.Features[0].GeomType, wkbLineString);
    // The volume is single precision: 0.1f widened to double and printed with 15 significant
    // digits gives this text, not 0.1.
    EXPECT_EQ(Value(l, l.Features[0], "Volume"), "0.100000001490116");
    EXPECT_TRUE(PointsNear(Pts({{0, 0}, {100, 50}}), l.Features[0].Parts[0], 0));

    nw->ExportTrafficList(Path("tp"), gfSHP, TL, false);
    const OgrLayer p = ReadWithOgr(Path("tp.shp"));
    ASSERT_EQ(p.Features.size(), 2u);
    EXPECT_EQ(p.Features[0].Values[1], "O");
    EXPECT_EQ(p.Features[1].Values[1], "D");
    EXPECT_TRUE(PointsNear(Pts({{100, 50}}), p.Features[1].Parts[0], 0));
}

TEST_F(NetworkExport, FailuresLeaveNoLayerBehind) {
    auto nw = Open(FiveLinks());
    // An empty selection array fails on link 1, after the layer was
    // started: the half-written layer is removed.
    TBitArray shortBA;
    EXPECT_THROW(nw->ExportLinks(Path("cut"), gfSHP, nullptr, &shortBA, nullptr), Exception);
    // A shapefile consists of several files, so the attribute table has to be gone as well as the
    // geometry.
    EXPECT_FALSE(Exists(Path("cut.shp")));
    EXPECT_FALSE(Exists(Path("cut.dbf")));

    ExpectFailure([&] { nw->ExportLinks(Path("missing/dir/links"), gfSHP, nullptr, nullptr, nullptr); },
                  "EFCreateError",
                  "Cannot create file \"" + Path("missing/dir/links.dbf") + "\". No such file or directory");
    TIntegerList none;
    ExpectFailure([&] { nw->ExportNodeList(Path("none"), gfSHP, none); }, "Exception", "Nodelist is empty");
    EXPECT_FALSE(Exists(Path("none.shp")));

    // A network that was not opened. The three exports below have to refuse before they touch the
    // disk.
    TNetwork closed;
    ExpectFailures({
        {"links", [&] { closed.ExportLinks(Path("x"), gfSHP, nullptr, nullptr, nullptr); }, "ENetworkIsClosed",
         "Network is not open"},
        {"nodes", [&] { closed.ExportNodes(Path("x"), gfSHP); }, "ENetworkIsClosed", "Network is not open"},
        {"segments", [&] { closed.ExportLinksFullSplit(Path("x"), gfSHP, nullptr); }, "ENetworkIsClosed",
         "Network is not open"},
    });
    EXPECT_FALSE(Exists(Path("x.shp")));
}

}  // namespace
