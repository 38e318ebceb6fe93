#include "Kelvane.Pages.h"

#include "Kelvane.MainForm.h"

namespace kelvane {

void RegisterPagesAndDialogs() {
    // One line per page or dialog: RegisterCalculationPage(...),
    // RegisterConnectionDialog(...).
}

}  // namespace kelvane
