#include "Kelvane.UpdateCheck.h"

#include "Kelvane.Prompts.h"

namespace kelvane {

// No server is configured for this build: no request is made.
void CheckForUpdates(const std::string&, const std::string&) { GetPrompts().ShowInformation(UpdateUndetermined); }

}  // namespace kelvane
