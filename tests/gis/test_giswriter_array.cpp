// In-memory array writer: fields, typed values and coordinates of every
// object in the table, its growth, its failures and its ownership.
#include <gtest/gtest.h>

#include "gis/giswriter_test_util.h"
#include "gis/tarnex_giswriter_array.h"

namespace tarnex {
namespace {

using namespace gistest;

// Each test runs on a fresh fixture, so no writer or table carries over from one test to the next.
// The member initializer of w runs while the fixture is constructed, which is before SetUp calls
// Initialize. T() dereferences the writer's table on every call, so it follows w when a test
// replaces it, and it needs a non-null GISarray.
class GISWriterArrayTest : public ::testing::Test {
protected:
    void SetUp() override { tarnex::Initialize(); }
    std::unique_ptr<TGISWriter> w = TGISWriter::GetGISObject(gfArray);
    TGISArray& T() { return *w->GISarray; }
};

TEST_F(GISWriterArrayTest, FactoryGivesAnArrayWriterWithItsOwnTable) {
    EXPECT_NE(dynamic_cast<TGISWriterArray*>(w.get()), nullptr);
    // This has to be an ASSERT, because T() on the next line dereferences the pointer.
    ASSERT_NE(w->GISarray, nullptr);
    EXPECT_EQ(T().RecCount, 0);
}

TEST_F(GISWriterArrayTest, MultiPartPolylineKeepsItsPartsAndWidensTheBox) {
    w->StartHeader(1, otPline);
    w->AddField("ID", gfInteger, 10, 0);
    EXPECT_EQ(T().OT, otPline);
    // The box starts inverted, with its minimum at GISBoundsInit and its maximum at the negative
    // of that, so the first vertex can set both sides.
    EXPECT_EQ(T().MBR.xmin, GISBoundsInit);
    EXPECT_EQ(T().MBR.xmax, -GISBoundsInit);
    w->AddObject(3, false, "17");
    w->AddSection(0, Section({{1, 2}, {3, 4}}));
    w->AddSection(1, Section({{-5, 6}, {7, 8}, {9, -10}}));
    w->AddSection(2, Section({{0, 0}, {0.5, 0.5}}));
    w->Close();
    ASSERT_EQ(T().RecCount, 1);
    const auto& r = T().Rec[0];
    ASSERT_EQ(r.Coord.size(), 3u);
    EXPECT_EQ(r.Coord[0], (TFloatPointArray{{1, 2}, {3, 4}}));
    EXPECT_EQ(r.Coord[1], (TFloatPointArray{{-5, 6}, {7, 8}, {9, -10}}));
    EXPECT_EQ(r.Coord[2], (TFloatPointArray{{0, 0}, {0.5, 0.5}}));
    EXPECT_EQ(r.Attr, (std::vector<TGISValue>{int32_t{17}}));
    // All four extremes come from the second part: -5 and 9 in x, -10 and 8 in y. A box taken from
    // the first or the last section alone would fail here.
    EXPECT_EQ(T().MBR.xmin, -5);
    EXPECT_EQ(T().MBR.ymin, -10);
    EXPECT_EQ(T().MBR.xmax, 9);
    EXPECT_EQ(T().MBR.ymax, 8);
    EXPECT_EQ(w->WrittenRecords(), 1);
}

TEST_F(GISWriterArrayTest, LinesAndMergedSectionsGoThroughTheObjectPath) {
    w->SetOptimizePLinesSections(true);
    w->StartHeader(1, otPline);
    w->AddField("ID", gfInteger, 10, 0);
    w->AddLine(0, 0, 1, 1, "1");
    w->AddObject(3, false, "2");
    // The first section ends at (1,0), where the second starts, so the two become one part and the
    // shared vertex is kept once: (0,0), (1,0), (2,0).
    w->AddSection(0, Section({{0, 0}, {1, 0}}));
    w->AddSection(1, Section({{1, 0}, {2, 0}}));
    w->AddSection(2, Section({{0, 0}, {5, 5}}));  // starts where A starts: separate
    w->Close();
    ASSERT_EQ(T().RecCount, 2);
    EXPECT_EQ(T().Rec[0].Coord, (std::vector<TFloatPointArray>{{{0, 0}, {1, 1}}}));
    EXPECT_EQ(T().Rec[1].Coord,
              (std::vector<TFloatPointArray>{{{0, 0}, {1, 0}, {2, 0}}, {{0, 0}, {5, 5}}}));
}

TEST_F(GISWriterArrayTest, ValuesAreConvertedByFieldType) {
    // Dates are read by fixed width: 8 characters for a date, 9 for a time with milliseconds, 17
    // for both. In the last three cases the text has the wrong length (7, 4 and 8), which gives an
    // empty value and no exception. gfSmallInt shares the int32_t alternative, so 70000 is kept
    // whole.
    const struct {
        TGISField type;
        std::string text;
        TGISValue value;
    } cases[] = {
        {gfChar, "a b", std::string("a b")},
        {gfInteger, "-42", int32_t{-42}},
        {gfSmallInt, "70000", int32_t{70000}},
        {gfDecimal, "1.25", 1.25},
        {gfFloat, "-1E-3", -0.001},
        {gfInt64, "9000000000", int64_t{9000000000}},
        {gfLogical, "Y", true},
        {gfLogical, "t", true},
        {gfLogical, "1", true},
        {gfLogical, "N", false},
        {gfLogical, "", false},
        {gfDate, "20240229", TGISArrayDateTime{2024, 2, 29}},
        {gfTime, "235959123", TGISArrayDateTime{0, 0, 0, 23, 59, 59, 123}},
        {gfDateTime, "19991231081500500", TGISArrayDateTime{1999, 12, 31, 8, 15, 0, 500}},
        {gfDate, "2024022", std::monostate{}},
        {gfTime, "2359", std::monostate{}},
        {gfDateTime, "20240229", std::monostate{}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(GISValueFromText(c.type, c.text), c.value);
    }
}

TEST_F(GISWriterArrayTest, SerialDateTimeCountsDaysFrom1899) {
    // Day zero is 30 December 1899, and the time of day is the fraction: 12 hours add 0.5.
    EXPECT_EQ((TGISArrayDateTime{1899, 12, 30}).ToSerial(), 0);
    EXPECT_EQ((TGISArrayDateTime{2000, 1, 1}).ToSerial(), 36526);
    EXPECT_EQ((TGISArrayDateTime{2000, 1, 1, 12}).ToSerial(), 36526.5);
    // With year, month and day all zero only the time counts, so 6 of 24 hours give 0.25 with no
    // day offset.
    EXPECT_EQ((TGISArrayDateTime{0, 0, 0, 6}).ToSerial(), 0.25);
}

TEST_F(GISWriterArrayTest, TextsThatDoNotConvertRaise) {
    // The date and time texts here have the right length, so their pieces are parsed and checked,
    // and a bad piece raises instead of giving an empty value. The message for 2024AB01 quotes
    // only the month piece, 'AB'. 20230229 has valid digits but names a day that 2023 lacks, and
    // 3000000000 exceeds the int32_t maximum of 2147483647.
    const struct {
        TGISField type;
        std::string text, message;
    } cases[] = {
        {gfInteger, "abc", "'abc' is not a valid integer value"},
        {gfInteger, "", "'' is not a valid integer value"},
        {gfInteger, "3000000000", "'3000000000' is not a valid integer value"},
        {gfInt64, "1.5", "'1.5' is not a valid integer value"},
        {gfFloat, "1,5", "'1,5' is not a valid floating point value"},
        {gfDate, "2024AB01", "'AB' is not a valid integer value"},
        {gfDate, "20230229", "Invalid argument to date encode"},
        {gfDate, "20241301", "Invalid argument to date encode"},
        {gfTime, "246000000", "Invalid argument to time encode"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        try {
            GISValueFromText(c.type, c.text);
            // ADD_FAILURE records the miss without leaving the test, so the remaining cases still
            // run.
            ADD_FAILURE() << "no exception";
        } catch (const EConvertError& e) {
            EXPECT_EQ(std::string(e.what()), c.message);
        }
    }
}

TEST_F(GISWriterArrayTest, FailedRecordIsNotKept) {
    w->StartHeader(2, otPoint);
    w->AddField("ID", gfInteger, 10, 0);
    w->AddField("N", gfChar, 10, 0);
    w->AddPoint(1, 1, "1,\"a\"");
    // The count of values is right here; the conversion of "x" to an integer fails. The call below
    // fails earlier in kind: one value for two fields.
    EXPECT_THROW(w->AddPoint(50, 50, "x,\"b\""), EConvertError);
    try {
        w->AddPoint(50, 50, "3");
        FAIL() << "no exception";
    } catch (const Exception& e) {
        EXPECT_STREQ(e.what(),
                     "Number of values must match number of fields. NumVal = 1, NumFields = 2, "
                     "string = \"3\"");
    }
    EXPECT_EQ(T().RecCount, 1);
    EXPECT_EQ(w->WrittenRecords(), 1);
    EXPECT_EQ(T().MBR.xmax, 1);  // the failed points left the box alone
    w->AddPoint(2, 2, "4,\"d\"");
    // The next good point takes index 1, directly after the first, so the two failures leave no
    // gap and no stale values.
    ASSERT_EQ(T().RecCount, 2);
    EXPECT_EQ(T().Rec[1].Attr, (std::vector<TGISValue>{int32_t{4}, std::string("d")}));
}

TEST_F(GISWriterArrayTest, SectionsOfAFailedObjectRaise) {
    w->StartHeader(1, otPline);
    w->AddField("ID", gfInteger, 10, 0);
    w->AddObject(1, false, "1");
    w->AddSection(0, Section({{0, 0}, {1, 1}}));
    EXPECT_THROW(w->AddObject(1, false, "bad"), EConvertError);
    // The failed AddObject leaves no object open. The section must raise, since otherwise its
    // vertices could end up in record 0, which the last check shows unchanged.
    EXPECT_THROW(w->AddSection(0, Section({{5, 5}, {6, 6}})), Exception);
    EXPECT_EQ(T().RecCount, 1);
    EXPECT_EQ(T().Rec[0].Coord, (std::vector<TFloatPointArray>{{{0, 0}, {1, 1}}}));
}

TEST_F(GISWriterArrayTest, RecordArrayGrowsByFiftyOrThirtyPercent) {
    w->StartHeader(1, otPoint);
    w->AddField("ID", gfInteger, 10, 0);
    const struct {
        int records;
        size_t length;
    } steps[] = {{1, 49u}, {47, 49u}, {48, 98u}, {96, 98u}, {97, 147u}, {146, 196u}, {195, 253u}};
    int written = 0;
    for (const auto& s : steps) {
        for (; written < s.records; ++written) w->AddPoint(written, 0, std::to_string(written));
        EXPECT_EQ(T().Rec.size(), s.length) << s.records;
    }
    EXPECT_EQ(T().RecCount, 195);
}

TEST_F(GISWriterArrayTest, PointOnAPolylineLayerIsIgnored) {
    w->StartHeader(1, otPline);
    w->AddField("ID", gfInteger, 10, 0);
    // A point on a line layer is dropped silently: no exception, no record, and the written count
    // stays at zero.
    w->AddPoint(1, 1, "1");
    EXPECT_EQ(T().RecCount, 0);
    EXPECT_EQ(w->WrittenRecords(), 0);
}

TEST_F(GISWriterArrayTest, DropEmptiesTheTableAndStartHeaderClearsIt) {
    w->StartHeader(1, otPoint);
    w->AddField("ID", gfInteger, 10, 0);
    w->AddPoint(1, 1, "1");
    w->Close();
    EXPECT_EQ(T().RecCount, 1);
    EXPECT_EQ(T().Field.size(), 1u);
    // Close leaves the table readable but ends writing, so a further point raises.
    EXPECT_THROW(w->AddPoint(1, 1, "2"), Exception);

    auto v = TGISWriter::GetGISObject(gfArray);
    // Both writers now share one table, so T(), which reads through w, shows what v does to it.
    v->GISarray = w->GISarray;
    v->StartHeader(2, otRegion);
    EXPECT_EQ(T().RecCount, 0);
    // The field array already has the length given to StartHeader before any AddField call.
    EXPECT_EQ(T().Field.size(), 2u);
    v->AddField("A", gfInteger, 10, 0);
    v->AddField("B", gfChar, 10, 0);
    v->AddObject(1, false, "1,x");
    v->AddSection(0, Section({{0, 0}, {0, 1}, {1, 1}, {0, 0}}));
    // Drop is called without Close. It removes records and fields, while the table object itself
    // stays, as w still holds it.
    v->Drop();
    EXPECT_EQ(T().RecCount, 0);
    EXPECT_TRUE(T().Field.empty());
}

TEST_F(GISWriterArrayTest, CallersTableOutlivesTheWriter) {
    auto table = std::make_shared<TGISArray>();
    {
        auto v = TGISWriter::GetGISObject(gfArray);
        // The caller's table is set before StartHeader, so the header, the fields and the point
        // all go into it. The shared pointer held by the test keeps it alive when v is destroyed
        // at the end of the block.
        v->GISarray = table;
        v->StartHeader(1, otPoint);
        v->AddField("ID", gfInteger, 10, 0);
        v->AddPoint(3, 4, "9");
        v->Close();
    }
    ASSERT_EQ(table->RecCount, 1);
    EXPECT_EQ(table->Rec[0].Coord, (std::vector<TFloatPointArray>{{{3, 4}}}));
}

TEST_F(GISWriterArrayTest, SampleLayerLandsInTheTable) {
    for (TObjectTypes kind : {otPoint, otPline, otRegion}) {
        SCOPED_TRACE(static_cast<int>(kind));
        const auto L = MakeSampleLayer(kind, 65001);
        WriteSampleLayer(*w, L);
        w->Close();
        ASSERT_EQ(T().Field.size(), L.Fields.size());
        for (size_t k = 0; k < L.Fields.size(); ++k) {
            EXPECT_EQ(T().Field[k].Name, L.Fields[k].Name);
            EXPECT_EQ(T().Field[k].FieldType, L.Fields[k].Type);
        }
        ASSERT_EQ(T().RecCount, 3);
        for (size_t i = 0; i < 3; ++i) {
            const auto& r = L.Records[i];
            const auto& got = T().Rec[i];
            for (size_t k = 0; k < L.Fields.size(); ++k)
                EXPECT_EQ(got.Attr[k], GISValueFromText(L.Fields[k].Type, r.Values[k]));
            // The loop above compares against the same converter the test calls itself; this line
            // checks the name against the raw text. std::get throws if the value is not held as a
            // string.
            EXPECT_EQ(std::get<std::string>(got.Attr[sfNAME]), r.Values[sfNAME]);
            // A point is stored as one part with a single vertex, so points and lines share the
            // same Coord shape.
            if (kind == otPoint)
                EXPECT_EQ(got.Coord, (std::vector<TFloatPointArray>{{r.Point}}));
            else
                EXPECT_EQ(got.Coord, SampleParts(r));
        }
        // A new writer brings a new table, so the next kind does not start on the records of this
        // one.
        w = TGISWriter::GetGISObject(gfArray);
    }
}

}  // namespace
}  // namespace tarnex
