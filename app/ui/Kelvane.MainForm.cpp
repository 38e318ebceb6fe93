/*
 * Builds the main window and ties the shared client, the settings and the tree controller to it.
 * Menu actions run small handlers that change the client's database, call the client or ask the
 * controller to act; the client calls back through the view methods, which hand node work on to
 * the controller. Checked and enabled states are read anew from client and controller in
 * UpdateView and UpdateActions. The constructor makes widgets, then menus, then attaches and
 * loads; the destructor saves before it lets controller and client go.
 */
#include "Kelvane.MainForm.h"

#include <QActionGroup>
#include <QApplication>
#include <QCloseEvent>
#include <QHeaderView>
#include <QInputDialog>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QScrollArea>
#include <QScrollBar>
#include <QSplitter>
#include <QStatusBar>
#include <QTabWidget>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <filesystem>
#include <map>

#include "Kelvane.About.h"
#include "Kelvane.Application.h"
#include "Kelvane.Config.h"
#include "Kelvane.Dialogs.ConnectionTypes.h"
#include "Kelvane.KeyboardReturn.h"
#include "Kelvane.Log.h"
#include "Kelvane.Prompts.Qt.h"
#include "Kelvane.System.h"
#include "Kelvane.TreeController.h"
#include "Kelvane.TreeImages.h"
#include "Kelvane.TreeNodes.h"
#include "Kelvane.UpdateCheck.h"
#include "Kelvane.WindowSize.h"

