// The MITAB binding over GDAL's MapInfo driver: load status, handle checks,
// writing and reading TAB and MIF files, charsets (also the two GDAL lacks)
// and the bounds that keep projected coordinates precise.
#include "gis/bindings/mitab.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include "support/gis_sample_layer.h"
#include "gis/tarnex_charset.h"
#include "foundation/tarnex_codepage.h"
#include "gis/tarnex_init.h"

namespace tarnex {
namespace {

// Runs the mitab_c_* calls against real TAB and MIF files in a fresh directory per test. A table
// is built in a fixed order: create, charset, fields, then features that are filled, written and
// destroyed, and last the close. It is then reopened by name and walked by feature id, starting
// from -1. Datasets and features are plain integer handles, with 0 for failure, and the test that
// got one must give it back. Text crosses the binding as bytes in the table's charset, so the
// tests convert from and to UTF-8 themselves.
const std::string UtmCoordSys = "CoordSys Earth Projection 8, 104, \"m\", 9, 0, 0.9996, 500000, 0";

class MitabBinding : public ::testing::Test {
protected:
    // Runs before each test. A failed ASSERT here skips the test body, so the bodies may rely on a
    // loaded binding and an existing directory.
    void SetUp() override {
        Initialize();
        MitabLoad();
        ASSERT_TRUE(MitabLoaded());
        Dir = gistest::MakeTempDir("tarnex_mitab");
        ASSERT_FALSE(Dir.empty());
    }
    void TearDown() override { std::filesystem::remove_all(Dir); }

    std::string Path(const std::string& name) const { return Dir + "/" + name; }

    // Binary mode keeps line ends and code page bytes as they are on disk.
    static std::string ReadFile(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        std::ostringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }

    // A point table of one Char column with the given values.
    void WritePoints(const std::string& file, const std::string& charset,
                     const std::vector<std::string>& values) {
        // Four zero bounds leave the choice of bounds to the driver, which is precise enough for
        // the small degree values used here.
        mitab_handle ds = mitab_c_create(file, "tab", "CoordSys Earth Projection 1, 104", 0, 0, 0, 0);
        // An ASSERT in a helper returns only from the helper. The calling test goes on and fails
        // later, when it opens or reads the file.
        ASSERT_NE(ds, 0);
        // The charset has to come before the first field; the binding refuses it afterwards.
        ASSERT_EQ(mitab_c_set_charset(ds, charset), 1);
        // Success is the new column's index, here 0, and failure is -1. The calls around it return
        // 1 for success instead.
        ASSERT_EQ(mitab_c_add_field(ds, "NAME", TABFT_Char, 40, 0, 0, 0), 0);
        for (size_t i = 0; i < values.size(); ++i) {
            mitab_handle f = mitab_c_create_feature(ds, TABFC_Point);
            ASSERT_NE(f, 0);
            // Each record gets its own x, so five values lie at x = 0 to 4 on the line y = 1.5.
            const double x[] = {static_cast<double>(i)}, y[] = {1.5};
            EXPECT_EQ(mitab_c_set_points(f, 0, 1, x, y), 1);
            // The value is stored as the bytes given. Callers must already have encoded it in the
            // charset they pass.
            EXPECT_EQ(mitab_c_set_field(f, 0, values[i]), 1);
            EXPECT_EQ(mitab_c_write_feature(ds, f), 1);
            mitab_c_destroy_feature(f);
        }
        // The file is complete only after the close, so callers reopen it after this helper
        // returns.
        mitab_c_close(ds);
    }

