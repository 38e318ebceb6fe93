// The topology-check and network-export pages in the main window: shown from
// the Calculations actions for the open network, their captions and
// defaults, the loop-link rule, and Execute through the real progress dialog
// (modal, Cancel hidden) with the scripted user's boxes.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "Kelvane.Application.h"
#include "Kelvane.Dialogs.ExecuteThread.h"
#include "Kelvane.Frame.ExportNetwork.h"
#include "Kelvane.Frame.OutputPanel.h"
#include "Kelvane.Frame.TopologyChecks.h"
#include "app/folder_put_later.h"
#include "app/topology_network.h"
#include "main_form_fixture.h"
#include "output/Kelvane.OutputFolder.h"

namespace kelvane_test {
namespace {

// What the progress dialog showed: modal, and whether Cancel was visible.
class DialogWatch : public QObject {
public:
    // The filter sits on the application object, so it also sees the events of a dialog that is
    // created deep inside Execute and to which the test holds no pointer.
    DialogWatch() { qApp->installEventFilter(this); }
    // Taken off before the object goes, so that no later event is sent to a watch that is being
    // destroyed.
    ~DialogWatch() override { qApp->removeEventFilter(this); }
    int Shown = 0;
    // This starts true and is combined with "and", so it also stays true when no dialog came up at
    // all. A check of it means something only together with a check that Shown is above 0.
    bool Modal = true;
    bool CancelShown = false;

protected:
    // Runs for the events of the application's widgets before they get them. A Show event of the
    // progress dialog is counted and its state folded into the fields, so one wrong showing among
    // several is enough to spoil Modal or CancelShown.
    bool eventFilter(QObject* AWatched, QEvent* AEvent) override {
        if (AEvent->type() == QEvent::Show) {
            if (auto* d = qobject_cast<TDialogExecuteThread*>(AWatched)) {
                ++Shown;
                Modal = Modal && d->isModal();
                // isHidden asks whether the button itself was hidden, whatever its parents do.
                // isVisible would also depend on how far the dialog has got with showing itself at
                // this moment.
                if (auto* b = d->findChild<QPushButton*>("ButtonCancel")) CancelShown = CancelShown || !b->isHidden();
            }
        }
        // False hands the event on, so the dialog works as it would without the watch.
        return false;
    }
};

// Each test opens the fixture network in a real window, brings up a page through its action, works
// the page with mouse clicks and then compares the recorded message boxes and the files in the
// output folder.
class TopologyPages : public MainFormTest {
protected:
    // The fixture network (without the lines in ADropped; 16 is the loop)
    // opened in the window.
    void OpenNetwork(const std::set<int>& ADropped = {}) {
        // The path is kept because both pages offer the folder of the open network as their first
        // output folder, and the tests compare that text with it.
        folder_ = MakeTopologyNetwork(dir_.string(), "fixture", ADropped);
        NameNetwork(folder_, "Fixture");
        tarnex::testfiles::WriteFileText(folder_ + "/Kelvane2_Network.ini",
                                         "[Settings]\r\nName=Fixture\r\nSpatialIndex=1\r\n");
        // The settings file has to be there before Start, because the tree with the network's node
        // is built from it.
        WriteIni("[network001]\r\npath=" + folder_ + "\r\n");
        Start();
        DoubleClick(Node("Fixture"));
        // A fatal assertion leaves only this helper, not the test that called it. The tests
        // therefore check the page they get for null before they use it.
        ASSERT_TRUE(NodeAs<TNetworkNode>("Fixture")->Network()->Active()) << LogTextOrEmpty();
    }
    template <class T>
    T* ShowPage(const char* AAction) {
        // The page is put up by the action, and processEvents lets queued work finish before the
        // frame is read. If another kind of page, or none, is showing, the cast gives null and the
        // caller's assertion stops the test.
        Child(AAction)->trigger();
        QApplication::processEvents();
        return dynamic_cast<T*>(Controller().CurrentFrame());
    }
    // QTest clicks the middle of a widget by default, which in a box stretched wider than its
    // caption may lie beyond the part that takes clicks. The point 8 pixels from the left edge at
    // half height falls on the box.
    static void Tick(QCheckBox* ABox) { QTest::mouseClick(ABox, Qt::LeftButton, {}, QPoint(8, ABox->height() / 2)); }
    // Gives each recorded prompt as "Kind: Text" in the order shown, so that one comparison covers
    // the number, order, kind and wording of the boxes. The icon is not in the text and is checked
    // on its own.
    std::vector<std::string> Boxes() const {
        std::vector<std::string> texts;
        for (const auto& r : prompts_.Records) texts.push_back(r.Kind + ": " + r.Text);
        return texts;
    }
    // This only names the folder. Tests that run Execute into it create it first, since a folder
    // that is not there ends in the error box.
    std::string Out() const { return Path("out"); }

