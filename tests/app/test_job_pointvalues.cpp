// The jobs on point tables whose .dbf holds values that cannot be read: a
// value the job does not use never stops it, an unreadable ID is named by
// table, record and field, and a damaged .dbf is said beside the result.
// The points (.shp, .shx) are written by GDAL near nodes of the sample
// network; the .dbf beside them is written byte by byte (MakeDbf).
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "Kelvane.BatchJobs.Isochrone.h"
#include "Kelvane.BatchJobs.Join.h"
#include "Kelvane.BatchJobs.Matrix.h"
#include "foundation/tarnex_format.h"
#include "support/dbf_test_util.h"
#include "test_job_fixtures.h"

namespace {

using namespace kelvane;
using namespace kelvane_test;
using tarnex::dbftest::Column;
using tarnex::dbftest::L;
using tarnex::dbftest::R;
namespace fs = std::filesystem;

// The columns of every table here: an ID (text or number, as the case
// asks), then a number, a date and a text the jobs never use.
const Column Val{"VAL", 'N', 10, 2};
const Column When{"WHEN", 'D', 8};
const Column Note{"NOTE", 'C', 10};

class JobPointValuesTest : public JobTest {
protected:
    void SetUp() override {
        JobTest::SetUp();
        if (HasFatalFailure()) return;
        V().RouteCriteria = 1;
    }

    // layers/AName.shp: APoints points near spread-out nodes, its .dbf the
    // columns AID, VAL, WHEN, NOTE with these records (each the bytes after
    // the deletion flag).
    TKelvaneTablePtr Table(const std::string& AName, const Column& AID, const std::vector<std::string>& ARecords,
                           int32_t APoints = 3) {
        std::vector<TPointRow> rows;
        for (int32_t i = 0; i < APoints; ++i)
            rows.push_back({"x", NW().Node2Coordinate(1 + i * 29 % NW().NodeCount())});
        const std::string shp = dir_.string() + "/layers/" + AName + ".shp";
        WritePointShp(shp, rows);
        fs::remove(fs::path(shp).replace_extension(".cpg"));
        tarnex::dbftest::WriteBytes(fs::path(shp).replace_extension(".dbf").string(),
                                    tarnex::dbftest::MakeDbf({AID, Val, When, Note}, ARecords));
        return FolderTable(*ws_->Connection, AName + ".shp");
    }
    // A record of a table with a text ID.
    static std::string Row(const std::string& AID, const std::string& AVal, const std::string& AWhen,
                           const std::string& ANote = "n") {
        return L(AID, 10) + R(AVal, 10) + L(AWhen, 8) + L(ANote, 10);
    }

    enum TJobKind { jkIsochronePerRecord, jkIsochroneAll, jkMatrix, jkJoin };
    static constexpr TJobKind JobKinds[] = {jkIsochronePerRecord, jkIsochroneAll, jkMatrix, jkJoin};
    static const char* KindName(TJobKind AKind) {
        switch (AKind) {
            case jkIsochronePerRecord: return "isochrone per record";
            case jkIsochroneAll: return "isochrone of all records";
            case jkMatrix: return "distance matrix";
            case jkJoin: return "spatial join";
        }
        return "";
    }

