// Scenes of the main window: the window, one picture per kind of tree node,
// a node's context menu and the About box.
#include <QApplication>
#include <QComboBox>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>

#include <cstdio>
#include <set>
#include <typeinfo>

#include "Kelvane.About.h"
#include "Kelvane.Client.h"
#include "Kelvane.Config.h"
#include "Kelvane.Database.h"
#include "Kelvane.Factory.Connection.h"
#include "Kelvane.Frame.h"
#include "Kelvane.MainForm.h"
#include "Kelvane.Pages.h"
#include "Kelvane.ProgressHost.Qt.h"
#include "Kelvane.Prompts.Qt.h"
#include "Kelvane.TreeNodes.h"
#include "Kelvane.Prompts.h"
#include "Kelvane.TreeController.h"
#include "Kelvane.Screenshots.h"
#include "gis/tarnex_init.h"

namespace screenshots {

namespace {

std::unique_ptr<kelvane::TFormMain> TheForm;
// Long work runs behind the real progress dialog, as in the program.
std::unique_ptr<kelvane::TQtProgressHost> TheHost;

}  // namespace

namespace {

class TKeepFormSize final : public QWidget {
public:
    TKeepFormSize() : FSize(Form().size()) {}
    ~TKeepFormSize() override { Form().resize(FSize); }

private:
    QSize FSize;
};

}  // namespace

std::unique_ptr<QWidget> KeepFormSize() { return std::make_unique<TKeepFormSize>(); }

void OpenSampleNetwork() {
    if (Form().Client().Database().Networks().Active()) return;
    if (auto* n = dynamic_cast<kelvane::TNetworkNode*>(Node("Sample Town"))) n->Open();
    Settle();
}

kelvane::TFormMain& Form() {
    if (!TheForm) {
        kelvane::RegisterConnectionKinds(kelvane::GetConnectionFactory(), kelvane::GetConfig());
        kelvane::RegisterPagesAndDialogs();
        tarnex::Initialize();
        TheForm = std::make_unique<kelvane::TFormMain>();
        TheForm->resize(1100, 700);
        TheForm->move(40, 40);
        TheHost = std::make_unique<kelvane::TQtProgressHost>(TheForm.get());
        kelvane::SetProgressHost(TheHost.get());
        TheForm->show();
        QApplication::processEvents();
        // Open the sample connections and the network, so every kind of node
        // shows: a click, then the double click, as a hand does it (a lone
        // synthetic double click does not reach the tree's double-click
        // handler under xcb).
        for (const char* name : {"OSM SHP Sample", "OSM TAB Sample", "Sample Town"})
            if (QTreeWidgetItem* n = Node(name)) {
                Click(n);
                Settle();
                Click(n, true);
                Settle();
                if (!Node(name)->childCount()) std::fprintf(stderr, "screenshots: %s did not open\n", name);
            }
        Tree().expandAll();
    }
    return *TheForm;
}

void CloseForm() {
    if (!TheForm) return;
    // The window saves the workspace; then the shared objects write their files.
    TheForm.reset();
    kelvane::SetProgressHost(nullptr);
    TheHost.reset();
    kelvane::ShutdownShared();
}

QTreeWidget& Tree() { return *Form().findChild<QTreeWidget*>("TreeViewConnection"); }

QTreeWidgetItem* Node(const QString& AText) {
    for (QTreeWidgetItemIterator it(&Tree()); *it; ++it)
        if ((*it)->text(0) == AText) return *it;
    return nullptr;
}

void Click(QTreeWidgetItem* AItem, bool ADouble) {
    Tree().scrollToItem(AItem);
    const QPoint p = Tree().visualItemRect(AItem).center();
    if (ADouble) QTest::mouseDClick(Tree().viewport(), Qt::LeftButton, {}, p);
    else QTest::mouseClick(Tree().viewport(), Qt::LeftButton, {}, p);
}

void ShowNode(const QString& AText) {
    if (QTreeWidgetItem* n = Node(AText)) Click(n);
}

QWidget* CurrentPage() { return Form().Controller().CurrentFrame(); }

void Choose(const char* ABox, const QString& AText) {
    auto* b = PageControl<QComboBox>(ABox);
    if (!b) return;
    const int i = b->findText(AText);
    if (i < 0) return;
    b->setCurrentIndex(i);
    emit b->activated(i);
}

namespace {

// Keeps the last message box the page asks for.
class TLastMessage final : public kelvane::NonInteractivePrompts {
public:
    kelvane::TModalResult MessageBox(const std::string& Title, const std::string& Text, kelvane::TMsgDlgType Icon,
                                     kelvane::TMsgDlgButtons Buttons) override {
        Last = Text;
        return NonInteractivePrompts::MessageBox(Title, Text, Icon, Buttons);
    }
    std::string Last;
};

}  // namespace

TWindows PressAndShowMessage(const char* AButton) {
    TLastMessage prompts;
    kelvane::SetPrompts(&prompts);
    if (auto* b = PageControl<QPushButton>(AButton)) b->click();
    kelvane::SetPrompts(nullptr);
    TWindows shown;
    if (!prompts.Last.empty()) {
        auto box = std::make_unique<QMessageBox>(QMessageBox::Information, kelvane::ProgramTitle,
                                                 QString::fromStdString(prompts.Last), QMessageBox::Ok);
        box->show();
        shown.push_back(std::move(box));
    }
    return shown;
}

namespace {

TWindows MainWindow() {
    Form();
    return {};
}

// One picture per kind of node: the first node of each kind selected.
std::vector<TScene> NodeScenes() {
    std::vector<TScene> scenes;
    std::set<std::string> kinds;
    int index = 0;
    for (QTreeWidgetItemIterator it(&Tree()); *it; ++it) {
        QTreeWidgetItem* item = *it;
        if (!kinds.insert(typeid(*item).name()).second) continue;
        const QString text = item->text(0);
        scenes.push_back({"node-" + std::to_string(++index), [text] {
                              ShowNode(text);
                              return TWindows{};
                          }});
    }
    return scenes;
}

TWindows ContextMenu() {
    QTreeWidgetItem* n = Node("OSM SHP Sample");
    if (!n) return {};
    Tree().scrollToItem(n);
    // The tree offers a menu only on the node it handled last.
    Click(n);
    Settle();
    emit Tree().customContextMenuRequested(Tree().visualItemRect(n).center());
    return {};
}

TWindows AboutBox() {
    for (QMenu* m : Form().findChildren<QMenu*>()) m->hide();
    // Without an owner the box is a window of its own, which the grab shows.
    auto box = std::make_unique<kelvane::TAboutBox>(nullptr);
    box->show();
    TWindows shown;
    shown.push_back(std::move(box));
    return shown;
}

const TSceneGroup Window(100, [] {
    std::vector<TScene> scenes{{"main-window", MainWindow}};
    for (TScene& s : NodeScenes()) scenes.push_back(std::move(s));
    scenes.push_back({"context-menu", ContextMenu});
    scenes.push_back({"about-box", AboutBox});
    return scenes;
});

}  // namespace
}  // namespace screenshots
