// For real, as two ordinary users A and B of one shared folder, in the two
// shapes such folders take: one every user writes to with the sticky bit
// (1777, as /tmp), where only a file's owner may replace or remove it, and
// a group's folder (2775), where every member may. A's run writes,
// replaces and removes only what is its own, or what the folder lets it
// replace, saying whose; it never ends with half an output, nor follows
// anything B put in its way to A's other files. Every file in and beside
// the folder is compared before and after. Needs root, to become A and B.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "foundation/tarnex_io.h"
#include "uLog.h"
#include "output/Kelvane.OutputReplace.h"
#include "output_move_fixture.h"
#include "two_users.h"

namespace {

using namespace kelvane;
using namespace kelvane_test;
namespace fs = std::filesystem;

constexpr mode_t StickyFolder = 01777;
constexpr mode_t GroupFolder = 02775;

// What the writers make of an output at APath (without extension): New's
// files under its name.
void WriteNewAt(const std::string& APath) {
    for (const auto& [name, bytes] : New) {
        tarnex::TVeskFileStream stream(APath + name.substr(name.find('.')), tarnex::fmCreate);
        stream.Write(bytes.data(), static_cast<int32_t>(bytes.size()));
    }
}

class OutputTwoUsersTest : public OutputMoveTest {
protected:
    void SetUp() override {
        OutputMoveTest::SetUp();
        if (::geteuid() != 0) GTEST_SKIP() << "needs root to run as two ordinary users";
        // A and B reach the folders; the log is opened here, so that the
        // runs as A write to it.
        ASSERT_EQ(::chmod(dir_.c_str(), 0755), 0);
        AppFolder();
        LogQuietly(false, "two users");
        shared_ = Path("shared");
        privateA_ = Path("a-private");
    }
    // The shared folder with AMode, A's private folder (0700) with its
    // files.
    void MakeFolders(mode_t AMode) {
        fs::create_directories(shared_);
        ASSERT_EQ(::chown(shared_.c_str(), 0, SharedGroup), 0);
        ASSERT_EQ(::chmod(shared_.c_str(), AMode), 0);
        fs::create_directories(privateA_);
        ASSERT_EQ(::chown(privateA_.c_str(), UserA.Uid, UserA.Gid), 0);
        ASSERT_EQ(::chmod(privateA_.c_str(), 0700), 0);
        EXPECT_EQ(AsUser(UserA,
                         [&] {
                             WriteFiles(privateA_, {{"thesis.shp", "A's thesis"}, {"letters.dbf", "A's letters"}});
                             return std::string("ok");
                         }),
                  "ok");
    }
    // Everything under the test's folder but the log.
    std::map<std::string, std::string> Everything() const { return TreeContent(dir_.string(), AppFolder()); }
    // The run of A: the output AName in the shared folder, its files made
    // as the writers make them. "ok" and the note of other users' files
    // replaced, or the error.
    std::string RunAsA(const std::string& AName) {
        return AsUser(UserA, [&] { return Write(AName); });
    }
    // The tree before with A's new output added, as each file shows.
    static void AddNewOutput(std::map<std::string, std::string>& ATree) {
        for (const auto& [name, bytes] : New) ATree["shared/" + name] = bytes + " (uid 64101)";
    }
    // A's run of roads succeeds and adds its output, nothing else.
    void ExpectRunAddsOnlyItsOutput() {
        auto expected = Everything();
        EXPECT_EQ(RunAsA("roads"), "ok");
        AddNewOutput(expected);
        EXPECT_EQ(Everything(), expected);
    }
    // The same in this process (a child that is A already).
    std::string Write(const std::string& AName) {
        const std::string output = shared_ + "/" + AName;
        const TReplacedOfOthers replaced;
        WriteStagedOutput(output, tarnex::gfSHP, WriteNewAt);
        return "ok" + replaced.Note();
    }
    // A's earlier output and B's roads.dbf, beside a file of another output.
    void PlantOutputs() {
        EXPECT_EQ(AsUser(UserA,
                         [&] {
                             WriteFiles(shared_, {{"roads.shp", "A's old shp"}, {"roads.shx", "A's old shx"}});
                             return std::string("ok");
                         }),
                  "ok");
        EXPECT_EQ(AsUser(UserB,
                         [&] {
                             WriteFiles(shared_, {{"roads.dbf", "B's dbf"}, {"roads.prj", "B's prj"}});
                             return std::string("ok");
                         }),
                  "ok");
    }
    // While A's run goes on, B renames its hidden folder to AMovedTo (in
    // the shared folder) and puts a link to ATarget in its place; the
    // hidden folder's path.
    std::string SwapHiddenFolderForLink(const std::string& ATarget, const std::string& AMovedTo = "moved-away") {
        std::string hidden;
        for (const auto& e : fs::directory_iterator(shared_))
            if (IsStagingName(e.path().filename().string()) && e.is_directory() && !e.is_symlink())
                hidden = e.path().string();
        EXPECT_FALSE(hidden.empty());
        if (hidden.empty()) return hidden;
        EXPECT_EQ(AsUser(UserB,
                         [&] {
                             fs::rename(hidden, shared_ + "/" + AMovedTo);
                             fs::create_directory_symlink(ATarget, hidden);
                             return std::string("ok");
                         }),
                  "ok");
        return hidden;
    }
    bool NoJournalNorHiddenFolder() const {
        for (const auto& e : fs::directory_iterator(shared_)) {
            const std::string name = e.path().filename().string();
            if (name.rfind(".kelvane-output", 0) == 0) return false;
        }
        return true;
    }

