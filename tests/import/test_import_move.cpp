// The move of a built network into its folder, with the importing process
// killed (SIGKILL, in a forked child) before each change the move makes: the
// folder must then open as the old network or as the new one, whoever comes
// next (an open, another import) finishing the move; a damaged journal is
// refused without touching the folder.
#include <gtest/gtest.h>

#include "foundation/tarnex_exceptions.h"
#include "import/import_test_util.h"
#include "network/tarnex_configfile.h"
#include "network/tarnex_networkmove.h"
#include "network/tarnex_quadtree.h"
#include "support/expect_throw.h"
#include "support/killed_at_step.h"

namespace tarnex::importtest {
namespace {

const std::vector<std::string> kOld = {
    "LINESTRING (7.40 43.70,7.41 43.71,7.42 43.70)", "LINESTRING (7.42 43.70,7.43 43.72,7.44 43.71)",
    "LINESTRING (7.41 43.71,7.415 43.73,7.43 43.72)", "LINESTRING (7.44 43.71,7.45 43.70,7.46 43.69,7.47 43.70)"};
const std::vector<std::string> kNew = {"LINESTRING (7.50 43.60,7.52 43.61)",
                                       "LINESTRING (7.52 43.61,7.53 43.65,7.55 43.66)"};

// What tells two networks apart: the link lengths in link order.
std::vector<float> Lengths(const std::string& Dir) {
    TNetwork nw;
    OpenNetwork(nw, Dir, 0, false);
    std::vector<float> l;
    for (int32_t k = 1; k <= nw.LinkCount(); ++k) l.push_back(nw.LinkLength(k));
    return l;
}

class ImportMove : public ImportTest {
protected:
    void SetUp() override {
        ImportTest::SetUp();
        oldShp_ = MakeLineLayer(dir_.string(), "old", "shp", kOld);
        newShp_ = MakeLineLayer(dir_.string(), "new", "shp", kNew);
        std::filesystem::create_directory(Path("ref"));
        Import(Path("ref"), newShp_);
        newLengths_ = Lengths(Path("ref"));
        Import(out_, oldShp_);
        oldLengths_ = Lengths(out_);
        ASSERT_EQ(oldLengths_.size(), 4u);
        ASSERT_EQ(newLengths_.size(), 2u);
    }
    // The new network comes without a spatial index, so the move also
    // removes a file of the old one.
    static void Import(const std::string& Dir, const std::string& Shp, bool Spatial = true) {
        TImport imp;
        RunImport(imp, Dir, {Shp}, [Spatial](TImport& i) { i.SetSkipSpatialIndex(!Spatial); });
    }
    // Runs Work in a child that dies at move step Step. True when it died
    // there, false when it ran to its end without reaching the step.
    static bool KilledAt(int32_t Step, const std::function<void()>& Work) {
        return testfiles::KilledAtStep(Step, NetworkMoveStepHook, Work);
    }
    // The folder opens as one of the two networks, and the move is done.
    void ExpectOldOrNew(const std::string& Where) {
        std::vector<float> got;
        try {
            got = Lengths(out_);
        } catch (const std::exception& e) {
            ADD_FAILURE() << Where << ": the folder does not open: " << e.what();
            return;
        }
        EXPECT_TRUE(got == oldLengths_ || got == newLengths_) << Where << ": " << got.size() << " links";
        EXPECT_FALSE(std::filesystem::exists(out_ + "/" + NetworkMoveJournalName)) << Where;
    }
    // A finished import leaves nothing of the move behind.
    void ResetToOld() {
        Import(out_, oldShp_);
        ASSERT_EQ(Lengths(out_), oldLengths_);
        for (const std::string& extra : {std::string(ImportStagingFolder), std::string(NetworkMoveJournalName),
                                         NetworkMoveJournalName + std::string(".new")})
            EXPECT_FALSE(std::filesystem::exists(out_ + "/" + extra)) << extra;
    }

