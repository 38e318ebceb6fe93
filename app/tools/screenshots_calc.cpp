// Scenes of the calculation pages on the sample network: the isochrone, the
// distance-matrix and the spatial-join page with the sample points chosen,
// and the isochrone page after a run.
#include <QAbstractButton>
#include <QComboBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTreeWidgetItem>

#include "Kelvane.Client.h"
#include "Kelvane.Database.h"
#include "Kelvane.Frame.h"
#include "Kelvane.MainForm.h"
#include "Kelvane.Prompts.Qt.h"
#include "Kelvane.Prompts.h"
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

// Keeps the last message box the page asks for, to show it beside the page
// once the run is over (a modal box would hold the driver).
class TLastMessage final : public kelvane::NonInteractivePrompts {
public:
    kelvane::TModalResult MessageBox(const std::string& Title, const std::string& Text, kelvane::TMsgDlgType Icon,
                                     kelvane::TMsgDlgButtons Buttons) override {
        Last = Text;
        return NonInteractivePrompts::MessageBox(Title, Text, Icon, Buttons);
    }
    std::string Last;
};

TWindows IsochroneAfterRun() {
    OpenNetwork();
    Form().Client().Isochrone();
    Choose("ComboBoxTable", Points);
    Choose("ComboBoxField", "NAME");
    if (auto* b = PageControl<QAbstractButton>("RadioButtonMethod1")) b->click();
    TLastMessage prompts;
    kelvane::SetPrompts(&prompts);
    if (auto* b = PageControl<QPushButton>("ButtonExecute")) b->click();
    kelvane::SetPrompts(nullptr);
    TWindows shown;
    if (!prompts.Last.empty()) {
        auto box = std::make_unique<QMessageBox>(QMessageBox::Information, kelvane::ProgramTitle,
                                                 QString::fromStdString(prompts.Last), QMessageBox::Ok);
        box->show();
        shown.push_back(std::move(box));
    }
    return shown;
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
