// Everything the application core asks of the user goes through Prompts:
// message boxes, a Yes/No confirmation, a text query, the folder and file
// pickers and opening a file, folder or web address with the desktop's
// default program. The Qt side implements it with the main window; tests
// install a scripted fake. Without an installed implementation the core
// answers as a user who presses the default button (see NonInteractive).
#pragma once

#include <optional>
#include <string>

namespace kelvane {

// The icon of a message box.
enum class TMsgDlgType { mtWarning, mtError, mtInformation, mtConfirmation };
// The button set of a message box: OK alone, or Yes and No with Yes the
// default.
enum class TMsgDlgButtons { mbOK, mbYesNo };
enum class TModalResult { mrNone, mrOK, mrCancel, mrYes, mrNo };

class Prompts {
public:
    virtual ~Prompts() = default;

    // A modal message box; Title empty means the program's title.
    virtual TModalResult MessageBox(const std::string& Title, const std::string& Text, TMsgDlgType Icon,
                                    TMsgDlgButtons Buttons) = 0;
    // A one-line text entry starting with Value; none on Cancel.
    virtual std::optional<std::string> InputQuery(const std::string& Title, const std::string& Prompt,
                                                  const std::string& Value) = 0;
    // Pickers: the chosen path, none on Cancel. Filter is "Text|*.ext|..."
    // pairs; DefaultExt is added to a typed name without extension. Each
    // starts at the path given: the folder picker in Folder, the file
    // pickers in FileName's folder with its name proposed (a FileName ending
    // in "/" is a folder alone); a folder that does not exist yet is
    // represented by the nearest one above it that does.
    virtual std::optional<std::string> SelectFolder(const std::string& Title, const std::string& Folder) = 0;
    virtual std::optional<std::string> SelectSaveFile(const std::string& Title, const std::string& Filter,
                                                      const std::string& DefaultExt,
                                                      const std::string& FileName) = 0;
    virtual std::optional<std::string> SelectOpenFile(const std::string& Title, const std::string& Filter,
                                                      const std::string& FileName) = 0;
    // Opens a file, a folder or a web address with the desktop's default
    // program; false when the desktop refused.
    virtual bool ShellOpen(const std::string& Target) = 0;

    // The usual boxes.
    void ShowError(const std::string& Text) {
        MessageBox("", Text, TMsgDlgType::mtError, TMsgDlgButtons::mbOK);
    }
    void ShowWarning(const std::string& Text) {
        MessageBox("", Text, TMsgDlgType::mtWarning, TMsgDlgButtons::mbOK);
    }
    void ShowInformation(const std::string& Text) {
        MessageBox("", Text, TMsgDlgType::mtInformation, TMsgDlgButtons::mbOK);
    }
    // Yes/No with Yes the default; true for Yes.
    bool Confirm(const std::string& Text) {
        return MessageBox("", Text, TMsgDlgType::mtConfirmation, TMsgDlgButtons::mbYesNo) == TModalResult::mrYes;
    }
};

// Answers without a user: OK and Yes for boxes, Cancel for queries and
// pickers, a refused shell open. Used until the UI installs its prompts.
class NonInteractivePrompts : public Prompts {
public:
    TModalResult MessageBox(const std::string&, const std::string&, TMsgDlgType,
                            TMsgDlgButtons Buttons) override {
        return Buttons == TMsgDlgButtons::mbYesNo ? TModalResult::mrYes : TModalResult::mrOK;
    }
    std::optional<std::string> InputQuery(const std::string&, const std::string&, const std::string&) override {
        return std::nullopt;
    }
    std::optional<std::string> SelectFolder(const std::string&, const std::string&) override { return std::nullopt; }
    std::optional<std::string> SelectSaveFile(const std::string&, const std::string&, const std::string&,
                                              const std::string&) override {
        return std::nullopt;
    }
    std::optional<std::string> SelectOpenFile(const std::string&, const std::string&,
                                              const std::string&) override {
        return std::nullopt;
    }
    bool ShellOpen(const std::string&) override { return false; }
};

// The installed prompts; NonInteractivePrompts until SetPrompts. The caller
// keeps the object alive while it is installed; nullptr restores the default.
Prompts& GetPrompts();
void SetPrompts(Prompts* APrompts);

}  // namespace kelvane
