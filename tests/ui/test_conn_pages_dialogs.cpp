// The connection dialogs on real widgets: the connection-type dialog, and
// "Folder Connection" with its OK rule and errors, reached from the tree's
// "New Connection" as a user does.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>

#include "Kelvane.Connection.Folder.h"
#include "Kelvane.Dialogs.ConnectionTypes.h"
#include "Kelvane.Dialogs.FolderConnection.h"
#include "Kelvane.Dialogs.NewConnection.h"
#include "conn_pages_fixture.h"

namespace {

using namespace kelvane;
using namespace kelvane_test;

using ConnDialogs = ConnPagesTest;

// Each entry is a title and a key joined by "=". The dialog lists the title and hands back the
// key: choosing "PostgreSQL" answers "postgre".
const std::vector<std::string> OracleAndPostgre = {"Oracle=oracle", "PostgreSQL=postgre"};

TEST_F(ConnDialogs, ConnectionTypeDialogShowsTitlesAndAnswersTheChosenKey) {
    bool checked = false;
    // The step must be in place before SelectConnectionType is called, since that call does not
    // return until the dialog is closed.
    OnModal<TConnectionSelectionDlg>([&](TConnectionSelectionDlg& d) {
        EXPECT_EQ(d.windowTitle(), "Connections");
        EXPECT_EQ(ChildOf<QLabel>(d, "Label1").text(), "Select Connection Type...");
        EXPECT_EQ(ChildOf<QLabel>(d, "Label2").text(), "Available Data Connections");
        auto& combo = ChildOf<QComboBox>(d, "ComboBoxConnections");
        ASSERT_EQ(combo.count(), 2);
        EXPECT_EQ(combo.itemText(0), "Oracle");
        EXPECT_EQ(combo.itemText(1), "PostgreSQL");
        auto& ok = ChildOf<QPushButton>(d, "ButtonOk");
        EXPECT_EQ(ok.text(), "OK");
        EXPECT_EQ(ChildOf<QPushButton>(d, "Button2").text(), "Cancel");
        // Nothing is chosen when the dialog opens, so OK stays disabled until an item is picked.
        EXPECT_FALSE(ok.isEnabled());
        ChooseItem(combo, "PostgreSQL");
        EXPECT_TRUE(ok.isEnabled());
        // Set after the last check in the step, so the test also fails if the step never ran or
        // left early at an assertion.
        checked = true;
        Press(ok);
    });
    // Starts with a value that is no key of the list, so that an answer written by the dialog can
    // be told from one left alone.
    std::string key = "unchanged";
    EXPECT_TRUE(SelectConnectionType(nullptr, OracleAndPostgre, key));
    EXPECT_TRUE(checked);
    EXPECT_EQ(key, "postgre");
}

TEST_F(ConnDialogs, ConnectionTypeDialogCancelledKeepsTheKey) {
    OnModal<TConnectionSelectionDlg>([&](TConnectionSelectionDlg& d) {
        // A choice is made before cancelling, to show that the chosen key is dropped and not
        // written to the caller's string.
        ChooseItem(ChildOf<QComboBox>(d, "ComboBoxConnections"), "Oracle");
        Press(ChildOf<QPushButton>(d, "Button2"));
    });
    std::string key = "unchanged";
    EXPECT_FALSE(SelectConnectionType(nullptr, OracleAndPostgre, key));
    EXPECT_EQ(key, "unchanged");
}

// The guard of the window tests: a dialog that no step waits for is closed
// and the test fails, rather than waiting in it for good.
TEST_F(ConnDialogs, ADialogNoStepWaitsForIsClosedAndFailsTheTest) {
    std::string key = "unchanged";
    // Starts as true, so the false expected below must come from the call itself.
    bool chosen = true;
    // This macro expects the statement to raise one non-fatal failure holding the given text, and
    // keeps that failure from counting against this test. The text ends with the title of the
    // dialog that was closed.
    EXPECT_NONFATAL_FAILURE(chosen = SelectConnectionType(nullptr, OracleAndPostgre, key),
                            "a dialog the test did not expect showed and was closed: \"Connections\"");
    EXPECT_FALSE(chosen);
    EXPECT_EQ(key, "unchanged");
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

// "New Connection" on the folder list, with AStep driving the dialog.
class FolderDialog : public ConnPagesTest {
protected:
    // Hands the step over first and then triggers the menu item, which opens the modal dialog.
    // AStep may capture the caller's locals by reference, because it runs while the caller is
    // still waiting here. The assertion on the menu leaves this helper alone, not the test that
    // called it.
    void NewFolderConnection(std::function<void(TDialogNewConnectionFolder&)> AStep) {
        Click(Node("Folder Connections"));
        ASSERT_TRUE(RightClick(Node("Folder Connections")));
        OnModal<TDialogNewConnectionFolder>(std::move(AStep));
        MenuItem("New Connection")->trigger();
    }
};

// A folder kind an earlier test added to the program's factory goes with
// that test: "New Connection" on the folder list then opens the folder
// dialog at once, not the chooser of connection kinds.
TEST_F(FolderDialog, AKindAnEarlierTestAddedGoesWithIt) {
    {
        // The scope ends at the closing brace, before the program starts, and takes the kind
        // registered below with it. The two registrations give the factory a way to create the
        // kind and the title and class under which it is offered.
        TConnectionKindsScope earlierTest;
        TKelvaneFactory& f = GetConnectionFactory();
        f.RegisterFactoryMethod("earlierfolder", [](TFactoryArg) { return std::make_unique<TKelvaneConnectionFolder>(); });
        f.RegisterParam("earlierfolder", "Earlier Folder", ccFolder);
    }
    fs::create_directories(Data());
    Start();
    bool shown = false;
    // The step is tied to the folder dialog's type. Had the extra kind remained, the chooser would
    // have come up first, and that is a dialog of another type.
    NewFolderConnection([&](TDialogNewConnectionFolder&) { shown = true; });
    EXPECT_TRUE(shown);
}

// Keeps one dialog open through all the refusals, so each message is checked along with the fact
// that the user can correct the entry and go on. The records are not cleared, so the counts 1, 2
// and 3 show that each press brings exactly one prompt.
TEST_F(FolderDialog, OkNeedsNameAndPathAndAnExistingFolder) {
    fs::create_directories(Data());
    Start();
    NewFolderConnection([&](TDialogNewConnectionFolder& d) {
        EXPECT_EQ(d.windowTitle(), "Folder Connection");
        EXPECT_EQ(ChildOf<QLabel>(d, "Label1").text(), "Select Folder...");
        EXPECT_EQ(ChildOf<QLabel>(d, "Label6").text(), "Connection Name");
        EXPECT_EQ(ChildOf<QLabel>(d, "Label2").text(), "Folder Path");
        EXPECT_EQ(ChildOf<QToolButton>(d, "SpeedButtonFolder").text(), "...");
        auto& ok = ChildOf<QPushButton>(d, "ButtonOk");
        auto& name = ChildOf<QLineEdit>(d, "EditName");
        auto& path = ChildOf<QLineEdit>(d, "EditPath");
        EXPECT_FALSE(ok.isEnabled());
        TypeInto(name, "roads");
        EXPECT_FALSE(ok.isEnabled());
        TypeInto(path, QString::fromStdString(Data() + "/gone"));
        // OK depends just on both edits holding text; whether the folder exists is looked at when
        // OK is pressed.
        EXPECT_TRUE(ok.isEnabled());
        TypeInto(name, "");
        EXPECT_FALSE(ok.isEnabled());
        TypeInto(name, "roads");
        Press(ok);
        EXPECT_TRUE(d.isVisible());
        ASSERT_EQ(prompts_.Records.size(), 1u);
        EXPECT_EQ(prompts_.Records[0].Text, "Folder Path does not Exist");
        // This path does not exist either, yet the message is about its characters, so that check
        // comes before the one for the folder.
        TypeInto(path, QString::fromStdString(Data() + "/x*"));
        Press(ok);
        EXPECT_TRUE(d.isVisible());
        ASSERT_EQ(prompts_.Records.size(), 2u);
        EXPECT_EQ(prompts_.Records[1].Text, "Invalid Chars in Folder Path");
        // The picker's folder goes into the path edit.
        prompts_.Script.emplace_back(std::optional<std::string>(Data()));
        QTest::mouseClick(&ChildOf<QToolButton>(d, "SpeedButtonFolder"), Qt::LeftButton);
        ASSERT_EQ(prompts_.Records.size(), 3u);
        EXPECT_EQ(prompts_.Records[2].Kind, "SelectFolder");
        EXPECT_EQ(prompts_.Records[2].Title, "Select Connection Folder");
        // The picked folder replaces the bad path in the edit, so the next press of OK is accepted
        // and closes the dialog.
        EXPECT_EQ(path.text().toStdString(), Data());
        Press(ok);
        EXPECT_FALSE(d.isVisible());
    });
    auto* node = NodeAs<TConnectionNode>("roads");
    ASSERT_NE(node, nullptr) << Dump();
    EXPECT_EQ(dynamic_cast<TKelvaneConnectionFolder*>(node->Connection())->Path(), Data());
    Stop();
    // Name and path are expected on neighbouring lines, so the search also proves that they belong
    // to the same connection.
    EXPECT_NE(IniText().find("connectionname=roads\r\npath=" + Data() + "\r\n"), std::string::npos) << IniText();
}

TEST_F(FolderDialog, CancelAddsNothing) {
    Start();
    const std::string before = Dump();
    NewFolderConnection([&](TDialogNewConnectionFolder& d) {
        // The name alone is filled in, so the dialog is left half done when it is cancelled.
        TypeInto(ChildOf<QLineEdit>(d, "EditName"), "roads");
        Press(ChildOf<QPushButton>(d, "Button2"));
    });
    EXPECT_EQ(Dump(), before);
}

TEST_F(FolderDialog, ALineBreakInTheNameIsRefusedAndALongNameKept) {
    fs::create_directories(Data());
    Start();
    const std::string longName(10000, 'x');
    NewFolderConnection([&](TDialogNewConnectionFolder& d) {
        TypeInto(ChildOf<QLineEdit>(d, "EditName"), "two\nlines");
        // OK is enabled once both entries hold text, so the path is filled in as well to let the
        // press reach the check of the name.
        TypeInto(ChildOf<QLineEdit>(d, "EditPath"), QString::fromStdString(Data()));
        Press(ChildOf<QPushButton>(d, "ButtonOk"));
        EXPECT_TRUE(d.isVisible());
        ASSERT_EQ(prompts_.Records.size(), 1u);
        EXPECT_EQ(prompts_.Records[0].Text, "Connection Name may not contain line breaks or other control characters");
        // The same dialog goes on after the refusal; correcting the name is enough, as the path is
        // still there.
        TypeInto(ChildOf<QLineEdit>(d, "EditName"), QString::fromStdString(longName));
        Press(ChildOf<QPushButton>(d, "ButtonOk"));
    });
    // The tree's text now holds a name of 10000 characters, so a failure prints the first 300
    // alone.
    EXPECT_NE(Node(QString::fromStdString(longName)), nullptr) << Dump().substr(0, 300);
    Stop();
    EXPECT_NE(IniText().find("connectionname=" + longName + "\r\n"), std::string::npos);
    // No part of the refused name may reach the workspace file, not even its first line.
    EXPECT_EQ(IniText().find("two"), std::string::npos);
}

TEST_F(FolderDialog, ARelativeFolderIsKeptAsAnAbsoluteOne) {
    fs::create_directories(Data());
    Start();
    const fs::path old = fs::current_path();
    // The typed path is resolved against the current folder, so "./data/" comes to mean the test's
    // data folder. The stored path must equal Data(), without the "./" and the closing slash.
    fs::current_path(dir_);
    NewFolderConnection([&](TDialogNewConnectionFolder& d) {
        TypeInto(ChildOf<QLineEdit>(d, "EditName"), "relative");
        TypeInto(ChildOf<QLineEdit>(d, "EditPath"), "./data/");
        Press(ChildOf<QPushButton>(d, "ButtonOk"));
    });
    // The current folder belongs to the whole process, so it is put back before the assertions,
    // which could leave the test early.
    fs::current_path(old);
    auto* node = NodeAs<TConnectionNode>("relative");
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(dynamic_cast<TKelvaneConnectionFolder*>(node->Connection())->Path(), Data());
}

TEST_F(ConnDialogs, NewConnectionDialogNeedsAllFiveEntriesAndMasksThePassword) {
    bool checked = false;
    OnModal<TDialogNewConnection>([&](TDialogNewConnection& d) {
        EXPECT_EQ(d.windowTitle(), "New Connection");
        EXPECT_EQ(ChildOf<QLabel>(d, "Label1").text(), "Enter Connection Data");
        const std::pair<const char*, const char*> rows[] = {{"Label6", "Connection Name"},
                                                            {"Label2", "Server"},
                                                            {"Label3", "Database"},
                                                            {"Label4", "User"},
                                                            {"Label5", "Password"}};
        for (const auto& [label, caption] : rows) EXPECT_EQ(ChildOf<QLabel>(d, label).text(), caption);
        EXPECT_EQ(ChildOf<QLineEdit>(d, "EditPassword").echoMode(), QLineEdit::Password);
        auto& ok = ChildOf<QPushButton>(d, "ButtonOk");
        // OK is checked before each entry is typed, so it is seen disabled with 0, 1, 2 and 3
        // entries filled; the check after the loop covers 4.
        for (const char* e : {"EditName", "EditServer", "EditDatabase", "EditUser"}) {
            EXPECT_FALSE(ok.isEnabled()) << e;
            TypeInto(ChildOf<QLineEdit>(d, e), "v");
        }
        // An empty password keeps OK disabled.
        EXPECT_FALSE(ok.isEnabled());
        TypeInto(ChildOf<QLineEdit>(d, "EditPassword"), "p");
        EXPECT_TRUE(ok.isEnabled());
        // Emptying an entry that was already filled disables OK again, so the rule is applied at
        // each change and not just once.
        TypeInto(ChildOf<QLineEdit>(d, "EditServer"), "");
        EXPECT_FALSE(ok.isEnabled());
        checked = true;
        Press(ChildOf<QPushButton>(d, "Button2"));
    });
    TDialogNewConnection dialog;
    // The step ends with Cancel, so exec returns Rejected even though all five entries had been
    // filled before.
    EXPECT_EQ(dialog.exec(), QDialog::Rejected);
    EXPECT_TRUE(checked);
}

}  // namespace