    // The job of AKind on ATable (ID field "ID"), run into AOutput as its
    // page runs it (the matrix's IDs loaded first; an error there is the
    // run's).
    std::unique_ptr<TKelvaneThreadJob> Run(TJobKind AKind, const TKelvaneTablePtr& ATable,
                                           const std::string& AOutput) {
        std::unique_ptr<TKelvaneThreadJob> job;
        switch (AKind) {
            case jkIsochronePerRecord:
            case jkIsochroneAll: {
                auto j = std::make_unique<TKelvaneIsochrone>(*ws_->Network);
                j->FTable = ATable;
                j->FField = "ID";
                j->FSteps.Add(1);
                j->FCalculation = AKind == jkIsochronePerRecord ? imLinkBasedPerRecord : imLinkBased;
                j->FOutput = AOutput;
                job = std::move(j);
                break;
            }
            case jkMatrix: {
                auto j = std::make_unique<TKelvaneDistanceMatrix>(*ws_->Network);
                j->FFromTable = ATable;
                j->FFromField = "ID";
                j->FOutput = AOutput;
                EXPECT_TRUE(j->LoadSL()) << j->FNonUniqueField;
                job = std::move(j);
                break;
            }
            case jkJoin: {
                auto j = std::make_unique<TKelvaneSpatialJoin>(*ws_->Network);
                j->FTable = ATable;
                j->FField = "ID";
                j->FOutput = AOutput;
                job = std::move(j);
                break;
            }
        }
        job->Run();
        return job;
    }
    // The run wrote its outputs whole.
    static void ExpectWritten(TJobKind AKind, const TKelvaneThreadJob& AJob, const std::string& AOutput) {
        EXPECT_EQ(AJob.FatalMessage(), "");
        EXPECT_EQ(AJob.Outcome(), TJobOutcome::joCompleted);
        if (AKind == jkIsochronePerRecord) {
            EXPECT_EQ(static_cast<const TKelvaneIsochrone&>(AJob).Generated().size(), 3u);
        } else {
            // A matrix without route objects is a table of rows only.
            EXPECT_TRUE(fs::exists(AOutput + (AKind == jkMatrix ? ".dbf" : ".shp"))) << AOutput;
        }
    }

