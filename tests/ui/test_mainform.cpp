// The main window: options kept in the settings file, the calculation
// actions following the open network, the statistics page, the About box,
// the one exception handler and a settings folder that cannot be written.
#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QTabWidget>
#include <QTimer>

#include <stdexcept>

#include "Kelvane.About.h"
#include "Kelvane.Application.h"
#include "Kelvane.System.h"
#include "main_form_fixture.h"

namespace {

using namespace kelvane;
using namespace kelvane_test;

using MainForm = MainFormTest;


// The options pass from the menu to the database object, at exit to the settings file, and from
// there to the menu of the next start. Start and Stop stand for two runs of the program on the
// same settings.
TEST_F(MainForm, OptionsAreSavedAtExitAndCheckedAfterRestart) {
    Start();
    EXPECT_TRUE(Child("SHP1")->isChecked());
    EXPECT_TRUE(Child("Km1")->isChecked());
    EXPECT_EQ(PlainCaption(Child("MIF8")->text()), "MIF - UTF8");
    EXPECT_EQ(PlainCaption(Child("Miles1")->text()), "Miles");
    Child("MIF8")->trigger();
    Child("Miles1")->trigger();
    EXPECT_EQ(Controller().Client().Database().OutputFormat(), tarnex::gfMIF8);
    EXPECT_EQ(Controller().Client().Database().UnitType(), tarnex::duMiles);
    Child("Exit1")->trigger();
    EXPECT_FALSE(form_->isVisible());
    Stop();
    // One search for both lines also checks that they stand next to each other in this order, with
    // Windows line ends.
    EXPECT_NE(IniText().find("GISoutput=MIF8\r\nUnit=Mi\r\n"), std::string::npos) << IniText();

    Start();
    EXPECT_TRUE(Child("MIF8")->isChecked());
    // The first start had SHP checked without any setting, so this shows that the stored format
    // replaces that check and does not just add a second one.
    EXPECT_FALSE(Child("SHP1")->isChecked());
    EXPECT_TRUE(Child("Miles1")->isChecked());
}

// The window opens at the size it had when the program ended, kept within
// the window's minimum and the screen; a size never stored leaves the first
// size.
TEST_F(MainForm, TheWindowsSizeIsKeptAcrossARestart) {
    Start();
    // The size with nothing stored; the table below expects it again wherever the stored values
    // cannot be used.
    const QSize first = form_->size();
    const QSize screen = form_->screen()->availableGeometry().size();
    // A little above the minimum, so that neither limit changes the size and the exact numbers
    // must come back.
    const QSize smaller(MainMinimumWidth + 30, MainMinimumHeight + 20);
    ASSERT_TRUE(smaller.width() < screen.width() && smaller.height() < screen.height()) << screen.width();
    form_->resize(smaller);
    Child("Exit1")->trigger();
    Stop();
    const std::string size = "WindowWidth=" + std::to_string(smaller.width()) +
                             "\r\nWindowHeight=" + std::to_string(smaller.height()) + "\r\n";
    EXPECT_NE(IniText().find(size), std::string::npos) << IniText();
    Start();
    EXPECT_EQ(form_->size(), smaller);
    Stop();

    // With nothing stored the first size stays. 100 by 50 is raised to the minimum, and 99999 by
    // 99999 is cut to the screen. A width of 0 or of the word wide counts as not stored, and then
    // the usable height of 700 is ignored too: the two values count only as a pair.
    const struct {
        const char* Stored;
        QSize Expected;
    } cases[] = {
        {"", first},
        {"WindowWidth=100\r\nWindowHeight=50\r\n", QSize(MainMinimumWidth, MainMinimumHeight)},
        {"WindowWidth=99999\r\nWindowHeight=99999\r\n", screen},
        {"WindowWidth=0\r\nWindowHeight=700\r\n", first},
        {"WindowWidth=wide\r\nWindowHeight=700\r\n", first},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Stored);
        // Each round writes its own settings and then starts and stops the window, because the
        // size is taken from the file at the start.
        WriteIni(std::string("[Main]\r\n") + c.Stored);
        Start();
        EXPECT_EQ(form_->size(), c.Expected);
        Stop();
    }
}

