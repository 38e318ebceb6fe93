// A scripted stand-in for the user: every prompt is recorded (kind, title,
// text, icon, buttons) and answered from the script in order; with the
// script used up, boxes answer their default button (OK, or Yes) and
// queries and pickers answer Cancel.
//
//   RecordingPrompts prompts;            // installed while it lives
//   prompts.Script.emplace_back(TModalResult::mrNo);
//   prompts.Script.emplace_back(std::string("/tmp/out"));  // a picker's answer
#pragma once

#include <deque>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "Kelvane.Prompts.h"

namespace kelvane_test {

using namespace kelvane;

struct TPromptRecord {
    std::string Kind;  // "MessageBox", "InputQuery", "SelectFolder", "SelectSaveFile", "SelectOpenFile", "ShellOpen"
    std::string Title;
    std::string Text;  // the message, prompt, start folder or file, or the shell target
    TMsgDlgType Icon = TMsgDlgType::mtInformation;
    TMsgDlgButtons Buttons = TMsgDlgButtons::mbOK;
};

// An answer: a box's result, a text (or std::nullopt for Cancel), or the
// shell's success.
using TPromptAnswer = std::variant<TModalResult, std::optional<std::string>, bool>;

class RecordingPrompts final : public Prompts {
public:
    RecordingPrompts() { SetPrompts(this); }
    ~RecordingPrompts() override { SetPrompts(nullptr); }

    // Add with emplace_back: GCC 12 takes moving a temporary answer into the
    // deque (push_back) for a read of uninitialized storage and warns.
    std::deque<TPromptAnswer> Script;
    std::vector<TPromptRecord> Records;

    TModalResult MessageBox(const std::string& Title, const std::string& Text, TMsgDlgType Icon,
                            TMsgDlgButtons Buttons) override {
        Records.push_back({"MessageBox", Title, Text, Icon, Buttons});
        if (auto* r = Next<TModalResult>()) return *r;
        return Buttons == TMsgDlgButtons::mbYesNo ? TModalResult::mrYes : TModalResult::mrOK;
    }
    std::optional<std::string> InputQuery(const std::string& Title, const std::string& Prompt,
                                          const std::string&) override {
        return Text("InputQuery", Title, Prompt);
    }
    std::optional<std::string> SelectFolder(const std::string& Title, const std::string& Folder) override {
        return Text("SelectFolder", Title, Folder);
    }
    std::optional<std::string> SelectSaveFile(const std::string& Title, const std::string&, const std::string&,
                                              const std::string& FileName) override {
        return Text("SelectSaveFile", Title, FileName);
    }
    std::optional<std::string> SelectOpenFile(const std::string& Title, const std::string&,
                                              const std::string& FileName) override {
        return Text("SelectOpenFile", Title, FileName);
    }
    bool ShellOpen(const std::string& Target) override {
        Records.push_back({"ShellOpen", "", Target});
        if (auto* r = Next<bool>()) return *r;
        return true;
    }

private:
    template <class T>
    T* Next() {
        if (Script.empty() || !std::holds_alternative<T>(Script.front())) return nullptr;
        Last = Script.front();
        Script.pop_front();
        return &std::get<T>(Last);
    }
    std::optional<std::string> Text(const char* kind, const std::string& title, const std::string& text) {
        Records.push_back({kind, title, text});
        if (auto* r = Next<std::optional<std::string>>()) return *r;
        return std::nullopt;
    }
    TPromptAnswer Last;
};

}  // namespace kelvane_test
