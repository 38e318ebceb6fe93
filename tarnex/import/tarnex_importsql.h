// The network import from one table of a spatial database (PostGIS, SQL
// Server, Oracle) or of a GeoPackage file. The table is read once, forward
// only: every row becomes one link, numbered from 1 in the order the rows
// arrive, and goes through the same frame and build steps as the line-file
// import.
//
// Every statement binds its values as parameters and quotes its identifiers;
// the caller's where clause is the one piece of SQL text taken as given, and
// it cannot change anything: PostGIS runs in a read-only transaction, a
// GeoPackage is opened read-only and an ODBC session rolls back at its end.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "db/tarnex_db.h"
#include "import/tarnex_import.h"

namespace tarnex {

// The EWKB value of one row, decoded with every offset checked.
struct TEWKBLine {
    enum TKind { Line, MultiSection, NotPolyLine, Truncated } kind = Truncated;
    int32_t type = 0;      // the geometry type (low byte of the type word)
    int32_t sections = 0;  // lines of a multi line string
    int32_t points = 0;    // points of the line
    bool hasSRID = false;
    int32_t srid = 0;
};

// Decodes Bytes (EWKB or ISO WKB in either byte order; Z and M skipped) into
// Vertices, which only grows. Points are read only when points <=
// MaxLinkVertices.
TEWKBLine DecodeEWKBLine(const std::vector<uint8_t>& Bytes, TFloatPointArray& Vertices);
TEWKBLine DecodeEWKBLine(const uint8_t* Data, size_t Size, TFloatPointArray& Vertices);

// One geometry value of a row: a line in Vertices[0 .. points), or the error
// record the row gets.
struct TSqlLine {
    bool line = false;
    TErrorCode code = ecInvalidGeography;  // when not a line
    int32_t value = 0;
    int32_t points = 0;
    bool header = false;  // the value's header was readable (srid is valid)
    int32_t srid = 0;
};

// A GeoPackage geometry blob: the "GP" header with any envelope, then a WKB
// line string (a multi line string of one line is that line). Every offset
// is checked against the blob's size.
TSqlLine DecodeGeoPackageLine(const std::vector<uint8_t>& Blob, TFloatPointArray& Vertices);

// SQL Server's serialization of a geometry or geography value (versions 1
// and 2, with Z and M arrays skipped). Geography stores latitude first; the
// vertices come back as x = longitude, y = latitude.
TSqlLine DecodeMSSQLLine(const std::vector<uint8_t>& Bytes, bool Geography, TFloatPointArray& Vertices);

// Hex text as the server renders geometry values; false for an odd length or
// a character that is not a hex digit.
bool HexToBytes(const std::string& Hex, std::vector<uint8_t>& Bytes);

// The coordinate unit of a MapInfo CoordSys clause (the text between its
// first two double quotes), cuDeg without quotes, cuM for unknown names.
TCoordinateUnit CoordSysUnit(const std::string& CoordSys);

// The progress window ends of the record loop, the road names and the
// external ids from the source's weights, each step on or off.
struct TProgressWindows {
    int32_t records = 0, roadnames = 0, externids = 0;
};
TProgressWindows ProgressWindows(int32_t w0, int32_t w1, int32_t w2, int32_t w3, bool RoadNames, bool ExternIds,
                                 bool Geometry);

// A check of the external-id column failed: the caller may run the import
// again without that column.
class EExternalIdField : public Exception {
public:
    using Exception::Exception;
    const char* ClassName() const noexcept override { return "EExternalIdField"; }
};

// The clause (" order by ...", or "") that ends a query of a table so its
// rows come in the order the import numbers the links built from them (row
// k is link k): the primary key's columns, else PostGIS's ctid and
// Oracle's rowid (the table aliased "t"); SQL Server tables without a key
// have none. Table is the catalog's name in Schema (Oracle: Owner).
std::string PostGISImportOrderBy(TDbConnection& Con, const std::string& Schema, const std::string& Table);
std::string MSSQLImportOrderBy(TDbConnection& Con, const std::string& Schema, const std::string& Table);
std::string OracleImportOrderBy(TDbConnection& Con, const std::string& Owner, const std::string& Table);

class TImportSQL : public TImport {
public:
    int32_t LimitFileIndex() const { return fLimitFileIndex; }
    // Exception "Limit file index should be 1..9" outside 1..9.
    void SetLimitFileIndex(int32_t Value);
    int32_t RoadNameFileIndex() const { return fRoadNameFileIndex; }
    // Exception "Roadname file index should be 1..99" outside 1..99.
    void SetRoadNameFileIndex(int32_t Value);
    const std::string& WhereClause() const { return fWhereClause; }
    void SetWhereClause(const std::string& V) { fWhereClause = V; }
    // Rows always come in the order of the table's primary key (PostGIS and
    // Oracle: the physical order when it has none), so that every run on an
    // unchanged table (a further limit file, say) numbers the links alike;
    // the flag is kept for callers that set it and changes nothing.
    bool Original_Order = false;

