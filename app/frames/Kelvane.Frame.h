// TKelvaneFrame: the base of every content page beside the tree; the tree
// controller shows one at a time on the "Contents" tab (ShowFrame<T>).
// TFrameProperties: a read-only text page (the network's statistics).
#pragma once

#include <QWidget>

#include <string>
#include <vector>

class QPlainTextEdit;

namespace kelvane {

class TKelvaneFrame : public QWidget {
public:
    explicit TKelvaneFrame(QWidget* AParent = nullptr) : QWidget(AParent) {}
    // Called on the shown page when the tree is refreshed.
    virtual void RefreshData() {}
    // Called on the shown page when a network's active vehicle has changed
    // (a page showing what depends on it follows).
    virtual void ActiveVehicleChanged() {}
};

class TFrameProperties : public TKelvaneFrame {
public:
    explicit TFrameProperties(QWidget* AParent = nullptr);
    // Replaces the text by these lines.
    void UpdateView(const std::vector<std::string>& AList);
    QString Text() const;

private:
    QPlainTextEdit* Memo;
};

}  // namespace kelvane
