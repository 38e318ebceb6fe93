// Opening and closing a network through the open thread, behind the
// synchronous progress host. Folders come from the library's import (the
// project's sample network; Monaco when KELVANE_TEST_DATA is set) and, where
// a case needs every side file (external ids, four limit files), from the
// tests' network-folder writer with a five-link square drawn below.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "Kelvane.Network.Thread.h"
#include "Kelvane.Network.h"
#include "Kelvane.ProgressHost.h"
#include "gis/tarnex_init.h"
#include "network/tarnex_externid.h"
#include "network/tarnex_network.h"
#include "network/tarnex_turn.h"
#include "network_fixtures.h"
#include "support/network_folder.h"

using namespace kelvane;
using namespace kelvane_test;
namespace fs = std::filesystem;

namespace {

// The synchronous host that also keeps the options of the last run.
class TOptionsHost final : public ProgressHost {
public:
    void RunModal(const TProgressTask& ATask, const TProgressOptions& AOptions) override {
        Options = AOptions;
        Inner.RunModal(ATask, AOptions);
    }
    void RunHere(const TProgressTask& ATask) override { Inner.RunHere(ATask); }
    TProgressOptions Options{true, false};
    TSynchronousProgressHost Inner;
};

class OpenThreadTest : public AppTest {
protected:
    void SetUp() override {
        AppTest::SetUp();
        AppFolder();
        // Level 2 writes the debug lines too.
        SetCommandLineArgs({"2", "debug"});
        tarnex::Initialize();
        SetProgressHost(&host_);
    }
    void TearDown() override {
        SetProgressHost(nullptr);
        AppTest::TearDown();
    }

    // A square of four links with a diagonal, every side file written:
    // attribute words 1..5 (link 1 one-way), limit<k>.bin holding 10 k + link
    // for k = 1..3, limit4.bin bit link-1 of each link.
    std::string Square(const std::string& name = "square") {
        tarnex_test::TTestNetwork net;
        const auto link = [](tarnex::TFloatPoint a, tarnex::TFloatPoint b, uint16_t attr, int32_t n) {
            tarnex_test::TTestLink l;
            l.Shape = {a, b};
            l.Attribute = attr;
            for (int32_t k = 1; k <= 3; ++k) l.Limits[static_cast<size_t>(k - 1)] = static_cast<uint8_t>(10 * k + n);
            l.Limits[3] = static_cast<uint8_t>(1u << (n - 1));
            return l;
        };
        net.Links = {link({0, 0}, {100, 0}, 1 | 512, 1), link({100, 0}, {100, 100}, 2, 2),
                     link({100, 100}, {0, 100}, 3, 3), link({0, 100}, {0, 0}, 4, 4), link({0, 0}, {100, 100}, 5, 5)};
        net.LimitFiles = 4;
        fs::create_directories(Path(name));
        return tarnex_test::WriteNetworkFolder(Path(name), net).Directory;
    }
    // The sample network imported by the library, with road-name set 1.
    std::string Sample() { return ImportSample(dir_.string()).Folder; }

    std::unique_ptr<TKelvaneNetwork> Network(const std::string& folder) {
        auto n = std::make_unique<TKelvaneNetwork>();
        n->FolderPath = NormalizeFolderPath(folder);
        return n;
    }

    int ExceptionLines() const {
        const std::string log = LogText();
        int count = 0;
        for (size_t p = log.find("EXCEPTION: "); p != std::string::npos; p = log.find("EXCEPTION: ", p + 1)) ++count;
        return count;
    }
    bool LoggedCompleted() const { return LogText().find("DEBUG    : Open Completed Successfully") != std::string::npos; }

