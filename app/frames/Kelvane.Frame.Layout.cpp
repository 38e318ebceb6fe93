/*
 * Builds a page as a two-column grid of captioned rows above a stretch, with a button panel below
 * it on demand, and remembers a tree node without keeping it alive. Each call that adds a row uses
 * the current row number and then advances it, so the order of calls is the order on screen.
 */
#include "Kelvane.Frame.Layout.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "Kelvane.TreeController.h"

namespace kelvane {

TPageLayout::TPageLayout(QWidget* APage) : FPage(APage) {
    auto* outer = new QVBoxLayout(APage);
    FGrid = new QGridLayout;
    FGrid->setColumnMinimumWidth(1, 300);
    FGrid->setColumnStretch(1, 1);
    outer->addLayout(FGrid);
    outer->addStretch(1);
}

QLineEdit* TPageLayout::AddEdit(const QString& ACaption, const char* AEditName, const char* ALabelName) {
    FLastLabel = new QLabel(ACaption, FPage);
    if (ALabelName) FLastLabel->setObjectName(ALabelName);
    auto* edit = new QLineEdit(FPage);
    edit->setObjectName(AEditName);
    FLastLabel->setBuddy(edit);
    FGrid->addWidget(FLastLabel, FRow, 0);
    FGrid->addWidget(edit, FRow, 1);
    ++FRow;
    return edit;
}

QLineEdit* TPageLayout::AddReadOnly(const QString& ACaption, const char* AEditName, const char* ALabelName) {
    QLineEdit* edit = AddEdit(ACaption, AEditName, ALabelName);
    edit->setReadOnly(true);
    return edit;
}

QLabel* TPageLayout::AddNote(const char* AName) {
    auto* label = new QLabel(FPage);
    label->setObjectName(AName);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    FGrid->addWidget(label, FRow, 0, 1, 2);
    ++FRow;
    return label;
}

QPushButton* TPageLayout::AddBottomButton(const QString& ACaption, const char* AName) {
    // The panel is made with the first button, so a page without buttons has none. It is added
    // after the constructor's stretch, which holds it at the bottom; the cast relies on that
    // constructor having given the page a QVBoxLayout.
    if (!FBottom) {
        auto* panel = new QWidget(FPage);
        panel->setObjectName("PanelBottom");
        FBottom = new QHBoxLayout(panel);
        FBottom->setContentsMargins(0, 0, 0, 0);
        FBottom->addStretch(1);
        static_cast<QVBoxLayout*>(FPage->layout())->addWidget(panel);
    }
    auto* button = new QPushButton(ACaption, FPage);
    button->setObjectName(AName);
    FBottom->addWidget(button);
    return button;
}

void SetTabOrder(std::initializer_list<QWidget*> AWidgets) {
    QWidget* previous = nullptr;
    for (QWidget* w : AWidgets) {
        // Links neighbours only: for a, b, c it sets a to b, then b to c.
        if (previous) QWidget::setTabOrder(previous, w);
        previous = w;
    }
}

void TShownNode::Set(TInfoNode* ANode) {
    FNode = ANode;
    FAlive = ANode ? ANode->Alive() : std::weak_ptr<const bool>();
}

TInfoNode* TShownNode::Get() const {
    // FNode may point to a deleted node, so it is returned only while the token exists and reads
    // true. After Set(nullptr) the token is empty and the lock fails.
    const auto alive = FAlive.lock();
    return alive && *alive ? FNode : nullptr;
}

}  // namespace kelvane