// KML2 can be set in the file but has no item in the menu. The database must still use it, while
// the menu keeps its check on SHP; the check therefore does not always show the format in use.
TEST_F(MainForm, AFormatWithoutItemLeavesTheCheckWhereItWas) {
    WriteIni("[Main]\r\nGISoutput=KML2\r\nUnit=Km\r\n");
    Start();
    EXPECT_EQ(Controller().Client().Database().OutputFormat(), tarnex::gfKML2);
    EXPECT_TRUE(Child("SHP1")->isChecked());
}

// The names are those of the objects, which these tests and the fixtures use to find actions and
// controls. Renaming one breaks the lookup even when the caption stays the same.
TEST_F(MainForm, MenusCarryTheirCaptions) {
    Start();
    const std::pair<const char*, const char*> items[] = {
        {"OpenUserfolder1", "Open User folder"}, {"OpenSettingsfolder1", "Open Settings folder"},
        {"AddSHPSample1", "Add folder for SHP sample data"}, {"AddTABSample1", "Add folder for TAB sample data"},
        {"Exit1", "Exit"}, {"SHP1", "SHP"}, {"TAB1", "TAB"}, {"MIF1", "MIF"}, {"CSV1", "CSV"},
        {"GeoJSON1", "GeoJSON"}, {"GML1", "GML 2.1.2"}, {"Km1", "Km"}, {"ActionDistanceMatrix", "Distance Matrix"},
        {"ActionIsochrone", "Isochrones"}, {"ActionSpatialJoin", "Spatial Join"},
        {"ActionNetworkExport", "Export Network"}, {"ActionTopologyCheck", "Topology Checks"},
        {"ActionDelete", "Delete"}, {"ActionRefresh", "Refresh"}, {"Help2", "Help"},
        {"Checkforupdates1", "Check for updates"}, {"About1", "About"}};
    for (const auto& [name, caption] : items) {
        // Asserts, because the next line reads the text through this pointer; a missing item ends
        // the test with its name.
        ASSERT_NE(Child(name), nullptr) << name;
        EXPECT_EQ(PlainCaption(Child(name)->text()).toStdString(), caption) << name;
    }
    EXPECT_EQ(Child("ActionRefresh")->shortcut(), QKeySequence(Qt::Key_F5));
    EXPECT_EQ(Child("Help2")->shortcut(), QKeySequence(Qt::Key_F1));
    for (const char* name : {"TreeViewConnection", "PageControlMain", "TabSheetContents", "StatusBar",
                             "PopupMenuTreeView", "PanelRecordCount", "PanelMapCatalog"})
        EXPECT_NE(form_->findChild<QObject*>(name), nullptr) << name;
    EXPECT_EQ(Child<QTabWidget>("PageControlMain")->tabText(0), "Contents");
    EXPECT_EQ(Child<QLabel>("LabelConnections")->text(), "Connections");
}

