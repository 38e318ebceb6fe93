#include "Kelvane.Pages.h"

#include "Kelvane.Dialogs.FolderConnection.h"
#include "Kelvane.Dialogs.NewConnection.h"
#include "Kelvane.MainForm.h"

namespace kelvane {

void RegisterPagesAndDialogs() {
    // One line per page or dialog: RegisterCalculationPage(...),
    // RegisterConnectionDialog(...).
    RegisterConnectionDialog("folder", RunFolderConnectionDialog);
    RegisterConnectionDialog("postgre", RunNewConnectionDialog);
    RegisterConnectionDialog("mssql", RunNewConnectionDialog);
    RegisterConnectionDialog("oracle", RunNewConnectionDialog);
}

}  // namespace kelvane
