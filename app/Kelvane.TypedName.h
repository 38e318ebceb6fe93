// Names the user types into an input box: a vehicle's name, a speed file's
// name. A typed name is stored in a settings file or becomes a file in the
// network's folder, so it is checked before anything is made from it, and
// the check says what is wrong in words the user can act on.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace kelvane {

// The longest vehicle name taken, in characters.
inline constexpr size_t MaxTypedNameChars = 255;

// The typed text when the user pressed OK and the text holds more than
// blanks and control characters at its ends; the text is then kept as
// typed, blanks included. None otherwise.
std::optional<std::string> UsableName(const std::optional<std::string>& ATyped);

// Why AName cannot be kept as one line of a settings file (a line break or
// another control character, more than MaxTypedNameChars characters); empty
// when it can.
std::string TypedNameProblem(std::string_view AName);

// Why AName cannot be used as it stands as the name of one file inside a
// folder: empty when SafeNameComponent would keep it unchanged, else what
// it holds that a plain file name may not.
std::string FileNameProblem(std::string_view AName);

// The speed file (".spd") of a typed name: an extension it has is replaced,
// a name without one is extended. ATyped must be a plain file name and so
// must the result; otherwise none, with the reason in AProblem.
std::optional<std::string> SpeedFileName(const std::string& ATyped, std::string& AProblem);

}  // namespace kelvane
