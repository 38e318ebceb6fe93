// Text helpers of the application: the locale's lower case (one pinned
// locale, like the library's collator) and comparison without case, as the
// table lists and folder listings use them.
#pragma once

#include <string>
#include <string_view>

namespace kelvane {

// Lower case of a UTF-8 text under the library's collation locale.
std::string LowerCaseText(std::string_view S);
// <0, 0, >0: ordinal order of the case-folded texts.
int CompareTextNoCase(std::string_view A, std::string_view B);
inline bool SameTextNoCase(std::string_view A, std::string_view B) { return CompareTextNoCase(A, B) == 0; }

// A message followed by ANote on a line of its own; AText alone when ANote
// is empty.
inline std::string WithNote(std::string_view AText, const std::string& ANote) {
    return ANote.empty() ? std::string(AText) : std::string(AText) + "\n" + ANote;
}

}  // namespace kelvane
