/*
 * Checks the road name set, a pair of files that holds sorted distinct names in one and a record
 * number per link in the other. Most tests write small CSV or DBF inputs into a temporary folder,
 * run an import, then either compare the two files byte for byte or load them and look names up.
 * Others write the pair by hand, to reach states an import would not leave, or feed BuildSet
 * directly from a list in memory. Links and name records both count from 1, and id 0 stands for no
 * name. Load needs the link count the set was written for, and lookups work only between Load and
 * Close.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <random>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "support/dbf_test_util.h"
#include "support/io_test_util.h"
#include "support/network_folder.h"
#include "foundation/tarnex_exceptions.h"
#include "network/tarnex_roadnamefile.h"
#include "network/tarnex_roadnamefile_import.h"
#include "foundation/tarnex_collation.h"
#include "foundation/tarnex_utf16.h"

using namespace tarnex;

namespace {

using Bytes = std::vector<uint8_t>;

// Lays each value out as four bytes, lowest first, which is how the number file stores its ids.
// Ints({2}) gives 2, 0, 0, 0. The shift works on the unsigned value, so -2 becomes FE FF FF FF.
Bytes Ints(std::initializer_list<int32_t> values) {
    Bytes b;
    for (int32_t v : values)
        for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(static_cast<uint32_t>(v) >> (8 * i)));
    return b;
}


// Names handed out from a list, as the read events do.
class TListSource : public roadname_detail::TNameSource {
public:
    // Keeps a reference, not a copy, so the list must outlive the source and stay unchanged while
    // a set is built from it.
    explicit TListSource(const std::vector<std::string>& Names) : FNames(Names) {}
    // Rewinds to the first name, so the same list can be read through more than once.
    void Start() override { FNext = 0; }
    bool Eof() override { return FNext >= FNames.size(); }
    // Has no bounds check of its own; the caller must ask Eof first.
    std::string Next() override { return FNames[FNext++]; }
    double Position() override { return static_cast<double>(FNext); }
    double Size() override { return static_cast<double>(FNames.size()); }

private:
    // Position and Size count names here, not bytes. Progress needs only the ratio of the two.
    const std::vector<std::string>& FNames;
    size_t FNext = 0;
};

// Both files of a set worked out the plain way: the names (a blank for an
// empty one) stably sorted by the collation; a run of equal names is one
// record holding the run's first name in link order, numbered from 1; the
// record width is the longest name of all in UTF-16 units.
std::pair<Bytes, Bytes> ReferenceSet(const std::vector<std::string>& Names) {
    std::vector<std::pair<std::string, size_t>> sorted;
    size_t width = 0;
    for (size_t i = 0; i < Names.size(); ++i) {
        // The blank is put in before the width is taken, so a list of empty names alone still gets
        // records of one unit rather than of none.
        const std::string name = Names[i].empty() ? " " : Names[i];
        // Counts UTF-16 units, not characters or UTF-8 bytes: "\xC3\xA9" is two bytes but one
        // unit, and a character beyond U+FFFF takes two units.
        width = std::max(width, Utf8ToUtf16(name).size());
        sorted.emplace_back(name, i);
    }
    // Stability matters because names can be equal under the collation and still differ in their
    // bytes. The run then starts with the one from the lowest link, and that spelling goes into
    // the record.
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const auto& a, const auto& b) { return CompareLocale(a.first, b.first) < 0; });
    Bytes records;
    std::vector<int32_t> ids(Names.size());
    int32_t id = 0;
    for (size_t k = 0; k < sorted.size(); ++k) {
        // Neighbours are compared by the collation rather than with ==, so a precomposed and a
        // combining accent share one record. For b, a, c, a the sorted list is a, a, b, c: the
        // second a opens no new record, and the ids become 1, 1, 2, 3.
        if (k == 0 || CompareLocale(sorted[k - 1].first, sorted[k].first) != 0) {
            ++id;
            // Starts as zeros, so a name shorter than the width is padded with zero units at its
            // end.
            Bytes record(width * 2, 0);
            const std::u16string u = Utf8ToUtf16(sorted[k].first);
            for (size_t j = 0; j < u.size(); ++j) {
                record[2 * j] = static_cast<uint8_t>(u[j] & 0xFF);
                record[2 * j + 1] = static_cast<uint8_t>(u[j] >> 8);
            }
            records.insert(records.end(), record.begin(), record.end());
        }
        // The stored index leads back from sorted order to link order: for b, a, c, a the result
        // is 2, 1, 3, 1.
        ids[sorted[k].second] = id;
    }
    Bytes numbers;
    for (int32_t v : ids)
        for (int i = 0; i < 4; ++i) numbers.push_back(static_cast<uint8_t>(static_cast<uint32_t>(v) >> (8 * i)));
    return {records, numbers};
}

// Gives the tests one temporary folder for inputs and results alike, with helpers that write a CSV
// and import it in one call.
class RoadNameFileTest : public tarnex_test::TempDirTest {
protected:
    // The trailing slash is needed because file names are appended to the folder text directly, as
    // the expected error messages show.
    std::string Dir() const { return dir_.string() + "/"; }
    std::string WriteCsv(const std::string& name, const std::string& bytes) {
        // Writing the same name again replaces the earlier file, so repeated calls to Import in
        // one test reuse names.csv.
        std::string path = Path(name);
        // Binary mode keeps the \r\n and the name bytes as given. The temporary stream is closed
        // at the end of this statement, so the file is complete before an import opens it.
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }
    // One CSV line per link; the name in field 1.
    void Import(const std::vector<std::string>& names, int32_t set = 1, uint16_t codePage = 65001) {
        std::string text;
        // Names go in without quotes, so a test that needs a comma inside a name has to write its
        // own CSV. Field 0 holds the link number, which makes the name field 1.
        for (size_t i = 0; i < names.size(); ++i) text += std::to_string(i + 1) + "," + names[i] + "\r\n";
        TRoadNameFile rn;
        rn.Import1({WriteCsv("names.csv", text)}, Dir(), codePage, set, 1);
    }
    bool Exists(const std::string& name) const { return std::filesystem::exists(dir_ / name); }
};

// The set number is padded to two digits: 1 becomes 01, while 12 stays as it is.
TEST_F(RoadNameFileTest, FileNames) {
    EXPECT_EQ("roadname01.bin", TRoadNameFile::NameFileName(1));
    EXPECT_EQ("roadnumber09.bin", TRoadNameFile::NumberFileName(9));
    EXPECT_EQ("roadname12.bin", TRoadNameFile::NameFileName(12));
    EXPECT_EQ("roadnumber99.bin", TRoadNameFile::NumberFileName(99));
}

TEST_F(RoadNameFileTest, ImportWritesSortedNamesAndIds) {
    // Three distinct names give records 1 to 3, and both links named a point to record 1.
    Import({"b", "a", "c", "a"});
    EXPECT_EQ((Bytes{'a', 0, 'b', 0, 'c', 0}), ReadFileBytes(Path("roadname01.bin")));
    EXPECT_EQ(Ints({2, 1, 3, 1}), ReadFileBytes(Path("roadnumber01.bin")));
}

TEST_F(RoadNameFileTest, ImportOrdersByTheLocaleCollation) {
    // Letters first, then accents, then case with lower case first.
    Import({"B", "\xC3\xA9", "b", "e", "a"}, 3);
    EXPECT_EQ((Bytes{'a', 0, 'b', 0, 'B', 0, 'e', 0, 0xE9, 0}), ReadFileBytes(Path("roadname03.bin")));
    EXPECT_EQ(Ints({3, 5, 2, 4, 1}), ReadFileBytes(Path("roadnumber03.bin")));
}

TEST_F(RoadNameFileTest, EmptyValueIsStoredAsABlankAndReadAsEmpty) {
    // The longest name has two units, so each record takes 4 bytes and the blank is followed by
    // one zero unit.
    Import({"ab", "", "ab"});
    // " " sorts before "ab"; records of 4 bytes.
    EXPECT_EQ((Bytes{' ', 0, 0, 0, 'a', 0, 'b', 0}), ReadFileBytes(Path("roadname01.bin")));
    EXPECT_EQ(Ints({2, 1, 2}), ReadFileBytes(Path("roadnumber01.bin")));
    TRoadNameFile rn;
    rn.Load(Dir(), true, 0, 1, 3);
    EXPECT_EQ("", rn.RoadName1(2));
    EXPECT_EQ("ab", rn.RoadName1(3));
}

TEST_F(RoadNameFileTest, UnquotedNamesKeepTheirBlanks) {
    TRoadNameFile rn;
    // Blanks within a name and a comma within quotes survive, while the blanks around the unquoted
    // third name are gone when it is read back.
    rn.Import1({WriteCsv("n.csv", "1,Main Street,9\r\n2,\"Quoted, Road\",9\r\n3,  Old Road  ,9\r\n")}, Dir(), 1252, 1,
               1);
    rn.Load(Dir(), false, 0, 1, 3);
    EXPECT_EQ("Main Street", rn.RoadName1(1));
    EXPECT_EQ("Quoted, Road", rn.RoadName1(2));
    EXPECT_EQ("Old Road", rn.RoadName1(3));
}

TEST_F(RoadNameFileTest, ImportReadsSeveralFilesAndAMissingFieldAsBlank) {
    TRoadNameFile rn;
    // Links are numbered on through all files in the order given: the empty second file adds none,
    // so the line of 3.csv becomes link 3. The line "2" has no field 1 and still counts as a link.
    rn.Import1({WriteCsv("1.csv", "1,x\r\n2\r\n"), WriteCsv("2.csv", ""), WriteCsv("3.csv", "3,y\r\n")}, Dir(), 1252, 2,
               1);
    rn.Load(Dir(), true, 0, 2, 3);
    EXPECT_EQ("x", rn.RoadName1(1));
    EXPECT_EQ("", rn.RoadName1(2));
    EXPECT_EQ("y", rn.RoadName1(3));
    // The blank takes a record of its own beside x and y, hence 3 and not 2.
    EXPECT_EQ(3, rn.MaxRoadNameID());
}

TEST_F(RoadNameFileTest, ImportWithoutFilesRaises) {
    TRoadNameFile rn;
    try {
        rn.Import1({}, Dir(), 0, 1, 0);
        // Reached only if no exception came; without it the test would pass when the import does
        // not raise.
        ADD_FAILURE();
    } catch (const EFileMissing& e) {
        EXPECT_STREQ("Cannot find input file to import.", e.what());
    }
}

TEST_F(RoadNameFileTest, FailedImportLeavesNoFiles) {
    TRoadNameFile rn;
    // Two different failures: the target folder does not exist, then the input file does not. The
    // existence checks below look at the second, whose target folder is valid.
    EXPECT_THROW(rn.Import1({WriteCsv("n.csv", "1,a\r\n")}, Dir() + "missing/", 0, 1, 1), EFCreateError);
    EXPECT_THROW(rn.Import1({Path("nothere.csv")}, Dir(), 0, 1, 1), EFOpenError);
    EXPECT_FALSE(Exists("roadname01.bin"));
    EXPECT_FALSE(Exists("roadnumber01.bin"));
}

TEST_F(RoadNameFileTest, ProgressAndCancel) {
    std::string text;
    // Fifty links share seven names, name0 to name6.
    for (int i = 0; i < 50; ++i) text += std::to_string(i) + ",name" + std::to_string(i % 7) + "\r\n";
    const std::string csv = WriteCsv("n.csv", text);

    // A full run reports inside 0..40, then 41..100, and ends with zero.
    {
        TRoadNameFile rn;
        std::vector<int32_t> seen;
        // The cancel flag is left alone, so this run goes to its end and leaves the set that the
        // first cancelled round must remove.
        rn.SetOnProgress([&](void*, int32_t p, bool&) { seen.push_back(p); });
        rn.Import1({csv}, Dir(), 1252, 1, 1);
        ASSERT_GE(seen.size(), 3u);
        EXPECT_EQ(0, seen.front());
        EXPECT_EQ(0, seen.back());
        EXPECT_TRUE(std::find(seen.begin(), seen.end(), 40) != seen.end());
        EXPECT_TRUE(std::find(seen.begin(), seen.end(), 100) != seen.end());
        EXPECT_TRUE(Exists("roadname01.bin"));
    }
    // Cancelled in either pass: no file of the set stays behind, even one
    // left by an earlier import.
    for (int32_t cancelAt : {10, 60}) {
        TRoadNameFile rn;
        rn.SetOnProgress([&](void*, int32_t p, bool& cancel) {
            if (p >= cancelAt) cancel = true;
        });
        // A cancelled import returns normally instead of raising, so the caller has to ask
        // Cancelled.
        rn.Import1({csv}, Dir(), 1252, 1, 1);
        EXPECT_TRUE(rn.Cancelled());
        EXPECT_FALSE(Exists("roadname01.bin")) << cancelAt;
        EXPECT_FALSE(Exists("roadnumber01.bin")) << cancelAt;
        // Puts a set 1 back, so that the second round also starts with files to remove. It writes
        // names.csv and leaves the n.csv used by the loop untouched.
        Import({"a"});  // for the next round
    }
}

TEST_F(RoadNameFileTest, LoadAndLookUp) {
    // The literal is split after \x9F because e is a hexadecimal digit and would otherwise be read
    // as part of the escape. Five links carry four distinct names, as the collation keeps the two
    // spellings of Main Street apart.
    Import({"Main Street", "Stra\xC3\x9F" "e", "main street", "Avenue", "Main Street"});
    // Every expectation must hold both with the names cached and with each one read from the file.
    for (bool cache : {true, false}) {
        TRoadNameFile rn;
        rn.Load(Dir(), cache, 12345, 1, 5);
        EXPECT_TRUE(rn.IsOpen());
        EXPECT_EQ(4, rn.MaxRoadNameID());
        // Measured in bytes of a stored record, two per UTF-16 unit.
        EXPECT_EQ(22, rn.MaxRoadNameLength());      // 11 UTF-16 units
        EXPECT_EQ(11, rn.MaxRoadNameLengthUTF8());  // "Main Street"; "Straße" has 7 bytes
        EXPECT_EQ("Stra\xC3\x9F" "e", rn.RoadName1(2));
        EXPECT_EQ(rn.RoadNameID1(1), rn.RoadNameID1(5));
        // Round trip from link to id, and from link to name to id: an exact lookup of a stored
        // name must lead back to its own record.
        for (int32_t link = 1; link <= 5; ++link)
            EXPECT_EQ(rn.RoadNameID1(link), rn.RoadNameID2(rn.RoadName1(link), false)) << link;
        // With case: only the exact spelling.
        const int32_t upper = rn.RoadNameID1(1), lower = rn.RoadNameID1(3);
        EXPECT_NE(upper, lower);
        EXPECT_EQ(-1, rn.RoadNameID2("MAIN STREET", false));
        // The start of a stored name is not a match, even without case.
        EXPECT_EQ(-1, rn.RoadNameID2("Main", true));
        EXPECT_EQ(-1, rn.RoadNameID2("Zzz", true));
        // Without case: any spelling finds one of the two.
        const int32_t any = rn.RoadNameID2("MAIN STREET", true);
        EXPECT_TRUE(any == upper || any == lower) << any;
        EXPECT_EQ(rn.RoadNameID1(4), rn.RoadNameID2("aVENUE", true));
        EXPECT_EQ(rn.RoadNameID1(2), rn.RoadNameID2("STRA\xC3\x9F" "E", true));
        // Id 0 is valid and reads as an empty name; 5 is past the highest id, 4. Links have no
        // such zero: they run from 1 to 5, so both 0 and 6 raise.
        EXPECT_EQ("", rn.RoadName2(0));
        EXPECT_THROW(rn.RoadName2(5), EOutOfRange);
        EXPECT_THROW(rn.RoadNameID1(6), EOutOfRange);
        EXPECT_THROW(rn.RoadNameID1(0), EOutOfRange);
        rn.Close();
        EXPECT_FALSE(rn.IsOpen());
        try {
            rn.RoadName1(1);
            ADD_FAILURE();
        } catch (const ERoadNameFileNotOpen& e) {
            EXPECT_STREQ("Roadnamefile 1 is not open", e.what());
        }
    }
}

// Takes the checks in turn with one object: the number file is missing, then the name file, then
// the link count differs. Each failed Load must leave the object usable for the next.
TEST_F(RoadNameFileTest, LoadFailuresLeaveTheObjectClosed) {
    TRoadNameFile rn;
    try {
        rn.Load(Dir(), true, 0, 4, 1);
        ADD_FAILURE();
    } catch (const EFileMissing& e) {
        EXPECT_EQ(Dir() + "roadnumber04.bin does not exist", e.what());
    }
    // With the number file now present, the error has to name the other file.
    WriteFileBytes(Path("roadnumber04.bin"), Ints({1}));
    try {
        rn.Load(Dir(), true, 0, 4, 1);
        ADD_FAILURE();
    } catch (const EFileMissing& e) {
        EXPECT_EQ(Dir() + "roadname04.bin does not exist", e.what());
    }
    Import({"a", "b"});
    try {
        // The set was written for two links and three are asked for.
        rn.Load(Dir(), true, 0, 1, 3);
        ADD_FAILURE();
    } catch (const EInvalidParameter& e) {
        EXPECT_STREQ("LinkCount parameter value and links in the roadname file is different", e.what());
    }
    EXPECT_FALSE(rn.IsOpen());
}

TEST_F(RoadNameFileTest, SetsWithoutNamesLoad) {
    // No links at all, and links that all carry id 0: no record length can
    // be derived; the set opens without names.
    WriteFileBytes(Path("roadnumber01.bin"), {});
    WriteFileBytes(Path("roadname01.bin"), {});
    WriteFileBytes(Path("roadnumber02.bin"), Ints({0, 0, 0}));
    WriteFileBytes(Path("roadname02.bin"), {});
    TRoadNameFile empty, zeros;
    empty.Load(Dir(), true, 0, 1, 0);
    EXPECT_TRUE(empty.IsOpen());
    EXPECT_EQ(0, empty.MaxRoadNameID());
    // A lookup in a set without records finds nothing and returns -1 instead of raising.
    EXPECT_EQ(-1, empty.RoadNameID2("a", true));
    zeros.Load(Dir(), false, 0, 2, 3);
    EXPECT_EQ(0, zeros.MaxRoadNameLength());
    EXPECT_EQ("", zeros.RoadName1(2));
    EXPECT_EQ(0, zeros.RoadNameID1(3));
    // Not found, although every link here reads as an empty name: id 0 has no record that a search
    // could return.
    EXPECT_EQ(-1, zeros.RoadNameID2("", true));
}

// Record length is not stored; it has to follow from the size of the name file and the highest id.
// Three or five bytes for two records do not divide evenly, and two bytes cannot hold three
// records. In the ragged case six bytes hold one whole id, which matches the link count of 1, so
// only the two bytes left over give the damage away.
TEST_F(RoadNameFileTest, DamagedSetsAreRefusedNamingTheFile) {
    struct Case {
        const char* name;
        Bytes numbers;
        Bytes names;
        int32_t links;
        const char* file;
    };
    const std::vector<Case> cases = {
        {"negative id", Ints({1, -2}), {'a', 0}, 2, "roadnumber05.bin"},
        {"odd record length", Ints({1, 2}), {'a', 0, 'b'}, 2, "roadname05.bin"},
        {"size not a multiple", Ints({1, 2}), {'a', 0, 'b', 0, 'c'}, 2, "roadname05.bin"},
        {"name file too short", Ints({3, 1}), {'a', 0}, 2, "roadname05.bin"},
        {"ragged id file", Bytes{1, 0, 0, 0, 1, 0}, {'a', 0}, 1, "roadnumber05.bin"},
    };
    for (const auto& c : cases) {
        WriteFileBytes(Path("roadnumber05.bin"), c.numbers);
        WriteFileBytes(Path("roadname05.bin"), c.names);
        for (bool cache : {true, false}) {
            TRoadNameFile rn;
            try {
                rn.Load(Dir(), cache, 0, 5, c.links);
                ADD_FAILURE() << c.name;
            } catch (const EReadError& e) {
                // Looks only for the full path of the damaged file in the message, leaving the
                // rest of the wording free.
                EXPECT_NE(std::string::npos, std::string(e.what()).find(Dir() + c.file)) << c.name << ": " << e.what();
            }
            EXPECT_FALSE(rn.IsOpen()) << c.name;
        }
    }
}

TEST_F(RoadNameFileTest, CloneHasItsOwnStream) {
    Import({"x", "y", "z"});
    for (bool cache : {true, false}) {
        TRoadNameFile rn, copy;
        rn.Load(Dir(), cache, 0, 1, 3);
        rn.Clone(copy);
        // The source is closed before the copy is used, so the copy fails here if it still depends
        // on the source's stream or buffers.
        rn.Close();
        ASSERT_TRUE(copy.IsOpen());
        EXPECT_EQ("y", copy.RoadName1(2));
        EXPECT_EQ(3, copy.RoadNameID2("z", false));
        // Closing also resets the highest id of the source, while the copy keeps 3.
        EXPECT_EQ(rn.MaxRoadNameID(), 0);
        EXPECT_EQ(3, copy.MaxRoadNameID());
        EXPECT_EQ(2, copy.MaxRoadNameLength());
    }
    TRoadNameFile closed, target;
    // Cloning a closed object raises nothing and leaves the target closed.
    closed.Clone(target);
    EXPECT_FALSE(target.IsOpen());
}

TEST_F(RoadNameFileTest, ConcurrentLookupsOnOneSet) {
    std::vector<std::string> names;
    // 7919 and 1000 have no common factor, so the 200 numbers are all different and every name has
    // exactly one id. The order is scattered, so link order differs from sorted order.
    for (int i = 0; i < 200; ++i) names.push_back("Road " + std::to_string(i * 7919 % 1000));
    Import(names);
    TRoadNameFile rn;
    rn.Load(Dir(), false, 0, 1, 200);  // every lookup seeks the one file stream
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            for (int round = 0; round < 20; ++round)
                for (int link = 1 + t; link <= 200; link += 3) {
                    if (rn.RoadName1(link) != names[static_cast<size_t>(link - 1)]) ++wrong;
                    if (rn.RoadNameID2(names[static_cast<size_t>(link - 1)], true) != rn.RoadNameID1(link)) ++wrong;
                }
        });
    for (auto& th : threads) th.join();
    // Read after all threads have joined, so the count is final.
    EXPECT_EQ(0, wrong.load());
}

// Two tables of one structure: NAME (C 12), NUM (N 4). Records b, a / c, "".
TEST_F(RoadNameFileTest, Import2ReadsACharacterColumnOfSeveralTables) {
    using dbftest::L;
    using dbftest::R;
    const std::vector<dbftest::Column> cols = {{"NAME", 'C', 12}, {"NUM", 'N', 4}};
    WriteFileBytes(Path("a.dbf"), dbftest::MakeDbf(cols, {L("b", 12) + R("1", 4), L("Main Street", 12) + R("2", 4)}));
    WriteFileBytes(Path("b.dbf"), dbftest::MakeDbf(cols, {L("", 12) + R("3", 4), L("b", 12) + R("4", 4)}));
    const std::vector<std::string> files = {Path("a.dbf"), Path("b.dbf")};
    // Three ways to choose the column: by index alone, by name in another case with index -1, and
    // by name against an index that points to NUM. The last shows that a name, when given, wins
    // over the index.
    for (const auto& [index, name] : std::vector<std::pair<int32_t, std::string>>{{0, ""}, {-1, "name"}, {1, "NAME"}}) {
        TRoadNameFile rn;
        rn.Import2(files, Dir(), 1252, 1, index, name);
        // " " < "b" < "Main Street": records of 22 bytes.
        EXPECT_EQ(Ints({2, 3, 1, 2}), ReadFileBytes(Path("roadnumber01.bin"))) << name;
        // Three records of 11 units. The column is 12 characters wide, so the blanks that fill it
        // up are not stored; otherwise records would take 24 bytes.
        EXPECT_EQ(66, FileSize(Path("roadname01.bin")));
        rn.Load(Dir(), true, 0, 1, 4);
        EXPECT_EQ("Main Street", rn.RoadName1(2));
        EXPECT_EQ("", rn.RoadName1(3));
    }
}

TEST_F(RoadNameFileTest, Import2ChecksTheColumnBeforeWriting) {
    using dbftest::L;
    using dbftest::R;
    WriteFileBytes(Path("a.dbf"), dbftest::MakeDbf({{"NAME", 'C', 4}, {"NUM", 'N', 4}}, {L("x", 4) + R("1", 4)}));
    struct Case {
        int32_t index;
        std::string name;
        std::string message;
    };
    // With an empty name the index must be 0 or 1 for this table. Index -1 is accepted only
    // together with a name, and -2 is refused even though NAME exists. A column that is found must
    // also be of character type, which NUM is not.
    const std::vector<Case> cases = {
        {1, "", "Invalid field type"},
        {-1, "num", "Invalid field type"},
        {2, "", "FieldIndex out of bound"},
        {-2, "NAME", "FieldIndex out of bound"},
        {-1, "", "FieldIndex out of bound"},
        {0, "street", "Field Name not found"},
    };
    for (const auto& c : cases) {
        TRoadNameFile rn;
        try {
            rn.Import2({Path("a.dbf")}, Dir(), 0, 1, c.index, c.name);
            ADD_FAILURE() << c.message;
        } catch (const Exception& e) {
            EXPECT_EQ(c.message, e.what());
            const std::string cls = e.ClassName();
            // Each message belongs to one exception class, so the expected class is derived from
            // the message instead of being listed again in the cases.
            EXPECT_EQ(c.message == "Invalid field type"        ? "EInvalidFieldType"
                      : c.message == "Field Name not found"    ? "EFieldNameNotFound"
                                                               : "EInvalidFieldIndex",
                      cls);
        }
        // Checked after every case, so a refused column may not leave even an empty file of the
        // set.
        EXPECT_FALSE(Exists("roadname01.bin"));
        EXPECT_FALSE(Exists("roadnumber01.bin"));
    }
    TRoadNameFile rn;
    EXPECT_THROW(rn.Import2({}, Dir(), 0, 1, 0, ""), EFileMissing);
}

// Many names built from pieces that differ in accents and case only, that
// are equal under the collation but not byte for byte (a precomposed and a
// combining accent, an ignorable control character), blanks and empty names.
TEST_F(RoadNameFileTest, SetMatchesAPlainStableSortOfTheNames) {
    const std::vector<std::string> pieces = {"a", "A", "b", "B", "e", "\xC3\xA9", "\xC3\x89", "e\xCC\x81",
                                             "\x01", "-", " ", "\xC3\x9F", "ss", "z", "1"};
    // A fixed seed gives the same names on each run with a given library. The expected files are
    // worked out from the same list, so the test does not depend on which names come up.
    std::mt19937 rng(11);
    std::uniform_int_distribution<size_t> pick(0, pieces.size() - 1), len(0, 4);
    std::vector<std::string> names;
    for (int i = 0; i < 4000; ++i) {
        std::string n;
        // The length is drawn once, when the loop starts. A length of 0 gives an empty name.
        for (size_t k = len(rng); k > 0; --k) n += pieces[pick(rng)];
        names.push_back(n);
    }
    // Some names come back often, as street names do.
    for (int i = 0; i < 2000; ++i) names.push_back(names[rng() % names.size()]);
    // Mixes the repeats in among the first 4000, so that which spelling comes first in link order
    // is a matter of chance as well.
    std::shuffle(names.begin(), names.end(), rng);
    TListSource source(names);
    TProgressCancel progress;
    roadname_detail::BuildSet(progress, Dir(), 5, source);
    const auto [records, numbers] = ReferenceSet(names);
    // Comparing bytes also checks which spelling each record keeps, something a comparison by the
    // collation would miss.
    EXPECT_EQ(records, ReadFileBytes(Path("roadname05.bin")));
    EXPECT_EQ(numbers, ReadFileBytes(Path("roadnumber05.bin")));
}

// A second pass may hand out other texts than the first: each link gets the
// record of the name equal to its text under the collation.
TEST_F(RoadNameFileTest, SecondPassTextsFindTheirRecordByTheCollation) {
    class TTwoLists : public roadname_detail::TNameSource {
    public:
        void Start() override {
            // The first Start finds FNext at 0 and selects the first list; the next one comes
            // after names were read and selects the second. This relies on BuildSet calling Start
            // once before each pass.
            FPass = FNext > 0 ? 1 : 0;
            FNext = 0;
        }
        bool Eof() override { return FNext >= 3; }
        std::string Next() override { return FPass == 0 ? First[FNext++] : Second[FNext++]; }
        double Position() override { return static_cast<double>(FNext); }
        double Size() override { return 3; }
        std::vector<std::string> First = {"b", "a", "\xC3\xA9"};
        std::vector<std::string> Second = {"a", "e\xCC\x81", "b"};  // a combining accent

    private:
        int FPass = 0;
        size_t FNext = 0;
    } source;
    TProgressCancel progress;
    roadname_detail::BuildSet(progress, Dir(), 1, source);
    EXPECT_EQ((Bytes{'a', 0, 'b', 0, 0xE9, 0}), ReadFileBytes(Path("roadname01.bin")));
    // The second list decides the ids: a is record 1, the combining form matches record 3, and b
    // is record 2. The name file keeps the precomposed form from the first pass.
    EXPECT_EQ(Ints({1, 3, 2}), ReadFileBytes(Path("roadnumber01.bin")));
}

// A set beside the graph files of a network folder: one name per link,
// placeholders included, and the graph files left as they were.
TEST_F(RoadNameFileTest, SetInANetworkFolder) {
    tarnex_test::TTestNetwork net;
    // The third link has no points. It still counts, so the graph has four links and the CSV needs
    // a line for it.
    net.Links = {tarnex_test::TTestLink{{{0, 0}, {100, 0}}}, tarnex_test::TTestLink{{{100, 0}, {200, 0}}},
                 tarnex_test::TTestLink{}, tarnex_test::TTestLink{{{100, 0}, {100, 100}}}};
    const auto folder = tarnex_test::WriteNetworkFolder(dir_.string(), net);
    const int32_t links = folder.Graph.LinkCount;
    ASSERT_EQ(4, links);
    // Taken before the import, so it holds the files of the network alone and none of the set.
    std::vector<std::pair<std::string, Bytes>> before;
    for (const auto& e : std::filesystem::directory_iterator(dir_))
        before.emplace_back(e.path().string(), ReadFileBytes(e.path().string()));

    TRoadNameFile rn;
    rn.Import1({WriteCsv("names.csv", "1,Harbour Road\r\n2,Harbour Road\r\n3,\r\n4,Hill Street\r\n")},
               folder.Directory, 65001, 7, 1);
    for (const auto& [path, bytes] : before)
        if (path.find("names.csv") == std::string::npos) {
            EXPECT_EQ(bytes, ReadFileBytes(path)) << path;
        }
    // Uses the link count of the graph, so loading also proves that the set has one entry per
    // link, the placeholder included.
    rn.Load(folder.Directory, true, 0, 7, links);
    EXPECT_EQ("Harbour Road", rn.RoadName1(2));
    EXPECT_EQ("", rn.RoadName1(3));
    EXPECT_EQ("Hill Street", rn.RoadName1(4));
    EXPECT_EQ(rn.RoadNameID1(1), rn.RoadNameID2("harbour road", true));
    TRoadNameFile other;
    // One link more than the set holds is refused, which is how a set that does not fit its
    // network is noticed.
    EXPECT_THROW(other.Load(folder.Directory, true, 0, 7, links + 1), EInvalidParameter);
}

}  // namespace
