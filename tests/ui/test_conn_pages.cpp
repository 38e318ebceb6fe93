// The connection, table and field pages on real widgets: what they show for
// each kind of table, renaming a connection, and typed names that are too
// long or hold line breaks.
#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "Kelvane.Connection.Folder.h"
#include "Kelvane.Connection.SQL.h"
#include "Kelvane.Dialogs.ConnectionTypes.h"
#include "Kelvane.Frame.Pages.h"
#include "conn_pages_fixture.h"
#include "fake_connection.h"

namespace {

using namespace kelvane;
using namespace kelvane_test;

using ConnPages = ConnPagesTest;

// One row of the table-page check: the tree node to click, the text its Type field must show, and
// the text of the comment label. An empty Comment means the page has nothing to say against
// importing the file.
struct TableCase {
    const char* File;
    const char* Type;
    const char* Comment;
};

// Walks one open folder connection from table to table, so the page is also checked when it
// follows another table. An empty comment after linesm.shp shows that the reason given for one
// file does not stay for the next.
TEST_F(ConnPages, TablePageShowsTheKindOfEachFileAndWhyItCannotBeImported) {
    StartWithFiles();
    DoubleClick(Node("files"));
    // Shapefiles with Z or M values keep their own type name and carry the import reason. The TAB
    // file reports "Lines" where the 2D shapefile reports "PolyLine", so the two formats do not
    // share type names.
    const TableCase cases[] = {
        {"lines.shp", "PolyLine", ""},
        {"linesz.shp", "PolyLineZ", "Only PolyLine (2D) objects are supported for import"},
        {"linesm.shp", "PolyLineM", "Only PolyLine (2D) objects are supported for import"},
        {"stops.shp", "Point", ""},
        {"lines.tab", "Lines", ""},
    };
    for (const TableCase& c : cases) {
        SCOPED_TRACE(c.File);
        ASSERT_NE(Node(c.File), nullptr) << Dump();
        Click(Node(c.File));
        // The cast gives null when the click led to another kind of page; the assertion then ends
        // the test before the page is used.
        auto* page = dynamic_cast<TFrameTable*>(Controller().CurrentFrame());
        ASSERT_NE(page, nullptr);
        // isVisibleTo asks whether the label would show if the page did, so the answer does not
        // depend on the state of the windows around the page.
        EXPECT_TRUE(ChildOf<QLabel>(*page, "LabelType").isVisibleTo(page));
        EXPECT_EQ(ChildOf<QLabel>(*page, "LabelType").text(), "Type");
        EXPECT_TRUE(ChildOf<QLineEdit>(*page, "EditType").isReadOnly());
        EXPECT_EQ(ChildOf<QLineEdit>(*page, "EditType").text(), c.Type);
        EXPECT_EQ(ChildOf<QLabel>(*page, "LabelComment").text(), c.Comment);
    }
}

// A .dbf whose header counts no records before the two it holds: the
// shapes have no record to read, and the table's page says so as the scan
// found it, below why a Z polyline cannot be imported.
TEST_F(ConnPages, TablePageSaysATableWithFewerRecordsThanShapes) {
    fs::create_directories(Data());
    WriteLayer(Data() + "/stops.shp", "ESRI Shapefile", wkbPoint, "POINT (0 0)");
    WriteLayer(Data() + "/linesz.shp", "ESRI Shapefile", wkbLineString25D, "LINESTRING Z (0 0 1,1 1 2)");
    for (const char* name : {"stops", "linesz"}) {
        const std::string dbf = Data() + "/" + name + ".dbf";
        std::string bytes = tarnex::testfiles::ReadFileText(dbf);
        // Bytes 4 to 7 of a .dbf header hold the record count as a little-endian number. Setting
        // just those to 0 leaves the two records in place behind the header, which gives the
        // mismatch the message describes: 0 counted, 2 found.
        bytes.replace(4, 4, tarnex::testfiles::Little(0));
        tarnex::testfiles::WriteFileText(dbf, bytes);
    }
    // The tables are damaged before the connection is opened, since the page repeats what the scan
    // found at that time.
    WriteIni(FolderSection(1, "files", Data()));
    Start();
    DoubleClick(Node("files"));
    // Before is the text expected ahead of the damage message. The point table has no other
    // remark, so its comment starts with "Table file"; linesz has its import reason first, ended
    // by a line break.
    const struct {
        const char* File;
        const char* Before;
    } cases[] = {{"stops", ""}, {"linesz", "Only PolyLine (2D) objects are supported for import\n"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.File);
        const std::string file = std::string(c.File) + ".shp";
        ASSERT_NE(Node(QString::fromStdString(file)), nullptr) << Dump();
        Click(Node(QString::fromStdString(file)));
        auto* page = dynamic_cast<TFrameTable*>(Controller().CurrentFrame());
        ASSERT_NE(page, nullptr);
        // The message names the .dbf by its full path but the shapefile by its bare name. For
        // stops it ends "0 records for the 2 shapes of stops.shp; the records it does not hold
        // read as empty".
        EXPECT_EQ(ChildOf<QLabel>(*page, "LabelComment").text().toStdString(),
                  c.Before + ("Table file " + Data() + "/" + c.File +
                              ".dbf is damaged: its header counts 0 records, but 2 whole records follow it; it has "
                              "0 records for the 2 shapes of " + file + "; the records it does not hold read as empty"));
    }
    // The damage is told on the page alone; opening the connection and clicking the tables bring
    // up no message box.
    EXPECT_TRUE(prompts_.Records.empty());
}

// A file that cannot be read still gets its node in the tree, so that the user can click it and
// learn the reason from the comment label.
TEST_F(ConnPages, ATabFileTheReaderRefusesShowsItsComment) {
    fs::create_directories(Data());
    // A TAB with its MAP file is listed; contents no reader takes.
    tarnex::testfiles::WriteFileText(Data() + "/broken.tab", "!table\r\nnot a table\r\n");
    tarnex::testfiles::WriteFileText(Data() + "/broken.map", std::string(600, 'x'));
    WriteIni(FolderSection(1, "files", Data()));
    Start();
    DoubleClick(Node("files"));
    ASSERT_NE(Node("broken.tab"), nullptr) << Dump();
    Click(Node("broken.tab"));
    auto* page = dynamic_cast<TFrameTable*>(Controller().CurrentFrame());
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(ChildOf<QLabel>(*page, "LabelComment").text(),
              "This TAB file is either in extended format or have a blocksize <> 512");
}

// The counterpart of the file tables: for a database table the type label and edit are hidden,
// while the comment label is checked for being empty, not for being hidden.
TEST_F(ConnPages, DatabaseTableShowsNeitherTypeNorComment) {
    // The connection kind is registered before Start, so it is known by the time the workspace
    // naming it is read.
    TestDbConnection::Register();
    WriteIni(TestDbConnection::Section("db"));
    Start();
    DoubleClick(Node("db"));
    Click(Node("a"));
    auto* page = dynamic_cast<TFrameTable*>(Controller().CurrentFrame());
    ASSERT_NE(page, nullptr);
    EXPECT_FALSE(ChildOf<QLabel>(*page, "LabelType").isVisibleTo(page));
    EXPECT_FALSE(ChildOf<QLineEdit>(*page, "EditType").isVisibleTo(page));
    EXPECT_EQ(ChildOf<QLabel>(*page, "LabelComment").text(), "");
}

TEST_F(ConnPages, FieldPageShowsNameAndType) {
    StartWithFiles();
    DoubleClick(Node("files"));
    Click(Node("lines.shp"));
    // Fields sit below their table in the tree, so the branches are opened before the field's node
    // is looked for.
    Tree().expandAll();
    ASSERT_NE(Node("NAME"), nullptr) << Dump();
    Click(Node("NAME"));
    auto* page = dynamic_cast<TFrameField*>(Controller().CurrentFrame());
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(ChildOf<QLineEdit>(*page, "EditFieldName").text(), "NAME");
    EXPECT_EQ(ChildOf<QLineEdit>(*page, "EditType").text(), "Char(40)");
    for (const char* e : {"EditFieldName", "EditType"}) EXPECT_TRUE(ChildOf<QLineEdit>(*page, e).isReadOnly()) << e;
    std::vector<std::string> captions;
    // Collects the text of each label on the page. Comparing the whole list, and not single
    // labels, makes the test fail when a caption is added, lost or moved.
    for (QLabel* l : page->findChildren<QLabel*>()) captions.push_back(l->text().toStdString());
    EXPECT_EQ(captions, (std::vector<std::string>{"Field Name", "Type"}));
}

TEST_F(ConnPages, FolderPageRenamesAnOpenConnectionAndClosesIt) {
    StartWithFiles();
    DoubleClick(Node("files"));
    // Makes sure the connection is open and lists tables; otherwise the childCount of 0 after
    // saving would prove nothing about closing.
    ASSERT_GT(Node("files")->childCount(), 0);
    Click(Node("files"));
    auto* page = dynamic_cast<TFrameConnectionFolder*>(Controller().CurrentFrame());
    ASSERT_NE(page, nullptr);
    std::vector<std::string> captions;
    for (QLabel* l : page->findChildren<QLabel*>()) captions.push_back(l->text().toStdString());
    EXPECT_EQ(captions, (std::vector<std::string>{"Connection Name", "Folder Path"}));
    EXPECT_EQ(ChildOf<QLineEdit>(*page, "EditName").text(), "files");
    EXPECT_EQ(ChildOf<QLineEdit>(*page, "EditPath").text().toStdString(), Data());
    EXPECT_TRUE(ChildOf<QLineEdit>(*page, "EditPath").isReadOnly());
    EXPECT_EQ(ChildOf<QPushButton>(*page, "ButtonSave").text(), "Save");

    TypeInto(ChildOf<QLineEdit>(*page, "EditName"), "renamed");
    Press(ChildOf<QPushButton>(*page, "ButtonSave"));
    // The node is looked up again by its new name, which shows that the tree took over the rename.
    // Saving also closes the connection and drops its tables, while the folder path stays as it
    // was.
    auto* node = NodeAs<TConnectionNode>("renamed");
    ASSERT_NE(node, nullptr) << Dump();
    EXPECT_FALSE(node->Connection()->Active());
    EXPECT_EQ(node->childCount(), 0);
    EXPECT_EQ(dynamic_cast<TKelvaneConnectionFolder*>(node->Connection())->Path(), Data());
    EXPECT_TRUE(prompts_.Records.empty());
}

// Both names go through the same page in turn: a refused name must leave the connection as it was
// and the page usable, so that the long name can then be saved from it.
TEST_F(ConnPages, ANameWithALineBreakIsRefusedAndA10000CharacterNameKept) {
    StartWithFiles();
    Click(Node("files"));
    auto* page = dynamic_cast<TFrameConnectionFolder*>(Controller().CurrentFrame());
    ASSERT_NE(page, nullptr);
    TypeInto(ChildOf<QLineEdit>(*page, "EditName"), "two\nlines");
    Press(ChildOf<QPushButton>(*page, "ButtonSave"));
    ASSERT_EQ(prompts_.Records.size(), 1u);
    EXPECT_EQ(prompts_.Records[0].Text, "Connection Name may not contain line breaks or other control characters");
    EXPECT_EQ(prompts_.Records[0].Icon, TMsgDlgType::mtError);
    // The node is still found under its old name, and the connection behind it has kept that name
    // too, so neither took the refused text.
    ASSERT_NE(NodeAs<TConnectionNode>("files"), nullptr);
    EXPECT_EQ(NodeAs<TConnectionNode>("files")->Connection()->ConnectionName(), "files");

    const std::string longName(10000, 'n');
    TypeInto(ChildOf<QLineEdit>(*page, "EditName"), QString::fromStdString(longName));
    Press(ChildOf<QPushButton>(*page, "ButtonSave"));
    // Still the one message from the refused name: saving the long name added none.
    EXPECT_EQ(prompts_.Records.size(), 1u);
    ASSERT_NE(Node(QString::fromStdString(longName)), nullptr);
    Stop();
    // The line end is part of the text searched for, so a name cut short in the file would not
    // match. Stop comes first so that the workspace file is read after the program has closed.
    EXPECT_NE(IniText().find("connectionname=" + longName + "\r\n"), std::string::npos);
}

TEST_F(ConnPages, AVanishedFolderShowsItsPagesAndListsNothing) {
    StartWithFiles();
    DoubleClick(Node("files"));
    ASSERT_NE(Node("lines.shp"), nullptr);
    // The folder goes after its tables were listed, so the tree still holds nodes for files that
    // no longer exist, and clicking them must still bring up their pages.
    fs::remove_all(Data());
    Click(Node("lines.shp"));
    auto* table = dynamic_cast<TFrameTable*>(Controller().CurrentFrame());
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(ChildOf<QLabel>(*table, "LabelComment").text(), "");
    Click(Node("files"));
    auto* page = dynamic_cast<TFrameConnectionFolder*>(Controller().CurrentFrame());
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(ChildOf<QLineEdit>(*page, "EditPath").text().toStdString(), Data());
    // Saving closes the connection; opening it again lists nothing.
    Press(ChildOf<QPushButton>(*page, "ButtonSave"));
    DoubleClick(Node("files"));
    EXPECT_EQ(Node("files")->childCount(), 0);
}

// A folder removed after the workspace was read is said, by its path, each
// time the connection is opened (a double-click or the menu's Open), and
// the connection stays closed, drawn plain, without tables: as a database
// that cannot be reached.
TEST_F(ConnPages, OpeningAFolderThatIsGoneSaysSoAndStaysClosed) {
    StartWithFiles();
    fs::remove_all(Data());
    const std::string said = "Folder " + Data() + " no longer exists.";
    // Double-click, menu, then double-click again: the third round shows that earlier failed
    // attempts do not silence the message.
    for (const bool menu : {false, true, false}) {
        SCOPED_TRACE(menu ? "Open in the menu" : "double-click");
        // Emptied in each round, so that a message left from the round before cannot pass for this
        // one's.
        prompts_.Records.clear();
        if (menu) {
            Click(Node("files"));
            ASSERT_TRUE(RightClick(Node("files")));
            MenuItem("Open")->trigger();
        } else {
            DoubleClick(Node("files"));
        }
        // A fatal assertion inside a helper leaves just the helper. This wrapper passes the
        // failure on and ends the test, so later rounds do not run on a broken state.
        ASSERT_NO_FATAL_FAILURE(ExpectOpenFailed("files", said));
    }
    // The message is written to the log as well as shown to the user.
    EXPECT_NE(LogTextOrEmpty().find(said), std::string::npos);
}

// F5 on an open folder connection whose folder has gone says so, as Open
// does, and closes the connection: drawn plain, without tables. A
// double-click then says it again.
TEST_F(ConnPages, RefreshingAFolderThatIsGoneSaysSoAndClosesIt) {
    StartWithFiles();
    DoubleClick(Node("files"));
    ASSERT_GT(Node("files")->childCount(), 0) << Dump();
    // A table is selected when F5 is pressed, not the connection itself, so the refresh has to
    // reach the connection from a node below it.
    Click(Node("lines.shp"));
    fs::remove_all(Data());
    const std::string said = "Folder " + Data() + " no longer exists.";
    prompts_.Records.clear();
    QTest::keyClick(form_.get(), Qt::Key_F5);
    ASSERT_NO_FATAL_FAILURE(ExpectOpenFailed("files", said));
    prompts_.Records.clear();
    DoubleClick(Node("files"));
    ASSERT_NO_FATAL_FAILURE(ExpectOpenFailed("files", said));
}

}  // namespace

