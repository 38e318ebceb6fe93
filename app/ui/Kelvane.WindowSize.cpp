/*
 * Carries a window's width and height between the widget and two integer settings. Both directions
 * register the keys first, with 0, which restoring takes as no size stored.
 */
#include "Kelvane.WindowSize.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include "Kelvane.Config.h"
#include "Kelvane.Database.h"

namespace kelvane {

namespace {

void RegisterKeys(TKelvaneConfig& AConfig) {
    for (const char* key : {MainKeyWindowWidth, MainKeyWindowHeight})
        AConfig.RegisterKey(MainSection, key, nctInteger, int32_t{0}, false);
}

}  // namespace

void RestoreWindowSize(QWidget& AWindow, TKelvaneConfig& AConfig) {
    RegisterKeys(AConfig);
    QSize size(VarToInt(AConfig.GetValue(MainSection, MainKeyWindowWidth)),
               VarToInt(AConfig.GetValue(MainSection, MainKeyWindowHeight)));
    if (size.width() <= 0 || size.height() <= 0) return;
    if (const QScreen* screen = AWindow.screen() ? AWindow.screen() : QGuiApplication::primaryScreen())
        size = size.boundedTo(screen->availableGeometry().size());
    // The minimum is applied last and so wins: a stored width of 900 on a screen with 700
    // available becomes 700, then 800 if the minimum is 800.
    AWindow.resize(size.expandedTo(AWindow.minimumSize()));
}

void SaveWindowSize(const QWidget& AWindow, TKelvaneConfig& AConfig) {
    RegisterKeys(AConfig);
    const QSize size = AWindow.isMaximized() || AWindow.isFullScreen() ? AWindow.normalGeometry().size() : AWindow.size();
    // With a side of zero or less there is nothing worth restoring, so the stored values stay.
    if (size.isEmpty()) return;
    AConfig.SetValue(MainSection, MainKeyWindowWidth, int32_t{size.width()});
    AConfig.SetValue(MainSection, MainKeyWindowHeight, int32_t{size.height()});
}

}  // namespace kelvane
