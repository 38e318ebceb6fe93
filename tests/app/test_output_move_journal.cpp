// A move journal in an output folder is input like any file there: one that
// leads out of the folder, through a link, to files of another output or
// of no output, or that is not what this version writes (one no
// put-in-place would write: a file moved in and removed, named twice,
// removals of no one format), is damaged: the next run logs and removes it
// and changes nothing else. A sound one, also with the owner line of the
// earlier form, is finished.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "output_move_fixture.h"

namespace {

using namespace kelvane;
using namespace kelvane_test;
namespace fs = std::filesystem;

// A hidden folder of a killed run as a journal may name it (no lock file,
// no owner file: a look for leftovers leaves it alone).
const std::string Stage = std::string(StagingFolderPrefix) + "Plant1";

struct TJournalCase {
    const char* Name;
    // The journal's lines after the owner line.
    std::string Lines;
    // Changes the planted folder (AFolder: the output folder) before the
    // journal is looked at.
    std::function<void(const std::string& AFolder, const std::string& AElsewhere)> Plant;
    bool Damaged;
};

class OutputJournalTest : public OutputMoveTest {
protected:
    void SetUp() override {
        OutputMoveTest::SetUp();
        AppFolder();
        elsewhere_ = Path("elsewhere");
    }
    // The earlier output, the other output, the killed run's hidden folder
    // with a new "roads.shp", and a folder elsewhere with one of its own.
    void Plant() {
        Reset();
        fs::remove_all(elsewhere_);
        fs::create_directories(elsewhere_);
        WriteFiles(elsewhere_, {{"roads.shp", "elsewhere shp"}, {"other.shp", "elsewhere other"}});
        fs::create_directories(folder_ + "/" + Stage);
        WriteFiles(folder_ + "/" + Stage, {{"roads.shp", "new shp"}, {"other.shp", "new other"}});
        WriteFiles(folder_, {{"roads.txt", "the user's notes"}});
    }
    std::string elsewhere_;
};

void NoChange(const std::string&, const std::string&) {}

TEST_F(OutputJournalTest, ADamagedJournalIsRemovedAndNothingElseChanges) {
    const std::string owner = "owner elsewhere.example boot 1234 42 4026531836\n";
    const auto asLink = [](const std::string& AFolder, const std::string& AElsewhere) {
        fs::remove_all(AFolder + "/" + Stage);
        fs::create_directory_symlink(AElsewhere, AFolder + "/" + Stage);
    };
    const auto asFile = [](const std::string& AFolder, const std::string&) {
        fs::remove_all(AFolder + "/" + Stage);
        tarnex::testfiles::WriteFileText(AFolder + "/" + Stage, "a file");
    };
    const auto linkInside = [](const std::string& AFolder, const std::string& AElsewhere) {
        fs::remove(AFolder + "/" + Stage + "/roads.shp");
        fs::create_symlink(AElsewhere + "/roads.shp", AFolder + "/" + Stage + "/roads.shp");
    };
    const auto folderNamedData = [](const std::string& AFolder, const std::string&) {
        fs::create_directories(AFolder + "/data");
        WriteFiles(AFolder + "/data", {{"roads.shp", "data shp"}});
    };
    const std::vector<TJournalCase> cases = {
        {"a hidden folder that is a link to another folder", owner + "from " + Stage + "\nmove roads.shp\nend\n",
         asLink, true},
        {"a hidden folder that is a file", owner + "from " + Stage + "\nmove roads.shp\nend\n", asFile, true},
        {"a hidden folder out of the output folder", owner + "from ../elsewhere\nmove roads.shp\nend\n", NoChange,
         true},
        {"a folder that is no run's", owner + "from data\nmove roads.shp\nend\n", folderNamedData, true},
        {"a link among the files it moves", owner + "from " + Stage + "\nmove roads.shp\nend\n", linkInside, true},
        {"a file in another folder", owner + "from " + Stage + "\nmove ../roads.shp\nend\n", NoChange, true},
        {"the files of two outputs", owner + "from " + Stage + "\nmove roads.shp\nmove other.shp\nend\n", NoChange,
         true},
        {"a removal of another output's file", owner + "from " + Stage + "\nmove roads.shp\nremove other.shp\nend\n",
         NoChange, true},
        {"a removal of a file no output has", owner + "from " + Stage + "\nmove roads.shp\nremove roads.txt\nend\n",
         NoChange, true},
        {"lines after its end", owner + "from " + Stage + "\nmove roads.shp\nend\nremove roads.prj\n", NoChange,
         true},
        {"an unknown line", owner + "from " + Stage + "\nmove roads.shp\ncopy roads.prj\nend\n", NoChange, true},
        // What no put-in-place writes: it moves what it made, each file
        // once, and removes only what it did not make, in the order of the
        // format's files.
        {"a file it moves in and then removes", owner + "from " + Stage + "\nmove roads.shp\nremove roads.shp\nend\n",
         NoChange, true},
        {"a file moved twice", owner + "from " + Stage + "\nmove roads.shp\nmove roads.shp\nend\n", NoChange, true},
        {"a file removed twice", owner + "from " + Stage + "\nmove roads.shp\nremove roads.prj\nremove roads.prj\nend\n",
         NoChange, true},
        {"removals out of their format's order",
         owner + "from " + Stage + "\nmove roads.shp\nremove roads.prj\nremove roads.shx\nend\n", NoChange, true},
        {"removals of two formats' files", owner + "from " + Stage + "\nmove roads.shp\nremove roads.prj\nremove roads.mid\nend\n",
         NoChange, true},
        {"no move and no removal", owner + "from " + Stage + "\nend\n", NoChange, true},
        {"this version's", owner + "from " + Stage + "\nmove roads.shp\nremove roads.prj\nend\n", NoChange, false},
        {"this version's, with the owner line of the earlier form",
         "owner elsewhere.example boot 1234 42\nfrom " + Stage + "\nmove roads.shp\nremove roads.prj\nend\n",
         NoChange, false},
    };
    const auto run = [&](const std::string& AName, const std::string& AJournal, const TJournalCase& c) {
        SCOPED_TRACE(AName);
        Plant();
        WriteFiles(folder_, {{OutputMoveJournal, AJournal}});
        c.Plant(folder_, elsewhere_);
        TFiles expected = FolderContent(folder_);
        const TFiles elsewhere = FolderContent(elsewhere_);
        expected.erase(OutputMoveJournal);
        if (!c.Damaged) {
            expected["roads.shp"] = "new shp";
            expected.erase("roads.prj");
        }
        RemoveStagingLeftovers(folder_);
        EXPECT_EQ(FolderContent(folder_), expected);
        EXPECT_EQ(FolderContent(elsewhere_), elsewhere);
        ShutdownLog();
        const std::string log = LogText();
        EXPECT_EQ(log.find("Removed the damaged output move journal " + Journal()) != std::string::npos, c.Damaged)
            << log;
        fs::remove(AppFolder() + "/Kelvane2.log");
    };
    for (const TJournalCase& c : cases) run(c.Name, "kelvane output move 2\n" + c.Lines, c);
    // Not this version's journal at all.
    const TJournalCase sound = {"", "", NoChange, true};
    run("the first version's, which names no owner",
        "kelvane output move 1\nfrom " + Stage + "\nmove roads.shp\nremove roads.prj\nend\n", sound);
    run("no journal", "PK\x03\x04 not a journal\n", sound);
    // A link of the journal's name to a sound journal elsewhere.
    const std::string target = elsewhere_ + "-journal";
    tarnex::testfiles::WriteFileText(target, "kelvane output move 2\nowner elsewhere.example boot 1234 42\nfrom " +
                                                 Stage + "\nmove roads.shp\nend\n");
    const TJournalCase link = {"", "", [&](const std::string& AFolder, const std::string&) {
                                   fs::remove(AFolder + "/" + OutputMoveJournal);
                                   fs::create_symlink(target, AFolder + "/" + OutputMoveJournal);
                               },
                               true};
    run("a link to a journal", "", link);
    EXPECT_TRUE(fs::exists(target));
}

}  // namespace