namespace kelvane {

namespace {

// The map is made on the first call, so a page can register from a static initializer in another
// source without depending on the order in which those run.
std::map<TCalculationPage, TCalculationPageFactory>& CalculationPages() {
    static std::map<TCalculationPage, TCalculationPageFactory> pages;
    return pages;
}

// One row of the Output Format menu. BuildMenus stores Format as an int in the action's data,
// where OutputFormatClick and UpdateView read it back; a separator's Format is never read.
struct TFormatItem {
    const char* Name;
    const char* Caption;
    tarnex::TGISFormat Format;  // the item's Tag
};
// nullptr names a separator.
constexpr TFormatItem FormatItems[] = {
    {"SHP1", "&SHP", tarnex::gfSHP},    {"TAB1", "&TAB", tarnex::gfMITAB},          {nullptr, nullptr, tarnex::gfMIF},
    {"MIF1", "&MIF", tarnex::gfMIF},    {"MIF8", "MIF - UTF&8", tarnex::gfMIF8},    {nullptr, nullptr, tarnex::gfMIF},
    {"CSV1", "&CSV", tarnex::gfCSV},    {"GeoJSON1", "Geo&JSON", tarnex::gfGeoJSON}, {"GML1", "&GML 2.1.2", tarnex::gfGML2},
};

// A new page beside the tree starts at its top left, not where the scroll
// box was left by the page before it. (Polished, not added: a page being
// added is still in its base class's making.)
class TScrollToStart final : public QObject {
public:
    // The scroll area is also the parent, so it deletes the filter and FScroll needs no owner of
    // its own.
    explicit TScrollToStart(QScrollArea* AScroll) : QObject(AScroll), FScroll(AScroll) {}

protected:
    bool eventFilter(QObject* AWatched, QEvent* AEvent) override {
        // Qt sends child events to the direct parent, so only a page placed straight into the
        // watched widget counts; controls polished deeper inside a page leave the scroll position
        // alone.
        if (AEvent->type() == QEvent::ChildPolished &&
            dynamic_cast<TKelvaneFrame*>(static_cast<QChildEvent*>(AEvent)->child())) {
            FScroll->horizontalScrollBar()->setValue(0);
            FScroll->verticalScrollBar()->setValue(0);
        }
        return QObject::eventFilter(AWatched, AEvent);
    }

private:
    QScrollArea* FScroll;
};

}  // namespace

// Registering a page a second time replaces the factory it had.
void RegisterCalculationPage(TCalculationPage APage, TCalculationPageFactory AFactory) {
    CalculationPages()[APage] = std::move(AFactory);
}

// The form owns the action as its parent. The lambda takes no argument, which drops the checked
// flag that triggered carries, and holds the handler for as long as the connection lives.
QAction* TFormMain::NewAction(const char* AName, const QString& ACaption, std::function<void()> AHandler) {
    auto* a = new QAction(ACaption, this);
    a->setObjectName(AName);
    connect(a, &QAction::triggered, this, [h = std::move(AHandler)] { h(); });
    return a;
}

TFormMain::TFormMain(QWidget* AParent) : QMainWindow(AParent), FClient(GetClient()) {
    setObjectName("FormMain");
    setWindowTitle(ProgramTitle);
    // The minimum is set before the first size, and 1000 by 700 lies above it; a size kept in the
    // settings may replace the latter further down.
    setMinimumSize(MainMinimumWidth, MainMinimumHeight);
    resize(1000, 700);

    auto* splitter = new QSplitter(this);
    splitter->setObjectName("Splitter");
    auto* left = new QWidget(splitter);
    left->setObjectName("PanelLeft");
    auto* leftLayout = new QVBoxLayout(left);
    leftLayout->setContentsMargins(2, 2, 2, 2);
    auto* heading = new QLabel("Connections", left);
    heading->setObjectName("LabelConnections");
    leftLayout->addWidget(heading);
    TreeViewConnection = new QTreeWidget(left);
    TreeViewConnection->setObjectName("TreeViewConnection");
    TreeViewConnection->setHeaderHidden(true);
    TreeViewConnection->setColumnCount(1);
    TreeViewConnection->setIconSize(QSize(TreeImageSize, TreeImageSize));
    TreeViewConnection->setIndentation(27);
    TreeViewConnection->setRootIsDecorated(false);
    TreeViewConnection->setSelectionBehavior(QAbstractItemView::SelectRows);
    TreeViewConnection->setUniformRowHeights(true);
    QPalette palette = TreeViewConnection->palette();
    // Set without a colour group, these colours hold for all of them, so the selected node looks
    // the same when the keyboard focus is on the page and not in the tree.
    palette.setColor(QPalette::Highlight, QColor(166, 202, 240));
    palette.setColor(QPalette::HighlightedText, Qt::black);
    TreeViewConnection->setPalette(palette);
    leftLayout->addWidget(TreeViewConnection);
    // The tree keeps room for its captions, not only its pictures.
    left->setMinimumWidth(TreeMinimumWidth);
    PageControlMain = new QTabWidget(splitter);
    PageControlMain->setObjectName("PageControlMain");
    // Every page scrolls when it does not fit: it keeps its own minimum size
    // inside the scroll box, and so never squeezes the tree or its controls.
    auto* scroll = new QScrollArea(PageControlMain);
    scroll->setObjectName("ScrollBoxContents");
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    // No stop of its own for the Tab key: it follows the page's controls.
    scroll->setFocusPolicy(Qt::NoFocus);
    TabSheetContents = new QWidget(scroll);
    TabSheetContents->setObjectName("TabSheetContents");
    scroll->setWidget(TabSheetContents);
    // The filter sits on the scrolled widget, not on the scroll area, because the pages are
    // children of this widget and their child events arrive here.
    TabSheetContents->installEventFilter(new TScrollToStart(scroll));
    PageControlMain->addTab(scroll, "Contents");
    splitter->addWidget(left);
    splitter->addWidget(PageControlMain);
    // A smaller window takes most of its width from the page's side, some
    // from the tree down to the tree's own minimum.
    splitter->setStretchFactor(0, 1);
    splitter->setStretchFactor(1, 3);
    // Dragging the handle stops at a side's minimum width instead of hiding that side; for the
    // tree this is TreeMinimumWidth.
    splitter->setCollapsible(0, false);
    splitter->setCollapsible(1, false);
    // The widest page (the vehicle's) fits beside the tree at the first size.
    splitter->setSizes({270, 730});
    setCentralWidget(splitter);

    auto* bar = new QStatusBar(this);
    bar->setObjectName("StatusBar");
    setStatusBar(bar);
    const char* panelNames[2] = {"PanelRecordCount", "PanelMapCatalog"};
    for (int i = 0; i < 2; ++i) {
        // SetStatusText uses its TSPIndex directly as the index into FPanels, so the order of
        // panelNames has to match that enumeration.
        FPanels[i] = new QLabel(bar);
        FPanels[i]->setObjectName(panelNames[i]);
        // Without this a label guesses the format, and a text that looks like markup would be
        // rendered instead of shown as it is.
        FPanels[i]->setTextFormat(Qt::PlainText);
        FPanels[i]->setFixedWidth(100);
        bar->addWidget(FPanels[i]);
    }
    FPanels[spiRecordCount]->setAlignment(Qt::AlignRight | Qt::AlignVCenter);

    // Made before BuildMenus, which connects to its aboutToShow, and before the controller, which
    // is given the pointer.
    PopupMenuTreeView = new QMenu(this);
    PopupMenuTreeView->setObjectName("PopupMenuTreeView");
    BuildMenus();

    // The window comes to the front whenever the application becomes active,
    // but not over an open menu or box: a popup taking the input makes the
    // application active itself, and would be hidden behind the window.
    connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState AState) {
        if (AState == Qt::ApplicationActive && !QApplication::activePopupWidget() && !QApplication::activeModalWidget())
            raise();
    });

    // By now the panels, menus and actions exist, so a call from the client into the view finds
    // them. The controller is made before Load for the same reason: the node methods use it
    // without a null test.
    FClient.AttachView(this);
    FController = std::make_unique<TTreeNodeController>(FClient, TreeViewConnection, TabSheetContents, PopupMenuTreeView);
    FController->SetOnTreeEvent([this] { UpdateActions(); });
    // Loading, restoring the size and filling the tree each have their own try, so a failure in
    // one is shown and the next still runs.
    try {
        FClient.Load();
    } catch (...) {
        AppExceptionCurrent();
    }
    try {
        if (GetConfig().IniFile()) RestoreWindowSize(*this, GetConfig());
    } catch (...) {
        AppExceptionCurrent();
    }
    try {
        UpdateView(true);
    } catch (...) {
        AppExceptionCurrent();
    }
}

