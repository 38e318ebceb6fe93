// MapInfo interchange output: a .mif file with the header and the geometry
// of every object and a .mid file with one line of attribute values per
// object. TGISWriterMIF writes in the writer's code page, TGISWriterMIF8 in
// UTF-8 (both files then start with a byte-order mark).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "foundation/tarnex_codepage.h"
#include "gis/tarnex_fieldnames.h"
#include "gis/tarnex_giswriter.h"

namespace tarnex {

class TTextFileWriter;

class TGISWriterMIF : public TGISWriter {
public:
    TGISWriterMIF();
    ~TGISWriterMIF() override;

    // The header is written, and both files are created, when the last
    // declared field arrives. A writer declared with no fields writes it in
    // StartHeader, so its objects are not lost.
    void StartHeader(int32_t NumFields, TObjectTypes ObjectTypes) override;
    void AddField(const std::string& FieldName, TGISField Field, uint8_t Width,
                  uint8_t decimals) override;
    // Written directly as "Line" objects, only for otPline.
    void AddLine(double X1, double Y1, double X2, double Y2, const std::string& Attrib) override;
    void AddLine2(const TFloatPoint& P1, const TFloatPoint& P2, const std::string& Attrib) override;
    // Only for otPoint.
    void AddPoint(double X, double Y, const std::string& Attrib) override;
    void Close() override;
    // Close, then removes the .mif and .mid files.
    void Drop() override;

    // The number of the "Version" line: 300, 900 with time, date-time or
    // 64-bit integer columns, 1520 in UTF-8.
    int32_t Version() const { return fVersion; }

protected:
    void WriteObjectHeader(int32_t NumParts, const std::string& Attrib) override;
    void WriteSection(int32_t Index, const TFloatPointArrayEx& SegList) override;

private:
    void WriteHeader();
    // Raises unless the files are open for objects.
    void CheckObjectsAllowed() const;
    void WriteMidLine(const std::string& Attrib);
    void AppendPenClause();
    void AppendBrushClause();
    void AppendSymbolClause();
    void AppendXY(double X, double Y);
    void FlushObject();

    int32_t fVersion = 300;
    std::vector<std::string> fields;  // column lines collected by AddField
    // MapInfo column names hold at most 31 characters (counted here in
    // UTF-8 bytes, which never makes a name too long in the file's own
    // code page).
    TShortFieldNames fNames{31, CP_UTF8};
    std::unique_ptr<TTextFileWriter> FOutMIF;
    std::unique_ptr<TTextFileWriter> FOutMID;
    bool fFilesCreated = false;
    std::string fBuf;  // the current object's .mif text, written once per object
};

// A MIF writer whose code page is UTF-8 for good: Codepage changes are ignored.
class TGISWriterMIF8 : public TGISWriterMIF {
public:
    TGISWriterMIF8();

protected:
    bool AcceptsCodepage(uint16_t Value) const override;
};

// The MIF colour of a style colour: red and blue bytes swapped, so that the
// decimal value is red x 65536 + green x 256 + blue.
uint32_t MIFColor(uint32_t Color);

}  // namespace tarnex
