// Starts the library the way a program does and prints what became of the
// alpha-shape binding. The binding tests run copies of this program from
// folders holding a sound, a damaged or no alpha-shape library.
//   alphashape_probe                 the state and what Init answers
//   alphashape_probe alphashape DIR  AlphaShape on a 3 x 3 grid written to
//                                    DIR: what it raised, whether it wrote
#include <cstdio>
#include <exception>
#include <filesystem>
#include <string>

#include "gis/bindings/alphashape.h"
#include "gis/tarnex_init.h"
#include "isochrone/alphashape/tarnex_alphashape.h"
#include "isochrone/tarnex_steplist.h"
#include "network/tarnex_coordcostsitelist.h"
#include "search/tarnex_calc.h"
#include "support/grid_network.h"

namespace {

void RunAlphaShape(const std::string& dir) {
    tarnex_test::TGridOptions o;
    o.Rows = o.Cols = 3;
    tarnex_test::TGridNetwork grid = tarnex_test::MakeGridNetwork(o);
    const auto folder = tarnex_test::WriteNetworkFolder(dir, grid.Net);
    tarnex::TNetwork nw;
    nw.SetDirectory(folder.Directory);
    nw.Open(true, false, true, 0);
    tarnex::TCalc calc(nw, false);
    tarnex::TPolyGeneration PG;
    for (int32_t r = 0; r < 3; ++r)
        for (int32_t c = 0; c < 3; ++c) PG.CoordCostSiteList.Add(tarnex::TCoordCostSite{1, 0, 2, 0, {}, grid.Point(r, c)});
    PG.StartPoints.push_back(grid.Point(1, 1));
    tarnex::TStepList SL;
    SL.Add(5);
    try {
        tarnex::AlphaShape(calc, dir + "/out", tarnex::gfSHP, PG, SL, true);
        std::printf("done\n");
    } catch (const std::exception& e) {
        std::printf("raised: %s\n", e.what());
    }
    std::printf("file: %s\n", std::filesystem::exists(dir + "/out.shp") ? "yes" : "no");
}

}  // namespace

int main(int argc, char** argv) {
    try {
        tarnex::Initialize();
    } catch (const std::exception& e) {
        std::printf("raised: %s\n", e.what());
        return 0;
    }
    if (argc == 3 && std::string(argv[1]) == "alphashape") {
        RunAlphaShape(argv[2]);
        return 0;
    }
    std::printf("state %d init %d\n", tarnex::AlphaShapeState(), tarnex::AlphaShapeInit() ? 1 : 0);
    return 0;
}
