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

// Runs a case given as the text of a case file and reports what it got wrong.
void ExpectMeaning(const char* name, const char* text) {
    std::istringstream in(text);
    for (const std::string& p : CheckMeaning(ParseCase(in, name))) ADD_FAILURE() << name << ": " << p;
}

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
                    "22_twin_chain_SA", "23_flat_frame_SA", "25_twin_two_merges_beside_lattice_bands",
                    "27_twin_one_merge_SA", "29_concentric_circles_deg_bands", "30_lattice_twin_one_and_a_half_merges_deg_SA",
                    "31_clusters_at_the_frames_far_corners_deg_SA", "32_twins_beside_lattice_deg_doughnut_invalid"));

// Cases made for their smoothed bands, run without smoothing: the cells they
// follow must already tile the frame (exact duplicates with different costs
// beside near twins, sites a rounding off one circle, a degree lattice).
class VoronoiCaseMeaningUnsmoothed : public testing::TestWithParam<const char*> {};

TEST_P(VoronoiCaseMeaningUnsmoothed, RecordsTileTheFrameAndHoldTheirSites) {
    const std::string folder = CaseFolder();
    if (folder.empty()) GTEST_SKIP() << "KELVANE_TEST_DATA is not set: no Voronoi case files";
    Case k = ReadCase(folder + "/" + GetParam() + ".txt");
    k.smooth = false;
    for (const std::string& p : CheckMeaning(k)) ADD_FAILURE() << k.name << " unsmoothed: " << p;
}

INSTANTIATE_TEST_SUITE_P(Topology, VoronoiCaseMeaningUnsmoothed,
                         testing::Values("24_smoothed_bands_not_nested", "26_eight_sites_on_a_circle_smoothed_bands",
                                         "28_lattice_one_start_six_steps_smoothed_deg_bands"));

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

// A cell whose corner is a vertex that lies on the frame: the band's boundary
// leaves the frame at that vertex and comes back to it. Three sites within a
// tenth of a metre of the sites' corner, symmetric about its diagonal, put the
// vertex there (found by the seeded generator's frame-corner family, seed
// 20261215, 2,000 runs a family, cut down to the sites that still failed):
// the band around such a cell took the cell for one of its parts, or lost the
// rest of the frame when that cell's boundary was its only one.
TEST(VoronoiCaseMeaning, CellsWithAVertexOnTheFrameKeepTheirBands) {
    struct Example {
        const char* name;
        const char* text;
    };
    const Example examples[] = {
        // Band 2's only boundary goes round the dearer sites' cells from a
        // vertex on the right side, a hair above the lower right corner, and
        // back to it: the band is the frame around them.
        {"alone on the frame", R"(mode BANDS doughnut 0 smooth 0 holes 1 coord 0
steps 3 2 4 7
starts 0
sites 6
500040 5000036.4986836948 3 1
500000 5000040 3.5 1
500039.94958937005 5000000.0089328717 3.5 1
500039.97464438278 5000000.0393545916 4.5 1
500039.99106712866 5000000.0504106302 4 1
500004.6688256638 4999999.999999891 0 0
)"},
        // The cell of a dearer site between two cheaper ones, its corner on
        // the right side (a site above the others moves the upper side up):
        // a hole of band 1 that touches the frame.
        {"hole touching the frame", R"(mode BANDS doughnut 0 smooth 0 holes 1 coord 0
steps 3 2 4 7
starts 0
sites 6
500040 5000023.1401361497 0 1
500000 5000000 5 0
500039.96706787671 5000039.9922568137 2 1
500039.97836191725 5000039.9783619177 3 1
500039.99225681328 5000039.9670678768 2 1
500039.23301290075 5000040.3577199336 2 1
)"},
        // The same on the upper side, a site to the right of the others
        // moving the right side away.
        {"hole touching the frame, site beyond", R"(mode BANDS doughnut 0 smooth 0 holes 1 coord 0
steps 3 2 4 7
starts 0
sites 6
500012.97031712235 5000040 0 0
500000 5000000 5 1
500039.96225696075 5000039.9910326758 1.5 3
500039.97503162711 5000039.9750316273 2.5 3
500039.99103267631 5000039.9622569606 1.5 3
500059.06467159232 5000039.9622569606 4.5 3
)"},
    };
    for (const Example& e : examples) {
        ExpectMeaning(e.name, e.text);
    }
}

