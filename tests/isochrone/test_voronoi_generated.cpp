// Seeded site lists of the kinds that strain a Voronoi construction (exact
// and rotated lattices, honeycombs, circles, concentric circles, ellipses,
// spirals, lines, near twins, twins 1, 2, 4 and 8 merge distances from a
// site of a lattice, a row or a circle, exact twins of other costs, vertices
// on the frame and at its corners, clusters at the corners of the whole
// globe, tiny, huge and far-off extents, random sets), in metres and in
// 7-decimal degrees, run as service areas and as bands (with doughnut off
// and on, smoothing on and off), through the case-file checks of each run
// and of what the runs mean together; smoothed bands also at the
// application's smoothing, through the smoothed bands' checks.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <iostream>
#include <map>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "isochrone/generated_sites.h"
#include "isochrone/voronoi_case_meaning.h"
#include "isochrone/voronoi_smooth_check.h"

namespace tarnex {
namespace {

using namespace voronoicase;
using namespace generatedsites;

// A failing run as a case file, for replaying it alone.
void WriteCase(const Case& c, const std::string& path) {
    std::ofstream f(path);
    f.precision(17);
    f << "mode " << (c.areas ? "SA" : "BANDS") << " doughnut " << c.doughnut << " smooth " << c.smooth << " holes "
      << c.holes << " coord " << c.degrees << "\nsteps " << c.steps.size();
    for (float s : c.steps) f << ' ' << s;
    f << "\nstarts " << c.starts.size() << '\n';
    for (const TFloatPoint& p : c.starts) f << p.x << ' ' << p.y << '\n';
    f << "sites " << c.sites.size() << '\n';
    for (const CaseSite& s : c.sites) f << s.x << ' ' << s.y << ' ' << s.cost << ' ' << s.start << '\n';
}

// The smoothing the application draws bands with.
constexpr Smoothing AppSmoothing{5, 3, 5};

// Every record of every run is a valid polygon, each site lies in the record
// of its start or cost, service areas are disjoint and cover the frame, bands
// nest and doughnut bands are disjoint, each the part between its steps;
// smoothed bands at the application's settings too, each start in band 1.
// The runs with a problem are counted by family and printed.
TEST(VoronoiGenerated, EveryRecordIsValidAndMeansItsSites) {
    // KELVANE_VORONOI_FAILED names a folder to keep the failing runs in;
    // KELVANE_VORONOI_SEED and KELVANE_VORONOI_RUNS (per family) widen the
    // search outside the test suite; KELVANE_VORONOI_FAMILY
    // checks only the families whose names hold it (the runs stay the same).
    const char* keep = std::getenv("KELVANE_VORONOI_FAILED");
    const char* seed = std::getenv("KELVANE_VORONOI_SEED");
    const char* runsPerFamily = std::getenv("KELVANE_VORONOI_RUNS");
    const char* only = std::getenv("KELVANE_VORONOI_FAMILY");
    const int RunsPerFamily = runsPerFamily ? std::max(2, std::atoi(runsPerFamily)) : 120;
    const uint64_t seedValue = seed ? std::strtoull(seed, nullptr, 10) : 20261215;
    int runs = 0, invalid = 0, wrong = 0;
    std::map<std::string, int> invalidByFamily, wrongByFamily;
    for (int f = 0; f < Families; ++f) {
        const Family family = static_cast<Family>(f);
        if (only && std::string(FamilyName[f]).find(only) == std::string::npos) continue;
        // A generator of each family's own, so that its runs stay the same
        // whichever families are checked and how many runs each has.
        Generator g(seedValue * 0x9E3779B97F4A7C15ull + static_cast<uint64_t>(f));
        for (int r = 0; r < RunsPerFamily; ++r) {
            const Case c = MakeCase(g, family, r % 2 == 1, r / 2);
            ++runs;
            std::vector<std::string> problems = CheckMeaning(c);
            const bool plainOk = problems.empty();
            if (c.smooth)
                for (const std::string& p : CheckSmoothedBands(c, AppSmoothing))
                    problems.push_back("smoothed 5/3/5: " + p);
            if (problems.empty()) continue;
            if (keep) WriteCase(c, std::string(keep) + "/" + std::to_string(runs) + ".txt");
            const auto record =
                std::find_if(problems.begin(), problems.end(),
                             [](const std::string& p) { return p.find("record ") != std::string::npos; });
            const bool bad = record != problems.end();
            const std::string key = FamilyName[f] + std::string(plainOk ? " (smoothed 5/3/5 only)" : "");
            int& n = (bad ? invalidByFamily : wrongByFamily)[key];
            if (n++ < 3) ADD_FAILURE() << c.name << ": " << (bad ? *record : problems.front());
            ++(bad ? invalid : wrong);
        }
    }
    std::cout << runs << " runs checked: " << invalid << " with an invalid record, " << wrong
              << " with a site outside its record, areas overlapping or bands not nested\n";
    for (const auto& [family, n] : invalidByFamily) std::cout << "  " << family << ": " << n << " runs invalid\n";
    for (const auto& [family, n] : wrongByFamily) std::cout << "  " << family << ": " << n << " runs wrong\n";
    EXPECT_EQ(invalid, 0) << "of " << runs << " runs";
    EXPECT_EQ(wrong, 0) << "of " << runs << " runs";
}

}  // namespace
}  // namespace tarnex
