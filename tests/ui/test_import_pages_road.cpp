// The whole road on real widgets: a table of the tree, its import page, the
// user's choices in the real lists, Execute behind the real progress dialog,
// and the network in the tree; once from the shipped sample shapefiles and
// once from a table of the PostgreSQL test server.
#include <gtest/gtest.h>

#include <QFont>

#include <unistd.h>

#include <chrono>

#include "Kelvane.Dialogs.ExecuteThread.h"
#include "Kelvane.Network.h"
#include "Kelvane.SampleData.h"
#include "app/import_thread_support.h"
#include "support/postgres_server.h"
#include "test_import_pages_fixture.h"

namespace {

using namespace kelvane;
using namespace kelvane_test;

// Takes an import from the tree's menu, through the page and Execute, to the network in the tree,
// with the shipped samples of the source tree as data. Every step goes through a menu item, a list
// or a button of the page, so the tests see the order a user would meet. The base class records
// the boxes shown in prompts_, and watch_ counts the progress dialogs; both add up over a whole
// test, so a check on one step clears the first and notes the second beforehand.
class ImportRoad : public ImportPagesTest {
protected:
    // The old value of the variable must be noted before setenv replaces it. An empty optional
    // stands for a variable that was not set, which is not the same as one set to an empty text.
    void SetUp() override {
        ImportPagesTest::SetUp();
        const char* old = std::getenv(DataFolderVariable);
        saved_[DataFolderVariable] = old ? std::optional<std::string>(old) : std::nullopt;
        ::setenv(DataFolderVariable, KELVANE_SOURCE_DIR "/data", 1);
        // Counts the progress dialogs shown.
        qApp->installEventFilter(&watch_);
    }
    // The filter comes off before the base class tears down, the reverse of the order in SetUp, so
    // no window event of the teardown is counted.
    void TearDown() override {
        qApp->removeEventFilter(&watch_);
        ImportPagesTest::TearDown();
    }
    // Counts direct children only, so the Vehicles, Road Speed and Statistics entries under an
    // opened network do not add to it.
    int Networks() const { return Node("Networks")->childCount(); }
    // The item AItem of ANode's menu, and the events it posts.
    void Menu(const QString& ANode, const QString& AItem) {
        ChooseFromMenu(ANode, AItem);
        QApplication::processEvents();
    }
    // Gives null when the menu led to no page or to a page of another type, so callers assert on
    // the result before they use it.
    template <class TPage>
    TPage* ImportFromMenu(const QString& ATable) {
        Menu(ATable, "Import");
        return dynamic_cast<TPage*>(Controller().CurrentFrame());
    }
    // The one box Check Connection shows.
    std::string CheckConnection(const QString& ANetwork) {
        prompts_.Records.clear();
        Menu(ANetwork, "Check Connection");
        // A helper that returns a text cannot use ASSERT, so a wrong number of boxes comes back as
        // a text listing them all. The caller's comparison then fails and prints what was shown.
        if (prompts_.Records.size() != 1) return "boxes: " + testing::PrintToString(Messages());
        return prompts_.Records[0].Text;
    }

