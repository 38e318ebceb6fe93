// The frame that every database source shares: the argument and table
// checks, the record count, the side-column checks, the one pass over the
// table and the side files written after it. A TSqlSource supplies what its
// server does differently.
#include <cmath>

#include "foundation/tarnex_exceptions.h"
#include "foundation/tarnex_functions.h"
#include "foundation/tarnex_utf16.h"
#include "gis/tarnex_epsg_coordsys.h"
#include "import/tarnex_importattributes.h"
#include "import/tarnex_importsql.h"
#include "import/tarnex_importsql_source.h"

namespace tarnex {

namespace {

// Leading and trailing blanks and control characters.
std::string TrimControl(const std::string& s) {
    // The casts matter for UTF-8: where char is signed, bytes from 0x80 up would be negative and
    // be trimmed as if they were blanks. A string of blanks only becomes empty.
    size_t b = 0, e = s.size();
    while (b < e && static_cast<unsigned char>(s[b]) <= ' ') ++b;
    while (e > b && static_cast<unsigned char>(s[e - 1]) <= ' ') --e;
    return s.substr(b, e - b);
}

}  // namespace

// Validates the arguments and copies them into R. The caller must still set the name, table and
// source in R, and findGeometry for a geometry import, before it calls RunSource.
void TImportSQL::BeginRun(TRun& R, const std::string& TableName, bool geography, const std::string& attribute,
                          const std::string& roadname, const std::string& externalid, const std::string& limit,
                          const std::string& ZFrom, const std::string& ZTo) {
    fTableSchema.clear();
    if (!geography && attribute.empty() && roadname.empty() && externalid.empty() && limit.empty())
        throw Exception("Nothing to process if all parameters are empty");
    // The clause goes into statements as it is: one statement only.
    if (fWhereClause.find(';') != std::string::npos) throw Exception("Where clause may not contain ';'");
    // A client library ends a statement or a value at a NUL, so the rest of
    // it would be dropped without a word: refuse it before anything runs.
    auto hasNul = [](const std::string& s) { return s.find('\0') != std::string::npos; };
    if (hasNul(fWhereClause)) throw Exception("Where clause may not contain a NUL character");
    if (hasNul(TableName)) throw Exception("Table name may not contain a NUL character");
    for (const std::string* f : {&attribute, &roadname, &externalid, &limit, &ZFrom, &ZTo})
        if (hasNul(*f)) throw Exception("Field name may not contain a NUL character");
    // Clears what an earlier run on the same object left behind. RunSource later reads
    // fNetworkBuilt to decide whether side files may be written.
    ResetCancelled();
    fNetworkBuilt = false;
    CheckDirectory();
    R.geography = geography;
    R.zFrom = ZFrom;
    R.zTo = ZTo;
    R.attribute = attribute;
    R.roadname = roadname;
    R.externalid = externalid;
    R.limit = limit;
}

// The order is count, geometry look-up, column checks, the pass over the rows, then side files.
// The checks come first so that an unsuitable column is refused before the long pass begins and
// before any network file is written.
void TImportSQL::RunSource(TRun& R, int32_t w0, int32_t w1, int32_t w2, int32_t w3) {
    TSqlSource& S = *R.source;
    // Must come first, because it also builds R.where, which the checks and the main query append
    // to their statements.
    CountTableRecords(R);
    R.geoField.clear();
    R.geographyType = false;
    const TProgressWindows w = ProgressWindows(w0, w1, w2, w3, !R.roadname.empty(), !R.externalid.empty(), R.geography);
    if (R.geography) {
        R.findGeometry();
        for (const std::string& z : {R.zFrom, R.zTo})
            if (!z.empty()) {
                CheckField(R, z, true, true, false);
                // Levels run from -9 to 9, both included. A 9.5 is refused here, although
                // truncation in ReadRows would have made it 9.
                RangeCheck(R, z, -9, 9, " has values < -9", " has values > 9");
            }
    }
    CheckSideFields(R);
    if (R.geography) {
        ImportStaged(w.records, [&] {
            fImportSource = R.zFrom.empty() ? S.kind : S.kindZ;
            fZLevels = !R.zFrom.empty() || !R.zTo.empty();
            // An exception during the pass leaves half-written files: they are dropped, and the
            // exception goes on to the caller.
            try {
                ReadRows(R);
                CloseRunFiles();
            } catch (...) {
                DropRunFiles();
                throw;
            }
        });
    } else {
        SetProgressStart(0);
        SetProgressStop(w.records);
        // Without geometry the pass writes no network; it only collects the side values for
        // WriteSideFiles.
        ReadRows(R);
    }
    // Side files only beside a complete network: not after a cancel.
    if (!ImportCancelled() && (!R.geography || fNetworkBuilt)) {
        SetProgressStart(0);
        SetProgressStop(100);
        WriteSideFiles(R);
    }
    fStopTime = std::time(nullptr);
}

// Checks each requested side column against the type that will hold its values. It also sets
// R.textIds and R.int64Ids, which ReadSideValues and WriteSideFiles depend on.
void TImportSQL::CheckSideFields(TRun& R) {
    TSqlSource& S = *R.source;
    if (!R.attribute.empty()) {
        CheckField(R, R.attribute, false, true, false);
        // The bounds are those of the uint16_t that ReadSideValues converts to.
        RangeCheck(R, R.attribute, 0, 65535, " has negative values", " has values >= 65536");
    }
    if (!R.roadname.empty()) CheckField(R, R.roadname, false, false, true);
    if (!R.externalid.empty()) {
        const std::string& F = R.externalid;
        const std::string type = S.ColumnType(F);
        if (type.empty()) throw EExternalIdField("Field " + F + " is missing from table");
        // Decides which of the two id vectors is filled and which writer is used later. A type
        // that is neither text nor numeric is refused.
        R.textIds = S.IsText(type);
        if (!R.textIds && !S.IsNumeric(type)) throw EExternalIdField("Field " + F + " is wrong type");
        const std::string qf = S.Quote(F);
        // One statement fetches the distinct, non-NULL and total counts with the smallest and
        // largest id. Ids 7, 7, 9 give 2, 3, 3, a duplicate; ids 7, 9, NULL give 2, 2, 3, a NULL.
        auto q = R.source->con.Open("select count(distinct " + qf + "), count(" + qf + "), count(*), min(" + qf +
                                    "), max(" + qf + ") from " + R.table + R.where);
        // An aggregate without group by returns one row even for an empty set, so the result of
        // Next needs no test.
        q->Next();
        // NULL ids are counted by neither count of F: compare with count(*).
        if (q->AsInteger(1) != q->AsInteger(2)) throw EExternalIdField("Field " + F + " has NULL values");
        if (q->AsInteger(0) != q->AsInteger(1)) throw EExternalIdField("Field " + F + S.duplicateEnding);
        // Only numeric ids have a sign and a size to check; for text the minimum and maximum are
        // not numbers.
        if (!R.textIds) {
            if (q->AsFloat(3) < 0) throw EExternalIdField("Field " + F + " has negative values");
            if (q->AsFloat(4) > 9223372036854775807.0) throw EExternalIdField("Field " + F + " is wrong type");
            // The largest id decides the width for the whole file: 2147483647 still fits 32 bits,
            // 3000000000 needs 64.
            R.int64Ids = q->AsFloat(4) > 2147483647.0;
        }
    }
    if (!R.limit.empty()) {
        CheckField(R, R.limit, false, true, false);
        // The limit is stored in a uint8_t, hence 255 as the upper bound.
        RangeCheck(R, R.limit, 0, 255, " has negative values", " has values > 255");
    }
}

// Appends one value per requested column for the current row; an index of -1 means the column was
// not asked for. ReadRows calls it for rows with unusable geometry too, so entry i always belongs
// to link i + 1.
void TImportSQL::ReadSideValues(TRun& R, TDbQuery& Q) {
    // Fractions are cut, not rounded: 3.9 becomes 3. The range was checked on the uncut values in
    // CheckSideFields.
    if (R.cAttribute >= 0) R.attributes.push_back(static_cast<uint16_t>(std::trunc(Q.AsFloat(R.cAttribute))));
    // PostGIS names as the server returns them, the other sources' trimmed;
    // NULL is the empty name.
    if (R.cRoadname >= 0)
        R.roadnames.push_back(R.source->kind == isPostGIS ? Q.AsText(R.cRoadname) : TrimControl(Q.AsText(R.cRoadname)));
    if (R.cExternalid >= 0) {
        if (R.textIds)
            R.textIdValues.push_back(Q.AsText(R.cExternalid));
        else
            R.intIdValues.push_back(static_cast<int64_t>(std::trunc(Q.AsFloat(R.cExternalid))));
    }
    if (R.cLimit >= 0) R.limits.push_back(static_cast<uint8_t>(std::trunc(Q.AsFloat(R.cLimit))));
}

// Needs a finished pass: each vector of a requested column must hold fLinkCount entries, since the
// callbacks index them without a further check.
void TImportSQL::WriteSideFiles(TRun& R) {
    // The values of the one pass go through the attribute import's writers,
    // which check them against the network in Directory once more.
    TImportAttributes a;
    a.SetDirectory(fDirectory);
    a.SetEncryptionKey(fEncryptionKey);
    a.SetLimitFileIndex(fLimitFileIndex);
    a.SetRoadNameFileIndex(fRoadNameFileIndex);
    const int32_t n = fLinkCount;
    if (!R.attribute.empty()) {
        // Links are numbered from 1 and the vectors from 0, so link 1 reads entry 0. The last flag
        // is raised at link n, which ends the reading.
        a.SetOnReadAttribute([&](void*, int32_t link, uint16_t& v, bool& last) {
            v = R.attributes[static_cast<size_t>(link - 1)];
            last = link >= n;
        });
        a.ExecuteAttributeEvent();
    }
    // Cancellation is tested again before the road names and the external ids, so a cancel skips
    // those files.
    if (!R.roadname.empty() && !Cancelled()) {
        a.SetOnReadRoadName([&](void*, int32_t link, std::string& v, bool& last) {
            v = R.roadnames[static_cast<size_t>(link - 1)];
            last = link >= n;
        });
        a.ExecuteRoadnameEvent();
    }
    if (!R.externalid.empty() && !Cancelled()) {
        if (R.textIds) {
            // The width the reader will use, measured here on the trimmed
            // values (fixed-width text columns come back padded).
            size_t width = 0;
            for (const std::string& id : R.textIdValues) {
                // The width counts UTF-16 units, not the bytes of the UTF-8 text: "é" counts as 1,
                // not 2.
                const std::u16string u = Utf8ToUtf16(id);
                size_t b = 0, e = u.size();
                while (b < e && u[b] <= u' ') ++b;
                while (e > b && u[e - 1] <= u' ') --e;
                width = std::max(width, e - b);
            }
            // A width of 0 means that every id is blank after trimming.
            if (width == 0) throw EExternalIdField("Field " + R.externalid + " has only empty values");
            if (width > 254) throw EExternalIdField("Field " + R.externalid + " has values longer than 254 characters");
            a.SetOnReadExternalIDString([&](void*, int32_t link, std::string& v, bool& last) {
                // The value is handed over as it was read, with any padding; only the measured
                // width ignores the blanks.
                v = R.textIdValues[static_cast<size_t>(link - 1)];
                last = link >= n;
            });
            a.ExecuteExternalIDStringEvent(static_cast<int32_t>(width));
        } else {
            a.SetOnReadExternalIDInt([&](void*, int32_t link, int64_t& v, bool& last) {
                v = R.intIdValues[static_cast<size_t>(link - 1)];
                last = link >= n;
            });
            // The flag set from the largest id in CheckSideFields selects between 32-bit and
            // 64-bit ids.
            a.ExecuteExternalIDintEvent(R.int64Ids);
        }
    }
    if (!R.limit.empty()) {
        a.SetOnReadLimit([&](void*, int32_t link, uint8_t& v, bool& last) {
            v = R.limits[static_cast<size_t>(link - 1)];
            last = link >= n;
        });
        a.ExecuteLimitEvent();
    }
}

// Builds R.where, counts the rows it selects and refuses an empty result. The count in fRecCount
// later becomes the maximum of the progress display in ReadRows.
void TImportSQL::CountTableRecords(TRun& R) {
    // The clause in parentheses closed on a line of its own: a trailing "--"
    // comment ends before whatever follows it (the key order), and an
    // unclosed "/*" leaves the parenthesis open, which the server refuses.
    R.where = fWhereClause.empty() ? std::string() : " where (" + fWhereClause + "\n)";
    // Takes the clause as an argument so that the same count can be repeated without it.
    auto count = [&](const std::string& where) {
        auto q = R.source->con.Open("select count(*) from " + R.table + where);
        q->Next();
        return q->AsInteger(0);
    };
    fRecCount = count(R.where);
    if (fRecCount > 0) return;
    // The second count tells two failures apart: rows exist but the clause excludes them all, or
    // the table itself is empty.
    if (!R.where.empty() && count("") > 0) throw Exception("Table " + R.name + " has no records, due to where-clause");
    throw Exception("Table " + R.name + " has no records");
}

// Accepts Min and Max themselves and compares the untruncated values. Low and High are the message
// endings for the two sides.
void TImportSQL::RangeCheck(TRun& R, const std::string& F, double Min, double Max, const char* Low,
                            const char* High) {
    const std::string qf = R.source->Quote(F);
    // count(*) counts rows and count of the column skips NULLs, so the difference is the number of
    // NULLs: 10 rows with 8 values give 2.
    auto q = R.source->con.Open("select min(" + qf + "), max(" + qf + "), count(*) - count(" + qf + ") from " +
                                R.table + R.where);
    q->Next();
    // A NULL would stop the pass half way: refuse it before anything is written.
    if (q->AsInteger(2) > 0) throw Exception("Field " + F + " has NULL values");
    // Once NULLs are ruled out, a NULL minimum or maximum can only mean that no row was selected;
    // 0 then stands in for it.
    const double lo = q->IsNull(0) ? 0 : q->AsFloat(0);
    const double hi = q->IsNull(1) ? 0 : q->AsFloat(1);
    if (lo < Min) throw Exception("Field " + F + Low);
    if (hi > Max) throw Exception("Field " + F + High);
}

// Checks that the column exists and has an accepted type. ZLevel changes only the wording of the
// error for a missing column.
void TImportSQL::CheckField(TRun& R, const std::string& F, bool ZLevel, bool Numeric, bool Text) {
    const std::string type = R.source->ColumnType(F);
    if (type.empty()) throw Exception("Field " + F + (ZLevel ? " not found in table" : " is missing from table"));
    // A source can switch the type check off; the column must still exist.
    if (!R.source->checkSideTypes) return;
    if (!((Numeric && R.source->IsNumeric(type)) || (Text && R.source->IsText(type))))
        throw Exception("Field " + F + " is wrong type");
}

// Takes the geometry column, and a coordinate system if none is set, from the MapInfo catalog.
// R.geoField stays empty when there is no catalog or not exactly one row for the table, and the
// caller then looks elsewhere.
void TImportSQL::ReadMapCatalog(TRun& R, const std::string& Exists, const std::string& Row) {
    bool catalog = false;
    {
        // Existence is asked first because selecting from a missing table is an error, and in
        // PostgreSQL an error makes the rest of the transaction unusable.
        auto q = R.source->con.Open(Exists);
        catalog = q->Next();
    }
    if (!catalog) return;
    {
        auto q = R.source->con.Open(Row, {R.name});
        if (q->Next()) {
            const double sp = q->AsFloat(0);
            const std::string column = q->AsText(1), coordsys = q->AsText(2);
            if (!q->Next()) {
                // A coordinate system that is already set takes precedence over the catalog.
                if (fCoordSys.empty()) fCoordSys = "CoordSys " + coordsys;
                R.geoField = column;
                if (std::trunc(sp) == 18) R.geographyType = true;
                // The whole part and the fraction are read separately: 18.2 has whole part 18,
                // which marks geography, and fraction .2, which marks polygons. A fraction of zero
                // marks points.
                const double frac = sp - std::trunc(sp);
                if (frac == 0) throw Exception("Point data found in table");
                // Compared with a tolerance, because 18.2 - 18 is not exactly 0.2 in binary
                // floating point.
                if (std::fabs(frac - 0.2) < 1e-10) throw Exception("Polygon data found in table");
            }
        }
    }
    // The catalog may name a column that the table does not have, so the name is checked before it
    // reaches the main query.
    if (!R.geoField.empty() && R.source->ColumnType(R.geoField).empty())
        throw Exception("Field " + R.geoField + " not found in table");
}

// Runs after the catalog look-up, which may have filled fCoordSys. If the unit is still unknown,
// geography gets degrees and geometry metres.
void TImportSQL::UnitFromCoordSys(TRun& R) {
    if (!fCoordSys.empty()) fCoordinateUnit = CoordSysUnit(fCoordSys);
    if (fCoordinateUnit == cuUnknown) fCoordinateUnit = R.geographyType ? cuDeg : cuM;
}

// Settles the coordinate system from the first row that has a header; ReadRows calls it once,
// before that row's vertices are added. Later rows are not compared with it.
void TImportSQL::FirstGeometry(TRun& R, const TSqlLine& G) {
    fSrid = G.srid;
    int32_t epsg = 0;
    std::string wkt;
    if (R.source->SpatialRef(fSrid, epsg, wkt)) {
        fEPSG = epsg;
        fPrj = CleanString(wkt);
        // A text whose unit the reader does not know keeps the unit found so
        // far rather than leaving none.
        const TCoordinateUnit u = PrjUnitToCoordinateUnit(fPrj);
        if (u != cuUnknown) fCoordinateUnit = u;
    } else {
        // With no single matching entry in the server's list, the SRID itself is taken as the EPSG
        // number.
        fEPSG = fSrid;
    }
    if (fCoordinateUnit == cuUnknown) throw Exception("Undefined coordinate in DistFactor");
    SettleUnit();
    // Fills in a coordinate system only if neither the settings nor the catalog gave one.
    if (fCoordSys.empty()) fCoordSys = EPSGCoordsysList().EPSG2Coordsys(fEPSG);
}

// Makes the one pass over the table: builds the select list, writes the network when geometry is
// wanted and collects the side values. Each row takes the next link number, even if its geometry
// is unusable.
void TImportSQL::ReadRows(TRun& R) {
    TSqlSource& S = *R.source;
    // Each column once, however many outputs name it.
    std::vector<std::string> items;
    // Holds the names of the plain columns, while items holds every expression in the select list,
    // with the geometry items in front.
    std::vector<std::string> cols;
    auto col = [&](const std::string& F) -> int32_t {
        if (F.empty()) return -1;
        // The difference of the sizes is the number of geometry items. With one such item and
        // columns a, b, a second request for b gives 3 - 2 + 1 = 2.
        for (size_t i = 0; i < cols.size(); ++i)
            if (cols[i] == F) return static_cast<int32_t>(items.size() - cols.size() + i);
        cols.push_back(F);
        items.push_back(S.Quote(F));
        return static_cast<int32_t>(items.size() - 1);
    };
    int32_t cGeo = -1;
    if (R.geography) {
        // Must be filled before the first call of col, since this assignment replaces the list and
        // the geometry has to stay at index 0.
        items = S.GeometryItems(R.geoField);
        cGeo = 0;
    }
    R.cAttribute = col(R.attribute);
    R.cRoadname = col(R.roadname);
    R.cExternalid = col(R.externalid);
    R.cLimit = col(R.limit);
    const int32_t zf = R.geography ? col(R.zFrom) : -1, zt = R.geography ? col(R.zTo) : -1;
    std::string list;
    for (const std::string& c : items) list += (list.empty() ? "" : ", ") + c;
    // R.where ends with a parenthesis and OrderBy starts with a blank, so the parts join without a
    // separator.
    fMainQuery = "select " + list + " from " + R.table + R.where + S.OrderBy();
    auto q = S.con.Open(fMainQuery, {}, 20000);
    if (fVertices.size() < 100) fVertices.resize(100);
    fLinkCount = 0;
    fNumSections = 1;
    SetProgressMaxValue(static_cast<double>(fRecCount));
    // The cancel test comes first, so no further row is fetched after a cancel.
    while (!Cancelled() && q->Next()) {
        // Tested before the increment, which would otherwise overflow the signed counter.
        if (fLinkCount == INT32_MAX) throw ETooManyLinks("Too many objects for one network");
        ++fLinkCount;
        fLinkCountFile = fLinkCount;
        ProgressExecute(fLinkCount);
        const int32_t L = fLinkCount;
        if (cGeo >= 0) {
            fZFrom = zf < 0 ? 0 : static_cast<int32_t>(std::trunc(q->AsFloat(zf)));
            fZTo = zt < 0 ? 0 : static_cast<int32_t>(std::trunc(q->AsFloat(zt)));
            const bool isNull = q->IsNull(cGeo);
            TSqlLine g;
            if (!isNull) g = S.Decode(*q, cGeo, fVertices);
            // The coordinate system comes from the first row that carries a
            // geometry header, so a leading NULL cannot leave it unset.
            if (R.firstGeometry && S.FirstRowReference() && g.header) {
                FirstGeometry(R, g);
                R.firstGeometry = false;
            }
            // Called before the row's vertices are added, and for unusable rows too, so that the
            // index keeps step with the link numbers.
            WriteCoord3Index();
            if (isNull) {
                AddImportError(0, L, L, ecNotGeoCoded, 0);
            } else if (!g.line) {
                // The link keeps its number and is recorded with the code and value from Decode.
                AddImportError(0, L, L, g.code, g.value);
            } else {
                fNumPoints = g.points;
                AddLinkVertices(0);
            }
        }
        // Outside the geometry branch on purpose: a row skipped here would shift the side values
        // of all later links.
        ReadSideValues(R, *q);
    }
    if (cGeo >= 0) {
        // One more call after the last row closes the index: 3 rows give 4 calls.
        WriteCoord3Index();
        // No row had a header, so FirstGeometry never ran. That is accepted only if the unit is
        // known from elsewhere.
        if (R.firstGeometry && S.FirstRowReference() && fCoordinateUnit == cuUnknown)
            throw Exception("Undefined coordinate in DistFactor");
    }
}

}  // namespace tarnex
