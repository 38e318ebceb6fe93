// The screenshot driver's scenes. A scene shows its windows and returns them;
// they close once the picture is taken. Each area of the program keeps its
// scenes in a file of its own (screenshots_<area>.cpp) and registers them
// with a TSceneGroup at namespace scope; groups run in order of AOrder.
#pragma once

#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <string>
#include <vector>

class QTreeWidget;
class QTreeWidgetItem;

namespace kelvane {
class TFormMain;
}

namespace screenshots {

using TWindows = std::vector<std::unique_ptr<QWidget>>;

struct TScene {
    std::string Name;
    std::function<TWindows()> Show;
};

struct TSceneGroup {
    TSceneGroup(int AOrder, std::function<std::vector<TScene>()> AScenes);
};

// Every registered scene, in group order.
std::vector<TScene> AllScenes();

// Lets the windows map and paint: the X server and Qt need a few rounds.
void Settle();

// The main window on the workspace of the environment (scripts/screenshots
// gives it the sample workspace), made on first use with the sample
// connections and network open, and kept for all window scenes.
kelvane::TFormMain& Form();
// A widget never shown that gives the main window back, when freed, the
// size it has now: a scene that resizes the window returns it among its
// windows, and the driver frees it after the picture.
std::unique_ptr<QWidget> KeepFormSize();
// The sample network open (opened unless a network is open already), so its
// vehicles and speed files are in the tree.
void OpenSampleNetwork();
// Closes the window and writes the shared objects' files; at the end.
void CloseForm();
QTreeWidget& Tree();
// The first node whose text is AText, or nullptr.
QTreeWidgetItem* Node(const QString& AText);
void Click(QTreeWidgetItem* AItem, bool ADouble = false);
// Selects the node AText (clicks it) so the window shows its page.
void ShowNode(const QString& AText);

// The page beside the tree, or nullptr.
QWidget* CurrentPage();
// The shown page's control AName, or nullptr.
template <class W = QWidget>
W* PageControl(const char* AName) {
    QWidget* page = CurrentPage();
    return page ? page->findChild<W*>(AName) : nullptr;
}
// Chooses the entry AText of the shown page's list ABox as a user does;
// nothing when either is missing.
void Choose(const char* ABox, const QString& AText);
// Presses the shown page's button AButton; the last message box the page
// then asked for is shown beside it, not modal (a modal box would hold the
// driver), and returned; nothing when the page asked for none.
TWindows PressAndShowMessage(const char* AButton);

}  // namespace screenshots
