// The UI tests share one QApplication. Without a display they run on Qt's
// offscreen platform (CTest sets it too).
#include <gtest/gtest.h>

#include <QApplication>
#include <QLocale>

#include "Kelvane.Application.h"
#include "Kelvane.Pages.h"

// ThreadSanitizer's options: tests/support/tsan_default_options.cpp.

#if defined(__SANITIZE_ADDRESS__)
// Fontconfig keeps a cache for the life of the process that it does not free;
// a test child that ends through exit() would be reported for it.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }
#endif

int main(int argc, char** argv) {
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    testing::InitGoogleTest(&argc, argv);
    // The program's application object: exceptions out of event handlers
    // reach its one handler.
    kelvane::TKelvaneApplication app(argc, argv);
    // The tests that need another locale set it themselves.
    QLocale::setDefault(QLocale::c());
    // The pages and connection dialogs, as the program registers them.
    kelvane::RegisterPagesAndDialogs();
    return RUN_ALL_TESTS();
}