    // PostgreSQL with PostGIS: the table TableName of Schema; without a
    // schema the name is looked up in every schema the user can see and a
    // name found in several is refused. geography builds the network in
    // Directory.
    void ExecutePostGIS(const TDbConnectParams& Connection, const std::string& Schema, const std::string& TableName,
                        bool geography, const std::string& attribute, const std::string& roadname,
                        const std::string& externalid, const std::string& limit, const std::string& ZFrom,
                        const std::string& ZTo);
    void ExecutePostGIS(const TDbConnectParams& Connection, const std::string& TableName, bool geography,
                        const std::string& attribute, const std::string& roadname, const std::string& externalid,
                        const std::string& limit, const std::string& ZFrom, const std::string& ZTo);

    // One feature table of a GeoPackage file, opened read-only.
    void ExecuteGeoPackage(const std::string& FileName, const std::string& TableName, bool geography,
                           const std::string& attribute, const std::string& roadname, const std::string& externalid,
                           const std::string& limit, const std::string& ZFrom, const std::string& ZTo);

    // SQL Server (geometry or geography column) through ODBC: settings, a
    // whole connection string, or a session the caller already holds.
    void ExecuteMSSQL(const TOdbcConnectParams& Connection, const std::string& TableName, bool geography,
                      const std::string& attribute, const std::string& roadname, const std::string& externalid,
                      const std::string& limit, const std::string& ZFrom, const std::string& ZTo);
    void ExecuteMSSQL2(const std::string& ConnectionString, const std::string& TableName, bool geography,
                       const std::string& attribute, const std::string& roadname, const std::string& externalid,
                       const std::string& limit, const std::string& ZFrom, const std::string& ZTo);
    void ExecuteMSSQL(TDbConnection& Session, const std::string& TableName, bool geography,
                      const std::string& attribute, const std::string& roadname, const std::string& externalid,
                      const std::string& limit, const std::string& ZFrom, const std::string& ZTo);
    // The same for the table TableName of Schema; without a schema the name
    // is looked up in every schema and a name found in several is refused.
    void ExecuteMSSQL(const TOdbcConnectParams& Connection, const std::string& Schema, const std::string& TableName,
                      bool geography, const std::string& attribute, const std::string& roadname,
                      const std::string& externalid, const std::string& limit, const std::string& ZFrom,
                      const std::string& ZTo);
    void ExecuteMSSQL(TDbConnection& Session, const std::string& Schema, const std::string& TableName,
                      bool geography, const std::string& attribute, const std::string& roadname,
                      const std::string& externalid, const std::string& limit, const std::string& ZFrom,
                      const std::string& ZTo);

