// The pages beside the tree in a small window, on the sample network: the
// window's smallest size, the tree keeping room for its captions, every
// control of a page reachable through the scroll box that holds the pages,
// and the Tab key going through a page as it is laid out.
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QStyleOptionViewItem>
#include <QScrollArea>
#include <QScrollBar>
#include <QSplitter>
#include <QTreeWidgetItemIterator>

#include <functional>
#include <map>

#include "Kelvane.Frame.DistanceMatrix.h"
#include "Kelvane.Frame.Isochrone.h"
#include "Kelvane.Frame.RoadSpeed.h"
#include "Kelvane.Frame.SpatialJoin.h"
#include "Kelvane.Frame.Vehicle.h"
#include "test_calc_pages_fixture.h"

namespace kelvane_test {
namespace {

class PageLayoutTest : public CalcPagesTest {
public:
    struct TPage {
        const char* Name;
        std::function<void(PageLayoutTest&)> Show;
    };
    // The pages, each shown as a user gets there.
    static std::vector<TPage> Pages() {
        return {
            {"isochrone", [](PageLayoutTest& t) { t.Child("ActionIsochrone")->trigger(); }},
            {"distance matrix", [](PageLayoutTest& t) { t.Child("ActionDistanceMatrix")->trigger(); }},
            {"spatial join", [](PageLayoutTest& t) { t.Child("ActionSpatialJoin")->trigger(); }},
            {"vehicle", [](PageLayoutTest& t) { t.Click(t.Node("Vehicle 1")); }},
            {"road speed", [](PageLayoutTest& t) { t.Click(t.Node(t.SpeedFileNode())); }},
        };
    }
    QString SpeedFileNode() const {
        QTreeWidgetItem* speeds = Node("Road Speed");
        return speeds && speeds->childCount() > 0 ? speeds->child(0)->text(0) : QString();
    }
    TKelvaneFrame* Show(const TPage& APage) {
        APage.Show(*this);
        QApplication::processEvents();
        return Controller().CurrentFrame();
    }
    void ResizeWindow(const QSize& ASize) {
        form_->resize(ASize);
        QApplication::processEvents();
    }

    // The page's own controls: named, not a part of another control.
    static std::vector<QWidget*> Controls(QWidget* APage) {
        std::vector<QWidget*> v;
        for (QWidget* w : APage->findChildren<QWidget*>()) {
            if (w->objectName().isEmpty() || w->objectName().startsWith("qt_") || !w->isVisibleTo(APage)) continue;
            if (qobject_cast<QAbstractButton*>(w) || qobject_cast<QComboBox*>(w) || qobject_cast<QLineEdit*>(w) ||
                qobject_cast<QAbstractSpinBox*>(w) || qobject_cast<QAbstractItemView*>(w) ||
                qobject_cast<QGroupBox*>(w) || qobject_cast<QLabel*>(w))
                v.push_back(w);
        }
        return v;
    }
    static std::string Name(const QWidget* AWidget) { return AWidget->objectName().toStdString(); }

    // Every control of the page shown: not squeezed below the size it needs,
    // inside each box it sits in, and brought into view by the scroll box.
    void ExpectEveryControlReachable(TKelvaneFrame* APage) {
        auto* scroll = form_->findChild<QScrollArea*>("ScrollBoxContents");
        ASSERT_NE(scroll, nullptr);
        ASSERT_TRUE(scroll->widget()->isAncestorOf(APage));
        const std::vector<QWidget*> controls = Controls(APage);
        ASSERT_GT(controls.size(), 5u);
        for (QWidget* w : controls) {
            SCOPED_TRACE(Name(w));
            EXPECT_GT(w->width(), 0);
            EXPECT_GT(w->height(), 0);
            const QSize need = w->minimumSizeHint().expandedTo(w->minimumSize());
            EXPECT_GE(w->width(), need.width());
            EXPECT_GE(w->height(), need.height());
            for (QWidget* p = w->parentWidget(); p && p != APage->parentWidget(); p = p->parentWidget()) {
                const QRect r(w->mapTo(p, QPoint(0, 0)), w->size());
                EXPECT_TRUE(p->rect().contains(r)) << "cut off by " << Name(p);
            }
            // The whole control, not only an edit's cursor (ensureWidgetVisible).
            const QPoint centre = w->mapTo(scroll->widget(), w->rect().center());
            scroll->ensureVisible(centre.x(), centre.y(), w->width() / 2 + 1, w->height() / 2 + 1);
            const QRect shown(w->mapTo(scroll->viewport(), QPoint(0, 0)), w->size());
            if (w->width() <= scroll->viewport()->width() && w->height() <= scroll->viewport()->height())
                EXPECT_TRUE(scroll->viewport()->rect().contains(shown));
            else
                EXPECT_TRUE(scroll->viewport()->rect().intersects(shown));
        }
    }

