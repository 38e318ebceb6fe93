// What the small entry dialogs and the pages beside the tree share: the
// white header band of a dialog, and the check of typed texts that go into
// a settings file.
#pragma once

#include <QString>

#include <initializer_list>
#include <string>
#include <utility>

class QDialog;
class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;
class QWidget;

namespace kelvane {

// The white band across the top of a dialog with its label (plain text).
// APanelName and ALabelName are the object names of the band and label.
QWidget* MakeHeaderPanel(QWidget* AParent, const QString& AText, const char* APanelName, const char* ALabelName);

// The dialog's bottom row: "OK" (ButtonOk, default, disabled until the
// dialog's rule enables it) and "Cancel" (Button2, closes with Cancel);
// then the dialog takes its layout's size, fixed. Centred on its owner
// when shown.
std::pair<QPushButton*, QPushButton*> AddOkCancel(QDialog& ADialog, QVBoxLayout& ALayout);

// True when AText holds no line break and no other control character: a
// settings file keeps one value per line.
bool IsOneLineText(const std::string& AText);

// The error box for the first edit whose text is not one line, naming its
// caption; that edit takes the focus. True when every text is fine.
bool CheckOneLineEntries(std::initializer_list<std::pair<const char*, QLineEdit*>> AEntries);

// The edit's text as UTF-8.
std::string EditText(const QLineEdit* AEdit);

}  // namespace kelvane