// The calculations need an open network, while Delete needs a closed one, so opening and closing
// switch them in opposite directions. The fixture leaves the sample network in the tree but
// closed.
TEST_F(MainForm, CalculationActionsFollowTheOpenNetwork) {
    StartWithSampleNetwork();
    for (const char* a : {"ActionDistanceMatrix", "ActionIsochrone", "ActionSpatialJoin", "ActionNetworkExport",
                          "ActionTopologyCheck"})
        EXPECT_FALSE(Child(a)->isEnabled()) << a;
    Click(Node("Sample"));
    EXPECT_TRUE(Child("ActionDelete")->isEnabled());
    DoubleClick(Node("Sample"));
    ASSERT_TRUE(NodeAs<TNetworkNode>("Sample")->Network()->Active()) << LogTextOrEmpty();
    for (const char* a : {"ActionDistanceMatrix", "ActionIsochrone", "ActionSpatialJoin", "ActionNetworkExport",
                          "ActionTopologyCheck"})
        EXPECT_TRUE(Child(a)->isEnabled()) << a;
    EXPECT_FALSE(Child("ActionDelete")->isEnabled());
    // The dump indents by one blank for each level, so the three entries that opening adds stand
    // below Sample and not beside it.
    EXPECT_EQ(Dump(), "Catalog 0\n Database Connections 2\n Folder Connections 1\n Networks 17\n  Sample B 7\n"
                      "   Vehicles 26\n   Road Speed 29\n   Statistics 19\n");

    Click(Node("Statistics"));
    auto* page = dynamic_cast<TFrameProperties*>(Controller().CurrentFrame());
    ASSERT_NE(page, nullptr);
    EXPECT_FALSE(page->Text().isEmpty());
    Click(Node("Vehicles"));
    QApplication::processEvents();
    // Leaving Statistics for Vehicles must also take the page away; a page left over would show
    // one node's text under another.
    EXPECT_EQ(Controller().CurrentFrame(), nullptr);

    Click(Node("Sample"));
    ASSERT_TRUE(RightClick(Node("Sample")));
    // While the network is open Close is the only item that can be chosen. Re-Import and Delete
    // would both act on files in use, and they are disabled along with Open and the check.
    EXPECT_EQ(MenuItems(), (std::vector<std::string>{"Open* (disabled)", "Re-Import (disabled)",
                                                     "Check Connection (disabled)", "-", "Close", "-",
                                                     "Delete           DEL (disabled)"}));
    MenuItem("Close")->trigger();
    EXPECT_FALSE(NodeAs<TNetworkNode>("Sample")->Network()->Active());
    // Closing undoes what opening did: the children go and the calculation actions are disabled
    // again.
    EXPECT_EQ(Node("Sample")->childCount(), 0);
    EXPECT_FALSE(Child("ActionIsochrone")->isEnabled());
}

// Options > Unit redraws the statistics shown: lengths and areas in the
// unit chosen, at once, without selecting the node again.
TEST_F(MainForm, TheStatisticsShownFollowTheUnit) {
    StartWithSampleNetwork();
    DoubleClick(Node("Sample"));
    TKelvaneNetwork* net = NodeAs<TNetworkNode>("Sample")->Network();
    ASSERT_TRUE(net->Active()) << LogTextOrEmpty();
    Click(Node("Statistics"));
    // Looks up the page on every call, since a redraw may have put another in its place. Without a
    // page it returns a text that cannot match the statistics, so the comparison fails and the
    // test does not crash.
    const auto shown = [&] {
        auto* page = dynamic_cast<TFrameProperties*>(Controller().CurrentFrame());
        return page ? page->Text().toStdString() : std::string("(no statistics page)");
    };
    // Asks the network itself for the lines, in the unit set at the time of the call, and joins
    // them with line breaks between them but none at the end.
    const auto expected = [&] {
        std::vector<std::string> lines;
        net->Statistics(lines);
        std::string s;
        for (size_t i = 0; i < lines.size(); ++i) s += (i ? "\n" : "") + lines[i];
        return s;
    };
    const std::string km = shown();
    ASSERT_EQ(km, expected());
    // Makes sure that a length in km is there at first; otherwise finding none after the change to
    // miles would prove nothing.
    ASSERT_NE(km.find(" km\n"), std::string::npos) << km;
    Child("Miles1")->trigger();
    const std::string miles = shown();
    EXPECT_EQ(miles, expected());
    EXPECT_NE(miles.find(" miles\n"), std::string::npos) << miles;
    EXPECT_EQ(miles.find(" km\n"), std::string::npos) << miles;
    Child("Km1")->trigger();
    // Back in km the text must be the same to the letter, so switching units leaves no trace in
    // the figures shown.
    EXPECT_EQ(shown(), km);
}

// The flag is set by hand to imitate an open that is still running. Open must then return without
// effect, and it must work again once the flag is cleared.
TEST_F(MainForm, ASecondOpenWhileOneRunsChangesNothing) {
    StartWithSampleNetwork();
    auto* node = NodeAs<TNetworkNode>("Sample");
    Controller().SetOpenning(true);
    node->Open();
    EXPECT_FALSE(node->Network()->Active());
    Controller().SetOpenning(false);
    node->Open();
    EXPECT_TRUE(node->Network()->Active());
    EXPECT_EQ(node->childCount(), 3);
}

