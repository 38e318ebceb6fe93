// TAboutBox: the product's name, its short version, "Build " + the full
// version, the project's logo and OK.
#pragma once

#include <QDialog>

class QLabel;

namespace kelvane {

class TAboutBox final : public QDialog {
public:
    explicit TAboutBox(QWidget* AParent = nullptr);

protected:
    void showEvent(QShowEvent* AEvent) override;
    bool eventFilter(QObject* AWatched, QEvent* AEvent) override;

private:
    QLabel* ProductName;
    QLabel* Version;
    QLabel* Build;
    QLabel* Logo;
};

}  // namespace kelvane
