// Scenes of the import pages: the file page and the database page, each
// filled for the sample roads as a user would before pressing Execute.
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidgetItem>

#include "Kelvane.Frame.Import.h"
#include "Kelvane.Frame.ImportSQL.h"
#include "Kelvane.MainForm.h"
#include "Kelvane.Screenshots.h"
#include "Kelvane.TreeController.h"
#include "Kelvane.TreeNodes.h"

namespace screenshots {
namespace {

void Choose(QWidget* APage, const char* AList, const char* AText) {
    if (auto* b = APage->findChild<QComboBox*>(AList)) {
        const int i = b->findText(AText);
        if (i >= 0) b->setCurrentIndex(i);
    }
}

// The sample roads' table node, selected.
kelvane::TTableNode* SampleRoads() {
    if (!Node("roads.shp"))
        if (auto* c = dynamic_cast<kelvane::TConnectionNode*>(Node("OSM SHP Sample"))) {
            c->Open();
            c->setExpanded(true);
            Settle();
        }
    ShowNode("roads.shp");
    Settle();
    return dynamic_cast<kelvane::TTableNode*>(Node("roads.shp"));
}

void FillForSampleRoads(QWidget* APage) {
    Choose(APage, "ComboBoxZFrom", "ZFROM");
    Choose(APage, "ComboBoxZTo", "ZTO");
    Choose(APage, "ComboBoxAttribute", "ROADCLASS");
    Choose(APage, "ComboBoxRoadname", "NAME");
    Choose(APage, "Limit1Combobox", "ONEWAY");
    if (auto* e = APage->findChild<QLineEdit*>("EditNetworkName")) e->setText("Sample Roads");
}

TWindows FilePage() {
    kelvane::TTableNode* roads = SampleRoads();
    if (!roads) return {};
    roads->ShowImport(nullptr);
    QWidget* page = Form().Controller().CurrentFrame();
    if (!page) return {};
    FillForSampleRoads(page);
    if (auto* b = page->findChild<QPushButton*>("bWGS84")) b->click();
    return {};
}

TWindows DatabasePage() {
    kelvane::TTableNode* roads = SampleRoads();
    if (!roads) return {};
    // The sample has no database: its roads table stands in for one.
    auto* page = Form().Controller().ShowFrame<kelvane::TFrameImportSQL>();
    page->UpdateView(*roads, nullptr);
    FillForSampleRoads(page);
    return {};
}

const TSceneGroup Import(300, [] {
    return std::vector<TScene>{{"import-file-page", FilePage}, {"import-database-page", DatabasePage}};
});

}  // namespace
}  // namespace screenshots
