// Network folders on real widgets: a folder reached through a symbolic link
// is the folder it leads to (Add Network, the import page's question before
// it replaces a network), and a network of no workspace entry is not
// replaced without asking. Links are made in the test's temporary folder.
#include <gtest/gtest.h>

#include <filesystem>

#include "Kelvane.Network.h"
#include "test_import_pages_fixture.h"

namespace {

using namespace kelvane;
using namespace kelvane_test;

class TreeFoldersTest : public ImportPagesTest {
protected:
    std::string Link(const std::string& ATarget, const std::string& ALink) {
        const std::string l = Path(ALink);
        fs::create_directory_symlink(ATarget, l);
        return l;
    }
    // Add Network from the Networks node's menu, the folder picker
    // answering AFolder; the node selected afterwards.
    QTreeWidgetItem* AddNetwork(const std::string& AFolder) {
        Click(Node("Networks"));
        if (!RightClick(Node("Networks"))) return nullptr;
        prompts_.Script.push_back(std::optional<std::string>(AFolder));
        QAction* add = MenuItem("Add Network");
        Controller().PopupMenu()->hide();
        if (!add) return nullptr;
        add->trigger();
        QApplication::processEvents();
        return Tree().currentItem();
    }
    static QTreeWidgetItem* ChildNamed(QTreeWidgetItem* AParent, const QString& AText) {
        for (int i = 0; AParent && i < AParent->childCount(); ++i)
            if (AParent->child(i)->text(0) == AText) return AParent->child(i);
        return nullptr;
    }
    // Opens the network of ANode and adds the vehicle AName from its
    // Vehicles node's menu, as a hand does.
    void AddVehicle(QTreeWidgetItem* ANode, const std::string& AName) {
        DoubleClick(ANode);
        QTreeWidgetItem* vehicles = ChildNamed(ANode, "Vehicles");
        ASSERT_NE(vehicles, nullptr) << Dump();
        Click(vehicles);
        ASSERT_TRUE(RightClick(vehicles));
        QAction* add = MenuItem("Add Vehicle");
        ASSERT_NE(add, nullptr);
        Controller().PopupMenu()->hide();
        prompts_.Script.push_back(std::optional<std::string>(AName));
        add->trigger();
        ASSERT_NE(ChildNamed(vehicles, QString::fromStdString(AName)), nullptr) << Dump();
    }
};

// Add Network on a link to a workspace network's folder selects that
// network: one node, one section, and vehicles added through the node of
// either path ("Bus B" and "Car C") both stay.
TEST_F(TreeFoldersTest, AddNetworkThroughALinkIsTheNetworkItLeadsTo) {
    const std::string folder = ImportSample(dir_.string()).Folder;
    NameNetwork(folder, "Sample");
    WriteIni("[network001]\r\npath=" + folder + "\r\n");
    Start();
    QTreeWidgetItem* networks = Node("Networks");
    ASSERT_EQ(networks->childCount(), 1);
    QTreeWidgetItem* first = networks->child(0);
    QTreeWidgetItem* added = AddNetwork(Link(folder, "link") + "/");
    EXPECT_EQ(networks->childCount(), 1) << Dump();
    EXPECT_EQ(added, first);
    EXPECT_EQ(IniText().find("[network002]"), std::string::npos) << IniText();

    // A vehicle through the first node, one through the node Add Network
    // gave; the window closes and saves.
    AddVehicle(first, "Bus B");
    AddVehicle(added, "Car C");
    Stop();
    const std::string settings = tarnex::testfiles::ReadFileText(folder + "/Kelvane2_Network.ini");
    for (const char* name : {"Name=Bus B\r\n", "Name=Car C\r\n"})
        EXPECT_NE(settings.find(name), std::string::npos) << name << " in\n" << settings;
}

// Execute on the file page asks before it replaces the network its folder
// holds, whether the folder is typed through a link to a workspace
// network's folder or holds a network that is no entry of the workspace;
// No starts no import and changes nothing.
TEST_F(TreeFoldersTest, ExecuteIntoAFolderHoldingAnyNetworkAsksFirst) {
    const std::string roads = Path("networks/roads");
    NameNetwork(roads, "Roads");
    const std::string copied = Path("networks/copied");
    NameNetwork(copied, "Old Roads");
    WriteIni("[network001]\r\npath=" + roads + "\r\n" + ImportFakeConnection::Section("importfolder", "Shapes"));
    ImportFakeConnection::Fields = {{"ID", ftInteger}, {"NAME", ftChar}};
    Start();
    ASSERT_NE(Node("Roads"), nullptr) << Dump();
    DoubleClick(Node("Shapes"));
    auto* table = NodeAs<TTableNode>("roads");
    ASSERT_NE(table, nullptr) << Dump();
    Click(table);
    auto* page = ShowImport<TFrameImport>(table);
    ASSERT_NE(page, nullptr);

    const std::string link = Link(roads, "roadslink");
    const struct {
        std::string Typed, Question;
    } cases[] = {
        {link, "The folder " + roads + " already holds the network Roads. Replace it?"},
        {Link(Path("networks"), "all") + "/roads/", "The folder " + roads + " already holds the network Roads. Replace it?"},
        {copied, "The folder " + copied + " already holds the network Old Roads. Replace it?"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Typed);
        const std::string before = tarnex::testfiles::ReadFileText(NetworkConfigFile(c.Typed));
        Type(Edit(page, "EditFolder"), QString::fromStdString(c.Typed));
        prompts_.Records.clear();
        prompts_.Script.push_back(TModalResult::mrNo);
        Press(page, "ButtonExecute");
        EXPECT_EQ(Messages(), std::vector<std::string>{c.Question});
        EXPECT_TRUE(ImportFakeConnection::Imports.empty());
        EXPECT_EQ(tarnex::testfiles::ReadFileText(NetworkConfigFile(c.Typed)), before);
        // Yes lets the import start.
        prompts_.Records.clear();
        Press(page, "ButtonExecute");
        EXPECT_EQ(Messages(), std::vector<std::string>{c.Question});
        ASSERT_EQ(ImportFakeConnection::Imports.size(), 1u);
        EXPECT_EQ(ImportFakeConnection::Imports[0].Path, c.Typed);
        ImportFakeConnection::Imports.clear();
    }
    EXPECT_EQ(Node("Networks")->childCount(), 1);
}

}  // namespace