    // The model index of a tree item (QTreeWidget keeps its own to itself).
    static QModelIndex IndexOf(const QTreeWidget& ATree, QTreeWidgetItem* AItem) {
        QTreeWidgetItem* parent = AItem->parent();
        if (!parent) return ATree.model()->index(ATree.indexOfTopLevelItem(AItem), 0);
        return ATree.model()->index(parent->indexOfChild(AItem), 0, IndexOf(ATree, parent));
    }

    // With every node unfolded (the tree's scroll bar shown), the captions of
    // the nodes two levels down and of the vehicles fit whole beside their
    // pictures: the indent and what the tree's own painter asks for.
    void ExpectTreeCaptionsShown() {
        QTreeWidget& tree = Tree();
        // The sample connections open: their tables and fields fill the tree.
        for (const QString connection : {"OSM SHP Sample", "OSM TAB Sample"})
            if (QTreeWidgetItem* n = Node(connection); n && n->childCount() == 0) DoubleClick(n);
        tree.expandAll();
        QApplication::processEvents();
        ASSERT_TRUE(tree.verticalScrollBar()->isVisible());
        const int room = tree.viewport()->width();
        for (QTreeWidgetItemIterator it(&tree); *it; ++it) {
            int depth = 0;
            for (QTreeWidgetItem* p = (*it)->parent(); p; p = p->parent()) ++depth;
            if (depth > 2 && !dynamic_cast<TVehicleNode*>(*it)) continue;
            QStyleOptionViewItem option;
            option.initFrom(tree.viewport());
            option.font = tree.font();
            option.decorationSize = tree.iconSize();
            option.features = QStyleOptionViewItem::HasDisplay | QStyleOptionViewItem::HasDecoration;
            const int need =
                tree.indentation() * depth + tree.itemDelegate()->sizeHint(option, IndexOf(tree, *it)).width();
            EXPECT_LE(need, room) << (*it)->text(0).toStdString();
        }
    }

