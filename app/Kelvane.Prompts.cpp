/*
 * Hands out the installed prompts or, while none is installed, one shared default object built at
 * its first use.
 */
#include "Kelvane.Prompts.h"

#include <atomic>

namespace kelvane {

namespace {
NonInteractivePrompts& DefaultPrompts() {
    static NonInteractivePrompts p;
    return p;
}
std::atomic<Prompts*> Installed{nullptr};
}  // namespace

Prompts& GetPrompts() {
    Prompts* p = Installed.load();
    return p ? *p : DefaultPrompts();
}

void SetPrompts(Prompts* APrompts) { Installed.store(APrompts); }

}  // namespace kelvane
