// The statistics text of an open network. Small folders drawn here (with the
// tests' network-folder writer) pin every line pattern and the rounding of
// the cul-de-sac share; the Monaco network imported by the library is checked
// against values computed here from GDAL's reading of the same layer; the
// rectangle area against L'Huilier's formula for the two triangles.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <numbers>
#include <set>

#include "Kelvane.Database.h"
#include "Kelvane.Format.h"
#include "Kelvane.Network.Statistics.h"
#include "Kelvane.Network.h"
#include "foundation/tarnex_exceptions.h"
#include "network/tarnex_network.h"
#include "network_fixtures.h"
#include "support/expect_throw.h"
#include "support/gis_sample_layer.h"
#include "support/network_folder.h"

using namespace kelvane;
using namespace kelvane_test;
namespace fs = std::filesystem;

namespace {

// Sphere radius in kilometres. The reference lengths scale with it and the reference areas with
// its square, so the pinned 12391.687 km2 below holds for this value only.
constexpr double kR = 6378.13;

// Great-circle length in kilometres between two points given in degrees, x being the longitude and
// y the latitude.
double Haversine(const tarnex::TFloatPoint& a, const tarnex::TFloatPoint& b) {
    const double d2r = std::numbers::pi / 180;
    const double s1 = std::sin((b.y - a.y) * d2r / 2), s2 = std::sin((b.x - a.x) * d2r / 2);
    const double h = s1 * s1 + std::cos(a.y * d2r) * std::cos(b.y * d2r) * s2 * s2;
    // Rounding can lift the root a little above 1 for nearly opposite points, and asin would then
    // give NaN; the min keeps it in range.
    return 2 * std::asin(std::min(1.0, std::sqrt(h))) * kR;
}

// L'Huilier: tan(E/4) = sqrt(tan(s/2) tan((s-a)/2) tan((s-b)/2) tan((s-c)/2)),
// with the sides as central angles.
double LHuilierExcess(const tarnex::TFloatPoint& P, const tarnex::TFloatPoint& Q, const tarnex::TFloatPoint& R) {
    // Dividing by the radius turns kilometres back into central angles in radians. Each side is
    // named after the corner it faces: a faces P, b faces Q, c faces R.
    const double a = Haversine(Q, R) / kR, b = Haversine(P, R) / kR, c = Haversine(P, Q) / kR;
    const double s = (a + b + c) / 2;
    return 4 * std::atan(std::sqrt(std::tan(s / 2) * std::tan((s - a) / 2) * std::tan((s - b) / 2) *
                                   std::tan((s - c) / 2)));
}

// Cuts the rectangle along the diagonal B-C into two triangles and adds their excesses; an excess
// in radians times the squared radius is an area. The sides are great circles, not parallels,
// which matters for wide boxes away from the equator.
double LHuilierRectangleKm2(double x1, double y1, double x2, double y2) {
    const tarnex::TFloatPoint A{x1, y1}, B{x1, y2}, C{x2, y1}, D{x2, y2};
    return (LHuilierExcess(A, B, C) + LHuilierExcess(B, C, D)) * kR * kR;
}

class StatisticsTest : public LocaleAppTest {
protected:
    // Opens the folder in the network object: attributes, then each flagged
    // limit under its library limit ID.
    void Open(TKelvaneNetwork& n, const std::string& dir) {
        tarnex::TNetwork& nw = n.Network();
        nw.SetDirectory(dir);
        nw.Open(true, false, false, 0);
        // The flags are read here, so a test must set them before calling Open; one set later
        // leaves its limit file unopened. IDs run from 1 while the array starts at 0, and only the
        // fourth, the avoid bits, passes true as the last argument.
        const bool flags[4] = {n.Limit1, n.Limit2, n.Limit3, n.Avoid1};
        for (int32_t s = 1; s <= 4; ++s)
            if (flags[s - 1]) nw.OpenLimit(s, n.GetLimitID(s), s == 4);
    }
    std::vector<std::string> Stats(TKelvaneNetwork& n, tarnex::TDistanceUnit unit = tarnex::duKm) {
        std::vector<std::string> lines;
        n.Statistics(lines, unit, UserFormatSettings());
        return lines;
    }
    // Puts a line feed after each entry, the last one too, so an empty entry shows as a blank line
    // and a text ending in an empty entry ends in two line feeds.
    static std::string Join(const std::vector<std::string>& lines) {
        std::string s;
        for (const auto& l : lines) s += l + "\n";
        return s;
    }
    // A member, so that it outlives the networks the tests create as locals with a pointer to it.
    TKelvaneDatabase db_;
};

TEST_P(StatisticsTest, OneDegreeSquareAtTheEquator) {
    const double a = SphericalRectangleArea({0, 0}, {1, 1});
    EXPECT_NEAR(a, 12391.687, 0.0005);
    EXPECT_NEAR(a, LHuilierRectangleKm2(0, 0, 1, 1), 1e-6);
    // Away from the equator, and a flat strip, against the reference too.
    for (const auto& r : {std::array<double, 4>{7.349, 43.715, 7.4907, 43.77}, {-10, -60, 30, -20},
                          {100, 10, 100.001, 10.001}})
        EXPECT_NEAR(SphericalRectangleArea({r[0], r[1]}, {r[2], r[3]}), LHuilierRectangleKm2(r[0], r[1], r[2], r[3]),
                    1e-6 * std::max(1.0, LHuilierRectangleKm2(r[0], r[1], r[2], r[3])));
    // 12391.687 rounds to 12392. The expected text goes through Grouped because this test runs
    // under several number locales.
    EXPECT_EQ(FormatNumber(std::nearbyint(a), 0, UserFormatSettings()), Grouped("12,392"));
}

// A one-degree square ring with a spur, a loop, a placeholder and flags on
// its links: every line of the text, pinned.
TEST_P(StatisticsTest, EveryLinePattern) {
    tarnex_test::TTestNetwork net;
    net.Unit = tarnex::cuDeg;
    net.Epsg = 4326;
    net.CoordSys = "CoordSys Earth Projection 1, 104";
    net.Prj = tarnex::PRJ_WGS84;
    net.LimitFiles = 4;
    const auto link = [](std::vector<tarnex::TFloatPoint> s, uint16_t attr, std::array<uint8_t, 9> lim) {
        tarnex_test::TTestLink l;
        l.Shape = std::move(s);
        l.Attribute = attr;
        l.Limits = lim;
        return l;
    };
    // The low five bits of the attribute are the road class and the next three the hierarchy, so 5
    // | (5 << 5) is class 5, hierarchy 5. Bit 512 is oneway forward and 1024 reverse; the second
    // link has both and so also counts as closed. The last link has no points and is the
    // placeholder.
    net.Links = {
        link({{0, 0}, {1, 0}}, 3 | 256 | 512, {7, 0, 0, 5}),
        link({{1, 0}, {1, 1}}, 3 | 512 | 1024 | 2048, {7, 0, 0, 5}),
        link({{1, 1}, {0, 1}}, 5 | (5 << 5) | 4096 | 8192, {9, 0, 0, 128}),
        link({{0, 1}, {0, 0}}, 5 | 16384 | 32768, {0, 0, 0, 0}),
        link({{1, 1}, {0.5, 0.5}}, 0, {1, 0, 0, 0}),
        link({}, 0, {}),
    };
    fs::create_directories(Path("sq"));
    const auto folder = tarnex_test::WriteNetworkFolder(Path("sq"), net);
    TKelvaneNetwork n(&db_);
    n.Limit1 = n.Avoid1 = true;
    n.Limit1Caption = "Weight";
    Open(n, folder.Directory);
    // The first four links have two points each, so one great circle per link gives the length of
    // the ring.
    double ring = 0;
    for (int i = 0; i < 4; ++i) ring += Haversine(net.Links[static_cast<size_t>(i)].Shape[0], net.Links[static_cast<size_t>(i)].Shape[1]);
    const double spur = Haversine({1, 1}, {0.5, 0.5});
    const double total = ring + spur;
    const auto N = [&](double v) { return FormatNumber(v, 0, UserFormatSettings()); };
    // The placeholder counts among the 6 links and in the average, but not in the classes, the
    // hierarchy or the limits. One spur of 6 links is 16.7%, shown as 17. The nodes are four
    // corners and the spur's end; corner (1, 1) has two ring links and the spur, hence degree 3.
    // Limit value 0 gets no line, and avoid values are written as eight bits, 5 as 00000101.
    const std::string expected =
        "Path: " + folder.Directory + "\n\nCoordsys: CoordSys Earth Projection 1, 104\nEPSG: 4326\nPRJ: " +
        tarnex::PRJ_WGS84 +
        "\n\nCoordinate unit: Degrees\n\nLinks: 6\n1 invalid links (see network_report.txt)\nNo loop links\n"
        "1 links are on a cul-de-sac ( 17%)\n\nNodes: 5\nHighest degree: 3\n\n"
        "Length of network: " + N(std::nearbyint(total)) + " km\nAverage length of links: " +
        FormatNumber(total / 6, 3, UserFormatSettings()) + " km\n\nArea of network (MBR): " + Grouped("12,392") +
        " km2\n\nRoad Classes\n0: 1 links (" + N(std::nearbyint(spur)) + " km)\n3: 2 links (" +
        N(std::nearbyint(Haversine({0, 0}, {1, 0}) + Haversine({1, 0}, {1, 1}))) + " km)\n5: 2 links (" +
        N(std::nearbyint(Haversine({1, 1}, {0, 1}) + Haversine({0, 1}, {0, 0}))) +
        " km)\n\nHierarchy\n0: 4 links\n1: 0 links\n2: 0 links\n3: 0 links\n4: 0 links\n5: 1 links\n\n"
        "1 links marked as no-drive through\n2 links marked as oneway - forward direction\n"
        "1 links marked as oneway - reverse direction\n1 links closed (oneway in both directions)\n"
        "1 links marked as roundabout\n1 links marked as non-driving (ferries etc)\n"
        "1 links marked for no U-turn at from-node\n1 links marked for no U-turn at to-node\n"
        "1 links marked for skip in spatial search\n\n"
        "Limit 1: Weight\nValue 1: 1 links\nValue 7: 2 links\nValue 9: 1 links\n\n"
        "Avoid Bitpattern:\nValue 00000101: 2 links\nValue 10000000: 1 links\n\n";
    EXPECT_EQ(Join(Stats(n)), expected);

    // In miles: lengths and areas converted, same counts.
    const std::vector<std::string> mi = Stats(n, tarnex::duMiles);
    // Positions count the empty lines too: 16 is the length, 17 the average, 19 the area, and 23
    // the second road class, as 21 is the heading and 22 is class 0.
    EXPECT_EQ(mi[16], "Length of network: " + N(std::nearbyint(total / 1.609)) + " miles");
    EXPECT_EQ(mi[17], "Average length of links: " + FormatNumber(total / 6 / 1.609, 3, UserFormatSettings()) + " miles");
    // The divisor is 1.609 squared, so areas use the same mile as lengths: 12391.687 / 2.588881 is
    // about 4786.503, which rounds to 4787.
    EXPECT_EQ(mi[19], "Area of network (MBR): " + N(std::nearbyint(12391.687 / 2.588881)) + " sq mi");
    EXPECT_EQ(mi[23], "3: 2 links (" +
                          N(std::nearbyint((Haversine({0, 0}, {1, 0}) + Haversine({1, 0}, {1, 1})) / 1.609)) +
                          " miles)");
}

// A closed network raises the library's error.
TEST_P(StatisticsTest, ClosedNetworkRaises) {
    // The network is created but not opened, so Statistics itself has to raise the error.
    TKelvaneNetwork n(&db_);
    std::vector<std::string> lines{"old"};
    ExpectThrowMessage<tarnex::ENetworkIsClosed>([&] { n.Statistics(lines, tarnex::duKm, UserFormatSettings()); },
                                                 "Network is not open");
}

// A ring of (links - spurs) links with spurs at distinct ring nodes: the
// spurs are the cul-de-sac links. Halves round to even.
TEST_P(StatisticsTest, CulDeSacShareRoundsHalvesToEven) {
    // 5 of 200 is 2.5% and goes down to 2, 7 of 200 is 3.5% and goes up to 4, and 1 of 200 is 0.5%
    // and goes to 0. Plain rounding up of halves would give 3, 4 and 1.
    struct Case {
        int links, spurs;
        const char* line;
    } const cases[] = {{1000, 250, "250 links are on a cul-de-sac ( 25%)"},
                       {200, 5, "5 links are on a cul-de-sac ( 2%)"},
                       {200, 7, "7 links are on a cul-de-sac ( 4%)"},
                       {200, 1, "1 links are on a cul-de-sac ( 0%)"}};
    int k = 0;
    for (const Case& c : cases) {
        tarnex_test::TTestNetwork net;
        net.Unit = tarnex::cuKm;  // no area line
        // The ring must have at least as many nodes as there are spurs, or two spurs would start
        // at one node; the tightest case here is 250 spurs on 750 nodes.
        const int ringN = c.links - c.spurs;
        const auto at = [&](int i) {
            const double t = 2 * std::numbers::pi * i / ringN;
            return tarnex::TFloatPoint{100 * std::cos(t), 100 * std::sin(t)};
        };
        for (int i = 0; i < ringN; ++i) {
            tarnex_test::TTestLink l;
            // The last link ends at at(0) and not at(ringN): the sine of a full turn is not
            // exactly 0 in floating point, so the ring's two ends would differ slightly.
            l.Shape = {at(i), at(i + 1 == ringN ? 0 : i + 1)};
            net.Links.push_back(l);
        }
        for (int s = 0; s < c.spurs; ++s) {
            tarnex_test::TTestLink l;
            const tarnex::TFloatPoint p = at(s);
            // The spur runs outwards from radius 100 to 110, where no other link ends, so its far
            // end is a dead end.
            l.Shape = {p, {p.x * 1.1, p.y * 1.1}};
            net.Links.push_back(l);
        }
        const std::string where = Path("ring" + std::to_string(k++));
        fs::create_directories(where);
        const auto folder = tarnex_test::WriteNetworkFolder(where, net);
        TKelvaneNetwork n(&db_);
        Open(n, folder.Directory);
        const std::vector<std::string> lines = Stats(n);
        EXPECT_EQ(lines[9], "No invalid links");
        EXPECT_EQ(lines[10], "No loop links");
        EXPECT_EQ(lines[11], Grouped(c.line)) << c.links << " " << c.spurs;
        // Km coordinates: no area line, its empty line stays.
        EXPECT_EQ(lines[19], "");
        // With no area line the later lines move up by one: the heading is at 20 here and at 21 in
        // a network in degrees.
        EXPECT_EQ(lines[20], "Road Classes");
        EXPECT_EQ(lines[23], "No hierarchy defined");
    }
}

// A triangle with a loop at one corner, and a limit file of the wrong
// length: the library refuses to open it, the statistics never read it.
TEST_P(StatisticsTest, LoopLinksAndADamagedLimitFile) {
    tarnex_test::TTestNetwork net;
    net.Unit = tarnex::cuM;
    net.LimitFiles = 1;
    // Three triangle links and one loop that starts and ends at (0, 0). The loop stays inside the
    // triangle's box, so the area is still 1000 m by 1000 m.
    net.Links = {{{{0, 0}, {1000, 0}}}, {{{1000, 0}, {0, 1000}}}, {{{0, 1000}, {0, 0}}},
                 {{{0, 0}, {100, 50}, {50, 100}, {0, 0}}}};
    fs::create_directories(Path("loop"));
    const auto folder = tarnex_test::WriteNetworkFolder(Path("loop"), net);
    TKelvaneNetwork n(&db_);
    Open(n, folder.Directory);
    const std::vector<std::string> lines = Stats(n);
    EXPECT_EQ(lines[10], "1 loop links");
    // 1 km by 1 km, in square metres.
    EXPECT_EQ(lines[19], "Area of network (MBR): 1 km2");
    // A limit file holds one byte for each link, so four links need 4 bytes and these 3 are
    // refused. The file is written after Open, which had no limit flagged and did not touch it.
    tarnex::testfiles::WriteFileText(folder.Directory + "limit1.bin", std::string(3, '\x01'));
    ExpectThrowMessage<tarnex::EWrongFileSize>([&] { n.Network().OpenLimit(1, 1, false); },
                                               "Wrong size of limitfile 3, expected 4");
    n.Limit1 = true;  // flagged, but the file could not be opened
    EXPECT_THROW(Stats(n), tarnex::Exception);
}

// The Monaco network imported by the library with loops kept, against
// GDAL's reading of the layer it was imported from.
TEST_P(StatisticsTest, MonacoAgreesWithGdal) {
    // The reference below is worked out from the source layer alone and compared with the
    // statistics of the folder imported from it.
    const TImportedFolder imp = ImportMonaco(dir_.string(), "monaco", true);
    if (imp.Folder.empty()) GTEST_SKIP() << "KELVANE_TEST_DATA does not hold monaco/roads.shp";
    const tarnex::gistest::OgrLayer layer = tarnex::gistest::ReadWithOgr(imp.Layer);
    const OgrSummary info = OgrInfo(imp.Layer);
    // The reference, feature by feature.
    int32_t links = 0, invalid = 0, loops = 0, fwd = 0, rev = 0;
    double total = 0;
    // Nodes are told apart by their exact coordinates, so link ends meet only where both doubles
    // are equal.
    std::map<std::pair<double, double>, int> degree;
    std::map<int, std::pair<int, double>> classes;
    std::map<int, int> lim1, lim2, avoid;
    double minx = 1e9, miny = 1e9, maxx = -1e9, maxy = -1e9;
    // A missing field is recorded as a failure and index 0 is returned, as -1 cast to size_t would
    // read far outside the values.
    const auto field = [&](const std::string& name) {
        const int i = layer.FieldIndex(name);
        EXPECT_GE(i, 0) << name;
        return static_cast<size_t>(std::max(i, 0));
    };
    const size_t fAttr = field("attr"), fLim1 = field("lim1"), fLim2 = field("lim2"), fAvoid = field("avoid");
    for (const auto& f : layer.Features) {
        ++links;
        std::vector<tarnex::TFloatPoint> pts;
        for (const auto& part : f.Parts)
            for (const auto& p : part)
                if (pts.empty() || !(pts.back() == p)) pts.push_back(p);
        // The box grows before the validity test, so points of invalid features count towards the
        // area as well.
        for (const auto& p : pts) {
            minx = std::min(minx, p.x), maxx = std::max(maxx, p.x);
            miny = std::min(miny, p.y), maxy = std::max(maxy, p.y);
        }
        // Several parts, or fewer than two points once repeated neighbours are dropped, make a
        // feature invalid. It stays in the link count but adds nothing to lengths, degrees,
        // classes or limits.
        if (f.Parts.size() != 1 || pts.size() < 2) {
            ++invalid;
            continue;
        }
        double len = 0;
        for (size_t i = 1; i < pts.size(); ++i) len += Haversine(pts[i - 1], pts[i]);
        total += len;
        const bool loop = pts.front() == pts.back();
        loops += loop;
        // Both ends are counted, so a loop adds 2 to the degree of its one node.
        ++degree[{pts.front().x, pts.front().y}];
        ++degree[{pts.back().x, pts.back().y}];
        const int attr = std::stoi(f.Values[fAttr]);
        auto& cl = classes[attr & 31];
        ++cl.first;
        cl.second += len;
        fwd += (attr & 512) != 0;
        rev += (attr & 1024) != 0;
        ++lim1[std::stoi(f.Values[fLim1])];
        ++lim2[std::stoi(f.Values[fLim2])];
        ++avoid[std::stoi(f.Values[fAvoid])];
    }
    // Checks the reference itself: the features read one by one must match the count in GDAL's
    // summary.
    EXPECT_EQ(links, info.FeatureCount);
    int maxDegree = 0;
    for (const auto& [p, d] : degree) maxDegree = std::max(maxDegree, d);

    TKelvaneNetwork n(&db_);
    n.Limit1 = n.Limit2 = n.Avoid1 = true;
    n.Limit1Caption = "Max speed";
    n.Limit2Caption = "Class";
    Open(n, imp.Folder + "/");
    const std::vector<std::string> lines = Stats(n);
    const auto N = [&](double v) { return FormatNumber(v, 0, UserFormatSettings()); };
    // Looks for a whole line anywhere in the text, for lines whose position depends on which
    // classes the data holds.
    const auto has = [&](const std::string& l) {
        return std::find(lines.begin(), lines.end(), l) != lines.end();
    };
    EXPECT_EQ(lines[8], "Links: " + N(links));
    EXPECT_EQ(lines[9], invalid ? N(invalid) + " invalid links (see network_report.txt)" : "No invalid links");
    EXPECT_EQ(lines[10], loops ? N(loops) + " loop links" : "No loop links");
    EXPECT_EQ(lines[13], "Nodes: " + N(static_cast<double>(degree.size())));
    EXPECT_EQ(lines[14], "Highest degree: " + N(maxDegree));
    // The library sums single-precision link lengths: within its rounding.
    const std::string lenPrefix = "Length of network: ";
    // Must hold before the prefix is cut off below, hence ASSERT and not EXPECT.
    ASSERT_EQ(lines[16].rfind(lenPrefix, 0), 0u);
    // The first number of a text in the user's format ("Area ...: 1,234 km2"
    // gives 1234).
    const auto number = [&](const std::string& s) {
        const TFormatSettings fs = UserFormatSettings();
        size_t i = s.find_first_of("0123456789");
        std::string digits;
        for (; i < s.size(); ++i) {
            // The cast is needed because isdigit is undefined for negative char values, which
            // bytes of a non-ASCII separator can be.
            if (std::isdigit(static_cast<unsigned char>(s[i]))) digits += s[i];
            else if (s[i] == fs.DecimalSeparator) digits += '.';
            else if (s.compare(i, fs.ThousandSeparator.size(), fs.ThousandSeparator) != 0) break;
        }
        return std::stod(digits);
    };
    // The printed length is rounded to whole kilometres, so it may be off by 0.5; the other 0.01
    // is for single precision. The average has three decimals, hence 0.0005 and a little more.
    EXPECT_NEAR(number(lines[16].substr(lenPrefix.size())), total, 0.51);
    EXPECT_NEAR(number(lines[17]), total / links, 0.0006);
    const double area = LHuilierRectangleKm2(minx, miny, maxx, maxy);
    EXPECT_NEAR(number(lines[19]), area, 0.51) << lines[19];
    for (const auto& [c, v] : classes) {
        // The count must match exactly, the length only nearly. The opening bracket keeps
        // hierarchy lines such as "5: 1 links" from matching.
        const std::string prefix = std::to_string(c) + ": " + N(v.first) + " links (";
        bool found = false;
        for (const auto& l : lines)
            if (l.rfind(prefix, 0) == 0) {
                found = true;
                EXPECT_NEAR(number(l.substr(prefix.size())), v.second, 0.51) << l;
            }
        EXPECT_TRUE(found) << prefix;
    }
    EXPECT_TRUE(has(N(fwd) + " links marked as oneway - forward direction"));
    EXPECT_TRUE(has(N(rev) + " links marked as oneway - reverse direction"));
    EXPECT_TRUE(has("No hierarchy defined"));
    EXPECT_TRUE(has("Limit 1: Max speed"));
    EXPECT_TRUE(has("Limit 2: Class"));
    EXPECT_TRUE(has("Avoid Bitpattern:"));
    for (const auto& [v, count] : lim1)
        if (v) { EXPECT_TRUE(has("Value " + std::to_string(v) + ": " + N(count) + " links")) << v; }
    // The avoid value is printed in binary, 1 as 00000001 and 4 as 00000100. A value absent from
    // the layer would read as 0 here and ask for a line with 0 links.
    EXPECT_TRUE(has("Value 00000001: " + N(avoid[1]) + " links"));
    EXPECT_TRUE(has("Value 00000100: " + N(avoid[4]) + " links"));
    const auto lim2At = std::find(lines.begin(), lines.end(), "Limit 2: Class");
    ASSERT_NE(lim2At, lines.end());
    // Pins the whole block: values 2 and 3 in rising order, then the empty line that ends it, so
    // another value in between or after would fail.
    EXPECT_EQ(*(lim2At + 1), "Value 2: " + N(lim2[2]) + " links");
    EXPECT_EQ(*(lim2At + 2), "Value 3: " + N(lim2[3]) + " links");
    EXPECT_EQ(*(lim2At + 3), "");
}

// Runs each TEST_P above once for every entry of NumberLocales.
INSTANTIATE_TEST_SUITE_P(Locales, StatisticsTest, ::testing::ValuesIn(NumberLocales), LocaleName);

}  // namespace
