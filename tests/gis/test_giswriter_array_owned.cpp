// Records of the in-memory table are views of the table's stores: neither a
// record nor one of its views can be copied out of the table, and the copies
// that own their values read the same after the writer and its table are
// gone or refilled.
#include <gtest/gtest.h>

#include <string>
#include <type_traits>
#include <vector>

#include "gis/giswriter_test_util.h"
#include "gis/tarnex_giswriter_array.h"

namespace tarnex {
namespace {

using gistest::Section;

// A copy would read freed memory once the table is gone: it does not compile.
// The table moves its records itself; nobody else can move one out of it.
static_assert(!std::is_copy_constructible_v<TRec> && !std::is_copy_assignable_v<TRec>);
static_assert(!std::is_move_constructible_v<TRec> && !std::is_move_assignable_v<TRec>);
static_assert(!std::is_copy_constructible_v<TGISArraySpan<TGISValue>> &&
              !std::is_copy_assignable_v<TGISArraySpan<TGISValue>>);
static_assert(!std::is_move_constructible_v<TGISArraySpan<TFloatPointArray>> &&
              !std::is_move_assignable_v<TGISArraySpan<TFloatPointArray>>);
static_assert(!std::is_copy_constructible_v<decltype(TGISArray::Rec)>);
// What is kept is an owning copy.
static_assert(std::is_copy_constructible_v<TGISRecord> && std::is_copy_assignable_v<TGISRecord>);
static_assert(std::is_convertible_v<const TGISArraySpan<TGISValue>&, std::vector<TGISValue>>);

// Longer than a string's own buffer, so the text lives on the heap.
const std::string LongName = "a name far too long for the small-string buffer of std::string";

// Two records: a two-part line with a long name and a plain line.
void WriteTwo(TGISWriterArray& w, const std::string& name) {
    w.StartHeader(3, otPline);
    w.AddField("ID", gfInteger, 10, 0);
    w.AddField("Name", gfChar, 80, 0);
    w.AddField("Cost", gfFloat, 0, 0);
    w.AddObject(2, false, "7,\"" + name + "\",1.5");
    w.AddSection(0, Section({{1, 2}, {3, 4}}));
    w.AddSection(1, Section({{5, 6}, {7, 8}, {9, 10}}));
    w.AddLine(0, 0, 1, 1, "8,\"b\",2.25");
    w.Close();
}

const TGISRecord First{{int32_t{7}, LongName, 1.5}, {{{1, 2}, {3, 4}}, {{5, 6}, {7, 8}, {9, 10}}}};
const TGISRecord Second{{int32_t{8}, std::string("b"), 2.25}, {{{0, 0}, {1, 1}}}};

TEST(GISArrayOwnedRecords, ReadTheirValuesAfterTheWriterAndItsTableAreGone) {
    tarnex::Initialize();
    std::vector<TGISRecord> kept;
    TGISRecord one;
    {
        TGISWriterArray w;
        WriteTwo(w, LongName);
        kept = w.GISarray->OwnedRecords();
        one = w.GISarray->Rec[1].ToOwned();
        EXPECT_EQ(w.GISarray->Rec[0].Attr, kept[0].Attr);
        EXPECT_EQ(w.GISarray->Rec[0].Coord, kept[0].Coord);
    }
    EXPECT_EQ(kept, (std::vector<TGISRecord>{First, Second}));
    EXPECT_EQ(one, Second);
}

TEST(GISArrayOwnedRecords, StayAsTheyWereWhenTheTableIsRefilledOrDropped) {
    tarnex::Initialize();
    TGISWriterArray w;
    WriteTwo(w, LongName);
    const std::vector<TGISRecord> kept = w.GISarray->OwnedRecords();
    WriteTwo(w, "another " + LongName);  // the same table, cleared and refilled
    EXPECT_EQ(std::get<std::string>(w.GISarray->Rec[0].Attr[1]), "another " + LongName);
    w.Drop();
    EXPECT_EQ(kept, (std::vector<TGISRecord>{First, Second}));
}

TEST(GISArrayOwnedRecords, OfAnEmptyOrClearedTableAreNone) {
    tarnex::Initialize();
    TGISArray t;
    EXPECT_TRUE(t.OwnedRecords().empty());
    TGISWriterArray w;
    WriteTwo(w, LongName);
    EXPECT_EQ(w.GISarray->OwnedRecords().size(), 2u);  // not the longer record array
    w.GISarray->Clear();
    EXPECT_TRUE(w.GISarray->OwnedRecords().empty());
}

}  // namespace
}  // namespace tarnex