// An exception leaving a destructor would end the program, so a failed save goes to the log, and a
// failure of the log itself is dropped.
TFormMain::~TFormMain() {
    try {
        SaveSettings();
    } catch (const std::exception& e) {
        try {
            GetLog().LogException(e);
        } catch (...) {
        }
    }
    // The tree and page widgets handed to the controller are children of the form and are deleted
    // only by the base class later, so they still exist while the controller goes. The view is
    // detached after it.
    FController.reset();
    FClient.AttachView(nullptr);
}

// Runs before FController exists. The handlers capture only this and reach the controller when
// they are triggered, not when they are made.
void TFormMain::BuildMenus() {
    ActionDistanceMatrix = NewAction("ActionDistanceMatrix", "&Distance Matrix", [this] { FClient.DistanceMatrix(); });
    ActionIsochrone = NewAction("ActionIsochrone", "&Isochrones", [this] { FClient.Isochrone(); });
    ActionIsochrone->setToolTip("Calculation: Isochrone");
    ActionSpatialJoin = NewAction("ActionSpatialJoin", "&Spatial Join", [this] { FClient.SpatialJoin(); });
    ActionNetworkExport = NewAction("ActionNetworkExport", "&Export Network", [this] { FClient.ExportNetwork(); });
    ActionTopologyCheck = NewAction("ActionTopologyCheck", "&Topology Checks", [this] { FClient.TopologyChecks(); });
    ActionDelete = NewAction("ActionDelete", "&Delete", [this] { FController->DeleteCurrentNode(); });
    ActionRefresh = NewAction("ActionRefresh", "&Refresh", [this] { FClient.Refresh(); });
    ActionRefresh->setShortcut(Qt::Key_F5);

    QMenuBar* bar = menuBar();
    bar->setObjectName("MainMenu");
    QMenu* file = bar->addMenu("&File");
    file->setObjectName("File1");
    file->addAction(NewAction("OpenUserfolder1", "Open &User folder", [this] { OpenUserFolder(); }));
    file->addAction(NewAction("OpenSettingsfolder1", "Open &Settings folder", [this] { OpenSettingsFolder(); }));
    file->addAction(NewAction("AddSHPSample1", "Add folder for SH&P sample data",
                              [this] { AddSampleData(TSampleFormat::sfSHP); }));
    file->addAction(NewAction("AddTABSample1", "Add folder for &TAB sample data",
                              [this] { AddSampleData(TSampleFormat::sfTAB); }));
    file->addAction(NewAction("Exit1", "E&xit", [this] { Exit(); }));

    QMenu* edit = bar->addMenu("&Edit");
    edit->setObjectName("Edit1");
    edit->addAction(ActionDelete);
    // The hidden title keeps Delete out of the menu bar, and OpenMenuBar passes over it because it
    // tests for visible titles.
    edit->menuAction()->setVisible(false);

    QMenu* options = bar->addMenu("&Options");
    options->setObjectName("Options1");
    QMenu* formats = options->addMenu("&Output Format");
    formats->setObjectName("OutputFormat1");
    // An action group is exclusive by default, so checking one format clears the one before it.
    FOutputFormats = new QActionGroup(this);
    for (const TFormatItem& item : FormatItems) {
        if (!item.Name) {
            formats->addSeparator();
            continue;
        }
        QAction* a = formats->addAction(item.Caption);
        a->setObjectName(item.Name);
        a->setCheckable(true);
        a->setData(static_cast<int>(item.Format));
        FOutputFormats->addAction(a);
    }
    // A first choice until UpdateView reads the real format. setChecked does not emit triggered,
    // so marking an item from code never runs OutputFormatClick.
    FOutputFormats->actions().front()->setChecked(true);
    connect(FOutputFormats, &QActionGroup::triggered, this, [this](QAction* a) { OutputFormatClick(a); });
    QMenu* units = options->addMenu("&Unit");
    units->setObjectName("Unit1");
    FUnits = new QActionGroup(this);
    const std::pair<const char*, const char*> unitItems[] = {{"Km1", "&Km"}, {"Miles1", "&Miles"}};
    for (int i = 0; i < 2; ++i) {
        QAction* a = units->addAction(unitItems[i].second);
        a->setObjectName(unitItems[i].first);
        a->setCheckable(true);
        // The tag equals the position in the group: 0 is Km, 1 is Miles. UnitClick relies on the
        // tag and UpdateView on the position, so a new unit has to keep both in step.
        a->setData(i);
        FUnits->addAction(a);
    }
    FUnits->actions().front()->setChecked(true);
    connect(FUnits, &QActionGroup::triggered, this, [this](QAction* a) { UnitClick(a); });

    QMenu* calc = bar->addMenu("&Calculations");
    calc->setObjectName("Calculations1");
    calc->addAction(ActionDistanceMatrix);
    calc->addAction(ActionIsochrone);
    calc->addAction(ActionSpatialJoin);
    calc->addSeparator();
    calc->addAction(ActionNetworkExport);
    calc->addAction(ActionTopologyCheck);

    QMenu* view = bar->addMenu("&View");
    view->setObjectName("View1");
    view->addAction(ActionRefresh);

    QMenu* help = bar->addMenu("&Help");
    help->setObjectName("Help1");
    QAction* helpItem = NewAction("Help2", "&Help", [this] { Help(); });
    helpItem->setShortcut(Qt::Key_F1);
    help->addAction(helpItem);
    help->addAction(NewAction("Checkforupdates1", "Check for &updates", [this] { CheckUpdates(); }));
    help->addAction(NewAction("About1", "&About", [this] { About(); }));

    // F10 opens the first menu, as the desktops do; the menus' letters with
    // Alt are the menu bar's own.
    QAction* menuKey = NewAction("ActionMenuBar", "Menu", [this] { OpenMenuBar(); });
    menuKey->setShortcut(Qt::Key_F10);

    // Actions need no widget to carry their shortcuts in a hidden menu.
    addAction(ActionDelete);
    addAction(ActionRefresh);
    addAction(helpItem);
    // menuKey is in no menu at all; adding it to the window is what makes F10 work.
    addAction(menuKey);
    // States are refreshed just before a menu is seen. Edit is left out, being hidden.
    for (QMenu* m : {file, options, calc, view, help})
        connect(m, &QMenu::aboutToShow, this, [this] { UpdateActions(); });
    connect(PopupMenuTreeView, &QMenu::aboutToShow, this, [this] { UpdateActions(); });
    HandBackKeyboardFromMenuBar(bar);
}

