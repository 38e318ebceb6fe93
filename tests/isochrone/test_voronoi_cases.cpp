// Hand-made site lists that once gave invalid, overlapping or missing band
// and service-area records, each run and checked as its case file asks.
#include <gtest/gtest.h>

#include <string>

#include "isochrone/voronoi_case_file.h"

namespace tarnex {
namespace {

using namespace voronoicase;

class VoronoiCaseFiles : public testing::TestWithParam<const char*> {};

TEST_P(VoronoiCaseFiles, RecordsAreValidAndMeanTheirSites) {
    const std::string folder = CaseFolder();
    if (folder.empty()) GTEST_SKIP() << "KELVANE_TEST_DATA is not set: no Voronoi case files";
    const Case k = ReadCase(folder + "/" + GetParam() + ".txt");
    const CaseRun run = RunCase(k);
    EXPECT_GT(run.table->RecCount, 0);
    for (const std::string& p : CheckRun(k, run)) ADD_FAILURE() << k.name << ": " << p;
}

INSTANTIATE_TEST_SUITE_P(Geometry, VoronoiCaseFiles,
                         testing::Values("01_vertex_on_frame_SA", "02_twin_1tol_SA", "03_twin_3osmunits_deg_SA",
                                         "04_near_collinear_SA", "05_twin_doughnut_spike", "06_tiny_deg_SA",
                                         "10_near_vertical_pair_SA"));

}  // namespace
}  // namespace tarnex
