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

// The main window's scenes, once the program's window is part of the build.
#if __has_include("Kelvane.MainForm.h") && __has_include("Kelvane.About.h")
#define KELVANE_SCREENSHOTS_WINDOW 1
#include <QContextMenuEvent>
#include <QMenu>
#include <QTest>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>

#include <set>
#include <string>
#include <typeinfo>

#include "Kelvane.About.h"
#include "Kelvane.Client.h"
#include "Kelvane.Config.h"
#include "Kelvane.Factory.Connection.h"
#include "Kelvane.MainForm.h"
#include "gis/tarnex_init.h"
#endif

namespace {

// A scene shows its windows and returns them; they close when the picture
// is taken.
struct TScene {
    std::string Name;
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

#ifdef KELVANE_SCREENSHOTS_WINDOW
// The main window on the workspace of the environment (scripts/screenshots
// gives it the sample workspace), kept for all window scenes.
std::unique_ptr<kelvane::TFormMain> Form;

QTreeWidget& Tree() { return *Form->findChild<QTreeWidget*>("TreeViewConnection"); }

QTreeWidgetItem* Node(const QString& AText) {
    for (QTreeWidgetItemIterator it(&Tree()); *it; ++it)
        if ((*it)->text(0) == AText) return *it;
    return nullptr;
}

void Click(QTreeWidgetItem* AItem, bool ADouble = false) {
    Tree().scrollToItem(AItem);
    const QPoint p = Tree().visualItemRect(AItem).center();
    if (ADouble) QTest::mouseDClick(Tree().viewport(), Qt::LeftButton, {}, p);
    else QTest::mouseClick(Tree().viewport(), Qt::LeftButton, {}, p);
}

std::vector<std::unique_ptr<QWidget>> MainWindow() {
    static bool started = false;
    if (!started) {
        started = true;
        kelvane::RegisterConnectionKinds(kelvane::GetConnectionFactory(), kelvane::GetConfig());
        tarnex::Initialize();
        Form = std::make_unique<kelvane::TFormMain>();
        Form->resize(1100, 700);
        Form->move(40, 40);
        Form->show();
        QApplication::processEvents();
        // Open the sample connections and the network, so every kind of node shows.
        for (const char* name : {"OSM SHP Sample", "OSM TAB Sample", "Sample Town"})
            if (QTreeWidgetItem* n = Node(name)) {
                Click(n, true);
                Settle();
            }
        Tree().expandAll();
    }
    return {};
}

// One picture per kind of node: the first node of each kind selected.
std::vector<TScene> NodeScenes() {
    std::vector<TScene> scenes;
    MainWindow();
    std::set<std::string> kinds;
    int index = 0;
    for (QTreeWidgetItemIterator it(&Tree()); *it; ++it) {
        QTreeWidgetItem* item = *it;
        if (!kinds.insert(typeid(*item).name()).second) continue;
        const QString text = item->text(0);
        scenes.push_back({"node-" + std::to_string(++index), [text] {
                              if (QTreeWidgetItem* n = Node(text)) Click(n);
                              return std::vector<std::unique_ptr<QWidget>>{};
                          }});
    }
    return scenes;
}

std::vector<std::unique_ptr<QWidget>> ContextMenu() {
    QTreeWidgetItem* n = Node("OSM SHP Sample");
    if (!n) return {};
    Tree().scrollToItem(n);
    // The tree offers a menu only on the node it handled last.
    Click(n);
    Settle();
    emit Tree().customContextMenuRequested(Tree().visualItemRect(n).center());
    return {};
}

std::vector<std::unique_ptr<QWidget>> AboutBox() {
    for (QMenu* m : Form->findChildren<QMenu*>()) m->hide();
    // Without an owner the box is a window of its own, which the grab shows.
    auto box = std::make_unique<kelvane::TAboutBox>(nullptr);
    box->show();
    std::vector<std::unique_ptr<QWidget>> shown;
    shown.push_back(std::move(box));
    return shown;
}
#endif

std::vector<TScene> Scenes() {
    std::vector<TScene> scenes = {
        {"progress-dialog", ProgressDialog},
    };
#ifdef KELVANE_SCREENSHOTS_WINDOW
    scenes.push_back({"main-window", MainWindow});
    for (TScene& s : NodeScenes()) scenes.push_back(std::move(s));
    scenes.push_back({"context-menu", ContextMenu});
    scenes.push_back({"about-box", AboutBox});
#endif
    return scenes;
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
        const QString file = out.filePath(QString::fromStdString(scene.Name) + ".png");
        if (picture.isNull() || !picture.save(file, "PNG")) {
            std::fprintf(stderr, "%s: no picture\n", scene.Name.c_str());
            ++failed;
        } else {
            std::printf("%s\n", qPrintable(file));
        }
        for (auto& w : windows) w->close();
        windows.clear();
        Settle();
    }
#ifdef KELVANE_SCREENSHOTS_WINDOW
    // The window saves the workspace; then the shared objects write their files.
    Form.reset();
    kelvane::ShutdownShared();
#endif
    return failed ? 1 : 0;
}
