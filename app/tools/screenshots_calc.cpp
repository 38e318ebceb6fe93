// Scenes of the calculation pages on the sample network: the isochrone, the
// distance-matrix and the spatial-join page with the sample points chosen,
// and the isochrone page after a run.
#include <QAbstractButton>
#include <QComboBox>
#include <QLineEdit>
#include <QTreeWidgetItem>

#include "Kelvane.Client.h"
#include "Kelvane.Database.h"
#include "Kelvane.Frame.h"
#include "Kelvane.MainForm.h"
#include "Kelvane.Screenshots.h"
#include "Kelvane.TreeController.h"

namespace screenshots {
namespace {

const QString Points = "OSM SHP Sample:points.shp";

// The pages need the open network: opened from the tree as a hand does
// (the press that selects the node, then the double click).
void OpenNetwork() {
    if (Form().Client().Database().Networks().Active()) return;
    if (QTreeWidgetItem* n = Node("Sample Town")) {
        Click(n);
        Settle();
        Click(n, true);
        Settle();
    }
}

TWindows IsochronePage() {
    OpenNetwork();
    Form().Client().Isochrone();
    Choose("ComboBoxTable", Points);
    Choose("ComboBoxField", "NAME");
    return {};
}

TWindows IsochroneAfterRun() {
    OpenNetwork();
    Form().Client().Isochrone();
    Choose("ComboBoxTable", Points);
    Choose("ComboBoxField", "NAME");
    if (auto* b = PageControl<QAbstractButton>("RadioButtonMethod1")) b->click();
    return PressAndShowMessage("ButtonExecute");
}

TWindows DistanceMatrixPage() {
    OpenNetwork();
    Form().Client().DistanceMatrix();
    Choose("ComboBoxFromTable", Points);
    Choose("ComboBoxFromField", "NAME");
    Choose("ComboBoxToTable", Points);
    return {};
}

TWindows SpatialJoinPage() {
    OpenNetwork();
    Form().Client().SpatialJoin();
    Choose("ComboBoxTable", Points);
    Choose("ComboBoxIDField", "NAME");
    return {};
}

const TSceneGroup Calc(400, [] {
    return std::vector<TScene>{{"isochrone-page", IsochronePage},
                               {"isochrone-after-run", IsochroneAfterRun},
                               {"distance-matrix-page", DistanceMatrixPage},
                               {"spatial-join-page", SpatialJoinPage}};
});

}  // namespace
}  // namespace screenshots
