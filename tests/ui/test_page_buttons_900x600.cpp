// In a window of 900 x 600 (a small screen's) every page beside the tree
// fits the width of its box, and the groups of an import page the width of
// theirs, so nothing needs scrolling sideways; each of a page's buttons
// shows whole once the box is scrolled down to it: the vehicle page's
// "Save Settings" no longer half behind a scroll bar.
#include <gtest/gtest.h>

#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>

#include <set>
#include <string>
#include <vector>

#include "page_tour.h"

namespace kelvane_test {
namespace {

constexpr int SmallWidth = 900, SmallHeight = 600;

class SmallWindowPagesTest : public PageTourTest {
public:
    QScrollArea* Box() const { return form_->findChild<QScrollArea*>("ScrollBoxContents"); }
    void SmallWindow() {
        form_->resize(SmallWidth, SmallHeight);
        QApplication::processEvents();
    }
    // The scroll boxes AWidget lies in, the innermost first: a page's own
    // (the import pages' groups), then the one of the pages.
    static std::vector<QScrollArea*> BoxesOf(QWidget* AWidget) {
        std::vector<QScrollArea*> v;
        for (QWidget* p = AWidget->parentWidget(); p; p = p->parentWidget())
            if (auto* a = qobject_cast<QScrollArea*>(p); a && a->viewport()->isAncestorOf(AWidget)) v.push_back(a);
        return v;
    }
    // AButton scrolled into view by each box it lies in, as they do for the
    // keyboard's focus; true when it shows whole in each box's visible part.
    static bool ShownWhole(QWidget* AButton, std::string& AWhere) {
        bool whole = true;
        for (QScrollArea* a : BoxesOf(AButton)) {
            a->ensureWidgetVisible(AButton, 0, 0);
            const QRect shown(AButton->mapTo(a->viewport(), QPoint(0, 0)), AButton->size());
            if (!a->viewport()->rect().contains(shown)) whole = false;
            AWhere += a->objectName().toStdString() + ": " + Text(shown) + " in " + Text(a->viewport()->rect()) + "; ";
        }
        return whole;
    }
    static std::string Text(const QRect& R) {
        return std::to_string(R.x()) + "," + std::to_string(R.y()) + " " + std::to_string(R.width()) + "x" +
               std::to_string(R.height());
    }
};

TEST_F(SmallWindowPagesTest, TheVehiclePageShowsSaveSettingsWhole) {
    SmallWindow();
    ASSERT_EQ(form_->size(), QSize(SmallWidth, SmallHeight));
    Click(Node("Vehicle 1"));
    QApplication::processEvents();
    auto* save = Control<QPushButton>("ButtonSave");
    ASSERT_NE(save, nullptr);
    EXPECT_EQ(Box()->horizontalScrollBar()->maximum(), 0);
    std::string where;
    EXPECT_TRUE(ShownWhole(save, where)) << where;
    EXPECT_EQ(Box()->horizontalScrollBar()->value(), 0);
}

TEST_F(SmallWindowPagesTest, EveryPageFitsTheWidthAndShowsEachButtonWhole) {
    SmallWindow();
    ASSERT_EQ(form_->size(), QSize(SmallWidth, SmallHeight));
    for (const TPageVisit& p : EveryPage()) {
        SCOPED_TRACE(p.Name);
        TKelvaneFrame* page = Show(p);
        ASSERT_NE(page, nullptr);
        QApplication::processEvents();
        EXPECT_EQ(Box()->horizontalScrollBar()->maximum(), 0)
            << "page " << page->width() << " wide, the box " << Box()->viewport()->width();
        // Nor does a box of the page's own (the import pages' groups).
        for (QScrollArea* inner : page->findChildren<QScrollArea*>()) {
            SCOPED_TRACE(inner->objectName().toStdString());
            EXPECT_EQ(inner->horizontalScrollBar()->maximum(), 0)
                << inner->widget()->width() << " wide in " << inner->viewport()->width();
        }
        int buttons = 0;
        for (QAbstractButton* b : page->findChildren<QAbstractButton*>()) {
            if (!qobject_cast<QPushButton*>(b) && !qobject_cast<QToolButton*>(b)) continue;
            if (b->objectName().isEmpty() || !b->isVisibleTo(page)) continue;
            SCOPED_TRACE(b->objectName().toStdString());
            ++buttons;
            EXPECT_GE(b->width(), b->minimumSizeHint().width());
            std::string where;
            EXPECT_TRUE(ShownWhole(b, where)) << where;
            EXPECT_EQ(Box()->horizontalScrollBar()->value(), 0);
        }
        // The pages that only show what they are about have no button.
        const std::set<std::string> without = {"table", "field", "statistics"};
        EXPECT_EQ(buttons > 0, without.count(p.Name) == 0);
    }
}

}  // namespace
}  // namespace kelvane_test
