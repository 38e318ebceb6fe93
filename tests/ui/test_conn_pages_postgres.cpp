// "New Connection" typed into the real dialogs against the PostgreSQL test
// cluster: the connection-type dialog, the five entries, the tables with
// their schemas, and the database page renaming an open connection.
#include <gtest/gtest.h>

#include <QLabel>
#include <QMouseEvent>

#include <map>

#include <unistd.h>

#include "Kelvane.Connection.SQL.h"
#include "Kelvane.Dialogs.ConnectionTypes.h"
#include "Kelvane.Dialogs.NewConnection.h"
#include "Kelvane.Frame.Pages.h"
#include "conn_pages_fixture.h"
#include "support/postgres_server.h"

namespace {

using namespace kelvane;
using namespace kelvane_test;
using tarnex::QuoteIdentifier;

// Runs connections of the real window against a live PostgreSQL server. Each test gets a schema of
// its own with one geometry table, made through a separate administrative session, so the window's
// connection can fail or close without affecting the cleanup. A test then either types the
// connection into the dialogs or writes it to the workspace file before the start, and compares
// the tree with what the schema holds. Objects a test adds have to exist before the window
// connects, since the tables are listed on opening.
class PostgresPages : public ConnPagesTest {
protected:
    void SetUp() override {
        ConnPagesTest::SetUp();
        // Has to come before the next line, which dereferences the test server's parameters.
        REQUIRE_POSTGRES();
        server_ = *tarnex::pgtest::TestServer();
        admin_ = tarnex::ConnectPostgreSQL(server_);
        // The process id keeps runs at the same time apart. The capital R makes quoting necessary:
        // PostgreSQL folds an unquoted name to lower case and would then look for a different
        // schema.
        schema_ = "cp_" + std::to_string(::getpid()) + "_Roads";
        // A process id can come round again, and a schema left over under the same name would make
        // the create statement fail.
        Drop();
        admin_->Execute("create schema " + QuoteIdentifier(schema_));
        admin_->Execute("create table " + QuoteIdentifier(schema_) +
                        ".streets (id int, geom geometry(LineString, 4326))");
    }
    void TearDown() override {
        // admin_ is null when SetUp ended before connecting, and then there is nothing to drop.
        if (admin_) Drop();
        // Forced: a session of the window may still be on it.
        if (admin_ && !plainDatabase_.empty())
            admin_->Execute("drop database if exists " + QuoteIdentifier(plainDatabase_) + " with (force)");
        // The base class is torn down last, in the reverse order of SetUp.
        ConnPagesTest::TearDown();
    }
    // Cascade also removes the tables in the schema, including those a test added. With "if
    // exists" the same call serves before the creation and at the end.
    void Drop() { admin_->Execute("drop schema if exists " + QuoteIdentifier(schema_) + " cascade"); }