    std::string shared_;
    std::string privateA_;
};

// B's files of the output's name: in a sticky folder A's run changes
// nothing, leaves no journal and says whose file stops it and what to do,
// and a run under another name then goes through; in a group's folder
// they are replaced and removed, and the note names them.
TEST_F(OutputTwoUsersTest, AnotherUsersFilesOfTheOutputsName) {
    struct TCase {
        const char* Name;
        mode_t Mode;
        bool Replaced;
    };
    for (const TCase& c : {TCase{"sticky folder", StickyFolder, false}, TCase{"group folder", GroupFolder, true}}) {
        SCOPED_TRACE(c.Name);
        fs::remove_all(shared_);
        fs::remove_all(privateA_);
        MakeFolders(c.Mode);
        PlantOutputs();
        const auto before = Everything();
        const std::string result = RunAsA("roads");
        const std::string b = UserText(UserB.Uid).substr(5);
        if (!c.Replaced) {
            EXPECT_NE(result.find(shared_ + "/roads.dbf belongs to " + b), std::string::npos) << result;
            EXPECT_NE(result.find("Choose another name for the output, or ask " + b), std::string::npos) << result;
            EXPECT_EQ(Everything(), before);
            EXPECT_TRUE(NoJournalNorHiddenFolder());
            // Nothing of the refused run stands in the way of another name.
            EXPECT_EQ(RunAsA("lakes"), "ok");
            auto expected = before;
            for (const auto& [name, bytes] : New)
                expected["shared/lakes" + name.substr(name.find('.'))] = bytes + " (uid 64101)";
            EXPECT_EQ(Everything(), expected);
        } else {
            EXPECT_NE(result.find("ok" + std::string(MsgReplacedOthersFiles)), std::string::npos) << result;
            EXPECT_NE(result.find(shared_ + "/roads.dbf (" + b + ")"), std::string::npos) << result;
            EXPECT_NE(result.find(shared_ + "/roads.prj (" + b + ")"), std::string::npos) << result;
            auto expected = before;
            for (const char* gone : {"shared/roads.shp", "shared/roads.shx", "shared/roads.dbf", "shared/roads.prj"})
                expected.erase(gone);
            AddNewOutput(expected);
            EXPECT_EQ(Everything(), expected);
            EXPECT_TRUE(NoJournalNorHiddenFolder());
        }
    }
}

// B renames A's live hidden folder away and puts a link in its place to a
// folder of B's whose entries, named as A's output files, link to A's
// private files: none of these is written; A's run writes in its own
// folder, wherever it now is, or fails.
TEST_F(OutputTwoUsersTest, ALiveHiddenFolderSwappedForALinkLeadsNoWriteElsewhere) {
    MakeFolders(GroupFolder);
    PlantOutputs();
    const std::string trap = shared_ + "/b-trap";
    EXPECT_EQ(AsUser(UserB,
                     [&] {
                         fs::create_directories(trap);
                         for (const auto& [name, bytes] : New)
                             fs::create_symlink(privateA_ + (name.find(".dbf") != std::string::npos ? "/letters.dbf"
                                                                                                   : "/thesis.shp"),
                                                trap + "/" + name);
                         return std::string("ok");
                     }),
              "ok");
    TMeeting meeting;
    std::map<std::string, std::string> during;
    const std::string output = shared_ + "/roads";
    TUserRun run(UserA, [&] {
        const TReplacedOfOthers replaced;
        WriteStagedOutput(output, tarnex::gfSHP, [&](const std::string& APath) {
            meeting.Arrive();
            WriteNewAt(APath);
        });
        return "ok" + replaced.Note();
    });
    std::string hidden;
    EXPECT_TRUE(meeting.Meet([&] {
        during = Everything();
        hidden = SwapHiddenFolderForLink(trap);
    }));
    const std::string result = run.Wait();
    const auto after = Everything();
    // A's private files and B's links are as they were.
    for (const auto& [path, content] : during) {
        if (path.rfind("a-private", 0) == 0 || path.rfind("shared/b-trap", 0) == 0) {
            EXPECT_EQ(after.count(path) ? after.at(path) : "<gone>", content) << path;
        }
    }
    if (result.rfind("ok", 0) == 0) {
        // Written in A's own folder and put in place from there.
        for (const auto& [name, bytes] : New)
            EXPECT_EQ(after.count("shared/" + name) ? after.at("shared/" + name) : "<gone>", bytes + " (uid 64101)");
    } else {
        EXPECT_EQ(after.at("shared/roads.shp"), "A's old shp (uid 64101)") << result;
    }
    // B's link stays, and the log names it; A's folder, emptied, goes from
    // where B moved it, and the log says so.
    EXPECT_TRUE(fs::is_symlink(hidden));
    EXPECT_FALSE(fs::exists(shared_ + "/moved-away"));
    ShutdownLog();
    const std::string log = LogText();
    EXPECT_NE(log.find(MsgLeftAlone + hidden + ", a link to " + trap + " of " + UserText(UserB.Uid)),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("Removed this run's hidden folder " + hidden + ", which was renamed to " + shared_ +
                       "/moved-away"),
              std::string::npos)
        << log;
}

bool ProcHidden(int) { return false; }

// Where the writers would reach the hidden folder by its path (a sandbox
// whose /proc does not show the opened folder), B could swap it for a link
// to a folder of B's while A's run writes. So A's run into the shared
// folder refuses before it makes anything there, saying why and what to
// do; so does a run of the administrator into a folder of B's. A's earlier
// output and B's files stay as they were.
TEST_F(OutputTwoUsersTest, WithProcHiddenARunRefusesAFolderOthersCanWriteBeforeWritingAnything) {
    struct TCase {
        const char* Name;
        mode_t Mode;
        const char* Who;
    };
    const std::string b = UserText(UserB.Uid);
    const TCase cases[] = {{"group folder", GroupFolder, "the users of its group"},
                           {"sticky folder", StickyFolder, "every user"}};
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        fs::remove_all(shared_);
        fs::remove_all(privateA_);
        MakeFolders(c.Mode);
        PlantOutputs();
        const auto before = Everything();
        const std::string result = AsUser(UserA, [&] {
            StagingHandleShownCall = ProcHidden;
            WriteStagedOutput(shared_ + "/roads", tarnex::gfSHP, [&](const std::string&) {
                throw std::runtime_error("the writer ran");
            });
            return std::string("ok");
        });
        EXPECT_EQ(result.rfind("exception: " + std::string(MsgByPathInSharedFolder) + shared_ + ": ", 0), 0u)
            << result;
        EXPECT_NE(result.find(shared_ + " can be written by " + c.Who), std::string::npos) << result;
        EXPECT_NE(result.find(MsgNothingChanged), std::string::npos) << result;
        EXPECT_EQ(Everything(), before);
    }
    // B's own folder, which the administrator may write to as well.
    const std::string ofB = Path("b-folder");
    fs::create_directories(ofB);
    ASSERT_EQ(::chown(ofB.c_str(), UserB.Uid, UserB.Gid), 0);
    ASSERT_EQ(::chmod(ofB.c_str(), 0755), 0);
    const auto before = Everything();
    const auto shown = StagingHandleShownCall;
    StagingHandleShownCall = ProcHidden;
    std::string result;
    try {
        WriteStagedOutput(ofB + "/roads", tarnex::gfSHP, [&](const std::string&) {
            throw std::runtime_error("the writer ran");
        });
    } catch (const std::exception& e) {
        result = e.what();
    }
    StagingHandleShownCall = shown;
    EXPECT_NE(result.find(ofB + " can be written by its owner, " + b + ", who could lead the writers into a folder "
                                "of theirs"),
              std::string::npos)
        << result;
    EXPECT_EQ(Everything(), before);
}