TEST_F(MainForm, AnExceptionOutOfAnEventHandlerIsShownAndLogged) {
    Start();
    QTimer timer;
    timer.setSingleShot(true);
    // Thrown from a slot called by the event loop, where only the program's own handler stands
    // between the exception and the end of the process. The tags in the text show that it reaches
    // the box and the log unchanged.
    QObject::connect(&timer, &QTimer::timeout, [] { throw std::runtime_error("<b>broken</b>"); });
    timer.start(0);
    // Runs the event loop, without which the timer would never fire.
    QTest::qWait(50);
    ASSERT_EQ(prompts_.Records.size(), 1u);
    EXPECT_EQ(prompts_.Records[0].Text, "An Error Ocurred: <b>broken</b>");
    EXPECT_EQ(prompts_.Records[0].Icon, TMsgDlgType::mtError);
    EXPECT_NE(tarnex::testfiles::ReadFileText(AppFolder() + "/Kelvane2.log").find("<b>broken</b>"), std::string::npos);
    EXPECT_TRUE(form_->isVisible());
}

TEST_F(MainForm, AboutBoxShowsVersionAndBuild) {
    Start();
    QString version, build, title;
    // The About box is modal, so trigger() below does not return until it closes. The timer has to
    // be set beforehand; it fires inside the box's own loop, copies the texts out and presses OK.
    QTimer::singleShot(0, [&] {
        auto* box = dynamic_cast<TAboutBox*>(QApplication::activeModalWidget());
        // Without a box the texts stay empty and the comparisons below fail, which is clearer than
        // a crash on a null pointer.
        if (!box) return;
        title = box->windowTitle();
        version = box->findChild<QLabel*>("Version")->text();
        build = box->findChild<QLabel*>("Build")->text();
        box->findChild<QPushButton*>("OKButton")->click();
    });
    Child("About1")->trigger();
    EXPECT_EQ(title, "About");
    EXPECT_EQ(version.toStdString(), GetShortVersion());
    EXPECT_EQ(build.toStdString(), "Build " + GetFullVersion());
    EXPECT_NE(LogTextOrEmpty().find("Product Build: " + GetFullVersion()), std::string::npos);
}

// Both items go through the prompts, so no browser or other program is started by the test. With
// no answer scripted, the help counts as opened and no error box follows.
TEST_F(MainForm, HelpAndUpdateCheckGoThroughPrompts) {
    Start();
    Child("Help2")->trigger();
    ASSERT_EQ(prompts_.Records.size(), 1u);
    EXPECT_EQ(prompts_.Records[0].Kind, "ShellOpen");
    EXPECT_EQ(prompts_.Records[0].Text, GetExeFolder() + "Kelvane2.html");
    Child("Checkforupdates1")->trigger();
    ASSERT_EQ(prompts_.Records.size(), 2u);
    EXPECT_EQ(prompts_.Records[1].Text, "Could not determine availability of updates");
}

// Help and the two folder items name what the desktop could not open, and
// why; nothing is said when it opened.
TEST_F(MainForm, WhatCannotBeOpenedIsNamedToTheUser) {
    Start();
    const std::string settings = GetLocalAppDataFolder() + "Kelvane 2";
    const std::string user = GetDocumentsFolder() + "/Kelvane 2";
    // These two set up the different reasons expected below: the settings folder exists, so only a
    // missing program can be to blame, while the user folder has not been made yet.
    ASSERT_TRUE(fs::is_directory(settings));
    ASSERT_FALSE(fs::exists(user));
    const struct {
        const char* Item;
        std::string Path;
        std::string Said;  // when the desktop refuses
    } items[] = {
        {"Help2", GetExeFolder() + "Kelvane2.html",
         "The help file " + GetExeFolder() + "Kelvane2.html could not be opened: it does not exist."},
        {"OpenUserfolder1", user, "The folder " + user + " could not be opened: it does not exist."},
        {"OpenSettingsfolder1", settings,
         "The folder " + settings + " could not be opened: no program on this computer is set up to open it."},
    };
    for (const auto& c : items) {
        SCOPED_TRACE(c.Item);
        // The scripted value is the desktop's answer to the request. Where it is true nothing may
        // be said, even for the help file and the user folder, which do not exist: the reason is
        // looked for only after a refusal.
        for (const bool opened : {true, false}) {
            prompts_.Records.clear();
            prompts_.Script.emplace_back(opened);
            Child(c.Item)->trigger();
            // At least one here, because the exact number depends on the answer: one record when
            // it opened, two when it did not.
            ASSERT_GE(prompts_.Records.size(), 1u);
            EXPECT_EQ(prompts_.Records[0].Kind, "ShellOpen");
            EXPECT_EQ(prompts_.Records[0].Text, c.Path);
            if (opened) {
                EXPECT_EQ(prompts_.Records.size(), 1u);
                continue;
            }
            ASSERT_EQ(prompts_.Records.size(), 2u);
            EXPECT_EQ(prompts_.Records[1].Kind, "MessageBox");
            EXPECT_EQ(prompts_.Records[1].Text, c.Said);
            EXPECT_EQ(prompts_.Records[1].Icon, TMsgDlgType::mtError);
        }
    }
}

