/*
 * Checks typed names and answers with a message for the user, where an empty message means the
 * name passes. The two Problem functions test their rules in order and report only the first one
 * broken. SpeedFileName runs FileNameProblem both before and after it sets the extension.
 */
#include "Kelvane.TypedName.h"

#include <algorithm>
#include <filesystem>

#include "Kelvane.SafeName.h"

namespace kelvane {

namespace {

bool IsControl(unsigned char c) { return c < 32 || c == 127; }

// UTF-8 characters: every byte that does not continue a sequence.
size_t CharCount(std::string_view s) {
    // Continuation bytes have the form 10xxxxxx. "é" is C3 A9: C3 masked gives C0 and counts, A9
    // masked gives 80 and does not, so it is one character.
    return static_cast<size_t>(
        std::count_if(s.begin(), s.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0u) != 0x80u; }));
}

}  // namespace

std::optional<std::string> UsableName(const std::optional<std::string>& ATyped) {
    if (!ATyped) return std::nullopt;
    // Blanks and control characters are the bytes up to " ".
    const bool blank = std::all_of(ATyped->begin(), ATyped->end(),
                                   [](char c) { return static_cast<unsigned char>(c) <= ' '; });
    // An empty text is blank too, as all_of holds when there are no characters.
    if (blank) return std::nullopt;
    return ATyped;
}

std::string TypedNameProblem(std::string_view AName) {
    if (std::any_of(AName.begin(), AName.end(), [](char c) { return IsControl(static_cast<unsigned char>(c)); }))
        return "The name may not hold a line break or another control character.";
    if (CharCount(AName) > MaxTypedNameChars)
        return "The name is longer than " + std::to_string(MaxTypedNameChars) + " characters.";
    return {};
}

std::string FileNameProblem(std::string_view AName) {
    // Must come first: an empty name would also count as all dots below and get that message.
    if (AName.empty()) return "The file name is empty.";
    if (AName.find_first_of("/\\") != std::string_view::npos)
        return "The file name may not name a folder (it holds \"/\" or \"\\\").";
    if (std::any_of(AName.begin(), AName.end(), [](char c) { return IsControl(static_cast<unsigned char>(c)); }))
        return "The file name may not hold a line break or another control character.";
    if (AName.find_first_of(":*?\"<>|") != std::string_view::npos)
        return "The file name may not hold any of the characters : * ? \" < > |";
    if (std::all_of(AName.begin(), AName.end(), [](char c) { return c == '.'; }))
        return "The file name may not consist of dots only.";
    if (AName.size() > MaxSafeNameBytes)
        return "The file name is longer than " + std::to_string(MaxSafeNameBytes) + " bytes.";
    // Catches whatever SafeNameComponent would still change; the message is general because no
    // rule above named a cause.
    if (SafeNameComponent(AName) != AName) return "The file name is not a plain file name.";
    return {};
}

std::optional<std::string> SpeedFileName(const std::string& ATyped, std::string& AProblem) {
    AProblem = FileNameProblem(ATyped);
    if (!AProblem.empty()) return std::nullopt;
    // The part from the last dot on is replaced, so "v1.5" becomes "v1.spd".
    std::string name = std::filesystem::path(ATyped).replace_extension(".spd").string();
    // The new extension can break a rule the typed name kept: a name without one grows by four
    // bytes and may pass the limit.
    AProblem = FileNameProblem(name);
    if (!AProblem.empty()) return std::nullopt;
    return name;
}

}  // namespace kelvane