    TOptionsHost host_;
};

// ---- open options from the files present ----------------------------------------------------

struct TOptionCase {
    const char* Name;
    const char* Removed;  // a file taken out of the folder, or ""
    bool Attributes, SpatialIndex;
    int32_t ExternalID;
    // What the open network holds.
    bool HasAttributes, HasSpatialIndex, HasExternalIDs;
};

class OpenThreadOptions : public OpenThreadTest, public ::testing::WithParamInterface<TOptionCase> {};

TEST_P(OpenThreadOptions, FollowTheSettingsAndTheFilesPresent) {
    const TOptionCase& c = GetParam();
    const std::string folder = Square();
    if (*c.Removed) {
        ASSERT_TRUE(fs::remove(folder + c.Removed));
    }
    auto n = Network(folder);
    n->Attributes = c.Attributes;
    n->SpatialIndex = c.SpatialIndex;
    n->ExternalID = c.ExternalID;
    ASSERT_TRUE(n->Open());
    ASSERT_TRUE(n->Active());
    tarnex::TNetwork& nw = n->Network();
    EXPECT_EQ(nw.LinkCount(), 5);
    EXPECT_EQ(nw.GetRoadClass(3) == 3, c.HasAttributes);
    EXPECT_EQ(nw.QuadTree() != nullptr, c.HasSpatialIndex);
    EXPECT_EQ(nw.ExternalID() && nw.ExternalID()->IsOpen(), c.HasExternalIDs);
    if (c.HasExternalIDs) {
        EXPECT_EQ(nw.Link2ExternalID(4), "1004");
    }
    EXPECT_TRUE(LoggedCompleted());
    EXPECT_EQ(ExceptionLines(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, OpenThreadOptions,
    ::testing::Values(TOptionCase{"EveryFile", "", true, true, 2, true, true, true},
                      TOptionCase{"OptionsOff", "", false, false, 0, false, false, false},
                      TOptionCase{"NoSpatialIndexFile", "spatialindex.bin", true, true, 2, true, false, true},
                      TOptionCase{"ExternalIdTwoWithoutIndex1", "index1.bin", true, true, 2, true, true, false},
                      TOptionCase{"ExternalIdThreeWithoutIndex1", "index1.bin", true, true, 3, true, true, false},
                      TOptionCase{"NoAttributeFile", "attribute.bin", true, true, 1, false, true, true}),
    [](const ::testing::TestParamInfo<TOptionCase>& info) { return std::string(info.param.Name); });

// The library's own import: the sample network (always) and Monaco, each with
// and without its spatial index, and with external-id mode 2 but no index1.bin.
TEST_F(OpenThreadTest, ImportedFoldersWithAndWithoutSpatialIndex) {
    std::vector<std::string> folders{Sample()};
    if (const TImportedFolder m = ImportMonaco(dir_.string()); !m.Folder.empty()) folders.push_back(m.Folder);
    else std::cout << "[  SKIPPED ] Monaco part: KELVANE_TEST_DATA is not set\n";
    for (const std::string& folder : folders) {
        SCOPED_TRACE(folder);
        ASSERT_TRUE(fs::exists(folder + "/spatialindex.bin"));
        ASSERT_FALSE(fs::exists(folder + "/index1.bin"));
        for (const bool withIndex : {true, false}) {
            if (!withIndex) {
                ASSERT_TRUE(fs::remove(folder + "/spatialindex.bin"));
            }
            auto n = Network(folder);
            n->Attributes = n->SpatialIndex = true;
            n->ExternalID = 2;
            ASSERT_TRUE(n->Open());
            ASSERT_TRUE(n->Active());
            tarnex::TNetwork& nw = n->Network();
            EXPECT_GT(nw.LinkCount(), 0);
            EXPECT_EQ(nw.QuadTree() != nullptr, withIndex);
            EXPECT_FALSE(nw.ExternalID() && nw.ExternalID()->IsOpen());
        }
    }
    EXPECT_EQ(ExceptionLines(), 0);
}

// ---- limits and road names ------------------------------------------------------------------

struct TLimitCase {
    const char* Name;
    bool Limit1, Limit2, Limit3, Avoid1;
    std::vector<int32_t> Files;  // the file behind limit ID 1, 2, ...
};

class OpenThreadLimits : public OpenThreadTest, public ::testing::WithParamInterface<TLimitCase> {};

TEST_P(OpenThreadLimits, AreNumberedInSlotOrder) {
    const TLimitCase& c = GetParam();
    auto n = Network(Square());
    n->Limit1 = c.Limit1;
    n->Limit2 = c.Limit2;
    n->Limit3 = c.Limit3;
    n->Avoid1 = c.Avoid1;
    ASSERT_TRUE(n->OpenAll());
    tarnex::TNetwork& nw = n->Network();
    EXPECT_EQ(nw.LimitCount(), static_cast<int32_t>(c.Files.size()));
    for (size_t i = 0; i < c.Files.size(); ++i) {
        const int32_t id = static_cast<int32_t>(i) + 1, file = c.Files[i];
        SCOPED_TRACE(file);
        EXPECT_EQ(nw.LimitFileNumber(id), file);
        for (int32_t link = 1; link <= 5; ++link) {
            if (file == 4) {
                for (uint8_t bit = 0; bit < 8; ++bit) EXPECT_EQ(nw.GetLimitBit(id, link, bit), bit == link - 1);
            } else {
                EXPECT_EQ(nw.GetLimit(id, link), 10 * file + link);
            }
        }
    }
    for (int32_t id = static_cast<int32_t>(c.Files.size()) + 1; id <= tarnex::TNetwork::MaxLimits; ++id)
        EXPECT_EQ(nw.LimitFileNumber(id), 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, OpenThreadLimits,
                         ::testing::Values(TLimitCase{"Limit2AndAvoid", false, true, false, true, {2, 4}},
                                           TLimitCase{"Limit1AndAvoid", true, false, false, true, {1, 4}},
                                           TLimitCase{"Limit3Only", false, false, true, false, {3}},
                                           TLimitCase{"All", true, true, true, true, {1, 2, 3, 4}},
                                           TLimitCase{"None", false, false, false, false, {}}),
                         [](const ::testing::TestParamInfo<TLimitCase>& info) { return std::string(info.param.Name); });

// Monaco's limit2.bin (3 motorway, 2 primary and secondary) as limit ID 1,
// its avoid pattern (bit 1 motorway, bit 3 steps) as limit ID 2.
TEST_F(OpenThreadTest, MonacoLimit2AndAvoid) {
    const TImportedFolder m = ImportMonaco(dir_.string());
    if (m.Folder.empty()) GTEST_SKIP() << "KELVANE_TEST_DATA is not set";
    auto n = Network(m.Folder);
    n->Attributes = true;
    n->Limit2 = n->Avoid1 = true;
    ASSERT_TRUE(n->OpenAll());
    tarnex::TNetwork& nw = n->Network();
    EXPECT_EQ(nw.LimitFileNumber(1), 2);
    EXPECT_EQ(nw.LimitFileNumber(2), 4);
    std::set<int32_t> limits, patterns;
    for (int32_t link = 1; link <= nw.LinkCount(); ++link) {
        if (nw.LinkLength(link) == 0) continue;  // a placeholder for a record without a line
        limits.insert(nw.GetLimit(1, link));
        patterns.insert(nw.GetLimit(2, link));
        // Limit 3 is for motorways only: road class 1, the pattern's lowest bit.
        if (nw.GetLimit(1, link) == 3) {
            EXPECT_EQ(nw.GetRoadClass(link), 1);
            EXPECT_TRUE(nw.GetLimitBit(2, link, 0));
        }
    }
    EXPECT_EQ(limits, (std::set<int32_t>{0, 2, 3}));
    EXPECT_EQ(patterns, (std::set<int32_t>{0, 1, 4}));
}

struct TRoadNameCase {
    int32_t RoadName;
    int32_t OpenSet;  // 0: none
};

class OpenThreadRoadNames : public OpenThreadTest, public ::testing::WithParamInterface<TRoadNameCase> {};

TEST_P(OpenThreadRoadNames, OnlySetsOneTo99) {
    const TRoadNameCase& c = GetParam();
    const std::string folder = Sample();
    // Set 5 is a copy of set 1.
    for (const char* stem : {"roadname", "roadnumber"})
        fs::copy_file(folder + "/" + stem + "01.bin", folder + "/" + stem + "05.bin");
    auto n = Network(folder);
    n->RoadName = c.RoadName;
    ASSERT_TRUE(n->Open());
    ASSERT_TRUE(n->OpenRoadName());
    tarnex::TNetwork& nw = n->Network();
    EXPECT_EQ(n->IsRoadNameOpen, c.OpenSet != 0);
    for (int32_t set = 1; set <= tarnex::TNetwork::MaxRoadNameFiles; ++set)
        EXPECT_EQ(nw.RoadNameFile(set) != nullptr, set == c.OpenSet) << set;
    if (c.OpenSet != 0) {
        tarnex::TNetwork reference;
        reference.SetDirectory(folder);
        reference.Open(false, false, false, 0);
        reference.OpenRoadName(1, true);
        int32_t named = 0;
        for (int32_t link = 1; link <= nw.LinkCount(); ++link) {
            EXPECT_EQ(nw.Link2RoadName(c.OpenSet, link), reference.Link2RoadName(1, link));
            named += !reference.Link2RoadName(1, link).empty();
        }
        EXPECT_GT(named, 0);
    }
    EXPECT_EQ(ExceptionLines(), 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, OpenThreadRoadNames,
                         ::testing::Values(TRoadNameCase{0, 0}, TRoadNameCase{1, 1}, TRoadNameCase{5, 5},
                                           TRoadNameCase{100, 0}, TRoadNameCase{-1, 0}),
                         [](const ::testing::TestParamInfo<TRoadNameCase>& info) {
                             const int32_t r = info.param.RoadName;
                             return r < 0 ? std::string("Minus") + std::to_string(-r) : "Set" + std::to_string(r);
                         });

// ---- turns ----------------------------------------------------------------------------------

TEST_F(OpenThreadTest, TurnFileIsReadIntoSetZero) {
    const std::string folder = Square();
    const std::string turns = Path("square.turn");
    // 1 -> 2 at (100, 0) and 4 -> 5 at (0, 0) forbidden.
    tarnex::testfiles::WriteFileText(turns, tarnex::testfiles::CrLf({tarnex::TurnFileComment, "1 1 2 -1", "1 4 5 -1"}));
    auto n = Network(folder);
    n->Turn = true;
    n->TurnFile = turns;
    ASSERT_TRUE(n->Open());
    EXPECT_TRUE(n->TurnsHasBeenLoaded);
    EXPECT_EQ(n->Network().TurnSetCount(), 1);
    EXPECT_EQ(n->Network().TurnCount(0), 2);
    EXPECT_TRUE(LoggedCompleted());

    // Without the flag the file is not read.
    n->Close();
    n->Turn = false;
    ASSERT_TRUE(n->Open());
    EXPECT_FALSE(n->TurnsHasBeenLoaded);
    EXPECT_EQ(n->Network().TurnCount(0), 0);
}

struct TBadTurnCase {
    const char* Name;
    std::vector<std::string> Lines;  // the file's lines; empty: no file
    const char* LoggedClass;
};

class OpenThreadBadTurns : public OpenThreadTest, public ::testing::WithParamInterface<TBadTurnCase> {};

// The file step fails after the files are open: they stay open, the road
// names and limits are skipped (limit1.bin does not exist: a second
// exception would show that the step ran) and the handler is gone.
TEST_P(OpenThreadBadTurns, AreLoggedAndTheFilesStayOpen) {
    const TBadTurnCase& c = GetParam();
    const std::string folder = Sample();
    const std::string turns = Path("bad.turn");
    if (!c.Lines.empty()) {
        std::string text;
        for (const std::string& l : c.Lines) text += l + "\r\n";
        tarnex::testfiles::WriteFileText(turns, text);
    }
    auto n = Network(folder);
    n->Attributes = true;
    n->Turn = true;
    n->TurnFile = turns;
    n->RoadName = 1;
    n->Limit1 = true;
    EXPECT_FALSE(n->OpenAll());
    EXPECT_TRUE(n->Active());
    EXPECT_FALSE(n->TurnsHasBeenLoaded);
    EXPECT_FALSE(n->IsRoadNameOpen);
    EXPECT_EQ(n->Network().RoadNameFile(1), nullptr);
    EXPECT_EQ(n->Network().LimitCount(), 0);
    EXPECT_EQ(n->Network().TurnCount(0), 0);
    EXPECT_FALSE(n->Network().OnProgress());
    EXPECT_TRUE(host_.Inner.Last.Closed);
    EXPECT_EQ(ExceptionLines(), 1);
    EXPECT_NE(LogText().find(std::string("EXCEPTION: ") + c.LoggedClass + " : "), std::string::npos) << LogText();
    EXPECT_FALSE(LoggedCompleted());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, OpenThreadBadTurns,
    ::testing::Values(TBadTurnCase{"Missing", {}, "EFOpenError"},
                      TBadTurnCase{"LinkOutOfRange", {"1 1 999999 -1"}, "EOutOfRange"},
                      TBadTurnCase{"NotATurnFile", {"name,speed", "a,b"}, "EConvertError"}),
    [](const ::testing::TestParamInfo<TBadTurnCase>& info) { return std::string(info.param.Name); });

// ---- failures, progress, the handler --------------------------------------------------------

TEST_F(OpenThreadTest, FailedOpenLeavesTheNetworkClosedAndIsLogged) {
    const std::string folder = Square();
    ASSERT_TRUE(fs::remove(folder + "node.bin"));
    auto n = Network(folder);
    n->RoadName = 1;
    EXPECT_FALSE(n->OpenAll());
    EXPECT_FALSE(n->Active());
    EXPECT_FALSE(n->IsRoadNameOpen);
    EXPECT_FALSE(n->Network().OnProgress());
    EXPECT_TRUE(host_.Inner.Last.Closed);
    // One entry: the road-name and limit steps did not run on the closed network.
    EXPECT_EQ(ExceptionLines(), 1);
    EXPECT_NE(LogText().find("EXCEPTION: EFileMissing : "), std::string::npos) << LogText();
    EXPECT_FALSE(LoggedCompleted());
    // The caller learns the reason the log gives.
    ASSERT_FALSE(n->OpenFailure().empty());
    EXPECT_NE(LogText().find("EXCEPTION: EFileMissing : " + n->OpenFailure()), std::string::npos) << LogText();
}

// A log that cannot be made loses the entry; the caller still learns the
// failure from the result, and nothing is thrown at it.
TEST_F(OpenThreadTest, FailedOpenWithoutALog) {
    const std::string folder = Square();
    ASSERT_TRUE(fs::remove(folder + "node.bin"));
    ShutdownLog();
    fs::create_directories(Path("nolog"));
    tarnex::testfiles::WriteFileText(Path("nolog/Kelvane 2"), "a file where the log folder should be");
    ::setenv("XDG_DATA_HOME", Path("nolog").c_str(), 1);
    auto n = Network(folder);
    bool result = true;
    EXPECT_NO_THROW(result = n->Open());
    EXPECT_FALSE(result);
    EXPECT_FALSE(n->Active());
    EXPECT_FALSE(n->Network().OnProgress());
}

TEST_F(OpenThreadTest, ProgressReachesTheHostAndTheHandlerIsDetached) {
    const std::string folder = Sample();
    auto n = Network(folder);
    n->Attributes = n->SpatialIndex = true;
    n->RoadName = 1;
    ASSERT_TRUE(n->OpenAll());
    const TSynchronousProgressHost::TRecord& r = host_.Inner.Last;
    EXPECT_EQ(host_.Inner.Runs, 1);
    EXPECT_TRUE(r.Modal);
    EXPECT_FALSE(r.ShowCancel);
    EXPECT_FALSE(host_.Options.ShowCancel);
    EXPECT_TRUE(host_.Options.LowPriority);
    EXPECT_GT(r.Reports, 0);
    EXPECT_GE(r.LastProgress, 0);
    EXPECT_LE(r.LastProgress, 100);
    EXPECT_TRUE(r.Closed);
    EXPECT_FALSE(n->Network().OnProgress());

    // Later library work reports nowhere: the window of the open is gone.
    const int32_t reports = r.Reports;
    n->Network().OpenAttributes();
    EXPECT_EQ(host_.Inner.Last.Reports, reports);
}

// OpenAll on open files skips the file step: no progress, the turn set as it
// was, and only the road names and limits are opened.
TEST_F(OpenThreadTest, OpenAllCompletesAnOpen) {
    const std::string folder = Square();
    const std::string turns = Path("square.turn");
    tarnex::testfiles::WriteFileText(turns, tarnex::testfiles::CrLf({"1 1 2 -1"}));
    auto n = Network(folder);
    n->Turn = true;
    n->TurnFile = turns;
    n->Limit2 = true;
    ASSERT_TRUE(n->Open());
    EXPECT_EQ(n->Network().LimitCount(), 0);
    ASSERT_TRUE(n->TurnsHasBeenLoaded);

    tarnex::testfiles::WriteFileText(turns, "not read again");
    ASSERT_TRUE(n->OpenAll());
    EXPECT_EQ(host_.Inner.Last.Reports, 0);
    EXPECT_TRUE(n->TurnsHasBeenLoaded);
    EXPECT_EQ(n->Network().TurnCount(0), 1);
    EXPECT_EQ(n->Network().LimitFileNumber(1), 2);
    EXPECT_EQ(ExceptionLines(), 0);
    EXPECT_EQ(n->OpenFailure(), "");
}

TEST_F(OpenThreadTest, LimitsAndRoadNamesOfAClosedNetworkFail) {
    auto n = Network(Square());
    n->Limit1 = true;
    n->RoadName = 1;
    EXPECT_FALSE(n->OpenLimit());
    EXPECT_EQ(n->OpenFailure(), "Network is not open");
    EXPECT_FALSE(n->OpenRoadName());
    EXPECT_FALSE(n->Active());
    EXPECT_FALSE(n->IsRoadNameOpen);
    EXPECT_EQ(ExceptionLines(), 2);
    EXPECT_NE(LogText().find("EXCEPTION: ENetworkIsClosed : Network is not open"), std::string::npos);
}

TEST_F(OpenThreadTest, CloseKeepsVehiclesAndSettings) {
    TKelvaneNetwork never;
    never.Close();  // nothing open, nothing made
    EXPECT_FALSE(never.Active());

    const std::string folder = Sample();
    auto n = Network(folder);
    n->RoadName = 1;
    n->Attributes = true;
    n->NewVehicle();
    ASSERT_TRUE(n->OpenAll());
    ASSERT_TRUE(n->IsRoadNameOpen);
    n->Close();
    EXPECT_FALSE(n->Active());
    EXPECT_FALSE(n->IsRoadNameOpen);
    EXPECT_EQ(n->Network().RoadNameFile(1), nullptr);
    EXPECT_EQ(n->Vehicles().size(), 1u);
    EXPECT_EQ(n->RoadName, 1);
    EXPECT_TRUE(n->Attributes);
    // And it opens again.
    ASSERT_TRUE(n->OpenAll());
    EXPECT_TRUE(n->Active());
    EXPECT_TRUE(n->IsRoadNameOpen);
}

// The worker body on its own, without a window.
TEST_F(OpenThreadTest, ThreadWithoutDialog) {
    auto n = Network(Square());
    TKelvaneThreadNetwork thread(*n, nullptr);
    EXPECT_EQ(thread.Action(), tnaOpenAll);
    EXPECT_FALSE(thread.Result());
    thread.SetAction(tnaOpen);
    thread.Execute();
    EXPECT_TRUE(thread.Result());
    EXPECT_TRUE(n->Active());
    EXPECT_EQ(host_.Inner.Runs, 0);
}

}  // namespace