    // The named controls in the order the Tab key visits them.
    static std::vector<std::string> TabOrder(TKelvaneFrame* APage) {
        std::vector<std::string> v;
        for (QWidget* w = APage->nextInFocusChain(); w && w != APage; w = w->nextInFocusChain()) {
            if (!APage->isAncestorOf(w) || !(w->focusPolicy() & Qt::TabFocus) || !w->isVisibleTo(APage)) continue;
            if (w->objectName().isEmpty() || w->objectName().startsWith("qt_")) continue;
            v.push_back(Name(w));
        }
        return v;
    }
};

TEST_F(PageLayoutTest, TheWindowHasASmallestSizeThatKeepsTheTreeUsable) {
    EXPECT_EQ(form_->minimumSize(), QSize(MainMinimumWidth, MainMinimumHeight));
    ResizeWindow(QSize(400, 300));
    EXPECT_EQ(form_->size(), QSize(MainMinimumWidth, MainMinimumHeight));
    // The vehicle page is the widest: the tree keeps its captions beside it.
    Click(Node("Vehicle 1"));
    for (const QSize size : {QSize(MainMinimumWidth, MainMinimumHeight), QSize(800, 560), QSize(1000, 700)}) {
        SCOPED_TRACE(std::to_string(size.width()) + "x" + std::to_string(size.height()));
        ResizeWindow(size);
        ExpectTreeCaptionsShown();
    }
    // And so it does with the splitter dragged as far left as it goes.
    auto* splitter = form_->findChild<QSplitter*>("Splitter");
    ASSERT_NE(splitter, nullptr);
    ResizeWindow(QSize(MainMinimumWidth, MainMinimumHeight));
    splitter->setSizes({0, MainMinimumWidth});
    QApplication::processEvents();
    EXPECT_GT(splitter->sizes().at(0), 0);
    EXPECT_GT(splitter->sizes().at(1), 0);
    ExpectTreeCaptionsShown();
}

TEST_F(PageLayoutTest, EveryControlOfAPageIsReachableAtTheSmallestSize) {
    ResizeWindow(QSize(MainMinimumWidth, MainMinimumHeight));
    ASSERT_EQ(form_->size(), QSize(MainMinimumWidth, MainMinimumHeight));
    ASSERT_FALSE(SpeedFileNode().isEmpty());
    for (const TPage& p : Pages()) {
        SCOPED_TRACE(p.Name);
        TKelvaneFrame* page = Show(p);
        ASSERT_NE(page, nullptr);
        ExpectEveryControlReachable(page);
        ExpectTreeCaptionsShown();
    }
}

// At the window's first size every page fits beside the tree: no scroll bar.
TEST_F(PageLayoutTest, EveryPageFitsAtTheFirstSize) {
    ASSERT_EQ(form_->size(), QSize(1000, 700));
    auto* scroll = form_->findChild<QScrollArea*>("ScrollBoxContents");
    ASSERT_NE(scroll, nullptr);
    for (const TPage& p : Pages()) {
        SCOPED_TRACE(p.Name);
        ASSERT_NE(Show(p), nullptr);
        EXPECT_EQ(scroll->horizontalScrollBar()->maximum(), 0);
        EXPECT_EQ(scroll->verticalScrollBar()->maximum(), 0);
    }
}

// A page scrolled to its end and replaced by another: the new one shows its
// top left corner.
TEST_F(PageLayoutTest, ANewPageStartsAtItsTopLeft) {
    ResizeWindow(QSize(MainMinimumWidth, MainMinimumHeight));
    auto* scroll = form_->findChild<QScrollArea*>("ScrollBoxContents");
    ASSERT_NE(scroll, nullptr);
    const std::vector<TPage> pages = Pages();
    for (size_t i = 0; i < pages.size(); ++i) {
        const TPage& p = pages[(i + 1) % pages.size()];
        SCOPED_TRACE(p.Name);
        ASSERT_NE(Show(pages[i]), nullptr);
        scroll->horizontalScrollBar()->setValue(scroll->horizontalScrollBar()->maximum());
        scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
        TKelvaneFrame* page = Show(p);
        ASSERT_NE(page, nullptr);
        EXPECT_EQ(scroll->horizontalScrollBar()->value(), 0);
        EXPECT_EQ(scroll->verticalScrollBar()->value(), 0);
        EXPECT_EQ(page->mapTo(scroll->viewport(), QPoint(0, 0)), QPoint(0, 0));
    }
}

// Top to bottom, left to right: the boxes down the left column, then the
// right one's; in a box row by row (the avoid bits by their numbers, down
// their two columns).
TEST_F(PageLayoutTest, TheTabKeyFollowsThePagesLayout) {
    const std::map<std::string, std::vector<std::string>> orders = {
        {"isochrone",
         {"RadioButtonMethod0", "RadioButtonMethod1", "RadioButtonMethod2", "RadioButtonMethod3",
          "RadioButtonMethod4", "RadioButtonMethod5", "RadioButtonMethod6", "RadioButtonMethod7", "ComboBoxTable",
          "ComboBoxField", "ListBoxSteps", "EditStep", "ButtonAdd", "ButtonDelete", "CheckBoxKeepIslands",
          "CheckBoxKeepHoles", "CheckBoxDoughnut", "CheckBoxSmoothing", "EditAddNodes", "SpinEditAngle",
          "EditFolder", "SpeedButtonFolder", "ButtonExecute"}},
        {"distance matrix",
         {"ComboBoxFromTable", "ComboBoxFromField", "ComboBoxToTable", "ComboBoxToField", "SpeedButtonSwap",
          "CheckBoxBuildRouteObjects", "CheckBoxCalculatebothways", "EditFolder", "SpeedButtonFolder",
          "ButtonExecute"}},
        {"spatial join",
         {"ComboBoxTable", "ComboBoxIDField", "ComboBoxStreetNameField", "CheckBoxMatchStreetname", "EditFolder",
          "SpeedButtonFolder", "ButtonExecute"}},
        {"vehicle",
         {"EditName", "RadioButtonShortest", "RadioButtonFastest", "CheckBoxUseOneWay", "CheckBoxReverseOneWay",
          "CheckBoxUseTurnRestrictions", "CheckBoxUTurnsAllowed", "CheckBoxUseSkipLinkBit", "CheckBoxNoDriveThrough",
          "SpinEditMaxSpeed", "ComboBoxSpeedFile", "CheckBoxUseSpeedField", "ComboBoxSpeedField",
          "CheckBoxSpeedFieldMPH", "CheckBoxUseDurationField", "ComboBoxDurationField", "CheckBoxUseOffRoad",
          "SpinEditOffRoadSpeed", "Limit4Bit1", "Limit4Bit2", "Limit4Bit3", "Limit4Bit4", "Limit4Bit5",
          "Limit4Bit6", "Limit4Bit7", "Limit4Bit8", "SpinEditLimit1", "SpinEditLimit2", "SpinEditLimit3",
          "ButtonSave"}},
        {"road speed",
         {"ListBoxClasses", "ButtonRSAdd", "ButtonRSEdit", "ButtonRSDelete", "EditSpeed", "RadioButtonKmh",
          "RadioButtonMph", "ButtonVerify"}},
    };
    for (const TPage& p : Pages()) {
        SCOPED_TRACE(p.Name);
        TKelvaneFrame* page = Show(p);
        ASSERT_NE(page, nullptr);
        EXPECT_EQ(TabOrder(page), orders.at(p.Name));
    }
    // The scroll box around the pages is no stop of its own.
    EXPECT_FALSE(form_->findChild<QScrollArea*>("ScrollBoxContents")->focusPolicy() & Qt::TabFocus);
}

}  // namespace
}  // namespace kelvane_test
