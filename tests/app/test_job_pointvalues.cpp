// The jobs on point tables whose .dbf holds values that cannot be read: a
// value the job does not use never stops it, an unreadable ID is named by
// table, record and field, and a damaged .dbf is said beside the result.
// The points (.shp, .shx) are written by GDAL near nodes of the sample
// network; the .dbf beside them is written byte by byte (MakeDbf).
#include <gtest/gtest.h>

#include <filesystem>
#include <iterator>
#include <string>
#include <vector>

#include "Kelvane.BatchJobs.Isochrone.h"
#include "Kelvane.BatchJobs.Join.h"
#include "Kelvane.BatchJobs.Matrix.h"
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

    // layers/AName.shp: three points near spread-out nodes, its .dbf the
    // columns AID, VAL, WHEN, NOTE with these records (each the bytes after
    // the deletion flag).
    TKelvaneTablePtr Table(const std::string& AName, const Column& AID, const std::vector<std::string>& ARecords) {
        std::vector<TPointRow> rows;
        for (int32_t i = 0; i < 3; ++i) rows.push_back({"x", NW().Node2Coordinate(1 + i * 29 % NW().NodeCount())});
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

struct Damage {
    const char* Case;
    size_t At;  // the header's bytes changed: the record count (4) or the record length (10)
    int32_t Add;
};

TEST_F(JobPointValuesTest, ADamagedTableIsSaidBesideTheResult) {
    const Damage damages[] = {{"a record fewer than the header counts", 4, 1},
                              {"a record length a few bytes too large", 10, 3}};
    for (size_t d = 0; d < std::size(damages); ++d) {
        SCOPED_TRACE(damages[d].Case);
        const std::string name = "damaged" + std::to_string(d);
        // Three points; the records of the first two only, or of all three.
        // IDs as wide as their column stay apart when read a few bytes off.
        std::vector<std::string> records = {Row(std::string(10, 'A'), "1", "20240101"),
                                            Row(std::string(10, 'B'), "2", "20240102")};
        if (damages[d].At != 4) records.push_back(Row(std::string(10, 'C'), "3", "20240103"));
        ASSERT_TRUE(Table(name, TextID, records));
        const std::string dbf = dir_.string() + "/layers/" + name + ".dbf";
        std::vector<uint8_t> bytes = tarnex::dbftest::ReadBytes(dbf);
        if (damages[d].At == 4) {
            tarnex::dbftest::PutLE<int32_t>(bytes, 4, tarnex::dbftest::GetLE<int32_t>(bytes, 4) + damages[d].Add);
        } else {
            tarnex::dbftest::PutLE<uint16_t>(
                bytes, 10, static_cast<uint16_t>(tarnex::dbftest::GetLE<uint16_t>(bytes, 10) + damages[d].Add));
        }
        tarnex::dbftest::WriteBytes(dbf, bytes);
        // Listed anew, so that its scan reads the file as it is now.
        ws_->Connection->Close();
        const TKelvaneTablePtr t = FolderTable(*ws_->Connection, name + ".shp");
        ASSERT_TRUE(t);
        for (const TJobKind kind : {jkIsochroneAll, jkMatrix, jkJoin}) {
            SCOPED_TRACE(KindName(kind));
            const std::string out = Out(name + "_" + std::to_string(kind));
            const auto job = Run(kind, t, out);
            ExpectWritten(kind, *job, out);
            const std::string& note = job->ResultNote();
            EXPECT_EQ(note.rfind("Table file " + dbf + " is damaged: ", 0), 0u) << note;
            const std::string tail = "; the records it does not hold read as empty";
            EXPECT_TRUE(note.size() > tail.size() && note.compare(note.size() - tail.size(), tail.size(), tail) == 0)
                << note;
        }
    }
}

}  // namespace