// Takes the first title that is visible, enabled and has a menu, which is File as the bar is built
// here; if none qualifies, nothing happens.
void TFormMain::OpenMenuBar() {
    for (QAction* a : menuBar()->actions())
        if (a->isVisible() && a->isEnabled() && a->menu()) {
            menuBar()->setActiveAction(a);
            return;
        }
}

// Pass true when connections may have changed and the tree must be shown anew, false when only a
// setting did.
void TFormMain::UpdateView(bool AReloadTree) {
    if (AReloadTree) FController->Show();
    // A log that cannot be written must not keep the menus from being updated.
    try {
        GetLog().LogInfo(ProductBuild + GetFullVersion());
    } catch (...) {
    }
    // The marks follow what the database holds, not what was clicked. A format without an item
    // leaves the present mark where it is.
    const int format = static_cast<int>(FClient.Database().OutputFormat());
    for (QAction* a : FOutputFormats->actions())
        if (a->data().toInt() == format) a->setChecked(true);
    // Any unit other than miles marks the first item, Km.
    FUnits->actions()[FClient.Database().UnitType() == tarnex::duMiles ? 1 : 0]->setChecked(true);
    UpdateActions();
}

// The calculations need an active network; Delete depends on the selected node.
void TFormMain::UpdateActions() {
    const bool open = FClient.IsNetworkActive();
    for (QAction* a : {ActionDistanceMatrix, ActionIsochrone, ActionSpatialJoin, ActionNetworkExport, ActionTopologyCheck})
        a->setEnabled(open);
    // The null test matters while the window is being built and taken down, when there is no
    // controller to ask.
    ActionDelete->setEnabled(FController && FController->CanDeleteNode());
}

