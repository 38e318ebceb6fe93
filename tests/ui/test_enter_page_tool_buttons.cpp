// Enter on each tool button of the pages (the "..." pickers of the output
// names, folders and turn-restriction file, and Swap) presses it once, as a
// click does, however long the key is held: the program's Enter filter, on
// the real pages of the sample workspace.
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QToolButton>

#include <set>
#include <string>

#include "enter_filter_installed.h"
#include "page_tour.h"

namespace kelvane_test {
namespace {

class PageToolButtonsTest : public PageTourTest {};

TEST_F(PageToolButtonsTest, EnterPressesEachToolButtonOfAPageOnceHoweverLongHeld) {
    const TEnterFilterInstalled enter;
    std::set<std::string> pressed;
    quint64 at = 1000;
    for (const TPageVisit& p : EveryPage()) {
        SCOPED_TRACE(p.Name);
        const bool network = std::string(p.Name) == "network";
        // The network page takes changes (its turn-restriction file) while
        // the network is closed.
        if (network) {
            ASSERT_NE(NodeAs<TNetworkNode>("Sample Town"), nullptr);
            NodeAs<TNetworkNode>("Sample Town")->Close();
            QApplication::processEvents();
        }
        TKelvaneFrame* page = Show(p);
        ASSERT_NE(page, nullptr);
        // Swap takes two tables.
        if (std::string(p.Name) == "distance matrix") {
            Choose("ComboBoxFromTable", SampleTable());
            Choose("ComboBoxToTable", std::string(SampleTabConnectionName) + ":points.tab");
        }
        for (QToolButton* b : page->findChildren<QToolButton*>()) {
            if (b->objectName().isEmpty() || !b->isVisibleTo(page)) continue;
            const std::string name = b->objectName().toStdString();
            SCOPED_TRACE(name);
            ASSERT_TRUE(b->isEnabled());
            QSignalSpy clicks(b, &QAbstractButton::clicked);
            prompts_.Records.clear();
            // A progress window of the tour (opening a connection) may
            // have taken the window's activation with it.
            form_->activateWindow();
            ASSERT_TRUE(QTest::qWaitForWindowActive(form_.get()));
            b->setFocus();
            ASSERT_TRUE(b->hasFocus());
            HoldEnter(b, at);
            at += 5000;
            EXPECT_EQ(clicks.count(), 1);
            // A picker asks once; Swap asks nothing.
            EXPECT_EQ(prompts_.Records.size(), name == "SpeedButtonSwap" ? 0u : 1u);
            pressed.insert(std::string(p.Name) + ": " + name);
        }
        if (network) {
            DoubleClick(Node("Sample Town"));
            QApplication::processEvents();
            ASSERT_TRUE(Net().Active());
        }
    }
    const std::set<std::string> every = {
        "import file: SpeedButtonFolder",        "import database: SpeedButtonFolder",
        "isochrone: SpeedButtonFolder",          "distance matrix: SpeedButtonSwap",
        "distance matrix: SpeedButtonFolder",    "spatial join: SpeedButtonFolder",
        "network: SpeedButtonTurnRestriction",   "topology checks: SpeedButtonFolder",
        "network export: SpeedButtonFolder",
    };
    EXPECT_EQ(pressed, every);
}

}  // namespace
}  // namespace kelvane_test
