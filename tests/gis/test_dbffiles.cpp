// The dBase / MapInfo .dat table reader: hand-made tables with known bytes,
// damaged headers, tables made by GDAL (an independent writer), and the
// Monaco sample network when KELVANE_TEST_DATA is set.
#include <gdal.h>
#include <ogr_api.h>
#include <gtest/gtest.h>

#include <malloc.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "support/dbf_test_util.h"
#include "support/gis_sample_layer.h"
#include "gis/tarnex_dbffiles.h"
#include "foundation/tarnex_exceptions.h"
#include "foundation/tarnex_functions.h"
#include "gis/tarnex_init.h"
#include "support/expect_throw.h"

namespace tarnex {
namespace {

using namespace dbftest;

// Shared setup for the table tests: a temporary directory from DbfTempDir, the library's
// initialization, and a small three-column table that several tests open, damage or write to.
// Field numbers start at 0 and record numbers at 1 in the calls made on it.
class DbfFileTest : public DbfTempDir {
protected:
    void SetUp() override {
        DbfTempDir::SetUp();
        // Runs before a test body touches a TDbfFile, and after the base class has done its own
        // setup.
        Initialize();
    }

    // Three columns of widths 10, 5 and 1: positions 1, 11 and 16.
    std::string MakeThreeColumns(const std::string& name = "t.dbf") {
        const std::string path = Path(name);
        // The header takes 32 * 3 + 33 = 129 bytes and a record 1 + 10 + 5 + 1 = 17, the first
        // byte being the deletion flag. The third record is blank in the name and number columns
        // and has "?" as its logical value. Tests below use 129 and 17 as fixed offsets, so a
        // change to the columns here has to be carried over to them.
        WriteBytes(path, MakeDbf({{"name", 'C', 10}, {"Num", 'N', 5}, {"ok", 'L', 1}},
                                 {L("alpha", 10) + R("42", 5) + "T", L("beta", 10) + R("-7", 5) + "F",
                                  L("", 10) + R("", 5) + "?"}));
        return path;
    }
};

TEST_F(DbfFileTest, ColumnPositionsCountAndValues) {
    TDbfFile t(MakeThreeColumns(), 0);
    t.Open(false);
    ASSERT_TRUE(t.IsOpen());
    EXPECT_EQ(TDBFtype::dbf, t.DBFtype());
    // The start of data is also the header length, which is why the column count can be worked out
    // from it.
    EXPECT_EQ(129, t.StartOfData());  // (129 - 1) div 32 - 1 = 3 columns
    EXPECT_EQ(3, t.FieldCount());
    EXPECT_EQ(3, t.RecordCount());
    // Names come back in upper case although the header holds "name" and "Num". A position counts
    // from the start of the record with the deletion flag at 0: the first column is at 1, the
    // second at 1 + 10 = 11, the third at 11 + 5 = 16.
    const struct {
        const char* Name;
        TGISField Type;
        int32_t Width;
        uint32_t Pos;
    } expected[] = {{"NAME", gfChar, 10, 1}, {"NUM", gfDecimal, 5, 11}, {"OK", gfLogical, 1, 16}};
    for (int32_t k = 0; k < 3; ++k) {
        Tdbffield f;
        ASSERT_TRUE(t.FieldInfo(k, f));
        EXPECT_EQ(expected[k].Name, f.Name);
        EXPECT_EQ(expected[k].Type, f.FieldType);
        EXPECT_EQ(expected[k].Width, f.Width);
        EXPECT_EQ(expected[k].Pos, f.Pos);
    }
    EXPECT_EQ("alpha", t.ReadString(0, 1));
    EXPECT_EQ("beta", t.ReadString(0, 2));
    EXPECT_EQ(42, t.ReadInteger(1, 1));
    EXPECT_EQ(-7.0, t.ReadFloat(1, 2));
    EXPECT_EQ("T", t.ReadString(2, 1));
    EXPECT_EQ("F", t.ReadString(2, 2));
    EXPECT_FALSE(t.IsDeleted(1));
}

TEST_F(DbfFileTest, BadAddressesReadZeroAndWriteNothing) {
    const std::string path = MakeThreeColumns();
    // The whole file is kept so that a stray byte written anywhere, header included, shows up in
    // the comparison at the end.
    const auto before = ReadBytes(path);
    {
        TDbfFile t(path, 0);
        // Opened for writing, because on a read-only table a write could fail for that reason and
        // hide what the bad address does.
        t.Open(true);
        // In turn: a field below 0, the first field past the last (valid ones are 0..2), record 0
        // in a table that counts from 1, the first record past the third, and a negative record.
        // Reads give an empty value and writes return quietly; none of these raise.
        for (auto [field, rec] : {std::pair<int32_t, int64_t>{-1, 1}, {3, 1}, {0, 0}, {0, 4}, {1, -5}}) {
            EXPECT_EQ("", t.ReadString(field, rec));
            EXPECT_EQ(0, t.ReadInteger(field, rec));
            EXPECT_EQ(0.0, t.ReadFloat(field, rec));
            t.WriteString(field, rec, "x");
            t.WriteInteger(field, rec, 1);
            t.WriteFloat(field, rec, 1.5);
            t.WriteBoolean(field, rec, true);
        }
        EXPECT_FALSE(t.IsDeleted(4));
        Tdbffield f;
        // A marker to show that a failed FieldInfo leaves the caller's structure as it was, so the
        // return value has to be checked before the structure is used.
        f.Name = "UNCHANGED";
        EXPECT_FALSE(t.FieldInfo(3, f));
        EXPECT_EQ("UNCHANGED", f.Name);
        t.Close();
    }
    EXPECT_EQ(before, ReadBytes(path));
}

TEST_F(DbfFileTest, MissingFileAndClosedTable) {
    TDbfFile missing(Path("none.dbf"), 0);
    // A missing file raises, unlike a file with an unsupported extension, which leaves the table
    // closed without an exception.
    EXPECT_THROW(missing.Open(false), EFOpenError);
    EXPECT_FALSE(missing.IsOpen());

    TDbfFile t(MakeThreeColumns(), 0);
    t.Open(false);
    EXPECT_EQ("alpha", t.ReadString(0, 1));
    // After Close the object can still be called: reads act as they do for a bad address, and a
    // field lookup gives -1 even for a name that was there a moment ago.
    t.Close();
    EXPECT_FALSE(t.IsOpen());
    EXPECT_EQ("", t.ReadString(0, 1));
    EXPECT_EQ(-1, t.FindField("NAME"));
}

TEST_F(DbfFileTest, DeletedFlag) {
    const std::string path = Path("d.dbf");
    // The column is 2 wide but the records have 3 characters, so their first character is the
    // deletion flag itself: "*" marks a deleted record, a blank a live one.
    WriteBytes(path, MakeDbf({{"A", 'C', 2}}, {"*xx", " yy"}));
    TDbfFile t(path, 1252);
    t.Open(false);
    EXPECT_TRUE(t.IsDeleted(1));
    EXPECT_FALSE(t.IsDeleted(2));
}

TEST_F(DbfFileTest, DecimalRangesAndWrites) {
    const std::string path = Path("n.dbf");
    // The limits follow from the width in characters. Width 8 with 2 decimals leaves 5 digits
    // before the point, so the largest value is 99999.99; a minus sign takes one of them, so the
    // smallest is -9999.99. Width 5 without decimals gives 99999 and -9999 the same way.
    WriteBytes(path, MakeDbf({{"A", 'N', 8, 2}, {"B", 'N', 5, 0}}, {R("1.00", 8) + R("1", 5)}));
    TDbfFile t(path, 0);
    t.Open(true);
    Tdbffield a, b;
    ASSERT_TRUE(t.FieldInfo(0, a));
    ASSERT_TRUE(t.FieldInfo(1, b));
    EXPECT_DOUBLE_EQ(99999.99, a.Max);
    EXPECT_DOUBLE_EQ(-9999.99, a.Min);
    EXPECT_DOUBLE_EQ(99999, b.Max);
    EXPECT_DOUBLE_EQ(-9999, b.Min);

    // 100000 is just above 99999.99 and, on the next line, -10000 just below -9999. Both are
    // refused before the two writes at the exact limits, which must succeed.
    EXPECT_EQ("Value is out of bounds", MessageOf([&] { t.WriteInteger(0, 1, 100000); }));
    EXPECT_EQ("Value is out of bounds", MessageOf([&] { t.WriteFloat(1, 1, -10000); }));
    t.WriteFloat(0, 1, 99999.99);
    t.WriteInteger(1, 1, -9999);
    t.Close();
    const auto bytes = ReadBytes(path);
    const size_t rec = 32 * 2 + 33;
    // One blank deletion flag, 8 characters of A and 5 of B make the 14 bytes. Both values fill
    // their columns completely, with no separator between them.
    EXPECT_EQ(" 99999.99-9999", Slice(bytes, rec, 14));
}

// Width 4 with 2 decimals admits -0.99 .. 9.99, but "-0.55" needs five
// characters; width 3 with 2 decimals admits up to 0.99, which needs four.
// Such values are refused instead of being cut into another number.
TEST_F(DbfFileTest, DecimalThatDoesNotFitItsNarrowColumnIsRefused) {
    const std::string path = Path("narrow.dbf");
    WriteBytes(path, MakeDbf({{"A", 'N', 4, 2}, {"B", 'N', 3, 2}}, {R("", 4) + R("", 3), R("", 4) + R("", 3)}));
    TDbfFile t(path, 0);
    t.Open(true);
    Tdbffield a;
    ASSERT_TRUE(t.FieldInfo(0, a));
    EXPECT_DOUBLE_EQ(-0.99, a.Min);
    EXPECT_DOUBLE_EQ(9.99, a.Max);
    // These values lie inside Min..Max, so a range check alone would let them through; the length
    // of the formatted text decides. Even -0.01 needs five characters.
    for (double v : {-0.55, -0.5, -0.01})
        EXPECT_EQ("Value is out of bounds", MessageOf([&] { t.WriteFloat(0, 1, v); })) << v;
    EXPECT_EQ("Value is out of bounds", MessageOf([&] { t.WriteFloat(1, 1, 0.55); }));
    // Zero is refused as well: with 2 decimals it is written as "0.00", four characters for a
    // column of three.
    EXPECT_EQ("Value is out of bounds", MessageOf([&] { t.WriteInteger(1, 1, 0); }));
    // Both fit exactly: "9.99" and "0.55" take the four characters of the column. They go to
    // different records so that each can be read back.
    t.WriteFloat(0, 1, 9.99);
    t.WriteFloat(0, 2, 0.55);
    EXPECT_EQ(9.99, t.ReadFloat(0, 1));
    EXPECT_EQ(0.55, t.ReadFloat(0, 2));
    EXPECT_EQ(0.0, t.ReadFloat(1, 1));  // the refused writes left the column blank
}

TEST_F(DbfFileTest, ReadIntegerRoundsHalfToEvenAndBlankNeedsANumber) {
    const std::string path = Path("r.dbf");
    // 12.5 and 13.5 tell the rounding modes apart: half to even gives 12 and 14, half up would
    // give 13 and 14, and truncation 12 and 13.
    WriteBytes(path, MakeDbf({{"A", 'N', 6, 1}, {"B", 'N', 4, 0}, {"C", 'C', 4}},
                             {R("12.5", 6) + R("", 4) + "text", R("13.5", 6) + R("77", 4) + "more"}));
    TDbfFile t(path, 0);
    t.Open(false);
    EXPECT_EQ(12, t.ReadInteger(0, 1));
    EXPECT_EQ(14, t.ReadInteger(0, 2));
    EXPECT_EQ(77, t.ReadInteger(1, 2));
    // A blank cell is an error for ReadInteger but 0 for ReadFloat. It also differs from a bad
    // address, where ReadInteger returns 0 without raising.
    EXPECT_THROW(t.ReadInteger(1, 1), EConvertError);
    EXPECT_EQ(0.0, t.ReadFloat(1, 1));
    // Character columns are refused by type, before their text matters.
    EXPECT_EQ("Field type is not supported", MessageOf([&] { t.ReadInteger(2, 1); }));
    EXPECT_EQ("Field type is not supported", MessageOf([&] { t.ReadFloat(2, 1); }));
}

TEST_F(DbfFileTest, WriteStringCutsOrTerminatesAndSkipsOtherTypes) {
    const std::string path = MakeThreeColumns();
    {
        TDbfFile t(path, 1252);
        t.Open(true);
        t.WriteString(0, 1, "much too long text");
        t.WriteString(0, 2, "Zoë");
        // Text for a numeric column is dropped without an exception, and the bytes compared below
        // still hold "42". The opposite mistake, a number for a character column, does raise.
        t.WriteString(1, 1, "123");  // numeric column: ignored
        EXPECT_EQ("much too l", t.ReadString(0, 1));
        EXPECT_EQ("Zoë", t.ReadString(0, 2));
        t.Close();
    }
    const auto bytes = ReadBytes(path);
    // The first record starts right after the header at 129, the second 17 bytes later at 146.
    // Adding 1 skips the deletion flag; adding 11 skips the flag and the 10 bytes of the name.
    const size_t rec1 = 129, rec2 = 129 + 17;
    EXPECT_EQ("much too l", Slice(bytes, rec1 + 1, 10));
    EXPECT_EQ(R("42", 5), Slice(bytes, rec1 + 11, 5));
    // "Zoë" in code page 1252, one zero byte, then the old bytes of "beta".
    EXPECT_EQ(std::string("Zo\xEB\0", 4) + std::string("      "), Slice(bytes, rec2 + 1, 10));
}

// A cut never splits a character: the column keeps the characters that fit
// whole, then a zero byte, so the old tail does not read back either.
TEST_F(DbfFileTest, WriteStringCutsBetweenCharacters) {
    const std::string path = Path("u.dbf");
    // Widths 4 and 5 are chosen so that a cut at the column's edge would fall inside a character
    // in both encodings tried below.
    WriteBytes(path, MakeDbf({{"A", 'C', 4}, {"B", 'C', 5}}, {L("wxyz", 4) + L("", 5)}));
    {
        TDbfFile t(path, 65001);
        t.Open(true);
        // "a" and the first accented letter take 1 + 2 = 3 bytes; the second would need bytes 4
        // and 5 of a column of 4. It is dropped whole, and the byte left over becomes the zero
        // that hides the old "z".
        t.WriteString(0, 1, "a\u00E9\u00E9");  // 5 bytes in UTF-8
        EXPECT_EQ("a\u00E9", t.ReadString(0, 1));
        // One euro sign takes 3 bytes and two take 6, so the column of 5 keeps one.
        t.WriteString(1, 1, "\u20AC\u20AC");  // 6 bytes
        EXPECT_EQ("\u20AC", t.ReadString(1, 1));
    }
    // Read after the block above has destroyed the table, so the file is no longer held open by
    // it.
    EXPECT_EQ(std::string("a\xC3\xA9\0", 4), Slice(ReadBytes(path), 32 * 2 + 33 + 1, 4));
    {
        // The same file again, now with its columns taken as UTF-16 (code page 1200), where a code
        // unit is 2 bytes. The column of 5 has room for two whole units.
        TDbfFile t(path, 1200);
        t.Open(true);
        t.WriteString(1, 1, "Hello");  // 10 bytes in UTF-16 for a column of 5
        EXPECT_EQ("He", t.ReadString(1, 1));
        // "a" takes 2 bytes and the surrogate pair 4, 6 in all for a column of 4. The first half
        // of the pair would fit on its own, so the cut must treat the pair as one character.
        t.WriteString(0, 1, "a\U0001F600");  // the pair does not fit after "a"
        EXPECT_EQ("a", t.ReadString(0, 1));
    }
}

TEST_F(DbfFileTest, FindFieldIgnoresCase) {
    const std::string path = Path("f.dbf");
    // One name is stored in lower case and one in upper case, so the lookups below cross the case
    // in both directions. With no records the table still opens and its columns can be found.
    WriteBytes(path, MakeDbf({{"abc", 'C', 3}, {"X_1", 'N', 2}}, {}));
    TDbfFile t(path, 0);
    EXPECT_EQ(-1, t.FindField("abc"));  // not open yet
    t.Open(false);
    EXPECT_EQ(0, t.FindField("abc"));
    EXPECT_EQ(0, t.FindField("ABC"));
    EXPECT_EQ(1, t.FindField("x_1"));
    EXPECT_EQ(-1, t.FindField("missing"));
    EXPECT_EQ(0, t.RecordCount());
}

TEST_F(DbfFileTest, OtherExtensionsStayClosed) {
    // The content is a sound dBase table in each case, so the extension alone keeps these files
    // closed. Open does not raise here; a caller has to ask IsOpen.
    for (const char* name : {"t.txt", "t.shp", "t"}) {
        const std::string path = Path(name);
        WriteBytes(path, MakeDbf({{"A", 'C', 3}}, {"abc"}));
        TDbfFile t(path, 0);
        t.Open(false);
        EXPECT_FALSE(t.IsOpen()) << name;
        EXPECT_EQ(-1, t.FindField("A"));
        EXPECT_EQ("", t.ReadString(0, 1));
        EXPECT_EQ(0, t.ReadInteger(0, 1));
    }
    // The extension is compared without regard to case.
    const std::string upper = Path("UP.DBF");
    WriteBytes(upper, MakeDbf({{"A", 'C', 3}}, {"abc"}));
    TDbfFile t(upper, 0);
    t.Open(false);
    EXPECT_EQ("abc", t.ReadString(0, 1));
}

// The code page is settled in this order: the one given to the constructor, the .cpg file, the
// language driver byte in the header, and last the ANSI code page. The single byte 0xC6 reads as a
// different letter in the three candidates, so the text confirms that the chosen page is really
// used for decoding.
TEST_F(DbfFileTest, CodePageFromCpgLanguageDriverOrAnsi) {
    // 0xC6 is "Ж" in 1251, "Æ" in 1252, "Ć" in 1250.
    const struct {
        // The case "cpg not a code page" has driver 201 as well, yet ends at 1252 and not 1251: a
        // .cpg that cannot be understood leads to ANSI and does not hand the choice back to the
        // driver byte.
        const char* Case;
        uint8_t Driver;
        const char* Cpg;  // nullptr: no .cpg file
        uint16_t Given;
        uint16_t CodePage;
        const char* Text;
    } cases[] = {
        {"no cpg, driver 0: ANSI", 0, nullptr, 0, 1252, "Æ"},
        {"driver 201", 201, nullptr, 0, 1251, "Ж"},
        {"driver 200", 200, nullptr, 0, 1250, "Ć"},
        {"cpg number wins over driver", 201, "1250", 0, 1250, "Ć"},
        {"cpg CP1251 (GDAL)", 0, "CP1251\r\n", 0, 1251, "Ж"},
        {"cpg ANSI 1251", 0, "ANSI 1251", 0, 1251, "Ж"},
        {"cpg not a code page", 201, "nonsense", 0, 1252, "Æ"},
        {"given code page wins", 201, "1250", 1252, 1252, "Æ"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Case);
        // An empty directory for each case, so that a cp.cpg from an earlier one cannot decide a
        // case that is meant to have none.
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_);
        const std::string path = Path("cp.dbf");
        WriteBytes(path, MakeDbf({{"A", 'C', 4}}, {"\xC6"}, c.Driver));
        if (c.Cpg) WriteText(Path("cp.cpg"), c.Cpg);
        TDbfFile t(path, c.Given);
        t.Open(false);
        EXPECT_EQ(c.CodePage, t.CodePage());
        EXPECT_EQ(c.Text, t.ReadString(0, 1));
    }
}

TEST_F(DbfFileTest, CpgUtf8AndSiblingNameCase) {
    const std::string path = Path("u.dbf");
    WriteBytes(path, MakeDbf({{"A", 'C', 12}}, {"Zürich"}));
    // The table is u.dbf and its companion U.CPG, so on a file system that tells case apart it is
    // found only by a search that ignores case.
    WriteText(Path("U.CPG"), "UTF-8");
    TDbfFile t(path, 0);
    t.Open(false);
    EXPECT_EQ(65001, t.CodePage());
    EXPECT_EQ("Zürich", t.ReadString(0, 1));
}

TEST_F(DbfFileTest, Utf16Column) {
    const std::string path = Path("w.dbf");
    // The lengths are given because the zero bytes inside would otherwise end the literals. The
    // first value is "Hi", a blank, a zero unit and then "Z": reading stops at the zero unit and
    // drops the blank before it. The second starts with a zero unit, so it is empty whatever
    // follows.
    std::string hi("H\0i\0 \0\0\0Z\0", 10), empty("\0\0xy\0\0\0\0\0\0", 10);
    WriteBytes(path, MakeDbf({{"A", 'C', 10}}, {hi, empty}));
    TDbfFile t(path, 1200);
    t.Open(true);
    EXPECT_EQ("Hi", t.ReadString(0, 1));
    EXPECT_EQ("", t.ReadString(0, 2));
    // The new text takes one unit where "Hi" had two. Reading back one letter shows that the rest
    // of the old value has been cut off.
    t.WriteString(0, 1, "Ω");
    EXPECT_EQ("Ω", t.ReadString(0, 1));
}

TEST_F(DbfFileTest, NumberTextOnlyForDecimalColumns) {
    const std::string path = MakeThreeColumns();
    TDbfFile t(path, 0);
    t.Open(true);
    // A logical column takes numbers too: record 1 goes from T to F by the boolean, and record 2
    // from F to T because 5 is not zero. A character column refuses a number with an exception.
    t.WriteBoolean(2, 1, false);
    t.WriteInteger(2, 2, 5);
    EXPECT_EQ("F", t.ReadString(2, 1));
    EXPECT_EQ("T", t.ReadString(2, 2));
    EXPECT_EQ("Field type is not supported", MessageOf([&] { t.WriteInteger(0, 1, 5); }));
}

TEST_F(DbfFileTest, WritesToAReadOnlyTableRaise) {
    TDbfFile t(MakeThreeColumns(), 0);
    t.Open(false);
    // The address and the value are both valid, so it is the read-only mode that raises. The
    // stored 42 can still be read afterwards.
    EXPECT_THROW(t.WriteInteger(1, 1, 3), EWriteError);
    EXPECT_EQ(42, t.ReadInteger(1, 1));
}

// --- whole columns ----------------------------------------------------------

TEST_F(DbfFileTest, ColumnWrites) {
    const std::string path = Path("c.dbf");
    WriteBytes(path, MakeDbf({{"A", 'N', 3, 0}, {"B", 'N', 7, 2}, {"C", 'L', 1}},
                             {R("", 3) + R("", 7) + "F", R("", 3) + R("", 7) + "F",
                              R("", 3) + R("", 7) + "F"}));
    TDbfFile t(path, 0);
    t.Open(true);
    // Entry k of an array belongs to record k, so entry 0 is spare and three records need a size
    // of 4. Bits 1 and 3 become "1" in records 1 and 3, and the clear bit 2 becomes "0", not a
    // blank.
    TBitArray bits(4);
    bits.SetBit(1, true);
    bits.SetBit(3, true);
    t.WriteBitArray(0, bits);
    // Shorter than the table: the array reaches record 2, so record 3 keeps its blank cell, as the
    // last slice below shows.
    t.WriteIntegerArray(1, {999, -12, 345});  // entry 0 is not used
    // On a logical column the costs turn into letters: 1.5 ends as T, 0 and -1 end as F.
    t.WriteCostArray(2, {5.0f, 0.0f, 1.5f, -1.0f});
    t.Close();
    const auto b = ReadBytes(path);
    // Three columns give a header of 129 bytes, and a record is 1 + 3 + 7 + 1 = 12 bytes. The
    // numbers are right-aligned, so -12 with 2 decimals fills its 7 characters as " -12.00".
    const size_t start = 32 * 3 + 33, len = 12;
    EXPECT_EQ("   1 -12.00F", Slice(b, start, len));
    EXPECT_EQ("   0 345.00T", Slice(b, start + len, len));
    EXPECT_EQ("   1       F", Slice(b, start + 2 * len, len));
}

TEST_F(DbfFileTest, ColumnWritesCheckFieldAndLengthBeforeWriting) {
    const std::string path = Path("c.dbf");
    WriteBytes(path, MakeDbf({{"A", 'N', 3, 0}}, {R("1", 3), R("2", 3)}));
    const auto before = ReadBytes(path);
    {
        TDbfFile t(path, 0);
        t.Open(true);
        EXPECT_EQ("Field 1 not valid - should be 0..0", MessageOf([&] { t.WriteIntegerArray(1, {0, 5}); }));
        EXPECT_THROW(t.WriteIntegerArray(-1, {0, 5}), EInvalidFieldIndex);
        // Four entries reach up to record 3, but the table has two. The length is checked first,
        // so no part of such an array is written: record 2 still has its "2" at the end, not the 6
        // offered here.
        EXPECT_THROW(t.WriteIntegerArray(0, {0, 5, 6, 7}), EOutOfRange);
        EXPECT_THROW(t.WriteCostArray(0, {0, 5, 6, 7}), EOutOfRange);
        EXPECT_THROW(t.WriteBitArray(0, TBitArray(4)), EOutOfRange);
        // A value out of range stops the column there; earlier records stay.
        EXPECT_EQ("Value is out of bounds", MessageOf([&] { t.WriteIntegerArray(0, {0, 5, 100000}); }));
        t.Close();
    }
    auto expected = before;
    // Header 65 bytes, deletion flag 1, then the third character of the column, where a
    // right-aligned single digit stands. This one byte, from the 5 written before 100000 stopped
    // the call, is the whole difference.
    expected[32 + 33 + 1 + 2] = '5';
    EXPECT_EQ(expected, ReadBytes(path));
}

// --- damaged files -------------------------------------------------------------

TEST_F(DbfFileTest, DamagedHeadersAreRefused) {
    // Sound file that each case spoils in one place: a header of 97 bytes and two records of 1 + 4
    // + 3 = 8. In the header the record count is at byte 4, the header length at 8 and the record
    // length at 10.
    const auto good = MakeDbf({{"A", 'C', 4}, {"B", 'N', 3}}, {"abcd123", "efgh456"});
    const size_t headLen = 32 * 2 + 33;
    const struct {
        const char* Case;
        // Edits a copy of the sound bytes in place. Cutting to headLen + 8 + 3 leaves one whole
        // record and 3 bytes of the second. The count 0x7FFFFFFF times 8 is 17179869176 bytes,
        // more than 32 bits can hold, so the size check needs wider arithmetic. Byte 32 + 32 + 16
        // is the width in the second descriptor: 200 in a record of 8.
        std::function<void(std::vector<uint8_t>&)> Damage;
    } cases[] = {
        {"file too short", [](auto& b) { b.resize(20); }},
        {"records cut off", [&](auto& b) { b.resize(headLen + 8 + 3); }},
        {"record count too high", [](auto& b) { PutLE<int32_t>(b, 4, 1000); }},
        {"negative record count", [](auto& b) { PutLE<int32_t>(b, 4, -1); }},
        {"huge record count", [](auto& b) { PutLE<int32_t>(b, 4, 0x7FFFFFFF); }},
        {"header length below 33", [](auto& b) { PutLE<uint16_t>(b, 8, 20); }},
        {"header beyond the file", [](auto& b) { PutLE<uint16_t>(b, 8, 60000); }},
        {"column beyond the record", [](auto& b) { b[32 + 32 + 16] = 200; }},
        {"record length 0", [](auto& b) { PutLE<uint16_t>(b, 10, 0); }},
        {"record count 0 before whole records", [](auto& b) { PutLE<int32_t>(b, 4, 0); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Case);
        auto bytes = good;
        c.Damage(bytes);
        const std::string path = Path("bad.dbf");
        WriteBytes(path, bytes);
        TDbfFile t(path, 0);
        const std::string msg = MessageOf([&] { t.Open(false); });
        // The message has to begin with this text and name the file; what follows the colon
        // depends on the damage and is left open here.
        EXPECT_EQ(0u, msg.find("Table file " + path + " is damaged: ")) << msg;
        EXPECT_FALSE(t.IsOpen());
        EXPECT_EQ("", t.ReadString(0, 1));
    }
}

// A header that counts no records before whole ones: read for a layer, it
// gives none of them and says so; an empty table (its end-of-file mark, or
// less than a record after the header) is sound.
TEST_F(DbfFileTest, ARecordCountOfZeroBeforeWholeRecordsIsDamage) {
    // Sets the count to 0 and leaves the records in place. The real number is worked out from the
    // file's length: 16 bytes after the header, or 17 with the end mark, both hold 2 whole records
    // of 8.
    const auto zeroCount = [](std::vector<uint8_t> b) {
        PutLE<int32_t>(b, 4, 0);
        return b;
    };
    const auto two = MakeDbf({{"A", 'C', 4}, {"B", 'N', 3}}, {"abcd123", "efgh456"});
    auto withoutMark = two;
    withoutMark.pop_back();
    auto partRecord = MakeDbf({{"A", 'C', 4}, {"B", 'N', 3}}, {});
    // Puts 3 bytes before the end mark. Together with the mark that makes 4 bytes after the
    // header, less than one record of 8, so the count of 0 is right.
    partRecord.insert(partRecord.end() - 1, {' ', 'a', 'b'});
    const struct {
        const char* Case;
        std::vector<uint8_t> Bytes;
        const char* Damage;
    } cases[] = {
        {"two records and the mark", zeroCount(two), "its header counts 0 records, but 2 whole records follow it"},
        {"two records without the mark", zeroCount(withoutMark),
         "its header counts 0 records, but 2 whole records follow it"},
        {"one record", zeroCount(MakeDbf({{"A", 'C', 4}}, {"abcd"})),
         "its header counts 0 records, but 1 whole record follows it"},
        {"empty with the mark", MakeDbf({{"A", 'C', 4}}, {}), nullptr},
        {"less than a record", partRecord, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Case);
        const std::string path = Path("zero.dbf");
        WriteBytes(path, c.Bytes);
        TDbfFile whole(path, 0);
        // ReadWhole opens the damaged table and reports the damage through Damage(), where the
        // default mode used further down raises the same text. The records behind the header stay
        // unread: the count is 0 and record 1 is a bad address.
        whole.Open(false, TDbfDamage::ReadWhole);
        EXPECT_EQ(whole.RecordCount(), 0);
        EXPECT_EQ(whole.ReadString(0, 1), "");
        EXPECT_EQ(whole.Damage(), c.Damage ? "Table file " + path + " is damaged: " + c.Damage : "");
        whole.Close();
        TDbfFile refused(path, 0);
        // The same bytes in the default mode. The two sound tables must open, for which "<no
        // exception>" is the expected text.
        EXPECT_EQ(MessageOf([&] { refused.Open(false); }),
                  c.Damage ? "Table file " + path + " is damaged: " + c.Damage : "<no exception>");
    }
}

TEST_F(DbfFileTest, HeaderWithRoomAfterTheTerminator) {
    // Visual FoxPro style: 263 spare bytes after 0x0D count as no fields.
    auto b = MakeDbf({{"A", 'C', 3}}, {"abc"});
    // One column: 32 + 33 = 65 bytes of header, so the spare bytes go in right behind the
    // terminator. The length becomes 328, and (328 - 1) div 32 - 1 would make that 9 columns;
    // counting has to stop at the 0x0D instead.
    const size_t oldHead = 65;
    b.insert(b.begin() + oldHead, 263, 0);
    PutLE<uint16_t>(b, 8, static_cast<uint16_t>(oldHead + 263));
    const std::string path = Path("vfp.dbf");
    WriteBytes(path, b);
    TDbfFile t(path, 0);
    t.Open(false);
    EXPECT_EQ(1, t.FieldCount());
    EXPECT_EQ("abc", t.ReadString(0, 1));
}

TEST_F(DbfFileTest, HeaderEndingWithTheLastDescriptorKeepsEveryColumn) {
    // Some writers leave out the 0x0D: the header ends with the last descriptor.
    auto b = MakeDbf({{"A", 'C', 3}, {"B", 'C', 2}}, {"abcde"});
    const size_t oldHead = 32 * 2 + 33;
    ASSERT_EQ(0x0D, b[oldHead - 1]);
    // Without the terminator the header is 96 bytes long, and (96 - 1) div 32 - 1 gives 1 column
    // where there are 2. The length field is lowered to match, because the records now start one
    // byte earlier.
    b.erase(b.begin() + static_cast<std::ptrdiff_t>(oldHead - 1));
    PutLE<uint16_t>(b, 8, static_cast<uint16_t>(oldHead - 1));
    const std::string path = Path("noterm.dbf");
    WriteBytes(path, b);
    TDbfFile t(path, 0);
    t.Open(false);
    ASSERT_EQ(2, t.FieldCount());
    EXPECT_EQ("abc", t.ReadString(0, 1));
    EXPECT_EQ("de", t.ReadString(1, 1));
}

// --- MapInfo .dat -----------------------------------------------------------------

// A classic .dat: dBase layout, every column's descriptor says C.
std::vector<uint8_t> MakeDat(const std::vector<std::pair<std::string, uint8_t>>& Columns,
                             const std::vector<std::string>& Records) {
    std::vector<Column> cols;
    for (const auto& [name, width] : Columns) cols.push_back({name, 'C', width});
    return MakeDbf(cols, Records);
}

TEST_F(DbfFileTest, ClassicDatTypedByTab) {
    // The column types, the names and the charset come from this companion file, found as m.TAB
    // for m.dat. The .dat below calls its columns a..i and marks them as characters, so a type or
    // a name such as "cnt" can only stem from here.
    WriteText(Path("m.TAB"),
              "!table\r\n!version 300\r\n!charset WindowsCyrillic\r\n\r\nDefinition Table\r\n"
              "  Type NATIVE Charset \"WindowsCyrillic\"\r\n  Fields 9\r\n"
              "    Name Char (6) ;\r\n    Cnt Integer ;\r\n    Small SmallInt ;\r\n"
              "    Big LargeInt ;\r\n    Val Float ;\r\n    Dec Decimal (6, 2) ;\r\n"
              "    Day Date ;\r\n    Flag Logical ;\r\n    At DateTime ;\r\n");
    // Numbers, dates and flags are binary here; the decimal column is text. A date is a 2-byte
    // year, a month byte and a day byte: 2024, 1, 0x1F = 31. The last column is a date followed by
    // milliseconds since midnight: 86398007 stands for 23:59:58.007. The first three bytes are
    // Cyrillic letters in code page 1251.
    const std::string rec = std::string("\xCC\xE8\xF0   ") + Bin<int32_t>(-123456) + Bin<int16_t>(-321) +
                            Bin<int64_t>(1234567890123LL) + Bin<double>(2.5) + R("-12.25", 6) +
                            Bin<int16_t>(2024) + "\x01\x1F" + "\x01" + Bin<int16_t>(1999) + "\x0C\x1F" +
                            Bin<int32_t>(((23 * 60 + 59) * 60 + 58) * 1000 + 7);
    const std::string path = Path("m.dat");
    WriteBytes(path, MakeDat({{"a", 6}, {"b", 4}, {"c", 2}, {"d", 8}, {"e", 8}, {"f", 6}, {"g", 4}, {"h", 1}, {"i", 8}},
                             {rec}));
    TDbfFile t(path, 1252);  // the .tab's charset wins
    t.Open(true);
    ASSERT_TRUE(t.IsOpen());
    EXPECT_EQ(TDBFtype::dat, t.DBFtype());
    EXPECT_EQ(1251, t.CodePage());
    EXPECT_EQ(9, t.FieldCount());
    const TGISField types[] = {gfChar, gfInteger, gfSmallInt, gfInt64, gfFloat, gfDecimal, gfDate, gfLogical, gfDateTime};
    for (int32_t k = 0; k < 9; ++k) {
        Tdbffield f;
        ASSERT_TRUE(t.FieldInfo(k, f));
        EXPECT_EQ(types[k], f.FieldType) << k;
    }
    EXPECT_EQ(1, t.FindField("cnt"));
    EXPECT_EQ("Мир", t.ReadString(0, 1));
    EXPECT_EQ(-123456, t.ReadInteger(1, 1));
    EXPECT_EQ(-321, t.ReadInteger(2, 1));
    EXPECT_EQ(1234567890123LL, t.ReadInteger(3, 1));
    EXPECT_EQ(2, t.ReadInteger(4, 1));  // 2.5 rounds to even
    EXPECT_EQ(2.5, t.ReadFloat(4, 1));
    EXPECT_EQ(-12.25, t.ReadFloat(5, 1));
    // ReadString turns binary columns into text: numbers in decimal notation, a date as YYYYMMDD,
    // and a date with time as the same digits followed by hours, minutes, seconds and
    // milliseconds.
    EXPECT_EQ("-123456", t.ReadString(1, 1));
    EXPECT_EQ("2.5", t.ReadString(4, 1));
    EXPECT_EQ("20240131", t.ReadString(6, 1));
    EXPECT_EQ("T", t.ReadString(7, 1));
    EXPECT_EQ("19991231235958007", t.ReadString(8, 1));
    EXPECT_EQ("Field type is not supported", MessageOf([&] { t.ReadInteger(6, 1); }));

    t.WriteInteger(1, 1, 77);
    // Writing a fraction to an integer column cuts it, giving -5, while ReadInteger on a float
    // column rounds, as 2.5 did above.
    t.WriteFloat(2, 1, -5.9);  // truncated toward zero
    t.WriteFloat(4, 1, 0.125);
    t.WriteBoolean(7, 1, false);
    // A SmallInt has 2 bytes and ends at 32767. The refused value leaves the -5 from the earlier
    // write in place.
    EXPECT_EQ("Value is out of bounds", MessageOf([&] { t.WriteInteger(2, 1, 40000); }));
    EXPECT_EQ(77, t.ReadInteger(1, 1));
    EXPECT_EQ(-5, t.ReadInteger(2, 1));
    EXPECT_EQ(0.125, t.ReadFloat(4, 1));
    t.Close();
    const auto b = ReadBytes(path);
    // 321 bytes of header, 1 for the deletion flag and 38 for the six columns and the date before
    // it make offset 360. A false value is the number 0 here, not the letter F of a .dbf.
    EXPECT_EQ(0, b[32 * 9 + 33 + 1 + 6 + 4 + 2 + 8 + 8 + 6 + 4]);  // the logical byte
}

TEST_F(DbfFileTest, DatWithoutTabOrWithBrokenTab) {
    const std::string path = Path("x.dat");
    WriteBytes(path, MakeDat({{"a", 4}}, {"abcd"}));
    TDbfFile t(path, 0);
    // The type of a .dat's columns cannot be told without its .tab, so a missing one is an error
    // and the message names the .dat. The attempts that follow rewrite x.tab and use a new
    // TDbfFile each time.
    EXPECT_EQ("Corresponding TAB file is missing for DAT file " + path, MessageOf([&] { t.Open(false); }));

    WriteText(Path("x.tab"), "!table\nDefinition Table\n Fields many\n a Char (4) ;\n");
    TDbfFile t2(path, 0);
    EXPECT_THROW(t2.Open(false), EConvertError);

    // Three columns are announced but one is described. The attempt before it fails earlier, since
    // "many" is not a number.
    WriteText(Path("x.tab"), "!table\nDefinition Table\n Fields 3\n a Char (4) ;\n");
    TDbfFile t3(path, 0);
    EXPECT_NE(std::string::npos, MessageOf([&] { t3.Open(false); }).find("is damaged"));

    // More columns in the .tab than the .dat header has room for.
    WriteText(Path("x.tab"), "!table\nDefinition Table\n Fields 2\n a Char (4) ;\n b Char (4) ;\n");
    TDbfFile t4(path, 0);
    EXPECT_NE(std::string::npos, MessageOf([&] { t4.Open(false); }).find("is damaged"));
}

// A NativeX .dat: 64-bit record count, 32-bit widths, a null bitmap after
// the deletion flag.
std::vector<uint8_t> MakeDatX(const std::vector<std::pair<std::string, int32_t>>& Columns,
                              const std::vector<std::string>& Records) {
    const size_t n = Columns.size();
    // One byte for the deletion flag, plus one bit per column rounded up to whole bytes: 1 byte
    // for 8 columns, 2 for 9.
    size_t recLen = 1 + (n + 7) / 8;
    for (const auto& c : Columns) recLen += static_cast<size_t>(c.second);
    const size_t start = 32 + 32 * n + 1;
    std::vector<uint8_t> b(start, 0);
    // The count takes 8 bytes from offset 4, which moves the start of data to 12 and the record
    // length to 16, both 4 bytes wide. A classic table has them at 8 and 10 with 2 bytes each.
    PutLE<int64_t>(b, 4, static_cast<int64_t>(Records.size()));
    PutLE<uint32_t>(b, 12, static_cast<uint32_t>(start));
    PutLE<uint32_t>(b, 16, static_cast<uint32_t>(recLen));
    for (size_t k = 0; k < n; ++k) {
        // The width is stored at offset 16 of the same descriptor in the next step and would
        // overwrite the end of a longer name, so column names must stay within 16 bytes.
        std::memcpy(b.data() + 32 + 32 * k, Columns[k].first.data(), Columns[k].first.size());
        PutLE<int32_t>(b, 32 + 32 * k + 16, Columns[k].second);
    }
    b[start - 1] = 0x0D;
    for (const auto& r : Records) {
        // Flag and bitmap are zero: the record is not deleted and no column is marked as null. The
        // resize that follows pads a short record with blanks to the length given in the header.
        std::string rec = std::string(1 + (n + 7) / 8, '\0') + r;
        rec.resize(recLen, ' ');
        b.insert(b.end(), rec.begin(), rec.end());
    }
    return b;
}

TEST_F(DbfFileTest, NativeXWithAWideColumn) {
    // 9 columns: a bitmap of 2 bytes, so column 0 starts at (9 - 1) div 8 + 2 = 3.
    std::vector<std::pair<std::string, int32_t>> cols = {{"wide", 1000}};
    std::string tab = "!table\n!charset UTF-8\nDefinition Table\n  Type NATIVEX Charset \"UTF-8\"\n  Fields 9\n"
                      "    Wide Char (1000) ;\n";
    std::string rec = L("Ελλάδα " + std::string(600, 'x') + "end", 1000);
    for (int k = 1; k < 9; ++k) {
        cols.push_back({"n" + std::to_string(k), 4});
        tab += "    N" + std::to_string(k) + " Integer ;\n";
        // Column k holds k * 100, so reading column 8 as 800 shows that the positions after the
        // wide column and the bitmap are right.
        rec += Bin<int32_t>(k * 100);
    }
    WriteText(Path("nx.tab"), tab);
    const std::string path = Path("nx.dat");
    WriteBytes(path, MakeDatX(cols, {rec, rec}));
    TDbfFile t(path, 0);
    t.Open(true);
    EXPECT_EQ(TDBFtype::datx, t.DBFtype());
    EXPECT_EQ(65001, t.CodePage());
    EXPECT_EQ(2, t.RecordCount());
    Tdbffield f;
    ASSERT_TRUE(t.FieldInfo(0, f));
    EXPECT_EQ(3u, f.Pos);
    EXPECT_EQ(1000, f.Width);
    EXPECT_EQ("Ελλάδα " + std::string(600, 'x') + "end", t.ReadString(0, 2));
    EXPECT_EQ(800, t.ReadInteger(8, 2));
    // 200 characters more than the column holds. The text is cut at 1000 and fills the column to
    // its last byte, directly before the first integer.
    const std::string longText(1200, 'y');
    t.WriteString(0, 1, longText);
    EXPECT_EQ(std::string(1000, 'y'), t.ReadString(0, 1));
    EXPECT_EQ(100, t.ReadInteger(1, 1));  // the neighbour is untouched
}

TEST_F(DbfFileTest, NativeXNegativeWidthIsRefused) {
    WriteText(Path("nx.tab"), "!table\nDefinition Table\n Type NATIVEX\n Fields 1\n a Char (4) ;\n");
    auto b = MakeDatX({{"a", 4}}, {"abcd"});
    // The .tab still says Char (4), so it is the width in the .dat's own descriptor that gets
    // checked. Taken as it stands, a negative width would move the columns after it backwards.
    PutLE<int32_t>(b, 32 + 16, -4);
    WriteBytes(Path("nx.dat"), b);
    TDbfFile t(Path("nx.dat"), 0);
    EXPECT_NE(std::string::npos, MessageOf([&] { t.Open(false); }).find("is damaged"));
}

// A 65-byte NativeX .dat (header, one descriptor, terminator; made here) with
// no records, a record length of 0xFFFFFFFF and one column 0x7FFFFFF0 wide:
// it opens as the empty table it is, without a buffer as wide as the column
// (the heap's mapped bytes are watched while it is open).
TEST_F(DbfFileTest, NativeXHugeWidthsOfAnEmptyTableAllocateNothingLarge) {
    WriteText(Path("nx.tab"), "!table\nDefinition Table\n Type NATIVEX\n Fields 1\n a Char (4) ;\n");
    auto b = MakeDatX({{"a", 4}}, {});
    ASSERT_EQ(65u, b.size());
    // The record length at 16 and the column width at 32 + 16 are both made huge. With no records
    // they claim no bytes of the file, so 65 bytes are enough for a sound table.
    PutLE<uint32_t>(b, 16, 0xFFFFFFFFu);
    PutLE<int32_t>(b, 32 + 16, 0x7FFFFFF0);
    WriteBytes(Path("nx.dat"), b);
    // In glibc this field counts the bytes that malloc has taken as separate mappings, which is
    // how it serves very large requests. A buffer of the column's width would add about 2 GiB; the
    // check allows 64 MiB.
    const size_t mappedBefore = mallinfo2().hblkhd;
    TDbfFile t(Path("nx.dat"), 0);
    t.Open(false);
    EXPECT_LT(mallinfo2().hblkhd, mappedBefore + (64u << 20));  // the file buffer, not gigabytes
    EXPECT_EQ(0, t.RecordCount());
    EXPECT_EQ("", t.ReadString(0, 1));
    EXPECT_EQ(0, t.ReadInteger(0, 1));

    // With one record the same widths need more than the file holds.
    auto one = MakeDatX({{"a", 4}}, {"abcd"});
    // One record of 4294967295 bytes against a file of under a hundred. The memory check after it
    // shows that the size is compared with the file before a buffer is made.
    PutLE<uint32_t>(one, 16, 0xFFFFFFFFu);
    PutLE<int32_t>(one, 32 + 16, 0x7FFFFFF0);
    WriteBytes(Path("nx.dat"), one);
    TDbfFile t1(Path("nx.dat"), 0);
    EXPECT_NE(std::string::npos, MessageOf([&] { t1.Open(false); }).find("is damaged"));
    EXPECT_LT(mallinfo2().hblkhd, mappedBefore + (64u << 20));  // the file buffer, not gigabytes
}

// --- several files as one table -----------------------------------------------

TEST_F(DbfFileTest, SeveralFilesAsOneTable) {
    const std::vector<Column> cols = {{"ID", 'N', 4}, {"NAME", 'C', 6}};
    // The ID holds the record's number in the combined table: 1 to 3 here and 4 to 7 in b.dbf, so
    // a wrong offset between the files shows as a wrong ID.
    WriteBytes(Path("a.dbf"), MakeDbf(cols, {R("1", 4) + "one", R("2", 4) + "two", R("3", 4) + "three"}));
    // Adds no records but stands between the other two, so record 4 has to pass over it to reach
    // the first record of b.dbf.
    WriteBytes(Path("empty.dbf"), MakeDbf(cols, {}));
    WriteBytes(Path("b.dbf"), MakeDbf(cols, {R("4", 4) + "four", R("5", 4) + "five", R("6", 4) + "six",
                                             R("7", 4) + "seven"}));
    TDbfFiles files(0);
    // Before Open both counts are -1, which keeps "not open" apart from an open table with 0
    // records.
    EXPECT_EQ(-1, files.RecordCount());
    EXPECT_EQ(-1, files.FieldCount());
    files.Add(Path("a.dbf"));
    files.Add(std::vector<std::string>{Path("empty.dbf"), Path("b.dbf")});
    files.Open();
    EXPECT_EQ(7, files.RecordCount());
    EXPECT_EQ(2, files.FieldCount());
    EXPECT_EQ(1, files.FindField("name"));
    for (int32_t r = 1; r <= 7; ++r) EXPECT_EQ(r, files.ReadInteger(0, r));
    // Record 5 of the whole is the second of b.dbf: 5 - 3 - 0 = 2.
    EXPECT_EQ("five", files.ReadString(1, 5));
    EXPECT_EQ(3.0, files.ReadFloat(0, 3));
    EXPECT_EQ(0, files.ReadInteger(0, 8));
    EXPECT_EQ(0, files.ReadInteger(0, 0));
    EXPECT_EQ(0.0, files.ReadFloat(0, 8));
    EXPECT_EQ("", files.ReadString(1, 8));
}

TEST_F(DbfFileTest, SeveralFilesMustShareTheStructure) {
    // The first file added sets the structure, and later ones are compared with it. The tables
    // have no records, so the column descriptions alone decide.
    WriteBytes(Path("a.dbf"), MakeDbf({{"ID", 'N', 4}, {"NAME", 'C', 6}}, {}));
    const struct {
        const char* Case;
        std::vector<Column> Cols;
        const char* Start;
    } cases[] = {
        {"count", {{"ID", 'N', 4}}, "DBF files structure are different. Fields count of table "},
        {"name", {{"ID", 'N', 4}, {"NAMES", 'C', 6}}, "DBF files structure are different. Names in table "},
        {"type", {{"ID", 'C', 4}, {"NAME", 'C', 6}}, "DBF files structure are different. Fields types in table "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Case);
        // Replaces b.dbf for the case at hand. Each variant differs from a.dbf in one respect: a
        // column less, a longer name, or ID as text instead of a number.
        WriteBytes(Path("b.dbf"), MakeDbf(c.Cols, {}));
        TDbfFiles files(0);
        files.Add({Path("a.dbf"), Path("b.dbf")});
        try {
            files.Open();
            // Reached when Open accepts the files; without it the case would pass unnoticed.
            ADD_FAILURE() << "no exception";
        } catch (const EDifferentDBFFilesStructure& e) {
            EXPECT_EQ(std::string(c.Start) + Path("b.dbf") + " is not the same as the first", e.what());
        }
    }
    // Widths may differ; names compare after upper-casing.
    WriteBytes(Path("b.dbf"), MakeDbf({{"id", 'N', 9}, {"name", 'C', 2}}, {}));
    TDbfFiles files(0);
    files.Add({Path("a.dbf"), Path("b.dbf")});
    EXPECT_NO_THROW(files.Open());
}

// --- tables written by GDAL -----------------------------------------------------------

// Writes a small CSV and turns it into a table with GDAL (OGR C API), as
// ogr2ogr would. Driver "ESRI Shapefile" gives a .dbf, "MapInfo File" a
// .tab/.dat pair.
bool GdalTableFromCsv(const std::string& csv, const std::string& out, const char* driver,
                      const char* encoding) {
    GDALAllRegister();
    // Without this option the CSV driver gives text columns, and the tables made from them would
    // have no numeric or date columns to test.
    const char* openOpts[] = {"AUTODETECT_TYPE=YES", nullptr};
    GDALDatasetH src = GDALOpenEx(csv.c_str(), GDAL_OF_VECTOR, nullptr, openOpts, nullptr);
    if (!src) return false;
    GDALDriverH drv = GDALGetDriverByName(driver);
    GDALDatasetH dst = GDALCreate(drv, out.c_str(), 0, 0, 0, GDT_Unknown, nullptr);
    if (!dst) {
        GDALClose(src);
        return false;
    }
    OGRLayerH in = GDALDatasetGetLayer(src, 0);
    const std::string enc = std::string("ENCODING=") + encoding;
    const char* lco[] = {enc.c_str(), nullptr};
    // wkbNone makes a layer without geometry, since only the table is wanted. The encoding option
    // makes GDAL convert the UTF-8 text of the CSV to the code page under test.
    OGRLayerH lyr = GDALDatasetCreateLayer(dst, "t", nullptr, wkbNone, const_cast<char**>(lco));
    OGRFeatureDefnH defn = OGR_L_GetLayerDefn(in);
    for (int i = 0; i < OGR_FD_GetFieldCount(defn); ++i) OGR_L_CreateField(lyr, OGR_FD_GetFieldDefn(defn, i), TRUE);
    bool ok = lyr != nullptr;
    OGR_L_ResetReading(in);
    while (OGRFeatureH f = OGR_L_GetNextFeature(in)) {
        // The new feature is built from the target's definition and filled from the source,
        // because a driver may have changed the fields when it created them.
        OGRFeatureH g = OGR_F_Create(OGR_L_GetLayerDefn(lyr));
        OGR_F_SetFrom(g, f, TRUE);
        // A failure is noted and the loop goes on, so that both features are still released and
        // both datasets closed.
        if (OGR_L_CreateFeature(lyr, g) != OGRERR_NONE) ok = false;
        OGR_F_Destroy(g);
        OGR_F_Destroy(f);
    }
    // Closing writes out what GDAL still holds in memory. The tests open the result right after
    // this function returns, so it has to happen here.
    GDALClose(dst);
    GDALClose(src);
    return ok;
}

TEST_F(DbfFileTest, ReadsDbfWrittenByGdal) {
    const struct {
        const char* Encoding;
        uint16_t CodePage;
        const char* Name1;
        const char* Name2;
    } cases[] = {{"CP1251", 1251, "Привет", "Мир"}, {"CP1252", 1252, "Zürich", "Genève"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Encoding);
        // A separate name for each encoding, because GDAL also puts companion files next to the
        // table.
        const std::string csv = Path(std::string("in_") + c.Encoding + ".csv");
        WriteText(csv, std::string("id,name,val,day\n1,") + c.Name1 + ",1.5,2024-01-31\n2," + c.Name2 +
                           ",-2.25,1999-12-31\n");
        const std::string out = Path(std::string("out_") + c.Encoding + ".dbf");
        ASSERT_TRUE(GdalTableFromCsv(csv, out, "ESRI Shapefile", c.Encoding));
        // Code page 0 leaves the choice to the reader, which has to find the encoding from what
        // GDAL stored with the table.
        TDbfFile t(out, 0);
        t.Open(false);
        EXPECT_EQ(c.CodePage, t.CodePage());
        EXPECT_EQ(2, t.RecordCount());
        const int32_t id = t.FindField("ID"), name = t.FindField("name"), val = t.FindField("VAL"),
                      day = t.FindField("day");
        // The columns are looked up by name and checked first, since reading field -1 would give
        // empty values and hide the real cause.
        ASSERT_GE(id, 0);
        ASSERT_GE(name, 0);
        ASSERT_GE(val, 0);
        ASSERT_GE(day, 0);
        EXPECT_EQ(2, t.ReadInteger(id, 2));
        EXPECT_EQ(c.Name1, t.ReadString(name, 1));
        EXPECT_EQ(c.Name2, t.ReadString(name, 2));
        EXPECT_EQ(1.5, t.ReadFloat(val, 1));
        EXPECT_EQ(-2.25, t.ReadFloat(val, 2));
        EXPECT_EQ("20240131", t.ReadString(day, 1));
    }
}

// GDAL writes a number without a value as asterisks across the column; it
// reads as an empty column (0 as a float), not as a damaged table.
TEST_F(DbfFileTest, NumberWithoutAValueWrittenByGdalReadsAsEmpty) {
    const std::string csv = Path("empty_number.csv");
    WriteText(csv, "id,val\n1,1.5\n2,\n");
    const std::string out = Path("empty_number.dbf");
    ASSERT_TRUE(GdalTableFromCsv(csv, out, "ESRI Shapefile", "CP1252"));
    TDbfFile t(out, 0);
    t.Open(false);
    const int32_t val = t.FindField("val");
    ASSERT_GE(val, 0);
    std::ifstream in(out, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Confirms the premise of the test in the raw bytes. If GDAL stored the missing number as
    // blanks, the read below would pass without having met an asterisk.
    ASSERT_NE(std::string::npos, bytes.find("*****")) << "GDAL no longer writes asterisks";
    EXPECT_EQ(1.5, t.ReadFloat(val, 1));
    EXPECT_EQ(0.0, t.ReadFloat(val, 2));
}

TEST_F(DbfFileTest, ReadsDatWrittenByGdal) {
    const std::string csv = Path("in.csv");
    WriteText(csv, "id,name,val,day\n1,Привет,1.5,2024-01-31\n2,Мир,-2.25,1999-12-31\n");
    const std::string out = Path("out.tab");
    ASSERT_TRUE(GdalTableFromCsv(csv, out, "MapInfo File", "CP1251"));
    // GDAL is asked for out.tab and writes the .dat beside it; the reader is given the .dat and
    // finds the .tab by itself.
    TDbfFile t(Path("out.dat"), 0);
    t.Open(false);
    EXPECT_EQ(TDBFtype::dat, t.DBFtype());
    EXPECT_EQ(1251, t.CodePage());
    EXPECT_EQ(2, t.RecordCount());
    const int32_t id = t.FindField("ID"), name = t.FindField("NAME"), val = t.FindField("val"),
                  day = t.FindField("day");
    ASSERT_GE(id, 0);
    ASSERT_GE(name, 0);
    Tdbffield f;
    ASSERT_TRUE(t.FieldInfo(id, f));
    EXPECT_EQ(gfInteger, f.FieldType);
    ASSERT_TRUE(t.FieldInfo(val, f));
    EXPECT_EQ(gfFloat, f.FieldType);
    EXPECT_EQ(1, t.ReadInteger(id, 1));
    EXPECT_EQ(2, t.ReadInteger(id, 2));
    EXPECT_EQ("Привет", t.ReadString(name, 1));
    EXPECT_EQ("Мир", t.ReadString(name, 2));
    EXPECT_EQ(-2.25, t.ReadFloat(val, 2));
    // The date is binary in a .dat and text in a .dbf, but ReadString gives the same YYYYMMDD form
    // for both.
    EXPECT_EQ("19991231", t.ReadString(day, 2));
}

// --- the Monaco sample network -----------------------------------------------------

class MonacoTableTest : public ::testing::Test {
protected:
    void SetUp() override {
        Initialize();
        const char* root = std::getenv("KELVANE_TEST_DATA");
        // An empty variable counts as unset. A skip in SetUp also keeps the test body from
        // running, so the tests may rely on dir_ being filled in.
        if (!root || !*root) GTEST_SKIP() << "KELVANE_TEST_DATA is not set: Monaco sample tables not checked";
        dir_ = std::filesystem::path(root) / "monaco";
        if (!std::filesystem::exists(dir_ / "roads.dbf"))
            GTEST_SKIP() << "no " << (dir_ / "roads.dbf").string();
    }
    std::filesystem::path dir_;
};

// Every value of every column, compared with what GDAL reads.
void CompareWithGdal(TDbfFile& t, const gistest::OgrLayer& ref) {
    ASSERT_TRUE(ref.Opened) << ref.Error;
    ASSERT_EQ(static_cast<int64_t>(ref.Features.size()), t.RecordCount());
    for (size_t k = 0; k < ref.Fields.size(); ++k) {
        const int32_t col = t.FindField(ref.Fields[k].Name);
        ASSERT_GE(col, 0) << ref.Fields[k].Name;
        Tdbffield f;
        t.FieldInfo(col, f);
        for (size_t r = 0; r < ref.Features.size(); ++r) {
            const std::string& want = ref.Features[r].Values[k];
            // The features from GDAL are counted from 0, the records of the table from 1.
            const int64_t rec = static_cast<int64_t>(r) + 1;
            // Text must match exactly, empty values included. Other columns are compared as
            // numbers, because the two readers may format the same number differently; where GDAL
            // has an empty value there is no number to compare, and the cell is passed over.
            if (f.FieldType == gfChar) {
                ASSERT_EQ(want, t.ReadString(col, rec)) << f.Name << " record " << rec;
            } else if (!want.empty()) {
                ASSERT_DOUBLE_EQ(std::stod(want), t.ReadFloat(col, rec)) << f.Name << " record " << rec;
            }
        }
    }
}

TEST_F(MonacoTableTest, RoadsDbfMatchesGdal) {
    TDbfFile t((dir_ / "roads.dbf").string(), 0);
    t.Open(false);
    EXPECT_EQ(65001, t.CodePage());  // roads.cpg says UTF-8
    EXPECT_EQ(5344, t.RecordCount());
    EXPECT_EQ(13, t.FieldCount());
    CompareWithGdal(t, gistest::ReadWithOgr((dir_ / "roads.dbf").string()));
}

TEST_F(MonacoTableTest, RoadsDatMatchesGdal) {
    TDbfFile t((dir_ / "roads.dat").string(), 0);
    t.Open(false);
    EXPECT_EQ(TDBFtype::dat, t.DBFtype());
    EXPECT_EQ(1252, t.CodePage());
    EXPECT_EQ(13, t.FieldCount());
    // GDAL opens the set through its .tab, the reader under test through its .dat.
    CompareWithGdal(t, gistest::ReadWithOgr((dir_ / "roads.tab").string()));
}

TEST_F(MonacoTableTest, TheTwoTablesAgree) {
    // Two formats of the same network, read by the same class: one has its types in the header and
    // the other in a .tab, and the code pages are 65001 and 1252. The strings agree because
    // ReadString returns UTF-8 whatever the table's code page is.
    TDbfFile a((dir_ / "roads.dbf").string(), 0), b((dir_ / "roads.dat").string(), 0);
    a.Open(false);
    b.Open(false);
    ASSERT_EQ(a.RecordCount(), b.RecordCount());
    const int32_t na = a.FindField("name"), nb = b.FindField("name");
    const int32_t la = a.FindField("length_m"), lb = b.FindField("length_m");
    const int32_t ia = a.FindField("osm_id"), ib = b.FindField("osm_id");
    // Record numbers run from 1 up to and including RecordCount. The assertions stop at the first
    // difference and print its record number.
    for (int64_t r = 1; r <= a.RecordCount(); ++r) {
        ASSERT_EQ(a.ReadString(na, r), b.ReadString(nb, r)) << r;
        ASSERT_EQ(a.ReadFloat(la, r), b.ReadFloat(lb, r)) << r;
        ASSERT_EQ(a.ReadInteger(ia, r), b.ReadInteger(ib, r)) << r;
    }
}

}  // namespace
}  // namespace tarnex
