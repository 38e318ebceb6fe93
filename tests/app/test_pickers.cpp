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
        prompts_.Script.push_back(std::optional<std::string>(c.Choice));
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
    // The save picker proposes the name after the last separator.
    EXPECT_EQ(prompts_.Records[1].Text, "old.txt");
}

}  // namespace
