// TQtPrompts: the application's Prompts with Qt's standard dialogs, owned by
// the main window. Every text is shown as plain text: names and paths come
// from data and may look like markup.
#pragma once

#include <QPointer>
#include <QWidget>

#include "Kelvane.Prompts.h"

namespace kelvane {

inline constexpr const char* ProgramTitle = "Kelvane 2";

class TQtPrompts final : public Prompts {
public:
    explicit TQtPrompts(QWidget* AOwner = nullptr) : FOwner(AOwner) {}
    void SetOwner(QWidget* AOwner) { FOwner = AOwner; }

    TModalResult MessageBox(const std::string& Title, const std::string& Text, TMsgDlgType Icon,
                            TMsgDlgButtons Buttons) override;
    std::optional<std::string> InputQuery(const std::string& Title, const std::string& Prompt,
                                          const std::string& Value) override;
    std::optional<std::string> SelectFolder(const std::string& Title, const std::string& Folder) override;
    std::optional<std::string> SelectSaveFile(const std::string& Title, const std::string& Filter,
                                              const std::string& DefaultExt, const std::string& FileName) override;
    std::optional<std::string> SelectOpenFile(const std::string& Title, const std::string& Filter,
                                              const std::string& FileName) override;
    bool ShellOpen(const std::string& Target) override;

private:
    QPointer<QWidget> FOwner;
};

// "Text|*.a *.b|Other|*.c" as Qt's name filters "Text (*.a *.b);;Other (*.c)".
QString QtNameFilters(const std::string& AFilter);

}  // namespace kelvane
