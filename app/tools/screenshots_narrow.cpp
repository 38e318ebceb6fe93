// Scenes of every page beside the tree in a window of 900 x 600, a small
// screen's window: each page's buttons in view, whole, without scrolling
// sideways.
#include <QScrollArea>
#include <QTreeWidgetItem>

#include "Kelvane.Client.h"
#include "Kelvane.Database.h"
#include "Kelvane.Frame.ImportSQL.h"
#include "Kelvane.MainForm.h"
#include "Kelvane.Screenshots.h"
#include "Kelvane.TreeController.h"
#include "Kelvane.TreeNodes.h"

namespace screenshots {
namespace {

constexpr int NarrowWidth = 900, NarrowHeight = 600;

// The sample SHP connection opened, so its tables and fields have nodes.
kelvane::TTableNode* SampleRoads() {
    if (!Node("roads.shp"))
        if (auto* c = dynamic_cast<kelvane::TConnectionNode*>(Node("OSM SHP Sample"))) {
            c->Open();
            Settle();
        }
    return dynamic_cast<kelvane::TTableNode*>(Node("roads.shp"));
}

void ShowField() {
    QTreeWidgetItem* table = SampleRoads();
    if (!table) return;
    table->setExpanded(true);
    if (table->childCount() > 0) Click(table->child(0));
}

void ShowImportFile() {
    if (kelvane::TTableNode* roads = SampleRoads()) roads->ShowImport(nullptr);
}

void ShowImportDatabase() {
    // The sample has no database: its roads table stands in for one.
    if (kelvane::TTableNode* roads = SampleRoads())
        Form().Controller().ShowFrame<kelvane::TFrameImportSQL>()->UpdateView(*roads, nullptr);
}

// The box beside the tree scrolled down to the shown page's control AName
// (a button), as the keyboard's focus brings it.
void ScrollTo(const char* AName) {
    Settle();
    if (auto* scroll = Form().findChild<QScrollArea*>("ScrollBoxContents"))
        if (QWidget* w = PageControl(AName)) scroll->ensureWidgetVisible(w);
}

void Trigger(const char* AAction) {
    ShowNode("Sample Town");
    if (auto* a = Form().findChild<QAction*>(AAction)) a->trigger();
}

TWindows Narrow(const std::function<void()>& AShow) {
    TWindows w;
    w.push_back(KeepFormSize());
    OpenSampleNetwork();
    Form().resize(NarrowWidth, NarrowHeight);
    Settle();
    AShow();
    Settle();
    return w;
}

const TSceneGroup NarrowWindow(750, [] {
    const std::vector<std::pair<const char*, std::function<void()>>> pages = {
        {"narrow-connection-folder-page", [] { ShowNode("OSM SHP Sample"); }},
        {"narrow-table-page", [] { ShowNode("roads.shp"); }},
        {"narrow-field-page", ShowField},
        {"narrow-network-page", [] { ShowNode("Sample Town"); }},
        {"narrow-statistics-page", [] { ShowNode("Statistics"); }},
        {"narrow-import-file-page", ShowImportFile},
        {"narrow-import-database-page", ShowImportDatabase},
        {"narrow-isochrone-page", [] { Form().Client().Isochrone(); }},
        {"narrow-distance-matrix-page", [] { Form().Client().DistanceMatrix(); }},
        {"narrow-spatial-join-page", [] { Form().Client().SpatialJoin(); }},
        {"narrow-vehicle-page", [] { ShowNode("Vehicle 1"); }},
        {"narrow-vehicle-page-scrolled", [] { ShowNode("Vehicle 1"); ScrollTo("ButtonSave"); }},
        {"narrow-road-speed-page", [] { ShowNode("link.spd"); }},
        {"narrow-topology-page", [] { Trigger("ActionTopologyCheck"); }},
        {"narrow-export-page", [] { Trigger("ActionNetworkExport"); }},
    };
    std::vector<TScene> scenes;
    for (const auto& [name, show] : pages) scenes.push_back({name, [show] { return Narrow(show); }});
    return scenes;
});

}  // namespace
}  // namespace screenshots
