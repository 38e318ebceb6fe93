// File names made from data: a record's ID, a typed name. Such a text may
// hold "/", "..", control characters or nothing at all, and must never
// reach another folder or name no file. Every per-record output goes
// through SafeNameComponent, and a set of IDs is checked for repeats on the
// names it finally gives, not on the raw texts ("a/b" and "a_b" both
// become "a_b"; FindRepeatedID).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace kelvane {

// One file-name component for AText: "/", "\", NUL, control characters and
// the characters Windows refuses (: * ? " < > |) become "_"; a text of dots
// only (".", "..") has them all turned into "_"; an empty text gives "_";
// the result is cut to at most MaxSafeNameBytes bytes on a UTF-8 character
// boundary. Every other byte (UTF-8 letters, blanks) stays.
inline constexpr size_t MaxSafeNameBytes = 200;
std::string SafeNameComponent(std::string_view AText);

// APrefix + "_" + SafeNameComponent(AID): the output of one record.
std::string PerRecordFileName(const std::string& APrefix, std::string_view AID);

}  // namespace kelvane
