// TGISWriterMFAL: a classic TAB table written through the MapInfo MFAL
// library (bindings/mfal.h). The table comes into being when the last
// declared field has been added (at once for a table without fields).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "gis/bindings/mfal.h"
#include "gis/tarnex_giswriter_tab.h"

namespace tarnex {

class TGISWriterMFAL : public TGISWriterTAB {
public:
    // Over the loaded library (MfalLibrary()).
    TGISWriterMFAL();
    explicit TGISWriterMFAL(std::shared_ptr<TMfalLibrary> Library);
    // Closes a table still open; never raises.
    ~TGISWriterMFAL() override;

    // Raises EFCreateError without a library; and when the library does
    // not create the table (here or at the last field).
    void StartHeader(int32_t NumFields, TObjectTypes ObjectTypes) override;
    // Raises "Field name is longer than 31" for a name of 32 bytes or more
    // in code page 1252.
    void AddField(const std::string& FieldName, TGISField Field, uint8_t Width,
                  uint8_t decimals) override;
    void AddPoint(double X, double Y, const std::string& Attrib) override;
    void Close() override;

    // The attribute text in the library's form: the values of the comma
    // list separated by TAB, quoted where they hold a blank, a control
    // character, a double quote or a TAB (UTF-8; encoded when written).
    static std::string TabSeparated(const std::string& Attrib);

protected:
    void WriteObjectHeader(int32_t NumParts, const std::string& Attrib) override;
    void WriteSection(int32_t Index, const TFloatPointArrayEx& SegList) override;

    std::string attrib_tab;
    int32_t FieldIndex = 0;
    std::vector<MI_ATTRDEF> Fields;
    MI_OBJ miobject{};
    std::vector<MI_POLY> mipolys;
    std::vector<std::vector<DPNT>> pointsM;
    intptr_t TId = 0;
    int32_t Fpartsindex = -1;

private:
    void CreateTable();
    void WriteRecord();
    MI_CPEN CurrentPen() const;

    std::shared_ptr<TMfalLibrary> FLibrary;
    std::vector<DPNT> FLinePoints;  // the points of a one-part polyline
};

}  // namespace tarnex
