// Network folders reached through symbolic links, and folders that hold a
// network of no workspace entry: one folder is one network whichever path
// names it, and an import into a folder that holds any network other than
// the one re-imported asks first. The links are made here, in the test's
// temporary folder.
#include <gtest/gtest.h>

#include <filesystem>

#include "Kelvane.Client.h"
#include "Kelvane.Config.h"
#include "Kelvane.Database.h"
#include "Kelvane.Factory.Connection.h"
#include "Kelvane.Network.h"
#include "app_test_support.h"
#include "network/tarnex_configfile.h"
#include "support/test_files.h"
#include "workspace_test_support.h"

using namespace kelvane;
using namespace kelvane_test;
using tarnex::testfiles::ReadFileText;
using tarnex::testfiles::WriteFileText;
namespace fs = std::filesystem;

namespace {

class NetworkFolderTest : public AppTest {
protected:
    void SetUp() override {
        AppTest::SetUp();
        AppFolder();
        RegisterWorkspaceSettings(factory_);
        mainFile_ = Path("Kelvane2.ini");
    }
    void TearDown() override {
        ShutdownClient();
        AppTest::TearDown();
    }
    void Attach(const std::string& AText) {
        WriteFileText(mainFile_, AText);
        GetConfig().Attach(mainFile_, true);
    }
    // A folder (made, with its parents) whose settings file names the
    // network AName.
    std::string NetFolder(const std::string& AFolder, const std::string& AName) {
        return MakeNetworkSettingsFolder(Path(AFolder), "[Settings]\r\nName=" + AName + "\r\n");
    }
    // A symbolic link ALink (in the test's folder) to ATarget.
    std::string Link(const std::string& ATarget, const std::string& ALink) {
        const std::string l = Path(ALink);
        fs::create_directory_symlink(ATarget, l);
        return l;
    }
    std::string Settings(const std::string& AFolder) const { return ReadFileText(AFolder + "/Kelvane2_Network.ini"); }

    TKelvaneFactory factory_;
    std::string mainFile_;
};

// Every path that leads to the folder finds its one entry and adds none;
// the entry keeps the path it was given.
TEST_F(NetworkFolderTest, EveryPathToAWorkspaceFolderIsItsOneEntry) {
    Attach("");
    TKelvaneDatabase db(&factory_);
    const std::string real = NetFolder("data/net", "roads");
    TKelvaneNetwork* n = db.AddNetwork(real);
    const std::string link = Link(real, "link");
    const std::string chain = Link(link, "chain");
    const std::string parent = Link(Path("data"), "datalink");
    const std::string paths[] = {link, link + "/", chain, parent + "/net", parent + "/./net/"};
    for (const std::string& p : paths) {
        EXPECT_EQ(db.Networks().Locate(p), n) << p;
        EXPECT_EQ(db.AddNetwork(p), n) << p;
    }
    EXPECT_EQ(db.Networks().size(), 1u);
    EXPECT_EQ(n->FolderPath, real);
    EXPECT_EQ(ReadFileText(mainFile_).find("[network002]"), std::string::npos) << ReadFileText(mainFile_);
    // An import written through the link updates the entry, which keeps its
    // path.
    TImportParams p;
    p.Path = link;
    p.NetworkName = "roads again";
    n->LoadFromParam(p);
    n->SaveToConfig(GetConfig());
    EXPECT_EQ(n->FolderPath, real);
    EXPECT_NE(Settings(real).find("Name=roads again\r\n"), std::string::npos) << Settings(real);
    EXPECT_EQ(VarToStr(GetConfig().GetValueTemplate(n->Section, NetworkPathKey, NetworkTemplate)), real);
    // Another folder, and a link to it, are another network.
    const std::string other = NetFolder("data/other", "other");
    EXPECT_EQ(db.Networks().Locate(Link(other, "otherlink")), nullptr);
    EXPECT_EQ(db.Networks().Locate(Path("data/missing")), nullptr);
}

// ".." after a symbolic link goes up from where the link leads, as the
// system does: with lk a link to b/c, a/lk/../net is b/net, never a/net,
// whether those folders exist yet or not. Without a link ".." folds as text.
TEST_F(NetworkFolderTest, DotDotAfterALinkIsTheFolderTheSystemOpens) {
    Attach("");
    TKelvaneDatabase db(&factory_);
    const std::string near = NetFolder("ws/a/net", "near");
    const std::string far = NetFolder("ws/b/net", "far");
    fs::create_directories(Path("ws/b/c"));
    Link(Path("ws/b/c"), "ws/a/lk");
    TKelvaneNetwork* a = db.AddNetwork(near);
    TKelvaneNetwork* b = db.AddNetwork(far);
    ASSERT_NE(a, b);
    const std::string through = Path("ws/a/lk/../net");
    EXPECT_EQ(db.Networks().Locate(through), b);
    EXPECT_EQ(db.AddNetwork(through), b);
    EXPECT_EQ(db.Networks().size(), 2u);
    const std::string b_real = fs::canonical(Path("ws/b")).string();
    const struct {
        std::string Path, Normal, Same, Other;
    } cases[] = {
        {through, b_real + "/net", far, near},
        // Not made yet: where the system would make it.
        {Path("ws/a/lk/../later/"), b_real + "/later", Path("ws/b/later"), Path("ws/a/later")},
        {Path("ws/a/lk/./c2/../../x"), b_real + "/x", Path("ws/b/x"), Path("ws/a/x")},
        // A real folder, or one that is missing, folds as text.
        {Path("ws/a/net/../net"), near, near, far},
        {Path("ws/a/gone/../net/"), near, near, far},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Path);
        EXPECT_EQ(NormalizeFolderPath(c.Path), c.Normal);
        EXPECT_TRUE(SameFolder(c.Path, c.Same));
        EXPECT_FALSE(SameFolder(c.Path, c.Other));
        EXPECT_TRUE(TFolderIdentity(c.Path) == TFolderIdentity(c.Same));
        EXPECT_FALSE(TFolderIdentity(c.Path) == TFolderIdentity(c.Other));
    }
}