    std::string folder_;
};

TEST_F(TopologyPages, TopologyPageCaptionsAndDefaults) {
    OpenNetwork({16});
    auto* page = ShowPage<TFrameTopologyChecks>("ActionTopologyCheck");
    ASSERT_NE(page, nullptr);
    const std::pair<const char*, const char*> boxes[] = {
        {"cbObjectCheck", "Object Check"},
        {"cbShortLinks", "Short links, below X meters:"},
        {"cbLoopLinks", "Loop Links"},
        {"cbParallelLinks", "Parallel Links"},
        {"cbNonConnectedN", "Non-connected nodes, gap in meters:"},
        {"cbNonConnectedL", "Non-connected links, gap in meters:"},
        {"cbOverpasses", "Overpasses"},
        {"cbSubnet", "Subnet"},
        {"cbSubnetEx", "Subnet - Extended"},
        {"cbCulDeSacCurb", "Cul de sac - check for U-turns"},
    };
    for (const auto& [name, caption] : boxes) {
        auto* c = page->findChild<QCheckBox*>(name);
        ASSERT_NE(c, nullptr) << name;
        EXPECT_EQ(c->text().toStdString(), caption);
        EXPECT_FALSE(c->isChecked()) << name;
        EXPECT_TRUE(c->isEnabled()) << name;  // no loop in this network
    }
    std::set<std::string> groups;
    // Comparing sets makes the test fail on a missing group and on an extra one, while the order
    // in which Qt finds the groups does not matter.
    for (auto* g : page->findChildren<QGroupBox*>()) groups.insert(g->title().toStdString());
    EXPECT_EQ(groups, (std::set<std::string>{"Basic Topology Checks", "Advanced Topology Checks",
                                             "Only for Networks without Loops"}));
    EXPECT_EQ(page->findChild<QLineEdit*>("edShortLink")->text(), "2");
    EXPECT_EQ(page->findChild<QLineEdit*>("edNonConnectedN")->text(), "5");
    EXPECT_EQ(page->findChild<QLineEdit*>("edNonConnectedL")->text(), "5");
    EXPECT_EQ(page->findChild<QPushButton*>("ButtonExecute")->text(), "Execute");
    EXPECT_EQ(page->findChild<QToolButton*>("SpeedButtonFolder")->text(), "...");
    EXPECT_EQ(page->findChild<QLabel*>("LabelFolder")->text(), "Output Folder");
    EXPECT_EQ(page->findChild<QLineEdit*>("EditFolder")->text().toStdString(), folder_);
    EXPECT_STREQ(TopologyChecksCompleted, "Topology Checks Completed");
}

TEST_F(TopologyPages, NumbersTakeDigitsOnlyAndAnEmptyGapIsZero) {
    OpenNetwork({16});
    auto* page = ShowPage<TFrameTopologyChecks>("ActionTopologyCheck");
    ASSERT_NE(page, nullptr);
    // The field opens with its default 2, so without the clear the typed digits would be mixed
    // with it.
    page->edShortLink->clear();
    // The keys arrive one by one: 1 and 5 are taken, the letter, comma and minus are refused, and
    // 15 is left. A user can therefore type neither a negative number nor a fraction.
    QTest::keyClicks(page->edShortLink, "1a,5-");
    EXPECT_EQ(page->edShortLink->text(), "15");
    // An empty field counts as 0 and does not fall back to its default 5. The field for links is
    // left alone and still gives 5, which shows the two gaps are read separately.
    page->edNonConnectedN->clear();
    const TTopologyParams p = page->Params();
    EXPECT_EQ(p.ShortLinksValue, 15);
    EXPECT_EQ(p.NonConnectedNValue, 0);
    EXPECT_EQ(p.NonConnectedLValue, 5);
}

// Ticking "Loop Links" disables the three sub-network checks and keeps their
// ticks; clearing it enables them again, also on a network with loops, which
// opens the page with them disabled.
TEST_F(TopologyPages, TheLoopLinkRule) {
    for (const bool loops : {false, true}) {
        SCOPED_TRACE(loops ? "network with a loop" : "network without loops");
        // An empty set drops no line, so the loop 16 stays in the network. Dropping 16 gives the
        // network without loops.
        OpenNetwork(loops ? std::set<int>{} : std::set<int>{16});
        auto* page = ShowPage<TFrameTopologyChecks>("ActionTopologyCheck");
        ASSERT_NE(page, nullptr);
        const std::vector<QCheckBox*> sub = {page->cbSubnet, page->cbSubnetEx, page->cbCulDeSacCurb};
        for (QCheckBox* c : sub) EXPECT_EQ(c->isEnabled(), !loops);
        // Only without loops is the box enabled and can take the tick. On the network with a loop
        // it stays unticked, which is why SubNet is expected to be false there further down.
        if (!loops) Tick(page->cbSubnet);
        Tick(page->cbLoopLinks);
        for (QCheckBox* c : sub) EXPECT_FALSE(c->isEnabled());
        EXPECT_EQ(page->Params().SubNet, !loops);  // ticked, then disabled: still selected
        // The second click clears "Loop Links". The three boxes come back even on the network with
        // a loop, where they were disabled when the page opened.
        Tick(page->cbLoopLinks);
        for (QCheckBox* c : sub) EXPECT_TRUE(c->isEnabled());
        // Ends this pass's window so that the next pass can write its own network and start
        // afresh.
        Stop();
    }
}

TEST_F(TopologyPages, ExecuteRunsBehindTheModalDialogAndSaysSo) {
    // The whole fixture is opened, loop included, so that the loop-link check has something to
    // find and its file is written.
    OpenNetwork();
    auto* page = ShowPage<TFrameTopologyChecks>("ActionTopologyCheck");
    ASSERT_NE(page, nullptr);
    fs::create_directories(Out());
    page->PanelBottom->EditFolder->setText(QString::fromStdString(Out()));
    Tick(page->cbShortLinks);
    Tick(page->cbLoopLinks);
    Tick(page->cbOverpasses);
    // Set up only now, so that it counts just what Execute shows. The click returns after the run
    // has ended and the boxes are answered, so the results can be read straight after it.
    DialogWatch watch;
    QTest::mouseClick(page->PanelBottom->ButtonExecute, Qt::LeftButton);
    EXPECT_EQ(watch.Shown, 1);
    EXPECT_TRUE(watch.Modal);
    EXPECT_FALSE(watch.CancelShown);
    // The checks that ran all found something, so the box holds the bare completion line with
    // nothing about empty checks or removed files.
    EXPECT_EQ(Boxes(), (std::vector<std::string>{"MessageBox: Topology Checks Completed"}));
    EXPECT_EQ(prompts_.Records[0].Icon, TMsgDlgType::mtInformation);
    for (const char* f : {"ShortLinks", "LoopLinks", "OverPasses"}) EXPECT_TRUE(fs::exists(Out() + "/" + f + ".shp")) << f;
    // The file is read back with OGR and not with the program's own code, so a mistake shared by
    // writer and reader would not hide. One link of the fixture is below the default limit of 2
    // meters.
    EXPECT_EQ(tarnex::gistest::ReadWithOgr(Out() + "/ShortLinks.shp").Features.size(), 1u);
}

// On a network without loops the object and loop-link checks find
// nothing: the end box says so and names the earlier loop-link files that
// went for it, and no file that was not written.
TEST_F(TopologyPages, TheEndBoxSaysWhichChecksFoundNothing) {
    OpenNetwork({16});
    auto* page = ShowPage<TFrameTopologyChecks>("ActionTopologyCheck");
    ASSERT_NE(page, nullptr);
    fs::create_directories(Out());
    const std::string loops = Out() + "/LoopLinks";
    // The text "old" is no shapefile, so these files can be recognised only by their names. They
    // stand for the results of an earlier run.
    for (const char* ext : {".shp", ".shx", ".dbf"}) tarnex::testfiles::WriteFileText(loops + ext, "old");
    page->PanelBottom->EditFolder->setText(QString::fromStdString(Out()));
    Tick(page->cbObjectCheck);
    Tick(page->cbLoopLinks);
    QTest::mouseClick(page->PanelBottom->ButtonExecute, Qt::LeftButton);
    EXPECT_EQ(Boxes(), (std::vector<std::string>{
                           "MessageBox: Topology Checks Completed\nFound nothing: Objects check, Loop links\n"
                           "Removed the earlier files of the checks that found nothing, so that no old fault passes "
                           "for a current one: " +
                           loops + ".shp, " + loops + ".shx, " + loops + ".dbf"}));
    EXPECT_EQ(prompts_.Records[0].Icon, TMsgDlgType::mtInformation);
    // An empty folder proves two things at once: the three earlier files are gone, and neither
    // check left a file without features.
    EXPECT_TRUE(fs::is_empty(Out()));
}

// Nothing ticked still runs and says it has completed.
TEST_F(TopologyPages, ExecuteWithNothingTickedStillSaysCompleted) {
    OpenNetwork();
    auto* page = ShowPage<TFrameTopologyChecks>("ActionTopologyCheck");
    ASSERT_NE(page, nullptr);
    // The output folder is still the network's own folder, which exists, so the run gets past the
    // check of the folder.
    QTest::mouseClick(page->PanelBottom->ButtonExecute, Qt::LeftButton);
    EXPECT_EQ(Boxes(), (std::vector<std::string>{"MessageBox: Topology Checks Completed"}));
}

// A folder that is not there: the program's error box names it, no dialog
// opened, no completion box.
TEST_F(TopologyPages, AMissingFolderIsTheProgramsErrorBox) {
    OpenNetwork();
    for (const char* action : {"ActionTopologyCheck", "ActionNetworkExport"}) {
        SCOPED_TRACE(action);
        // Boxes compares the whole record, so the box of the first page would otherwise count
        // against the second.
        prompts_.Records.clear();
        Child(action)->trigger();
        QApplication::processEvents();
        TKelvaneFrame* page = Controller().CurrentFrame();
        ASSERT_NE(page, nullptr);
        // The two pages are of different classes, so the field and the button are found by their
        // object names, which both pages share.
        page->findChild<QLineEdit*>("EditFolder")->setText(QString::fromStdString(Path("missing")));
        DialogWatch watch;
        QTest::mouseClick(page->findChild<QPushButton*>("ButtonExecute"), Qt::LeftButton);
        // The folder is checked before the progress dialog is made, so no work has begun when the
        // error box comes.
        EXPECT_EQ(watch.Shown, 0);
        EXPECT_EQ(Boxes(), (std::vector<std::string>{"MessageBox: " + std::string(AnErrorOcurred) +
                                                     OutputFolderMissing + Path("missing")}));
    }
}

TEST_F(TopologyPages, TheFolderButtonTakesTheChosenFolder) {
    OpenNetwork();
    auto* page = ShowPage<TFrameExportNetwork>("ActionNetworkExport");
    ASSERT_NE(page, nullptr);
    // One answer is scripted, for the first click. The second click finds none left, and an
    // unscripted folder question counts as Cancel.
    prompts_.Script.emplace_back(std::optional<std::string>(Out()));
    QTest::mouseClick(page->PanelBottom->SpeedButtonFolder, Qt::LeftButton);
    ASSERT_EQ(prompts_.Records.size(), 1u);
    EXPECT_EQ(prompts_.Records[0].Kind, "SelectFolder");
    EXPECT_EQ(prompts_.Records[0].Title, "Select Output Folder");
    // For a folder question the recorded text is the folder it starts from, here the one standing
    // in the field.
    EXPECT_EQ(prompts_.Records[0].Text, folder_);
    EXPECT_EQ(page->PanelBottom->EditFolder->text().toStdString(), Out());
    // Cancel keeps it.
    QTest::mouseClick(page->PanelBottom->SpeedButtonFolder, Qt::LeftButton);
    EXPECT_EQ(page->PanelBottom->EditFolder->text().toStdString(), Out());
}

TEST_F(TopologyPages, ExportPageCaptionsDefaultsAndExecute) {
    OpenNetwork();
    auto* page = ShowPage<TFrameExportNetwork>("ActionNetworkExport");
    ASSERT_NE(page, nullptr);
    // Each caption names the files of its layer as they are written (the
    // names are compared with their case).
    const std::pair<const char*, std::string> boxes[] = {
        {"cbExportLinks", "Link Layer (" + std::string(ExportLinksLayer.File) + ".*)"},
        {"cbExportNodes", "Node Layer (" + std::string(ExportNodesLayer.File) + ".*)"},
        {"cbExportTurns", "Turn restrictions (" + std::string(ExportTurnsLayer.File) + ".*)"},
    };
    for (const auto& [name, caption] : boxes) {
        auto* c = page->findChild<QCheckBox*>(name);
        ASSERT_NE(c, nullptr) << name;
        EXPECT_EQ(c->text().toStdString(), caption);
        EXPECT_FALSE(c->isChecked()) << name;
    }
    EXPECT_EQ(page->findChild<QGroupBox*>()->title(), "Export");
    EXPECT_EQ(page->PanelBottom->EditFolder->text().toStdString(), folder_);

    fs::create_directories(Out());
    page->PanelBottom->EditFolder->setText(QString::fromStdString(Out()));
    Tick(page->cbExportNodes);
    DialogWatch watch;
    QTest::mouseClick(page->PanelBottom->ButtonExecute, Qt::LeftButton);
    EXPECT_EQ(watch.Shown, 1);
    EXPECT_TRUE(watch.Modal);
    EXPECT_FALSE(watch.CancelShown);
    EXPECT_EQ(Boxes(), (std::vector<std::string>{"MessageBox: Network Export Completed"}));
    const auto nodes = tarnex::gistest::ReadWithOgr(Out() + "/Nodes.shp");
    // The expected number comes from the open network itself, so the test holds whatever the size
    // of the fixture. The cast gives both sides the same signed type.
    EXPECT_EQ(static_cast<int32_t>(nodes.Features.size()),
              NodeAs<TNetworkNode>("Fixture")->Network()->Network().NodeCount());
    // Only the node layer was ticked, so no link file may appear beside it.
    EXPECT_FALSE(fs::exists(Out() + "/Links.shp"));
}

}  // namespace
}  // namespace kelvane_test

