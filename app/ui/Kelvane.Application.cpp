/*
 * Catches what event delivery throws, rethrows it to learn its type, then shows and logs it.
 */
#include "Kelvane.Application.h"

#include <stdexcept>

#include "Kelvane.Log.h"
#include "Kelvane.Prompts.h"

namespace kelvane {

void AppException(const std::exception& E) {
    try {
        GetPrompts().ShowError(AnErrorOcurred + std::string(E.what()));
    } catch (...) {
    }
    // A separate try, so the log entry is still attempted when the box fails.
    try {
        GetLog().LogException(E);
    } catch (...) {
    }
}

void AppExceptionCurrent() {
    try {
        // Needs an exception being handled; without one, a bare throw calls std::terminate.
        throw;
    } catch (const std::exception& e) {
        AppException(e);
    } catch (...) {
        AppException(std::runtime_error(""));
    }
}

TKelvaneApplication::TKelvaneApplication(int& argc, char** argv) : QApplication(argc, argv) {}

bool TKelvaneApplication::notify(QObject* AReceiver, QEvent* AEvent) {
    try {
        return QApplication::notify(AReceiver, AEvent);
    } catch (...) {
        AppExceptionCurrent();
        return false;
    }
}

}  // namespace kelvane
