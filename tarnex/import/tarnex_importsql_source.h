// Inside the database import: what each database does its own way (a
// TSqlSource) and the state of one run (TImportSQL::TRun). The frame in
// tarnex_importsql_run.cpp does everything else the same way for all.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "db/tarnex_db.h"
#include "import/tarnex_importsql.h"

namespace tarnex {

class TSqlSource {
public:
    explicit TSqlSource(TDbConnection& Con) : con(Con) {}
    virtual ~TSqlSource() = default;
    TSqlSource(const TSqlSource&) = delete;
    TSqlSource& operator=(const TSqlSource&) = delete;

    // An identifier as this server reads it, whatever characters it holds.
    virtual std::string Quote(const std::string& Name) const { return QuoteIdentifier(Name); }
    // The catalog's type name of column F of the run's table; "" when the
    // table has no such column.
    virtual std::string ColumnType(const std::string& F) = 0;
    virtual bool IsNumeric(const std::string& Type) const = 0;
    virtual bool IsText(const std::string& Type) const = 0;
    // What follows the main query (" order by ..."), or "".
    virtual std::string OrderBy() { return {}; }
    // The select-list items that carry the geometry (Decode reads them from
    // its first column on).
    virtual std::vector<std::string> GeometryItems(const std::string& GeoField) { return {Quote(GeoField)}; }
    // The geometry of the current row; called only when the first item is not NULL.
    virtual TSqlLine Decode(TDbQuery& Q, int32_t Col, TFloatPointArray& Vertices) = 0;
    // The spatial reference of an SRID (EPSG code and WKT); false when the
    // server has no single row for it. Sources that settle the reference
    // before the pass never get asked.
    virtual bool FirstRowReference() const { return true; }
    virtual bool SpatialRef(int32_t Srid, int32_t& Epsg, std::string& Wkt) = 0;

    TDbConnection& con;
    // Ending of the external-id uniqueness message.
    std::string duplicateEnding = " has no unique values";
    std::string noGeometry = "No geometry field found";
    TImportSource kind = isPostGIS, kindZ = isPostGISZ;
    // Whether the attribute, road-name, limit and z-level columns must have
    // a type of the source's lists (their existence is always checked).
    bool checkSideTypes = true;
};

struct TImportSQL::TRun {
    std::unique_ptr<TDbConnection> ownCon;  // when the run opened it
    std::unique_ptr<TSqlSource> source;
    std::string name;    // the table name for messages
    std::string table;   // the table reference of the statements
    std::string where;   // "" or " where " + the caller's clause
    std::string geoField;
    bool geographyType = false;
    std::string zFrom, zTo;
    bool firstGeometry = true;
    bool geography = false;
    std::string attribute, roadname, externalid, limit;
    // Finds the geometry column and settles the coordinate system (source).
    std::function<void()> findGeometry;
    // Query columns of the side fields, -1 when not read.
    int32_t cAttribute = -1, cRoadname = -1, cExternalid = -1, cLimit = -1;
    bool textIds = false, int64Ids = false;
    // The side values of every row, index link - 1, written after the pass.
    std::vector<uint16_t> attributes;
    std::vector<uint8_t> limits;
    std::vector<std::string> roadnames, textIdValues;
    std::vector<int64_t> intIdValues;
};

// Exact, case-sensitive membership of a catalog type name.
template <size_t N>
bool TypeNameInList(const char* const (&List)[N], const std::string& Name) {
    for (const char* t : List)
        if (Name == t) return true;
    return false;
}

}  // namespace tarnex
