// Coordinate-cost sites: their order, the x range, and the text file that
// keeps a polygon generation (golden lines, round trips, damaged files).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/tarnex_exceptions.h"
#include "network/tarnex_coordcostsitelist.h"
#include "support/expect_throw.h"
#include "support/test_files.h"

using namespace tarnex;
using tarnex::testfiles::CrLf;
using tarnex::testfiles::ReadFileText;
using tarnex::testfiles::WriteFileText;

namespace {

// Builds a site in one call. The defaults, cost 0 and start number 0, pass the import check as
// soon as a file has one start point. Only P, Cost and Site are set here; infotype keeps its
// initial value.
TCoordCostSite Site(double x, double y, float cost = 0, int32_t site = 0) {
    TCoordCostSite s;
    s.P = {x, y};
    s.Cost = cost;
    s.Site = site;
    return s;
}

// y decides first and x breaks ties: (5, 0) comes before (0, 1) although its x is larger, and (0,
// 1) before (2, 1) because they share y = 1.
TEST(CoordCostSiteList, SortsBottomToTopThenLeftToRight) {
    TCoordCostSiteList l;
    l.Add(Site(0, 1));
    l.Add(Site(5, 0));
    l.Add(Site(2, 1));
    l.Sort();
    ASSERT_EQ(l.Count(), 3);
    EXPECT_EQ(l[0].P.x, 5);
    EXPECT_EQ(l[1].P.x, 0);
    EXPECT_EQ(l[2].P.x, 2);
    // Cost and start take no part: same place, other cost, still equal.
    EXPECT_EQ(l.IndexOf(Site(0, 1, 99, 7)), 1);
    EXPECT_TRUE(TCoordCostSiteList::Equal(Site(3, 4, 1, 1), Site(3, 4, 2, 2)));
    EXPECT_EQ(l.xmin(), 0);
    EXPECT_EQ(l.xmax(), 5);
    // An empty list has no smallest x, so xmin raises instead of returning a made-up number.
    ExpectThrowMessage<EOutOfRange>([] { TCoordCostSiteList().xmin(); }, "The site list is empty");
}

// The width is fixed at 23: a minus sign or a blank, one digit, the point, 14 decimals, E, the
// exponent's sign and four exponent digits. Negative zero loses its sign. The single 1e38f is
// widened to double first, which is why it prints as 9.99999968028569E+0037 and not as 1E+0038.
TEST(SiteFileReal, WritesTwentyThreeCharactersWithAFourDigitExponent) {
    const std::pair<double, const char*> cases[] = {
        {1.5, " 1.50000000000000E+0000"},
        {-0.25, "-2.50000000000000E-0001"},
        {static_cast<double>(1e38f), " 9.99999968028569E+0037"},
        {0.0, " 0.00000000000000E+0000"},
        {-0.0, " 0.00000000000000E+0000"},
        {7.4199025, " 7.41990250000000E+0000"},
        {123456789012345678.0, " 1.23456789012346E+0017"},
        {1e-300, " 1.00000000000000E-0300"},
        {-43.7426238, "-4.37426238000000E+0001"},
    };
    for (const auto& [v, text] : cases) {
        EXPECT_EQ(SiteFileReal(v), text) << v;
        EXPECT_EQ(SiteFileReal(v).size(), 23u);
    }
}

class SiteFile : public tarnex::testfiles::TempDirTest {};

// The layout is the number of start points, one line for each point, the number of sites, then one
// line for each site with cost, start number, x and y. A single blank separates the values; the
// second blank before 1.5 is the sign position of a positive number.
TEST_F(SiteFile, ExportWritesTheGoldenLines) {
    TPolyGeneration g;
    g.StartPoints = {{1.5, -0.25}};
    g.CoordCostSiteList.Add(Site(1.5, -0.25, 0, 0));
    g.CoordCostSiteList.Add(Site(-0.25, 1.5, 1e38f, 65535));
    g.Export2Txt(Path("sites.txt"));
    EXPECT_EQ(ReadFileText(Path("sites.txt")),
              CrLf({"1", " 1.50000000000000E+0000 -2.50000000000000E-0001", "2",
                    " 0.00000000000000E+0000 0  1.50000000000000E+0000 -2.50000000000000E-0001",
                    " 9.99999968028569E+0037 65535 -2.50000000000000E-0001  1.50000000000000E+0000"}));
    // Both counts are written even when they are 0, because the import raises an error if either
    // is absent.
    TPolyGeneration empty;
    empty.Export2Txt(Path("empty.txt"));
    EXPECT_EQ(ReadFileText(Path("empty.txt")), CrLf({"0", "0"}));
}

// The value as 15 significant digits would give it.
double Rounded15(double v) {
    // The longest result, such as -1.23456789012345e-300, has 22 characters, so the buffer also
    // has room for the closing null.
    char buf[40];
    std::snprintf(buf, sizeof buf, "%.14e", v);
    return std::strtod(buf, nullptr);
}

// Coordinates are compared with their rounded values, not the originals: a double can need 17
// significant digits and the file keeps 15.
TEST_F(SiteFile, EveryLineParsesBackAndARoundTripKeepsTheOrder) {
    // A fixed seed repeats the same engine sequence on each run, so a failure can be reproduced.
    std::mt19937 rng(3);
    std::uniform_real_distribution<double> u(-1e6, 1e6);
    TPolyGeneration g;
    // The factor 1e-9 brings y to 0.001 or less in size, so negative exponents are covered too.
    for (int i = 0; i < 40; ++i) g.StartPoints.push_back({u(rng), u(rng) * 1e-9});
    // Sites 0, 9, 18 and so on get cost 1e38f with start number 65535. The others use i % 40,
    // which stays below the 40 start points, as the import demands. The sites are not sorted, so
    // the later comparison by index shows that neither export nor import reorders them.
    for (int i = 0; i < 500; ++i)
        g.CoordCostSiteList.Add(Site(u(rng), u(rng) / 7, i % 9 ? static_cast<float>(u(rng)) : 1e38f,
                                     i % 9 ? i % 40 : 65535));
    g.Export2Txt(Path("sites.txt"));

    // Line by line with strtod, independently of the reader.
    std::istringstream in(ReadFileText(Path("sites.txt")));
    std::string line;
    std::vector<std::string> lines;
    while (std::getline(in, line)) {
        // getline cuts at the line feed only, so the carriage return must still be the last
        // character. The check for an empty line comes first because back() needs at least one
        // character.
        ASSERT_FALSE(line.empty());
        ASSERT_EQ(line.back(), '\r');
        line.pop_back();
        lines.push_back(line);
    }
    // The 542 lines are the point count at index 0, points at 1 to 40, the site count at 41 and
    // sites from 42 on. The loops below rely on these offsets.
    ASSERT_EQ(lines.size(), 1u + 40 + 1 + 500);
    EXPECT_EQ(lines[0], "40");
    EXPECT_EQ(lines[41], "500");
    for (int i = 0; i < 40; ++i) {
        const std::string& l = lines[1 + static_cast<size_t>(i)];
        // Two numbers of 23 characters and one blank make 47, so the second number starts at
        // offset 24.
        ASSERT_EQ(l.size(), 47u);
        EXPECT_EQ(std::strtod(l.substr(0, 23).c_str(), nullptr), Rounded15(g.StartPoints[i].x));
        EXPECT_EQ(std::strtod(l.substr(24).c_str(), nullptr), Rounded15(g.StartPoints[i].y));
    }
    for (int i = 0; i < 500; ++i) {
        const TCoordCostSite& s = g.CoordCostSiteList[i];
        // Each call starts where the previous one stopped and skips the blanks in between. Finding
        // the null at the end proves that a line holds these four numbers and nothing more.
        const char* p = lines[42 + static_cast<size_t>(i)].c_str();
        char* end = nullptr;
        EXPECT_EQ(std::strtod(p, &end), Rounded15(static_cast<double>(s.Cost)));
        EXPECT_EQ(std::strtol(end, &end, 10), s.Site);
        EXPECT_EQ(std::strtod(end, &end), Rounded15(s.P.x));
        EXPECT_EQ(std::strtod(end, &end), Rounded15(s.P.y));
        EXPECT_EQ(*end, '\0');
    }

    TPolyGeneration back;
    back.ImportFromText(Path("sites.txt"));
    ASSERT_EQ(back.StartPoints.size(), 40u);
    for (int i = 0; i < 40; ++i) {
        EXPECT_EQ(back.StartPoints[i].x, Rounded15(g.StartPoints[i].x));
        EXPECT_EQ(back.StartPoints[i].y, Rounded15(g.StartPoints[i].y));
    }
    ASSERT_EQ(back.CoordCostSiteList.Count(), 500);
    for (int i = 0; i < 500; ++i) {
        const TCoordCostSite &a = g.CoordCostSiteList[i], &b = back.CoordCostSiteList[i];
        EXPECT_EQ(b.Cost, a.Cost);  // a single survives 15 digits
        EXPECT_EQ(b.Site, a.Site);
        // The site line has no column for infotype, so this 2 does not come from the text.
        EXPECT_EQ(b.infotype, 2);
        EXPECT_EQ(b.P.x, Rounded15(a.P.x));
        EXPECT_EQ(b.P.y, Rounded15(a.P.y));
    }
    // Written again, the file is the same bytes.
    back.Export2Txt(Path("again.txt"));
    // A value already rounded to 15 digits prints as the same 15 digits, so a second export loses
    // nothing further.
    EXPECT_EQ(ReadFileText(Path("again.txt")), ReadFileText(Path("sites.txt")));
}

// The two lists behave differently: the point (9, 9) replaces both points of a.txt, while the
// sites add up to 1 + 2 = 3 in the order of the imports.
TEST_F(SiteFile, ASecondImportReplacesStartPointsAndAppendsSites) {
    WriteFileText(Path("a.txt"), CrLf({"2", "0 0", "1 1", "1", "5 1 3 4"}));
    WriteFileText(Path("b.txt"), CrLf({"1", "9 9", "2", "6 0 1 1", "7 65535 2 2"}));
    TPolyGeneration g;
    g.ImportFromText(Path("a.txt"));
    g.ImportFromText(Path("b.txt"));
    ASSERT_EQ(g.StartPoints.size(), 1u);
    EXPECT_EQ(g.StartPoints[0].x, 9);
    ASSERT_EQ(g.CoordCostSiteList.Count(), 3);
    EXPECT_EQ(g.CoordCostSiteList[0].Cost, 5);
    EXPECT_EQ(g.CoordCostSiteList[1].Cost, 6);
    // 65535 is accepted although b.txt has a single start point, so it is exempt from the range
    // check that rejects other numbers.
    EXPECT_EQ(g.CoordCostSiteList[2].Site, 65535);
}

TEST_F(SiteFile, NumbersAreFreeFormat) {
    // Tabs, numbers over line breaks, a "+" sign, LF-only lines, text after
    // the numbers of a line and no line end at the very end.
    WriteFileText(Path("f.txt"), "1 start\n\t+2.5\n -1E1 rest\r\n1\n 1e38 3\n0.5 0.25 tail");
    TPolyGeneration g;
    ExpectThrowMessage<EInOutError>([&] { g.ImportFromText(Path("f.txt")); },
                                    Path("f.txt") + ": line 5: site number 3 names no start point");
    WriteFileText(Path("f.txt"), "1 start\n\t+2.5\n -1E1 rest\r\n1\n 1e38 0\n0.5 0.25 tail");
    g.ImportFromText(Path("f.txt"));
    ASSERT_EQ(g.StartPoints.size(), 1u);
    EXPECT_EQ(g.StartPoints[0].x, 2.5);
    EXPECT_EQ(g.StartPoints[0].y, -10);
    // The same object went through the failed import above, so a count of 1 also shows that the
    // failure left no site behind.
    ASSERT_EQ(g.CoordCostSiteList.Count(), 1);
    EXPECT_EQ(g.CoordCostSiteList[0].Cost, 1e38f);
    EXPECT_EQ(g.CoordCostSiteList[0].P.y, 0.25);
}

// The largest single is written as 3.40282346638529E+0038, rounded up and so slightly above the
// true value. The import must still take it and round it back to the limit, while 1e39 is refused.
TEST_F(SiteFile, CostsUpToTheLargestSingleAreKept) {
    TPolyGeneration g;
    g.StartPoints = {{0, 0}};
    g.CoordCostSiteList.Add(Site(1, 1, std::numeric_limits<float>::max(), 0));
    g.CoordCostSiteList.Add(Site(2, 1, -std::numeric_limits<float>::max(), 0));
    g.Export2Txt(Path("max.txt"));
    TPolyGeneration back;
    back.ImportFromText(Path("max.txt"));
    ASSERT_EQ(back.CoordCostSiteList.Count(), 2);
    EXPECT_EQ(back.CoordCostSiteList[0].Cost, std::numeric_limits<float>::max());
    EXPECT_EQ(back.CoordCostSiteList[1].Cost, -std::numeric_limits<float>::max());
}

TEST_F(SiteFile, DamagedFilesRaiseNamingTheFileAndChangeNothing) {
    struct TCase {
        const char* name;
        std::string text;
        std::string message;  // after "<file>: "
    };
    // A bad value is reported with its own line, a count that is too large with the line of the
    // count, and a file that runs out with no line. In "points beyond the size", three points need
    // at least 11 bytes (six digits, five separators) but only 10 follow the first line. "Short
    // points" has 12, so it fails only while reading the third point.
    const TCase cases[] = {
        {"empty", "", "the file ends before the number of start points"},
        {"short points", CrLf({"3", "0 0", "1 1 2"}), "the file ends after 2 of 3 start points"},
        {"points beyond the size", CrLf({"3", "0 0", "1 1"}), "line 1: 3 start points are more than the file can hold"},
        {"half a point", CrLf({"1", "0"}), "the file ends after 0 of 1 start points"},
        {"no site count", CrLf({"1", "0 0"}), "the file ends before the number of sites"},
        {"short sites", CrLf({"1", "0 0", "2", "1 0 1 1", "1 0 2"}), "the file ends after 1 of 2 sites"},
        {"negative count", CrLf({"-1"}), "line 1: the number of start points is negative (-1)"},
        {"huge count", CrLf({"0", "2000000000", "1 0 1 1"}), "line 2: 2000000000 sites are more than the file can hold"},
        {"count beyond 64 bits", CrLf({"99999999999999999999"}), "line 1: \"99999999999999999999\" is not an integer"},
        {"real count", CrLf({"1.5"}), "line 1: \"1.5\" is not an integer"},
        {"bad real", CrLf({"1", "0 1,5"}), "line 2: \"1,5\" is not a number"},
        {"bad site number", CrLf({"1", "0 0", "1", "1 x 1 1"}), "line 4: \"x\" is not an integer"},
        {"negative site number", CrLf({"1", "0 0", "1", "1 -1 1 1"}), "line 4: site number -1 names no start point"},
        {"nan start point", CrLf({"1", "nan 0"}), "line 2: \"nan\" is not a number"},
        {"infinite start point", CrLf({"1", "0 -inf"}), "line 2: \"-inf\" is not a number"},
        {"nan cost", CrLf({"1", "0 0", "1", "NAN 0 1 1"}), "line 4: \"NAN\" is not a number"},
        {"infinite cost", CrLf({"1", "0 0", "1", "+infinity 0 1 1"}), "line 4: \"+infinity\" is not a number"},
        {"cost beyond a single", CrLf({"1", "0 0", "1", "1e39 0 1 1"}),
         "line 4: the cost \"1e39\" is beyond the range of a single"},
        {"negative cost beyond a single", CrLf({"1", "0 0", "1", "-3.5E+0038 0 1 1"}),
         "line 4: the cost \"-3.5E+0038\" is beyond the range of a single"},
        {"nan site x", CrLf({"1", "0 0", "1", "1 0 nan 1"}), "line 4: \"nan\" is not a number"},
        {"infinite site y", CrLf({"1", "0 0", "2", "1 0 1 1", "1 0 1 inf"}), "line 5: \"inf\" is not a number"},
    };
    for (const TCase& c : cases) {
        const std::string f = Path("bad.txt");
        WriteFileText(f, c.text);
        // The object starts with one point and one site, and both must survive each error. Some
        // cases fail only at the last number, so nothing may be stored before the whole file has
        // been read.
        TPolyGeneration g;
        g.StartPoints = {{7, 7}};
        g.CoordCostSiteList.Add(Site(1, 2, 3, 0));
        ExpectThrowMessage<EInOutError>([&] { g.ImportFromText(f); }, f + ": " + c.message);
        EXPECT_EQ(g.StartPoints.size(), 1u) << c.name;
        EXPECT_EQ(g.StartPoints[0].x, 7) << c.name;
        EXPECT_EQ(g.CoordCostSiteList.Count(), 1) << c.name;
    }
    TPolyGeneration g;
    ExpectThrowNaming<EFOpenError>([&] { g.ImportFromText(Path("missing.txt")); },
                                   "Cannot open file \"" + Path("missing.txt"));
    // Export does not create missing folders, and it raises a different class from the one for a
    // file that cannot be opened for reading.
    ExpectThrowNaming<EFCreateError>([&] { g.Export2Txt(Path("no/such/folder.txt")); },
                                     "Cannot create file \"" + Path("no/such/folder.txt"));
}

}  // namespace