namespace {

using namespace kelvane;
using namespace kelvane_test;

// Takes the page through three states: filled from the workspace, saved with all five entries
// changed, and refused because of one bad entry.
TEST_F(ConnPagesTest, DatabasePageCopiesItsFiveEntriesBackOnSave) {
    // The section has no password line, which is why the password edit is expected to be empty
    // below.
    WriteIni("[connection001]\r\nprovider=postgre\r\nconnectionname=db\r\nserver=old-host\r\ndatabase=old\r\n"
             "user=someone\r\n");
    Start();
    Click(Node("db"));
    auto* page = dynamic_cast<TFrameConnectionSQL*>(Controller().CurrentFrame());
    ASSERT_NE(page, nullptr) << Dump();
    EXPECT_EQ(ChildOf<QLineEdit>(*page, "EditServer").text(), "old-host");
    EXPECT_EQ(ChildOf<QLineEdit>(*page, "EditDatabase").text(), "old");
    EXPECT_EQ(ChildOf<QLineEdit>(*page, "EditUser").text(), "someone");
    EXPECT_EQ(ChildOf<QLineEdit>(*page, "EditPassword").text(), "");
    EXPECT_EQ(ChildOf<QLineEdit>(*page, "EditPassword").echoMode(), QLineEdit::Password);
    // Each value differs from the one loaded, so an entry that was not copied back would show up
    // as its old value.
    const std::pair<const char*, const char*> entries[] = {{"EditName", "city"},
                                                           {"EditServer", "new-host"},
                                                           {"EditDatabase", "gis"},
                                                           {"EditUser", "kelvane"},
                                                           {"EditPassword", "pw"}};
    for (const auto& [edit, text] : entries) TypeInto(ChildOf<QLineEdit>(*page, edit), text);
    Press(ChildOf<QPushButton>(*page, "ButtonSave"));
    auto* node = NodeAs<TConnectionNode>("city");
    ASSERT_NE(node, nullptr) << Dump();
    // This pointer is used again after the refused save, to see that the same connection still has
    // the server from the first one.
    auto* sql = dynamic_cast<TKelvaneConnectionSQL*>(node->Connection());
    ASSERT_NE(sql, nullptr);
    EXPECT_EQ(sql->ConnectionName(), "city");
    EXPECT_EQ(sql->Server(), "new-host");
    EXPECT_EQ(sql->Database(), "gis");
    EXPECT_EQ(sql->User(), "kelvane");
    EXPECT_EQ(sql->Password(), "pw");
    // A line break in the server is refused; nothing changes.
    TypeInto(ChildOf<QLineEdit>(*page, "EditServer"), "a\nb");
    Press(ChildOf<QPushButton>(*page, "ButtonSave"));
    // The records are not cleared between the two saves, so a count of 1 also shows that the first
    // save brought up no message.
    ASSERT_EQ(prompts_.Records.size(), 1u);
    EXPECT_EQ(prompts_.Records[0].Text, "Server may not contain line breaks or other control characters");
    EXPECT_EQ(sql->Server(), "new-host");
}

TEST_F(ConnPagesTest, CancelInTheConnectionTypeDialogAddsNoConnection) {
    Start();
    // The tree as text, taken before the menu is used; comparing it afterwards catches a node
    // added anywhere, not just below this list.
    const std::string before = Dump();
    Click(Node("Database Connections"));
    ASSERT_TRUE(RightClick(Node("Database Connections")));
    // Set inside the step. Without it the test would also pass if the dialog never opened, since
    // the tree would then be unchanged too.
    bool shown = false;
    // The step is handed over before the menu item is triggered, because a modal dialog holds up
    // the caller until it is closed.
    OnModal<TConnectionSelectionDlg>([&](TConnectionSelectionDlg& d) {
        shown = true;
        // A kind is chosen first, so that it is Cancel that keeps the connection from being added
        // and not a missing choice.
        ChooseItem(ChildOf<QComboBox>(d, "ComboBoxConnections"), "PostgreSQL");
        Press(ChildOf<QPushButton>(d, "Button2"));
    });
    MenuItem("New Connection")->trigger();
    EXPECT_TRUE(shown);
    EXPECT_EQ(Dump(), before);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

}  // namespace