// Two handles on one folder each kept a copy of its settings file, and the
// later save undid the other's vehicles ("Bus B" and "Car C").
TEST_F(NetworkFolderTest, VehiclesAddedThroughTheFolderAndALinkToItAllStay) {
    Attach("");
    TKelvaneDatabase db(&factory_);
    const std::string real = NetFolder("net", "roads");
    TKelvaneNetwork* a = db.AddNetwork(real);
    TKelvaneNetwork* b = db.AddNetwork(Link(real, "link"));
    a->NewVehicle()->Name = "Bus B";
    db.SaveToConfig(GetConfig());
    b->NewVehicle()->Name = "Car C";
    db.SaveToConfig(GetConfig());
    const std::string settings = Settings(real);
    for (const char* name : {"Name=Bus B", "Name=Car C"})
        EXPECT_NE(settings.find(name), std::string::npos) << name << " in\n" << settings;
}

// A settings file that lists the folder once by its path and once through
// a link loads one entry; the second section leaves the file.
TEST_F(NetworkFolderTest, AFolderListedThroughALinkLoadsOnce) {
    const std::string real = NetFolder("net", "first");
    const std::string link = Link(real, "link");
    Attach("[network001]\r\npath=" + real + "\r\n[network002]\r\npath=" + link + "\r\n");
    {
        TKelvaneDatabase db(&factory_);
        db.LoadFromConfig(GetConfig());
        ASSERT_EQ(db.Networks().size(), 1u);
        EXPECT_EQ(db.Networks()[0]->Section, "network001");
        EXPECT_EQ(ReadFileText(mainFile_).find("[network002]"), std::string::npos);
    }
    ShutdownLog();
    EXPECT_NE(LogText().find("WARNING  : Network " + link + " is listed already in section network001." +
                             RemovedFromList),
              std::string::npos)
        << LogText();
}

// An import into AFolder asks whether to replace the network it holds;
// ANSWER is the user's answer to it.
class ConfirmImportTest : public NetworkFolderTest {
protected:
    void SetUp() override {
        NetworkFolderTest::SetUp();
        WriteFileText(AppFolder() + "/Kelvane2.ini", "");
        GetClient().Load();
    }
    TKelvaneClient& Client() { return GetClient(); }
    TKelvaneNetwork* Entry(const std::string& AFolder, const std::string& AName) {
        TImportParams p;
        p.Path = NetFolder(AFolder, AName);
        p.NetworkName = AName;
        return Client().NewNetwork(p);
    }
    std::vector<std::string> Questions() const {
        std::vector<std::string> q;
        for (const auto& r : prompts_.Records) {
            EXPECT_EQ(r.Buttons, TMsgDlgButtons::mbYesNo) << r.Text;
            q.push_back(r.Text);
        }
        return q;
    }
};

