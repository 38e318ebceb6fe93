/*
 * Binds the text key of each connection kind and each TCalculationPage value to the function that
 * opens its dialog or page. The functions are handed over here, not called.
 */
#include "Kelvane.Pages.h"

#include "Kelvane.Dialogs.FolderConnection.h"
#include "Kelvane.Dialogs.NewConnection.h"
#include "Kelvane.Frame.DistanceMatrix.h"
#include "Kelvane.Frame.Isochrone.h"
#include "Kelvane.Frame.SpatialJoin.h"
#include "Kelvane.Frame.ExportNetwork.h"
#include "Kelvane.Frame.TopologyChecks.h"
#include "Kelvane.MainForm.h"

namespace kelvane {

void RegisterPagesAndDialogs() {
    // One line per page or dialog: RegisterCalculationPage(...),
    // RegisterConnectionDialog(...).
    RegisterConnectionDialog("folder", RunFolderConnectionDialog);
    // The three keys share one dialog function, while "folder" has its own. Each key is registered
    // separately, so one kind can be given another dialog without touching the other two.
    RegisterConnectionDialog("postgre", RunNewConnectionDialog);
    RegisterConnectionDialog("mssql", RunNewConnectionDialog);
    RegisterConnectionDialog("oracle", RunNewConnectionDialog);
    RegisterCalculationPage(TCalculationPage::Isochrone, TFrameIsochrone::Show);
    RegisterCalculationPage(TCalculationPage::DistanceMatrix, TFrameDistanceMatrix::Show);
    RegisterCalculationPage(TCalculationPage::SpatialJoin, TFrameSpatialJoin::Show);
    RegisterCalculationPage(TCalculationPage::TopologyChecks, ShowTopologyChecksPage);
    RegisterCalculationPage(TCalculationPage::ExportNetwork, ShowExportNetworkPage);
}

}  // namespace kelvane
