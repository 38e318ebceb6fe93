// The UI tests share one QApplication. Without a display they run on Qt's
// offscreen platform (CTest sets it too).
#include <gtest/gtest.h>

#include <QApplication>
#include <QLocale>

int main(int argc, char** argv) {
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    // The tests that need another locale set it themselves.
    QLocale::setDefault(QLocale::c());
    return RUN_ALL_TESTS();
}
