// Smoothed isochrone bands keep what they mean: nested without doughnut,
// disjoint with it, every start in its band 1, the frame where it was and
// every record valid (tests/isochrone/voronoi_smooth_check.h), on the case
// that showed smoothed bands not nested and on seeded site sets whose level
// lines meet, part and share edges (a site of band 1 beside one of band 3).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <iostream>
#include <iterator>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "isochrone/voronoi_smooth_check.h"

namespace tarnex {
namespace {

using namespace voronoicase;

// The settings the application smooths with, the ones case files name, the
// ones the smoothed cases were made with (no thinning), a light and a heavy
// one.
const Smoothing Settings[] = {
    {5, 3, 5}, {SmoothPasses, SmoothRounded, SmoothDeviation}, {2, 4, 0}, {1, 4, 0}, {3, 6, 15}};

std::string Name(const Smoothing& s) {
    return std::to_string(s.passes) + "/" + std::to_string(s.rounded) + "/" + std::to_string(s.deviation);
}

class VoronoiSmoothedCases : public testing::TestWithParam<const char*> {};

TEST_P(VoronoiSmoothedCases, KeepNestingStartsAndFrame) {
    const std::string folder = CaseFolder();
    if (folder.empty()) GTEST_SKIP() << "KELVANE_TEST_DATA is not set: no Voronoi case files";
    const Case k = ReadCase(folder + "/" + GetParam() + ".txt");
    for (const Smoothing& s : Settings)
        for (const std::string& p : CheckSmoothedBands(k, s)) ADD_FAILURE() << k.name << " smoothing " << Name(s) << ": " << p;
}

// Level lines that meet where near twins, sites a rounding off one circle
// or a lattice put several vertices a rounding apart: smoothed, the bands
// lost their nesting, their frame corners or the start (the huge lattice's
// doughnut bands overlapped by 2 % of the frame). The cases made unsmoothed
// (a twin beside a lattice, concentric circles) are smoothed here too.
INSTANTIATE_TEST_SUITE_P(Cases, VoronoiSmoothedCases,
                         testing::Values("21_huge_deg_bands", "24_smoothed_bands_not_nested",
                                         "25_twin_two_merges_beside_lattice_bands",
                                         "26_eight_sites_on_a_circle_smoothed_bands",
                                         "28_lattice_one_start_six_steps_smoothed_deg_bands",
                                         "29_concentric_circles_deg_bands",
                                         "32_twins_beside_lattice_deg_doughnut_invalid"));

// A diagonal lattice of 5e-5 degrees with one start's site a rounding below
// a lattice site and a twin just past the merge distance beside another
// (found by the seeded generator's twin-beside-lattice family smoothed at
// the application's settings, seed 1, 1,000 runs a family): where the
// sweep's vertices lie a rounding apart, smoothed doughnut bands 1 and 2
// overlapped by 12 % of the frame.
TEST(VoronoiSmoothMeaning, TwinsBesideADiagonalLatticeKeepTheirBands) {
    std::istringstream text(R"(mode BANDS doughnut 1 smooth 1 holes 1 coord 1
steps 3 1 2 4
starts 3
8.2772000000000006 49.415899999999944
8.2771000000000008 49.415999999999997
8.2771500000000007 49.416049999999998
sites 17
8.2772000000000006 49.415900000000001 1 0
8.2771500000000007 49.415950000000002 1.5 1
8.2771000000000008 49.415999999999997 0 1
8.2770499999999991 49.416049999999998 2 1
8.2769999999999992 49.4161 2.5 1
8.2772500000000004 49.415950000000002 1.5 0
8.2772000000000006 49.415999999999997 1.5 2
8.2771500000000007 49.416049999999998 0 2
8.2771000000000008 49.4161 1 2
8.2770499999999991 49.416150000000002 2.5 2
8.2773000000000003 49.415999999999997 2.5 0
8.2772500000000004 49.416049999999998 1.5 2
8.2772000000000006 49.4161 1.5 2
8.2771500000000007 49.416150000000002 1.5 2
8.2771000000000008 49.416200000000003 2.5 2
8.2772000000000006 49.415899999999944 0 0
8.2770500000028093 49.416150000000002 1.5 2
)");
    const Case k = ParseCase(text, "twins beside a diagonal lattice");
    for (const Smoothing& s : Settings)
        for (const std::string& p : CheckSmoothedBands(k, s)) ADD_FAILURE() << "smoothing " << Name(s) << ": " << p;
}

// Seeded site sets: random, lattice or clustered sites in metres or degrees
// (some near the pole),
// one to three starts, costs growing with the distance to the nearest start
// plus noise in whole units, so that equal costs meet at corners and a cost
// jumps over a step (level lines that share edges and part at vertices).
Case RandomBands(uint64_t seed) {
    std::mt19937_64 rng(seed);
    auto U = [&] { return std::uniform_real_distribution<double>(0, 1)(rng); };
    auto I = [&](int n) { return static_cast<int>(rng() % static_cast<uint64_t>(n)); };
    Case c;
    c.degrees = seed % 2 == 1;
    // Near the pole the turn angles in degrees are far from the planar ones:
    // thinning can straighten a whole line.
    const bool pole = c.degrees && seed % 5 == 0;
    const double x0 = c.degrees ? (pole ? 179.5 : 7.41) : 430000, y0 = c.degrees ? (pole ? -89.5 : 43.73) : 5500000;
    const double unit = c.degrees ? 1e-3 : 100;
    const int kind = static_cast<int>(seed / 2 % 3);
    c.name = std::string(kind == 0 ? "random" : kind == 1 ? "lattice" : "clusters") + (c.degrees ? " deg" : " m") +
             " seed " + std::to_string(seed);
    std::vector<TFloatPoint> pts;
    if (kind == 1) {
        const int nx = 4 + I(12), ny = 4 + I(12);
        for (int i = 0; i < nx; ++i)
            for (int j = 0; j < ny; ++j) pts.push_back({i + (I(4) == 0 ? 0.3 * U() : 0), j + 0.0});
    } else if (kind == 2) {
        const int clusters = 2 + I(4);
        for (int k = 0; k < clusters; ++k) {
            const double cx = U() * 12, cy = U() * 12;
            for (int m = 10 + I(40); m > 0; --m) pts.push_back({cx + (U() - 0.5) * 3, cy + (U() - 0.5) * 3});
        }
    } else {
        for (int m = 20 + I(200); m > 0; --m) pts.push_back({U() * 12, U() * 12});
    }
    for (TFloatPoint& p : pts) {
        p = {x0 + p.x * unit, y0 + p.y * unit};
        if (c.degrees) p = {std::round(p.x * 1e7) / 1e7, std::round(p.y * 1e7) / 1e7};
    }
    const int nstarts = 1 + I(3);
    std::vector<size_t> startSite;
    while (static_cast<int>(startSite.size()) < nstarts) {
        const size_t i = static_cast<size_t>(I(static_cast<int>(pts.size())));
        if (std::find(startSite.begin(), startSite.end(), i) != startSite.end()) continue;
        startSite.push_back(i);
        c.starts.push_back(pts[i]);
    }
    float far = 0;
    for (size_t i = 0; i < pts.size(); ++i) {
        double d = INFINITY;
        for (const TFloatPoint& s : c.starts) d = std::min(d, std::hypot(pts[i].x - s.x, pts[i].y - s.y) / unit);
        float cost = static_cast<float>(std::round(2 * d + U() * 6));
        if (std::find(startSite.begin(), startSite.end(), i) != startSite.end()) cost = 0;
        far = std::max(far, cost);
        c.sites.push_back({pts[i].x, pts[i].y, cost, 0});
    }
    const float step = std::max(1.0f, std::round(far / 4));
    c.steps = {step, 2 * step, 3 * step};
    return c;
}

TEST(VoronoiSmoothMeaning, SeededBandsKeepNestingStartsAndFrame) {
    int runs = 0, failed = 0;
    for (uint64_t seed = 1; seed <= 60; ++seed) {
        const Case k = RandomBands(seed);
        const Smoothing& s = Settings[seed % std::size(Settings)];
        const std::vector<std::string> problems = CheckSmoothedBands(k, s);
        ++runs;
        if (problems.empty()) continue;
        if (failed++ < 8) ADD_FAILURE() << k.name << " smoothing " << Name(s) << ": " << problems.front();
    }
    std::cout << runs << " seeded band runs, " << failed << " losing their meaning\n";
    EXPECT_EQ(failed, 0);
}

}  // namespace
}  // namespace tarnex
