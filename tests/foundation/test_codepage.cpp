#include <gtest/gtest.h>

#include <thread>

#include "foundation/tarnex_codepage.h"
#include "foundation/tarnex_exceptions.h"
#include "foundation/tarnex_utf16.h"

using namespace tarnex;

namespace {

// Restores the ANSI code page setting after a test that changes it.
struct AnsiCodePageGuard {
    uint16_t saved = AnsiCodePage();
    ~AnsiCodePageGuard() { SetAnsiCodePage(saved); }
};

}  // namespace

// Sample texts with their bytes in the code page, taken from the code pages'
// published tables.
TEST(CodePage, RoundTripsInWindowsCodePages) {
    struct Case {
        uint16_t codePage;
        std::string utf8;
        std::string bytes;
    } cases[] = {
        {1252, "Caf\xC3\xA9 \xE2\x82\xAC", "Caf\xE9 \x80"},                          // é €
        {1251, "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82", "\xCF\xF0\xE8\xE2\xE5\xF2"},  // Привет
        {1250, "\xC5\x81\xC3\xB3\xC4\x91\xC5\xBA", "\xA3\xF3\xF0\x9F"},                // Łóđź
        {932, "\xE6\x97\xA5\xE6\x9C\xAC", "\x93\xFA\x96\x7B"},                        // 日本 (Shift-JIS)
        {932, "\xEF\xBD\xB1", "\xB1"},                                              // half-width katakana ｱ
        {936, "\xE4\xB8\xAD\xE6\x96\x87", "\xD6\xD0\xCE\xC4"},                        // 中文 (GBK)
        {874, "\xE0\xB8\x81\xE0\xB9\x84", "\xA1\xE4"},                                // กไ
        {1258, "\xC3\xAA\xCC\xA3", "\xEA\xF2"},                                      // ê + combining dot below
        {437, "\xE2\x94\x8C\xC3\xA9", "\xDA\x82"},                                    // ┌é
        {850, "\xC3\x98", "\x9D"},                                                  // Ø
        {866, "\xD0\xAF", "\x9F"},                                                  // Я
        {10000, "\xC3\xA9", "\x8E"},                                                // é in Mac Roman
        {65001, "\xC3\xA9\xF0\x9F\x98\x80", "\xC3\xA9\xF0\x9F\x98\x80"},
        {1200, "A\xC3\xA9\xF0\x9F\x98\x80", std::string("A\0\xE9\0\x3D\xD8\x00\xDE", 8)},
    };
    for (const auto& c : cases) {
        bool lost = true;
        EXPECT_EQ(c.bytes, Utf8ToCodePage(c.utf8, c.codePage, &lost)) << c.codePage;
        EXPECT_FALSE(lost) << c.codePage;
        EXPECT_EQ(c.utf8, CodePageToUtf8(c.bytes, c.codePage)) << c.codePage;
        EXPECT_TRUE(FitsCodePage(c.utf8, c.codePage)) << c.codePage;
    }
}

TEST(CodePage, UnmappableCharactersBecomeQuestionMarksAndAreReported) {
    struct Case {
        uint16_t codePage;
        std::string utf8;
        std::string bytes;
    } cases[] = {
        {1252, "a\xD0\x96" "b", "a?b"},                 // Ж
        {1252, "\xC4\x80", "?"},                       // Ā: no best-fit "A"
        {1251, "\xC3\xA9", "?"},                       // é
        {932, "x\xD0\x96\xE2\x82\xAC", "x\x84\x47?"},  // Ж is in Shift-JIS, € is not
        {1258, "\xE1\xBB\x87", "?"},                   // precomposed ệ: 1258 only has it decomposed
        {1252, "\xF0\x9F\x98\x80", "?"},               // one "?" per character, even outside the BMP
        {1252, "a\xFF" "b", "a?b"},                    // malformed UTF-8
        {65001, "a\xFF" "b", "a\xEF\xBF\xBD" "b"},
        {37, "\xE2\x82\xAC", "\x6F"},                  // EBCDIC: "?" is 0x6F there
    };
    for (const auto& c : cases) {
        bool lost = false;
        EXPECT_EQ(c.bytes, Utf8ToCodePage(c.utf8, c.codePage, &lost)) << c.codePage;
        EXPECT_TRUE(lost) << c.codePage;
        EXPECT_FALSE(FitsCodePage(c.utf8, c.codePage)) << c.codePage;
    }
    // The flag is cleared by a clean conversion on the same (cached) converter.
    bool lost = true;
    Utf8ToCodePage("plain", 1252, &lost);
    EXPECT_FALSE(lost);
    EXPECT_TRUE(FitsCodePage("", 1252));
}

TEST(CodePage, UndefinedBytesDecodeAsReplacementCharacter) {
    // A byte Shift-JIS does not define (ICU alone would give U+001A); a lead
    // byte without its trail byte; an odd UTF-16 byte; malformed UTF-8.
    EXPECT_EQ("\xEF\xBF\xBD", CodePageToUtf8("\x80", 932));
    EXPECT_EQ("a\xEF\xBF\xBD", CodePageToUtf8("a\x93", 932));
    EXPECT_EQ("A\xEF\xBF\xBD", CodePageToUtf8(std::string("A\0B", 3), 1200));
    EXPECT_EQ("\xEF\xBF\xBD", CodePageToUtf8(std::string("\x00\xD8", 2), 1200));  // lone surrogate
    EXPECT_EQ("x\xEF\xBF\xBDy", CodePageToUtf8("x\xC0y", 65001));
    // Windows maps the five holes of 1252 to the C1 controls, and so do we.
    EXPECT_EQ("\xC2\x81\xC2\x8D", CodePageToUtf8("\x81\x8D", 1252));
}

