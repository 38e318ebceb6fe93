// The text turn import's type 2 lines (standard turns at the node nearest to
// a point) through the spatial search.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <filesystem>

#include "network/tarnex_turn.h"
#include "search/spatialsearch_test_util.h"
#include "support/expect_throw.h"

using namespace tarnex;
using namespace tarnex_test;

namespace {

class SpatialTurnImport : public SpatialSearchTestBase {
protected:
    // A four-way crossing at (100, 100) and a T-junction at (300, 100).
    static TTestNetwork Crossings() {
        TTestNetwork net;
        net.Links = {{{{0, 100}, {100, 100}}},   {{{100, 100}, {200, 100}}}, {{{100, 0}, {100, 100}}},
                     {{{100, 100}, {100, 200}}}, {{{200, 100}, {300, 100}}}, {{{300, 100}, {300, 200}}},
                     {{{300, 100}, {400, 100}}}};
        return net;
    }
    // The standard turns made directly at the crossing's node.
    int32_t TurnsMadeAtTheCrossing() {
        auto direct = OpenIndexed(Crossings());
        direct->CreateArrayTurn(1);
        direct->TurnStandard(0, NodeAt(*direct, 100, 100));
        EXPECT_GT(direct->TurnCount(0), 0);
        return direct->TurnCount(0);
    }
};

TEST_F(SpatialTurnImport, StandardTurnsLandAtTheNearestNode) {
    auto imported = OpenIndexed(Crossings());
    InstallSpatialTurnImport(*imported);
    imported->CreateArrayTurn(1);
    const std::string file = (dir_ / "std.turn").string();
    testfiles::WriteFileText(file, testfiles::CrLf({TurnFileComment, "2 104.5 97.25"}));
    EXPECT_EQ(imported->TurnImportTxt(0, file), 1);
    EXPECT_EQ(imported->TurnCount(0), TurnsMadeAtTheCrossing());
}

// The output and exit status of the probe program beside this test binary.
std::pair<std::string, int> RunProbe(const std::string& Folder, const std::string& File) {
    const auto probe = std::filesystem::read_symlink("/proc/self/exe").parent_path() / "turnimport_probe";
    const std::string cmd = "'" + probe.string() + "' '" + Folder + "' '" + File + "' 2>&1";
    std::string out;
    FILE* p = ::popen(cmd.c_str(), "r");
    if (!p) return {"cannot start " + cmd, -1};
    std::array<char, 256> buf{};
    while (std::fgets(buf.data(), static_cast<int>(buf.size()), p)) out += buf.data();
    const int status = ::pclose(p);
    return {out, WIFEXITED(status) ? WEXITSTATUS(status) : -1};
}

// Without anyone installing the lookup: an opened network has it, here and
// in a program that names nothing but the network.
TEST_F(SpatialTurnImport, APlainlyOpenedNetworkReadsType2Lines) {
    auto nw = OpenIndexed(Crossings());
    ASSERT_FALSE(nw->TurnImportNearestNode);
    nw->CreateArrayTurn(1);
    const std::string file = (dir_ / "plain.turn").string();
    testfiles::WriteFileText(file, testfiles::CrLf({TurnFileComment, "2 104.5 97.25"}));
    EXPECT_EQ(nw->TurnImportTxt(0, file), 1);
    const int32_t expected = TurnsMadeAtTheCrossing();
    EXPECT_EQ(nw->TurnCount(0), expected);

    const auto [out, status] = RunProbe(nw->Directory(), file);
    EXPECT_EQ(status, 0) << out;
    EXPECT_EQ(out, std::to_string(expected) + "\n");
}

TEST_F(SpatialTurnImport, ThePointNearestTheTJunctionIsRefusedByDegree) {
    auto nw = OpenIndexed(Crossings());
    InstallSpatialTurnImport(*nw);
    nw->CreateArrayTurn(1);
    const std::string file = (dir_ / "tee.turn").string();
    testfiles::WriteFileText(file, testfiles::CrLf({TurnFileComment, "2 299 101"}));
    EXPECT_THROW(nw->TurnImportTxt(0, file), EWrongDegree);
    EXPECT_EQ(nw->TurnCount(0), 0);
}

TEST_F(SpatialTurnImport, WithoutTheSpatialIndexTheLineIsRefused) {
    auto nw = OpenIndexed(Crossings(), false);
    InstallSpatialTurnImport(*nw);
    nw->CreateArrayTurn(1);
    const std::string file = (dir_ / "std.turn").string();
    testfiles::WriteFileText(file, testfiles::CrLf({TurnFileComment, "2 100 100"}));
    EXPECT_EQ(MessageOf([&] { nw->TurnImportTxt(0, file); }), "Spatial index need to be open");
    EXPECT_EQ(nw->TurnCount(0), 0);
}

}  // namespace
