// Scenes of the connection, table, field and network pages and of the
// dialogs that make a connection.
#include <QComboBox>
#include <QLineEdit>
#include <QTreeWidget>

#include "Kelvane.Client.h"
#include "Kelvane.Connection.PostGre.h"
#include "Kelvane.Dialogs.ConnectionTypes.h"
#include "Kelvane.Dialogs.FolderConnection.h"
#include "Kelvane.Dialogs.NewConnection.h"
#include "Kelvane.MainForm.h"
#include "Kelvane.SampleWorkspace.h"
#include "Kelvane.Screenshots.h"
#include "Kelvane.System.h"
#include "Kelvane.TreeController.h"
#include "Kelvane.TreeNodes.h"

namespace screenshots {
namespace {

// A database connection shown in the tree only: the sample workspace keeps
// no database connection, and this one is not saved with it.
std::unique_ptr<kelvane::TKelvaneConnectionPostgre> SampleDatabase;

TWindows ShowPage(const QString& ANode) {
    // The returned reference is not used here, so the call counts only for its effect before the
    // node is looked up.
    Form();
    ShowNode(ANode);
    // An empty list leaves main nothing to close, so the main window stays on this page when the
    // next scene starts.
    return {};
}

TWindows DatabasePage() {
    // The file-level pointer keeps the connection alive after the scene returns, and the test
    // keeps a second call from adding a second node to the tree.
    if (!SampleDatabase) {
        SampleDatabase = std::make_unique<kelvane::TKelvaneConnectionPostgre>();
        SampleDatabase->SetConnectionName("Sample Database");
        SampleDatabase->SetServer("localhost");
        SampleDatabase->SetDatabase("gis");
        SampleDatabase->SetUser("kelvane");
        SampleDatabase->SetPassword("password");
        Form().Controller().AddConnection(*SampleDatabase);
    }
    return ShowPage("Sample Database");
}

// The sample SHP connection opened, so its tables and fields have nodes.
void OpenSampleFolder() {
    if (Node("roads.shp")) return;
    // The cast gives null for a missing node or one of another type; nothing is opened then and
    // the calling scene goes on.
    if (auto* n = dynamic_cast<kelvane::TConnectionNode*>(Node("OSM SHP Sample"))) n->Open();
    Settle();
}

TWindows TablePage() {
    OpenSampleFolder();
    return ShowPage("roads.shp");
}

TWindows FieldPage() {
    OpenSampleFolder();
    QTreeWidgetItem* table = Node("roads.shp");
    if (!table) return {};
    Click(table);
    table->setExpanded(true);
    // A table without field nodes leaves the table's own page in the picture.
    if (table->childCount() > 0) Click(table->child(0));
    return {};
}

// T is the widget class looked up under the object name AEdit. A wrong name or class leaves the
// field as it was, without an error.
template <class T>
void Type(QWidget& ADialog, const char* AEdit, const std::string& AText) {
    if (auto* e = ADialog.findChild<T*>(AEdit)) e->setText(QString::fromStdString(AText));
}

// Takes over the dialog and passes it on in the returned list, through which main closes and
// destroys it after the picture.
TWindows Shown(std::unique_ptr<QWidget> ADialog) {
    ADialog->move(200, 160);
    ADialog->show();
    TWindows shown;
    // A braced list would have to copy the unique_ptr, which cannot be copied, so it is moved in.
    shown.push_back(std::move(ADialog));
    return shown;
}

TWindows FolderConnectionDialog() {
    auto d = std::make_unique<kelvane::TDialogNewConnectionFolder>();
    Type<QLineEdit>(*d, "EditName", "Town roads");
    Type<QLineEdit>(*d, "EditPath", kelvane::GetDocumentsFolder() + "/GIS/Town");
    return Shown(std::move(d));
}

TWindows NewConnectionDialog() {
    auto d = std::make_unique<kelvane::TDialogNewConnection>();
    Type<QLineEdit>(*d, "EditName", "City database");
    Type<QLineEdit>(*d, "EditServer", "localhost");
    Type<QLineEdit>(*d, "EditDatabase", "gis");
    Type<QLineEdit>(*d, "EditUser", "kelvane");
    Type<QLineEdit>(*d, "EditPassword", "password");
    return Shown(std::move(d));
}

TWindows ConnectionTypeDialog() {
    std::vector<std::string> kinds;
    Form().Client().Database().ConnectionList(kinds, kelvane::ccSQL);
    auto d = std::make_unique<kelvane::TConnectionSelectionDlg>();
    d->SetList(kinds);
    if (auto* combo = d->findChild<QComboBox*>("ComboBoxConnections")) {
        const int i = combo->findText("PostgreSQL");
        combo->setCurrentIndex(i);
        // Qt sends activated only for a user's choice, not for setCurrentIndex, so it is emitted
        // by hand for the slots that listen to it.
        emit combo->activated(i);
    }
    return Shown(std::move(d));
}

// Constructed before main, this only registers the lambda; AllScenes calls it later. Groups run by
// ascending number, so 200 comes after the tree menus (150) and before the import pages (300).
const TSceneGroup Pages(200, [] {
    return std::vector<TScene>{
        {"page-connection-folder", [] { return ShowPage("OSM SHP Sample"); }},
        {"page-connection-sql", DatabasePage},
        {"page-table", TablePage},
        {"page-field", FieldPage},
        {"page-network", [] { return ShowPage(kelvane::SampleNetworkName); }},
        {"dialog-folder-connection", FolderConnectionDialog},
        {"dialog-new-connection", NewConnectionDialog},
        {"dialog-connection-type", ConnectionTypeDialog},
    };
});

}  // namespace
}  // namespace screenshots
