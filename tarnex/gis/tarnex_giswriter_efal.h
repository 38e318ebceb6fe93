// EFAL writers: TAB tables written through the MapInfo EFAL library
// (bindings/efal.h) with prepared insert statements whose variables are
// bound per object. TGISWriterEFAL writes a classic TAB table,
// TGISWriterEFALx a NativeX one (any code page, no file-size check).
//
// Geometry goes to the library as GeoPackage binary: the 8-byte header,
// for everything but points an envelope (minx, maxx, miny, maxy), then WKB.
// Identifiers in the statements are quoted as MapInfo SQL quotes them
// (backquotes, an inner backquote doubled), so table and column names with
// blanks, dots or reserved words work.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "gis/bindings/efal.h"
#include "gis/tarnex_giswriter_tab.h"
#include "foundation/tarnex_io.h"

namespace tarnex {

class TGISWriterEFAL : public TGISWriterTAB {
public:
    // Over the loaded library (EfalLibrary()).
    TGISWriterEFAL();
    explicit TGISWriterEFAL(std::shared_ptr<TEfalLibrary> Library);
    // Releases what is still open; never raises.
    ~TGISWriterEFAL() override;

    // Raises when the library is missing or refuses the session or the
    // table metadata ("EFAL: Failed to create table metadata").
    void StartHeader(int32_t NumFields, TObjectTypes ObjectTypes) override;
    void AddField(const std::string& FieldName, TGISField Field, uint8_t Width,
                  uint8_t decimals) override;
    void AddPoint(double X, double Y, const std::string& Attrib) override;
    void Close() override;

    // A MapInfo SQL identifier: `name`, an inner backquote doubled.
    static std::string QuoteIdentifier(const std::string& Name);

    // The statements of the open table (empty before it exists).
    const std::string& InsertStatement() const { return InsertString; }
    const std::string& InsertStyleStatement() const { return InsertStringStyle; }
    const std::string& InsertNoGeometryStatement() const { return InsertStringNoGeometry; }

protected:
    void WriteObjectHeader(int32_t NumParts, const std::string& Attrib) override;
    void WriteSection(int32_t Index, const TFloatPointArrayEx& SegList) override;

    EfalHandle Session = 0, TableMetadata = 0, Table = 0;
    std::string coord;
    std::string alias;
    std::string InsertStringStyle, InsertString;
    // Objects without parts leave the geometry column empty.
    std::string InsertStringNoGeometry;
    EfalHandle InsertStringStyleHandle = 0, InsertStringHandle = 0, InsertStringNoGeometryHandle = 0;
    TVeskMemoryStream geo;
    TFloatPoint LL, UR;
    int32_t NumberOfPolygons = 0, NumberOfRings = 0;
    int64_t PosNumberOfRings = 0;

private:
    void CreateTable();
    void SetAttributeVariables(const std::string& Attrib);
    void CreateVariable(const std::string& Name);
    void Execute(EfalHandle Statement);
    void WritePointRun(const TFloatPointArrayEx& SegList);
    void WriteWkbHeader(uint32_t Type);
    void PatchRingCount();

    std::shared_ptr<TEfalLibrary> FLibrary;
    std::vector<std::string> FVariables;  // created, dropped at Close
};

class TGISWriterEFALx : public TGISWriterEFAL {
public:
    TGISWriterEFALx();
    explicit TGISWriterEFALx(std::shared_ptr<TEfalLibrary> Library);

protected:
    // NativeX tables take any code page, Unicode too.
    bool AcceptsCodepage(uint16_t) const override { return true; }
};

}  // namespace tarnex
