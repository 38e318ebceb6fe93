// kelvane_screenshots <output folder>: shows the program's windows one by
// one and saves a picture of the whole screen for each (<scene>.png), for a
// person to look at. Run under a virtual X server by scripts/screenshots,
// which also checks that every picture is there, of the screen's size and
// not blank. Scenes live in screenshots_<area>.cpp (Kelvane.Screenshots.h).
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QPixmap>
#include <QScreen>
#include <QThread>

#include <cstdio>
#include <map>

#include "Kelvane.Screenshots.h"

namespace screenshots {

namespace {

std::multimap<int, std::function<std::vector<TScene>()>>& Groups() {
    static std::multimap<int, std::function<std::vector<TScene>()>> groups;
    return groups;
}

}  // namespace

TSceneGroup::TSceneGroup(int AOrder, std::function<std::vector<TScene>()> AScenes) {
    Groups().emplace(AOrder, std::move(AScenes));
}

std::vector<TScene> AllScenes() {
    std::vector<TScene> all;
    for (auto& [order, scenes] : Groups())
        for (TScene& s : scenes()) all.push_back(std::move(s));
    return all;
}

void Settle() {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < 600) {
        QApplication::processEvents(QEventLoop::AllEvents, 50);
        QThread::msleep(20);
    }
}

}  // namespace screenshots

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
    // Scenes are asked for one group at a time, so a group can look at the
    // window as the earlier scenes left it.
    for (const screenshots::TScene& scene : screenshots::AllScenes()) {
        auto windows = scene.Show();
        screenshots::Settle();
        const QPixmap picture = QGuiApplication::primaryScreen()->grabWindow(0);
        const QString file = out.filePath(QString::fromStdString(scene.Name) + ".png");
        if (picture.isNull() || !picture.save(file, "PNG")) {
            std::fprintf(stderr, "%s: no picture\n", scene.Name.c_str());
            ++failed;
        } else {
            std::printf("%s\n", qPrintable(file));
        }
        for (auto& w : windows) w->close();
        windows.clear();
        screenshots::Settle();
    }
    screenshots::CloseForm();
    return failed ? 1 : 0;
}
