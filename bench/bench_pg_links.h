// A PostGIS table of generated links for the database import benchmarks,
// made once by the server itself: each row one 4-point line from one grid
// point to the next, with an integer column speed. Needs the private
// cluster of scripts/with-postgres (KELVANE_PG_HOST and friends).
#pragma once

#include <cstdint>
#include <cstdlib>
#include <string>

#include "db/tarnex_db.h"

namespace benchpg {

inline std::string Env(const char* n, const std::string& d = {}) {
    const char* v = std::getenv(n);
    return v && *v ? v : d;
}

// The cluster's settings; Server is empty without one.
inline tarnex::TDbConnectParams Params() {
    tarnex::TDbConnectParams p;
    p.Server = Env("KELVANE_PG_HOST");
    p.Database = Env("KELVANE_PG_DATABASE", "kelvane_test");
    p.Username = Env("KELVANE_PG_USER", "postgres");
    return p;
}

// (Re)makes Table in the public schema with Links rows, keyed by id.
inline void MakeLinksTable(const std::string& Table, int64_t Links) {
    using tarnex::QuoteIdentifier;
    auto con = tarnex::ConnectPostgreSQL(Params());
    con->Execute("DROP TABLE IF EXISTS " + QuoteIdentifier(Table));
    con->Execute("CREATE TABLE " + QuoteIdentifier(Table) +
                 " (id serial primary key, speed int, geom geometry(LineString, 4326))");
    con->Execute("INSERT INTO " + QuoteIdentifier(Table) +
                     " (speed, geom) SELECT g % 100, ST_SetSRID(ST_MakeLine(ARRAY[ST_MakePoint(x, y), "
                     "ST_MakePoint(x + 0.0003, y + 0.0001), ST_MakePoint(x + 0.0007, y - 0.0001), "
                     "ST_MakePoint(x + 0.001, y)]), 4326) FROM (SELECT g, 7 + (g % 1000) * 0.001 AS x, "
                     "43 + (g / 1000) * 0.001 AS y FROM generate_series(0, $1::bigint - 1) g) s",
                 {std::to_string(Links)});
    con->Execute("ANALYZE " + QuoteIdentifier(Table));
}

inline void DropLinksTable(const std::string& Table) {
    auto con = tarnex::ConnectPostgreSQL(Params());
    con->Execute("DROP TABLE IF EXISTS " + tarnex::QuoteIdentifier(Table));
}

}  // namespace benchpg