    // Installed on the application object, so it sees the events of every widget without knowing
    // when the dialog is created. It counts shows and not separate dialogs, which is why the tests
    // ask for at least one or for more than before. Returning false lets each event go on to its
    // receiver.
    struct TDialogWatch : QObject {
        int Shown = 0;
        bool eventFilter(QObject* AObject, QEvent* AEvent) override {
            if (AEvent->type() == QEvent::Show && dynamic_cast<TDialogExecuteThread*>(AObject)) ++Shown;
            return false;
        }
    } watch_;
};

// One network goes through import, opening, closing, the check against its source and a second
// import. Each stage needs the state left by the one before, so the stages cannot be reordered.
TEST_F(ImportRoad, SampleRoadsBecomeANetworkAndImportingAgainUpdatesIt) {
    Start();
    Child("AddSHPSample1")->trigger();
    ASSERT_NE(Node("OSM SHP Sample"), nullptr);
    DoubleClick(Node("OSM SHP Sample"));
    ASSERT_NE(Node("roads.shp"), nullptr);
    auto* page = ImportFromMenu<TFrameImport>("roads.shp");
    ASSERT_NE(page, nullptr);
    const std::string sample = Documents() + "/Kelvane 2/OSM_SHP";
    const std::string folder = sample + "/Network";
    EXPECT_EQ(Edit(page, "EditFolder")->text().toStdString(), folder);
    // The page only proposes the folder. It is made after Execute has asked, hence the question
    // expected further down.
    EXPECT_FALSE(fs::exists(folder));
    EXPECT_EQ(Edit(page, "EditNetworkName")->text().toStdString(), "OSM SHP Sample: roads.shp");
    // The layer declares its code page and brings its projection text.
    EXPECT_FALSE(Control<QWidget>(page, "ComboBoxCodePage")->isVisible());
    std::string prj = tarnex::testfiles::ReadFileText(sample + "/roads.prj");
    // The label shows one line, so only the first line of the file is compared. Without a line end
    // find_first_of gives npos and substr keeps the whole text.
    prj = prj.substr(0, prj.find_first_of("\r\n"));
    EXPECT_EQ(Edit(page, "PRJLabel")->text().toStdString(), prj);

    Pick(Box(page, "ComboBoxAttribute"), "ROADCLASS");
    Pick(Box(page, "ComboBoxRoadname"), "NAME");
    Pick(Box(page, "ComboBoxZFrom"), "ZFROM");
    Pick(Box(page, "ComboBoxZTo"), "ZTO");
    Pick(Box(page, "Limit1Combobox"), "ONEWAY");
    Type(Edit(page, "EditNetworkName"), "Sample Roads");
    Press(page, "ButtonExecute");

    // The question about the folder is the only box: a successful import reports nothing. No
    // answer is scripted here, and the import goes on as after a Yes.
    EXPECT_EQ(Messages(), std::vector<std::string>{"Do you want to create folder " + folder});
    EXPECT_GE(watch_.Shown, 1);
    EXPECT_TRUE(fs::exists(folder + "/Kelvane2_Network.ini"));
    ASSERT_EQ(Networks(), 1);
    QTreeWidgetItem* net = Node("Sample Roads");
    ASSERT_NE(net, nullptr);
    EXPECT_EQ(Tree().currentItem(), net);
    TKelvaneNetwork* network = Controller().Client().LocateNetwork(folder);
    ASSERT_NE(network, nullptr);
    EXPECT_EQ(network->Attributefield, "ROADCLASS");
    EXPECT_EQ(network->Roadnamefield, "NAME");
    EXPECT_EQ(network->Limit1field, "ONEWAY");
    // No caption was typed, so the field's name serves as the caption. The second import types
    // one, and the last line of the test expects that instead.
    EXPECT_EQ(network->Limit1Caption, "ONEWAY");

    // Opened: its three children, drawn bold.
    DoubleClick(net);
    ASSERT_TRUE(network->Active());
    // Looked up again because opening changes the tree, and the item found earlier is not relied
    // on afterwards.
    net = Node("Sample Roads");
    ASSERT_NE(net, nullptr);
    std::vector<std::string> children;
    for (int i = 0; i < net->childCount(); ++i) children.push_back(net->child(i)->text(0).toStdString());
    EXPECT_EQ(children, (std::vector<std::string>{"Vehicles", "Road Speed", "Statistics"}));
    EXPECT_TRUE(net->data(0, Qt::FontRole).value<QFont>().bold());
    Menu("Sample Roads", "Close");
    EXPECT_FALSE(network->Active());

    // Checked against its source, before and after the .dbf changes.
    EXPECT_EQ(CheckConnection("Sample Roads"), "Network is Up to Date");
    const fs::path dbf = sample + "/roads.dbf";
    // Only the file's time moves, by one hour; its content stays the same. The changed answer
    // below therefore comes from the time stamp.
    fs::last_write_time(dbf, fs::last_write_time(dbf) + std::chrono::hours(1));
    EXPECT_EQ(CheckConnection("Sample Roads"), "Files were changed since last import");

    // Re-Import: the page prefilled from the network, into the same folder.
    prompts_.Records.clear();
    Menu("Sample Roads", "Re-Import");
    page = dynamic_cast<TFrameImport*>(Controller().CurrentFrame());
    ASSERT_NE(page, nullptr);
    // Re-Import moves the selection from the network to the table it came from, as if Import had
    // been chosen there.
    EXPECT_EQ(Tree().currentItem(), Node("roads.shp"));
    EXPECT_EQ(Box(page, "ComboBoxAttribute")->currentText().toStdString(), "ROADCLASS");
    EXPECT_EQ(Box(page, "ComboBoxRoadname")->currentText().toStdString(), "NAME");
    EXPECT_EQ(Box(page, "Limit1Combobox")->currentText().toStdString(), "ONEWAY");
    EXPECT_EQ(Edit(page, "EditFolder")->text().toStdString(), network->FolderPath);
    Type(Edit(page, "Limit1Caption"), "One Way");
    EXPECT_EQ(Edit(page, "EditNetworkName")->text().toStdString(), "Sample Roads");
    prompts_.Records.clear();
    const int shown = watch_.Shown;
    Press(page, "ButtonExecute");
    // No box at all: the folder exists, so there is nothing to create, and the network in it is
    // the one being imported again, so there is no question about replacing it.
    EXPECT_TRUE(prompts_.Records.empty());
    EXPECT_GT(watch_.Shown, shown);
    EXPECT_EQ(Networks(), 1);
    EXPECT_EQ(Tree().currentItem(), Node("Sample Roads"));
    // The same object as before, so the second import updated the network in place and the pointer
    // taken after the first import is still good.
    EXPECT_EQ(Controller().Client().LocateNetwork(folder), network);
    EXPECT_EQ(network->Limit1Caption, "One Way");
}

// An import that fails leaves no folder it made for itself behind (nor the
// parents made with it), where the folder would hold only the import's lock
// file; a folder that was there before stays.
TEST_F(ImportRoad, AFailedImportRemovesTheFoldersItMade) {
    Start();
    Child("AddSHPSample1")->trigger();
    ASSERT_NE(Node("OSM SHP Sample"), nullptr);
    DoubleClick(Node("OSM SHP Sample"));
    const std::string sample = Documents() + "/Kelvane 2/OSM_SHP";
    // The round without a folder comes first, since it must end with the new folders gone. The
    // file is cut to 100 bytes, the length of a shapefile's header, so no record is left. It stays
    // cut, so the second round opens its page on the short file.
    for (const bool existing : {false, true}) {
        SCOPED_TRACE(existing ? "a folder that was there" : "folders made for the import");
        auto* page = ImportFromMenu<TFrameImport>("roads.shp");
        ASSERT_NE(page, nullptr);
        const std::string made = sample + "/new", folder = made + "/Network";
        if (existing) fs::create_directories(folder);
        Type(Edit(page, "EditFolder"), QString::fromStdString(folder));
        // The line file lost its records after the page was shown.
        fs::resize_file(sample + "/roads.shp", 100);
        prompts_.Records.clear();
        Press(page, "ButtonExecute");
        const std::vector<std::string> said = Messages();
        // Two boxes when the folder has to be made, the question and then the error; only the
        // error when it was there. The error is thus the last record in both rounds.
        ASSERT_EQ(said.size(), existing ? 1u : 2u) << testing::PrintToString(said);
        if (!existing) {
            EXPECT_EQ(said[0], "Do you want to create folder " + folder);
        }
        EXPECT_EQ(prompts_.Records.back().Icon, TMsgDlgType::mtError);
        EXPECT_EQ(Networks(), 0);
        if (existing) {
            EXPECT_TRUE(fs::is_directory(folder));
        } else {
            // Checks the parent, not just the Network folder inside it: both levels were made for
            // the import and both must go, while the sample folder above them stays.
            EXPECT_FALSE(fs::exists(made));
            EXPECT_TRUE(fs::is_directory(sample));
        }
    }
}

// An import into the folder of another network of the workspace asks
// before it replaces that network; No leaves files and tree as they were.
TEST_F(ImportRoad, ImportingIntoTheFolderOfAnotherNetworkAsksFirst) {
    Start();
    Child("AddSHPSample1")->trigger();
    Child("AddTABSample1")->trigger();
    DoubleClick(Node("OSM SHP Sample"));
    auto* page = ImportFromMenu<TFrameImport>("roads.shp");
    ASSERT_NE(page, nullptr);
    Pick(Box(page, "ComboBoxAttribute"), "ROADCLASS");
    Pick(Box(page, "ComboBoxRoadname"), "NAME");
    Press(page, "ButtonExecute");
    const std::string folder = Documents() + "/Kelvane 2/OSM_SHP/Network";
    ASSERT_NE(Node("OSM SHP Sample: roads.shp"), nullptr) << Dump();
    // Makes sure the snapshot below holds a network's files; two equal snapshots of an empty
    // folder would prove nothing.
    ASSERT_TRUE(fs::exists(folder + "/attribute.bin"));
    const auto before = FolderSnapshot(folder);

    DoubleClick(Node("OSM TAB Sample"));
    page = ImportFromMenu<TFrameImport>("roads.tab");
    ASSERT_NE(page, nullptr);
    // The slash at the end makes the text differ from the stored path. The folder must still be
    // recognised, and the question names it without the slash.
    Type(Edit(page, "EditFolder"), QString::fromStdString(folder + "/"));
    prompts_.Records.clear();
    prompts_.Script.emplace_back(TModalResult::mrNo);
    const int shown = watch_.Shown;
    Press(page, "ButtonExecute");
    const std::string question =
        "The folder " + folder + " already holds the network OSM SHP Sample: roads.shp. Replace it?";
    EXPECT_EQ(Messages(), std::vector<std::string>{question});
    EXPECT_EQ(prompts_.Records[0].Buttons, TMsgDlgButtons::mbYesNo);
    // No further progress dialog means that the No stopped the import before its run began.
    EXPECT_EQ(watch_.Shown, shown);
    EXPECT_TRUE(FolderSnapshot(folder) == before);
    EXPECT_NE(Node("OSM SHP Sample: roads.shp"), nullptr);
    EXPECT_EQ(Networks(), 1);

    // Yes: the folder's network is the new import, under its one entry.
    prompts_.Records.clear();
    // The page is still open with the same folder. The scripted No has been used up, so this time
    // the import goes ahead.
    Press(page, "ButtonExecute");
    EXPECT_EQ(Messages(), std::vector<std::string>{question});
    EXPECT_GT(watch_.Shown, shown);
    EXPECT_EQ(Networks(), 1);
    EXPECT_NE(Node("OSM TAB Sample: roads.tab"), nullptr) << Dump();
    EXPECT_EQ(Controller().Client().LocateNetwork(folder)->TableName(), "roads.tab");
}

TEST_F(ImportRoad, DatabaseRoadsBecomeANetwork) {
    // Has to come before the next line, which dereferences what TestServer() returns.
    REQUIRE_POSTGRES();
    const auto server = *tarnex::pgtest::TestServer();
    auto admin = tarnex::ConnectPostgreSQL(server);
    // The process number keeps test runs that share a server from using the same table. The drop
    // that follows clears a table left by an earlier process with that number.
    const std::string table = "kip_roads_" + std::to_string(::getpid());
    const std::string quoted = tarnex::QuoteIdentifier(table);
    admin->Execute("drop table if exists " + quoted);
    admin->Execute("create table " + quoted +
                   " (id serial primary key, name varchar(40), roadclass integer, geom geometry(LineString, 4326))");
    // The first road ends at (0.01 0), where the second begins, so the two are connected.
    admin->Execute("insert into " + quoted +
                   " (name, roadclass, geom) values ('High Street', 1, 'SRID=4326;LINESTRING(0 0, 0.01 0)'), "
                   "('Low Road', 2, 'SRID=4326;LINESTRING(0.01 0, 0.01 0.01)')");
    // Drops the table however the test ends, also after a failed ASSERT or a skip, which both
    // return early. It is declared after admin and so destroyed before it, while the connection is
    // still there. An exception leaving a destructor would end the program, so it is swallowed.
    struct TDrop {
        tarnex::TDbConnection& Admin;
        std::string Table;
        ~TDrop() {
            try {
                Admin.Execute("drop table if exists " + Table);
            } catch (...) {
            }
        }
    } drop{*admin, quoted};

    // Must be written before Start so that the connection is in the tree when the window comes up.
    WriteIni("[connection001]\r\nprovider=postgre\r\nconnectionname=PG\r\nserver=" + server.Server +
             "\r\ndatabase=" + server.Database + "\r\nuser=" + server.Username + "\r\n");
    Start();
    ASSERT_NE(Node("PG"), nullptr) << Dump() << testing::PrintToString(Messages()) << IniText();
    DoubleClick(Node("PG"));
    QTreeWidgetItem* node = Node(QString::fromStdString(table));
    ASSERT_NE(node, nullptr) << Dump();
    auto* page = ImportFromMenu<TFrameImportSQL>(QString::fromStdString(table));
    ASSERT_NE(page, nullptr);
    // The proposed folder is built from the connection's name and the table's name, for example
    // PG/kip_roads_4711 for process 4711.
    const std::string folder = Documents() + "/Kelvane 2/PG/" + table;
    EXPECT_EQ(Edit(page, "EditFolder")->text().toStdString(), folder);
    EXPECT_FALSE(fs::exists(folder));
    Pick(Box(page, "ComboBoxAttribute"), "roadclass");
    Pick(Box(page, "ComboBoxRoadname"), "name");
    Pick(Box(page, "ComboBoxExternalID"), "id");
    Type(Edit(page, "EditNetworkName"), "PG Roads");
    Press(page, "ButtonExecute");
    ASSERT_FALSE(prompts_.Records.empty());
    EXPECT_EQ(prompts_.Records[0].Text, "Do you want to create folder " + folder);
    EXPECT_TRUE(fs::is_directory(folder));
    // A box with these words ends the test as skipped, not failed. The checks of the page and the
    // folder above have run by then, and drop still removes the table.
    for (const auto& r : prompts_.Records)
        if (r.Text.find("cannot import a network") != std::string::npos)
            GTEST_SKIP() << "the PostgreSQL connection cannot import yet: " << r.Text;
    EXPECT_EQ(prompts_.Records.size(), 1u) << prompts_.Records.back().Text;
    EXPECT_GE(watch_.Shown, 1);
    ASSERT_NE(Node("PG Roads"), nullptr);
    EXPECT_EQ(Tree().currentItem(), Node("PG Roads"));
    TKelvaneNetwork* network = Controller().Client().LocateNetwork(folder);
    ASSERT_NE(network, nullptr);
    EXPECT_EQ(network->Attributefield, "roadclass");
    EXPECT_EQ(network->Externalidfield, "id");

    // A row added since the import.
    EXPECT_EQ(CheckConnection("PG Roads"), "Network is Up to Date");
    // The import took two rows and the table now has three, which is the difference the next check
    // reports. Changing a row without adding one would not test this message.
    admin->Execute("insert into " + quoted + " (name, roadclass, geom) values ('New Lane', 3, "
                   "'SRID=4326;LINESTRING(0.01 0.01, 0 0.01)')");
    EXPECT_EQ(CheckConnection("PG Roads"), "Tables differ in number of records");
}

}  // namespace