TEST(CodePage, AnsiCodePageSetting) {
    AnsiCodePageGuard guard;
    EXPECT_EQ(1252, AnsiCodePage());
    EXPECT_EQ(1252, ResolveCodePage(0));
    EXPECT_EQ(866, ResolveCodePage(866));
    EXPECT_EQ("\xE9", Utf8ToCodePage("\xC3\xA9", 0));

    SetAnsiCodePage(1251);
    EXPECT_EQ(1251, ResolveCodePage(0));
    EXPECT_EQ("\xD0\x9F", CodePageToUtf8("\xCF", 0));
    EXPECT_STREQ("windows-1251", CodePageConverterName(0));

    for (uint16_t bad : {0, 1200, 1201, 12000, 620, 4242}) EXPECT_THROW(SetAnsiCodePage(bad), EConvertError) << bad;
    EXPECT_EQ(1251, AnsiCodePage());
}

TEST(CodePage, UnknownCodePagesRaiseConvertError) {
    for (uint16_t cp : {620, 867, 895, 1, 65535}) {
        EXPECT_FALSE(IsKnownCodePage(cp));
        EXPECT_EQ(nullptr, CodePageConverterName(cp));
        try {
            Utf8ToCodePage("x", cp);
            ADD_FAILURE() << cp;
        } catch (const EConvertError& e) {
            EXPECT_EQ("Invalid code page " + std::to_string(cp), e.what());
        }
        EXPECT_THROW(CodePageToUtf8("x", cp), EConvertError);
        EXPECT_THROW(TCodePageDecoder decoder(cp), EConvertError);
    }
}

TEST(CodePage, EveryKnownCodePageOpens) {
    // The table names ICU converters; a misspelt name would only show when a
    // user's file needs it. "A" survives every one of them.
    int known = 0;
    for (int cp = 1; cp <= 65535; ++cp) {
        if (!IsKnownCodePage(static_cast<uint16_t>(cp))) continue;
        ++known;
        EXPECT_NO_THROW(TCodePageDecoder decoder(static_cast<uint16_t>(cp))) << cp;
        if (cp == 65000 || cp == 1200 || cp == 1201 || cp == 12000 || cp == 12001) continue;
        EXPECT_EQ("A", CodePageToUtf8(Utf8ToCodePage("A", static_cast<uint16_t>(cp)), static_cast<uint16_t>(cp))) << cp;
    }
    EXPECT_GT(known, 50);
}

TEST(CodePage, DecoderJoinsCharactersSplitBetweenPieces) {
    struct Case {
        uint16_t codePage;
        std::string bytes;
        std::u16string text;
    } cases[] = {
        {65001, "a\xE2\x82\xAC" "b", u"a\u20ACb"},
        {932, "\x93\xFA\x96\x7B", u"\u65E5\u672C"},
        {1200, std::string("a\0\x3D\xD8\x00\xDE", 6), u"a\U0001F600"},
    };
    for (const auto& c : cases) {
        for (size_t split = 0; split <= c.bytes.size(); ++split) {
            TCodePageDecoder decoder(c.codePage);
            std::u16string out;
            decoder.Decode(std::string_view(c.bytes).substr(0, split), false, out);
            decoder.Decode(std::string_view(c.bytes).substr(split), false, out);
            decoder.Decode({}, true, out);
            EXPECT_EQ(c.text, out) << c.codePage << " split " << split;
        }
    }
    // An incomplete character at the end comes out as U+FFFD on flush.
    TCodePageDecoder decoder(65001);
    std::u16string out;
    decoder.Decode("a\xE2\x82", true, out);
    EXPECT_EQ(u"a\uFFFD", out);
}

TEST(CodePage, ConvertersAreSafeAcrossThreads) {
    std::vector<std::thread> threads;
    std::atomic<int> failures{0};
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&failures, t] {
            const uint16_t pages[] = {1251, 932, 1252, 936};
            for (int i = 0; i < 500; ++i) {
                uint16_t cp = pages[(t + i) % 4];
                bool lost = false;
                std::string text = "x\xD0\x96\xE4\xB8\xAD";  // Ж 中
                std::string bytes = Utf8ToCodePage(text, cp, &lost);
                bool expectLost = cp == 1251 || cp == 1252;
                if (lost != expectLost) ++failures;
            }
        });
    }
    for (auto& th : threads) th.join();
    EXPECT_EQ(0, failures.load());
}

TEST(CodePage, KeepsAsciiOnlyWhereAsciiTextPassesUnchanged) {
    for (uint16_t cp : {1250, 1251, 1252, 1255, 28591, 65001}) EXPECT_TRUE(CodePageKeepsAscii(cp)) << cp;
    // 0 may change meaning; UTF-16 has two bytes a character; 1 is unknown;
    // Shift-JIS as the converter has it maps some ASCII bytes elsewhere.
    for (uint16_t cp : {0, 1200, 1, 932}) EXPECT_FALSE(CodePageKeepsAscii(cp)) << cp;
    // Where it says so, ASCII texts pass both ways unchanged.
    const std::string texts[] = {"Rue 12", "a+b-c ~ {x}\t\\ \"q\" @", "\x01\x1A\x1C\x7F"};
    int keeping = 0;
    for (int cp = 1; cp <= 65535; ++cp) {
        if (!IsKnownCodePage(static_cast<uint16_t>(cp)) || !CodePageKeepsAscii(static_cast<uint16_t>(cp))) continue;
        ++keeping;
        for (const std::string& t : texts) {
            EXPECT_EQ(Utf8ToCodePage(t, static_cast<uint16_t>(cp)), t) << cp;
            EXPECT_EQ(CodePageToUtf8(t, static_cast<uint16_t>(cp)), t) << cp;
        }
    }
    EXPECT_GT(keeping, 30);
}
