// Names and URIs for the XML writers (KML, GML, GPX). Field and layer names
// come from users and databases; as element names they must be XML names, or
// the files cannot be read at all.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tarnex {

// Raised when objects reach a text writer before StartHeader or after Close.
inline constexpr const char* GISWriterNotOpenMessage = "The GIS writer is not open";

// Raised by AddPoint before the last declared field (as AddObject does).
inline constexpr const char* GISWriterFieldsMissingMessage =
    "You are trying to add objects before all fields has been added";

// True when s is an XML name without a colon (an NCName) that every common
// parser accepts: ASCII letters, digits, "_", "-", "." and the letters,
// digits and marks of Unicode 2.0 without compatibility decomposition.
bool IsXMLName(std::string_view s);

// s itself when it is already such a name. Otherwise every character that
// may not stand in a name becomes "_", and "_" goes in front when the first
// character may not start a name ("1st" gives "_1st", "Road name" gives
// "Road_name", "" gives "_").
std::string XMLName(std::string_view s);

// XMLName of each name, unique among each other and against `reserved`
// (element names the format uses itself): a changed name that would clash
// gets "_2", "_3" ...; so does a name equal to a reserved one. Names that
// were valid and clash with no reserved name stay as they are.
std::vector<std::string> XMLNames(const std::vector<std::string>& names,
                                  const std::vector<std::string>& reserved = {});

// Element content or attribute text: XMLEscape of s, after what XML 1.0
// cannot hold at all (bytes that are no UTF-8, control characters other
// than tab, line feed and carriage return, U+FFFE, U+FFFF) became U+FFFD.
// Text without such characters is escaped exactly as XMLEscape does.
std::string XMLText(std::string_view s);

// s with every byte outside the URI unreserved set (ASCII letters, digits,
// "-", ".", "_", "~") written as %XX; for names inside URIs.
std::string URIEscape(std::string_view s);

}  // namespace tarnex
