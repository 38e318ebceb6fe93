// The dBase III table writer: one record per object, no geometry. The code
// page also goes into a .cpg file beside the table. Field names longer than
// 10 bytes are cut and kept apart by number (tarnex_fieldnames.h).
//
// A record is assembled in memory and checked before any byte of it reaches
// the file: a wrong value count or a number too wide for its field raises
// and leaves the table as it was, so the caller may go on or Drop it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "gis/tarnex_fieldnames.h"
#include "gis/tarnex_giswriter.h"
#include "foundation/tarnex_io.h"

namespace tarnex {

class TGISWriterDBF : public TGISWriter {
public:
    TGISWriterDBF();
    ~TGISWriterDBF() override;

    void AddField(const std::string& FieldName, TGISField Field, uint8_t Width,
                  uint8_t decimals) override;
    // One attribute record; the coordinates and the object kind are ignored.
    void AddPoint(double X, double Y, const std::string& Attrib) override;
    void Close() override;
    // Closes and deletes every file the writer created.
    void Drop() override;
    void StartHeader(int32_t NumFields, TObjectTypes ObjectTypes) override;

    // Files .dbf and .shp stop growing beyond this many bytes: FileIsFull.
    static constexpr int64_t FileSizeLimit = 2147000000;

protected:
    void WriteObjectHeader(int32_t NumParts, const std::string& Attrib) override;

    // Splits Attrib and formats every field into FRecord; raises before
    // anything is written.
    void PrepareRecord(const std::string& Attrib);
    // Appends FRecord to the table and counts it.
    void CommitRecord();
    // Creates a file of the output and remembers it for Drop.
    std::unique_ptr<TVeskStream> CreateOutput(const std::string& Name, bool Buffered);
    void RememberFile(const std::string& Name);
    // A small file written at once (.cpg, .prj), remembered for Drop.
    void WriteSideFile(const std::string& Name, const std::string& Content);
    void DeleteCreatedFiles() noexcept;
    int64_t DBFPosition() const;

    uint32_t FNumRec = 0;
    std::unique_ptr<TVeskStream> FOutDBF;
    int64_t FSizeLimit = FileSizeLimit;  // lowered by tests
    uint16_t FTotalWidth = 0;

private:
    void FormatField(const TFieldInfo& Info, const std::string& Value, uint8_t* Dest);
    [[noreturn]] void RaiseTooWide(const TFieldInfo& Info, const std::string& Value) const;

    std::string FRecord;                     // the record being written
    std::vector<std::string> FCreatedFiles;  // for Drop
    int64_t FDBFPos = 0;                     // bytes written to the .dbf
    TShortFieldNames FNames{10, 0};          // the table's names, set by StartHeader
};

}  // namespace tarnex
