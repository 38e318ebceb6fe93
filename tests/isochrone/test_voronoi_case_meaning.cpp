// Hand-made site lists whose records were each valid but together overlapped,
// left gaps or missed their sites: sites a rounding off one circle, vertices
// on or near a frame corner, twins just past the merge distance, micrometre
// frames. Each is run as its case file asks (bands with doughnut off and on)
// and checked for every property a band or service-area run must have.
#include <gtest/gtest.h>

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

}  // namespace
}  // namespace tarnex