// The help's words on Options > Unit (the guide F1 opens, as shipped in
// data/help) say what the unit changes: the distance matrix's distances and
// direct distances follow it; isochrone steps and costs and spatial-join
// distances stay in kilometres.
TEST_F(MainForm, TheHelpSaysWhatTheDistanceUnitChanges) {
    const std::string help =
        tarnex::testfiles::ReadFileText(std::string(KELVANE_SOURCE_DIR) + "/data/help/" + HelpFileName);
    // Takes the first place where Miles occurs and then the list item around it. Another mention
    // of Miles earlier in the guide would make the test read the wrong item.
    const size_t miles = help.find("Miles");
    ASSERT_NE(miles, std::string::npos);
    const size_t begin = help.rfind("<li>", miles), end = help.find("</li>", miles);
    ASSERT_NE(begin, std::string::npos);
    ASSERT_NE(end, std::string::npos);
    // As a reader sees it: without tags, one blank for each line break.
    std::string item;
    bool tag = false;
    // Everything from < to > is dropped, and a line break becomes a blank, so a phrase wrapped as
    // "direct" and "distances" on two lines is still found as "direct distances".
    for (const char c : help.substr(begin, end - begin)) {
        if (c == '<') tag = true;
        else if (c == '>') tag = false;
        else if (!tag) item += c == '\n' ? ' ' : c;
    }
    for (const char* said : {"applies to the distance matrix only", "network distances and its direct distances",
                             "Isochrone steps and costs and spatial-join distances stay in kilometres"})
        EXPECT_NE(item.find(said), std::string::npos) << said << " in: " << item;
}

TEST_F(MainForm, SampleDataFolderTwiceReusesTheConnectionAndSelectsIt) {
    Start();
    Child("AddSHPSample1")->trigger();
    Child("AddSHPSample1")->trigger();
    Child("AddTABSample1")->trigger();
    EXPECT_TRUE(fs::is_directory(dir_ / "home" / "Documents" / "Kelvane 2" / "OSM_TAB"));
    ASSERT_NE(Node("OSM TAB Sample"), nullptr);
    // Adding the TAB sample in between matters: it moves the selection away, so the last line
    // shows that asking again for an existing connection selects it. Four requests leave two
    // connections.
    Child("AddSHPSample1")->trigger();
    EXPECT_TRUE(fs::is_directory(dir_ / "home" / "Documents" / "Kelvane 2" / "OSM_SHP"));
    EXPECT_EQ(Node("Folder Connections")->childCount(), 2);
    ASSERT_NE(Node("OSM SHP Sample"), nullptr);
    EXPECT_EQ(Tree().currentItem(), Node("OSM SHP Sample"));
}

