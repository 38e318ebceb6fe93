// A prompts stand-in for the tests of boxes that must not show under the
// progress dialog.
#pragma once

#include <QApplication>

#include <optional>
#include <string>

#include "recording_prompts.h"

namespace kelvane_test {

// Records whether a modal window (the progress dialog) was up when a box
// was asked for, and answers through the fixture's prompts.
class TModalWatch final : public Prompts {
public:
    explicit TModalWatch(RecordingPrompts& AInner) : FInner(AInner) { SetPrompts(this); }
    ~TModalWatch() override { SetPrompts(&FInner); }
    int BoxesOverAModalWindow = 0;

    TModalResult MessageBox(const std::string& Title, const std::string& Text, TMsgDlgType Icon,
                            TMsgDlgButtons Buttons) override {
        if (QApplication::activeModalWidget()) ++BoxesOverAModalWindow;
        return FInner.MessageBox(Title, Text, Icon, Buttons);
    }
    std::optional<std::string> InputQuery(const std::string& T, const std::string& P, const std::string& V) override {
        return FInner.InputQuery(T, P, V);
    }
    std::optional<std::string> SelectFolder(const std::string& T, const std::string& F) override {
        return FInner.SelectFolder(T, F);
    }
    std::optional<std::string> SelectSaveFile(const std::string& T, const std::string& F, const std::string& E,
                                              const std::string& N) override {
        return FInner.SelectSaveFile(T, F, E, N);
    }
    std::optional<std::string> SelectOpenFile(const std::string& T, const std::string& F,
                                              const std::string& N) override {
        return FInner.SelectOpenFile(T, F, N);
    }
    bool ShellOpen(const std::string& T) override { return FInner.ShellOpen(T); }

private:
    RecordingPrompts& FInner;
};

}  // namespace kelvane_test
