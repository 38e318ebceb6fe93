// TColumnsLayout: a page's two columns of boxes, side by side where the
// page is wide enough for both, else the second under the first. In a small
// window the page then stays as wide as the box beside the tree and
// scrolls down, never sideways, so its buttons show whole.
//
// It tells its height for a width (heightForWidth), which the scroll box
// that holds the pages asks for: side by side the taller column, one under
// the other both. Each column takes the width it asks for where there is
// room, at least its least width, from the left; with SetFillWidth the
// columns share the whole width instead, in equal parts where their least
// widths allow.
#pragma once

#include <QLayout>
#include <QList>

namespace kelvane {

class TColumnsLayout final : public QLayout {
public:
    explicit TColumnsLayout(QWidget* AParent = nullptr);
    ~TColumnsLayout() override;

    // Adds a column: the first added stands left or on top.
    void AddColumn(QLayout* AColumn);
    void SetFillWidth(bool AFill) {
        FFill = AFill;
        invalidate();
    }
    // Whether the columns stand side by side at AWidth (the layout's whole
    // width, margins included): when each gets at least its least width.
    bool SideBySide(int AWidth) const;

    void addItem(QLayoutItem* AItem) override;
    QLayoutItem* itemAt(int AIndex) const override;
    QLayoutItem* takeAt(int AIndex) override;
    int count() const override;
    Qt::Orientations expandingDirections() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int AWidth) const override;
    // The least width is that of the widest column alone; the least height
    // that of the columns side by side (heightForWidth tells more).
    QSize minimumSize() const override;
    QSize sizeHint() const override;
    void setGeometry(const QRect& ARect) override;

private:
    // The columns' widths at the inner width AWidth, side by side.
    QList<int> Widths(int AWidth) const;
    // A column's width at the inner width AWidth, one under the other.
    int StackedWidth(const QLayoutItem* AItem, int AWidth) const;
    static int HeightAt(const QLayoutItem* AItem, int AWidth);
    int Gap() const;

    QList<QLayoutItem*> FItems;
    bool FFill = false;
};

}  // namespace kelvane
