#include "Kelvane.Pages.h"

#include "Kelvane.Frame.ExportNetwork.h"
#include "Kelvane.Frame.TopologyChecks.h"
#include "Kelvane.MainForm.h"

namespace kelvane {

void RegisterPagesAndDialogs() {
    // One line per page or dialog: RegisterCalculationPage(...),
    // RegisterConnectionDialog(...).
    RegisterCalculationPage(TCalculationPage::TopologyChecks, ShowTopologyChecksPage);
    RegisterCalculationPage(TCalculationPage::ExportNetwork, ShowExportNetworkPage);
}

}  // namespace kelvane
