// Hand-made site lists whose records were each valid but together overlapped,
// left gaps or missed their sites: sites a rounding off one circle, vertices
// on or near a frame corner, twins just past the merge distance, micrometre
// frames. Each is run as its case file asks (bands with doughnut off and on)
// and checked for every property a band or service-area run must have.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "isochrone/voronoi_case_meaning.h"

namespace tarnex {
namespace {

using namespace voronoicase;

class VoronoiCaseMeaning : public testing::TestWithParam<const char*> {};

TEST_P(VoronoiCaseMeaning, RecordsTileTheFrameAndHoldTheirSites) {
    const std::string folder = CaseFolder();
    if (folder.empty()) GTEST_SKIP() << "KELVANE_TEST_DATA is not set: no Voronoi case files";
    const Case k = ReadCase(folder + "/" + GetParam() + ".txt");
    for (const std::string& p : CheckMeaning(k)) ADD_FAILURE() << k.name << ": " << p;
}

INSTANTIATE_TEST_SUITE_P(
    Topology, VoronoiCaseMeaning,
    testing::Values("12_near_circle_spiral_deg_SA", "13_circle_and_far_site_SA", "14_circle_about_frame_corner_SA",
                    "15_sites_near_frame_corner_deg_bands", "16_near_circle_costs_at_step_deg_D",
                    "17_twin_past_merge_beside_lattice_deg_D", "18_diagonal_lattice_twin_SA",
                    "19_square_and_diagonal_twin_SA", "20_circles_doughnut_overlap_bands", "21_huge_deg_bands",
                    "22_twin_chain_SA", "23_flat_frame_SA"));

// Thirteen sites within a hair of one circle of 23 m (a spiral that grows by
// 1e-15 of its radius a site), found by the seeded generator's spiral family
// (seed 20261215, 2,000 runs a family): band 2 lost a site's cell there.
TEST(VoronoiCaseMeaning, SitesOnASpiralKeepTheirBands) {
    std::istringstream text(R"(mode BANDS doughnut 0 smooth 0 holes 1 coord 0
steps 3 1 2 4
starts 4
499993.12981171877 5000022.0255233962
500022.71303418302 4999995.9452193417
500006.02495854232 5000022.2715747654
499990.18783574464 4999979.1183190197
sites 13
500019.94389030529 4999988.3998100283 1.5 1
499993.12981171877 5000022.0255233962 0 0
499990.18783574464 4999979.1183190197 0 3
500021.34055737848 5000008.7694799565 3 1
499978.34043855174 5000007.9489977863 3 0
500010.60161567095 4999979.5078328839 2.5 3
500006.02495854232 5000022.2715747654 0 2
499980.5131504871 4999987.647434921 2.5 3
500022.71303418302 4999995.9452193417 0 1
499985.99108044634 5000018.3323032083 2 0
499997.94644840545 4999977.0194409583 2 3
500017.03736962465 5000015.5579948667 2 2
499976.92789934325 5000000.0365966009 3.5 3
)");
    const Case k = ParseCase(text, "spiral");
    for (const std::string& p : CheckMeaning(k)) ADD_FAILURE() << p;
    Case areas = k;
    areas.areas = true;
    for (const std::string& p : CheckMeaning(areas)) ADD_FAILURE() << "as service areas: " << p;
}

}  // namespace
}  // namespace tarnex
