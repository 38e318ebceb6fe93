// Every page beside the tree, each shown on the sample workspace of
// CalcPagesTest (the sample network open) as a user gets there: by a node
// of the tree or an action of the menu. The two database pages, which need
// a database, are shown with what the sample has: the connection page
// empty, the database import page for the sample's roads table.
#pragma once

#include <QAction>

#include <functional>
#include <vector>

#include "Kelvane.Frame.ConnectionSQL.h"
#include "Kelvane.Frame.ImportSQL.h"
#include "test_calc_pages_fixture.h"

namespace kelvane_test {

class PageTourTest;

struct TPageVisit {
    const char* Name;
    std::function<void(PageTourTest&)> Show;
};

class PageTourTest : public CalcPagesTest {
public:
    // The sample SHP connection opened, its table roads.shp (with its
    // fields) in the tree.
    TTableNode* SampleRoads() {
        if (!Node("roads.shp")) DoubleClick(Node(QString::fromStdString(SampleShpConnectionName)));
        QApplication::processEvents();
        return NodeAs<TTableNode>("roads.shp");
    }
    void Action(const char* AName) {
        QAction* a = Child<QAction>(AName);
        ASSERT_NE(a, nullptr) << AName;
        a->trigger();
    }
    QString SpeedFileNode() const {
        QTreeWidgetItem* speeds = Node("Road Speed");
        return speeds && speeds->childCount() > 0 ? speeds->child(0)->text(0) : QString();
    }

    static std::vector<TPageVisit> EveryPage() {
        return {
            {"connection folder", [](PageTourTest& t) { t.Click(t.Node(QString::fromStdString(SampleShpConnectionName))); }},
            {"connection database", [](PageTourTest& t) { t.Controller().ShowFrame<TFrameConnectionSQL>(); }},
            {"table", [](PageTourTest& t) { t.Click(t.SampleRoads()); }},
            {"field",
             [](PageTourTest& t) {
                 if (TTableNode* roads = t.SampleRoads()) {
                     t.Click(roads);
                     roads->setExpanded(true);
                     if (roads->childCount() > 0) t.Click(roads->child(0));
                 }
             }},
            {"network", [](PageTourTest& t) { t.Click(t.Node("Sample Town")); }},
            {"statistics", [](PageTourTest& t) { t.Click(t.Node("Statistics")); }},
            {"import file",
             [](PageTourTest& t) {
                 if (TTableNode* roads = t.SampleRoads()) roads->ShowImport(nullptr);
             }},
            {"import database",
             [](PageTourTest& t) {
                 if (TTableNode* roads = t.SampleRoads())
                     t.Controller().ShowFrame<TFrameImportSQL>()->UpdateView(*roads, nullptr);
             }},
            {"isochrone", [](PageTourTest& t) { t.Action("ActionIsochrone"); }},
            {"distance matrix", [](PageTourTest& t) { t.Action("ActionDistanceMatrix"); }},
            {"spatial join", [](PageTourTest& t) { t.Action("ActionSpatialJoin"); }},
            {"vehicle", [](PageTourTest& t) { t.Click(t.Node("Vehicle 1")); }},
            {"road speed", [](PageTourTest& t) { t.Click(t.Node(t.SpeedFileNode())); }},
            {"topology checks", [](PageTourTest& t) { t.Action("ActionTopologyCheck"); }},
            {"network export", [](PageTourTest& t) { t.Action("ActionNetworkExport"); }},
        };
    }

    TKelvaneFrame* Show(const TPageVisit& APage) {
        APage.Show(*this);
        QApplication::processEvents();
        return Controller().CurrentFrame();
    }
};

}  // namespace kelvane_test
