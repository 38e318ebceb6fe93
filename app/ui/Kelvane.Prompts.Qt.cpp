#include "Kelvane.Prompts.Qt.h"

#include <QAbstractItemView>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QInputDialog>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QStringList>
#include <QUrl>

#include <optional>

#include "Kelvane.DesktopOpener.h"
#include "Kelvane.KeyboardReturn.h"

namespace kelvane {

namespace {

QString Q(const std::string& S) { return QString::fromStdString(S); }

// The file dialog of the pickers. Typing a path selects, in Qt's own
// dialog, each folder the text passes through, and those selections outlive
// the typing: the dialog answered with the folder holding the typed one or,
// picking a file, went into that folder and stayed open. A name in the file
// name field is the user's choice (a click on an item puts its name there),
// so the stale selections are dropped before the dialog reads its answer.
class TPickerDialog final : public QFileDialog {
public:
    TPickerDialog(QWidget* AParent, const QString& ACaption, const QString& ADirectory = QString())
        : QFileDialog(AParent, ACaption, ADirectory) {}

    // The chosen path; none on Cancel.
    std::optional<std::string> Run() {
        if (ExecHandingBackKeyboard(*this) != QDialog::Accepted || selectedFiles().isEmpty()) return std::nullopt;
        return selectedFiles().front().toStdString();
    }

protected:
    void accept() override {
        const auto* edit = findChild<QLineEdit*>("fileNameEdit");
        const auto* list = findChild<QAbstractItemView*>("listView");
        if (edit && list && list->selectionModel() && !edit->text().isEmpty())
            list->selectionModel()->clearSelection();
        QFileDialog::accept();
    }
};

// The folder a picker shows for APath: APath when it is a folder, else the
// nearest folder above it that exists (an output folder not made yet shows
// where it would go). Empty for a relative path: Qt's own choice then.
QString ShownFolder(const QString& APath) {
    if (APath.isEmpty() || QDir::isRelativePath(APath)) return {};
    QString p = QDir::cleanPath(APath);
    while (!QFileInfo(p).isDir()) {
        const QString up = QFileInfo(p).path();
        if (up == p) return {};
        p = up;
    }
    return p;
}

// A picker given no start at all opens in the user's home, as the
// desktop's own dialogs do, not in the folder the program was started from.
QString StartFolder(const QString& APath) { return APath.isEmpty() ? QDir::homePath() : ShownFolder(APath); }

// A file picker's start path split into the folder to show and the name to
// propose; a path ending in "/" is a folder alone.
struct TStart {
    QString Folder;
    QString Name;
};
TStart SplitStart(const QString& APath) {
    if (APath.isEmpty()) return {StartFolder(APath), {}};
    if (APath.endsWith('/')) return {ShownFolder(APath), {}};
    const QFileInfo info(APath);
    if (info.isDir()) return {ShownFolder(APath), {}};
    const QString folder = ShownFolder(info.path());
    return {folder.isEmpty() ? info.path() : folder, info.fileName()};
}

QMessageBox::Icon BoxIcon(TMsgDlgType AIcon) {
    switch (AIcon) {
        case TMsgDlgType::mtWarning: return QMessageBox::Warning;
        case TMsgDlgType::mtError: return QMessageBox::Critical;
        case TMsgDlgType::mtInformation: return QMessageBox::Information;
        case TMsgDlgType::mtConfirmation: return QMessageBox::Question;
    }
    return QMessageBox::NoIcon;
}

}  // namespace

QString QtNameFilters(const std::string& AFilter) {
    const QStringList parts = Q(AFilter).split('|');
    QStringList filters;
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) filters << parts[i] + " (" + parts[i + 1] + ")";
    return filters.join(";;");
}