void TFormMain::OutputFormatClick(QAction* AItem) {
    FClient.Database().SetOutputFormat(static_cast<tarnex::TGISFormat>(AItem->data().toInt()));
    UpdateView(false);
}

// The unit is compared before and after, so choosing Km while Km is already set does not call
// UnitChanged; going from Km to Miles does.
void TFormMain::UnitClick(QAction* AItem) {
    const int tag = AItem->data().toInt();
    const tarnex::TDistanceUnit before = FClient.Database().UnitType();
    if (tag == 0 || tag == 1) FClient.Database().SetUnitType(tag == 0 ? tarnex::duKm : tarnex::duMiles);
    UpdateView(false);
    if (FClient.Database().UnitType() != before) FController->UnitChanged();
}

void TFormMain::OpenUserFolder() {
    OpenForUser((std::filesystem::path(GetDocumentsFolder()) / AppDataSubFolder).string(), TheFolder);
}

// The two strings are joined as they stand, with no separator put in, unlike the path join in
// OpenUserFolder.
void TFormMain::OpenSettingsFolder() { OpenForUser(GetLocalAppDataFolder() + AppDataSubFolder, TheFolder); }

void TFormMain::AddSampleData(TSampleFormat AFormat) {
    // Copies the shipped tables the user does not have yet and adds the
    // folder's connection.
    TKelvaneConnection* c = kelvane::AddSampleData(FClient.Database(), AFormat);
    // The tree is reloaded first so that the new connection has a node to locate; if none is
    // found, the selection is not changed here.
    UpdateView(true);
    if (TConnectionNode* n = FController->LocateConnectionNode(c)) FController->SelectNode(n);
}

