// The libpq adapter against the private test cluster: bound parameters,
// batched forward reads, fields by name and position, NULLs, identifier
// quoting, and connection failures that never show the password.
#include <gtest/gtest.h>

#include "db/tarnex_db.h"
#include "support/expect_throw.h"
#include "support/postgres_server.h"

namespace tarnex {
namespace {

class PgAdapter : public ::testing::Test {
protected:
    void SetUp() override {
        REQUIRE_POSTGRES();
        con_ = ConnectPostgreSQL(*pgtest::TestServer());
    }
    std::unique_ptr<TDbConnection> con_;
};

TEST(DbQuoteIdentifier, DoublesInnerQuotes) {
    EXPECT_EQ(QuoteIdentifier("roads"), "\"roads\"");
    EXPECT_EQ(QuoteIdentifier("Road Name"), "\"Road Name\"");
    EXPECT_EQ(QuoteIdentifier("a\"b"), "\"a\"\"b\"");
    EXPECT_EQ(QuoteIdentifier(""), "\"\"");
}

TEST_F(PgAdapter, ReadsEveryRowInBatchesInOrder) {
    // 2500 rows fetched 7 at a time: the batch edges must lose or repeat nothing.
    auto q = con_->Open("select g, g * 0.5 as half from generate_series(1, $1::int) g order by g", {"2500"}, 7);
    int64_t expect = 1;
    while (q->Next()) {
        EXPECT_EQ(q->AsInteger(0), expect);
        EXPECT_DOUBLE_EQ(q->AsFloat(q->FieldIndex("HALF")), expect * 0.5);
        ++expect;
    }
    EXPECT_EQ(expect, 2501);
    EXPECT_FALSE(q->Next());
}

TEST_F(PgAdapter, BatchOfExactlyFetchSizeEnds) {
    auto q = con_->Open("select g from generate_series(1, 10) g", {}, 5);
    int n = 0;
    while (q->Next()) ++n;
    EXPECT_EQ(n, 10);
}

TEST_F(PgAdapter, ParametersAreValuesNeverSql) {
    // A value that would end the statement if it were pasted into the text.
    const std::string evil = "x'); drop table nothing; --";
    auto q = con_->Open("select $1::text as v, $2::text is null as n", {evil, std::nullopt});
    ASSERT_TRUE(q->Next());
    EXPECT_EQ(q->AsText(0), evil);
    EXPECT_EQ(q->AsText(1), "t");
    EXPECT_FALSE(q->Next());
}

TEST_F(PgAdapter, FieldsByNameIgnoreCaseAndReportMissingOnes) {
    auto q = con_->Open("select 1 as \"MixedCase\", null::int as empty_one, '\\x0102ff'::bytea as raw");
    ASSERT_TRUE(q->Next());
    EXPECT_EQ(q->FieldCount(), 3);
    EXPECT_EQ(q->FindField("mixedcase"), 0);
    EXPECT_EQ(q->FieldName(0), "MixedCase");
    EXPECT_EQ(q->FindField("nothing"), -1);
    ExpectThrowMessage<EDatabaseError>([&] { q->FieldIndex("nothing"); }, "Field nothing not found in result");
    EXPECT_TRUE(q->IsNull(1));
    ExpectThrowMessage<EDatabaseError>([&] { q->AsInteger(1); }, "Field empty_one is NULL");
    EXPECT_EQ(q->AsBytes(2), (std::vector<uint8_t>{1, 2, 255}));
    ExpectThrowMessage<EDatabaseError>([&] { q->AsText(3); }, "Field index 3 out of range");
}

TEST_F(PgAdapter, QuotedIdentifiersReachOddNames) {
    con_->Execute("BEGIN");
    con_->Execute("CREATE TEMP TABLE " + QuoteIdentifier("we\"ird Name") + " (" + QuoteIdentifier("Col\"1") +
                  " int)");
    con_->Execute("INSERT INTO " + QuoteIdentifier("we\"ird Name") + " VALUES ($1)", {"42"});
    auto q = con_->Open("select " + QuoteIdentifier("Col\"1") + " from " + QuoteIdentifier("we\"ird Name"));
    ASSERT_TRUE(q->Next());
    EXPECT_EQ(q->AsInteger(0), 42);
    EXPECT_EQ(q->FieldName(0), "Col\"1");
    q.reset();
    con_->Execute("ROLLBACK");
}

TEST_F(PgAdapter, ServerErrorsCarryTheServersMessage) {
    const std::string m = MessageOf<EDatabaseError>([&] { con_->Open("select * from no_such_table_here"); });
    EXPECT_NE(m.find("relation \"no_such_table_here\" does not exist"), std::string::npos) << m;
    // The connection stays usable after a failed statement.
    auto q = con_->Open("select 7");
    ASSERT_TRUE(q->Next());
    EXPECT_EQ(q->AsInteger(0), 7);
}

TEST_F(PgAdapter, NonNumbersAreRefused) {
    auto q = con_->Open("select 'abc' as t, '12x' as u");
    ASSERT_TRUE(q->Next());
    ExpectThrowMessage<EDatabaseError>([&] { q->AsInteger(0); }, "Field t holds 'abc', not an integer");
    ExpectThrowMessage<EDatabaseError>([&] { q->AsFloat(1); }, "Field u holds '12x', not a number");
}

TEST_F(PgAdapter, EverySettingReachesTheServer) {
    // The settings are read by libpq when it connects: each must still be
    // alive then (an address sanitizer build stops on one that is not).
    auto q = con_->Open("select current_setting('application_name'), current_user, current_database()");
    ASSERT_TRUE(q->Next());
    EXPECT_EQ(q->AsText(0), "tarnex");
    EXPECT_EQ(q->AsText(1), pgtest::TestServer()->Username);
    EXPECT_EQ(q->AsText(2), pgtest::TestServer()->Database);
}

TEST_F(PgAdapter, NulCharactersAreRefusedNotCut) {
    // libpq reads up to the first NUL: the rest would be dropped unseen.
    using namespace std::string_literals;
    ExpectThrowMessage<EDatabaseError>([&] { con_->Open("select 1 where true\0 and false"s); },
                                       "PostgreSQL: a statement may not contain a NUL character");
    ExpectThrowMessage<EDatabaseError>([&] { con_->Execute("select 1\0; select 2"s); },
                                       "PostgreSQL: a statement may not contain a NUL character");
    ExpectThrowMessage<EDatabaseError>([&] { con_->Open("select $1::text", {"ab\0cd"s}); },
                                       "PostgreSQL: a parameter may not contain a NUL character");
    TDbConnectParams p = *pgtest::TestServer();
    p.Database += "\0other"s;
    ExpectThrowMessage<EDatabaseError>([&] { ConnectPostgreSQL(p); },
                                       "PostgreSQL: a connection setting may not contain a NUL character");
}

TEST_F(PgAdapter, AQueryLeavesNothingBehind) {
    // A query outside a transaction gets its own, which is rolled back: a
    // function it called cannot leave a large object.
    auto count = [&] {
        auto q = con_->Open("select count(*) from pg_largeobject_metadata");
        q->Next();
        return q->AsInteger(0);
    };
    const int64_t before = count();
    {
        auto q = con_->Open("select lo_create(0)");
        ASSERT_TRUE(q->Next());
        EXPECT_EQ(count(), before + 1);
    }
    EXPECT_EQ(count(), before);
}

TEST(PgConnect, FailureNeverShowsThePassword) {
    REQUIRE_POSTGRES();
    TDbConnectParams p = *pgtest::TestServer();
    p.Database = "no_such_database_kelvane";
    p.Password = "S3cret-Pa55word";
    const std::string m = MessageOf<EDatabaseError>([&] { ConnectPostgreSQL(p); });
    EXPECT_NE(m.find("no_such_database_kelvane"), std::string::npos) << m;
    EXPECT_EQ(m.find("S3cret"), std::string::npos) << m;
}

TEST(PgConnect, ValuesAreNotParsedAsConnectionStrings) {
    REQUIRE_POSTGRES();
    // With expansion on, this database name would redirect the connection to
    // the real test database; taken as one value it names no database at all.
    TDbConnectParams p = *pgtest::TestServer();
    p.Database = "dbname=" + p.Database;
    const std::string m = MessageOf<EDatabaseError>([&] { ConnectPostgreSQL(p); });
    EXPECT_NE(m.find("does not exist"), std::string::npos) << m;
}

}  // namespace
}  // namespace tarnex
