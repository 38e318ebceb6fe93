// Names typed into input boxes: what is taken, and why the rest is refused.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "Kelvane.TypedName.h"

namespace {

using namespace kelvane;

// Blank text gives the same empty result as no text at all, so a caller has one case to handle.
// Usable text comes back untrimmed, with its outer blanks.
TEST(TypedName, OnlyTextBeyondBlanksAndControlCharactersIsUsableAndKeptAsTyped) {
    EXPECT_EQ(UsableName(std::nullopt), std::nullopt);
    EXPECT_EQ(UsableName(std::string()), std::nullopt);
    EXPECT_EQ(UsableName(std::string(" \t\r\n ")), std::nullopt);
    EXPECT_EQ(UsableName(std::string(" Car 2 ")), std::string(" Car 2 "));
}

// The result is the message itself, and an empty string means the name is accepted.
TEST(TypedName, ANameThatWouldBreakItsSettingsLineOrIsTooLongIsRefused) {
    EXPECT_EQ(TypedNameProblem("Lorry \xC3\xA9t\xC3\xA9 / 7.5 t"), "");
    // 255 is still allowed; the limit is inclusive.
    EXPECT_EQ(TypedNameProblem(std::string(255, 'x')), "");
    // 255 characters of two bytes each are still 255 characters.
    std::string accents;
    // Builds 510 bytes of UTF-8, which a limit counted in bytes would refuse.
    for (int i = 0; i < 255; ++i) accents += "\xC3\xA9";
    EXPECT_EQ(TypedNameProblem(accents), "");
    EXPECT_EQ(TypedNameProblem(std::string(10000, 'x')), "The name is longer than 255 characters.");
    for (const char* bad : {"a\nb", "a\rb", "a\tb"})
        EXPECT_EQ(TypedNameProblem(bad), "The name may not hold a line break or another control character.") << bad;
}

// An extension already typed is replaced rather than extended, whatever its case: fast.txt and
// fast.SPD both become fast.spd. A refused name gives no file and puts the reason in the second
// argument. Unlike the 255 characters above, the limit here is in bytes and covers the finished
// name: 198 + 4 = 202 is over 200.
TEST(TypedName, SpeedFileNamesArePlainFileNamesWithTheExtensionSpd) {
    const struct {
        std::string Typed;
        std::optional<std::string> File;
        std::string Problem;
    } cases[] = {
        {"fast", "fast.spd", ""},
        {"fast.txt", "fast.spd", ""},
        {"fast.SPD", "fast.spd", ""},
        {"city roads", "city roads.spd", ""},
        {"../x", std::nullopt, "The file name may not name a folder (it holds \"/\" or \"\\\")."},
        {"a/b", std::nullopt, "The file name may not name a folder (it holds \"/\" or \"\\\")."},
        {"/tmp/evil", std::nullopt, "The file name may not name a folder (it holds \"/\" or \"\\\")."},
        {"a\\b", std::nullopt, "The file name may not name a folder (it holds \"/\" or \"\\\")."},
        {"..", std::nullopt, "The file name may not consist of dots only."},
        {"a\nb", std::nullopt, "The file name may not hold a line break or another control character."},
        {"a:b", std::nullopt, "The file name may not hold any of the characters : * ? \" < > |"},
        {std::string(10000, 'x'), std::nullopt, "The file name is longer than 200 bytes."},
        // Fits as typed, but not once ".spd" is added.
        {std::string(198, 'x'), std::nullopt, "The file name is longer than 200 bytes."},
    };
    for (const auto& c : cases) {
        // The starting text shows that the function also writes the problem on success, clearing
        // it to an empty string.
        std::string problem = "unset";
        // Cutting the name to 40 characters keeps a failure message readable for the
        // 10000-character case.
        EXPECT_EQ(SpeedFileName(c.Typed, problem), c.File) << c.Typed.substr(0, 40);
        EXPECT_EQ(problem, c.Problem) << c.Typed.substr(0, 40);
    }
}

}  // namespace
