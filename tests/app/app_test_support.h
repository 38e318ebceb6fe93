// The fixture of the application tests: a private temporary folder that is
// also $XDG_DATA_HOME, so the shared log and settings file land in it, a
// scripted user, and the shared objects shut down after each test.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "Kelvane.Config.h"
#include "Kelvane.Log.h"
#include "Kelvane.SecretStore.h"
#include "recording_prompts.h"
#include "support/test_files.h"

namespace kelvane_test {

class AppTest : public tarnex::testfiles::TempDirTest {
protected:
    void SetUp() override {
        TempDirTest::SetUp();
        const char* old = std::getenv("XDG_DATA_HOME");
        oldXdg_ = old ? std::optional<std::string>(old) : std::nullopt;
        ::setenv("XDG_DATA_HOME", dir_.c_str(), 1);
        kelvane::SetCommandLineArgs({});
        // No desktop keyring: a bus address where nothing listens, so
        // passwords take the settings file's scramble unless a test gives
        // a store of its own.
        kelvane::SetSecretStore(kelvane::MakeSecretServiceStore("unix:path=" + (dir_ / "no-bus").string()));
    }
    void TearDown() override {
        kelvane::ShutdownConfig();
        kelvane::ShutdownSecretStore();
        kelvane::ShutdownLog();
        if (oldXdg_) ::setenv("XDG_DATA_HOME", oldXdg_->c_str(), 1);
        else ::unsetenv("XDG_DATA_HOME");
        TempDirTest::TearDown();
    }
    // <XDG_DATA_HOME>/Kelvane 2, made when missing.
    std::string AppFolder() const {
        const auto f = dir_ / "Kelvane 2";
        std::filesystem::create_directories(f);
        return f.string();
    }
    std::string LogText() const { return tarnex::testfiles::ReadFileText(AppFolder() + "/Kelvane2.log"); }

    RecordingPrompts prompts_;
    std::optional<std::string> oldXdg_;
};

// An application test that logs at debug level and reads its log back.
class DebugAppTest : public AppTest {
protected:
    void SetUp() override {
        AppTest::SetUp();
        AppFolder();
        kelvane::SetCommandLineArgs({"2", "debug"});
    }
    // Closes the log and answers its text.
    std::string DebugLog() {
        kelvane::ShutdownLog();
        return LogText();
    }
};

}  // namespace kelvane_test
