// The layout the small pages beside the tree share: captioned entries one
// under the other at the top, and a bottom panel with the page's buttons.
#pragma once

#include <QString>

#include <initializer_list>
#include <memory>

class QGridLayout;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QWidget;

namespace kelvane {

class TInfoNode;

class TPageLayout {
public:
    explicit TPageLayout(QWidget* APage);
    // A caption and an edit in the next row.
    QLineEdit* AddEdit(const QString& ACaption, const char* AEditName, const char* ALabelName = nullptr);
    // A caption label and a read-only edit in the next row.
    QLineEdit* AddReadOnly(const QString& ACaption, const char* AEditName, const char* ALabelName = nullptr);
    // A label across the row (plain text, wrapped).
    QLabel* AddNote(const char* AName);
    // A button in the bottom panel, at its right.
    QPushButton* AddBottomButton(const QString& ACaption, const char* AName);
    QLabel* LastLabel() const { return FLastLabel; }

private:
    QWidget* FPage;
    QGridLayout* FGrid;
    QHBoxLayout* FBottom = nullptr;
    QLabel* FLastLabel = nullptr;
    int FRow = 0;
};

// The Tab key goes through AWidgets in the order given: a page lists its
// controls as laid out, top to bottom and left to right, where the order of
// their making differs.
void SetTabOrder(std::initializer_list<QWidget*> AWidgets);

// A tree node a page shows, forgotten once the tree removes it.
class TShownNode {
public:
    void Set(TInfoNode* ANode);
    // The node while it is in the tree, else nullptr.
    TInfoNode* Get() const;

private:
    TInfoNode* FNode = nullptr;
    std::weak_ptr<const bool> FAlive;
};

}  // namespace kelvane
