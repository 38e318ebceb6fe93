/*
 * Places its items in one row or one stack, chosen from the width alone. SideBySide makes the
 * choice, Widths or StackedWidth gives the column widths and HeightAt the heights. heightForWidth
 * and setGeometry go through the same steps and must stay alike, or the height told for a width
 * would not be the height used. SideBySide takes the outer width, margins included; Widths and
 * StackedWidth take the inner one.
 */
#include "Kelvane.Frame.Columns.h"

#include <QStyle>
#include <QWidget>

#include <algorithm>

namespace kelvane {

TColumnsLayout::TColumnsLayout(QWidget* AParent) : QLayout(AParent) {}

// QLayout does not delete the items of a derived layout, so they are deleted here, while FItems
// still exists.
TColumnsLayout::~TColumnsLayout() {
    while (QLayoutItem* item = takeAt(0)) delete item;
}

void TColumnsLayout::AddColumn(QLayout* AColumn) {
    // As QBoxLayout::addLayout: the column becomes a child of this layout.
    addChildLayout(AColumn);
    // addChildLayout only sets the parent; without this call the column would never be laid out.
    addItem(AColumn);
}

void TColumnsLayout::addItem(QLayoutItem* AItem) {
    FItems.append(AItem);
    invalidate();
}

// Qt walks a layout by counting up until it gets nullptr, so an index past the end is an ordinary
// call.
QLayoutItem* TColumnsLayout::itemAt(int AIndex) const {
    return AIndex >= 0 && AIndex < FItems.size() ? FItems.at(AIndex) : nullptr;
}

// The item belongs to the caller from here on. The nullptr for an empty list is what ends the
// destructor's loop.
QLayoutItem* TColumnsLayout::takeAt(int AIndex) {
    if (AIndex < 0 || AIndex >= FItems.size()) return nullptr;
    QLayoutItem* item = FItems.takeAt(AIndex);
    invalidate();
    return item;
}

int TColumnsLayout::count() const { return static_cast<int>(FItems.size()); }

Qt::Orientations TColumnsLayout::expandingDirections() const { return {}; }

// The same gap stands between columns side by side and between stacked ones.
int TColumnsLayout::Gap() const {
    if (spacing() >= 0) return spacing();
    // A layout without a spacing of its own takes the style's.
    const QWidget* w = parentWidget();
    return w ? w->style()->pixelMetric(QStyle::PM_LayoutHorizontalSpacing, nullptr, w) : 6;
}

// At an inner width of 300 a column that asks for 420 gets 300 and one that asks for 250 gets 250,
// or 300 when filling. A least width of 350 wins over both and runs past the edge.
int TColumnsLayout::StackedWidth(const QLayoutItem* AItem, int AWidth) const {
    const int least = AItem->minimumSize().width();
    return std::max(least, FFill ? AWidth : std::min(AWidth, AItem->sizeHint().width()));
}

int TColumnsLayout::HeightAt(const QLayoutItem* AItem, int AWidth) {
    return AItem->hasHeightForWidth() ? AItem->heightForWidth(AWidth) : AItem->sizeHint().height();
}

// Least widths of 200 and 250 with a gap of 6 need 456 inside the margins; exactly 456 is enough.
bool TColumnsLayout::SideBySide(int AWidth) const {
    const QMargins m = contentsMargins();
    int need = Gap() * std::max<int>(0, count() - 1);
    for (const QLayoutItem* item : FItems) need += item->minimumSize().width();
    return AWidth - m.left() - m.right() >= need;
}

// Expects a width for which SideBySide holds; below it nothing is left to share out and the least
// widths come back as they are.
QList<int> TColumnsLayout::Widths(int AWidth) const {
    // Each its least, then what is left: towards what each asks for, the
    // first column first, or (filling) to the narrowest in turn, so that
    // the columns come out equal where their least widths allow.
    QList<int> widths;
    int left = AWidth - Gap() * std::max<int>(0, count() - 1);
    for (const QLayoutItem* item : FItems) {
        widths.append(item->minimumSize().width());
        left -= widths.back();
    }
    if (FFill) {
        // One pixel per pass, a tie going to the first column. Least widths 100 and 160, gap 6: at
        // 306 the 40 left all go to the first (140, 160); at 346 the 80 left bring both to 170.
        while (left > 0) {
            const auto narrowest = std::min_element(widths.begin(), widths.end());
            ++*narrowest;
            --left;
        }
        return widths;
    }
    for (int k = 0; k < count() && left > 0; ++k) {
        // Least widths 100 and 160, wishes 180 and 200, gap 6: at 306 the first column takes all
        // 40 left. At 406 both get their wish and 20 stay free at the right. The max keeps a wish
        // below the least width from shrinking a column.
        const int more = std::min(left, std::max(0, FItems.at(k)->sizeHint().width() - widths[k]));
        widths[k] += more;
        left -= more;
    }
    return widths;
}

int TColumnsLayout::heightForWidth(int AWidth) const {
    const QMargins m = contentsMargins();
    const int inner = AWidth - m.left() - m.right();
    int height = 0;
    if (SideBySide(AWidth)) {
        const QList<int> widths = Widths(inner);
        for (int k = 0; k < count(); ++k) height = std::max(height, HeightAt(FItems.at(k), widths[k]));
    } else {
        for (const QLayoutItem* item : FItems) height += HeightAt(item, StackedWidth(item, inner));
        height += Gap() * std::max<int>(0, count() - 1);
    }
    return height + m.top() + m.bottom();
}

QSize TColumnsLayout::minimumSize() const {
    // The sum of the columns here would keep the page from ever getting narrow enough to stack
    // them.
    int width = 0, height = 0;
    for (const QLayoutItem* item : FItems) {
        width = std::max(width, item->minimumSize().width());
        height = std::max(height, item->minimumSize().height());
    }
    const QMargins m = contentsMargins();
    return {width + m.left() + m.right(), height + m.top() + m.bottom()};
}

QSize TColumnsLayout::sizeHint() const {
    int width = Gap() * std::max<int>(0, count() - 1), height = 0;
    for (const QLayoutItem* item : FItems) {
        width += item->sizeHint().width();
        height = std::max(height, item->sizeHint().height());
    }
    const QMargins m = contentsMargins();
    return {width + m.left() + m.right(), height + m.top() + m.bottom()};
}

void TColumnsLayout::setGeometry(const QRect& ARect) {
    QLayout::setGeometry(ARect);
    const QRect r = ARect.marginsRemoved(contentsMargins());
    // SideBySide takes off the margins itself, so it gets the whole width, not r's.
    if (SideBySide(ARect.width())) {
        const QList<int> widths = Widths(r.width());
        int x = r.x();
        for (int k = 0; k < count(); ++k) {
            QLayoutItem* item = FItems.at(k);
            // Each column keeps its own height from the top; a shorter one is not stretched to the
            // taller.
            item->setGeometry(QRect(x, r.y(), widths[k], HeightAt(item, widths[k])));
            x += widths[k] + Gap();
        }
        return;
    }
    int y = r.y();
    for (QLayoutItem* item : FItems) {
        const int width = StackedWidth(item, r.width());
        const int height = HeightAt(item, width);
        item->setGeometry(QRect(r.x(), y, width, height));
        y += height + Gap();
    }
}

}  // namespace kelvane
