#include "Kelvane.Prompts.Qt.h"

#include <QAbstractItemView>
#include <QDesktopServices>
#include <QFileDialog>
#include <QFileInfo>
#include <QInputDialog>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QStringList>
#include <QUrl>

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
        if (exec() != QDialog::Accepted || selectedFiles().isEmpty()) return std::nullopt;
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
    switch (box.exec()) {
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
    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    return dialog.textValue().toStdString();
}

std::optional<std::string> TQtPrompts::SelectFolder(const std::string& Title, const std::string& Folder) {
    TPickerDialog dialog(FOwner, Q(Title), Q(Folder));
    dialog.setObjectName("SelectFolder");
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly);
    return dialog.Run();
}

std::optional<std::string> TQtPrompts::SelectSaveFile(const std::string& Title, const std::string& Filter,
                                                      const std::string& DefaultExt, const std::string& FileName) {
    TPickerDialog dialog(FOwner, Q(Title));
    dialog.setObjectName("SelectSaveFile");
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    if (!Filter.empty()) dialog.setNameFilter(QtNameFilters(Filter));
    if (!DefaultExt.empty()) dialog.setDefaultSuffix(Q(DefaultExt));
    dialog.selectFile(Q(FileName));
    return dialog.Run();
}

std::optional<std::string> TQtPrompts::SelectOpenFile(const std::string& Title, const std::string& Filter,
                                                      const std::string& FileName) {
    const QFileInfo start(Q(FileName));
    TPickerDialog dialog(FOwner, Q(Title), start.isDir() ? start.filePath() : start.path());
    dialog.setObjectName("SelectOpenFile");
    dialog.setFileMode(QFileDialog::ExistingFile);
    if (!Filter.empty()) dialog.setNameFilter(QtNameFilters(Filter));
    return dialog.Run();
}

bool TQtPrompts::ShellOpen(const std::string& Target) {
    const QString t = Q(Target);
    const QUrl url = t.contains("://") ? QUrl(t) : QUrl::fromLocalFile(t);
    return QDesktopServices::openUrl(url);
}

}  // namespace kelvane
