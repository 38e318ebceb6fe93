/*
 * Builds the About dialog once in the constructor and fills in the version texts at each show,
 * when it also centres itself. OK and a click on the logo both end in accept(); the click arrives
 * through the event filter, as a QLabel has no clicked signal.
 */
#include "Kelvane.About.h"

#include <QDialogButtonBox>
#include <QEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

#include "Kelvane.Prompts.Qt.h"
#include "Kelvane.System.h"
#include "Kelvane.TreeImages.h"

namespace kelvane {

namespace {
// Plain text format keeps Qt from reading markup into the text.
QLabel* PlainLabel(const QString& AText, const char* AName, QWidget* AParent) {
    auto* l = new QLabel(AText, AParent);
    l->setObjectName(AName);
    l->setTextFormat(Qt::PlainText);
    return l;
}
}  // namespace

TAboutBox::TAboutBox(QWidget* AParent) : QDialog(AParent) {
    setObjectName("AboutBox");
    setWindowTitle("About");
    setModal(true);
    // Has no parent yet, since a widget takes one top-level layout: outer, which adopts this one
    // below.
    auto* layout = new QHBoxLayout;
    Logo = new QLabel(this);
    Logo->setObjectName("ImageLogo");
    Logo->setPixmap(KelvaneLogo(64));
    Logo->installEventFilter(this);
    layout->addWidget(Logo);
    auto* texts = new QVBoxLayout;
    ProductName = PlainLabel(ProgramTitle, "ProductName", this);
    QFont f = ProductName->font();
    f.setBold(true);
    f.setPointSizeF(f.pointSizeF() * 1.4);
    ProductName->setFont(f);
    Version = PlainLabel("", "Version", this);
    Build = PlainLabel("", "Build", this);
    texts->addWidget(ProductName);
    texts->addWidget(Version);
    texts->addWidget(Build);
    layout->addLayout(texts);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
    buttons->button(QDialogButtonBox::Ok)->setObjectName("OKButton");
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    auto* outer = new QVBoxLayout(this);
    outer->addLayout(layout);
    outer->addWidget(buttons);
}

void TAboutBox::showEvent(QShowEvent* AEvent) {
    Version->setText(QString::fromStdString(GetShortVersion()));
    Build->setText(QString::fromStdString("Build " + GetFullVersion()));
    QDialog::showEvent(AEvent);
    // Both centres are relative to their own rectangle: on a 1920x1080 area at 0,0 a 300x200 box
    // moves to (959-149, 539-99) = (810, 440).
    if (QScreen* s = screen()) move(s->availableGeometry().center() - rect().center());
}

// The logo belongs to no web page: a click only closes the box.
bool TAboutBox::eventFilter(QObject* AWatched, QEvent* AEvent) {
    if (AWatched == Logo && AEvent->type() == QEvent::MouseButtonRelease) {
        accept();
        // The release is used up here, so the label does not get it.
        return true;
    }
    return QDialog::eventFilter(AWatched, AEvent);
}

}  // namespace kelvane