    tarnex::TDbConnectParams server_;
    std::unique_ptr<tarnex::TDbConnection> admin_;
    std::string schema_;
    // Stays empty unless a test creates a database of its own; TearDown drops the one named here.
    std::string plainDatabase_;
};

// Goes through both dialogs: choosing the type in the first leads to the second, where the five
// entries are typed. Each handler is registered before the action that opens its dialog, because
// that action does not return while the dialog is up.
TEST_F(PostgresPages, NewConnectionTypedIntoTheDialogListsTablesWithTheirSchemas) {
    Start();
    Click(Node("Database Connections"));
    ASSERT_TRUE(RightClick(Node("Database Connections")));
    // Set inside the inner handler. Without it, a second dialog that never appeared would only
    // show up later as a missing node.
    bool typed = false;
    OnModal<TConnectionSelectionDlg>([&](TConnectionSelectionDlg& d) {
        auto& combo = ChildOf<QComboBox>(d, "ComboBoxConnections");
        for (const char* t : {"Microsoft SQL Server", "Oracle", "PostgreSQL"}) EXPECT_GE(combo.findText(t), 0) << t;
        ChooseItem(combo, "PostgreSQL");
        // Registered while the first dialog is still open, ahead of the press on its ButtonOk that
        // brings up the second.
        OnModal<TDialogNewConnection>([&](TDialogNewConnection& n) {
            auto& ok = ChildOf<QPushButton>(n, "ButtonOk");
            const std::pair<const char*, std::string> entries[] = {{"EditName", "pg"},
                                                                   {"EditServer", server_.Server},
                                                                   {"EditDatabase", server_.Database},
                                                                   {"EditUser", server_.Username},
                                                                   {"EditPassword", "any"}};
            // OK is checked before each entry is typed, so it must still be off with four of the
            // five filled in and come on only after the last.
            for (const auto& [edit, text] : entries) {
                EXPECT_FALSE(ok.isEnabled()) << edit;
                TypeInto(ChildOf<QLineEdit>(n, edit), QString::fromStdString(text));
            }
            EXPECT_TRUE(ok.isEnabled());
            typed = true;
            Press(ok);
        });
        Press(ChildOf<QPushButton>(d, "ButtonOk"));
    });
    MenuItem("New Connection")->trigger();
    ASSERT_TRUE(typed);
    auto* node = NodeAs<TConnectionNode>("pg");
    ASSERT_NE(node, nullptr) << Dump();
    auto* sql = dynamic_cast<TKelvaneConnectionSQL*>(node->Connection());
    ASSERT_NE(sql, nullptr);
    // The choice "PostgreSQL" is kept under the provider name that the workspace files in the
    // tests below use as well.
    EXPECT_EQ(sql->Name(), "postgre");
    EXPECT_EQ(sql->Server(), server_.Server);
    EXPECT_EQ(sql->Password(), "any");

    // Creating the connection only adds its node; the double-click opens it and brings the tables.
    DoubleClick(node);
    ASSERT_TRUE(sql->Active()) << sql->LastError();
    // Searches by schema, since the server may hold tables of others. Only one table was made in
    // this schema, so the match is unique.
    TTableNode* streets = nullptr;
    for (int i = 0; i < node->childCount(); ++i)
        if (auto* t = dynamic_cast<TTableNode*>(node->child(i)); t && t->Table()->Schema == schema_) streets = t;
    ASSERT_NE(streets, nullptr) << Dump();
    // The node shows the bare table name; the schema is kept in the table object.
    EXPECT_EQ(streets->text(0), "streets");
    EXPECT_EQ(streets->Table()->GeoField, "geom");
}

// A database without the postgis extension has no catalog of geometry
// tables: opening it says so, and the connection stays closed, drawn plain,
// without tables; each try says it again.
TEST_F(PostgresPages, ADatabaseWithoutPostGISIsSaidSoAndStaysClosed) {
    // Stored in the member before the database is created, so TearDown removes it even when a
    // later step fails.
    plainDatabase_ = "cp_" + std::to_string(::getpid()) + "_plain";
    admin_->Execute("drop database if exists " + QuoteIdentifier(plainDatabase_));
    admin_->Execute("create database " + QuoteIdentifier(plainDatabase_));
    WriteIni("[connection001]\r\nprovider=postgre\r\nconnectionname=plain\r\nserver=" + server_.Server +
             "\r\ndatabase=" + plainDatabase_ + "\r\nuser=" + server_.Username + "\r\n");
    Start();
    const std::string said =
        "The database " + plainDatabase_ + " has no PostGIS: no geometry tables can be listed.";
    // The second try shows that the first failure leaves nothing behind that would silence the
    // message or make the connection seem open.
    for (int attempt = 0; attempt < 2; ++attempt) {
        SCOPED_TRACE(attempt);
        // Emptied for each try, so a message from the first cannot pass for one from the second.
        prompts_.Records.clear();
        DoubleClick(Node("plain"));
        // A fatal failure inside the helper ends only the helper; this macro passes it on and ends
        // the test.
        ASSERT_NO_FATAL_FAILURE(ExpectOpenFailed("plain", said));
    }
}

// The second click of a double-click ends (its release) while the database
// answers, and that release is handled while the double-click's own
// handling runs, as a click on the node: the tables are listed once all the
// same.
TEST_F(PostgresPages, ADoubleClickWhoseReleaseComesWhileConnectingListsEachTableOnce) {
    // A second table beside streets, created before the window connects so that it belongs to the
    // first listing.
    admin_->Execute("create table " + QuoteIdentifier(schema_) + ".stops (id int, geom geometry(Point, 4326))");
    WriteIni("[connection001]\r\nprovider=postgre\r\nconnectionname=pg\r\nserver=" + server_.Server +
             "\r\ndatabase=" + server_.Database + "\r\nuser=" + server_.Username + "\r\n");
    Start();
    auto* node = NodeAs<TConnectionNode>("pg");
    ASSERT_NE(node, nullptr) << Dump();
    auto* sql = dynamic_cast<TKelvaneConnectionSQL*>(node->Connection());
    ASSERT_NE(sql, nullptr);
    QWidget* viewport = Tree().viewport();
    const QPoint at = Center(node);
    int connects = 0;
    // Stands in for the usual way to connect: it counts the calls and queues a mouse release
    // before returning a real session. The event is posted, not sent, so it waits until events are
    // next handled, and Qt deletes it afterwards.
    sql->SetConnector([&](const TKelvaneConnectionSQL&) {
        ++connects;
        // The hand lets go of the button while the server is asked.
        QApplication::postEvent(viewport, new QMouseEvent(QEvent::MouseButtonRelease, at, viewport->mapToGlobal(at),
                                                          Qt::LeftButton, Qt::NoButton, Qt::NoModifier));
        return tarnex::ConnectPostgreSQL(server_);
    });
    // Selects the node first, as a single click would; the count of connects below shows that
    // clicks alone do not open it.
    Click(node);
    // The double-click: its first click, then the second press.
    QTest::mouseClick(viewport, Qt::LeftButton, {}, at);
    QTest::mouseDClick(viewport, Qt::LeftButton, {}, at);
    // Handles whatever is still queued, so that a late second listing would be in the tree before
    // the count.
    QApplication::processEvents();
    // A release mistaken for another request to open would raise this to 2.
    ASSERT_EQ(connects, 1);
    ASSERT_TRUE(sql->Active()) << sql->LastError();
    // Counts the nodes by schema and name, so a table listed twice shows as 2 instead of being
    // hidden among the others.
    std::map<std::string, int> listed;
    for (int i = 0; i < node->childCount(); ++i)
        if (auto* t = dynamic_cast<TTableNode*>(node->child(i)))
            ++listed[t->Table()->Schema + "." + t->Table()->Name];
    EXPECT_EQ(listed[schema_ + ".streets"], 1) << Dump();
    EXPECT_EQ(listed[schema_ + ".stops"], 1) << Dump();
    for (const auto& [name, times] : listed) EXPECT_EQ(times, 1) << name;
    // Catches children that are not table nodes too, which the map leaves out.
    EXPECT_EQ(node->childCount(), static_cast<int>(sql->Tables().size()));
    EXPECT_EQ(node->text(0), "pg");
}

// Saving new entries on an open connection must close it, as its session belongs to the old ones.
// The node itself stays, with the new name and without tables, and can be opened again.
TEST_F(PostgresPages, SaveOnTheDatabasePageClosesTheOpenConnectionAndRenamesIt) {
    WriteIni("[connection001]\r\nprovider=postgre\r\nconnectionname=pg\r\nserver=" + server_.Server +
             "\r\ndatabase=" + server_.Database + "\r\nuser=" + server_.Username + "\r\n");
    Start();
    DoubleClick(Node("pg"));
    auto* node = NodeAs<TConnectionNode>("pg");
    ASSERT_NE(node, nullptr) << Dump() << LogTextOrEmpty();
    ASSERT_TRUE(node->Connection()->Active()) << Dump();
    // Makes sure there are tables now, or the check for none after the save would prove nothing.
    ASSERT_GT(node->childCount(), 0);
    Click(node);
    auto* page = dynamic_cast<TFrameConnectionSQL*>(Controller().CurrentFrame());
    ASSERT_NE(page, nullptr);
    // Compared unsorted, so the order in which the labels were added to the page counts too.
    std::vector<std::string> captions;
    for (QLabel* l : page->findChildren<QLabel*>()) captions.push_back(l->text().toStdString());
    EXPECT_EQ(captions, (std::vector<std::string>{"Connection Name", "Server", "Database", "User", "Password"}));
    EXPECT_EQ(ChildOf<QLineEdit>(*page, "EditServer").text().toStdString(), server_.Server);
    EXPECT_EQ(ChildOf<QLineEdit>(*page, "EditDatabase").text().toStdString(), server_.Database);
    EXPECT_EQ(ChildOf<QLineEdit>(*page, "EditUser").text().toStdString(), server_.Username);
    // The password must not be readable on the page.
    EXPECT_EQ(ChildOf<QLineEdit>(*page, "EditPassword").echoMode(), QLineEdit::Password);
    EXPECT_EQ(ChildOf<QPushButton>(*page, "ButtonSave").text(), "Save");

    TypeInto(ChildOf<QLineEdit>(*page, "EditName"), "pg renamed");
    TypeInto(ChildOf<QLineEdit>(*page, "EditPassword"), "secret");
    Press(ChildOf<QPushButton>(*page, "ButtonSave"));
    // The same pointer as before: the node is renamed in place, so references to it remain valid.
    ASSERT_EQ(NodeAs<TConnectionNode>("pg renamed"), node) << Dump();
    EXPECT_FALSE(node->Connection()->Active());
    EXPECT_EQ(node->childCount(), 0);
    // The typed password reaches the connection object, from which the next opening takes it.
    EXPECT_EQ(dynamic_cast<TKelvaneConnectionSQL*>(node->Connection())->Password(), "secret");
    // It opens again with the saved entries.
    DoubleClick(node);
    EXPECT_TRUE(node->Connection()->Active());
}

}  // namespace
