// Registers the program's pages and dialogs with the core: the calculation
// pages the Calculations menu shows and the dialogs of each connection kind.
// Called once at start-up, after the connection kinds are registered.
#pragma once

namespace kelvane {

void RegisterPagesAndDialogs();

}  // namespace kelvane
