// The pickers' checks on what the user chose, with a scripted user.
#include <gtest/gtest.h>

#include <filesystem>

#include "Kelvane.Pickers.h"
#include "app_test_support.h"

using namespace kelvane;
using namespace kelvane_test;

namespace {

using PickersTest = AppTest;

TEST_F(PickersTest, FolderChoicesAreCheckedAndAFailureKeepsTheOldValue) {
    struct Case {
        const char* Name;
        std::string Choice;
        bool Result;
        const char* Error;  // nullptr: no box
    };
    std::filesystem::create_directories(Path("a"));
    const Case cases[] = {
        {"parent exists", Path("a/new"), true, nullptr},
        {"wildcard", Path("a/x*"), false, "Invalid Chars in Folder Path"},
        {"question mark", Path("a/x?"), false, "Invalid Chars in Folder Path"},
        {"control character", Path("a/x\ty"), false, "Invalid Chars in Folder Path"},
        {"parent missing", Path("none/new"), false, "Folder Path does not Exist"},
    };
    for (const Case& c : cases) {
        prompts_.Records.clear();
        prompts_.Script.emplace_back(std::optional<std::string>(c.Choice));
        std::string folder = "old";
        EXPECT_EQ(SelectFolder(folder, "Pick"), c.Result) << c.Name;
        EXPECT_EQ(folder, c.Result ? c.Choice : "old") << c.Name;
        ASSERT_EQ(prompts_.Records.size(), c.Error ? 2u : 1u) << c.Name;
        EXPECT_EQ(prompts_.Records[0].Title, "Pick");
        if (c.Error) {
            EXPECT_EQ(prompts_.Records[1].Text, c.Error) << c.Name;
            EXPECT_EQ(prompts_.Records[1].Icon, TMsgDlgType::mtError) << c.Name;
        }
    }
}

TEST_F(PickersTest, CancelReturnsFalseWithoutABox) {
    std::string file = "/d/old.txt";
    EXPECT_FALSE(SelectOpenFile(file, "Open", "Turn restriction file|*.txt"));
    EXPECT_FALSE(SelectSaveFile(file, "Save"));
    EXPECT_EQ(file, "/d/old.txt");
    ASSERT_EQ(prompts_.Records.size(), 2u);
    // The save picker starts in the value's folder with its name proposed.
    EXPECT_EQ(prompts_.Records[1].Text, "/d/old.txt");
}

// Each picker is asked to start at the current value: a whole path as it is,
// a name without its folder in the caller's folder, never in the program's
// working folder (the dialog resolves a relative start against it).
TEST_F(PickersTest, EachPickerStartsAtTheCurrentValue) {
    enum TPicker { pkFolder, pkSave, pkOpen };
    const struct {
        const char* Name;
        TPicker Picker;
        std::string Value;
        std::string Base;
        std::string Start;
    } cases[] = {
        {"save, whole path", pkSave, "/net/isochrone", "/other", "/net/isochrone"},
        {"save, name alone", pkSave, "isochrone", "/net", "/net/isochrone"},
        {"save, relative path", pkSave, "out/iso", "/net", "/net/out/iso"},
        {"save, empty", pkSave, "", "/net", "/net/"},
        {"save, folder alone", pkSave, "/net/out/", "", "/net/out/"},
        {"save, name after a colon", pkSave, "/net/a:iso", "", "/net/iso"},
        {"save, no base", pkSave, "isochrone", "", "isochrone"},
        {"folder, whole path", pkFolder, "/net/out", "/other", "/net/out"},
        {"folder, name alone", pkFolder, "out", "/net", "/net/out"},
        {"folder, empty", pkFolder, "", "/net", "/net"},
        {"open, whole path", pkOpen, "/net/turns.txt", "/other", "/net/turns.txt"},
        {"open, name alone", pkOpen, "turns.txt", "/net", "/net/turns.txt"},
    };
    for (const auto& c : cases) {
        prompts_.Records.clear();
        std::string value = c.Value;
        switch (c.Picker) {
            case pkFolder: EXPECT_FALSE(SelectFolder(value, "t", c.Base)); break;
            case pkSave: EXPECT_FALSE(SelectSaveFile(value, "t", c.Base)); break;
            case pkOpen: EXPECT_FALSE(SelectOpenFile(value, "t", "Text|*.txt", c.Base)); break;
        }
        ASSERT_EQ(prompts_.Records.size(), 1u) << c.Name;
        EXPECT_EQ(prompts_.Records[0].Text, c.Start) << c.Name;
        // Cancel keeps the value as the user left it.
        EXPECT_EQ(value, c.Value) << c.Name;
    }
}

}  // namespace