TMeeting* sMeeting = nullptr;

void MeetBeforeTheFirstMove(int32_t AStep) {
    if (AStep == 2) sMeeting->Arrive();
}

// B makes roads.dbf after A's run looked at the folder and before its
// first move: the folder then holds A's earlier output and B's file,
// nothing else; the error names the file, B and what to do. A's run to
// another name goes through with no error in the log, and once B's file
// is gone A's next run puts the new output in place whole.
TEST_F(OutputTwoUsersTest, AFileMadeAfterTheCheckLeavesTheEarlierOutputWhole) {
    struct TCase {
        const char* Name;
        mode_t Mode;
        const char* Remedy;
    };
    const std::string b = UserText(UserB.Uid).substr(5);
    for (const TCase& c : {TCase{"sticky folder", StickyFolder, "ask nobody to remove it"},
                           TCase{"group folder", GroupFolder, "Run this again to replace it"}}) {
        SCOPED_TRACE(c.Name);
        fs::remove_all(shared_);
        fs::remove_all(privateA_);
        MakeFolders(c.Mode);
        EXPECT_EQ(AsUser(UserA,
                         [&] {
                             WriteFiles(shared_, {{"roads.shp", "A's old shp"}, {"roads.shx", "A's old shx"}});
                             return std::string("ok");
                         }),
                  "ok");
        const auto before = Everything();
        TMeeting meeting;
        TUserRun run(UserA, [&] {
            sMeeting = &meeting;
            OutputMoveStepHook = MeetBeforeTheFirstMove;
            try {
                return Write("roads");
            } catch (const std::exception& e) {
                return std::string(e.what());
            }
        });
        EXPECT_TRUE(meeting.Meet([&] {
            EXPECT_EQ(AsUser(UserB,
                             [&] {
                                 WriteFiles(shared_, {{"roads.dbf", "B's dbf"}});
                                 return std::string("ok");
                             }),
                      "ok");
        }));
        const std::string result = run.Wait();
        EXPECT_NE(result.find(shared_ + "/roads.dbf"), std::string::npos) << result;
        EXPECT_NE(result.find(b), std::string::npos) << result;
        EXPECT_NE(result.find(c.Remedy), std::string::npos) << result;
        EXPECT_NE(result.find(MsgNothingChanged), std::string::npos) << result;
        auto expected = before;
        expected["shared/roads.dbf"] = "B's dbf (uid 65534)";
        EXPECT_EQ(Everything(), expected);
        EXPECT_TRUE(NoJournalNorHiddenFolder());

        ShutdownLog();
        const size_t mark = LogText().size();
        LogQuietly(false, "two users");
        EXPECT_EQ(RunAsA("lakes"), "ok");
        ShutdownLog();
        EXPECT_EQ(LogText().find(LogTagError, mark), std::string::npos) << LogText().substr(mark);
        LogQuietly(false, "two users");

        EXPECT_EQ(AsUser(UserB,
                         [&] {
                             fs::remove(shared_ + "/roads.dbf");
                             return std::string("ok");
                         }),
                  "ok");
        EXPECT_EQ(RunAsA("roads"), "ok");
        for (const auto& [name, bytes] : New)
            EXPECT_EQ(tarnex::testfiles::ReadFileText(shared_ + "/" + name), bytes) << name;
        EXPECT_TRUE(NoJournalNorHiddenFolder());
    }
}

