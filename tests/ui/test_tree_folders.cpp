// Network folders on real widgets: a folder reached through a symbolic link
// is the folder it leads to (Add Network, the import page's question before
// it replaces a network), a network of no workspace entry is not replaced
// without asking, and an external-id field the import had to leave out is
// said. Links are made in the test's temporary folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "Kelvane.Network.h"
#include "Kelvane.SampleData.h"
#include "support/gis_sample_layer.h"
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
        prompts_.Script.emplace_back(std::optional<std::string>(AFolder));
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
        prompts_.Script.emplace_back(std::optional<std::string>(AName));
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
        prompts_.Script.emplace_back(TModalResult::mrNo);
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

// The first value of a layer's column, in record order, that an earlier
// record has already, as OGR reads it.
std::string FirstRepeatedValue(const std::string& ALayer, const std::string& AField) {
    const auto layer = tarnex::gistest::ReadWithOgr(ALayer);
    int field = -1;
    for (size_t i = 0; i < layer.Fields.size(); ++i)
        if (QString::fromStdString(layer.Fields[i].Name).compare(QString::fromStdString(AField), Qt::CaseInsensitive) == 0)
            field = static_cast<int>(i);
    EXPECT_GE(field, 0) << AField;
    std::set<std::string> seen;
    for (const auto& f : layer.Features)
        if (field >= 0 && !seen.insert(QString::fromStdString(f.Values[static_cast<size_t>(field)]).trimmed().toStdString()).second)
            return QString::fromStdString(f.Values[static_cast<size_t>(field)]).trimmed().toStdString();
    return "<none repeats>";
}

// The sample roads imported with their repeated street names as the
// external id: the network is built and registered without external ids,
// the user is told which field was left out and its first repeated value,
// and the log does not call it a plain success.
TEST_F(TreeFoldersTest, ARepeatedExternalIdIsSaidAndTheNetworkStays) {
    const char* old = std::getenv(DataFolderVariable);
    saved_[DataFolderVariable] = old ? std::optional<std::string>(old) : std::nullopt;
    ::setenv(DataFolderVariable, KELVANE_SOURCE_DIR "/data", 1);
    Start();
    Child("AddSHPSample1")->trigger();
    DoubleClick(Node("OSM SHP Sample"));
    ChooseFromMenu("roads.shp", "Import");
    QApplication::processEvents();
    auto* page = dynamic_cast<TFrameImport*>(Controller().CurrentFrame());
    ASSERT_NE(page, nullptr);
    QComboBox* ids = Box(page, "ComboBoxExternalID");
    int name = -1;
    for (int i = 0; i < ids->count(); ++i)
        if (ids->itemData(i, FieldNameRole).toString().compare("name", Qt::CaseInsensitive) == 0) name = i;
    ASSERT_GE(name, 0) << testing::PrintToString(Items(ids));
    Pick(ids, ids->itemText(name));
    const std::string field = ids->itemData(name, FieldNameRole).toString().toStdString();
    Press(page, "ButtonExecute");

    const std::string sample = Documents() + "/Kelvane 2/OSM_SHP";
    const std::string warning = "The External ID field " + field +
                                " was not imported: External ID has duplicate values (first duplicate: \"" +
                                FirstRepeatedValue(sample + "/roads.shp", field) +
                                "\"). The network was built without external IDs.";
    ASSERT_EQ(Messages(),
              (std::vector<std::string>{"Do you want to create folder " + sample + "/Network", warning}));
    EXPECT_EQ(prompts_.Records[1].Icon, TMsgDlgType::mtWarning);
    QTreeWidgetItem* net = Node("OSM SHP Sample: roads.shp");
    ASSERT_NE(net, nullptr) << Dump();
    EXPECT_EQ(Tree().currentItem(), net);
    TKelvaneNetwork* network = Controller().Client().LocateNetwork(sample + "/Network");
    ASSERT_NE(network, nullptr);
    EXPECT_EQ(network->Externalidfield, "");
    EXPECT_FALSE(network->ExistExternalID());
    const std::string log = LogTextOrEmpty();
    EXPECT_NE(log.find("WARNING  : " + warning), std::string::npos) << log;
    EXPECT_NE(log.find("INFO     : Import Completed with Warnings"), std::string::npos) << log;
    EXPECT_EQ(log.find("Import Completed Successfully"), std::string::npos) << log;
}

}  // namespace
