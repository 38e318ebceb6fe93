// Scenes of the vehicle and road-speed pages of the sample network, and the
// two dialogs of the road-speed page.
#include "Kelvane.Dialogs.RoadClassification.h"
#include "Kelvane.Dialogs.RoadDescription.h"
#include "Kelvane.Screenshots.h"
#include "Kelvane.TreeNodes.h"

namespace screenshots {
namespace {

TWindows VehiclePage() {
    OpenSampleNetwork();
    ShowNode("Vehicle 1");
    return {};
}

TWindows RoadSpeedPage() {
    OpenSampleNetwork();
    ShowNode("link.spd");
    return {};
}

// Without an owner a dialog is a window of its own, which the grab shows.
TWindows Shown(std::unique_ptr<QWidget> ADialog) {
    ADialog->move(200, 200);
    ADialog->show();
    TWindows shown;
    shown.push_back(std::move(ADialog));
    return shown;
}

TWindows RoadClassificationDialog() {
    auto d = std::make_unique<kelvane::TDialogRoadClassification>(nullptr);
    d->SetClassT(7);
    d->SetClassDescription("Ferry");
    return Shown(std::move(d));
}

TWindows RoadDescriptionDialog() {
    auto d = std::make_unique<kelvane::TDialogRoadDescription>(nullptr);
    d->SetClassDescription("Main road");
    return Shown(std::move(d));
}

const TSceneGroup Vehicle(500, [] {
    return std::vector<TScene>{{"vehicle-page", VehiclePage},
                               {"road-speed-page", RoadSpeedPage},
                               {"road-classification-dialog", RoadClassificationDialog},
                               {"road-description-dialog", RoadDescriptionDialog}};
});

}  // namespace
}  // namespace screenshots