int32_t sTakeAways = 0;

// Meets after each hidden folder is made, before the run opens it, the
// first sTakeAways times.
char* MeetWhenMade(char* ATemplate) {
    char* made = ::mkdtemp(ATemplate);
    if (made && sTakeAways-- > 0) sMeeting->Arrive();
    return made;
}

// B takes A's hidden folder away as soon as it is made, before A's run
// opens it, and puts a link in its place: the log names the link, and
// A's run makes another. When B does so to every folder the run makes,
// the run writes nothing, in place least of all, and says so. A's empty
// folders stay where B moved them.
TEST_F(OutputTwoUsersTest, AHiddenFolderTakenAwayBeforeItIsOpenedIsNamedAndNothingIsWrittenInPlace) {
    struct TCase {
        const char* Name;
        int32_t TakeAways;
        bool Written;
    };
    for (const TCase& c : {TCase{"once", 1, true}, TCase{"every time", 3, false}}) {
        SCOPED_TRACE(c.Name);
        fs::remove_all(shared_);
        fs::remove_all(privateA_);
        MakeFolders(GroupFolder);
        PlantOutputs();
        const std::string trap = shared_ + "/b-trap";
        EXPECT_EQ(AsUser(UserB,
                         [&] {
                             fs::create_directories(trap);
                             return std::string("ok");
                         }),
                  "ok");
        const auto before = Everything();
        TMeeting meeting;
        TUserRun run(UserA, [&] {
            sMeeting = &meeting;
            sTakeAways = c.TakeAways;
            StagingFolderMakeCall = MeetWhenMade;
            try {
                return Write("roads");
            } catch (const std::exception& e) {
                return std::string(e.what());
            }
        });
        std::vector<std::string> links;
        for (int32_t k = 0; k < c.TakeAways; ++k)
            EXPECT_TRUE(meeting.Meet(
                [&] { links.push_back(SwapHiddenFolderForLink(trap, "moved-away" + std::to_string(k))); }));
        const std::string result = run.Wait();
        auto expected = before;
        for (int32_t k = 0; k < c.TakeAways; ++k) {
            expected["shared/moved-away" + std::to_string(k)] = "<folder> (uid 64101)";
            expected[fs::path(links[k]).lexically_relative(dir_).string()] = "<link " + trap + "> (uid 65534)";
        }
        if (c.Written) {
            EXPECT_EQ(result.rfind("ok", 0), 0u) << result;
            for (const char* gone : {"shared/roads.shp", "shared/roads.shx", "shared/roads.dbf", "shared/roads.prj"})
                expected.erase(gone);
            AddNewOutput(expected);
        } else {
            EXPECT_NE(result.find("Could not write the outputs in " + shared_ + ": the hidden folder this run made, " +
                                  links.back() + ", was taken away before the run opened it"),
                      std::string::npos)
                << result;
            EXPECT_NE(result.find(MsgNothingChanged), std::string::npos) << result;
        }
        EXPECT_EQ(Everything(), expected);
        ShutdownLog();
        for (const std::string& link : links)
            EXPECT_NE(LogText().find(MsgLeftAlone + link + ": the hidden folder this run made, " + link +
                                     ", was taken away before the run opened it; a link to " + trap + " of " +
                                     UserText(UserB.Uid) + " stands in its place"),
                      std::string::npos)
                << LogText();
        LogQuietly(false, "two users");
    }
}

