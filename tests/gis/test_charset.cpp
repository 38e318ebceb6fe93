// The code page / MapInfo charset table and the dBase code-page list.
#include "gis/tarnex_charset.h"

#include <gtest/gtest.h>

#include <set>

namespace tarnex {
namespace {

TEST(Charset, CodePageToCharsetName) {
    const auto& L = CharSetList();
    EXPECT_EQ(L.CodePage2Charset(1257), "WindowsBalticRim");
    EXPECT_EQ(L.CodePage2Charset(65001), "UTF-8");
    EXPECT_EQ(L.CodePage2Charset(1252), "WindowsLatin1");
    // Page 866 belongs to the dBase list and has no charset row, so its name comes back empty,
    // just as for page 0.
    EXPECT_EQ(L.CodePage2Charset(866), "");  // a dBase entry only
    EXPECT_EQ(L.CodePage2Charset(0), "");
}

TEST(Charset, CodePageToId) {
    const auto& L = CharSetList();
    EXPECT_EQ(L.CodePage2ID(28592), 2);
    EXPECT_EQ(L.CodePage2ID(1200), 58);
    EXPECT_EQ(L.CodePage2ID(874), 54);
    EXPECT_EQ(L.CodePage2ID(0), 0);
    // Zero means that no row was found. Page 737 is listed for dBase files without a charset row,
    // so it answers like page 0.
    EXPECT_EQ(L.CodePage2ID(737), 0);
}

TEST(Charset, NameToCodePageIgnoresAsciiCaseOnly) {
    struct Case {
        const char* name;
        uint16_t cp;
    };
    // The lookup folds case but does not trim blanks, strip quotes, complete a prefix or supply a
    // missing hyphen. Such names give 0.
    const Case cases[] = {
        {"WindowsLatin1", 1252}, {"windowslatin1", 1252}, {"WINDOWSLATIN1", 1252},
        {"iso8859_9", 28599},    {"utf-8", 65001},        {"Utf-16", 1200},
        {"codepage437", 437},    {" WindowsLatin1", 0},   {"WindowsLatin1 ", 0},
        {"\"WindowsLatin1\"", 0}, {"", 0},                {"WindowsLatin", 0},
        {"UTF8", 0},
    };
    for (const auto& c : cases) EXPECT_EQ(CharSetList().Charset2CodePage(c.name), c.cp) << c.name;
}

TEST(Charset, TablesInStoredOrder) {
    const auto& L = CharSetList();
    ASSERT_EQ(L.Count(), 36);
    EXPECT_EQ(L[0].codepage, 1252);
    EXPECT_EQ(L[35].codepage, 1200);
    std::set<uint16_t> pages;
    std::set<std::string> names;
    int efal = 0;
    for (const TCharSet& r : L) {
        pages.insert(r.codepage);
        names.insert(r.charset);
        // The flag adds 0 or 1 to the sum, so efal counts the rows that carry it.
        efal += r.EFALonly;
        // Every row is found again by its own name and page.
        EXPECT_EQ(L.Charset2CodePage(r.charset), r.codepage);
        EXPECT_EQ(L.CodePage2ID(r.codepage), r.ID);
    }
    // With no page or name repeated in 36 rows, both lookups have one possible answer, which the
    // round trips above depend on.
    EXPECT_EQ(pages.size(), 36u);
    EXPECT_EQ(names.size(), 36u);
    EXPECT_EQ(efal, 2);
    EXPECT_TRUE(L[34].EFALonly && L[35].EFALonly);

    const auto& D = CodePageDBFList();
    ASSERT_EQ(D.Count(), 27);
    EXPECT_EQ(D[0], 1252);
    EXPECT_EQ(D[26], 10029);
    int shared = 0;
    // Counting in a set yields 0 or 1, so the sum is the number of dBase pages with a charset row:
    // 27 - 7 = 20.
    for (uint16_t cp : D) shared += pages.count(cp);
    EXPECT_EQ(shared, 20);  // 737, 862, 866 and the four Mac pages have no charset row
}

TEST(Charset, InitializeBuildsTheSameTables) {
    InitializeCharsets();
    // Equal addresses show that the accessor hands out one shared table and not a fresh copy for
    // each call.
    EXPECT_EQ(&CharSetList(), &CharSetList());
    EXPECT_EQ(CharSetList().Count(), 36);
}

}  // namespace
}  // namespace tarnex