// SaveSettings puts the values into the settings and UpdateFile writes them out. The destructor
// calls SaveSettings again later.
void TFormMain::Exit() {
    // The settings file is written now, so a failure reaches the user rather
    // than only the log at shutdown; the window closes also then.
    try {
        SaveSettings();
        if (tarnex::TMyinifile* ini = GetConfig().IniFile()) ini->UpdateFile();
    } catch (...) {
        AppExceptionCurrent();
    }
    close();
}

// The workspace goes first and does not depend on the settings file being there; the window size
// is skipped without one. An error in the first call also skips the second.
void TFormMain::SaveSettings() {
    FClient.SaveToConfig();
    if (GetConfig().IniFile()) SaveWindowSize(*this, GetConfig());
}

void TFormMain::Help() { OpenForUser(GetExeFolder() + HelpFileName, TheHelpFile); }

void TFormMain::CheckUpdates() {
    TWaitCursor wait;
    CheckForUpdates(UpdateProductKey, GetShortVersion());
}

void TFormMain::About() {
    TAboutBox box(this);
    ExecHandingBackKeyboard(box);
}

void TFormMain::Refresh() { FController->Refresh(); }

void TFormMain::AddConnectionNode(TKelvaneConnection& AConnection) { FController->AddConnection(AConnection); }

void TFormMain::AddNetworkNode(TKelvaneNetwork& ANetwork) { FController->AddNetwork(ANetwork); }

// A network without a node in the tree leaves the selection as it is.
void TFormMain::SelectNetworkNode(TKelvaneNetwork& ANetwork) {
    if (TNetworkNode* n = FController->LocateNetworkNode(ANetwork)) FController->SelectNode(n);
}

// The cast is right only if the pointer was a TInfoNode* when it became void*; one converted
// straight from another type could point to the wrong address.
void TFormMain::RemoveNode(void* ANode) { FController->RemoveNode(static_cast<TInfoNode*>(ANode)); }

// An empty result means no kind was chosen, which differs from an empty key.
std::optional<std::string> TFormMain::ChooseConnectionKind(const std::vector<std::string>& AKinds) {
    std::string key;
    if (!SelectConnectionType(this, AKinds, key)) return std::nullopt;
    return key;
}

void TFormMain::SetStatusText(TSPIndex APanel, const std::string& AText) {
    FPanels[APanel]->setText(QString::fromStdString(AText));
}

// The network passed in is not used: the controller's network node decides. Without a registered
// factory or a network node the call does nothing.
void TFormMain::ShowCalculationPage(TCalculationPage APage, TKelvaneNetwork&) {
    const auto it = CalculationPages().find(APage);
    if (it == CalculationPages().end() || !FController->NetworkNode()) return;
    // The page is the open network's, whichever node is selected.
    if (TNetworkNode* n = FController->NetworkNode()->Active()) {
        // The lambda refers to locals of this method, so ShowFrameFor has to run it before
        // returning and must not keep it.
        FController->ShowFrameFor(*n, [&] { it->second(*FController, *n); });
        // The page opened the connections whose point tables it lists.
        FController->ShowOpenConnectionTables();
        UpdateActions();
    }
}

}  // namespace kelvane
