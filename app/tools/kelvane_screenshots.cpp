// kelvane_screenshots <output folder>: shows the program's windows one by
// one and saves a picture of the whole screen for each (<scene>.png), for a
// person to look at. Run under a virtual X server by scripts/screenshots,
// which also checks that every picture is there, of the screen's size and
// not blank. A new window gets a scene in Scenes().
#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QPixmap>
#include <QScreen>
#include <QThread>
#include <QWidget>

#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

#include "Kelvane.Dialogs.ExecuteThread.h"

namespace {

// A scene shows its windows and returns them; they close when the picture
// is taken.
struct TScene {
    const char* Name;
    std::function<std::vector<std::unique_ptr<QWidget>>()> Show;
};

// Lets the windows map and paint: the X server and Qt need a few rounds.
void Settle() {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < 600) {
        QApplication::processEvents(QEventLoop::AllEvents, 50);
        QThread::msleep(20);
    }
}

std::vector<std::unique_ptr<QWidget>> ProgressDialog() {
    auto d = std::make_unique<kelvane::TDialogExecuteThread>();
    // A clock that puts the start half a minute back, so the estimate shows.
    const QDateTime start = QDateTime::currentDateTime();
    auto calls = std::make_shared<int>(0);
    d->SetClock([start, calls] { return (*calls)++ == 0 ? start : start.addSecs(30); });
    d->SetText("Opening network Sample Town");
    d->SetMax(100);
    d->ShowCancelButton();
    d->StartRemainingTime();
    d->show();
    bool cancel = false;
    d->OnProgress(nullptr, 40, cancel);
    std::vector<std::unique_ptr<QWidget>> shown;
    shown.push_back(std::move(d));
    return shown;
}

std::vector<TScene> Scenes() {
    return {
        {"progress-dialog", ProgressDialog},
    };
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName("Kelvane 2");
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <output folder>\n", argv[0]);
        return 2;
    }
    const QDir out(QString::fromLocal8Bit(argv[1]));
    if (!out.mkpath(".")) {
        std::fprintf(stderr, "cannot make %s\n", argv[1]);
        return 1;
    }
    int failed = 0;
    for (const TScene& scene : Scenes()) {
        auto windows = scene.Show();
        Settle();
        const QPixmap picture = QGuiApplication::primaryScreen()->grabWindow(0);
        const QString file = out.filePath(QString(scene.Name) + ".png");
        if (picture.isNull() || !picture.save(file, "PNG")) {
            std::fprintf(stderr, "%s: no picture\n", scene.Name);
            ++failed;
        } else {
            std::printf("%s\n", qPrintable(file));
        }
        for (auto& w : windows) w->close();
        windows.clear();
        Settle();
    }
    return failed ? 1 : 0;
}