// B's own hidden folder, open to B only as a run makes it: A's run, which
// cannot look into it, leaves it whole, and the log names it and whose it
// is, in either shared folder.
TEST_F(OutputTwoUsersTest, AnotherUsersClosedHiddenFolderIsLeftAndNamed) {
    for (const mode_t mode : {StickyFolder, GroupFolder}) {
        SCOPED_TRACE(mode == StickyFolder ? "sticky folder" : "group folder");
        fs::remove_all(shared_);
        fs::remove_all(privateA_);
        MakeFolders(mode);
        const std::string closed = shared_ + "/" + StagingFolderPrefix + "Bclose";
        EXPECT_EQ(AsUser(UserB,
                         [&] {
                             fs::create_directories(closed);
                             WriteFiles(closed, {{StagingLockFile, ""},
                                                 {StagingOwnerFile, "B's run\n"},
                                                 {"roads.shp", "B's shp"}});
                             ::chmod(closed.c_str(), 0700);
                             return std::string("ok");
                         }),
                  "ok");
        ExpectRunAddsOnlyItsOutput();
        ShutdownLog();
        EXPECT_NE(LogText().find(MsgLeftAlone + closed + ", which belongs to " + UserText(UserB.Uid)),
                  std::string::npos)
            << LogText();
        LogQuietly(false, "two users");
    }
}

