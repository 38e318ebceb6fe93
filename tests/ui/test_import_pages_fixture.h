// The import pages on the real main window: a connection kind whose tables
// the test describes and whose import only records the settings it was
// handed, and helpers that drive the pages' controls as a user does.
#pragma once

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>

#include <string>
#include <vector>

#include "Kelvane.Factory.Connection.h"
#include "Kelvane.Frame.Import.h"
#include "Kelvane.Frame.ImportSQL.h"
#include "main_form_fixture.h"

namespace kelvane_test {

struct TFakeField {
    std::string Name;
    TKelvaneFieldType Type;
};

// Kind "importfolder" (a folder-class connection) or "importdb" (a
// database). Without SHPFolder its one table "roads" has Fields; with it,
// its tables are the shapefiles of that folder, scanned by the file parser.
class ImportFakeConnection final : public TKelvaneConnection {
public:
    static inline std::vector<TFakeField> Fields;
    static inline std::string SHPFolder;
    static inline std::vector<TImportParams> Imports;
    // Whether the import's folder was there when each import ran.
    static inline std::vector<bool> FolderAtImport;
    // Where the folder connection's "roads" lies, so that the page's proposed
    // network folder is inside the test's own folder, not the working one.
    static inline std::string TableFolder;

    explicit ImportFakeConnection(bool AFolder) {
        FConnectionClass = AFolder ? ccFolder : ccSQL;
        FConnectionType = AFolder ? ctFolder : ctPOSTGRE;
    }
    static void Register() {
        Fields.clear();
        SHPFolder.clear();
        Imports.clear();
        FolderAtImport.clear();
        TableFolder.clear();
        TKelvaneFactory& f = GetConnectionFactory();
        if (f.IsRegistered("importfolder")) return;
        f.RegisterFactoryMethod("importfolder", [](TFactoryArg) { return std::make_unique<ImportFakeConnection>(true); });
        f.RegisterParam("importfolder", "Import Folder", ccFolder);
        f.RegisterFactoryMethod("importdb", [](TFactoryArg) { return std::make_unique<ImportFakeConnection>(false); });
        f.RegisterParam("importdb", "Import Database", ccSQL);
    }
    static std::string Section(const std::string& AKind, const std::string& AName) {
        return "[connection001]\r\nprovider=" + AKind + "\r\nconnectionname=" + AName + "\r\n";
    }

    bool CheckMapCatalog() override { return false; }
    std::string Name() const override { return FConnectionClass == ccFolder ? "importfolder" : "importdb"; }
    std::string Title() const override { return "Import Fake"; }
    bool LoadFromDialog(void*) override { return true; }
    void Open() override {
        FActive = true;
        TKelvaneConnection::Open();
    }
    void RetrieveTables() override {
        if (SHPFolder.empty()) {
            TKelvaneTablePtr t = AddTable("roads");
            if (FConnectionClass == ccFolder) t->FilePath = TableFolder;
            return;
        }
        for (const auto& e : fs::directory_iterator(SHPFolder))
            if (e.path().extension() == ".shp") {
                TKelvaneTablePtr t = AddTable(e.path().filename().string());
                t->TableType = ttSHPFile;
                t->FilePath = SHPFolder;
            }
    }
    void RetrieveCount(TKelvaneTable&) override {}
    std::unique_ptr<TKelvaneDataset> RetrieveTable(const std::string&, const std::string&) override { return nullptr; }
    void Scan(TKelvaneTable& ATable) override {
        if (ATable.Scanned) return;
        if (TKelvaneFileParser* p = ATable.FileParser()) p->Scan();
        else {
            ATable.ClearFields();
            for (const auto& f : Fields) {
                TKelvaneField& k = ATable.AddField();
                k.Name = f.Name;
                k.FieldType = f.Type;
            }
        }
        ATable.Scanned = true;
    }
    bool Import(void*, TImportParams& AParams) override {
        Imports.push_back(AParams);
        FolderAtImport.push_back(fs::is_directory(AParams.Path));
        return false;
    }
};

class ImportPagesTest : public MainFormTest {
protected:
    void SetUp() override {
        MainFormTest::SetUp();
        ImportFakeConnection::Register();
        ImportFakeConnection::TableFolder = (dir_ / "tables").string();
    }
    void TearDown() override {
        ImportFakeConnection::Register();
        MainFormTest::TearDown();
    }

