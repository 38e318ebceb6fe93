// The XML name rule shared by the GML, GPX and KML writers.
#include <gtest/gtest.h>

#include "gis/tarnex_giswriter_xml.h"

using namespace tarnex;

TEST(GISWriterXMLName, ValidNamesStayAsTheyAre) {
    for (const char* n : {"ID", "_SHAPE_", "road.class", "a-b", "Zürich", "Ελλάδα", "Straße", "x1", "名前"}) {
        EXPECT_TRUE(IsXMLName(n)) << n;
        EXPECT_EQ(n, XMLName(n));
    }
}

TEST(GISWriterXMLName, InvalidNamesAreMadeValid) {
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"Road name", "Road_name"},  // blank
        {"1st", "_1st"},             // leading digit: kept behind "_"
        {"-x", "_-x"},
        {".x", "_.x"},
        {"A&B", "A_B"},
        {"a:b", "a_b"},              // no prefixes in field names
        {"<x>", "_x_"},
        {"", "_"},
        {"a]]>b", "a___b"},
        {"x\xff", "x_"},             // a byte that is no UTF-8
        {"×", "_"},                   // U+00D7 is no name character
        {"5 €", "_5__"},
    };
    for (const auto& c : cases) {
        EXPECT_FALSE(IsXMLName(c.in)) << c.in;
        const std::string got = XMLName(c.in);
        EXPECT_EQ(c.out, got) << c.in;
        EXPECT_TRUE(IsXMLName(got)) << got;
    }
}

TEST(GISWriterXMLNames, ChangedNamesMoveOutOfTheWay) {
    // "a b" and "a&b" both become a_b: the first keeps it, the second moves;
    // the valid "a_b_2" further on is kept, so the second moves on to _3.
    EXPECT_EQ((std::vector<std::string>{"a_b", "a_b_3", "a_b_2"}), XMLNames({"a b", "a&b", "a_b_2"}));
    // A changed name never takes a valid name declared later.
    EXPECT_EQ((std::vector<std::string>{"x_y_2", "x_y"}), XMLNames({"x y", "x_y"}));
    // Reserved element names are avoided, also by valid names.
    EXPECT_EQ((std::vector<std::string>{"_SHAPE__2", "ID"}), XMLNames({"_SHAPE_", "ID"}, {"_SHAPE_"}));
    // Plain duplicates that were valid are the caller's: kept.
    EXPECT_EQ((std::vector<std::string>{"ID", "ID"}), XMLNames({"ID", "ID"}));
}

TEST(GISWriterXMLNames, URIEscapeKeepsOnlyUnreserved) {
    EXPECT_EQ("my%20layer%26co.xsd", URIEscape("my layer&co.xsd"));
    EXPECT_EQ("Z%C3%BCrich_1-2~", URIEscape("Zürich_1-2~"));
}

// What XML 1.0 cannot hold at all becomes U+FFFD; everything else is escaped.
TEST(GISWriterXMLText, EscapesAndReplacesWhatXMLCannotHold) {
    EXPECT_EQ("a&amp;b &lt;c&gt; &quot;d&quot; &apos;e&apos; Zürich\t\r\n", XMLText("a&b <c> \"d\" 'e' Zürich\t\r\n"));
    EXPECT_EQ("a\xEF\xBF\xBD" "b\xEF\xBF\xBD" "c\xEF\xBF\xBD", XMLText("a\x01" "b\x1F" "c\xEF\xBF\xBF"));
    EXPECT_EQ("x\xEF\xBF\xBD&amp;", XMLText("x\xC3&"));  // a cut UTF-8 sequence
}
