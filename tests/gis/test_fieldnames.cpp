// Shortened field names against the names GDAL's shapefile and MapInfo
// drivers give the same fields.
#include <gtest/gtest.h>

#include <filesystem>

#include "foundation/tarnex_codepage.h"
#include "foundation/tarnex_exceptions.h"
#include "gis/fieldnames_test_util.h"
#include "gis/tarnex_fieldnames.h"
#include "gis/tarnex_giswriter.h"
#include "gis/tarnex_init.h"
#include "support/gis_sample_layer.h"
#include "support/expect_throw.h"
#include "support/test_files.h"

namespace tarnex {
namespace {

// Zero-padding keeps the names equally long up to 99. "LongFieldName" with 14 gives
// LongFieldName00 to LongFieldName13, which differ only after the tenth character, so a cut to 10
// makes them all collide.
std::vector<std::string> Numbered(const std::string& Stem, int Count) {
    std::vector<std::string> v;
    for (int i = 0; i < Count; ++i) v.push_back(Stem + (i < 10 ? "0" : "") + std::to_string(i));
    return v;
}

// One shortener takes the whole list in order, because the name Add returns depends on the names
// it was given before.
std::vector<std::string> Shortened(size_t Limit, const std::vector<std::string>& Names) {
    TShortFieldNames s(Limit, CP_UTF8);
    std::vector<std::string> out;
    for (const std::string& n : Names) out.push_back(s.Add(n));
    return out;
}

class ShortFieldNames : public testfiles::TempDirTest {};

TEST_F(ShortFieldNames, AsGdalNamesThem) {
    const std::vector<std::vector<std::string>> tables = {
        {"RestrictionID", "RestrictionType", "RestrictionValue", "Links", "Link1X"},
        {"Short", "Restrictio", "RestrictionID", "Restrict_1x", "RESTRICTIONX", "ok"},
        {"Name", "name", "NAME", "Other"},
        Numbered("LongFieldName", 14),
        Numbered("AVeryLongFieldNameThatGoesOnAndOn", 14),
    };
    // The counter moves on only after the second path is built, so both files of a table share a
    // number and no table reuses another's files.
    int k = 0;
    for (const auto& names : tables) {
        SCOPED_TRACE(names.front());
        const std::string shp = Path("t" + std::to_string(k) + ".shp");
        EXPECT_EQ(Shortened(10, names), gistest::GdalFieldNames("ESRI Shapefile", shp, names));
        const char* const mif[] = {"FORMAT=MIF", nullptr};
        const std::string mi = Path("t" + std::to_string(k++) + ".mif");
        EXPECT_EQ(Shortened(31, names), gistest::GdalFieldNames("MapInfo File", mi, names, mif));
    }
}

// The writers of formats with short names, read back by GDAL: the names its
// own driver would give, and each value in its own column.
TEST_F(ShortFieldNames, WritersKeepShortenedNamesApart) {
    Initialize();
    // The first two names agree in their first 10 characters and the two long ones in their first
    // 31, so both limits meet a clash. "Links" fits and has to come through unchanged.
    const std::vector<std::string> names = {"RestrictionType", "RestrictionValue",
                                            "ARestrictionNameOfMoreThanThirtyOneLetters",
                                            "ARestrictionNameOfMoreThanThirtyOneLettersToo", "Links"};
    struct Case {
        TGISFormat format;
        std::string ext, driver;
        std::vector<const char*> options;
    };
    const std::vector<Case> cases = {{gfSHP, ".shp", "ESRI Shapefile", {nullptr}},
                                     {gfDBF, ".dbf", "ESRI Shapefile", {nullptr}},
                                     {gfMIF, ".mif", "MapInfo File", {"FORMAT=MIF", nullptr}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ext);
        auto w = TGISWriter::GetGISObject(c.format);
        // The extension is part of the base name (wshp, wdbf, wmif) because a shapefile brings its
        // own .dbf, which would otherwise meet the output of the DBF case.
        w->FileName = Path("w" + c.ext.substr(1));
        w->StartHeader(static_cast<int32_t>(names.size()), otPoint);
        for (const std::string& n : names) w->AddField(n, gfInteger, 0, 0);
        // Five different values, so a value that lands in the wrong column shows up in the
        // comparison below.
        w->AddPoint(1, 2, "1,2,3,4,5");
        // The file has to be complete on disk before GDAL opens it.
        w->Close();
        const gistest::OgrLayer l = gistest::ReadWithOgr(w->FileName + c.ext);
        ASSERT_TRUE(l.Opened) << l.Error;
        std::vector<std::string> got;
        for (const auto& f : l.Fields) got.push_back(f.Name);
        EXPECT_EQ(got, gistest::GdalFieldNames(c.driver, Path("gdal" + c.ext.substr(1) + c.ext), names,
                                               c.options.data()));
        ASSERT_EQ(l.Features.size(), 1u);
        EXPECT_EQ(l.Features[0].Values, (std::vector<std::string>{"1", "2", "3", "4", "5"}));
    }
}

TEST_F(ShortFieldNames, AHundredthLikeNameIsRefusedAndCharactersStayWhole) {
    TShortFieldNames s(10, CP_UTF8);
    // A hundred equal names still fit: the plain cut and 99 numbered variants. The next one has to
    // be refused rather than repeat a name.
    for (int i = 0; i < 100; ++i) s.Add("RestrictionID");
    ExpectThrowMessage<EOutOfRange>([&] { s.Add("RestrictionID"); },
                                    "Too many field names like RestrictionID when cut to 10 characters");
    // Clear forgets the names given so far, so the plain cut is free again.
    s.Clear();
    EXPECT_EQ(s.Add("RestrictionID"), "Restrictio");
    // Five bytes of "Straßenname" end inside the two bytes of "ß".
    TShortFieldNames u(5, CP_UTF8);
    // The literal is split after \x9F because the "e" that follows is a hex digit and would be
    // read as part of the escape.
    EXPECT_EQ(u.Add("Stra\xC3\x9F" "enname"), "Stra");
    // The suffix counts towards the limit: "_1" takes two of the five bytes and leaves three for
    // "Str".
    EXPECT_EQ(u.Add("Stra\xC3\x9F" "enname"), "Str_1");
}

}  // namespace
}  // namespace tarnex