    std::string Dir;
};

TEST_F(MitabBinding, LoadsWithTheRequiredVersion) {
    EXPECT_EQ(MitabStatus(), MitabStatusLoaded);
    EXPECT_EQ(mitab_c_getlibversion(), 1007000);
    // Loading again repeats every step with the same outcome.
    MitabLoad();
    EXPECT_EQ(MitabStatus(), MitabStatusLoaded);
}

TEST_F(MitabBinding, BadHandlesFailWithoutTouchingAnything) {
    const double x[] = {1}, y[] = {2};
    // Zero, a negative number and a large number that no create call returned here must all be
    // told from live handles.
    for (mitab_handle h : {mitab_handle{0}, mitab_handle{-7}, mitab_handle{987654321}}) {
        EXPECT_EQ(mitab_c_set_charset(h, "WindowsLatin1"), 0);
        // Calls that return an index or an id fail with -1, because 0 is a valid column index.
        // Status, count and handle results fail with 0, and texts with an empty string.
        EXPECT_EQ(mitab_c_add_field(h, "A", TABFT_Char, 10, 0, 0, 0), -1);
        EXPECT_EQ(mitab_c_create_feature(h, TABFC_Point), 0);
        EXPECT_EQ(mitab_c_set_field(h, 0, "x"), 0);
        EXPECT_EQ(mitab_c_set_pen(h, 1, 2, 0), 0);
        EXPECT_EQ(mitab_c_set_points(h, 0, 1, x, y), 0);
        EXPECT_EQ(mitab_c_write_feature(h, h), 0);
        EXPECT_EQ(mitab_c_get_feature_count(h), 0);
        EXPECT_EQ(mitab_c_get_field_count(h), 0);
        EXPECT_EQ(mitab_c_get_field_name(h, 0), "");
        EXPECT_EQ(mitab_c_next_feature_id(h, -1), -1);
        EXPECT_EQ(mitab_c_read_feature(h, 1), 0);
        EXPECT_EQ(mitab_c_get_type(h), 0);
        EXPECT_EQ(mitab_c_get_parts(h), 0);
        EXPECT_EQ(mitab_c_get_vertex_x(h, 0, 0), 0);
        EXPECT_EQ(mitab_c_get_field_as_string(h, 0), "");
        EXPECT_EQ(mitab_c_get_mif_coordsys(h), "");
        // These two return nothing, so the check is simply that the test survives them.
        mitab_c_destroy_feature(h);
        mitab_c_close(h);
    }

    // A closed dataset and a destroyed feature are gone; a feature handle
    // is not a dataset and a dataset handle is not a feature.
    mitab_handle ds = mitab_c_create(Path("h.tab"), "tab", "CoordSys Earth Projection 1, 104", 0, 0, 0, 0);
    ASSERT_NE(ds, 0);
    ASSERT_EQ(mitab_c_add_field(ds, "A", TABFT_Char, 10, 0, 0, 0), 0);
    mitab_handle f = mitab_c_create_feature(ds, TABFC_Point);
    ASSERT_NE(f, 0);
    // Both handles are live here, so only their kind can make these three calls fail.
    EXPECT_EQ(mitab_c_add_field(f, "B", TABFT_Char, 10, 0, 0, 0), -1);
    EXPECT_EQ(mitab_c_set_field(ds, 0, "x"), 0);
    EXPECT_EQ(mitab_c_write_feature(f, ds), 0);
    // A point without its point is refused by nothing here, but a part
    // other than 0 is.
    EXPECT_EQ(mitab_c_set_points(f, 1, 1, x, y), 0);
    // More vertices than the arrays hold.
    EXPECT_EQ(mitab_c_set_points(f, 0, 2, x, y), 0);
    mitab_c_destroy_feature(f);
    // The number in f is unchanged after the destroy, but it must no longer find a feature.
    EXPECT_EQ(mitab_c_set_field(f, 0, "x"), 0);
    mitab_c_close(ds);
    EXPECT_EQ(mitab_c_create_feature(ds, TABFC_Point), 0);
    // A second close of the same handle must do nothing.
    mitab_c_close(ds);
}

TEST_F(MitabBinding, CreateRefusesWhatCannotBecomeATable) {
    const std::string ll = "CoordSys Earth Projection 1, 104";
    EXPECT_EQ(mitab_c_create(Path("a.tab"), "tab", "CoordSys Nonsense 77", 0, 0, 0, 0), 0);
    // The binding does not create missing folders.
    EXPECT_EQ(mitab_c_create(Dir + "/missing/a.tab", "tab", ll, 0, 0, 0, 0), 0);
    // The file extension has to suit the format: "tab" with a .txt name is refused, and so is an
    // unknown format with a .tab name.
    EXPECT_EQ(mitab_c_create(Path("a.txt"), "tab", ll, 0, 0, 0, 0), 0);
    EXPECT_EQ(mitab_c_create(Path("a.tab"), "shp", ll, 0, 0, 0, 0), 0);
    // Bounds must be a box (north above south, east beyond west).
    EXPECT_EQ(mitab_c_create(Path("a.tab"), "tab", ll, 10, 20, 5, 1), 0);
    // The order is north, south, east, west. The call above has north 10 below south 20; this one
    // has a valid north and south but east 1 below west 5.
    EXPECT_EQ(mitab_c_create(Path("a.tab"), "tab", ll, 20, 10, 1, 5), 0);
    // Every ordered comparison with NaN is false, so a check that only looks for north below south
    // would let this one pass.
    EXPECT_EQ(mitab_c_create(Path("a.tab"), "tab", ll, NAN, 10, 5, 1), 0);
    // A refused create must leave no file behind. This has to be checked before the valid create
    // below, which uses the same name.
    EXPECT_FALSE(std::filesystem::exists(Path("a.tab")));
    // Charsets outside the table, and the Unicode ones, are refused.
    mitab_handle ds = mitab_c_create(Path("a.tab"), "tab", ll, 0, 0, 0, 0);
    ASSERT_NE(ds, 0);
    EXPECT_EQ(mitab_c_set_charset(ds, "Klingon"), 0);
    EXPECT_EQ(mitab_c_set_charset(ds, "UTF-8"), 0);
    // Charset names match without regard to case, and the header checked at the end still carries
    // the table's own spelling, WindowsLatin2.
    EXPECT_EQ(mitab_c_set_charset(ds, "windowslatin2"), 1);
    EXPECT_EQ(mitab_c_add_field(ds, "A", TABFT_Char, 10, 0, 0, 0), 0);
    EXPECT_EQ(mitab_c_set_charset(ds, "WindowsLatin1"), 0) << "only before the first field";
    mitab_c_close(ds);
    EXPECT_NE(ReadFile(Path("a.tab")).find("!charset WindowsLatin2"), std::string::npos);
}

// Projected coordinates keep their precision only with bounds near the
// data: the driver stores integers over the bounds.
TEST_F(MitabBinding, BoundsKeepProjectedCoordinatesPrecise) {
    // Four decimals, so that rounding to the driver's integer grid shows up as a measurable error.
    const double px = 512345.6789, py = 5023456.7891;
    // Writes one point, reads it back and returns the larger of the two axis errors. It uses
    // EXPECT throughout because ASSERT needs a function returning void, so a failed create is
    // reported but the calls after it still run.
    auto writeAndRead = [&](const std::string& file, double n, double s, double e, double w) {
        mitab_handle ds = mitab_c_create(file, "tab", UtmCoordSys, n, s, e, w);
        EXPECT_NE(ds, 0);
        mitab_handle f = mitab_c_create_feature(ds, TABFC_Point);
        const double x[] = {px}, y[] = {py};
        mitab_c_set_points(f, 0, 1, x, y);
        EXPECT_EQ(mitab_c_write_feature(ds, f), 1);
        mitab_c_destroy_feature(f);
        mitab_c_close(ds);
        mitab_handle rd = mitab_c_open(file);
        EXPECT_NE(rd, 0);
        mitab_handle g = mitab_c_read_feature(rd, mitab_c_next_feature_id(rd, -1));
        const TFloatPoint p{mitab_c_get_vertex_x(g, 0, 0), mitab_c_get_vertex_y(g, 0, 0)};
        // The coordinate system comes back without the leading word "CoordSys" that create was
        // given.
        EXPECT_EQ(mitab_c_get_mif_coordsys(rd), "Earth Projection 8, 104, \"m\", 9, 0, 0.9996, 500000, 0");
        mitab_c_destroy_feature(g);
        mitab_c_close(rd);
        return std::max(std::fabs(p.x - px), std::fabs(p.y - py));
    };
    // The box is 500000 wide (800000 - 300000) and 500000 high (5300000 - 4800000). The smaller
    // the box, the finer the step between two storable values.
    const double tight = writeAndRead(Path("tight.tab"), 5300000, 4800000, 800000, 300000);
    const double loose = writeAndRead(Path("default.tab"), 0, 0, 0, 0);
    EXPECT_LT(tight, 0.0002);
    // The lower limit proves that the bounds matter. Without it the test would also pass if the
    // binding ignored them and the defaults happened to be fine.
    EXPECT_GT(loose, 0.001) << "the driver's default bounds are coarser";
}

TEST_F(MitabBinding, WritesAndReadsEveryColumnKindAndGeometry) {
    const std::string file = Path("all.tab");
    mitab_handle ds = mitab_c_create(file, "tab", "CoordSys Earth Projection 1, 104", 0, 0, 0, 0);
    ASSERT_NE(ds, 0);
    ASSERT_EQ(mitab_c_set_charset(ds, "WindowsCyrillic"), 1);
    // Each entry is a type with its width and precision. Only Char and Decimal are given a width;
    // the other kinds have a fixed layout and pass zeros.
    const std::vector<std::pair<int32_t, std::pair<int, int>>> cols = {
        {TABFT_Char, {20, 0}}, {TABFT_Integer, {0, 0}}, {TABFT_SmallInt, {0, 0}},
        {TABFT_Decimal, {12, 3}}, {TABFT_Float, {0, 0}}, {TABFT_Date, {0, 0}},
        {TABFT_Logical, {0, 0}}, {TABFT_Time, {0, 0}}, {TABFT_DateTime, {0, 0}}};
    // The returned index must equal the position in the list, since the values below are set by
    // that index.
    for (size_t i = 0; i < cols.size(); ++i)
        ASSERT_EQ(mitab_c_add_field(ds, "C" + std::to_string(i), cols[i].first, cols[i].second.first,
                                    cols[i].second.second, 0, 0),
                  static_cast<int32_t>(i));
    // A refused column returns -1 and must not change the table, which is read back with nine
    // columns.
    EXPECT_EQ(mitab_c_add_field(ds, "BIG", TABFT_LargeInt, 0, 0, 0, 0), -1);

    const std::string moscow = Utf8ToCodePage("Москва", 1251);
    // In the order of the columns above. Dates are year, month, day; 235958123 is 23:59:58.123,
    // and the last value is 1999-12-31 08:09:10.500.
    const std::vector<std::string> values = {moscow, "-42", "7", "12.345", "0.125", "20240229", "T",
                                             "235958123", "19991231080910500"};
    // Region: a square with a hole and a second square.
    mitab_handle f = mitab_c_create_feature(ds, TABFC_Region);
    for (size_t i = 0; i < values.size(); ++i) EXPECT_EQ(mitab_c_set_field(f, static_cast<int32_t>(i), values[i]), 1);
    // Rings are closed, the fifth vertex repeating the first. The outer rings run clockwise and
    // the hole runs the other way.
    const std::vector<double> ox = {0, 0, 4, 4, 0}, oy = {0, 4, 4, 0, 0};
    const std::vector<double> hx = {1, 2, 2, 1, 1}, hy = {1, 1, 2, 2, 1};
    const std::vector<double> sx = {10, 10, 11, 11, 10}, sy = {10, 11, 11, 10, 10};
    EXPECT_EQ(mitab_c_set_points(f, 0, 5, ox, oy), 1);
    EXPECT_EQ(mitab_c_set_points(f, 1, 5, hx, hy), 1);
    // The second square goes in as part -2, while the hole was part 1. On reading, the parts are
    // numbered 0, 1, 2 in the order they were set, so this one is part 2.
    EXPECT_EQ(mitab_c_set_points(f, -2, 5, sx, sy), 1);
    EXPECT_EQ(mitab_c_set_pen(f, 3, 2, 0xFF0000), 1);
    EXPECT_EQ(mitab_c_set_brush(f, 0x00FF00, 0, 2, 1), 1);
    EXPECT_EQ(mitab_c_write_feature(ds, f), 1);
    mitab_c_destroy_feature(f);
    // Polyline of two parts, values left unset.
    f = mitab_c_create_feature(ds, TABFC_Polyline);
    EXPECT_EQ(mitab_c_set_points(f, 0, 2, std::vector<double>{0, 1}, std::vector<double>{0, 1}), 1);
    // The parts have two and three vertices, so a reader that mixes them up is caught by the count
    // of part 1.
    EXPECT_EQ(mitab_c_set_points(f, 1, 3, std::vector<double>{5, 6, 7}, std::vector<double>{5, 6, 5}), 1);
    EXPECT_EQ(mitab_c_write_feature(ds, f), 1);
    mitab_c_destroy_feature(f);
    // No geometry.
    f = mitab_c_create_feature(ds, TABFC_NoGeom);
    // Only column 6 is set. A record without geometry still has to keep its attributes.
    EXPECT_EQ(mitab_c_set_field(f, 6, "F"), 1);
    EXPECT_EQ(mitab_c_write_feature(ds, f), 1);
    mitab_c_destroy_feature(f);
    mitab_c_close(ds);

    mitab_handle rd = mitab_c_open(file);
    ASSERT_NE(rd, 0);
    EXPECT_EQ(mitab_c_get_charset(rd), "WindowsCyrillic");
    EXPECT_EQ(mitab_c_get_mif_coordsys(rd), "Earth Projection 1, 104");
    EXPECT_EQ(mitab_c_get_feature_count(rd), 3);
    // An ASSERT, because the loop below indexes a list of nine types.
    ASSERT_EQ(mitab_c_get_field_count(rd), 9);
    // GDAL's driver creates no SmallInt and no Logical column: they come
    // back as Integer and Char(1).
    const std::vector<int32_t> types = {TABFT_Char, TABFT_Integer, TABFT_Integer, TABFT_Decimal, TABFT_Float,
                                        TABFT_Date, TABFT_Char, TABFT_Time, TABFT_DateTime};
    for (int32_t i = 0; i < 9; ++i) {
        EXPECT_EQ(mitab_c_get_field_name(rd, i), "C" + std::to_string(i));
        EXPECT_EQ(mitab_c_get_field_type(rd, i), types[i]) << i;
    }
    EXPECT_EQ(mitab_c_get_field_width(rd, 0), 20);
    EXPECT_EQ(mitab_c_get_field_width(rd, 3), 12);
    EXPECT_EQ(mitab_c_get_field_precision(rd, 3), 3);
    // The Logical column became text, so its width is the single character that holds T or F.
    EXPECT_EQ(mitab_c_get_field_width(rd, 6), 1);

    // Passing -1 asks for the first record. Ids start at 1, not 0.
    const int32_t id1 = mitab_c_next_feature_id(rd, -1);
    EXPECT_EQ(id1, 1);
    mitab_handle g = mitab_c_read_feature(rd, id1);
    ASSERT_NE(g, 0);
    EXPECT_EQ(mitab_c_get_type(g), TABFC_Region);
    // The parts of both squares are counted together: outer ring, hole, second square.
    ASSERT_EQ(mitab_c_get_parts(g), 3);
    EXPECT_EQ(mitab_c_get_vertex_count(g, 1), 5);
    // Coordinates pass through the driver's integer grid, so they are compared with a tolerance
    // and not for equality.
    EXPECT_NEAR(mitab_c_get_vertex_x(g, 2, 0), 10, 1e-6);
    EXPECT_NEAR(mitab_c_get_vertex_y(g, 2, 1), 11, 1e-6);
    // Only parts 0 to 2 exist. A part, vertex or column out of range gives 0 or an empty text and
    // not an error, so callers must check the counts to tell it from real data.
    EXPECT_EQ(mitab_c_get_vertex_count(g, 3), 0);
    EXPECT_EQ(mitab_c_get_vertex_x(g, 0, 99), 0);
    EXPECT_EQ(mitab_c_get_field_as_string(g, 0), moscow) << "text in the table's charset";
    EXPECT_EQ(mitab_c_get_field_as_double(g, 1), -42);
    EXPECT_EQ(mitab_c_get_field_as_double(g, 2), 7);
    EXPECT_EQ(mitab_c_get_field_as_string(g, 3), "12.345");
    // 0.125 is an exact binary fraction, so no rounding hides in this comparison.
    EXPECT_DOUBLE_EQ(mitab_c_get_field_as_double(g, 4), 0.125);
    EXPECT_EQ(mitab_c_get_field_as_string(g, 5), "20240229");
    EXPECT_EQ(mitab_c_get_field_as_string(g, 6), "T");
    EXPECT_EQ(mitab_c_get_field_as_string(g, 7), "235958123");
    EXPECT_EQ(mitab_c_get_field_as_string(g, 8), "19991231080910500");
    EXPECT_EQ(mitab_c_get_field_as_string(g, 9), "");
    mitab_c_destroy_feature(g);

    const int32_t id2 = mitab_c_next_feature_id(rd, id1);
    g = mitab_c_read_feature(rd, id2);
    EXPECT_EQ(mitab_c_get_type(g), TABFC_Polyline);
    ASSERT_EQ(mitab_c_get_parts(g), 2);
    EXPECT_EQ(mitab_c_get_vertex_count(g, 1), 3);
    EXPECT_EQ(mitab_c_get_field_as_string(g, 5), "");
    // An unset number reads as 0, just like a stored 0, while the unset date above reads as an
    // empty text.
    EXPECT_EQ(mitab_c_get_field_as_double(g, 1), 0);
    mitab_c_destroy_feature(g);

    const int32_t id3 = mitab_c_next_feature_id(rd, id2);
    g = mitab_c_read_feature(rd, id3);
    EXPECT_EQ(mitab_c_get_type(g), TABFC_NoGeom);
    EXPECT_EQ(mitab_c_get_parts(g), 0);
    EXPECT_EQ(mitab_c_get_field_as_string(g, 6), "F");
    mitab_c_destroy_feature(g);
    // The end is -1, the same value that starts a walk. A loop that passes it back in would begin
    // again at the first record.
    EXPECT_EQ(mitab_c_next_feature_id(rd, id3), -1);
    mitab_c_close(rd);
}

TEST_F(MitabBinding, DeletedRecordsAreSkipped) {
    const std::string file = Path("del.tab");
    // The values get ids 1 to 5 in this order, so the record deleted below is "c" with id 3.
    WritePoints(file, "WindowsLatin1", {"a", "b", "c", "d", "e"});
    {
        GDALDatasetH ds = GDALOpenEx(file.c_str(), GDAL_OF_VECTOR | GDAL_OF_UPDATE, nullptr, nullptr, nullptr);
        ASSERT_NE(ds, nullptr);
        ASSERT_EQ(OGR_L_DeleteFeature(GDALDatasetGetLayer(ds, 0), 3), OGRERR_NONE);
        // The deletion reaches the file only when GDAL closes it, so this must come before the
        // binding opens the table.
        GDALClose(ds);
    }
    mitab_handle rd = mitab_c_open(file);
    ASSERT_NE(rd, 0);
    EXPECT_EQ(mitab_c_get_feature_count(rd), 5) << "deleted records count: ids run 1..5";
    // Id 3 is passed over, so 2 leads straight to 4. The count above is therefore the highest id
    // and not the number of readable records.
    EXPECT_EQ(mitab_c_next_feature_id(rd, 2), 4);
    EXPECT_EQ(mitab_c_next_feature_id(rd, 4), 5);
    EXPECT_EQ(mitab_c_next_feature_id(rd, 5), -1);
    // Asking for a deleted record by its id fails with 0 and does not return its old content.
    EXPECT_EQ(mitab_c_read_feature(rd, 3), 0);
    mitab_handle f = mitab_c_read_feature(rd, 4);
    ASSERT_NE(f, 0);
    EXPECT_EQ(mitab_c_get_field_as_string(f, 0), "d");
    // Random order works as well as forward order.
    mitab_handle f1 = mitab_c_read_feature(rd, 1);
    EXPECT_EQ(mitab_c_get_field_as_string(f1, 0), "a");
    mitab_c_destroy_feature(f1);
    mitab_c_destroy_feature(f);
    mitab_c_close(rd);
    EXPECT_EQ(mitab_c_open(Path("nothing.tab")), 0);
}

// GDAL knows no MapInfo charset for CP874 and CP1258: the bytes go through
// unchanged and the header declares the true charset.
TEST_F(MitabBinding, ThaiAndVietnameseTextsSurvive) {
    struct Case {
        uint16_t CodePage;
        std::string Charset;
        std::string Text;
    };
    for (const Case& c : {Case{874, "WindowsThai", "กรุงเทพมหานคร"},
                          Case{1258, "WindowsVietnamese", "Ăn Đư ơ â"}}) {
        // A letter missing from the code page would turn into "?" on conversion, and the
        // comparison with the original text below would fail for that reason alone.
        ASSERT_TRUE(FitsCodePage(c.Text, c.CodePage)) << c.Charset;
        const std::string bytes = Utf8ToCodePage(c.Text, c.CodePage);
        const std::string file = Path(c.Charset + ".tab");
        WritePoints(file, c.Charset, {bytes, "plain"});
        const std::string tab = ReadFile(file);
        // The charset is declared in two places of the header, and both must carry the true name.
        EXPECT_NE(tab.find("!charset " + c.Charset), std::string::npos) << tab;
        EXPECT_NE(tab.find("Charset \"" + c.Charset + "\""), std::string::npos) << tab;
        EXPECT_EQ(tab.find("Neutral"), std::string::npos) << tab;

        mitab_handle rd = mitab_c_open(file);
        ASSERT_NE(rd, 0);
        EXPECT_EQ(mitab_c_get_charset(rd), c.Charset);
        mitab_handle f = mitab_c_read_feature(rd, mitab_c_next_feature_id(rd, -1));
        // The bytes are compared first, then their decoded form, so a failure shows whether
        // storage or conversion is at fault.
        EXPECT_EQ(mitab_c_get_field_as_string(f, 0), bytes);
        EXPECT_EQ(CodePageToUtf8(mitab_c_get_field_as_string(f, 0), c.CodePage), c.Text);
        mitab_c_destroy_feature(f);
        mitab_c_close(rd);

        // An independent reader finds the same bytes.
        auto ogr = gistest::ReadWithOgr(file);
        ASSERT_TRUE(ogr.Opened) << ogr.Error;
        ASSERT_EQ(ogr.Features.size(), 2u);
        // OGR also hands back the stored bytes here, not UTF-8, so they are decoded with the code
        // page the test knows.
        EXPECT_EQ(CodePageToUtf8(ogr.Features[0].Values[0], c.CodePage), c.Text);
    }
}

// Every charset of the table but the Unicode ones: the header names it and
// the bytes come back as written.
TEST_F(MitabBinding, EveryCharsetRoundTrips) {
    const TCharSetList& list = CharSetList();
    int tested = 0;
    for (int32_t i = 0; i < list.Count(); ++i) {
        const TCharSet& row = list[i];
        if (row.EFALonly) continue;
        SCOPED_TRACE(row.charset);
        // A letter beyond ASCII where the code page has one at 0xE9.
        std::string bytes = "Ab";
        const std::string e9 = "\xE9";
        // Byte 0xE9 is added only if it survives a conversion to UTF-8 and back. In code page 1252
        // it is "é" and stays; where it is only the first half of a two-byte character it does
        // not, and the text remains "Ab".
        if (Utf8ToCodePage(CodePageToUtf8(e9, row.codepage), row.codepage) == e9) bytes += e9;
        const std::string file = Path("cs" + std::to_string(row.codepage) + ".tab");
        WritePoints(file, row.charset, {bytes});
        EXPECT_NE(ReadFile(file).find("!charset " + row.charset), std::string::npos);
        mitab_handle rd = mitab_c_open(file);
        ASSERT_NE(rd, 0);
        EXPECT_EQ(mitab_c_get_charset(rd), row.charset);
        mitab_handle f = mitab_c_read_feature(rd, 1);
        EXPECT_EQ(mitab_c_get_field_as_string(f, 0), bytes);
        mitab_c_destroy_feature(f);
        mitab_c_close(rd);
        ++tested;
    }
    // Guards against rows being skipped unnoticed. A charset added to or taken from the table
    // changes this number.
    EXPECT_EQ(tested, 34);
}

// A MIF file written by hand: column types come from its header, texts in
// its charset.
TEST_F(MitabBinding, ReadsMifWithHeaderTypesAndCharset) {
    const std::string file = Path("hand.mif");
    const std::string kiev = Utf8ToCodePage("Київ", 1251);
    {
        // The inner block closes both streams, which flushes them before the binding opens the
        // pair.
        std::ofstream mif(file, std::ios::binary);
        mif << "Version 300\r\nCharset \"WindowsCyrillic\"\r\nDelimiter \",\"\r\n"
               "CoordSys Earth Projection 1, 104\r\nColumns 4\r\n  NAME Char(30)\r\n  N SmallInt\r\n"
               "  OK Logical\r\n  AMOUNT Decimal(10,2)\r\nData\r\n\r\nPoint 30.5 50.45\r\n"
               "Line 0 0 1 1\r\n";
        std::ofstream mid(Path("hand.mid"), std::ios::binary);
        // The rows pair with the geometries by order: the first belongs to the Point, the second
        // to the Line.
        mid << "\"" << kiev << "\",12,\"T\",3.25\r\n\"x\",-3,\"F\",0\r\n";
    }
    mitab_handle rd = mitab_c_open(file);
    ASSERT_NE(rd, 0);
    EXPECT_EQ(mitab_c_get_charset(rd), "WindowsCyrillic");
    EXPECT_EQ(mitab_c_get_mif_coordsys(rd), "Earth Projection 1, 104");
    ASSERT_EQ(mitab_c_get_field_count(rd), 4);
    EXPECT_EQ(mitab_c_get_field_type(rd, 0), TABFT_Char);
    EXPECT_EQ(mitab_c_get_field_width(rd, 0), 30);
    // SmallInt and Logical keep their types here because they are read from the header, unlike in
    // a TAB file made by GDAL's driver.
    EXPECT_EQ(mitab_c_get_field_type(rd, 1), TABFT_SmallInt);
    EXPECT_EQ(mitab_c_get_field_type(rd, 2), TABFT_Logical);
    EXPECT_EQ(mitab_c_get_field_type(rd, 3), TABFT_Decimal);
    EXPECT_EQ(mitab_c_get_field_precision(rd, 3), 2);
    // The index past the last column gives type 0.
    EXPECT_EQ(mitab_c_get_field_type(rd, 4), 0);
    int32_t id = mitab_c_next_feature_id(rd, -1);
    mitab_handle f = mitab_c_read_feature(rd, id);
    EXPECT_EQ(mitab_c_get_type(f), TABFC_Point);
    EXPECT_DOUBLE_EQ(mitab_c_get_vertex_x(f, 0, 0), 30.5);
    EXPECT_EQ(mitab_c_get_field_as_string(f, 0), kiev);
    EXPECT_EQ(mitab_c_get_field_as_double(f, 1), 12);
    EXPECT_EQ(mitab_c_get_field_as_double(f, 3), 3.25);
    mitab_c_destroy_feature(f);
    id = mitab_c_next_feature_id(rd, id);
    f = mitab_c_read_feature(rd, id);
    // A MIF "Line" comes back as a polyline with one part of two vertices.
    EXPECT_EQ(mitab_c_get_type(f), TABFC_Polyline);
    EXPECT_EQ(mitab_c_get_vertex_count(f, 0), 2);
    mitab_c_destroy_feature(f);
    EXPECT_EQ(mitab_c_next_feature_id(rd, id), -1);
    mitab_c_close(rd);
}

}  // namespace
}  // namespace tarnex
