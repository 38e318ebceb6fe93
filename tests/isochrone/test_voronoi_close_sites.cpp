// Site lists a few merge distances across (sites 1e-11 degrees or 1e-7
// metres apart, far from the origin), reduced from seeded runs of the
// generated test: their cells have edges shorter than the distance within
// which sites merge, and vertices a rounding from the frame. Beside them,
// sites a rounding off one circle or one line, where the sweep must order
// events and sites exactly. Each is run and checked as a case file.
#include <gtest/gtest.h>

#include <ostream>
#include <sstream>
#include <string>

#include "isochrone/voronoi_case_file.h"

namespace tarnex {
namespace {

using namespace voronoicase;

// Both pointers refer to string literals, which live as long as the program, so copies of the
// struct that GoogleTest makes for its parameters stay valid. The entries below are
// brace-initialised by position, so the description must come before the text.
struct CloseCase {
    const char* what;
    // The lists for steps, starts and sites each begin with their count, which has to change with
    // the entries: "steps 3 1 2 4" is three steps, 1, 2 and 4. A site line is x, y, cost and the
    // zero-based index of its start, so a last value of 3 names the fourth start listed.
    const char* text;  // in the case-file format
};

// Keep all the digits when editing a case: in the row of sites, latitudes such as
// 49.415900000000015 and 49.415900000000036 differ by only about three units in the last place of
// a double, and shortening them would put the sites on one line. Costs choose the bands: with
// steps 2, 4 and 7 and doughnut 1, the circle case has costs 0, 0 and 0.5 in band 1, none in band
// 2, and 5.5 and 6 in band 3.
const CloseCase CloseCases[] = {
    {"the start's cell has an edge shorter than the merge distance (bands, metres)",
     R"(mode BANDS doughnut 0 smooth 0 holes 1 coord 0
steps 3 1 2 4
starts 1
500000.00000080204 5000000.000000488
sites 4
500000.00000080204 5000000.000000488 0 0
500000.0000009177 5000000.0000008801 2 0
500000.00000033242 5000000.0000008112 3 0
500000.00000021089 5000000.0000002366 3.5 0)"},
    {"the start's cell has an edge shorter than the merge distance (bands, degrees)",
     R"(mode BANDS doughnut 0 smooth 0 holes 1 coord 1
steps 3 1 2 4
starts 4
8.2772000000004962 49.415900000003504
8.2772000000078343 49.415900000004065
8.2772000000002368 49.415900000005792
8.2772000000038286 49.41590000000059
sites 4
8.2772000000078396 49.415900000007142 2 1
8.2772000000042798 49.415900000005976 3 1
8.2772000000038286 49.41590000000059 0 3
8.2772000000078343 49.415900000004065 0 1)"},
    {"an edge shorter than the merge distance between two areas (metres)",
     R"(mode SA doughnut 0 smooth 0 holes 1 coord 0
steps 3 1 2 4
starts 4
500000.00000033894 5000000.000000054
500000.00000086235 5000000.0000007665
500000.00000085734 5000000.0000005402
500000.00000085618 5000000.0000001509
sites 4
500000.00000085618 5000000.0000001509 0 3
500000.00000045821 5000000.000000421 2.5 0
500000.00000033894 5000000.000000054 0 0
500000.00000095018 5000000.0000004368 1.5 2)"},
    {"an edge shorter than the merge distance in a doughnut band (degrees)",
     R"(mode BANDS doughnut 1 smooth 0 holes 1 coord 1
steps 3 1 2 4
starts 4
8.2772000000081611 49.415900000010197
8.2772000000126411 49.415900000011796
8.2772000000058572 49.41590000001132
8.2772000000048909 49.415900000007788
sites 4
8.277200000001832 49.41590000001063 2 2
8.277200000007797 49.415900000005379 1.5 3
8.2772000000038037 49.415900000007142 0.5 3
8.2772000000081611 49.415900000010197 0 0)"},
    {"a vertex a rounding from the frame ends an edge on it (bands, degrees)",
     R"(mode BANDS doughnut 0 smooth 0 holes 1 coord 1
steps 3 1 2 4
starts 2
8.27720000004342 49.41590000002023
8.2772000000234431 49.415900000047245
sites 4
8.2772000000534618 49.415900000022454 1 0
8.2772000000625834 49.415900000009223 2 0
8.2772000000633206 49.415900000062024 3.5 1
8.2772000000572152 49.415900000040139 2.5 0)"},
    {"a vertex a rounding from the frame ends an edge on it (bands, metres)",
     R"(mode BANDS doughnut 0 smooth 0 holes 1 coord 0
steps 3 2 4 7
starts 2
500000.00000007503 5000000.0000006342
500000.00000004494 5000000.0000014631
sites 4
500000.00000232732 5000000.000000352 5 0
500000.00000158302 5000000.0000018803 3.5 1
500000.00000162807 5000000.0000015711 3.5 1
500000.000002085 5000000.0000007143 4.5 0)"},
    {"a vertex a rounding from the frame ends an edge on it (areas, degrees)",
     R"(mode SA doughnut 0 smooth 0 holes 1 coord 1
steps 3 2 4 7
starts 2
8.2772000000122219 49.415900000022056
8.2772000000051893 49.415900000021601
sites 4
8.2772000000065233 49.415900000029282 2.5 1
8.2772000000245534 49.415900000027364 1.5 0
8.2772000000300849 49.415900000031591 3.5 0
8.2772000000019865 49.415900000031705 3 1)"},
    {"four sites on a circle and a twin of one a rounding inside it, which comes before the circle's event",
     R"(mode BANDS doughnut 1 smooth 0 holes 1 coord 0
steps 3 2 4 7
starts 2
500000 4999962.4389229538
500000 5000037.5610770462
sites 5
500037.56107704627 5000000 5.5 0
500000 5000037.5610770462 0 1
499962.43892295373 5000000 6 0
500000 4999962.4389229538 0 0
499999.99999886379 5000037.5610770462 0.5 1)"},
    {"a row of sites some units in the last place off one line: circles whose tops lie a rounding apart",
     R"(mode BANDS doughnut 1 smooth 0 holes 1 coord 1
steps 3 2 4 7
starts 2
8.2774000000000036 49.415900000000015
8.2780999999999985 49.415900000000065
sites 14
8.277199999999997 49.415900000000036 2.5 0
8.2772999999999914 49.415900000000079 1.5 0
8.2774000000000036 49.415900000000015 0 0
8.2775000000000105 49.415899999999958 2.5 0
8.2776000000000138 49.415899999999922 2 0
8.2777000000000118 49.415899999999937 3.5 0
8.2778000000000027 49.415900000000079 3.5 1
8.2778999999999936 49.415900000000086 2.5 1
8.2779999999999916 49.415900000000022 2.5 1
8.2780999999999985 49.415900000000065 0 1
8.2781999999999982 49.415900000000065 2.5 1
8.2782999999999998 49.415899999999944 3 1
8.2784000000000049 49.415899999999986 3 1
8.278377900000006 49.41648400000004 7 1)"},
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// CloseCase. Without it a failing parameter would be printed as the raw bytes of two pointers.
void PrintTo(const CloseCase& c, std::ostream* os) { *os << c.what; }

class VoronoiCloseSites : public testing::TestWithParam<CloseCase> {};

// The cases are parsed from memory, so unlike the tests that read case files this one needs no
// data folder and has no skip.
TEST_P(VoronoiCloseSites, RecordsAreValidAndMeanTheirSites) {
    std::istringstream text(GetParam().text);
    const Case k = ParseCase(text, GetParam().what);
    const CaseRun run = RunCase(k);
    // A band without sites gives no record, so the count may be below the number of steps: costs
    // 5, 3.5, 3.5 and 4.5 with steps 2, 4 and 7 leave band 1 empty. Some record is due in each
    // case, though, and a failure here still lets the checks below run.
    EXPECT_GT(run.table->RecCount, 0);
    for (const std::string& p : CheckRun(k, run)) ADD_FAILURE() << k.name << ": " << p;
}

// Instances are numbered by their place in the array, so a case inserted in the middle renames the
// tests after it, while one added at the end leaves the names as they are.
INSTANTIATE_TEST_SUITE_P(Cases, VoronoiCloseSites, testing::ValuesIn(CloseCases));

}  // namespace
}  // namespace tarnex
