// The private PostgreSQL/PostGIS cluster that scripts/with-postgres starts
// around the test run. Tests that need it call RequirePostgres(): without a
// server they skip with a message, but fail when CI or
// KELVANE_REQUIRE_POSTGRES=1 says the server must be there.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "db/tarnex_db.h"

namespace tarnex::pgtest {

inline std::string EnvOr(const char* Name, const std::string& Default = {}) {
    const char* v = std::getenv(Name);
    return v && *v ? std::string(v) : Default;
}

inline bool PostgresRequired() {
    return !EnvOr("CI").empty() || EnvOr("KELVANE_REQUIRE_POSTGRES") == "1";
}

// Settings of the test cluster, or nothing when none was started.
inline std::optional<TDbConnectParams> TestServer() {
    if (EnvOr("KELVANE_PG_HOST").empty()) return std::nullopt;
    TDbConnectParams p;
    p.Server = EnvOr("KELVANE_PG_HOST");
    p.Database = EnvOr("KELVANE_PG_DATABASE", "kelvane_test");
    p.Username = EnvOr("KELVANE_PG_USER", "postgres");
    return p;
}

}  // namespace tarnex::pgtest

// In a test body or SetUp: skips (or fails in CI) without the test cluster.
#define REQUIRE_POSTGRES()                                                                             \
    do {                                                                                               \
        if (!::tarnex::pgtest::TestServer()) {                                                         \
            if (::tarnex::pgtest::PostgresRequired())                                                  \
                FAIL() << "PostgreSQL test cluster missing (run the tests through scripts/with-postgres)"; \
            GTEST_SKIP() << "no PostgreSQL test cluster: run the tests through scripts/with-postgres";  \
        }                                                                                              \
    } while (0)