// B renames a folder of A's to a hidden folder's name, after renaming A's
// notes in it to a lock file's name: A's next run into the shared folder
// takes nothing of it for a run's leftover, sub-folders least of all, and
// the log names the folder it left.
TEST_F(OutputTwoUsersTest, AFolderRenamedToAHiddenFoldersNameKeepsItsFiles) {
    for (const bool sub : {true, false}) {
        SCOPED_TRACE(sub ? "with a sub-folder" : "of GIS files only");
        fs::remove_all(shared_);
        fs::remove_all(privateA_);
        MakeFolders(GroupFolder);
        const std::string d = shared_ + "/D";
        EXPECT_EQ(AsUser(UserA,
                         [&] {
                             fs::create_directories(d);
                             ::chmod(d.c_str(), 02775);
                             WriteFiles(d, {{"notes.txt", "A's notes"},
                                            {"parcels.shp", "A's parcels"},
                                            {"parcels.dbf", "A's parcel table"},
                                            {"parcels.shx", "A's parcel index"}});
                             if (sub) {
                                 fs::create_directories(d + "/private");
                                 WriteFiles(d + "/private", {{"thesis.txt", "A's thesis"}});
                             }
                             return std::string("ok");
                         }),
                  "ok");
        const std::string renamed = shared_ + "/" + StagingFolderPrefix + "zzzzzz";
        EXPECT_EQ(AsUser(UserB,
                         [&] {
                             fs::rename(d + "/notes.txt", d + "/" + StagingLockFile);
                             fs::rename(d, renamed);
                             return std::string("ok");
                         }),
                  "ok");
        ExpectRunAddsOnlyItsOutput();
        ShutdownLog();
        EXPECT_NE(LogText().find(MsgLeftAlone + renamed + ", named as the folder of a run"), std::string::npos)
            << LogText();
        LogQuietly(false, "two users");
    }
}

// Where locks are refused, B's journal of another output is left alone, as
// where locks work: A's run goes on with a journal of its own.
TEST_F(OutputTwoUsersTest, AnotherUsersJournalOfAnotherOutputWhereLocksAreRefused) {
    MakeFolders(StickyFolder);
    const std::string ended = EndedOwnerText();
    EXPECT_EQ(AsUser(UserB,
                     [&] {
                         WriteFiles(shared_, {{"lakes.shp", "B's lakes"},
                                              {OutputMoveJournal, "kelvane output move 2\nowner " + ended + "\nfrom " +
                                                                      StagingFolderPrefix +
                                                                      "Gone00\nremove lakes.shp\nend\n"}});
                         return std::string("ok");
                     }),
              "ok");
    OutputLockCall = RefuseLocks;
    ExpectRunAddsOnlyItsOutput();
}

}  // namespace