    std::string oldShp_, newShp_;
    std::vector<float> oldLengths_, newLengths_;
};

// The index's side file moves with it, and goes with it when the new network
// comes without an index.
TEST_F(ImportMove, TheSpatialIndexMovesWithItsSideFile) {
    EXPECT_EQ(SpatialIndexFileVersion(out_ + "/"), SpatialIndexVersion);
    Import(out_, newShp_, false);
    EXPECT_EQ(Lengths(out_), newLengths_);
    EXPECT_FALSE(std::filesystem::exists(out_ + "/" + SpatialIndexFileName));
    EXPECT_FALSE(std::filesystem::exists(out_ + "/" + SpatialIndexVersionFileName));
}

TEST_F(ImportMove, AKillAtAnyStepOfTheMoveLeavesTheOldOrTheNewNetwork) {
    int32_t step = 1;
    bool sawNew = false;
    for (; KilledAt(step, [&] { Import(out_, newShp_, false); }); ++step) {
        ExpectOldOrNew("killed at step " + std::to_string(step));
        sawNew = sawNew || Lengths(out_) == newLengths_;
        ResetToOld();
    }
    // A journal, a header, seven files and the journal's removal at least.
    EXPECT_GE(step, 11);
    EXPECT_TRUE(sawNew);  // once the journal stands, the move goes forward
    EXPECT_EQ(Lengths(out_), newLengths_);  // the run that was not stopped
}

TEST_F(ImportMove, AKilledMoveThatIsFinishedByAKilledOpenStillOpens) {
    for (int32_t step = 1; KilledAt(step, [&] { Import(out_, newShp_, false); }); ++step) {
        // The open that finishes the move is killed in turn at each of its steps.
        for (int32_t again = 1; KilledAt(again, [&] { Lengths(out_); }); ++again) {
        }
        ExpectOldOrNew("killed at step " + std::to_string(step) + ", then at each step of the open");
        ResetToOld();
    }
}

TEST_F(ImportMove, AnImportAfterAKilledMoveFinishesItBeforeStaging) {
    for (int32_t step = 1; KilledAt(step, [&] { Import(out_, newShp_, false); }); ++step) {
        // A cancelled import changes no network file, but first finishes
        // the move it found rather than throwing its staged files away.
        TImport imp;
        RunImport(imp, out_, {oldShp_}, [](TImport& i) {
            i.SetOnProgress([](void*, int32_t, bool& cancel) { cancel = true; });
        });
        EXPECT_FALSE(imp.NetworkBuilt());
        ExpectOldOrNew("killed at step " + std::to_string(step) + ", then a cancelled import");
        ResetToOld();
    }
}

TEST_F(ImportMove, ADamagedJournalIsRefusedAndNothingChanges) {
    const std::string journal = out_ + "/" + NetworkMoveJournalName;
    std::filesystem::create_directory(out_ + "/" + ImportStagingFolder);
    testfiles::WriteFileText(out_ + "/" + ImportStagingFolder + "/link.bin", "x");
    for (const std::string text : {"tarnex network move 1\nmove link.bin\n",
                                   "tarnex network move 1\nremove ../outside.txt\nmove tarnex_config.ini\nend\n",
                                   "tarnex network move 1\nremove link.bin\nmove tarnex_config.ini\nend\nmore\n",
                                   "something else\n"}) {
        testfiles::WriteFileText(Path("outside.txt"), "keep");
        testfiles::WriteFileText(journal, text);
        TNetwork nw;
        ExpectThrowMessage<Exception>([&] { OpenNetwork(nw, out_); },
                                      "The import move journal " + out_ + "/" + NetworkMoveJournalName +
                                          " is damaged");
        EXPECT_EQ(testfiles::ReadFileText(Path("outside.txt")), "keep");
        EXPECT_TRUE(std::filesystem::exists(out_ + "/link.bin"));
        EXPECT_TRUE(std::filesystem::exists(journal));
    }
    std::filesystem::remove(journal);
    EXPECT_EQ(Lengths(out_), oldLengths_);
}

}  // namespace
}  // namespace tarnex::importtest
