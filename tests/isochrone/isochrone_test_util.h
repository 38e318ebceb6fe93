// An opened grid network (tests/support/grid_network.h) for the isochrone
// tests: written to a private temporary folder with its spatial index,
// opened, its node numbers read and its times stored in time set 0.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

#include "network/tarnex_network.h"
#include "search/tarnex_calc.h"
#include "support/grid_network.h"
#include "support/test_files.h"

namespace tarnex_test {

class TOpenGrid {
public:
    explicit TOpenGrid(const TGridOptions& o) : Grid(MakeGridNetwork(o)) {
        dir_ = tarnex::testfiles::MakeTempDir("tarnex_isochrone");
        Folder = WriteNetworkFolder(dir_, Grid.Net);
        Grid.Number(Folder);
        nw.SetDirectory(Folder.Directory);
        nw.Open(true, false, true, 0);
        Grid.ApplyTimes(nw, 0);
    }
    ~TOpenGrid() {
        nw.Close();
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }
    TOpenGrid(const TOpenGrid&) = delete;
    TOpenGrid& operator=(const TOpenGrid&) = delete;

    // The reference graph of the grid by length or by time.
    TRefGraph RefByLength() const { return MakeRefGraph(Folder, Grid.Length); }
    TRefGraph RefByTime() const { return MakeRefGraph(Folder, Grid.Time); }

    TGridNetwork Grid;
    TTestNetworkFolder Folder;
    tarnex::TNetwork nw;

private:
    std::string dir_;
};

inline uint32_t FloatBits(float f) {
    uint32_t u;
    std::memcpy(&u, &f, sizeof u);
    return u;
}

}  // namespace tarnex_test