TEST_F(MainForm, ASettingsFolderThatCannotBeMadeIsReportedAndExitStillCloses) {
    // A file where the folder of the settings would be made.
    const std::string blocker = Path("blocker");
    // XDG_DATA_HOME then points at a plain file, under which no folder can be created. This fails
    // for every user, whereas removing write permission would not stop root.
    tarnex::testfiles::WriteFileText(blocker, "x");
    ::setenv("XDG_DATA_HOME", blocker.c_str(), 1);
    Start();
    ASSERT_FALSE(prompts_.Records.empty());
    // rfind with position 0 looks only at the start of the text, so this reads as "begins with";
    // the rest depends on the system's own message.
    EXPECT_EQ(prompts_.Records[0].Text.rfind(AnErrorOcurred, 0), 0u);
    // The tree still gets its three empty branches, so the failure costs the settings but not the
    // window.
    EXPECT_EQ(Dump(), "Catalog 0\n Database Connections 2\n Folder Connections 1\n Networks 17\n");
    Child("Exit1")->trigger();
    EXPECT_FALSE(form_->isVisible());
    Stop();
}


// Counts the window's raises (each sends it a z-order change).
class TRaiseCounter : public QObject {
public:
    int Raises = 0;
    // Returns false so that the window still handles the event; the counter only watches.
    bool eventFilter(QObject*, QEvent* AEvent) override {
        if (AEvent->type() == QEvent::ZOrderChange) ++Raises;
        return false;
    }
};

// Raising the window while a menu is open would put it above the menu. The same signal is sent
// twice, once with the menu open and once with it hidden, and only the second may raise.
TEST_F(MainForm, BecomingActiveRaisesTheWindowButNotOverAnOpenMenu) {
    const std::string data = Path("data");
    fs::create_directories(data);
    WriteIni(FolderSection(1, "shapes", data));
    Start();
    TRaiseCounter counter;
    // Installed after Start, so raises made while the window comes up are not counted.
    form_->installEventFilter(&counter);
    Click(Node("shapes"));
    ASSERT_TRUE(RightClick(Node("shapes")));
    // The open menu takes the input, which makes the application active.
    emit qApp->applicationStateChanged(Qt::ApplicationActive);
    EXPECT_EQ(counter.Raises, 0);
    EXPECT_TRUE(Controller().PopupMenu()->isVisible());
    Controller().PopupMenu()->hide();
    // Sent by hand, so the test does not depend on the platform reporting a change of the active
    // application.
    emit qApp->applicationStateChanged(Qt::ApplicationActive);
    EXPECT_EQ(counter.Raises, 1);
    // The counter is a local object, so it is taken off the window before it goes out of scope.
    form_->removeEventFilter(&counter);
}

// The folder is good at the start and lost later, so the failure comes when exit saves. It must be
// reported in one box and must not keep the window open.
TEST_F(MainForm, ASettingsFolderLostWhileRunningIsReportedAtExitAndTheWindowStillCloses) {
    Start();
    Child("Miles1")->trigger();
    // Another program puts a file where the settings folder was.
    fs::remove_all(AppFolder());
    tarnex::testfiles::WriteFileText(AppFolder(), "x");
    Child("Exit1")->trigger();
    EXPECT_FALSE(form_->isVisible());
    ASSERT_EQ(prompts_.Records.size(), 1u);
    EXPECT_EQ(prompts_.Records[0].Text.rfind(AnErrorOcurred, 0), 0u) << prompts_.Records[0].Text;
    Stop();
    // The foreign file still has its content, so neither exit nor Stop replaced it to make room
    // for the settings.
    EXPECT_EQ(tarnex::testfiles::ReadFileText(AppFolder()), "x");
}

TEST_F(MainForm, WithoutADocumentsFolderTheSampleDataMakesIt) {
    // Removed before Start, to show that the start itself does not need the folder. It is made,
    // with the levels below it, when the sample is added, and without a question or an error.
    fs::remove_all(dir_ / "home" / "Documents");
    Start();
    EXPECT_EQ(Dump(), "Catalog 0\n Database Connections 2\n Folder Connections 1\n Networks 17\n");
    Child("AddSHPSample1")->trigger();
    EXPECT_TRUE(prompts_.Records.empty());
    EXPECT_TRUE(fs::is_directory(dir_ / "home" / "Documents" / "Kelvane 2" / "OSM_SHP"));
    EXPECT_NE(Node("OSM SHP Sample"), nullptr);
}

}  // namespace