TModalResult TQtPrompts::MessageBox(const std::string& Title, const std::string& Text, TMsgDlgType Icon,
                                    TMsgDlgButtons Buttons) {
    QMessageBox box(BoxIcon(Icon), Title.empty() ? ProgramTitle : Q(Title), Q(Text), QMessageBox::NoButton,
                    FOwner);
    box.setObjectName("MessageBox");
    box.setTextFormat(Qt::PlainText);
    if (Buttons == TMsgDlgButtons::mbYesNo) {
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        box.setDefaultButton(QMessageBox::Yes);
        box.setEscapeButton(QMessageBox::No);
    } else {
        box.setStandardButtons(QMessageBox::Ok);
        box.setDefaultButton(QMessageBox::Ok);
    }
    switch (ExecHandingBackKeyboard(box)) {
        case QMessageBox::Yes: return TModalResult::mrYes;
        case QMessageBox::No: return TModalResult::mrNo;
        case QMessageBox::Ok: return TModalResult::mrOK;
        default: return Buttons == TMsgDlgButtons::mbYesNo ? TModalResult::mrNo : TModalResult::mrOK;
    }
}

std::optional<std::string> TQtPrompts::InputQuery(const std::string& Title, const std::string& Prompt,
                                                  const std::string& Value) {
    QInputDialog dialog(FOwner);
    dialog.setObjectName("InputQuery");
    dialog.setWindowTitle(Title.empty() ? ProgramTitle : Q(Title));
    dialog.setLabelText(Q(Prompt));
    dialog.setTextValue(Q(Value));
    for (QLabel* label : dialog.findChildren<QLabel*>()) label->setTextFormat(Qt::PlainText);
    if (ExecHandingBackKeyboard(dialog) != QDialog::Accepted) return std::nullopt;
    return dialog.textValue().toStdString();
}

std::optional<std::string> TQtPrompts::SelectFolder(const std::string& Title, const std::string& Folder) {
    const QString shown = StartFolder(Q(Folder));
    TPickerDialog dialog(FOwner, Q(Title), shown.isEmpty() ? Q(Folder) : shown);
    dialog.setObjectName("SelectFolder");
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly);
    return dialog.Run();
}

std::optional<std::string> TQtPrompts::SelectSaveFile(const std::string& Title, const std::string& Filter,
                                                      const std::string& DefaultExt, const std::string& FileName) {
    const TStart start = SplitStart(Q(FileName));
    TPickerDialog dialog(FOwner, Q(Title), start.Folder);
    dialog.setObjectName("SelectSaveFile");
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    if (!Filter.empty()) dialog.setNameFilter(QtNameFilters(Filter));
    if (!DefaultExt.empty()) dialog.setDefaultSuffix(Q(DefaultExt));
    if (!start.Name.isEmpty()) dialog.selectFile(start.Name);
    return dialog.Run();
}

std::optional<std::string> TQtPrompts::SelectOpenFile(const std::string& Title, const std::string& Filter,
                                                      const std::string& FileName) {
    const TStart start = SplitStart(Q(FileName));
    TPickerDialog dialog(FOwner, Q(Title), start.Folder);
    dialog.setObjectName("SelectOpenFile");
    dialog.setFileMode(QFileDialog::ExistingFile);
    if (!Filter.empty()) dialog.setNameFilter(QtNameFilters(Filter));
    if (!start.Name.isEmpty()) dialog.selectFile(start.Name);
    return dialog.Run();
}

bool TQtPrompts::ShellOpen(const std::string& Target) {
    const QString t = Q(Target);
    const bool web = t.contains("://");
    // The desktop's opener is started and left to itself: a missing file
    // would fail there, unseen.
    if (!web && !QFileInfo::exists(t)) return false;
    const QUrl url = web ? QUrl(t) : QUrl::fromLocalFile(t);
    // Qt starts xdg-open detached and hears nothing of its failure: it is
    // run here and its exit status read. Without it, Qt's own way.
    if (const std::optional<bool> opened = OpenWithDesktopOpener(web ? url.toString() : t)) return *opened;
    return QDesktopServices::openUrl(url);
}

}  // namespace kelvane