TEST_F(ConfirmImportTest, AnImportIntoALinkToAnotherNetworksFolderAsks) {
    const TKelvaneNetwork* roads = Entry("roads", "Roads");
    Entry("lanes", "Lanes");
    const std::string link = Link(roads->FolderPath, "link");
    const std::string question = "The folder " + roads->FolderPath + " already holds the network Roads. Replace it?";
    struct Case {
        const char* What;
        std::string Folder, ReImport;
        bool Asks;
    } cases[] = {
        {"new import into the link", link, "", true},
        {"new import into the link, another spelling", link + "/./", "", true},
        {"re-import of another network into the link", link, Path("lanes"), true},
        {"re-import of Roads into the link", link, roads->FolderPath, false},
        {"re-import through the link into the folder", roads->FolderPath, link, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        for (TModalResult answer : {TModalResult::mrNo, TModalResult::mrYes}) {
            prompts_.Records.clear();
            prompts_.Script = {answer};
            const bool goOn = Client().ConfirmImportInto(c.Folder, c.ReImport);
            if (!c.Asks) {
                EXPECT_TRUE(goOn);
                EXPECT_TRUE(prompts_.Records.empty());
                continue;
            }
            EXPECT_EQ(Questions(), std::vector<std::string>{question});
            EXPECT_EQ(goOn, answer == TModalResult::mrYes);
        }
    }
}

// A network that is no workspace entry (copied in, or removed from the
// workspace with its folder kept) is replaced only after the same question,
// named by its settings file or, without a name, by its folder.
TEST_F(ConfirmImportTest, AnImportIntoTheFolderOfANetworkOfNoEntryAsks) {
    Entry("kept", "Kept");
    const std::string named = NetFolder("copied", "Old Roads");
    const std::string files = Path("files");
    fs::create_directories(files);
    WriteFileText(files + "/" + tarnex::ConfigFileName, "[Config]\r\n");
    const std::string removed = Path("removed");
    {
        TImportParams p;
        p.Path = NetFolder("removed", "Removed");
        p.NetworkName = "Removed";
        Client().DeleteNetwork(Client().NewNetwork(p), nullptr);
        ASSERT_TRUE(fs::exists(removed + "/Kelvane2_Network.ini"));
    }
    const std::string empty = Path("empty");
    fs::create_directories(empty);
    WriteFileText(empty + "/roads.shp", "not a network");
    struct Case {
        const char* What;
        std::string Folder;
        std::string Question;  // empty: none
    } cases[] = {
        {"settings file naming it", named, "The folder " + named + " already holds the network Old Roads. Replace it?"},
        {"the same through a link", Link(named, "namedlink") + "/",
         "The folder " + Path("namedlink") + " already holds the network Old Roads. Replace it?"},
        {"network files only", files, "The folder " + files + " already holds the network " + files + ". Replace it?"},
        {"removed from the workspace", removed,
         "The folder " + removed + " already holds the network Removed. Replace it?"},
        {"no network", empty, ""},
        {"no folder yet", Path("new"), ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        for (TModalResult answer : {TModalResult::mrNo, TModalResult::mrYes}) {
            prompts_.Records.clear();
            prompts_.Script = {answer};
            const bool goOn = Client().ConfirmImportInto(c.Folder, "");
            if (c.Question.empty()) {
                EXPECT_TRUE(goOn);
                EXPECT_TRUE(prompts_.Records.empty());
                continue;
            }
            EXPECT_EQ(Questions(), std::vector<std::string>{c.Question});
            EXPECT_EQ(goOn, answer == TModalResult::mrYes);
        }
    }
    // Asking wrote nothing into the folders it looked at.
    EXPECT_EQ(Settings(named), "[Settings]\r\nName=Old Roads\r\n");
    EXPECT_FALSE(fs::exists(files + "/Kelvane2_Network.ini"));
    EXPECT_FALSE(fs::exists(empty + "/Kelvane2_Network.ini"));
}

}  // namespace
