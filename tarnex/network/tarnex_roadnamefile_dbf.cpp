// Road-name import from a column of dBase tables.
#include "gis/tarnex_dbffiles.h"
#include "foundation/tarnex_exceptions.h"
#include "network/tarnex_roadnamefile.h"
#include "network/tarnex_roadnamefile_import.h"

namespace tarnex {

namespace {

// Keeps only a record counter, so a second pass just sets it back to 0 while the tables stay open.
// The table object is held by reference and must outlive the source.
class TDbfNameSource : public roadname_detail::TNameSource {
public:
    TDbfNameSource(TDbfFiles& Dbf, int32_t Field) : FDbf(Dbf), FField(Field) {}
    void Start() override { FRecord = 0; }
    bool Eof() override { return FRecord >= FDbf.RecordCount(); }
    // Incremented before the read, so the first call reads record 1 and Eof holds once the last
    // record was delivered.
    std::string Next() override { return FDbf.ReadString(FField, ++FRecord); }
    double Position() override { return FRecord; }
    double Size() override { return FDbf.RecordCount(); }

private:
    TDbfFiles& FDbf;
    int32_t FField;
    int32_t FRecord = 0;
};

}  // namespace

void TRoadNameFile::Import2(const std::vector<std::string>& Files, const std::string& Directory, uint16_t CodePage,
                            int32_t FileNumber, int32_t FieldIndex, const std::string& FieldName) {
    if (Files.empty()) throw EFileMissing("Cannot find input file to import.");
    TDbfFiles dbf(CodePage);
    dbf.Add(Files);
    dbf.Open();
    // Without a name the index must name a column: -1 would give every link
    // the blank name.
    if (FieldIndex < -1 || FieldIndex >= dbf.FieldCount() || (FieldIndex == -1 && FieldName.empty()))
        throw EInvalidFieldIndex("FieldIndex out of bound");
    int32_t field = FieldIndex;
    // The name wins over the index, but the index was range-checked before: with a name given, -1
    // passes, while an index beyond the last column still raises.
    if (!FieldName.empty()) {
        field = dbf.FindField(FieldName);
        if (field < 0) throw EFieldNameNotFound("Field Name not found");
    }
    Tdbffield info;
    // Runs before BuildSet, whose failure would remove an existing set of this number; a wrong
    // column leaves that set untouched.
    if (!dbf.FieldInfo(field, info) || info.FieldType != gfChar) throw EInvalidFieldType("Invalid field type");
    ResetCancelled();
    TDbfNameSource source(dbf, field);
    roadname_detail::BuildSet(*this, Directory, FileNumber, source);
}

}  // namespace tarnex
