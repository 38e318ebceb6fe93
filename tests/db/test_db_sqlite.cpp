// The SQLite adapter on files made in the test with sqlite3: read-only
// opening, bound parameters, one statement per call and values taken as
// stored.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>

#include "db/tarnex_db.h"
#include "support/expect_throw.h"
#include "support/test_files.h"

namespace tarnex {
namespace {

class SqliteAdapter : public testfiles::TempDirTest {
protected:
    void SetUp() override {
        TempDirTest::SetUp();
        file_ = Path("t.sqlite");
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(file_.c_str(), &db), SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(db,
                               "create table t (i integer, r real, s text, b blob);"
                               "insert into t values (9007199254740993, 0.30000000000000004, 'it''s', x'0001ff');"
                               "insert into t values (null, 2.5, null, null);",
                               nullptr, nullptr, nullptr),
                  SQLITE_OK);
        sqlite3_close(db);
        // Connects only after the writing handle is closed, so the rows are complete in the file
        // by then.
        con_ = ConnectSQLite(file_);
    }
    std::string file_;
    std::unique_ptr<TDbConnection> con_;
};

// 9007199254740993 is 2 to the power 53 plus 1, which a double would round to ...992.
// 0.30000000000000004 needs 17 digits and would come back as 0.3 from a text of 15.
TEST_F(SqliteAdapter, ValuesAsStored) {
    auto q = con_->Open("select i, r, s, b from t order by rowid");
    ASSERT_TRUE(q->Next());
    // Neither goes through a 15-digit text form.
    EXPECT_EQ(q->AsInteger(0), 9007199254740993LL);
    EXPECT_EQ(q->AsFloat(1), 0.30000000000000004);
    EXPECT_EQ(q->AsText(2), "it's");
    EXPECT_EQ(q->AsBytes(3), (std::vector<uint8_t>{0, 1, 255}));
    EXPECT_EQ(q->FieldName(1), "r");
    ASSERT_TRUE(q->Next());
    EXPECT_TRUE(q->IsNull(0));
    // A NULL reads as empty text, so only IsNull tells it from a stored empty string.
    EXPECT_EQ(q->AsText(2), "");
    // A fraction is refused, not cut to 2.
    ExpectThrowMessage<EDatabaseError>([&] { q->AsInteger(1); }, "Field r holds '2.5', not an integer");
}

TEST_F(SqliteAdapter, ReadOnlyAndOneStatement) {
    const std::string m = MessageOf<EDatabaseError>([&] { con_->Execute("delete from t"); });
    EXPECT_NE(m.find("readonly"), std::string::npos) << m;
    ExpectThrowMessage<EDatabaseError>([&] { con_->Open("select 1; delete from t"); },
                                       "SQLite: only one statement may be run at a time");
    auto q = con_->Open("select count(*) from t");
    ASSERT_TRUE(q->Next());
    // Both rows are still there, so neither the refused delete nor the one after the semicolon
    // took effect.
    EXPECT_EQ(q->AsInteger(0), 2);
    // A missing file is refused and not created.
    const std::string missing = Path("none.sqlite");
    // sqlite3_open by default creates a file that is missing, so the adapter has to open in a way
    // that does not.
    EXPECT_THROW(ConnectSQLite(missing), EDatabaseError);
    EXPECT_FALSE(std::filesystem::exists(missing));
}

TEST_F(SqliteAdapter, ParametersAreValuesNeverSql) {
    const std::string evil = "it's\" or 1=1 --";
    auto q = con_->Open("select ?, ? is null, count(*) from t where s = ?", {evil, std::nullopt, "it's"});
    ASSERT_TRUE(q->Next());
    EXPECT_EQ(q->AsText(0), evil);
    EXPECT_EQ(q->AsInteger(1), 1);
    // The third parameter matches the one row that holds "it's", though its quote would end a
    // literal if pasted into the text.
    EXPECT_EQ(q->AsInteger(2), 1);
    EXPECT_FALSE(q->Next());
    // Stepping a finished SQLite statement again can start it over from the first row, so the end
    // has to be remembered: Next stays false however often it is asked.
    EXPECT_FALSE(q->Next());
    ExpectThrowMessage<EDatabaseError>([&] { q->AsText(0); }, "No current row");
    // SQLite itself would take an unbound parameter as NULL without a word, so the count is
    // checked first.
    ExpectThrowMessage<EDatabaseError>([&] { con_->Open("select ?", {}); },
                                       "SQLite: the statement takes 1 parameters, not 0");
}

}  // namespace
}  // namespace tarnex
