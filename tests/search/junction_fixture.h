// A junction where a one-way ramp meets a two-way street: A (0, 0) - J
// (100, 0) - B (300, 0) in metres, and a 50 m ramp from a dead end R
// (100, -50) into J, listed before or after the street and drawn towards J
// (one-way from-to) or away from it (one-way to-from). Costs are lengths.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "network/tarnex_network.h"
#include "search/tarnex_calc.h"
#include "support/network_folder.h"
#include "support/test_files.h"

namespace tarnex_test {

struct TJunctionCase {
    bool RampFirst;
    bool TowardsJ;
};

inline std::string JunctionName(const TJunctionCase& c) {
    return std::string(c.RampFirst ? "ramp listed first" : "ramp listed last") +
           (c.TowardsJ ? ", drawn towards J" : ", drawn away from J");
}

inline const std::vector<TJunctionCase>& JunctionCases() {
    static const std::vector<TJunctionCase> all = {{true, true}, {true, false}, {false, true}, {false, false}};
    return all;
}

struct TJunction {
    std::string Dir;
    TTestNetworkFolder Folder;
    tarnex::TNetwork Nw;
    int32_t Ramp = 0, StreetAJ = 0, StreetJB = 0;
    int32_t A = 0, J = 0, B = 0, R = 0;
    double RampAtJ = 0;  // the percent of J on the ramp

    explicit TJunction(const TJunctionCase& c) {
        TTestNetwork net;
        net.Unit = tarnex::cuM;
        TTestLink aj, jb, ramp;
        aj.Shape = {{0, 0}, {100, 0}};
        jb.Shape = {{100, 0}, {300, 0}};
        ramp.Shape = c.TowardsJ ? std::vector<tarnex::TFloatPoint>{{100, -50}, {100, 0}}
                                : std::vector<tarnex::TFloatPoint>{{100, 0}, {100, -50}};
        ramp.Attribute = c.TowardsJ ? 512 : 1024;
        if (c.RampFirst) {
            net.Links = {ramp, aj, jb};
            Ramp = 1, StreetAJ = 2, StreetJB = 3;
        } else {
            net.Links = {aj, jb, ramp};
            StreetAJ = 1, StreetJB = 2, Ramp = 3;
        }
        RampAtJ = c.TowardsJ ? 1.0 : 0.0;
        Dir = tarnex::testfiles::MakeTempDir("tarnex_junction");
        Folder = WriteNetworkFolder(Dir, net);
        Nw.SetDirectory(Folder.Directory);
        Nw.Open(true, true, true, 0);
        for (int32_t n = 1; n <= Nw.NodeCount(); ++n) {
            const tarnex::TFloatPoint p = Nw.Node2Coordinate_raw(n);
            if (p.x == 0 && p.y == 0) A = n;
            if (p.x == 100 && p.y == 0) J = n;
            if (p.x == 300 && p.y == 0) B = n;
            if (p.x == 100 && p.y == -50) R = n;
        }
    }
    ~TJunction() {
        Nw.Close();
        std::error_code ec;
        std::filesystem::remove_all(Dir, ec);
    }
    tarnex::TLocation AtJ() const { return {Ramp, RampAtJ}; }
};

// Calls test(fixture, calc) for every junction case in node and in turn
// mode, under a trace of both; calc searches the fixture by time.
template <class F>
void ForEachJunctionCalc(F&& test) {
    for (const TJunctionCase& jc : JunctionCases())
        for (const bool turn : {false, true}) {
            SCOPED_TRACE(JunctionName(jc) + (turn ? ", turn mode" : ", node mode"));
            TJunction f(jc);
            tarnex::TCalc calc(f.Nw, turn);
            calc.SetShortest(false);
            test(f, calc);
        }
}

}  // namespace tarnex_test