    std::string Out(const std::string& AName) const { return dir_.string() + "/" + AName; }
};

const Column TextID{"ID", 'C', 10};

struct BadValue {
    const char* Case;
    std::string Record;  // record 2, with the value no job uses
};

// Record 2 of a text-ID table with one value of another column that
// cannot be converted.
const BadValue BadValues[] = {
    {"decimal comma", L("B", 10) + R("-2,25", 10) + L("20240102", 8) + L("n", 10)},
    {"words in a number", L("B", 10) + R("n/a", 10) + L("20240102", 8) + L("n", 10)},
    {"date not YYYYMMDD", L("B", 10) + R("1.5", 10) + L("20x20102", 8) + L("n", 10)},
};

TEST_F(JobPointValuesTest, AValueNoJobUsesStopsNone) {
    for (size_t c = 0; c < std::size(BadValues); ++c) {
        SCOPED_TRACE(BadValues[c].Case);
        const TKelvaneTablePtr t = Table("bad" + std::to_string(c), TextID,
                                         {Row("A", "1.5", "20240101"), BadValues[c].Record, Row("C", "3", "20240103")});
        ASSERT_TRUE(t);
        for (const TJobKind kind : JobKinds) {
            SCOPED_TRACE(KindName(kind));
            const std::string out = Out("out" + std::to_string(c) + "_" + std::to_string(kind));
            const auto job = Run(kind, t, out);
            ExpectWritten(kind, *job, out);
            EXPECT_EQ(job->ResultNote(), "");
        }
        auto iso = std::make_unique<TKelvaneIsochrone>(*ws_->Network);
        iso->FTable = t;
        iso->FField = "ID";
        EXPECT_TRUE(iso->TestUniqueness());
    }
}

TEST_F(JobPointValuesTest, AnUnreadableIdNamesTheTableTheRecordAndTheField) {
    const Column numberID{"ID", 'N', 10};
    const TKelvaneTablePtr t = Table("badid", numberID,
                                     {R("1", 10) + R("1.5", 10) + L("20240101", 8) + L("n", 10),
                                      R("2x", 10) + R("2", 10) + L("20240102", 8) + L("n", 10),
                                      R("3", 10) + R("3", 10) + L("20240103", 8) + L("n", 10)});
    ASSERT_TRUE(t);
    const std::string said =
        "Record 2 of table badid.shp: the value of field ID cannot be read ('2x' is not a valid floating point value)";
    for (const TJobKind kind : {jkIsochronePerRecord, jkIsochroneAll, jkJoin}) {
        SCOPED_TRACE(KindName(kind));
        const auto job = Run(kind, t, Out("badid" + std::to_string(kind)));
        EXPECT_EQ(job->FatalMessage(), said);
        EXPECT_EQ(job->Outcome(), TJobOutcome::joFailed);
    }
    // The pages' checks before a run say it too, not that the IDs repeat.
    auto iso = std::make_unique<TKelvaneIsochrone>(*ws_->Network);
    iso->FTable = t;
    iso->FField = "ID";
    try {
        iso->TestUniqueness();
        ADD_FAILURE() << "the IDs were read";
    } catch (const std::exception& e) {
        EXPECT_EQ(std::string(e.what()), said);
    }
    auto matrix = std::make_unique<TKelvaneDistanceMatrix>(*ws_->Network);
    matrix->FFromTable = t;
    matrix->FFromField = "ID";
    try {
        matrix->LoadSL();
        ADD_FAILURE() << "the IDs were read";
    } catch (const std::exception& e) {
        EXPECT_EQ(std::string(e.what()), said);
    }
}

// The .dbf of a table of three points as it is damaged.
struct Damage {
    const char* Case;
    size_t Records;  // the records the .dbf is written with (of three)
    std::function<void(std::vector<uint8_t>&)> Change;
    // What is said of it after "is damaged: ", %s the table's .shp.
    const char* Said;
    // Its records past the table read empty, so their IDs repeat.
    bool IDsRepeat;
};

// A .dbf cut short, miscounted or short of records: each job still runs on
// its shapes and says, beside its result, what is wrong with the table and
// that the records it does not hold read as empty.
TEST_F(JobPointValuesTest, ADamagedTableIsSaidBesideTheResult) {
    using tarnex::dbftest::GetLE;
    using tarnex::dbftest::PutLE;
    const auto addToCount = [](std::vector<uint8_t>& b) { PutLE<int32_t>(b, 4, GetLE<int32_t>(b, 4) + 1); };
    const auto longerRecords = [](std::vector<uint8_t>& b) {
        PutLE<uint16_t>(b, 10, static_cast<uint16_t>(GetLE<uint16_t>(b, 10) + 3));
    };
    const auto countZero = [](std::vector<uint8_t>& b) { PutLE<int32_t>(b, 4, 0); };
    const Damage damages[] = {
        {"a record fewer than the header counts", 2, addToCount,
         "3 records of 39 bytes from offset 161 need more than the file's 240 bytes; it has 2 records for the 3 "
         "shapes of %s",
         false},
        {"a record length a few bytes too large", 3, longerRecords,
         "3 records of 42 bytes from offset 161 need more than the file's 279 bytes; it has 2 records for the 3 "
         "shapes of %s",
         false},
        {"a sound table a record short", 2, [](std::vector<uint8_t>&) {},
         "it has 2 records for the 3 shapes of %s", false},
        {"a record count of 0 before the records", 3, countZero,
         "its header counts 0 records, but 3 whole records follow it; it has 0 records for the 3 shapes of %s", true},
    };
    for (size_t d = 0; d < std::size(damages); ++d) {
        const Damage& c = damages[d];
        SCOPED_TRACE(c.Case);
        const std::string name = "damaged" + std::to_string(d);
        // IDs as wide as their column stay apart when read a few bytes off.
        std::vector<std::string> records = {Row(std::string(10, 'A'), "1", "20240101"),
                                            Row(std::string(10, 'B'), "2", "20240102"),
                                            Row(std::string(10, 'C'), "3", "20240103")};
        records.resize(c.Records);
        ASSERT_TRUE(Table(name, TextID, records));
        const std::string dbf = dir_.string() + "/layers/" + name + ".dbf";
        std::vector<uint8_t> bytes = tarnex::dbftest::ReadBytes(dbf);
        c.Change(bytes);
        tarnex::dbftest::WriteBytes(dbf, bytes);
        const std::string said = "Table file " + dbf + " is damaged: " + tarnex::Format(c.Said, {name + ".shp"}) +
                                 "; the records it does not hold read as empty";
        // Listed anew, so that its scan reads the file as it is now.
        ws_->Connection->Close();
        const TKelvaneTablePtr t = FolderTable(*ws_->Connection, name + ".shp");
        ASSERT_TRUE(t);
        for (const TJobKind kind : {jkIsochroneAll, jkMatrix, jkJoin}) {
            if (kind == jkMatrix && c.IDsRepeat) continue;
            SCOPED_TRACE(KindName(kind));
            const std::string out = Out(name + "_" + std::to_string(kind));
            const auto job = Run(kind, t, out);
            ExpectWritten(kind, *job, out);
            EXPECT_EQ(job->ResultNote(), said);
        }
    }
}

// A points table whose records past some point read empty (a .dbf cut
// inside record 8, or a sound one with fewer records than shapes): the
// matrix's and the isochrone page's checks refuse the ID field, naming the
// value, two records that hold it and the table's damage. A repeat in a
// sound table is named without damage.
TEST_F(JobPointValuesTest, ARepeatedIdIsNamedWithItsRecordsAndTheTablesDamage) {
    const Column numberID{"ID", 'N', 10};
    std::vector<std::string> twelve;
    for (int32_t i = 1; i <= 12; ++i)
        twelve.push_back(R(std::to_string(i), 10) + R("1", 10) + L("20240101", 8) + L("n", 10));
    std::vector<std::string> repeated = twelve;
    repeated[4].replace(0, 10, R("3", 10));
    const auto cutInRecord8 = [](std::vector<uint8_t>& b) { b.resize(161 + 7 * 39 + 5); };
    const struct {
        const char* Name;
        std::vector<std::string> Records;
        std::function<void(std::vector<uint8_t>&)> Change;
        std::string Said;  // after the system's text; %s the .dbf
    } cases[] = {
        {"cut8", twelve, cutInRecord8,
         "\nRecords 8 and 9 both hold \"0\"\nTable file %s is damaged: 12 records of 39 bytes from offset 161 need "
         "more than the file's 439 bytes; it has 7 records for the 12 shapes of cut8.shp; the records it does not "
         "hold read as empty"},
        {"short10", std::vector<std::string>(twelve.begin(), twelve.begin() + 10), [](std::vector<uint8_t>&) {},
         "\nRecords 11 and 12 both hold \"0\"\nTable file %s is damaged: it has 10 records for the 12 shapes of "
         "short10.shp; the records it does not hold read as empty"},
        {"repeat", repeated, [](std::vector<uint8_t>&) {}, "\nRecords 3 and 5 both hold \"3\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        ASSERT_TRUE(Table(c.Name, numberID, c.Records, 12));
        const std::string dbf = dir_.string() + "/layers/" + c.Name + ".dbf";
        std::vector<uint8_t> bytes = tarnex::dbftest::ReadBytes(dbf);
        c.Change(bytes);
        tarnex::dbftest::WriteBytes(dbf, bytes);
        ws_->Connection->Close();
        const TKelvaneTablePtr t = FolderTable(*ws_->Connection, std::string(c.Name) + ".shp");
        ASSERT_TRUE(t);
        const std::string said = "Field ID is not unique. Please choose another" + tarnex::Format(c.Said, {dbf});

        auto matrix = std::make_unique<TKelvaneDistanceMatrix>(*ws_->Network);
        matrix->FFromTable = t;
        matrix->FFromField = "ID";
        EXPECT_FALSE(matrix->LoadSL());
        EXPECT_EQ(matrix->FNotUniqueMessage, said);
        // The same table as to-table.
        auto to = std::make_unique<TKelvaneDistanceMatrix>(*ws_->Network);
        to->FFromTable = Table(std::string(c.Name) + "_from", numberID, {twelve[0]}, 1);
        to->FFromField = "ID";
        to->FToTable = t;
        to->FToField = "ID";
        EXPECT_FALSE(to->LoadSL());
        EXPECT_EQ(to->FNotUniqueMessage, said);

        auto iso = std::make_unique<TKelvaneIsochrone>(*ws_->Network);
        iso->FTable = t;
        iso->FField = "ID";
        EXPECT_FALSE(iso->TestUniqueness());
        EXPECT_EQ(iso->FNotUniqueMessage, said);
        // A per-record run that skipped the check refuses with the same words.
        const auto job = Run(jkIsochronePerRecord, t, Out(std::string(c.Name) + "_iso"));
        EXPECT_EQ(job->FatalMessage(), said);
        EXPECT_TRUE(static_cast<const TKelvaneIsochrone&>(*job).Generated().empty());
    }
}

}  // namespace