    // Oracle Spatial (an SDO_GEOMETRY column) through ODBC, the same three ways.
    void ExecuteOracle(const TOdbcConnectParams& Connection, const std::string& TableName, bool geography,
                       const std::string& attribute, const std::string& roadname, const std::string& externalid,
                       const std::string& limit, const std::string& ZFrom, const std::string& ZTo);
    void ExecuteOracle2(const std::string& ConnectionString, const std::string& TableName, bool geography,
                        const std::string& attribute, const std::string& roadname, const std::string& externalid,
                        const std::string& limit, const std::string& ZFrom, const std::string& ZTo);
    void ExecuteOracle(TDbConnection& Session, const std::string& TableName, bool geography,
                       const std::string& attribute, const std::string& roadname, const std::string& externalid,
                       const std::string& limit, const std::string& ZFrom, const std::string& ZTo);
    // The same for the table TableName of Owner (each as given, else as
    // Oracle keeps unquoted names: upper case); without an owner the name
    // is looked up in every schema and a name found in several is refused.
    void ExecuteOracle(const TOdbcConnectParams& Connection, const std::string& Owner, const std::string& TableName,
                       bool geography, const std::string& attribute, const std::string& roadname,
                       const std::string& externalid, const std::string& limit, const std::string& ZFrom,
                       const std::string& ZTo);
    void ExecuteOracle(TDbConnection& Session, const std::string& Owner, const std::string& TableName,
                       bool geography, const std::string& attribute, const std::string& roadname,
                       const std::string& externalid, const std::string& limit, const std::string& ZFrom,
                       const std::string& ZTo);
    // Twice the largest vertex count of the last Oracle run's table.
    int64_t MaxOrdinateCount() const { return fMaxOrdinateCount; }

    // The schema (Oracle: owner) of the last database run's table, as the
    // catalog spells it; later reads of the table address it there.
    const std::string& TableSchema() const { return fTableSchema; }
    int32_t Srid() const { return fSrid; }
    int64_t RecordCount() const { return fRecCount; }
    // The statement of the last main query (for the log; it holds no values).
    const std::string& MainQuery() const { return fMainQuery; }

private:
    struct TRun;
    void BeginRun(TRun& R, const std::string& TableName, bool geography, const std::string& attribute,
                  const std::string& roadname, const std::string& externalid, const std::string& limit,
                  const std::string& ZFrom, const std::string& ZTo);
    void RunSource(TRun& R, int32_t w0, int32_t w1, int32_t w2, int32_t w3);
    void CheckSideFields(TRun& R);
    void ReadSideValues(TRun& R, TDbQuery& Q);
    void WriteSideFiles(TRun& R);
    void CountTableRecords(TRun& R);
    void CheckField(TRun& R, const std::string& F, bool ZLevel, bool Numeric, bool Text);
    void RangeCheck(TRun& R, const std::string& F, double Min, double Max, const char* Low, const char* High);
    void ReadMapCatalog(TRun& R, const std::string& Exists, const std::string& Row);
    void UnitFromCoordSys(TRun& R);
    void ReadRows(TRun& R);
    void FirstGeometry(TRun& R, const TSqlLine& G);
    void ImportMSSQL(TDbConnection& Session, const std::string& Schema, const std::string& TableName, bool geography,
                     const std::string& attribute, const std::string& roadname, const std::string& externalid,
                     const std::string& limit, const std::string& ZFrom, const std::string& ZTo);
    void ImportOracle(TDbConnection& Session, const std::string& Owner, const std::string& TableName, bool geography,
                      const std::string& attribute, const std::string& roadname, const std::string& externalid,
                      const std::string& limit, const std::string& ZFrom, const std::string& ZTo);

    int32_t fLimitFileIndex = 1;
    int32_t fRoadNameFileIndex = 1;
    std::string fWhereClause;
    int32_t fSrid = 0;
    int64_t fRecCount = 0;
    std::string fMainQuery;
    int64_t fMaxOrdinateCount = 0;
    std::string fTableSchema;
};

}  // namespace tarnex