    std::string Documents() const { return (dir_ / "home" / "Documents").string(); }

    // Starts the window on one connection of AKind and selects its table.
    TTableNode* OpenTable(const std::string& AKind, const std::string& AConnection, const QString& ATable) {
        WriteIni(ImportFakeConnection::Section(AKind, AConnection));
        Start();
        QTreeWidgetItem* c = Node(QString::fromStdString(AConnection));
        if (!c) return nullptr;
        DoubleClick(c);
        QTreeWidgetItem* t = Node(ATable);
        if (!t) return nullptr;
        Click(t);
        return dynamic_cast<TTableNode*>(t);
    }
    template <class TPage>
    TPage* ShowImport(TTableNode* ATable, TKelvaneNetwork* ANetwork = nullptr) {
        if (!ATable) return nullptr;
        ATable->ShowImport(ANetwork);
        QApplication::processEvents();
        return dynamic_cast<TPage*>(Controller().CurrentFrame());
    }

public:
    template <class T = QWidget>
    static T* Control(QWidget* APage, const char* AName) {
        return APage ? APage->findChild<T*>(AName) : nullptr;
    }
    static QComboBox* Box(QWidget* APage, const char* AName) { return Control<QComboBox>(APage, AName); }
    static QLineEdit* Edit(QWidget* APage, const char* AName) { return Control<QLineEdit>(APage, AName); }
    // The caption of the label standing for AControl.
    static std::string LabelOf(QWidget* APage, QWidget* AControl) {
        for (QLabel* l : APage->findChildren<QLabel*>())
            if (l->buddy() == AControl) return l->text().toStdString();
        return "<no label>";
    }
    static std::vector<std::string> Items(const QComboBox* ABox) {
        std::vector<std::string> s;
        for (int i = 0; i < ABox->count(); ++i) s.push_back(ABox->itemText(i).toStdString());
        return s;
    }
    // Chooses the item AText with the keyboard, as a user does on a closed list.
    static void Pick(QComboBox* ABox, const QString& AText) {
        const int target = ABox->findText(AText, Qt::MatchExactly);
        ASSERT_GE(target, 0) << AText.toStdString() << " in " << testing::PrintToString(Items(ABox));
        ABox->setFocus();
        QTest::keyClick(ABox, Qt::Key_Home);
        for (int i = 0; i < target; ++i) QTest::keyClick(ABox, Qt::Key_Down);
        ASSERT_EQ(ABox->currentIndex(), target);
    }
    // A click on the box's mark (a stretched box's middle may be empty).
    static void Tick(QCheckBox* ABox) {
        ASSERT_NE(ABox, nullptr);
        QTest::mouseClick(ABox, Qt::LeftButton, {}, QPoint(8, ABox->height() / 2));
    }
    static void Type(QLineEdit* AEdit, const QString& AText) {
        AEdit->setFocus();
        AEdit->selectAll();
        QTest::keyClick(AEdit, Qt::Key_Delete);
        QTest::keyClicks(AEdit, AText);
    }
    static void Press(QWidget* APage, const char* AButton) {
        QAbstractButton* b = Control<QAbstractButton>(APage, AButton);
        ASSERT_NE(b, nullptr) << AButton;
        QTest::mouseClick(b, Qt::LeftButton);
    }

protected:
    std::vector<std::string> Messages() const {
        std::vector<std::string> s;
        for (const auto& r : prompts_.Records) s.push_back(r.Text);
        return s;
    }
};

}  // namespace kelvane_test