namespace kelvane_test {
namespace {

// A layer that cannot be put in place (as when the link layer reaches the
// 2 GB limit) ends the export in the program's error box: the layers before
// it stay, the later ones are not written, no completion box.
TEST_F(TopologyPages, AFailingLayerIsTheProgramsErrorBox) {
    OpenNetwork();
    auto* page = ShowPage<TFrameExportNetwork>("ActionNetworkExport");
    ASSERT_NE(page, nullptr);
    fs::create_directories(Out());
    page->PanelBottom->EditFolder->setText(QString::fromStdString(Out()));
    // All three layers are ticked so that the blocked one has a layer before it and one after it.
    // They are written in the order links, nodes, turns.
    for (QCheckBox* c : {page->cbExportLinks, page->cbExportNodes, page->cbExportTurns}) Tick(c);
    {
        // The object stands on the path of the second layer and lives only for the click. The
        // inner scope releases the path before the results are looked at.
        const TFolderPutLater blocked(Out() + "/Nodes.shp");
        QTest::mouseClick(page->PanelBottom->ButtonExecute, Qt::LeftButton);
    }
    ASSERT_EQ(prompts_.Records.size(), 1u);
    // rfind with position 0 looks only at the start of the text, so the comparison with 0 asks
    // whether the box begins with the program's error heading. The rest of the wording is left
    // open.
    EXPECT_EQ(prompts_.Records[0].Text.rfind(AnErrorOcurred, 0), 0u) << prompts_.Records[0].Text;
    EXPECT_EQ(prompts_.Records[0].Icon, TMsgDlgType::mtError);
    EXPECT_TRUE(fs::exists(Out() + "/Links.shp"));
    EXPECT_FALSE(fs::exists(Out() + "/Turns.shp"));
    // The error ends the export and not the program: the main window is still there.
    EXPECT_TRUE(form_->isVisible());
}

}  // namespace
}  // namespace kelvane_test