// Four sites of a 5 m lattice around one point, the one of cost 2.5 with a
// twin just past the merge distance beside it (found by the seeded
// generator's twin-beside-lattice family, seed 20261215, 2,000 runs a family,
// cut down to the sites that still failed). Doughnut bands 2 and 3 share the
// 7 m edge from the lattice's centre to the frame, and band 3's ring, rebuilt
// where it crossed itself, has its corner there a rounding off that edge:
// the bands overlap by 3e-10 m², while band 2's area less that of band 2
// without band 3, as GEOS takes the difference, came to 1.6e-6 m².
TEST(VoronoiCaseMeaning, BandsBesideATwinOnALatticeDoNotOverlap) {
    ExpectMeaning("twin beside lattice", R"(mode BANDS doughnut 0 smooth 0 holes 1 coord 0
steps 3 1 2 4
starts 0
sites 5
500000 5000010 0 0
499995 5000015 1 0
500000 5000020 2.5 0
500004.9999993518 5000015.000000203 1.5 0
499999.99999961501 5000020 2.5 0
)");
}

// Two band-1 cells touching band 2 at one point beside a twin just past the
// merge distance (found by the seeded generator's twin-beside-lattice
// family, seed 7, 1,000 runs a family, cut down to the sites that still
// failed). With doughnut, band 2's boundary passes the point where the twin's
// cell meets the lattice twice and is cut there into two rings; a corner of
// the larger, the twin's vertex, lies 1e-12 degrees inside the smaller one,
// and containment read from that corner made the larger ring a hole of the
// smaller: the site at 8.27725 lay outside its band.
TEST(VoronoiCaseMeaning, RingsCutBesideATwinKeepTheirBand) {
    ExpectMeaning("rings cut beside a twin", R"(mode BANDS doughnut 0 smooth 0 holes 1 coord 1
steps 3 1 2 4
starts 2
8.2773000000000003 49.415999999999997
8.2773000000000003 49.4161
sites 9
8.2770499999999991 49.416049999999998 3 0
8.2771500000000007 49.416049999999998 2.5 0
8.2771000000000008 49.4161 2 1
8.2773000000000003 49.415999999999997 0 0
8.2772500000000004 49.416049999999998 1.5 0
8.2773500000000002 49.416049999999998 1.5 0
8.2773000000000003 49.4161 0 1
8.2773000000029082 49.4161 1 1
8.2771000000000008 49.416199999995783 3.5 1
)");
}

// Smoothed bands beside a twin just past the merge distance (found by the
// seeded generator's twin-beside-lattice family, seed 2, 1,000 runs a
// family). The sweep gives the twin's cell a spur of no width, 1e-7 m long,
// at a vertex of two lattice sites; the smoothed lines join by point, so the
// spur's two sides became one segment twice, and the chain that turned into
// it at the vertex could not turn out again: band 2 was written with no ring
// and band 1 as the twin's cell alone.
TEST(VoronoiCaseMeaning, SmoothedBandsBesideATwinsSpurKeepTheirRings) {
    ExpectMeaning("smoothed twin spur", R"(mode BANDS doughnut 0 smooth 1 holes 1 coord 0
steps 3 1 2 4
starts 2
500000.00000028429 5000010
499989.99999971566 5000010
sites 8
500000 5000000 2.5 0
499995 5000005 1 0
499990 5000010 1.5 1
500005 5000005 1 0
500000 5000010 0 0
499995 5000015 1 0
499989.99999971566 5000010 0 1
500000.00000028429 5000010 0 0
)");
}

}  // namespace
}  // namespace tarnex
